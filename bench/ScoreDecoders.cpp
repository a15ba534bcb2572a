/*
 * Feeds one mono recording to a decoder and turns whatever it reports, by sink call, window
 * message, callback or printed line, into a list of Found in the order reported. Compare then
 * pairs such a list with the Truth that ReadTruth loads or a caller builds, and counts what is
 * left over. Times a decoder does not give are set to -1, and Compare records no timing error for
 * them. Each run builds its own decoder state and collects into local objects, so no result passes
 * from one run to the next.
 */
#include "bench/ScoreDecoders.h"

#include "detector/DtmfMessages.h"
#include "detector/InGoerzel.h"
#include "detector/KeyValidator.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace score {

namespace {

class CPressCollector : public IKeyPressSink {
public:
    explicit CPressCollector(double rate) : m_Rate(rate) {}
    void OnKeyPress(const CKeyPress& p) override {
        m_Found.push_back({p.key, p.startFrame * 1000.0 / m_Rate, p.endFrame * 1000.0 / m_Rate});
    }
    double m_Rate;
    std::vector<Found> m_Found;
};

} // namespace

std::vector<Found> RunValidator(const Mono& mono, std::uint32_t rate) {
    CPressCollector sink(rate);
    CKeyValidator validator(&sink);
    validator.Restart(rate);
    std::vector<double> x(4096);
    for (std::size_t at = 0; at < mono.size(); at += x.size()) {
        const std::size_t n = std::min(x.size(), mono.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = mono[at + i] / 32767.0;
        }
        validator.TakeSamples(x.data(), n);
    }
    validator.Finish();
    return sink.m_Found;
}

namespace {

// WM_DTMF_MAXIMUM shifts the current key to m_Last, and a WM_DTMF_KEY after it sets the new one; a
// key equal to m_Last is the same press going on. Decisions 5, 5, none, 5 thus give two presses.
class CRawPresses : public CWnd {
public:
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DTMF_MAGNITUDES) {
            // The message hands over a heap object, so it is freed here though its values go
            // unused.
            delete reinterpret_cast<CMagnitudes*>(lParam);
        } else if (message == WM_DTMF_MAXIMUM) {
            m_Last = m_Current;
            m_Current = 0;
        } else if (message == WM_DTMF_KEY) {
            m_Current = static_cast<char>(wParam);
            if (m_Current != m_Last) {
                m_Found.push_back({m_Current, m_Detector->GetFrameCount() * 1000.0 / m_Rate, -1});
            }
        }
        return true;
    }
    const CInGoerzel* m_Detector = nullptr;
    double m_Rate = 8000;
    char m_Last = 0;
    char m_Current = 0;
    std::vector<Found> m_Found;
};

} // namespace

std::vector<Found> RunRaw(const Mono& mono, std::uint32_t rate) {
    CRawPresses wnd;
    CInGoerzel detector(&wnd);
    // PostMessage reads the frame count through this pointer, so it must be set before OnData.
    wnd.m_Detector = &detector;
    wnd.m_Rate = rate;
    detector.SetWaveFormat(rate, 2, 16);
    detector.PrepareEngine();
    detector.SetChannel(1);
    std::vector<std::int16_t> frames;
    frames.reserve(mono.size() * 2);
    for (std::int16_t v : mono) {
        frames.push_back(v);
        frames.push_back(0);
    }
    // The length is in bytes: two per sample, four per stereo frame.
    detector.OnData(frames.data(), static_cast<std::int32_t>(frames.size() * 2));
    return wnd.m_Found;
}

namespace {

void OnSpandspDigits(void* user, const char* digits, int len) {
    auto* found = static_cast<std::vector<Found>*>(user);
    for (int i = 0; i < len; ++i) {
        found->push_back({digits[i], -1, -1});
    }
}

} // namespace

std::vector<Found> RunSpandsp(const Mono& mono, std::uint32_t) {
    std::vector<Found> found;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, OnSpandspDigits, &found);
    Mono copy = mono;
    dtmf_rx(rx, copy.data(), static_cast<int>(copy.size()));
    dtmf_rx_free(rx);
    return found;
}

std::vector<Found> RunMultimon(const Mono& mono, std::uint32_t) {
    // a name of this process's own: benches of other checkouts may run beside it
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quavix-score-multimon-" + std::to_string(getpid()) + ".raw"))
            .string();
    {
        // The stream closes with this block, so the samples are written out before multimon-ng
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(mono.data()), static_cast<std::streamsize>(mono.size() * 2));
    }
    std::vector<Found> found;
    std::FILE* pipe = popen(("multimon-ng -q -a DTMF -t raw " + path + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return found;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strncmp(line, "DTMF: ", 6) == 0) {
            found.push_back({line[6], -1, -1});
        }
    }
    pclose(pipe);
    return found;
}

Match Compare(const std::vector<Truth>& truth, const std::vector<Found>& found) {
    // The longest common subsequence of keys pairs the found with the truth; the rest are extra.
    const std::size_t n = truth.size();
    const std::size_t m = found.size();
    // l[i][j] is the most keys that can be paired from truth[i] and found[j] onwards. The extra
    // row and column of zeros stand for an exhausted list, so the table is filled from the end.
    std::vector<std::vector<int>> l(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            l[i][j] = truth[i].key == found[j].key ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
        }
    }
    Match match;
    std::size_t i = 0;
    std::size_t j = 0;
    // Truth 1 2 3 against found 1 3 3: the 1s pair, the tie skips the truth's 2, 3 pairs with the
    // first 3, and the last 3 is extra.
    while (i < n && j < m) {
        if (truth[i].key == found[j].key && l[i][j] == l[i + 1][j + 1] + 1) {
            ++match.matched;
            if (found[j].startMs >= 0) {
                match.startErr.push_back(std::abs(found[j].startMs - truth[i].startMs));
            }
            if (found[j].endMs >= 0) {
                match.endErr.push_back(std::abs(found[j].endMs - truth[i].endMs));
            }
            ++i;
            ++j;
        } else if (l[i + 1][j] >= l[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    match.extra = static_cast<int>(m) - match.matched;
    return match;
}

std::vector<Truth> ReadTruth(const std::filesystem::path& path) {
    std::vector<Truth> truth;
    std::ifstream in(path);
    Truth t;
    // Reading stops at the first malformed line; a file that cannot be opened gives an empty list.
    while (in >> t.key >> t.startMs >> t.endMs) {
        truth.push_back(t);
    }
    return truth;
}

Mono ReadRaw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    Mono mono;
    std::int16_t v;
    // An odd byte at the end fails the read and is dropped.
    while (in.read(reinterpret_cast<char*>(&v), 2)) {
        mono.push_back(v);
    }
    return mono;
}

bool MultimonInstalled() {
    return std::system("command -v multimon-ng >/dev/null 2>&1") == 0;
}

} // namespace score
