/*
 * Stores loops in an array of pointers indexed from 1, so that a loop's number is also its slot
 * and slot 0 stays unused. Loops enter through new_loop, which copy_loop also calls before filling
 * in the copied fields. Edges are then appended to a loop by number, and release frees the loops
 * together with the array.
 */
#include "geometry/loop.h"

#include <strings.h>

#include "base/thread_context.h"
#include "base/trace.h"

LoopList::LoopList() {
  thread = static_cast<int16_t>(current_thread_index(-1));
}

int32_t LoopList::new_loop() {
  KX_TRACE("LoopList::new_loop");
  if (count + 1 > capacity) {
    // The extra slot is the unused 0: the first growth allocates 33 pointers for loops 1 to 32.
    // Only pointers move, so a Loop* held elsewhere stays valid while a held items pointer does
    // not.
    Loop** fresh = new Loop*[capacity + 33]();
    for (int32_t i = 1; i <= count; ++i) fresh[i] = items[i];
    delete[] items;
    items = fresh;
    capacity += 32;
  }
  Loop* l = new Loop;
  items[++count] = l;
  l->number = count;
  l->thread = thread;
  return count;
}

void LoopList::add_edge(int32_t loop, int32_t edge) {
  if (loop < 1 || loop > count) raise_index_error(loop, count, "LoopList::add_edge", "LoopList");
  if (edge == 0) return;
  LVector& edges = items[loop]->edges;
  // The comparison includes the sign, so 3 and -3 can both be in one loop.
  for (int32_t i = 1; i <= edges.size(); ++i)
    if (edges[i] == edge) return;
  edges.push(edge);
}

int32_t LoopList::find_loop_name(const char* name) const {
  if (!name) return 0;
  for (int32_t i = 1; i <= count; ++i) {
    const BString& n = items[i]->name;
    if (!n.empty() && strcasecmp(n.c_str(), name) == 0) return i;
  }
  return 0;
}

int32_t LoopList::copy_loop(const Loop& source) {
  const int32_t n = new_loop();
  Loop* l = items[n];
  l->base = source.base;
  l->layer = source.layer;
  l->sheet = source.sheet;
  l->name = source.name;
  // Pushed directly, not through add_edge, so order and repeats are kept. The source may belong to
  // this list, as growth does not move the loops themselves.
  for (int32_t i = 1; i <= source.edges.size(); ++i) l->edges.push(source.edges[i]);
  return n;
}

// Leaves an empty list that can be filled again; a second call finds no items to delete.
void LoopList::release() {
  KX_TRACE_DTOR("LoopList::~LoopList");
  if (items)
    for (int32_t i = 1; i <= count; ++i) delete items[i];
  delete[] items;
  items = nullptr;
  count = capacity = 0;
}

void Loop::print_loop(FILE* f, const char* label, int dimension) const {
  std::fprintf(f, "%dD Loop%5d %s has %4d Edges", dimension, number, label ? label : "",
               edges.size());
  if (sheet > 0) std::fprintf(f, " on Sheet %3d", sheet);
  if (layer > 0) std::fprintf(f, " on Layer %3d", layer);
  if (!name.empty()) std::fprintf(f, ", name=\"%s\"", name.c_str());
  std::fprintf(f, "\n%*s", 17, "");
  for (int32_t i = 1; i <= edges.size(); ++i) {
    std::fprintf(f, "%5d", edges[i]);
    // No break follows the last edge, so exactly ten edges take one line with no blank one after
    // it.
    if (i % 10 == 0 && i < edges.size()) std::fprintf(f, "\n%*s", 17, "");
  }
  std::fprintf(f, "\n");
}
