// The assembly fixture: a problem parsed from a script with the real parser
// and analysed, a structured triangle mesh of the unit square built through
// the mesh model, the master matrix mapped (boundary coefficients into the
// value block when asked) and a worker pool whose workers evaluate for the
// problem.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "mesh/model/tests/test_meshes.h"
#include "script/tests/script_actions.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/master_matrix.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/sparse_cg_strategy.h"

// A unit-square script with one variable u, its equation and the given
// boundary conditions (one per side, south, east, north, west).
inline std::string square_script(const std::string& equation, const std::string& south = "",
                                 const std::string& east = "", const std::string& north = "",
                                 const std::string& west = "", const std::string& extra = "") {
  return "TITLE 'assembly'\n"
         "COORDINATES CARTESIAN2\n"
         "VARIABLES u\n" +
         extra +
         "EQUATIONS\n"
         "  u: " +
         equation +
         "\n"
         "BOUNDARIES\n"
         "  REGION 1\n"
         "    START(0,0)\n    " +
         south + " LINE TO (1,0)\n    " + east + " LINE TO (1,1)\n    " + north +
         " LINE TO (0,1)\n    " + west + " LINE TO CLOSE\n"
         "END\n";
}

class CouplingFixture : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_master_matrix_parts();
    register_comp_mesh_parts();
    register_solution_set_parts();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptActionsTest::SetUp();
    context_ = current_thread_context(-1);
    saved_debug_ = context_->debug_file;
    debug_ = std::fopen("/dev/null", "w");
    context_->debug_file = debug_;
    saved_workspace_ = context_->eval_workspace;
    context_->eval_workspace = &workspace_;
    workspace_.bind(problem_->handle);
  }
  void TearDown() override {
    pool_.reset();
    pool_pointer_ = nullptr;
    if (problem_ && problem_->master) problem_->master->pool = nullptr;
    for (int k = 0; k < 3; ++k)
      if (problem_) problem_->quadratures[k] = saved_rules_[k];
    workspace_.bind(nullptr);
    context_->eval_workspace = saved_workspace_;
    context_->debug_file = saved_debug_;
    if (debug_) std::fclose(debug_);
    debug_ = nullptr;
    ScriptActionsTest::TearDown();
  }

  // Parses and analyses the script, builds a k x k square mesh of the
  // order and maps every coefficient as an interior unknown, except those
  // on the sides of the boundary whose test is true (value block).
  void prepare(const std::string& script, int order, int k,
               std::function<bool(double x, double y)> value_side = nullptr) {
    parse_ok(script);
    PDEData& p = pd();
    p.overrides[0].apply();
    p.overrides[1].apply();
    link_domain();
    const int32_t nv = vars().count();
    static const int kBasisId[4] = {0, 4, 5, 7};
    static const int kCofnum[4] = {0, 3, 6, 10};
    p.vbasisid.resize(nv, nv);
    p.vorder.resize(nv, nv);
    p.vcofnum.resize(nv, nv);
    for (int32_t v = 1; v <= nv; ++v) {
      p.vbasisid[v] = static_cast<uint8_t>(kBasisId[order]);
      p.vorder[v] = static_cast<uint8_t>(order);
      p.vcofnum[v] = static_cast<uint8_t>(kCofnum[order]);
    }
    p.current_order = order;
    for (const auto& [record, kind] : record_kinds_) p.formulas->bcs.records[record]->kind = kind;
    ScriptError e = capture([&] { p.formulas->analyze_eq(); });
    ASSERT_FALSE(e.raised) << e.message;
    if (split_mesh_)
      build_split_mesh(k);
    else if (tet_mesh_)
      build_tet_mesh(order, k);
    else
      build_mesh(order, k);
    rules(order);
    // The solution set, zero.
    SolutionSet* set = p.solutions[0];
    ASSERT_NE(set, nullptr);
    set->resize_named(p.nvars, p.nglobals, false, &p.vcofnum, "uset");
    set->resize_vectors(p.mesh->meshdof, p.mesh->meshdof);
    for (int32_t v = 1; v <= set->values.size(); ++v) set->values[v].fill(0.0);
    // Every variable with its own equation, every coefficient active.
    p.active_vars.resize(nv, nv);
    p.active_var_indices.resize(nv, nv);
    for (int32_t v = 1; v <= nv; ++v) {
      p.active_vars[v] = static_cast<uint16_t>(v);
      for (int32_t q = 1; q <= equations().count(); ++q)
        if (equations().at(q)->variable == v) p.active_var_indices[v] = static_cast<uint16_t>(q);
    }
    p.nactive = nv;
    p.all_active = 1;
    const int32_t regions = p.domain->regions.count;
    p.varactive.Resize(nv, regions, regions);
    p.varactive.fill(1);
    p.scaling = 0;
    map(value_side);
    strategy_.direct = 1;
    p.master->set_strategy(&strategy_);
  }

  // The domain's edges know their region and the joints their edges, as the
  // domain build leaves them for the analysis.
  void link_domain() {
    Domain& d = *pd().domain;
    for (int32_t r = 1; r <= d.regions.count; ++r) {
      const Region& region = *d.regions[r];
      if (region.kind != includereg) continue;
      for (int i = 1; i <= region.loops.size(); ++i) {
        const Loop& loop = *d.loops[region.loops[i]];
        for (int k = 1; k <= loop.edges.size(); ++k) {
          class Edge& edge = *d.edges[loop.edges[k] < 0 ? -loop.edges[k] : loop.edges[k]];
          edge.regions.push_unique_nonzero(r);
          edge.left = edge.right = r;
        }
      }
    }
    for (int32_t j = 1; j <= d.joints.count; ++j) d.joints[j]->edges.resize(0, 0);
    for (int32_t e = 1; e <= d.edges.count; ++e)
      for (int32_t j : {d.edges[e]->joint1, d.edges[e]->joint2}) {
        if (j < 1 || j > d.joints.count) continue;
        d.joints[j]->edges.push_unique_nonzero(e);
        d.joints[j]->regions.append_unique_nonzero(d.edges[e]->regions);
      }
  }

  // Nodes (i/k, j/k); each square (a b c d counter-clockwise from its
  // lower left) cut along its rising diagonal into (a b c) and (a c d).
  void build_mesh(int order, int k) {
    CompMesh& m = *pd().mesh;
    m.owner = problem_.get();
    m.domain = pd().domain;
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= k; ++j)
      for (int i = 0; i <= k; ++i) m.new_node(DPoint3{double(i) / k, double(j) / k, 0}, 0);
    auto node = [k](int i, int j) { return j * (k + 1) + i + 1; };
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < k; ++i) {
        m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
        m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
      }
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_basis(2, order, 1);
    m.build_coefficients(2);
    k_ = k;
  }

  // k^3 unit cubes over [0, k]^3, six tetrahedra each (the mesh model
  // tests' cubes), side and leg lists built. The problem becomes 3-D; its
  // forms stay those of the script's 2-D analysis, which the conditions
  // without derivatives and the leg terms do not notice.
  void build_tet_mesh(int order, int k) {
    CompMesh& m = *pd().mesh;
    m.owner = problem_.get();
    m.domain = pd().domain;
    build_cubes(m, k);
    m.build_side_lists(false);
    m.build_leg_lists(true);
    m.set_basis(3, order, 1);
    m.build_coefficients(3);
    PDEData& p = pd();
    p.dimensions = 3;
    static const int kTetBasisId[4] = {0, 8, 9, 10};
    static const int kTetCofnum[4] = {0, 4, 10, 20};
    for (int32_t v = 1; v <= p.vcofnum.size(); ++v) {
      p.vbasisid[v] = static_cast<uint8_t>(kTetBasisId[order]);
      p.vcofnum[v] = static_cast<uint8_t>(kTetCofnum[order]);
    }
    k_ = k;
  }

  // The legs of the mesh whose two ends pass the test, each with a cell
  // that holds it and the leg's slot there.
  struct MeshLeg {
    int32_t leg, cell;
    int slot;
  };
  std::vector<MeshLeg> legs_where(const std::function<bool(const DPoint3&, const DPoint3&)>& test) {
    CompMesh& m = *pd().mesh;
    std::vector<MeshLeg> out;
    for (int32_t c = 1; c <= m.ncells; ++c)
      for (int k = 1; k <= 6; ++k) {
        const int32_t l = m.legix(c, k);
        const DPoint3& a = m.pos[m.nodix(c, kTetLeg[k][0])];
        const DPoint3& b = m.pos[m.nodix(c, kTetLeg[k][1])];
        bool seen = false;
        for (const MeshLeg& o : out) seen = seen || o.leg == l;
        if (!seen && test(a, b)) out.push_back({l, c, k});
      }
    return out;
  }

  // The coefficients of leg slot k of cell h.
  std::vector<int32_t> leg_coefficients(int32_t h, int k) {
    CompMesh& m = *pd().mesh;
    Evaluator* ev = Evaluator::get_mesh_evaluator(&m, pd().solutions[0], -1, 0);
    m.load_element(ev->element, h);
    LVector select;
    m.select_dofs(select, m.leg_dof_mask(k), 3);
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= select.len; ++i) out.push_back(ev->element->ecofix[select[i]]);
    Evaluator::release_evaluator(ev);
    return out;
  }

  // The same square with its cells on either side of x = 1/2 apart: the
  // nodes on the cut are doubled, and the cells that face each other
  // across it are partners (negative neighbour links, jump sides), as the
  // contact split of the mesh model leaves them. k even.
  void build_split_mesh(int k) {
    CompMesh& m = *pd().mesh;
    m.owner = problem_.get();
    m.domain = pd().domain;
    m.set_cell_type(2, 1, 1);
    const int half = k / 2;
    auto add_block = [&](int from, int to) {
      const int32_t base = m.nnodes;
      const int w = to - from + 1;
      for (int j = 0; j <= k; ++j)
        for (int i = from; i <= to; ++i) m.new_node(DPoint3{double(i) / k, double(j) / k, 0}, 0);
      auto node = [&](int i, int j) { return base + j * w + (i - from) + 1; };
      for (int j = 0; j < k; ++j)
        for (int i = from; i < to; ++i) {
          m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
          m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
        }
    };
    add_block(0, half);
    add_block(half, k);
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_basis(2, 1, 1);
    m.build_coefficients(2);
    k_ = k;
    // Partners across the cut, matched by the middles of their sides.
    std::vector<BoundarySide> left, right;
    for (const BoundarySide& b : boundary_sides())
      if (std::fabs(b.middle.x - 0.5) < 1e-12) (m.pos[m.nodix(b.cell, 1)].x < 0.5 ? left : right).push_back(b);
    for (const BoundarySide& a : left)
      for (const BoundarySide& b : right) {
        if (std::fabs(a.middle.y - b.middle.y) > 1e-12) continue;
        m.nabor(a.cell, a.slot) = -b.cell;
        m.nabor(b.cell, b.slot) = -a.cell;
        m.sideflags[a.side] |= SIDE_JUMP;
        m.sideflags[b.side] |= SIDE_JUMP;
      }
    pd().domain->limits.fuzz = 1e-9;
  }

  void rules(int order) {
    for (int q = 0; q < 3; ++q) saved_rules_[q] = pd().quadratures[q];
    if (tet_mesh_) {
      rules_[0] = std::make_unique<QuadRule>(3, 15);
      rules_[1] = std::make_unique<QuadRule>(2, 7);
    } else {
      rules_[0] = std::make_unique<QuadRule>(2, order >= 3 ? 13 : 7);
      rules_[1] = std::make_unique<QuadRule>(1, order >= 3 ? 4 : 3);
    }
    rules_[2] = std::make_unique<QuadRule>(1, 3);
    for (int q = 0; q < 3; ++q) pd().quadratures[q] = rules_[q].get();
  }

  // The boundary sides of the mesh (one cell), each with its cell and slot.
  struct BoundarySide {
    int32_t side, cell;
    int slot;
    DPoint3 middle;
  };
  std::vector<BoundarySide> boundary_sides() {
    CompMesh& m = *pd().mesh;
    std::vector<BoundarySide> out;
    for (int32_t s = 1; s <= m.nsides; ++s) {
      if (!m.side_live(s) || m.sidecells(s, 2) > 0) continue;
      const int32_t h = m.sidecells(s, 1);
      int slot = 0;
      for (int q = 1; q <= 3; ++q)
        if (m.sidix(h, q) == s) slot = q;
      // Side q is opposite vertex q.
      const DPoint3& a = m.pos[m.nodix(h, slot % 3 + 1)];
      const DPoint3& b = m.pos[m.nodix(h, (slot + 1) % 3 + 1)];
      out.push_back({s, h, slot, {0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0}});
    }
    return out;
  }

  // The coefficients of side slot q of cell h.
  std::vector<int32_t> side_coefficients(int32_t h, int q) {
    CompMesh& m = *pd().mesh;
    Evaluator* ev = Evaluator::get_mesh_evaluator(&m, pd().solutions[0], -1, 0);
    m.load_element(ev->element, h);
    LVector select;
    m.select_dofs(select, m.side_dof_mask(q), 3);
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= select.len; ++i) out.push_back(ev->element->ecofix[select[i]]);
    Evaluator::release_evaluator(ev);
    return out;
  }

  void map(const std::function<bool(double, double)>& value_side) {
    CompMesh& m = *pd().mesh;
    boundary_.assign(static_cast<size_t>(m.meshdof) + 1, false);
    if (value_side)
      for (const BoundarySide& b : boundary_sides())
        if (value_side(b.middle.x, b.middle.y))
          for (int32_t c : side_coefficients(b.cell, b.slot)) boundary_[static_cast<size_t>(c)] = true;
    map_unknowns();
  }
  // Maps again with the listed coefficients in the value block.
  void map_value_coefficients(const std::vector<int32_t>& value) {
    boundary_.assign(static_cast<size_t>(pd().mesh->meshdof) + 1, false);
    for (int32_t c : value) boundary_[static_cast<size_t>(c)] = true;
    map_unknowns();
  }
  void map_unknowns() {
    PDEData& p = pd();
    CompMesh& m = *p.mesh;
    MasterMatrix& mx = *p.master;
    mx.clear_map();
    mx.system.owner = p.handle;
    mx.size_map(p.nvars, m.meshdof, p.nglobals + p.nconstraints);
    index_.assign(static_cast<size_t>(m.meshdof) + 1, 0);
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t j = 1; j <= m.meshdof; ++j)
        if (boundary_[static_cast<size_t>(j)] == (pass == 1))
          for (int32_t v = 1; v <= p.nvars; ++v) {
            const int32_t at = mx.map_unknown(pass == 0 ? "I" : "B", v, j);
            if (v == 1) index_[static_cast<size_t>(j)] = at;
          }
    for (int32_t g = 1; g <= p.nglobals; ++g) mx.map_unknown("G", p.nvars + g, g);
    for (int32_t k = 1; k <= p.nconstraints; ++k)
      mx.map_unknown("K", p.nvars + p.nglobals + k, k);
    mx.map_matrix();
  }

  // A pool of n workers whose evaluators work for the problem; 0: none.
  void workers(int n) {
    pd().master->pool = nullptr;
    pool_.reset();
    pool_pointer_ = nullptr;
    if (n <= 0) return;
    pool_ = std::make_unique<ServiceThreadVector>(n, nullptr, nullptr);
    pool_->parallel_service(
        [](void* data, int, int, int, int slot) {
          thread_workspace(slot).bind(static_cast<PDEData* const*>(data));
        },
        const_cast<PDEData**>(problem_->handle), n, "bind workspaces");
    pool_pointer_ = pool_.get();
    pd().master->pool = &pool_pointer_;
  }

  // The assembled system as a dense table, by master index.
  std::vector<std::vector<double>> dense() {
    const SparseMatrix& a = pd().master->system;
    std::vector<std::vector<double>> d(static_cast<size_t>(a.N) + 1,
                                       std::vector<double>(static_cast<size_t>(a.M) + 1, 0.0));
    for (int32_t i = 1; i <= a.N; ++i)
      for (int32_t q = 1; q <= a.row[i].len; ++q) {
        const int32_t j = a.row[i].index[q];
        if (j >= 1 && j <= a.M) d[i][j] += a.row[i].value[q];
      }
    return d;
  }

  // The index of a BC record of the kind (first found), 0 when none.
  int32_t record_of_kind(int32_t kind) {
    BCTable& t = pd().formulas->bcs;
    for (int32_t i = 1; i <= t.count; ++i)
      if (t.records[i]->kind == kind) return i;
    return 0;
  }

  // Lists the boundary sides whose middle passes the test under `sides`
  // with the code (variable 1, record) in `maps`.
  void list_sides(LVector& sides, LVector2& maps, int32_t record,
                  const std::function<bool(double, double)>& test) {
    list_sides(sides, maps, [&](double x, double y) { return test(x, y) ? record : 0; });
  }
  // The same with the record of each side chosen by its middle (0: none).
  void list_sides(LVector& sides, LVector2& maps,
                  const std::function<int32_t(double, double)>& record_at) {
    sides.resize(0, 0);
    std::vector<std::pair<int32_t, int32_t>> chosen;
    for (const BoundarySide& b : boundary_sides())
      if (const int32_t r = record_at(b.middle.x, b.middle.y); r > 0) chosen.emplace_back(b.side, r);
    sides.resize(static_cast<int32_t>(chosen.size()), static_cast<int32_t>(chosen.size()));
    maps.resize_each(static_cast<int32_t>(chosen.size()), 1);
    for (size_t i = 0; i < chosen.size(); ++i) {
      sides[static_cast<int32_t>(i) + 1] = chosen[i].first;
      maps[static_cast<int32_t>(i) + 1][1] = (1 << 16) | chosen[i].second;
    }
  }

  void assemble() { pd().build_matrix(pd().solutions[0], 0); }

  ThreadContext* context_ = nullptr;
  FILE* saved_debug_ = nullptr;
  FILE* debug_ = nullptr;
  EvalWorkspaceHead* saved_workspace_ = nullptr;
  EvalWorkspace workspace_;
  QuadRule* saved_rules_[3] = {};
  std::unique_ptr<QuadRule> rules_[3];
  std::unique_ptr<ServiceThreadVector> pool_;
  ServiceThreadVector* pool_pointer_ = nullptr;
  SparseCGStrategy strategy_;
  std::vector<bool> boundary_;
  std::vector<int32_t> index_;  // master index of each coefficient (of the first variable)
  int k_ = 0;
  bool split_mesh_ = false;  // prepare builds the split square (P1)
  bool tet_mesh_ = false;    // prepare builds k^3 cubes of tetrahedra
  // (record, kind): kinds the script has no words for, given to parsed
  // condition records before the analysis builds their forms.
  std::vector<std::pair<int32_t, int32_t>> record_kinds_;
};
