// The device base's open, start, stop and close templates: the order of the platform steps,
// the state and lock each one runs under, and what every failure leaves behind.
#include "wave_device_test_device.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace wave_device_test;

CMessageQueue g_Owner;

TEST(WaveDevice, NewDeviceHoldsTheDefaults) {
    CTestDevice device(&g_Owner);
    EXPECT_EQ(device.GetState(), Stopped);
    const CPcmFormat& f = device.GetFormat();
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(device.GetSettings().m_Buffs, 5);
    EXPECT_EQ(device.GetSettings().m_NotifyLen, 4096);
    EXPECT_EQ(device.GetSettings().m_FileName, "");
    EXPECT_TRUE(device.m_Steps.empty());
}

struct StartCase {
    const char* name;
    const char* faultyStep;
    Fault fault;
    bool started;
    std::vector<Step> steps;
    std::vector<Box> boxes;
};

// Every step of Start and the Close that follows a failure, with the state it sees and whether
// it runs under the device mutex.
const Step kThread{"CreateWorkThread", Openning, true};
const Step kOpen{"OpenDevice", Openning, true};
const Step kBuffer{"StartBuffer", Openning, true};
const Step kStopBuffer{"StopBuffer", Stopping, true};
const Step kTerminate{"TerminateWorkThread", Stopping, false};

const StartCase kStartCases[] = {
    {"succeeds", "", {}, true, {kThread, kOpen, kBuffer}, {}},
    {"worker refused",
     "CreateWorkThread",
     {Fault::ReturnFalse},
     false,
     {kThread, kStopBuffer, kTerminate},
     {}},
    {"open fails with a code",
     "OpenDevice",
     {Fault::ThrowCode, DSERR_BADFORMAT, "CreateCaptureBuffer"},
     false,
     {kThread, kOpen, kStopBuffer, kTerminate},
     {{"DSERR_BADFORMAT", "CreateCaptureBuffer", true}}},
    {"open fails silently",
     "OpenDevice",
     {Fault::ThrowCode, 1, nullptr},
     false,
     {kThread, kOpen, kStopBuffer, kTerminate},
     {}},
    {"open throws the base exception",
     "OpenDevice",
     {Fault::ThrowPlain, S_OK, "no room"},
     false,
     {kThread, kOpen, kStopBuffer, kTerminate},
     {{"caption", "no room", true}}},
    {"start fails with a code",
     "StartBuffer",
     {Fault::ThrowCode, E_FAIL, "m_pDSCaptureBuffer->Start"},
     false,
     {kThread, kOpen, kBuffer, kStopBuffer, kTerminate},
     {{"E_FAIL", "m_pDSCaptureBuffer->Start", true}}},
    {"start fails silently",
     "StartBuffer",
     {Fault::ThrowCode, 1, nullptr},
     false,
     {kThread, kOpen, kBuffer, kStopBuffer, kTerminate},
     {}},
    // Exceptions that are not the device layer's: reported like a failed call, and the device
    // closes all the same, worker gone.
    {"open runs out of memory",
     "OpenDevice",
     {Fault::ThrowBadAlloc},
     false,
     {kThread, kOpen, kStopBuffer, kTerminate},
     {{"E_OUTOFMEMORY", "Open: std::bad_alloc", true}}},
    {"open throws a standard exception",
     "OpenDevice",
     {Fault::ThrowOther, S_OK, "no file"},
     false,
     {kThread, kOpen, kStopBuffer, kTerminate},
     {{"E_FAIL", "Open: no file", true}}},
    {"start runs out of memory",
     "StartBuffer",
     {Fault::ThrowBadAlloc},
     false,
     {kThread, kOpen, kBuffer, kStopBuffer, kTerminate},
     {{"E_OUTOFMEMORY", "StartStreaming: std::bad_alloc", true}}},
    {"start throws something else",
     "StartBuffer",
     {Fault::ThrowInt},
     false,
     {kThread, kOpen, kBuffer, kStopBuffer, kTerminate},
     {{"E_FAIL", "StartStreaming: an exception of unknown type", true}}},
};

