// The validating detector: presses posted with their frames, the engine's messages untouched
// whether validating or not, the validator restarted by each open.
#include "detector/DtmfMessages.h"
#include "detector/ValidatingDetector.h"
#include "platform/MessageQueue.h"
#include "platform/Trace.h"
#include "platform/sound/simulated/SimulatedSoundSystem.h"
#include "tests/detector/RecordingWnd.h"
#include "tests/support/DtmfSignal.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using quavix::test::CSignal;

// Takes the presses out of the posts (and frees them) and records everything else as
// CRecordingWnd does.
class CPressRecordingWnd : public CRecordingWnd {
public:
    // Accepting a post means taking over its record: the press is copied, deleted, and true
    // returned so that the sender does not free it as well. Keeping presses out of the base class
    // leaves m_Posts with the engine's messages only, which the comparison with a plain detector
    // needs.
    bool PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DTMF_PRESS) {
            auto* press = reinterpret_cast<CKeyPress*>(lParam);
            m_Presses.push_back(*press);
            delete press;
            return true;
        }
        return CRecordingWnd::PostMessage(message, wParam, lParam);
    }
    std::vector<CKeyPress> m_Presses;
};

// Key i starts at 40 + 140 * i ms, as each takes 70 ms of tone and 70 ms of pause. The noise seed
// is fixed, so two calls at one rate give the same samples.
CSignal Keys(std::uint32_t rate) {
    CSignal signal(rate, 7);
    signal.Noise(-50).Gap(40);
    for (char key : std::string("5#0D")) {
        signal.Key(key, 70, {-15.0}).Gap(70);
    }
    return signal;
}

// piece is in bytes and must be a multiple of 4, or a frame would be split between two calls; 1000
// bytes are 250 frames.
void FeedInPieces(CInGoerzel& detector, const CSignal& signal, std::int32_t piece = 4096) {
    for (std::int32_t at = 0; at < signal.ByteCount(); at += piece) {
        ASSERT_TRUE(detector.OnData(signal.Bytes() + at, std::min(piece, signal.ByteCount() - at)));
    }
}

TEST(ValidatingDetector, PostsEachPressOnceWithItsFrames) {
    const CSignal signal = Keys(16000);
    CPressRecordingWnd wnd;
    CValidatingDetector detector(&wnd);
    // Set only now because the detector needs the window's address first.
    wnd.m_Detector = &detector;
    // The format comes before both Prepare calls, which set up engine and validator for its rate.
    detector.SetWaveFormat(16000, 2, 16);
    detector.PrepareEngine();
    detector.PrepareValidator();
    detector.SetValidating(true);
    FeedInPieces(detector, signal);
    // The validator decides some frames behind its input, so the stream is closed before the
    // presses are counted.
    detector.FinishValidator();
    ASSERT_EQ(wnd.m_Presses.size(), 4U);
    const std::string keys = "5#0D";
    for (std::size_t i = 0; i < 4; ++i) {
        // 16 frames make a millisecond at 16000 Hz: the second key starts at 180 ms, frame 2880,
        // and ends at frame 4000. Both may be off by 4 ms, or 64 frames.
        const double start = (40 + 140.0 * static_cast<double>(i)) * 16;
        EXPECT_EQ(wnd.m_Presses[i].key, keys[i]);
        EXPECT_NEAR(static_cast<double>(wnd.m_Presses[i].startFrame), start, 16 * 4.0);
        EXPECT_NEAR(static_cast<double>(wnd.m_Presses[i].endFrame), start + 70 * 16, 16 * 4.0);
    }
}

// The engine's posts are the same, in order and content, with the validator on or off.
TEST(ValidatingDetector, TheEnginesMessagesStayExactlyAsTheDetectors) {
    const CSignal signal = Keys(8000);
    RecordedDetector plain(8000);
    // The same piece size as below, so both detectors get identical calls and any difference comes
    // from the validator.
    FeedInPieces(plain.detector, signal, 1000);
    for (bool validating : {false, true}) {
        CPressRecordingWnd wnd;
        CValidatingDetector detector(&wnd);
        wnd.m_Detector = &detector;
        detector.SetWaveFormat(8000, 2, 16);
        detector.PrepareEngine();
        detector.PrepareValidator();
        detector.SetValidating(validating);
        EXPECT_EQ(detector.IsValidating(), validating);
        FeedInPieces(detector, signal, 1000);
        detector.FinishValidator();
        EXPECT_TRUE(wnd.m_Posts == plain.wnd.m_Posts);
        EXPECT_EQ(wnd.m_Presses.size(), validating ? 4U : 0U);
        // Switched off, the validator is given no frames at all; switched on, it sees each frame
        // of the signal once.
        EXPECT_EQ(detector.Validator().GetFrameCount(), validating ? signal.FrameCount() : 0U);
    }
}

TEST(ValidatingDetector, ARefusedPressIsFreedBySender) {
    CRefusingWnd wnd;
    CValidatingDetector detector(&wnd);
    detector.SetWaveFormat(8000, 2, 16);
    detector.PrepareEngine();
    detector.PrepareValidator();
    // Without this no press would be posted, and the test would cover the engine's records only.
    detector.SetValidating(true);
    FeedInPieces(detector, Keys(8000));
    detector.FinishValidator();
    EXPECT_GT(wnd.m_Refused, 0); // the leak checker of the sanitizer build sees the rest
}

// Fits the release function for DTMF records to the signature the queue expects.
void FreePosted(const QueuedMessage& msg) {
    FreeDtmfMessageRecord(msg.message, msg.lParam);
}

// Every open restarts the validator for the new format's rate, forgetting the old stream.
TEST(ValidatingDetector, EachOpenRestartsTheValidatorAtTheFormatsRate) {
    CSimulatedSoundSystem sim;
    SetSoundSystem(&sim);
    SetErrorBoxHandler([](const std::string&, const std::string&) {});
    {
        // The inner scope ends the detector and then the queue while the simulated system is still
        // installed; the globals are reset only after that.
        CMessageQueue queue(FreePosted);
        CValidatingDetector detector(&queue);
        ASSERT_GE(detector.GetDeviceCount(), 1);
        // Set once, before the first open, and not repeated for the second rate.
        detector.SetValidating(true);
        for (std::uint32_t rate : {8000u, 48000u}) {
            ASSERT_TRUE(detector.SetWaveFormat(rate, 2, 16));
            // Gives the validator 100 old frames directly, so a count of 0 after Start proves a
            // restart and not just an unused validator.
            detector.Validator().TakeFrames(Keys(rate).Bytes(), 100, 0);
            ASSERT_TRUE(detector.Start());
            EXPECT_EQ(detector.Validator().GetFrameCount(), 0U);
            // The delay is constant in time, so in frames it grows with the rate: a new
            // validator's value serves as the one for 8000 Hz, and 48000 gives six times as many.
            // Multiplying before dividing keeps the integer result exact.
            EXPECT_EQ(detector.Validator().GetLatencyFrames(), CKeyValidator(nullptr).GetLatencyFrames() * rate / 8000);
            EXPECT_TRUE(detector.Stop());
        }
    }
    SetErrorBoxHandler({});
    SetSoundSystem(nullptr);
}

} // namespace
