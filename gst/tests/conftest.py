"""Shared pieces of the plugin's tests: the build's plugin on a fresh registry, sounds made by
quavix-play and cut with numpy, quavix-decode to compare with, and a whole run reported as a
skip (status 77) when GStreamer's tools or bindings are missing."""

import json
import os
import shutil
import subprocess
import tempfile
import wave

import numpy as np
import pytest

# Every process of the run (this one, gst-launch-1.0 and GStreamer's plugin scanner) reads the
# registry made here, so that no cache of another build answers for the plugin.
_registry_dir = tempfile.mkdtemp(prefix="quavix-gst-")
os.environ["GST_REGISTRY"] = os.path.join(_registry_dir, "registry.bin")

_outcomes = {"passed": 0, "failed": 0, "skipped": 0}


def pytest_runtest_logreport(report):
    if report.when == "call" or report.outcome != "passed":
        _outcomes[report.outcome] = _outcomes.get(report.outcome, 0) + 1


def pytest_collectreport(report):
    if report.skipped:  # a whole module without what it needs
        _outcomes["skipped"] += 1


def pytest_sessionfinish(session, exitstatus):
    shutil.rmtree(_registry_dir, ignore_errors=True)
    # Nothing ran and nothing failed: a skip for CTest, not a pass.
    if _outcomes["skipped"] and not _outcomes["passed"] and not _outcomes["failed"]:
        session.exitstatus = 77


@pytest.fixture(scope="session")
def bin_dir():
    path = os.environ.get("QUAVIX_BIN")
    if not path or not os.path.exists(os.path.join(path, "quavix-decode")):
        pytest.skip("QUAVIX_BIN does not name the build's bin folder (ctest sets it)")
    return path


@pytest.fixture(scope="session")
def gst_tools():
    """gst-launch-1.0 and gst-inspect-1.0, with the build's plugin found by them."""
    for tool in ("gst-launch-1.0", "gst-inspect-1.0"):
        if shutil.which(tool) is None:
            pytest.skip(tool + " is not installed (gstreamer1.0-tools)")
    if not os.environ.get("GST_PLUGIN_PATH"):
        pytest.skip("GST_PLUGIN_PATH does not name the build's plugin folder (ctest sets it)")
    done = subprocess.run(["gst-inspect-1.0", "quavix"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, "the plugin does not load: " + done.stdout + done.stderr
    return True


def play_keys(bin_dir, path, keys, rate=8000, **options):
    """A wave file of the keys from quavix-play (stereo, 16-bit unless encoding= says otherwise)."""
    args = [os.path.join(bin_dir, "quavix-play"), "--keys", keys, "--rate", str(rate), "--write", str(path)]
    for name, value in options.items():
        args += ["--" + name.replace("_", "-"), str(value)]
    subprocess.run(args, check=True, timeout=60)
    return str(path)


def read_wav(path):
    """(frames, channels) int16 samples and the rate of a 16-bit wave file."""
    with wave.open(str(path), "rb") as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return data.reshape(-1, w.getnchannels()), w.getframerate()


def write_wav(path, samples, rate):
    """A 16-bit wave file of (frames, channels) int16 samples."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.ascontiguousarray(samples).astype("<i2").tobytes())
    return str(path)


def key_samples(bin_dir, tmp_path, keys, rate, **options):
    """The keys as mono int16 samples, made by quavix-play."""
    samples, _ = read_wav(play_keys(bin_dir, tmp_path / ("keys-%s-%d.wav" % (len(keys), rate)), keys, rate,
                                    **options))
    return samples[:, 0]


def silence(rate, ms):
    return np.zeros(int(rate * ms / 1000), dtype=np.int16)


def run_decode(bin_dir, *args):
    """quavix-decode's JSON press lines as dicts."""
    done = subprocess.run([os.path.join(bin_dir, "quavix-decode"), "--json", *args],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines() if '"key"' in line]


def decoded(presses):
    """Presses as (channel, key, start, end) with times in seconds to the millisecond."""
    return [(p.get("channel", 0), p["key"], round(p["start"], 3), round(p["end"], 3)) for p in presses]
