/*
 * Keeps owning lists of plots, plot domains and plot-time records, and carries history samples
 * from one set of plots to another. The two pointer lists share one pair of append and release
 * helpers, while the time records are held by value and moved when their array grows. Slot 0 is
 * allocated but unused, so the number a push returns is also the index. Saving flattens the
 * histories into keyed sample vectors; restoring unpacks them into plots whose sample arrays must
 * already have the matching shape.
 */
#include "plots/plot_list.h"

#include <utility>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"

namespace {

template <class T>
int32_t push_owned(T**& items, int32_t& count, int32_t& capacity, T* item) {
  if (count + 1 > capacity) {
    // The 33 is 32 new slots plus the unused slot 0, so an empty list gets 33 pointers for numbers
    // 1 to 32.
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
      // The vectors are moved, not copied, since the old records are deleted right after the loop.
      to.times.move_assign(from.times);
      to.plots.move_assign(from.plots);
      to.exports.move_assign(from.exports);
    }
    delete[] items;
    items = fresh;
    capacity = new_capacity;
  }
  // Dropped records are reset at once, so a later growth within the capacity hands out empty ones.
  for (int32_t i = new_count + 1; i <= count; ++i) items[i] = PlotTime();
  count = new_count;
}

int32_t PlotTimeList::push() {
  // From empty the capacity runs 10, 22, 36: 22 * 6 / 5 is 26 in whole numbers, plus 10.
  if (count + 1 > capacity) resize(count, capacity * 6 / 5 + 10);
  resize(count + 1, capacity);
  return count;
}

void PlotTimeList::release() {
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}

void PlotList::resize(int32_t new_count, int32_t new_capacity) {
  if (new_capacity < new_count) new_capacity = new_count;
  if (new_capacity != capacity) {
    Plot** fresh = new Plot*[new_capacity + 1]();
    const int32_t keep = count < new_capacity ? count : new_capacity;
    for (int32_t i = 1; i <= keep; ++i) fresh[i] = items[i];
    delete[] items;
    items = fresh;
    capacity = new_capacity;
  }
  for (int32_t i = new_count + 1; i <= capacity; ++i) items[i] = nullptr;
  count = new_count;
}

void PlotList::save_histories(HistoryStore& store, const NVector& list) const {
  KX_TRACE("Plot::save_histories");
  if (count == 0 || list.size() == 0) return;
  const int32_t n = list.size();
  store.keys.resize(0, -1);
  store.samples.Resize(0, store.samples.capacity());
  store.abscissas.Resize(n, n);
  store.framecounts.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) {
    const Plot* p = plot(list[i]);
    store.abscissas[i].resize(0, -1);
    // Frame counts are kept for plots of other kinds too; only histories go on to save samples.
    store.framecounts[i] = p ? p->framecount : 0;
    if (!p || p->kind != 10) continue;
    const auto* h = static_cast<const HistoryPlot*>(p);
    store.abscissas[i].assign(h->abscissa);
    if (h->samples.size() > 255) Exec_Error("Too many history curves to keep across stages");
    for (int32_t c = 1; c <= h->samples.size(); ++c) {
      // Each number has eight bits. Point 256 of curve 2 would give 512 | 256 = 768, which reads
      // back as curve 3, point 0.
      if (h->samples[c].size() > 255) Exec_Error("Too many history points to keep across stages");
      for (int32_t k = 1; k <= h->samples[c].size(); ++k) {
        // Plot position 2, curve 3, point 5 gives 131072 + 768 + 5 = 131845.
        store.keys.push((i << 16) | (c << 8) | k);
        const int32_t m = store.samples.size() + 1;
        if (m > store.samples.capacity()) store.samples.Resize(m - 1, store.samples.capacity() + 8);
        store.samples.Resize(m, store.samples.capacity());
        store.samples[m].assign(h->samples[c][k]);
      }
    }
  }
}

void PlotList::restore_histories(const HistoryStore& store, const NVector& list) {
  KX_TRACE("Plot::restore_histories");
  const int32_t n = list.size() < store.framecounts.size() ? list.size() : store.framecounts.size();
  // This pass also reaches plots that saved no samples and so have no key below.
  for (int32_t i = 1; i <= n; ++i)
    if (Plot* p = plot(list[i])) p->framecount = store.framecounts[i];
  for (int32_t j = 1; j <= store.keys.size(); ++j) {
    const int32_t key = store.keys[j];
    const int32_t i = key >> 16;
    Plot* p = i >= 1 && i <= list.size() ? plot(list[i]) : nullptr;
    if (!p || p->kind != 10 || j > store.samples.size())
      Exec_Error("Inconsistent History Restore");
    p->framecount = store.framecounts[i];
    auto* h = static_cast<HistoryPlot*>(p);
    // For key 131845 the low 16 bits are 773, giving curve 3 and point 5.
    const int32_t c = (key & 0xFFFF) >> 8;
    const int32_t k = key & 0xFF;
    // Nothing is resized here, so the history must already have this curve and point.
    if (c < 1 || c > h->samples.size() || k < 1 || k > h->samples[c].size())
      Exec_Error("Inconsistent History Restore");
    h->samples[c][k].assign(store.samples[j]);
    h->abscissa.assign(store.abscissas[i]);
  }
}
