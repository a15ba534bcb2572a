"""Archives of recordings decoded on a Dask cluster (Debian's python3-distributed).

    from distributed import Client
    import quavix.dask
    table = quavix.dask.scan(paths, Client("tcp://scheduler:8786"))

The workers read the files themselves, from paths they see (shared storage mounted alike on
every machine): only the names travel to the workers and only the presses come back. Small
files go in batches, several per task, so that each task does a worthwhile amount of work and
the scheduler is not the bottleneck. A file that cannot be read becomes a row with its
``error``; it never fails the job. A file read whole without a key becomes a row without a key
(``key`` and ``error`` empty): every file of the scan has at least one row.
"""

import math
import os
import uuid

import quavix

#: The columns of :func:`scan`'s table, in order (those of :func:`quavix.presses_frame`).
COLUMNS = quavix.COLUMNS

# Tasks per worker thread at least, so that a slow batch at the end does not leave the other
# threads idle for long; and at most this many files per task, so that progress moves.
_TASKS_PER_THREAD = 4
_MAX_FILES_PER_TASK = 64


def decode_batch(paths, clashes=None, *, each_channel=False, rule="validated", redact_to=None,
                 redact_parents=False):
    """Decodes the files of one task where it runs. Returns the batch's presses as columns, a dict
    with ``file`` (each press's index in ``paths``), ``channel``, ``start``, ``end``, ``row_dbfs``,
    ``col_dbfs``, ``start_frame`` and ``end_frame`` (numpy arrays), ``key`` (a str, one character
    a press), ``keys`` (the presses of each path) and ``errors`` (a list of (index, reason) for the
    files that could not be read): a few arrays travel back to the client rather than an object
    per press. :func:`batch_rows` gives them as rows.
    With ``redact_to``, writes each file's masked copy there under its own name (with
    ``redact_parents``, under its whole relative name: see :func:`redacted_name`); ``clashes``
    (one flag per path, from :func:`name_clashes`) marks the files whose name an earlier file
    of the scan took: they get an error rather than overwrite its copy. Never raises for a
    bad file."""
    import numpy as np

    paths = list(paths)
    errors = {}
    if redact_to is not None and clashes is not None:
        for i, path in enumerate(paths):
            if clashes[i]:
                errors[i] = _clash_reason(path, redact_to, redact_parents)
    todo = [i for i in range(len(paths)) if i not in errors]
    # Bytes, so that a name that is no valid UTF-8 reaches the C library as it is on the disk.
    file, channel, keys, start, end, row, col, failed, start_frame, end_frame, counts = quavix._core.decode_files(
        [os.fsencode(paths[i]) for i in todo], bool(each_channel), quavix._check_rule(rule))
    file = np.asarray(todo, dtype=np.int64)[file] if todo else file
    per_file = np.zeros(len(paths), dtype=np.int64)
    per_file[todo] = counts
    for j, reason in failed:
        errors[todo[j]] = reason
    if redact_to is not None:
        for i in todo:
            if i in errors:
                continue
            try:
                out = redacted_name(paths[i], redact_to, redact_parents)
                os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
                quavix.redact_file(paths[i], out)
            except Exception as e:  # a file that cannot be masked is an error, whatever went wrong
                errors[i] = _reason(paths[i], e)
        if errors:
            keep = ~np.isin(file, list(errors))
            file, channel, start, end, row, col, start_frame, end_frame = (
                a[keep] for a in (file, channel, start, end, row, col, start_frame, end_frame))
            keys = "".join(k for k, kept in zip(keys, keep) if kept)
    per_file[list(errors)] = 0
    return {"file": file, "channel": channel, "key": keys, "start": start, "end": end, "row_dbfs": row,
            "col_dbfs": col, "start_frame": start_frame, "end_frame": end_frame, "keys": per_file,
            "errors": sorted(errors.items())}


