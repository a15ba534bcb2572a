#pragma once
// A device whose platform steps only record themselves (with the state and whether the device
// mutex was held at the time) and fail on request, and helpers that capture error boxes and
// trace lines.
#include "audio/WaveDevice.h"
#include "platform/MessageQueue.h"
#include "platform/Thread.h"
#include "platform/Trace.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace wave_device_test {

// True when some thread holds the mutex (asked from a thread of its own, since the mutex is
// recursive for its owner).
inline bool IsHeld(CMutex& mutex) {
    return std::async(std::launch::async,
                      [&mutex] {
                          if (!mutex.TryLock()) {
                              return true;
                          }
                          mutex.Unlock();
                          return false;
                      })
        .get();
}

struct Step {
    std::string name;
    int state;
    bool locked;
    bool operator==(const Step&) const = default;
};

// What a step does wrong when asked to.
struct Fault {
    // ThrowOther: std::runtime_error(text); ThrowBadAlloc: std::bad_alloc; ThrowInt: an int.
    enum Kind { None, ThrowCode, ThrowPlain, ThrowOther, ReturnFalse, ThrowBadAlloc, ThrowInt } kind = None;
    HRESULT hr = S_OK;
    const char* text = nullptr;
};

class CTestDevice : public CWaveDevice {
public:
    explicit CTestDevice(CWnd* owner) : CWaveDevice(owner) {}
    ~CTestDevice() override { Stop(); } // the most-derived class stops the device

    bool EnumerateDevices() override {
        ++m_Enumerations;
        if (GetState() != Stopped) {
            return false;
        }
        m_DeviceNames.insert(m_DeviceNames.end(), m_Available.begin(), m_Available.end());
        if (!m_Available.empty()) {
            CreateDevice(0);
        }
        return true;
    }
    void CreateDevice(int index) override { Record("CreateDevice " + std::to_string(index)); }

    bool CreateWorkThread() override {
        Record("CreateWorkThread");
        if (Fails("CreateWorkThread")) {
            return false;
        }
        m_Thread = CWorkerThread::Begin(m_WorkerBody ? m_WorkerBody : [] {});
        return m_Thread != nullptr;
    }
    void OpenDevice() override {
        Record("OpenDevice");
        Fails("OpenDevice");
    }
    void StartBuffer() override {
        Record("StartBuffer");
        Fails("StartBuffer");
    }
    void StopBuffer() override {
        Record("StopBuffer");
        if (m_OnStopBuffer) {
            m_OnStopBuffer();
        }
    }
    void TerminateWorkThread() override {
        Record("TerminateWorkThread");
        if (m_OnTerminate) {
            m_OnTerminate();
        }
        m_Thread.reset();
    }

    void SetFault(const std::string& step, Fault fault) { m_Faults[step] = fault; }
    std::vector<std::string> StepNames() const {
        std::vector<std::string> names;
        for (const auto& s : m_Steps) {
            names.push_back(s.name);
        }
        return names;
    }
    CMutex& Mutex() { return m_Mutex; }
    int StateForTest() const { return GetState(); }

    std::vector<Step> m_Steps;
    std::vector<std::string> m_Available; // names EnumerateDevices finds
    int m_Enumerations = 0;
    std::function<void()> m_WorkerBody;
    std::function<void()> m_OnStopBuffer;
    std::function<void()> m_OnTerminate;
    std::unique_ptr<CWorkerThread> m_Thread;

private:
    void Record(const std::string& name) { m_Steps.push_back({name, GetState(), IsHeld(m_Mutex)}); }
    // Applies the fault of a step: throws, or returns true for a plain failure.
    bool Fails(const std::string& step) {
        const auto found = m_Faults.find(step);
        if (found == m_Faults.end()) {
            return false;
        }
        const Fault& f = found->second;
        switch (f.kind) {
        case Fault::ThrowCode:
            throw CDSoundException(f.hr, f.text);
        case Fault::ThrowPlain:
            throw CWaveException(f.text, "caption");
        case Fault::ThrowOther:
            throw std::runtime_error(f.text);
        case Fault::ThrowBadAlloc:
            throw std::bad_alloc();
        case Fault::ThrowInt:
            throw 42;
        case Fault::ReturnFalse:
            return true;
        case Fault::None:
            break;
        }
        return false;
    }

    std::map<std::string, Fault> m_Faults;
};

struct Box {
    std::string title;
    std::string text;
    bool locked; // whether the device mutex was held while the box was asked for
    bool operator==(const Box&) const = default;
};

// Records error boxes (and whether the device mutex was held) and trace lines for one test.
class CaptureBoxes {
public:
    explicit CaptureBoxes(CMutex* mutex = nullptr) : m_Mutex(mutex) {
        SetErrorBoxHandler([this](const std::string& text, const std::string& title) {
            m_Boxes.push_back({title, text, m_Mutex != nullptr && IsHeld(*m_Mutex)});
        });
        TraceSetSink([this](std::string_view source, int, std::string_view text) {
            m_Lines.push_back(std::string(source) + ": " + std::string(text));
        });
    }
    ~CaptureBoxes() {
        SetErrorBoxHandler({});
        TraceSetSink({});
        TraceEnable(false);
    }
    CaptureBoxes(const CaptureBoxes&) = delete;
    CaptureBoxes& operator=(const CaptureBoxes&) = delete;

    std::vector<Box> m_Boxes;
    std::vector<std::string> m_Lines;

private:
    CMutex* m_Mutex;
};

} // namespace wave_device_test
