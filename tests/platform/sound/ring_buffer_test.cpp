// The buffers that the PulseAudio and PortAudio backends build on the shared ring: what they do
// when the backend stream fails to start, stops calling back, never returns from its stop or
// close, or the device goes away, and the description checks. The stream is a fake here: it
// stands for a backend failure that a real server cannot be made to produce on demand.
#include "platform/sound/PrimarySoundBuffer.h"
#include "platform/sound/RingCaptureBuffer.h"
#include "platform/sound/RingPlaybackBuffer.h"
#include "platform/sound/SoundFormatCheck.h"
#include "tests/platform/sound/SoundTestSupport.h"

#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using quavix::test::PcmFormat;

namespace {

struct FakeStream final : ISoundStream {
    HRESULT startResult = S_OK;
    int starts = 0, stops = 0;
    HRESULT Start() override {
        ++starts;
        return startResult;
    }
    HRESULT Stop() override {
        ++stops;
        return S_OK;
    }
};

struct CaptureFixture : ::testing::Test {
    CaptureFixture() {
        auto owned = std::make_unique<CSoundRing>(16, 0);
        auto fake = std::make_unique<FakeStream>();
        ring = owned.get();
        stream = fake.get();
        buffer = std::make_unique<CRingCaptureBuffer>(std::move(owned), std::move(fake));
    }
    CSoundRing* ring;
    FakeStream* stream;
    std::unique_ptr<CRingCaptureBuffer> buffer;
};

TEST_F(CaptureFixture, StartRunsTheRingOnlyWhenTheStreamStarts) {
    stream->startResult = DSERR_NODRIVER;
    EXPECT_EQ(buffer->Start(DSCBSTART_LOOPING), DSERR_NODRIVER);
    EXPECT_FALSE(ring->Running());
    stream->startResult = S_OK;
    EXPECT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    EXPECT_TRUE(ring->Running());
    EXPECT_EQ(buffer->Stop(), S_OK);
    EXPECT_FALSE(ring->Running());
    EXPECT_EQ(stream->stops, 1);
}

TEST_F(CaptureFixture, ALostDeviceFailsPositionsAndLocksButStillStops) {
    CEvent event;
    ISoundNotify* notify = nullptr;
    ASSERT_EQ(buffer->QueryNotify(&notify), S_OK);
    DSBPOSITIONNOTIFY position{15, &event};
    ASSERT_EQ(notify->SetNotificationPositions(1, &position), S_OK);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    ring->MarkLost(); // what the backend does when its stream fails
    EXPECT_TRUE(event.IsSet());
    std::uint32_t capture = 0, read = 0;
    EXPECT_EQ(buffer->GetCurrentPosition(&capture, &read), DSERR_NODRIVER);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    EXPECT_EQ(buffer->Lock(0, 4, &p1, &l1, &p2, &l2, 0), DSERR_NODRIVER);
    EXPECT_EQ(buffer->Start(DSCBSTART_LOOPING), DSERR_NODRIVER);
    EXPECT_EQ(buffer->Unlock(p1, l1, p2, l2), S_OK);
    EXPECT_EQ(buffer->Stop(), S_OK);
}

TEST_F(CaptureFixture, EntireBufferLockIgnoresTheByteCount) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(buffer->Lock(4, 1, &p1, &l1, &p2, &l2, DSCBLOCK_ENTIREBUFFER), S_OK);
    EXPECT_EQ(l1 + l2, 16u);
    EXPECT_NE(p2, nullptr);
}

