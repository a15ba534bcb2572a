// The ring shared by the PulseAudio and PortAudio backends: lock pieces, positions, wrap-around,
// notification offsets, one-pass rings and device loss. No server needed.
#include "platform/sound/SoundRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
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

} // namespace
