// The coefficient numbering of the computational mesh: building, chunked
// growth of the per-coefficient arrays, conversion between bases, loading
// elements with their coefficient lists and orientation factors, the
// descriptors, selections and side and leg lists, interpolation onto split
// cells, and the diagnostic prints.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class CompMeshCoefficients : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
};

// The square of two triangles with its sides, numbered for a basis.
void square_with_basis(CompMesh& m, int order) {
  build_square(m);
  m.resolve_nabors2();
  m.build_side_lists(true);
  m.set_basis(2, order, 1);
}

// A value that names its coefficient: kind, owner and layer.
double tag(const CompMesh& m, int32_t q) {
  return 1000.0 * (m.ucofflags[q] & COEF_KIND_MASK) + 10.0 * m.ucofindex[q] +
         ((m.ucofflags[q] >> 6) & 3);
}

// CompMesh::build_coefficients: nodes first, then cells, sides and legs.
TEST_F(CompMeshCoefficients, NumberingOrderNodesCellsSides) {
  CompMesh m(nullptr, 1, 1);
  build_grid(m, 9);  // 100 nodes, 162 cells
  for (int32_t c = 1; c <= 12; ++c) m.delete_cell(2 * c);
  m.set_basis(2, 3, 1);  // one node and one interior layer; no side lists
  m.build_coefficients(2);
  EXPECT_EQ(m.meshdof, 250);
  for (int32_t n = 1; n <= 100; ++n) EXPECT_EQ(m.nodecoflist[1][n], n);
  int32_t expected = 101;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) {
      EXPECT_EQ(m.cellcoflist[1][c], 0);
      continue;
    }
    EXPECT_EQ(m.cellcoflist[1][c], expected);
    EXPECT_EQ(m.ucofindex[expected], c);
    EXPECT_EQ(m.ucofflags[expected] & COEF_KIND_MASK, ENTITY_CELL);
    EXPECT_EQ((m.ucofflags[expected] >> 8) & 3, 3) << "level of the interior function";
    ++expected;
  }
  EXPECT_EQ(expected, 251);
  EXPECT_EQ(m.cofmax, 16384);
  EXPECT_EQ((m.ucofflags[1] >> 8) & 3, 1) << "level of a vertex function";

  // A second build keeps the numbers, even after a change.
  m.new_node(DPoint3{0.5, 0.5, 0}, 0);
  m.build_coefficients(2);
  EXPECT_EQ(m.meshdof, 251);
  EXPECT_EQ(m.nodecoflist[1][101], 251);

  CompMesh s(nullptr, 1, 1);
  square_with_basis(s, 3);  // sides carry two layers
  s.build_coefficients(2);
  EXPECT_EQ(s.meshdof, 4 + 2 + 2 * 5);
  EXPECT_EQ(s.cellcoflist[1][2], 6);
  for (int32_t side = 1; side <= 5; ++side) {
    EXPECT_EQ(s.sidecoflist[1][side], 5 + 2 * side);
    EXPECT_EQ(s.sidecoflist[2][side], 6 + 2 * side);
  }
}

// CompMesh::new_coeff: whole chunks, the 16385th number grows the arrays.
TEST_F(CompMeshCoefficients, ArraysGrowByWholeChunks) {
  CompMesh m(nullptr, 1, 1);
  m.set_basis(2, 1, 1);
  Unknowns u;
  u.bind(m, 2);
  for (int32_t i = 1; i <= 16384; ++i) m.new_coeff(ENTITY_NODE, 1, i);
  EXPECT_EQ(m.cofmax, 16384);
  m.new_coeff(ENTITY_NODE, 1, 16385);
  EXPECT_EQ(m.cofmax, 32768);
  EXPECT_EQ(m.cofchunk, 16384);
  for (const auto* v : {&u[1], &u[2]}) {
    EXPECT_EQ(v->size(), 16385);
    EXPECT_GE(v->capacity(), 32768);
  }
  EXPECT_GE(m.ucofflags.capacity(), 32768);
  EXPECT_GE(m.ucofindex.capacity(), 32768);

  // Past 32 chunks the chunk doubles for the next growth.
  CompMesh small(nullptr, 1, 1);
  small.set_basis(2, 1, 1);
  small.cofchunk = 4;
  struct Step {
    int32_t count, cofmax, chunk;
  } steps[] = {{1, 4, 4}, {5, 8, 4}, {128, 128, 4}, {129, 132, 8}, {133, 144, 8}};
  int32_t made = 0;
  for (const Step& s : steps) {
    while (made < s.count) small.new_coeff(ENTITY_NODE, 1, ++made);
    EXPECT_EQ(small.cofmax, s.cofmax) << "after " << s.count;
    EXPECT_EQ(small.cofchunk, s.chunk) << "after " << s.count;
  }
}

