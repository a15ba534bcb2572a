"""Quavix: DTMF telephone keys in numpy arrays and sound files.

    import quavix
    presses = quavix.decode(samples, 8000)      # a numpy array, int16 or float (-1..1)
    presses = quavix.decode_file("call.flac")   # every format quavix-decode reads

Each press is a :class:`Press` with its key, its start and end in seconds and the levels of its
two tones in dBFS (0 dBFS is a full-scale sine in one channel). By default the presses are the
key validator's (``rule="validated"``), as ``quavix-decode`` prints them; ``rule="raw"`` gives
the detector's own presses, as ``quavix-decode --raw --json`` does.

The decoding runs without the GIL: threads decode arrays or files side by side. For archives on
many machines, see :mod:`quavix.dask` and ``python3 -m quavix.scan``.
"""

import dataclasses
import numbers
import os

import numpy as np

from . import _core

__version__ = _core.version
__all__ = ["Press", "Decoder", "decode", "decode_file", "__version__"]

_RULES = ("validated", "raw")


@dataclasses.dataclass(frozen=True)
class Press:
    """One key press: ``key`` ('0'-'9', 'A'-'D', '*', '#'), ``start`` and ``end`` in seconds from
    the start of the stream, ``row_dbfs`` and ``col_dbfs`` the levels of its row and column tone,
    and ``channel``: the channel it was found in, from 1, when each channel was decoded on its
    own (``decode_file(..., each_channel=True)``), else 0."""

    key: str
    start: float
    end: float
    row_dbfs: float
    col_dbfs: float
    channel: int = 0

    def to_dict(self):
        """The press as a dict with the fields of ``quavix-decode --json``."""
        return dataclasses.asdict(self)


def _check_rate(rate):
    if isinstance(rate, bool) or not isinstance(rate, numbers.Integral):
        raise TypeError(f"rate must be an integer number of Hz, not {type(rate).__name__}")
    if rate <= 0:
        raise ValueError(f"rate must be above 0 Hz, not {rate}")
    if rate >= 2**32:  # the decoders check the range they take; this one would not reach them
        raise ValueError(f"unsupported sample rate {rate} Hz")
    return int(rate)


def _check_rule(rule):
    if rule not in _RULES:
        raise ValueError(f"rule must be 'validated' or 'raw', not {rule!r}")
    return rule


def _check_channel(channel, channels):
    """The channel (from 1) as the index the decoder takes, -1 for mixing."""
    if channel is None:
        return -1
    if isinstance(channel, bool) or not isinstance(channel, numbers.Integral):
        raise TypeError(f"channel must be an integer (from 1), not {type(channel).__name__}")
    if channels is not None and not 1 <= channel <= channels:
        raise ValueError(f"channel {channel} does not exist: channels count from 1 to {channels}")
    if channel < 1:
        raise ValueError(f"channel {channel} does not exist: channels count from 1")
    return int(channel) - 1


def _as_samples(samples):
    """samples as an array the decoder takes: int16 as it is, any float as float64."""
    if isinstance(samples, (str, bytes)):
        raise TypeError(f"samples must be a numpy array of numbers, not {type(samples).__name__}")
    a = np.asarray(samples)
    _shape_channels(a)  # before ascontiguousarray, which makes a scalar 1-D
    if a.dtype == np.int16:
        return np.ascontiguousarray(a)
    if np.issubdtype(a.dtype, np.floating):
        return np.ascontiguousarray(a, dtype=np.float64)
    raise TypeError(
        f"samples must be int16 or float (-1..1), not {a.dtype}; "
        "convert them first, e.g. samples.astype(numpy.int16)")


def _shape_channels(a):
    if a.ndim == 1:
        return 1
    if a.ndim == 2:
        return a.shape[1]
    raise ValueError(
        f"samples must be 1-D (mono) or 2-D (frames x channels), not {a.ndim}-D of shape {a.shape}")


