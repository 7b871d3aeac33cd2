// MasterMatrix: the object, the block map of the unknowns, the block
// partition of the preconditioner, the clearing before an assembly and the
// moves of solutions between global order and the per-variable vectors.
#include "solvers/master_matrix.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "script/script_switches.h"
#include "solvers/sparse_kernels.h"

namespace {

// Null without a thread context or debug file; merge_blocks tests for that.
FILE* thread_debug() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

}  // namespace

MasterMatrix::MasterMatrix() {
  owner_thread = static_cast<int16_t>(current_thread_index(-1));
  // The program-wide selection in force when the problem is made; the run's
  // own selection replaces it at set_strategy, once its script is read.
  fallback = ScriptSwitches::fallback.load();
  last_label.assign_cstr("");
}

// The views point into the storage of rhs and u, so they are detached before the members are
// destroyed.
MasterMatrix::~MasterMatrix() { clear_views(); }

// Copies the settings and also keeps the pointer, which block_partition reads later, so the
// strategy has to live as long as it is set here. A null strategy is stored and leaves the earlier
// settings as they were.
void MasterMatrix::set_strategy(SparseCGStrategy* s) {
  strategy = s;
  if (!s) return;
  method = s->method;
  precon = s->precon;
  direct = s->direct;
  library = s->mkl;
  direct_limit = s->directlimit;
  small_limit = s->direct_blimit;
  names.assign(s->vnames);
  // FALLBACK of this run: the switch holds the script's own selection now
  // (the run presets cleared it before the parse).
  fallback = ScriptSwitches::fallback.load();
  // The block inverse is not run with Orthomin: the method becomes Lanczos, in this object's copy
  // and not in the strategy itself.
  if (method == SparseCGStrategy::kOrthomin && precon == SparseCGStrategy::kBlockInv)
    method = SparseCGStrategy::kLanczos;
}

void MasterMatrix::clear_views() {
  for (DVector* v : {&rI, &rB, &rG, &rK, &rM, &uI, &uB, &uG, &uK, &uM}) v->clear_view();
}

// Goes back to the state before any unknown was mapped. The rows of the map keep their sizes and
// are filled with 0. global_index and constraint_index are not touched; map_master resets them
// itself.
void MasterMatrix::clear_map() {
  system.release();
  system.M = 0;
  pair_rows.clear();
  for (FSparseMatrix* m : {&bb, &ib, &gb, &kb}) {
    m->release();
    m->M = 0;
  }
  // A stale map entry would lead a later load to another unknown.
  for (int32_t r = 1; r <= rowmap.size(); ++r) rowmap[r].fill(0);
  ni = nb = ng = nk = nm = nt = 0;
  offset_b = offset_g = offset_k = 0;
  g_block = k_block = k_offset = 0;
  unknown_column.resize(0, -1);
  unknown_row.resize(0, -1);
  scale_p.resize(0, -1);
  scale_q.resize(0, -1);
  scale_d.resize(0, -1);
  block_sizes.resize(0, -1);
  merged_sizes.resize(0, -1);
  clear_views();
  b_to_interior = 0;
  b_reduced = 0;
  scaled = 0;
}

// A variable's row has a place for each coefficient, while the row of a global or constraint has a
// single one. With 2 variables, 10 coefficients and 3 extra rows, rows 1 and 2 have 10 places and
// rows 3 to 5 have one.
void MasterMatrix::size_map(int32_t field_rows, int32_t ncof, int32_t extra_rows) {
  const int32_t rows = field_rows + extra_rows;
  rowmap.Resize(rows, rows);
  for (int32_t r = 1; r <= rows; ++r) {
    const int32_t n = r <= field_rows ? ncof : 1;
    rowmap[r].resize(n, n);
    rowmap[r].fill(0);
  }
}

