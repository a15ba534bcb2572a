"""The plugin's messages as an application watching the bus sees them (python3-gst-1.0): the same
presses as quavix-decode on the same sound, no key left after quavixredact, and the stream's
turns (a format change, a flushing seek, the end while a key sounds)."""

import numpy as np
import pytest

from conftest import decoded, key_samples, play_keys, read_wav, run_decode, silence, write_wav

gi = pytest.importorskip("gi", reason="python3-gi is not installed (python3-gst-1.0)")
try:
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
except (ImportError, ValueError) as e:
    pytest.skip("GStreamer's Python bindings are missing (python3-gst-1.0): %s" % e, allow_module_level=True)

Gst.init(None)
OURS = ("dtmf-event", "quavix-key-start", "quavix-key-refused", "quavix-masked")
SECOND = 1_000_000_000


@pytest.fixture(autouse=True)
def plugin(gst_tools):
    for name in ("quavixdetect", "quavixredact"):
        assert Gst.ElementFactory.find(name) is not None, name + " is not registered"
    for name in ("decodebin", "audioconvert", "wavenc", "appsrc"):
        if Gst.ElementFactory.find(name) is None:
            pytest.skip(name + " is missing (gstreamer1.0-plugins-base, -good)")


def fields(structure):
    values = {"name": structure.get_name()}
    for i in range(structure.n_fields()):
        name = structure.nth_field_name(i)
        values[name] = structure.get_value(name)
    return values


def collect(pipeline, timeout_s=60):
    """Our element messages until the end of the stream; an error fails the test."""
    bus = pipeline.get_bus()
    messages = []
    while True:
        message = bus.timed_pop_filtered(timeout_s * Gst.SECOND, Gst.MessageType.ELEMENT | Gst.MessageType.EOS |
                                         Gst.MessageType.ERROR)
        assert message is not None, "no end of stream within %d s" % timeout_s
        if message.type == Gst.MessageType.ERROR:
            pipeline.set_state(Gst.State.NULL)
            raise AssertionError("pipeline error: %s (%s)" % message.parse_error())
        if message.type == Gst.MessageType.EOS:
            return messages
        structure = message.get_structure()
        if structure is not None and structure.get_name() in OURS:
            messages.append(fields(structure))


def run(description):
    pipeline = Gst.parse_launch(description)
    pipeline.set_state(Gst.State.PLAYING)
    try:
        return collect(pipeline)
    finally:
        pipeline.set_state(Gst.State.NULL)


def presses(messages, offset_s=0.0):
    """dtmf-event messages as (channel, key, start, end) like decoded(), times in seconds."""
    return [(m["channel"], m["key"], round(m["start"] / SECOND + offset_s, 3), round(m["end"] / SECOND + offset_s, 3))
            for m in messages if m["name"] == "dtmf-event"]


def assert_same(found, expected):
    """Keys and channels exactly, times to a millisecond (both round to one)."""
    assert [(c, k) for c, k, _, _ in found] == [(c, k) for c, k, _, _ in expected]
    for f, e in zip(found, expected):
        assert abs(f[2] - e[2]) <= 0.0015 and abs(f[3] - e[3]) <= 0.0015, (f, e)


def detect(path, caps="", **properties):
    settings = " ".join("%s=%s" % (k.replace("_", "-"), v) for k, v in properties.items())
    return run("filesrc location=%s ! decodebin ! audioconvert ! %s quavixdetect %s ! fakesink" %
               (path, caps + " !" if caps else "", settings))


@pytest.fixture(scope="module")
def two_parties(bin_dir, tmp_path_factory):
    """Stereo at 8 kHz: keys on the left, then other keys on the right, one key on both."""
    tmp = tmp_path_factory.mktemp("two")
    left = np.concatenate([silence(8000, 100), key_samples(bin_dir, tmp, "1234", 8000), silence(8000, 700),
                           key_samples(bin_dir, tmp, "9", 8000)])
    right = np.concatenate([silence(8000, 700), key_samples(bin_dir, tmp, "567*", 8000, level_db=-20),
                            silence(8000, 100), key_samples(bin_dir, tmp, "9", 8000)])
    return write_wav(tmp / "two-parties.wav", np.stack([left, right], axis=1), 8000)


