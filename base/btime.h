// BTime: a calendar time value with its broken-down fields, formatted in the
// program's fixed styles (month/day/two-digit year, 24-hour clock). Used for
// the time stamps of the run log and the run summary, and the file time of
// the viewer.
//
// A BTime holds the seconds since 1970-01-01 00:00 UTC and the fields of
// that instant in UTC (flag set) or local time (flag 0). For a duration,
// copy the end time and subtract the start; duration_text then prints the
// elapsed time.
#pragma once

#include <cstdint>

class BString;

class BTime {
 public:
  int64_t value = 0;   // seconds since 1970-01-01 00:00 UTC
  int32_t utc = 0;     // non-zero: the fields are in UTC; 0: local time
  int32_t second = 0;  // 0-60
  int32_t minute = 0;
  int32_t hour = 0;
  int32_t day = 0;         // day of the month, 1-31
  int32_t month = 0;       // 1-12
  int32_t year = 0;        // the full year
  int32_t weekday = 0;     // 0 = Sunday
  int32_t day_of_year = 0; // 1-366
  int32_t dst = -1;        // > 0 daylight saving in effect, 0 not, < 0 unknown
  // Set by subtract: this time value minus the other's, the exact elapsed
  // seconds whatever leap days and clock changes lie between.
  int64_t elapsed = 0;
  bool has_elapsed = false;

  // The current time, split.
  explicit BTime(int utc_flag = 0);
  // The given time value, split.
  BTime(int64_t time_value, int utc_flag);

  void set_now(int utc_flag);
  // Stores the flag and recomputes every field from the time value.
  void split(int utc_flag);
  void copy(const BTime& other);
  // Time value += n days, then split again with the stored flag.
  void add_days(int32_t n);
  int64_t time_value() const { return value; }
  // this = this - other, field by field with borrows (February counted as
  // 28 days); the weekday, daylight saving and time value stay.
  void subtract(const BTime& other);

  void date_text(BString& out) const;         // "%d/%d/%02d" month, day, year - 2000
  void stamp_text(BString& out) const;        // "%02d:%02d:%02d %d/%d/%02d"
  void append_time_text(BString& out) const;  // appends "%02d:%02d:%02d"
  // "%02d:%02d:%02d" with the elapsed hours, minutes and seconds of a
  // subtract result ("-" in front when the other time was later).
  void duration_text(BString& out) const;
};

// "%s %d": for 32 <= d <= 365 the month and day within it (non-leap month
// lengths); otherwise "Jan" and d itself.
void day_of_year_text(BString& out, int d);
// The local time value of 00:00:00 on day d of January of the year (days
// past 31 run into the following months).
int64_t day_of_year_time(uint16_t d, uint16_t year);
// The system's standard date text (with its line end) of that local time.
void day_of_year_asctime(BString& out, uint16_t d, uint16_t year);
