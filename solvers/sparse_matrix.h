// SparseMatrix: the row-wise sparse matrix of the whole system (the blocks
// of the master matrix, the preconditioner factors, the least-squares
// systems of fits and any other sparse operator).
//
// Every row is an LDVector of (column, value) pairs, 1-based, ascending by
// column, no duplicate column; stored entries may hold 0 (the pattern is
// structural). Rows 1..N are in use; the row array has capacity + 1 slots
// (slot 0 unused) and slots past N keep what they held, so shrinking N and
// growing it again within the capacity brings the old rows back.
//
// Order of calls: construct (or resize1) to a shape, fill through the
// element and loading operations, compute, clear (clear_rows,
// fill_values) and refill; release or destroy at the end.
//
// Column map: cross_index builds, for every column j, the (row, position)
// pairs of the rows holding j. Every operation of this class that inserts or
// removes entries, clears rows or resizes marks the map stale, and the users
// of the map (column scalings, column maxima) rebuild a stale map first.
// Code that edits `row[i]`'s pattern directly must call structure_changed().
//
// Threads: one thread at a time per matrix, except load_submatrix (both
// forms), which holds `lock` for a whole element so several assembly workers
// may load into one matrix at once; and the threaded kernels (the static
// ...thread operations), which split rows over the worker pool so each worker
// writes only its own rows. cross_index must not run while another thread
// reads the map. The work members (work, cursor, diagonal_positions) make
// the factorisations and their solves single-threaded per matrix. Packing
// (pack_rows, packthread) and the row stores' growth may run on several
// threads for disjoint rows: they add arena blocks under a lock of their
// own.
//
// Failures are RTExceptions of category 1 with the texts below; nothing is
// rolled back ("BAD MATRIX MAP ROW", "MATRIX SIZE MISMATCH",
// "VECTOR LENGTH ERROR", "MISSING ELEMENT in Load_Mapped_Row", ...).
//
// Progress hooks: six virtual operations with quiet base forms; the master
// matrix's subclass overrides them to drive the job's progress display and
// stop checks, so the solvers themselves stay headless.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "base/locks.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/pair_vectors.h"

class DMatrix;
class DVectorPool;
class LMatrix;
class LVector2;
class BStringVector;
class RANTABLE;
class ServiceThreadVector;

// The category-1 texts of the sparse matrices.
inline constexpr const char* kBadMatrixMapRow = "BAD MATRIX MAP ROW";
inline constexpr const char* kMatrixSizeMismatch = "MATRIX SIZE MISMATCH";
inline constexpr const char* kVectorLengthError = "VECTOR LENGTH ERROR";

// Writes "%s %d :: %d\n" with "VECTOR LENGTH ERROR", the two numbers (the
// operand's length, then the count it must have) to the calling thread's
// debug file and throws "VECTOR LENGTH ERROR" (category 1).
[[noreturn]] void raise_vector_length_error(int32_t length, int32_t required);

// Threaded forms run serially below this many rows even with a pool: a pool
// call costs more than the product of a smaller matrix. Chosen with
// bench/sparse_bench (BM_MatVecSmall: the pool of 8 pays from about 500
// rows of a five-point matrix on a quiet machine; the margin is for loaded
// cores, where a pool call costs several times more).
inline constexpr int32_t kSparseThreadMinRows = 2048;
// From this many rows a system's pair order pays for the symmetry test: a
// smaller one stays in the caches in any order.
inline constexpr int32_t kPairOrderRows = 16384;

class SparseMatrix {
 public:
  // ---- record ----
  BMutex lock;                     // held by load_submatrix only
  uint32_t digits = 10;            // significant digits of values in listings
  int32_t N = 0;                   // rows in use
  int32_t M = 0;                   // columns
  int32_t capacity = 0;            // row slots allocated, >= N
  LDVector* row = nullptr;         // capacity + 1 rows; row[0] unused
  LLVector* column_map = nullptr;  // max(capacity, M) + 1 column entries, or null
  int32_t column_map_size = 0;     // max(capacity, M) when the map was built
  uint64_t tag = 0;                // stored by the tagged construct1, never read
  uint8_t column_map_valid = 0;    // 1 from cross_index until the next structural change
  int32_t entry_count = 0;         // written by the whole-matrix row scaling
  int32_t zero_count = 0;          // the same: stored entries equal to 0
  DVector work;                    // scratch column of the incomplete LU
  // Per-row scan positions of the transposed triangular solves, and each
  // row's position of its first entry at or right of the diagonal. 32-bit:
  // rows of globals and constraints pass 65,535 entries on large meshes.
  LVector cursor;
  LVector diagonal_positions;

