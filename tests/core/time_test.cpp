/*
 * Tests zor_time, a point in time held as milliseconds since the epoch and split into seconds and
 * milliseconds. It covers ordering and signed differences, additions by fixed units that stop at
 * the epoch, and calendar construction in the local zone. Calendar fields are read with true for
 * UTC and false for local time, and month and year additions normalise overflowing days. The zone
 * is switched through the TZ variable; the fixtures set Shanghai or UTC, and every test leaves
 * Shanghai in place. That zone also fixes the reference time the first time it is read.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>
#include "engine/core/zor_time.h"

namespace {

void set_zone(const char* tz) {
    // tzset makes the C library reread TZ, so later local-time conversions use the new zone.
    setenv("TZ", tz, 1);
    tzset();
}

// The reference time is fixed the first time it is read; pin the zone it is
// computed in before any test runs.
const bool g_reference_pinned = [] {
    // Runs during static initialisation, before any test, so the reference is computed in Shanghai
    // regardless of which test first reads it.
    set_zone("Asia/Shanghai");
    zor_time::reference_seconds();
    return true;
}();

class TimeShanghai : public ::testing::Test {
protected:
    void SetUp() override { set_zone("Asia/Shanghai"); }
};

class TimeUtc : public ::testing::Test {
protected:
    void SetUp() override { set_zone("UTC"); }
    // Restores Shanghai, which the other tests and the pinned reference assume.
    void TearDown() override { set_zone("Asia/Shanghai"); }
};

// Ordering compares whole values: 5100 ms is (5 s, 100 ms) and comes after (3 s, 200 ms) even
// though its millisecond part is smaller. Subtracting two times gives signed milliseconds;
// subtracting a plain count gives a new time, for example 2000 - 1 is 1 s 999 ms.
TEST(Time, MillisecondSplitAndOrder) {
    zor_time t((uint64_t)1500);
    EXPECT_EQ(t.get_seconds(), 1u);
    EXPECT_EQ(t.get_milliseconds(), 500u);
    EXPECT_EQ(t.get_total_ms(), 1500u);

    zor_time a((uint64_t)5100), b((uint64_t)3200);  // (5 s, 100 ms) and (3 s, 200 ms)
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a == zor_time((uint64_t)5100));
    EXPECT_TRUE(a > b);

    zor_time two((uint64_t)2000), one_half((uint64_t)1500);
    EXPECT_EQ(two - one_half, 500);
    EXPECT_EQ(one_half - two, -500);
    zor_time earlier = two - (uint64_t)1;
    EXPECT_EQ(earlier.get_seconds(), 1u);
    EXPECT_EQ(earlier.get_milliseconds(), 999u);
    // Subtracting more than the value holds stops at the epoch.
    EXPECT_EQ((two - (uint64_t)5000).get_total_ms(), 0u);
}

TEST(Time, NowIsCurrentWallClock) {
    zor_time t = zor_time::now();
    time_t s = time(nullptr);
    EXPECT_LE((int64_t)t.get_seconds() - (int64_t)s, 1);
    EXPECT_GE((int64_t)t.get_seconds() - (int64_t)s, -1);
    EXPECT_LT(t.get_milliseconds(), 1000u);
    // A default-constructed time, made after t, must not be earlier, so default construction reads
    // the clock as well.
    zor_time d;
    EXPECT_LE(t, d);
}

TEST(Time, AdditionsBySeconds) {
    // Every row keeps the 123 ms part; for example three minutes add 180000 ms.
    zor_time t((uint64_t)1000000000123ull);
    struct {
        const char* name;
        zor_time got;
        int64_t diff_ms;
    } rows[] = {
        {"seconds", t.add_seconds(-7), -7000},
        {"minutes", t.add_minutes(3), 180000},
        {"hours", t.add_hours(-2), -7200000},
        {"days back", t.add_days(-1), -86400000},
        {"days zero", t.add_days(0), 0},
    };
    for (auto& r : rows) {
        EXPECT_EQ(r.got - t, r.diff_ms) << r.name;
        EXPECT_EQ(r.got.get_milliseconds(), 123u) << r.name;
    }
    // Moving before the epoch is held at the epoch.
    EXPECT_EQ(zor_time((uint64_t)5000).add_days(-1).get_seconds(), 0u);
}

// In Shanghai (UTC+8) local midnight on 1 January 2001 is 16:00 UTC the day before, 978278400 s.
// That instant is the reference, so it reads 0, a time 2.5 s later reads 2500, and the epoch reads
// the negated reference in ms.
TEST_F(TimeShanghai, ReferenceTimeAndUtcFields) {
    zor_time ref(2001, 1, 1, 0, 0, 0);
    EXPECT_EQ(ref.get_reference_ms(), 0);
    EXPECT_EQ(ref.get_seconds(), 978278400u);  // 2000-12-31 16:00:00 UTC
    EXPECT_EQ(ref.get_year(true), 2000);
    EXPECT_EQ(ref.get_month(true), 12);
    EXPECT_EQ(ref.get_day(true), 31);
    EXPECT_EQ(ref.get_hour(true), 16);
    EXPECT_EQ(ref.get_minute(true), 0);
    EXPECT_EQ(ref.get_second(true), 0);
    EXPECT_EQ(ref.get_year(false), 2001);
    EXPECT_EQ(ref.get_hour(false), 0);
    EXPECT_EQ(zor_time((uint64_t)(978278400ull * 1000 + 2500)).get_reference_ms(), 2500);
    EXPECT_EQ(zor_time((uint64_t)0).get_reference_ms(), -978278400000ll);
}

TEST_F(TimeShanghai, CalendarFieldsAndNormalising) {
    zor_time t(2024, 2, 29, 23, 59, 58);
    EXPECT_EQ(t.get_year(false), 2024);
    EXPECT_EQ(t.get_month(false), 2);
    EXPECT_EQ(t.get_day(false), 29);
    EXPECT_EQ(t.get_hour(false), 23);
    EXPECT_EQ(t.get_minute(false), 59);
    EXPECT_EQ(t.get_second(false), 58);
    // 23:00 at UTC+8 is 15:00 UTC.
    EXPECT_EQ(t.get_hour(true), 15);  // UTC+8
    // Out-of-range fields normalise: 13th month is January next year.
    zor_time n(2023, 13, 1, 0, 0, 0);
    EXPECT_EQ(n.get_year(false), 2024);
    EXPECT_EQ(n.get_month(false), 1);
    // 2024 is a leap year, so February has 29 days.
    EXPECT_EQ(zor_time(2024, 3, 1, 0, 0, 0) - zor_time(2024, 2, 1, 0, 0, 0), 29LL * 86400000);
}

TEST_F(TimeShanghai, MonthAndYearAdditions) {
    zor_time jan31(2023, 1, 31, 10, 20, 30);
    EXPECT_EQ(jan31.add_months(0), jan31);
    EXPECT_EQ(jan31.add_years(0), jan31);
    // 2023 is not a leap year, so day 31 of a 28-day February is three days past its end: 3 March.
    zor_time m = jan31.add_months(1);  // 31 February 2023 normalises to 3 March
    EXPECT_EQ(m.get_month(false), 3);
    EXPECT_EQ(m.get_day(false), 3);
    EXPECT_EQ(m.get_hour(false), 10);
    // 13 months back from January 2023 is December 2021, which has a 31st, so the day is kept.
    zor_time back = jan31.add_months(-13);
    EXPECT_EQ(back.get_year(false), 2021);
    EXPECT_EQ(back.get_month(false), 12);
    EXPECT_EQ(back.get_day(false), 31);
    zor_time leap(2024, 2, 29, 0, 0, 0);
    // 29 February 2025 does not exist and rolls over to 1 March.
    zor_time y = leap.add_years(1);
    EXPECT_EQ(y.get_year(false), 2025);
    EXPECT_EQ(y.get_month(false), 3);
    EXPECT_EQ(y.get_day(false), 1);
    EXPECT_EQ(zor_time(2020, 6, 15, 0, 0, 0).add_years(-3).get_year(false), 2017);
    EXPECT_EQ(zor_time(2020, 6, 15, 0, 0, 0).add_months(24).get_year(false), 2022);
}

TEST_F(TimeUtc, FieldsAndDifferences) {
    zor_time t(2001, 1, 1, 0, 0, 0);
    // In UTC the same calendar date is 28800 s (eight hours) later than the Shanghai value above.
    EXPECT_EQ(t.get_seconds(), 978307200u);
    EXPECT_EQ(t.get_hour(false), t.get_hour(true));
    zor_time e((uint64_t)0);
    EXPECT_EQ(e.get_year(true), 1970);
    EXPECT_EQ(e.get_month(false), 1);
    EXPECT_EQ(e.get_day(false), 1);
    zor_time a(2024, 12, 31, 23, 59, 59);
    zor_time b = a.add_seconds(1);
    EXPECT_EQ(b.get_year(false), 2025);
    EXPECT_EQ(b.get_month(false), 1);
    EXPECT_EQ(b.get_day(false), 1);
    EXPECT_EQ(b.get_hour(false), 0);
    EXPECT_EQ(b - a, 1000);
    EXPECT_EQ(zor_time(2025, 1, 1, 0, 0, 0) - zor_time(2024, 1, 1, 0, 0, 0), 366LL * 86400000);
}

// Four threads each add and then remove k*100 days 2000 times from a shared time and check the
// result; each thread counts failures only in its own slot of bad. Noon in Shanghai is 04:00 UTC,
// and Shanghai has no daylight saving, so the round trip must land on the same fields.
TEST_F(TimeShanghai, CalendarReadsFromManyThreads) {
    zor_time t(2010, 7, 4, 12, 0, 0);
    std::vector<std::thread> ts;
    std::vector<int> bad(4, 0);
    for (int k = 0; k < 4; ++k)
        ts.emplace_back([&, k] {
            for (int i = 0; i < 2000; ++i) {
                zor_time u = t.add_days(k * 100);
                zor_time back = u.add_days(-k * 100);
                if (back.get_day(false) != 4 || back.get_hour(true) != 4 || back.get_month(false) != 7) ++bad[k];
            }
        });
    for (auto& th : ts) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace

namespace {

// In a zone with daylight-saving time, calendar construction and calendar
// additions keep the wall-clock fields across the change of season.
TEST(TimeDaylightSaving, WallClockKept) {
    // 10:00 in New York is 15:00 UTC in January and 14:00 UTC in July. Adding six months keeps the
    // wall clock, so the result equals summer although the span is not a whole number of 24-hour
    // days. EXPECT failures do not return early, so the closing set_zone always restores Shanghai.
    set_zone("America/New_York");
    zor_time winter(2023, 1, 15, 10, 0, 0);
    zor_time summer(2023, 7, 15, 10, 0, 0);
    EXPECT_EQ(summer.get_hour(false), 10);
    EXPECT_EQ(summer.get_hour(true), 14);  // UTC-4 in summer
    EXPECT_EQ(winter.get_hour(true), 15);  // UTC-5 in winter
    zor_time moved = winter.add_months(6);
    EXPECT_EQ(moved, summer);
    EXPECT_EQ(moved.get_hour(false), 10);
    EXPECT_EQ(summer.add_years(-1).get_hour(false), 10);
    set_zone("Asia/Shanghai");
}

}  // namespace
