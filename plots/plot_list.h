// The problem's plot lists: PlotList (every plot request of the script in
// order), PlotBaseList (the plot domains) and PlotTimeList (when monitors
// and plots are due). The lists own their entries and number them from 1.
// Plot and PlotBase records are destroyed through the functions the plots
// subsystem registers (control/owned_part.h).
#pragma once

#include <cstdint>

#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"

class Plot;
class PlotBase;

// Sampled histories kept by the job thread across a stage that rebuilds
// the problem object. Key of a saved sample vector: list position of the
// history plot in bits 16 and up, curve in bits 8-15, point or mode in
// bits 0-7.
struct HistoryStore {
  DVector2 samples;      // in key order
  DVector2 abscissas;    // per list position
  LVector keys;
  LVector framecounts;   // per list position
};

// A 1-based list of owned plots; grows by 32 slots.
class PlotList {
 public:
  PlotList() = default;
  PlotList(const PlotList&) = delete;
  PlotList& operator=(const PlotList&) = delete;
  ~PlotList() { release(); }

  // Appends plot (owned from now on); returns its 1-based number.
  int32_t push(Plot* plot);
  // Capacity := max(count, capacity); the plots are kept, new slots null;
  // the count is set (a smaller count does not free the plots above it:
  // the caller has taken them).
  void resize(int32_t count, int32_t capacity);

  // Saves the samples and frame counts of the plots named by `list` (plot
  // numbers, 1-based) into `store`. A history with more than 255 curves or
  // points cannot be keyed (the parser refuses such histories in staged
  // problems): an internal error rather than mixed-up samples.
  void save_histories(HistoryStore& store, const NVector& list) const;
  // Puts saved samples and frame counts back; a key naming a plot that is
  // not a history is the run error "Inconsistent History Restore".
  void restore_histories(const HistoryStore& store, const NVector& list);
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
