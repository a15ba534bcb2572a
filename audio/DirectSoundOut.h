#pragma once
// The playback device: streams a wave file in a loop through a ring of m_Buffs notification
// blocks, refilled by a worker thread up to the play position.
//
// Threads: the user-interface thread constructs and destroys the device and runs every public
// operation; the worker thread runs WorkThread and OnPlayNotify, and through it OnData, with
// m_Mutex held and only while the state is Running.
#include "audio/WaveDevice.h"
#include "platform/Thread.h"
#include "platform/sound/SoundService.h"
#include "wavefile/WFile.h"

#include <atomic>
#include <memory>
#include <vector>

class CDirectSoundOut : public CWaveDevice {
public:
    explicit CDirectSoundOut(CWnd* owner); // UI thread
    ~CDirectSoundOut() override;           // UI thread: stops the device first

    // UI thread; takes m_Mutex (the base's part). Recomputes the block length when Stopped.
    bool ChangeSettings(const CWaveSettings& settings) override;
    // UI thread, no lock; acts only in Stopped with an index inside the device list.
    void CreateDevice(int index) override;
    // UI thread, no lock; acts only in Stopped. Appends to the lists, then creates device 0.
    bool EnumerateDevices() override;

    // Called by the base templates only; the lock each needs is taken there.
    void OpenDevice() override;          // OpenOut: m_Mutex held, Openning; throws CDSoundException
    void StartBuffer() override;         // m_Mutex held, Openning; throws CDSoundException
    void StopBuffer() override;          // m_Mutex held, any state of the objects; never throws
    bool CreateWorkThread() override;    // CreateThreadOut: m_Mutex held
    void TerminateWorkThread() override; // TerminateThreadOut: m_Mutex not held

    // Any thread, no lock: true from the moment the worker reports the device lost (the stream
    // stopped playing, its server went away, or the worker could no longer wait for its events)
    // until the next Start.
    bool IsDeviceLost() const { return m_DeviceLost.load(std::memory_order_relaxed); }

    static constexpr int kMaxNotifyPositions = 40;

protected:
    // Enumeration callback (UI thread): appends the description and the identifier (empty: the
    // default device); always goes on.
    bool EnumPlaybackDevicesCallback(const SoundDeviceId* id, const std::string& description);
    // The worker (worker thread).
    void OutThreadProc();
    void WorkThread();
    // One refill up to the play position (worker thread; takes m_Mutex).
    HRESULT OnPlayNotify();
    // Worker thread: a failed call of a refill, traced; a device that has gone away is flagged
    // lost and asks for one box per loss. Returns hr.
    HRESULT ReportRefillFailure(HRESULT hr, const char* call);

private:
    // m_NotifyLen rounded down to the block alignment; 0 when the format has no alignment.
    std::int32_t AlignedNotifyLen() const;
    // Refuses settings and formats that the ring arithmetic cannot hold (m_Mutex held).
    void CheckRingLimits() const;
    void CreateStreamingBuffer();
    // Fills the whole ring before it plays; returns the length of the locked region.
    std::uint32_t Prefill();
    // Fills one locked piece from the file (or silence), hands it to OnData and advances
    // m_NextWriteOffset (worker thread, m_Mutex held).
    HRESULT RefillRegion(void* region, std::uint32_t length);
    void FillSilence(void* region, std::uint32_t length) const;

protected:
    std::vector<SoundDeviceId> m_DeviceGuids;
    std::unique_ptr<CWFile> m_pOutFile;
    std::unique_ptr<ISoundPlayback> m_pDirectSound;
    std::unique_ptr<ISoundBuffer> m_pDSPrimaryBuffer;
    std::unique_ptr<ISoundBuffer> m_pDSBuffer;
    ISoundNotify* m_pDSNotify = nullptr; // owned by m_pDSBuffer
    DSBPOSITIONNOTIFY m_NotifyPositions[kMaxNotifyPositions] = {};
    CEvent m_NotifyEvent{false, false};
    std::uint32_t m_NextWriteOffset = 0;
    std::uint32_t m_OutBufferSize = 0;
    std::int32_t m_OutNotifyLen = 0;
    // Written by the worker and the UI thread without the mutex.
    std::atomic<std::uint32_t> m_WaitTimeout{30};
    CEvent m_KillEvent{true, true};
    std::unique_ptr<CWorkerThread> m_WaveOutThread;
    // Set by the worker when it reports a loss; cleared when the device starts.
    std::atomic<bool> m_DeviceLost{false};

    // Time of the previous OnPlayNotify, for the trace of an empty refill. Process-wide.
    static std::atomic<std::uint32_t> s_LastNotifyTime;
};
