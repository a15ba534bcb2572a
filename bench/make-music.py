#!/usr/bin/env python3
"""make-music.py OUT-DIR [--holdout]: writes standard MIDI files of chords and melodies on
several instruments, for talk-off material (rendered by fluidsynth in score-validator.sh).
Seeded, so the same files come out every time. --holdout: other instruments (struck bars and
bells among them, whose partials sit far from a harmonic series) and other seeds, a set never
used for tuning."""
import os
import random
import struct
import sys

DIVISION = 480  # ticks per quarter note; the default tempo is 120 per minute


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    return bytes(reversed(out))


def write_midi(path, program, notes, channel=0):
    """notes: (start_tick, length_ticks, pitch, velocity)"""
    events = []
    for start, length, pitch, velocity in notes:
        events.append((start, 1, bytes([0x90 | channel, pitch, velocity])))
        events.append((start + length, 0, bytes([0x80 | channel, pitch, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(var_len(0) + bytes([0xC0 | channel, program]))
    now = 0
    for tick, _, data in events:
        track += var_len(tick - now) + data
        now = tick
    track += var_len(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, DIVISION))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]


def chords(rng, bars, low=60, high=91):
    """Triads and seventh chords, two per bar, in a random key, voiced across low..high."""
    notes = []
    root = rng.randrange(0, 12)
    scale = rng.choice([MAJOR, MINOR])
    t = 0
    for _ in range(bars * 2):
        degree = rng.randrange(0, 7)
        size = rng.choice([3, 3, 4])
        base = rng.randrange(low, high - 12)
        pitches = []
        for i in range(size):
            step = degree + 2 * i
            p = 60 + root + scale[step % 7] + 12 * (step // 7)
            while p < base:
                p += 12
            while p > high:
                p -= 12
            pitches.append(p)
        length = DIVISION * 2
        for p in set(pitches):
            notes.append((t, length - 20, p, rng.randrange(70, 110)))
        t += length
    return notes


def melody(rng, bars, low=72, high=96, with_bass=True):
    notes = []
    root = rng.randrange(0, 12)
    scale = rng.choice([MAJOR, MINOR])
    pitch_index = 14
    t = 0
    for _ in range(bars * 8):
        pitch_index = max(0, min(27, pitch_index + rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3])))
        p = 48 + root + scale[pitch_index % 7] + 12 * (pitch_index // 7)
        while p < low:
            p += 12
        while p > high:
            p -= 12
        length = rng.choice([DIVISION // 2, DIVISION // 2, DIVISION, DIVISION // 4])
        notes.append((t, length - 10, p, rng.randrange(60, 115)))
        if with_bass and t % (DIVISION * 2) == 0:
            notes.append((t, DIVISION * 2 - 20, 36 + root + scale[rng.randrange(0, 7)], 80))
        t += length
    return notes


HOLDOUT = [
    ("marimba-melody", 12, "melody"), ("vibraphone-chords", 11, "chords"), ("xylophone-melody", 13, "melody"),
    ("celesta-melody", 8, "melody"), ("musicbox-melody", 10, "melody"), ("bells-chords", 14, "chords"),
    ("harpsichord-chords", 6, "chords"), ("accordion-chords", 21, "chords"), ("harmonica-melody", 22, "melody"),
    ("cello-melody", 42, "melody"), ("oboe-melody", 68, "melody"), ("bassoon-melody", 70, "melody"),
    ("panflute-melody", 75, "melody"), ("brass-chords", 61, "chords"),
]


def main():
    out = sys.argv[1]
    holdout = "--holdout" in sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    pieces = [
        ("piano-chords", 0, "chords"), ("epiano-chords", 4, "chords"), ("organ-chords", 19, "chords"),
        ("drawbar-chords", 16, "chords"), ("strings-chords", 48, "chords"), ("choir-chords", 52, "chords"),
        ("piano-melody", 0, "melody"), ("flute-melody", 73, "melody"), ("violin-melody", 40, "melody"),
        ("trumpet-melody", 56, "melody"), ("clarinet-melody", 71, "melody"), ("organ-melody", 19, "melody"),
        ("guitar-chords", 24, "chords"), ("sax-melody", 65, "melody"),
    ]
    if holdout:
        pieces = HOLDOUT
    for i, (name, program, kind) in enumerate(pieces):
        rng = random.Random((5000 if holdout else 1000) + i)
        notes = chords(rng, 16) if kind == "chords" else melody(rng, 16)
        write_midi(os.path.join(out, name + ".mid"), program, notes)


if __name__ == "__main__":
    main()
