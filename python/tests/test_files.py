"""quavix.decode_file against quavix-decode --json on the same files, and its errors."""

import inspect
import os
import re
import subprocess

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
        # Two parties keying at once: each side's keys, labelled with their side.
        assert presses, os.path.basename(path)


def test_each_channel_labels_the_presses_as_quavix_decode_does(archive, bin_dir):
    path = next(p for p in archive if p.endswith("two-parties.wav"))
    presses = quavix.decode_file(path, each_channel=True)
    printed, _ = run_decode(bin_dir, "--each-channel", path)
    assert [dict(json_fields(p), channel=p.channel) for p in presses] == printed
    assert {p.channel: keys_of([q for q in presses if q.channel == p.channel]) for p in presses} == \
        {1: "147*", 2: "2580"}
    assert keys_of(quavix.decode_file(path, channel=2)) == "2580"


def test_stereo_sides_by_default_and_mixed_on_request(archive, bin_dir):
    path = next(p for p in archive if p.endswith("two-parties.wav"))
    presses = quavix.decode_file(path)
    assert sorted((p.channel, p.key) for p in presses) == sorted([(1, k) for k in "147*"] + [(2, k) for k in "2580"])
    assert [json_fields(p) for p in presses] == run_decode(bin_dir, path)[0]
    # Mixed, the two parties keying at once give no key, as quavix-decode --channel 0 prints.
    mixed = quavix.decode_file(path, mix=True)
    assert [json_fields(p) for p in mixed] == run_decode(bin_dir, "--channel", "0", path)[0] == []
    centred = next(p for p in archive if p.endswith("centred.wav"))
    merged, mixed = quavix.decode_file(centred), quavix.decode_file(centred, mix=True)
    assert [(p.key, p.start_frame, p.end_frame, p.channel) for p in merged] == \
        [(p.key, p.start_frame, p.end_frame, p.channel) for p in mixed]
    assert [p.row_dbfs for p in merged] == pytest.approx([p.row_dbfs for p in mixed], abs=1e-9)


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
    (tmp_path / "locked.wav").write_bytes(b"RIFF")
    (tmp_path / "locked.wav").chmod(0)
    unreadable = PermissionError if os.geteuid() != 0 else quavix.SoundFileError  # root reads it anyway
    return [
        ("missing", str(tmp_path / "missing.wav"), FileNotFoundError, "No such file"),
        ("directory", str(tmp_path), IsADirectoryError, "directory"),
        ("locked", str(tmp_path / "locked.wav"), unreadable, ""),
        ("text", str(tmp_path / "text.wav"), quavix.SoundFileError, "not a sound file"),
        ("empty", str(tmp_path / "empty.wav"), quavix.SoundFileError, ""),
        ("NUL", str(tmp_path / "a\0b.wav"), ValueError, "NUL"),
        ("number", 17, TypeError, "str or os.PathLike"),
    ]


def test_unreadable_files_raise_oserrors_naming_the_file(tmp_path):
    for name, path, error, message in unreadable_files(tmp_path):
        with pytest.raises(error, match=message) as raised:
            quavix.decode_file(path)
        assert type(raised.value) is error, name
        if issubclass(error, OSError):
            # The system's own errors carry the name; a file that is no sound names it first and is
            # still the ValueError that callers caught before.
            assert raised.value.filename == path if error is not quavix.SoundFileError else \
                str(raised.value).startswith(f"{path}: ") and isinstance(raised.value, ValueError), name


def test_bad_choices_raise(archive):
    with pytest.raises(ValueError, match="leave channel= out"):
        quavix.decode_file(archive[0], channel=1, each_channel=True)
    with pytest.raises(ValueError, match="'validated' or 'raw'"):
        quavix.decode_file(archive[0], rule="loose")


OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def test_every_docstring_names_only_real_options(bin_dir, capsys):
    """Each ``program ARGS`` a docstring cites: every option in it is one the program's --help
    lists (no -o where there is none)."""
    import quavix.dask
    import quavix.scan

    helps = {p: set(OPTION.findall(subprocess.run([os.path.join(bin_dir, p), "--help"], capture_output=True,
                                                  text=True, timeout=30).stdout))
             for p in ("quavix-decode", "quavix-redact")}
    with pytest.raises(SystemExit):
        quavix.scan.parse_args(["--help"])
    helps["quavix.scan"] = set(OPTION.findall(capsys.readouterr().out))
    objects = [quavix, quavix.dask, quavix.scan]
    objects += [o for m in (quavix, quavix.dask, quavix.scan) for _, o in inspect.getmembers(m)
                if getattr(o, "__module__", None) == m.__name__]
    objects += [f for o in objects if inspect.isclass(o) for _, f in inspect.getmembers(o, inspect.isfunction)]
    cited = 0
    for o in objects:
        for span in re.findall(r"``([^`]*)``", inspect.getdoc(o) or ""):
            words = span.split()
            at = next((i for i, w in enumerate(words) if w in helps or w == "quavix.scan"), None)
            if at is None:
                continue
            for option in (w for w in words[at + 1:] if OPTION.fullmatch(w)):
                cited += 1
                assert option in helps[words[at]], f"{getattr(o, '__qualname__', o)}: ``{span}``: {option}"
    assert cited >= 5
