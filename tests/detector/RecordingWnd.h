#pragma once
// An owner window for detector tests: takes every post in order, with the magnitude record
// copied out and freed as a receiver must, and the detector's frame count at the moment of the
// post.
#include "detector/DtmfMessages.h"
#include "detector/InGoerzel.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

struct Posted {
    UINT message = 0;
    WPARAM wParam = 0;
    bool hasRecord = false;
    CMagnitudes record;
    std::uint64_t frame = 0;

    bool operator==(const Posted& o) const {
        return message == o.message && wParam == o.wParam && hasRecord == o.hasRecord && frame == o.frame &&
               std::bit_cast<std::array<std::uint64_t, 8>>(record.m_Value) ==
                   std::bit_cast<std::array<std::uint64_t, 8>>(o.record.m_Value);
    }
    float Maximum() const { return std::bit_cast<float>(static_cast<std::uint32_t>(wParam)); }
};

class CRecordingWnd : public CWnd {
public:
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        Posted p;
        p.message = message;
        p.wParam = wParam;
        p.frame = m_Detector != nullptr ? m_Detector->GetFrameCount() : 0;
        if (message == WM_DTMF_MAGNITUDES) {
            auto* record = reinterpret_cast<CMagnitudes*>(lParam);
            p.hasRecord = record != nullptr;
            if (record != nullptr) {
                p.record = *record;
            }
            delete record;
        }
        m_Posts.push_back(p);
        return true;
    }

    // The keys of the WM_DTMF_KEY posts, in order.
    std::string Keys() const {
        std::string keys;
        for (const Posted& p : m_Posts) {
            if (p.message == WM_DTMF_KEY) {
                keys += static_cast<char>(p.wParam);
            }
        }
        return keys;
    }
    // Runs of consecutive accepting decisions of one key, as (key, frame of the first).
    std::vector<std::pair<char, std::uint64_t>> Presses() const {
        std::vector<std::pair<char, std::uint64_t>> presses;
        char last = 0;
        char current = 0;
        for (const Posted& p : m_Posts) {
            if (p.message == WM_DTMF_MAXIMUM) {
                last = current;
                current = 0;
            } else if (p.message == WM_DTMF_KEY) {
                current = static_cast<char>(p.wParam);
                if (current != last) {
                    presses.emplace_back(current, p.frame);
                }
            }
        }
        return presses;
    }
    std::vector<Posted> OfType(UINT message) const {
        std::vector<Posted> out;
        for (const Posted& p : m_Posts) {
            if (p.message == message) {
                out.push_back(p);
            }
        }
        return out;
    }

    const CInGoerzel* m_Detector = nullptr;
    std::vector<Posted> m_Posts;
};

// A window that refuses every post: the detector then still owns what it meant to hand over.
class CRefusingWnd : public CWnd {
public:
    bool PostMessage(UINT, WPARAM, LPARAM) override {
        ++m_Refused;
        return false;
    }
    int m_Refused = 0;
};

// A detector with its own recording window, prepared for a rate as an open would.
struct RecordedDetector {
    CRecordingWnd wnd;
    CInGoerzel detector{&wnd};

    explicit RecordedDetector(std::uint32_t rate = 8000, BankKernel kernel = BankKernel::Auto) {
        wnd.m_Detector = &detector;
        detector.SetWaveFormat(rate, 2, 16);
        detector.PrepareEngine();
        detector.SetKernel(kernel);
    }
    bool Feed(const unsigned char* bytes, std::int32_t count) { return detector.OnData(bytes, count); }
};