TEST(RingPlaybackBuffer, PositionsLocksAndLoss) {
    auto owned = std::make_unique<CSoundRing>(16, 0);
    CSoundRing* ring = owned.get();
    CRingPlaybackBuffer buffer(std::move(owned), std::make_unique<FakeStream>());
    EXPECT_EQ(buffer.SetFormat(PcmFormat(8000, 2, 16)), DSERR_INVALIDCALL);
    EXPECT_EQ(buffer.Play(1, 0, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer.SetCurrentPosition(12), S_OK);
    std::uint32_t play = 0, write = 0;
    ASSERT_EQ(buffer.GetCurrentPosition(&play, &write), S_OK);
    EXPECT_EQ(play, 12u);
    EXPECT_EQ(write, 12u);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(buffer.Lock(0, 8, &p1, &l1, &p2, &l2, DSBLOCK_FROMWRITECURSOR), S_OK);
    EXPECT_EQ(l1, 4u); // from 12 to the end, then 4 from the start
    EXPECT_EQ(l2, 4u);
    ASSERT_EQ(buffer.Play(0, 0, DSBPLAY_LOOPING), S_OK);
    EXPECT_TRUE(ring->Running());
    EXPECT_EQ(buffer.Restore(), S_OK);
    ring->MarkLost();
    EXPECT_EQ(buffer.GetCurrentPosition(&play, &write), DSERR_NODRIVER);
    EXPECT_EQ(buffer.Lock(0, 8, &p1, &l1, &p2, &l2, 0), DSERR_NODRIVER);
    EXPECT_EQ(buffer.Restore(), DSERR_NODRIVER);
    EXPECT_EQ(buffer.Stop(), S_OK);
}

// Stall watch: a limit of 100 ms, so that the test sees it pass.
constexpr std::uint32_t kStallMs = 100;

struct StallFixture : ::testing::Test {
    StallFixture() {
        auto owned = std::make_unique<CSoundRing>(16, 0);
        ring = owned.get();
        buffer = std::make_unique<CRingCaptureBuffer>(std::move(owned), std::make_unique<FakeStream>(), kStallMs);
        TraceEnable(true);
        TraceSetSink([this](std::string_view source, int, std::string_view text) {
            std::lock_guard<std::mutex> guard(lock);
            traces.push_back(std::string(source) + ": " + std::string(text));
        });
    }
    ~StallFixture() override {
        TraceSetSink({});
        TraceEnable(false);
    }
    HRESULT Look() {
        std::uint32_t capture = 0, read = 0;
        return buffer->GetCurrentPosition(&capture, &read);
    }
    void Callback() {
        const std::uint8_t frame[4] = {};
        ring->Produce(frame, sizeof frame);
    }
    // Looks until the position read fails; false after five seconds.
    bool LookUntilLost() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Look() == S_OK) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static void Wait(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    CSoundRing* ring;
    std::unique_ptr<CRingCaptureBuffer> buffer;
    std::mutex lock;
    std::vector<std::string> traces;
};

// While callbacks come, however long it runs, the stream is alive; once they stop for the limit,
// the position read fails as for a lost device, the ring is marked lost (waking the waiters) and
// a trace line says why.
TEST_F(StallFixture, AStreamThatStopsCallingBackCountsAsLost) {
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    for (int i = 0; i < 6; ++i) {
        Callback();
        EXPECT_EQ(Look(), S_OK);
        Wait(kStallMs / 2);
    }
    Callback();
    ASSERT_TRUE(LookUntilLost()) << "a stream without callbacks was never taken for lost";
    EXPECT_TRUE(ring->Lost());
    EXPECT_EQ(Look(), DSERR_NODRIVER);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].rfind("soundstream: Sound stream: no callback for ", 0), 0u) << traces[0];
}

// The watch waits for the stream's first callback with a long grace (a fresh server may take
// seconds), and a stopped stream is not expected to call back at all.
TEST_F(StallFixture, NoStallBeforeTheFirstCallbackNorWhileStopped) {
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    Wait(3 * kStallMs);
    EXPECT_EQ(Look(), S_OK);
    Callback();
    EXPECT_EQ(Look(), S_OK);
    ASSERT_EQ(buffer->Stop(), S_OK);
    Wait(3 * kStallMs);
    EXPECT_EQ(Look(), S_OK);
    EXPECT_FALSE(ring->Lost());
}

// A stream that goes on calling back but hands over no live data (every callback reports lost
// data, or carries none) is as lost as one that stopped; a short overflow among live callbacks is
// not. One row per way a backend may call back; callbacks come every few milliseconds, and the
// position is read after each, as the capture thread would.
struct LivenessCase {
    const char* name;
    std::uint32_t bytes; // each callback's data
    int brokenRun;       // callbacks that report lost data before each live one; -1: all
    const char* trace;   // what the trace line of a loss says; null: never lost
};

