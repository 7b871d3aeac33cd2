// MasterMatrix: the loading of element matrices and vectors by block codes.
// Every operation but load_block holds the master matrix's lock for its
// whole duration, so assembly workers may load concurrently; zero entries
// are skipped so that they never create pattern entries.
#include <algorithm>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "solvers/master_matrix.h"
#include "solvers/sparse_kernels.h"

namespace {

// Character k of a block code, '\0' past its end.
char code_at(const char* code, int k) {
  // A null code reads as an empty one. The walk stops at the terminator, so a short code is not
  // read past its end: for "I" and k = 2, code[1] is the terminator and the answer is '\0'.
  if (!code) return '\0';
  for (int i = 0; i < k; ++i)
    if (code[i] == '\0') return '\0';
  return code[k];
}

// The first letter of a code picks rows by block: 'I' the interior ones, 'B' the rest, 'M' both.
// field_letter accepts the same three letters and tells a field code from 'G' and 'K'.
bool rows_i(char c) { return c == 'I' || c == 'M'; }
bool rows_b(char c) { return c == 'B' || c == 'M'; }
bool field_letter(char c) { return c == 'I' || c == 'B' || c == 'M'; }

// format must hold exactly one %s for the code. A long code is cut to fit the 96 characters.
// rhs_at relies on this call not returning, as it has no return statement after it.
[[noreturn]] void illegal_code(const char* format, const char* code) {
  char text[96];
  std::snprintf(text, sizeof text, format, code ? code : "");
  Exec_Error(text);
}

}  // namespace

// A minus sign is accepted as the second or the third character, so "I-" and "IM-" both subtract
// the block. No lock is taken here; load_submatrix wraps this call in one.
void MasterMatrix::load_block(const char* code, const LVector& list, const DMatrix& E, int32_t r,
                              int32_t c) {
  const char first = code_at(code, 0);
  const double sign = (code_at(code, 1) == '-' || code_at(code, 2) == '-') ? -1.0 : 1.0;
  load_entries(first, sign, list, list, E, r, c);
}

// The letter filters rows, not columns: a taken row is loaded at the columns of the whole list.
// Unknowns up to ni are interior and those above it are not, so with ni = 4 and letter 'B' a row
// mapped to 3 is passed over and a row mapped to 6 is loaded.
void MasterMatrix::load_entries(char first, double sign, const LVector& rows,
                                const LVector& cols, const DMatrix& E, int32_t r, int32_t c) {
  const bool take_i = rows_i(first), take_b = rows_b(first);
  if (!take_i && !take_b) return;
  for (int32_t i = 1; i <= rows.len; ++i) {
    const int32_t p = map_at(r, rows[i]);
    // map_at answers 0 for a coefficient without an unknown, and such a row has nowhere to go.
    if (p < 1) continue;
    const bool interior = p <= ni;
    if ((interior && !take_i) || (!interior && !take_b)) continue;
    for (int32_t j = 1; j <= cols.len; ++j) {
      const double e = E(i, j);
      if (e == 0.0) continue;
      const int32_t q = map_at(c, cols[j]);
      system.add_to_element(p, q, 0, sign * e);
      if (!interior && q <= ni) b_to_interior = 1;
    }
  }
}

// Makes the row and column decisions of load_entries ahead of the values, for load_mapped_row to
// use later. A row that the code does not take, or that has no unknown, becomes 0, which
// load_mapped_row passes over. Columns are kept as mapped, whatever the letter. It takes no lock
// and changes only the three results.
void MasterMatrix::map_block(const char* code, const LVector& list, int32_t r, int32_t c,
                             LVector& rows, LVector& cols, double& sign) const {
  const char first = code_at(code, 0);
  sign = (code_at(code, 1) == '-' || code_at(code, 2) == '-') ? -1.0 : 1.0;
  const bool take_i = rows_i(first), take_b = rows_b(first);
  rows.resize(list.len, -1);
  cols.resize(list.len, -1);
  for (int32_t i = 1; i <= list.len; ++i) {
    const int32_t p = map_at(r, list[i]);
    const bool interior = p <= ni;
    rows[i] = (p < 1 || (interior && !take_i) || (!interior && !take_b)) ? 0 : p;
    cols[i] = map_at(c, list[i]);
  }
}