  // ---- construction and shape ----

  // Empty: no row array, N = M = capacity = 0, digits 10, no map.
  SparseMatrix();
  // Releases the rows and the map, then the work members.
  virtual ~SparseMatrix();
  SparseMatrix(const SparseMatrix&) = delete;
  SparseMatrix& operator=(const SparseMatrix&) = delete;

  // rows x columns with max(rows, capacity) empty row slots. Storage already
  // held is released first.
  void construct1(int32_t rows, int32_t columns, int32_t capacity);
  // n x columns with n row slots; the tag is stored.
  void construct1(int32_t n, int32_t columns, uint64_t tag);
  // other's N, M and capacity, with empty rows (no entries copied).
  void construct2(const SparseMatrix& other);
  // need = max(rows, capacity) (capacity -1 or below rows: rows). Within the
  // capacity only N and M change (rows past the old N reappear with what
  // they held); past it the row array grows, old rows are moved over and
  // the map is freed. The map is marked stale either way.
  SparseMatrix& resize1(int32_t rows, int32_t columns, int32_t capacity = -1);
  // Frees every row, the row array and the map; N = capacity = 0 (M kept).
  void release();
  // resize1(other's N, M, capacity), then every row 1..other's N takes the
  // other row's length (storage grown to its capacity); values not copied.
  void resize_like(const SparseMatrix& other);
  // resize_like, then the other rows' columns with every value 0.
  void copy_pattern(const SparseMatrix& other);
  // Rows 1..N become empty; storage kept.
  void clear_rows();
  // Every non-empty row of first..last takes new storage of exactly its
  // length, lent from one arena block of the matrix in row order: a walk
  // of the rows reads memory in order instead of wherever each row last
  // grew, and the rows cost no allocation of their own. Entries, positions
  // and the column map stay as they are. Several threads may pack disjoint
  // spans at once.
  void pack_rows(int32_t first, int32_t last);
  // resize1(n, n); row i = (i, 1).
  void identity(int32_t n);
  void set_digits(uint32_t d) { digits = d; }

  // Marks the column map stale; for code that edits a row's pattern itself.
  void structure_changed() { column_map_valid = 0; }

  // ---- progress hooks (base forms: quiet) ----

  // A long operation announces its phase ("Factoring", "Transpose", ...)
  // and its limit count; the handle goes to progress_step / progress_end.
  virtual int32_t progress_begin(const char* phase, int32_t limit);
  virtual void progress_step(int32_t handle, int32_t count);
  virtual void progress_end(int32_t handle);
  // The relative residual of an iteration.
  virtual void report_residual(double relative);
  // Called periodically by long loops.
  virtual void poll();
  // Whether the run asked the operation to stop; false here.
  virtual bool abort_requested();

  // ---- element access (i a row, j a column, 1-based) ----

  // The stored value, 0 when absent or i > N.
  double get_element(int32_t i, int32_t j) const;
  // The position of (i, j) in row i (0 when absent or i > N) and its value.
  int32_t find_element(int32_t i, int32_t j, double& value) const;
  // i < 1 or j < 1: nothing, 0. i > N: "BAD MATRIX MAP ROW". Otherwise
  // overwrites or inserts at the ordered place; the position.
  int32_t set_element(int32_t i, int32_t j, double x);
  // i > N: "BAD MATRIX MAP ROW". Adds x to (i, j), inserting it when
  // absent; the search starts from position hint (0: a fresh search).
  int32_t add_element(int32_t i, int32_t j, int32_t hint, double x);
  // add_element unless i or j is below 1 (then nothing, 0): assembly's entry.
  int32_t add_to_element(int32_t i, int32_t j, int32_t hint, double x);
  // i or j below 1: nothing, 0. i > N: "BAD MATRIX MAP ROW". A stored
  // (i, j) is multiplied by x: its position, and value = the new value;
  // otherwise 0 (value 0).
  int32_t scale_element(int32_t i, int32_t j, double x, double& value);
  // i <= N: row i = (i, x).
  void set_diagonal_row(int32_t i, double x);
  // k <= N: column k removed from rows 1..N, then row k = (k, x).
  void isolate_diagonal(int32_t k, double x);
  // Rows 1..n keep only their diagonal (0 when absent).
  void keep_diagonal(int32_t n);
  // Every stored value of rows 1..N becomes x; a row is cut before its
  // first column beyond M.
  void fill_values(double x);
  void flip_row(int32_t i);
  void negate_row(int32_t i);
  void negate();
  // Folds row r into row k (see the .cpp); the diagonal value of row r, or
  // 0 when max(k, r) > N.
  double fold_row(int32_t k, int32_t r, double x);

