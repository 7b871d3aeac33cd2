// Problems on small computational meshes built in code for the tests of the
// boundary-condition tables and the master map: a problem object whose
// domain and mesh belong to the test, conditions set per domain edge, and
// two domains (two regions with an interface edge, and the periodic strip).
#pragma once

#include "geometry/domain_spec.h"  // before the mesh: its node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/owned_part.h"
#include "equations/bc_table.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "mesh/model/tests/comp_mesh_grid.h"
#include "mesh/model/tests/gridding_domains.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/residual.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

// A problem object of nv field variables (declared LINEAR or QUADRATIC by
// orders) that uses a domain and a mesh the test owns.
class ResidualProblem {
 public:
  ResidualProblem(Domain& d, CompMesh& m, const std::vector<int>& orders) {
    register_equation_records();
    register_variable_records();
    register_master_matrix_parts();
    register_solution_set_parts();
    p_ = std::make_unique<PDEData>(nullptr, nullptr, "tables", "", 1, 0);
    PDEData& p = *p_;
    p.domain = &d;
    p.mesh = &m;
    m.owner = &p;
    const int32_t nv = static_cast<int32_t>(orders.size());
    p.nvars = nv;
    p.current_order = 2;
    p.vorder.resize(nv, nv);
    if (!p.variables) p.variables = create_owned_part<VariableList>(p.handle);
    for (int32_t v = 1; v <= nv; ++v) {
      p.variables->add_variable(nullptr, TextLoc{}, 1);
      p.vorder[v] = static_cast<uint8_t>(orders[static_cast<size_t>(v - 1)]);
    }
    p.vcofnum.resize(nv, nv);
    p.solutions[0]->resize_named(nv, 0, false, &p.vcofnum, "uset");
    for (int32_t v = 1; v <= nv; ++v) {
      p.solutions[0]->values[v].resize(m.meshdof, m.meshdof);
      p.solutions[0]->values[v].fill(0);
    }
    // Every variable active in every region, solved in declaration order.
    p.nregions = d.regions.count;
    p.varactive.Create(nv, d.regions.count, nv);
    for (int32_t r = 1; r <= d.regions.count; ++r) {
      d.regions[r]->varactive.resize(nv, nv);
      for (int32_t v = 1; v <= nv; ++v) set_state(v, r, 1);
    }
    p.active_vars.resize(nv, nv);
    for (int32_t v = 1; v <= nv; ++v) p.active_vars[v] = static_cast<uint16_t>(v);
  }
  ~ResidualProblem() {
    p_->mesh = nullptr;  // the test's
    p_->domain = nullptr;
  }
  PDEData& operator*() { return *p_; }
  PDEData* operator->() { return p_.get(); }

  // Region state of variable v: 0 inactive, 1 active, 2 explicit.
  void set_state(int32_t v, int32_t r, int state) {
    p_->varactive(v, r) = static_cast<uint8_t>(state);
    p_->domain->regions[r]->varactive[v] = static_cast<uint8_t>(state);
  }
  // A condition record of the kind for v; its index.
  int32_t record(int32_t kind, int32_t v) {
    BCTable& t = p_->formulas->bcs;
    const int32_t index = t.new_record();
    t.set_record(index, nullptr, kind, v, bc_level_path);
    return index;
  }
  // Edge e carries the given (variable, record) pairs.
  void on_edge(int32_t e, const std::vector<std::pair<int32_t, int32_t>>& conditions) {
    NVector row;
    row.resize(p_->nvars, p_->nvars);
    row.fill(0);
    for (auto [v, index] : conditions) row[v] = static_cast<uint16_t>(index);
    p_->domain->edges[e]->bcset = p_->formulas->bcs.find_or_add_set(row);
  }
  // Rebuild the tables afresh.
  void retabulate(bool value_map) {
    p_->bcs_tabulated = 0;
    p_->tabulate_bcs(value_map);
  }

 private:
  std::unique_ptr<PDEData> p_;
};

inline int32_t add_joint(Domain& d, double x, double y) {
  const double p[3] = {x, y, 0};
  return d.joints.add_joint(p, 0);
}