// CompMesh::build_coefficients then new_coeff: when the chunk doubled while
// numbering, the rounded capacity lies above what the arrays were given;
// later numbers below it must still find storage.
TEST_F(CompMeshCoefficients, NumbersAfterABuildAlwaysHaveStorage) {
  CompMesh m(nullptr, 1, 1);
  m.set_cell_type(2, 1, 1);
  m.cofchunk = 4;
  for (int i = 1; i <= 129; ++i) m.new_node(DPoint3{double(i), 0, 0}, 0);
  m.set_basis(2, 1, 1);
  Unknowns u;
  u.bind(m, 1);
  m.build_coefficients(2);
  ASSERT_EQ(m.meshdof, 129);
  EXPECT_EQ(m.cofchunk, 8);
  for (int i = 1; i <= 12; ++i) {
    const int32_t n = m.new_node(DPoint3{0, double(i), 0}, 0);
    const int32_t q = m.nodecoflist[1][n];
    ASSERT_LE(m.meshdof, m.ucofflags.capacity());
    ASSERT_LE(m.meshdof, m.ucofindex.capacity());
    ASSERT_LE(m.meshdof, u[1].capacity());
    EXPECT_EQ(m.ucofindex[q], n);
    u[1][q] = q;
  }
  EXPECT_EQ(u[1][141], 141.0);
  EXPECT_EQ(u[1].size(), 141);
}

// CompMesh::build_coefficients sizes its arrays once; the capacity, the
// chunk and the value vectors' storage must end as numbering one
// coefficient after another would leave them, across chunk doublings.
TEST_F(CompMeshCoefficients, BuildGrowsAsOneNumberAfterAnother) {
  for (const int32_t nodes : {1, 4, 5, 128, 129, 133, 700}) {
    CompMesh built(nullptr, 1, 1), counted(nullptr, 1, 1);
    for (CompMesh* m : {&built, &counted}) {
      m->set_cell_type(2, 1, 1);
      m->cofchunk = 4;
      for (int32_t i = 1; i <= nodes; ++i) m->new_node(DPoint3{double(i), 0, 0}, 0);
      m->set_basis(2, 1, 1);
    }
    Unknowns ub, uc;
    ub.bind(built, 1);
    uc.bind(counted, 1);
    built.build_coefficients(2);
    counted.meshdof = 0;
    for (int32_t i = 1; i <= nodes; ++i) counted.new_coeff(ENTITY_NODE, 1, i);
    EXPECT_EQ(built.meshdof, nodes);
    EXPECT_EQ(built.cofchunk, counted.cofchunk) << nodes << " nodes";
    EXPECT_GE(built.cofmax, built.meshdof) << nodes << " nodes";
    EXPECT_GE(ub[1].capacity(), counted.cofmax) << nodes << " nodes";
    EXPECT_GE(built.ucofflags.capacity(), counted.cofmax) << nodes << " nodes";
    for (int32_t q = 1; q <= nodes; ++q) {
      ASSERT_EQ(built.ucofflags[q], counted.ucofflags[q]) << q;
      ASSERT_EQ(built.ucofindex[q], q);
      ASSERT_EQ(ub[1][q], 0.0);
    }
  }
}

