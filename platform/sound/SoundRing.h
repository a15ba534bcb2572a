#pragma once
// The ring buffer that the PulseAudio and PortAudio backends share: exactly the requested number
// of bytes, one position that only the backend's audio thread advances, notification offsets
// whose events are signalled as the position passes them, and regions locked as one or two
// pieces.
//
// Two sides use a ring. The client (the device's UI and worker threads) reads the position,
// locks, copies and unlocks. The audio thread either produces (capture: frames in, position
// forward) or consumes (playback: frames out, position forward). The audio thread publishes the
// position with release after the bytes are in place and signals the events only after that,
// so a client woken by an event always sees the block it was woken for. Unlock publishes the
// client's accesses to the audio thread the same way.
//
// A capture ring made with RingOverrun::KeepUnread never lets its producer pass the client: the
// client frees bytes by unlocking the region it read, and the producer writes only into freed
// bytes. A client more than a ring behind therefore never reads bytes while they are written;
// the producer drops what does not fit instead (an overrun), in whole frames, and counts it, so
// the client reads whole, older data and then the newer data after the gap. A ring made with
// RingOverrun::Overwrite (the default) runs round regardless, as a sound card's hardware ring does.
#include "platform/Result.h"
#include "platform/sound/SoundService.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class RingOverrun {
    Overwrite,  // the producer runs round the ring whatever the client has read
    KeepUnread, // the producer drops what would overwrite bytes the client has not unlocked
};

// What an audio callback says of the data it hands over: Live, or Broken when the backend reports
// that the stream lost data just before it (an input overflow, an output underflow). A stream
// whose callbacks go on but are all broken delivers no live stream.
enum class CallbackData { Live, Broken };

class CSoundRing {
public:
    static constexpr std::uint32_t kMaxNotifyPositions = 40;

    // A ring of bytes bytes (at least 1), filled with silence (silenceByte: 0x80 for 8-bit PCM,
    // 0 otherwise). frameBytes: the producer's unit (KeepUnread drops and keeps whole frames).
    CSoundRing(std::uint32_t bytes, std::uint8_t silenceByte, RingOverrun overrun = RingOverrun::Overwrite,
               std::uint32_t frameBytes = 1);
    CSoundRing(const CSoundRing&) = delete;
    CSoundRing& operator=(const CSoundRing&) = delete;

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_Data.size()); }

    // Client, any thread, no lock. At most kMaxNotifyPositions, each offset below Size() and
    // each with an event; DSERR_INVALIDPARAM otherwise, DSERR_INVALIDCALL while running (the
    // old positions stay in both cases).
    HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions);

    // Client, any thread, no lock. While not running the audio thread leaves the ring alone
    // (a consumer then gets silence). Without looping the audio thread stops by itself at the
    // end of the ring, position back at 0.
    void SetRunning(bool running, bool looping);
    bool Running() const { return m_Running.load(std::memory_order_acquire); }

    // Client, any thread, no lock: the audio thread's position in [0, Size()).
    std::uint32_t Position() const;
    // Client, any thread, no lock: moves the position (a consumer's play position). Offsets at
    // or past Size() give DSERR_INVALIDPARAM. The audio thread takes it up at its next call.
    HRESULT SetPosition(std::uint32_t offset);

    // Client, any thread, no lock. [offset, offset + bytes) as one piece, or two when it wraps
    // (the second from the start of the ring). p2/l2 may be null: then only the first piece.
    // DSERR_INVALIDPARAM for offset >= Size(), bytes 0 or above Size(), or null p1/l1.
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                 std::uint32_t* l2);
    // Client, any thread, no lock: ends the client's access to the bytes of its last Lock, which
    // a KeepUnread ring then counts as read (the producer may write there again).
    void Unlock();

    // Overruns of a KeepUnread ring, any thread, no lock: how many times the producer began to
    // drop data (one episode lasts until a chunk fits whole again), and the bytes dropped.
    std::uint32_t Overruns() const { return m_Overruns.load(std::memory_order_acquire); }
    std::uint64_t OverrunBytes() const { return m_OverrunBytes.load(std::memory_order_relaxed); }
    // Client, any thread, no lock: one trace line when an overrun began since the last call.
    void TraceOverruns();

    // Any thread, no lock: how many times the audio thread called Produce or Consume. A stream
    // whose count stands still while it should run has stopped calling back.
    std::uint32_t Callbacks() const { return m_Callbacks.load(std::memory_order_relaxed); }
    // Any thread, no lock: how many of those calls carried live data (CallbackData::Live and at
    // least one byte). A stream whose count stands still while it runs delivers nothing live.
    std::uint32_t LiveCallbacks() const { return m_LiveCallbacks.load(std::memory_order_relaxed); }

    // Device loss. MarkLost: any thread including an audio callback (no lock, no allocation);
    // stops the ring and signals every notification event so a waiting client wakes and
    // finds out. Lost: any thread.
    void MarkLost();
    bool Lost() const { return m_Lost.load(std::memory_order_acquire); }

    // Client, any thread, no lock: no notification event is signalled any more, by the audio
    // thread or by MarkLost. Returns once a signalling that was under way has finished (it waits
    // for the audio thread only for those few instructions, never the other way round), so that
    // the events may go away as soon as it returns, whatever the stream still does.
    void ForgetNotifications();

    // Audio thread only: captured bytes into the ring at the position (data null: silence).
    // Does nothing while not running. Returns the bytes written (a KeepUnread ring may drop
    // the rest). health: what the backend says of this callback (see CallbackData).
    std::size_t Produce(const void* data, std::size_t bytes, CallbackData health = CallbackData::Live);
    // Audio thread only: bytes out of the ring at the position into out; silence while not
    // running. health: as for Produce.
    void Consume(void* out, std::size_t bytes, CallbackData health = CallbackData::Live);