def batch_rows(paths, batch):
    """A batch of :func:`decode_batch` as row dicts with the keys of :data:`COLUMNS`, in the order
    of ``paths``: the presses of each file, or one row without a key for a file read whole
    without one, or one row with its ``error`` for a file that could not be read."""
    errors = dict(batch["errors"])
    columns = [batch[c].tolist() for c in ("file", "channel", "start", "end", "row_dbfs", "col_dbfs", "start_frame",
                                           "end_frame")]
    presses = iter(zip(zip(*columns), batch["key"]))
    press = next(presses, None)
    for i, path in enumerate(paths):
        if i in errors:
            yield _extra_row(path, errors[i])
        elif batch["keys"][i] == 0:
            yield _extra_row(path, None)
        while press is not None and press[0][0] == i:
            (_, channel, start, end, row, col, start_frame, end_frame), key = press
            yield {"file": path, "channel": channel, "key": key, "start": start, "end": end, "row_dbfs": row,
                   "col_dbfs": col, "error": None, "start_frame": start_frame, "end_frame": end_frame}
            press = next(presses, None)


def redacted_name(path, redact_to, parents=False):
    """Where the masked copy of ``path`` goes in ``redact_to``: under its file name, or with
    ``parents`` under its whole relative name (an absolute one without its root), as
    ``quavix-redact --out-dir DIR --parents`` puts it. Raises ValueError for a name that would
    climb out of ``redact_to`` ('..')."""
    if not parents:
        return os.path.join(redact_to, os.path.basename(path))
    relative = os.path.normpath(os.path.splitdrive(path)[1]).lstrip(os.sep)
    if relative == ".." or relative.startswith(".." + os.sep):
        raise ValueError("a name that climbs out with '..' would leave redact_to")
    return os.path.join(redact_to, relative)


def _clash_reason(path, redact_to, parents):
    try:
        out = redacted_name(path, redact_to, parents)
    except ValueError as e:
        return str(e)
    return f"its output {out} is taken by an earlier input of the same name"


def name_clashes(work, redact_to, redact_parents=False):
    """For each batch of ``work``, a flag per path: whether an earlier path of the whole scan goes
    to the same masked copy in ``redact_to`` (which would be overwritten), or the path cannot go
    there at all."""
    if redact_to is None:
        return [None] * len(work)
    seen = set()
    flags = []
    for batch in work:
        flags.append([])
        for path in batch:
            try:
                name = os.path.relpath(redacted_name(path, redact_to, redact_parents), redact_to)
            except ValueError:
                name = ""
            flags[-1].append(not os.path.basename(name) or name in seen)
            seen.add(name)
    return flags


def _reason(path, error):
    reason = str(error) or type(error).__name__
    prefix = f"{path}: "
    return reason[len(prefix):] if reason.startswith(prefix) else reason


def _extra_row(path, reason):
    """The row of a file without presses: unreadable (reason) or read whole without a key (None)."""
    return {"file": path, "channel": None, "key": None, "start": None, "end": None, "row_dbfs": None,
            "col_dbfs": None, "error": reason, "start_frame": None, "end_frame": None}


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


def submit(client, work, *, each_channel=False, rule="validated", redact_to=None, redact_parents=False):
    """The futures of the batches ``work`` (see :func:`batches`) on ``client``, one per batch in
    the same order, for callers that show progress; :func:`scan` gathers them."""
    # Keys of their own: a file may have changed since an earlier scan of the same names.
    run = uuid.uuid4().hex
    return client.map(decode_batch, work, name_clashes(work, redact_to, redact_parents), each_channel=each_channel,
                      rule=rule, redact_to=redact_to, redact_parents=redact_parents,
                      key=[f"quavix-batch-{run}-{i}" for i in range(len(work))])


