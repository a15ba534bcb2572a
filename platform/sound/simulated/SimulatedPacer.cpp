/*
 * Turns elapsed time into a byte count on a background thread and hands the bytes due to a step.
 * Start stores the step and clears the stop flag before the thread exists; Stop sets the flag and
 * joins, after which Start may be used again.
 */
#include "platform/sound/simulated/SimulatedPacer.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr auto kTick = std::chrono::milliseconds(5);
}

void CSimulatedPacer::Start(std::uint32_t bytesPerSecond, std::uint32_t frameBytes, std::uint32_t maxChunk,
                            Step step) {
    // A chunk limit below one frame would round to 0 in Run, whose inner loop would then never
    // advance.
    if (m_Thread.joinable() || bytesPerSecond == 0 || frameBytes == 0 || maxChunk < frameBytes) {
        return;
    }
    m_Step = std::move(step);
    m_Stop.store(false);
    m_Thread = std::thread(
        [this, bytesPerSecond, frameBytes, maxChunk] { Run(bytesPerSecond, frameBytes, maxChunk); });
}

void CSimulatedPacer::Stop() {
    if (!m_Thread.joinable()) {
        return;
    }
    m_Stop.store(true);
    m_Thread.join();
}

void CSimulatedPacer::Run(std::uint32_t bytesPerSecond, std::uint32_t frameBytes, std::uint32_t maxChunk) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    std::uint64_t done = 0;
    auto next = begin;
    while (!m_Stop.load()) {
        next += kTick;
        std::this_thread::sleep_until(next);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
        // Counted from the beginning, not per tick, so late wake-ups and rounding do not add up.
        // At 44100 bytes per second and 2-byte frames, 5 ms gives 220 and 10 ms gives 440 in
        // total.
        std::uint64_t due = static_cast<std::uint64_t>(elapsed) * bytesPerSecond / 1000000;
        due -= due % frameBytes;
        while (done < due && !m_Stop.load()) {
            std::uint64_t chunk = std::min<std::uint64_t>(due - done, maxChunk);
            chunk -= chunk % frameBytes;
            m_Step(static_cast<std::uint32_t>(chunk));
            done += chunk;
        }
    }
}
