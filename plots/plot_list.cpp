#include "plots/plot_list.h"

#include <utility>

#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "plots/plot_base.h"

namespace {

template <class T>
int32_t push_owned(T**& items, int32_t& count, int32_t& capacity, T* item) {
  if (count + 1 > capacity) {
    T** fresh = new T*[capacity + 33]();
    for (int32_t i = 1; i <= count; ++i) fresh[i] = items[i];
    delete[] items;
    items = fresh;
    capacity += 32;
  }
  items[++count] = item;
  return count;
}

template <class T>
void release_owned(T**& items, int32_t& count, int32_t& capacity) {
  if (items)
    for (int32_t i = 1; i <= count; ++i) destroy_owned_part(items[i]);
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}

}  // namespace

int32_t PlotList::push(Plot* plot) {
  KX_TRACE("Plot::push");
  return push_owned(items, count, capacity, plot);
}

void PlotList::release() { release_owned(items, count, capacity); }

PlotBaseList::PlotBaseList() : thread_slot(static_cast<int16_t>(current_thread_index(-1))) {}

int32_t PlotBaseList::push(PlotBase* base) {
  KX_TRACE("PlotBase::push");
  const int32_t n = push_owned(items, count, capacity, base);
  if (base) base->pbasenum = n;
  return n;
}

void PlotBaseList::release() { release_owned(items, count, capacity); }

void PlotTimeList::resize(int32_t new_count, int32_t new_capacity) {
  if (new_capacity < new_count) new_capacity = new_count;
  if (new_capacity > capacity) {
    PlotTime* fresh = new PlotTime[new_capacity + 1];
    for (int32_t i = 1; i <= count; ++i) {
      PlotTime& from = items[i];
      PlotTime& to = fresh[i];
      to.monitors = from.monitors;
      to.every = from.every;
      to.nextcycle = from.nextcycle;
      to.nexttime = from.nexttime;
      to.times.move_assign(from.times);
      to.plots.move_assign(from.plots);
      to.exports.move_assign(from.exports);
    }
    delete[] items;
    items = fresh;
    capacity = new_capacity;
  }
  for (int32_t i = new_count + 1; i <= count; ++i) items[i] = PlotTime();
  count = new_count;
}

int32_t PlotTimeList::push() {
  if (count + 1 > capacity) resize(count, capacity * 6 / 5 + 10);
  resize(count + 1, capacity);
  return count;
}

void PlotTimeList::release() {
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}