// Fills order with the 0-based positions of cols by ascending column. For columns {7, 3, 7} the
// result is {1, 0, 2}: position 1 moves to the front, and the strict comparison leaves the two 7s
// in their given order.
void MasterMatrix::column_order(const int32_t* cols, int32_t n, int32_t* order) {
  // Insertion sort: blocks are small, and equal columns keep their order,
  // so their additions into one entry are made as the block lists them.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t q = cols[j];
    int32_t k = j;
    while (k > 0 && cols[order[k - 1]] > q) {
      order[k] = order[k - 1];
      --k;
    }
    order[k] = j;
  }
}

namespace {

// A row past the system: the matrix's own add raises "BAD MATRIX MAP ROW".
void load_past_the_system(FSparseMatrix& system, int32_t p, const int32_t* cols, const double* e,
                          int32_t n, double sign) {
  // Zero entries and unmapped columns do not reach the add, so a row with nothing to load raises
  // nothing.
  for (int32_t j = 0; j < n; ++j)
    if (e[j] != 0.0 && cols[j] > 0) system.add_element(p, cols[j], 0, sign * e[j]);
}

}  // namespace

// Picks between two ways of loading one row: up to 128 entries are sorted on the stack and merged
// in one walk, longer ones search the row for each entry. cols and e are 0-based here, while p is
// a 1-based row. No lock is taken; insertions and couplings are noted in flags, and
// apply_row_flags must carry them over to the matrix afterwards.
void MasterMatrix::load_mapped_row(int32_t p, const int32_t* cols, const double* e, int32_t n,
                                   double sign, RowLoadFlags& flags) {
  constexpr int32_t kSortedOnStack = 128;
  if (p < 1 || p > system.N || n <= kSortedOnStack) {
    int32_t order[kSortedOnStack];
    // For a row outside the system order stays unfilled. That is allowed because the overload
    // below leaves for such a row before it reads order.
    if (p >= 1 && p <= system.N) column_order(cols, n, order);
    load_mapped_row(p, cols, order, e, n, sign, flags);
    return;
  }
  // A long block: a search of the row per entry.
  const bool interior = p <= ni;
  // This must come before the first addition: with zeroing pending, the row may still hold the
  // values of the previous assembly.
  zero_at_first_load(p, flags);
  LDVector& row = system.row[p];
  for (int32_t j = 0; j < n; ++j) {
    if (e[j] == 0.0) continue;
    const int32_t q = cols[j];
    if (!interior && q <= ni) flags.b_to_interior = true;
    if (q <= 0) continue;
    int32_t at = 0;
    if (row.seek(q, at)) {
      row.value[at] += sign * e[j];
    } else {
      // Asks for room for all the remaining entries as if each were new, so one growth is enough
      // for the rest of the block. With 10 entries in the row, n = 200 and j = 150 it asks for 60.
      if (flags.store != nullptr && row.len >= row.capacity())
        flags.store->grow(row, row.len + (n - j));
      // A failed seek leaves in at the place after which the new column belongs, hence the + 1.
      row.insert_at(at + 1, q, sign * e[j]);
      flags.inserted = true;
    }
  }
}

// order must list the n positions by ascending column, as column_order does. The walk does not
// step back, so a column out of order would be missed or put in the wrong place. The order depends
// on the columns alone, so one sorted order can serve every row of a block.
void MasterMatrix::load_mapped_row(int32_t p, const int32_t* cols, const int32_t* order,
                                   const double* e, int32_t n, double sign, RowLoadFlags& flags) {
  if (p < 1) return;
  const bool interior = p <= ni;
  if (p > system.N) {
    load_past_the_system(system, p, cols, e, n, sign);
    return;
  }
  zero_at_first_load(p, flags);
  // One walk of the row in column order: each index line is read once, and
  // a column met again adds into the entry the walk stands on.
  LDVector& row = system.row[p];
  const int32_t* index = row.index;
  double* value = row.value;
  int32_t len = row.len;
  int32_t at = 1;
  bool b_to_interior = false;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = order[k];
    const double x = e[j];
    if (x == 0.0) continue;
    const int32_t q = cols[j];
    b_to_interior |= q <= ni;
    if (q <= 0) continue;
    // The test against the last column bounds the search loop: some entry at or beyond q exists,
    // so at stops inside the row. With row columns {2, 5, 9} and block columns 5, 7, 12, the 5
    // adds at place 2, the 7 is inserted at place 3, and the 12 lies past the last column and is
    // appended at place 5.
    if (len > 0 && q <= index[len]) {
      while (index[at] < q) ++at;
      if (index[at] == q) {
        value[at] += sign * x;
        continue;
      }
    } else {
      at = len + 1;
    }
    // Room for the rest of the block at once.
    if (flags.store != nullptr && len >= row.capacity()) flags.store->grow(row, len + (n - k));
    row.insert_at(at, q, sign * x);
    flags.inserted = true;
    // Growing or inserting may move the row's storage and does change its length, so the local
    // copies are read again before the next entry uses them.
    index = row.index;
    value = row.value;
    len = row.len;
  }
  if (b_to_interior && !interior) flags.b_to_interior = true;
}

