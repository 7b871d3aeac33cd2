// The element workspace on small meshes: binding, geometry and measures of
// straight and curved cells, slices through the coefficient indices, the
// power-basis conversions (and a singular one), listings and the default
// quadrature table.
#include "equations/element.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/rt_exception.h"
#include "containers/tests/test_support.h"
#include "mesh/model/core_mesh.h"

namespace {

class FixtureMesh : public CoreMesh {
 public:
  FixtureMesh() : CoreMesh(nullptr) {}
  void pause_quit(const char*, int) override {}
};

class ElementTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  // One triangle (0,0), (1,0), (0,1), or the clockwise (0,0), (0,1), (1,0).
  static void triangle(FixtureMesh& m, int order, int gorder, bool clockwise = false) {
    m.set_cell_type(2, order, gorder);
    m.new_node({0, 0, 0}, 0);
    m.new_node(clockwise ? DPoint3{0, 1, 0} : DPoint3{1, 0, 0}, 0);
    m.new_node(clockwise ? DPoint3{1, 0, 0} : DPoint3{0, 1, 0}, 0);
    m.make_triangle(1, 2, 3, 4);
    m.resolve_nabors2();
    m.build_side_lists(false);
  }
};

TEST_F(ElementTest, StraightCellGeometry) {
  FixtureMesh m;
  triangle(m, 2, 1);
  Element e;
  m.load_element(&e, 1);
  EXPECT_EQ(e.CURVED, 0);
  EXPECT_EQ(e.nbulge, 0);
  EXPECT_EQ(e.XDOF, 3);
  EXPECT_EQ(e.NCOF, 6);
  EXPECT_EQ(e.REGION, 4);
  EXPECT_EQ(e.linear_basis->id, kTri3);
  EXPECT_DOUBLE_EQ(e.SAREA, 0.5);
  const DPoint3& c = e.centroid();
  EXPECT_NEAR(c.x, 1.0 / 3, 1e-15);
  EXPECT_NEAR(c.y, 1.0 / 3, 1e-15);
  EXPECT_TRUE(e.contains_point({0.2, 0.2, 0}, 0.0));
  EXPECT_FALSE(e.contains_point({0.5, 0.0, 0}, 0.0));  // on side 3
  EXPECT_TRUE(e.contains_point({0.5, 0.0, 0}, 1e-9));

  FixtureMesh cw;
  triangle(cw, 1, 1, true);
  Element f;
  cw.load_element(&f, 1);
  EXPECT_DOUBLE_EQ(f.cell_area(0), -0.5);
  EXPECT_DOUBLE_EQ(f.cell_area(3), 0.5);
}

// The measure of curved cells taken by one element cell after cell, back
// and forth, is that of a fresh element each time, and the element's
// locator is left at the rule's last point.
TEST_F(ElementTest, CurvedAreasRepeatOverCells) {
  FixtureMesh m;
  m.set_cell_type(2, 2, 2);
  for (DPoint3 p : {DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{1.2, 1, 0}, DPoint3{0, 0.9, 0}})
    m.new_node(p, 0);
  m.make_triangle(1, 2, 3, 1);
  m.make_triangle(1, 3, 4, 1);
  m.resolve_nabors2();
  m.build_side_lists(false);
  m.cellflags[1] |= CELL_WARP;
  m.cellflags[2] |= CELL_WARP;
  m.bulge[m.sidix(1, 1)] = DPoint3{0.05, -0.02, 0};
  m.bulge[m.sidix(2, 2)] = DPoint3{-0.03, 0.04, 0};
  const QuadRule& rule = quadrature_table(0, kTri6);
  ASSERT_GT(rule.count, 1);
  Element e;
  for (int32_t c : {1, 2, 2, 1, 2}) {
    Element fresh;
    m.load_element(&fresh, c);
    const double expected = fresh.cell_area(0);
    m.load_element(&e, c);
    EXPECT_EQ(std::bit_cast<uint64_t>(e.cell_area(0)), std::bit_cast<uint64_t>(expected)) << c;
    Locator last;
    last.bind_element(&e);
    last.set_local(rule.point(rule.count).L);
    EXPECT_EQ(e.locator.x, last.x) << c;
    EXPECT_EQ(e.locator.y, last.y) << c;
    EXPECT_EQ(e.locator.measure, last.measure) << c;
  }
}

