// The compiled part of the Python package: the press decoder over numpy arrays, the file
// decoder and the redaction calls, each running without the GIL. The Python layer
// (quavix/__init__.py) checks the arguments, makes the presses and documents the calls; this
// layer checks again what would otherwise reach memory it must not touch.
#include "FileDecoding.h"
#include "detector/PressDecoder.h"
#include "RedactBindings.h"
#include "QuavixVersion.h"
#include "detector/ChannelPressMerge.h"
#include "platform/Trace.h"
#include "soundfile/SampleScale.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace py = pybind11;

namespace {

using Int16Array = py::array_t<std::int16_t, py::array::c_style>;
template <typename Sample>
using SampleArray = py::array_t<Sample, py::array::c_style>;
// (key, start frame, end frame, row dBFS, column dBFS, channel (from 1, or 0 when mixed or alike))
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

std::vector<FilePressTuple> ToTuples(const std::vector<FilePress>& presses) {
    std::vector<FilePressTuple> tuples;
    tuples.reserve(presses.size());
    for (const FilePress& p : presses) {
        tuples.emplace_back(std::string(1, p.press.key), p.press.startFrame, p.press.endFrame, p.press.rowDbfs,
                            p.press.colDbfs, p.channel);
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

// A stream decoder for Python: the presses of the pieces fed so far. Stereo validated presses
// are found on each channel on its own and merged as quavix-decode merges a file's (unless
// mix), anything else by one decoder. One call at a time; a second thread's call waits for the
// first (without the GIL).
class CPyDecoder {
public:
    CPyDecoder(std::uint32_t rate, int channels, int pick, const std::string& rule, bool mix) : m_Channels(channels) {
        const PressRule r = RuleByName(rule);
        if (channels == 2 && pick < 0 && !mix && r == PressRule::Validated) {
            for (int c = 0; c < channels; ++c) {
                m_Decoders.push_back(std::make_unique<CPressDecoder>(rate, channels, c, r));
            }
            m_Merge = std::make_unique<CChannelPressMerge>(channels, rate);
        } else {
            m_Decoders.push_back(std::make_unique<CPressDecoder>(rate, channels, pick, r));
        }
    }

    // Python thread; takes the decoder's mutex without the GIL.
    std::vector<FilePressTuple> FeedInt16(const Int16Array& samples) {
        const std::size_t frames = FrameCount(samples, m_Channels);
        const std::int16_t* data = samples.data();
        std::vector<FilePress> presses;
        {
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock(m_Mutex);
            CheckOpen();
            Take(data, frames);
            presses = Collect(false);
        }
        return ToTuples(presses);
    }

    // Python thread; takes the decoder's mutex without the GIL. Floats and 32-bit integers
    // become 16-bit as the sound-file readers make them.
    template <typename Sample>
    std::vector<FilePressTuple> FeedWide(const SampleArray<Sample>& samples) {
        const std::size_t frames = FrameCount(samples, m_Channels);
        const Sample* data = samples.data();
        std::vector<FilePress> presses;
        {
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock(m_Mutex);
            CheckOpen();
            const std::size_t values = frames * static_cast<std::size_t>(m_Channels);
            m_Converted.resize(std::min(values, kConvertFrames * static_cast<std::size_t>(m_Channels)));
            for (std::size_t done = 0; done < values; done += m_Converted.size()) {
                const std::size_t n = std::min(m_Converted.size(), values - done);
                for (std::size_t i = 0; i < n; ++i) {
                    if constexpr (std::is_same_v<Sample, std::int32_t>) {
                        m_Converted[i] = Int32ToSample16(data[done + i]);
                    } else {
                        m_Converted[i] = FloatToSample16(static_cast<double>(data[done + i]));
                    }
                }
                Take(m_Converted.data(), n / static_cast<std::size_t>(m_Channels));
            }
            presses = Collect(false);
        }
        return ToTuples(presses);
    }

    // Python thread; takes the decoder's mutex without the GIL.
    std::vector<FilePressTuple> Finish() {
        std::vector<FilePress> presses;
        {
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock(m_Mutex);
            for (auto& decoder : m_Decoders) {
                decoder->Finish();
            }
            presses = Collect(true);
        }
        return ToTuples(presses);
    }

    int Channels() const { return m_Channels; }
    // Python thread; takes the decoder's mutex without the GIL.
    bool Finished() {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Decoders.front()->Finished();
    }

private:
    // Frames converted at a time.
    static constexpr std::size_t kConvertFrames = 16384;

    void CheckOpen() const {
        if (m_Decoders.front()->Finished()) {
            throw std::logic_error("feed after finish: this decoder's stream has ended");
        }
    }

    void Take(const std::int16_t* frames, std::size_t count) {
        for (auto& decoder : m_Decoders) {
            decoder->Take(frames, count);
        }
    }

    // The presses settled so far (every one once the stream has ended).
    std::vector<FilePress> Collect(bool ended) {
        std::vector<FilePress> out;
        if (m_Merge == nullptr) {
            for (const CKeyPress& p : m_Decoders.front()->TakePresses()) {
                out.push_back({p, 0});
            }
            return out;
        }
        std::vector<std::uint64_t> pending;
        for (std::size_t c = 0; c < m_Decoders.size(); ++c) {
            for (const CKeyPress& p : m_Decoders[c]->TakePresses()) {
                m_Merge->Add(static_cast<int>(c), p);
            }
            pending.push_back(m_Decoders[c]->PendingFirst());
        }
        for (const CChannelPress& p : ended ? m_Merge->Finish() : m_Merge->Take(m_Decoders.front()->Frames(), pending)) {
            out.push_back({p.press, p.channel});
        }
        return out;
    }

    std::mutex m_Mutex;
    int m_Channels;
    std::vector<std::unique_ptr<CPressDecoder>> m_Decoders;
    std::unique_ptr<CChannelPressMerge> m_Merge;
    std::vector<std::int16_t> m_Converted;
};

// Python thread; opens and reads the file without the GIL.
std::tuple<std::uint32_t, std::vector<FilePressTuple>> DecodeFile(const std::string& path, int pick,
                                                                  bool eachChannel, const std::string& rule,
                                                                  bool mix) {
    const PressRule r = RuleByName(rule);
    FileDecoding decoded;
    {
        py::gil_scoped_release release;
        decoded = DecodeSoundFile(path, pick, eachChannel, r, mix);
    }
    return {decoded.rate, ToTuples(decoded.presses)};
}

template <typename T>
py::array_t<T> ToArray(const std::vector<T>& values) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), array.mutable_data());
    return array;
}