// CompMesh::new_coeff: a value vector bound after the build with less
// storage than the mesh's capacity is grown, not written past its end.
TEST_F(CompMeshCoefficients, ShortValueVectorsAreGrown) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 1);
  m.build_coefficients(2);
  DVector late("late");
  late.resize(4, 4);
  for (int32_t q = 1; q <= 4; ++q) late[q] = q;
  m.ucoflist.resize(1, 1);
  m.ucoflist[1] = &late;
  m.new_node(DPoint3{0.5, 0.25, 0}, 0);
  EXPECT_EQ(late.size(), 5);
  EXPECT_GE(late.capacity(), 5);
  EXPECT_EQ(late[4], 4.0);
  EXPECT_EQ(late[5], 0.0);
}

// CompMesh::convert_coefficients: shared degrees of freedom keep their
// values under the new numbers, new ones start at 0, dropped ones go.
TEST_F(CompMeshCoefficients, ConversionCarriesSharedValues) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 3);
  Unknowns u;
  u.bind(m, 2);
  m.build_coefficients(2);
  for (int32_t q = 1; q <= m.meshdof; ++q) {
    u[1][q] = tag(m, q);
    u[2][q] = -tag(m, q);
  }
  // Down: cubic sides have two layers and the cells one; quadratic, one and none.
  m.set_basis(2, 2, 1);
  m.convert_coefficients(basis_record(kTri10), m.basis);
  EXPECT_EQ(m.meshdof, 4 + 5);
  EXPECT_EQ(m.sidecoflist.size(), 1);
  EXPECT_EQ(m.cellcoflist.size(), 0);
  for (int32_t q = 1; q <= m.meshdof; ++q) {
    EXPECT_EQ(u[1][q], tag(m, q)) << q;
    EXPECT_EQ(u[2][q], -tag(m, q)) << q;
  }
  EXPECT_EQ(u[1].size(), 9);
  // Up again: the second side layer and the interior start at 0.
  m.set_basis(2, 3, 1);
  m.convert_coefficients(basis_record(kTri6), m.basis);
  EXPECT_EQ(m.meshdof, 4 + 2 + 10);
  for (int32_t q = 1; q <= m.meshdof; ++q) {
    const bool kept =
        (m.ucofflags[q] & COEF_KIND_MASK) != ENTITY_CELL && ((m.ucofflags[q] >> 6) & 3) == 1;
    EXPECT_EQ(u[1][q], kept ? tag(m, q) : 0.0) << q;
  }
  ElementVector v;
  m.load_element1(2, v);  // the converted tables fit the new basis
  EXPECT_EQ(v[1]->NCOF, 10);
}

// CompMesh::load_element: descriptor order and the orientation factors.
TEST_F(CompMeshCoefficients, ElementListsFollowTheDescriptors) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 2);
  m.build_coefficients(2);
  Element e;
  m.load_element(&e, 2);
  ASSERT_EQ(e.NCOF, 6);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(e.ecofix[k], m.nodecoflist[1][m.nodix(2, k)]);
    EXPECT_EQ(e.ecofix[3 + k], m.sidecoflist[1][m.sidix(2, k)]);
  }
  // The diagonal was made by cell 1, from its vertex 3: cell 2 sees it
  // from the other end.
  const double K = 10.392633701232565;
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(e.orient[k], k == 3 ? -K : K) << k;
  m.load_element(&e, 1);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(e.orient[k], K) << k;
  EXPECT_EQ(e.cslices_source, nullptr);

  CompMesh solid(nullptr, 1, 1);
  build_two_tets(solid);
  solid.resolve_nabors3(0);
  solid.build_side_lists(false);
  solid.build_leg_lists(true);
  solid.set_basis(3, 2, 1);
  solid.build_coefficients(3);
  Element t;
  solid.load_element(&t, 2);
  ASSERT_EQ(t.NCOF, 10);
  // Tetrahedron 2 is (1,3,2,5): its legs 1-3 are those of tetrahedron 1
  // run the other way, legs 4-6 are its own.
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(t.orient[k], k <= 3 ? -K : K) << k;
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(t.ecofix[4 + k], solid.legcoflist[1][solid.legix(2, k)]);
}

