// CompMesh::tablemesh: a mesh laid on the grid of a surface table, over the
// unit square whose boundary nodes sit at the table's grid crossings.
#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/gridding_domains.h"
#include "mesh/model/tests/test_meshes.h"
#include "numerics/linear_table.h"

namespace {

class CompMeshTable : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

}  // namespace

// Every table point inside the square is a node (boundary points reuse the
// boundary nodes, the corners too although their joint nodes lie flat and
// the table is not), every table cell inside it two positive triangles;
// table points outside get no node. Every node ends at the table's height.
TEST_F(CompMeshTable, TablePointsBecomeNodesAndCellsTriangles) {
  const struct {
    std::vector<double> axis;  // both axes
    int nodes, cells;
  } cases[] = {{{0.0, 0.5, 1.0}, 9, 8}, {{0.0, 0.25, 0.5, 0.75, 1.0}, 25, 32},
               {{-0.5, 0.0, 0.5, 1.0, 1.5}, 9, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis.size());
    GriddedSquare sq;
    sq.d.regular_mesh = 1;
    LentTable lent(sq.d);
    DLinearTable& t = lent.table;
    t.dimension = 2;
    for (double x : c.axis) t.x_axis.push(x);
    for (double y : c.axis) t.y_axis.push(y);
    t.resize_values(t.x_axis.size(), t.y_axis.size(), 1);
    for (int32_t j = 1; j <= t.y_axis.size(); ++j)
      for (int32_t i = 1; i <= t.x_axis.size(); ++i) t.values2[j][i] = t.x_axis[i] + t.y_axis[j];
    RecordingCompMesh m;
    m.domain = &sq.d;
    m.set_cell_type(2, 1, 1);
    m.assign_joint_nodes();
    for (int32_t e = 1; e <= 4; ++e) m.edge_table(e);
    m.tablemesh("table", 0);
    EXPECT_EQ(m.nnodes, c.nodes);
    EXPECT_EQ(m.ncells, c.cells);
    double area = 0;
    for (int32_t cell = 1; cell <= m.ncells; ++cell) {
      const double a = signed_area(m, cell);
      EXPECT_GT(a, 0) << cell;
      area += a;
      EXPECT_EQ(m.cellreg[cell], 1);
    }
    EXPECT_NEAR(area, 1.0, 1e-12);
    for (int32_t n = 1; n <= m.nnodes; ++n)
      EXPECT_NEAR(m.pos[n].z, m.pos[n].x + m.pos[n].y, 1e-12) << "the table's height";
  }
}
