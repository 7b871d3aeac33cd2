// Solution sets: SolutionSet holds one complete state of the discrete
// solution (per field variable one vector of coefficient values, optionally
// their time derivatives, and the values and optional derivatives of the
// global variables); SolutionSetList holds one set per eigenmode.
//
// A problem owns five sets ("uset", "usetn", "usetm", "usetl": the level
// being solved and the accepted time levels, newest first; the fifth is the
// copy kept for the iteration comparison) and the eigenmode list ("eigu").
// Order of calls: resize or resize_named once the variable and global
// counts are known (the run's sizing stage), resize_vectors whenever the
// mesh's coefficient count changes (PDEData::size_time), then copy between
// sets as the drivers go.
//
// All vectors are 1-based. A set is used by one job thread; copy with a
// pool shares the whole set among the pool's workers in one call and
// returns when all are done (a small set is copied on the calling thread). Capacity is never given back by the set itself.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"

class ServiceThreadVector;

class SolutionSet {
 public:
  // All vectors empty, no name, no binding.
  SolutionSet() = default;
  // Values of n variables (outer length n, inner vectors empty); g global
  // values when g > 0; with `with_derivatives` also derivatives of the same
  // outer length and g global derivatives.
  SolutionSet(int32_t n, int32_t g, bool with_derivatives);
  // Members are declared so that their destructors release the two work
  // vectors, the global derivatives, the global values, then the
  // derivatives and the values (inner vectors included), in that order.
  ~SolutionSet() = default;
  SolutionSet(const SolutionSet&) = delete;
  SolutionSet& operator=(const SolutionSet&) = delete;

  // Binds the coefficient counts, sets the values' outer length to n and,
  // when g > 0 and differs from their length, the global values to g. With
  // `with_derivatives` the derivatives get outer length n and (g > 0 and
  // different) the global derivatives length g; without it the derivative
  // parts stay as they are. Inner vectors keep their lengths.
  void resize(int32_t n, int32_t g, bool with_derivatives, const BVector* cofnum_binding);
  // Stores the name (not copied: it must outlive the set), then resize.
  void resize_named(int32_t n, int32_t g, bool with_derivatives, const BVector* cofnum_binding,
                    const char* name_text);
  // Every inner vector of the values and the derivatives whose length is
  // not `length` or whose capacity is below `capacity_hint` becomes
  // (length, capacity_hint); the others are left alone.
  void resize_vectors(int32_t length, int32_t capacity_hint);
  // values := source values; derivatives, global values and global
  // derivatives := the source's when the source has any (a part the source
  // lacks leaves this set's part unchanged). Each assignment takes the
  // source's lengths. With a pool the two nested copies run on its
  // workers; the work vectors are not touched. Copying a set into itself
  // does nothing.
  void copy(const SolutionSet& source, ServiceThreadVector* pool = nullptr);
  // The debug listing of the set: "title" on its own line, then each
  // variable's values and the global values as range tables of ten values
  // a row ("title[v]", "title globals"), with `digits` significant digits.
  void print_values(FILE* file, const char* title, int digits) const;

  // The problem's per-variable coefficient counts (vcofnum); borrowed.
  const BVector* cofnum = nullptr;
  // [v][k]: coefficient k of variable v.
  DVector2 values;
  // Same shape as the values; outer length 0 in a set without derivatives.
  DVector2 derivatives;
  DVector gvalues;       // one entry per global variable
  DVector gderivatives;  // empty in a set without derivatives
  // Two vectors owned and released with the set; copy leaves them alone.
  DVector work1;
  DVector work2;
  // The set's name ("uset", "eigu" ...); borrowed.
  const char* name = nullptr;
};

// count sets, 1..count; element 0 of the array exists but is not used.
class SolutionSetList {
 public:
  SolutionSetList() = default;
  // Destroys every set (count + 1, last to first) and frees the array.
  ~SolutionSetList() { release(); }
  SolutionSetList(const SolutionSetList&) = delete;
  SolutionSetList& operator=(const SolutionSetList&) = delete;

  // Count 0, no array; what the list held is not freed (construction).
  void init();
  // n + 1 empty sets, count n. Sets the list held before are destroyed
  // first.
  void create(int32_t n);
  // resize on sets 1..count.
  void resize_all(int32_t n, int32_t g, bool with_derivatives, const BVector* cofnum_binding);
  // The name into every set 1..count, then resize.
  void resize_all_named(int32_t n, int32_t g, bool with_derivatives, const BVector* cofnum_binding,
                        const char* name_text);
  // resize_vectors on sets 1..count.
  void resize_vectors(int32_t length, int32_t capacity_hint);
  // As the destructor: the list is left empty (count 0, no array).
  void release() noexcept;

  // Set i, 1..count (0 is the unused element).
  SolutionSet& operator[](int32_t i) { return sets[i]; }
  const SolutionSet& operator[](int32_t i) const { return sets[i]; }

  int32_t count = 0;
  int32_t capacity = 0;  // always equal to count
  SolutionSet* sets = nullptr;
};

// Every inner vector of nested whose length is not `length` or whose
// capacity is below `capacity_hint` becomes (length, capacity_hint); the
// others are left alone (a set's values or derivatives).
void resize_inner_vectors(DVector2& nested, int32_t length, int32_t capacity_hint);

// Registers how a problem creates and destroys its five solution sets and
// its eigenmode list. Program start-up, before any job thread runs.
void register_solution_set_parts();
