#pragma once
// The capture device: a looping ring of m_Buffs notification blocks, one auto-reset event
// signalled at the last byte of every block, and a capture thread that, woken by the event or
// its timeout, hands every whole block up to the read position to OnData under the device mutex.
//
// Threads: the user-interface thread constructs and destroys the device and runs every public
// operation; the capture thread runs InThread and OnCaptureNotify, and through it OnData, with
// m_Mutex held and only while the state is Running.
#include "audio/WaveDevice.h"
#include "platform/Thread.h"
#include "platform/sound/SoundService.h"

#include <atomic>
#include <memory>
#include <vector>

class CDirectSoundIn : public CWaveDevice {
public:
    explicit CDirectSoundIn(CWnd* owner); // UI thread
    ~CDirectSoundIn() override;           // UI thread: stops the device first

    // UI thread; takes m_Mutex (the base's part). Recomputes the block length when Stopped.
    bool ChangeSettings(const CWaveSettings& settings) override;
    // UI thread, no lock; acts only in Stopped with an index inside the device list.
    void CreateDevice(int index) override;
    // UI thread, no lock; acts only in Stopped. Appends to the lists, then creates device 0.
    bool EnumerateDevices() override;

    // Called by the base templates only; the lock each needs is taken there.
    void OpenDevice() override;          // OpenIn: m_Mutex held, Openning; throws CDSoundException
    void StartBuffer() override;         // m_Mutex held, Openning; throws CDSoundException
    void StopBuffer() override;          // m_Mutex held, any state of the objects; never throws
    bool CreateWorkThread() override;    // CreateThreadIn: m_Mutex held
    void TerminateWorkThread() override; // TerminateThreadIn: m_Mutex not held

    // Any thread, no lock: true from the moment the capture thread reports the device lost
    // (the stream stopped delivering, its server went away, or the thread could no longer wait
    // for its events) until the next Start.
    bool IsDeviceLost() const { return m_DeviceLost.load(std::memory_order_relaxed); }

    static constexpr int kMaxNotifyPositions = 40;

protected:
    // UI thread, inside EnumerateDevices: appends the description and the identifier (empty:
    // the default device). Returns true so that the enumeration goes on.
    bool EnumCaptureDevicesCallback(const SoundDeviceId* id, const std::string& description);
    // The capture thread: its entry, its wait loop, and one hand-over (takes m_Mutex).
    void InThreadProc();
    void InThread();
    void OnCaptureNotify();
    // Capture thread: a failed call of the hand-over. A device that has gone away is flagged
    // lost and asks for one box per loss; every failure writes its trace line.
    void ReportCaptureFailure(HRESULT hr, const char* call);

    std::vector<SoundDeviceId> m_DeviceGuids;
    std::unique_ptr<ISoundCapture> m_pDSCapture;
    std::unique_ptr<ISoundCaptureBuffer> m_pDSCaptureBuffer;
    ISoundNotify* m_pDSCaptureNotify = nullptr; // owned by m_pDSCaptureBuffer
    DSBPOSITIONNOTIFY m_NotifyPositions[kMaxNotifyPositions] = {};
    CEvent m_NotifyEvent{false, false};
    std::uint32_t m_NextCaptureOffset = 0;
    std::uint32_t m_InBufferSize = 0;
    std::uint32_t m_InNotifyLen = 0;
    // Written by the capture thread and the UI thread without the mutex.
    std::atomic<std::uint32_t> m_WaitTimeout{30};
    CEvent m_KillEvent{true, true};
    std::unique_ptr<CWorkerThread> m_pThread;
    // Set by the capture thread when it reports a loss; cleared when the device starts.
    std::atomic<bool> m_DeviceLost{false};

private:
    // m_NotifyLen rounded down to a whole number of frames; 0 when no frame fits.
    std::uint32_t AlignedNotifyLen() const;
};