void PrintTo(const LivenessCase& c, std::ostream* os) {
    *os << c.name;
}

class CallbackLiveness : public StallFixture, public ::testing::WithParamInterface<LivenessCase> {
protected:
    // One callback of the row's pattern, the i-th since Start.
    void PatternCallback(int i) {
        const LivenessCase& c = GetParam();
        const bool broken = c.brokenRun < 0 || i % (c.brokenRun + 1) != c.brokenRun;
        const std::uint8_t frames[8] = {};
        ring->Produce(frames, c.bytes, broken ? CallbackData::Broken : CallbackData::Live);
    }
};

TEST_P(CallbackLiveness, OnlyAStreamWithoutLiveDataCountsAsLost) {
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    const LivenessCase& c = GetParam();
    // A lost row must be found within five seconds; a live one must last ten limits.
    const auto until = std::chrono::steady_clock::now() +
                       (c.trace ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(10 * kStallMs));
    int i = 0;
    for (; std::chrono::steady_clock::now() < until && Look() == S_OK; ++i) {
        PatternCallback(i);
        Wait(2);
    }
    EXPECT_EQ(ring->Lost(), c.trace != nullptr) << "after " << i << " callbacks";
    std::lock_guard<std::mutex> guard(lock);
    if (c.trace == nullptr) {
        EXPECT_TRUE(traces.empty());
        return;
    }
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].rfind("soundstream: Sound stream: ", 0), 0u) << traces[0];
    EXPECT_NE(traces[0].find(c.trace), std::string::npos) << traces[0];
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CallbackLiveness,
    ::testing::Values(LivenessCase{"EveryCallbackReportsLostData", 4, -1, "none with live data"},
                      LivenessCase{"EveryCallbackIsEmpty", 0, 0, "none with live data"},
                      LivenessCase{"ShortOverflowsBetweenLiveCallbacks", 4, 2, nullptr},
                      LivenessCase{"EveryCallbackLive", 8, 0, nullptr}),
    [](const ::testing::TestParamInfo<LivenessCase>& info) { return std::string(info.param.name); });

// A backend call that never returns (until the test lets it): the stream's Start, or its Stop
// and then its destruction. Each returns to the caller within the bound, and the stream counts as
// lost; the call goes on on its own thread, and no other call reaches the stream meanwhile: it is
// destroyed on that thread once the call returns. The events are shared with the stream: its last
// Set may still run on the helper thread when the test ends.
struct HangingEvents {
    CEvent release{true, false};
    CEvent entered{true, false};
    CEvent destroyed{true, false};
    std::atomic<int> calls{0};        // Start and Stop calls that reached the stream
    std::atomic<bool> overlap{false}; // a call or the destruction came while another ran
    std::atomic<bool> busy{false};
};

enum class HangIn { Start, Stop };

struct HangingStream final : ISoundStream {
    HangingStream(std::shared_ptr<HangingEvents> events, HangIn where)
        : events(std::move(events)), where(where) {}
    std::shared_ptr<HangingEvents> events;
    const HangIn where;
    // Set: once released, the stream reports its loss into this ring, as a backend's state
    // callback does when the server goes away under it.
    CSoundRing* lossTo = nullptr;
    ~HangingStream() override {
        Enter();
        WaitForAny({&events->release}, INFINITE);
        events->destroyed.Set();
    }
    HRESULT Start() override { return Call(HangIn::Start); }
    HRESULT Stop() override { return Call(HangIn::Stop); }
    HRESULT Call(HangIn call) {
        Enter();
        ++events->calls;
        if (call == where) {
            events->entered.Set();
            WaitForAny({&events->release}, INFINITE);
            if (lossTo != nullptr)
                lossTo->MarkLost();
        }
        events->busy = false;
        return S_OK;
    }
    void Enter() {
        if (events->busy.exchange(true))
            events->overlap = true;
    }
};