// Python thread; opens and reads the files without the GIL. Returns (file index, channel, keys,
// start, end, row dBFS, column dBFS, errors, start frame, end frame, presses per file): numpy
// arrays but for keys (a str, a character a press) and errors (a list of (index, reason)).
py::tuple DecodeFiles(const std::vector<std::string>& paths, bool eachChannel, const std::string& rule) {
    const PressRule r = RuleByName(rule);
    BatchDecoding batch;
    {
        py::gil_scoped_release release;
        batch = DecodeSoundFiles(paths, eachChannel, r);
    }
    return py::make_tuple(ToArray(batch.file), ToArray(batch.channel), py::str(batch.keys), ToArray(batch.start),
                          ToArray(batch.end), ToArray(batch.rowDbfs), ToArray(batch.colDbfs),
                          py::cast(batch.errors), ToArray(batch.startFrame), ToArray(batch.endFrame),
                          ToArray(batch.perFile));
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
        .def(py::init<std::uint32_t, int, int, const std::string&, bool>(), py::arg("rate"), py::arg("channels"),
             py::arg("pick"), py::arg("rule"), py::arg("mix"))
        .def("feed_int16", &CPyDecoder::FeedInt16, py::arg("samples"))
        .def("feed_float", &CPyDecoder::FeedWide<double>, py::arg("samples"))
        .def("feed_float32", &CPyDecoder::FeedWide<float>, py::arg("samples"))
        .def("feed_int32", &CPyDecoder::FeedWide<std::int32_t>, py::arg("samples"))
        .def("finish", &CPyDecoder::Finish)
        .def_property_readonly("channels", &CPyDecoder::Channels)
        .def_property_readonly("finished", &CPyDecoder::Finished);
    m.def("decode_file", &DecodeFile, py::arg("path"), py::arg("pick"), py::arg("each_channel"),
          py::arg("rule"), py::arg("mix"));
    // A file that cannot be read: an OSError, which the package names the file in.
    py::register_exception<FileReadError>(m, "FileReadError", PyExc_OSError);
    m.def("decode_files", &DecodeFiles, py::arg("paths"), py::arg("each_channel"), py::arg("rule"));
    AddRedaction(m);
}
