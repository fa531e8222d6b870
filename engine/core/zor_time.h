// Wall-clock time values: whole seconds since the Unix epoch plus
// milliseconds. Calendar reads use the reentrant time functions, so values may
// be read from any thread.
#pragma once
#include <cstdint>

// A replacement wall clock: milliseconds since the epoch.
typedef uint64_t (*zor_time_source)();

class zor_time {
public:
    // The current time.
    zor_time();
    // From a millisecond count since the epoch.
    explicit zor_time(uint64_t total_ms);
    // From local calendar fields (month 1-12, day 1-31); out-of-range fields
    // are normalised the way mktime does, years beyond 1900 +- 2^30 held
    // there as add_years holds them; milliseconds 0.
    zor_time(int year, int month, int day, int hour, int minute, int second);
    zor_time(const zor_time& o) = default;
    zor_time& operator=(const zor_time& o) = default;

    static zor_time now();
    // Makes now() (and the default constructor) read the given clock instead of
    // the system's; null restores the system clock. Answers the previous source.
    // Tests use it to drive frame timing by hand.
    static zor_time_source set_clock_source(zor_time_source source);
    // Seconds since the epoch of the local time 2001-01-01 00:00:00, fixed the
    // first time it is asked for (the time zone in effect then decides it).
    static uint64_t reference_seconds();

    uint64_t get_seconds() const { return mseconds; }
    uint32_t get_milliseconds() const { return mmilliseconds; }
    uint64_t get_total_ms() const { return mseconds * 1000 + mmilliseconds; }
    // Milliseconds since the reference time (negative before it); the compact
    // form used when time values are serialised.
    int64_t get_reference_ms() const;

    // Calendar fields, in UTC or in the local time zone.
    int get_year(bool utc) const;
    int get_month(bool utc) const;  // 1-12
    int get_day(bool utc) const;    // 1-31
    int get_hour(bool utc) const;
    int get_minute(bool utc) const;
    int get_second(bool utc) const;

    // Each returns a new value; milliseconds are kept. A result before the
    // epoch is held at the epoch.
    zor_time add_seconds(int n) const;
    zor_time add_minutes(int n) const;
    zor_time add_hours(int n) const;
    zor_time add_days(int n) const;
    // Calendar additions in local time; mktime normalises the result, so one
    // month after 31 January is 2 or 3 March.
    zor_time add_months(int n) const;
    zor_time add_years(int n) const;

    // The value m milliseconds earlier (held at the epoch).
    zor_time operator-(uint64_t m) const;
    // The signed difference in milliseconds.
    int64_t operator-(const zor_time& o) const;

    bool operator==(const zor_time& o) const { return mseconds == o.mseconds && mmilliseconds == o.mmilliseconds; }
    bool operator!=(const zor_time& o) const { return !(*this == o); }
    bool operator<(const zor_time& o) const {
        return mseconds < o.mseconds || (mseconds == o.mseconds && mmilliseconds < o.mmilliseconds);
    }
    bool operator<=(const zor_time& o) const { return *this < o || *this == o; }
    bool operator>(const zor_time& o) const { return o < *this; }
    bool operator>=(const zor_time& o) const { return o <= *this; }

private:
    zor_time(uint64_t seconds, uint32_t ms) : mseconds(seconds), mmilliseconds(ms) {}
    zor_time shifted(int64_t seconds) const;
    zor_time calendar_shift(int months, int years) const;

    uint64_t mseconds;
    uint32_t mmilliseconds;
};
