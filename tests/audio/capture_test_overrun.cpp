// A capture thread that falls more than a ring behind, on a ring that keeps unread bytes (as the
// PulseAudio and PortAudio rings do): the producer writes around the block the stalled thread is
// reading instead of over it, drops what does not fit, and the ring counts and traces it once;
// the device then reads whole data in order, with the one gap where the bytes were dropped.
#include "capture_test_fixture.h"

namespace capture_test {
namespace {

// A recording device whose first hand-over stalls, with the device mutex held and its ring
// region locked, until the test lets it go.
class StallingCapture : public RecordingCapture {
public:
    using RecordingCapture::RecordingCapture;
    ~StallingCapture() override {
        Release();
        Stop();
    }

    bool OnData(const void* data, std::int32_t bytes) override {
        if (!m_Stalled.exchange(true)) {
            m_InStall.Set();
            WaitForAny({&m_Go}, INFINITE);
        }
        return RecordingCapture::OnData(data, bytes);
    }
    bool WaitUntilStalled() { return WaitForAny({&m_InStall}, 10000) == WAIT_OBJECT_0; }
    void Release() { m_Go.Set(); }

private:
    std::atomic<bool> m_Stalled{false};
    CEvent m_InStall{true, false};
    CEvent m_Go{true, false};
};

class CaptureOverrun : public CaptureFixture {
protected:
    // The next count stream bytes offered to the ring, whether or not it takes them.
    std::uint32_t Offer(std::uint32_t count) {
        const auto bytes = Pattern(m_Offered, count);
        m_Offered += count;
        return m_Sim.ActiveCapture()->Produce(bytes.data(), count);
    }
    std::uint64_t m_Offered = 0;
};

std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& calls) {
    std::vector<std::uint8_t> all;
    for (const auto& call : calls) {
        all.insert(all.end(), call.begin(), call.end());
    }
    return all;
}

TEST_F(CaptureOverrun, AThreadStalledPastAFullRingReadsWholeDataAndTheGapIsCountedOnce) {
    m_Sim.SetKeepUnread(true);
    auto owned = std::make_unique<StallingCapture>(&m_Owner);
    StallingCapture& device = *owned;
    m_Device = std::move(owned);
    device.GetDeviceCount();
    ASSERT_TRUE(device.SetWaveFormat(8000, 2, 16)); // a ring of 5 blocks of 4096 bytes
    ASSERT_TRUE(device.Start());
    CSimulatedCaptureBuffer* ring = m_Sim.ActiveCapture();
    ASSERT_NE(ring, nullptr);

    ASSERT_EQ(Offer(4096), 4096u);
    ASSERT_TRUE(device.WaitUntilStalled()) << "the capture thread never began its hand-over";
    // Six more blocks while block 0 is being read: more than the ring holds. Three blocks and
    // all but the last frame of the fourth fit (one frame always stays free); the rest is dropped.
    std::uint32_t taken = 0;
    for (int i = 0; i < 6; ++i) {
        taken += Offer(4096);
    }
    EXPECT_EQ(taken, 4 * 4096u - 4);
    EXPECT_EQ(ring->Overruns(), 1u);
    EXPECT_EQ(ring->OverrunBytes(), 6 * 4096u - taken);

    device.Release();
    ASSERT_TRUE(device.WaitForBytes(4 * 4096)); // block 0, then the three whole blocks behind it
    EXPECT_EQ(Offer(2 * 4096), 2 * 4096u);      // fits whole again: the episode is over
    ASSERT_TRUE(device.WaitForBytes(6 * 4096));

    // In order and untorn: the stream up to where the ring was full, then from the first
    // offer after the gap.
    std::vector<std::uint8_t> expected = Pattern(0, 5 * 4096 - 4);
    const std::vector<std::uint8_t> after = Pattern(7 * 4096, 4096 + 4);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(Joined(device.Calls()), expected);
    EXPECT_EQ(ring->Overruns(), 1u);
    EXPECT_EQ(TracesContaining("soundring: Capture ring overrun"), 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(device.IsDeviceLost());
    EXPECT_EQ(device.GetState(), Running);
}

} // namespace
} // namespace capture_test
