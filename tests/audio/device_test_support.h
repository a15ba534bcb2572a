#pragma once
// What the capture and playback device tests share: an owner window that drops what it is sent,
// the byte pattern of the test streams, files of the test's own, and a recorder for trace lines
// and error boxes.
#include "platform/Message.h"
#include "platform/Thread.h"
#include "platform/Trace.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "tests/support/TempPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace audio_test {

using quavix::test::TempPath;

using namespace std::chrono_literals;

// Generous bound for waits on a device's worker; never reached when the device works.
inline constexpr auto kPatience = 10s;

// The byte at an absolute offset of a test stream: no two neighbouring blocks of any length up to
// 64 KiB look alike, so a byte out of place shows.
inline std::uint8_t PatternByte(std::uint64_t offset) {
    return static_cast<std::uint8_t>((offset * 7 + (offset >> 8) * 13 + (offset >> 16)) & 0xFF);
}
inline std::vector<std::uint8_t> Pattern(std::uint64_t from, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        bytes[i] = PatternByte(from + i);
    }
    return bytes;
}

// Polls the condition every step until it holds; false once the limit has passed. For what a
// device offers no event to wait on.
inline bool PollUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit,
                      std::chrono::steady_clock::duration step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

// A device's owner window for tests that do not look at the messages.
class NullOwner : public CWnd {
public:
    bool PostMessage(UINT, WPARAM, LPARAM) override { return true; }
};

// An error box asked for: equal to another when text and title are; thread says where it was
// asked for, for the tests that look.
struct BoxRequest {
    BoxRequest(std::string text_, std::string title_, std::thread::id thread_ = {})
        : text(std::move(text_)), title(std::move(title_)), thread(thread_) {}
    bool operator==(const BoxRequest& other) const { return text == other.text && title == other.title; }

    std::string text;
    std::string title;
    std::thread::id thread;
};
inline std::ostream& operator<<(std::ostream& os, const BoxRequest& b) {
    return os << "{\"" << b.text << "\", \"" << b.title << "\"}";
}

// Records every trace line ("source: text") and error box between StartRecording and
// StopRecording; the box handler returns at once, as a desktop handler does on a worker thread.
// Start and stop on the test's thread while no device runs; the rest from any thread (the short
// lock m_Lock).
class ReportRecorder {
public:
    void StartRecording() {
        TraceEnable(true);
        TraceSetSink([this](std::string_view source, int, std::string_view text) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Traces.push_back(std::string(source) + ": " + std::string(text));
        });
        SetErrorBoxHandler([this](const std::string& text, const std::string& title) {
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                m_Boxes.push_back({text, title, std::this_thread::get_id()});
            }
            m_BoxShown.notify_all();
        });
    }
    void StopRecording() {
        SetErrorBoxHandler({});
        TraceSetSink({});
        TraceEnable(false);
    }

    std::vector<std::string> Traces() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Traces;
    }
    bool Traced(const std::string& line) {
        const auto traces = Traces();
        return std::find(traces.begin(), traces.end(), line) != traces.end();
    }
    int TracesContaining(const std::string& part) {
        const auto traces = Traces();
        return static_cast<int>(std::count_if(traces.begin(), traces.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        }));
    }
    std::vector<BoxRequest> Boxes() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Boxes;
    }
    // Waits until count boxes were asked for; false after kPatience.
    bool WaitForBoxes(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_BoxShown.wait_for(lock, kPatience, [&] { return m_Boxes.size() >= count; });
    }

protected:
    std::mutex m_Lock;
    std::condition_variable m_BoxShown;
    std::vector<std::string> m_Traces;
    std::vector<BoxRequest> m_Boxes;
};

} // namespace audio_test

namespace audio_test {

// A parameterised test of a device fixture (with its simulated sound system m_Sim) whose start
// fails at one step. Force picks the step: "thread" refuses the worker thread, any other name
// fails that call of the sound system (count times after skip). TearDown lets threads start again.
template <class Fixture, class Case>
class StartFailureTest : public Fixture, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        CWorkerThread::SetStartFailure(false);
        Fixture::TearDown();
    }
    void Force(const char* call, HRESULT result, int count = CSimulatedSoundSystem::kAlways, int skip = 0) {
        if (std::string(call) == "thread") {
            CWorkerThread::SetStartFailure(true);
        } else {
            this->m_Sim.Fail(call, result, count, skip);
        }
    }
};

} // namespace audio_test
