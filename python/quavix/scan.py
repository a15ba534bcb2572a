"""python3 -m quavix.scan: the keys of an archive of recordings, decoded on a Dask cluster.

Writes JSON Lines as ``quavix-decode --json`` writes them: one line per press in the order of the
files and of the presses in each, and after the presses of each file one line that says what was
read, for every file, those without a key and those that could not be read included:
``{"type":"file","file":...,"keys":N,"status":"ok","error":null}``, or ``"status":"error"``
with the reason (also reported on standard error; the exit status is then 2). A reader tells
them apart by ``"type"``, which only the file lines have (every press line has ``"key"``).
"""

import argparse
import json
import math
import os
import sys

import quavix
import quavix.dask as qdask

PROGRAM = "python3 -m quavix.scan"


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Print the DTMF keys of many sound files, decoded by the workers of a Dask "
                    "cluster, as JSON Lines with the fields of quavix-decode --json. The workers "
                    "read the files themselves: give names they see (shared storage).",
        epilog="example: find /archive -name '*.wav' | " + PROGRAM +
               " --scheduler tcp://10.0.0.1:8786 --files-from - --out keys.jsonl")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the Dask scheduler to use, e.g. tcp://10.0.0.1:8786 (dask-scheduler prints it)")
    where.add_argument("--local", metavar="N", type=_positive,
                       help="start a cluster of N worker processes on this machine for the run")
    parser.add_argument("--files-from", metavar="LIST", required=True,
                        help="a file with one sound file name per line; - reads the names from standard input")
    parser.add_argument("--out", metavar="OUT.jsonl", default="-",
                        help="where the JSON Lines go (default: standard output)")
    parser.add_argument("--redact-to", metavar="DIR",
                        help="write a masked copy of each file into DIR under its own name")
    parser.add_argument("--parents", action="store_true",
                        help="with --redact-to: keep each file's folders under DIR, as quavix-redact --parents")
    parser.add_argument("--each-channel", action="store_true",
                        help="decode every channel on its own; each press line gets \"channel\" (from 1) "
                             "(by default a stereo file's channels are decoded each on its own too, and a "
                             "press heard alike on both sides is one line without \"channel\")")
    parser.add_argument("--raw", action="store_true", help="the detector's own presses, as quavix-decode --raw")
    parser.add_argument("--files-per-task", metavar="N", type=_positive,
                        help="files decoded by one task (default: a few tasks per worker thread, at most 64)")
    parser.add_argument("--version", action="version", version=f"quavix.scan {quavix.__version__}")
    return parser.parse_args(argv)


def _positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a whole number from 1")
    return value


def read_names(source):
    """The names of a list, one a line: CR LF line ends and empty lines are allowed."""
    if source == "-":
        text = sys.stdin.buffer.read()
    else:
        with open(source, "rb") as f:
            text = f.read()
    names = []
    for line in text.split(b"\n"):
        line = line.removesuffix(b"\r")
        if line:
            names.append(os.fsdecode(line))
    return names


def _label(path):
    # A name that is no valid UTF-8 prints with U+FFFD in place of its bad bytes.
    return os.fsencode(path).decode("utf-8", "replace")


def _level(db):
    return max(db, -200.0) if math.isfinite(db) else -200.0


def json_line(row):
    """A press row of the scan as quavix-decode --json prints a press of several files."""
    line = (f'{{"key":{json.dumps(row["key"])},"start":{row["start"]:.3f},"end":{row["end"]:.3f},'
            f'"row_dbfs":{_level(row["row_dbfs"]):.1f},"col_dbfs":{_level(row["col_dbfs"]):.1f},'
            f'"start_frame":{row["start_frame"]},"end_frame":{row["end_frame"]},'
            f'"file":{json.dumps(_label(row["file"]), ensure_ascii=False)}')
    if row["channel"]:
        line += f',"channel":{row["channel"]}'
    return line + "}"


