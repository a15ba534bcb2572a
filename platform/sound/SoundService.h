#pragma once
// The capture and playback service that the sound devices are written against: devices
// enumerated with an optional identifier and a description, looping ring buffers of exactly the
// requested size and PCM format, read/play positions, regions locked as at most two pieces, and
// one shared event signalled as the stream passes each notification offset.
//
// Backends: PulseAudio (native), PortAudio, and an in-process simulation for tests. A backend's
// audio thread only copies frames, advances the stream position atomically and signals the
// notification event: no locks, no allocation, no logging there.
#include "platform/Message.h"
#include "platform/Result.h"
#include "platform/Sync.h"
#include "platform/WaveFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Identifier of a device; empty selects the system's default device.
using SoundDeviceId = std::string;

struct DSBPOSITIONNOTIFY {
    std::uint32_t dwOffset;  // byte offset in the ring; the event is signalled when the stream passes it
    CEvent* hEventNotify;
};

inline constexpr std::uint32_t DSCBSTART_LOOPING = 0x1;
inline constexpr std::uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr std::uint32_t DSSCL_PRIORITY = 2;
inline constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr std::uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr std::uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// Notification offsets of a buffer. Valid while its buffer lives.
class ISoundNotify {
public:
    virtual ~ISoundNotify() = default;
    // UI thread, before the buffer starts. At most 40 positions, each below the buffer size.
    virtual HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) = 0;
};

struct DSCBUFFERDESC {
    std::uint32_t dwSize = 20;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwBufferBytes = 0;
    std::uint32_t dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
};

// A looping capture ring. Start/Stop on the UI thread; positions, Lock and Unlock on the
// capture thread (under the device mutex). None of them waits for the audio thread.
class ISoundCaptureBuffer {
public:
    virtual ~ISoundCaptureBuffer() = default; // stops the stream; no callback runs after it returns
    // The buffer's notification interface (not owned; lives as long as the buffer).
    virtual HRESULT QueryNotify(ISoundNotify** notify) = 0;
    virtual HRESULT Start(std::uint32_t flags) = 0;
    virtual HRESULT Stop() = 0;
    // readPos: the data before it (going round the ring) is complete and may be read.
    virtual HRESULT GetCurrentPosition(std::uint32_t* capturePos, std::uint32_t* readPos) = 0;
    // The region [offset, offset + bytes) of the ring as one piece, or two when it wraps (the
    // second from the start of the ring; *p2 = null and *l2 = 0 otherwise).
    virtual HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                         std::uint32_t* l2, std::uint32_t flags) = 0;
    virtual HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) = 0;
};

// The capture object of one device.
class ISoundCapture {
public:
    virtual ~ISoundCapture() = default;
    // A ring of exactly desc.dwBufferBytes in format *desc.lpwfxFormat; DSERR_BADFORMAT when the
    // device cannot deliver that format, DSERR_INVALIDPARAM for a bad description.
    virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC& desc, std::unique_ptr<ISoundCaptureBuffer>& buffer) = 0;
};

struct DSBUFFERDESC {
    std::uint32_t dwSize = 36;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwBufferBytes = 0;
    std::uint32_t dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
};

// A playback buffer: the device's primary buffer (format and Play only) or a looping
// streaming ring. Same threading as the capture buffer.
class ISoundBuffer {
public:
    virtual ~ISoundBuffer() = default;
    virtual HRESULT QueryNotify(ISoundNotify** notify) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX& format) = 0;
    virtual HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) = 0;
    virtual HRESULT Stop() = 0;
    // playPos: the next byte to be heard; the region from the last write up to it may be rewritten.
    virtual HRESULT GetCurrentPosition(std::uint32_t* playPos, std::uint32_t* writePos) = 0;
    virtual HRESULT SetCurrentPosition(std::uint32_t playPos) = 0;
    virtual HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** p1, std::uint32_t* l1, void** p2,
                         std::uint32_t* l2, std::uint32_t flags) = 0;
    virtual HRESULT Unlock(void* p1, std::uint32_t l1, void* p2, std::uint32_t l2) = 0;
    // Restores a buffer whose memory was lost (Lock returned DSERR_BUFFERLOST).
    virtual HRESULT Restore() = 0;
};

// The playback object of one device.
class ISoundPlayback {
public:
    virtual ~ISoundPlayback() = default;
    virtual HRESULT SetCooperativeLevel(CWnd* owner, std::uint32_t level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC& desc, std::unique_ptr<ISoundBuffer>& buffer) = 0;
};

// Called once per device: id null for the system default (always reported first), then each
// device with its identifier. Return false to stop the enumeration.
using SoundEnumCallback = std::function<bool(const SoundDeviceId* id, const std::string& description)>;

// Called when the capture devices may have changed (one plugged in or removed, another default,
// the server gone), on a thread of the backend and with its lock held: it must only pass the
// news on (post a message) and never call back into the sound system.
using SoundDevicesChanged = std::function<void()>;

class ISoundSystem {
public:
    virtual ~ISoundSystem() = default;
    virtual const char* Name() const = 0; // "pulse", "portaudio", "simulated"
    // UI thread. A failure code when the service cannot be reached.
    virtual HRESULT EnumerateCapture(const SoundEnumCallback& callback) = 0;
    virtual HRESULT CreateCapture(const SoundDeviceId& id, std::unique_ptr<ISoundCapture>& capture) = 0;
    virtual HRESULT EnumeratePlayback(const SoundEnumCallback& callback) = 0;
    virtual HRESULT CreatePlayback(const SoundDeviceId& id, std::unique_ptr<ISoundPlayback>& playback) = 0;

    // UI thread. Has onChange called whenever the capture devices may have changed; null stops
    // the calls, and once this returns no earlier callback runs or will run. True while the
    // system reports changes by itself; false when it cannot (no events, or no server now): the
    // caller then enumerates again when it needs a fresh list.
    virtual bool WatchCaptureDevices(SoundDevicesChanged onChange) {
        (void)onChange;
        return false;
    }
    // UI thread. Brings the device list up to date where the system fixes it when it starts
    // (PortAudio); possible only while none of its devices is in use, a no-op otherwise and for
    // systems that always ask afresh. The next enumeration shows the result.
    virtual void RescanDevices() {}
};

// The process's sound system. Chosen once: QUAVIX_AUDIO=pulse|portaudio|simulated, or, without
// it, PulseAudio when a server answers, else PortAudio, else the simulation. Any thread.
ISoundSystem& SoundSystem();
// Replaces the process's sound system (tests); null goes back to the chosen one. Not while a
// device uses the old one.
void SetSoundSystem(ISoundSystem* system);
