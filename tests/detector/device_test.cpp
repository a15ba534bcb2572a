// The detector as a capture device on the in-process sound system: what an open does to the
// engine and the threshold, a failed open, and keys captured through the real capture thread.
#include "detector/DtmfMessages.h"
#include "detector/InGoerzel.h"
#include "platform/MessageQueue.h"
#include "platform/Trace.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "tests/support/DtmfSignal.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Runs the detector as a real capture device, with a simulated sound system in place of the
// hardware. The fixture installs that system and an error-box handler globally, and the detector
// posts into a message queue. The tests open the device, hand audio to the simulated ring buffer
// and, after Stop, read the queue. Magnitude messages carry a heap record in lParam, so whoever
// takes one out must free it, which is why the same function serves the queue and the reading
// loop.
void FreeRecord(const QueuedMessage& msg) {
    if (msg.message == WM_DTMF_MAGNITUDES) {
        delete reinterpret_cast<CMagnitudes*>(msg.lParam);
    }
}

class DetectorDevice : public ::testing::Test {
protected:
    void SetUp() override {
        SetSoundSystem(&m_Sim);
        SetErrorBoxHandler([this](const std::string& text, const std::string&) { m_Boxes.push_back(text); });
        ASSERT_GE(m_Detector->GetDeviceCount(), 1);
    }
    void TearDown() override {
        // The order matters: the detector goes while its sound system is still installed. The
        // handler captures this and the system pointer leads to a member, so both globals are
        // cleared before the fixture's members are destroyed.
        m_Detector.reset();
        SetErrorBoxHandler({});
        SetSoundSystem(nullptr);
    }

    CSimulatedSoundSystem m_Sim;
    CMessageQueue m_Queue{FreeRecord};
    // Declared after m_Queue because the detector is built with the queue's address.
    std::unique_ptr<CInGoerzel> m_Detector = std::make_unique<CInGoerzel>(&m_Queue);
    std::vector<std::string> m_Boxes;
};

TEST_F(DetectorDevice, EveryOpenRestoresTheTableThresholdAndRestartsTheBanks) {
    // 8000 comes back after 44100 to show that the threshold also falls again, from 390 to 12.
    const std::pair<std::uint32_t, double> cases[] = {{8000, 12.0}, {44100, 390.0}, {8000, 12.0}};
    for (const auto& [rate, threshold] : cases) {
        ASSERT_TRUE(m_Detector->SetWaveFormat(rate, 2, 16));
        m_Detector->SetThreshold(500.0);
        m_Detector->SetTwistDb(-6.0);
        ASSERT_TRUE(m_Detector->Start());
        EXPECT_EQ(m_Detector->GetThreshold(), threshold);
        // Integer steps, each cutting off the fraction: at 44100, 51 * 44100 / 1000 gives 2249,
        // and half of that 1124.
        EXPECT_EQ(m_Detector->GetBlockLen(), static_cast<std::int32_t>((51 * rate / 1000) / 2));
        // No audio has been produced yet, so the count is purely the head start of a fresh bank:
        // 68 of 204 at 8000.
        EXPECT_EQ(m_Detector->GetBank(1).m_Count, m_Detector->GetBlockLen() / 3);
        EXPECT_FALSE(m_Detector->SetWaveFormat(16000, 2, 16)); // not while running
        EXPECT_TRUE(m_Detector->Stop());
        EXPECT_DOUBLE_EQ(m_Detector->GetTwistDb(), -6.0); // kept across stop and start
    }
    EXPECT_TRUE(m_Boxes.empty());
}

TEST_F(DetectorDevice, AFailedOpenLeavesTheEngineAsItWas) {
    ASSERT_TRUE(m_Detector->SetWaveFormat(48000, 2, 16));
    m_Detector->SetThreshold(500.0);
    m_Sim.Fail("CreateCaptureBuffer", DSERR_BADFORMAT);
    EXPECT_FALSE(m_Detector->Start());
    EXPECT_EQ(m_Detector->GetState(), Stopped);
    EXPECT_EQ(m_Detector->GetThreshold(), 500.0);
    EXPECT_EQ(m_Detector->GetBlockLen(), 0);
    // The coefficient still belongs to 8000 Hz although the format now says 48000: the engine is
    // recomputed only by an open that succeeds.
    EXPECT_EQ(m_Detector->GetCoef(0), std::cos((6.283185307179586 * 697) / 8000.0) * 2);
    EXPECT_EQ(m_Boxes, std::vector<std::string>{"CreateCaptureBuffer"});
}

TEST_F(DetectorDevice, KeysCapturedThroughTheCaptureThreadArePostedInOrder) {
    ASSERT_TRUE(m_Detector->SetWaveFormat(16000, 2, 16));
    // Mode 2 hears the right channel alone, where the keys are placed.
    m_Detector->SetChannel(2);
    quavix::test::CSignal signal(16000);
    signal.Gap(20);
    for (char key : std::string("90#D")) {
        signal.Key(key, 60, {-12.0}, quavix::test::Placement::Right).Gap(60);
    }
    ASSERT_TRUE(m_Detector->Start());
    CSimulatedCaptureBuffer* ring = m_Sim.ActiveCapture();
    ASSERT_NE(ring, nullptr);
    // One notification block at a time, each handed over before the next is captured.
    int handed = m_Sim.Calls("Unlock");
    // A tail shorter than 4096 bytes is never produced. The signal has 8000 frames and seven
    // blocks take 7168, so the 832 left lie within the last 60 ms gap (960 frames).
    for (std::int32_t at = 0; at + 4096 <= signal.ByteCount(); at += 4096) {
        ASSERT_EQ(ring->Produce(signal.Bytes() + at, 4096), 4096U);
        ASSERT_TRUE(m_Sim.WaitForCalls("Unlock", ++handed, 5000));
    }
    EXPECT_TRUE(m_Detector->Stop());

    std::string keys;
    char last = 0;
    QueuedMessage msg;
    int records = 0;
    while (m_Queue.PeekMessage(msg)) {
        records += msg.message == WM_DTMF_MAGNITUDES ? 1 : 0;
        // A held key is posted again and again, so a run of equal keys counts once. Other messages
        // leave last alone and do not break a run, hence a test sequence without neighbouring
        // repeats.
        if (msg.message == WM_DTMF_KEY && static_cast<char>(msg.wParam) != last) {
            keys += static_cast<char>(msg.wParam);
        }
        last = msg.message == WM_DTMF_KEY ? static_cast<char>(msg.wParam) : last;
        FreeRecord(msg);
    }
    EXPECT_EQ(keys, "90#D");
    EXPECT_GT(records, 0);
}

} // namespace