// CompMesh::load_element with tables of another basis.
TEST_F(CompMeshCoefficients, TablesOfAnotherBasisAreAMismatch) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 1);
  m.build_coefficients(2);
  m.set_basis(2, 2, 1);  // no conversion: no side coefficients
  Element e;
  expect_internal_error([&] { m.load_element(&e, 1); }, "Coefficient list mismatch");
}

// CompMesh::coef_descriptor
TEST_F(CompMeshCoefficients, DescriptorsOfReversedSidesUseTheAlternateTable) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 3);
  m.build_coefficients(2);
  const BasisRecord* b = m.basis;
  int reversed = -1;
  // Function 9 is the second function of side 3, the diagonal in cell 2.
  EXPECT_EQ(&m.coef_descriptor(9, 2, nullptr, &reversed), &(*b->mirrored)[9]);
  EXPECT_EQ(reversed, 1);
  EXPECT_EQ(&m.coef_descriptor(9, 1, nullptr, &reversed), &(*b->nodal)[9]);
  EXPECT_EQ(reversed, 0);
  EXPECT_EQ(&m.coef_descriptor(6, 2, nullptr, &reversed), &(*b->nodal)[6]) << "not oriented";
  EXPECT_EQ(reversed, 0);

  static const uint16_t kOrientedNode[] = {0x149 | 0x400, 0};
  BasisRecord odd = *b;
  odd.descriptors = kOrientedNode;
  expect_internal_error([&] { m.coef_descriptor(1, 1, &odd); }, "Bad alternate coefficient type");
}

// CompMesh::select_dofs, dof_mask_names, print_dof_mask, print_cell_dof_masks
TEST_F(CompMeshCoefficients, SelectionByCarrierAndLevel) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 3);
  struct Case {
    uint32_t mask;
    int level;
    std::vector<int32_t> functions;
  } cases[] = {{DOF_MASK_INTERIOR, 3, {10}},
               {0x1, 3, {1}},
               {0x10, 3, {4, 7}},
               {0x10, 2, {4}},
               {0x7 | 0x70 | DOF_MASK_INTERIOR, 1, {1, 2, 3}},
               {0x40, 3, {6, 9}},
               {0, 3, {}}};
  LVector list;
  for (const Case& c : cases) {
    EXPECT_EQ(m.select_dofs(list, c.mask, c.level), static_cast<int>(c.functions.size()));
    EXPECT_EQ(std::vector<int32_t>(list.data + 1, list.data + 1 + list.size()), c.functions)
        << std::hex << c.mask << " level " << c.level;
  }
  BStringVector names;
  names.push_cstr("stale");
  m.dof_mask_names(names, 0x10 | 0x2 | DOF_MASK_INTERIOR, 3);
  ASSERT_EQ(names.length(), 4);
  EXPECT_STREQ(names[1].c_str(), "N2a");
  EXPECT_STREQ(names[2].c_str(), "S1a");
  EXPECT_STREQ(names[3].c_str(), "S1b");
  EXPECT_STREQ(names[4].c_str(), "C1a");
  EXPECT_EQ(printed([&](FILE* f) { m.print_dof_mask(f, 0x10, 3); }), "S1a S1b \n");
  LVector cells, masks;
  cells.push(5);
  cells.push(6);
  masks.push(0x1);
  masks.push(DOF_MASK_INTERIOR);
  EXPECT_EQ(printed([&](FILE* f) { m.print_cell_dof_masks(f, cells, masks, 3); }),
            "Cell 5 N1a \nCell 6 C1a \n");
}

