// The compiled part of the Python package: the press decoder over numpy arrays, the file
// decoder and the redaction calls, each running without the GIL. The Python layer
// (quavix/__init__.py) checks the arguments, makes the presses and documents the calls; this
// layer checks again what would otherwise reach memory it must not touch.
#include "FileDecoding.h"
#include "detector/PressDecoder.h"
#include "RedactBindings.h"
#include "QuavixVersion.h"
#include "platform/Trace.h"
#include "soundfile/SampleScale.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

using Int16Array = py::array_t<std::int16_t, py::array::c_style>;
using FloatArray = py::array_t<double, py::array::c_style>;
// (key, start frame, end frame, row dBFS, column dBFS)
using PressTuple = std::tuple<std::string, std::uint64_t, std::uint64_t, double, double>;
// the same and the channel (from 1, or 0 when mixed)
using FilePressTuple = std::tuple<std::string, std::uint64_t, std::uint64_t, double, double, int>;

PressRule RuleByName(const std::string& rule) {
    if (rule == "validated") {
        return PressRule::Validated;
    }
    if (rule == "raw") {
        return PressRule::Detector;
    }
    throw py::value_error("rule must be 'validated' or 'raw', not '" + rule + "'");
}

PressTuple ToTuple(const CKeyPress& p) {
    return {std::string(1, p.key), p.startFrame, p.endFrame, p.rowDbfs, p.colDbfs};
}

std::vector<PressTuple> ToTuples(const std::vector<CKeyPress>& presses) {
    std::vector<PressTuple> tuples;
    tuples.reserve(presses.size());
    for (const CKeyPress& p : presses) {
        tuples.push_back(ToTuple(p));
    }
    return tuples;
}

// The frames of a (frames,) or (frames, channels) array that must fit the decoder's channels.
std::size_t FrameCount(const py::array& a, int channels) {
    if (a.ndim() == 1 && channels == 1) {
        return static_cast<std::size_t>(a.shape(0));
    }
    if (a.ndim() == 2 && a.shape(1) == channels) {
        return static_cast<std::size_t>(a.shape(0));
    }
    throw py::value_error("samples of shape (frames, " + std::to_string(channels) + ") expected" +
                          (channels == 1 ? " or (frames,)" : ""));
}

// A stream decoder for Python: the presses of the pieces fed so far. One call at a time; a
// second thread's call waits for the first (without the GIL).
class CPyDecoder {
public:
    CPyDecoder(std::uint32_t rate, int channels, int pick, const std::string& rule)
        : m_Decoder(rate, channels, pick, RuleByName(rule)) {}

    // Python thread; takes the decoder's mutex without the GIL.
    std::vector<PressTuple> FeedInt16(const Int16Array& samples) {
        const std::size_t frames = FrameCount(samples, m_Decoder.Channels());
        const std::int16_t* data = samples.data();
        std::vector<CKeyPress> presses;
        {
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock(m_Mutex);
            CheckOpen();
            m_Decoder.Take(data, frames);
            presses = m_Decoder.TakePresses();
        }
        return ToTuples(presses);
    }

    // Python thread; takes the decoder's mutex without the GIL. Floats become 16-bit as the
    // sound-file readers make them.
    std::vector<PressTuple> FeedFloat(const FloatArray& samples) {
        const std::size_t frames = FrameCount(samples, m_Decoder.Channels());
        const double* data = samples.data();
        std::vector<CKeyPress> presses;
        {
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock(m_Mutex);
            CheckOpen();
            const std::size_t values = frames * static_cast<std::size_t>(m_Decoder.Channels());
            m_Converted.resize(
                std::min(values, kConvertFrames * static_cast<std::size_t>(m_Decoder.Channels())));
            for (std::size_t done = 0; done < values; done += m_Converted.size()) {
                const std::size_t n = std::min(m_Converted.size(), values - done);
                for (std::size_t i = 0; i < n; ++i) {
                    m_Converted[i] = FloatToSample16(data[done + i]);
                }
                m_Decoder.Take(m_Converted.data(), n / static_cast<std::size_t>(m_Decoder.Channels()));
            }
            presses = m_Decoder.TakePresses();
        }
        return ToTuples(presses);
    }

