/*
 * Keeps one process-wide leaf evaluator in an atomic pointer, loaded once per call so test and
 * call agree.
 */
#include "equations/fit_leaf.h"

#include <atomic>

#include "equations/evaluator.h"

namespace {
std::atomic<FitLeafFunction> leaf_function{nullptr};
}

void set_fit_leaf_function(FitLeafFunction function) { leaf_function.store(function); }

double fit_leaf_value(Evaluator& ev, const Tree* node) {
  FitLeafFunction f = leaf_function.load();
  if (f == nullptr) ev.needs_mesh(node);
  return f(ev, node);
}
