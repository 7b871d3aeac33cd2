// The surface and sidewall face meshes of layered domains parsed by the
// real parser, made in the order the 3-D road makes them (surfaces, their
// nodes in the final mesh, vertical edges, faces): each mesh closes,
// turns the right way round its face and meets its neighbours exactly on
// the node rows of their shared edges. Also periodic face mirroring.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_thread.h"
#include "equations/domain_evaluation.h"
#include "expr/metric.h"
#include "geometry/domain_evaluation.h"
#include "geometry/tests/geometry_fixtures.h"
#include "mesh/generation/tests/mesh_test_services.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "script/tests/script_domain_actions.h"
#include "solvers/basis.h"
#include "solvers/periodic.h"
#include "solvers/quad_rule.h"

namespace {

const char* kHead = "COORDINATES CARTESIAN3\nSELECT NGRID = 5\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n";

std::string sample(const char* name) {
  std::ifstream in(std::string(KX_BATCH_SAMPLES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Segment = std::pair<int32_t, int32_t>;
Segment undirected(int32_t a, int32_t b) { return a < b ? Segment{a, b} : Segment{b, a}; }

DPoint3 minus(const DPoint3& a, const DPoint3& b) { return DPoint3{a.x - b.x, a.y - b.y, a.z - b.z}; }
DPoint3 cross3(const DPoint3& u, const DPoint3& v) {
  return DPoint3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
double dot3(const DPoint3& u, const DPoint3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

// The sides of the live cells (in the numbering `number` gives) that only
// one of them has, directed as the cells run; every side must be had by
// one or two cells, and by two only in opposite directions.
template <class Number>
std::set<Segment> open_sides(const CoreMesh& m, const std::set<int32_t>& cells, Number number) {
  std::map<Segment, int> directed;
  for (int32_t c : cells)
    for (int k = 1; k <= 3; ++k) {
      const int32_t a = number(m.nodix(c, k)), b = number(m.nodix(c, k % 3 + 1));
      ++directed[Segment{a, b}];
    }
  std::set<Segment> open;
  for (const auto& [s, count] : directed) {
    EXPECT_EQ(count, 1) << "side " << s.first << "-" << s.second << " used twice one way";
    if (directed.count(Segment{s.second, s.first}) == 0) open.insert(undirected(s.first, s.second));
  }
  return open;
}

void add_row(std::set<Segment>& rows, const LVector& row) {
  for (int32_t i = 1; i < row.size(); ++i) rows.insert(undirected(row[i], row[i + 1]));
}

// The pauses and the message boxes.
class BoxRecorder : public PauseRecorder {
 public:
  void askok(JobRecord*, const char*, const char* text, int kind) override {
    boxes.emplace_back(text, kind);
  }
  std::vector<std::pair<std::string, int>> boxes;
};

class LayeredFaces : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_mesh_road_parts();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&services_);
    debug_ = std::tmpfile();
    saved_debug_ = context_->debug_file;
    context_->debug_file = debug_;
    saved_hook_ = coord_name_hook();
    set_coord_name_hook([](PDEData* p, int n) { return p ? p->coordinate_name(n) : nullptr; });
  }
  void TearDown() override {
    set_coord_name_hook(saved_hook_);
    context_->debug_file = saved_debug_;
    if (debug_) std::fclose(debug_);
    debug_ = nullptr;
    set_window_services(nullptr);
    final_.reset();
    ScriptDomainTest::TearDown();
  }
  DomainSpec& spec() { return *pd().domain_spec; }
  Domain& base() { return *pd().domain3d; }
  Evaluator& evaluator() { return *pd().evaluator; }

  // The layered domain of the script and its 3-D domain, as the 3-D road
  // builds them.
  void build(const std::string& script) {
    parse_ok(script);
    PDEData& p = pd();
    // The grid stage's defaults for what the script leaves unset, and the
    // relaxation of 2-D meshes on, as the presets leave it.
    if (p.aspect == 0) p.aspect = 2;
    if (p.grow3d == 0) p.grow3d = 0.25;
    if (p.grow2d == 0) p.grow2d = p.grow3d;
    if (p.gridarc == 0) p.gridarc = 25;
    if (p.ngrid == 0) p.ngrid = 12;
    if (p.sidefactor == 0) p.sidefactor = 1.25;
    p.relax2_flag = 1;
    DomainSpec& s = spec();
    if (s.periodics.count > 0)
      s.get_periodic_transforms(
          3, DomainEvaluation::periodic_maps(DomainEvaluation::of(s), s.periodics));
    Domain* t = new Domain(p.handle, nullptr);
    p.domain3d = t;
    s.start_base_domain(*t);
    s.sheet_funs();
    s.layer_surfaces();
    s.build_3d_domain(*t);
    t->periodic_faces();
    final_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& M = *final_;
    M.domain = t;
    M.set_basis(3, 1, 1);
    M.jnodelist.Resize(t->joints.count, t->joints.count);
    M.enodelist.Resize(t->edges.count, t->edges.count);
  }

  // The surface meshes, their nodes in the final mesh, the vertical edges
  // and the sidewall faces, layer by layer.
  enum class Walls { front, columns, none };
  void mesh(Walls walls = Walls::front) {
    PDEData& p = pd();
    DomainSpec& s = spec();
    Domain& t = base();
    CompMesh& M = *final_;
    Evaluator& ev = evaluator();
    const int32_t n = s.sheetdomains.count;
    regions_.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 1; j <= n; ++j) {
      regions_[j] = s.surface_density(j);
      s.sheetdomains[j]->build_features(p.ngrid, j);
    }
    for (int32_t j = 1; j <= n - 1; ++j) s.mix_edge_scale(j);
    for (int32_t j = n - 1; j >= 1; --j) s.mix_edge_scale(j);
    s.nsheetmeshes = n;
    s.sheetmeshes = new CompMesh*[n + 1]{};
    for (int32_t j = 1; j <= n; ++j) {
      auto* sm = new CompMesh(problem_.get(), 0, 0);
      s.sheetmeshes[j] = sm;
      sm->domain = s.sheetdomains[j];
      sm->set_basis(2, 1, 1);
      sm->maxdim = 3;
      s.surface_domain(j);
      if (regions_[j] == 0) continue;
      sm->assign_joint_nodes();
      sm->grid_edges(j, CoreMesh::formula_evaluation(ev));
    }
    align_rows();
    for (int32_t j = 1; j <= n; ++j)
      if (regions_[j] != 0) s.sheetmeshes[j]->grid_surface(j);
    M.coordsys = s.axial == 'x' ? 7 : s.axial == 'y' ? 8 : 0;
    if (s.axial) {
      for (int32_t j = 1; j <= n; ++j) s.rotate_surface_nodes(*s.sheetmeshes[j]);
      s.rotate_sheetfuns(t);
    }
    for (int32_t j = 1; j <= n; ++j)
      if (regions_[j] != 0) s.copy_surface_nodes(M, j);
    M.order_bnodes(M.enodelist);
    t.limits = s.limits;
    for (int32_t k = 1; k <= n - 1; ++k) {
      std::vector<int32_t> vertical;
      for (int32_t e = 1; e <= t.edges.count; ++e) {
        const class Edge& edge = *t.edges[e];
        if (edge.live_edge() && edge.sheet == 0 && edge.layer == k) vertical.push_back(e);
      }
      for (int32_t e : vertical) s.vedge_scale(M, e, s.nominal_spacing);
      for (int pass = 0; pass < 100; ++pass) {
        double change = 0;
        for (int32_t e : vertical) change = std::fmax(change, s.mix_vedge_scale(M, e));
        if (change <= 0.01) break;
      }
      for (int32_t e : vertical) s.grid_vedge(M, e);
      if (walls == Walls::none) continue;
      for (bool partnered : {false, true})
        for (int32_t f = 1; f <= t.faces.count; ++f) {
          class Face& face = *t.faces[f];
          if (face.kind != face_sidewall || face.position != k || !face.live) continue;
          if ((face.pimage != 0) != partnered) continue;
          if (partnered)
            s.mirror_face_mesh(face, t, M, ev);
          else if (walls == Walls::columns)
            EXPECT_EQ(s.table_face(face, M, k), 1) << "face " << f;
          else
            EXPECT_NE(s.mesh_face(face, M, ev), 0) << "face " << f;
        }
    }
  }

  // The edge rows two surfaces share, made alike before the surfaces are
  // meshed, as the 3-D driver does it: upward, then downward.
  void align_rows() {
    DomainSpec& s = spec();
    if (s.axial) return;  // an axial extrusion's surfaces are not aligned
    for (int32_t k = 1; k < s.nsheetmeshes; ++k) s.align_edges(k, true);
    for (int32_t k = s.nsheetmeshes - 1; k >= 1; --k) s.align_edges(k, false);
  }

  DPoint3 up(const DPoint3& p) {
    if (!spec().axial) return DPoint3{0, 0, 1};
    const Metric& metric = *pd().metric;
    DPoint3 c = metric.from_cartesian(p);
    c.z += 1e-6;
    return minus(metric.to_cartesian(c), p);
  }

  // Every surface region and sidewall face mesh: closed, turning the way
  // of its face's normal (up for a surface, the wall function's gradient
  // for a wall), and open exactly along the node rows of its edges, in the
  // final mesh's numbering, so that neighbours share those rows.
  void check_meshes(bool on_wall = false) {
    DomainSpec& s = spec();
    Domain& t = base();
    CompMesh& M = *final_;
    int walls = 0, surfaces = 0;
    for (int32_t j = 1; j <= s.nsheetmeshes; ++j) {
      if (regions_[j] == 0) continue;
      const CompMesh& S = *s.sheetmeshes[j];
      const Domain& D = *s.sheetdomains[j];
      for (int32_t r = 1; r <= D.regions.count; ++r) {
        std::set<int32_t> cells;
        for (int32_t c = 1; c <= S.ncells; ++c)
          if (S.cell_live(c) && S.cellreg[c] == r) cells.insert(c);
        if (cells.empty()) continue;
        SCOPED_TRACE("surface " + std::to_string(j) + " region " + std::to_string(r));
        ++surfaces;
        // Up, or for an axial extrusion the way the angle grows; turned
        // about the axis, the nodes lie on the turned surface of their face.
        const class Face& face = *t.faces[s.sheetfacemap[j][r]];
        for (int32_t c : cells) {
          const DPoint3 a = S.pos[S.nodix(c, 1)], b = S.pos[S.nodix(c, 2)], q = S.pos[S.nodix(c, 3)];
          const DPoint3 mid{(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3, (a.z + b.z + q.z) / 3};
          EXPECT_GT(dot3(cross3(minus(b, a), minus(q, a)), up(mid)), 0) << "cell " << c;
          for (const DPoint3& p : {a, b, q}) {
            if (!s.axial) break;
            bool placed = false;
            const double v = DomainEvaluation::value_at(evaluator(), face.function, p, placed);
            EXPECT_NEAR(v, 0, 1e-9) << "node at " << p.x << "," << p.y << "," << p.z;
          }
        }
        const auto final_node = [&](int32_t i) { return S.nodeassign[i]; };
        std::set<Segment> rows;
        for (int32_t e = 1; e <= D.edges.count; ++e) {
          const class Edge& edge = *D.edges[e];
          if (!edge.live_edge() || (edge.left == r) == (edge.right == r)) continue;
          LVector mapped;
          for (int32_t i = 1; i <= S.enodelist[e].size(); ++i) mapped.push(S.nodeassign[S.enodelist[e][i]]);
          add_row(rows, mapped);
          // The same row in the final mesh, under the 3-D edge.
          std::set<Segment> own, shared;
          add_row(own, mapped);
          add_row(shared, M.enodelist[s.sheetedgemap[j][e]]);
          EXPECT_EQ(own, shared) << "edge " << e;
        }
        EXPECT_EQ(open_sides(S, cells, final_node), rows);
      }
    }
    for (int32_t f = 1; f <= t.faces.count; ++f) {
      const class Face& face = *t.faces[f];
      if (face.kind != face_sidewall || !face.live) continue;
      SCOPED_TRACE("face " + std::to_string(f));
      ASSERT_NE(face.mesh, nullptr);
      const CoreMesh& F = *face.mesh;
      ++walls;
      std::set<Segment> rows;
      std::map<std::tuple<double, double, double>, int32_t> at;
      for (int32_t i = 1; i <= face.loops.size(); ++i) {
        const LVector& edges = t.loops[face.loops[i]]->edges;
        for (int32_t x = 1; x <= edges.size(); ++x) {
          const LVector& row = M.enodelist[std::abs(edges[x])];
          add_row(rows, row);
          for (int32_t y = 1; y <= row.size(); ++y) {
            const DPoint3& p = M.pos[row[y]];
            at[{p.x, p.y, p.z}] = row[y];
          }
        }
      }
      std::set<int32_t> cells;
      for (int32_t c = 1; c <= F.ncells; ++c)
        if (F.cell_live(c)) cells.insert(c);
      ASSERT_FALSE(cells.empty());
      int32_t inner = -1;
      const auto final_node = [&](int32_t i) {
        const DPoint3& p = F.pos[i];
        const auto hit = at.find({p.x, p.y, p.z});
        return hit == at.end() ? inner-- : hit->second;
      };
      for (int32_t c : cells) {
        const DPoint3 a = F.pos[F.nodix(c, 1)], b = F.pos[F.nodix(c, 2)], q = F.pos[F.nodix(c, 3)];
        const DPoint3 mid{(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3, (a.z + b.z + q.z) / 3};
        DPoint3 g{0, 0, 0};
        ASSERT_TRUE(DomainEvaluation::vector_at(evaluator(), face.gradient, mid, g));
        EXPECT_GT(dot3(cross3(minus(b, a), minus(q, a)), g), 0) << "cell " << c;
        // The front places its nodes on the wall.
        for (const DPoint3& p : {a, b, q}) {
          if (!on_wall) break;
          bool placed = false;
          const double v = DomainEvaluation::value_at(evaluator(), face.function, p, placed);
          EXPECT_NEAR(v, 0, 1e-6) << "node at " << p.x << "," << p.y << "," << p.z;
        }
      }
      // Inner nodes get numbers of their own, below 0 (each once).
      std::map<int32_t, int32_t> numbers;
      const auto number = [&](int32_t i) {
        const auto hit = numbers.find(i);
        if (hit != numbers.end()) return hit->second;
        return numbers[i] = final_node(i);
      };
      EXPECT_EQ(open_sides(F, cells, number), rows);
    }
    EXPECT_GT(surfaces, 0);
    EXPECT_GT(walls, 0);
  }

  BoxRecorder services_;
  std::FILE* debug_ = nullptr;
  std::FILE* saved_debug_ = nullptr;
  CoordNameHook saved_hook_ = nullptr;
  std::unique_ptr<CompMesh> final_;
  std::vector<int32_t> regions_;
};

}  // namespace

// Each layered fixture meshed through its surfaces and walls, the walls by
// the node front and as columns.
TEST_F(LayeredFaces, SurfaceAndWallMeshesCloseOnTheSharedRows) {
  const std::string square = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"flat box", std::string(kHead) + "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 " + square + "END"},
      {"two layers, an inner region and a sloped top",
       std::string(kHead) + "EXTRUSION z = 0, 0.4, 1 + 0.2*x\nBOUNDARIES\n  REGION 1 " + square +
           "  REGION 2 START(0.3,0.3) LINE TO (0.7,0.3) TO (0.7,0.7) TO (0.3,0.7) TO CLOSE\nEND"},
      {"a curved wall",
       std::string(kHead) + "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 START(0,0) LINE TO (1,0) "
                            "ARC(CENTER=0,0) TO (0,1) LINE TO CLOSE\nEND"},
      {"a void region in the lower layer",
       std::string(kHead) + "EXTRUSION z = 0, 0.5, 1\nBOUNDARIES\n  REGION 1 " + square +
           "  REGION 2 LAYER 1 VOID START(0.3,0.3) LINE TO (0.7,0.3) TO (0.7,0.7) TO (0.3,0.7) TO "
           "CLOSE\nEND"},
      {"layered_board.pde", sample("layered_board.pde")},
      {"flange_sector.pde", sample("flange_sector.pde")},
  };
  for (const auto& c : cases)
    for (Walls walls : {Walls::front, Walls::columns}) {
      SCOPED_TRACE(std::string(c.what) + (walls == Walls::front ? ", front" : ", columns"));
      TearDown();
      SetUp();
      build(c.script);
      ASSERT_EQ(raised([&] { mesh(walls); }), "");
      check_meshes(walls == Walls::front);
      EXPECT_TRUE(services_.boxes.empty());
    }
}

// A wall with a periodic partner copies the partner's mesh onto itself:
// with the same orientation sign on both faces (the box's two walls) every
// triangle is turned; with opposite signs the copied order stays. Mapped
// nodes that miss the wall stop the run.
TEST_F(LayeredFaces, PeriodicWallMirrorsItsPartner) {
  build(std::string(kHead) +
        "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 START(0,0) LINE TO (1,0) PERIODIC(x-1,y) LINE "
        "TO (1,1) NATURAL(u) = 0 LINE TO (0,1) TO CLOSE\nEND");
  ASSERT_EQ(raised([&] { mesh(); }), "");
  check_meshes();
  Domain& t = base();
  int32_t image = 0;
  for (int32_t f = 1; f <= t.faces.count && !image; ++f)
    if (t.faces[f]->kind == face_sidewall && t.faces[f]->pimage != 0) image = f;
  ASSERT_GT(image, 0);
  class Face& f = *t.faces[image];
  const CoreMesh& g = *t.faces[f.pimage]->mesh;
  // The image's reference in its region's face list.
  int32_t* reference = nullptr;
  for (int32_t r = 1; r <= t.regions.count && !reference; ++r) {
    LVector& faces = t.regions[r]->faces;
    for (int32_t i = 1; i <= faces.size(); ++i)
      if (std::abs(faces[i]) == image) reference = &faces[i];
  }
  ASSERT_NE(reference, nullptr);
  ASSERT_GT(static_cast<int64_t>(*reference) * t.get_face_reference(f.pimage), 0);
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "same sign" : "opposite signs");
    if (!same) *reference = -*reference;
    spec().mirror_face_mesh(f, t, *final_, evaluator());
    const CoreMesh& m = *f.mesh;
    ASSERT_EQ(m.ncells, g.ncells);
    ASSERT_EQ(m.nnodes, g.nnodes);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      EXPECT_EQ(m.nodix(c, 1), g.nodix(c, 1));
      EXPECT_EQ(m.nodix(c, 2), g.nodix(c, same ? 3 : 2)) << c;
      EXPECT_EQ(m.nodix(c, 3), g.nodix(c, same ? 2 : 3)) << c;
    }
    for (int32_t i = 1; i <= m.nnodes; ++i) {
      EXPECT_NEAR(m.pos[i].x, g.pos[i].x - 1, 1e-12);
      EXPECT_EQ(m.pos[i].y, g.pos[i].y);
      EXPECT_EQ(m.pos[i].z, g.pos[i].z);
      if (m.nodekind[i] == 1 || m.nodekind[i] == 2) {
        const Periodic& p = *t.periodics[f.pimage_map];
        const PairList& pairs = m.nodekind[i] == 1 ? p.joint_pairs : p.edge_pairs;
        EXPECT_EQ(m.nbdid[i], pairs.find_second(g.nbdid[i])) << "owner of node " << i;
        EXPECT_NE(m.nbdid[i], 0);
      }
    }
  }
  // The partner's nodes off their own wall: their images miss this one.
  CoreMesh& moved = *t.faces[f.pimage]->mesh;
  for (int32_t i = 1; i <= moved.nnodes; ++i) moved.pos[i].x += 0.2;
  const std::string text = raised([&] { spec().mirror_face_mesh(f, t, *final_, evaluator()); });
  EXPECT_NE(text.find("Periodic faces don't match!\nRun Halted."), std::string::npos) << text;
}

