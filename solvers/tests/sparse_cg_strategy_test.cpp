// The solver strategy record: every default of init over a record whose
// fields were all changed first, the pools it is given or falls back to,
// the limits and names the drivers set, the two program-wide defaults, and
// the records a problem makes and frees with itself.
#include <gtest/gtest.h>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "containers/work_pools.h"
#include "control/pde_data.h"
#include "control/tests/member_values.h"
#include "numerics/rantable.h"
#include "solvers/sparse_cg_strategy.h"

namespace {

using IntField = MemberValue<SparseCGStrategy, int32_t>;
using RealField = MemberValue<SparseCGStrategy, double>;
using FlagField = MemberValue<SparseCGStrategy, uint8_t>;

const IntField kInts[] = {
    {"Method", &SparseCGStrategy::method, 7},
    {"Precon", &SparseCGStrategy::precon, 7},
    {"RT", &SparseCGStrategy::rt, 0},
    {"Itlimit", &SparseCGStrategy::itlimit, 1000},
    {"bandwidth", &SparseCGStrategy::bandwidth, 0},
    {"lublocksize", &SparseCGStrategy::lublocksize, 0},
    {"directlimit", &SparseCGStrategy::directlimit, 20000},
    {"DIRECT_BLIMIT", &SparseCGStrategy::direct_blimit, 50},
};
const RealField kReals[] = {
    {"Relerr", &SparseCGStrategy::relerr, 1e-6},
    {"Abserr", &SparseCGStrategy::abserr, 0},
    {"Rabort", &SparseCGStrategy::rabort, 1e16},
};
const FlagField kFlags[] = {
    {"direct", &SparseCGStrategy::direct, 0},
    {"MKL", &SparseCGStrategy::mkl, 1},
};

void scramble(SparseCGStrategy& s) {
  set_members(s, kInts, 3);
  set_members(s, kReals, 0.5);
  set_members(s, kFlags, uint8_t{9});
  BStringVector names(2, 2);
  names[1].assign_cstr("u");
  names[2].assign_cstr("v");
  s.set_names(names);
}

void expect_defaults(const SparseCGStrategy& s) {
  expect_members(s, kInts);
  expect_members(s, kReals);
  expect_members(s, kFlags);
  EXPECT_EQ(s.vnames.length(), 0) << "no names of an earlier problem";
}

// Leaves the program-wide defaults as the program starts with them.
class Strategy : public ::testing::Test {
 protected:
  void TearDown() override {
    set_default_shadow_vector(SparseCGStrategy::kCGCopy);
    set_default_nonsymmetric_method(SparseCGStrategy::kLanczos);
  }
};

}  // namespace

// SparseCGStrategy::init: every setting back, the given pools kept.
TEST_F(Strategy, InitRestoresEveryDefault) {
  SparseCGStrategy fresh;
  expect_defaults(fresh);

  DVectorPool vectors;
  ServiceThreadVector* job_pool = nullptr;
  RANTABLE table;
  SparseCGStrategy s;
  scramble(s);
  s.init(&vectors, &job_pool, &table);
  expect_defaults(s);
  EXPECT_EQ(s.work, &vectors);
  EXPECT_EQ(s.bv, &job_pool);
  EXPECT_EQ(s.random, &table);
}

// Without pools: no work pool (the solver makes its own), the program-wide
// table, and an empty pool shared by every such record. A record that was
// given where the pool will be sees the pool started after the reset.
TEST_F(Strategy, PoolsGivenAndTheirFallbacks) {
  SparseCGStrategy a, b;
  a.init(nullptr, nullptr, nullptr);
  EXPECT_EQ(a.work, nullptr);
  EXPECT_EQ(a.random, &global_random_table);
  ASSERT_NE(a.bv, nullptr);
  ASSERT_NE(a.worker_pool(), nullptr);
  EXPECT_EQ(a.worker_pool()->count(), 0);
  EXPECT_EQ(a.worker_pool(), b.worker_pool());

  ServiceThreadVector* job_pool = nullptr;
  a.init(nullptr, &job_pool, nullptr);
  EXPECT_EQ(a.worker_pool(), b.worker_pool()) << "no pool yet: serial";
  ServiceThreadVector started(2, nullptr, nullptr);
  job_pool = &started;
  EXPECT_EQ(a.worker_pool(), &started);
  job_pool = nullptr;
  EXPECT_EQ(a.worker_pool(), b.worker_pool()) << "the pool is gone again";
}

