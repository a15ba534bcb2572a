#pragma once
// The playback device of quavix-play: counts the bytes that pass the play position, so the tool
// can tell on the device's own clock when a sequence has been heard.
#include "audio/DirectSoundOut.h"

#include <atomic>
#include <cstdint>

class CCountingPlayer : public CDirectSoundOut {
public:
    explicit CCountingPlayer(CWnd* owner) : CDirectSoundOut(owner) {}
    // Stops first, so that no OnData reaches a half-destroyed player. UI thread.
    ~CCountingPlayer() override { Stop(); }

    // Worker thread, m_Mutex held: each refilled region is what has just been played.
    bool OnData(const void* data, std::int32_t bytes) override {
        static_cast<void>(CDirectSoundOut::OnData(data, bytes)); // the base's is always true
        m_Played.fetch_add(static_cast<std::uint64_t>(bytes), std::memory_order_relaxed);
        return true;
    }

    // Any thread, no lock: bytes played since construction.
    std::uint64_t Played() const { return m_Played.load(std::memory_order_relaxed); }
    // UI thread, no lock, while Running: the size of the streaming ring in bytes.
    std::uint32_t BufferBytes() const { return m_OutBufferSize; }

private:
    std::atomic<std::uint64_t> m_Played{0};
};
