// The ring shared by the PulseAudio and PortAudio backends: lock pieces, positions, wrap-around,
// notification offsets, one-pass rings, device loss, and a reader that falls a ring behind. No
// server needed.
#include "platform/sound/SoundRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint8_t> Ramp(std::size_t bytes, std::uint8_t first) {
    std::vector<std::uint8_t> data(bytes);
    std::iota(data.begin(), data.end(), first);
    return data;
}

struct LockCase {
    std::uint32_t offset, bytes;
    std::uint32_t l1, l2;
    bool second; // a second piece from the start of the ring
};

class RingLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(RingLock, SplitsAtTheEndOfTheRing) {
    const LockCase c = GetParam();
    CSoundRing ring(100, 0);
    void* p1 = nullptr;
    void* p2 = reinterpret_cast<void*>(1);
    std::uint32_t l1 = 7, l2 = 7;
    ASSERT_EQ(ring.Lock(c.offset, c.bytes, &p1, &l1, &p2, &l2), S_OK);
    void* start = nullptr;
    std::uint32_t whole = 0;
    ASSERT_EQ(ring.Lock(0, 100, &start, &whole, nullptr, nullptr), S_OK);
    EXPECT_EQ(p1, static_cast<std::uint8_t*>(start) + c.offset);
    EXPECT_EQ(l1, c.l1);
    EXPECT_EQ(l2, c.l2);
    EXPECT_EQ(p2, c.second ? start : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pieces, RingLock,
                         ::testing::Values(LockCase{0, 100, 100, 0, false}, LockCase{0, 1, 1, 0, false},
                                           LockCase{50, 50, 50, 0, false}, LockCase{90, 20, 10, 10, true},
                                           LockCase{99, 100, 1, 99, true}, LockCase{60, 41, 40, 1, true}));

TEST(RingLockRefusal, RejectsRegionsOutsideTheRing) {
    CSoundRing ring(100, 0);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0, l2 = 0;
    EXPECT_EQ(ring.Lock(100, 1, &p1, &l1, &p2, &l2), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.Lock(0, 0, &p1, &l1, &p2, &l2), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.Lock(0, 101, &p1, &l1, &p2, &l2), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.Lock(0, 10, nullptr, &l1, &p2, &l2), DSERR_INVALIDPARAM);
    // Without room for a second piece only the first is given.
    ASSERT_EQ(ring.Lock(90, 20, &p1, &l1, nullptr, nullptr), S_OK);
    EXPECT_EQ(l1, 10u);
}

TEST(RingProduce, WritesAroundTheRingAndAdvancesThePosition) {
    CSoundRing ring(10, 0);
    ring.SetRunning(true, true);
    const std::vector<std::uint8_t> data = Ramp(14, 1); // 1..14
    ring.Produce(data.data(), 4);
    EXPECT_EQ(ring.Position(), 4u);
    ring.Produce(data.data() + 4, 10); // 5..14 at 4..9 then 0..3
    EXPECT_EQ(ring.Position(), 4u);
    void* p1 = nullptr;
    std::uint32_t l1 = 0;
    ASSERT_EQ(ring.Lock(0, 10, &p1, &l1, nullptr, nullptr), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(p1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 10),
              (std::vector<std::uint8_t>{11, 12, 13, 14, 5, 6, 7, 8, 9, 10}));
    ring.Produce(nullptr, 3); // a hole in the stream: silence
    EXPECT_EQ(bytes[4], 0);
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 8);
    EXPECT_EQ(ring.Position(), 7u);
}

TEST(RingProduce, IgnoresDataWhileNotRunning) {
    CSoundRing ring(8, 0);
    const std::vector<std::uint8_t> data = Ramp(4, 1);
    ring.Produce(data.data(), 4);
    EXPECT_EQ(ring.Position(), 0u);
    ring.SetRunning(true, true);
    ring.Produce(data.data(), 4);
    ring.SetRunning(false, true);
    ring.Produce(data.data(), 4);
    EXPECT_EQ(ring.Position(), 4u);
}

