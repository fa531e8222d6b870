#include "engine/core/zor_time.h"
#include <sys/time.h>
#include <ctime>

namespace {

struct tm breakdown(uint64_t seconds, bool utc) {
    struct tm t = {};
    time_t s = (time_t)seconds;
    if (utc) gmtime_r(&s, &t);
    else localtime_r(&s, &t);
    return t;
}

// Puts a year (counted from 1900) and a 0-based month of any size into the
// record: months beyond 0-11 carry into the year, and years far outside what
// mktime can represent are held at +-2^30 (mktime then fails for the low
// end, and the time is held at the epoch).
void set_year_month(struct tm& t, int64_t year, int64_t month) {
    year += month >= 0 ? month / 12 : -((11 - month) / 12);
    month = ((month % 12) + 12) % 12;
    if (year < -(1 << 30)) year = -(1 << 30);
    if (year > (1 << 30)) year = 1 << 30;
    t.tm_year = (int)year;
    t.tm_mon = (int)month;
}

// mktime of a local calendar record, held at the epoch when it falls before
// it or cannot be represented. The daylight-saving flag is left to mktime so
// that the wall-clock fields are kept across a change of season.
uint64_t local_seconds(struct tm t) {
    t.tm_isdst = -1;
    time_t s = mktime(&t);
    return s < 0 ? 0 : (uint64_t)s;
}

}  // namespace

zor_time::zor_time() : zor_time(now()) {}

zor_time::zor_time(uint64_t total_ms) : mseconds(total_ms / 1000), mmilliseconds((uint32_t)(total_ms % 1000)) {}

zor_time::zor_time(int year, int month, int day, int hour, int minute, int second) : mmilliseconds(0) {
    struct tm t = {};
    set_year_month(t, (int64_t)year - 1900, (int64_t)month - 1);
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    mseconds = local_seconds(t);
}

namespace {
zor_time_source gclock_source = nullptr;
}  // namespace

zor_time_source zor_time::set_clock_source(zor_time_source source) {
    zor_time_source old = gclock_source;
    gclock_source = source;
    return old;
}

zor_time zor_time::now() {
    if (gclock_source) return zor_time(gclock_source());
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return zor_time((uint64_t)tv.tv_sec, (uint32_t)(tv.tv_usec / 1000));
}

uint64_t zor_time::reference_seconds() {
    static const uint64_t reference = [] {
        struct tm t = {};
        t.tm_year = 101;
        t.tm_mon = 0;
        t.tm_mday = 1;
        return local_seconds(t);
    }();
    return reference;
}

int64_t zor_time::get_reference_ms() const {
    return ((int64_t)mseconds - (int64_t)reference_seconds()) * 1000 + mmilliseconds;
}

int zor_time::get_year(bool utc) const { return breakdown(mseconds, utc).tm_year + 1900; }
int zor_time::get_month(bool utc) const { return breakdown(mseconds, utc).tm_mon + 1; }
int zor_time::get_day(bool utc) const { return breakdown(mseconds, utc).tm_mday; }
int zor_time::get_hour(bool utc) const { return breakdown(mseconds, utc).tm_hour; }
int zor_time::get_minute(bool utc) const { return breakdown(mseconds, utc).tm_min; }
int zor_time::get_second(bool utc) const { return breakdown(mseconds, utc).tm_sec; }

zor_time zor_time::shifted(int64_t seconds) const {
    int64_t s = (int64_t)mseconds + seconds;
    return zor_time(s < 0 ? 0 : (uint64_t)s, mmilliseconds);
}

zor_time zor_time::add_seconds(int n) const { return shifted(n); }
zor_time zor_time::add_minutes(int n) const { return shifted((int64_t)n * 60); }
zor_time zor_time::add_hours(int n) const { return shifted((int64_t)n * 3600); }
zor_time zor_time::add_days(int n) const { return shifted((int64_t)n * 86400); }

zor_time zor_time::calendar_shift(int months, int years) const {
    struct tm t = breakdown(mseconds, false);
    set_year_month(t, (int64_t)t.tm_year + years, (int64_t)t.tm_mon + months);
    return zor_time(local_seconds(t), mmilliseconds);
}

zor_time zor_time::add_months(int n) const { return calendar_shift(n, 0); }
zor_time zor_time::add_years(int n) const { return calendar_shift(0, n); }

zor_time zor_time::operator-(uint64_t m) const {
    uint64_t total = get_total_ms();
    return zor_time(m > total ? 0 : total - m);
}

int64_t zor_time::operator-(const zor_time& o) const {
    return (int64_t)get_total_ms() - (int64_t)o.get_total_ms();
}
