#!/usr/bin/env python3
"""make-call.py: material for bench/score-paths.sh, seeded so the same files come out every time.

  make-call.py call OUT-DIR SPEECH.raw...   a call: the utterances (8 kHz mono s16 raw) one after
      another with pauses, line noise, and keys of varied level, twist and length keyed into the
      pauses. Writes OUT-DIR/call.raw (with the keys), OUT-DIR/talk.raw (the same call without
      them) and OUT-DIR/truth.txt (one "KEY START_MS END_MS" line per key).
  make-call.py drop IN.raw OUT.raw PERCENT  packet loss: that share of 20 ms frames silenced.
"""
import os
import random
import sys

import numpy as np

RATE = 8000
ROWS = [697, 770, 852, 941]
COLS = [1209, 1336, 1477, 1633]
KEYS = "123A456B789C*0#D"


def read_raw(path):
    return np.fromfile(path, dtype="<i2").astype(np.float64) / 32767.0


def write_raw(path, x):
    np.clip(np.round(x * 32767.0), -32768, 32767).astype("<i2").tofile(path)


def key_tone(key, ms, row_dbfs, twist_db, rng):
    index = KEYS.index(key)
    n = int(round(ms * RATE / 1000))
    t = np.arange(n) / RATE
    row = 10 ** (row_dbfs / 20) * np.sin(2 * np.pi * ROWS[index // 4] * t + rng.uniform(0, 2 * np.pi))
    col = 10 ** ((row_dbfs - twist_db) / 20) * np.sin(2 * np.pi * COLS[index % 4] * t + rng.uniform(0, 2 * np.pi))
    # a 1 ms ramp at each edge, as a phone's keypad gives
    ramp = min(8, n // 2)
    edge = np.ones(n)
    edge[:ramp] = np.linspace(0, 1, ramp, endpoint=False)
    edge[n - ramp:] = edge[:ramp][::-1]
    return (row + col) * edge


def utterances_of(speech_files, peak_dbfs):
    """The utterances that have sound, each scaled to its peak level (peak_dbfs(rng) per voice)."""
    rng = random.Random(16)
    utterances = []
    for path in speech_files:
        x = read_raw(path)
        if len(x) == 0:
            continue
        utterances.append(x / np.max(np.abs(x)) * 10 ** (peak_dbfs(rng) / 20))
    return utterances, rng


def pauses(count, twist, gap, last_gap, rng):
    """A pause with count keys: (key, ms, row dBFS, twist dB, offset in the pause in samples)
    for each, and the pause's whole length. 150-400 ms clear of the speech before the first;
    twist (row minus column, dB) and the gaps after the keys (s) drawn from the ranges given."""
    at = int(rng.uniform(0.15, 0.4) * RATE)
    keys = []
    for k in range(count):
        ms = rng.uniform(60, 140)
        row_dbfs = rng.uniform(-24, -8)
        twist_db = rng.uniform(*twist)
        keys.append((rng.choice(KEYS), ms, row_dbfs, twist_db, at))
        at += int(round(ms * RATE / 1000))
        at += int(rng.uniform(*(gap if k + 1 < count else last_gap)) * RATE)
    return keys, at


def write_call(out_dir, utterances, keyed_pauses, rng):
    """The utterances one after another, each after its pause and the keys in it; line noise."""
    nrng = np.random.default_rng(16)
    keys = []  # (key, start sample, samples, row dBFS, twist dB, ms)
    talk = [np.zeros(int(0.3 * RATE))]
    at = len(talk[0])
    for u, (pause_keys, gap) in zip(utterances, keyed_pauses):
        for key, ms, row_dbfs, twist_db, offset in pause_keys:
            keys.append((key, at + offset, int(round(ms * RATE / 1000)), row_dbfs, twist_db, ms))
        talk.append(np.zeros(gap))
        talk.append(u)
        at += gap + len(u)
    talk.append(np.zeros(int(0.5 * RATE)))
    speech = np.concatenate(talk)
    n = len(speech)
    # line noise: white at -55 dBFS and a faint 50 Hz hum
    noise = nrng.normal(0, 10 ** (-55 / 20), n) + 10 ** (-60 / 20) * np.sin(2 * np.pi * 50 * np.arange(n) / RATE)
    tones = np.zeros(n)
    with open(os.path.join(out_dir, "truth.txt"), "w") as truth:
        for key, start, length, row_dbfs, twist_db, ms in keys:
            tones[start:start + length] += key_tone(key, ms, row_dbfs, twist_db, rng)[:length]
            truth.write("%s %.3f %.3f\n" % (key, start * 1000 / RATE, (start + length) * 1000 / RATE))
    write_raw(os.path.join(out_dir, "call.raw"), speech + noise + tones)
    write_raw(os.path.join(out_dir, "talk.raw"), speech + noise)
    print("call: %.1f s, %d keys" % (n / RATE, len(keys)))


def make_call(out_dir, speech_files):
    # each voice at its own level, peaks -4 to -12 dBFS; one to five keys before each
    utterances, rng = utterances_of(speech_files, lambda r: r.uniform(-12, -4))
    keyed = [pauses(rng.choice([1, 2, 3, 4, 5]), (-3, 4), (0.07, 0.25), (0.07, 0.4), rng) for _ in utterances]
    write_call(out_dir, utterances, keyed, rng)


def make_bursts(out_dir, speech_files):
    utterances, rng = utterances_of(speech_files, lambda r: -6.0)
    # a burst before every other utterance
    keyed = [pauses(rng.randint(4, 10) if i % 2 == 0 else 0, (-4, 4), (0.07, 0.2), (0.15, 0.4), rng)
             for i in range(len(utterances))]
    write_call(out_dir, utterances, keyed, rng)


def drop(src, dst, percent):
    x = read_raw(src)
    rng = random.Random(3)
    frame = RATE // 50
    for start in range(0, len(x), frame):
        if rng.random() < percent / 100:
            x[start:start + frame] = 0
    write_raw(dst, x)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "call":
        make_call(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "bursts":
        make_bursts(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 5 and sys.argv[1] == "drop":
        drop(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