@pytest.mark.parametrize("rule,each,caps", [
    ("validated", False, ""),
    ("validated", True, ""),
    ("plain", False, ""),
    ("plain", True, ""),
    ("validated", True, "audio/x-raw,format=S32LE"),
    ("validated", False, "audio/x-raw,format=F32LE"),
    ("plain", False, "audio/x-raw,format=F64LE"),
])
def test_the_same_presses_as_quavix_decode(bin_dir, two_parties, rule, each, caps):
    # Together: left + right, named explicitly as quavix-decode's channel mode 0.
    options = (["--raw"] if rule == "plain" else []) + (["--each-channel"] if each else ["--channel", "0"])
    expected = decoded(run_decode(bin_dir, *options, two_parties))
    assert len(expected) >= (9 if each else 5)
    messages = detect(two_parties, caps, rule=rule, each_channel=str(each).lower())
    assert_same(presses(messages), expected)
    levels = [(m["row_dbfs"], m["col_dbfs"]) for m in messages if m["name"] == "dtmf-event"]
    wanted = [(p["row_dbfs"], p["col_dbfs"]) for p in run_decode(bin_dir, *options, two_parties)]
    assert np.allclose(levels, wanted, atol=0.051 + (0.05 if caps else 0))
    for m in messages:
        assert (m["type"], m["method"], "0123456789*#ABCD"[m["number"]]) == (1, 2, m["key"])


def test_more_channels_than_two_each_and_together(bin_dir, tmp_path):
    keys = key_samples(bin_dir, tmp_path, "47", 8000)
    quiet = np.zeros_like(keys)
    six = np.stack([quiet, quiet, keys, quiet, quiet, quiet], axis=1)
    path = write_wav(tmp_path / "six.wav", np.concatenate([np.zeros((800, 6), np.int16), six]), 8000)
    each = presses(detect(path, each_channel="true"))
    assert [(c, k) for c, k, _, _ in each] == [(3, "4"), (3, "7")]
    assert_same(each, decoded(run_decode(bin_dir, "--each-channel", path)))
    # Together: the six channels averaged, the key 15.6 dB down, found all the same.
    assert [(c, k) for c, k, _, _ in presses(detect(path))] == [(0, "4"), (0, "7")]


def test_start_messages_come_before_each_press(bin_dir, two_parties):
    for rule in ("validated", "plain"):
        messages = detect(two_parties, rule=rule, each_channel="true", start_messages="true")
        open_starts = {}
        ended = 0
        for m in messages:
            if m["name"] == "quavix-key-start":
                open_starts[m["channel"]] = m
            elif m["name"] == "dtmf-event":
                start = open_starts.pop(m["channel"])
                assert start["key"] == m["key"] and abs(start["start"] - m["start"]) < 0.02 * SECOND, (start, m)
                ended += 1
        assert ended == 10 and not open_starts
        assert not [m for m in messages if m["name"] == "quavix-key-refused"]
    # Without asking, no such message.
    assert {m["name"] for m in detect(two_parties)} == {"dtmf-event"}


@pytest.mark.parametrize("tune,ms,names", [
    (1.00, 22, ["quavix-key-start", "quavix-key-refused"]),  # too short to be a key
    (1.03, 80, ["quavix-key-start", "quavix-key-refused"]),  # 3 % off tune
    (1.00, 80, ["quavix-key-start", "dtmf-event"]),
])
def test_a_key_begun_then_refused_or_pressed(bin_dir, tmp_path, tune, ms, names):
    """A tone pair of the key 1 held long enough to begin; the validator judges it at its end."""
    rate = 8000
    t = np.arange(int(ms * rate / 1000)) / rate
    tone = 0.3 * (np.sin(2 * np.pi * 697 * tune * t) + np.sin(2 * np.pi * 1209 * tune * t))
    samples = np.rint(np.concatenate([np.zeros(800), tone, np.zeros(800)]) * 32767).astype(np.int16)
    path = write_wav(tmp_path / "tone.wav", samples[:, None], rate)
    assert len(run_decode(bin_dir, path)) == names.count("dtmf-event")
    messages = detect(path, start_messages="true")
    assert [m["name"] for m in messages] == names
    assert {m["key"] for m in messages} == {"1"}


