// The master matrix's block map, block partition and merges, the strategy
// it copies, the solution moves, and the loading by block codes (serially
// and from eight workers at once, which must give the serial sums).
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/service_thread_vector.h"
#include "script/script_switches.h"
#include "solvers/tests/master_support.h"

namespace {

// Two variables on three coefficients; the last interior unknown (v1 at
// coefficient 3) and the only boundary one (v2 at coefficient 3) share a
// coefficient; one global and one constraint.
void map_shared_block(MasterMatrix& m) {
  map_system(m, 2, 3, 2,
             {{'I', 1, 1}, {'I', 2, 1}, {'I', 1, 2}, {'I', 2, 2}, {'I', 1, 3}, {'B', 2, 3},
              {'G', 3, 1}, {'K', 4, 1}});
}

std::vector<int> sizes_of(const NVector& v) {
  std::vector<int> out;
  for (int32_t i = 1; i <= v.len; ++i) out.push_back(v[i]);
  return out;
}

}  // namespace

// map_unknown, map_matrix: indices in block order, per-unknown rows and
// columns, views over the blocks, constraint diagonals, and one
// preconditioner block per coefficient that may straddle I and B.
TEST(MasterMatrix, BlockMapAndPartitionWithSharedBlock) {
  MasterMatrix m;
  map_shared_block(m);
  EXPECT_EQ(m.ni, 5);
  EXPECT_EQ(m.nb, 1);
  EXPECT_EQ(m.ng, 1);
  EXPECT_EQ(m.nk, 1);
  EXPECT_EQ(m.nm, 6);
  EXPECT_EQ(m.nt, 8);
  EXPECT_EQ(m.rowmap[1][3], 5);
  EXPECT_EQ(m.rowmap[2][3], 6);
  EXPECT_EQ(m.rowmap[3][1], 7);
  EXPECT_EQ(m.rowmap[4][1], 8);
  EXPECT_EQ(m.global_index[1], 7);
  EXPECT_EQ(m.constraint_index[1], 8);
  for (int32_t i = 1; i <= m.nt; ++i) {
    int32_t r, c;
    m.unknown_of(i, r, c);
    EXPECT_EQ(m.rowmap[r][c], i) << i;
  }
  EXPECT_EQ(m.system.N, 8);
  EXPECT_EQ(m.rI.len, 5);
  EXPECT_EQ(m.rB.len, 1);
  EXPECT_EQ(m.rG.len, 1);
  EXPECT_EQ(m.rK.len, 1);
  EXPECT_EQ(m.rM.len, 6);
  m.rhs[6] = 3.5;
  m.u[7] = 2.5;
  EXPECT_EQ(m.rB[1], 3.5);
  EXPECT_EQ(m.uG[1], 2.5);
  EXPECT_EQ(m.rhs_value(2, 3), 3.5);
  double v = -1;
  EXPECT_GT(m.system.find_element(8, 8, v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(stored_entries(m.system), 1);

  EXPECT_EQ(sizes_of(m.block_sizes), (std::vector<int>{2, 2, 2, 1, 1}));
  EXPECT_EQ(m.interior_blocks, 3);  // the shared block covers the interior
  EXPECT_EQ(m.field_blocks, 3);
  EXPECT_EQ(m.g_block, 4);
  EXPECT_EQ(m.k_block, 5);
  EXPECT_EQ(m.k_offset, 7);
  EXPECT_EQ(m.largest_block, 2);

  m.block_by_coefficient = 0;
  map_shared_block(m);
  EXPECT_EQ(sizes_of(m.block_sizes), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(m.interior_blocks, 5);
}

// merge_blocks: greedy merges of the interior blocks within the limit; a
// block above the limit stays alone and no empty block is emitted.
TEST(MasterMatrix, MergeBlocks) {
  struct Case {
    int32_t limit;
    std::vector<int> merged;
    int32_t merged_interior;
  };
  const Case cases[] = {
      {1, {2, 2, 2, 1, 1}, 3},
      {3, {2, 2, 2, 1, 1}, 3},
      {4, {4, 2, 1, 1}, 2},
      {6, {6, 1, 1}, 1},
      {100, {6, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    MasterMatrix m;
    map_shared_block(m);
    m.merge_blocks(c.limit);
    EXPECT_EQ(sizes_of(m.merged_sizes), c.merged) << c.limit;
    EXPECT_EQ(m.merged_interior_blocks, c.merged_interior) << c.limit;
    EXPECT_EQ(m.merged_g_block, static_cast<int32_t>(c.merged.size()) - 1) << c.limit;
    EXPECT_EQ(m.merged_k_block, static_cast<int32_t>(c.merged.size())) << c.limit;
  }
  // The strategy's block size merges at the mapping; a boundary block
  // after the interior ones stays unmerged.
  MasterMatrix m;
  SparseCGStrategy s;
  s.lublocksize = 4;
  m.set_strategy(&s);
  map_system(m, 2, 3, 0,
             {{'I', 1, 1}, {'I', 2, 1}, {'I', 1, 2}, {'B', 2, 2}, {'B', 1, 3}, {'B', 2, 3}});
  EXPECT_EQ(sizes_of(m.block_sizes), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(m.interior_blocks, 2);
  EXPECT_EQ(sizes_of(m.merged_sizes), (std::vector<int>{4, 2}));
}

// T = 0 sizes nothing; without constraints the K views are empty and no
// diagonal is stored; an illegal block letter is a script error.
TEST(MasterMatrix, EmptySystemsAndIllegalBlock) {
  MasterMatrix m;
  map_system(m, 1, 2, 0, {});
  EXPECT_EQ(m.nt, 0);
  EXPECT_EQ(m.block_sizes.len, 0);
  EXPECT_EQ(m.system.N, 0);

  map_system(m, 1, 2, 0, {{'I', 1, 1}, {'B', 1, 2}});
  EXPECT_EQ(m.rK.len, 0);
  EXPECT_EQ(m.uK.len, 0);
  EXPECT_EQ(stored_entries(m.system), 0);

  LogCapture log;
  DebugCapture debug;
  auto r = raised([&] { m.map_unknown("X", 1, 1); });
  EXPECT_EQ(r.first, RTException::stop_parse);
  EXPECT_EQ(r.second, "Map Illegal Block X");
}

// set_strategy: Orthomin with BlockInv becomes Lanczos, with any other
// preconditioner it stays; FALLBACK is the selection in force when the
// strategy is set (the run's own, after its script was read), not the one
// in force when the problem was made.
TEST(MasterMatrix, SetStrategyCopiesSelections) {
  struct Case {
    int32_t precon;
    int32_t method;
  };
  for (const Case c : {Case{SparseCGStrategy::kBlockInv, SparseCGStrategy::kLanczos},
                       Case{SparseCGStrategy::kILU, SparseCGStrategy::kOrthomin}}) {
    MasterMatrix m;
    SparseCGStrategy s;
    s.method = SparseCGStrategy::kOrthomin;
    s.precon = c.precon;
    s.direct = 1;
    s.directlimit = 77;
    s.direct_blimit = 9;
    m.set_strategy(&s);
    EXPECT_EQ(m.method, c.method);
    EXPECT_EQ(m.direct, 1);
    EXPECT_EQ(m.direct_limit, 77);
    EXPECT_EQ(m.small_limit, 9);
  }
  const uint8_t saved = ScriptSwitches::fallback.load();
  for (uint8_t before : {0, 1}) {
    ScriptSwitches::fallback = before;
    MasterMatrix m;
    EXPECT_EQ(m.fallback, before);
    ScriptSwitches::fallback = static_cast<uint8_t>(1 - before);
    SparseCGStrategy s;
    m.set_strategy(&s);
    EXPECT_EQ(m.fallback, 1 - before);
  }
  ScriptSwitches::fallback = saved;
}

// gather_solution, scatter_solution, add_correction, add_scaled_correction.
TEST(MasterMatrix, SolutionMoves) {
  MasterMatrix m;
  map_system(m, 2, 3, 2, {{'I', 1, 1}, {'I', 2, 3}, {'B', 1, 2}, {'G', 3, 1}, {'K', 4, 1}});
  DVector2 fields;
  fields.Resize(2, 2);
  for (int v = 1; v <= 2; ++v) {
    fields[v].resize(3, 3);
    for (int c = 1; c <= 3; ++c) fields[v][c] = 10 * v + c;
  }
  DVector globals(1), constraints(1);
  globals[1] = 7;
  constraints[1] = 8;
  DVector all;
  m.gather_solution(all, fields, globals, constraints);
  ASSERT_EQ(all.len, 5);
  EXPECT_EQ(all[1], 11);
  EXPECT_EQ(all[2], 23);
  EXPECT_EQ(all[3], 12);
  EXPECT_EQ(all[4], 7);
  EXPECT_EQ(all[5], 8);

  DVector g2, k2;
  m.scatter_solution(fields, g2, k2, all);
  EXPECT_EQ(fields[1][3], 0);  // unmapped
  EXPECT_EQ(fields[2][3], 23);
  EXPECT_EQ(g2[1], 7);
  EXPECT_EQ(k2[1], 8);

  m.add_correction(fields, g2, k2, all);
  EXPECT_EQ(fields[1][1], 22);
  EXPECT_EQ(g2[1], 14);
  m.add_scaled_correction(fields, g2, k2, all, -0.5);
  EXPECT_EQ(fields[1][2], 18);
  EXPECT_EQ(k2[1], 12);
}

// ---- loading ----

namespace {

// Interior coefficients 1..4 and boundary 5..6 of one variable, a global
// and a constraint.
void map_loading(MasterMatrix& m) {
  map_system(m, 1, 6, 2,
             {{'I', 1, 1}, {'I', 1, 2}, {'I', 1, 3}, {'I', 1, 4}, {'B', 1, 5}, {'B', 1, 6},
              {'G', 2, 1}, {'K', 3, 1}});
}

// e(i, j) = 10 i + j.
void fill_element(DMatrix& e) {
  for (int32_t i = 1; i <= e.I; ++i)
    for (int32_t j = 1; j <= e.J; ++j) e(i, j) = 10 * i + j;
}

LVector list_of(std::initializer_list<int32_t> values) {
  LVector l(static_cast<int32_t>(values.size()));
  int32_t k = 0;
  for (int32_t v : values) l[++k] = v;
  return l;
}

}  // namespace

// load_submatrix: the row letter filters rows, '-' subtracts, unmapped
// coefficients and zero entries store nothing, a B row at an interior column
// sets the B-to-interior flag.
TEST(MasterMatrixLoading, SubmatrixByBlockCodes) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  map_loading(m);
  const LVector list = list_of({4, 5});
  DMatrix e(2, 2);
  fill_element(e);  // 11 12 / 21 22
  m.load_submatrix("II", list, e, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(4, 4), 11);
  EXPECT_EQ(m.system.get_element(4, 5), 12);
  EXPECT_EQ(m.system.get_element(5, 4), 0);
  EXPECT_EQ(m.b_to_interior, 0);
  m.load_submatrix("B-", list, e, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(5, 4), -21);
  EXPECT_EQ(m.system.get_element(5, 5), -22);
  EXPECT_EQ(m.b_to_interior, 1);
  m.load_submatrix("MM", list, e, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(4, 4), 22);
  EXPECT_EQ(m.system.get_element(5, 5), 0);

  // Every coefficient unmapped (the map row has 6 entries), and zeros.
  const int32_t before = stored_entries(m.system);
  m.load_submatrix("MM", list_of({7, 8}), e, 1, 1, 0);
  DMatrix zeros(2, 2);
  zeros.fill(0.0);
  m.load_submatrix("MM", list_of({1, 2}), zeros, 1, 1, 0);
  m.load_element("MM", 1, 1, 1, 0.0, 0);
  m.load_rhs("M", 1, 1, 0.0, 0);
  EXPECT_EQ(stored_entries(m.system), before);

  m.zero_values();
  EXPECT_EQ(m.b_to_interior, 0);
  EXPECT_EQ(m.system.get_element(4, 4), 0);
  EXPECT_EQ(stored_entries(m.system), before);  // the pattern survives
}

// load_subvector (both forms) and load_element with globals and
// constraints; the constraint's interior part is stored symmetrically.
TEST(MasterMatrixLoading, SubvectorsElementsAndConstraints) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  map_loading(m);
  DVector v(2);
  v[1] = 2;
  v[2] = 3;
  m.load_subvector("MG", list_of({1, 5}), v, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(1, 7), 2);
  EXPECT_EQ(m.system.get_element(5, 7), 3);
  m.load_subvector("IG-", list_of({1, 5}), v, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(1, 7), 0);
  EXPECT_EQ(m.system.get_element(5, 7), 3);
  m.load_subvector("GM", list_of({2, 6}), v, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(7, 2), 2);
  EXPECT_EQ(m.system.get_element(7, 6), 3);
  m.load_subvector("KM", list_of({3, 6}), v, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(8, 3), 2);
  EXPECT_EQ(m.system.get_element(3, 8), 2);  // the transposed interior entry
  EXPECT_EQ(m.system.get_element(8, 6), 3);
  EXPECT_EQ(m.system.get_element(6, 8), 0);
  m.load_subvector("MK", list_of({2}), v, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(2, 8), 2);

  auto r = raised([&] { m.load_subvector("MX", list_of({2}), v, 1, 1, 0); });
  EXPECT_EQ(r.first, RTException::stop_parse);
  EXPECT_EQ(r.second, "ILLEGAL LOAD_SUBVECTOR(M,X)\n");
  // The lock was released on the error path.
  m.load_element("GG", 0, 1, 1, 4.0, 0);
  EXPECT_EQ(m.system.get_element(7, 7), 4);

  // The row form: "BB" skips interior columns; a length mismatch is logged.
  m.load_subvector("BB", 5, list_of({4, 5, 6}), v, 1, 1, 0);
  EXPECT_EQ(m.system.get_element(5, 4), 0);
  EXPECT_EQ(m.system.get_element(5, 5), 3);  // entry 2
  EXPECT_EQ(m.system.get_element(5, 6), 3);  // the last entry repeats
  EXPECT_NE(debug.text().find("Load_Subvector length mismatch 3::2\n"), std::string::npos);

  m.load_element("MG", 2, 1, 1, 5.0, 0);
  EXPECT_EQ(m.system.get_element(2, 7), 5);
  m.load_element("GM", 3, 1, 1, 6.0, 0);
  EXPECT_EQ(m.system.get_element(7, 3), 6);
  EXPECT_EQ(m.b_to_interior, 0);
  m.load_element("BI", 2, 1, 1, 1.0, 0);  // row of coefficient 2 is interior
  EXPECT_EQ(m.b_to_interior, 0);
}

// combine_rows, clear_row, the right-hand-side forms and combine_rhs.
TEST(MasterMatrixLoading, RowsAndRightHandSides) {
  LogCapture log;
  DebugCapture debug;
  MasterMatrix m;
  map_loading(m);
  DMatrix e(3, 3);
  fill_element(e);
  m.load_submatrix("MM", list_of({1, 2, 5}), e, 1, 1, 0);
  // Fold row 2 into row 1 (periodic): row 2 keeps u2 - u1 scaled by its diagonal.
  const double d = m.combine_rows(1, 2, 1, 1.0, 0);
  EXPECT_EQ(d, 22);
  // Row 2's coupling to coefficient 1 lands on row 1's diagonal.
  EXPECT_EQ(m.system.get_element(1, 1), 11 + 21 + 22);
  EXPECT_EQ(m.system.get_element(1, 2), 12);
  EXPECT_EQ(m.system.get_element(1, 5), 13 + 23);
  EXPECT_EQ(m.system.get_element(2, 1), -22);
  EXPECT_EQ(m.system.get_element(2, 2), 22);
  EXPECT_EQ(m.system.get_element(2, 5), 0);
  // A boundary or unmapped coefficient: nothing folded.
  const auto before = dense_of(m.system);
  EXPECT_EQ(m.combine_rows(1, 5, 1, 1.0, 0), 0);
  EXPECT_EQ(m.combine_rows(9, 1, 1, 1.0, 0), 0);
  EXPECT_EQ(dense_of(m.system), before);

  m.clear_row("B*", 5, 1, 2.5, 0);
  EXPECT_EQ(m.system.row[5].len, 1);
  EXPECT_EQ(m.system.get_element(5, 5), 2.5);
  auto r = raised([&] { m.clear_row("IB", 5, 1, 1.0, 0); });
  EXPECT_TRUE(exec_error_is(r, "Illegal clear_row(IB)")) << r.second;

  DVector v(3);
  v[1] = 1;
  v[2] = 2;
  v[3] = 4;
  m.load_rhs("I", list_of({1, 2, 5}), v, 1, 0);
  EXPECT_EQ(m.rhs[1], 1);
  EXPECT_EQ(m.rhs[5], 0);
  m.load_rhs("B-", list_of({1, 2, 5}), v, 1, 0);
  EXPECT_EQ(m.rhs[5], -4);
  m.load_rhs("G", 1, 0, 3.0, 0);
  m.load_rhs("K-", 1, 0, 2.0, 0);
  EXPECT_EQ(m.rhs[7], 3);
  EXPECT_EQ(m.rhs[8], -2);
  m.load_rhs("I", 1, 6, 9.0, 0);  // the value form has no row filter
  EXPECT_EQ(m.rhs[6], 9);
  m.load_rhs("K", 1, 0, 0);
  EXPECT_EQ(m.rhs[8], 0);
  m.combine_rhs(1, 2, 1, -1.0, 0.0, 0);
  EXPECT_EQ(m.rhs[1], 1 - 2);
  EXPECT_EQ(m.rhs[2], 0);
  r = raised([&] { m.load_rhs("X", 1, 1, 1.0, 0); });
  EXPECT_TRUE(exec_error_is(r, "Illegal Load_Rhs(X)")) << r.second;
  r = raised([&] { m.load_rhs("X", 1, 1, 0); });
  EXPECT_TRUE(exec_error_is(r, "Illegal clear_Rhs(X)")) << r.second;
}

namespace {

constexpr int32_t kChain = 400;

struct ChainJob {
  MasterMatrix* m;
};

// Element k couples coefficients k, k+1, k+2 of the chain (integers, so
// every order of the additions gives the same sums).
void load_chain_element(MasterMatrix& m, int32_t k, int slot) {
  LVector list(3);
  for (int32_t q = 1; q <= 3; ++q) list[q] = 1 + (k + q - 1) % kChain;
  DMatrix e(3, 3);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) e(i, j) = (k + i * j) % 7 - 3;
  m.load_submatrix("MM", list, e, 1, 1, slot);
  DVector v(3);
  for (int32_t i = 1; i <= 3; ++i) v[i] = (k * i) % 5 - 2;
  m.load_rhs("M", list, v, 1, slot);
  m.load_element("MG", list[1], 1, 1, 1.0, slot);
}

void chain_worker(void* data, int first, int last, int, int slot) {
  auto* job = static_cast<ChainJob*>(data);
  for (int32_t k = first; k <= last; ++k) load_chain_element(*job->m, k, slot);
}

void map_chain(MasterMatrix& m) {
  std::vector<Unknown> u;
  for (int32_t c = 1; c <= kChain - 20; ++c) u.push_back({'I', 1, c});
  for (int32_t c = kChain - 19; c <= kChain; ++c) u.push_back({'B', 1, c});
  u.push_back({'G', 2, 1});
  map_system(m, 1, kChain, 1, u);
}

}  // namespace

// Eight assembly workers loading through the lock give the serial sums.
TEST(MasterMatrixLoading, EightWorkersGiveTheSerialSums) {
  MasterMatrix serial;
  map_chain(serial);
  for (int32_t k = 1; k <= kChain; ++k) load_chain_element(serial, k, 0);

  ServiceThreadVector pool(8, nullptr, nullptr);
  MasterMatrix shared;
  map_chain(shared);
  ChainJob job{&shared};
  pool.parallel_service(chain_worker, &job, kChain, "MasterMatrixTest::load");
  EXPECT_EQ(dense_of(shared.system), dense_of(serial.system));
  for (int32_t i = 1; i <= serial.nt; ++i) EXPECT_EQ(shared.rhs[i], serial.rhs[i]) << i;
  EXPECT_EQ(shared.b_to_interior, serial.b_to_interior);
}

namespace {

// One block row for load_mapped_row: the system row, its columns and values.
struct RowCase {
  const char* what;
  int32_t row;
  double sign;
  std::vector<int32_t> cols;
  std::vector<double> values;
};

// What a block row must add: each nonzero value at its column in the
// block's order, one at a time (unmapped columns store nothing).
void add_one_by_one(MasterMatrix& m, const RowCase& c, double sign, bool& b_to_interior) {
  for (size_t j = 0; j < c.cols.size(); ++j) {
    if (c.values[j] == 0.0) continue;
    if (c.row > m.ni && c.cols[j] <= m.ni) b_to_interior = true;
    if (c.cols[j] > 0) m.system.add_to_element(c.row, c.cols[j], 0, sign * c.values[j]);
  }
}

// Rows and their values bit for bit.
void expect_same_rows(const SparseMatrix& a, const SparseMatrix& b, const char* what) {
  ASSERT_EQ(a.N, b.N) << what;
  for (int32_t i = 1; i <= a.N; ++i) {
    ASSERT_EQ(a.row[i].len, b.row[i].len) << what << " row " << i;
    for (int32_t p = 1; p <= a.row[i].len; ++p) {
      EXPECT_EQ(a.row[i].index[p], b.row[i].index[p]) << what << " row " << i;
      EXPECT_EQ(std::memcmp(&a.row[i].value[p], &b.row[i].value[p], sizeof(double)), 0)
          << what << " row " << i << " column " << a.row[i].index[p];
    }
  }
}

}  // namespace

// The load of a mapped block row walks the row once in column order; it
// must add what entry-by-entry additions in the block's order add, bit for
// bit: a column repeated in the block (the sums below depend on their
// order), columns absent from the row (before, between and after its
// entries, and into an empty row), zeros that make no entry, unmapped
// columns, and the B-to-interior flag. Both forms: the block's order given,
// and made by the load.
TEST(MasterMatrixLoading, MappedRowMatchesEntryByEntryAdditions) {
  const std::vector<RowCase> cases = {
      {"scrambled columns, all present", 2, 1, {4, 2, 6, 3}, {1.5, -2.25, 3.0, 0.125}},
      {"repeated column", 3, -1, {3, 2, 3, 3, 4}, {1.0, 4.0, 1e16, -1e16, 0.5}},
      {"repeated column at the row's end", 4, 1, {6, 2, 6, 6}, {1.0, 2.0, 1e16, -1e16}},
      {"absent before, between, after", 2, 1, {7, 1, 5, 3}, {7.0, 1.0, -3.5, 2.0}},
      {"repeated absent column", 3, 1, {5, 2, 5, 1, 5}, {3.0, 1.0, 1e16, 1.0, -1e16}},
      {"empty row, repeated new column", 1, -1, {3, 2, 3, 3, 1}, {1.0, 1.0, 1e16, -1e16, 2.0}},
      {"zeros make no entry", 3, 1, {5, 1, 2}, {0.0, 0.0, 1.0}},
      {"unmapped columns", 2, 1, {0, 3, -1, 0}, {1.0, 2.0, 3.0, 4.0}},
      {"boundary row, interior column", 5, 1, {6, 2}, {1.0, 2.0}},
      {"boundary row, boundary columns", 6, 1, {6, 5, 6}, {1.0, 2.0, 3.0}},
      {"boundary row, interior zero", 5, 1, {2, 5}, {0.0, 1.0}},
  };
  for (const bool given_order : {true, false}) {
    for (const RowCase& c : cases) {
      MasterMatrix merged, reference;
      for (MasterMatrix* m : {&merged, &reference}) {
        map_loading(*m);
        // Rows 2..5 hold a pattern (row 1 is empty): columns 2..4 and 6.
        for (int32_t i = 2; i <= 5; ++i)
          for (int32_t q : {2, 3, 4, 6}) m->system.add_element(i, q, 0, 0.25 * q + i);
      }
      const double sign = c.sign;
      const int32_t before = stored_entries(merged.system);
      bool expected_flag = false;
      add_one_by_one(reference, c, sign, expected_flag);
      const int32_t n = static_cast<int32_t>(c.cols.size());
      MasterMatrix::RowLoadFlags flags;
      if (given_order) {
        std::vector<int32_t> order(c.cols.size());
        MasterMatrix::column_order(c.cols.data(), n, order.data());
        for (size_t k = 1; k < order.size(); ++k) {
          const int32_t a = c.cols[static_cast<size_t>(order[k - 1])];
          const int32_t b = c.cols[static_cast<size_t>(order[k])];
          EXPECT_TRUE(a < b || (a == b && order[k - 1] < order[k])) << c.what;
        }
        merged.load_mapped_row(c.row, c.cols.data(), order.data(), c.values.data(), n, sign,
                               flags);
      } else {
        merged.load_mapped_row(c.row, c.cols.data(), c.values.data(), n, sign, flags);
      }
      expect_same_rows(merged.system, reference.system, c.what);
      EXPECT_EQ(flags.b_to_interior, expected_flag) << c.what;
      const bool grew = stored_entries(merged.system) != before;
      EXPECT_EQ(flags.inserted, grew) << c.what;
    }
  }
}

// Rows outside the system: none below 1, the bad-row error above N, in both
// forms, and a block longer than the load keeps on its stack.
TEST(MasterMatrixLoading, MappedRowOutsideTheSystemAndLongBlocks) {
  MasterMatrix m;
  map_loading(m);
  const int32_t cols[] = {1, 2};
  const int32_t order[] = {0, 1};
  const double values[] = {1.0, 2.0};
  MasterMatrix::RowLoadFlags flags;
  const int32_t before = stored_entries(m.system);
  m.load_mapped_row(0, cols, values, 2, 1.0, flags);
  m.load_mapped_row(-3, cols, order, values, 2, 1.0, flags);
  EXPECT_EQ(stored_entries(m.system), before);
  EXPECT_FALSE(flags.inserted);
  const int32_t past = m.system.N + 1;
  for (const bool given_order : {false, true}) {
    const auto r = raised([&] {
      if (given_order)
        m.load_mapped_row(past, cols, order, values, 2, 1.0, flags);
      else
        m.load_mapped_row(past, cols, values, 2, 1.0, flags);
    });
    EXPECT_EQ(r.first, RTException::stop_exec);
    EXPECT_NE(r.second.find(kBadMatrixMapRow), std::string::npos) << r.second;
  }

  // 300 entries over columns 1..4 in a cycle: each column sums 75 values
  // in the block's order.
  std::vector<int32_t> many(300);
  std::vector<double> x(300);
  for (size_t j = 0; j < many.size(); ++j) {
    many[j] = 4 - static_cast<int32_t>(j % 4);
    x[j] = j % 3 == 0 ? 1e16 : (j % 3 == 1 ? 1.0 : -1e16);
  }
  MasterMatrix reference;
  map_loading(reference);
  bool flag = false;
  add_one_by_one(reference, RowCase{"long", 2, 1, many, x}, 1.0, flag);
  m.load_mapped_row(2, many.data(), x.data(), 300, 1.0, flags);
  expect_same_rows(m.system, reference.system, "long block");
}

// zero_values_at_load: each row is zeroed at its first block-row load (a
// second load adds to the first), the rows no load took are zeroed by
// finish_zero_values, and a row holding a column past the system's width
// is cut as zero_values cuts it; in the end the system is what zero_values
// and the same loads give.
TEST(MasterMatrixLoading, ZeroingAtTheFirstLoadMatchesZeroValues) {
  MasterMatrix at_load, eager;
  const int32_t cols[] = {3, 1, 2};
  const double first[] = {1.5, 2.0, -4.0}, second[] = {0.25, 8.0, 1.0};
  for (MasterMatrix* m : {&at_load, &eager}) {
    map_loading(*m);
    for (int32_t i = 1; i <= 6; ++i)
      for (int32_t q : {1, 2, 3, 6}) m->system.add_element(i, q, 0, 10.0 * i + q);
    m->system.add_element(4, m->system.M + 1, 0, 7.0);  // past the width
  }
  eager.zero_values();
  at_load.zero_values_at_load();
  MasterMatrix::RowLoadFlags eager_flags, flags;
  for (int32_t p : {2, 4, 2}) {
    const double* e = p == 2 && flags.inserted ? second : first;
    eager.load_mapped_row(p, cols, e, 3, 1.0, eager_flags);
    at_load.load_mapped_row(p, cols, e, 3, 1.0, flags);
  }
  EXPECT_TRUE(flags.inserted);  // row 4 was cut at its first load
  at_load.apply_row_flags(flags);
  eager.apply_row_flags(eager_flags);
  EXPECT_EQ(at_load.system.get_element(2, 1), first[1] + second[1]);
  // Rows 1, 3, 5 and 6 took no load and still hold their old values.
  EXPECT_EQ(at_load.system.get_element(3, 1), 31.0);
  at_load.finish_zero_values();
  expect_same_rows(at_load.system, eager.system, "zeroed at load");
  EXPECT_EQ(at_load.system.get_element(3, 1), 0.0);
  // Once finished, another finish zeros nothing: the loads since stay.
  at_load.load_mapped_row(3, cols, first, 3, 1.0, flags);
  at_load.finish_zero_values();
  EXPECT_EQ(at_load.system.get_element(3, 1), first[1]);
}
