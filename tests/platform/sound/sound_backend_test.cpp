// The PulseAudio and PortAudio backends against the private server of with-pulse.sh: device
// lists, capture rings of the exact size with their notifications, playback into test_sink
// heard back on its monitor, and formats refused. PortAudio reaches the server through ALSA's
// "pulse" device, whose default source is test_sink's monitor there.
#include "platform/Sync.h"
#include "platform/sound/SoundBackends.h"
#include "tests/platform/sound/SoundTestSupport.h"
#include "tests/platform/sound/ThirdPartySanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <tuple>
#include <vector>

using namespace quavix::test;

namespace {

// One row per backend: a factory and the device names under which that backend lists the same test
// sink. The factory is a plain function pointer, so the lambdas in Backends must not capture
// anything.
struct BackendCase {
    const char* name;
    std::unique_ptr<ISoundSystem> (*make)();
    const char* captureDevice;  // description of the device that hears test_sink
    const char* playbackDevice; // description of a device that plays into test_sink
    const char* defaultCapture; // the first entry of each list
    const char* defaultPlayback;
    std::vector<const char*> alsoCapture; // other entries the capture list must hold
};

// GoogleTest finds this overload because it sits in the same namespace as BackendCase. Without it
// a failing test would print the parameter as raw bytes.
void PrintTo(const BackendCase& backend, std::ostream* os) {
    *os << backend.name;
}

// Builds the rows for the backends compiled in. With neither macro set the list is empty and the
// suites below get no tests from it.
std::vector<BackendCase> Backends() {
    std::vector<BackendCase> cases;
#if QUAVIX_HAVE_PULSE
    cases.push_back({"pulse",
                     [] { return CreatePulseSoundSystem(true); },
                     "Monitor of Test_Sink",
                     "Test_Sink",
                     "Default input (Monitor of Test_Sink)",
                     "Default output (Test_Sink)",
                     {}});
#endif
#if QUAVIX_HAVE_PORTAUDIO
    cases.push_back({"portaudio",
                     [] { return CreatePortAudioSoundSystem(); },
                     "pulse (ALSA)",
                     "pulse (ALSA)",
                     "Default input (default (ALSA))",
                     "Default output (default (ALSA))",
                     {"default (ALSA)"}});
#endif
    return cases;
}

// The returned text becomes part of the test's name, so each row's name must be unique and hold
// only letters, digits and underscores.
std::string BackendName(const ::testing::TestParamInfo<BackendCase>& info) {
    return info.param.name;
}

// A block holds 1024 frames of 16-bit stereo (4096 / 4), which is 128 ms at 8000 Hz and about 21
// ms at 48000 Hz.
constexpr std::uint32_t kBlock = 4096;
// Five blocks make a ring of 20480 bytes.
constexpr std::uint32_t kBlocks = 5;
// The first stream on a freshly started server can take over a second to deliver.
constexpr std::uint32_t kFirstBlockMs = 5000;
// Once sound flows, 2000 ms is more than fifteen blocks even at 8000 Hz, so running into it means
// the stream has stalled.
constexpr std::uint32_t kNextBlockMs = 2000;

// A capture ring with a notification at the last byte of every block, like the capture device's.
class CaptureRing {
public:
    // A constructor cannot return a result, so it comes back through hr. The caller must check it
    // before using Buffer, Wait or Release, since m_Buffer is null when the creation failed. The
    // descriptor points at the member copy of the format, which lives as long as the ring and not
    // just as long as the caller's argument.
    CaptureRing(ISoundCapture& capture, const WAVEFORMATEX& format, HRESULT* hr) : m_Format(format) {
        DSCBUFFERDESC desc;
        desc.dwBufferBytes = kBlock * kBlocks;
        desc.lpwfxFormat = &m_Format;
        *hr = capture.CreateCaptureBuffer(desc, m_Buffer);
        if (FAILED(*hr))
            return;
        ISoundNotify* notify = nullptr;
        *hr = m_Buffer->QueryNotify(&notify);
        DSBPOSITIONNOTIFY positions[kBlocks];
        // The offsets come out as 4095, 8191, 12287, 16383 and 20479. All of them share one event,
        // so a waiter learns that a block has ended but not which one.
        for (std::uint32_t i = 0; i < kBlocks; ++i)
            positions[i] = {(i + 1) * kBlock - 1, &m_Event};
        if (SUCCEEDED(*hr))
            *hr = notify->SetNotificationPositions(kBlocks, positions);
    }
    ISoundCaptureBuffer& Buffer() { return *m_Buffer; }
    // Waits for count notifications, reading as it goes; returns how many came.
    int Wait(int count) {
        int seen = 0;
        // Reading before the first wait makes room: a ring full of unread bytes takes nothing
        // more, so it would pass no further offset and signal nothing.
        Release();
        // The long timeout applies only until the first notification this ring ever gets, because
        // m_Warm stays set across calls. A timeout ends the loop early, and the caller sees a
        // count lower than it asked for.
        while (seen < count &&
               WaitForAny({&m_Event}, seen == 0 && !m_Warm ? kFirstBlockMs : kNextBlockMs) == WAIT_OBJECT_0) {
            ++seen;
            m_Warm = true;
            Release();
        }
        return seen;
    }
    // What a capture device does at a notification: everything captured is read (locked, kept
    // for Last, unlocked), so that the ring, which never overwrites unread bytes, goes on.
    void Release() {
        std::uint32_t capture = 0, read = 0;
        if (FAILED(m_Buffer->GetCurrentPosition(&capture, &read)))
            return;
        const std::uint32_t size = kBlock * kBlocks;
        // Distance from the last read to the read position, around the end of the ring. With
        // m_Next at 16384 and read at 4096 it is (4096 + 20480 - 16384) % 20480 = 8192. Adding
        // size first keeps the unsigned sum from going below zero.
        const std::uint32_t bytes = (read + size - m_Next) % size;
        if (bytes == 0)
            return;
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t l1 = 0, l2 = 0;
        // ASSERT_EQ needs a function returning void, and on failure it leaves only Release. Wait
        // and Last carry on, with the failure recorded against the test.
        ASSERT_EQ(m_Buffer->Lock(m_Next, bytes, &p1, &l1, &p2, &l2, 0), S_OK);
        const auto* first = static_cast<const char*>(p1);
        m_History.insert(m_History.end(), first, first + l1);
        // There is a second piece only when the region runs past the end of the ring. Appending it
        // after the first keeps the history in the order of capture.
        if (p2 != nullptr)
            m_History.insert(m_History.end(), static_cast<const char*>(p2), static_cast<const char*>(p2) + l2);
        // Unlocking hands the bytes back to the ring as read, so they must be copied into
        // m_History before this call.
        m_Buffer->Unlock(p1, l1, p2, l2);
        m_Next = (m_Next + bytes) % size;
        // Drops the oldest bytes, so the history never stays longer than one ring, 20480 bytes,
        // and Last cannot give more than five blocks.
        if (m_History.size() > size)
            m_History.erase(m_History.begin(), m_History.end() - size);
    }
    // The bytes of the last blocks captured, oldest first.
    std::vector<std::int16_t> Last(std::uint32_t blocks) {
        Release();
        const std::size_t bytes = std::min<std::size_t>(blocks * kBlock, m_History.size());
        std::vector<std::int16_t> samples(bytes / 2);
        std::memcpy(samples.data(), m_History.data() + (m_History.size() - bytes), bytes);
        return samples;
    }

private:
    WAVEFORMATEX m_Format;
    CEvent m_Event;
    bool m_Warm = false;
    std::uint32_t m_Next = 0;     // where the next read begins
    std::vector<char> m_History; // the last ring's worth of bytes read
    // Declared last and therefore destroyed first, while the event and the format it was given
    // pointers to still exist.
    std::unique_ptr<ISoundCaptureBuffer> m_Buffer;
};

class SoundBackend : public ::testing::TestWithParam<BackendCase> {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests may use
    // m_System without checking it.
    void SetUp() override {
        if (!HavePrivatePulse())
            GTEST_SKIP() << kNoPulse;
        m_System = GetParam().make();
        ASSERT_TRUE(m_System) << "no sound system";
    }
    // Uses EXPECT and not ASSERT because the function returns a value. A device that is not listed
    // or does not open gives a null pointer, which the calling test has to check.
    std::unique_ptr<ISoundCapture> Capture(const char* description) {
        const auto id = FindDevice(*m_System, true, description);
        EXPECT_TRUE(id) << description << " is not listed";
        std::unique_ptr<ISoundCapture> capture;
        if (id) {
            EXPECT_EQ(m_System->CreateCapture(*id, capture), S_OK);
        }
        return capture;
    }
    std::unique_ptr<ISoundPlayback> Playback(const char* description) {
        const auto id = FindDevice(*m_System, false, description);
        EXPECT_TRUE(id) << description << " is not listed";
        std::unique_ptr<ISoundPlayback> playback;
        if (id) {
            EXPECT_EQ(m_System->CreatePlayback(*id, playback), S_OK);
        }
        return playback;
    }
    // Belongs to the fixture, so it outlives the captures, playbacks and buffers that a test body
    // holds as locals.
    std::unique_ptr<ISoundSystem> m_System;
};

TEST_P(SoundBackend, ListsTheDefaultFirstThenEveryDeviceWithItsIdentifier) {
    for (const bool capture : {true, false}) {
        HRESULT hr = E_FAIL;
        const std::vector<ListedDevice> devices = ListDevices(*m_System, capture, &hr);
        ASSERT_EQ(hr, S_OK);
        // At least the default entry and one real device. The checks below index the first entry
        // and start from the second, so this has to stop the test.
        ASSERT_GE(devices.size(), 2u);
        for (const ListedDevice& device : devices)
            std::printf("%s %s: %-9s %s\n", GetParam().name, capture ? "capture " : "playback",
                        device.id ? ("[" + *device.id + "]").c_str() : "(default)",
                        device.description.c_str());
        EXPECT_FALSE(devices[0].id);
        EXPECT_EQ(devices[0].description, capture ? GetParam().defaultCapture : GetParam().defaultPlayback);
        EXPECT_TRUE(
            std::all_of(devices.begin() + 1, devices.end(), [](const ListedDevice& d) { return d.id; }));
        std::vector<const char*> wanted = capture ? GetParam().alsoCapture : std::vector<const char*>{};
        wanted.push_back(capture ? GetParam().captureDevice : GetParam().playbackDevice);
        for (const char* description : wanted)
            EXPECT_TRUE(FindDevice(*m_System, capture, description)) << description;
    }
    std::unique_ptr<ISoundCapture> capture;
    // An unknown identifier has to be refused, not replaced by the default device, and the output
    // pointer must stay empty.
    EXPECT_EQ(m_System->CreateCapture("no such device", capture), DSERR_NODRIVER);
    EXPECT_FALSE(capture);
}

TEST_P(SoundBackend, PlaybackIntoTestSinkIsHeardOnItsMonitor) {
    auto capture = Capture(GetParam().captureDevice);
    auto playback = Playback(GetParam().playbackDevice);
    ASSERT_TRUE(capture && playback);
    HRESULT hr = E_FAIL;
    CaptureRing listener(*capture, PcmFormat(8000, 2, 16), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(listener.Buffer().Start(DSCBSTART_LOOPING), S_OK);
    // Capture is shown to work before any playback exists, so tones missing later point to the
    // playback side.
    ASSERT_EQ(listener.Wait(1), 1) << "the listener captured nothing";

    // Half a second of 1000 Hz left and 1500 Hz right at 48000 Hz: whole periods, so it loops
    // without a seam.
    const WAVEFORMATEX format = PcmFormat(48000, 2, 16);
    DSBUFFERDESC desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
    // 24000 frames of 4 bytes are 96000 bytes, which hold 500 periods of the left tone and 750 of
    // the right.
    desc.dwBufferBytes = 24000 * 4;
    desc.lpwfxFormat = &format;
    std::unique_ptr<ISoundBuffer> player;
    ASSERT_EQ(playback->CreateSoundBuffer(desc, player), S_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    ASSERT_EQ(player->Lock(0, desc.dwBufferBytes, &p1, &l1, &p2, &l2, 0), S_OK);
    // The loop below writes through p1 alone, so the whole buffer must come as a single piece.
    ASSERT_EQ(l1, desc.dwBufferBytes);
    auto* out = static_cast<std::int16_t*>(p1);
    for (int i = 0; i < 24000; ++i) {
        // Samples are interleaved, left at even and right at odd indices. The left tone has 48
        // frames to a period and first peaks at i = 12 with 16000, about half of full scale; the
        // right has 32 and peaks at i = 8.
        out[2 * i] = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
        out[2 * i + 1] =
            static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 1500 * i / 48000.0));
    }
    player->Unlock(p1, l1, p2, l2);
    CEvent played;
    ISoundNotify* notify = nullptr;
    ASSERT_EQ(player->QueryNotify(&notify), S_OK);
    // The last byte of each half of the 96000-byte buffer. They are set before Play because the
    // ring refuses a new list while it runs.
    const DSBPOSITIONNOTIFY halves[2] = {{47999, &played}, {95999, &played}};
    ASSERT_EQ(notify->SetNotificationPositions(2, halves), S_OK);
    ASSERT_EQ(player->SetCurrentPosition(0), S_OK);
    ASSERT_EQ(player->Play(0, 0, DSBPLAY_LOOPING), S_OK);

    EXPECT_EQ(WaitForAny({&played}, kFirstBlockMs), WAIT_OBJECT_0) << "no playback notification";
    // What is waited for is the tones on the monitor: on a loaded machine the server may start
    // the playback late or break it up, so the listener reads on (a bounded number of blocks)
    // until the last four blocks carry both tones, and that window is judged.
    constexpr int kWindow = 4;
    constexpr int kMaxBlocks = 40; // about 5 s of capture
    double left1000 = 0, left1500 = 0, right1000 = 0, right1500 = 0;
    for (int blocks = 1; blocks <= kMaxBlocks; ++blocks) {
        ASSERT_EQ(listener.Wait(1), 1);
        // The first three passes only read. From the fourth on, the window of 16384 bytes, 512 ms
        // at 8000 Hz, is measured after every block.
        if (blocks < kWindow)
            continue;
        const std::vector<std::int16_t> heard = listener.Last(kWindow);
        const std::size_t frames = heard.size() / 2;
        left1000 = TonePower(heard.data(), frames, 2, 0, 1000, 8000);
        left1500 = TonePower(heard.data(), frames, 2, 0, 1500, 8000);
        right1000 = TonePower(heard.data(), frames, 2, 1, 1000, 8000);
        right1500 = TonePower(heard.data(), frames, 2, 1, 1500, 8000);
        if (left1000 > 0.01 && right1500 > 0.01)
            break;
    }
    // The loop also ends when its blocks run out, so the levels are checked again here.
    EXPECT_GT(left1000, 0.01);
    EXPECT_GT(right1500, 0.01);
    // Each channel must carry its own tone at over 100 times the power of the other one: a
    // left1000 of 0.1 allows a left1500 just under 0.001. Swapped or mixed channels fail this even
    // when both tones are loud.
    EXPECT_GT(left1000, 100 * left1500);
    EXPECT_GT(right1500, 100 * right1000);

    std::uint32_t playPos = 0, writePos = 0;
    EXPECT_EQ(player->GetCurrentPosition(&playPos, &writePos), S_OK);
    EXPECT_EQ(player->Stop(), S_OK);
    EXPECT_EQ(listener.Buffer().Stop(), S_OK);
}

using CaptureCase = std::tuple<BackendCase, std::uint32_t>;

// The parameter is a pair of backend and rate, so this suite cannot use the SoundBackend fixture,
// and its test does the skip and the setup itself.
class SoundBackendCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(SoundBackendCapture, RingOfTheExactSizeNotifiesAndStops) {
    if (!HavePrivatePulse())
        GTEST_SKIP() << kNoPulse;
    const auto& [backend, rate] = GetParam();
    auto system = backend.make();
    ASSERT_TRUE(system);
    const auto id = FindDevice(*system, true, backend.captureDevice);
    ASSERT_TRUE(id);
    std::unique_ptr<ISoundCapture> capture;
    ASSERT_EQ(system->CreateCapture(*id, capture), S_OK);
    HRESULT hr = E_FAIL;
    CaptureRing ring(*capture, PcmFormat(rate, 2, 16), &hr);
    ASSERT_EQ(hr, S_OK);
    ISoundCaptureBuffer& buffer = ring.Buffer();
    ASSERT_EQ(buffer.Start(DSCBSTART_LOOPING), S_OK);
    // Seven notifications are two more than the ring has offsets, so capture must have wrapped and
    // signalled some offset a second time.
    ASSERT_EQ(ring.Wait(kBlocks + 2), static_cast<int>(kBlocks + 2)) << "notifications stopped";