// Two regions of a surface touching at one corner: the region around them
// comes back around that joint, so the vertical edge rising from it is
// flagged for the 3-D front; no other edge is.
TEST_F(LayeredFaces, CornerWhereARegionRecursFlagsItsVerticalEdge) {
  build(std::string(kHead) +
        "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 START(0,0) LINE TO (2,0) TO (2,2) TO (0,2) TO "
        "CLOSE\n  REGION 2 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "  REGION 3 START(1,1) LINE TO (2,1) TO (2,2) TO (1,2) TO CLOSE\nEND");
  ASSERT_EQ(raised([&] { mesh(); }), "");
  check_meshes();
  const Domain& t = base();
  int flagged = 0;
  for (int32_t e = 1; e <= t.edges.count; ++e) {
    const class Edge& edge = *t.edges[e];
    if (!(edge.flags & edge_hour)) continue;
    ++flagged;
    EXPECT_EQ(edge.shape, edge_vline);
    const class Joint& foot = *t.joints[edge.joint1];
    EXPECT_EQ(foot.pos[0], 1);
    EXPECT_EQ(foot.pos[1], 1);
  }
  EXPECT_EQ(flagged, 1);
}

// A wall whose descending edge does not start at the bottom row's first
// node is only reported in an information box: the columns are still
// made.
TEST_F(LayeredFaces, UnclosedSidewallLoopIsReportedAndMeshed) {
  build(std::string(kHead) + "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 START(0,0) LINE TO (1,0) TO "
                             "(1,1) TO (0,1) TO CLOSE\nEND");
  ASSERT_EQ(raised([&] { mesh(Walls::none); }), "");
  Domain& t = base();
  int32_t wall = 0;
  for (int32_t f = 1; f <= t.faces.count && !wall; ++f)
    if (t.faces[f]->kind == face_sidewall) wall = f;
  ASSERT_GT(wall, 0);
  class Face& face = *t.faces[wall];
  const LVector& loop = t.loops[face.loops[1]]->edges;
  ASSERT_LT(loop[loop.size()], 0) << "the loop ends down its first vertical edge";
  LVector& row = final_->enodelist[-loop[loop.size()]];
  for (int32_t i = 1, j = row.size(); i < j; ++i, --j) std::swap(row[i], row[j]);
  EXPECT_EQ(spec().table_face(face, *final_, 1), 1);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].first, "SIDEWALL LOOP IS NOT CLOSED!");
  EXPECT_EQ(services_.boxes[0].second, 1);
  EXPECT_GT(face.mesh->ncells, 0);
}