    // Python thread; takes the decoder's mutex without the GIL.
    std::vector<PressTuple> Finish() {
        std::vector<CKeyPress> presses;
        {
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_Decoder.Finish();
            presses = m_Decoder.TakePresses();
        }
        return ToTuples(presses);
    }

    std::uint32_t Rate() const { return m_Decoder.Rate(); }
    int Channels() const { return m_Decoder.Channels(); }
    // Python thread; takes the decoder's mutex without the GIL.
    bool Finished() {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Decoder.Finished();
    }

private:
    // Frames converted at a time.
    static constexpr std::size_t kConvertFrames = 16384;

    void CheckOpen() const {
        if (m_Decoder.Finished()) {
            throw std::logic_error("feed after finish: this decoder's stream has ended");
        }
    }

    std::mutex m_Mutex;
    CPressDecoder m_Decoder;
    std::vector<std::int16_t> m_Converted;
};

// Python thread; opens and reads the file without the GIL.
std::tuple<std::uint32_t, std::vector<FilePressTuple>> DecodeFile(const std::string& path, int pick,
                                                                  bool eachChannel, const std::string& rule) {
    const PressRule r = RuleByName(rule);
    FileDecoding decoded;
    {
        py::gil_scoped_release release;
        decoded = DecodeSoundFile(path, pick, eachChannel, r);
    }
    std::vector<FilePressTuple> tuples;
    tuples.reserve(decoded.presses.size());
    for (const FilePress& p : decoded.presses) {
        tuples.emplace_back(std::string(1, p.press.key), p.press.startFrame, p.press.endFrame,
                            p.press.rowDbfs, p.press.colDbfs, p.channel);
    }
    return {decoded.rate, std::move(tuples)};
}

template <typename T>
py::array_t<T> ToArray(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// Python thread; opens and reads the files without the GIL. Returns (file index, channel, keys,
// start, end, row dBFS, column dBFS, errors): numpy arrays but for keys (a str, a character a
// press) and errors (a list of (index, reason)).
py::tuple DecodeFiles(const std::vector<std::string>& paths, bool eachChannel, const std::string& rule) {
    const PressRule r = RuleByName(rule);
    BatchDecoding batch;
    {
        py::gil_scoped_release release;
        batch = DecodeSoundFiles(paths, eachChannel, r);
    }
    return py::make_tuple(ToArray(batch.file), ToArray(batch.channel), py::str(batch.keys), ToArray(batch.start),
                          ToArray(batch.end), ToArray(batch.rowDbfs), ToArray(batch.colDbfs),
                          py::cast(batch.errors));
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Quavix's compiled decoders; use the quavix package, which wraps them.";
    m.attr("version") = kQuavixVersion;
    // A library keeps the file layer's diagnostic lines and error boxes off its host's standard
    // error: the reason of a failure reaches Python in the exception. QUAVIX_TRACE=1 shows them.
    if (!TraceEnabled()) {
        TraceSetSink([](std::string_view, int, std::string_view) {});
        SetErrorBoxHandler([](const std::string&, const std::string&) {});
    }
    // std::invalid_argument becomes ValueError by pybind11's own translation; a feed after the
    // end is a misuse of the object, RuntimeError.
    py::class_<CPyDecoder>(m, "Decoder")
        .def(py::init<std::uint32_t, int, int, const std::string&>(), py::arg("rate"), py::arg("channels"),
             py::arg("pick"), py::arg("rule"))
        .def("feed_int16", &CPyDecoder::FeedInt16, py::arg("samples"))
        .def("feed_float", &CPyDecoder::FeedFloat, py::arg("samples"))
        .def("finish", &CPyDecoder::Finish)
        .def_property_readonly("rate", &CPyDecoder::Rate)
        .def_property_readonly("channels", &CPyDecoder::Channels)
        .def_property_readonly("finished", &CPyDecoder::Finished);
    m.def("decode_file", &DecodeFile, py::arg("path"), py::arg("pick"), py::arg("each_channel"),
          py::arg("rule"));
    m.def("decode_files", &DecodeFiles, py::arg("paths"), py::arg("each_channel"), py::arg("rule"));
    AddRedaction(m);
}