// Zeroes a row once per assembly, at its first load, when zero_values_at_load has put the clearing
// off. A true result of fill_row counts as a change of structure, just as in finish_zero_values.
void MasterMatrix::zero_at_first_load(int32_t p, RowLoadFlags& flags) {
  if (!zero_pending || row_zeroed[static_cast<size_t>(p)]) return;
  row_zeroed[static_cast<size_t>(p)] = 1;
  if (sparse_kernels::fill_row(system.row[p], system.M, 0.0)) flags.inserted = true;
}

// Only raises marks and does not clear them, so the flags of several loads can be applied one
// after another in any order.
void MasterMatrix::apply_row_flags(const RowLoadFlags& flags) {
  if (flags.inserted) system.structure_changed();
  if (flags.b_to_interior) b_to_interior = 1;
}

void MasterMatrix::load_submatrix(const char* code, const LVector& list, const DMatrix& E,
                                  int32_t r, int32_t c, int slot) {
  Locker guard(lock, "MasterMatrix::load_submatrix", slot);
  load_block(code, list, E, r, c);
}

// Rows and columns come from separate lists. The sign is read from the third character alone, so a
// minus in second place has no effect here, unlike in load_block.
void MasterMatrix::mixed_load_submatrix(const char* code, const LVector& rows,
                                        const LVector& cols, const DMatrix& E, int32_t r,
                                        int32_t c, int slot) {
  Locker guard(lock, "MasterMatrix::mixed_load_submatrix", slot);
  const char first = code_at(code, 0);
  const double sign = code_at(code, 2) == '-' ? -1.0 : 1.0;
  load_entries(first, sign, rows, cols, E, r, c);
}

// Loads a vector as one column or one row beside the field blocks. A field letter first puts it in
// the column of global s or constraint s; 'G' or 'K' first puts it in the row of global or
// constraint f. Entries beyond the shorter of list and v are ignored.
void MasterMatrix::load_subvector(const char* code, const LVector& list, const DVector& v,
                                  int32_t f, int32_t s, int slot) {
  Locker guard(lock, "MasterMatrix::load_subvector", slot);
  const char first = code_at(code, 0), second = code_at(code, 1);
  const double sign = code_at(code, 2) == '-' ? -1.0 : 1.0;
  const int32_t n = std::min(list.len, v.len);
  if (field_letter(first)) {
    if (second == 'G') {
      const int32_t q = global_at(s);
      for (int32_t i = 1; i <= n; ++i) {
        if (v[i] == 0.0) continue;
        const int32_t p = map_at(f, list[i]);
        if ((p > ni && rows_b(first)) || (p <= ni && rows_i(first)))
          system.add_to_element(p, q, 0, sign * v[i]);
      }
    } else if (second == 'K') {
      const int32_t q = constraint_at(s);
      for (int32_t i = 1; i <= n; ++i)
        if (v[i] != 0.0) system.add_to_element(map_at(f, list[i]), q, 0, sign * v[i]);
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "ILLEGAL LOAD_SUBVECTOR(%c,%c)\n", first, second);
      Parse_Error_noloc(text, nullptr, nullptr);
    }
  } else if (first == 'G') {
    // For a global row, a second letter other than 'M' loads nothing and raises nothing.
    if (second != 'M') return;
    const int32_t p = global_at(f);
    for (int32_t i = 1; i <= n; ++i)
      if (v[i] != 0.0) system.add_to_element(p, map_at(s, list[i]), 0, sign * v[i]);
  } else if (first == 'K') {
    // The row comes from the block offset and the column from the constraint index. For f from 1
    // to nk both name the same unknown, since map_master numbers the constraints last and in
    // order: with offset_k = 8, constraint 1 is unknown 9 either way.
    const int32_t p = offset_k + f;
    const int32_t column = constraint_at(f);
    for (int32_t i = 1; i <= n; ++i) {
      if (v[i] == 0.0) continue;
      const int32_t q = map_at(s, list[i]);
      system.add_to_element(p, q, 0, sign * v[i]);
      // The interior part of a constraint is stored symmetrically.
      if (q <= ni) system.add_to_element(q, column, 0, sign * v[i]);
    }
  }
}

