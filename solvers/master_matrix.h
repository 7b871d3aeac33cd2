// MasterMatrix: the global linear system of one problem (the Jacobian of
// the discrete equations, its right-hand side, its solution) with what it
// takes to solve it. One per problem object, made and destroyed with it.
//
// Unknowns are numbered 1..T in four consecutive blocks: I interior field
// coefficients, B field coefficients with a value condition, G global
// variables, K constraint multipliers (M = I + B). The block map "VCRowmap"
// leads from (map row, coefficient) to the global index; map rows 1..nvar
// are the field variables, then one row per global and per constraint.
//
// Order of calls for one system: set_strategy; clear_map, map_unknown for
// every unknown (interior first, then boundary, globals, constraints),
// map_matrix; per assembly zero_values (or zero_values_at_load, with
// finish_zero_values after the row loads) and zero_rhs, the loading
// operations (master_loading.cpp), reduce, scale_factors and scale_matrix, reduce_rhs
// and scale_rhs after each residual, solve, unscale_solution, then
// scatter_solution or add_correction.
//
// Threads: the job thread owns the object. The loading operations may be
// called from several assembly workers at once; each holds `lock` for its
// whole duration (load_block takes none: its callers hold the lock).
//
// Block codes of the loading operations: the first character selects rows
// ('I' interior, 'B' boundary, 'M' both, 'G' a global, 'K' a constraint,
// '*' any), the second columns (or, for right-hand sides, the sign); a '-'
// where an operation says subtracts. Listings take their own two-letter
// codes (master_listing.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "base/bstring_vector.h"
#include "base/locks.h"
#include "containers/dcol_matrix.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "control/pde_data_fwd.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/sparse_cg.h"
#include "solvers/sparse_cg_strategy.h"

class ServiceThreadVector;
class DenseAnalysis;

// The texts of the master matrix's failures.
inline constexpr const char* kBlockingError = "Blocking error";
inline constexpr const char* kDirectLimitMessage =
    "Problem size exceeds DIRECT_LIMIT. Using iterative solver.";

class MasterMatrix {
 public:
  // ---- flags ----
  BMutex lock;
  int16_t owner_thread = -1;
  uint8_t b_to_interior = 0;   // a B row got a value at an interior column
  uint8_t symmetric = 0;       // the result of the symmetry analysis of reduce
  uint8_t full_b = 0;          // FULLBMATRIX: keep B inside the system
  uint8_t block_by_coefficient = 1;
  uint8_t b_reduced = 0;       // reduce moved the B block out
  uint8_t scaled = 0;          // the last scale_factors had a nonzero selector
  uint8_t labelled = 0;        // MATRIXLABELS
  uint8_t direct = 0;          // DIRECT
  uint8_t symmetrized = 0;     // reduce replaced the interior by its symmetric part
  uint8_t library = 1;         // dense direct solves through LAPACK (MKL)
  uint8_t limit_message_shown = 0;
  uint8_t fallback = 0;        // FALLBACK: the preconditioner-only last resort
  uint8_t equilibrated = 0;
  uint8_t modes_report = 0;    // DEBUG MXMODES
  uint8_t condition_report = 0;  // DEBUG MXCOND

  int32_t fallback_count = 0;
  int32_t direct_limit = 20000;
  int32_t small_limit = 20;
  int32_t method = SparseCGStrategy::kUndefined;
  int32_t precon = SparseCGStrategy::kUndefined;
  double solution_norm = 0;
  SparseCGStrategy* strategy = nullptr;  // not owned
  SparseCGStrategy b_strategy;

  // ---- counts (I, B, G, K, M = I + B, T) and block offsets ----
  int32_t ni = 0, nb = 0, ng = 0, nk = 0, nm = 0, nt = 0;
  int32_t offset_b = 0, offset_g = 0, offset_k = 0;  // last index before B, G, K

