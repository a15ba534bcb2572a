"""quavix.dask.scan and python3 -m quavix.scan: in this process, and on a real cluster of a
dask-scheduler and two dask-worker processes on 127.0.0.1, against quavix-decode --json."""

import io
import json
import os
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

import quavix
import quavix.dask
import quavix.scan
from conftest import run_decode, write_wav

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def batch(archive, tmp_path_factory):
    """The archive's files twice over under other names, with one bad file and one without a key
    among them."""
    d = tmp_path_factory.mktemp("batch")
    paths = []
    for copy in range(2):
        for path in archive:
            target = d / f"{copy}-{os.path.basename(path)}"
            shutil.copyfile(path, target)
            paths.append(str(target))
    bad = d / "bad.wav"
    bad.write_text("RIFF but not really\n")
    paths.insert(5, str(bad))
    paths.insert(2, write_wav(d / "quiet.wav", np.zeros(4000), 8000))
    return paths, str(bad)


def expected_rows(bin_dir, paths, *args):
    printed, status = run_decode(bin_dir, *args, *paths)
    assert status == (2 if any(p.endswith("bad.wav") for p in paths) else 0)
    return printed


def table_as_printed(table):
    """The press rows of a scan as quavix-decode --json prints them."""
    rows = []
    for r in table[table["key"].notna()].itertuples():
        row = {"key": r.key, "start": round(r.start, 3), "end": round(r.end, 3), "row_dbfs": round(r.row_dbfs, 1),
               "col_dbfs": round(r.col_dbfs, 1), "start_frame": r.start_frame, "end_frame": r.end_frame,
               "file": r.file}
        rows.append(dict(row, channel=r.channel) if r.channel else row)
    return rows


def check_error_row(table, bad):
    errors = table[table["error"].notna()]
    assert list(errors["file"]) == [bad]
    assert "not a sound file" in errors["error"].iloc[0]
    assert errors[["channel", "key", "start"]].isna().all(axis=None)


def test_scan_here_gives_quavix_decodes_presses_and_a_row_for_the_bad_file(batch, bin_dir):
    paths, bad = batch
    table = quavix.dask.scan(paths)
    assert list(table.columns) == quavix.dask.COLUMNS
    assert table_as_printed(table) == expected_rows(bin_dir, paths)
    check_error_row(table, bad)
    # Every file has a row: the one without a key has one with neither key nor error.
    assert set(table["file"]) == set(paths)
    quiet = table[table["file"].str.endswith("quiet.wav")]
    assert len(quiet) == 1 and quiet[["channel", "key", "start", "error", "start_frame"]].isna().all(axis=None)
    # Mixed presses have channel 0; the two parties' presses their side.
    presses = table[table["key"].notna()]
    sides = presses["file"].str.endswith("two-parties.wav")
    assert (presses.loc[~sides, "channel"] == 0).all() and set(presses.loc[sides, "channel"]) == {1, 2}
    # Batches of any size give the same table.
    assert table.equals(quavix.dask.scan(paths, files_per_task=1))
    assert table.equals(quavix.dask.scan(paths, files_per_task=50))


def test_scan_each_channel_and_raw(batch, bin_dir):
    paths, _ = batch
    table = quavix.dask.scan(paths, each_channel=True, rule="raw")
    printed = expected_rows(bin_dir, paths, "--each-channel", "--raw")
    assert table_as_printed(table) == printed


def test_scan_redacts_each_file_and_never_overwrites_a_copy(batch, tmp_path):
    paths, bad = batch
    (tmp_path / "again").mkdir()
    twin = shutil.copy(paths[0], tmp_path / "again")  # the same file name as the first
    out = tmp_path / "masked"
    table = quavix.dask.scan(paths + [str(twin)], redact_to=str(out), files_per_task=3)
    errors = table[table["error"].notna()]
    assert list(errors["file"]) == [bad, str(twin)]
    assert errors["error"].iloc[1] == (f"its output {out / os.path.basename(paths[0])} is taken by an earlier "
                                       "input of the same name")
    assert table_as_printed(table) == table_as_printed(quavix.dask.scan(paths)), "the presses of the originals"
    written = sorted(os.listdir(out))
    assert written == sorted(os.path.basename(p) for p in paths if p != bad)
    assert all(quavix.decode_file(out / name) == [] for name in written)


