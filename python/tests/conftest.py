"""Shared pieces of the package's tests: key signals made here with numpy, wave files written by
the standard library, and the build's programs (QUAVIX_BIN) to compare with."""

import json
import os
import subprocess
import wave

import numpy as np
import pytest

ROWS = {"1": 0, "2": 0, "3": 0, "A": 0, "4": 1, "5": 1, "6": 1, "B": 1,
        "7": 2, "8": 2, "9": 2, "C": 2, "*": 3, "0": 3, "#": 3, "D": 3}
COLS = {"1": 0, "4": 0, "7": 0, "*": 0, "2": 1, "5": 1, "8": 1, "0": 1,
        "3": 2, "6": 2, "9": 2, "#": 2, "A": 3, "B": 3, "C": 3, "D": 3}
ROW_HZ = (697, 770, 852, 941)
COL_HZ = (1209, 1336, 1477, 1633)


def keys_signal(keys, rate, tone_ms=70, gap_ms=50, level_db=-10.0, lead_ms=100):
    """Float samples (-1..1) of the keys: each tone pair at level_db dBFS per tone."""
    amplitude = 10 ** (level_db / 20)
    tone = int(rate * tone_ms / 1000)
    gap = int(rate * gap_ms / 1000)
    pieces = [np.zeros(int(rate * lead_ms / 1000))]
    t = np.arange(tone) / rate
    for k in keys:
        pieces.append(amplitude * (np.sin(2 * np.pi * ROW_HZ[ROWS[k]] * t) +
                                   np.sin(2 * np.pi * COL_HZ[COLS[k]] * t)))
        pieces.append(np.zeros(gap))
    return np.concatenate(pieces)


def to_int16(x):
    return np.clip(np.rint(x * 32767), -32768, 32767).astype(np.int16)


def write_wav(path, samples, rate):
    """A 16-bit PCM wave file of (frames,) or (frames, channels) samples."""
    a = samples if samples.dtype == np.int16 else to_int16(samples)
    channels = 1 if a.ndim == 1 else a.shape[1]
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.ascontiguousarray(a).astype("<i2").tobytes())
    return str(path)


def keys_of(presses):
    return "".join(p.key for p in presses)


@pytest.fixture(scope="session")
def bin_dir():
    path = os.environ.get("QUAVIX_BIN")
    if not path or not os.path.exists(os.path.join(path, "quavix-decode")):
        pytest.skip("QUAVIX_BIN does not name the build's bin folder (ctest sets it)")
    return path


def run_decode(bin_dir, *args, records=False):
    """quavix-decode's JSON press lines as dicts (with records: its file records too), with its
    exit status."""
    done = subprocess.run([os.path.join(bin_dir, "quavix-decode"), "--json", *args],
                          capture_output=True, text=True, timeout=120)
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    return [o for o in lines if records or o.get("type") != "file"], done.returncode


def json_fields(press):
    """A press as quavix-decode --json prints it (times to the millisecond, levels to 0.1 dB)."""
    fields = {"key": press.key, "start": round(press.start, 3), "end": round(press.end, 3),
              "row_dbfs": round(press.row_dbfs, 1), "col_dbfs": round(press.col_dbfs, 1),
              "start_frame": press.start_frame, "end_frame": press.end_frame}
    return dict(fields, channel=press.channel) if press.channel else fields


@pytest.fixture(scope="session")
def archive(tmp_path_factory, bin_dir):
    """A few files of several formats and shapes, made by quavix-play and the standard library."""
    d = tmp_path_factory.mktemp("archive")
    play = os.path.join(bin_dir, "quavix-play")
    files = []
    for name, args in [("mono16k.wav", ["--keys", "5551234#ABCD0", "--rate", "16000"]),
                       ("faint.flac", ["--keys", "1D*#9", "--tone-ms", "40", "--gap-ms", "30", "--level-db", "-25"]),
                       ("mulaw.au", ["--keys", "7890", "--encoding", "mulaw"]),
                       ("float.wav", ["--keys", "369#", "--encoding", "float", "--rate", "11025"])]:
        subprocess.run([play, *args, "--write", str(d / name)], check=True, timeout=60)
        files.append(str(d / name))
    rate = 8000
    left = keys_signal("147*", rate)
    right = keys_signal("2580", rate, level_db=-16)
    n = max(len(left), len(right))
    stereo = np.zeros((n, 2))
    stereo[:len(left), 0] = left
    stereo[:len(right), 1] = right
    files.append(write_wav(d / "two-parties.wav", stereo, rate))
    both = keys_signal("6B", rate)
    files.append(write_wav(d / "centred.wav", np.stack([both, both], axis=1), rate))
    return files