  // ---- block partition ----
  int32_t largest_block = 0;
  int32_t interior_blocks = 0;   // blocks that cover the interior unknowns
  int32_t field_blocks = 0;
  int32_t g_block = 0;
  int32_t k_block = 0;
  int32_t k_offset = 0;          // handed to the preconditioner (I + B + G)
  int32_t merged_interior_blocks = 0;
  int32_t merged_g_block = 0;
  int32_t merged_k_block = 0;

  // ---- sparse members ----
  FSparseMatrix system;          // T x T, "Tmx"
  FSparseMatrix nonsymmetric;    // the part symmetrizing took out
  FSparseMatrix bb;              // "BBmx"
  FSparseMatrix ib;
  FSparseMatrix gb;
  FSparseMatrix kb;

  // zero_values_at_load: rows still to be zeroed at their first load.
  uint8_t zero_pending = 0;
  std::vector<uint8_t> row_zeroed;
  // The interior rows in the symmetry test's pair order, made by the first
  // reduce of a map (the pattern then changes little; any order gives the
  // same answer).
  std::vector<int32_t> pair_rows;

  // ---- dense direct solve ----
  DColMatrix dense{"Tmx dense"};
  LVector pivots{"Tmx pivots"};

  // ---- block map and per-unknown records ----
  LVector2 rowmap{"VCRowmap"};
  LVector global_index{"global index"};
  LVector constraint_index{"constraint index"};
  LVector unknown_column{"unknown column"};
  NVector unknown_row{"unknown row"};
  NVector block_sizes{"blocksizes"};
  NVector merged_sizes{"Pblocksizes"};

  SparseCG solver;
  SparseCG b_solver;

  // ---- right-hand side and solution with their block views ----
  DVector rhs{"rhs"};
  DVector rI, rB, rG, rK, rM;
  DVector u{"u"};
  DVector uI, uB, uG, uK, uM;
  DVector product{"Au"};
  DVector rescaled{"u/R"};

  // ---- scaling ----
  DVector left{"L"};
  DVector right{"R"};
  DVector scale_p{"scale p"};
  DVector scale_q{"scale q"};
  DVector scale_d{"scale d"};

  BStringVector names;           // variable names, from the strategy

  ServiceThreadVector** pool = nullptr;  // the job's worker pool (not owned)
  // The assembly's stores of waiting element blocks (a CouplingStores,
  // solvers/coupling.h), kept from one assembly to the next so that they
  // keep their capacity and their pages.
  std::shared_ptr<void> assembly_stores;
  void* progress = nullptr;              // the job's progress object (not owned)

  // The iterations and label of the last solve as the drivers read them:
  // those of the main solver after an iterative solve, 0 and "Direct"
  // after a direct one.
  int32_t last_iterations = 0;
  BString last_label;
  // The singular report of the last solve ("Matrix is singular at row ..."),
  // empty when its factor was sound. Cleared by solve.
  BString fault_text;
  // The coefficients of the constant function 1, by coefficient number
  // (from the mesh at each mapping; empty: every coefficient 1).
  DVector unit_coefficients{"unit coefficients"};

  // ---- 1. object, map, partition (master_matrix.cpp) ----

  // Empty, with the defaults of a new problem; the owner thread is the
  // caller's registry slot.
  MasterMatrix();
  ~MasterMatrix();
  MasterMatrix(const MasterMatrix&) = delete;
  MasterMatrix& operator=(const MasterMatrix&) = delete;

