// The device base's plain values: state requests, formats, settings, the device list, state
// texts and the device exceptions.
#include "wave_device_test_device.h"

#include <gtest/gtest.h>

namespace {

using namespace wave_device_test;

CMessageQueue g_Owner;

// The same numbers serve as states and as requests, but as requests 1 and 2 are the commands stop
// and start. An empty steps list means that the request ran no device step at all.
struct RequestCase {
    int from; // brought about first: 2 starts, anything else is stored
    int request;
    int state;
    std::vector<std::string> steps; // steps of the request alone
};

// The lists are compared in order, so they also fix that the worker exists before the device is
// opened and that the buffer starts last.
const std::vector<std::string> kStartSteps{"CreateWorkThread", "OpenDevice", "StartBuffer"};
// A close takes the same two steps from Running, from Failed and from a stored Openning: the
// buffer stops before the worker is ended.
const std::vector<std::string> kCloseSteps{"StopBuffer", "TerminateWorkThread"};

// Start does nothing on Failed; a Stop brings the device back to Stopped first, with the full
// close even though nothing was opened. Traced for {Openning, 1}: 3 is stored, the steps are
// cleared, then 1 runs StopBuffer and TerminateWorkThread and the state ends as Stopped.
const RequestCase kRequestCases[] = {
    {Stopped, 5, Failed, {}}, // 5 is taken as 0
    {Stopped, 0, Failed, {}},
    {Stopped, 3, Openning, {}}, // stored without opening anything
    {Stopped, 4, Stopping, {}},
    {Stopped, 9, 9, {}},       // any other code is stored as it is
    {Stopped, 1, Stopped, {}}, // Stop on Stopped does nothing
    {Stopped, 2, Running, kStartSteps},
    {Running, 1, Stopped, kCloseSteps},
    {Running, 2, Running, {}}, // Start while Running is refused
    {Failed, 2, Failed, {}},
    {Failed, 1, Stopped, kCloseSteps},
    {Openning, 1, Stopped, kCloseSteps},
};

TEST(WaveDeviceRequest, CodesStartStopOrAreStored) {
    for (const auto& c : kRequestCases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.request));
        CTestDevice device(&g_Owner);
        // A Stopped row sends 1 to a new device, which is a Stop on Stopped and leaves it as it
        // was.
        device.RequestState(c.from == Running ? 2 : c.from);
        // Without this the three start steps of a Running row would be counted as steps of the
        // request under test.
        device.m_Steps.clear();
        CWaveDevice::RequestState(&device, c.request);
        EXPECT_EQ(device.GetState(), c.state);
        EXPECT_EQ(CWaveDevice::GetState(&device), c.state);
        EXPECT_EQ(device.StepNames(), c.steps);
    }
}

TEST(WaveDeviceRequest, NoDeviceIsFailedAndIgnoresRequests) {
    EXPECT_EQ(CWaveDevice::GetState(nullptr), Failed);
    // Nothing can be asserted here: both calls only have to return without using the null device.
    CWaveDevice::RequestState(nullptr, 2);
    CWaveDevice::RequestState(nullptr, 1);
}

TEST(WaveDeviceStateText, EveryCodeHasItsText) {
    // The codes outside 0 to 4 share one text. That includes 5, although a request of 5 is stored
    // as 0 and so reads Failed.
    const std::pair<int, const char*> cases[] = {
        {0, "Failed"},   {1, "Stopped"}, {2, "Running"}, {3, "Openning"},
        {4, "Stopping"}, {5, "None"},    {-1, "None"},   {100, "None"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(StateText(code), text) << code;
    }
}

struct FormatCase {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint16_t bits;
    std::uint16_t blockAlign;
    std::uint32_t bytesPerSecond;
};

TEST(PcmFormat, SetDerivesAlignmentAndByteRate) {
    // Bits are divided by 8 before the channels are multiplied in: 12 bits give 1 byte, so 2
    // channels make 2 bytes, not 3, and 44100 * 2 = 88200. With 32768 channels of 2 bytes the
    // product 65536 wraps to 0 in 16 bits, and the byte rate, built on the wrapped alignment, is 0
    // too.
    const FormatCase cases[] = {
        {8000, 2, 16, 4, 32000},    {22050, 2, 16, 4, 88200},
        {48000, 1, 8, 1, 48000},    {44100, 2, 12, 2, 88200}, // the division truncates
        {44100, 6, 24, 18, 793800}, {8000, 2, 4, 0, 0},       // below 8 bits: no whole byte per sample
        {8000, 32768, 16, 0, 0},                              // the alignment is kept to 16 bits
    };
    for (const auto& c : cases) {
        CPcmFormat f;
        f.Set(c.rate, c.channels, c.bits);
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nBlockAlign, c.blockAlign) << c.rate << "/" << c.channels << "/" << c.bits;
        EXPECT_EQ(f.nAvgBytesPerSec, c.bytesPerSecond) << c.rate << "/" << c.channels << "/" << c.bits;
        EXPECT_EQ(f.cbSize, 0);
    }
}

