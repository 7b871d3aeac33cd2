// The surface steps of the layered mesher between surface meshing and the
// node transfer, on domains built by the real parser and surfaces meshed
// by the landed surface road: layer volumes, the alignment of shared edge
// rows (copying and refining), proximity refinement and pinch-outs.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/run_drivers.h"
#include "equations/domain_evaluation.h"
#include "geometry/domain_evaluation.h"
#include "expr/metric.h"
#include "geometry/tests/geometry_fixtures.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/geometric_primitives.h"
#include "numerics/linear_table.h"
#include "datafiles/table.h"
#include "datafiles/table_script_link.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/basis.h"
#include "solvers/quad_rule.h"

namespace {

const char* kHead =
    "COORDINATES CARTESIAN3\nSELECT NGRID = 4 GRIDARC = 30 ASPECT = 2 GROW2D = 1.3 GROW3D = 1.3\n"
    "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n";
const char* kSquare = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

std::string box(const std::string& extrusion, const std::string& regions = "") {
  return std::string(kHead) + extrusion + "\nBOUNDARIES\n  REGION 1 " + kSquare + regions + "END";
}

double distance3(const DPoint3& a, const DPoint3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::vector<int32_t> items(const LVector& v) {
  return std::vector<int32_t>(v.data + 1, v.data + 1 + v.size());
}

int32_t live_cells(const CompMesh& m) {
  int32_t n = 0;
  for (int32_t c = 1; c <= m.ncells; ++c) n += m.cell_live(c) ? 1 : 0;
  return n;
}

double live_area(const CompMesh& m) {
  double a = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c))
      a += triangle_area3(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)], m.pos[m.nodix(c, 3)]);
  return a;
}

// Pauses and information boxes, recorded.
class SurfaceRecorder : public PauseRecorder {
 public:
  void askok(JobRecord*, const char*, const char* text, int) override { boxes.push_back(text); }
  std::vector<std::string> boxes;
};

class LayeredSurfaces : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_domain_evaluation_setup();
    register_table_file_parts();
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&pauses_);
    debug_ = std::tmpfile();
    saved_debug_ = context_->debug_file;
    context_->debug_file = debug_;
    saved_hook_ = coord_name_hook();
    set_coord_name_hook([](PDEData* p, int n) { return p ? p->coordinate_name(n) : nullptr; });
  }
  void TearDown() override {
    release_meshes();
    set_coord_name_hook(saved_hook_);
    context_->debug_file = saved_debug_;
    if (debug_) std::fclose(debug_);
    debug_ = nullptr;
    set_window_services(nullptr);
    ScriptDomainTest::TearDown();
  }
  void release_meshes() {
    if (!problem_ || !problem_->domain_spec) return;
    DomainSpec& s = spec();
    for (int32_t j = 1; j <= s.nsheetmeshes; ++j) delete s.sheetmeshes[j];
    delete[] s.sheetmeshes;
    s.sheetmeshes = nullptr;
    s.nsheetmeshes = 0;
  }
  DomainSpec& spec() { return *pd().domain_spec; }
  Evaluator& ev() { return *pd().evaluator; }

  // The script's layered domain built as the grid stage builds it, and one
  // mesh per surface with its edges gridded; mesh_surfaces meshes them too.
  void build(const std::string& script, bool mesh_surfaces = true) {
    parse_ok(script);
    DomainSpec& s = spec();
    if (s.periodics.count > 0)
      s.get_periodic_transforms(
          3, DomainEvaluation::periodic_maps(DomainEvaluation::of(s), s.periodics));
    Domain* t = new Domain(pd().handle, nullptr);
    pd().domain3d = t;
    s.start_base_domain(*t);
    s.sheet_funs();
    s.layer_surfaces();
    s.build_3d_domain(*t);
    t->periodic_edges();
    const int32_t n = s.sheetdomains.count;
    s.nsheetmeshes = n;
    s.sheetmeshes = new CompMesh*[n + 1]();
    const CoreMesh::FormulaEvaluation formulas = CoreMesh::formula_evaluation(ev());
    for (int32_t j = 1; j <= n; ++j) {
      auto* m = new CompMesh(problem_.get(), 0, 0);
      s.sheetmeshes[j] = m;
      m->domain = s.sheetdomains[j];
      m->set_basis(2, 1, 1);
      m->maxdim = 3;
      s.surface_density(j);
      s.sheetdomains[j]->build_features(pd().ngrid, j);
    }
    for (int32_t j = 1; j <= n; ++j) {
      s.surface_domain(j);
      s.sheetmeshes[j]->assign_joint_nodes();
      s.sheetmeshes[j]->grid_edges(j, formulas);
    }
    if (mesh_surfaces)
      for (int32_t j = 1; j <= n; ++j) s.sheetmeshes[j]->grid_surface(j);
  }
  CompMesh& mesh(int32_t j) { return *spec().sheetmeshes[j]; }
  // The first pair of edges of surfaces k and k + 1 on the same 3-D edge.
  std::pair<int32_t, int32_t> shared_edge(int32_t k) {
    DomainSpec& s = spec();
    for (int32_t i = 1; i <= s.sheetdomains[k]->edges.count; ++i)
      for (int32_t j = 1; j <= s.sheetdomains[k + 1]->edges.count; ++j)
        if (s.sheetedgemap[k][i] != 0 && s.sheetedgemap[k][i] == s.sheetedgemap[k + 1][j])
          return {i, j};
    return {0, 0};
  }
  std::string debug_text() {
    std::fflush(debug_);
    std::string text(static_cast<size_t>(std::ftell(debug_)), '\0');
    std::rewind(debug_);
    if (!text.empty()) {
      EXPECT_EQ(std::fread(text.data(), 1, text.size(), debug_), text.size());
    }
    return text;
  }
  int pauses_with(const std::string& text) const {
    int n = 0;
    for (const std::string& m : pauses_.messages) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  SurfaceRecorder pauses_;
  std::FILE* debug_ = nullptr;
  std::FILE* saved_debug_ = nullptr;
  CoordNameHook saved_hook_ = nullptr;
};

}  // namespace