def test_end_of_stream_while_a_key_sounds(bin_dir, tmp_path):
    rate = 16000
    samples = key_samples(bin_dir, tmp_path, "36", rate, tone_ms=200)
    cut = samples[: int(rate * (0.25 + 0.1))]  # the 6 sounds for 100 ms when the stream ends
    path = write_wav(tmp_path / "cut.wav", np.stack([cut, cut], axis=1), rate)
    for rule, options in (("validated", []), ("plain", ["--raw"])):
        expected = decoded(run_decode(bin_dir, *options, path))
        assert [k for _, k, _, _ in expected] == ["3", "6"]
        found = presses(detect(path, rule=rule))
        assert_same(found, expected)
        assert found[-1][3] == pytest.approx(len(cut) / rate, abs=0.0011)


def seek_and_collect(description, position):
    """Our messages after a flushing seek to position (s) from the prerolled pipeline."""
    pipeline = Gst.parse_launch(description)
    try:
        pipeline.set_state(Gst.State.PAUSED)
        assert pipeline.get_state(30 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
        pipeline.get_bus().set_flushing(True)  # what prerolling posted is not the seek's
        pipeline.get_bus().set_flushing(False)
        assert pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                    int(position * SECOND))
        pipeline.set_state(Gst.State.PLAYING)
        return collect(pipeline)
    finally:
        pipeline.set_state(Gst.State.NULL)


def test_a_flushing_seek(bin_dir, tmp_path):
    """After a flushing seek into a gap the presses are those after it, timed from it, and so are
    the masked spans."""
    path = play_keys(bin_dir, tmp_path / "keys.wav", "0123456789", 8000, gap_ms=100)
    expected = decoded(run_decode(bin_dir, path))
    position = 0.93  # key 5 ends at 0.920, key 6 starts at 1.020
    after = [p for p in expected if p[2] > position]
    assert [k for _, k, _, _ in after] == list("6789")
    source = "filesrc location=%s ! decodebin ! audioconvert" % path
    found = presses(seek_and_collect(source + " ! quavixdetect ! fakesink", position), offset_s=position)
    assert_same(found, after)
    spans = [(m["start"] / SECOND + position, m["end"] / SECOND + position)
             for m in seek_and_collect(source + " ! quavixredact ! fakesink", position)]
    assert len(spans) == 4
    for (s, e), (_, _, ps, pe) in zip(spans, after):
        assert s <= ps and pe <= e + 0.001 and ps - s < 0.05, (spans, after)


def push(source, samples, caps, pts):
    """Pushes samples (frames, channels) with caps at pts (ns); returns the pts after them."""
    source.set_property("caps", Gst.Caps.from_string(caps))
    rate = int(caps.split("rate=")[1].split(",")[0])
    step = rate // 50
    for i in range(0, len(samples), step):
        piece = samples[i:i + step]
        buffer = Gst.Buffer.new_wrapped(np.ascontiguousarray(piece).tobytes())
        buffer.pts = pts + i * SECOND // rate
        buffer.duration = len(piece) * SECOND // rate
        assert source.emit("push-buffer", buffer) == Gst.FlowReturn.OK
    return pts + len(samples) * SECOND // rate


