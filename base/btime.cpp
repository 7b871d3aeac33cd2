/*
 * Turns a count of seconds into calendar fields and formats those fields as text. Construction,
 * set_now and add_days all go through split, which rebuilds the fields from value, while subtract
 * edits the fields in place and leaves value alone. After subtract the fields hold a difference
 * rather than a date, and another split discards it. The free functions at the end convert a day
 * number within a year without using a BTime.
 */
#include "base/btime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/bstring.h"

namespace {

// February always 28; index 0 is December, for a borrow out of January.
constexpr int kDaysPerMonth[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr const char* kMonthNames[13] = {"BAD", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

BTime::BTime(int utc_flag) { set_now(utc_flag); }

BTime::BTime(int64_t time_value, int utc_flag) : value(time_value) { split(utc_flag); }

void BTime::set_now(int utc_flag) {
  value = now_seconds();
  split(utc_flag);
}

void BTime::split(int utc_flag) {
  utc = utc_flag;
  std::time_t t = static_cast<std::time_t>(value);
  std::tm tm{};
  if (utc_flag)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  second = tm.tm_sec;
  minute = tm.tm_min;
  hour = tm.tm_hour;
  day = tm.tm_mday;
  month = tm.tm_mon + 1;
  year = tm.tm_year + 1900;
  weekday = tm.tm_wday;
  day_of_year = tm.tm_yday + 1;
  dst = tm.tm_isdst;
  // An earlier subtract result no longer matches the new fields, so duration_text must not print
  // it.
  has_elapsed = false;
  elapsed = 0;
}

void BTime::copy(const BTime& other) { *this = other; }

void BTime::add_days(int32_t n) {
  value += static_cast<int64_t>(n) * 86400;
  split(utc);
}

void BTime::subtract(const BTime& other) {
  // Borrows run from the smallest unit up, each taken before the next unit is subtracted: 10:00:05
  // minus 09:59:50 gives second 15, minute 0, hour 0.
  second -= other.second;
  if (second < 0) {
    second += 60;
    minute -= 1;
  }
  minute -= other.minute;
  if (minute < 0) {
    minute += 60;
    hour -= 1;
  }
  hour -= other.hour;
  if (hour < 0) {
    hour += 24;
    day_of_year -= 1;
    day -= 1;
  }
  day_of_year -= other.day_of_year;
  if (day_of_year < 0) {
    day_of_year += 365;
    year -= 1;
  }
  year -= other.year;
  day -= other.day;
  if (day < 0) {
    month -= 1;
    // The borrowed length is that of the month before: March 1 minus February 27 gives -26 + 28 =
    // 2 days. January steps to index 0.
    day += kDaysPerMonth[month >= 0 && month <= 12 ? month : 0];
  }
  month -= other.month;
  // The field-wise borrows count February as 28 days and ignore clock
  // changes; the exact difference is kept for duration_text.
  elapsed = value - other.value;
  has_elapsed = true;
}

void BTime::date_text(BString& out) const {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%d/%d/%02d", month, day, year - 2000);
  out.assign_cstr(buf);
}

void BTime::stamp_text(BString& out) const {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %d/%d/%02d", hour, minute, second, month, day, year - 2000);
  out.assign_cstr(buf);
}

void BTime::append_time_text(BString& out) const {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  out.append_cstr(buf);
}

void BTime::duration_text(BString& out) const {
  char buf[80];
  if (has_elapsed) {
    // The sign is printed separately, so the divisions see a non-negative count: -3725 gives
    // "-01:02:05".
    long long s = elapsed < 0 ? -static_cast<long long>(elapsed) : static_cast<long long>(elapsed);
    std::snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld", elapsed < 0 ? "-" : "", s / 3600, (s / 60) % 60,
                  s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour + 24 * day, minute, second);
  }
  out.assign_cstr(buf);
}

void day_of_year_text(BString& out, int d) {
  char buf[80];
  int m = 1;
  // The upper bound keeps the loop inside the table, whose months add up to 365. Day 60 leaves 29
  // after January and 1 after February: "Mar 1".
  if (d >= 32 && d <= 365) {
    while (d > kDaysPerMonth[m]) {
      d -= kDaysPerMonth[m];
      m++;
    }
  }
  std::snprintf(buf, sizeof buf, "%s %d", kMonthNames[m], d);
  out.assign_cstr(buf);
}

int64_t day_of_year_time(uint16_t d, uint16_t year) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = d;
  // A negative flag makes mktime work out itself whether daylight saving applies on that day.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

void day_of_year_asctime(BString& out, uint16_t d, uint16_t year) {
  std::time_t t = static_cast<std::time_t>(day_of_year_time(d, year));
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  // A failed conversion yields an empty text instead of reading an unset buffer.
  if (asctime_r(&tm, buf) == nullptr) buf[0] = '\0';
  out.assign_cstr(buf);
}