// A wall whose loop runs the wrong way round its normal: the front grows
// outward and cannot close; the pause reports it and the face is not
// meshed.
TEST_F(LayeredFaces, WallFrontThatCannotCloseFails) {
  build(std::string(kHead) + "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 START(0,0) LINE TO (1,0) TO "
                             "(1,1) TO (0,1) TO CLOSE\nEND");
  ASSERT_EQ(raised([&] { mesh(Walls::none); }), "");
  Domain& t = base();
  int32_t wall = 0;
  for (int32_t f = 1; f <= t.faces.count && !wall; ++f)
    if (t.faces[f]->kind == face_sidewall) wall = f;
  ASSERT_GT(wall, 0);
  class Face& face = *t.faces[wall];
  LVector& loop = t.loops[face.loops[1]]->edges;
  for (int32_t i = 1, j = loop.size(); i <= j; ++i, --j) {
    const int32_t a = loop[i];
    loop[i] = -loop[j];
    loop[j] = -a;
  }
  services_.messages.clear();
  EXPECT_EQ(spec().mesh_face(face, *final_, evaluator()), 0);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].rfind("Frontal Mesh Not Closed", 0), 0u) << services_.messages[0];
}

// A feature line's wall ends inside its region, and the 3-D front meets it
// from both sides, which share only the nodes of its two free vertical
// edges: no inside leg of the wall's mesh may join two of those nodes (the
// two sides would pinch there). A wall narrower than the spacing gets such
// legs from the front; they are split.
TEST_F(LayeredFaces, FeatureWallHasNoInsideLegBetweenItsFreeEdges) {
  build("COORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
        "EXTRUSION z = 0, 1\nBOUNDARIES\n"
        "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "  FEATURE START(0.4,0.5) LINE TO (0.6,0.5)\nEND");
  ASSERT_EQ(raised([&] { mesh(); }), "");
  check_meshes(true);
  const Domain& t = base();
  auto free_edge = [&](int32_t e) {
    const class Edge& edge = *t.edges[e];
    return edge.shape == edge_vline && edge.faces.size() == 1;
  };
  int free_walls = 0;
  for (int32_t f = 1; f <= t.faces.count; ++f) {
    const class Face& face = *t.faces[f];
    if (face.kind != face_sidewall || !face.mesh) continue;
    // The free edges' nodes in the wall's mesh, by position.
    std::set<std::tuple<double, double, double>> ends;
    const LVector& edges = t.loops[face.loops[1]]->edges;
    for (int32_t x = 1; x <= edges.size(); ++x) {
      const int32_t e = std::abs(edges[x]);
      if (!free_edge(e)) continue;
      const LVector& row = final_->enodelist[e];
      for (int32_t y = 1; y <= row.size(); ++y) {
        const DPoint3& p = final_->pos[row[y]];
        ends.insert({p.x, p.y, p.z});
      }
    }
    if (ends.empty()) continue;
    ++free_walls;
    const CoreMesh& F = *face.mesh;
    auto at_end = [&](int32_t n) { return ends.count({F.pos[n].x, F.pos[n].y, F.pos[n].z}) > 0; };
    std::map<Segment, int> uses;
    for (int32_t c = 1; c <= F.ncells; ++c)
      if (F.cell_live(c))
        for (int k = 1; k <= 3; ++k) ++uses[undirected(F.nodix(c, k), F.nodix(c, k % 3 + 1))];
    for (const auto& [leg, count] : uses)
      EXPECT_FALSE(count == 2 && at_end(leg.first) && at_end(leg.second))
          << "leg " << leg.first << "-" << leg.second;
  }
  EXPECT_EQ(free_walls, 1);
}
