"""Quavix: DTMF telephone keys in numpy arrays and sound files.

    import quavix
    presses = quavix.decode(samples, 8000)      # a numpy array: int16, int32, float32 or float64
    presses = quavix.decode_file("call.flac")   # every format quavix-decode reads
    table = quavix.presses_frame(presses)       # a pandas DataFrame, the columns of quavix.dask.scan
    masked, spans = quavix.redact(samples, 8000)  # the same samples with every key masked
    quavix.redact_file("call.wav", "clean.wav")

Each press is a :class:`Press` with its key, its start and end in seconds and in frames, the
levels of its two tones in dBFS (0 dBFS is a full-scale sine in one channel) and its channel. By
default the presses are the key validator's (``rule="validated"``), as ``quavix-decode`` prints
them; ``rule="raw"`` gives the detector's own presses, as ``quavix-decode --raw --json`` does.

Stereo (a call with one party on each channel) is decoded as ``quavix-decode`` decodes a stereo
file: each channel on its own, a key heard on both sides at once one press. ``mix=True`` mixes
left + right into one sound instead, as ``quavix-decode --channel 0`` does.

The decoding runs without the GIL: threads decode arrays or files side by side. For archives on
many machines, see :mod:`quavix.dask` and ``python3 -m quavix.scan``.
"""

import dataclasses as _dataclasses
import errno as _errno
import math as _math
import numbers as _numbers
import os as _os
import stat as _stat
import typing as _typing

import numpy as _np

from . import _core

__version__ = _core.version
__all__ = ["Press", "Decoder", "decode", "decode_file", "presses_frame", "COLUMNS", "SoundFileError", "Span",
           "Redaction", "redact", "redact_file", "__version__"]

_RULES = ("validated", "raw")

#: The columns of :func:`presses_frame` and of :func:`quavix.dask.scan`'s table, in order.
COLUMNS = ["file", "channel", "key", "start", "end", "row_dbfs", "col_dbfs", "error", "start_frame", "end_frame"]


class SoundFileError(OSError, ValueError):
    """A sound file that cannot be read or written (not a sound file, cut short, a read or write
    failure). An OSError like the system's own; also a ValueError, as the package raised before.
    A file that is missing, a directory or not readable raises the system's own OSError
    (FileNotFoundError, IsADirectoryError, PermissionError)."""


@_dataclasses.dataclass(frozen=True)
class Press:
    """One key press: ``key`` ('0'-'9', 'A'-'D', '*', '#'), ``start`` and ``end`` in seconds from
    the start of the stream, ``row_dbfs`` and ``col_dbfs`` the levels of its row and column tone,
    ``channel``: the channel it belongs to, from 1 (each channel decoded on its own, or a stereo
    press heard on one side alone or far stronger there), else 0, and ``start_frame`` and
    ``end_frame``: the first frame of its tone and the frame after the last, from the start of
    the stream."""

    key: str
    start: float
    end: float
    row_dbfs: float
    col_dbfs: float
    channel: int = 0
    start_frame: int = 0
    end_frame: int = 0

    def to_dict(self):
        """The press as a dict with the fields of ``quavix-decode --json``."""
        return _dataclasses.asdict(self)


def _check_rate(rate):
    if isinstance(rate, bool) or not isinstance(rate, _numbers.Real):
        raise TypeError(f"rate must be a number of Hz, not {type(rate).__name__}")
    if not isinstance(rate, _numbers.Integral):
        if not _math.isfinite(rate) or rate != _math.floor(rate):
            raise ValueError(f"rate must be a whole number of Hz, not {rate}")
    rate = int(rate)
    if rate <= 0:
        raise ValueError(f"rate must be above 0 Hz, not {rate}")
    if rate >= 2**32:  # the decoders check the range they take; this one would not reach them
        raise ValueError(f"unsupported sample rate {rate} Hz")
    return rate


def _check_rule(rule):
    if rule not in _RULES:
        raise ValueError(f"rule must be 'validated' or 'raw', not {rule!r}")
    return rule


