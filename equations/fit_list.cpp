#include "equations/fit_list.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "expr/tree.h"

FitRecord::~FitRecord() {
  Free_Tree(tree);
  Free_Tree(tree2);
  regional.release(true);
  regional_derivs.release(true);
  regional_global_derivs.release(true);
}

int32_t FitList::new_record() {
  KX_TRACE("FitList::new_record");
  int32_t n = count_ + 1;
  if (n > capacity_) {
    int32_t grown = capacity_ + 16;
    FitRecord** records = new FitRecord*[grown + 1]();
    for (int32_t i = 1; i <= count_; ++i) records[i] = records_[i];
    delete[] records_;
    records_ = records;
    capacity_ = grown;
  }
  FitRecord* r = new FitRecord();
  r->problem = problem_;
  r->index = n;
  r->region_set.name = "regionset";
  r->result.name = "fitcof";
  records_[n] = r;
  count_ = n;
  return n;
}

FitRecord* FitList::at(int32_t number) const {
  if (number < 1 || number > count_) {
    char text[80];
    std::snprintf(text, sizeof text, "Fit record %d of %d", number, count_);
    TRAP(text);
  }
  return records_[number];
}

int32_t FitList::find_or_add_valued(const Tree* tree, int32_t integer, int32_t op, double numeric) {
  for (int32_t i = 1; i <= count_; ++i) {
    const FitRecord* r = records_[i];
    if (r->op == op && r->integer == integer && r->numeric == numeric && !r->tree2 &&
        equal_trees(r->tree, tree))
      return i;
  }
  int32_t n = new_record();
  FitRecord* r = records_[n];
  r->tree = copy_tree(tree);
  r->integer = integer;
  r->op = op;
  r->numeric = numeric;
  return n;
}

int32_t FitList::find_or_add_selected(const Tree* tree, int32_t selector, const BString& name,
                                      int32_t op) {
  BStringVector names;
  names.push(name);
  return find_or_add_multi_selected(tree, selector, names, op);
}

int32_t FitList::find_or_add_multi_selected(const Tree* tree, int32_t selector,
                                            const BStringVector& names, int32_t op) {
  for (int32_t i = 1; i <= count_; ++i) {
    const FitRecord* r = records_[i];
    if (r->op != op || r->selector_number != selector || r->tree2 ||
        r->selector_count != names.length() || !equal_trees(r->tree, tree))
      continue;
    bool same = true;
    for (int k = 1; k <= names.length() && same; ++k)
      same = r->selector_names[k].compare(names[k]) == 0;
    if (same) return i;
  }
  int32_t n = new_record();
  FitRecord* r = records_[n];
  r->tree = copy_tree(tree);
  r->selector_number = selector;
  r->op = op;
  r->selector_names.assign(names);
  r->selector_count = names.length();
  r->selector_used.resize(names.length(), names.length());
  for (int k = 1; k <= names.length(); ++k) r->selector_used[k] = 0;
  return n;
}

int32_t FitList::find_or_add_pair(const Tree* tree, const Tree* second, int32_t op) {
  for (int32_t i = 1; i <= count_; ++i) {
    const FitRecord* r = records_[i];
    if (r->op == op && equal_trees(r->tree, tree) && equal_trees(r->tree2, second)) return i;
  }
  int32_t n = new_record();
  FitRecord* r = records_[n];
  r->tree = copy_tree(tree);
  r->tree2 = copy_tree(second);
  r->op = op;
  return n;
}

void FitList::release() {
  for (int32_t i = 1; i <= count_; ++i) delete records_[i];
  delete[] records_;
  records_ = nullptr;
  count_ = capacity_ = 0;
}

void register_fit_records() {
  register_owned_part<FitList>(
      "FitList", [](ProblemHandle h) { return new FitList(h); }, [](FitList* l) { delete l; });
}