// SparseCGStrategy::set_limits and SparseCGStrategy::set_names.
TEST_F(Strategy, LimitsAndNames) {
  SparseCGStrategy s;
  s.method = SparseCGStrategy::kBiCGstab;
  s.set_limits(2047, 1e-3, 1e-9);
  EXPECT_EQ(s.itlimit, 2047);
  EXPECT_EQ(s.relerr, 1e-3);
  EXPECT_EQ(s.abserr, 1e-9);
  EXPECT_EQ(s.rabort, 1e16) << "the divergence factor is not a limit";
  EXPECT_EQ(s.method, SparseCGStrategy::kBiCGstab);

  BStringVector names(3, 3);
  const char* texts[] = {"", "temp", "vx", "vy"};
  for (int i = 1; i <= 3; ++i) names[i].assign_cstr(texts[i]);
  s.set_names(names);
  names[1].assign_cstr("changed");
  ASSERT_EQ(s.vnames.length(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_STREQ(s.vnames[i].c_str(), texts[i]) << i;

  BStringVector shorter(1, 1);
  shorter[1].assign_cstr("p");
  s.set_names(shorter);
  ASSERT_EQ(s.vnames.length(), 1);
  EXPECT_STREQ(s.vnames[1].c_str(), "p");
}

// The program-wide defaults: a reset record takes the shadow-vector kind;
// the non-symmetric method outlives every reset; values no selection can
// give are internal errors that change nothing.
TEST_F(Strategy, ProgramWideDefaults) {
  EXPECT_EQ(default_shadow_vector(), SparseCGStrategy::kCGCopy);
  EXPECT_EQ(default_nonsymmetric_method(), SparseCGStrategy::kLanczos);

  set_default_shadow_vector(SparseCGStrategy::kCGOne);
  SparseCGStrategy s;
  EXPECT_EQ(s.rt, SparseCGStrategy::kCGOne);
  s.rt = SparseCGStrategy::kCGRandom;
  s.init(nullptr, nullptr, nullptr);
  EXPECT_EQ(s.rt, SparseCGStrategy::kCGOne);

  for (int32_t method : {2, 4, 5, 1}) {
    set_default_nonsymmetric_method(method);
    s.init(nullptr, nullptr, nullptr);
    EXPECT_EQ(default_nonsymmetric_method(), method);
  }
  for (int32_t kind : {-1, 3}) {
    EXPECT_THROW(set_default_shadow_vector(kind), RTException) << kind;
    EXPECT_EQ(default_shadow_vector(), SparseCGStrategy::kCGOne);
  }
  set_default_nonsymmetric_method(SparseCGStrategy::kQMRCGstab);
  for (int32_t method : {-1, 0, 7}) {
    EXPECT_THROW(set_default_nonsymmetric_method(method), RTException) << method;
    EXPECT_EQ(default_nonsymmetric_method(), SparseCGStrategy::kQMRCGstab);
  }
}

// A problem makes its two records with itself and frees them with itself.
TEST_F(Strategy, ProblemOwnsTwoRecords) {
  register_strategy_records();
  PDEData* slot = nullptr;
  auto* p = new PDEData(nullptr, &slot, "heat", "/models/", 1, 0);
  ASSERT_NE(p->strategies[0], nullptr);
  ASSERT_NE(p->strategies[1], nullptr);
  EXPECT_NE(p->strategies[0], p->strategies[1]);
  for (SparseCGStrategy* s : p->strategies) expect_defaults(*s);
  delete p;  // the sanitizer build reports a record left behind
}
