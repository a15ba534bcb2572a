// The playback device's ring: block arithmetic, the prefill, refills up to the play position
// (looping file reads, wrapping regions), and what a refill does outside Running.
#include "playback_test_fixture.h"

#include <cctype>
#include <cstring>
#include <random>

namespace playback_test {
namespace {

struct RingCase {
    const char* what;
    WAVEFORMATEX format;
    std::int32_t notifyLen;
    std::int32_t storedNotifyLen; // after ChangeSettings
    std::int32_t outNotifyLen;
    std::uint32_t timeout;
};

class RingArithmetic : public PlaybackFixture, public ::testing::WithParamInterface<RingCase> {};

// The device takes the file's format, cuts its blocks to whole frames, places a notification
// at the last byte of each block and waits two block durations between refills.
TEST_P(RingArithmetic, FollowsTheFileFormat) {
    const RingCase& c = GetParam();
    const std::string file = WriteWave("ring.wav", c.format, Pattern(30000 - 30000 % c.format.nBlockAlign));
    RecordingPlayer& player = MakePlayer(file, c.notifyLen);
    EXPECT_EQ(player.GetSettings().m_NotifyLen, c.storedNotifyLen);
    // Let the worker set its own start value first, so that the open's value is the one kept.
    player.m_AfterCreateWorkThread = [] {
        RecordingPlayer::LastNotifyTime().store(0xFFFFFFFFu);
        ASSERT_TRUE(WaitUntil([] { return RecordingPlayer::LastNotifyTime().load() != 0xFFFFFFFFu; }));
    };
    ASSERT_TRUE(player.Start());

    const std::uint32_t size = static_cast<std::uint32_t>(c.outNotifyLen) * 5;
    EXPECT_EQ(player.OutNotifyLen(), c.outNotifyLen);
    EXPECT_EQ(player.OutBufferSize(), size);
    EXPECT_EQ(player.WaitTimeout(), c.timeout);
    for (int i = 0; i < CDirectSoundOut::kMaxNotifyPositions; ++i) {
        const DSBPOSITIONNOTIFY& n = player.NotifyPositions()[i];
        EXPECT_EQ(n.dwOffset, i < 5 ? static_cast<std::uint32_t>((i + 1) * c.outNotifyLen - 1) : 0u) << i;
        EXPECT_EQ(n.hEventNotify, i < 5 ? &player.NotifyEvent() : nullptr) << i;
    }
    const WAVEFORMATEX played = Speaker().Format();
    EXPECT_EQ(std::memcmp(&played, &c.format, 16), 0);
    EXPECT_EQ(played.cbSize, 0);
    EXPECT_EQ(std::memcmp(&player.GetFormat(), &c.format, 16), 0);
    EXPECT_EQ(Speaker().Size(), size);
    EXPECT_EQ(Speaker().Flags(), 0x00018100u);
    EXPECT_TRUE(Speaker().Looping());
    char line[160];
    std::snprintf(line, sizeof(line),
                  "directsound: OpenOut m_OutBufferSize %u m_OutNotifyLen %d m_OutBuffs 5 dwLength %u\n",
                  size, c.outNotifyLen, size);
    EXPECT_TRUE(Traced(line)) << line;
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RingArithmetic,
    ::testing::Values(RingCase{"44100 Hz 16-bit stereo", Pcm(44100, 2, 16), 4096, 4096, 4096, 46},
                      RingCase{"8000 Hz 16-bit stereo", Pcm(8000, 2, 16), 4096, 4096, 4096, 256},
                      RingCase{"8-bit mono", Pcm(22050, 1, 8), 4098, 4096, 4096, 2 * 185},
                      RingCase{"24-bit stereo", Pcm(48000, 2, 24), 4098, 4096, 4092, 2 * 14}),
    [](const auto& info) {
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

struct PrefillCase {
    const char* what;
    WAVEFORMATEX format;
    std::uint32_t fileBytes;
    std::uint8_t silence;
};

class Prefill : public PlaybackFixture, public ::testing::WithParamInterface<PrefillCase> {};

// The prefill reads the file with its loop flag: the file's data, then from its start again,
// then silence when even that does not fill the ring.
TEST_P(Prefill, HoldsTheFileLoopedThenSilence) {
    const PrefillCase& c = GetParam();
    const auto data = Pattern(c.fileBytes);
    RecordingPlayer& player = MakePlayer(WriteWave("prefill.wav", c.format, data));
    ASSERT_TRUE(player.Start());
    const std::uint32_t ring = player.OutBufferSize();
    ASSERT_EQ(ring, 20480u);

    const auto heard = Hear(ring);
    std::vector<std::uint8_t> expected = data;
    expected.insert(expected.end(), data.begin(), data.end());
    if (expected.size() > ring) {
        expected = Cyclic(data, 0, ring);
    }
    expected.resize(ring, c.silence);
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(player.Calls().empty()); // the prefill is not handed to OnData
}

INSTANTIATE_TEST_SUITE_P(Files, Prefill,
                         ::testing::Values(PrefillCase{"ShortFile16", Pcm(44100, 2, 16), 6000, 0x00},
                                           PrefillCase{"ShortFile8", Pcm(8000, 1, 8), 6000, 0x80},
                                           PrefillCase{"LongFile", Pcm(44100, 2, 16), 15004, 0x00}),
                         [](const auto& info) { return std::string(info.param.what); });

// A refill covers exactly what was played since the last one; a range that passes the ring's
// end comes as two regions, the file's bytes running on seamlessly across them.
TEST_F(PlaybackFixture, RefillWrapsTheRingEndInTwoRegions) {
    const auto data = Pattern(30000);
    RecordingPlayer& player = MakePlayer(WriteWave("wrap.wav", Pcm(44100, 2, 16), data));
    ASSERT_TRUE(player.Start());

    Hear(16384);
    ASSERT_TRUE(WaitForRefill());
    auto calls = player.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, 0u);
    EXPECT_EQ(calls[0].bytes, Cyclic(data, 20480, 16384));

    Hear(8192); // the play position goes round to 4096
    ASSERT_TRUE(WaitForRefill());
    calls = player.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].offset, 16384u);
    EXPECT_EQ(calls[1].bytes, Cyclic(data, 20480 + 16384, 4096));
    EXPECT_EQ(calls[2].offset, 0u);
    EXPECT_EQ(calls[2].bytes, Cyclic(data, 20480 + 16384 + 4096, 4096));
    EXPECT_EQ(player.NextWriteOffset(), 4096u);
    EXPECT_EQ(Speaker().OutstandingLocks(), 0);
}

// A refill at the play position has nothing to do: it says so in the trace and changes nothing.
TEST_F(PlaybackFixture, RefillAtThePlayPositionTracesLockSizeZero) {
    RecordingPlayer& player = MakePlayer(WriteWave("zero.wav", Pcm(44100, 2, 16), Pattern(8000)));
    ASSERT_TRUE(player.Start());
    const int before = TracesContaining("LockSize == 0\n");
    const int locks = m_Sim.Calls("Lock");
    EXPECT_EQ(player.Notify(), S_FALSE);
    EXPECT_GT(TracesContaining("LockSize == 0\n"), before);
    EXPECT_EQ(TracesContaining("directsound: NotifyEvent deltaTime "), TracesContaining("LockSize == 0\n"));
    EXPECT_EQ(m_Sim.Calls("Lock"), locks);
    EXPECT_TRUE(player.Calls().empty());
    EXPECT_EQ(player.NextWriteOffset(), 0u);
}

// A notification between the start of the buffer and the Running state does nothing; the next
// refill in Running makes up for everything played meanwhile.
TEST_F(PlaybackFixture, NotificationBeforeRunningDoesNothing) {
    const auto data = Pattern(30000);
    RecordingPlayer& player = MakePlayer(WriteWave("early.wav", Pcm(44100, 2, 16), data));
    HRESULT early = E_FAIL;
    player.m_AfterStartBuffer = [&] {
        Hear(8192);
        early = player.Notify();
    };
    ASSERT_TRUE(player.Start());
    EXPECT_EQ(early, S_FALSE);
    ASSERT_TRUE(WaitForRefill());
    const auto calls = player.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, 0u);
    EXPECT_EQ(calls[0].bytes, Cyclic(data, 20480, 8192));
}

