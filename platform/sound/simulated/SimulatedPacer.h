#pragma once
// The real-time side of the simulation: a thread that, every few milliseconds, hands the bytes
// due at the format's byte rate to a step (a capture buffer's producer or a playback buffer's
// consumer). It stands in for a sound card's audio thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class CSimulatedPacer {
public:
    // step(bytes): called on the pacer's thread with a whole number of frames, at most maxChunk.
    using Step = std::function<void(std::uint32_t bytes)>;

    CSimulatedPacer() = default;
    ~CSimulatedPacer() { Stop(); }
    CSimulatedPacer(const CSimulatedPacer&) = delete;
    CSimulatedPacer& operator=(const CSimulatedPacer&) = delete;

    // Starts the thread unless it runs. The caller's thread; not concurrently with Stop.
    void Start(std::uint32_t bytesPerSecond, std::uint32_t frameBytes, std::uint32_t maxChunk, Step step);
    // Ends the thread and waits for it: no step runs after it returns. Not on the pacer's thread.
    void Stop();
    bool Running() const { return m_Thread.joinable(); }

private:
    void Run(std::uint32_t bytesPerSecond, std::uint32_t frameBytes, std::uint32_t maxChunk);

    Step m_Step;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