  // Keeps the strategy (not owned) and copies method, preconditioner, the
  // direct switches and limits, the names; the FALLBACK selection in force
  // now (after the run's own script was read). Orthomin with BlockInv
  // becomes Lanczos.
  void set_strategy(SparseCGStrategy* s);
  // Before a new mapping: empty patterns, counts 0, flags cleared.
  void clear_map();
  // The next global index for one unknown of block name[0] ('I', 'B', 'G',
  // 'K') at map row `row`, coefficient `col` (for G and K, col is the
  // global's or ignored); returns the new T. Other letters: script error
  // "Map Illegal Block %c". The map rows must exist (size_map).
  int32_t map_unknown(const char* name, int32_t row, int32_t col);
  // The block map with `rows` map rows, each field row of `ncof` entries
  // and each of the extra rows (globals, constraints) of 1; all 0.
  void size_map(int32_t field_rows, int32_t ncof, int32_t extra_rows);
  // After mapping: sizes the system, sets the views, stores the constraint
  // diagonals and builds the block partition.
  void map_matrix();
  // Greedy merge of the interior blocks up to limit unknowns each.
  void merge_blocks(int32_t limit);
  // Before an assembly: values 0 (patterns kept), flags cleared.
  void zero_values();
  // The same for an assembly whose system rows are first written by
  // load_mapped_row: each row is zeroed at its first such load, and
  // finish_zero_values zeros the rows none took. Until then nothing else
  // may read or write the system. (The other matrices are zeroed at once.)
  void zero_values_at_load();
  void finish_zero_values();
  void zero_rhs();
  // Map row and column of a global index.
  void unknown_of(int32_t index, int32_t& row, int32_t& col) const;
  // The right-hand side at block-map [row][col] (0 when unmapped).
  double rhs_value(int32_t row, int32_t col) const;
  // out (length T) := fields, globals, constraints in global order.
  void gather_solution(DVector& out, const DVector2& fields, const DVector& globals,
                       const DVector& constraints) const;
  // The reverse; unmapped field coefficients become 0.
  void scatter_solution(DVector2& fields, DVector& globals, DVector& constraints,
                        const DVector& source) const;
  void add_correction(DVector2& fields, DVector& globals, DVector& constraints,
                      const DVector& correction) const;
  void add_scaled_correction(DVector2& fields, DVector& globals, DVector& constraints,
                             const DVector& correction, double x) const;

  // ---- 2. loading (master_loading.cpp); slot: the caller's registry slot ----

  void load_block(const char* code, const LVector& list, const DMatrix& E, int32_t r, int32_t c);
  void load_submatrix(const char* code, const LVector& list, const DMatrix& E, int32_t r,
                      int32_t c, int slot);
  void mixed_load_submatrix(const char* code, const LVector& rows, const LVector& cols,
                            const DMatrix& E, int32_t r, int32_t c, int slot);

  // load_block in two halves, for loading by rows from several threads.
  // map_block: the system rows (0 where the code takes none) and columns
  // of the block's entries, and the code's sign; reads the map only.
  void map_block(const char* code, const LVector& list, int32_t r, int32_t c, LVector& rows,
                 LVector& cols, double& sign) const;
  // What load_block adds to system row p from one row of a mapped block:
  // n values e[0..n-1] at the system columns cols[0..n-1].
  // Calls for different rows may run at once without the lock: they write
  // nothing but their own row and flags (inserted: a pattern entry was
  // made; b_to_interior: a B row took an interior column), which the caller
  // applies with apply_row_flags once the loads are done.
  struct RowLoadFlags {
    bool inserted = false;
    bool b_to_interior = false;
    // When set, rows that must grow take their room from it (the caller
    // loads these rows from one thread at a time).
    SparseMatrix::RowStore* store = nullptr;
  };
  void load_mapped_row(int32_t p, const int32_t* cols, const double* e, int32_t n, double sign,
                       RowLoadFlags& flags);
  // The same with the block's column order given: order[0..n-1] lists the
  // positions of cols by ascending column, equal columns in block order (as
  // column_order makes it). One order serves every row of a block.
  void load_mapped_row(int32_t p, const int32_t* cols, const int32_t* order, const double* e,
                       int32_t n, double sign, RowLoadFlags& flags);
  static void column_order(const int32_t* cols, int32_t n, int32_t* order);
  void apply_row_flags(const RowLoadFlags& flags);
  // One element column or row coupling field unknowns with global or
  // constraint s (or global / constraint f with the field of map row s).
  void load_subvector(const char* code, const LVector& list, const DVector& v, int32_t f,
                      int32_t s, int slot);
  // The row of coefficient k (map row r) against the listed columns of map row c.
  void load_subvector(const char* code, int32_t k, const LVector& list, const DVector& v,
                      int32_t r, int32_t c, int slot);
  void load_element(const char* code, int32_t k, int32_t r, int32_t c, double x, int slot);
  // Folds the row of coefficient b into that of a (both interior); the former
  // diagonal of b's row, 0 when nothing was folded.
  double combine_rows(int32_t a, int32_t b, int32_t row_a, int32_t row_b, double x, int slot);
  double combine_rows(int32_t a, int32_t b, int32_t row, double x, int slot) {
    return combine_rows(a, b, row, row, x, slot);
  }
  void clear_row(const char* code, int32_t k, int32_t r, double x, int slot);
  void load_rhs(const char* code, const LVector& list, const DVector& v, int32_t r, int slot);
  // What load_rhs of the list would add, as (row, signed value) pairs
  // appended to adds, in its order; nothing is written.
  void rhs_adds(const char* code, const LVector& list, const DVector& v, int32_t r,
                std::vector<std::pair<int32_t, double>>& adds) const;
  // Adds the pairs to the right-hand side in their order.
  void load_rhs_adds(const std::vector<std::pair<int32_t, double>>& adds, int slot);
  void load_rhs(const char* code, int32_t r, int32_t c, double x, int slot);
  void load_rhs(const char* code, int32_t r, int32_t c, int slot);
  void combine_rhs(int32_t a, int32_t b, int32_t row_a, int32_t row_b, double x, double v,
                   int slot);
  void combine_rhs(int32_t a, int32_t b, int32_t row, double x, double v, int slot) {
    combine_rhs(a, b, row, row, x, v, slot);
  }