def table(work, results):
    """The batches ``work`` and what :func:`decode_batch` gave for each as :func:`scan`'s
    DataFrame, in the order of the paths."""
    import numpy as np
    import pandas as pd

    results = list(results)
    paths = np.array([p for batch in work for p in batch], dtype=object)
    offsets = np.cumsum([0] + [len(batch) for batch in work])

    def joined(column, dtype):
        return np.concatenate([np.asarray(r[column], dtype=dtype) for r in results] + [np.empty(0, dtype)])

    index = np.concatenate([r["file"] + offset for r, offset in zip(results, offsets)] +
                           [np.empty(0, np.int64)]).astype(np.int64)
    # A row without a press for each file that could not be read (with its error) or has no key.
    reasons = {offset + i: reason for r, offset in zip(results, offsets) for i, reason in r["errors"]}
    keyless = [offset + i for r, offset in zip(results, offsets) for i, n in enumerate(r["keys"])
               if n == 0 and offset + i not in reasons]
    extras = sorted(list(reasons) + keyless)
    extra_index = np.array(extras, dtype=np.int64)
    # The extra rows go among the presses by their file's place; such a file has no press.
    order = np.argsort(np.concatenate([index, extra_index]), kind="stable")
    is_extra = np.concatenate([np.zeros(len(index), bool), np.ones(len(extras), bool)])[order]

    def with_extras(values, filler):
        return np.concatenate([values, np.full(len(extras), filler, dtype=values.dtype)])[order]

    def integers(column):
        return pd.arrays.IntegerArray(with_extras(joined(column, np.int64), 0), is_extra)

    return pd.DataFrame({
        "file": np.concatenate([paths[index], paths[extra_index]])[order],
        "channel": integers("channel"),
        "key": with_extras(np.array(list("".join(r["key"] for r in results)), dtype=object), None),
        **{c: with_extras(joined(c, np.float64), np.nan) for c in ("start", "end", "row_dbfs", "col_dbfs")},
        "error": np.concatenate([np.full(len(index), None, dtype=object),
                                 np.array([reasons.get(i) for i in extras], dtype=object)])[order],
        "start_frame": integers("start_frame"),
        "end_frame": integers("end_frame"),
    }, columns=COLUMNS)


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


def scan(paths, client=None, *, redact_to=None, redact_parents=False, each_channel=False, rule="validated",
         files_per_task=None):
    """Decodes every file of ``paths`` on a Dask cluster and returns a pandas DataFrame with the
    columns ``file``, ``channel``, ``key``, ``start``, ``end``, ``row_dbfs``, ``col_dbfs``,
    ``error``, ``start_frame`` and ``end_frame`` (:data:`COLUMNS`): one row per press, in the
    order of the paths and of the presses in each file; one row with ``error`` (the rest empty)
    for each file that could not be read, and one row with neither ``key`` nor ``error`` for each
    file read whole without a key. ``df[df.key.notna()]`` holds the presses alone. ``channel``
    is 0 for a press heard alike on both sides of a stereo file or in a mono one, else the
    channel it belongs to (from 1; every press with ``each_channel=True``).

    ``client``: a ``distributed.Client``; None takes the current one, and without one the files
    are decoded here, on a thread per core. The workers read the paths themselves: they must see
    the files under the same names. ``rule="raw"`` gives the detector's own presses.
    ``files_per_task`` sets the batch size (default: a few tasks per worker thread, at most 64
    files each). ``redact_to`` writes a masked copy of each file into that directory (made if need
    be) under its own file name, as ``quavix-redact --out-dir`` does; a second file of the same
    name gets an error row instead. ``redact_parents=True`` keeps each file's folders under
    ``redact_to``, as ``--out-dir DIR --parents`` does (``calls/0412/a.wav`` goes to
    ``DIR/calls/0412/a.wav``), so that recordings of one name from several folders go in one
    scan. A masked copy replaces an earlier one as ``quavix-redact`` replaces files (a
    symbolic link's target is written, owner, group and mode are kept, nothing is left
    half-written) and keeps the tags of the recording.
    """
    paths = _check_paths(paths)
    quavix._check_rule(rule)
    options = {"each_channel": bool(each_channel), "rule": rule, "redact_to": redact_to,
               "redact_parents": bool(redact_parents)}
    if client is None:
        client = _current_client()
    if client is None:
        return _scan_here(paths, options, files_per_task)
    work = batches(paths, sum(client.nthreads().values()), files_per_task)
    return table(work, client.gather(submit(client, work, **options)))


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
    # The decoding runs without the GIL, so the threads decode side by side.
    with ThreadPoolExecutor(max_workers=threads) as pool:
        clashes = name_clashes(work, options["redact_to"], options["redact_parents"])
        return table(work, pool.map(lambda b, c: decode_batch(b, c, **options), work, clashes))