def test_scan_redacts_under_the_folders_with_redact_parents(batch, tmp_path):
    paths, bad = batch
    for day in ("0412", "0413"):
        (tmp_path / day).mkdir()
        shutil.copy(paths[0], tmp_path / day / "call.wav")
    names = [str(tmp_path / "0412" / "call.wav"), str(tmp_path / "0413" / "call.wav"), bad]
    out = tmp_path / "masked"
    table = quavix.dask.scan(names, redact_to=str(out), redact_parents=True)
    assert list(table.loc[table["error"].notna(), "file"]) == [bad]
    for name in names[:2]:
        copy = quavix.dask.redacted_name(name, str(out), parents=True)
        assert copy == str(out) + name and quavix.decode_file(copy) == []
    assert quavix.dask.name_clashes([["a/x.wav", "b/x.wav", "../x.wav"]], "m", True) == [[False, False, True]]
    with pytest.raises(ValueError, match="climbs out"):
        quavix.dask.redacted_name("../x.wav", "m", parents=True)


def test_scan_reads_names_that_are_no_utf8_and_refuses_a_nul(batch, tmp_path):
    paths, _ = batch
    odd = os.fsdecode(bytes(tmp_path) + b"/caf\xe9.wav")  # Latin-1: not valid UTF-8
    shutil.copyfile(paths[0], os.fsencode(odd))
    table = quavix.dask.scan([paths[0], odd, paths[0] + "\0.wav"])
    assert table_as_printed(table[table["file"] == odd]) == [
        dict(row, file=odd) for row in table_as_printed(table[table["file"] == paths[0]])]
    assert list(table.loc[table["error"].notna(), "error"]) == ["a path cannot hold a NUL character"]


@pytest.mark.parametrize("files_per_task,threads,sizes", [
    (None, 1, [3, 3, 3, 1]),  # a few tasks per thread
    (None, 8, [1] * 10),
    (4, 8, [4, 4, 2]),
])
def test_batches_cut_the_paths_in_order(files_per_task, threads, sizes):
    work = quavix.dask.batches([str(i) for i in range(10)], threads, files_per_task)
    assert [len(b) for b in work] == sizes
    assert sum(work, []) == [str(i) for i in range(10)]


def test_scan_refuses_bad_arguments():
    with pytest.raises(TypeError, match="list of file names"):
        quavix.dask.scan("one.wav")
    with pytest.raises(TypeError, match="str or os.PathLike"):
        quavix.dask.scan([1, 2])
    with pytest.raises(ValueError, match="'validated' or 'raw'"):
        quavix.dask.scan([], rule="other")
    with pytest.raises(ValueError, match="files_per_task"):
        quavix.dask.scan(["a"], files_per_task=0)


def wait_for_file(path, process, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"dask-scheduler did not come up (status {process.poll()})")
        time.sleep(0.1)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """A dask-scheduler and two dask-worker processes on 127.0.0.1, stopped at the end whatever
    happens; the address of the scheduler."""
    for program in ("dask-scheduler", "dask-worker"):
        if shutil.which(program) is None:
            pytest.skip(f"{program} is not installed (python3-distributed)")
    d = tmp_path_factory.mktemp("cluster")
    scheduler_file = str(d / "scheduler.json")
    # The workers import the package themselves, from where this test found it.
    package_root = os.path.dirname(os.path.dirname(quavix.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([package_root, os.environ.get("PYTHONPATH", "")]))
    log = open(d / "cluster.log", "w")
    processes = []
    try:
        # The workers wait for the scheduler's file: all three start at once.
        processes.append(subprocess.Popen(
            ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--dashboard-address", ":0",
             "--scheduler-file", scheduler_file], env=env, stdout=log, stderr=subprocess.STDOUT))
        for _ in range(2):
            processes.append(subprocess.Popen(
                ["dask-worker", "--scheduler-file", scheduler_file, "--host", "127.0.0.1", "--nthreads", "1",
                 "--no-nanny", "--no-dashboard", "--local-directory", str(d)],
                env=env, stdout=log, stderr=subprocess.STDOUT))
        wait_for_file(scheduler_file, processes[0], 60)
        with open(scheduler_file) as f:
            address = json.load(f)["address"]
        with distributed.Client(address, timeout="60s") as client:
            client.wait_for_workers(2, timeout=60)
        yield address
    finally:
        # The workers first: a worker whose scheduler is gone keeps trying to reach it.
        for group in (processes[1:], processes[:1]):
            for p in group:
                p.terminate()
            for p in group:
                try:
                    p.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        log.close()