// Unknowns count from 1, so 0 stands for "no unknown". It is also the answer for a row or column
// outside the map, and callers can pass unchecked numbers and test the result.
int32_t MasterMatrix::map_at(int32_t r, int32_t c) const {
  if (r < 1 || r > rowmap.size()) return 0;
  const LVector& m = rowmap[r];
  if (c < 1 || c > m.len) return 0;
  return m[c];
}

int32_t MasterMatrix::global_at(int32_t g) const {
  return g >= 1 && g <= global_index.len ? global_index[g] : 0;
}

int32_t MasterMatrix::constraint_at(int32_t k) const {
  return k >= 1 && k <= constraint_index.len ? constraint_index[k] : 0;
}

namespace {

// entry [col] of v, growing v (new entries 0) when it is shorter.
void store_grown(LVector& v, int32_t col, int32_t value) {
  if (col > v.len) {
    const int32_t old = v.len;
    // The new entries are set to 0 by hand, since a gap left between the old end and col must read
    // as unmapped.
    v.resize(col, -1);
    for (int32_t i = old + 1; i <= col; ++i) v[i] = 0;
  }
  v[col] = value;
}

}  // namespace

// Gives the unknown the next free index, nt + 1, and returns it. The caller must map all of 'I',
// then 'B', 'G' and 'K': the block offsets are later computed from the counts alone, and the order
// is not tested here.
int32_t MasterMatrix::map_unknown(const char* name, int32_t row, int32_t col) {
  const char letter = name ? name[0] : '\0';
  if (letter != 'I' && letter != 'B' && letter != 'G' && letter != 'K') {
    char text[64];
    std::snprintf(text, sizeof text, "Map Illegal Block %c", letter);
    Parse_Error_noloc(text, nullptr, nullptr);
  }
  if (row < 1) UNCLE("MasterMatrix::map_unknown: map row below 1");
  if (row > rowmap.size()) {
    const int32_t old = rowmap.size();
    rowmap.Resize(row, row);
    // A new row starts empty, so map_at answers 0 for it until something is stored.
    for (int32_t r = old + 1; r <= row; ++r) rowmap[r].resize(0, -1);
  }
  const int32_t index = nt + 1;
  switch (letter) {
    case 'I':
    case 'B':
      if (col < 1) UNCLE("MasterMatrix::map_unknown: coefficient below 1");
      if (letter == 'I')
        ++ni;
      else
        ++nb;
      ++nm;
      store_grown(rowmap[row], col, index);
      break;
    case 'G':
      ++ng;
      store_grown(rowmap[row], 1, index);
      // A global is filed under its own number, a constraint under the running count nk, whatever
      // col says. In the map rows of both the index stands at column 1.
      store_grown(global_index, col, index);
      break;
    default:  // 'K'
      ++nk;
      store_grown(rowmap[row], 1, index);
      store_grown(constraint_index, nk, index);
      break;
  }
  ++nt;
  // These two tables grow in step with nt, so entry i describes unknown i. They are the way back
  // from an index to its row and coefficient.
  unknown_column.push(col);
  unknown_row.push(static_cast<uint16_t>(row));
  return nt;
}

// Lays the block views over rhs and u. Element 1 of the storage is at data + 1: with ni = 3, nb =
// 2 and ng = 1, rB starts at data + 4, rG at data + 6 and rK at data + 7. rM spans the interior
// and the boundary together. After a resize of rhs or u the views must be set again, as the
// storage may have moved.
void MasterMatrix::set_views() {
  clear_views();
  double* r = rhs.data;
  double* x = u.data;
  rI.set_view(r + 1, ni);
  rB.set_view(r + 1 + ni, nb);
  rG.set_view(r + 1 + nm, ng);
  rK.set_view(r + 1 + nm + ng, nk);
  rM.set_view(r + 1, nm);
  uI.set_view(x + 1, ni);
  uB.set_view(x + 1 + ni, nb);
  uG.set_view(x + 1 + nm, ng);
  uK.set_view(x + 1 + nm + ng, nk);
  uM.set_view(x + 1, nm);
}