  // ---- 3. scaling (master_scaling.cpp) ----

  // L and R from the selector (see the .cpp for the rules).
  void scale_factors(const DVector& p, const DVector& q, const DVector& d, int32_t s);
  // L and R of the interior by iteration; returns I.
  int32_t LiuEquilibration();
  void scale_matrix();
  void rescale_matrix();
  void scale_rhs();
  void unscale_rhs();
  void unscale_solution();

  // ---- 4. listings (master_listing.cpp) ----

  void print_matrix(FILE* file, const char* title, const char* code) const;
  void print_blocks(FILE* file, const SparseMatrix& A, const char* prefix, const char* title,
                    const char* code) const;
  void print_blocks_labelled(FILE* file, const char* title, const char* code) const;
  void print_rhs(FILE* file, const char* title, const char* code) const;
  void print_rhs_labelled(FILE* file, const char* title, const char* code) const;
  void print_solution(FILE* file, const char* title, const char* code) const;
  void print_solution_labelled(FILE* file, const char* title, const char* code) const;
  void print_summary(FILE* file, const char* title) const;
  void print_row(FILE* file, int32_t coefficient, int32_t row) const;
  void print_rows(FILE* file, const LVector& coefficients, int32_t row) const;

  // ---- 5. solve (master_solve.cpp) ----

