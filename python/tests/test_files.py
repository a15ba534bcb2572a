"""quavix.decode_file against quavix-decode --json on the same files, and its errors."""

import os

import numpy as np
import pytest

import quavix
from conftest import json_fields, keys_of, keys_signal, run_decode, write_wav


@pytest.mark.parametrize("rule", ["validated", "raw"])
def test_every_file_gives_what_quavix_decode_prints(archive, bin_dir, rule):
    for path in archive:
        presses = quavix.decode_file(path, rule=rule)
        printed, status = run_decode(bin_dir, *(["--raw"] if rule == "raw" else []), path)
        assert status == 0
        assert [json_fields(p) for p in presses] == printed, os.path.basename(path)
        # Two parties keying at once mix into no key at all; every other file has keys.
        assert presses or path.endswith("two-parties.wav"), os.path.basename(path)


def test_each_channel_labels_the_presses_as_quavix_decode_does(archive, bin_dir):
    path = next(p for p in archive if p.endswith("two-parties.wav"))
    presses = quavix.decode_file(path, each_channel=True)
    printed, _ = run_decode(bin_dir, "--each-channel", path)
    assert [dict(json_fields(p), channel=p.channel) for p in presses] == printed
    assert {p.channel: keys_of([q for q in presses if q.channel == p.channel]) for p in presses} == \
        {1: "147*", 2: "2580"}
    assert keys_of(quavix.decode_file(path, channel=2)) == "2580"


def test_a_file_gives_what_its_samples_give(tmp_path):
    x = keys_signal("D0#*", 22050)
    path = write_wav(tmp_path / "k.wav", x, 22050)
    assert quavix.decode_file(path) == quavix.decode(x, 22050)
    assert quavix.decode_file(tmp_path / "k.wav") == quavix.decode_file(os.fsencode(path))


def test_more_than_two_channels_need_a_choice(tmp_path):
    frames = np.zeros((len(keys_signal("8", 8000)), 3))
    frames[:, 1] = keys_signal("8", 8000)
    path = write_wav(tmp_path / "three.wav", frames, 8000)
    with pytest.raises(ValueError, match="3 channels"):
        quavix.decode_file(path)
    assert keys_of(quavix.decode_file(path, channel=2)) == "8"
    assert [p.channel for p in quavix.decode_file(path, each_channel=True)] == [2]
    with pytest.raises(ValueError, match="channel 4 does not exist"):
        quavix.decode_file(path, channel=4)


def unreadable_files(tmp_path):
    (tmp_path / "text.wav").write_text("not a sound\n")
    (tmp_path / "empty.wav").write_bytes(b"")
    return [
        ("missing", str(tmp_path / "missing.wav"), ValueError, "No such file"),
        ("directory", str(tmp_path), ValueError, "missing.wav|directory|not a sound file"),
        ("text", str(tmp_path / "text.wav"), ValueError, "not a sound file"),
        ("empty", str(tmp_path / "empty.wav"), ValueError, ""),
        ("NUL", str(tmp_path / "a\0b.wav"), ValueError, "NUL"),
        ("number", 17, TypeError, "str or os.PathLike"),
    ]


def test_unreadable_files_raise_naming_the_file(tmp_path):
    for name, path, error, message in unreadable_files(tmp_path):
        with pytest.raises(error, match=message) as raised:
            quavix.decode_file(path)
        if error is ValueError and name != "NUL":
            assert str(raised.value).startswith(f"{path}: "), name


def test_bad_choices_raise(archive):
    with pytest.raises(ValueError, match="leave channel= out"):
        quavix.decode_file(archive[0], channel=1, each_channel=True)
    with pytest.raises(ValueError, match="'validated' or 'raw'"):
        quavix.decode_file(archive[0], rule="loose")
