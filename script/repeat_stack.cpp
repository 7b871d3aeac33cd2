/*
 * Holds the open loops as owned pointers in an array grown on demand; depth_ is both their count
 * and the index of the innermost, so slot 0 stays empty.
 */
#include "script/repeat_stack.h"

#include "base/trace.h"
#include "control/owned_part.h"
#include "script/pde_sym_table.h"

int RepeatStack::push(const BString& name, const TextLoc& where, double start, double step,
                      double limit) {
  KX_TRACE("RepeatStack::push");
  if (depth_ + 1 > capacity_) {
    // The trailing () nulls the new slots, since release() deletes every slot up to capacity_.
    RepeatLoop** grown = new RepeatLoop*[capacity_ + kGrowth + 1]();
    // On the first push capacity_ is 0, so only the entries_ test stops slot 0 of a null array
    // being read.
    for (int i = 0; i <= capacity_ && entries_; ++i) grown[i] = entries_[i];
    delete[] entries_;
    entries_ = grown;
    capacity_ += kGrowth;
  }
  RepeatLoop* loop = new RepeatLoop;
  loop->name.assign(name);
  loop->current = loop->start = start;
  loop->step = step;
  loop->limit = limit;
  loop->where = where;
  entries_[++depth_] = loop;
  return depth_;
}

void RepeatStack::pop() {
  KX_TRACE("RepeatStack::pop");
  if (depth_ < 1) return;
  delete entries_[depth_];
  entries_[depth_] = nullptr;
  --depth_;
}

void RepeatStack::release() {
  for (int i = 1; i <= capacity_; ++i) delete entries_[i];
  delete[] entries_;
  entries_ = nullptr;
  depth_ = capacity_ = 0;
  for (IDRecord* record : kept_) delete record;
  kept_.clear();
}

void RepeatStack::keep_name(IDRecord* record) {
  if (record) kept_.push_back(record);
}

void register_repeat_stack() {
  register_owned_part<RepeatStack>(
      "RepeatStack", [](ProblemHandle) { return new RepeatStack; },
      [](RepeatStack* stack) { delete stack; });
}
