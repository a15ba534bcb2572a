#pragma once
// Captures written for a test, decoded by the capture decoder, the presses and lines kept.
#include "netcapture/CaptureDecoder.h"
#include "tests/support/CaptureWriter.h"
#include "tests/support/DtmfSignal.h"
#include "tests/support/TempPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace capture_test {

using namespace quavix::test;

// The capture's first moment: 2026-03-01 12:00:00 UTC.
inline constexpr std::int64_t kT0 = 1'772'366'400'000'000'000;
inline const NetEndpoint kAlice{"10.0.0.1", 40000};
inline const NetEndpoint kBob{"10.0.0.2", 40002};

struct Decoded {
    std::vector<CCapturePress> presses; // in the order the streams ended
    std::vector<CStreamId> streams;
    std::vector<std::string> warnings;
    std::string error;
    std::size_t peakStreams = 0;

    std::string Keys(bool event) const {
        std::string keys;
        for (const CCapturePress& p : presses) {
            if (p.event == event) {
                keys += p.key;
            }
        }
        return keys;
    }
};

class CRecordingSink : public ICaptureSink {
public:
    explicit CRecordingSink(Decoded& d) : m_D(d) {}
    void OnStream(const CStreamId& id, const std::vector<CCapturePress>& presses) override {
        m_D.streams.push_back(id);
        m_D.presses.insert(m_D.presses.end(), presses.begin(), presses.end());
    }
    void OnWarning(const std::string& line) override { m_D.warnings.push_back(line); }

private:
    Decoded& m_D;
};

inline Decoded DecodeFile(const std::string& path) {
    Decoded d;
    CRecordingSink sink(d);
    CCaptureDecoder decoder(sink);
    d.error = decoder.Run(path);
    d.peakStreams = decoder.PeakStreams();
    return d;
}

inline Decoded DecodeCapture(const CCaptureWriter& writer, std::size_t cutAt = std::numeric_limits<std::size_t>::max(),
                             int linkType = -1) {
    static int count = 0;
    const std::string path = TempPath("capture-" + std::to_string(++count) + ".pcap");
    EXPECT_TRUE(writer.Save(path, cutAt, linkType));
    return DecodeFile(path);
}

// Keys in audio: 300 ms of silence, then each key for 80 ms with 120 ms after it, ending in
// 300 ms of silence. starts: each key's first sample.
inline std::vector<std::int16_t> KeyAudio(const std::string& keys, std::vector<double>* starts = nullptr,
                                          double keyMs = 80, double gapMs = 120) {
    CSignal signal(8000);
    signal.Gap(300);
    for (char k : keys) {
        if (starts != nullptr) {
            starts->push_back(static_cast<double>(signal.FrameCount()) / 8000);
        }
        signal.Key(k, keyMs).Gap(gapMs);
    }
    signal.Gap(300);
    return signal.Frames();
}

} // namespace capture_test