struct HangCase {
    const char* name;
    HangIn where;
    HRESULT start;         // what the buffer's Start returns
    std::uint32_t limitMs; // the bound on the hanging call
};

void PrintTo(const HangCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamThatNeverReturns : public ::testing::TestWithParam<HangCase> {};

TEST_P(StreamThatNeverReturns, CallsAndCloseReturnInBoundedTimeAndTheStreamCountsAsLost) {
    const HangCase& c = GetParam();
    auto events = std::make_shared<HangingEvents>();
    auto owned = std::make_unique<CSoundRing>(16, 0);
    CSoundRing* ring = owned.get();
    auto buffer = std::make_unique<CRingCaptureBuffer>(std::move(owned),
                                                       std::make_unique<HangingStream>(events, c.where));

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(buffer->Start(DSCBSTART_LOOPING), c.start);
    EXPECT_EQ(buffer->Stop(), S_OK);
    EXPECT_TRUE(events->entered.IsSet());
    EXPECT_TRUE(ring->Lost()) << "a stream that cannot be " << c.name << "ed counts as lost";
    EXPECT_FALSE(ring->Running());
    buffer.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::milliseconds(c.limitMs + 2 * CStreamedRing::kStreamCallLimitMs));
    EXPECT_FALSE(events->destroyed.IsSet()) << "the hanging stream was not left to its thread";

    // The backend lets go at last: its thread frees the stream (and only then the ring).
    events->release.Set();
    EXPECT_EQ(WaitForAny({&events->destroyed}, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(events->overlap) << "a call reached the stream while another was under way";
    EXPECT_EQ(events->calls, c.where == HangIn::Start ? 1 : 2) << "a lost stream is asked nothing more";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StreamThatNeverReturns,
    ::testing::Values(HangCase{"Start", HangIn::Start, DSERR_NODRIVER, CStreamedRing::kStreamStartLimitMs},
                      HangCase{"Stop", HangIn::Stop, S_OK, CStreamedRing::kStreamCallLimitMs}),
    [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

// A stream whose Stop timed out is left to its thread when the buffer goes, and the device's
// notification event goes with the device. When the backend comes back later and reports the
// stream lost, it must not signal that event any more.
TEST(StreamLeftToItsThread, SignalsNoEventOfTheDeviceThatLetItGo) {
    auto events = std::make_shared<HangingEvents>();
    auto owned = std::make_unique<CSoundRing>(16, 0);
    CSoundRing* ring = owned.get();
    auto hanging = std::make_unique<HangingStream>(events, HangIn::Stop);
    hanging->lossTo = ring;
    auto buffer = std::make_unique<CRingCaptureBuffer>(std::move(owned), std::move(hanging));
    auto notify = std::make_shared<CEvent>(true, false); // outlives the stream, to be looked at
    const DSBPOSITIONNOTIFY at{7, notify.get()};
    ISoundNotify* positions = nullptr;
    ASSERT_EQ(buffer->QueryNotify(&positions), S_OK);
    ASSERT_EQ(positions->SetNotificationPositions(1, &at), S_OK);
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);
    EXPECT_EQ(buffer->Stop(), S_OK); // times out: the stream counts as lost
    EXPECT_TRUE(notify->IsSet()) << "the device is woken to find out while it still owns the event";
    notify->Reset();
    buffer.reset();

    events->release.Set();
    ASSERT_EQ(WaitForAny({&events->destroyed}, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(notify->IsSet()) << "the stream signalled an event of a buffer that had let it go";
}

struct FormatCase {
    const char* what;
    WAVEFORMATEX format;
    HRESULT expected;
};

WAVEFORMATEX With(WAVEFORMATEX f, void (*change)(WAVEFORMATEX&)) {
    change(f);
    return f;
}

class PcmFormatCheck : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PcmFormatCheck, AcceptsIntegerPcmOnly) {
    EXPECT_EQ(CheckPcmFormat(GetParam().format), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PcmFormatCheck,
    ::testing::Values(FormatCase{"16-bit stereo", PcmFormat(8000, 2, 16), S_OK},
                      FormatCase{"8-bit mono", PcmFormat(11025, 1, 8), S_OK},
                      FormatCase{"24-bit stereo", PcmFormat(48000, 2, 24), S_OK},
                      FormatCase{"32-bit six channels", PcmFormat(96000, 6, 32), S_OK},
                      FormatCase{"12 bits", PcmFormat(8000, 2, 12), DSERR_BADFORMAT},
                      FormatCase{"no channels", PcmFormat(8000, 0, 16), DSERR_BADFORMAT},
                      FormatCase{"rate 0", PcmFormat(0, 2, 16), DSERR_BADFORMAT},
                      FormatCase{"float tag",
                                 With(PcmFormat(8000, 2, 32), [](WAVEFORMATEX& f) { f.wFormatTag = 3; }),
                                 DSERR_BADFORMAT},
                      FormatCase{"block alignment of a mono frame",
                                 With(PcmFormat(8000, 2, 16), [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }),
                                 DSERR_BADFORMAT}));

TEST(BufferDescCheck, SizesFormatsAndThePrimaryBuffer) {
    const WAVEFORMATEX format = PcmFormat(8000, 2, 16);
    DSCBUFFERDESC capture;
    capture.dwBufferBytes = 20480;
    capture.lpwfxFormat = &format;
    EXPECT_EQ(CheckCaptureDesc(capture), S_OK);
    capture.dwBufferBytes = DSBSIZE_MIN - 1;
    EXPECT_EQ(CheckCaptureDesc(capture), DSERR_INVALIDPARAM);
    capture.dwBufferBytes = DSBSIZE_MAX + 1;
    EXPECT_EQ(CheckCaptureDesc(capture), DSERR_INVALIDPARAM);
    capture.dwBufferBytes = 20480;
    capture.lpwfxFormat = nullptr;
    EXPECT_EQ(CheckCaptureDesc(capture), DSERR_INVALIDPARAM);
    capture.lpwfxFormat = &format;
    capture.dwSize = 0;
    EXPECT_EQ(CheckCaptureDesc(capture), DSERR_INVALIDPARAM);

    DSBUFFERDESC primary;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    EXPECT_EQ(CheckPlaybackDesc(primary), S_OK);
    primary.lpwfxFormat = &format; // the primary buffer gets its format from SetFormat
    EXPECT_EQ(CheckPlaybackDesc(primary), DSERR_INVALIDPARAM);
    DSBUFFERDESC stream;
    stream.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
    stream.dwBufferBytes = 20480;
    stream.lpwfxFormat = &format;
    EXPECT_EQ(CheckPlaybackDesc(stream), S_OK);
    stream.dwBufferBytes = 0;
    EXPECT_EQ(CheckPlaybackDesc(stream), DSERR_INVALIDPARAM);
}

TEST(PrimarySoundBuffer, KeepsNoMemoryAndAsksTheBackendAboutFormats) {
    CPrimarySoundBuffer primary(
        [](const WAVEFORMATEX& f) { return f.nSamplesPerSec <= 48000 ? S_OK : DSERR_BADFORMAT; });
    EXPECT_EQ(primary.SetFormat(PcmFormat(44100, 2, 16)), S_OK);
    EXPECT_EQ(primary.SetFormat(PcmFormat(96000, 2, 16)), DSERR_BADFORMAT);
    EXPECT_EQ(primary.SetFormat(PcmFormat(44100, 2, 12)), DSERR_BADFORMAT);
    EXPECT_EQ(primary.Play(0, 0, DSBPLAY_LOOPING), S_OK);
    EXPECT_EQ(primary.Stop(), S_OK);
    ISoundNotify* notify = nullptr;
    EXPECT_EQ(primary.QueryNotify(&notify), E_NOINTERFACE);
    void* p1 = nullptr;
    std::uint32_t l1 = 0;
    EXPECT_EQ(primary.Lock(0, 4, &p1, &l1, nullptr, nullptr, 0), DSERR_INVALIDCALL);
}

} // namespace