TEST_F(ElementTest, CurvedCellCarriesItsBulges) {
  FixtureMesh m;
  triangle(m, 2, 2);
  m.cellflags[1] |= CELL_WARP;
  const int32_t hyp = m.sidix(1, 1);  // side (2,3)
  m.bulge[hyp] = DPoint3{0.1, 0.1, 0};
  Element e;
  m.load_element(&e, 1);
  EXPECT_EQ(e.CURVED, 1);
  EXPECT_EQ(e.XDOF, 6);
  EXPECT_DOUBLE_EQ(e.xslice[4], 0.1);
  EXPECT_DOUBLE_EQ(e.yslice[4], 0.1);
  EXPECT_DOUBLE_EQ(e.xslice[5], 0.0);
  // A parabolic cap of chord sqrt 2 and height 0.1 sqrt 2 adds 2/3 of
  // chord times height; the 4-point rule integrates it exactly.
  EXPECT_NEAR(e.cell_area(0), 0.5 + 2.0 / 3 * 0.2, 1e-14);
  DPoint3 p;
  const double mid[4] = {0, 0.5, 0.5, 0};
  e.local_to_global(p, mid);
  EXPECT_NEAR(p.x, 0.6, 1e-15);
  EXPECT_NEAR(p.y, 0.6, 1e-15);
  // A side number 0 leaves its bulge as it was; its slice entries are 0.
  e.esidix[1] = 0;
  e.bulge[1] = DPoint3{7, 7, 7};
  e.load_geometry();
  EXPECT_EQ(e.bulge[1].x, 7);
  EXPECT_EQ(e.xslice[4], 0);
}

