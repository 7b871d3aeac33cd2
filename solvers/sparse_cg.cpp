// SparseCG: construction, settings, set-up and the driver of a solve. The
// preconditioned operators and the six iterations are in krylov_methods.cpp.
#include "solvers/sparse_cg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "containers/work_pools.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/sparse_matrix.h"
#include "solvers/sparse_precon.h"

namespace {

// Indexed by method code, so the order has to follow the numbering in SparseCGStrategy.
// method_name checks for 0 to 7 before indexing, which matches the eight entries here.
constexpr const char* kMethodNames[] = {"Orthomin", "Lanczos",   "Lanczos2", "Vandenberg",
                                        "BiCGstab", "QMRCGstab", "FGMRes",   "Undef"};
constexpr const char* kPreconNames[] = {"No",  "DInv", "AtA",      "BInv",
                                        "ILU", "BLU",  "BlockInv", "Undef"};

// Vector operations go to the worker pool from this length on: a pool
// call costs microseconds, as much as a serial pass over several thousand
// elements, and more when the cores are busy.
constexpr int32_t kVectorThreadMin = 1 << 17;

// The single-precision constant the residual average starts from.
const double kBigAverage = static_cast<double>(1e37f);

// Null when the thread has no context or its context has no debug file, so callers test the result
// before they write.
FILE* debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

}  // namespace

SparseCG::SparseCG() = default;

// The order matters: give_work hands the vectors back to pool_, so it has to run before the pool
// is deleted. A pool supplied by the strategy is left alone, since own_pool_ is set only when
// setup makes one itself.
SparseCG::~SparseCG() {
  give_work();
  drop_preconditioner();
  drop_packed_rows();
  delete transpose_;
  if (own_pool_) delete pool_;
}

// Frees what build_precon made, whichever preconditioner that was, and leaves the settings (p1_ to
// p3_, blocks_, bandwidth_) in place. Clearing kept_ stops cg from matching kept_key_ against a
// factor that is gone.
void SparseCG::drop_preconditioner() {
  kept_ = false;
  diag_.release();
  delete factor_;
  factor_ = nullptr;
  factor_is_cholesky_ = false;
  drop_packed();
  band_.release_all();
  band_t_.release_all();
  band_t_built_ = false;
  blockf_.free_matrices(true);
  blockp_.free_vectors(true);
}

// Copies the settings and leaves the choice open. strategy_method_ and strategy_precon_ hold the
// request, while method_ and precon_ are later overwritten by setup with what is really used.
// Raising rebuild_ makes the next cg compare keys, which need not lead to a new factor.
void SparseCG::set_strategy(SparseCGStrategy& strategy) {
  strategy_ = &strategy;
  strategy_method_ = strategy.method;
  strategy_precon_ = strategy.precon;
  method_ = strategy.method;
  precon_ = strategy.precon;
  bandwidth_ = strategy.bandwidth;
  rt_ = strategy.rt;
  relerr_ = strategy.relerr;
  abserr_ = strategy.abserr;
  itlimit_ = strategy.itlimit;
  rabort_ = strategy.rabort;
  if (strategy.work) {
    // A private pool gives way to the strategy's, but its vectors go back first. If both pointers
    // are the same pool nothing is freed, because pool_ would then be left dangling.
    if (own_pool_ && pool_ != strategy.work) {
      give_work();
      delete pool_;
      own_pool_ = false;
    }
    pool_ = strategy.work;
  }
  workers_ = strategy.worker_pool();
  symmetry_state_ = 0;
  norm_count_ = 0;
  rebuild_ = true;
}

// Stores the pointer without taking ownership, so the matrix must outlive the solves. The
// transpose belongs to the old matrix and is deleted here. The preconditioner stays, because cg
// can still reuse it if the new key equals the kept one.
void SparseCG::set_matrix(SparseMatrix* matrix, const char* name) {
  matrix_ = matrix;
  name_.assign_cstr(name ? name : "");
  rebuild_ = true;
  symmetry_state_ = 0;
  delete transpose_;
  transpose_ = nullptr;
}