// The volume of each layer from its upper surface mesh: flat, tilted (the
// centroid rule is exact for a linear thickness) and with a void brick
// that the measure leaves out.
TEST_F(LayeredSurfaces, LayerVolumes) {
  const struct {
    const char* what;
    std::string script;
    std::vector<double> volumes;
  } cases[] = {
      {"unit box", box("EXTRUSION z = 0, 1"), {1}},
      {"tilted top", box("EXTRUSION z = 0, 1 + 0.5*x"), {1.25}},
      {"two layers", box("EXTRUSION z = 0, 0.5, 2"), {0.5, 1.5}},
      {"void brick in layer 1",
       box("EXTRUSION z = 0, 1, 2",
           "  REGION 2 LAYER 1 VOID START(0.25,0.25) LINE TO (0.75,0.25) TO (0.75,0.75) TO "
           "(0.25,0.75) TO CLOSE\n"),
       {0.75, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(c.script);
    ASSERT_EQ(spec().sheetdomains.count, static_cast<int32_t>(c.volumes.size()) + 1);
    for (int32_t k = 1; k <= static_cast<int32_t>(c.volumes.size()); ++k)
      EXPECT_NEAR(spec().layer_volume(k, ev()), c.volumes[k - 1], 1e-12) << "layer " << k;
  }
}

// The first pass over the edge both surfaces of z = 0, x share (x = 0):
// rows of n and m nodes end with max(n, m) nodes at the same places, each
// still ending with its own end node; equal rows copy up or down.
TEST_F(LayeredSurfaces, AlignEdgesCopiesTheLongerRow) {
  const struct {
    int32_t n, m;  // lower and upper row lengths
    bool upward;
    bool from_lower;  // whose inner places both rows end with
  } cases[] = {{5, 8, true, false}, {8, 5, true, true}, {6, 6, true, true}, {6, 6, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " and " + std::to_string(c.m) + (c.upward ? " up" : " down"));
    TearDown();
    SetUp();
    build(box("EXTRUSION z = 0, x"), false);
    const auto [i, j] = shared_edge(1);
    ASSERT_GT(i, 0);
    CompMesh& L = mesh(1);
    CompMesh& U = mesh(2);
    // Rows laid by hand: evenly below, crowded towards the start above.
    auto lay = [](CompMesh& M, LVector& row, int32_t count, int32_t owner, bool crowded) {
      const int32_t first = row[1], last = row[row.size()];
      const DPoint3 a = M.pos[first], b = M.pos[last];
      row.resize(0, -1);
      row.push(first);
      for (int32_t t = 2; t <= count - 1; ++t) {
        double f = double(t - 1) / (count - 1);
        if (crowded) f *= f;
        const int32_t p = M.new_node(DPoint3{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y),
                                             a.z + f * (b.z - a.z)}, owner);
        M.nodekind[p] = Edge;
        M.set_node_scale(p, 0.01 * t + (crowded ? 0.5 : 0));
      }
      for (int32_t p = M.nnodes - (count - 2) + 1; p <= M.nnodes; ++p) row.push(p);
      row.push(last);
    };
    lay(L, L.enodelist[i], c.n, i, false);
    lay(U, U.enodelist[j], c.m, j, true);
    const std::vector<int32_t> a0 = items(L.enodelist[i]), b0 = items(U.enodelist[j]);
    std::vector<DPoint3> source;
    std::vector<double> spacing;
    {
      const CompMesh& S = c.from_lower ? L : U;
      for (int32_t p : c.from_lower ? a0 : b0) {
        source.push_back(S.pos[p]);
        spacing.push_back(S.nodescale[p]);
      }
    }
    spec().align_edges(1, c.upward);
    const LVector& a = L.enodelist[i];
    const LVector& b = U.enodelist[j];
    const int32_t n = std::max(c.n, c.m);
    ASSERT_EQ(a.size(), n);
    ASSERT_EQ(b.size(), n);
    EXPECT_EQ(a[1], a0.front());
    EXPECT_EQ(a[n], a0.back()) << "the lower row ends with its own end node";
    EXPECT_EQ(b[1], b0.front());
    EXPECT_EQ(b[n], b0.back()) << "the upper row ends with its own end node";
    for (int32_t t = 2; t <= n - 1; ++t) {
      SCOPED_TRACE(t);
      EXPECT_LT(distance3(L.pos[a[t]], source[t - 1]), 1e-15);
      EXPECT_LT(distance3(U.pos[b[t]], source[t - 1]), 1e-15);
      EXPECT_EQ(L.nodescale[a[t]], spacing[t - 1]);
      EXPECT_EQ(U.nodescale[b[t]], spacing[t - 1]);
      EXPECT_EQ(L.nodekind[a[t]], Edge);
      EXPECT_EQ(U.nodekind[b[t]], Edge);
      EXPECT_EQ(L.nbdid[a[t]], i);
      EXPECT_EQ(U.nbdid[b[t]], j);
    }
  }
}

namespace {

// The boundary side of a cell of M on the row between p and q split at
// its midpoint (the rows are not told); the new node.
int32_t split_row_side(CompMesh& M, int32_t p, int32_t q) {
  const int32_t cell = M.common_cell(p, q);
  if (cell == 0) return 0;
  int s = 0;
  for (int k = 1; k <= 3; ++k)
    if (M.nodix(cell, k) != p && M.nodix(cell, k) != q) s = k;
  return CoreRefine::split_cell2(M, cell, s, 0, 0, nullptr, nullptr);
}

}  // namespace

// The refining pass over meshed surfaces whose shared row differs: a
// split on one surface (near the start, or in the last segment so the
// other row is the shorter one up to the end) is matched by refining the
// other surface; both rows end node for node at the same places, and the
// refined surface still covers its plan once.
TEST_F(LayeredSurfaces, AlignEdgesRefinesTheCoarserSurface) {
  const struct {
    const char* what;
    int32_t split_surface;
    bool last_segment;
  } cases[] = {{"upper split near the start", 2, false},
               {"lower split in the last segment", 1, true},
               {"upper split in the last segment", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(box("EXTRUSION z = 0, x"));
    const auto [i, j] = shared_edge(1);
    ASSERT_GT(i, 0);
    CompMesh& L = mesh(1);
    CompMesh& U = mesh(2);
    ASSERT_EQ(L.enodelist[i].size(), U.enodelist[j].size());
    const int32_t n0 = L.enodelist[i].size();
    const double area_l = live_area(L), area_u = live_area(U);
    CompMesh& S = c.split_surface == 1 ? L : U;
    const LVector& row = c.split_surface == 1 ? L.enodelist[i] : U.enodelist[j];
    const int32_t t = c.last_segment ? row.size() : 2;
    ASSERT_GT(split_row_side(S, row[t - 1], row[t]), 0);
    spec().align_edges(1);
    const LVector& a = L.enodelist[i];
    const LVector& b = U.enodelist[j];
    ASSERT_EQ(a.size(), n0 + 1);
    ASSERT_EQ(b.size(), n0 + 1);
    for (int32_t x = 1; x <= a.size(); ++x)
      EXPECT_LT(distance3(L.pos[a[x]], U.pos[b[x]]), 1e-12) << x;
    EXPECT_NEAR(live_area(L), area_l, 1e-12);
    EXPECT_NEAR(live_area(U), area_u, 1e-12);
  }
}

// Proximity over two flat surfaces: far apart with even spacings nothing
// is refined and the sweeps end at once; with the upper surface asking for
// a spacing far below its cells', every sweep refines and the sweeps stop
// at five while a sixth pass would still refine. The lower surface close
// to it is refined too.
TEST_F(LayeredSurfaces, ProximityStopsAfterFiveSweeps) {
  build(box("EXTRUSION z = 0, 1"));
  const int32_t n1 = mesh(1).nnodes, n2 = mesh(2).nnodes;
  EXPECT_EQ(spec().proximity(2, ev(), pd().grow3d), 0);
  EXPECT_EQ(mesh(1).nnodes, n1);
  EXPECT_EQ(mesh(2).nnodes, n2);

  TearDown();
  SetUp();
  build(box("EXTRUSION z = 0, 0.1"));
  CompMesh& L = mesh(1);
  CompMesh& U = mesh(2);
  const int32_t cells1 = live_cells(L);
  for (int32_t p = 1; p <= U.nnodes; ++p) U.nodescale[p] = 0.01;
  const int32_t refined = spec().proximity(2, ev(), pd().grow3d);
  EXPECT_GT(refined, 0);
  EXPECT_STREQ(context_->message_buffer, "Surface (1,2) proximity");
  EXPECT_GT(live_cells(L), cells1) << "the lower surface follows the fine one";
  EXPECT_NEAR(live_area(L), 1, 1e-12);
  EXPECT_NEAR(live_area(U), 1, 1e-12);
  for (int32_t p = 1; p <= L.nnodes; ++p) {
    if (L.nodekind[p] != Interior) continue;
    EXPECT_LE(L.nodescale[p], 0.1 * pd().grow3d + 0.01 + 1e-12);
  }
  EXPECT_TRUE(pauses_.messages.empty());

  // The same surfaces swept by hand: five passes give the same count, and a
  // sixth still refines.
  TearDown();
  SetUp();
  build(box("EXTRUSION z = 0, 0.1"));
  for (int32_t p = 1; p <= mesh(2).nnodes; ++p) mesh(2).nodescale[p] = 0.01;
  const CoreMesh::FormulaEvaluation formulas = CoreMesh::formula_evaluation(ev());
  int32_t by_hand = 0;
  for (int sweep = 1; sweep <= 5; ++sweep) {
    const int32_t n1 = mesh(1).nnodes, n2 = mesh(2).nnodes;
    by_hand += spec().proximity_pass(1, ev(), pd().grow3d);
    mesh(1).fix_boundaries(n1, formulas);
    mesh(2).fix_boundaries(n2, formulas);
  }
  EXPECT_EQ(by_hand, refined);
  EXPECT_GT(spec().proximity_pass(1, ev(), pd().grow3d), 0) << "still refining after five sweeps";
}

// Surfaces that cross: every interior node where the upper one lies below
// is written to the debug file and reported as crossed.
TEST_F(LayeredSurfaces, ProximityReportsCrossedSurfaces) {
  build(box("EXTRUSION z = 0, 1"));
  // The surface functions exchanged: the lower surface now lies at 1.
  std::swap(spec().sheetdomains[1]->sheetreg, spec().sheetdomains[2]->sheetreg);
  spec().proximity_pass(1, ev(), pd().grow3d);
  std::swap(spec().sheetdomains[1]->sheetreg, spec().sheetdomains[2]->sheetreg);
  EXPECT_GT(pauses_with("Surfaces 1 and 2 are crossed at ("), 0);
  const std::string text = debug_text();
  EXPECT_NE(text.find(" Z2=0 DZ=-1\n"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("D1.REG=1 DLAYER.REG=1 DLAYER.KIND=0\nFUZZ="), std::string::npos);
  EXPECT_NE(text.find("D2.REG=1 DLAYER.REG=1 DLAYER.KIND=0\nFUZZ="), std::string::npos);
  EXPECT_NE(text.find("SHEETFUN"), std::string::npos);
}

namespace {

// Splits the interior side between two interior nodes of region r of M
// that lie in no boundary cell; the new node, owned by r.
int32_t split_interior_side(CompMesh& M, int32_t r) {
  for (int32_t c = 1; c <= M.ncells; ++c) {
    if (!M.cell_live(c) || M.cellreg[c] != r) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t p = M.nodix(c, k), q = M.nodix(c, k % 3 + 1);
      if (M.nodekind[p] != Interior || M.nodekind[q] != Interior) continue;
      const int32_t made = CoreRefine::split_side_between(M, p, q);
      if (made == 0) continue;
      M.nbdid[made] = r;
      return made;
    }
  }
  return 0;
}

struct RegionCounts {
  int32_t interior = 0, cells = 0;
};

RegionCounts region_counts(const CompMesh& M, int32_t r) {
  RegionCounts n;
  for (int32_t p = 1; p <= M.nnodes; ++p)
    if (M.node_live(p) && M.nodekind[p] == Interior && M.nbdid[p] == r) ++n.interior;
  for (int32_t c = 1; c <= M.ncells; ++c)
    if (M.cell_live(c) && M.cellreg[c] == r) ++n.cells;
  return n;
}

}  // namespace

// A layer of zero thickness under a unit one: the upper surface takes the
// lower surface's mesh of the region node for node (nodes made or dropped
// where the counts differ, then compressed with the rows rebuilt), and its
// face becomes the lower one, which now bounds the brick above. A region
// pinched upward is not tested again downward.
TEST_F(LayeredSurfaces, PinchedRegionTakesTheLowerMesh) {
  const struct {
    const char* what;
    int lower_splits, upper_splits;
  } cases[] = {{"same meshes", 0, 0}, {"three more nodes below", 3, 0}, {"two more nodes above", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    build(box("EXTRUSION z = 0, 0, 1"));
    DomainSpec& s = spec();
    CompMesh& L = mesh(1);
    CompMesh& U = mesh(2);
    for (int x = 0; x < c.lower_splits; ++x) ASSERT_GT(split_interior_side(L, 1), 0);
    for (int x = 0; x < c.upper_splits; ++x) ASSERT_GT(split_interior_side(U, 1), 0);
    const RegionCounts lower = region_counts(L, 1), upper = region_counts(U, 1);
    EXPECT_EQ(lower.interior - upper.interior, c.lower_splits - c.upper_splits);
    const int32_t rows = U.enodelist.size();
    std::vector<int32_t> row_lengths;
    for (int32_t e = 1; e <= rows; ++e) row_lengths.push_back(U.enodelist[e].size());
    const int32_t fl = s.sheetfacemap[1][1], fu = s.sheetfacemap[2][1];
    Domain& B = *pd().domain3d;
    const int32_t above = B.faces[fu]->right;
    const int32_t R = s.layeregmap[1][1];
    ASSERT_NE(fl, fu);

    s.check_pinchouts(1, ev());
    EXPECT_EQ(s.layerdomains[1]->regions[1]->kind, pinchedreg);
    const RegionCounts after = region_counts(U, 1);
    EXPECT_EQ(after.interior, lower.interior);
    EXPECT_EQ(after.cells, lower.cells);
    EXPECT_EQ(live_cells(U), U.ncells) << "compressed";
    for (int32_t p = 1; p <= U.nnodes; ++p) EXPECT_TRUE(U.node_live(p)) << p;
    ASSERT_EQ(U.enodelist.size(), rows);
    for (int32_t e = 1; e <= rows; ++e) EXPECT_EQ(U.enodelist[e].size(), row_lengths[e - 1]) << e;
    EXPECT_NEAR(live_area(U), 1, 1e-12);
    // Cell for cell the lower mesh's triangles, in the same order.
    int32_t cl = 0, cu = 0;
    for (int32_t t = 1; t <= lower.cells; ++t) {
      while (L.cellreg[++cl] != 1 || !L.cell_live(cl)) {}
      while (U.cellreg[++cu] != 1 || !U.cell_live(cu)) {}
      for (int k = 1; k <= 3; ++k)
        EXPECT_LT(distance3(L.pos[L.nodix(cl, k)], U.pos[U.nodix(cu, k)]), 1e-15);
    }
    for (int32_t x = 1; x <= U.ncells; ++x)
      for (int k = 1; k <= 3; ++k) {
        const int32_t p = U.nodix(x, k);
        ASSERT_TRUE(p >= 1 && p <= U.nnodes && U.node_live(p)) << x;
      }
    // Every upper cell knows its neighbours again.
    for (int32_t x = 1; x <= U.ncells; ++x)
      for (int k = 1; k <= 3; ++k) {
        const int32_t nb = U.nabor(x, k);
        if (nb <= 0) continue;
        bool back = false;
        for (int q = 1; q <= 3; ++q) back = back || U.nabor(nb, q) == x;
        EXPECT_TRUE(back) << x << " " << nb;
      }
    EXPECT_EQ(s.sheetfacemap[2][1], fl);
    EXPECT_EQ(B.faces[fl]->right, above);
    EXPECT_EQ(B.faces[fu]->merge, fl);
    EXPECT_EQ(B.faces[fu]->base, 1) << "the base region stays";
    const LVector& faces = B.regions[R]->faces;
    EXPECT_EQ(faces.find_abs(fu), 0);
    EXPECT_NE(faces.find(fl), 0);
    EXPECT_NE(faces.find(-fl), 0);
    for (int32_t e = 1; e <= B.edges.count; ++e) EXPECT_EQ(B.edges[e]->faces.find(fu), 0) << e;

    // Downward: nothing is tested again.
    const int32_t nodes = U.nnodes, cells = U.ncells;
    s.check_pinchouts(1, ev());
    EXPECT_EQ(U.nnodes, nodes);
    EXPECT_EQ(U.ncells, cells);
    EXPECT_TRUE(pauses_.messages.empty());
  }
}

// Where the pinch-out test fails the region is left alone: surfaces apart
// by just over the merge tolerance (their edges do not merge), and a
// boundary that differs by one node although every interior node agrees.
// Apart by exactly the tolerance, the region is still pinched.
TEST_F(LayeredSurfaces, PinchOutTestAtTheMergeTolerance) {
  parse_ok(box("EXTRUSION z = 0, 1"));
  const double G = spec().limits.gridlock;
  ASSERT_GT(G, 0);
  char h[64];
  const struct {
    const char* what;
    double gap;  // in G
    bool split_boundary;
    bool pinched;
  } cases[] = {{"exactly G", 1, false, true},
               {"twice G", 2, false, false},
               {"boundary one node longer above", 0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::snprintf(h, sizeof h, "%.17g", c.gap * G);
    build(box(std::string("EXTRUSION z = 0, ") + h + ", 1"));
    ASSERT_EQ(spec().limits.gridlock, G);
    DomainSpec& s = spec();
    CompMesh& U = mesh(2);
    if (c.split_boundary) {
      const LVector& row = U.enodelist[1];
      ASSERT_GT(split_row_side(U, row[1], row[2]), 0);
    }
    const int32_t nodes = U.nnodes, cells = U.ncells;
    std::vector<DPoint3> places(U.pos.data + 1, U.pos.data + 1 + nodes);
    const int32_t fu = s.sheetfacemap[2][1];
    Domain& B = *pd().domain3d;
    const int32_t base = B.faces[fu]->base;
    const std::vector<int32_t> faces = items(B.regions[s.layeregmap[1][1]]->faces);
    const int32_t right = B.faces[s.sheetfacemap[1][1]]->right, bcset = B.faces[s.sheetfacemap[1][1]]->bcset;
    EXPECT_EQ(s.sheet_pinchout(1, 1, ev()), c.pinched ? 1 : 0);
    if (c.pinched) continue;
    EXPECT_EQ(U.nnodes, nodes);
    EXPECT_EQ(U.ncells, cells);
    for (int32_t p = 1; p <= nodes; ++p) {
      EXPECT_TRUE(U.node_live(p));
      EXPECT_EQ(distance3(U.pos[p], places[p - 1]), 0) << p;
    }
    for (int32_t x = 1; x <= cells; ++x) EXPECT_TRUE(U.cell_live(x));
    EXPECT_EQ(s.sheetfacemap[2][1], fu);
    EXPECT_EQ(items(B.regions[s.layeregmap[1][1]]->faces), faces);
    EXPECT_EQ(B.faces[s.sheetfacemap[1][1]]->right, right);
    EXPECT_EQ(B.faces[s.sheetfacemap[1][1]]->bcset, bcset);
    EXPECT_EQ(B.faces[fu]->base, base);
  }
}

// Boundary partners apart by more than the merge tolerance: moved
// together when within 5 % of both spacings, else reported with both
// places, and the test goes on.
TEST_F(LayeredSurfaces, BoundaryPartnersApart) {
  const struct {
    double shift;  // along x, in the node's spacing
    int reports;
  } cases[] = {{0.01, 0}, {0.2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shift);
    TearDown();
    SetUp();
    build(box("EXTRUSION z = 0, 0, 1"));
    CompMesh& L = mesh(1);
    CompMesh& U = mesh(2);
    // An inner node of the first row (along y = 0).
    const int32_t a = L.enodelist[1][2], b = U.enodelist[1][2];
    ASSERT_LT(distance3(L.pos[a], U.pos[b]), 1e-12);
    const double d = c.shift * std::fmin(L.nodescale[a], U.nodescale[b]);
    U.pos[b].x += d;
    const DPoint3 moved = U.pos[b];
    EXPECT_EQ(spec().sheet_pinchout(1, 1, ev()), 1);
    EXPECT_EQ(pauses_with("Boundary Node Pinchout Mismatch in Layer 1\n"), c.reports);
    if (c.reports == 0) {
      EXPECT_LT(distance3(U.pos[b], L.pos[a]), 1e-15);
      continue;
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "Boundary Node Pinchout Mismatch in Layer 1\n(%g, %g, %g) cannot merge with (%g, "
                  "%g, %g)\nBoundary nodes must appear in both surfaces 1 and 2\n",
                  L.pos[a].x, L.pos[a].y, L.pos[a].z, moved.x, moved.y, moved.z);
    ASSERT_EQ(pauses_.messages.size(), 1u);
    EXPECT_EQ(pauses_.messages[0], text);
    EXPECT_NE(debug_text().find(text), std::string::npos);
  }
}

// An axial extrusion (a quarter turn in two layers about y): with the
// surface nodes in Cartesian form, each layer's volume is its section
// swept through its angle, pi/4 times the section's moment 0.00075.
TEST_F(LayeredSurfaces, AxialLayerVolumes) {
  build("COORDINATES YCYLINDER3\nSELECT NGRID = 4 GRIDARC = 30 ASPECT = 2 GROW2D = 1.3\n"
        "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
        "PERIODIC ROTATION phi = 0, 45, 90\n"
        "BOUNDARIES\n  REGION 1 START(0.1,0) LINE TO (0.1,0.05) TO (0.2,0.05) TO (0.2,0) TO CLOSE\n"
        "END");
  DomainSpec& s = spec();
  ASSERT_NE(s.axial, 0);
  ASSERT_NE(pd().metric, nullptr);
  ASSERT_EQ(s.sheetdomains.count, 3);
  for (int32_t j = 1; j <= 3; ++j) {
    const Domain& d = *s.sheetdomains[j];
    const double angle = d.joints[1]->input[2];
    EXPECT_NEAR(angle, (j - 1) * M_PI / 4, 1e-12) << j;
    CompMesh& m = mesh(j);
    for (int32_t p = 1; p <= m.nnodes; ++p)
      m.pos[p] = pd().metric->to_cartesian(DPoint3{m.pos[p].x, m.pos[p].y, angle});
  }
  for (int32_t k = 1; k <= 2; ++k) EXPECT_NEAR(s.layer_volume(k, ev()), M_PI / 4 * 0.00075, 1e-15) << k;
}

namespace {

std::vector<double> items(const DVector& v) {
  return std::vector<double>(v.data + 1, v.data + 1 + v.size());
}

}  // namespace

// Two tabulated surfaces whose tables share no grid line (the second
// listing y first): one grid holds the lines of both, every gap at most 1.2 dx and 1.2 dy (NGRID 4 over the
// unit square), and both surfaces are tables on it, registered under the
// problem's name, whose values are the surfaces' heights.
TEST_F(LayeredSurfaces, TabulatedSurfacesShareOneGrid) {
  build(std::string(kHead) +
            "DEFINITIONS\n"
            "  h1 = TABULATE VERSUS x(0, 0.35, 1) VERSUS y(0, 1) : 0.1*x\n"
            "  h2 = TABULATE VERSUS y(0, 0.45, 1) VERSUS x(0, 0.6, 1) : 1 + 0.1*y\n"
            "EXTRUSION z = h1, h2\nBOUNDARIES\n  REGION 1 " + kSquare + "END",
        false);
  DomainSpec& s = spec();
  ASSERT_NE(s.sheetdomains[1]->surface_table, nullptr);
  ASSERT_NE(s.sheetdomains[2]->surface_table, nullptr);
  s.table_sheets(ev());
  const DLinearTable& t1 = *s.sheetdomains[1]->tab_linear;
  const DLinearTable& t2 = *s.sheetdomains[2]->tab_linear;
  const std::vector<double> xs = items(t1.x_axis), ys = items(t1.y_axis);
  const std::vector<double> want_x{0, 0.175, 0.35, 0.6, 0.8, 1}, want_y{0, 0.225, 0.45, 0.725, 1};
  ASSERT_EQ(xs.size(), want_x.size());
  ASSERT_EQ(ys.size(), want_y.size());
  for (size_t l = 0; l < xs.size(); ++l) EXPECT_NEAR(xs[l], want_x[l], 1e-15);
  for (size_t k = 0; k < ys.size(); ++k) EXPECT_NEAR(ys[k], want_y[k], 1e-15);
  EXPECT_EQ(items(t2.x_axis), xs);
  EXPECT_EQ(items(t2.y_axis), ys);
  for (int32_t j = 1; j <= 2; ++j) {
    SCOPED_TRACE(j);
    const Domain& d = *s.sheetdomains[j];
    EXPECT_EQ(d.regular_mesh, 1);
    const DLinearTable& t = *d.tab_linear;
    for (size_t k = 0; k < ys.size(); ++k)
      for (size_t l = 0; l < xs.size(); ++l) {
        const double want = j == 1 ? 0.1 * xs[l] : 1 + 0.1 * ys[k];
        EXPECT_NEAR(t.values2[k + 1][l + 1], want, 1e-14);
        EXPECT_EQ(d.f2[k + 1][l + 1], t.values2[k + 1][l + 1]);
      }
    const Table& reg = *d.surface_table;
    EXPECT_EQ(std::string(reg.name.c_str()),
              std::string(pd().problem_name.c_str()) + "_sheet" + std::to_string(j) + ".tbl");
    EXPECT_EQ(pd().formulas->parameters->tables.table(reg.number), &reg);
    // The region's function reads the table: z - h at z = 0 is -h.
    bool ok = true;
    const double v = DomainEvaluation::value_at(ev(), (*d.sheetreg)[1], DPoint3{0.5, 0.3, 0}, ok);
    EXPECT_NEAR(v, j == 1 ? -0.05 : -1.03, 1e-12);
  }
  EXPECT_TRUE(pauses_.boxes.empty());
  // A later grid stage tabulates again into the same records.
  const int32_t tables = pd().formulas->parameters->tables.count;
  const Table* first = s.sheetdomains[1]->surface_table;
  s.table_sheets(ev());
  EXPECT_EQ(pd().formulas->parameters->tables.count, tables);
  EXPECT_EQ(s.sheetdomains[1]->surface_table, first);
  EXPECT_EQ(items(s.sheetdomains[2]->tab_linear->x_axis), xs);
}

// A spline table is not linear: the information box, no grid lines from
// it, and its surface is still sampled onto the common grid.
TEST_F(LayeredSurfaces, SplineSurfaceTableIsNotLinear) {
  build(std::string(kHead) +
            "DEFINITIONS\n"
            "  h2 = SPLINE TABULATE VERSUS x(0, 0.3, 0.7, 1) VERSUS y(0, 0.3, 0.7, 1) : 1 + 0.1*x\n"
            "EXTRUSION z = 0, h2\nBOUNDARIES\n  REGION 1 " + kSquare + "END",
        false);
  spec().table_sheets(ev());
  ASSERT_EQ(pauses_.boxes.size(), 1u);
  EXPECT_EQ(pauses_.boxes[0], "NOT A LINEAR TABLE!");
  const DLinearTable& t = *spec().sheetdomains[2]->tab_linear;
  EXPECT_EQ(items(t.x_axis), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_NEAR(t.values2[1][3], 1.05, 1e-6);
}

// The corners of inner regions become grid lines, so that their edges lie
// on the grid, and thinning keeps them: 0.705 lies within a tenth of dx of
// both 0.7 and 0.71 and would be dropped between them.
TEST_F(LayeredSurfaces, RegionCornersBecomeGridLines) {
  build(box("EXTRUSION z = 0, 1",
            "  REGION 2 START(0.35,0.35) LINE TO (0.7,0.35) TO (0.7,0.75) TO (0.35,0.75) TO CLOSE\n"
            "  REGION 3 START(0.705,0.35) LINE TO (0.9,0.35) TO (0.9,0.45) TO (0.705,0.45) TO CLOSE\n"
            "  REGION 4 START(0.71,0.5) LINE TO (0.9,0.5) TO (0.9,0.6) TO (0.71,0.6) TO CLOSE\n"),
        false);
  spec().table_sheets(ev());
  const DLinearTable& t = *spec().sheetdomains[1]->tab_linear;
  const std::vector<double> want_x{0, 0.175, 0.35, 0.525, 0.7, 0.705, 0.71, 0.9, 1};
  const std::vector<double> want_y{0, 0.175, 0.35, 0.45, 0.5, 0.6, 0.75, 1};
  const std::vector<double> xs = items(t.x_axis), ys = items(t.y_axis);
  ASSERT_EQ(xs.size(), want_x.size());
  ASSERT_EQ(ys.size(), want_y.size());
  for (size_t l = 0; l < xs.size(); ++l) EXPECT_NEAR(xs[l], want_x[l], 1e-15);
  for (size_t k = 0; k < ys.size(); ++k) EXPECT_NEAR(ys[k], want_y[k], 1e-15);
}

// A surface partly below the one beneath it takes that one's heights
// there after tabulation; elsewhere it keeps its own.
TEST_F(LayeredSurfaces, TabulationLiftsASurfaceToTheOneBeneath) {
  build(box("EXTRUSION z = 0, x - 0.5"), false);
  spec().table_sheets(ev());
  const DLinearTable& t = *spec().sheetdomains[2]->tab_linear;
  for (int32_t k = 1; k <= t.y_axis.size(); ++k)
    for (int32_t l = 1; l <= t.x_axis.size(); ++l) {
      const double x = t.x_axis[l];
      EXPECT_NEAR(t.values2[k][l], x < 0.5 ? 0 : x - 0.5, 1e-14) << x;
    }
}

namespace {
std::vector<std::string> shown;
}  // namespace

// Planar surfaces do not bend: surface 1 is not refined, its spacings stay
// and the other surfaces' rows are untouched. A bowl over a thin layer is
// refined up to twice surface 1's node count, and every surface's rows are
// then surface 1's, node for node at the same plan places, at its own
// height.
TEST_F(LayeredSurfaces, BrokenSheets) {
  build(box("EXTRUSION z = 0, 0.5, 1"), false);
  DomainSpec& s = spec();
  s.sheetmeshes[1]->grid_surface(1);
  CompMesh& M = mesh(1);
  const int32_t nodes = M.nnodes;
  const std::vector<double> scales(M.nodescale.data + 1, M.nodescale.data + 1 + M.nnodes);
  std::vector<std::vector<int32_t>> rows;
  for (int32_t e = 1; e <= mesh(2).enodelist.size(); ++e) rows.push_back(items(mesh(2).enodelist[e]));
  pd().bend_fraction = 0.1;
  s.broken_sheets(ev());
  EXPECT_EQ(M.nnodes, nodes);
  EXPECT_EQ(std::vector<double>(M.nodescale.data + 1, M.nodescale.data + 1 + M.nnodes), scales);
  for (int32_t e = 1; e <= mesh(2).enodelist.size(); ++e) EXPECT_EQ(items(mesh(2).enodelist[e]), rows[e - 1]);

  TearDown();
  SetUp();
  build(box("EXTRUSION z = 0, 0.3 - 0.5*x*(1-x)*y*(1-y), 1"), false);
  DomainSpec& d = spec();
  d.sheetmeshes[1]->grid_surface(1);
  CompMesh& B = mesh(1);
  const int32_t n0 = B.nnodes;
  // Surface 3's own row along y = 0 placed off surface 1's nodes, as a
  // surface with its own spacing has it.
  mesh(3).pos[mesh(3).enodelist[1][2]].x += 0.01;
  pd().bend_fraction = 0.01;
  // Under domain review the adapted mesh is shown and the run pauses.
  pd().domain_review = 1;
  const RunDrivers saved = run_drivers();
  RunDrivers drivers = saved;
  drivers.status_mesh = [](PDEData&, CoreMesh&, int kind, const char* caption, int32_t region,
                           int32_t, int, int, bool) {
    shown.push_back(std::to_string(kind) + " " + caption + " " + std::to_string(region));
  };
  install_run_drivers(drivers);
  shown.clear();
  d.broken_sheets(ev());
  install_run_drivers(saved);
  EXPECT_EQ(shown, (std::vector<std::string>{"3 Bend-Adapted Mesh 1"}));
  EXPECT_EQ(pauses_with("Bend-Adapted Mesh"), 1);
  EXPECT_NE(debug_text().find("BROKEN_SHEETS Domainonly=1 db=0\n"), std::string::npos);
  EXPECT_GT(B.nnodes, n0);
  EXPECT_LE(B.nnodes, 2 * n0 + 8) << "stops once it has doubled";
  EXPECT_NEAR(live_area(B), 1, 1e-12);
  for (int32_t j = 2; j <= 3; ++j) {
    CompMesh& T = mesh(j);
    for (int32_t e = 1; e <= B.enodelist.size(); ++e) {
      SCOPED_TRACE(std::to_string(j) + " " + std::to_string(e));
      const LVector& a = B.enodelist[e];
      const LVector& b = T.enodelist[e];
      ASSERT_EQ(b.size(), a.size());
      for (int32_t t = 1; t <= a.size(); ++t) {
        EXPECT_NEAR(T.pos[b[t]].x, B.pos[a[t]].x, 1e-15);
        EXPECT_NEAR(T.pos[b[t]].y, B.pos[a[t]].y, 1e-15);
        const double x = B.pos[a[t]].x, y = B.pos[a[t]].y;
        EXPECT_NEAR(T.pos[b[t]].z, j == 2 ? 0.3 - 0.5 * x * (1 - x) * y * (1 - y) : 1, 1e-12);
        EXPECT_EQ(T.nodescale[b[t]], B.nodescale[a[t]]);
        EXPECT_EQ(T.nodekind[b[t]], t == 1 || t == a.size() ? Joint : Edge);
      }
      const class Edge& edge = *d.sheetdomains[1]->edges[e];
      EXPECT_EQ(b[1], T.jnodelist[edge.joint1][1]) << "the joint's own node";
      EXPECT_EQ(b[b.size()], T.jnodelist[edge.joint2][1]);
    }
    // The surface's former row nodes are gone: every node is live and on a
    // row or a joint.
    std::vector<char> used(static_cast<size_t>(T.nnodes) + 1, 0);
    for (int32_t e = 1; e <= T.enodelist.size(); ++e)
      for (int32_t t = 1; t <= T.enodelist[e].size(); ++t) used[T.enodelist[e][t]] = 1;
    for (int32_t p = 1; p <= T.nnodes; ++p) {
      EXPECT_TRUE(T.node_live(p)) << p;
      EXPECT_TRUE(used[p] || T.nodekind[p] == Joint) << p;
    }
  }
}
