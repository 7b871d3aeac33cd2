// SparseCGStrategy: the settings one problem gives its sparse iterative
// solvers (Krylov method, preconditioner, shadow-vector kind, tolerances,
// iteration limit, the direct-solve switches and limits) and where the
// solvers find their work vectors, worker pool and random numbers.
//
// Order of calls: the problem creates its two records with itself; the run
// presets reset both with init (the problem's vector pool, the job's
// worker pool); the solver stage copies the script's solver selections
// into the first; the drivers set the limits and the variable names before
// each solve and hand the record to the master matrix, which passes it to
// its solvers. One thread at a time (the job thread).
//
// Also the two program-wide defaults the records and solvers start from:
// the shadow-vector kind a reset record takes, and the method that
// replaces Orthomin when a matrix is not symmetric. Both may be read and
// written from any thread.
#pragma once

#include <cstdint>

#include "base/bstring_vector.h"

class DVectorPool;
class RANTABLE;
class ServiceThreadVector;

class SparseCGStrategy {
 public:
  // Method codes.
  static constexpr int32_t kOrthomin = 0;
  static constexpr int32_t kLanczos = 1;
  static constexpr int32_t kLanczos2 = 2;
  static constexpr int32_t kVandenberg = 3;
  static constexpr int32_t kBiCGstab = 4;
  static constexpr int32_t kQMRCGstab = 5;
  static constexpr int32_t kFGMRes = 6;
  // Preconditioner codes.
  static constexpr int32_t kNoPrecon = 0;
  static constexpr int32_t kDInv = 1;
  static constexpr int32_t kAtA = 2;
  static constexpr int32_t kBInv = 3;
  static constexpr int32_t kILU = 4;
  static constexpr int32_t kBLU = 5;
  static constexpr int32_t kBlockInv = 6;
  // A method or preconditioner the solver chooses at set-up.
  static constexpr int32_t kUndefined = 7;
  // Shadow-vector kinds of the two-sided methods.
  static constexpr int32_t kCGCopy = 0;
  static constexpr int32_t kCGRandom = 1;
  static constexpr int32_t kCGOne = 2;

  // The defaults of init with no pools and the program-wide random table.
  SparseCGStrategy();
  SparseCGStrategy(const SparseCGStrategy&) = delete;
  SparseCGStrategy& operator=(const SparseCGStrategy&) = delete;

  // Every setting back to its default: method and preconditioner
  // undefined, the program-wide shadow-vector kind, relative tolerance
  // 1e-6, absolute 0, divergence factor 1e16, 1000 iterations, no band,
  // no block size, iterative (direct off) with the dense library for
  // direct solves, direct up to 20000 unknowns, second limit 50, no names.
  // work: the pool of work vectors (not owned; null: the solver makes its
  // own). workers: where the worker pool will be found (not owned; null:
  // the program-wide empty pool, so the operations run serially). random:
  // the random table of random shadow vectors (not owned; null: the
  // program-wide table).
  void init(DVectorPool* work, ServiceThreadVector** workers, RANTABLE* random);
  // The three limits the drivers set before a solve.
  void set_limits(int32_t itlimit, double relerr, double abserr);
  // Copies the variable names (for the solvers' listings).
  void set_names(const BStringVector& names);

  // The worker pool the solver's vector and matrix operations run on: the
  // one the record points to, or the program-wide empty pool while there
  // is none. The vector kernels run serially on a pool of fewer than two
  // workers; the empty pool's own service calls run nothing.
  ServiceThreadVector* worker_pool() const;

  int32_t method = kUndefined;
  int32_t precon = kUndefined;
  int32_t rt = kCGCopy;            // shadow-vector kind
  double relerr = 1e-6;            // relative tolerance
  double abserr = 0;               // absolute tolerance
  double rabort = 1e16;            // divergence factor
  int32_t itlimit = 1000;          // iteration limit
  int32_t bandwidth = 0;           // of the band preconditioner (BANDLU)
  int32_t lublocksize = 0;         // of the block preconditioner (BLOCKPRECON)
  uint8_t direct = 0;              // solve directly
  uint8_t mkl = 1;                 // direct solves through the dense library
  int32_t directlimit = 20000;     // largest system solved directly
  int32_t direct_blimit = 50;      // the master matrix's second size limit
  RANTABLE* random = nullptr;      // not owned
  DVectorPool* work = nullptr;     // not owned
  ServiceThreadVector** bv = nullptr;  // not owned; never null after init
  BStringVector vnames;
};

// FGMRES has no iteration: the script error that refuses its selection
// (when the solver stage takes the selections over, and again at a
// solver's set-up).
inline constexpr const char* kFgmresRefused =
    "The FGMRES solver is not available; select ORTHOMIN, LANCZOS, LANCZOS2, VANDENBERG, "
    "BICGSTAB or QMRCGSTAB";

// The shadow-vector kind a reset record takes (0 CG_COPY at start).
int32_t default_shadow_vector();
// Kinds outside 0..2 are an internal error.
void set_default_shadow_vector(int32_t kind);

// The method that replaces Orthomin on a matrix that is not symmetric: 1
// (Lanczos) at start, changed by the DEFAULT_LANCZOS, DEFAULT_LANCZOS2,
// DEFAULT_BICGSTAB and DEFAULT_QMRCGSTAB selections of any problem and
// never reset, so a selection holds for every later problem.
int32_t default_nonsymmetric_method();
// Orthomin, which needs a symmetric matrix, and codes outside the methods
// are an internal error.
void set_default_nonsymmetric_method(int32_t method);

// Registers how a problem creates and destroys its strategy records.
void register_strategy_records();
