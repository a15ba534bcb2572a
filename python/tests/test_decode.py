"""quavix.decode and quavix.Decoder on numpy arrays: keys, times, levels, mixing, pieces, threads
and bad input."""

import threading
import time

import numpy as np
import pytest

import quavix
from conftest import keys_of, keys_signal, to_int16

RATE = 8000


def test_version_is_the_programs_version():
    assert quavix.__version__ == "1.0"


@pytest.mark.parametrize("rate", [8000, 16000, 44100])
def test_float_and_int16_samples_give_the_same_presses_at_the_right_times(rate):
    x = keys_signal("123A456B789C*0#D", rate)
    floats = quavix.decode(x, rate)
    assert keys_of(floats) == "123A456B789C*0#D"
    assert quavix.decode(to_int16(x), rate) == floats
    # float32 rounds a little differently to 16 bits: the levels may differ in the last digits.
    assert [p.start for p in quavix.decode(x.astype(np.float32), rate)] == [p.start for p in floats]
    # Each tone lasts 70 ms and starts 100 ms + i * 120 ms in.
    for i, p in enumerate(floats):
        assert p.start == pytest.approx(0.100 + 0.120 * i, abs=0.005)
        assert p.end - p.start == pytest.approx(0.070, abs=0.010)
        assert p.row_dbfs == pytest.approx(-10.0, abs=1.0)
        assert p.col_dbfs == pytest.approx(-10.0, abs=1.0)


def test_stereo_mixed_on_request_and_levels_stay_those_of_one_channel():
    x = keys_signal("5", RATE, level_db=-20)
    mono = quavix.decode(x, RATE)
    centred = quavix.decode(np.stack([x, x], axis=1), RATE, mix=True)
    assert keys_of(centred) == "5"
    # The sum doubles a tone sounding alike in both channels; its level is still one channel's.
    assert centred[0].row_dbfs == pytest.approx(mono[0].row_dbfs, abs=0.1)
    one_side = quavix.decode(np.stack([x, np.zeros_like(x)], axis=1), RATE, mix=True)
    assert one_side[0].row_dbfs == pytest.approx(mono[0].row_dbfs - 6.0, abs=0.1)


def test_stereo_sides_are_decoded_each_on_its_own():
    x = keys_signal("5", RATE, level_db=-20)
    mono = quavix.decode(x, RATE)[0]
    talk = 0.3 * np.sin(np.arange(len(x)) * 0.05) * np.sin(np.arange(len(x)) * 0.0011)
    # (left, right) -> (keys, channel): heard alike on both sides, one side alone, or one side
    # with a faint leak into the other (still that side's press).
    cases = [((x, x), "5", 0), ((x, np.zeros_like(x)), "5", 1), ((0.05 * x, x), "5", 2),
             ((x, talk), "5", 1)]
    for (left, right), keys, channel in cases:
        presses = quavix.decode(np.stack([left, right], axis=1), RATE)
        assert keys_of(presses) == keys and presses[0].channel == channel, (channel, presses)
    # The press of one side has that side's level, and its time.
    alone = quavix.decode(np.stack([x, np.zeros_like(x)], axis=1), RATE)[0]
    assert (alone.start_frame, alone.end_frame) == (mono.start_frame, mono.end_frame)
    assert alone.row_dbfs == pytest.approx(mono.row_dbfs, abs=0.1)


def test_channel_picks_one_channel_of_any_count():
    n = len(keys_signal("9", RATE))
    frames = np.zeros((n, 4))
    frames[:, 2] = keys_signal("9", RATE)
    frames[:, 0] = keys_signal("1", RATE)
    assert keys_of(quavix.decode(frames, RATE, channel=3)) == "9"
    assert keys_of(quavix.decode(frames, RATE, channel=1)) == "1"
    assert quavix.decode(frames, RATE, channel=2) == []
    with pytest.raises(ValueError, match="pick one with channel="):
        quavix.decode(frames, RATE)


def test_raw_rule_gives_the_detectors_presses():
    x = keys_signal("2468", RATE)
    raw = quavix.decode(x, RATE, rule="raw")
    assert keys_of(raw) == "2468"
    validated = quavix.decode(x, RATE)
    for r, v in zip(raw, validated):
        # The detector sees a key a block or so after it begins; it ends at a decision.
        assert v.start < r.start < v.start + 0.040
        assert r.end > r.start
        assert r.row_dbfs == pytest.approx(-10.0, abs=1.5)