void SparseCG::set_preconditioner(int p1, int p2, int p3, const NVector& blocks) {
  blocks_.assign(blocks);
  // The largest block size steers build_precon: 0 means no usable blocks, 1 points to a plain
  // diagonal, more than 1 to block methods. Sizes 1, 3, 2 give 3.
  max_block_ = 0;
  for (int32_t i = 1; i <= blocks_.len; ++i)
    if (blocks_[i] > max_block_) max_block_ = blocks_[i];
  p1_ = p1;
  p2_ = p2;
  p3_ = p3;
  rebuild_ = true;
}

void SparseCG::check_symmetry() {
  symmetric_ = SparseMatrix::symmetrythread(*matrix_, 0, 0, 1e-6, product_pool());
  // The state is 0 for untested, 1 for symmetric and 2 for not symmetric, so a negative result is
  // remembered too and the test is not repeated.
  symmetry_state_ = symmetric_ ? 1 : 2;
}

const char* SparseCG::status_name(int code) {
  switch (code) {
    case -4:
      return "CG Interrupt";
    case -3:
      return "CG Failed";
    case -2:
      return "CG Bad Initialization";
    case -1:
      return "CG Bad Length";
    case 0:
      return "Ok";
    case 2:
      return "CG Terminated";
    case 3:
      return "CG Abort";
    case 4:
      return "CG iteration Limit";
    default:
      return "CG Unknown";
  }
}

const char* SparseCG::method_name(int code) {
  return code >= 0 && code <= 7 ? kMethodNames[code] : "Undef";
}

const char* SparseCG::precon_name(int code) {
  return code >= 0 && code <= 7 ? kPreconNames[code] : "Undef";
}

void SparseCG::illegal_precon() {
  TRAP("Illegal Preconditioner");
}

// ---- set-up ----

namespace {

// Both multipliers are odd and the rotation loses no bits, so for a given h two different v always
// give different results. The outcome depends on order: mixing 1 then 2 is not the same chain as 2
// then 1.
inline uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v * 0x9e3779b97f4a7c15ULL;
  h = (h << 31) | (h >> 33);
  return h * 0xbf58476d1ce4e5b9ULL;
}

// Rows per block of the contents hash: each block is hashed on its own and
// the block hashes are chained in order, so the key is the same whatever
// the pool and its cut.
constexpr int32_t kKeyBlockRows = 4096;

struct KeyBlocks {
  const SparseMatrix* matrix;
  std::vector<uint64_t> hashes;  // by block, 0-based
};

// Hashes blocks first to last, both 1-based. With 10000 rows there are (10000 + 4095) / 4096 = 3
// blocks, and the third covers rows 8193 to 10000. Each block writes its own element of hashes, so
// threads need no lock.
void key_blocks_worker(void* data, int first, int last, int, int) {
  auto& job = *static_cast<KeyBlocks*>(data);
  const SparseMatrix& A = *job.matrix;
  for (int b = first; b <= last; ++b) {
    const int32_t lo = (b - 1) * kKeyBlockRows + 1;
    const int32_t hi = std::min(A.N, b * kKeyBlockRows);
    uint64_t h = mix(0, static_cast<uint64_t>(b));
    for (int32_t i = lo; i <= hi; ++i) {
      const LDVector& r = A.row[i];
      // The length goes in before the entries, so moving an entry from the end of one row to the
      // start of the next changes the hash.
      h = mix(h, static_cast<uint64_t>(r.len));
      for (int32_t p = 1; p <= r.len; ++p) {
        uint64_t bits;
        // The bit pattern is hashed, not the number, so 0.0 and -0.0 count as different contents.
        // That costs at most a needless set-up.
        std::memcpy(&bits, &r.value[p], sizeof bits);
        h = mix(mix(h, static_cast<uint64_t>(r.index[p])), bits);
      }
    }
    job.hashes[static_cast<size_t>(b - 1)] = h;
  }
}

}  // namespace