    std::uint32_t capturePos = 0, readPos = 0;
    ASSERT_EQ(buffer.GetCurrentPosition(&capturePos, &readPos), S_OK);
    EXPECT_LT(readPos, kBlock * kBlocks);
    EXPECT_EQ(readPos % 4, 0u) << "positions fall on whole frames";
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    EXPECT_EQ(buffer.Lock(0, kBlock * kBlocks, &p1, &l1, &p2, &l2, 0), S_OK);
    EXPECT_EQ(l1, kBlock * kBlocks);
    // One byte more than the ring is refused, and so is the offset 20480 on the next line, since
    // the last valid one is 20479.
    EXPECT_EQ(buffer.Lock(0, kBlock * kBlocks + 1, &p1, &l1, &p2, &l2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer.Lock(kBlock * kBlocks, 1, &p1, &l1, &p2, &l2, 0), DSERR_INVALIDPARAM);
    // From 12288 there are 8192 bytes to the end of the ring, so a region of 12288 bytes splits
    // into two blocks there and one block at the start.
    ASSERT_EQ(buffer.Lock(3 * kBlock, 3 * kBlock, &p1, &l1, &p2, &l2, 0), S_OK);
    EXPECT_EQ(l1, 2 * kBlock);
    EXPECT_EQ(l2, kBlock);
    EXPECT_EQ(static_cast<char*>(p1) - 3 * kBlock, p2) << "the second piece starts the ring";
    buffer.Unlock(p1, l1, p2, l2);

    ASSERT_EQ(buffer.Stop(), S_OK);
    // Taken again after Stop, because the ring may have moved on since the earlier reading. This
    // is the value the witness check compares against.
    ASSERT_EQ(buffer.GetCurrentPosition(&capturePos, &readPos), S_OK);
    // A second ring on the same source shows the sound going on: while it takes two blocks, the
    // stopped ring, which has room for them, takes nothing.
    CaptureRing witness(*capture, PcmFormat(rate, 2, 16), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(witness.Buffer().Start(DSCBSTART_LOOPING), S_OK);
    ASSERT_EQ(witness.Wait(2), 2) << "the witness heard nothing";
    std::uint32_t after = 0;
    ASSERT_EQ(buffer.GetCurrentPosition(nullptr, &after), S_OK);
    EXPECT_EQ(after, readPos) << "capture went on after Stop";
    ASSERT_EQ(witness.Buffer().Stop(), S_OK);
    // And it starts again.
    ASSERT_EQ(buffer.Start(DSCBSTART_LOOPING), S_OK);
    // Wait first reads what was left in the ring at Stop, so the one notification it then waits
    // for has room to come.
    EXPECT_EQ(ring.Wait(1), 1);
}

struct RefusedFormat {
    const char* what;
    WAVEFORMATEX format;
};

std::vector<RefusedFormat> RefusedFormats() {
    WAVEFORMATEX floating = PcmFormat(8000, 2, 32);
    // Starts as a 32-bit PCM format and only the tag changes; 3 is the WAVE tag for IEEE float
    // samples. The other fields stay consistent, so the tag is the only reason to refuse it.
    floating.wFormatTag = 3;
    return {{"12 bits", PcmFormat(8000, 2, 12)},       {"float samples", floating},
            {"no channels", PcmFormat(8000, 0, 16)},   {"rate 0", PcmFormat(0, 2, 16)},
            {"rate 1 MHz", PcmFormat(1000000, 2, 16)}, {"64 channels", PcmFormat(8000, 64, 16)}};
}

TEST_P(SoundBackend, RefusesFormatsTheDeviceCannotDeliver) {
    auto capture = Capture(GetParam().captureDevice);
    auto playback = Playback(GetParam().playbackDevice);
    ASSERT_TRUE(capture && playback);
    DSBUFFERDESC primaryDesc;
    // The primary buffer is created without a size or format; it gets its format through
    // SetFormat, which makes it a third way to try each refused one.
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    std::unique_ptr<ISoundBuffer> primary;
    ASSERT_EQ(playback->CreateSoundBuffer(primaryDesc, primary), S_OK);
    for (const RefusedFormat& c : RefusedFormats()) {
        DSCBUFFERDESC desc;
        desc.dwBufferBytes = kBlock * kBlocks;
        desc.lpwfxFormat = &c.format;
        std::unique_ptr<ISoundCaptureBuffer> buffer;
        EXPECT_EQ(capture->CreateCaptureBuffer(desc, buffer), DSERR_BADFORMAT) << c.what;
        EXPECT_FALSE(buffer) << c.what;
        DSBUFFERDESC outDesc;
        outDesc.dwBufferBytes = kBlock * kBlocks;
        outDesc.lpwfxFormat = &c.format;
        std::unique_ptr<ISoundBuffer> out;
        EXPECT_EQ(playback->CreateSoundBuffer(outDesc, out), DSERR_BADFORMAT) << c.what;
        EXPECT_EQ(primary->SetFormat(c.format), DSERR_BADFORMAT) << c.what;
    }
    // Every rate of the dialog opens in 16-bit stereo.
    for (const std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u}) {
        const WAVEFORMATEX format = PcmFormat(rate, 2, 16);
        DSCBUFFERDESC desc;
        desc.dwBufferBytes = kBlock * kBlocks;
        desc.lpwfxFormat = &format;
        // Goes out of scope at the end of each pass, so only one capture ring is open at a time,
        // while the same primary buffer is switched from rate to rate.
        std::unique_ptr<ISoundCaptureBuffer> buffer;
        EXPECT_EQ(capture->CreateCaptureBuffer(desc, buffer), S_OK) << rate;
        EXPECT_EQ(primary->SetFormat(format), S_OK) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SoundBackend, ::testing::ValuesIn(Backends()), BackendName);
// Combine crosses every backend with both rates, so each backend runs the capture test at 8000 and
// at 48000 Hz.
INSTANTIATE_TEST_SUITE_P(Backends, SoundBackendCapture,
                         ::testing::Combine(::testing::ValuesIn(Backends()),
                                            ::testing::Values(8000u, 48000u)),
                         [](const ::testing::TestParamInfo<CaptureCase>& info) {
                             // The rate has to be in the name, as in pulse_8000, because the
                             // backend's name alone would occur twice and GoogleTest requires
                             // unique names.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
