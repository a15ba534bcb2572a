#pragma once
// The abstract sound device: state machine, PCM format, buffering settings, device list, owner
// window, device mutex, and the fixed order of open, start, stop and close.
//
// Threads: the user-interface thread runs every operation below; the device's worker thread
// calls OnData with m_Mutex held and only while the state is Running.
#include "audio/PcmFormat.h"
#include "audio/WaveDeviceState.h"
#include "audio/WaveException.h"
#include "audio/WaveSettings.h"
#include "platform/Message.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CWaveDevice {
public:
    explicit CWaveDevice(CWnd* owner); // owner may not be null (asserted); null gives Failed
    virtual ~CWaveDevice();             // does not stop the device: the most-derived class does
    CWaveDevice(const CWaveDevice&) = delete;
    CWaveDevice& operator=(const CWaveDevice&) = delete;

    // UI thread; takes m_Mutex. Copies the settings (block length rounded to 4); any state.
    virtual bool ChangeSettings(const CWaveSettings& settings);
    // UI thread; acts only in Stopped.
    virtual void CreateDevice(int index) = 0;
    // UI thread; acts only in Stopped. Appends to m_DeviceNames; on success creates device 0.
    virtual bool EnumerateDevices() = 0;
    // UI thread. Open then StartStreaming; Running on success. Takes no lock itself.
    virtual bool Start();
    // UI thread. Close unless Stopped.
    virtual bool Stop();
    // UI thread; takes m_Mutex across CreateWorkThread and OpenDevice. Any exception they throw
    // is reported with a box and closes the device (false); none leaves.
    virtual bool Open();
    // UI thread; takes m_Mutex across StartBuffer. Exceptions as for Open.
    virtual bool StartStreaming();
    // UI thread; takes m_Mutex across Stopping and StopBuffer, releases it before
    // TerminateWorkThread.
    virtual void Close();

    // The platform steps, called by the templates above.
    virtual void OpenDevice() = 0;          // m_Mutex held, Openning; throws CWaveException
    virtual void StartBuffer() = 0;         // m_Mutex held, Openning; throws CWaveException
    virtual void StopBuffer() = 0;          // m_Mutex held, Stopping; never throws
    virtual bool CreateWorkThread() = 0;    // m_Mutex held
    virtual void TerminateWorkThread() = 0; // m_Mutex not held

    // Worker thread, m_Mutex held, Running only: a stretch of sample bytes in m_Format.
    virtual bool OnData(const void* data, std::int32_t bytes);

    // Any thread, no lock: the state code; 0 (Failed) for a null device.
    static int GetState(const CWaveDevice* device);
    int GetState() const { return m_State.load(std::memory_order_acquire); }
    // UI thread: 1 stops, 2 starts, any other code is stored (5 as 0). Null device: nothing.
    static void RequestState(CWaveDevice* device, int state);
    void RequestState(int state) { RequestState(this, state); }
    // UI thread, no lock: only in Stopped.
    bool SetWaveFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);
    // UI thread: enumerates while the list is empty.
    int GetDeviceCount();
    // UI thread: empty for an index outside the list.
    std::string GetDeviceName(int index) const;

    const CPcmFormat& GetFormat() const { return m_Format; }
    const CWaveSettings& GetSettings() const { return m_Settings; }

    // An error box for the exception unless its caption is empty. Any thread.
    static void ShowWaveError(const CWaveException& e);

protected:
    void SetState(int state) { m_State.store(state, std::memory_order_release); }

    CMutex m_Mutex;
    CWaveSettings m_Settings;
    // Written by the UI thread, read by both threads.
    std::atomic<int> m_State{Stopped};
    std::vector<std::string> m_DeviceNames;
    CWnd* m_pOwner = nullptr;
    CPcmFormat m_Format;
};
