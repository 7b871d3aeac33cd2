// A tetrahedral block large enough for the workers, with a pool and
// without one: the consistency check's orientation and side-link groups
// give the verdict and the report of the plain loops, and the leg lists
// come out the same.
#include "control/pde_data.h"  // before the mesh headers

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "equations/element.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

struct Case {
  const char* what;
  int options;
  std::function<void(TestMesh&)> breakage;  // null: the mesh stays sound
};

// A cell well inside the block and the last one, whose entries the
// workers' chunks hold at their ends.
constexpr int32_t kInner = 9001;

void swap_corners(TestMesh& m, int32_t c) {
  const int32_t a = m.nodix(c, 1);
  m.nodix(c, 1) = m.nodix(c, 2);
  m.nodix(c, 2) = a;
}

}  // namespace

TEST(CheckOnWorkers, VerdictsAndReportsAsThePlainLoops) {
  build_basis_tables();
  build_quadrature_tables();
  const Case cases[] = {
      {"sound block", 0x3f, nullptr},
      {"inverted inner cell", 0x08, [](TestMesh& m) { swap_corners(m, kInner); }},
      {"inverted last cell", 0x08, [](TestMesh& m) { swap_corners(m, m.ncells); }},
      {"cell flattened by a moved node", 0x08,
       [](TestMesh& m) { m.pos[m.nodix(kInner, 4)] = m.pos[m.nodix(kInner, 1)]; }},
      {"side not linked back", 0x02,
       [](TestMesh& m) { m.sidecells(m.sidix(kInner, 1), 1) = kInner + 1; }},
      {"cell holding a side twice", 0x02,
       [](TestMesh& m) { m.sidix(kInner, 2) = m.sidix(kInner, 1); }},
      {"warped side in a straight cell", 0x22,
       [](TestMesh& m) { m.sideflags[m.sidix(m.ncells, 3)] |= SIDE_WARP; }},
      {"warped leg on a straight side", 0x26,
       [](TestMesh& m) { m.legflags[m.legix(kInner, 1)] |= LEG_WARP; }},
  };
  for (const Case& c : cases) {
    std::string reports[2];
    int32_t held[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      DebugCapture debug;
      PDEData problem(nullptr, nullptr, "check", "", 1, 0);
      TestMesh m;
      build_cubes(m, 15);
      ASSERT_GE(m.ncells, 20000) << "too few cells for the workers";
      m.owner = &problem;
      m.resolve_nabors3(0);
      m.build_side_lists(false);
      m.build_leg_lists(false);
      if (c.breakage) c.breakage(m);
      ServiceThreadVector pool(8, nullptr, nullptr);
      if (run == 1) problem.mesh_pool = &pool;
      const char* report = m.check_mesh("CHECK", c.options);
      reports[run] = report ? report : "";
      if (run == 1) {
        EXPECT_GT(pool.calls(), 0u) << c.what;
      }
      // The element is left holding the same cell either way.
      held[run] = m.element->CELL;
      problem.mesh_pool = nullptr;
    }
    EXPECT_EQ(reports[0].empty(), c.breakage == nullptr) << c.what << ": " << reports[0];
    EXPECT_EQ(reports[1], reports[0]) << c.what;
    EXPECT_EQ(held[1], held[0]) << c.what;
    if (c.breakage == nullptr) {
      EXPECT_EQ(held[0], 20250) << c.what;
    }
  }
}

namespace {

// Everything the leg lists hold, live cells' rows only.
std::vector<int32_t> leg_tables(const CoreMesh& m) {
  std::vector<int32_t> t{m.nlegs};
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c))
      for (int k = 1; k <= 6; ++k) t.push_back(m.legix(c, k));
  for (int32_t l = 1; l <= m.nlegs; ++l) {
    t.push_back(-1);
    for (int32_t i = 1; i <= m.legcells[l].size(); ++i) t.push_back(m.legcells[l][i]);
    t.push_back(l <= m.lrefnode.size() ? m.lrefnode[l] : 0);
  }
  return t;
}

}  // namespace

// A dead cell's row is read as it stands: one still on its nodes' lists
// lends its old leg numbers to the cells after it, as in the plain pass.
TEST(CheckOnWorkers, LegListsAsThePlainPass) {
  build_basis_tables();
  struct LegCase {
    const char* what;
    std::function<void(TestMesh&)> before;  // after a first numbering
  };
  const LegCase cases[] = {
      {"all cells live", nullptr},
      {"dead cells off their nodes' lists",
       [](TestMesh& m) {
         for (int32_t c = 500; c <= m.ncells; c += 997) {
           for (int k = 1; k <= 4; ++k) m.remove_nodecell(m.nodix(c, k), c);
           m.delete_cell(c);
         }
       }},
      {"dead cells left on their nodes' lists",
       [](TestMesh& m) {
         for (int32_t c = 700; c <= m.ncells; c += 1013) m.cellflags[c] &= ~CELL_LIVE;
       }},
      {"dead cells with cleared rows",
       [](TestMesh& m) {
         for (int32_t c = 900; c <= m.ncells; c += 1009) {
           m.cellflags[c] &= ~CELL_LIVE;
           for (int k = 1; k <= 6; ++k) m.legix(c, k) = 0;
         }
       }},
  };
  for (const LegCase& c : cases) {
    std::vector<int32_t> tables[2];
    for (int run = 0; run < 2; ++run) {
      DebugCapture debug;
      PDEData problem(nullptr, nullptr, "legs", "", 1, 0);
      TestMesh m;
      build_cubes(m, 15);
      m.owner = &problem;
      m.build_leg_lists(false);
      if (c.before) c.before(m);
      ServiceThreadVector pool(8, nullptr, nullptr);
      if (run == 1) problem.mesh_pool = &pool;
      m.build_leg_lists(true);
      tables[run] = leg_tables(m);
      if (run == 1) {
        EXPECT_GT(pool.calls(), 0u) << c.what;
      }
      problem.mesh_pool = nullptr;
    }
    EXPECT_EQ(tables[1], tables[0]) << c.what;
  }
}
