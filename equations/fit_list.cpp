/*
 * Keeps a problem's operator records in a growing array of pointers, so that equal operators share
 * one number. The find_or_add methods scan the records in order and return the first match; on a
 * miss they go through add, which takes a slot from new_record and copies the trees, and then fill
 * in the fields they matched on. A search compares the current values of those fields, so changing
 * one later changes what the record matches.
 */
#include "equations/fit_list.h"

#include <cstring>

#include "base/trace.h"
#include "control/owned_part.h"
#include "expr/tree.h"

FitRecord::~FitRecord() {
  Free_Tree(main);
  Free_Tree(second);
  regional.release(true);
  regional_derivatives.release(true);
  regional_global_derivatives.release(true);
  names.release();
}

bool FitRecord::same_names(const BStringVector& other) const {
  // Equal counts keep other[i] in range below.
  if (names.length() != other.length()) return false;
  for (int i = 1; i <= names.length(); ++i)
    if (names[i].compare(other[i]) != 0) return false;
  return true;
}

int32_t FitList::new_record() {
  // Slot 0 stays unused, so capacity 16 means 17 pointers; the 17th record grows the array to 33
  // and copies 17. Only pointers move, so a FitRecord reference stays valid across growth.
  if (count >= capacity) {
    int32_t grown = capacity + 16;
    auto** slots = new FitRecord*[static_cast<size_t>(grown) + 1]();
    if (records != nullptr)
      std::memcpy(slots, records, sizeof(FitRecord*) * (static_cast<size_t>(capacity) + 1));
    delete[] records;
    records = slots;
    capacity = grown;
  }
  FitRecord* r = new FitRecord();
  r->index = ++count;
  records[count] = r;
  return count;
}

FitRecord& FitList::add(int32_t op, const Tree* tree, const Tree* second) {
  int32_t n = new_record();
  FitRecord& r = *records[n];
  r.op = op;
  r.main = copy_tree(tree);
  r.second = copy_tree(second);
  return r;
}

int32_t FitList::find_or_add_valued(const Tree* tree, int32_t integer, int32_t op, double numeric) {
  KX_TRACE("FitList::find_or_add_valued");
  for (int32_t i = 1; i <= count; ++i) {
    const FitRecord& r = *records[i];
    // The numeric parameter must match exactly; a NaN equals nothing and makes a new record each
    // time.
    if (r.op == op && r.integer_parameter == integer && r.numeric_parameter == numeric &&
        r.second == nullptr && equal_trees(r.main, tree))
      return i;
  }
  FitRecord& r = add(op, tree, nullptr);
  r.integer_parameter = integer;
  r.numeric_parameter = numeric;
  return r.index;
}

int32_t FitList::find_or_add_selected(const Tree* tree, int32_t selector, const BString& name,
                                      int32_t op) {
  KX_TRACE("FitList::find_or_add_selected");
  for (int32_t i = 1; i <= count; ++i) {
    const FitRecord& r = *records[i];
    if (r.op == op && r.selector == selector && r.names.length() == 1 &&
        r.names[1].compare(name) == 0 && r.second == nullptr && equal_trees(r.main, tree))
      return i;
  }
  FitRecord& r = add(op, tree, nullptr);
  r.selector = selector;
  r.names.push(name);
  return r.index;
}

int32_t FitList::find_or_add_multi_selected(const Tree* tree, int32_t selector,
                                            const BStringVector& names, int32_t op) {
  KX_TRACE("FitList::find_or_add_multi_selected");
  for (int32_t i = 1; i <= count; ++i) {
    const FitRecord& r = *records[i];
    if (r.op == op && r.selector == selector && r.same_names(names) && r.second == nullptr &&
        equal_trees(r.main, tree))
      return i;
  }
  FitRecord& r = add(op, tree, nullptr);
  r.selector = selector;
  r.names.assign(names);
  return r.index;
}

int32_t FitList::find_or_add_pair(const Tree* tree, const Tree* second, int32_t op) {
  KX_TRACE("FitList::find_or_add_pair");
  // Names, selector and parameters are not compared: op and the two trees alone decide.
  for (int32_t i = 1; i <= count; ++i) {
    const FitRecord& r = *records[i];
    if (r.op == op && equal_trees(r.main, tree) && equal_trees(r.second, second)) return i;
  }
  return add(op, tree, second).index;
}

void FitList::release() {
  for (int32_t i = 1; i <= count; ++i) delete records[i];
  delete[] records;
  records = nullptr;
  // Zeroed so that the destructor's call after an explicit release does nothing and numbering
  // restarts at 1.
  count = capacity = 0;
}

Tree* FitList::regional_tree(int32_t record_number, int32_t region, int32_t column) const {
  const FitRecord* r = record(record_number);
  if (r == nullptr) return nullptr;
  // A null or out-of-range column falls through to the region's own tree, then to main: with two
  // derivative trees, column 3 gives regional[region] if that is set.
  if (column != 0 && region >= 1 && region <= r->regional_derivatives.size()) {
    const TreeVector& d = r->regional_derivatives[region];
    if (column >= 1 && column <= d.size() && d[column] != nullptr) return d[column];
  }
  if (region >= 1 && region <= r->regional.size() && r->regional[region] != nullptr)
    return r->regional[region];
  return r->main;
}

void register_fit_list() {
  register_owned_part<FitList>(
      "FitList", [](ProblemHandle) { return new FitList(); }, [](FitList* list) { delete list; });
}