  // ---- column map ----

  // Builds the map (column j: (row, position) in ascending row order) and
  // marks it valid. Columns below 1 or past max(capacity, M) are not mapped.
  void cross_index();
  // cross_index unless the map is valid.
  void ensure_column_map() {
    if (!column_map_valid) cross_index();
  }

  // ---- loading (assembly and fits); see the .cpp for the index rules ----

  // E (n x n) into (R[list[e]], C[list[f]]), under `lock`; pairs with a
  // non-positive global index skipped, zero values added.
  void load_submatrix(const LVector& list, const DMatrix& E, const LVector& R, const LVector& C);
  // E into (R[e], C[f]), under `lock`; exact zeros and non-positive global
  // indices skipped.
  void load_submatrix(const LVector& R, const LVector& C, const DMatrix& E);
  // values[f] added to the stored (i, C[f]); a missing element fails with
  // "MISSING ELEMENT in Load_Mapped_Row".
  void Load_Mapped_Row(int32_t i, const LVector& C, const DVector& values);
  // block[e][f] added to the stored (list[e], list[f]); "MISSING ELEMENT in
  // Load_Mapped_Block".
  void Load_Mapped_Block(const LVector& list, const DMatrix& block);
  // local's row e to global row lists[r][e], its column f to lists[c][f]:
  // written with set_element, or added with add_element.
  void set_node_block(const LVector2& lists, int32_t r, int32_t c, const SparseMatrix& local);
  void add_node_block(const LVector2& lists, int32_t r, int32_t c, const SparseMatrix& local);
  // The equation-level pattern of a node graph (row n: the neighbour nodes
  // of node n, itself included, ascending). maps[variables(k, n)][n] gets
  // the global row of equation k of node n; counts[n] the node's equation
  // count (through permutation when its length is > 0); node_counts the
  // counts of the source nodes; extra rows are appended empty.
  void expand_node_pattern(LVector2& maps, LVector& counts, const SparseMatrix& graph,
                           const LVector& permutation, const LMatrix& variables,
                           const LVector& node_counts, int32_t extra);

  // ---- structure transforms ----

  void transpose_of(const SparseMatrix& S);    // S square
  void transpose_scan(const SparseMatrix& S);  // any shape, cost S.M * S.N
  // Pattern of A * transpose(B), values 0; "MATRIX SIZE MISMATCH" when a row
  // of A reaches beyond B's N or a row of B beyond A's N.
  void product_pattern(const SparseMatrix& A, const SparseMatrix& B);
  void product_abt(const SparseMatrix& A, const SparseMatrix& B);
  void gram_pattern(const SparseMatrix& A, bool take_values);
  void gram(const SparseMatrix& A);
  // Rows first..last of this = A * B (this sized A.N x B.M and emptied).
  void mm_rows(const SparseMatrix& A, const SparseMatrix& B, int32_t first, int32_t last);
  void mm(const SparseMatrix& A, const SparseMatrix& B);
  // D = this * B over rows 1..min(B's rows, N).
  void mul_dense(DMatrix& D, const DMatrix& B) const;
  // this = symmetric part, K = antisymmetric part, on this's pattern (meant
  // for structurally symmetric patterns: a lower entry whose upper partner
  // is not stored becomes 0 in both).
  void split_symmetric(SparseMatrix& K);
  void symmetrize();
  void mirror_lower();
  // C = rows r0.., columns c0.. of this (nr x nc), renumbered from 1.
  void copy_block(SparseMatrix& C, int32_t r0, int32_t c0, int32_t nr, int32_t nc) const;
  // copy_block, and the window's entries removed from this.
  void move_block(SparseMatrix& C, int32_t r0, int32_t c0, int32_t nr, int32_t nc);
  void dense_block(DMatrix& D, int32_t r0, int32_t c0, int32_t nr, int32_t nc) const;
  // Part flags: 0 every entry; else 4 lower, 2 diagonal, 1 upper.
  void to_dense_rows(DMatrix& D, int flags) const;
  // The transpose: (i, j) at D(j, i).
  void to_dense(DMatrix& D, int flags) const;
  void get_diagonal(DVector& d) const;
  // Compressed rows of the nonzero entries; starts has N + 1 entries.
  void to_csr(DVector& values, LVector& columns, LVector& starts) const;
  void from_csr(const DVector& values, const LVector& columns, const LVector& starts);
  // y[i] = this(i, j); true when any is not 0.
  bool get_column(DVector& y, int32_t j) const;
  void set_column(const DVector& x, int32_t j);
  // Lumps the leading n x n block onto its diagonal; the last sum.
  double lump_rows(int32_t n, bool magnitude);
  void drop_small(double tolerance);
  void copy_large(const SparseMatrix& S, double tolerance);
  void drop_relative(const NVector& map, const DVector& d, double tolerance);

