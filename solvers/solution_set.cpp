/*
 * Sizes, copies, prints and releases the sets that hold a discrete solution, and registers how a
 * problem makes and destroys them. Sizing goes in two steps: resize fixes the number of variables
 * and globals, and resize_vectors then gives the per-variable vectors their length. The copy
 * either assigns part by part on the calling thread or, for a large set and a pool of two or more,
 * shapes the destination first and lets the workers move the flattened elements in one call. The
 * list repeats the single-set calls over its elements 1..count and owns their array.
 */
#include "solvers/solution_set.h"

#include "base/service_thread_vector.h"
#include "base/trace.h"
#include "control/owned_part.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstring>
#include <vector>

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
  // A g of 0 leaves the global values at their old length; it does not empty them.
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
    // Spare capacity is no reason to resize: a vector of length 500 and capacity 600 is left alone
    // for (500, 550), but is resized for (500, 700) and for (499, 0).
    if (d.size() != length || d.capacity() < capacity_hint) d.resize(length, capacity_hint);
  }
}

void SolutionSet::resize_vectors(int32_t length, int32_t capacity_hint) {
  resize_inner_vectors(values, length, capacity_hint);
  resize_inner_vectors(derivatives, length, capacity_hint);
}

namespace {

// Below this many doubles in the whole set the copy runs on the calling
// thread: a pool call costs more than it saves. Chosen with
// bench/solution_set_bench.
constexpr int64_t kPooledCopyMin = int64_t(1) << 17;

// The inner vectors of a set, end to end: worker ranges of the flattened
// 1-based element index are cut across vector boundaries, so the whole set
// takes one pool call.
struct SetCopyJob {
  struct Piece {
    const double* from;  // 0-based
    double* to;
    int64_t start;  // flattened index of the piece's first element
    int32_t length;
  };
  std::vector<Piece> pieces;
};

// Copies the flattened elements first..last, both included. With pieces of lengths 3 and 4 (starts
// 1 and 4), the range 3..5 copies the last element of the first piece and the first two of the
// second. Ranges that do not overlap write different elements, so no lock is needed.
void set_copy_worker(void* data, int first, int last, int, int) {
  const auto* job = static_cast<const SetCopyJob*>(data);
  for (const SetCopyJob::Piece& p : job->pieces) {
    const int64_t lo = std::max<int64_t>(first, p.start);
    const int64_t hi = std::min<int64_t>(last, p.start + p.length - 1);
    if (lo > hi) continue;
    std::memcpy(p.to + (lo - p.start), p.from + (lo - p.start), sizeof(double) * size_t(hi - lo + 1));
  }
}

// Shapes dest like source (outer count, inner lengths) without copying.
void shape_like(DVector2& dest, const DVector2& source) {
  // Has to be finished before add_pieces takes addresses inside dest, since a later resize could
  // move the storage under them.
  if (dest.size() != source.size()) dest.Resize(source.size(), source.capacity());
  for (int32_t v = 1; v <= source.size(); ++v)
    if (dest[v].size() != source[v].size()) dest[v].resize(source[v].size(), -1);
}

void add_pieces(SetCopyJob& job, DVector2& dest, const DVector2& source, int64_t& total) {
  for (int32_t v = 1; v <= source.size(); ++v) {
    const int32_t n = source[v].size();
    // An empty vector has no element 1 whose address could be taken, and it adds nothing to the
    // flattened index.
    if (n <= 0) continue;
    job.pieces.push_back({&source[v][1], &dest[v][1], total + 1, n});
    total += n;
  }
}

int64_t element_count(const DVector2& nested) {
  int64_t n = 0;
  for (int32_t v = 1; v <= nested.size(); ++v) n += nested[v].size();
  return n;
}

}  // namespace

void SolutionSet::copy(const SolutionSet& source, ServiceThreadVector* pool) {
  KX_TRACE("SolutionSet::copy");
  if (&source == this) return;
  const bool with_derivatives = source.derivatives.size() > 0;
  const int64_t elements =
      element_count(source.values) + (with_derivatives ? element_count(source.derivatives) : 0);
  // The pool takes its range as int, so a set with more elements than INT32_MAX goes through the
  // plain assignments.
  if (pool != nullptr && pool->count() >= 2 && elements >= kPooledCopyMin &&
      elements <= INT32_MAX) {
    // One dispatch for the whole set, not one per inner vector.
    shape_like(values, source.values);
    if (with_derivatives) shape_like(derivatives, source.derivatives);
    SetCopyJob job;
    int64_t total = 0;
    add_pieces(job, values, source.values, total);
    if (with_derivatives) add_pieces(job, derivatives, source.derivatives, total);
    // The job lives on this stack frame, so the call has to last until the workers are done with
    // it.
    pool->parallel_service(set_copy_worker, &job, static_cast<int>(total), "SolutionSet::copy");
  } else {
    values.assign(source.values);
    if (with_derivatives) derivatives.assign(source.derivatives);
  }
  // The global vectors are copied on the calling thread in both cases and do not count towards the
  // threshold.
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
  // Set only once the array exists: if the allocation throws, the list stays empty as release left
  // it.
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
  // Clearing the pointer makes a second release harmless, as when the destructor follows an
  // explicit call.
  init();
}

// Both creators ignore the problem handle and return an empty object; the sizes come with the
// later resize or create calls.
void register_solution_set_parts() {
  register_owned_part<SolutionSet>(
      "SolutionSet", [](ProblemHandle) { return new SolutionSet(); },
      [](SolutionSet* s) { delete s; });
  register_owned_part<SolutionSetList>(
      "SolutionSetList", [](ProblemHandle) { return new SolutionSetList(); },
      [](SolutionSetList* l) { delete l; });
}

void SolutionSet::print_values(FILE* file, const char* title, int digits) const {
  if (!file) return;
  const char* t = title ? title : "";
  std::fprintf(file, "\n%s\n", t);
  // Longer captions are cut to fit by snprintf; the title line above is printed in full.
  char caption[160];
  for (int32_t v = 1; v <= values.size(); ++v) {
    std::snprintf(caption, sizeof caption, "%s[%d]", t, v);
    values[v].print_range_table(file, 1, values[v].size(), caption, digits, 10);
    std::fputc('\n', file);
  }
  if (gvalues.size() > 0) {
    std::snprintf(caption, sizeof caption, "%s globals", t);
    gvalues.print_range_table(file, 1, gvalues.size(), caption, digits, 10);
    std::fputc('\n', file);
  }
}