// Without a file the stream is what OnData makes of silence: the prefill is silence, and each
// refilled region sounds as OnData left it.
TEST_F(PlaybackFixture, WithoutAFileOnDataMakesTheSound) {
    RecordingPlayer& player = MakePlayer("");
    player.m_Fill = 0xAB;
    ASSERT_TRUE(player.Start());
    EXPECT_FALSE(player.HasFile());
    EXPECT_EQ(player.OutBufferSize(), 20480u); // the device's own format: 44100 Hz stereo 16-bit

    EXPECT_EQ(Hear(8192), std::vector<std::uint8_t>(8192, 0x00));
    ASSERT_TRUE(WaitForRefill());
    const auto calls = player.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, std::vector<std::uint8_t>(8192, 0x00)); // OnData is given silence
    EXPECT_EQ(Hear(12288), std::vector<std::uint8_t>(12288, 0x00));
    ASSERT_TRUE(WaitForRefill());
    EXPECT_EQ(Hear(8192), std::vector<std::uint8_t>(8192, 0xAB));
}

// Over a long run every byte of the file reaches the speaker once per lap, in order, looping
// without a gap, whatever the sizes in which the speaker takes them.
TEST_F(PlaybackFixture, LongRunPlaysEveryByteInOrder) {
    const auto data = Pattern(15004); // not a multiple of the ring, nor of a block
    RecordingPlayer& player = MakePlayer(WriteWave("long.wav", Pcm(44100, 2, 16), data));
    ASSERT_TRUE(player.Start());
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> frames(1024, 5119); // 4096 to 20476 bytes
    std::uint64_t heard = 0;
    while (heard < 2'000'000) {
        const std::uint32_t count = frames(random) * 4;
        const auto bytes = Hear(count);
        ASSERT_EQ(bytes, Cyclic(data, heard, count)) << "after " << heard << " bytes";
        heard += count;
        ASSERT_TRUE(WaitForRefill()) << "after " << heard << " bytes";
    }
    EXPECT_EQ(m_Sim.Consumed(), heard);
    EXPECT_EQ(Speaker().OutstandingLocks(), 0);
}

} // namespace
} // namespace playback_test
