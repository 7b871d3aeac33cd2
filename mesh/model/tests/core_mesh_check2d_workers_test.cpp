// The link and orientation checks of a large triangle mesh on a pool of
// workers against the check without one: the same verdict on a sound mesh
// and the same report on each broken one, wherever in the tables the fault
// lies.
#include "control/pde_data.h"  // before the mesh headers

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/service_thread_vector.h"
#include "base/tests/log_capture.h"
#include "equations/element.h"
#include "solvers/basis.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

// An n x n grid of unit squares, each cut into two counter-clockwise
// triangles; node (i, j) is 1 + i + j (n + 1).
void build_grid(CoreMesh& m, int n) {
  m.set_cell_type(2, 1, 1);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) add_node(m, i, j);
  auto node = [n](int i, int j) { return 1 + i + j * (n + 1); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
      m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
    }
  m.resolve_nabors2();
}

// The check's report, "" for a sound mesh.
std::string report(TestMesh& m, int options) {
  const char* r = m.check_mesh("CHECK", options);
  return r ? r : "";
}

struct Breakage {
  const char* what;
  int seen_by;  // the options of the groups that see it, 0 for any
  std::function<void(TestMesh&, int32_t cell, int32_t node)> apply;
};

}  // namespace

TEST(CheckOnWorkers, SameVerdictAsWithoutThem) {
  DebugCapture debug;
  build_basis_tables();
  build_quadrature_tables();
  constexpr int kSide = 101;
  // A cell's and a node's number at the start, inside and at the end of
  // the tables: the pool cuts them into chunks.
  const int32_t cells = 2 * kSide * kSide, nodes = (kSide + 1) * (kSide + 1);
  const std::pair<int32_t, int32_t> places[] = {{1, 1}, {cells / 2 + 7, nodes / 2}, {cells, nodes}};
  const Breakage breakages[] = {
      {"none", 0, [](TestMesh&, int32_t, int32_t) {}},
      {"one-way neighbour", 0x10,
       [](TestMesh& m, int32_t c, int32_t) {
         for (int k = 1; k <= 3; ++k) {
           const int32_t d = m.nabor(c, k);
           if (d <= 0) continue;
           for (int l = 1; l <= 3; ++l) m.nabor(d, l) = 0;
           return;
         }
       }},
      {"neighbour on the wrong side", 0x10,
       [](TestMesh& m, int32_t c, int32_t) { std::swap(m.nabor(c, 1), m.nabor(c, 2)); }},
      {"side held by three cells", 0x10,
       [](TestMesh& m, int32_t c, int32_t) {
         m.make_triangle(m.nodix(c, 1), m.nodix(c, 2), m.nodix(c, 3), 1);
       }},
      {"node lists a foreign cell", 0,
       [](TestMesh& m, int32_t c, int32_t n) { m.nodecells[n].push(c == 1 ? m.ncells : 1); }},
      {"cell listed twice", 0,
       [](TestMesh& m, int32_t, int32_t n) { m.nodecells[n].push(m.nodecells[n][1]); }},
      {"vertex without the cell", 0,
       [](TestMesh& m, int32_t, int32_t n) { m.nodecells[n].len = 0; }},
      {"dead vertex", 0, [](TestMesh& m, int32_t c, int32_t) { m.delete_node(m.nodix(c, 2)); }},
      {"repeated corner", 0,
       [](TestMesh& m, int32_t c, int32_t) { m.nodix(c, 3) = m.nodix(c, 2); }},
      {"inverted cell", 0x18,
       [](TestMesh& m, int32_t c, int32_t) { std::swap(m.nodix(c, 2), m.nodix(c, 3)); }},
      {"flat cells", 0x08, [](TestMesh& m, int32_t c, int32_t) { m.pos[m.nodix(c, 1)] = m.pos[m.nodix(c, 2)]; }},
  };
  PDEData problem(nullptr, nullptr, "check", "", 1, 0);
  ServiceThreadVector three(3, nullptr, nullptr), eight(8, nullptr, nullptr);
  for (const Breakage& b : breakages)
    for (const auto& [cell, node] : places)
      for (const int options : {0, 0x08, 0x10, 0x11}) {
        const bool sound =
            std::string(b.what) == "none" || (b.seen_by != 0 && (options & b.seen_by) == 0);
        std::string plain;
        for (ServiceThreadVector* pool : {static_cast<ServiceThreadVector*>(nullptr), &three, &eight}) {
          TestMesh m;
          build_grid(m, kSide);
          ASSERT_EQ(m.ncells, cells);
          m.owner = &problem;
          b.apply(m, cell, node);
          problem.mesh_pool = pool;
          const uint64_t calls = pool ? pool->calls() : 0;
          const std::string r = report(m, options);
          problem.mesh_pool = nullptr;
          const std::string where = std::string(b.what) + " at cell " + std::to_string(cell) +
                                    ", node " + std::to_string(node) + ", options " +
                                    std::to_string(options);
          if (!pool) {
            plain = r;
            EXPECT_EQ(r.empty(), sound) << where << ": " << r;
          } else {
            EXPECT_GT(pool->calls(), calls) << where;
            EXPECT_EQ(r, plain) << where << ", " << pool->count() << " workers";
          }
        }
      }
}
