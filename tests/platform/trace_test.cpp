/*
 * Exercises tracing, error boxes and the assert hook, either by installing recording hooks or by
 * capturing stderr while the default ones are in place. The hooks and the tracing switch are
 * process-wide state, so the order matters: a test picks its sink or handler first, then makes the
 * calls, then checks what arrived. A custom sink receives the bare text with source and line as
 * separate arguments, while the default sink adds the "source(line): " prefix itself. The last
 * test starts child processes, because the environment switch cannot be tested from inside a
 * running one.
 */
#include "platform/Trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns copies of its strings, because the sink is handed string_views that need not outlive the
// call.
struct TraceEntry {
    std::string source;
    int line;
    std::string text;
};

// Captures what reaches the trace sink and the error-box service; restores the defaults after.
class TraceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TraceSetSink([this](std::string_view source, int line, std::string_view text) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Entries.push_back({std::string(source), line, std::string(text)});
        });
        // The handler receives text before title, but the pair is stored title first.
        SetErrorBoxHandler([this](const std::string& text, const std::string& title) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Boxes.emplace_back(title, text);
        });
    }
    void TearDown() override {
        // Both lambdas hold a pointer to this fixture, so they must be gone before it is
        // destroyed.
        TraceEnable(false);
        TraceSetSink({});
        SetErrorBoxHandler({});
    }

    std::mutex m_Lock;
    std::vector<TraceEntry> m_Entries;
    std::vector<std::pair<std::string, std::string>> m_Boxes; // title, text
};

TEST_F(TraceFixture, SilentUntilEnabledThenFormatsIntoTheSink) {
    TraceEnable(false);
    Trace("basewave", 7, "hidden %d\n", 1);
    EXPECT_TRUE(m_Entries.empty());

    TraceEnable(true);
    EXPECT_TRUE(TraceEnabled());
    Trace("basewave", 8, "OpenIn m_InBufferSize %d m_InNotifyLen %d m_InBuffs %d\n", 20480, 4096, 5);
    const std::string longText(2000, 'x'); // longer than the formatting buffer on the stack
    Trace("ingoerzel", 9, "%s\n", longText.c_str());
    // Exactly two entries: the hidden call left none, and the 2001-character text arrived in one
    // piece.
    ASSERT_EQ(m_Entries.size(), 2u);
    EXPECT_EQ(m_Entries[0].source, "basewave");
    EXPECT_EQ(m_Entries[0].line, 8);
    EXPECT_EQ(m_Entries[0].text, "OpenIn m_InBufferSize 20480 m_InNotifyLen 4096 m_InBuffs 5\n");
    EXPECT_EQ(m_Entries[1].text, longText + "\n");
}

// " b" continues the line opened by "a 1" and gets no prefix, although another thread wrote in
// between. "c\nd" carries its prefix twice, since the newline inside it starts a second line, and
// "e" then continues that line, so the number 13 never appears. Joining the other thread at once
// keeps the expected output in a fixed order.
TEST(TraceDefaultSink, PrefixesOnlyTheStartOfEachLinePerThread) {
    TraceSetSink({});
    TraceEnable(true);
    testing::internal::CaptureStderr();
    Trace("src", 10, "a %d", 1);
    // Another thread starts its own line even while this one is half built.
    std::thread([] { Trace("other", 20, "B\n"); }).join();
    Trace("src", 11, " b\n");
    Trace("src", 12, "c\nd");
    Trace("src", 13, "e\n");
    TraceEnable(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "src(10): a 1other(20): B\n b\nsrc(12): c\nsrc(12): de\n");
}

TEST_F(TraceFixture, ErrorTraceWritesOneLineAndAsksForABoxOnlyWithPopUp) {
    TraceEnable(false); // the error trace does not depend on tracing being on
    struct Case {
        HRESULT hr;
        const char* text;
        bool popUp;
        const char* line;
        // Null when no box is expected.
        const char* title;
    };
    // A code without a known name shows its hex value where the name would stand, in the line and
    // in the box title alike. A null text leaves the line starting with the space before "hr=".
    const Case cases[] = {
        {DSERR_BADFORMAT, "CreateCaptureBuffer", false,
         "CreateCaptureBuffer hr=0x88780064 (DSERR_BADFORMAT)\n", nullptr},
        {E_FAIL, "Lock", true, "Lock hr=0x80004005 (E_FAIL)\n", "E_FAIL"},
        {QUAVIX_HR(0x88780999), "CoInitialize", true, "CoInitialize hr=0x88780999 (0x88780999)\n",
         "0x88780999"},
        {S_OK, nullptr, false, " hr=0x00000000 (S_OK)\n", nullptr},
    };
    for (const auto& c : cases) {
        m_Entries.clear();
        m_Boxes.clear();
        // The code comes back unchanged, so a caller can trace and return it in one expression.
        EXPECT_EQ(DXTraceW("directsound", 42, c.hr, c.text, c.popUp), c.hr);
        ASSERT_EQ(m_Entries.size(), 1u) << c.line;
        EXPECT_EQ(m_Entries[0].source, "directsound");
        EXPECT_EQ(m_Entries[0].line, 42);
        EXPECT_EQ(m_Entries[0].text, c.line);
        if (c.title == nullptr) {
            EXPECT_TRUE(m_Boxes.empty()) << c.line;
        } else {
            ASSERT_EQ(m_Boxes.size(), 1u) << c.line;
            EXPECT_EQ(m_Boxes[0].first, c.title);
            EXPECT_EQ(m_Boxes[0].second, c.text);
        }
    }
}