def file_line(path, keys, error):
    """The line after a file's presses, as quavix-decode --json prints it."""
    return json.dumps({"type": "file", "file": _label(path), "keys": keys, "status": "ok" if error is None else "error",
                       "error": error}, ensure_ascii=False, separators=(",", ":"))


def batch_lines(paths, batch):
    """The lines of a batch of quavix.dask.decode_batch: each file's presses, then its file line."""
    rows = qdask.batch_rows(paths, batch)
    errors = dict(batch["errors"])
    for i, path in enumerate(paths):
        keys = int(batch["keys"][i])
        for _ in range(1 if i in errors or keys == 0 else keys):  # batch_rows: one row for a file without presses
            row = next(rows)
            if row["key"] is not None:
                yield json_line(row)
        yield file_line(path, keys, errors.get(i))


class Progress:
    """A bar on standard error while it is a terminal; nothing otherwise."""

    def __init__(self, files, stream=sys.stderr):
        self.files = files
        self.done = 0
        self.errors = 0
        self.stream = stream
        self.shown = stream.isatty()

    def advance(self, files, errors):
        self.done += files
        self.errors += errors
        if self.shown:
            width = 30
            filled = width * self.done // max(1, self.files)
            self.stream.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.files} files"
                              f"{f', {self.errors} unreadable' if self.errors else ''}")
            self.stream.flush()

    def close(self):
        if self.shown:
            self.stream.write("\n")
            self.stream.flush()


def run(client, names, out, args):
    """Decodes names on client and writes the lines to out in the order of the names. Returns
    the number of files that could not be read."""
    from distributed import as_completed

    options = {"each_channel": args.each_channel, "rule": "raw" if args.raw else "validated",
               "redact_to": args.redact_to, "redact_parents": args.parents}
    work = qdask.batches(names, sum(client.nthreads().values()), args.files_per_task)
    futures = qdask.submit(client, work, **options)
    sizes = [len(b) for b in work]
    order = {f.key: i for i, f in enumerate(futures)}
    finished = {}
    next_batch = 0
    failed = 0
    progress = Progress(len(names))
    try:
        # The results come with their futures, fetched by the client's own loop: a result()
        # call per batch would wait for a round trip through that loop each time.
        for future, batch in as_completed(futures, with_results=True):
            index = order[future.key]
            finished[index] = (work[index], batch)
            failed += len(batch["errors"])
            progress.advance(sizes[index], len(batch["errors"]))
            # Lines go out in the order of the names, as soon as the batches before are in.
            while next_batch in finished:
                paths, done = finished.pop(next_batch)
                for line in batch_lines(paths, done):
                    out.write(line + "\n")
                for i, reason in done["errors"]:
                    progress.stream.write(("\n" if progress.shown else "") +
                                          f"{PROGRAM}: {_label(paths[i])}: {reason}\n")
                next_batch += 1
    finally:
        progress.close()
    return failed


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        names = read_names(args.files_from)
    except OSError as e:
        sys.exit(f"{PROGRAM}: --files-from {args.files_from}: {e.strerror or e}")
    try:
        from distributed import Client, LocalCluster
    except ImportError:
        sys.exit(f"{PROGRAM}: needs Dask distributed (Debian: apt-get install python3-distributed)")
    try:
        out = sys.stdout if args.out == "-" else open(args.out, "w", encoding="utf-8")
    except OSError as e:
        sys.exit(f"{PROGRAM}: --out {args.out}: {e.strerror or e}")
    cluster = None
    try:
        if args.local is not None:
            cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        else:
            try:
                client = Client(args.scheduler, timeout="30s")
            except OSError as e:
                sys.exit(f"{PROGRAM}: no scheduler at {args.scheduler}: {e}")
        with client:
            failed = run(client, names, out, args)
    finally:
        if out is not sys.stdout:
            out.close()
        else:
            out.flush()
        if cluster is not None:
            cluster.close()
    if failed:
        sys.exit(2)


if __name__ == "__main__":
    main()