void MasterMatrix::map_matrix() {
  KX_TRACE("MasterMatrix::map_matrix");
  // With no unknowns there is nothing to size, and the partition is left empty.
  if (nt == 0) {
    block_sizes.resize(0, -1);
    merged_sizes.resize(0, -1);
    interior_blocks = field_blocks = largest_block = 0;
    return;
  }
  system.resize1(nt, nt);
  system.clear_rows();
  rhs.resize(nt, nt);
  u.resize(nt, nt);
  solver.set_matrix(&system, "Tmx");
  offset_b = ni;
  offset_g = ni + nb;
  offset_k = ni + nb + ng;
  set_views();
  // Loads skip zero entries, so a constraint's diagonal would otherwise be absent from the
  // pattern. It is entered here with the value 0.
  for (int32_t k = 1; k <= nk; ++k) system.set_element(offset_k + k, offset_k + k, 0.0);
  block_partition();
}

// Cuts the unknowns into the diagonal blocks of the preconditioner, in index order. By
// coefficient, each run of neighbours with the same coefficient is one block, which is why
// map_master keeps them together. Coefficients 1, 1, 2, 2, 3 with ni = 4 give the sizes 2, 2, 1
// and two interior blocks.
void MasterMatrix::block_partition() {
  block_sizes.resize(0, -1);
  largest_block = 0;
  interior_blocks = 0;
  if (nm > 0 && block_by_coefficient) {
    int32_t column = unknown_column[1];
    block_sizes.push(1);
    for (int32_t i = 2; i <= nm; ++i) {
      if (unknown_column[i] == column) {
        ++block_sizes[block_sizes.len];
      } else {
        column = unknown_column[i];
        block_sizes.push(1);
      }
      if (i == ni) interior_blocks = block_sizes.len;
    }
    // The loop starts at 2 and would miss a single interior unknown.
    if (ni == 1) interior_blocks = 1;
  } else if (nm > 0) {
    for (int32_t i = 1; i <= nm; ++i) block_sizes.push(1);
    interior_blocks = ni;
  }
  for (int32_t b = 1; b <= block_sizes.len; ++b)
    if (block_sizes[b] > largest_block) largest_block = block_sizes[b];
  // Taken before the global and constraint blocks are added, so it counts the field blocks alone.
  field_blocks = block_sizes.len;
  g_block = k_block = k_offset = 0;
  if (ng > 0) {
    block_sizes.push(static_cast<uint16_t>(ng));
    g_block = block_sizes.len;
  }
  if (nk > 0) {
    block_sizes.push(static_cast<uint16_t>(nk));
    k_block = block_sizes.len;
    k_offset = ni + nb + ng;
  }
  // Block sizes are cut to 16 bits when stored. A count too large for that would make the sum
  // differ from nt, and the error is raised instead of going on with a wrong partition.
  int64_t total = 0;
  for (int32_t b = 1; b <= block_sizes.len; ++b) total += block_sizes[b];
  if (total != nt) Exec_Error(kBlockingError);
  if (strategy && strategy->lublocksize > 0) merge_blocks(strategy->lublocksize);
}

