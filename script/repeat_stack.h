// RepeatStack: the REPEAT loops open while a script is read. The REPEAT
// action pushes a loop, ENDREPEAT advances it and re-reads the body from the
// recorded place, or pops it; the end-of-script check reads the depth.
//
// A member of the problem's Formulas (made and destroyed through the
// functions register_script_parts registers). It also keeps the symbol
// records of loop and SUM names whose scope has closed: trees made inside a
// loop or a sum may still name them, so they live as long as the problem.
// Used by the parsing thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bstring.h"
#include "base/text_loc.h"

class IDRecord;

// One open loop.
struct RepeatLoop {
  BString name;        // the loop variable
  double current = 0;  // its value in this pass
  double start = 0;
  double step = 1;  // never 0
  double limit = 0;
  TextLoc where;  // the last expression of the header; the body follows it
};

class RepeatStack {
 public:
  // Entries added when the stack is full.
  static constexpr int kGrowth = 32;

  RepeatStack() = default;
  ~RepeatStack() { release(); }
  RepeatStack(const RepeatStack&) = delete;
  RepeatStack& operator=(const RepeatStack&) = delete;

  // A new innermost loop with current = start; returns the new depth. Grows
  // the entries by 32 when full, keeping the open loops where they are.
  int push(const BString& name, const TextLoc& where, double start, double step, double limit);
  // Deletes the innermost loop; nothing when the stack is empty.
  void pop();
  // Deletes every loop and the entries (capacity 0), and the kept names.
  void release();

  int depth() const { return depth_; }
  int capacity() const { return capacity_; }
  // Loop i, 1 <= i <= depth (null outside).
  RepeatLoop* entry(int i) const { return i >= 1 && i <= depth_ ? entries_[i] : nullptr; }
  RepeatLoop* innermost() const { return entry(depth_); }

  // Takes over a symbol record whose scope has been closed (not its data
  // tree: the builder keeps the trees its symbols name).
  void keep_name(IDRecord* record);

 private:
  int32_t depth_ = 0;
  int32_t capacity_ = 0;
  RepeatLoop** entries_ = nullptr;  // capacity + 1 slots, 1-based
  std::vector<IDRecord*> kept_;
};

// Registers how a problem's Formulas creates and destroys its REPEAT stack
// (part of register_script_parts).
void register_repeat_stack();
