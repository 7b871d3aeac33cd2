// The power-basis conversion of the computational mesh: each cell's slice
// of the converted values is the element's own conversion of its nodal
// values, shared entities converted once; the material filter; vectors too
// short to convert.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CompMeshPowerBasis : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }

  // The 3 x 3 grid of order `order`, cells of the upper half material 2.
  void build(CompMesh& m, int order) {
    build_grid(m, 3);
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_basis(2, order, 1);
    m.build_coefficients(2);
    for (int32_t c = 1; c <= m.ncells; ++c) m.cellmat[c] = c > m.ncells / 2 ? 2 : 1;
  }

  // values[v][q]: the nodal value of a smooth field at coefficient q's
  // place, read off each cell's nodal points.
  void nodal_values(CompMesh& m, DVector2& values, int vars) {
    values.Resize(vars, vars);
    for (int v = 1; v <= vars; ++v) values[v].resize(m.meshdof, m.meshdof);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      m.load_element(&e, c);
      for (int32_t j = 1; j <= e.NCOF; ++j) {
        e.locator.set_local((*m.basis->nodal)[j].L);
        const double x = e.locator.x, y = e.locator.y;
        for (int v = 1; v <= vars; ++v)
          values[v][e.ecofix[j]] = v * (1 + x * x - 2 * x * y + 0.5 * y);
      }
    }
  }

  Element e;
};

}  // namespace

// CompMesh::convert_to_power_basis: the lowest cell converts everything
// it holds, so its slice is the element's own conversion of its nodal
// values; for the linear and quadratic bases, whose functions the cells
// share whole, every cell's slice is. (The cubic side functions differ
// between neighbours, so there a later cell's slice keeps the values the
// first cell gave its shared sides.)
TEST_F(CompMeshPowerBasis, SlicesMatchTheElementsOwnConversion) {
  for (int order : {1, 2, 3}) {
    CompMesh m(nullptr, 1, 1);
    build(m, order);
    DVector2 values{"values"}, upower{"upower"};
    nodal_values(m, values, 2);
    m.convert_to_power_basis(&e, upower, values, 0);
    ASSERT_EQ(upower.size(), 2);
    const int32_t cells = order < 3 ? m.ncells : 1;
    for (int32_t c = 1; c <= cells; ++c) {
      m.load_element(&e, c);
      DVector nodal;
      nodal.resize(e.NCOF, e.NCOF);
      for (int v = 1; v <= 2; ++v) {
        for (int32_t j = 1; j <= e.NCOF; ++j) nodal[j] = values[v][e.ecofix[j]];
        DVector own;
        own.assign(e.power_basis_slice(nodal));
        for (int32_t j = 1; j <= e.NCOF; ++j)
          EXPECT_NEAR(upower[v][e.ecofix[j]], own[j], 1e-9)
              << "order " << order << " cell " << c << " slot " << j;
      }
    }
  }
}

// CompMesh::convert_to_power_basis with a material: coefficients only of
// cells outside it keep what upower held; those of the material are
// converted.
TEST_F(CompMeshPowerBasis, MaterialFilterLeavesOtherCellsAlone) {
  CompMesh m(nullptr, 1, 1);
  build(m, 2);
  DVector2 values{"values"}, upower{"upower"};
  nodal_values(m, values, 1);
  upower.Resize(1, 1);
  upower[1].resize(m.meshdof, m.meshdof);
  for (int32_t q = 1; q <= m.meshdof; ++q) upower[1][q] = -7;
  m.convert_to_power_basis(&e, upower, values, 2);
  BitVector in_material;
  in_material.create(m.meshdof, m.meshdof);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (m.cellmat[c] != 2) continue;
    m.load_element(&e, c);
    for (int32_t j = 1; j <= e.NCOF; ++j) in_material.set(e.ecofix[j]);
  }
  int untouched = 0;
  for (int32_t q = 1; q <= m.meshdof; ++q) {
    if (in_material.test(q)) {
      EXPECT_NE(upower[1][q], -7) << q;
    } else {
      EXPECT_EQ(upower[1][q], -7) << q;
      ++untouched;
    }
  }
  EXPECT_GT(untouched, 0);
}

// Vectors of fewer than two values keep their shape and are not converted;
// element_to_power_basis agrees with the entity-wise form.
TEST_F(CompMeshPowerBasis, ShortVectorsAndTheWholeCellForm) {
  CompMesh m(nullptr, 1, 1);
  build(m, 2);
  DVector2 values{"values"}, upower{"upower"}, whole{"whole"};
  nodal_values(m, values, 2);
  values[2].resize(1, 1);
  values[2][1] = 5;
  m.convert_to_power_basis(&e, upower, values, 0);
  ASSERT_EQ(upower[2].size(), 1);

  LVector2 tables{"tables"};
  tables.Resize(m.basis->Ndof, m.basis->Ndof);
  for (int k = 1; k <= m.basis->Ndof; ++k) tables[k].resize(m.ncells, m.ncells);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    m.load_element(&e, c);
    for (int32_t j = 1; j <= e.NCOF; ++j) tables[j][c] = e.ecofix[j];
  }
  m.element_to_power_basis(&e, whole, values, tables);
  ASSERT_EQ(whole[2].size(), 1);
  for (int32_t q = 1; q <= m.meshdof; ++q) EXPECT_NEAR(whole[1][q], upower[1][q], 1e-9) << q;
}
