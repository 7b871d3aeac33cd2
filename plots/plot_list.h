// The problem's plot lists: PlotList (every plot request of the script in
// order), PlotBaseList (the plot domains) and PlotTimeList (when monitors
// and plots are due). The lists own their entries and number them from 1.
// Plot and PlotBase records are destroyed through the functions the plots
// subsystem registers (control/owned_part.h).
#pragma once

#include <cstdint>

#include "containers/dvector.h"
#include "containers/ivector.h"

class Plot;
class PlotBase;

// A 1-based list of owned plots; grows by 32 slots.
class PlotList {
 public:
  PlotList() = default;
  PlotList(const PlotList&) = delete;
  PlotList& operator=(const PlotList&) = delete;
  ~PlotList() { release(); }

  // Appends plot (owned from now on); returns its 1-based number.
  int32_t push(Plot* plot);
  // Plot n (1..count), or null.
  Plot* plot(int32_t n) const { return n >= 1 && n <= count ? items[n] : nullptr; }
  // Destroys every plot and frees the array.
  void release();

  int32_t count = 0;
  int32_t capacity = 0;
  Plot** items = nullptr;  // slot 0 unused
};

// A 1-based list of owned plot domains; grows by 32 slots.
class PlotBaseList {
 public:
  // Empty, owned by the calling thread.
  PlotBaseList();
  PlotBaseList(const PlotBaseList&) = delete;
  PlotBaseList& operator=(const PlotBaseList&) = delete;
  ~PlotBaseList() { release(); }

  // Appends base (owned from now on), numbers it (pbasenum) and returns
  // its 1-based number.
  int32_t push(PlotBase* base);
  PlotBase* base(int32_t n) const { return n >= 1 && n <= count ? items[n] : nullptr; }
  void release();

  int32_t count = 0;
  int32_t capacity = 0;
  PlotBase** items = nullptr;
  int16_t thread_slot = 0;  // the creating thread
};

// One plot-time record: when a group of monitors or plots is due.
struct PlotTime {
  uint8_t monitors = 0;   // the group is of monitors
  int32_t every = 0;      // cycle interval (0 none)
  int32_t nextcycle = 0;
  double nexttime = 0;
  DVector times;          // explicit times
  NVector plots;          // plot numbers
  NVector exports;        // export numbers
};

// The plot-time records, by value; capacity grows to capacity * 6 / 5 + 10.
class PlotTimeList {
 public:
  PlotTimeList() = default;
  PlotTimeList(const PlotTimeList&) = delete;
  PlotTimeList& operator=(const PlotTimeList&) = delete;
  ~PlotTimeList() { release(); }

  // Sets the count; new records are empty. Capacity is at least capacity
  // and at least count.
  void resize(int32_t count, int32_t capacity);
  // Appends an empty record (growing the capacity by the rule) and returns
  // its number.
  int32_t push();
  PlotTime& operator[](int32_t n) { return items[n]; }
  const PlotTime& operator[](int32_t n) const { return items[n]; }
  void release();

  int32_t count = 0;
  int32_t capacity = 0;
  PlotTime* items = nullptr;  // capacity + 1 records; slot 0 unused
};
