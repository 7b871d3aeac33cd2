// SparseCG: the iterative solver of a sparse system A x = b.
//
// Six Krylov methods (Orthomin, Lanczos, Lanczos2, Vandenberg, BiCGstab,
// QMRCGstab) and seven preconditioners (none, diagonal, column norms,
// block inverse, incomplete Cholesky or LU, band LU, dense block LU).
// Method and preconditioner come from a SparseCGStrategy; undefined ones
// are chosen at set-up from the matrix's symmetry, size and block sizes.
//
// Order of calls: set_strategy, set_matrix, set_preconditioner (block
// sizes), then cg once per right-hand side. Any of the three setters marks
// the preconditioner for a rebuild; the next cg rebuilds it, later solves
// with the same matrix and settings reuse it.
//
// cg starts from x = 0 and returns a status: 0 converged, 4 iteration
// limit, -1 bad right-hand-side length, -2 set-up failed, -3 failed or
// diverged (also when a matrix-vector product fails), -4 interrupted
// through the matrix's abort hook. An RTException of a hook or an
// operation passes to the caller. FGMRES has no iteration and is refused
// with a script error.
//
// The stop rule is the stagnation of the solution's mean 4-norm over the
// last ten iterations, not a residual test; the tolerances loosen over the
// second half of the allowed iterations.
//
// One thread at a time uses a solver. The vector and matrix operations run
// on the strategy's worker pool (serially below two workers); the work
// vectors come from the strategy's vector pool, or from one the solver
// makes and owns when the strategy has none.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bstring.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/object_vectors.h"
#include "numerics/dband_matrix.h"

class SparseMatrix;
class SparseCGStrategy;
class DVectorPool;
class ServiceThreadVector;
class RANTABLE;

class SparseCG {
 public:
  // Status codes.
  static constexpr int kInterrupt = -4;
  static constexpr int kFailed = -3;
  static constexpr int kBadInit = -2;
  static constexpr int kBadLength = -1;
  static constexpr int kOk = 0;
  static constexpr int kTerminated = 2;
  static constexpr int kAbort = 3;
  static constexpr int kIterationLimit = 4;

  SparseCG();
  ~SparseCG();
  SparseCG(const SparseCG&) = delete;
  SparseCG& operator=(const SparseCG&) = delete;

  // Method, preconditioner, band width, shadow kind, tolerances, iteration
  // limit, divergence factor and the pools; forgets the symmetry.
  void set_strategy(SparseCGStrategy& strategy);
  // The matrix to solve with (not owned) and its name for the listings.
  void set_matrix(SparseMatrix* matrix, const char* name);
  // p2 goes to the block-inverse builders (the Schur block), p3 is the
  // negative-pivot limit of the incomplete Cholesky factor; p1 is kept.
  // blocks: the row block sizes along the diagonal (copied).
  void set_preconditioner(int p1, int p2, int p3, const NVector& blocks);
  // Tests the matrix for symmetry (relative tolerance 1e-6).
  void check_symmetry();
  // Chooses method and preconditioner and builds the preconditioner;
  // builders that fail fall back to simpler preconditioners. Refuses
  // FGMRES with a script error.
  bool setup();
  // Solves A x = b from x = 0; the status (see the top of the file).
  int cg(DVector& x, const DVector& b);
  // One phase of the chosen method: 0 init, 1 start, 2 one iteration,
  // 3 finish, 4 cleanup.
  void iterate(int phase);
  // out = A with the preconditioner applied from the right (none, DInv,
  // AtA, BInv); false for the others.
  bool bundle_precon(SparseMatrix& out);

  // out = M^-1 in, exactly the inverse of the factor set-up built.
  // scratch may be null (one is borrowed from the pool).
  void precon_solve(DVector& out, DVector* scratch, const DVector& in);
  // Writes the preconditioner, by kind, to file (the debug file when
  // null) under a caption naming the matrix.
  void print_precon(FILE* file);