inline int32_t add_edge(Domain& d, int32_t a, int32_t b, int32_t left, int32_t right, bool jump) {
  const int32_t e = d.edges.new_edge(a, b, nullptr);
  class Edge& edge = *d.edges[e];
  edge.set_line_shape();
  edge.left = left;
  edge.right = right;
  if (left) edge.regions.push(left);
  if (right) edge.regions.push(right);
  if (jump) edge.flags |= edge_jump;
  return e;
}

// The unit square cut at x = 1/2 by edge 7 (joint 2 to joint 5) into
// region 1 (left) and region 2 (right); edges 1..6 run round the outside
// from the origin: 1 bottom left, 2 bottom right, 3 right, 4 top right,
// 5 top left, 6 left. The mesh is the 2 x 2 grid (eight triangles), cells
// left of the cut in region 1, with sides and the coefficients of the
// order given; with `jump` edge 7 is a contact boundary, split.
struct TwoRegionSquare {
  Domain d{nullptr, nullptr};
  RecordingCompMesh m{1};
  Grid g{2, 0};
  DVector values{"values"};
  explicit TwoRegionSquare(int order, bool jump = false) {
    d.dimension = 2;
    d.limits.fuzz = 1e-6;
    add_joint(d, 0, 0);
    add_joint(d, 0.5, 0);
    add_joint(d, 1, 0);
    add_joint(d, 1, 1);
    add_joint(d, 0.5, 1);
    add_joint(d, 0, 1);
    add_edge(d, 1, 2, 1, 0, false);
    add_edge(d, 2, 3, 2, 0, false);
    add_edge(d, 3, 4, 2, 0, false);
    add_edge(d, 4, 5, 2, 0, false);
    add_edge(d, 5, 6, 1, 0, false);
    add_edge(d, 6, 1, 1, 0, false);
    add_edge(d, 2, 5, 1, 2, jump);
    d.regions.add_region(includereg, 0, 0);
    d.regions.add_region(includereg, 0, 0);
    d.edges.joinings();
    const int regions_of[6][2] = {{1, 0}, {1, 2}, {2, 0}, {2, 0}, {1, 2}, {1, 0}};
    for (int32_t j = 1; j <= d.joints.count; ++j)
      for (int r : regions_of[j - 1])
        if (r) d.joints[j]->regions.push(r);

    m.domain = &d;
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i <= 2; ++i) m.new_node(DPoint3{i / 2.0, j / 2.0, 0}, 0);
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const int32_t a = g.node(i, j), b = g.node(i + 1, j), c = g.node(i + 1, j + 1),
                      dd = g.node(i, j + 1);
        m.make_triangle(a, b, c, i == 0 ? 1 : 2);
        m.make_triangle(a, c, dd, i == 0 ? 1 : 2);
      }
    auto tag = [&](int i, int j, NodeKind kind, int32_t id) {
      m.nodekind[g.node(i, j)] = kind;
      m.nbdid[g.node(i, j)] = id;
    };
    tag(0, 0, Joint, 1);
    tag(1, 0, Joint, 2);
    tag(2, 0, Joint, 3);
    tag(2, 2, Joint, 4);
    tag(1, 2, Joint, 5);
    tag(0, 2, Joint, 6);
    tag(2, 1, Edge, 3);
    tag(0, 1, Edge, 6);
    tag(1, 1, Edge, 7);
    m.resolve_nabors2();
    m.build_side_lists(true);
    if (jump) m.split_jumps();
    m.set_basis(2, order, 1);
    m.ucoflist.push(&values);
    m.build_coefficients(2);
  }
  // The side between nodes a and b (0 when none).
  int32_t side_between(int32_t a, int32_t b) const {
    const int32_t c = m.common_cell(a, b);
    const int k = c > 0 ? m.any_side_slot2(c, a, b) : 0;
    return k ? m.sidix(c, k) : 0;
  }
};

// The periodic strip (top edge 3 the image of the bottom edge 1) meshed by
// an n x n grid with its side images linked, coefficients of the order.
struct StripMesh {
  PeriodicStrip sq;
  RecordingCompMesh m{1};
  Grid g;
  DVector values{"values"};
  StripMesh(int n, int order) {
    g.n = n;
    g.build(m);
    g.tag_boundary(m);
    sq.d.regions[1]->varactive.resize(0, 0);
    m.domain = &sq.d;
    m.set_basis(2, order, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.build_jnodelist();
    m.build_enodelist();
    m.ucoflist.push(&values);
    m.build_coefficients(2);
    m.map_2d_periodics();
  }
};