// Gathers what decides the outcome of a set-up, so equal keys let cg keep the factor. It takes the
// requested method and preconditioner, not method_ and precon_: setup rewrites those, and the same
// request would then yield another key on the next call.
SparseCG::SetupKey SparseCG::setup_key() const {
  SetupKey k;
  k.matrix = matrix_;
  k.method = strategy_method_;
  k.precon = strategy_precon_;
  k.bandwidth = bandwidth_;
  k.p1 = p1_;
  k.p2 = p2_;
  k.p3 = p3_;
  // setup falls back on this method when the matrix is not symmetric, so a change of the default
  // has to change the key as well.
  k.nonsymmetric = default_nonsymmetric_method();
  uint64_t b = mix(0, static_cast<uint64_t>(blocks_.len));
  for (int32_t i = 1; i <= blocks_.len; ++i) b = mix(b, blocks_[i]);
  k.blocks = b;
  if (matrix_ != nullptr) {
    const SparseMatrix& A = *matrix_;
    const int blocks = A.N > 0 ? static_cast<int>((A.N + kKeyBlockRows - 1) / kKeyBlockRows) : 0;
    KeyBlocks job{&A, std::vector<uint64_t>(static_cast<size_t>(blocks), 0)};
    ServiceThreadVector* pool = strategy_ ? strategy_->worker_pool() : workers_;
    // The pool is used only from the thread that owns it and when there is more than one block to
    // share. Otherwise the same worker runs serially over 1 to blocks, which does nothing for an
    // empty matrix.
    if (pool != nullptr && pool->count() >= 2 && blocks > 1 &&
        current_thread_index(-1) == pool->owner_slot()) {
      int64_t entries = 0;
      for (int32_t i = 1; i <= A.N; ++i) entries += A.row[i].len;
      // An entry's two mixes cost about two of a product's entries.
      pool->parallel_service_any_cut(key_blocks_worker, &job, blocks, "SparseCG::setup_key",
                                     2 * entries);
    } else {
      key_blocks_worker(&job, 1, blocks, 1, 0);
    }
    uint64_t h = mix(mix(0, static_cast<uint64_t>(A.N)), static_cast<uint64_t>(A.M));
    for (uint64_t x : job.hashes) h = mix(h, x);
    k.contents = h;
  }
  return k;
}

// Turns the request into a method and a preconditioner, then builds the latter. False means an
// unusable shape, which cg reports as kBadInit. Symmetry is settled before the method, and the
// method before build_precon, because each step reads the result of the one before.
bool SparseCG::setup() {
  if (matrix_ == nullptr) TRAP("SparseCG::setup: no matrix");
  SparseMatrix& A = *matrix_;
  // The iterations multiply by A and by transpose(A) on vectors of one
  // length: a matrix that is not square cannot be solved here.
  if (A.N != A.M || A.N < 1) return false;
  if (pool_ == nullptr) {
    pool_ = new DVectorPool(0, 20);
    own_pool_ = true;
  }
  if (workers_ == nullptr) workers_ = strategy_ ? strategy_->worker_pool() : nullptr;

  // Method.
  if (symmetry_state_ == 0 && !(strategy_method_ != SparseCGStrategy::kUndefined &&
                                strategy_method_ != SparseCGStrategy::kOrthomin))
    check_symmetry();
  if (symmetry_state_ != 0) symmetric_ = symmetry_state_ == 1;
  method_ = strategy_method_;
  precon_ = strategy_precon_;
  if (method_ == SparseCGStrategy::kUndefined) method_ = SparseCGStrategy::kOrthomin;
  // Orthomin is kept for symmetric matrices. An undefined request has just become Orthomin, so it
  // takes this same path: symmetric stays Orthomin, anything else gets the default nonsymmetric
  // method.
  if (method_ == SparseCGStrategy::kOrthomin && !symmetric_)
    method_ = default_nonsymmetric_method();
  if (method_ == SparseCGStrategy::kOrthomin && precon_ == SparseCGStrategy::kBlockInv)
    precon_ = SparseCGStrategy::kILU;
  if (method_ == SparseCGStrategy::kFGMRes)
    // It has no iteration: solving with it would return x = 0 as a success.
    Parse_Error_noloc(kFgmresRefused, nullptr, nullptr);
  if (method_ < 0 || method_ > SparseCGStrategy::kFGMRes) TRAP("Illegal Krylov method");

  build_precon();
  rebuild_ = false;
  if (thread_dbflag("SPARSECG") > 1) print_precon(nullptr);
  return true;
}