def test_a_format_change_mid_stream(bin_dir, tmp_path):
    """8 kHz 16-bit mono, cut while a key sounds, then 16 kHz float stereo: each part's presses,
    the one sounding at the change ending there, timed on from the first part."""
    first = key_samples(bin_dir, tmp_path, "123", 8000)[: int(8000 * 0.3)]  # 3 sounds 60 ms
    second = key_samples(bin_dir, tmp_path, "456", 16000)
    second = np.stack([second, second // 2], axis=1)
    expected = decoded(run_decode(bin_dir, write_wav(tmp_path / "a.wav", first[:, None], 8000)))
    later = decoded(run_decode(bin_dir, "--channel", "0", write_wav(tmp_path / "b.wav", second, 16000)))
    expected += [(c, k, round(s + 0.3, 3), round(e + 0.3, 3)) for c, k, s, e in later]
    assert "".join(k for _, k, _, _ in expected) == "123456"
    for element in ("quavixdetect", "quavixredact"):
        pipeline = Gst.parse_launch("appsrc name=src format=time ! %s ! fakesink sync=false" % element)
        source = pipeline.get_by_name("src")
        pipeline.set_state(Gst.State.PLAYING)
        try:
            pts = push(source, first, "audio/x-raw,format=S16LE,rate=8000,channels=1,layout=interleaved", 0)
            push(source, (second / 32767).astype("<f4"),
                 "audio/x-raw,format=F32LE,rate=16000,channels=2,layout=interleaved", pts)
            source.emit("end-of-stream")
            messages = collect(pipeline)
        finally:
            pipeline.set_state(Gst.State.NULL)
        if element == "quavixdetect":
            assert_same(presses(messages), expected)
        else:  # every press inside a span (close keys share one), none across the change
            spans = [(m["start"] / SECOND, m["end"] / SECOND) for m in messages]
            for _, _, ps, pe in expected:
                assert any(s <= ps and pe <= e + 0.001 for s, e in spans), (spans, expected)
            assert all(e <= 0.3 or s >= 0.3 for s, e in spans), spans


@pytest.mark.parametrize("caps", ["", "audio/x-raw,format=F32LE"])
def test_no_key_left_after_quavixredact(bin_dir, tmp_path, caps):
    path = play_keys(bin_dir, tmp_path / "keys.wav", "4111111111111111#", 8000, gap_ms=150)
    assert len(run_decode(bin_dir, "--raw", path)) == 17
    out = str(tmp_path / "masked.wav")
    messages = run("filesrc location=%s ! decodebin ! audioconvert ! %s quavixredact ! audioconvert ! "
                   "audio/x-raw,format=S16LE ! wavenc ! filesink location=%s" % (path, caps + " !" if caps else "",
                                                                                 out))
    assert run_decode(bin_dir, "--raw", out) == []
    assert run_decode(bin_dir, "--raw", "--each-channel", out) == []
    spans = [m for m in messages if m["name"] == "quavix-masked"]
    assert spans and all(set(m) == {"name", "channel", "start", "end"} for m in spans)  # never a digit
    before, _ = read_wav(path)
    after, _ = read_wav(out)
    assert after.shape == before.shape  # every frame held back came out at the end
    if not caps:
        # Outside the spans every sample as it came: the delay took nothing out of place.
        outside = np.ones(len(before), bool)
        for m in spans:
            outside[m["start"] * 8000 // SECOND: -(-m["end"] * 8000 // SECOND)] = False
        assert np.array_equal(before[outside], after[outside])
        assert outside.mean() > 0.4


def test_quavixredact_reports_its_delay_as_latency():
    pipeline = Gst.parse_launch("audiotestsrc is-live=true ! quavixredact name=r guard=30 ! fakesink")
    try:
        pipeline.set_state(Gst.State.PLAYING)
        pipeline.get_state(10 * Gst.SECOND)
        query = Gst.Query.new_latency()
        assert pipeline.get_by_name("r").get_static_pad("src").query(query)
        live, minimum, _ = query.parse_latency()
        delay = pipeline.get_by_name("r").get_property("delay")
        assert live and delay == 80 * Gst.MSECOND and minimum >= delay
    finally:
        pipeline.set_state(Gst.State.NULL)