TEST(WaveDeviceFormat, SetOnlyWhileStopped) {
    CTestDevice device(&g_Owner);
    EXPECT_TRUE(device.SetWaveFormat(22050, 2, 16));
    EXPECT_EQ(device.GetFormat().nAvgBytesPerSec, 88200u);
    EXPECT_EQ(device.GetFormat().nBlockAlign, 4);

    ASSERT_TRUE(device.Start());
    EXPECT_FALSE(device.SetWaveFormat(8000, 2, 16));
    EXPECT_EQ(device.GetFormat().nSamplesPerSec, 22050u);
    // These three requests are stored as states, so each can be set directly. Only the 22050 Hz
    // format accepted at the start of the test may be seen afterwards.
    for (const int state : std::initializer_list<int>{Failed, Openning, Stopping}) {
        device.RequestState(state);
        EXPECT_FALSE(device.SetWaveFormat(8000, 2, 16)) << state;
        EXPECT_EQ(device.GetFormat().nSamplesPerSec, 22050u);
    }
}

// A format with no bytes per frame or per second would make the devices divide by zero at the
// next start: refused, and the format stays.
TEST(WaveDeviceFormat, RefusesFormatsWithoutBytes) {
    // The two expected columns are not read in this test; they show which derived value is zero.
    // {0, 2, 16, 4, 0} has a whole frame of 4 bytes and is refused for its byte rate alone.
    const FormatCase cases[] = {
        {8000, 2, 4, 0, 0},
        {8000, 0, 16, 0, 0},
        {0, 2, 16, 4, 0},
        {8000, 32768, 16, 0, 0},
    };
    for (const auto& c : cases) {
        CTestDevice device(&g_Owner);
        EXPECT_FALSE(device.SetWaveFormat(c.rate, c.channels, c.bits))
            << c.rate << "/" << c.channels << "/" << c.bits;
        // 44100 Hz with 4 bytes per frame is what a new device holds, so a refusal may not leave a
        // half-changed format.
        EXPECT_EQ(device.GetFormat().nSamplesPerSec, 44100u);
        EXPECT_EQ(device.GetFormat().nBlockAlign, 4);
    }
}

TEST(WaveSettings, BlockLengthIsRoundedDownToFourOnEveryCopy) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {4096, 4096}, {4097, 4096}, {4098, 4096}, {4099, 4096}, {3, 0}, {0, 0}, {5, 4}, {8191, 8188},
    };
    for (const auto& [given, stored] : cases) {
        // The odd length is written straight into the field, and the checks look at the copies:
        // clearing the two lowest bits turns 8191 into 8188 and 3 into 0.
        CWaveSettings source;
        source.m_Buffs = 7;
        source.m_NotifyLen = given;
        source.m_FileName = "loop.wav";
        CWaveSettings assigned;
        assigned = source;
        const CWaveSettings copied(source);
        // Assignment and copy construction are separate paths, so both must round and both must
        // carry the other fields over unchanged.
        for (const CWaveSettings* s : std::initializer_list<const CWaveSettings*>{&assigned, &copied}) {
            EXPECT_EQ(s->m_NotifyLen, stored) << given;
            EXPECT_EQ(s->m_Buffs, 7);
            EXPECT_EQ(s->m_FileName, "loop.wav");
        }
    }
}

