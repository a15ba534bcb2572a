"""Quavix: DTMF telephone keys in numpy arrays and sound files.

    import quavix
    presses = quavix.decode(samples, 8000)      # a numpy array, int16 or float (-1..1)
    presses = quavix.decode_file("call.flac")   # every format quavix-decode reads
    masked, spans = quavix.redact(samples, 8000)  # the same samples with every key masked
    quavix.redact_file("call.wav", "clean.wav")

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
import typing

import numpy as np

from . import _core

__version__ = _core.version
__all__ = ["Press", "Decoder", "decode", "decode_file", "Span", "Redaction", "redact", "redact_file",
           "__version__"]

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


def _check_path(path, name):
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(path).__name__}")
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if "\0" in path:
        raise ValueError(f"{path!r}: a path cannot hold a NUL character")
    return path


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
    path = _check_path(path, "path")
    pick = _check_channel(channel, None)
    if each_channel and channel is not None:
        raise ValueError("each_channel=True decodes every channel: leave channel= out")
    try:
        rate, tuples = _core.decode_file(path, pick, bool(each_channel), _check_rule(rule))
    except ValueError as e:
        raise ValueError(f"{path}: {e}") from None
    return [Press(k, s / rate, e / rate, r, c, ch) for k, s, e, r, c, ch in tuples]


@dataclasses.dataclass(frozen=True)
class Span:
    """One masked stretch: ``start`` and ``end`` in seconds, ``start_frame`` and ``end_frame`` (the
    first masked frame and the one after the last), ``channel`` (0: every channel, else the one
    masked alone, from 1) and ``keys``: the keys inside, only when asked for with
    ``show_keys=True`` (a redacted recording should not leave its card number in a log)."""

    start: float
    end: float
    start_frame: int
    end_frame: int
    channel: int
    keys: str = ""

    def to_dict(self):
        """The span as a dict."""
        return dataclasses.asdict(self)


class Redaction(typing.NamedTuple):
    """What :func:`redact` returns: the masked copy and its spans (``masked, spans = ...``)."""

    samples: np.ndarray
    spans: list


_FILLS = ("silence", "noise")


def _redact_settings(guard_ms, fill):
    if isinstance(guard_ms, bool) or not isinstance(guard_ms, numbers.Real):
        raise TypeError(f"guard_ms must be a number of milliseconds, not {type(guard_ms).__name__}")
    if not 0 <= guard_ms <= 60:
        raise ValueError(f"guard_ms must be from 0 to 60 milliseconds, not {guard_ms}")
    if fill not in _FILLS:
        raise ValueError(f"fill must be 'silence' or 'noise', not {fill!r}")
    return float(guard_ms), fill


def _spans(tuples, rate, show_keys):
    return [Span(s / rate, e / rate, s, e, ch, keys if show_keys else "") for s, e, ch, keys in tuples]


def redact(samples, rate, *, guard_ms=20, fill="silence", only_key_channel=False, show_keys=False):
    """``samples`` with every key masked, as ``quavix-redact`` masks a file: each validated press
    widened by ``guard_ms`` on both sides and filled with ``fill`` ('silence' or 'noise': comfort
    noise at the line's background level), on every channel or, with ``only_key_channel=True``,
    on the channel that carries the key alone. ``samples`` as :func:`decode` takes them; the
    copy has their shape and type and every sample outside the spans is left exactly as it was.
    Returns ``Redaction(samples, spans)``, a list of :class:`Span` in time order."""
    rate = _check_rate(rate)
    guard_ms, fill = _redact_settings(guard_ms, fill)
    a = _as_samples(samples)
    dtype = np.asarray(samples).dtype
    if a.dtype == np.int16:
        masked, tuples, _ = _core.redact_int16(a, rate, guard_ms, fill, bool(only_key_channel))
    else:
        masked, tuples, _ = _core.redact_float(a, rate, guard_ms, fill, bool(only_key_channel))
        if dtype != masked.dtype:
            masked = masked.astype(dtype)  # float32 and float16 go back exactly
    return Redaction(masked, _spans(tuples, rate, show_keys))


def redact_file(src, dst, *, guard_ms=20, fill="silence", only_key_channel=False, encoding=None,
                in_place=False, show_keys=False):
    """Writes ``dst``: ``src`` with every key masked, as ``quavix-redact SRC -o DST`` writes it (the
    same container, encoding, rate and length unless ``dst``'s extension or ``encoding`` --
    'pcm16', 'mulaw', 'alaw' or 'float' -- asks for another). ``dst`` is written whole or not at
    all; ``dst`` may be ``src`` only with ``in_place=True``. Returns the spans (a list of
    :class:`Span`). Raises ValueError naming the file when it cannot be read or written."""
    src = _check_path(src, "src")
    dst = _check_path(dst, "dst")
    guard_ms, fill = _redact_settings(guard_ms, fill)
    if encoding is not None and not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    if not in_place and os.path.exists(dst) and os.path.exists(src) and os.path.samefile(src, dst):
        raise ValueError(f"{dst}: the output is the input file (in_place=True rewrites a file in place)")
    try:
        rate, tuples = _core.redact_file(src, dst, guard_ms, fill, bool(only_key_channel), encoding or "",
                                         bool(in_place))
    except ValueError as e:
        raise ValueError(f"{src} -> {dst}: {e}") from None
    return _spans(tuples, rate, show_keys)