def test_cluster_scan_gives_what_quavix_decode_prints(cluster, batch, bin_dir):
    paths, bad = batch
    with distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        with distributed.get_task_stream(client) as tasks:
            table = quavix.dask.scan(paths, client, files_per_task=2)
        assert len({t["worker"] for t in tasks.data}) == 2, "both workers decode"
        # Without a client, the one this program made is used.
        assert quavix.dask.scan(paths).equals(table)
    assert table_as_printed(table) == expected_rows(bin_dir, paths)
    check_error_row(table, bad)


def test_scan_command_writes_quavix_decodes_lines_in_order(cluster, batch, bin_dir, tmp_path):
    paths, bad = batch
    out = tmp_path / "keys.jsonl"
    masked = tmp_path / "masked"
    done = subprocess.run(
        [sys.executable, "-m", "quavix.scan", "--scheduler", cluster, "--files-from", "-", "--out", str(out),
         "--files-per-task", "3", "--redact-to", str(masked)],
        input="\r\n".join(paths) + "\r\n", capture_output=True, text=True, timeout=120)
    assert done.returncode == 2, done.stderr
    assert done.stderr.splitlines() == [
        f"python3 -m quavix.scan: {bad}: not a sound file this build reads (Format not recognised.)"]
    lines = out.read_text().splitlines()
    printed = subprocess.run([os.path.join(bin_dir, "quavix-decode"), "--json", *paths],
                             capture_output=True, text=True).stdout.splitlines()
    # The same text as quavix-decode's: each file's presses, then its record, the bad file's and
    # the one without a key included.
    assert lines == printed
    error_line = json.dumps({"type": "file", "file": bad, "keys": 0, "status": "error",
                             "error": "not a sound file this build reads (Format not recognised.)"},
                            separators=(",", ":"))
    assert error_line in lines
    assert sum(1 for line in lines if line.startswith('{"type":"file"')) == len(paths)
    # The workers wrote a masked copy of every readable file.
    assert sorted(os.listdir(masked)) == sorted(os.path.basename(p) for p in paths if p != bad)
    assert all(quavix.decode_file(masked / name) == [] for name in os.listdir(masked))


def test_scan_command_errors(tmp_path, capsys):
    def scan(*args):
        with pytest.raises(SystemExit) as exited:
            quavix.scan.main(list(args))
        return exited.value.code, capsys.readouterr()

    status, out = scan("--help")
    assert status == 0 and "--scheduler ADDRESS" in out.out
    status, out = scan("--local", "1", "--files-from", str(tmp_path / "none.txt"))
    assert "--files-from" in str(status) and "No such file" in str(status)
    status, out = scan("--local", "1", "--scheduler", "tcp://127.0.0.1:1", "--files-from", "-")
    assert status == 2 and "not allowed with" in out.err
    status, out = scan("--local", "0", "--files-from", "-")
    assert status == 2 and "'0' is not a whole number from 1" in out.err


def test_progress_bar_only_on_a_terminal():
    class Terminal(io.StringIO):
        def isatty(self):
            return True

    for stream, shown in ((Terminal(), True), (io.StringIO(), False)):
        progress = quavix.scan.Progress(4, stream)
        progress.advance(2, 1)
        progress.advance(2, 0)
        progress.close()
        text = stream.getvalue()
        assert ("\r[" + "#" * 15 + "." * 15 + "] 2/4 files, 1 unreadable" in text) == shown
        assert text.endswith("] 4/4 files, 1 unreadable\n") == shown
        assert text == "" or shown