// CompMesh::side_coefficients, leg_coefficients
TEST_F(CompMeshCoefficients, SideAndLegLists) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 3);
  m.build_coefficients(2);
  LVector list;
  m.side_coefficients(list, 2, 3);  // nodes 1 and 3, then the diagonal's two layers
  const int32_t diagonal = m.sidix(2, 3);
  const std::vector<int32_t> expected = {m.nodecoflist[1][1], m.nodecoflist[1][3],
                                         m.sidecoflist[1][diagonal], m.sidecoflist[2][diagonal]};
  EXPECT_EQ(std::vector<int32_t>(list.data + 1, list.data + 1 + list.size()), expected);

  CompMesh line(nullptr, 1, 1);
  build_line(line, 2);
  line.set_basis(1, 2, 1);
  line.build_coefficients(1);
  line.side_coefficients(list, 2, 1);  // segment 2 is (2,3): side 1 is node 3
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[1], line.nodecoflist[1][3]);

  CompMesh solid(nullptr, 1, 1);
  build_two_tets(solid);
  solid.resolve_nabors3(0);
  solid.build_side_lists(false);
  solid.build_leg_lists(true);
  solid.set_basis(3, 3, 1);
  solid.build_coefficients(3);
  solid.leg_coefficients(list, 1, 4);  // leg 4 of (1,2,3,4) runs 4 -> 1
  const int32_t leg = solid.legix(1, 4);
  const std::vector<int32_t> leg_expected = {solid.nodecoflist[1][4], solid.nodecoflist[1][1],
                                             solid.legcoflist[1][leg], solid.legcoflist[2][leg]};
  EXPECT_EQ(std::vector<int32_t>(list.data + 1, list.data + 1 + list.size()), leg_expected);
  // Face 4 of tetrahedron 1 is (1,2,3): three nodes, its face function,
  // then two layers on each of its three legs.
  solid.side_coefficients(list, 1, 4);
  ASSERT_EQ(list.size(), 3 + 1 + 6);
  EXPECT_EQ(list[4], solid.sidecoflist[1][solid.sidix(1, 4)]);
  EXPECT_EQ(list[5], solid.legcoflist[1][solid.legix(1, kTetFaceLegs[4][0])]);
}

// CompMesh::interpolate_split: a linear field over the square, cell 1 cut
// at an inner node; the new node's value comes from the old elements.
TEST_F(CompMeshCoefficients, SplitCellsTakeTheOldField) {
  auto f = [](const DPoint3& p) { return 1 + 2 * p.x + 3 * p.y; };
  struct Case {
    DPoint3 at;
    int which;   // old element to use (0 all)
    int result;  // 1: found inside (or close)
  } cases[] = {{{2.0 / 3, 1.0 / 3, 0}, 0, 1}, {{0.9, 0.1, 0}, 2, 0}, {{0.5, 0.25, 0}, 1, 1}};
  for (const Case& c : cases) {
    CompMesh m(nullptr, 1, 1);
    square_with_basis(m, 1);
    Unknowns u;
    u.bind(m, 1);
    m.build_coefficients(2);
    for (int32_t n = 1; n <= 4; ++n) u[1][m.nodecoflist[1][n]] = f(m.pos[n]);
    ElementVector old;
    LVector both;
    both.push(1);
    both.push(2);
    m.load_elements(both, old);
    const double old_area = old[1]->straight_measure();
    const int32_t p = m.new_node(c.at, 0);
    m.delete_cell(1);
    LVector cells, masks;
    cells.push(m.make_triangle(1, 2, p, 1));
    cells.push(m.make_triangle(2, 3, p, 1));
    cells.push(m.make_triangle(3, 1, p, 1));
    for (int i = 1; i <= 3; ++i) masks.push(0x4);  // vertex 3: the new node
    DVector measures;
    EXPECT_EQ(m.interpolate_split(cells, masks, measures, old, c.which), c.result);
    EXPECT_NEAR(u[1][m.nodecoflist[1][p]], f(c.at), 1e-12);
    ASSERT_EQ(measures.size(), 3);
    EXPECT_NEAR(measures[1] + measures[2] + measures[3], old_area, 1e-12);
    for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(u[1][m.nodecoflist[1][n]], f(m.pos[n]));
  }
}