// Loads part of a single matrix row, that of coefficient k of variable r, at the columns of the
// list. A first letter other than '*' or a field letter loads nothing.
void MasterMatrix::load_subvector(const char* code, int32_t k, const LVector& list,
                                  const DVector& v, int32_t r, int32_t c, int slot) {
  Locker guard(lock, "MasterMatrix::load_subvector", slot);
  const char first = code_at(code, 0), second = code_at(code, 1);
  if (first != '*' && !field_letter(first)) return;
  const double sign = code_at(code, 2) == '-' ? -1.0 : 1.0;
  const int32_t p = map_at(r, k);
  if (v.len != list.len) {
    ThreadContext* context = current_thread_context(-1);
    if (context && context->debug_file)
      std::fprintf(context->debug_file, "Load_Subvector length mismatch %d::%d\n", list.len, v.len);
  }
  // Vectors count from 1, so with an empty v the index below would come out as 0.
  if (v.len < 1) return;
  for (int32_t i = 1; i <= list.len; ++i) {
    // A v shorter than the list repeats its last value: a v of length 1 spreads one value over the
    // whole list. The extra values of a longer v are left out. A mismatch is written to the debug
    // file and the load goes on.
    const double e = v[std::min(i, v.len)];
    if (e == 0.0) continue;
    const int32_t q = map_at(c, list[i]);
    if (second == 'B' && q <= ni) continue;
    system.add_to_element(p, q, 0, sign * e);
    if (q <= ni) b_to_interior = 1;
  }
}

// r and c are global numbers where their letter is 'G', and variable numbers where it is a field
// letter; k is the coefficient on each field side. Other letters load nothing.
void MasterMatrix::load_element(const char* code, int32_t k, int32_t r, int32_t c, double x,
                                int slot) {
  if (x == 0.0) return;
  Locker guard(lock, "MasterMatrix::load_element", slot);
  const char first = code_at(code, 0), second = code_at(code, 1);
  const double v = code_at(code, 2) == '-' ? -x : x;
  if (first == 'G') {
    if (second == 'G')
      system.add_to_element(global_at(r), global_at(c), 0, v);
    else if (field_letter(second))
      system.add_to_element(global_at(r), map_at(c, k), 0, v);
  } else if (field_letter(first)) {
    const int32_t p = map_at(r, k);
    if (second == 'G') {
      system.add_to_element(p, global_at(c), 0, v);
    } else if (field_letter(second)) {
      const int32_t q = map_at(c, k);
      system.add_to_element(p, q, 0, v);
      // A boundary row at an interior column couples B back into I.
      if (p > ni && q <= ni) b_to_interior = 1;
    }
  }
}

// Both rows must be interior, otherwise nothing is folded and the answer is 0. combine_rhs makes
// the same tests, so for the same pair and map the matrix and the right-hand side are either both
// combined or both left alone.
double MasterMatrix::combine_rows(int32_t a, int32_t b, int32_t row_a, int32_t row_b, double x,
                                  int slot) {
  Locker guard(lock, "MasterMatrix::combine_rows", slot);
  const int32_t p = map_at(row_a, a), q = map_at(row_b, b);
  if (p < 1 || p > ni || q < 1 || q > ni) return 0.0;
  return system.fold_row(p, q, x);
}

// The second character must be 'M' or '*', because the row is reset across all blocks and not in
// one of them. The first character is not looked at. An unmapped row is left out without an error.
void MasterMatrix::clear_row(const char* code, int32_t k, int32_t r, double x, int slot) {
  KX_TRACE("MasterMatrix::clear_row");
  Locker guard(lock, "MasterMatrix::clear_row", slot);
  const char second = code_at(code, 1);
  if (second != 'M' && second != '*') illegal_code("Illegal clear_row(%s)", code);
  const int32_t p = map_at(r, k);
  if (p >= 1) system.set_diagonal_row(p, x);
}

