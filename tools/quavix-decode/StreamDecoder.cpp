#include "StreamDecoder.h"

#include "DecodeDetector.h"
#include "DecodeDiagnostics.h"
#include "DecodeOutput.h"
#include "FrameFeeder.h"
#include "ProgressLine.h"
#include "wavefile/WaveFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Bytes read at a time.
constexpr std::size_t kReadBlock = 1 << 20;

// The owner window of a detector fed on this thread: each post is handled at once, inside
// OnData, so the output follows the posting order and the frame count is the one at the post.
class CDirectWnd : public CWnd {
public:
    explicit CDirectWnd(CDecodeOutput& output) : m_Output(output) {}
    // The feeding thread only.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        m_Output.OnMessage(message, wParam, lParam, m_Detector != nullptr ? m_Detector->GetFrameCount() : 0);
        return true;
    }
    const CInGoerzel* m_Detector = nullptr;

private:
    CDecodeOutput& m_Output;
};

// Why the file cannot be read at all, or empty when it can be opened.
std::string Unreadable(const std::string& name) {
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) {
        return "is a directory";
    }
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(f);
    return {};
}

// Why the format is not one that quavix-decode reads, or empty.
std::string Unsupported(const WAVEFORMATEX& f) {
    char text[160] = {};
    if (f.wFormatTag != WAVE_FORMAT_PCM) {
        std::snprintf(text, sizeof text, "unsupported format: format tag %u, not PCM", f.wFormatTag);
    } else if (f.nChannels != 1 && f.nChannels != 2) {
        std::snprintf(text, sizeof text, "unsupported format: %u channels (mono or stereo only)",
                      f.nChannels);
    } else if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) {
        std::snprintf(text, sizeof text, "unsupported format: %u bits per sample (8 or 16 only)",
                      f.wBitsPerSample);
    } else if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) {
        std::snprintf(text, sizeof text, "unsupported format: block alignment %u for %u channels of %u bits",
                      f.nBlockAlign, f.nChannels, f.wBitsPerSample);
    } else if (f.nSamplesPerSec < 4000 || f.nSamplesPerSec > 384000) {
        std::snprintf(text, sizeof text, "unsupported format: sample rate %u Hz (4000 to 384000 Hz only)",
                      static_cast<unsigned>(f.nSamplesPerSec));
    }
    return text;
}

// Reads the data chunk in large blocks into the feeder. False on a read failure.
bool ReadAll(CWaveFile& file, CFrameFeeder& feeder, CProgressLine& progress) {
    std::vector<std::uint8_t> block(kReadBlock);
    const std::uint64_t size = file.GetSize();
    std::uint64_t done = 0;
    while (done < size) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.size(), size - done));
        std::uint32_t got = 0;
        if (FAILED(file.Read(block.data(), want, &got, false))) {
            return false;
        }
        if (got == 0) {
            break; // the file ends before its data chunk says
        }
        feeder.Feed(block.data(), got);
        done += got;
        progress.Update(done, feeder.Frames());
    }
    return true;
}

} // namespace

int DecodeFile(const DecodeOptions& options) {
    const std::string& name = options.file;
    CDecodeOutput* output = nullptr;
    CDecodeDiagnostics diagnostics(options.trace
                                       ? std::function<void(std::string_view)>([&](std::string_view text) {
                                             if (output != nullptr) {
                                                 output->OnTrace(text);
                                             }
                                         })
                                       : nullptr);
    if (const std::string reason = Unreadable(name); !reason.empty()) {
        return DecodeFailure(name + ": " + reason);
    }
    CWaveFile file;
    if (FAILED(file.Open(name.c_str(), nullptr, 1)) || file.GetFormat() == nullptr) {
        return DecodeFailure(name + ": not a RIFF WAVE file, or a damaged one");
    }
    const WAVEFORMATEX format = *file.GetFormat();
    if (const std::string reason = Unsupported(format); !reason.empty()) {
        return DecodeFailure(name + ": " + reason);
    }
    CDecodeOutput out(stdout, options.events, options.trace, format.nSamplesPerSec);
    output = &out;
    CDirectWnd wnd(out);
    CDecodeDetector detector(&wnd, options);
    wnd.m_Detector = &detector;
    detector.PrepareStream(format.nSamplesPerSec);
    CFrameFeeder feeder(detector, format.nChannels, format.wBitsPerSample);
    bool ok = false;
    {
        CProgressLine progress(name, file.GetSize(), format.nSamplesPerSec);
        ok = ReadAll(file, feeder, progress);
    }
    std::fflush(stdout);
    return ok ? 0 : DecodeFailure(name + ": read error");
}

int DecodeStdin(const DecodeOptions& options) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    CDecodeOutput out(stdout, options.events, options.trace, options.rate);
    CDecodeDiagnostics diagnostics(options.trace ? std::function<void(std::string_view)>(
                                                       [&](std::string_view text) { out.OnTrace(text); })
                                                 : nullptr);
    CDirectWnd wnd(out);
    CDecodeDetector detector(&wnd, options);
    wnd.m_Detector = &detector;
    detector.PrepareStream(options.rate);
    CFrameFeeder feeder(detector, 2, 16);
    std::vector<std::uint8_t> block(kReadBlock);
    std::uint64_t done = 0;
    {
        CProgressLine progress("standard input", 0, options.rate);
        for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), stdin)) > 0;) {
            feeder.Feed(block.data(), got);
            done += got;
            progress.Update(done, feeder.Frames());
        }
    }
    std::fflush(stdout);
    return std::ferror(stdin) != 0 ? DecodeFailure("standard input: read error") : 0;
}