// Tries precon_ and, when it cannot be built, rewrites it and goes round again. A failed ILU moves
// to BInv, then DInv, then AtA, which always returns, so the loop ends. Afterwards precon_ names
// what was really built, and the label, the listing and the kept copy rely on that.
void SparseCG::build_precon() {
  SparseMatrix& A = *matrix_;
  drop_preconditioner();
  const int32_t n = A.N;
  int32_t block_total = 0;
  for (int32_t i = 1; i <= blocks_.len; ++i) block_total += blocks_[i];
  for (;;) {
    switch (precon_) {
      case SparseCGStrategy::kUndefined:
        // Symmetric with 5000 rows gives ILU. Symmetric with 200000 rows and blocks of 3 gives
        // BInv, and without any block list DInv. A list that holds no positive size ends in no
        // preconditioning.
        if (symmetric_ && n < 100000)
          precon_ = SparseCGStrategy::kILU;
        else if (max_block_ == 1)
          precon_ = SparseCGStrategy::kDInv;
        else if (max_block_ > 1)
          precon_ = SparseCGStrategy::kBInv;
        else
          precon_ = blocks_.len > 0 ? SparseCGStrategy::kNoPrecon : SparseCGStrategy::kDInv;
        continue;
      case SparseCGStrategy::kNoPrecon:
        return;
      case SparseCGStrategy::kDInv:
        diag_.name = "DIPrecon";
        // A false result means the diagonal cannot serve, and the fall-through refills the same
        // diag_ with column scales instead.
        if (diag_inverse(A, diag_, symmetric_, product_pool())) return;
        precon_ = SparseCGStrategy::kAtA;
        [[fallthrough]];
      case SparseCGStrategy::kAtA:
        diag_.name = "AtAPrecon";
        column_scales(A, diag_, symmetric_);
        return;
      case SparseCGStrategy::kBInv:
        if (max_block_ > 1 && blocks_.len > 0) {
          factor_ = new SparseMatrix();
          if (diag_bip(A, *factor_, blocks_, symmetric_, p2_)) return;
          delete factor_;
          factor_ = nullptr;
        }
        precon_ = SparseCGStrategy::kDInv;
        continue;
      case SparseCGStrategy::kILU:
        factor_ = new SparseMatrix();
        // A symmetric matrix gets a Cholesky factor, which is also packed. Otherwise the factor's
        // pivots live apart in diag_, so factor_is_cholesky_ tells print_precon whether there are
        // pivots to list.
        if (symmetric_) {
          if (cholesky_factor_of(*factor_, A, p3_)) {
            factor_is_cholesky_ = true;
            pack_factor();
            return;
          }
        } else {
          ilu_factor_of(*factor_, A, diag_);
          diag_.name = "LUPrecon pivots";
          // A zero pivot would turn every solve into infinities.
          bool usable = diag_.len == n;
          for (int32_t i = 1; usable && i <= n; ++i)
            usable = diag_[i] != 0 && std::isfinite(diag_[i]);
          if (usable) return;
          diag_.release();
        }
        delete factor_;
        factor_ = nullptr;
        precon_ = SparseCGStrategy::kBInv;
        continue;
      case SparseCGStrategy::kBLU:
        to_band(A, band_, bandwidth_);
        if (method_ != SparseCGStrategy::kOrthomin) {
          // The transpose has to be taken before band_ is factored, since factor_pivot replaces
          // the band's entries with the factor. Orthomin runs on symmetric matrices and skips the
          // second band.
          band_t_.transpose(band_);
          band_t_.factor_pivot();
          band_t_built_ = true;
        }
        band_.factor_pivot();
        return;
      case SparseCGStrategy::kBlockInv:
        // Blocks reaching past the matrix would be solved beyond its rows.
        if (max_block_ > 1 && block_total <= n) {
          diag_bipLU(A, blockf_, blockp_, blocks_);
          return;
        }
        precon_ = SparseCGStrategy::kDInv;
        continue;
      default:
        illegal_precon();
    }
  }
}

// Writes A times the preconditioner into out: a plain copy, a copy with scaled columns, or a
// product with factor_. It needs a finished set-up, because an unresolved kUndefined ends in
// illegal_precon and kBInv dereferences factor_. On false, out has not been touched.
bool SparseCG::bundle_precon(SparseMatrix& out) {
  if (matrix_ == nullptr) TRAP("SparseCG::bundle_precon: no matrix");
  SparseMatrix& A = *matrix_;
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      out.copy_rows(A, 0, 0);
      return true;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      out.copy_rows(A, 0, 0);
      out.scale_columns_by(diag_, 0, 0, 0, 0);
      return true;
    case SparseCGStrategy::kBInv:
      out.mm(A, *factor_);
      return true;
    case SparseCGStrategy::kILU:
    case SparseCGStrategy::kBLU:
    case SparseCGStrategy::kBlockInv:
      if (FILE* f = debug_file())
        std::fputs("\nUnsupported preconditioner in Bundle_precon\n\n", f);
      return false;
    default:
      illegal_precon();
  }
}