private:
    void SignalPassed(std::uint32_t from, std::uint32_t bytes);
    void CountCallback(std::size_t bytes, CallbackData health);
    void TakePendingPosition();
    // Publishes the position after a chunk [from, from + bytes) and signals the offsets it
    // passed; false when a one-pass ring has reached its end and stopped.
    bool Advance(std::uint32_t from, std::uint32_t bytes);
    // KeepUnread: how much of bytes fits before the unread bytes, in whole frames; counts the
    // rest as dropped.
    std::size_t Room(std::size_t bytes);

    static constexpr std::uint32_t kNoPending = 0xFFFFFFFFu;

    std::vector<std::uint8_t> m_Data;
    const std::uint8_t m_Silence;
    const RingOverrun m_Overrun;
    const std::uint32_t m_FrameBytes;
    std::atomic<std::uint32_t> m_Position{0};
    std::atomic<std::uint32_t> m_PendingPosition{kNoPending};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Looping{true};
    std::atomic<bool> m_Lost{false};
    std::atomic<std::uint32_t> m_ClientFence{0};
    // KeepUnread bookkeeping, in bytes since the ring was made: written by the producer, read up
    // to by the client (published at Unlock), and the end of the client's last Lock.
    std::atomic<std::uint64_t> m_Written{0};
    std::atomic<std::uint64_t> m_Read{0};
    std::atomic<std::uint32_t> m_LockOffset{0};
    std::atomic<std::uint32_t> m_LockLength{0};
    bool m_Overrunning = false; // audio thread only
    std::atomic<std::uint32_t> m_Overruns{0};
    std::atomic<std::uint64_t> m_OverrunBytes{0};
    std::atomic<std::uint32_t> m_TracedOverruns{0};
    std::atomic<std::uint32_t> m_Callbacks{0};
    std::atomic<std::uint32_t> m_LiveCallbacks{0};
    std::atomic<std::uint32_t> m_NotifyCount{0};
    // Signallings of notification events under way (the audio thread's and MarkLost's), for
    // ForgetNotifications to wait out.
    std::atomic<std::uint32_t> m_Signalling{0};
    std::atomic<std::uint32_t> m_NotifyOffsets[kMaxNotifyPositions] = {};
    std::atomic<CEvent*> m_NotifyEvents[kMaxNotifyPositions] = {};
};
