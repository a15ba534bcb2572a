// The capture thread's life: its start and end, a stop racing a hand-over, error boxes asked
// for on the capture thread, destruction while running, and a long run that loses nothing.
#include "capture_test_fixture.h"

#include <random>

namespace capture_test {
namespace {

using CaptureThread = CaptureFixture;

// Both events signalled: the loop must end without consuming the notification.
TEST_F(CaptureThread, TheKillEventWinsOverAPendingNotification) {
    RecordingCapture& device = MakeDevice();
    ASSERT_TRUE(device.KillEvent().IsSet()); // no thread runs
    device.NotifyEvent().Set();

    device.RunCaptureLoop();

    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(device.NotifyEvent().IsSet());
    EXPECT_EQ(m_Sim.Calls("GetCurrentPosition"), 0);
}

TEST_F(CaptureThread, StopEndsTheThreadAndStartMakesANewOne) {
    RecordingCapture& device = StartDevice();
    ProduceHeld(4096);
    ASSERT_TRUE(device.WaitForBytes(4096));

    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_TRUE(device.KillEvent().IsSet());
    EXPECT_FALSE(device.HasThread());
    EXPECT_FALSE(device.HasBuffer());
    EXPECT_TRUE(device.HasCaptureObject()); // the selected device survives a close
    EXPECT_EQ(m_Sim.ActiveCapture(), nullptr);
    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(Traced(kWaitEndedLine));
    EXPECT_FALSE(device.Stop()); // already stopped

    ASSERT_TRUE(device.Start());
    EXPECT_FALSE(device.KillEvent().IsSet());
    EXPECT_TRUE(device.HasThread());
    EXPECT_EQ(device.NextCaptureOffset(), 0u);
    m_Produced = 0; // a new ring
    ProduceHeld(2 * 4096);
    ASSERT_TRUE(device.WaitForBytes(3 * 4096));
    EXPECT_EQ(device.Calls().back(), Pattern(0, 2 * 4096));
    EXPECT_EQ(TracesContaining("CDirectSoundIn::CreateThreadIn()"), 2);
    EXPECT_TRUE(Boxes().empty());
}

// The capture thread is woken for a block and blocked on the mutex when Close begins. Close must
// release the mutex before ending the thread: the thread then finds Stopping, hands nothing
// over, and ends at the kill event rather than by the 10 s limit.
TEST_F(CaptureThread, StopWhileTheThreadWaitsForTheMutexEndsItThroughTheKillEvent) {
    RecordingCapture& device = StartDevice();
    device.Mutex().Lock();
    Produce(4096);
    const int looked = m_Sim.Calls("GetCurrentPosition");
    // The thread has taken the notification once the event is no longer signalled; it then
    // goes straight for the mutex. (Bounded: a thread that woke by timeout is there already.)
    for (int i = 0; i < 2000 && device.NotifyEvent().IsSet(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    // Close takes the mutex again on this thread; the extra hold goes inside it, under Close's
    // own, so the thread gets the mutex exactly when Close lets it go.
    device.m_BeforeStopBuffer = [&device] { device.Mutex().Unlock(); };

    ASSERT_TRUE(device.Stop());
    device.m_BeforeStopBuffer = nullptr;

    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(m_Sim.Calls("GetCurrentPosition"), looked); // it found Stopping
    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(Traced(kWaitEndedLine));
    EXPECT_EQ(TracesContaining("res: 0x00000102"), 0);
}

// A failing position read asks for an error box from the capture thread while it holds the
// mutex, again and again. The box service never makes it wait, so Stop gets the mutex.
TEST_F(CaptureThread, StopWhileTheThreadAsksForErrorBoxesDoesNotWait) {
    RecordingCapture& device = StartDevice();
    m_Sim.Fail("GetCurrentPosition", E_FAIL, CSimulatedSoundSystem::kAlways);
    Produce(4096);
    ASSERT_TRUE(WaitForBoxes(1));

    ASSERT_TRUE(device.Stop());

    EXPECT_EQ(device.GetState(), Stopped);
    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(Traced(kWaitEndedLine));
    EXPECT_TRUE(device.Calls().empty());
    for (const BoxRequest& box : Boxes()) {
        EXPECT_EQ(box.text, "DirectSoundCapture->GetCurrentPosition");
        EXPECT_EQ(box.title, "E_FAIL");
        EXPECT_NE(box.thread, std::this_thread::get_id());
    }
}

struct ThreadFailureCase {
    const char* call;
    HRESULT result;
    const char* text;
};

const ThreadFailureCase kThreadFailureCases[] = {
    {"GetCurrentPosition", E_FAIL, "DirectSoundCapture->GetCurrentPosition"},
    {"Lock", DSERR_INVALIDCALL, "Lock"},
};

class CaptureThreadFailure : public CaptureFixture,
                             public ::testing::WithParamInterface<ThreadFailureCase> {};

// One failed read: traced with its box, nothing handed over, nothing left locked, and the
// block comes at the next wake-up.
TEST_P(CaptureThreadFailure, IsReportedAndTheBlockComesAtTheNextWakeUp) {
    const ThreadFailureCase& c = GetParam();
    RecordingCapture& device = StartDevice();
    m_Sim.Fail(c.call, c.result, 1);
    Produce(4096);

    ASSERT_TRUE(WaitForBoxes(1));
    ASSERT_TRUE(device.WaitForBytes(4096));

    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].title, DXGetErrorString(c.result));
    EXPECT_NE(boxes[0].thread, std::this_thread::get_id());
    EXPECT_EQ(TracesContaining(std::string("directsound: ") + c.text + " hr="), 1);
    const auto calls = device.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Pattern(0, 4096));
    EXPECT_EQ(m_Sim.ActiveCapture()->OutstandingLocks(), 0);
    EXPECT_EQ(device.GetState(), Running);
}

INSTANTIATE_TEST_SUITE_P(Calls, CaptureThreadFailure, ::testing::ValuesIn(kThreadFailureCases),
                         [](const ::testing::TestParamInfo<ThreadFailureCase>& info) {
                             return info.param.call;
                         });

TEST_F(CaptureThread, DestroyingARunningDeviceStopsItFirst) {
    auto device = std::make_unique<CDirectSoundIn>(&m_Owner);
    ASSERT_EQ(device->GetDeviceCount(), 2);
    ASSERT_TRUE(device->Start());
    Produce(3 * 4096);

    device.reset();

    EXPECT_EQ(m_Sim.ActiveCapture(), nullptr);
    EXPECT_TRUE(Traced(kKillLine));
    EXPECT_TRUE(Traced(kWaitEndedLine));
}

// A producer on its own thread, in pieces of random size with random pauses, never more than the
// ring ahead of the reader: every byte reaches OnData once and in order.
TEST_F(CaptureThread, ALongRunHandsOverEveryByteOnceInOrder) {
    RecordingCapture& device = StartDevice(48000);
    CSimulatedCaptureBuffer* ring = m_Sim.ActiveCapture();
    constexpr std::uint64_t kTotal = 3 * 1024 * 1024; // a whole number of blocks
    const std::uint32_t ringSize = ring->Size();

    std::atomic<bool> abandon{false};
    std::thread producer([&] {
        std::mt19937 random(20240607);
        std::uniform_int_distribution<std::uint32_t> pieceSize(1, 6000);
        std::uniform_int_distribution<int> pause(0, 3);
        std::vector<std::uint8_t> piece;
        std::uint64_t produced = 0;
        while (produced < kTotal) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(pieceSize(random), kTotal - produced));
            // Writing a byte overwrites the one a ring earlier: that one must have been read.
            while (produced + count >= device.Received() + ringSize) {
                if (abandon.load()) {
                    return;
                }
                std::this_thread::yield();
            }
            piece.resize(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                piece[i] = PatternByte(produced + i);
            }
            if (ring->Produce(piece.data(), count) != count) {
                return;
            }
            produced += count;
            if (pause(random) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });
    const bool allArrived = device.WaitForBytes(kTotal);
    abandon.store(true);
    producer.join();
    ASSERT_TRUE(allArrived) << device.Received();
    ASSERT_TRUE(device.Stop());

    std::uint64_t offset = 0;
    for (const auto& call : device.Calls()) {
        ASSERT_EQ(call.size() % 4096, 0u);
        ASSERT_LE(call.size(), ringSize);
        ASSERT_EQ(call, Pattern(offset, static_cast<std::uint32_t>(call.size()))) << "at " << offset;
        offset += call.size();
    }
    EXPECT_EQ(offset, kTotal);
    EXPECT_EQ(m_Sim.Produced(), kTotal);
}

} // namespace
} // namespace capture_test