  // ---- matrix sums and copies (row ranges: start <= 0 means 1, end <= 0
  // all rows with the N check) ----

  void add(const SparseMatrix& S, int32_t start, int32_t end);
  void addw(const SparseMatrix& S, int32_t start, int32_t end, double a);
  void sub(const SparseMatrix& S, int32_t start, int32_t end);
  // this = S - this over the range.
  void subr(const SparseMatrix& S, int32_t start, int32_t end);
  void copy_rows(const SparseMatrix& S, int32_t start, int32_t end);
  void copy_rows_scaled(const SparseMatrix& S, int32_t start, int32_t end, double a);

  // ---- scalings ----

  void scale_rows_by(const DVector& f, int32_t start, int32_t end, int32_t c1, int32_t c2);
  void scale_rows(const DVector& f, int32_t start, int32_t end, int32_t c1, int32_t c2);
  void scale_row_range(int32_t i, int32_t c1, int32_t c2, double x);
  void divide_row_range(int32_t i, int32_t c1, int32_t c2, double x);
  void scale_columns_by(const DVector& f, int32_t r1, int32_t r2, int32_t start, int32_t end);
  void scale_columns(const DVector& f, int32_t r1, int32_t r2, int32_t start, int32_t end);
  void scale_column_range(int32_t j, int32_t r1, int32_t r2, double x);
  void divide_column_range(int32_t j, int32_t r1, int32_t r2, double x);

  // ---- products with dense vectors (sums in long double, rounded once) ----

  void mv(DVector& y, const DVector& x) const;
  // Worker body: no checks, y and x sized by the caller.
  void mv_rows(DVector& y, const DVector& x, int32_t start, int32_t end) const;
  void mv_offdiag(DVector& y, const DVector& x, int32_t start, int32_t end) const;
  void mv_scaled(DVector& y, const DVector& x, int32_t start, int32_t end, double a) const;
  void mv_add(DVector& y, const DVector& x) const;
  void mv_addw(DVector& y, const DVector& x, double a) const;
  void mv_sub(DVector& y, const DVector& x) const;
  void mtv(DVector& y, const DVector& x) const;
  void mtv_rows(DVector& y, const DVector& x, int32_t start, int32_t end) const;
  void mtv_scaled(DVector& y, const DVector& x, int32_t start, int32_t end, double a) const;
  void mtv_add(DVector& y, const DVector& x) const;
  void mtv_addw(DVector& y, const DVector& x, double a) const;
  void mtv_sub(DVector& y, const DVector& x) const;

  // ---- products with sparse vectors ----

  void mv_sparse(LDVector& y, const LDVector& x, double tol) const;
  void mv_sparse_rows(LDVector& y, const LDVector& x, int32_t start, int32_t end, double tol) const;
  void mv_sparse_dense(DVector& y, const LDVector& x) const;
  void mv_sparse_dense_rows(DVector& y, const LDVector& x, int32_t start, int32_t end) const;

  // ---- norms and checks ----

