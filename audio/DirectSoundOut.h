#pragma once
// The playback device: streams a wave file in a loop through a ring of m_Buffs notification
// blocks, refilled by a worker thread up to the play position.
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

    bool ChangeSettings(const CWaveSettings& settings) override;
    void CreateDevice(int index) override;
    bool EnumerateDevices() override;

    void OpenDevice() override;          // OpenOut
    void StartBuffer() override;
    void StopBuffer() override;
    bool CreateWorkThread() override;    // CreateThreadOut
    void TerminateWorkThread() override; // TerminateThreadOut

    static constexpr int kMaxNotifyPositions = 40;

protected:
    bool EnumPlaybackDevicesCallback(const SoundDeviceId* id, const std::string& description);
    void OutThreadProc();
    void WorkThread();
    HRESULT OnPlayNotify();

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
    std::atomic<std::uint32_t> m_WaitTimeout{30};
    CEvent m_KillEvent{true, true};
    std::unique_ptr<CWorkerThread> m_WaveOutThread;
};
