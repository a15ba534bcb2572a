#pragma once
// What the start/stop stress runs share: a watchdog that turns a hang into a failure with a
// message, seeded random timing, the stream pattern and the run's figures.
#include "device_test_support.h"

#include "platform/Message.h"
#include "platform/Trace.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace stress_test {

using namespace std::chrono_literals;

// Cycles per device, and the seed of the random timing: QUAVIX_STRESS_CYCLES and
// QUAVIX_STRESS_SEED override them for a longer run or to replay a failing one.
inline int Cycles() {
    const char* text = std::getenv("QUAVIX_STRESS_CYCLES");
    const int cycles = text != nullptr ? std::atoi(text) : 0;
    return cycles > 0 ? cycles : 500;
}
inline std::uint32_t Seed() {
    const char* text = std::getenv("QUAVIX_STRESS_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20240611u;
}

// How long one step of a cycle may take before the run counts as hung. A Stop that works ends
// in milliseconds even under the thread sanitizer on a loaded machine; the device's own limit
// for a worker that does not end is 10 s, so this is well beyond anything but a deadlock.
inline constexpr auto kStepLimit = 30s;

// Fails the test program with a message when a step makes no progress within kStepLimit: a
// deadlocked cycle would otherwise hang until CTest's timeout kills it without a word.
class Watchdog {
public:
    explicit Watchdog(std::string run) : m_Run(std::move(run)), m_Thread([this] { Watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Done = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The test thread names the step it is about to take.
    void Step(int cycle, const char* step) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Cycle = cycle;
        m_Step = step;
        m_Since = std::chrono::steady_clock::now();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_Lock);
        while (!m_Done) {
            m_Wake.wait_for(lock, 100ms);
            if (!m_Done && std::chrono::steady_clock::now() - m_Since > kStepLimit) {
                std::fprintf(stderr,
                             "[  FAILED  ] %s: cycle %d hung in \"%s\" for more than %lld s (seed %u)\n",
                             m_Run.c_str(), m_Cycle, m_Step,
                             static_cast<long long>(
                                 std::chrono::duration_cast<std::chrono::seconds>(kStepLimit).count()),
                             Seed());
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    const std::string m_Run;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Done = false;
    int m_Cycle = 0;
    const char* m_Step = "starting";
    std::chrono::steady_clock::time_point m_Since = std::chrono::steady_clock::now();
    std::thread m_Thread; // last: starts once the members above exist
};

// Seeded random choices; one per thread, so a run replays from its seed.
class Random {
public:
    explicit Random(std::uint32_t seed) : m_Engine(seed) {}
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_Engine); }
    bool OneIn(int n) { return Between(1, n) == 1; }
    // The short pause that shifts the threads against each other: 0 to 2 ms.
    void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(Between(0, 2000))); }

private:
    std::mt19937 m_Engine;
};

// The byte at an offset of a cycle's stream. The salt differs from cycle to cycle, so a byte
// left over from an earlier cycle, or one out of place, shows.
inline std::uint8_t PatternByte(std::uint32_t salt, std::uint64_t offset) {
    const std::uint64_t x = offset + salt * 977u;
    return static_cast<std::uint8_t>((x * 7 + (x >> 8) * 13 + (x >> 16) + salt) & 0xFF);
}

// Polls until the condition holds; false after kStepLimit.
inline bool WaitFor(const std::function<bool()>& condition) {
    return audio_test::PollUntil(condition, kStepLimit, 100us);
}

// What a run did, printed at its end so that the figures appear in the test log.
struct Figures {
    int cycles = 0;
    int destroyed = 0; // cycles that destroyed the running device instead of stopping it
    int raced = 0;     // cycles that stopped while the sound side was still going
    std::uint64_t bytesChecked = 0;
    std::uint64_t records = 0; // magnitude records posted (and freed)

    void Print(const char* run) const {
        std::printf(
            "%s: %d cycles (%d stopped racing the sound side, %d destroyed running), %llu bytes checked", run,
            cycles, raced, destroyed, static_cast<unsigned long long>(bytesChecked));
        if (records != 0) {
            std::printf(", %llu magnitude records freed", static_cast<unsigned long long>(records));
        }
        std::printf(", seed %u\n", Seed());
        std::fflush(stdout);
    }
};