// ---- listings ----

void SparseCG::print_precon(FILE* file) {
  if (file == nullptr) file = debug_file();
  if (file == nullptr) return;
  char caption[160];
  std::snprintf(caption, sizeof caption, "%s Preconditioner %s", name_.c_str(),
                precon_name(precon_));
  switch (precon_) {
    case SparseCGStrategy::kNoPrecon:
      std::fprintf(file, "\n%s\n", caption);
      break;
    case SparseCGStrategy::kDInv:
    case SparseCGStrategy::kAtA:
      diag_.print_table(file, precon_ == SparseCGStrategy::kDInv ? "DIPrecon" : "AtAPrecon", 10,
                        10);
      break;
    case SparseCGStrategy::kBInv:
      if (factor_) factor_->print(file, "BIPrecon");
      break;
    case SparseCGStrategy::kILU:
      if (factor_) factor_->print(file, "LUPrecon");
      if (!factor_is_cholesky_) diag_.print_table(file, "LUPrecon pivots", 10, 10);
      break;
    case SparseCGStrategy::kBLU: {
      std::snprintf(caption, sizeof caption, "BANDLU PRECON(%d)", bandwidth_);
      std::fprintf(file, "\n%s\n", caption);
      band_.print_table(file, "UPPER FACTOR", 10, 10);
      band_.multipliers.print_table(file, "LOWER FACTOR", 10, 10);
      break;
    }
    case SparseCGStrategy::kBlockInv:
      blockf_.print_blocks(file, "BlockPrecon");
      blockp_.print_blocks(file, "BlockPivot");
      break;
    default:
      break;
  }
}

// ---- the driver ----