TEST(WaveDeviceSettings, ChangeSettingsRoundsTracesAndWorksInAnyState) {
    CTestDevice device(&g_Owner);
    CaptureBoxes capture;
    TraceEnable(true);
    CWaveSettings settings;
    settings.m_NotifyLen = 4099;
    EXPECT_TRUE(device.ChangeSettings(settings));
    EXPECT_EQ(device.GetSettings().m_NotifyLen, 4096);
    EXPECT_EQ(capture.m_Lines, (std::vector<std::string>{"basewave: CBaseWave::ChangeSettings\n"}));

    ASSERT_TRUE(device.Start());
    // Unlike the wave format, settings are accepted while Running. A length below 4 is not refused
    // but stored as 0, and the state stays as it was.
    settings.m_NotifyLen = 3;
    settings.m_Buffs = 9;
    EXPECT_TRUE(device.ChangeSettings(settings));
    EXPECT_EQ(device.GetSettings().m_NotifyLen, 0);
    EXPECT_EQ(device.GetSettings().m_Buffs, 9);
    EXPECT_EQ(device.GetState(), Running);
}

TEST(WaveDeviceList, EnumeratesWhileEmptyAndKeepsWhatItFound) {
    CTestDevice empty(&g_Owner);
    // A count of zero is not remembered, so a device that appears later can still be found by the
    // next query.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(empty.GetDeviceCount(), 0);
        EXPECT_EQ(empty.m_Enumerations, i); // every query enumerates again
    }
    EXPECT_EQ(empty.GetDeviceName(0), "");

    CTestDevice device(&g_Owner);
    // Set before the first query, because a list that is no longer empty is not enumerated again.
    device.m_Available = {"Monitor of Test_Sink", "Built-in Microphone"};
    EXPECT_EQ(device.GetDeviceCount(), 2);
    EXPECT_EQ(device.GetDeviceCount(), 2);
    EXPECT_EQ(device.m_Enumerations, 1);
    // Two count queries leave a single CreateDevice step, which shows that the second was answered
    // from the kept list.
    EXPECT_EQ(device.StepNames(), (std::vector<std::string>{"CreateDevice 0"}));
    EXPECT_EQ(device.GetDeviceName(0), "Monitor of Test_Sink");
    EXPECT_EQ(device.GetDeviceName(1), "Built-in Microphone");
    EXPECT_EQ(device.GetDeviceName(2), ""); // the count as index
    EXPECT_EQ(device.GetDeviceName(-1), "");
}

struct ExceptionCase {
    HRESULT hr;
    const char* text;
    const char* message;
    const char* caption;
    std::vector<std::string> lines;
};

TEST(DSoundException, FailureCodesAreTracedAndNamed) {
    const ExceptionCase cases[] = {
        {DSERR_BADFORMAT,
         "CreateCaptureBuffer",
         "CreateCaptureBuffer",
         "DSERR_BADFORMAT",
         {"basewave: CreateCaptureBuffer hr=0x88780064 (DSERR_BADFORMAT)\n"}},
        {E_NOINTERFACE,
         "DSCaptureBuffer->QueryInterface(IID_IDirectSoundNotify)",
         "DSCaptureBuffer->QueryInterface(IID_IDirectSoundNotify)",
         "E_NOINTERFACE",
         {"basewave: DSCaptureBuffer->QueryInterface(IID_IDirectSoundNotify) hr=0x80004002 "
          "(E_NOINTERFACE)\n"}},
        {E_FAIL, nullptr, "Quavix", "E_FAIL", {"basewave:  hr=0x80004005 (E_FAIL)\n"}},
        {1, nullptr, "Quavix", "", {}}, // the devices' silent failure
        {S_OK, "Start", "Start", "", {}},
    };
    for (const auto& c : cases) {
        CaptureBoxes capture;
        // Caught as the base type by value, as the device templates keep it.
        CWaveException caught;
        try {
            throw CDSoundException(c.hr, c.text);
        } catch (const CWaveException& e) {
            // The assignment keeps just the base part, so message and caption have to live in
            // CWaveException to survive it.
            caught = e;
        }
        EXPECT_EQ(caught.m_Message, c.message);
        EXPECT_EQ(caught.m_Caption, c.caption);
        EXPECT_EQ(capture.m_Lines, c.lines);
        EXPECT_TRUE(capture.m_Boxes.empty()); // the trace asks for no box

        // The caption decides whether a box is asked for: code 1 has a message but an empty
        // caption, and stays silent.
        CWaveDevice::ShowWaveError(caught);
        if (*c.caption == '\0') {
            EXPECT_TRUE(capture.m_Boxes.empty());
        } else {
            EXPECT_EQ(capture.m_Boxes, (std::vector<Box>{{c.caption, c.message, false}}));
        }
    }
}

} // namespace