  double norm_inf() const;
  // selector must be 0 ("BAD NORM SELECTOR").
  double row_max(int32_t i, int selector, int32_t c1, int32_t c2) const;
  double column_max(int32_t j, int selector, int32_t r1, int32_t r2);
  double row_sum_squares(int32_t i, int32_t limit) const;
  // |A x| / |y|; N, y's and x's lengths must agree.
  double check_mv(const DVector& y, const DVector& x) const;
  double check_mtv(const DVector& y, const DVector& x) const;
  // Rows 1..last of rows first..first+count-1 (first 0: 1; count 0: to N)
  // against their transposed partners: every stored (i, j) with j in
  // first..last (or i in it) differs from (j, i) by at most tol times the
  // 2-norm of row i, a missing partner counting as 0.
  bool check_symmetry(int32_t first, int32_t count, double tol) const;
  // check_symmetry in two parts over rows first..last, for splitting the
  // rows; from..end is the window. Every stored pair (i, j), j > i, tested
  // once against the tolerances of both rows, counting the window's lower
  // entries and those so met from above; then, only where the two counts
  // differ, the lower entries without a partner. With end < x0 <= x1 a
  // second verdict is taken on the way, cleared in without: the test's once
  // the entries of columns x0..x1 have left the rows.
  bool symmetric_pairs(int32_t first, int32_t last, int32_t from, int32_t end, double tol,
                       int32_t x0, int32_t x1, int64_t& lower, int64_t& partnered,
                       bool& without) const;
  // The same over the rows order[first..last], in that order.
  bool symmetric_pairs(const int32_t* order, int32_t first, int32_t last, int32_t from,
                       int32_t end, double tol, int32_t x0, int32_t x1, int64_t& lower,
                       int64_t& partnered, bool& without) const;
  // order[1..last]: rows 1..last by their smallest column (their own index
  // when smaller), ties in row order. A row comes soon after the rows it
  // pairs with below it, so the pair test finds its partners in the caches
  // even where some unknowns are numbered far after the others. A pool of
  // two or more workers shares out the rows' keys; the order is the same.
  void pair_order(int32_t last, std::vector<int32_t>& order,
                  ServiceThreadVector* pool = nullptr) const;
  bool symmetric_unpaired(int32_t first, int32_t last, int32_t from, int32_t end, double tol,
                          int32_t x0, int32_t x1, bool& without) const;
  // Power iteration for the largest eigenvalue (of transpose(A) A, rooted,
  // with normal); the eigenvector estimate into eigenvector when not null.
  double big_eigen(DVectorPool& pool, RANTABLE& random, bool normal, DVector* eigenvector,
                   double scale, double offset, double tol) const;

  // ---- threaded forms: serial without a pool, with one worker, or below
  // kSparseThreadMinRows rows; a worker's failure reaches the caller ----