TEST_F(ElementTest, SlicesGoThroughTheCoefficientIndices) {
  FixtureMesh m;
  triangle(m, 1, 1);
  Element e;
  m.load_element(&e, 1);
  e.ecofix[1] = 5;
  e.ecofix[2] = 3;
  e.ecofix[3] = 1;
  DVector g(6);
  for (int i = 1; i <= 6; ++i) g[i] = 10 * i;
  e.load_tslice(g, 2);
  EXPECT_EQ(e.tslice[1], 50);
  EXPECT_EQ(e.tslice[2], 30);
  EXPECT_EQ(e.tslice[3], 0);
  e.load_tslice(g, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(e.tslice[i], 0);
  e.store_tslice(g, 0);
  EXPECT_EQ(g[5], 0);
  EXPECT_EQ(g[1], 0);
  EXPECT_EQ(g[2], 20);

  DVector2 set;
  set.resize_each(2, 6);
  set[2].resize(1, 1);  // a global variable
  for (int i = 1; i <= 6; ++i) set[1][i] = i;
  set[2][1] = 99;
  BVector counts(2);
  counts[1] = 3;
  counts[2] = 3;
  e.CSLICES.resize_each(2, 3);
  e.CSLICES[2][1] = -4;
  e.load_var_slices(set, counts);
  EXPECT_EQ(e.CSLICES[1][1], 5);
  EXPECT_EQ(e.CSLICES[1][3], 1);
  EXPECT_EQ(e.CSLICES[2][1], -4);  // untouched
  EXPECT_EQ(e.cslices_source, &set);
  DVector cs;
  e.gather_cslice(cs, g);
  EXPECT_STREQ(cs.name, "cslice");
  EXPECT_EQ(cs[2], g[3]);
}

TEST_F(ElementTest, SliceSetsScatterAndGather) {
  FixtureMesh m;
  triangle(m, 1, 1);
  Element e;
  m.load_element(&e, 1);
  e.ecofix[1] = 2;
  e.ecofix[2] = 4;
  e.ecofix[3] = 6;
  DVector a(6), b(6);
  for (int i = 1; i <= 6; ++i) {
    a[i] = i;
    b[i] = -i;
  }
  DVectorV list;
  list.resize(2, 2);
  list[1] = &a;
  list[2] = &b;
  BVector counts(2);
  counts[1] = 3;
  counts[2] = 1;
  e.CSLICES.resize_each(2, 3);
  e.CSLICES[2][3] = 77;
  e.load_var_slices_v(list, counts);
  EXPECT_EQ(e.CSLICES[1][3], 6);
  EXPECT_EQ(e.CSLICES[2][1], -2);
  EXPECT_EQ(e.CSLICES[2][3], 77);  // beyond the active count: kept
  DVector2 set;
  set.resize_each(2, 6);
  for (int v = 1; v <= 2; ++v)
    for (int i = 1; i <= 6; ++i) set[v][i] = 100;
  e.store_var_slices(set, counts);
  EXPECT_EQ(set[1][4], 4);
  EXPECT_EQ(set[2][2], -2);
  EXPECT_EQ(set[2][6], 0);  // scattered as 0 beyond the active count
  EXPECT_EQ(set[2][1], 100);
  DVector2 gathered;
  e.gather_slices_v(gathered, list);
  EXPECT_EQ(gathered[2][2], -4);
  e.clear_slices(gathered, 3);
  EXPECT_EQ(gathered.size(), 3);
  EXPECT_EQ(gathered[3][2], 0);
  list[1] = nullptr;
  list[2] = nullptr;
}

TEST_F(ElementTest, PowerBasisConversion) {
  FixtureMesh m;
  triangle(m, 2, 1);
  Element e;
  m.load_element(&e, 1);
  // Nodal values of u = x y + x at the dof nodes give coefficients whose
  // interpolant reproduces u.
  auto u = [](const DPoint3& p) { return p.x * p.y + p.x; };
  DVector nodal(6);
  for (int i = 1; i <= 6; ++i) {
    DPoint3 p;
    e.local_to_global(p, (*e.basis->nodal)[i].L);
    nodal[i] = u(p);
  }
  DVector c(6);
  c.assign(e.power_basis_slice(nodal));
  EXPECT_NEAR(c[1], 0.0, 1e-14);  // vertex values
  EXPECT_NEAR(c[2], 1.0, 1e-14);
  EXPECT_NEAR(c[4], 0.25, 1e-14);  // x y at the midpoint of side (2,3)
  EXPECT_NEAR(c[6], 0.0, 1e-14);
  const double at[4] = {0.3, 0.3, 0.4, 0};
  e.locator.set_local(at);
  EXPECT_NEAR(e.locator.interpolate(c), u({e.locator.x, e.locator.y, 0}), 1e-14);

  // Converting only the side dofs keeps the vertex coefficients.
  e.tslice.assign(c);
  LVector sides(3);
  sides[1] = 4;
  sides[2] = 5;
  sides[3] = 6;
  e.power_basis_subset(nodal, sides);
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(e.tslice[i], c[i], 1e-14) << i;

  // The same dof twice cannot be told apart: reported, not solved.
  LVector twice(2);
  twice[1] = 4;
  twice[2] = 4;
  try {
    e.power_basis_subset(nodal, twice);
    FAIL() << "no error";
  } catch (const RTException& err) {
    EXPECT_EQ(err.category(), 1);
    EXPECT_EQ(
        std::string(err.message()).rfind("Error: Power basis conversion matrix is singular\n", 0),
        0u);
  }
}

// An element that converts cell after cell reuses its factors when the
// basis, dofs and edge signs match; any change must refactor, so every
// conversion gives the same bits as a fresh element doing it alone.
TEST_F(ElementTest, PowerBasisConversionReuseMatchesFresh) {
  FixtureMesh m;
  triangle(m, 3, 1);
  Element e;
  m.load_element(&e, 1);
  const int n = e.NCOF;
  ASSERT_EQ(n, 10);
  DVector nodal(n);
  for (int i = 1; i <= n; ++i) nodal[i] = std::sin(1.0 + i) + 0.1 * i * i;
  auto dofs_of = [](std::initializer_list<int32_t> l) {
    LVector d(static_cast<int32_t>(l.size()));
    int32_t k = 0;
    for (int32_t v : l) d[++k] = v;
    return d;
  };
  struct Case {
    LVector dofs;  // empty: the full conversion
    double sign;   // edge sign of side 2
  };
  const Case cases[] = {
      {dofs_of({4, 5, 6, 7, 8, 9, 10}), 1},
      {dofs_of({4, 5, 6, 7, 8, 9, 10}), 1},   // reused
      {dofs_of({4, 5, 6, 7, 8, 9, 10}), -1},  // edge sign flipped
      {dofs_of({4, 5, 10}), -1},              // fewer dofs
      {dofs_of({6, 7, 10}), -1},              // same count, other dofs
      {LVector(), -1},
      {LVector(), 1},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    Element fresh;
    m.load_element(&fresh, 1);
    for (Element* x : {&e, &fresh}) x->orient[2] = c.sign * std::fabs(x->orient[2]);
    DVector got(n), want(n);
    if (c.dofs.size() == 0) {
      got.assign(e.power_basis_slice(nodal));
      want.assign(fresh.power_basis_slice(nodal));
    } else {
      for (Element* x : {&e, &fresh}) {
        x->tslice.resize(n, n);
        for (int i = 1; i <= n; ++i) x->tslice[i] = 0.5 * i;
        x->power_basis_subset(nodal, c.dofs);
      }
      got.assign(e.tslice);
      want.assign(fresh.tslice);
      DVector2 values;
      values.resize_each(2, n);
      for (int i = 1; i <= n; ++i) values[1][i] = nodal[i], values[2][i] = -2 * nodal[i];
      for (Element* x : {&e, &fresh}) {
        x->CSLICES.resize_each(2, n);
        for (int s = 1; s <= 2; ++s)
          for (int i = 1; i <= n; ++i) x->CSLICES[s][i] = 0.25 * s * i;
        x->power_basis_slices(values, c.dofs);
      }
      for (int s = 1; s <= 2; ++s)
        for (int i = 1; i <= n; ++i) EXPECT_EQ(e.CSLICES[s][i], fresh.CSLICES[s][i]) << k;
    }
    for (int i = 1; i <= n; ++i) EXPECT_EQ(got[i], want[i]) << "case " << k << " coef " << i;
  }
}

// A worker asks for a rule while the start-up builds the table: the table
// is built once, so the reader never sees a rule being made (checked by the
// thread sanitizer) and always sees its points.
// build_quadrature_tables, quadrature_table
// A writer's element keeps the factored conversions of every dof subset
// and edge-sign pattern it meets. Over the cubic triangle (every subset of
// its vertices and sides, every sign pattern of its sides) and the cubic
// tetrahedron (every sign pattern of its legs, a spread of subsets, more
// than one element keeps at once), each conversion must give the bits a
// fresh element gives, first while the table fills and again from it.
TEST_F(ElementTest, KeptConversionsMatchFreshOnesForEverySubsetAndSign) {
  auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  // Rising dof list of the carriers in mask (bits as the writers select:
  // vertices 0-3, sides 4-7, legs 8-13, the interior 14).
  auto dofs_of = [](const BasisRecord* b, uint32_t mask) {
    LVector d;
    for (int a = 1; a <= b->Ndof; ++a) {
      const uint16_t code = b->descriptors[a - 1];
      const int idx = dof_entity(code);
      const int kind = dof_kind(code);
      const int bit = kind == kDofNode   ? idx - 1
                      : kind == kDofSide ? idx + 3
                      : kind == kDofLeg  ? idx + 7
                                         : 14;
      if (mask & (1u << bit)) d.push(a);
    }
    return d;
  };
  struct Shape {
    const char* name;
    int edges;                   // sides (2-D) or legs (3-D) carrying signs
    std::vector<uint32_t> masks;  // the interior bit added to each
  };
  std::vector<uint32_t> all2d;
  for (uint32_t m = 0; m < 64; ++m) all2d.push_back(m);
  std::vector<uint32_t> some3d{0x3FFF, 0x000F, 0x3F00, 0x00F0};
  uint32_t r = 12345;
  for (int k = 0; k < 28; ++k) {
    r = r * 1103515245u + 12345u;
    some3d.push_back((r >> 8) & 0x3FFF);
  }
  const Shape shapes[] = {{"triangle", 3, all2d}, {"tetrahedron", 6, some3d}};
  for (const Shape& shape : shapes) {
    FixtureMesh m;
    if (shape.edges == 3) {
      triangle(m, 3, 1);
    } else {
      m.set_cell_type(3, 3, 1);
      m.new_node({0, 0, 0}, 0);
      m.new_node({1, 0, 0}, 0);
      m.new_node({0, 1, 0}, 0);
      m.new_node({0, 0, 1}, 0);
      m.make_tetrahedron(1, 2, 3, 4, 1);
    }
    Element e;
    m.load_element(&e, 1);
    const int n = e.NCOF;
    ASSERT_EQ(n, shape.edges == 3 ? 10 : 20) << shape.name;
    DVector nodal(n);
    for (int i = 1; i <= n; ++i) nodal[i] = std::sin(1.0 + i) + 0.1 * i * i;
    const int patterns = 1 << shape.edges;
    int compared = 0;
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass turns the loops over, so consecutive conversions
      // differ in the signs rather than the subset.
      const int outer = pass == 0 ? patterns : static_cast<int>(shape.masks.size());
      const int inner = pass == 0 ? static_cast<int>(shape.masks.size()) : patterns;
      for (int o = 0; o < outer; ++o)
        for (int i = 0; i < inner; ++i) {
          const int pattern = pass == 0 ? o : i;
          const uint32_t mask = shape.masks[static_cast<size_t>(pass == 0 ? i : o)] | 0x4000;
          const LVector dofs = dofs_of(e.basis, mask);
          Element fresh;
          m.load_element(&fresh, 1);
          for (Element* x : {&e, &fresh}) {
            for (int k = 1; k <= 6; ++k)
              x->orient[k] = (k <= shape.edges && (pattern >> (k - 1) & 1) ? -1 : 1) * kEdgeFactor;
            x->tslice.resize(n, n);
            for (int k = 1; k <= n; ++k) x->tslice[k] = 0.5 * k - 0.01 * pattern;
            x->power_basis_subset(nodal, dofs);
          }
          for (int k = 1; k <= n; ++k)
            ASSERT_EQ(bits(e.tslice[k]), bits(fresh.tslice[k]))
                << shape.name << " pass " << pass << " signs " << pattern << " mask " << mask
                << " coef " << k;
          ++compared;
        }
    }
    EXPECT_EQ(compared, 2 * patterns * static_cast<int>(shape.masks.size()));
  }
}

