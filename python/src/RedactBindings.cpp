// Redaction for Python: the masked copy is made by numpy while the GIL is held, then found and
// masked in place without it, so a long recording is read twice and copied once.
#include "RedactBindings.h"

#include "redact/FileRedactor.h"
#include "redact/MemoryRedact.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

// (start frame, end frame, channel (0: every one), keys)
using SpanTuple = std::tuple<std::uint64_t, std::uint64_t, int, std::string>;

// Shared by the array and file calls, and run while the GIL is still held, so a bad argument
// raises ValueError before any sample is copied or any file is opened.
RedactSettings SettingsOf(double guardMs, const std::string& fill, bool onlyKeyChannel) {
    // Written as a negated range test so that NaN is refused too: each comparison with NaN is
    // false, so the whole condition becomes true. A plain guardMs < 0 || guardMs > kMaxGuardMs
    // would let it through.
    if (!(guardMs >= 0 && guardMs <= kMaxGuardMs)) {
        throw py::value_error("guard_ms must be from 0 to " + std::to_string(static_cast<int>(kMaxGuardMs)) +
                              " milliseconds");
    }
    // The choice of fill below treats any name but noise as silence, so a misspelt name has to
    // stop here.
    if (fill != "silence" && fill != "noise") {
        throw py::value_error("fill must be 'silence' or 'noise', not '" + fill + "'");
    }
    RedactSettings settings;
    settings.guardMs = guardMs;
    settings.fill = fill == "noise" ? RedactFill::Noise : RedactFill::Silence;
    settings.onlyKeyChannel = onlyKeyChannel;
    return settings;
}

std::vector<SpanTuple> ToTuples(const std::vector<RedactSpan>& spans) {
    std::vector<SpanTuple> tuples;
    tuples.reserve(spans.size());
    for (const RedactSpan& s : spans) {
        tuples.emplace_back(s.startFrame, s.endFrame, s.channel, s.keys);
    }
    return tuples;
}

// A (frames,) or (frames, channels) array masked into a copy of the same shape and type.
// Python thread; masks without the GIL.
template <typename Sample>
std::tuple<py::array_t<Sample>, std::vector<SpanTuple>, std::size_t>
RedactArray(const py::array_t<Sample, py::array::c_style>& samples, std::uint32_t rate, double guardMs,
            const std::string& fill, bool onlyKeyChannel) {
    if (samples.ndim() != 1 && samples.ndim() != 2) {
        throw py::value_error("samples must be 1-D (mono) or 2-D (frames x channels)");
    }
    const RedactSettings settings = SettingsOf(guardMs, fill, onlyKeyChannel);
    // Shape (48000, 2) gives 48000 frames of 2 channels; shape (48000,) gives 48000 frames of 1.
    const auto frames = static_cast<std::size_t>(samples.shape(0));
    const int channels = samples.ndim() == 1 ? 1 : static_cast<int>(samples.shape(1));
    // A 2-D array can have no columns: shape (48000, 0) stops here.
    if (channels < 1) {
        throw py::value_error("samples must have at least one channel");
    }
    std::vector<py::ssize_t> shape(samples.shape(), samples.shape() + samples.ndim());
    py::array_t<Sample> masked(shape);
    // One block copy is enough because c_style makes the source contiguous in C order and the new
    // array has the same shape and order. 48000 x 2 int16 samples are 192000 bytes.
    std::memcpy(masked.mutable_data(), samples.data(), static_cast<std::size_t>(samples.nbytes()));
    RedactReport report;
    {
        // The inner scope takes the GIL back before the exception or the result tuple is made, as
        // both need it.
        py::gil_scoped_release release;
        report = RedactInPlace(masked.mutable_data(), frames, channels, rate, settings);
    }
    // On an error the copy is dropped, so the caller never gets a partly masked array.
    if (!report.error.empty()) {
        throw py::value_error(report.error);
    }
    return {std::move(masked), ToTuples(report.spans), report.presses};
}

// Python thread; reads and writes the files without the GIL. Returns the rate and the spans.
std::tuple<std::uint32_t, std::vector<SpanTuple>> RedactFileTo(const std::string& in, const std::string& out,
                                                               double guardMs, const std::string& fill,
                                                               bool onlyKeyChannel, const std::string& encoding,
                                                               bool inPlace) {
    RedactFileRequest request;
    request.settings = SettingsOf(guardMs, fill, onlyKeyChannel);
    request.inPlace = inPlace;
    if (!encoding.empty()) {
        request.encoding = SoundEncodingByName(encoding);
        // An unset encoding means that none was asked for, so an unknown name must fail here or it
        // would pass for that.
        if (!request.encoding) {
            throw py::value_error("encoding must be 'pcm16', 'mulaw', 'alaw' or 'float', not '" + encoding + "'");
        }
    }
    FoundSpans found;
    std::string error;
    {
        py::gil_scoped_release release;
        error = RedactFile(in, out, request, found);
    }
    // RedactFile reports failures as text, a missing input included, and each becomes a
    // ValueError.
    if (!error.empty()) {
        throw py::value_error(error);
    }
    return {found.rate, ToTuples(found.spans)};
}

} // namespace

void AddRedaction(py::module_& m) {
    m.def("redact_int16", &RedactArray<std::int16_t>, py::arg("samples"), py::arg("rate"), py::arg("guard_ms"),
          py::arg("fill"), py::arg("only_key_channel"));
    // Without forcecast, numpy converts only where no value can be lost: float32 input is widened
    // and comes back as double, while redact_int16 refuses floats.
    m.def("redact_float", &RedactArray<double>, py::arg("samples"), py::arg("rate"), py::arg("guard_ms"),
          py::arg("fill"), py::arg("only_key_channel"));
    m.def("redact_file", &RedactFileTo, py::arg("src"), py::arg("dst"), py::arg("guard_ms"), py::arg("fill"),
          py::arg("only_key_channel"), py::arg("encoding"), py::arg("in_place"));
}
