"""quavix.redact and quavix.redact_file: the masked copy holds no key, every other sample is left
as it was, and a file comes out as quavix-redact writes it."""

import filecmp
import json
import os
import subprocess

import numpy as np
import pytest

import quavix
from conftest import keys_signal, keys_of, to_int16, write_wav

RATE = 8000


# The masked stretch around a press reaches as far as the detector's plain rule places its key
# (a block of 25.5 ms and a third of one) beyond the reported span, which is the validator's.
PLAIN_REACH = int(0.034 * RATE)


def outside(spans, frames, reach=0):
    """A mask of the frames that no span covers, each widened by reach frames."""
    keep = np.ones(frames, dtype=bool)
    for s in spans:
        keep[max(0, s.start_frame - reach):s.end_frame + reach] = False
    return keep


@pytest.mark.parametrize("dtype,channels", [("int16", 1), ("int32", 2), ("float32", 2), ("float64", 1)])
def test_masks_every_key_and_leaves_the_rest_exactly(dtype, channels):
    x = keys_signal("4111#", RATE) + 0.01 * np.sin(np.arange(len(keys_signal("4111#", RATE))) * 0.37)
    if channels == 2:
        x = np.stack([x, 0.5 * x], axis=1)
    samples = to_int16(x) if dtype == "int16" else x.astype(dtype)
    if dtype == "int32":  # soundfile.read(dtype='int32'): the full scale of 32 bits, low bits set too
        samples = (to_int16(x).astype(np.int32) << 16) + 0x1234
    masked, spans = quavix.redact(samples, RATE)
    assert masked.dtype == samples.dtype and masked.shape == samples.shape
    assert keys_of(quavix.decode(samples, RATE)) == "4111#"
    assert quavix.decode(masked, RATE) == []
    assert len(spans) == 5 and all(s.channel == 0 and s.keys == "" for s in spans)
    assert np.array_equal(masked[outside(spans, len(samples), PLAIN_REACH)],
                          samples[outside(spans, len(samples), PLAIN_REACH)])
    assert not masked[~outside(spans, len(samples))].any(), "silence inside the spans"
    # Each span is its press widened by the guard (20 ms).
    for s, p in zip(spans, quavix.decode(samples, RATE)):
        assert s.start == pytest.approx(p.start - 0.020, abs=0.002)
        assert s.end == pytest.approx(p.end + 0.020, abs=0.002)
        assert s.start == s.start_frame / RATE


def test_options_fill_guard_keys_and_the_key_channel_alone():
    left = keys_signal("12", RATE)
    stereo = np.stack([np.zeros_like(left), left], axis=1)
    masked, spans = quavix.redact(stereo, RATE, guard_ms=0, only_key_channel=True, show_keys=True)
    assert [(s.channel, s.keys) for s in spans] == [(2, "1"), (2, "2")]
    assert [s.to_dict()["keys"] for s in spans] == ["1", "2"]
    wide = quavix.redact(stereo, RATE, guard_ms=60).spans
    assert wide[0].end - wide[0].start > spans[0].end - spans[0].start + 0.1

    noisy = keys_signal("5", RATE) + np.random.default_rng(1).normal(0, 0.003, len(keys_signal("5", RATE)))
    masked, spans = quavix.redact(noisy, RATE, fill="noise")
    inside = masked[spans[0].start_frame:spans[0].end_frame]
    assert 0.0015 < np.sqrt(np.mean(inside ** 2)) < 0.006, "comfort noise near the background level"
    assert quavix.decode(masked, RATE) == []