  static const char* status_name(int code);
  static const char* method_name(int code);
  static const char* precon_name(int code);

  // ---- read by the drivers after a solve ----
  const BString& label() const { return label_; }
  int iterations() const { return iterations_; }
  int status() const { return status_; }
  double xnorm() const { return xnorm_; }
  double r0() const { return r0_; }
  double rnorm() const { return rnorm_; }
  int method() const { return method_; }
  int precon() const { return precon_; }
  bool symmetric() const { return symmetric_; }
  // Set-ups run so far (a solve whose matrix and settings are those of the
  // last set-up keeps its preconditioner).
  int setups() const { return setups_; }
  // Packed copies of the matrix made so far (a later solve with the same
  // pattern refreshes the values of the one it has).
  int packings() const { return packings_; }
  // The largest distance of a column from its row in the diagonal step's
  // packed copy, in the numbering it iterates in (0 without one).
  int32_t packed_reach() const;

 private:
  // What a set-up was built from: the matrix (by address and contents) and
  // the settings it reads.
  struct SetupKey {
    const SparseMatrix* matrix = nullptr;
    uint64_t contents = 0;
    int method = -1, precon = -1, bandwidth = 0, p1 = 0, p2 = 0, p3 = 0, nonsymmetric = -1;
    uint64_t blocks = 0;
    bool operator==(const SetupKey& o) const {
      return matrix == o.matrix && contents == o.contents && method == o.method &&
             precon == o.precon && bandwidth == o.bandwidth && p1 == o.p1 && p2 == o.p2 &&
             p3 == o.p3 && nonsymmetric == o.nonsymmetric && blocks == o.blocks;
    }
  };
  SetupKey setup_key() const;
  SetupKey kept_key_;
  bool kept_ = false;
  int kept_method_ = 0, kept_precon_ = 0, kept_symmetry_ = 0;
  bool kept_symmetric_ = false;
  int setups_ = 0;
  // Preconditioned operators shared by the methods.
  void split_product(DVector& out, DVector& scratch, const DVector& in);
  void left_product(DVector& out, DVector& scratch, const DVector& in);
  void right_product(DVector& out, DVector& scratch, const DVector& in);
  void left_product_t(DVector& out, DVector& scratch, const DVector& in);
  // out = M^-T in; scratch may be null.
  void precon_solve_t(DVector& out, DVector* scratch, const DVector& in);
  // The right preconditioner of BiCGstab and QMRCGstab: out = M^-1 in.
  void right_solve(DVector& out, DVector* scratch, const DVector& in);
  // The two halves of Orthomin's split preconditioner.
  void split_first(DVector& out, const DVector& in);
  void split_second(DVector& x);
  void shadow_vector(DVector& out, const DVector& r);

  // y = A x and y = transpose(A) x on the worker pool; a failing product
  // ends the solve (the driver turns it into status -3).
  void matvec(DVector& y, const DVector& x);
  void matvec_t(DVector& y, const DVector& x);
  // y = P x with the block-inverse factor, and its transpose.
  void factor_mv(DVector& y, const DVector& x);
  void factor_mtv(DVector& y, const DVector& x);
  // The worker pool of the products: null below two workers (the empty
  // pool runs nothing).
  ServiceThreadVector* product_pool() const;
  double dot(const DVector& a, const DVector& b);
  double norm(const DVector& v) const;
  void ensure_transpose();

  void take_work(int count);
  void give_work();
  DVector& w(int i) { return *work_[i]; }

  void orthomin(int phase);
  void lanczos(int phase);
  void lanczos2(int phase);
  void vandenberg(int phase);
  void bicgstab(int phase);
  void qmrcgstab(int phase);

  [[noreturn]] void illegal_precon();
  void drop_preconditioner();
  void build_precon();

