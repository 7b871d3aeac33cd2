// Solution sets: shapes after construction and resizing, which parts a copy
// takes and which it leaves (serial and on a worker pool: run under
// ThreadSanitizer too), the eigenmode list's life cycle (run under
// AddressSanitizer: nothing may leak), and the sets a problem owns.
#include "solvers/solution_set.h"

#include <gtest/gtest.h>

#include "base/service_thread_vector.h"
#include "control/pde_data.h"

namespace {

// Gives variable v of the nested vector `length` coefficients base + v + k/10.
void fill(DVector2& nested, int32_t length, double base) {
  for (int32_t v = 1; v <= nested.size(); ++v) {
    nested[v].resize(length, 0);
    for (int32_t k = 1; k <= length; ++k) nested[v][k] = base + v + k / 10.0;
  }
}

void fill(DVector& d, int32_t length, double base) {
  d.resize(length, 0);
  for (int32_t k = 1; k <= length; ++k) d[k] = base + k;
}

void expect_same(const DVector2& a, const DVector2& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (int32_t v = 1; v <= a.size(); ++v) {
    ASSERT_EQ(a[v].size(), b[v].size()) << what << " variable " << v;
    for (int32_t k = 1; k <= a[v].size(); ++k) EXPECT_EQ(a[v][k], b[v][k]) << what << v << k;
  }
}

void expect_same(const DVector& a, const DVector& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (int32_t k = 1; k <= a.size(); ++k) EXPECT_EQ(a[k], b[k]) << what << k;
}

}  // namespace

// SolutionSet::SolutionSet (sizes), SolutionSet::resize, resize_named
TEST(SolutionSet, ConstructionAndResizeShapes) {
  SolutionSet plain;
  EXPECT_EQ(plain.values.size(), 0);
  EXPECT_EQ(plain.name, nullptr);
  EXPECT_EQ(plain.cofnum, nullptr);

  SolutionSet with(3, 2, true);
  EXPECT_EQ(with.values.size(), 3);
  EXPECT_EQ(with.derivatives.size(), 3);
  EXPECT_EQ(with.gvalues.size(), 2);
  EXPECT_EQ(with.gderivatives.size(), 2);
  SolutionSet without(3, 0, false);
  EXPECT_EQ(without.values.size(), 3);
  EXPECT_EQ(without.derivatives.size(), 0);
  EXPECT_EQ(without.gvalues.size(), 0);

  BVector cofnum;
  cofnum.resize(2, 0);
  SolutionSet s;
  s.resize_named(2, 3, true, &cofnum, "uset");
  EXPECT_STREQ(s.name, "uset");
  EXPECT_EQ(s.cofnum, &cofnum);
  EXPECT_EQ(s.derivatives.size(), 2);
  EXPECT_EQ(s.gderivatives.size(), 3);
  fill(s.gvalues, 3, 10);
  fill(s.gderivatives, 3, 20);
  fill(s.derivatives, 4, 30);

  // A global count of 0 leaves both global vectors as they are; without the
  // flag the derivatives stay too.
  s.resize(4, 0, false, nullptr);
  EXPECT_EQ(s.values.size(), 4);
  EXPECT_EQ(s.cofnum, nullptr);
  EXPECT_EQ(s.gvalues.size(), 3);
  EXPECT_EQ(s.gvalues[3], 13);
  EXPECT_EQ(s.gderivatives.size(), 3);
  EXPECT_EQ(s.derivatives.size(), 2);
  EXPECT_EQ(s.derivatives[2][4], 32.4);
  // The same global count is a no-op; a new one resizes.
  s.resize(4, 3, true, &cofnum);
  EXPECT_EQ(s.gvalues[3], 13);
  EXPECT_EQ(s.derivatives.size(), 4);
  s.resize(4, 5, true, &cofnum);
  EXPECT_EQ(s.gvalues.size(), 5);
  EXPECT_EQ(s.gderivatives.size(), 5);
}

// SolutionSet::resize_vectors
TEST(SolutionSet, ResizeVectorsTouchesOnlyVectorsThatDiffer) {
  SolutionSet s(3, 0, true);
  s.values[1].resize(5, 5);   // already right: kept as it is
  s.values[2].resize(7, 20);  // too long
  s.values[3].resize(5, 0);   // right length, capacity below the hint
  s.values[1][5] = 1.5;
  const double* kept = s.values[1].data;
  s.resize_vectors(5, 5);
  EXPECT_EQ(s.values[1].data, kept);
  EXPECT_EQ(s.values[1][5], 1.5);
  s.resize_vectors(5, 12);
  for (int32_t v = 1; v <= 3; ++v) {
    EXPECT_EQ(s.values[v].size(), 5) << v;
    EXPECT_GE(s.values[v].capacity(), 12) << v;
    EXPECT_EQ(s.derivatives[v].size(), 5) << v;
  }
  EXPECT_EQ(s.values[1][5], 1.5) << "a grown vector keeps its values";
  EXPECT_EQ(s.values[2].capacity(), 20) << "capacity is never given back";
}

