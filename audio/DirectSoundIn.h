#pragma once
// The capture device: a looping ring of m_Buffs notification blocks, one auto-reset event
// signalled at the last byte of every block, and a capture thread that, woken by the event or
// its timeout, hands every whole block up to the read position to OnData under the device mutex.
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

    bool ChangeSettings(const CWaveSettings& settings) override;
    void CreateDevice(int index) override;
    bool EnumerateDevices() override;

    void OpenDevice() override;          // OpenIn
    void StartBuffer() override;
    void StopBuffer() override;
    bool CreateWorkThread() override;    // CreateThreadIn
    void TerminateWorkThread() override; // TerminateThreadIn

    static constexpr int kMaxNotifyPositions = 40;

protected:
    // Enumeration callback: appends the description and the identifier (empty: the default).
    bool EnumCaptureDevicesCallback(const SoundDeviceId* id, const std::string& description);
    // The capture thread.
    void InThreadProc();
    void InThread();
    void OnCaptureNotify();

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
};