  SparseCGStrategy* strategy_ = nullptr;
  int strategy_method_ = 7;
  int strategy_precon_ = 7;
  BString name_;
  BString label_;
  int method_ = 7;
  bool symmetric_ = false;
  int rt_ = 0;
  int precon_ = 7;
  int bandwidth_ = 0;
  double relaxation_ = 1000;
  double rabort_ = 1e6;
  int symmetry_state_ = 0;  // 0 unknown, 1 symmetric, 2 not
  uint16_t max_block_ = 0;
  int iterations_ = 0;
  int norm_power_ = 4;
  int p1_ = 0, p2_ = 0, p3_ = 0;
  bool rebuild_ = true;
  double relerr_ = 1e-6, abserr_ = 0;
  int itlimit_ = 1000;
  int norm_count_ = 0;
  int status_ = 0;

  // Working values of a solve.
  double rel_in_use_ = 0, abs_in_use_ = 0;
  double r0_ = 0, rnorm_ = 0, rnormin_ = 0, raverage_ = 0;
  double xnorm_ = 0, xaverage_ = 0, xvariance_ = 0;
  double rhist_[10] = {};
  // Set by an iteration that computed the solution's norm on the way.
  double xnorm_fused_ = 0;
  bool xnorm_ready_ = false;
  // ICCG and the diagonal step: p = r + beta p is still to be made (by the
  // next iteration's first pass).
  bool p_pending_ = false;
  // The system matrix's rows in one packed copy for the diagonal step and
  // ICCG (rows assembled on many workers lie scattered over their heaps).
  // For the diagonal step, when the matrix's numbering reaches further
  // than 16-bit column offsets, the rows and columns are renumbered to a
  // narrow band (band_numbering.h) and the whole iteration runs in that
  // numbering; x returns in the caller's. The copy and its numbering stay
  // while the matrix's pattern does: a later solve copies the values only,
  // or nothing when its set-up found the matrix unchanged.
  struct PackedRows;
  PackedRows* rows_ = nullptr;
  bool matrix_keyed_ = false;  // this solve's set-up key describes the matrix
  bool same_matrix_ = false;   // and it found the last set-up's matrix
  bool banded_ = false;        // this solve iterates in the band numbering
  bool x_banded_ = false;      // x still holds the band numbering
  int packings_ = 0;
  bool diagonal_fused() const;
  bool iccg_fused() const;
  bool rows_ready() const;
  bool pack_rows(bool banded);
  void drop_packed_rows();
  void banded_start();
  void banded_finish(bool scale);
  void diagonal_step();
  double xhist_[10] = {};

  // Scalar state of the methods.
  double rho_ = 0, sigma_ = 0, alpha_ = 0, beta_ = 0, omega_ = 0;
  double tau_ = 0, theta_ = 0, eta_ = 0, gamma_ = 0, sign_ = 1;

  DVector* x_ = nullptr;
  const DVector* b_ = nullptr;
  SparseMatrix* matrix_ = nullptr;
  NVector blocks_;
  ServiceThreadVector* workers_ = nullptr;
  ServiceThreadVector* vpool_ = nullptr;  // workers_ when the vectors are long enough
  DVectorPool* pool_ = nullptr;
  bool own_pool_ = false;
  DVector* work_[21] = {};
  int work_count_ = 0;

  // Preconditioner storage.
  DVector diag_;                    // DIPrecon / AtAPrecon, or the ILU pivots
  SparseMatrix* factor_ = nullptr;  // BIPrecon / LUPrecon
  bool factor_is_cholesky_ = false;
  DBandMatrix band_;    // BANDLU PRECON(n)
  DBandMatrix band_t_;  // its transpose, factored apart
  bool band_t_built_ = false;
  DMatrixV blockf_;                    // BlockPrecon
  LVectorV blockp_;                    // BlockPivot
  SparseMatrix* transpose_ = nullptr;  // of the system matrix
  // The incomplete Cholesky factor's two triangles in packed rows, for the
  // sweeps of ICCG (krylov_methods.cpp); rebuilt with the factor.
  struct PackedTriangles;
  PackedTriangles* packed_ = nullptr;
  void pack_factor();
  void drop_packed();
};
