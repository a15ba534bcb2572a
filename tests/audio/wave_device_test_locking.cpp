// The lock discipline of Close: the device mutex is released before the worker is asked to
// end, so a worker blocked on the mutex in its handler gets it, sees Stopping and returns.
#include "wave_device_test_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace wave_device_test;

CMessageQueue g_Owner;

// The worker loop of a capture device in miniature: wait for the kill or the notification
// event; on a notification take the device mutex and act only while Running.
class CLockingDevice : public CTestDevice {
public:
    explicit CLockingDevice(CWnd* owner) : CTestDevice(owner) {
        m_WorkerBody = [this] { WorkerLoop(); };
        m_OnStopBuffer = [this] { BlockTheWorkerOnTheMutex(); };
        m_OnTerminate = [this] { CheckTheWorkerFinishedItsHandler(); };
    }
    ~CLockingDevice() override { Stop(); }

    CEvent m_Kill{true, false};
    CEvent m_Notify{false, false};
    CEvent m_Reached{true, false}; // the worker has tried the mutex
    CEvent m_HandlerReturned{true, false};
    std::atomic<bool> m_FoundTheMutexHeld{false};
    std::atomic<int> m_SeenState{-1};
    std::atomic<int> m_HandlerCalls{0};
    bool m_ReturnedBeforeTerminate = false;

private:
    void WorkerLoop() {
        while (WaitForAny({&m_Kill, &m_Notify}, INFINITE) == WAIT_OBJECT_0 + 1) {
            // Finding the mutex held proves that the worker waits for it from here on, as a
            // real worker's handler would.
            const bool free = Mutex().TryLock();
            m_FoundTheMutexHeld = !free;
            m_Reached.Set();
            if (!free) {
                Mutex().Lock();
            }
            m_SeenState = GetState();
            ++m_HandlerCalls;
            Mutex().Unlock();
            m_HandlerReturned.Set();
        }
    }
    // Runs inside Close with the mutex held: wake the worker and let it find the mutex taken.
    void BlockTheWorkerOnTheMutex() {
        m_Kill.Reset();
        m_Notify.Set();
        WaitForAny({&m_Reached}, INFINITE);
    }
    // Runs inside Close after the mutex was released. Were the mutex still held, the worker
    // could never finish its handler, and nothing could end it any more: the test then stops
    // the program with the reason instead of hanging.
    void CheckTheWorkerFinishedItsHandler() {
        m_ReturnedBeforeTerminate = WaitForAny({&m_HandlerReturned}, 10000) == WAIT_OBJECT_0;
        if (!m_ReturnedBeforeTerminate) {
            std::fputs("TerminateWorkThread was called with the device mutex held: the worker blocked on it "
                       "cannot finish\n",
                       stderr);
            std::abort();
        }
        m_Kill.Set();
    }
};

TEST(WaveDeviceLocking, CloseLetsABlockedWorkerFinishBeforeItIsEnded) {
    CLockingDevice device(&g_Owner);
    ASSERT_TRUE(device.Start());
    EXPECT_TRUE(device.Stop());
    EXPECT_TRUE(device.m_FoundTheMutexHeld);
    EXPECT_TRUE(device.m_ReturnedBeforeTerminate);
    EXPECT_EQ(device.m_HandlerCalls, 1);
    EXPECT_EQ(device.m_SeenState, Stopping);
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_EQ(device.m_Thread, nullptr);
}

// The same through a failed start: OpenDevice throws while the worker already runs, and the
// Close that follows must still let the worker through the mutex.
TEST(WaveDeviceLocking, FailedOpenAlsoReleasesTheMutexBeforeEndingTheWorker) {
    CLockingDevice device(&g_Owner);
    CaptureBoxes capture(&device.Mutex());
    device.SetFault("OpenDevice", {Fault::ThrowCode, DSERR_ALLOCATED, "CreateCaptureBuffer"});
    EXPECT_FALSE(device.Start());
    EXPECT_TRUE(device.m_FoundTheMutexHeld);
    EXPECT_TRUE(device.m_ReturnedBeforeTerminate);
    EXPECT_EQ(device.m_SeenState, Stopping);
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_EQ(capture.m_Boxes, (std::vector<Box>{{"DSERR_ALLOCATED", "CreateCaptureBuffer", true}}));
}

} // namespace