class Decoder:
    """A stream decoded piece by piece: ``feed(chunk)`` returns the presses finished so far,
    ``finish()`` the rest at the end of the stream. Fed in any pieces, it gives what one
    :func:`decode` call gives for the whole stream.

    ``rate`` in Hz; ``channels`` of every chunk (a chunk is ``(frames,)`` for one channel or
    ``(frames, channels)``); mono and stereo are mixed as ``quavix-decode`` mixes them, and
    ``channel=`` (from 1) decodes that channel alone. One thread feeds at a time; a second
    thread's call waits for the first.
    """

    def __init__(self, rate, channels=1, *, channel=None, rule="validated"):
        rate = _check_rate(rate)
        if isinstance(channels, bool) or not isinstance(channels, numbers.Integral):
            raise TypeError(f"channels must be an integer, not {type(channels).__name__}")
        if channels < 1:
            raise ValueError(f"channels must be 1 or more, not {channels}")
        pick = _check_channel(channel, channels)
        self._core = _core.Decoder(rate, int(channels), pick, _check_rule(rule))
        self._rate = rate

    @property
    def rate(self):
        return self._rate

    @property
    def channels(self):
        return self._core.channels

    def feed(self, chunk):
        """Takes the next frames; returns the presses finished so far (a list of Press)."""
        a = _as_samples(chunk)
        channels = _shape_channels(a)
        if channels != self._core.channels:
            raise ValueError(
                f"chunk of shape {a.shape} does not fit a decoder of {self._core.channels} channels")
        if self._core.finished:
            raise RuntimeError("feed after finish: this decoder's stream has ended")
        if a.dtype == np.int16:
            return self._presses(self._core.feed_int16(a))
        return self._presses(self._core.feed_float(a))

    def finish(self):
        """The end of the stream: returns the presses still open (a press still sounding ends
        here). Calling it again returns nothing more."""
        return self._presses(self._core.finish())

    def _presses(self, tuples):
        rate = self._rate
        return [Press(k, s / rate, e / rate, r, c) for k, s, e, r, c in tuples]


def decode(samples, rate, *, channel=None, rule="validated"):
    """The presses in ``samples``: a numpy array (or anything numpy turns into one) of int16 or
    float (-1..1) samples, 1-D (mono) or 2-D (frames x channels), at ``rate`` Hz. Stereo is mixed
    left + right as ``quavix-decode`` does; more channels need ``channel=`` (from 1), which
    decodes that channel alone. Returns a list of :class:`Press` in time order."""
    rate = _check_rate(rate)
    a = _as_samples(samples)
    channels = _shape_channels(a)
    decoder = Decoder(rate, channels, channel=channel, rule=rule)
    return decoder.feed(a) + decoder.finish()


def decode_file(path, *, channel=None, each_channel=False, rule="validated"):
    """The presses in a sound file of any format ``quavix-decode`` reads (WAV, FLAC, Ogg, MP3,
    AU, AIFF, ...), mixed as ``quavix-decode`` mixes it. ``channel=`` (from 1) decodes one
    channel alone; ``each_channel=True`` decodes every channel on its own and labels each press
    with its channel. Raises ValueError naming the file when it cannot be read."""
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"path must be a str or os.PathLike, not {type(path).__name__}")
    path = os.fspath(path)
    if "\0" in path:
        raise ValueError(f"{path!r}: a path cannot hold a NUL character")
    pick = _check_channel(channel, None)
    if each_channel and channel is not None:
        raise ValueError("each_channel=True decodes every channel: leave channel= out")
    try:
        rate, tuples = _core.decode_file(path, pick, bool(each_channel), _check_rule(rule))
    except ValueError as e:
        raise ValueError(f"{path}: {e}") from None
    return [Press(k, s / rate, e / rate, r, c, ch) for k, s, e, r, c, ch in tuples]


# Redaction (quavix.redact(samples, rate) returning the masked copy and its spans, and
# quavix.redact_file(src, dst)) joins here as bindings of the redaction library; quavix.dask and
# quavix.scan's --redact-to look for quavix.redact_file and say so while it is missing.