  // Symmetry analysis and, where it is safe, the move of B out of the
  // system; symmetrize: SYMMETRIZE. Returns 1.
  int reduce(bool symmetrize);
  // Solves the moved-out B block (directly when the iterative solve fails or
  // stops far from the answer and the memory holds it) and eliminates it
  // from the right-hand side; true when done or nothing to do. A failure
  // stays in b_result (SparseCG codes) until the next reduce, and the next
  // solve fails with it.
  bool reduce_rhs();
  int b_result = 0;
  // Direct or iterative solve of the system; the solver result (negative:
  // failed). print: DEBUG MATRIX; digits: of the listings.
  int solve(bool print, int digits);
  // Dense solve of A x = b; 0, or -3 for a singular matrix.
  int solve_direct(SparseMatrix& A, DVector& x, const DVector& b);
  // rhs := rhs - A u (scaled), or the residual of the unscaled system.
  void compute_residual(bool scaled_system);
  // The singular report at global row; returns 0.
  int singular_trap(int32_t row);
  // After a dense factor of order n (in dense): the reciprocal condition
  // estimate against norm1, the one-norm of the matrix; below working
  // precision the singular report at the smallest pivot's row and -3, else 0.
  int check_condition(int32_t n, double norm1, bool lapack_layout, FILE* log);
  // The plain forms of a singular system, before an iterative solve: the
  // first row or column with no entry, or the first unknown of a variable
  // the system fixes only up to a constant (A times the constant vector of
  // its field unknowns vanishes; that variable in up_to_constant). 0 when
  // none.
  int32_t structural_singular_row(int32_t* up_to_constant = nullptr) const;
  // Set by a caller whose next solve takes the system the last solve
  // passed the check above with, unchanged (a later linear step of one
  // pass): that solve leaves the check out. Every solve clears it.
  bool structure_checked = false;
  // The last step of scale_factors: a common power of two on the right and
  // on the left factors when the scaled unknowns (from the magnitudes p and
  // the per-variable right factors rsI) or the scaled entries would lie far
  // from 1.
  void keep_in_range(const DVector& p, const DVector& rsI);

  // ---- 6. dense reports (master_dense_reports.cpp) ----

  static void show_condition(DenseAnalysis& record, MasterMatrix& master, const char* name,
                             bool preconditioned);
  static void show_modes(DenseAnalysis& record, MasterMatrix& master, const char* name,
                         bool preconditioned);
  static void sort_modes(DenseAnalysis& record);

  // Bytes the dense direct path may take now; null: the system's available
  // memory. A seam for tests.
  static inline int64_t (*memory_probe)() = nullptr;
  // Bytes of the dense n x n system with its pivots.
  static int64_t dense_bytes(int32_t n);

  // The owning problem (through the system matrix's owner), or null.
  PDEData* problem() const { return system.problem(); }

 private:
  void set_views();
  void clear_views();
  void block_partition();
  // The global index at block-map [r][c]; 0 outside the map.
  int32_t map_at(int32_t r, int32_t c) const;
  int32_t global_at(int32_t g) const;
  int32_t constraint_at(int32_t k) const;
  // The right-hand side position of block code `code` at (r, c); an
  // illegal code raises `illegal` (a format taking the code).
  int32_t rhs_at(const char* code, int32_t r, int32_t c, const char* illegal) const;
  // add(row, signed value) for each entry of v that the vector form of
  // load_rhs would add, in its order.
  template <class Add>
  void each_rhs_add(const char* code, const LVector& list, const DVector& v, int32_t r,
                    Add add) const;
  // sign * E(i, j) added at block-maps [r][rows[i]], [c][cols[j]] for the
  // rows the code letter `first` selects; zeros skipped. The caller holds
  // the lock.
  void load_entries(char first, double sign, const LVector& rows, const LVector& cols,
                    const DMatrix& E, int32_t r, int32_t c);
  // zero_values but the system's values.
  void zero_blocks();
  // load_mapped_row's zeroing of row p (1..N) at its first load after
  // zero_values_at_load; a row cut at M marks the flags.
  void zero_at_first_load(int32_t p, RowLoadFlags& flags);
  // Whether the dense direct path's memory can be had now.
  static bool dense_fits(int32_t n);
  // The DIRECT_LIMIT box, once per problem and never with dialogs suppressed.
  void direct_limit_notice();
  int iterative_solve();
};

// The dense work record of the condition and mode reports.
class DenseAnalysis {
 public:
  DenseAnalysis() = default;
  ~DenseAnalysis();
  DenseAnalysis(const DenseAnalysis&) = delete;
  DenseAnalysis& operator=(const DenseAnalysis&) = delete;

  uint8_t print = 0;             // DEBUG MMX or MATRICES
  DMatrix work[6];               // work[5] receives the exploded system
  DVector lambda_r{"LambdaR"};
  DVector lambda_i{"LambdaI"};
  DVector extra;
  LVector pivots;
};