// CompMesh::interpolate_split with a quadratic and a cubic field: every
// function of the new cells is refilled, and the field is reproduced inside
// them and along their sides. The new sides are shared, so one of the two
// cells sees each reversed: a cubic side function read at the wrong one of
// its two points gets the sign of its odd part wrong there.
TEST_F(CompMeshCoefficients, SplitCellsReproduceTheField) {
  struct Case {
    int order;
    double (*f)(const DPoint3&);
  };
  const Case cases[] = {
      {2, [](const DPoint3& p) { return 1 + p.x * p.x - 2 * p.x * p.y + 0.5 * p.y; }},
      {3, [](const DPoint3& p) { return p.x * p.x * p.x + p.x * p.y * p.y + p.y * p.y * p.y; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    CompMesh m(nullptr, 1, 1);
    square_with_basis(m, c.order);
    Unknowns u;
    u.bind(m, 1);
    m.build_coefficients(2);
    // Fill the old coefficients so that the old field is f on both cells.
    LVector all;
    for (int32_t cell = 1; cell <= 2; ++cell) all.push(cell);
    {
      LVector everything;
      m.select_dofs(everything, 0x7FFF, 3);
      ElementVector fill;
      m.load_elements(all, fill);
      DVector2 values;
      values.resize_each(1, m.nbasis);
      for (int32_t i = 1; i <= 2; ++i) {
        Element* e = fill[i];
        for (int a = 1; a <= m.nbasis; ++a) {
          DPoint3 p{0, 0, 0};
          e->local_to_global(p, (*m.basis->nodal)[a].L);
          values[1][a] = c.f(p);
        }
        e->power_basis_slices(values, everything);
        for (int l = 1; l <= e->NCOF; ++l) u[1][e->ecofix[l]] = e->CSLICES[1][l];
      }
    }
    ElementVector old;
    m.load_elements(all, old);
    const int32_t p = m.new_node(DPoint3{0.6, 0.3, 0}, 0);
    m.delete_cell(1);
    LVector cells, masks;
    cells.push(m.make_triangle(1, 2, p, 1));
    cells.push(m.make_triangle(2, 3, p, 1));
    cells.push(m.make_triangle(3, 1, p, 1));
    for (int i = 1; i <= 3; ++i) masks.push(0x7FFF);
    m.resolve_nabors2();
    m.build_side_lists(true);  // new sides, with new coefficients at 0
    DVector measures;
    EXPECT_EQ(m.interpolate_split(cells, masks, measures, old, 0), 1);
    int reversed = 0;
    for (int32_t i = 1; i <= 3; ++i) {
      Element e;
      m.load_element(&e, cells[i]);
      e.load_var_slices_v(m.ucoflist, m.ucofnum);
      for (int k = 1; k <= 3; ++k) reversed += e.orient[k] < 0;
      for (const auto& L :
           {std::array<double, 4>{0.2, 0.3, 0.5, 0}, std::array<double, 4>{0, 0.25, 0.75, 0},
            std::array<double, 4>{0.8, 0, 0.2, 0}, std::array<double, 4>{0.4, 0.6, 0, 0}}) {
        e.locator.set_local(L.data());
        DPoint3 at{0, 0, 0};
        e.local_to_global(at, L.data());
        EXPECT_NEAR(e.locator.interpolate(e.CSLICES[1]), c.f(at), 1e-10) << "cell " << cells[i];
      }
    }
    EXPECT_GT(reversed, 0);
  }
}

// CompMesh::store_coef_values, kill_coeff, print_coefficients
TEST_F(CompMeshCoefficients, StoredValuesAndTheCoefficientReport) {
  CompMesh m(nullptr, 1, 1);
  square_with_basis(m, 1);
  Unknowns u;
  u.bind(m, 2);
  m.build_coefficients(2);
  DVector values("values");
  values.resize(2, 2);
  values[1] = 1.5;
  values[2] = -2.5;
  m.store_coef_values(m.ucoflist, 3, values);
  EXPECT_EQ(u[1][3], 1.5);
  EXPECT_EQ(u[2][3], -2.5);
  m.kill_coeff(2);
  EXPECT_EQ(m.ucofflags[2] + m.ucofindex[2], 0);
  const std::string text = printed([&](FILE* f) { m.print_coefficients(f); });
  EXPECT_NE(text.find("NODECOF(1)"), std::string::npos) << text;
  EXPECT_NE(text.find("\n 4 COEFFICIENTS\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      1: Node       1.1  "), std::string::npos) << text;
  EXPECT_NE(text.find("      2: NULL*      0.0  "), std::string::npos) << text;
}

}  // namespace
