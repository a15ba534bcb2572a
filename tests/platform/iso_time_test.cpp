// The one wall-clock format of the saved keys and the JSON lines: local time with milliseconds
// and the zone's offset as a number, computed rather than taken from strftime's "%z".
#include "platform/IsoTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct IsoCase {
    const char* name;
    const char* zone; // a POSIX TZ string: needs no zone database
    long long msSinceEpoch;
    const char* text;
};

const IsoCase kCases[] = {
    {"Utc", "UTC0", 1785574800123LL, "2026-08-01T09:00:00.123+00:00"},
    {"EastOfUtc", "CET-1", 1785574800000LL, "2026-08-01T10:00:00.000+01:00"},
    {"HalfHourZone", "IST-5:30", 1785574800999LL, "2026-08-01T14:30:00.999+05:30"},
    {"WestOfUtcDayBefore", "XXX+10", 1785574800001LL, "2026-07-31T23:00:00.001-10:00"},
    {"SummerTime", "EST5EDT,M3.2.0,M11.1.0", 1785574800000LL, "2026-08-01T05:00:00.000-04:00"},
    {"WinterTime", "EST5EDT,M3.2.0,M11.1.0", 1767258000000LL, "2026-01-01T04:00:00.000-05:00"},
    {"BeforeTheEpoch", "UTC0", -1LL, "1969-12-31T23:59:59.999+00:00"},
};

class IsoTimeFormat : public ::testing::TestWithParam<IsoCase> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_HadZone = old != nullptr;
        if (m_HadZone)
            m_OldZone = old;
    }
    void TearDown() override {
#if !defined(_WIN32)
        if (m_HadZone)
            setenv("TZ", m_OldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }
    bool m_HadZone = false;
    std::string m_OldZone;
};

TEST_P(IsoTimeFormat, LocalTimeWithANumericOffset) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows C library reads no POSIX zone rules from TZ";
#endif
    const IsoCase& c = GetParam();
#if !defined(_WIN32)
    setenv("TZ", c.zone, 1);
    tzset();
#endif
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(c.msSinceEpoch)};
    EXPECT_EQ(IsoTime(when), c.text);
}

INSTANTIATE_TEST_SUITE_P(Zones, IsoTimeFormat, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IsoCase>& info) { return std::string(info.param.name); });

} // namespace
