"""Archives of recordings decoded on a Dask cluster (Debian's python3-distributed).

    from distributed import Client
    import quavix.dask
    table = quavix.dask.scan(paths, Client("tcp://scheduler:8786"))

The workers read the files themselves, from paths they see (shared storage mounted alike on
every machine): only the names travel to the workers and only the presses come back. Small
files go in batches, several per task, so that each task does a worthwhile amount of work and
the scheduler is not the bottleneck. A file that cannot be read becomes a row with its
``error``; it never fails the job.
"""

import math
import os
import uuid

import quavix

#: The columns of :func:`scan`'s table, in order.
COLUMNS = ["file", "channel", "key", "start", "end", "row_dbfs", "col_dbfs", "error"]

# Tasks per worker thread at least, so that a slow batch at the end does not leave the other
# threads idle for long; and at most this many files per task, so that progress moves.
_TASKS_PER_THREAD = 4
_MAX_FILES_PER_TASK = 64


def decode_batch(paths, clashes=None, *, each_channel=False, rule="validated", redact_to=None):
    """Decodes the files of one task where it runs; returns a list of row dicts with the keys of
    :data:`COLUMNS`: one per press, or one with ``error`` for a file that could not be read.
    With ``redact_to``, writes each file's masked copy there under its own name; ``clashes``
    (one flag per path, from :func:`name_clashes`) marks the files whose name an earlier file
    of the scan took: they get an error row rather than overwrite its copy. Never raises for a
    bad file."""
    rows = []
    for i, path in enumerate(paths):
        try:
            if redact_to is not None and clashes is not None and clashes[i]:
                raise ValueError(f"its output {_redacted_name(path, redact_to)} is taken by an earlier "
                                 "input of the same name")
            presses = quavix.decode_file(path, each_channel=each_channel, rule=rule)
            if redact_to is not None:
                os.makedirs(redact_to, exist_ok=True)
                quavix.redact_file(path, _redacted_name(path, redact_to))
        except Exception as e:  # a bad file is a row, whatever went wrong with it
            rows.append(_error_row(path, e))
            continue
        for p in presses:
            rows.append({"file": path, "channel": p.channel, "key": p.key, "start": p.start, "end": p.end,
                         "row_dbfs": p.row_dbfs, "col_dbfs": p.col_dbfs, "error": None})
    return rows


def _redacted_name(path, redact_to):
    return os.path.join(redact_to, os.path.basename(path))


def name_clashes(work, redact_to):
    """For each batch of ``work``, a flag per path: whether an earlier path of the whole scan has
    the same file name, so that its masked copy in ``redact_to`` would be overwritten."""
    if redact_to is None:
        return [None] * len(work)
    seen = set()
    flags = []
    for batch in work:
        flags.append([])
        for path in batch:
            name = os.path.basename(path)
            flags[-1].append(not name or name in seen)
            seen.add(name)
    return flags


def _error_row(path, error):
    reason = str(error) or type(error).__name__
    prefix = f"{path}: "
    if reason.startswith(prefix):
        reason = reason[len(prefix):]
    return {"file": path, "channel": None, "key": None, "start": None, "end": None,
            "row_dbfs": None, "col_dbfs": None, "error": reason}


def batches(paths, threads, files_per_task=None):
    """The paths cut into consecutive batches: ``files_per_task`` each, or, when None, as many
    as give every one of ``threads`` worker threads a few tasks."""
    paths = list(paths)
    if files_per_task is None:
        files_per_task = math.ceil(len(paths) / (_TASKS_PER_THREAD * max(1, threads)))
        files_per_task = min(max(1, files_per_task), _MAX_FILES_PER_TASK)
    elif isinstance(files_per_task, bool) or not isinstance(files_per_task, int) or files_per_task < 1:
        raise ValueError(f"files_per_task must be a whole number from 1, not {files_per_task!r}")
    return [paths[i:i + files_per_task] for i in range(0, len(paths), files_per_task)]


def submit(client, work, *, each_channel=False, rule="validated", redact_to=None):
    """The futures of the batches ``work`` (see :func:`batches`) on ``client``, one per batch in
    the same order, for callers that show progress; :func:`scan` gathers them."""
    # Keys of their own: a file may have changed since an earlier scan of the same names.
    run = uuid.uuid4().hex
    return client.map(decode_batch, work, name_clashes(work, redact_to), each_channel=each_channel, rule=rule,
                      redact_to=redact_to, key=[f"quavix-batch-{run}-{i}" for i in range(len(work))])


def table(rows):
    """Row dicts as :func:`scan`'s DataFrame."""
    import pandas as pd

    frame = pd.DataFrame.from_records(rows, columns=COLUMNS)
    frame["channel"] = frame["channel"].astype("Int64")
    for column in ("start", "end", "row_dbfs", "col_dbfs"):
        frame[column] = frame[column].astype("float64")
    return frame


def _check_paths(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a list of file names, not one name")
    checked = []
    for p in paths:
        if isinstance(p, bytes):
            p = os.fsdecode(p)
        if not isinstance(p, (str, os.PathLike)):
            raise TypeError(f"each path must be a str or os.PathLike, not {type(p).__name__}")
        checked.append(os.fspath(p))
    return checked


def scan(paths, client=None, *, redact_to=None, each_channel=False, rule="validated", files_per_task=None):
    """Decodes every file of ``paths`` on a Dask cluster and returns a pandas DataFrame with the
    columns ``file``, ``channel``, ``key``, ``start``, ``end``, ``row_dbfs``, ``col_dbfs`` and
    ``error``: one row per press, in the order of the paths and of the presses in each file, and
    one row with ``error`` (the rest empty) for each file that could not be read. ``channel`` is 0
    for mixed presses, or from 1 with ``each_channel=True``.

    ``client``: a ``distributed.Client``; None takes the current one, and without one the files
    are decoded here, on a thread per core. The workers read the paths themselves: they must see
    the files under the same names. ``rule="raw"`` gives the detector's own presses.
    ``files_per_task`` sets the batch size (default: a few tasks per worker thread, at most 64
    files each). ``redact_to`` writes a masked copy of each file into that directory (made if need
    be) under its own file name, as ``quavix-redact --out-dir`` does; a second file of the same
    name gets an error row instead.
    """
    paths = _check_paths(paths)
    quavix._check_rule(rule)
    options = {"each_channel": bool(each_channel), "rule": rule, "redact_to": redact_to}
    if client is None:
        client = _current_client()
    if client is None:
        return table(_scan_here(paths, options, files_per_task))
    work = batches(paths, sum(client.nthreads().values()), files_per_task)
    futures = submit(client, work, **options)
    rows = []
    for batch in client.gather(futures):
        rows.extend(batch)
    return table(rows)


def _current_client():
    try:
        from distributed import default_client
    except ImportError:
        return None
    try:
        return default_client()
    except ValueError:  # no client in this process
        return None


def _scan_here(paths, options, files_per_task):
    from concurrent.futures import ThreadPoolExecutor

    threads = os.cpu_count() or 1
    work = batches(paths, threads, files_per_task)
    rows = []
    # The decoding runs without the GIL, so the threads decode side by side.
    with ThreadPoolExecutor(max_workers=threads) as pool:
        clashes = name_clashes(work, options["redact_to"])
        for batch in pool.map(lambda b, c: decode_batch(b, c, **options), work, clashes):
            rows.extend(batch)
    return rows
