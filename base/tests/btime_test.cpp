// BTime: the broken-down fields in UTC and local time, the fixed text
// styles, the field-wise subtraction and the durations it prints (exact
// across leap days and clock changes), and the day-of-year helpers.
#include "base/btime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/bstring.h"

namespace {

// Seconds since 1970 of a UTC calendar time.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm));
}

// Runs the test body under a fixed time zone (POSIX rule, no zone files).
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

std::string duration(const BTime& end, const BTime& start) {
  BTime d(end.time_value(), end.utc);
  d.copy(end);
  d.subtract(start);
  BString s;
  d.duration_text(s);
  return s.c_str();
}

}  // namespace

TEST(BTime, SplitFieldsInUtcAndLocalTime) {
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const int64_t v = utc(2024, 7, 4, 22, 30, 15);
  BTime u(v, 1);
  EXPECT_EQ(u.year, 2024);
  EXPECT_EQ(u.month, 7);
  EXPECT_EQ(u.day, 4);
  EXPECT_EQ(u.hour, 22);
  EXPECT_EQ(u.weekday, 4);
  EXPECT_EQ(u.day_of_year, 186);
  EXPECT_EQ(u.dst, 0);
  BTime l(v, 0);  // summer time: two hours ahead, next day
  EXPECT_EQ(l.day, 5);
  EXPECT_EQ(l.hour, 0);
  EXPECT_GT(l.dst, 0);
  l.add_days(-1);
  EXPECT_EQ(l.utc, 0);
  EXPECT_EQ(l.day, 4);
  EXPECT_EQ(l.hour, 0);
  EXPECT_EQ(l.time_value(), v - 86400);
  BTime now(1);
  EXPECT_GT(now.year, 2000);
}

TEST(BTime, TextStyles) {
  BString s;
  BTime t(utc(2024, 12, 5, 7, 8, 9), 1);
  t.date_text(s);
  EXPECT_STREQ(s.c_str(), "12/5/24");
  t.stamp_text(s);
  EXPECT_STREQ(s.c_str(), "07:08:09 12/5/24");
  s.assign_cstr("at ");
  t.append_time_text(s);
  EXPECT_STREQ(s.c_str(), "at 07:08:09");
  BTime old(utc(1999, 3, 1, 0, 0, 0), 1);
  old.date_text(s);
  EXPECT_STREQ(s.c_str(), "3/1/-1");
}

TEST(BTime, SubtractBorrowsFieldByField) {
  BTime end(utc(2024, 4, 1, 0, 0, 10), 1);
  BTime start(utc(2024, 3, 31, 23, 59, 50), 1);
  BTime d(end.time_value(), 1);
  d.subtract(start);
  EXPECT_EQ(d.second, 20);
  EXPECT_EQ(d.minute, 0);
  EXPECT_EQ(d.hour, 0);
  EXPECT_EQ(d.day, 0);
  EXPECT_EQ(d.time_value(), end.time_value());
}

TEST(BTime, DurationTexts) {
  struct Case {
    int64_t start, end;
    const char* want;
  } cases[] = {
      {utc(2024, 3, 31, 23, 59, 50), utc(2024, 4, 1, 0, 0, 10), "00:00:20"},
      {utc(2023, 5, 1, 8, 0, 0), utc(2023, 5, 2, 10, 3, 7), "26:03:07"},
      // Across 29 February: two days, not one.
      {utc(2024, 2, 28, 12, 0, 0), utc(2024, 3, 1, 12, 0, 0), "48:00:00"},
      {utc(2024, 1, 31, 0, 0, 0), utc(2024, 1, 31, 0, 0, 0), "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(duration(BTime(c.end, 1), BTime(c.start, 1)), c.want) << c.want;
}

// The local clock jumps from 02:00 to 03:00: 00:30 to 04:30 local is three
// hours.
TEST(BTime, DurationAcrossClockChange) {
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  BTime start(utc(2024, 3, 30, 23, 30, 0), 0);
  BTime end(utc(2024, 3, 31, 2, 30, 0), 0);
  ASSERT_EQ(start.hour, 0);
  ASSERT_EQ(end.hour, 4);
  EXPECT_EQ(duration(end, start), "03:00:00");
}

TEST(BTime, DayOfYearText) {
  struct Case {
    int d;
    const char* want;
  } cases[] = {{32, "Feb 1"}, {59, "Feb 28"}, {60, "Mar 1"}, {365, "Dec 31"},
               {31, "Jan 31"}, {366, "Jan 366"}, {1, "Jan 1"}, {0, "Jan 0"}};
  BString s;
  for (const Case& c : cases) {
    day_of_year_text(s, c.d);
    EXPECT_STREQ(s.c_str(), c.want) << c.d;
  }
}

TEST(BTime, DayOfYearTimeRunsIntoLaterMonths) {
  ZoneGuard zone("UTC0");
  EXPECT_EQ(day_of_year_time(32, 2024), utc(2024, 2, 1, 0, 0, 0));
  EXPECT_EQ(day_of_year_time(1, 1970), 0);
  BString s;
  day_of_year_asctime(s, 32, 2024);
  EXPECT_STREQ(s.c_str(), "Thu Feb  1 00:00:00 2024\n");
}