TEST(WaveDevice, StartRunsTheStepsInOrderAndClosesAfterAnyFailure) {
    for (const auto& c : kStartCases) {
        SCOPED_TRACE(c.name);
        CTestDevice device(&g_Owner);
        CaptureBoxes capture(&device.Mutex());
        if (*c.faultyStep != '\0') {
            device.SetFault(c.faultyStep, c.fault);
        }
        EXPECT_EQ(device.Start(), c.started);
        EXPECT_EQ(device.m_Steps, c.steps);
        EXPECT_EQ(capture.m_Boxes, c.boxes);
        EXPECT_EQ(device.GetState(), c.started ? Running : Stopped);
        EXPECT_FALSE(IsHeld(device.Mutex()));
        EXPECT_EQ(device.m_Thread != nullptr, c.started);
    }
}

TEST(WaveDevice, WorkerThatCannotStartLeavesTheDeviceStopped) {
    CTestDevice device(&g_Owner);
    CaptureBoxes capture;
    CWorkerThread::SetStartFailure(true);
    const bool started = device.Start();
    CWorkerThread::SetStartFailure(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_EQ(device.StepNames(),
              (std::vector<std::string>{"CreateWorkThread", "StopBuffer", "TerminateWorkThread"}));
    EXPECT_TRUE(capture.m_Boxes.empty());
    // Nothing stuck: the device starts once threads can be made again.
    EXPECT_TRUE(device.Start());
}

TEST(WaveDevice, StopClosesWithTheMutexReleasedBeforeTheWorkerEnds) {
    CTestDevice device(&g_Owner);
    ASSERT_TRUE(device.Start());
    device.m_Steps.clear();
    EXPECT_TRUE(device.Stop());
    EXPECT_EQ(device.m_Steps, (std::vector<Step>{kStopBuffer, kTerminate}));
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_EQ(device.m_Thread, nullptr);
    // The device starts again after a stop.
    device.m_Steps.clear();
    EXPECT_TRUE(device.Start());
    EXPECT_EQ(device.m_Steps, (std::vector<Step>{kThread, kOpen, kBuffer}));
}

TEST(WaveDevice, RefusedActionsChangeNothing) {
    CTestDevice device(&g_Owner);
    EXPECT_FALSE(device.Stop());           // Stopped: nothing to close
    EXPECT_FALSE(device.StartStreaming()); // not Openning
    EXPECT_TRUE(device.m_Steps.empty());
    EXPECT_EQ(device.GetState(), Stopped);

    ASSERT_TRUE(device.Start());
    device.m_Steps.clear();
    EXPECT_FALSE(device.Start()); // Running
    EXPECT_FALSE(device.StartStreaming());
    EXPECT_TRUE(device.m_Steps.empty());
    EXPECT_EQ(device.GetState(), Running);
}

// Stop closes from every state but Stopped, codes outside the table included.
TEST(WaveDevice, StopClosesFromEveryOtherState) {
    for (const int state : std::initializer_list<int>{Failed, Running, Openning, Stopping, 7, -1}) {
        SCOPED_TRACE(state);
        CTestDevice device(&g_Owner);
        device.RequestState(state == Running ? 2 : state);
        EXPECT_TRUE(device.Stop());
        EXPECT_EQ(device.GetState(), Stopped);
        EXPECT_EQ(device.StepNames().back(), "TerminateWorkThread");
    }
}

int g_Asserts = 0;

// A device without an owner is a programming error: in a debug build the assert hook reports
// it (a test installs one that returns); in every build the device reports Failed.
TEST(WaveDevice, WithoutOwnerReportsFailedAndStillCloses) {
    const AssertHandler previous = SetAssertHandler([](const char*, int, const char*) { ++g_Asserts; });
    {
        CTestDevice device(nullptr);
#ifdef NDEBUG
        EXPECT_EQ(g_Asserts, 0);
#else
        EXPECT_EQ(g_Asserts, 1);
#endif
        EXPECT_EQ(device.GetState(), Failed);
        EXPECT_FALSE(device.Start());
        EXPECT_TRUE(device.m_Steps.empty());
        EXPECT_TRUE(device.Stop());
        EXPECT_EQ(device.GetState(), Stopped);
        EXPECT_EQ(device.StepNames(), (std::vector<std::string>{"StopBuffer", "TerminateWorkThread"}));
    }
    SetAssertHandler(previous);
}

} // namespace