// The sound card's side of a ring: a test thread that produces into it or plays it, holding
// the lock while it does. The device hands the ring over when its buffer starts and takes it
// back, under the same lock, before the buffer goes.
template <class Ring> struct SoundCard {
    std::mutex lock;
    Ring* ring = nullptr;
};

// The calls of OnData that must never happen, counted by the device's thread (no lock, no
// allocation) and checked by the test thread at the end of a run.
struct StrayCalls {
    std::atomic<int> lateCalls{0};  // OnData calls after Stop had returned
    std::atomic<int> notRunning{0}; // OnData calls in any other state than Running
    std::atomic<bool> stopped{true};

    // The device's thread, at every OnData.
    void Count(bool running) {
        if (stopped.load(std::memory_order_acquire)) {
            lateCalls.fetch_add(1);
        }
        if (!running) {
            notRunning.fetch_add(1);
        }
    }
    // The test thread, once the device is gone.
    void ExpectNone(const char* device) const {
        EXPECT_EQ(lateCalls.load(), 0) << "OnData was called after Stop had returned";
        EXPECT_EQ(notRunning.load(), 0) << "OnData was called while the " << device << " was not Running";
    }
};

// The sound card's side of a cycle: pieces of random size (1 to 6000 bytes) with random pauses,
// target bytes in all (0: until told to quit). A piece waits while the card has no ring, and
// while fits(done, count, ring) says the ring cannot take it yet; transfer(done, count, ring)
// then moves it under the card's lock and returns the bytes it moved. Runs on its own thread.
template <class Ring, class Fits, class Transfer>
void RunSoundCard(SoundCard<Ring>& card, std::uint64_t target, const std::atomic<bool>& quit, std::uint32_t seed,
                  Fits fits, Transfer transfer) {
    Random random(seed);
    std::uint64_t done = 0;
    while (!quit.load() && (target == 0 || done < target)) {
        std::uint64_t count = static_cast<std::uint64_t>(random.Between(1, 6000));
        if (target != 0) {
            count = std::min(count, target - done);
        }
        std::unique_lock<std::mutex> lock(card.lock);
        if (card.ring == nullptr) {
            lock.unlock(); // no ring: nothing to move until told to quit
            std::this_thread::sleep_for(50us);
            continue;
        }
        if (!fits(done, count, *card.ring)) {
            lock.unlock();
            std::this_thread::yield();
            continue;
        }
        done += transfer(done, count, *card.ring);
        lock.unlock();
        if (random.OneIn(4)) {
            random.Pause();
        }
    }
}

// A device under stress: it hands its ring to the sound card, and a hook widens the moment
// between the ring starting and the device becoming Running, in which the worker may wake and
// must hand nothing to OnData. The most-derived class stops the device in its destructor.
template <class Device, class Ring> class StressedDevice : public Device {
public:
    StressedDevice(CWnd* owner, SoundCard<Ring>& card, std::function<Ring*()> activeRing)
        : Device(owner), m_Card(card), m_ActiveRing(std::move(activeRing)) {}

    // The sound card starts as soon as the ring runs, before the device is Running.
    void StartBuffer() override {
        Device::StartBuffer();
        std::lock_guard<std::mutex> guard(m_Card.lock);
        m_Card.ring = m_ActiveRing();
    }
    bool StartStreaming() override {
        const bool started = Device::StartStreaming();
        if (m_AfterStartStreaming) {
            m_AfterStartStreaming();
        }
        return started;
    }
    // The ring goes with the buffer: the sound card is kept off it from here on.
    void StopBuffer() override {
        {
            std::lock_guard<std::mutex> guard(m_Card.lock);
            m_Card.ring = nullptr;
        }
        Device::StopBuffer();
    }

    std::function<void()> m_AfterStartStreaming;

private:
    SoundCard<Ring>& m_Card;
    std::function<Ring*()> m_ActiveRing;
};

using audio_test::NullOwner;

// The simulated sound system as the process's, and a count of the error boxes asked for: a
// stress run on a working sound system asks for none.
class StressFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetSoundSystem(&m_Sim);
        SetErrorBoxHandler([this](const std::string&, const std::string&) { m_Boxes.fetch_add(1); });
    }
    void TearDown() override {
        SetErrorBoxHandler({});
        SetSoundSystem(nullptr);
    }

    CSimulatedSoundSystem m_Sim;
    std::atomic<int> m_Boxes{0};
};

} // namespace stress_test
