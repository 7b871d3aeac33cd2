/*
 * Resets a solver settings record to known defaults, resolves which worker pool its operations run
 * on, and keeps two process-wide defaults in atomics. The constructor goes through init, so a new
 * record and a reset one start alike. The shadow-vector default is copied into a record at init;
 * changing it later leaves existing records alone until their next init.
 */
#include "solvers/sparse_cg_strategy.h"

#include <atomic>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "control/owned_part.h"
#include "numerics/rantable.h"

namespace {

std::atomic<int32_t> g_default_shadow_vector{SparseCGStrategy::kCGCopy};
std::atomic<int32_t> g_default_nonsymmetric_method{SparseCGStrategy::kLanczos};

// The pool of a record that was given none: no workers, made at its first
// use and kept until the program ends.
ServiceThreadVector** empty_pool_slot() {
  // Callers need the address of a pool pointer, so the pointer is static too and the returned
  // address stays valid.
  static ServiceThreadVector pool(0, nullptr, nullptr);
  static ServiceThreadVector* slot = &pool;
  return &slot;
}

}  // namespace

SparseCGStrategy::SparseCGStrategy() {
  init(nullptr, nullptr, nullptr);
}

void SparseCGStrategy::init(DVectorPool* work_pool, ServiceThreadVector** workers,
                            RANTABLE* random_table) {
  method = kUndefined;
  precon = kUndefined;
  rt = default_shadow_vector();
  relerr = 1e-6;
  abserr = 0;
  rabort = 1e16;
  itlimit = 1000;
  bandwidth = 0;
  // Left unset, a block size from an earlier script would merge the next
  // problem's blocks.
  lublocksize = 0;
  direct = 0;
  mkl = 1;
  directlimit = 20000;
  direct_blimit = 50;
  random = random_table ? random_table : &global_random_table;
  work = work_pool;
  // Keeps the address of the caller's pointer, not the pool itself: a pool put there later is
  // picked up, and that pointer must outlive its use here.
  bv = workers ? workers : empty_pool_slot();
  vnames.resize(0, 0);
}

void SparseCGStrategy::set_limits(int32_t iteration_limit, double relative, double absolute) {
  itlimit = iteration_limit;
  relerr = relative;
  abserr = absolute;
}

void SparseCGStrategy::set_names(const BStringVector& names) {
  vnames.assign(names);
}

// Looks through both levels at each call, since the slot init stored may itself hold null.
ServiceThreadVector* SparseCGStrategy::worker_pool() const {
  ServiceThreadVector* pool = bv ? *bv : nullptr;
  return pool ? pool : *empty_pool_slot();
}

int32_t default_shadow_vector() {
  return g_default_shadow_vector.load();
}

void set_default_shadow_vector(int32_t kind) {
  if (kind < SparseCGStrategy::kCGCopy || kind > SparseCGStrategy::kCGOne) {
    char text[64];
    std::snprintf(text, sizeof text, "Illegal shadow vector kind %d", kind);
    UNCLE(text);
  }
  g_default_shadow_vector.store(kind);
}

int32_t default_nonsymmetric_method() {
  return g_default_nonsymmetric_method.load();
}

void set_default_nonsymmetric_method(int32_t method) {
  // The <= shuts out Orthomin (0) along with negative codes; kUndefined (7) fails the upper test.
  if (method <= SparseCGStrategy::kOrthomin || method > SparseCGStrategy::kFGMRes) {
    char text[64];
    std::snprintf(text, sizeof text, "Illegal default non-symmetric method %d", method);
    UNCLE(text);
  }
  g_default_nonsymmetric_method.store(method);
}

void register_strategy_records() {
  // The problem handle is ignored: a new record has no work pool and the empty worker pool until
  // init supplies others.
  register_owned_part<SparseCGStrategy>(
      "SparseCGStrategy", [](ProblemHandle) { return new SparseCGStrategy(); },
      [](SparseCGStrategy* s) { delete s; });
}