TEST(RingProduce, OnePassStopsAtTheEnd) {
    CSoundRing ring(8, 0);
    ring.SetRunning(true, false);
    const std::vector<std::uint8_t> data = Ramp(12, 1);
    ring.Produce(data.data(), 12);
    EXPECT_FALSE(ring.Running());
    EXPECT_EQ(ring.Position(), 0u);
    void* p1 = nullptr;
    std::uint32_t l1 = 0;
    ASSERT_EQ(ring.Lock(0, 8, &p1, &l1, nullptr, nullptr), S_OK);
    EXPECT_EQ(static_cast<const std::uint8_t*>(p1)[0], 1); // not overwritten by bytes 9..12
}

// Offsets 4, 9, 14 and 19 of a 20-byte ring, each with its own event; each row writes a chunk
// from where the previous row ended and names the offsets that chunk passes.
struct NotifyCase {
    std::uint32_t chunk;
    std::vector<int> signalled; // indices into {4, 9, 14, 19}
};

class RingNotify : public ::testing::TestWithParam<std::vector<NotifyCase>> {};

TEST_P(RingNotify, SignalsEachOffsetThatTheChunkPasses) {
    CSoundRing ring(20, 0);
    CEvent events[4];
    DSBPOSITIONNOTIFY positions[4] = {{4, &events[0]}, {9, &events[1]}, {14, &events[2]}, {19, &events[3]}};
    ASSERT_EQ(ring.SetNotificationPositions(4, positions), S_OK);
    ring.SetRunning(true, true);
    std::vector<std::uint8_t> data(100, 1);
    int row = 0;
    for (const NotifyCase& c : GetParam()) {
        ring.Produce(data.data(), c.chunk);
        for (int i = 0; i < 4; ++i) {
            const bool expected = std::find(c.signalled.begin(), c.signalled.end(), i) != c.signalled.end();
            EXPECT_EQ(events[i].IsSet(), expected) << "row " << row << " offset " << positions[i].dwOffset;
            events[i].Reset();
        }
        ++row;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, RingNotify,
                         ::testing::Values(
                             // Byte by byte up to the first offset: only the byte at the offset signals.
                             std::vector<NotifyCase>{{4, {}}, {1, {0}}, {1, {}}},
                             // One block per chunk, exactly like a device reading its notification blocks.
                             std::vector<NotifyCase>{{5, {0}}, {5, {1}}, {5, {2}}, {5, {3}}, {5, {0}}},
                             // A chunk across the end of the ring passes the last offset and the first.
                             std::vector<NotifyCase>{{12, {0, 1}}, {13, {2, 3, 0}}},
                             // A chunk longer than the ring passes every offset.
                             std::vector<NotifyCase>{{3, {}}, {45, {0, 1, 2, 3}}}));

TEST(RingNotifyPositions, RefusesBadListsAndKeepsTheOldOne) {
    CSoundRing ring(20, 0);
    CEvent event;
    DSBPOSITIONNOTIFY good[1] = {{19, &event}};
    ASSERT_EQ(ring.SetNotificationPositions(1, good), S_OK);
    DSBPOSITIONNOTIFY pastEnd[1] = {{20, &event}};
    DSBPOSITIONNOTIFY noEvent[1] = {{3, nullptr}};
    std::vector<DSBPOSITIONNOTIFY> tooMany(41, DSBPOSITIONNOTIFY{0, &event});
    EXPECT_EQ(ring.SetNotificationPositions(1, pastEnd), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.SetNotificationPositions(1, noEvent), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.SetNotificationPositions(41, tooMany.data()), DSERR_INVALIDPARAM);
    EXPECT_EQ(ring.SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);
    ring.SetRunning(true, true);
    EXPECT_EQ(ring.SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL);
    std::vector<std::uint8_t> data(20, 1);
    ring.Produce(data.data(), 20);
    EXPECT_TRUE(event.IsSet());
}

TEST(RingConsume, PlaysFromThePositionAndSilenceWhileStopped) {
    CSoundRing ring(10, 0x80); // 8-bit silence
    void* p1 = nullptr;
    std::uint32_t l1 = 0;
    ASSERT_EQ(ring.Lock(0, 10, &p1, &l1, nullptr, nullptr), S_OK);
    const std::vector<std::uint8_t> ramp = Ramp(10, 0);
    std::copy(ramp.begin(), ramp.end(), static_cast<std::uint8_t*>(p1));
    ring.Unlock();

    std::vector<std::uint8_t> out(6, 0xFF);
    ring.Consume(out.data(), out.size());
    EXPECT_EQ(out, std::vector<std::uint8_t>(6, 0x80));
    EXPECT_EQ(ring.Position(), 0u);

    ASSERT_EQ(ring.SetPosition(7), S_OK);
    EXPECT_EQ(ring.Position(), 7u); // before the audio thread has taken it up
    EXPECT_EQ(ring.SetPosition(10), DSERR_INVALIDPARAM);
    ring.SetRunning(true, true);
    ring.Consume(out.data(), out.size());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 8, 9, 0, 1, 2}));
    EXPECT_EQ(ring.Position(), 3u);

    ring.SetRunning(true, false); // one pass: the end of the ring, then silence
    ring.Consume(out.data(), out.size());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{3, 4, 5, 6, 7, 8}));
    ring.Consume(out.data(), out.size());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 0x80, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_FALSE(ring.Running());
}