def _check_path(path, name):
    if isinstance(path, bytes):
        path = _os.fsdecode(path)
    if not isinstance(path, (str, _os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike, not {type(path).__name__}")
    path = _os.fspath(path)
    if isinstance(path, bytes):
        path = _os.fsdecode(path)
    if "\0" in path:
        raise ValueError(f"{path!r}: a path cannot hold a NUL character")
    return path


def _check_readable(path):
    """Raises the system's own OSError (FileNotFoundError, IsADirectoryError, PermissionError)
    for a file that cannot be opened at all. Nothing is opened: a named pipe keeps its sound."""
    info = _os.stat(path)
    if _stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(_errno.EISDIR, _os.strerror(_errno.EISDIR), path)
    if not _os.access(path, _os.R_OK):
        raise PermissionError(_errno.EACCES, _os.strerror(_errno.EACCES), path)


def _file_error(prefix, error):
    """A failure of the compiled layer with a file as a SoundFileError naming it."""
    return SoundFileError(f"{prefix}: {error}")


def _check_channel(channel, channels):
    """The channel (from 1) as the index the decoder takes, -1 for none."""
    if channel is None:
        return -1
    if isinstance(channel, bool) or not isinstance(channel, _numbers.Integral):
        raise TypeError(f"channel must be an integer (from 1), not {type(channel).__name__}")
    if channels is not None and not 1 <= channel <= channels:
        raise ValueError(f"channel {channel} does not exist: channels count from 1 to {channels}")
    if channel < 1:
        raise ValueError(f"channel {channel} does not exist: channels count from 1")
    return int(channel) - 1


_SAMPLE_TYPES = "int16, int32 (full scale 2**31), float32 or float64 (-1..1)"


def _as_samples(samples):
    """samples as an array the decoder takes: int16, int32 and float32 as they are, any other
    float as float64."""
    if isinstance(samples, (str, bytes)):
        raise TypeError(f"samples must be a numpy array of numbers, not {type(samples).__name__}")
    a = _np.asarray(samples)
    _shape_channels(a)  # before ascontiguousarray, which makes a scalar 1-D
    if a.dtype in (_np.int16, _np.int32, _np.float32):
        return _np.ascontiguousarray(a)
    if _np.issubdtype(a.dtype, _np.floating):
        return _np.ascontiguousarray(a, dtype=_np.float64)
    raise TypeError(f"samples must be {_SAMPLE_TYPES}, not {a.dtype}: the dtypes soundfile.read gives")


def _shape_channels(a):
    if a.ndim == 1:
        return 1
    if a.ndim == 2:
        return a.shape[1]
    raise ValueError(
        f"samples must be 1-D (mono) or 2-D (frames x channels), not {a.ndim}-D of shape {a.shape}")


def _channel_count(n):
    return f"{n} channel" if n == 1 else f"{n} channels"


def _press(rate, key, start, end, row, col, channel):
    return Press(key, start / rate, end / rate, row, col, channel, start, end)


class Decoder:
    """A stream decoded piece by piece: ``feed(chunk)`` returns the presses finished so far,
    ``finish()`` the rest at the end of the stream. Fed in any pieces, it gives what one
    :func:`decode` call gives for the whole stream.

    ``rate`` in Hz (an integer, or a float with a whole value); ``channels`` of every chunk (a
    chunk is ``(frames,)`` for one channel or ``(frames, channels)``), by default taken from the
    first chunk. Stereo is decoded as ``quavix-decode`` decodes it (``mix=True``: mixed
    left + right), and ``channel=`` (from 1) decodes that channel alone. One thread feeds at a
    time; a second thread's call waits for the first.
    """

    def __init__(self, rate, channels=None, *, channel=None, mix=False, rule="validated"):
        self._rate = _check_rate(rate)
        self._rule = _check_rule(rule)
        self._mix = bool(mix)
        if channels is not None:
            if isinstance(channels, bool) or not isinstance(channels, _numbers.Integral):
                raise TypeError(f"channels must be an integer, not {type(channels).__name__}")
            if channels < 1:
                raise ValueError(f"channels must be 1 or more, not {channels}")
        _check_channel(channel, channels)
        self._channel = channel
        self._core = None
        self._ended = False
        if channels is not None:
            self._start(int(channels))

    def _start(self, channels):
        if channels < 1:
            raise ValueError(f"channels must be 1 or more, not {channels}")
        pick = _check_channel(self._channel, channels)
        self._core = _core.Decoder(self._rate, channels, pick, self._rule, self._mix)

    @property
    def rate(self):
        return self._rate

    @property
    def channels(self):
        """The channels of every chunk; None until the first chunk when not given."""
        return None if self._core is None else self._core.channels

    def feed(self, chunk):
        """Takes the next frames; returns the presses finished so far (a list of Press)."""
        a = _as_samples(chunk)
        channels = _shape_channels(a)
        if self._ended or (self._core is not None and self._core.finished):
            raise RuntimeError("feed after finish: this decoder's stream has ended")
        if self._core is None:
            self._start(channels)
        elif channels != self._core.channels:
            raise ValueError(f"chunk of shape {a.shape} does not fit a decoder of "
                             f"{_channel_count(self._core.channels)}")
        feed = {_np.dtype(_np.int16): self._core.feed_int16, _np.dtype(_np.int32): self._core.feed_int32,
                _np.dtype(_np.float32): self._core.feed_float32}.get(a.dtype, self._core.feed_float)
        return self._presses(feed(a))

    def finish(self):
        """The end of the stream: returns the presses still open (a press still sounding ends
        here). Calling it again returns nothing more."""
        self._ended = True
        return [] if self._core is None else self._presses(self._core.finish())

    def _presses(self, tuples):
        return [_press(self._rate, *t) for t in tuples]


def decode(samples, rate, *, channel=None, mix=False, rule="validated"):
    """The presses in ``samples``: a numpy array (or anything numpy turns into one) of int16,
    int32 (full scale 2**31: what ``soundfile.read(dtype='int32')`` gives, 24-bit files
    included), float32 or float64 (-1..1) samples, 1-D (mono) or 2-D (frames x channels), at
    ``rate`` Hz. Stereo is decoded as ``quavix-decode`` decodes a stereo file: each channel on
    its own, a key heard on both sides at once one press (``channel`` 0), one heard on one side
    alone (or far stronger there) with that ``channel``; ``mix=True`` mixes left + right into one
    sound instead. More channels need ``channel=`` (from 1), which decodes that channel alone.
    Returns a list of :class:`Press` in time order."""
    rate = _check_rate(rate)
    a = _as_samples(samples)
    channels = _shape_channels(a)
    decoder = Decoder(rate, channels, channel=channel, mix=mix, rule=rule)
    return decoder.feed(a) + decoder.finish()


def decode_file(path, *, channel=None, each_channel=False, mix=False, rule="validated"):
    """The presses in a sound file of any format ``quavix-decode`` reads (WAV, FLAC, Ogg, MP3,
    AU, AIFF, ...), found as ``quavix-decode`` finds them: stereo each channel on its own
    (``mix=True``: left + right mixed, as ``quavix-decode --channel 0``). ``channel=`` (from 1)
    decodes one channel alone; ``each_channel=True`` decodes every channel on its own and labels
    each press with its channel, as ``quavix-decode --each-channel``. Raises FileNotFoundError
    (or another OSError of the system) when the file cannot be opened, :class:`SoundFileError`
    naming the file when it cannot be read as sound, ValueError for a choice that does not fit
    the file."""
    path = _check_path(path, "path")
    pick = _check_channel(channel, None)
    if each_channel and channel is not None:
        raise ValueError("each_channel=True decodes every channel: leave channel= out")
    rule = _check_rule(rule)
    _check_readable(path)
    try:
        rate, tuples = _core.decode_file(path, pick, bool(each_channel), rule, bool(mix))
    except _core.FileReadError as e:
        raise _file_error(path, e) from None
    except ValueError as e:
        raise ValueError(f"{path}: {e}") from None
    return [_press(rate, *t) for t in tuples]


def presses_frame(presses, file=None):
    """The presses (a list of :class:`Press`, as :func:`decode` and :func:`decode_file` return
    them) as a pandas DataFrame with the columns of :func:`quavix.dask.scan` (:data:`COLUMNS`):
    one row per press, ``file`` the name given (or None), ``error`` None."""
    import pandas as pd

    presses = list(presses)
    return pd.DataFrame({
        "file": pd.Series([None if file is None else _os.fspath(file)] * len(presses), dtype=object),
        "channel": pd.array([p.channel for p in presses], dtype="Int64"),
        "key": pd.Series([p.key for p in presses], dtype=object),
        **{c: pd.Series([getattr(p, c) for p in presses], dtype="float64")
           for c in ("start", "end", "row_dbfs", "col_dbfs")},
        "error": pd.Series([None] * len(presses), dtype=object),
        **{c: pd.array([getattr(p, c) for p in presses], dtype="Int64") for c in ("start_frame", "end_frame")},
    }, columns=COLUMNS)


@_dataclasses.dataclass(frozen=True)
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
        return _dataclasses.asdict(self)


class Redaction(_typing.NamedTuple):
    """What :func:`redact` returns: the masked copy and its spans (``masked, spans = ...``)."""

    samples: _np.ndarray
    spans: list


_FILLS = ("silence", "noise")


def _redact_settings(guard_ms, fill):
    if isinstance(guard_ms, bool) or not isinstance(guard_ms, _numbers.Real):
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
    on the channel that carries the key alone. ``samples`` as :func:`decode` takes them (int16,
    int32, float32, float64); the copy has their shape and type and every sample outside the spans is left exactly as it was.
    Returns ``Redaction(samples, spans)``, a list of :class:`Span` in time order."""
    rate = _check_rate(rate)
    guard_ms, fill = _redact_settings(guard_ms, fill)
    a = _as_samples(samples)
    dtype = _np.asarray(samples).dtype
    if a.dtype == _np.int16:
        masked, tuples, _ = _core.redact_int16(a, rate, guard_ms, fill, bool(only_key_channel))
    elif a.dtype == _np.int32:
        # Every int32 is exact as a double scaled by a power of two: what is not masked comes back
        # exactly.
        masked, tuples, _ = _core.redact_float(a / 2.0**31, rate, guard_ms, fill, bool(only_key_channel))
        masked = _np.clip(_np.rint(masked * 2.0**31), -2.0**31, 2.0**31 - 1).astype(_np.int32)
    else:
        masked, tuples, _ = _core.redact_float(_np.ascontiguousarray(a, dtype=_np.float64), rate, guard_ms, fill,
                                               bool(only_key_channel))
        if dtype != masked.dtype:
            masked = masked.astype(dtype)  # float32 and float16 go back exactly
    return Redaction(masked, _spans(tuples, rate, show_keys))


def redact_file(src, dst, *, guard_ms=20, fill="silence", only_key_channel=False, encoding=None,
                in_place=False, show_keys=False):
    """Writes ``dst``: ``src`` with every key masked, as ``quavix-redact SRC DST`` writes it (the
    same container, encoding, rate and length unless ``dst``'s extension or ``encoding`` --
    'pcm16', 'mulaw', 'alaw' or 'float' -- asks for another). ``dst`` is written whole or not at
    all; ``dst`` may be ``src`` only with ``in_place=True``. Returns the spans (a list of
    :class:`Span`). Raises FileNotFoundError (or another OSError of the system) when ``src`` cannot
    be opened, :class:`SoundFileError` naming the files when one cannot be read or written."""
    src = _check_path(src, "src")
    dst = _check_path(dst, "dst")
    guard_ms, fill = _redact_settings(guard_ms, fill)
    if encoding is not None and not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str, not {type(encoding).__name__}")
    if encoding not in (None, "pcm16", "mulaw", "alaw", "float"):
        raise ValueError(f"encoding must be 'pcm16', 'mulaw', 'alaw' or 'float', not {encoding!r}")
    _check_readable(src)
    if not in_place and _os.path.exists(dst) and _os.path.samefile(src, dst):
        raise ValueError(f"{dst}: the output is the input file (in_place=True rewrites a file in place)")
    try:
        rate, tuples = _core.redact_file(src, dst, guard_ms, fill, bool(only_key_channel), encoding or "",
                                         bool(in_place))
    except ValueError as e:
        raise _file_error(f"{src} -> {dst}", e) from None
    return _spans(tuples, rate, show_keys)