// "half" leaves its line open, so the error trace must end that line before writing its own, and
// "next" then gets a fresh prefix. The last error trace appears although tracing is off by then.
TEST(TraceDefaultSink, ErrorTraceStandsOnItsOwnLine) {
    TraceSetSink({});
    TraceEnable(true);
    testing::internal::CaptureStderr();
    Trace("src", 1, "half");
    DXTraceW("basewave", 2, DSERR_NODRIVER, "DirectSoundCaptureCreate", false);
    Trace("src", 3, "next\n");
    TraceEnable(false);
    DXTraceW("basewave", 4, E_FAIL, "Lock", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "src(1): half\nbasewave(2): DirectSoundCaptureCreate hr=0x88780078 (DSERR_NODRIVER)\n"
              "src(3): next\nbasewave(4): Lock hr=0x80004005 (E_FAIL)\n");
}

TEST(ErrorBox, DefaultHandlerWritesTitleAndText) {
    SetErrorBoxHandler({});
    testing::internal::CaptureStderr();
    ShowErrorBox("CreateCaptureBuffer", "DSERR_BADFORMAT");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DSERR_BADFORMAT: CreateCaptureBuffer\n");
}

// The handler runs with no lock of the service held: a handler that replaces the handler (or
// asks for another box) would otherwise deadlock.
TEST(ErrorBox, HandlerRunsWithoutTheServiceLock) {
    // The outer box runs the first handler, which installs the counting one and asks for a nested
    // box, so the count ends at 1. With a lock held during the call this would hang rather than
    // fail.
    int inner = 0;
    SetErrorBoxHandler([&inner](const std::string&, const std::string&) {
        SetErrorBoxHandler([&inner](const std::string&, const std::string&) { ++inner; });
        ShowErrorBox("nested", "E_FAIL");
    });
    ShowErrorBox("outer", "E_FAIL");
    EXPECT_EQ(inner, 1);
    // The installed handler refers to the local counter, so it must not outlive this test.
    SetErrorBoxHandler({});
}

// Whichever handler is installed at the moment of a call, one of the two counters must go up, so
// their sum is 2000 however the threads interleave.
TEST(ErrorBox, ConcurrentReplacementLosesNoBox) {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    const auto countFirst = [&first](const std::string&, const std::string&) { ++first; };
    const auto countSecond = [&second](const std::string&, const std::string&) { ++second; };
    SetErrorBoxHandler(countFirst);
    constexpr int kBoxes = 2000;
    std::thread asker([] {
        for (int i = 0; i < kBoxes; ++i) {
            ShowErrorBox("Lock", "E_FAIL");
        }
    });
    for (int i = 0; i < 500; ++i) {
        // The two lambdas have different types, so both are converted to give the conditional one
        // common type.
        SetErrorBoxHandler(i % 2 == 0 ? ErrorBoxHandler(countSecond) : ErrorBoxHandler(countFirst));
    }
    asker.join();
    SetErrorBoxHandler({});
    EXPECT_EQ(first + second, kBoxes);
}

// Globals, so that the handler lambda needs no captures.
int g_Asserts = 0;
std::string g_AssertText;

TEST(AssertHook, ReplacesTheAbortAndReportsWhere) {
    const AssertHandler previous = SetAssertHandler([](const char* source, int line, const char* expression) {
        ++g_Asserts;
        g_AssertText = std::string(source) + ":" + std::to_string(line) + ":" + expression;
    });
    AssertFailed("basewave", 12, "owner != nullptr");
    EXPECT_EQ(g_Asserts, 1);
    EXPECT_EQ(g_AssertText, "basewave:12:owner != nullptr");
    [[maybe_unused]] const int* none = nullptr; // unused where asserts compile away
    // The handler returns, so execution goes on after the failed assert and the count can be
    // checked: 2 where asserts are compiled in, still 1 under NDEBUG.
    QASSERT("test", none != nullptr);
#ifdef NDEBUG
    EXPECT_EQ(g_Asserts, 1);
#else
    EXPECT_EQ(g_Asserts, 2);
#endif
    SetAssertHandler(previous);
}

TEST(AssertHookDeathTest, DefaultHandlerAborts) {
    // Null selects the default handler. The abort happens in a child process, so this one
    // survives.
    SetAssertHandler(nullptr);
    EXPECT_DEATH(AssertFailed("basewave", 3, "owner != nullptr"),
                 "basewave\\(3\\): assertion failed: owner != nullptr");
}

} // namespace

namespace {
void SetTraceSwitch(const char* value) {
#ifdef _WIN32
    _putenv_s("QUAVIX_TRACE", value); // an empty value removes it there: also "not 1"
#else
    // The final 1 overwrites the value left by the case before.
    setenv("QUAVIX_TRACE", value, 1);
#endif
}
} // namespace

// The switch is read once at start-up, so each case runs in a freshly started copy of this
// program that inherits the environment.
TEST(TraceStartUpDeathTest, EnvironmentSwitchEnablesTracing) {
    // This style runs the program anew for each check. A plain fork would inherit the switch as
    // already read by the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 means tracing was on, which only "1" achieves here.
    const std::pair<const char*, int> cases[] = {{"1", 0}, {"0", 1}, {"yes", 1}, {"", 1}};
    for (const auto& [value, exitCode] : cases) {
        SetTraceSwitch(value);
        EXPECT_EXIT(std::exit(TraceEnabled() ? 0 : 1), ::testing::ExitedWithCode(exitCode), "") << value;
    }
    SetTraceSwitch("");
#ifndef _WIN32
    // Setting an empty value leaves the variable defined, so it has to be removed as well.
    unsetenv("QUAVIX_TRACE");
#endif
}