// Joins neighbouring interior blocks as long as their sum stays within limit. With limit 5, the
// sizes 2, 2, 3, 6 become 4, 3, 6: a block that is larger than the limit by itself is kept whole.
void MasterMatrix::merge_blocks(int32_t limit) {
  merged_sizes.resize(0, -1);
  merged_interior_blocks = merged_g_block = merged_k_block = 0;
  if (nt == 0 || limit == 0) return;
  if (nm > 0) {
    int32_t running = 0;
    for (int32_t b = 1; b <= interior_blocks; ++b) {
      const int32_t s = block_sizes[b];
      if (running + s <= limit) {
        running += s;
      } else {
        // Nothing has been gathered yet when the first block alone exceeds the limit, and an empty
        // block must not be stored.
        if (running > 0) merged_sizes.push(static_cast<uint16_t>(running));
        running = s;
      }
    }
    if (running > 0) merged_sizes.push(static_cast<uint16_t>(running));
    merged_interior_blocks = merged_sizes.len;
    // Boundary blocks are copied one for one and not joined.
    for (int32_t b = interior_blocks + 1; b <= field_blocks; ++b) merged_sizes.push(block_sizes[b]);
  }
  if (ng > 0) {
    merged_sizes.push(static_cast<uint16_t>(ng));
    merged_g_block = merged_sizes.len;
  }
  if (nk > 0) {
    merged_sizes.push(static_cast<uint16_t>(nk));
    merged_k_block = merged_sizes.len;
  }
  int64_t total = 0;
  for (int32_t b = 1; b <= merged_sizes.len; ++b) total += merged_sizes[b];
  // The table is printed before the check below, so that it is in the debug file when the sizes do
  // not add up.
  if (thread_dbflag("MMX") || thread_dbflag("MATRICES")) {
    if (FILE* f = thread_debug()) {
      merged_sizes.print_table(f, "Pblocksizes", 6, 10);
      std::fprintf(f, "Merge_blocks T=%d block total=%d\n", nt, static_cast<int>(total));
    }
  }
  if (total != nt) Exec_Error(kBlockingError);
}

// Clears at once, in contrast to zero_values_at_load. The pending mark is dropped first, since a
// load that still saw it would zero its row a second time and lose what was added before.
void MasterMatrix::zero_values() {
  zero_pending = 0;
  SparseMatrix::fillthread(system, 0.0, pool ? *pool : nullptr);
  zero_blocks();
}

void MasterMatrix::zero_values_at_load() {
  // The rows are zeroed as the loads bring them in: no pass of its own
  // over the system's values.
  row_zeroed.assign(static_cast<size_t>(system.N) + 1, 0);
  zero_pending = 1;
  zero_blocks();
}

// Has to follow the last load of an assembly begun with zero_values_at_load. It clears the rows
// that no load has reached; without a pending clearing it does nothing.
void MasterMatrix::finish_zero_values() {
  if (!zero_pending) return;
  zero_pending = 0;
  // The marks are joined with |=, which evaluates fill_row for each remaining row; a short-circuit
  // "or" would stop clearing after the first true result.
  bool cut = false;
  for (int32_t i = 1; i <= system.N; ++i)
    if (!row_zeroed[static_cast<size_t>(i)])
      cut |= sparse_kernels::fill_row(system.row[i], system.M, 0.0);
  if (cut) system.structure_changed();
}

// The scale vectors and the reduced and scaled marks describe the old values, so they are reset
// along with them. rhs is left to zero_rhs.
void MasterMatrix::zero_blocks() {
  for (FSparseMatrix* m : {&ib, &bb, &gb, &kb}) m->fill_values(0.0);
  scale_p.resize(0, -1);
  scale_q.resize(0, -1);
  scale_d.resize(0, -1);
  b_reduced = 0;
  b_to_interior = 0;
  scaled = 0;
}

void MasterMatrix::zero_rhs() { rhs.fill(0.0); }

// For a field unknown, map_at leads from this pair back to the index. For a global the column
// given is its number, whereas the map row holds its index at column 1.
void MasterMatrix::unknown_of(int32_t index, int32_t& row, int32_t& col) const {
  if (index < 1 || index > nt) {
    row = col = 0;
    return;
  }
  row = unknown_row[index];
  col = unknown_column[index];
}

// An unmapped pair gives 0.0, which the caller cannot tell from a true zero.
double MasterMatrix::rhs_value(int32_t row, int32_t col) const {
  const int32_t p = map_at(row, col);
  return p >= 1 && p <= rhs.len ? rhs[p] : 0.0;
}