TEST(RingLoss, StopsAndWakesEveryWaiter) {
    CSoundRing ring(20, 0);
    CEvent first, second;
    DSBPOSITIONNOTIFY positions[2] = {{9, &first}, {19, &second}};
    ASSERT_EQ(ring.SetNotificationPositions(2, positions), S_OK);
    ring.SetRunning(true, true);
    ring.MarkLost();
    EXPECT_TRUE(ring.Lost());
    EXPECT_FALSE(ring.Running());
    EXPECT_TRUE(first.IsSet());
    EXPECT_TRUE(second.IsSet());
}

// A ring that keeps unread bytes (40 bytes, 4-byte frames): each row produces or reads (locks
// and unlocks from the read point) so many bytes; a production names the bytes it may write and
// the overrun episodes counted after it. What is read is always what was kept, in order.
struct OverrunStep {
    char action; // 'p' produce, 'r' read
    std::uint32_t bytes;
    std::uint32_t taken = 0;    // produce: bytes written
    std::uint32_t overruns = 0; // produce: episodes so far
};

struct OverrunCase {
    const char* name;
    std::vector<OverrunStep> steps;
};

void PrintTo(const OverrunCase& c, std::ostream* os) {
    *os << c.name;
}

class RingKeepUnread : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(RingKeepUnread, KeepsUnreadBytesDropsWholeFramesAndCountsEachEpisode) {
    CSoundRing ring(40, 0, RingOverrun::KeepUnread, 4);
    ring.SetRunning(true, true);
    std::uint8_t next = 1;          // the stream's next byte value
    std::deque<std::uint8_t> kept;  // bytes written and not yet read
    std::uint32_t readOffset = 0;
    std::uint64_t dropped = 0;
    int row = 0;
    for (const OverrunStep& step : GetParam().steps) {
        SCOPED_TRACE(row++);
        if (step.action == 'p') {
            const std::vector<std::uint8_t> chunk = Ramp(step.bytes, next);
            next = static_cast<std::uint8_t>(next + step.bytes);
            EXPECT_EQ(ring.Produce(chunk.data(), chunk.size()), step.taken);
            kept.insert(kept.end(), chunk.begin(), chunk.begin() + step.taken);
            dropped += step.bytes - step.taken;
            EXPECT_EQ(ring.Overruns(), step.overruns);
            EXPECT_EQ(ring.OverrunBytes(), dropped);
            continue;
        }
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(ring.Lock(readOffset, step.bytes, &p1, &l1, &p2, &l2), S_OK);
        std::vector<std::uint8_t> got(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + l1);
        got.insert(got.end(), static_cast<std::uint8_t*>(p2), static_cast<std::uint8_t*>(p2) + l2);
        ring.Unlock();
        ASSERT_GE(kept.size(), step.bytes);
        EXPECT_EQ(got, std::vector<std::uint8_t>(kept.begin(), kept.begin() + step.bytes));
        kept.erase(kept.begin(), kept.begin() + step.bytes);
        readOffset = (readOffset + step.bytes) % 40;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RingKeepUnread,
    ::testing::Values(
        // Fills to one frame short of the whole ring (a full ring would read as empty), drops the
        // rest; the episode lasts until a chunk fits whole again; the next drop is a new one.
        OverrunCase{"FillsToAFrameShortThenDrops",
                    {{'p', 40, 36, 1}, {'p', 8, 0, 1}, {'r', 8}, {'p', 8, 8, 1}, {'p', 4, 0, 2}, {'r', 36}}},
        // Room for part of a chunk: the whole frames that fit are written, the rest dropped.
        OverrunCase{"KeepsTheFramesThatFit", {{'p', 28, 28, 0}, {'p', 12, 8, 1}, {'r', 36}, {'p', 12, 12, 1}}},
        // A reader that keeps up, across the end of the ring, never loses a byte.
        OverrunCase{"AReaderThatKeepsUpLosesNothing",
                    {{'p', 20, 20, 0}, {'r', 20}, {'p', 36, 36, 0}, {'r', 36}, {'p', 36, 36, 0}, {'r', 16},
                     {'p', 16, 16, 0}, {'r', 36}}}),
    [](const ::testing::TestParamInfo<OverrunCase>& info) { return std::string(info.param.name); });

// The audio thread produces frames numbered 0, 1, 2, ... while the client reads; now and then
// the client stalls, holding its lock, until the producer has tried to write two rings past it.
// The client never sees a torn or reordered frame (and the race detector sees no race), and the
// frames missing from what it read are exactly the ones counted as dropped.
TEST(RingKeepUnreadLive, AStalledReaderGetsWholeFramesInOrderAndTheGapIsCounted) {
    constexpr std::uint32_t kFrames = 64;
    constexpr std::uint32_t kChunkFrames = 8;
    constexpr std::uint32_t kTotalFrames = 40000;
    CSoundRing ring(kFrames * 4, 0, RingOverrun::KeepUnread, 4);
    ring.SetRunning(true, true);
    std::atomic<std::uint32_t> offered{0}; // frames the producer has tried to write
    std::thread producer([&] {
        std::uint32_t chunk[kChunkFrames];
        for (std::uint32_t frame = 0; frame < kTotalFrames; frame += kChunkFrames) {
            for (std::uint32_t i = 0; i < kChunkFrames; ++i)
                chunk[i] = frame + i;
            ring.Produce(chunk, sizeof chunk);
            offered.store(frame + kChunkFrames, std::memory_order_release);
            std::this_thread::yield();
        }
    });
    std::uint32_t readOffset = 0;
    std::uint64_t framesRead = 0;
    std::int64_t last = -1;
    int stalls = 0;
    bool ordered = true;
    while (offered.load(std::memory_order_acquire) < kTotalFrames || ring.Position() != readOffset) {
        const std::uint32_t position = ring.Position();
        const std::uint32_t bytes = (position + kFrames * 4 - readOffset) % (kFrames * 4);
        if (bytes == 0) {
            std::this_thread::yield();
            continue;
        }
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(ring.Lock(readOffset, bytes, &p1, &l1, &p2, &l2), S_OK);
        // Every 50th read stalls with the region locked past two rings of the producer's.
        if (++stalls % 50 == 0) {
            const std::uint32_t until = std::min(offered.load() + 2 * kFrames, kTotalFrames);
            while (offered.load(std::memory_order_acquire) < until)
                std::this_thread::yield();
        }
        std::vector<std::uint32_t> frames(bytes / 4);
        std::memcpy(frames.data(), p1, l1);
        if (p2 != nullptr)
            std::memcpy(reinterpret_cast<std::uint8_t*>(frames.data()) + l1, p2, l2);
        ring.Unlock();
        for (std::uint32_t f : frames) {
            ordered = ordered && static_cast<std::int64_t>(f) > last && f < kTotalFrames;
            last = f;
        }
        framesRead += frames.size();
        readOffset = position;
    }
    producer.join();
    EXPECT_TRUE(ordered) << "a frame came torn, twice or out of order";
    EXPECT_GT(ring.Overruns(), 0u) << "the reader never fell behind";
    EXPECT_EQ(framesRead + ring.OverrunBytes() / 4, kTotalFrames);
}

} // namespace