TEST_F(ElementTest, QuadratureTableReadWhileStartUpBuildsIt) {
  std::atomic<int> empty{0};
  std::thread start_up([] {
    for (int i = 0; i < 200; ++i) build_quadrature_tables();
  });
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i)
      for (int id = 1; id <= 10; ++id)
        if (quadrature_table(0, id).count == 0) ++empty;
  });
  start_up.join();
  worker.join();
  EXPECT_EQ(empty.load(), 0);
}

TEST_F(ElementTest, ListingsAndTables) {
  EXPECT_EQ(printed([](FILE* f) { print_dof_descriptor(f, 0x24A); }), "(S1,s1,o2) ");
  EXPECT_EQ(printed([](FILE* f) { print_dof_descriptor(f, 0x78A); }), "(S1,s2,o3)A");
  const std::string b = printed([](FILE* f) { print_basis(f, "TEST", basis_record(kTri6)); });
  EXPECT_EQ(b.rfind("TEST BASIS 5 tri6\nDim=2 Ord=2 Nlin=4 Ndof=6 Nodec=1 Sidec=1 Legc=0 "
                    "Cellc=0\n0 (N1,s1,o1) \n",
                    0),
            0u)
      << b;
  const int rules[11][2] = {{0, 0}, {1, 2}, {1, 3}, {1, 5}, {2, 3}, {2, 4},
                            {2, 4}, {2, 4}, {3, 5}, {3, 5}, {3, 5}};
  for (int id = 1; id <= 10; ++id) {
    EXPECT_EQ(quadrature_table(0, id).selector, rules[id][0]) << id;
    EXPECT_EQ(quadrature_table(0, id).count, rules[id][1]) << id;
  }
  EXPECT_EQ(quadrature_table(0, 0).count, 0);
  EXPECT_EQ(quadrature_table(3, 5).count, 0);

  FixtureMesh m;
  triangle(m, 1, 1);
  Element e;
  m.load_element(&e, 1);
  const std::string l = printed([&](FILE* f) { e.print(f, "E", false); });
  EXPECT_EQ(l.rfind("E ELEMENT tri3 CELL 1 REGION 4 NCOF=3 XDOF=3 NDIM=2 CURVED=0 SAREA=0.5 "
                    "AXIAL=0\n[1] Node 1 (0,0,0)\n",
                    0),
            0u)
      << l;
  ElementVector v;
  v.resize(2, 4);
  EXPECT_NE(v[4], nullptr);
  v.release();
}

}  // namespace
