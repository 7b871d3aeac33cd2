#include "solvers/solution_set.h"

#include "base/trace.h"
#include "control/owned_part.h"

SolutionSet::SolutionSet(int32_t n, int32_t g, bool with_derivatives) {
  values.Create(n, 0);
  if (g > 0) gvalues.create(g, 0);
  if (with_derivatives) {
    derivatives.Create(n, 0);
    if (g > 0) gderivatives.create(g, 0);
  }
}

void SolutionSet::resize(int32_t n, int32_t g, bool with_derivatives,
                         const BVector* cofnum_binding) {
  cofnum = cofnum_binding;
  values.Resize(n, 0);
  if (g > 0 && g != gvalues.size()) gvalues.resize(g, 0);
  if (with_derivatives) {
    derivatives.Resize(n, 0);
    if (g > 0 && g != gderivatives.size()) gderivatives.resize(g, 0);
  }
}

void SolutionSet::resize_named(int32_t n, int32_t g, bool with_derivatives,
                               const BVector* cofnum_binding, const char* name_text) {
  name = name_text;
  resize(n, g, with_derivatives, cofnum_binding);
}

void resize_inner_vectors(DVector2& nested, int32_t length, int32_t capacity_hint) {
  for (int32_t v = 1; v <= nested.size(); ++v) {
    DVector& d = nested[v];
    if (d.size() != length || d.capacity() < capacity_hint) d.resize(length, capacity_hint);
  }
}

void SolutionSet::resize_vectors(int32_t length, int32_t capacity_hint) {
  resize_inner_vectors(values, length, capacity_hint);
  resize_inner_vectors(derivatives, length, capacity_hint);
}

void SolutionSet::copy(const SolutionSet& source, ServiceThreadVector* pool) {
  KX_TRACE("SolutionSet::copy");
  if (&source == this) return;
  if (pool) {
    values.copy(source.values, pool);
    if (source.derivatives.size() > 0) derivatives.copy(source.derivatives, pool);
  } else {
    values.assign(source.values);
    if (source.derivatives.size() > 0) derivatives.assign(source.derivatives);
  }
  if (source.gvalues.size() > 0) gvalues.assign(source.gvalues);
  if (source.gderivatives.size() > 0) gderivatives.assign(source.gderivatives);
}

void SolutionSetList::init() {
  count = 0;
  capacity = 0;
  sets = nullptr;
}

void SolutionSetList::create(int32_t n) {
  KX_TRACE("SolutionSetList::create");
  release();
  if (n < 0) n = 0;
  sets = new SolutionSet[static_cast<size_t>(n) + 1];
  count = n;
  capacity = n;
}

void SolutionSetList::resize_all(int32_t n, int32_t g, bool with_derivatives,
                                 const BVector* cofnum_binding) {
  for (int32_t i = 1; i <= count; ++i) sets[i].resize(n, g, with_derivatives, cofnum_binding);
}

void SolutionSetList::resize_all_named(int32_t n, int32_t g, bool with_derivatives,
                                       const BVector* cofnum_binding, const char* name_text) {
  for (int32_t i = 1; i <= count; ++i)
    sets[i].resize_named(n, g, with_derivatives, cofnum_binding, name_text);
}

void SolutionSetList::resize_vectors(int32_t length, int32_t capacity_hint) {
  for (int32_t i = 1; i <= count; ++i) sets[i].resize_vectors(length, capacity_hint);
}

// delete[] destroys the elements from the last to the first. A list created
// with count 0 still holds its element 0, which is freed too.
void SolutionSetList::release() noexcept {
  delete[] sets;
  init();
}

void register_solution_set_parts() {
  register_owned_part<SolutionSet>(
      "SolutionSet", [](ProblemHandle) { return new SolutionSet(); },
      [](SolutionSet* s) { delete s; });
  register_owned_part<SolutionSetList>(
      "SolutionSetList", [](ProblemHandle) { return new SolutionSetList(); },
      [](SolutionSetList* l) { delete l; });
}