namespace {

void check_fields(const DVector2& fields, int32_t row, int32_t col) {
  // The row is tested first because the column test reads fields[row].
  if (row < 1 || row > fields.size()) raise_index_error(row, fields.size(), "MasterMatrix", "fields");
  if (col < 1 || col > fields[row].len)
    raise_index_error(col, fields[row].len, "MasterMatrix", "field coefficients");
}

// Longer vectors pass, and their extra entries are ignored.
void check_length(const DVector& v, int32_t needed, const char* what) {
  if (v.len < needed) raise_length_error(v.len, needed, what);
}

}  // namespace

// Fills out in global order: fields by the row and coefficient of each unknown, then globals, then
// constraints. globals[j] belongs to the j-th mapped global, which differs from global number j
// when an earlier one has no unknown.
void MasterMatrix::gather_solution(DVector& out, const DVector2& fields, const DVector& globals,
                                   const DVector& constraints) const {
  check_length(globals, ng, "MasterMatrix::gather_solution globals");
  check_length(constraints, nk, "MasterMatrix::gather_solution constraints");
  out.resize(nt, -1);
  for (int32_t i = 1; i <= nm; ++i) {
    const int32_t r = unknown_row[i], c = unknown_column[i];
    check_fields(fields, r, c);
    out[i] = fields[r][c];
  }
  for (int32_t j = 1; j <= ng; ++j) out[nm + j] = globals[j];
  for (int32_t k = 1; k <= nk; ++k) out[nm + ng + k] = constraints[k];
}

void MasterMatrix::scatter_solution(DVector2& fields, DVector& globals, DVector& constraints,
                                    const DVector& source) const {
  check_length(source, nt, "MasterMatrix::scatter_solution");
  // Coefficients without an unknown are not written below, so they end up as 0 and not with an old
  // value. The fields keep their sizes, while globals and constraints are resized to their blocks.
  for (int32_t v = 1; v <= fields.size(); ++v) fields[v].fill(0.0);
  for (int32_t i = 1; i <= nm; ++i) {
    const int32_t r = unknown_row[i], c = unknown_column[i];
    check_fields(fields, r, c);
    fields[r][c] = source[i];
  }
  globals.resize(ng, -1);
  for (int32_t j = 1; j <= ng; ++j) globals[j] = source[nm + j];
  constraints.resize(nk, -1);
  for (int32_t k = 1; k <= nk; ++k) constraints[k] = source[nm + ng + k];
}

void MasterMatrix::add_correction(DVector2& fields, DVector& globals, DVector& constraints,
                                  const DVector& correction) const {
  add_scaled_correction(fields, globals, constraints, correction, 1.0);
}

// Adds to the present values and, unlike scatter_solution, neither clears nor resizes.
// Coefficients without an unknown therefore keep their value. A field value of 5 with a correction
// of 2 and x = 0.5 becomes 6.
void MasterMatrix::add_scaled_correction(DVector2& fields, DVector& globals, DVector& constraints,
                                         const DVector& correction, double x) const {
  // All three lengths are tested before the first value is changed.
  check_length(correction, nt, "MasterMatrix::add_correction");
  check_length(globals, ng, "MasterMatrix::add_correction globals");
  check_length(constraints, nk, "MasterMatrix::add_correction constraints");
  for (int32_t i = 1; i <= nm; ++i) {
    const int32_t r = unknown_row[i], c = unknown_column[i];
    check_fields(fields, r, c);
    fields[r][c] += x == 1.0 ? correction[i] : x * correction[i];
  }
  for (int32_t j = 1; j <= ng; ++j) globals[j] += x == 1.0 ? correction[nm + j] : x * correction[nm + j];
  for (int32_t k = 1; k <= nk; ++k)
    constraints[k] += x == 1.0 ? correction[nm + ng + k] : x * correction[nm + ng + k];
}

DenseAnalysis::~DenseAnalysis() = default;
