// Boundary loops: named paths as signed edge lists (+k along edge k from its
// first to its second joint, -k the other way). The list owns its loops and
// grows by 32 slots.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "containers/ivector.h"

struct Loop {
  int32_t number = 0;
  int32_t base = 0;
  int32_t layer = 0;
  int32_t sheet = 0;
  int16_t thread = -1;
  BString name;
  LVector edges;

  // "%dD Loop%5d %s has %4d Edges", sheet, layer and name, then the edges
  // ten to a line, indented 17.
  void print_loop(FILE* file, const char* label, int dimension) const;
};

class LoopList {
 public:
  LoopList();
  LoopList(const LoopList&) = delete;
  LoopList& operator=(const LoopList&) = delete;
  ~LoopList() { release(); }

  // Appends an empty loop; returns its number.
  int32_t new_loop();
  // Appends edge to loop's edges unless it is 0 or already there.
  void add_edge(int32_t loop, int32_t edge);
  // The first loop whose non-empty name equals name ignoring case, or 0.
  int32_t find_loop_name(const char* name) const;
  // A new loop with the source's base, layer, sheet, name and edges.
  int32_t copy_loop(const Loop& source);
  void release();

  Loop* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  int16_t thread = -1;
  Loop** items = nullptr;
};