// SolutionSet::copy, without and with a worker pool
TEST(SolutionSet, CopyTakesThePartsTheSourceHas) {
  struct Case {
    const char* what;
    bool source_derivatives;
    int32_t source_globals;
  };
  const Case cases[] = {
      {"everything", true, 2},
      {"no derivatives", false, 2},
      {"no globals", true, 0},
      {"values only", false, 0},
  };
  ServiceThreadVector workers(4, nullptr, nullptr);
  for (ServiceThreadVector* pool : {static_cast<ServiceThreadVector*>(nullptr), &workers}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pool ? " (pool)" : " (serial)"));
      SolutionSet source(2, c.source_globals, c.source_derivatives);
      fill(source.values, 300, 0);
      if (c.source_derivatives) fill(source.derivatives, 300, 100);
      if (c.source_globals > 0) {
        fill(source.gvalues, c.source_globals, 200);
        fill(source.gderivatives, c.source_globals, 300);
      }
      fill(source.work1, 4, 900);

      SolutionSet dest(3, 3, true);
      fill(dest.values, 5, 1000);
      fill(dest.derivatives, 5, 2000);
      fill(dest.gvalues, 3, 3000);
      fill(dest.gderivatives, 3, 4000);
      fill(dest.work1, 2, 5000);
      SolutionSet before(3, 3, true);
      before.copy(dest);

      dest.copy(source, pool);
      expect_same(dest.values, source.values, "values");
      expect_same(dest.derivatives, c.source_derivatives ? source.derivatives : before.derivatives,
                  "derivatives");
      expect_same(dest.gvalues, c.source_globals > 0 ? source.gvalues : before.gvalues, "globals");
      expect_same(dest.gderivatives,
                  c.source_globals > 0 ? source.gderivatives : before.gderivatives,
                  "global derivatives");
      ASSERT_EQ(dest.work1.size(), 2) << "the work vectors are not copied";
      EXPECT_EQ(dest.work1[2], 5002);
    }
  }
}

// SolutionSet::copy on a pool: a set large enough for the pool is copied
// in one pool call (not one per inner vector), its pieces cut across the
// vectors of uneven length, an empty one among them; a small set stays on
// the calling thread.
TEST(SolutionSet, PooledCopyIsOneCallForTheWholeSet) {
  ServiceThreadVector workers(3, nullptr, nullptr);
  const int32_t lengths[4] = {0, 70001, 0, 33333};
  SolutionSet source(3, 0, true), dest(2, 0, true);
  for (int32_t v = 1; v <= 3; ++v) {
    source.values[v].resize(lengths[v], 0);
    source.derivatives[v].resize(lengths[v], 0);
    for (int32_t k = 1; k <= lengths[v]; ++k) {
      source.values[v][k] = v + k / 8.0;
      source.derivatives[v][k] = -v - k / 4.0;
    }
  }
  fill(dest.values, 9, 50);
  const uint64_t calls = workers.calls();
  dest.copy(source, &workers);
  EXPECT_EQ(workers.calls() - calls, 1u);
  expect_same(dest.values, source.values, "values");
  expect_same(dest.derivatives, source.derivatives, "derivatives");

  SolutionSet small(3, 0, true);
  fill(small.values, 1000, 0);
  fill(small.derivatives, 1000, 5);
  dest.copy(small, &workers);
  EXPECT_EQ(workers.calls() - calls, 1u) << "no pool call for a small set";
  expect_same(dest.values, small.values, "small values");
}

TEST(SolutionSet, CopyIntoItselfChangesNothing) {
  SolutionSet s(2, 1, true);
  fill(s.values, 3, 0);
  fill(s.gvalues, 1, 7);
  ServiceThreadVector workers(4, nullptr, nullptr);
  s.copy(s, &workers);
  EXPECT_EQ(s.values[2][3], 2.3);
  EXPECT_EQ(s.gvalues[1], 8);
}

// SolutionSetList::create, resize_all_named, resize_vectors, destructor
TEST(SolutionSetList, CreateSizeAndRelease) {
  SolutionSetList empty;
  empty.release();
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.sets, nullptr);

  BVector cofnum;
  SolutionSetList modes;
  modes.create(3);
  EXPECT_EQ(modes.count, 3);
  EXPECT_EQ(modes.capacity, 3);
  modes.resize_all_named(2, 1, false, &cofnum, "eigu");
  modes.resize_vectors(6, 10);
  for (int32_t m = 1; m <= 3; ++m) {
    EXPECT_STREQ(modes[m].name, "eigu") << m;
    EXPECT_EQ(modes[m].cofnum, &cofnum) << m;
    EXPECT_EQ(modes[m].values.size(), 2) << m;
    EXPECT_EQ(modes[m].values[2].size(), 6) << m;
    EXPECT_EQ(modes[m].gvalues.size(), 1) << m;
    EXPECT_EQ(modes[m].derivatives.size(), 0) << m;
  }
  EXPECT_EQ(modes[0].values.size(), 0) << "element 0 is not one of the sets";

  // A second create replaces the sets (the sanitizer build checks that the
  // first ones are freed), and so does a list of no sets.
  modes.create(2);
  EXPECT_EQ(modes.count, 2);
  EXPECT_EQ(modes[2].values.size(), 0);
  modes.create(0);
  EXPECT_EQ(modes.count, 0);
  modes.release();
  EXPECT_EQ(modes.sets, nullptr);
  EXPECT_EQ(modes.count, 0);
}

// The problem object makes its five sets and its eigenmode list through the
// registered functions and frees them with itself.
TEST(SolutionSet, TheProblemOwnsFiveSetsAndTheModeList) {
  register_solution_set_parts();
  PDEData* slot = nullptr;
  {
    PDEData p(nullptr, &slot, "heat", "", 1, 0);
    for (SolutionSet* s : p.solutions) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->values.size(), 0);
    }
    EXPECT_NE(p.solutions[0], p.solutions[4]);
    ASSERT_NE(p.eigenmodes, nullptr);
    EXPECT_EQ(p.eigenmodes->count, 0);
    p.solutions[0]->resize_named(2, 1, true, &p.vcofnum, "uset");
    p.solutions[0]->resize_vectors(50, 0);
    p.eigenmodes->create(2);
  }
}