def test_a_file_comes_out_as_quavix_redact_writes_it(tmp_path, bin_dir):
    src = write_wav(tmp_path / "call.wav", np.stack([keys_signal("9876", RATE)] * 2, axis=1), RATE)
    spans = quavix.redact_file(src, tmp_path / "py.wav", show_keys=True)
    done = subprocess.run([os.path.join(bin_dir, "quavix-redact"), "--json", "--show-keys", src,
                           str(tmp_path / "tool.wav")], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert filecmp.cmp(tmp_path / "py.wav", tmp_path / "tool.wav", shallow=False)
    *printed, audit = [json.loads(line) for line in done.stdout.splitlines()]
    assert [{"file": src, "channel": s.channel, "start": round(s.start, 3), "end": round(s.end, 3),
             "start_frame": s.start_frame, "end_frame": s.end_frame, "keys": s.keys} for s in spans] == printed
    assert audit == {"type": "file", "file": src, "keys": 4, "status": "ok", "error": None,
                     "out": str(tmp_path / "tool.wav"), "spans": 4, "suspects": 0}
    assert quavix.decode_file(tmp_path / "py.wav") == []

    # Another container by the name, another encoding by request; in place only when asked.
    quavix.redact_file(src, tmp_path / "out.flac")
    quavix.redact_file(src, tmp_path / "out.au", encoding="mulaw")
    assert quavix.decode_file(tmp_path / "out.flac") == quavix.decode_file(tmp_path / "out.au") == []
    with pytest.raises(ValueError, match="in_place=True"):
        quavix.redact_file(src, src)
    assert keys_of(quavix.decode_file(src)) == "9876", "refused: the input is untouched"
    quavix.redact_file(src, src, in_place=True)
    assert quavix.decode_file(src) == []


@pytest.mark.parametrize("riff_too", [False, True], ids=["data_size_0", "riff_and_data_size_0"])
def test_a_wav_whose_header_was_never_fixed_is_masked_to_its_end(tmp_path, riff_too):
    """A recorder stopped before it fixed its header: the keys are found and masked in the
    samples as they lie, and the call keeps every byte but the masked ones."""
    src = write_wav(tmp_path / "call.wav", keys_signal("4711", RATE), RATE)
    data = bytearray(open(src, "rb").read())
    data[data.find(b"data") + 4:data.find(b"data") + 8] = bytes(4)
    if riff_too:
        data[4:8] = bytes(4)
    open(src, "wb").write(bytes(data))
    spans = quavix.redact_file(src, tmp_path / "out.wav", show_keys=True)
    assert "".join(s.keys for s in spans) == "4711"
    masked = open(tmp_path / "out.wav", "rb").read()
    assert len(masked) == len(data), "the call keeps its length"
    assert masked[:44] == bytes(data[:44]), "the header as it was"
    assert quavix.decode_file(tmp_path / "out.wav") == []
    quavix.redact_file(src, src, in_place=True)
    assert len(open(src, "rb").read()) == len(data)
    assert quavix.decode_file(src) == []


def test_a_failed_redaction_leaves_nothing_behind(tmp_path):
    bad = tmp_path / "bad.wav"
    bad.write_text("RIFF but not really\n")
    with pytest.raises(quavix.SoundFileError, match="bad.wav -> .*out.wav: "):
        quavix.redact_file(bad, tmp_path / "out.wav")
    with pytest.raises(FileNotFoundError, match="missing.wav"):
        quavix.redact_file(tmp_path / "missing.wav", tmp_path / "out.wav")
    src = write_wav(tmp_path / "call.wav", keys_signal("1", RATE), RATE)
    with pytest.raises(quavix.SoundFileError, match="no-such-dir"):
        quavix.redact_file(src, tmp_path / "no-such-dir" / "out.wav")
    assert sorted(os.listdir(tmp_path)) == ["bad.wav", "call.wav"]


@pytest.mark.parametrize("call,error,message", [
    (lambda: quavix.redact(np.zeros((2, 2, 2)), RATE), ValueError, "3-D"),
    (lambda: quavix.redact("samples", RATE), TypeError, "numpy array"),
    (lambda: quavix.redact(np.zeros(10, dtype=np.int64), RATE), TypeError, "int16, int32"),
    (lambda: quavix.redact(np.zeros(10), 0), ValueError, "above 0"),
    (lambda: quavix.redact(np.zeros(10), 2000), ValueError, "rate"),
    (lambda: quavix.redact(np.zeros(10), RATE, guard_ms=61), ValueError, "0 to 60"),
    (lambda: quavix.redact(np.zeros(10), RATE, guard_ms="20"), TypeError, "milliseconds"),
    (lambda: quavix.redact(np.zeros(10), RATE, fill="hiss"), ValueError, "'silence' or 'noise'"),
    (lambda: quavix.redact_file("a.wav", "b.wav", encoding="mp3"), ValueError, "pcm16"),
    (lambda: quavix.redact_file(3, "b.wav"), TypeError, "src must be"),
    (lambda: quavix.redact_file("a.wav", "b\0.wav"), ValueError, "NUL"),
], ids=["3-D", "string", "int64", "rate 0", "rate 2000", "guard", "guard type", "fill", "encoding",
        "src type", "NUL"])
def test_bad_arguments_raise_with_a_message(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_empty_samples_give_an_empty_copy():
    masked, spans = quavix.redact(np.zeros(0, dtype=np.int16), RATE)
    assert masked.shape == (0,) and masked.dtype == np.int16 and spans == []


def wav_with_tags(path, samples, rate, tags):
    """A 16-bit PCM wave file with a LIST/INFO chunk of tags ({b"IART": b"...", ...})."""
    write_wav(path, samples, rate)
    info = b"INFO"
    for key, value in tags.items():
        value += b"\0" * (2 - len(value) % 2)  # NUL-ended, even length
        info += key + len(value).to_bytes(4, "little") + value
    data = bytearray(open(path, "rb").read()) + b"LIST" + len(info).to_bytes(4, "little") + info
    data[4:8] = (len(data) - 8).to_bytes(4, "little")
    open(path, "wb").write(bytes(data))
    return str(path)


@pytest.mark.parametrize("name,encoding", [("copy.wav", None), ("float.wav", "float"), ("out.flac", None),
                                           ("out.ogg", None)])
def test_a_file_keeps_its_tags(tmp_path, name, encoding):
    src = wav_with_tags(tmp_path / "call.wav", keys_signal("147", RATE), RATE,
                        {b"IART": b"Agent 7", b"ICMT": b"callid=4711-0815"})
    quavix.redact_file(src, tmp_path / name, encoding=encoding)
    written = (tmp_path / name).read_bytes()
    assert b"callid=4711-0815" in written and b"Agent 7" in written
    assert quavix.decode_file(tmp_path / name) == []


def test_in_place_through_a_link_and_never_with_a_second_name(tmp_path):
    (tmp_path / "store").mkdir()
    real = write_wav(tmp_path / "store" / "call.wav", keys_signal("2580", RATE), RATE)
    link = tmp_path / "call.wav"
    link.symlink_to("store/call.wav")
    quavix.redact_file(link, link, in_place=True)
    assert link.is_symlink() and os.readlink(link) == "store/call.wav"
    assert quavix.decode_file(real) == [], "the recording behind the link is masked"

    other = tmp_path / "other.wav"
    src = write_wav(tmp_path / "held.wav", keys_signal("369", RATE), RATE)
    os.link(src, other)
    with pytest.raises(ValueError, match="2 hard links"):
        quavix.redact_file(src, src, in_place=True)
    assert keys_of(quavix.decode_file(other)) == keys_of(quavix.decode_file(src)) == "369"
    assert sorted(os.listdir(tmp_path)) == ["call.wav", "held.wav", "other.wav", "store"]