  static void copythread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool);
  static void copywthread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool,
                          double a);
  static void addthread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool);
  static void addwthread(SparseMatrix& D, const SparseMatrix& S, ServiceThreadVector* pool,
                         double a);
  // y = A x. A failure writes x ("S") and y ("D") to the debug file and is
  // passed on.
  static void mvthread(const SparseMatrix& A, DVector& y, const DVector& x,
                       ServiceThreadVector* pool);
  // y = transpose(A) x; workers 2.. sum into partial vectors from vectors.
  static void mtvthread(const SparseMatrix& A, DVector& y, const DVector& x,
                        ServiceThreadVector* pool, DVectorPool& vectors);
  static void rowscalethread(SparseMatrix& A, const DVector& f, ServiceThreadVector* pool);
  static void columnscalethread(SparseMatrix& A, const DVector& f, ServiceThreadVector* pool);
  static void mmthread(SparseMatrix& C, const SparseMatrix& A, const SparseMatrix& B,
                       ServiceThreadVector* pool);
  static void mv_sparse_thread(const SparseMatrix& A, LDVector& y, const LDVector& x,
                               ServiceThreadVector* pool, double tol);
  // pack_rows of each span (first, last) of rows, the spans split over the
  // pool, all of them in one block in span order.
  static void packthread(SparseMatrix& A, const std::vector<std::pair<int32_t, int32_t>>& spans,
                         ServiceThreadVector* pool);
  // fill_values(x).
  static void fillthread(SparseMatrix& A, double x, ServiceThreadVector* pool);
  // check_symmetry(first, count, tol): the same answer, rows split.
  static bool symmetrythread(const SparseMatrix& A, int32_t first, int32_t count, double tol,
                             ServiceThreadVector* pool);
  // The same, and in without the answer the test would give once the
  // entries of columns x0..x1, all past the window's last row, were taken
  // out of the rows (false whenever the result is false), from the same
  // walk of the rows.
  // order: the pairs' rows in this order when it covers rows 1..last of the
  // window (a pair_order of last rows), else in row order; any order gives
  // the same answers.
  static bool symmetrythread(const SparseMatrix& A, int32_t first, int32_t count, double tol,
                             ServiceThreadVector* pool, int32_t x0, int32_t x1, bool& without,
                             const std::vector<int32_t>* order = nullptr);
  // A.move_block(C, r0, c0, nr, nc), the rows split.
  static void moveblockthread(SparseMatrix& A, SparseMatrix& C, int32_t r0, int32_t c0, int32_t nr,
                              int32_t nc, ServiceThreadVector* pool);
  // Every stored (i, j) with 1 <= j <= columns times left[i] * right[j];
  // left must cover the rows, right the columns.
  static void twosidedscalethread(SparseMatrix& A, const DVector& left, const DVector& right,
                                  int32_t columns, ServiceThreadVector* pool);

  // ---- listings (to a C stream; counter counts progress dots across rows) ----

  void print_fill(FILE* file, const char* caption) const;
  void print_row(FILE* file, int32_t i, int32_t c1, int32_t w, int& counter) const;
  void print_block(FILE* file, int32_t first, int32_t c1, int32_t count, int32_t w,
                   const char* caption) const;
  void print_one_row(FILE* file, int32_t i, int& counter) const;
  void print(FILE* file, const char* caption) const;
  void print_blocks(FILE* file, const LVector2& lists, const char* caption) const;
  // variables: the variable of each equation; positions: its node position;
  // names: the variable names.
  void print_named_row(FILE* file, int32_t i, int32_t c1, int32_t w, const NVector& variables,
                       const LVector& positions, const BStringVector& names, int& counter) const;
  void print_named_block(FILE* file, int32_t first, int32_t c1, int32_t count, int32_t w,
                         const NVector& variables, const LVector& positions,
                         const BStringVector& names, const char* caption) const;
  void print_named_one_row(FILE* file, int32_t i, const NVector& variables,
                           const LVector& positions, const BStringVector& names,
                           int& counter) const;
  void print_named(FILE* file, const NVector& variables, const LVector& positions,
                   const BStringVector& names, const char* caption) const;
  void print_dense(FILE* file, int32_t c1, int32_t c2, const char* caption) const;
  void print_pattern(FILE* file, const char* caption) const;
  void print_map(FILE* file, const char* caption) const;
  void print_block_map(FILE* file, const char* caption, const NVector& sizes) const;
  void print_band(FILE* file, const char* caption) const;

  // ---- row arenas ----
  // The blocks pack_rows and the row stores lend rows from live until
  // release (after the rows), until no lent row points into them, or until
  // a compaction has moved every lent row out of them.

  // Pair slots held in the arenas, and those the lent rows use (their
  // capacities + 1, over every row slot).
  int64_t arena_slots() const;
  int64_t lent_slots() const;
  // Frees the arenas no lent row points into (rows that grew out of them
  // or were packed again). Not while another thread uses the rows.
  void release_unused_arenas();
  // release_unused_arenas; then, while the arenas still hold more than
  // twice what the lent rows use, the lent rows move to one new block and
  // the old ones are freed. Not while another thread uses the rows.
  void compact_arenas();

  // Storage for rows that grow while one thread at a time loads them: the
  // pairs move to room handed out in turn from arena blocks of the matrix,
  // instead of two allocations and two frees per growth. A row so grown
  // keeps room to spare: packing its span afterwards gives it its length.
  class RowStore {
   public:
    RowStore() = default;
    explicit RowStore(SparseMatrix& owner) : owner_(&owner) {}
    void attach(SparseMatrix& owner) { owner_ = &owner; }
    // Row r (of the owner) takes at least `need` slots, its pairs kept.
    void grow(LDVector& r, int32_t need);

   private:
    SparseMatrix* owner_ = nullptr;
    int32_t* index_ = nullptr;
    double* value_ = nullptr;
    int64_t left_ = 0;
  };

 private:
  struct RowArena {
    int32_t* index = nullptr;
    double* value = nullptr;
    int64_t slots = 0;
  };
  std::vector<RowArena> arenas_;
  std::mutex arenas_lock_;  // pack_rows of several threads adds blocks
  RowArena new_arena(int64_t slots);
  // Slots pack_rows(first, last) takes, and its packing into the given
  // room (both arrays at least that long).
  int64_t packed_slots(int32_t first, int32_t last) const;
  void pack_rows_at(int32_t first, int32_t last, int32_t* index, double* value);
  // new_arena, kept with the matrix before any row borrows from it.
  RowArena add_arena(int64_t slots);
  static void free_arenas(std::vector<RowArena>& blocks);
  struct PackJob;

  // The row array of the given slot count (+1), accounted to the caller.
  void allocate_rows(int32_t slots);
  void free_rows();
  void free_column_map();
  [[noreturn]] void bad_row() const;
};
