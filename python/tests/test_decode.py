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


def test_stereo_is_mixed_and_levels_stay_those_of_one_channel():
    x = keys_signal("5", RATE, level_db=-20)
    mono = quavix.decode(x, RATE)
    centred = quavix.decode(np.stack([x, x], axis=1), RATE)
    assert keys_of(centred) == "5"
    # The sum doubles a tone sounding alike in both channels; its level is still one channel's.
    assert centred[0].row_dbfs == pytest.approx(mono[0].row_dbfs, abs=0.1)
    one_side = quavix.decode(np.stack([x, np.zeros_like(x)], axis=1), RATE)
    assert one_side[0].row_dbfs == pytest.approx(mono[0].row_dbfs - 6.0, abs=0.1)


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
                           "col_dbfs": p.col_dbfs, "channel": 0}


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
    ("strings", np.array(["a", "b"]), TypeError, "int16 or float"),
    ("int32", np.zeros(100, dtype=np.int32), TypeError, "int16 or float"),
    ("objects", [None, 1], TypeError, "int16 or float"),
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
    ("rate float", {"rate": 8000.0}, TypeError, "integer"),
    ("rate string", {"rate": "8000"}, TypeError, "integer"),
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