int SparseCG::cg(DVector& x, const DVector& b) {
  status_ = kOk;
  iterations_ = 0;
  if (matrix_ == nullptr) TRAP("SparseCG::cg: no matrix");
  SparseMatrix& A = *matrix_;
  const int32_t n = A.N;
  if (b.len == 0 || b.len != n) return status_ = kBadLength;
  if (x.len != b.len) x.resize(b.len, -1);
  x.fill(0.0);
  xnorm_ = 1;
  same_matrix_ = false;
  matrix_keyed_ = rebuild_;
  if (rebuild_) {
    // The linear steps of a pass solve with one matrix: its factor and
    // its symmetry test are made once.
    const SetupKey key = setup_key();
    if (kept_ && key == kept_key_) {
      // set_strategy may have put the unresolved request back into method_ and precon_, so a match
      // has to restore the resolved values that belong to the kept factor.
      method_ = kept_method_;
      precon_ = kept_precon_;
      symmetric_ = kept_symmetric_;
      symmetry_state_ = kept_symmetry_;
      rebuild_ = false;
      same_matrix_ = true;
    } else {
      kept_ = false;
      const bool timed = thread_dbflag("TIMING") != 0;
      const int64_t begun = timed ? clock_ms() : 0;
      if (!setup()) return status_ = kBadInit;
      ++setups_;
      kept_key_ = key;
      kept_method_ = method_;
      kept_precon_ = precon_;
      kept_symmetric_ = symmetric_;
      kept_symmetry_ = symmetry_state_;
      // Set last, because setup reaches drop_preconditioner, which clears it. If setup fails or
      // throws, kept_ stays false and the next solve starts afresh.
      kept_ = true;
      if (timed)
        if (FILE* f = debug_file())
          std::fprintf(f, "Timing: SparseCG Setup ms=%d\n", static_cast<int>(clock_ms() - begun));
    }
  }
  if (strategy_) workers_ = strategy_->worker_pool();
  // Only Orthomin iterates on the packed copy.
  if (method_ != SparseCGStrategy::kOrthomin) drop_packed_rows();
  if (norm_count_ == 0) norm_count_ = n;
  for (int k = 0; k < 10; ++k) rhist_[k] = xhist_[k] = 0;
  r0_ = rnorm_ = 0;
  // A null vpool_ keeps vector operations serial. They are shared out from 131072 rows on, and
  // only with two workers or more.
  vpool_ =
      workers_ != nullptr && workers_->count() >= 2 && n >= kVectorThreadMin ? workers_ : nullptr;

  char text[64];
  std::snprintf(text, sizeof text, "%s/%s", method_name(method_), precon_name(precon_));
  text[29] = 0;
  label_.assign_cstr(text);
  const int32_t handle = A.progress_begin(label_.c_str(), itlimit_);
  A.report_residual(1.0);

  rel_in_use_ = relerr_ > 0 ? relerr_ : 1e-6;
  abs_in_use_ = abserr_;
  rnormin_ = 1e300;
  // The itlimit_-th root of relaxation_, applied once per pass in the second half. With a limit of
  // 100, passes 51 to 100 apply it 50 times, which changes both tolerances by the square root of
  // relaxation_. It needs a positive relaxation_ and a nonzero limit.
  const double growth = std::exp(std::log(relaxation_) / itlimit_);
  x_ = &x;
  b_ = &b;
  const bool debug = thread_dbflag("SPARSECG") != 0;
  const bool timing = thread_dbflag("TIMING") != 0;
  FILE* log = debug_file();

  try {
    iterate(0);
    iterate(1);
    // r0_ was zeroed above, so it is nonzero only if the first two phases set it. If it stays
    // zero, the loop and phase 3 are skipped and status_ remains kOk.
    if (r0_ != 0) {
      int count = 0;
      int64_t rows = 0;
      int since = 0;
      const int64_t start = timing ? clock_ms() : 0;
      for (;;) {
        ++count;
        iterations_ = count;
        if (count > itlimit_ / 2) {
          rel_in_use_ *= growth;
          abs_in_use_ *= growth;
        }
        rows += n;
        ++since;
        bool reported = false;
        // Large systems report by rows, small ones by passes: 30000 rows report every fourth pass,
        // 500 rows every tenth. Interrupts are polled on reporting passes only, so a request can
        // wait up to ten passes.
        if (rows > 100000 || since >= 10) {
          A.progress_step(handle, count);
          A.report_residual(rnorm_ / r0_);
          rows = 0;
          since = 0;
          reported = true;
        }
        // Lowered before each pass, so that xnorm_fused_ counts only if this very pass computed
        // it. Otherwise the norm is taken in a separate sweep over x.
        xnorm_ready_ = false;
        iterate(2);
        xnorm_ = xnorm_ready_ ? xnorm_fused_ : norm(x);

        // Histories: the newest value in front.
        if (count < 10) {
          raverage_ = kBigAverage;
          xvariance_ = xnorm_;
          xaverage_ = 0;
          for (int k = 0; k < 9; ++k) xaverage_ += xhist_[k];
          xaverage_ /= 10;
        } else {
          // xvariance_ is the root mean square of ten successive changes in the norm of x. If the
          // newest norm is 5.1 and the earlier ones are all 5, it is sqrt(0.01 / 10), about 0.032.
          // At pass 10 the oldest slot still holds its initial zero, which is why the tests below
          // wait for pass 11.
          long double rs = 0, xs = 0, vs = 0;
          double prev = xnorm_;
          for (int k = 0; k < 10; ++k) {
            const double d = prev - xhist_[k];
            vs += static_cast<long double>(d) * d;
            prev = xhist_[k];
          }
          for (int k = 0; k < 9; ++k) {
            rs += rhist_[k];
            xs += xhist_[k];
          }
          raverage_ = static_cast<double>(rs / 10);
          xaverage_ = static_cast<double>(xs / 10);
          xvariance_ = static_cast<double>(std::sqrt(vs / 10));
        }
        // Shifting runs from the back so no value is overwritten before it is moved. It follows
        // the averages, which therefore see earlier passes only.
        for (int k = 9; k > 0; --k) {
          rhist_[k] = rhist_[k - 1];
          xhist_[k] = xhist_[k - 1];
        }
        rhist_[0] = rnorm_;
        xhist_[0] = xnorm_;
        if (count > 10 && raverage_ < rnormin_) rnormin_ = raverage_;

        if (debug && log) {
          std::fprintf(log, "%s ITERATION %d of %d Rnorm=%g:%g Raverage=%g Rabort=%g Rnormin=%g\n",
                       label_.c_str(), count, itlimit_, rnorm_, rel_in_use_ * r0_, raverage_,
                       rabort_, rnormin_);
          std::fprintf(log, "                   Xnorm=%g Xaverage=%g Xvariance=%g:%g\n", xnorm_,
                       xaverage_, xvariance_, rel_in_use_ * xaverage_ + abs_in_use_);
        }
        // Divergence test: with rabort_ 10 and a lowest average of 0.02, an average above 0.2
        // fails the solve. rnormin_ is updated first, so a new low is compared with itself.
        if (count > 10 && raverage_ > rabort_ * rnormin_) {
          if (log)
            std::fprintf(log, "SPARSECG Aborts (%g > %g * %g (%g)\n", raverage_, rabort_, rnormin_,
                         rabort_ * rnormin_);
          status_ = kFailed;
        }
        // A NaN makes every test below false, so the loop would end at the
        // limit reporting success.
        if (!std::isfinite(rnorm_) || !std::isfinite(xnorm_)) {
          if (log) std::fprintf(log, "SPARSECG Aborts (Rnorm=%g Xnorm=%g)\n", rnorm_, xnorm_);
          status_ = kFailed;
        }
        if (reported) {
          A.poll();
          if (A.abort_requested()) status_ = kInterrupt;
        }
        bool limit_check = false;
        // Convergence is judged by how little the norm of x still moves, not by the residual. A
        // failure set above survives this branch, because the check below changes status_ only
        // from kOk.
        if (count > 10 && xvariance_ <= rel_in_use_ * xaverage_ + abs_in_use_) {
          limit_check = true;
        } else if (rnorm_ <= 0 || xnorm_ <= abs_in_use_ || count >= itlimit_) {
          limit_check = true;
        } else if (status_ != kOk) {
          break;
        }
        // Reaching the limit is not always an error. With r0_ 1 and a tolerance of 1e-6, a last
        // residual of 5e-5 and a steady norm still return kOk, while 2e-4 gives kIterationLimit.
        if (limit_check) {
          // An iteration limit never hides a failure seen on the way.
          if (count == itlimit_ && status_ == kOk &&
              (rnorm_ > 100 * rel_in_use_ * r0_ || xvariance_ > 0.01 * xaverage_))
            status_ = kIterationLimit;
          break;
        }
      }
      if (debug && log) {
        std::fprintf(log, "%s FINAL ITERATION %d of %d RNORM=%g XNORM=%g Flag=%s\n", label_.c_str(),
                     count, itlimit_, rnorm_, xnorm_, status_name(status_));
        if (status_ < 0) std::fprintf(log, "Abort Flag %d\n", status_);
      }
      if (timing && log)
        std::fprintf(log, "Timing: SparseCG ms=%d\n", static_cast<int>(clock_ms() - start));
      A.report_residual(rnorm_ / r0_);
      iterate(3);
    }
  } catch (const RTException&) {
    // The caller receives the failure; x in its own numbering, the vectors
    // back in the pool.
    banded_finish(false);
    give_work();
    A.progress_end(handle);
    throw;
  } catch (...) {
    // Other exceptions become a status: control goes on to phase 4 and the caller gets kFailed
    // instead of a throw.
    status_ = kFailed;
    if (log)
      std::fprintf(log, "SPARSECG caught a failure in %s: %s\n", label_.c_str(),
                   status_name(status_));
  }
  iterate(4);
  A.progress_end(handle);
  if (r0_ > 0) A.report_residual(rnorm_ / r0_);
  x_ = nullptr;
  b_ = nullptr;
  return status_;
}

// Phases 0 and 1 run once before the loop, 2 once per pass, 3 after the loop and 4 at the end.
// Phase 3 is skipped when r0_ is zero or an exception is thrown before it, while phase 4 is
// skipped only when an exception leaves cg.
void SparseCG::iterate(int phase) {
  switch (method_) {
    case SparseCGStrategy::kOrthomin:
      orthomin(phase);
      break;
    case SparseCGStrategy::kLanczos:
      lanczos(phase);
      break;
    case SparseCGStrategy::kLanczos2:
      lanczos2(phase);
      break;
    case SparseCGStrategy::kVandenberg:
      vandenberg(phase);
      break;
    case SparseCGStrategy::kBiCGstab:
      bicgstab(phase);
      break;
    case SparseCGStrategy::kQMRCGstab:
      qmrcgstab(phase);
      break;
    default:
      break;
  }
}