// Holds the filter that load_rhs and rhs_adds share, so that both pick the same entries. With no
// column letter in the code, the sign is its second character: "B-" with ni = 4, p = 6 and a value
// of 2 calls add(6, -2).
template <class Add>
void MasterMatrix::each_rhs_add(const char* code, const LVector& list, const DVector& v, int32_t r,
                                Add add) const {
  const char first = code_at(code, 0);
  const double sign = code_at(code, 1) == '-' ? -1.0 : 1.0;
  const bool take_i = rows_i(first), take_b = rows_b(first);
  if (!take_i && !take_b) return;
  const int32_t n = std::min(list.len, v.len);
  for (int32_t i = 1; i <= n; ++i) {
    if (v[i] == 0.0) continue;
    const int32_t p = map_at(r, list[i]);
    if (p < 1 || p > rhs.len) continue;
    if ((p <= ni && take_i) || (p > ni && take_b)) add(p, sign * v[i]);
  }
}

void MasterMatrix::load_rhs(const char* code, const LVector& list, const DVector& v, int32_t r,
                            int slot) {
  Locker guard(lock, "MasterMatrix::load_rhs", slot);
  each_rhs_add(code, list, v, r, [this](int32_t p, double x) { rhs[p] += x; });
}

// Collects the additions instead of making them, and takes no lock, so the map must not change
// meanwhile. New pairs are appended to what adds already holds, and a repeated index stays a pair
// of its own.
void MasterMatrix::rhs_adds(const char* code, const LVector& list, const DVector& v, int32_t r,
                            std::vector<std::pair<int32_t, double>>& adds) const {
  each_rhs_add(code, list, v, r, [&adds](int32_t p, double x) { adds.emplace_back(p, x); });
}

// Makes the collected additions under one lock. The indices are not tested again: they must come
// from rhs_adds under the same map, with rhs still at its size.
void MasterMatrix::load_rhs_adds(const std::vector<std::pair<int32_t, double>>& adds, int slot) {
  Locker guard(lock, "MasterMatrix::load_rhs", slot);
  for (const auto& [p, x] : adds) rhs[p] += x;
}

// For 'G' and 'K' r is the number of the global or constraint and c is ignored; for a field letter
// r is the variable and c the coefficient.
int32_t MasterMatrix::rhs_at(const char* code, int32_t r, int32_t c,
                             const char* illegal) const {
  const char first = code_at(code, 0);
  if (field_letter(first)) return map_at(r, c);
  if (first == 'G') return global_at(r);
  if (first == 'K') return constraint_at(r);
  illegal_code(illegal, code);
}

void MasterMatrix::load_rhs(const char* code, int32_t r, int32_t c, double x, int slot) {
  if (x == 0.0) return;
  Locker guard(lock, "MasterMatrix::load_rhs", slot);
  const double v = code_at(code, 1) == '-' ? -x : x;
  const int32_t p = rhs_at(code, r, c, "Illegal Load_Rhs(%s)");
  if (p >= 1 && p <= rhs.len) rhs[p] += v;
}

// Without a value this overload sets the entry to zero instead of adding to it, so a sign in the
// code has no effect.
void MasterMatrix::load_rhs(const char* code, int32_t r, int32_t c, int slot) {
  Locker guard(lock, "MasterMatrix::load_rhs", slot);
  const int32_t p = rhs_at(code, r, c, "Illegal clear_Rhs(%s)");
  if (p >= 1 && p <= rhs.len) rhs[p] = 0.0;
}

void MasterMatrix::combine_rhs(int32_t a, int32_t b, int32_t row_a, int32_t row_b, double x,
                               double v, int slot) {
  Locker guard(lock, "MasterMatrix::combine_rhs", slot);
  const int32_t p = map_at(row_a, a), q = map_at(row_b, b);
  if (p < 1 || p > ni || q < 1 || q > ni) return;
  // rhs[q] must be read before it is replaced. With rhs[p] = 3, rhs[q] = 2, x = 0.5 and v = 0 the
  // results are 4 and 0.
  rhs[p] += x * rhs[q];
  rhs[q] = v;
}
