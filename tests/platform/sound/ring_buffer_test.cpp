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

// A backend call that never returns (until the test lets it): the stream's Stop, and then its
// destruction. Each returns to the caller within the bound; the call goes on on its own thread.
// The events are shared with the stream: its last Set may still run on the helper thread when
// the test ends.
struct HangingEvents {
    CEvent release{true, false};
    CEvent stopEntered{true, false};
    CEvent destroyed{true, false};
};

struct HangingStream final : ISoundStream {
    explicit HangingStream(std::shared_ptr<HangingEvents> events) : events(std::move(events)) {}
    std::shared_ptr<HangingEvents> events;
    ~HangingStream() override {
        WaitForAny({&events->release}, INFINITE);
        events->destroyed.Set();
    }
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override {
        events->stopEntered.Set();
        WaitForAny({&events->release}, INFINITE);
        return S_OK;
    }
};

TEST(StreamThatNeverReturns, StopAndCloseReturnInBoundedTimeAndTheStreamCountsAsLost) {
    auto events = std::make_shared<HangingEvents>();
    auto owned = std::make_unique<CSoundRing>(16, 0);
    CSoundRing* ring = owned.get();
    auto buffer = std::make_unique<CRingCaptureBuffer>(std::move(owned), std::make_unique<HangingStream>(events));
    ASSERT_EQ(buffer->Start(DSCBSTART_LOOPING), S_OK);

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(buffer->Stop(), S_OK);
    EXPECT_TRUE(events->stopEntered.IsSet());
    EXPECT_TRUE(ring->Lost()) << "a stream that cannot be stopped counts as lost";
    buffer.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::milliseconds(3 * CStreamedRing::kStreamCallLimitMs));
    EXPECT_FALSE(events->destroyed.IsSet()) << "the hanging stream was not left to its thread";

    // The backend lets go at last: its thread frees the stream (and only then the ring).
    events->release.Set();
    EXPECT_EQ(WaitForAny({&events->destroyed}, 10000), WAIT_OBJECT_0);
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