def test_press_reads_well_and_turns_into_a_dict():
    p = quavix.decode(keys_signal("#", RATE), RATE)[0]
    assert repr(p).startswith("Press(key='#', start=0.1")
    assert p.to_dict() == {"key": "#", "start": p.start, "end": p.end, "row_dbfs": p.row_dbfs,
                           "col_dbfs": p.col_dbfs, "channel": 0, "start_frame": p.start_frame,
                           "end_frame": p.end_frame}
    assert p.start == p.start_frame / RATE and p.end == p.end_frame / RATE


@pytest.mark.parametrize("rule", ["validated", "raw"])
@pytest.mark.parametrize("channels", [1, 2])
def test_pieces_of_any_size_give_what_one_call_gives(rule, channels):
    # Keys close together and a tone still sounding at the end: presses cut across the pieces.
    x = np.concatenate([keys_signal("147*2580369#ABCD", RATE, tone_ms=45, gap_ms=40),
                        keys_signal("5", RATE, tone_ms=200, gap_ms=0)])
    x = to_int16(x) if channels == 1 else np.stack([to_int16(x), to_int16(0.5 * x)], axis=1)
    whole = quavix.decode(x, RATE, rule=rule)
    assert keys_of(whole) == "147*2580369#ABCD5"
    rng = np.random.default_rng(7)
    for sizes in ([1] * 50 + [len(x)], list(rng.integers(0, 700, 400)) + [len(x)], [len(x)]):
        decoder = quavix.Decoder(RATE, channels, rule=rule)
        got, at = [], 0
        for size in sizes:
            got += decoder.feed(x[at:at + size])
            at += size
        got += decoder.finish()
        assert got == whole
    # Presses come out as they are certain, not only at the end.
    decoder = quavix.Decoder(RATE, channels, rule=rule)
    assert len(decoder.feed(x[: len(x) // 2])) >= 5


def test_a_finished_decoder_takes_no_more():
    decoder = quavix.Decoder(RATE)
    assert keys_of(decoder.feed(keys_signal("1", RATE, gap_ms=0)) + decoder.finish()) == "1"
    assert decoder.finish() == []
    with pytest.raises(RuntimeError, match="finish"):
        decoder.feed(np.zeros(10))


def test_two_threads_decode_side_by_side_without_the_gil():
    # About ten minutes: a few tenths of a second of decoding.
    long = to_int16(np.tile(keys_signal("0123456789", RATE), 480))
    expected = keys_of(quavix.decode(long, RATE))
    results = [None, None]
    inside = {}

    def work(i):
        inside[i] = time.perf_counter()
        results[i] = quavix.decode(long, RATE)
        inside[f"{i} end"] = time.perf_counter()

    # While a decode runs, this thread runs Python code: the decode holds no GIL.
    ticks = []
    started = threading.Event()
    worker = threading.Thread(target=lambda: (started.set(), work(0)))
    second = threading.Thread(target=work, args=(1,))
    worker.start()
    second.start()
    started.wait()
    while worker.is_alive():
        ticks.append(time.perf_counter())
        for _ in range(1000):
            pass
    worker.join()
    second.join()
    assert keys_of(results[0]) == keys_of(results[1]) == expected
    begin, end = inside[0], inside["0 end"]
    assert any(begin < t < begin + 0.5 * (end - begin) for t in ticks), \
        "no Python code ran during the first half of a decode"


BAD_SAMPLES = [
    ("3-D", np.zeros((4, 2, 2)), ValueError, "1-D .* or 2-D"),
    ("scalar", np.float64(0.5), ValueError, "1-D .* or 2-D"),
    ("string", "1234", TypeError, "numpy array"),
    ("strings", np.array(["a", "b"]), TypeError, "int16, int32 .*float32 or float64"),
    ("int64", np.zeros(100, dtype=np.int64), TypeError, "int16, int32 .*float32 or float64"),
    ("objects", [None, 1], TypeError, "int16, int32 .*float32 or float64"),
    ("no channels", np.zeros((10, 0)), ValueError, "channels must be 1 or more"),
]


@pytest.mark.parametrize("name,samples,error,message", BAD_SAMPLES, ids=[b[0] for b in BAD_SAMPLES])
def test_bad_samples_raise_with_a_message(name, samples, error, message):
    with pytest.raises(error, match=message):
        quavix.decode(samples, RATE)


BAD_ARGS = [
    ("rate 0", {"rate": 0}, ValueError, "above 0"),
    ("rate -8000", {"rate": -8000}, ValueError, "above 0"),
    ("rate too low", {"rate": 3000}, ValueError, "4000 to 384000"),
    ("rate too high", {"rate": 10**12}, ValueError, "unsupported sample rate"),
    ("rate fraction", {"rate": 8000.5}, ValueError, "whole number"),
    ("rate nan", {"rate": float("nan")}, ValueError, "whole number"),
    ("rate string", {"rate": "8000"}, TypeError, "number of Hz"),
    ("channel 0", {"channel": 0}, ValueError, "count from 1"),
    ("channel 3 of 2", {"channel": 3}, ValueError, "does not exist"),
    ("channel string", {"channel": "1"}, TypeError, "integer"),
    ("rule", {"rule": "strict"}, ValueError, "'validated' or 'raw'"),
]


@pytest.mark.parametrize("name,kwargs,error,message", BAD_ARGS, ids=[b[0] for b in BAD_ARGS])
def test_bad_arguments_raise_with_a_message(name, kwargs, error, message):
    args = {"rate": RATE, **kwargs}
    with pytest.raises(error, match=message):
        quavix.decode(np.zeros((100, 2)), **args)


def test_chunks_must_fit_the_decoder():
    decoder = quavix.Decoder(RATE, 2)
    with pytest.raises(ValueError, match="does not fit"):
        decoder.feed(np.zeros(100))
    with pytest.raises(ValueError, match="does not fit"):
        decoder.feed(np.zeros((100, 3)))
    assert decoder.feed(np.zeros((0, 2))) == []


def test_every_dtype_soundfile_gives_at_its_full_scale():
    x = keys_signal("147*", RATE, level_db=-20)
    int16 = to_int16(x)
    expected = quavix.decode(int16, RATE)
    assert keys_of(expected) == "147*"
    # soundfile.read(dtype='int32') of a 16- or 24-bit file: the samples at the top of 32 bits.
    for samples in (int16.astype(np.int32) << 16, (int16.astype(np.int32) << 16) + 0x7FFF):
        assert quavix.decode(samples, RATE) == expected
    for dtype in (np.float32, np.float64):
        got = quavix.decode(x.astype(dtype), RATE)
        assert [(p.key, p.start_frame) for p in got] == [(p.key, p.start_frame) for p in expected]
    # An integral float rate is a rate.
    assert quavix.decode(int16, 8000.0) == expected
    assert quavix.decode(int16, np.float64(8000)) == expected


def test_a_decoder_takes_its_channels_from_the_first_chunk():
    x = to_int16(keys_signal("58", RATE))
    decoder = quavix.Decoder(RATE)
    assert decoder.channels is None
    presses = decoder.feed(x) + decoder.finish()
    assert decoder.channels == 1 and keys_of(presses) == "58"
    stereo = quavix.Decoder(8000.0)
    assert keys_of(stereo.feed(np.stack([x, x], axis=1)) + stereo.finish()) == "58"
    assert stereo.channels == 2
    with pytest.raises(ValueError, match=r"does not fit a decoder of 1 channel$"):
        one = quavix.Decoder(RATE)
        one.feed(x)
        one.feed(np.zeros((10, 2), dtype=np.int16))
    assert quavix.Decoder(RATE).finish() == []


def test_the_package_exports_only_its_api():
    public = {n for n in dir(quavix) if not n.startswith("_")}
    assert public - {"dask", "scan"} == set(quavix.__all__) - {"__version__"}
    for name in quavix.__all__:
        assert hasattr(quavix, name), name


def test_presses_frame_has_the_columns_of_a_scan():
    import pandas as pd
    import quavix.dask

    presses = quavix.decode(np.stack([keys_signal("9", RATE), keys_signal("9", RATE)], axis=1), RATE)
    frame = quavix.presses_frame(presses, file="call.wav")
    assert list(frame.columns) == quavix.COLUMNS == quavix.dask.COLUMNS
    assert len(frame) == 1 and frame["key"][0] == "9" and frame["file"][0] == "call.wav"
    assert frame["start_frame"][0] == presses[0].start_frame and frame["start"][0] == presses[0].start
    assert str(frame["channel"].dtype) == "Int64" and pd.isna(frame["error"][0])
    assert list(quavix.presses_frame([]).columns) == quavix.COLUMNS
