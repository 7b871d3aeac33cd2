// The layered 3-D domain over scripts parsed by the real parser: the
// surface and layer domains, their heights, the 3-D topology with its
// shared joints and edges, sidewalls and bricks, the reports of crossing,
// partly merged and discontinuous surfaces, z-periodic pairing, and the
// matching of entities between surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "equations/domain_evaluation.h"
#include "expr/tree_vector.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "geometry/domain_view.h"
#include "geometry/tests/geometry_fixtures.h"
#include "geometry/tests/test_services.h"
#include "script/tests/script_domain_actions.h"

namespace {

const char* kHead = "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n";
const char* kSquare = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

std::string box(const std::string& extrusion, const std::string& regions = "") {
  return std::string(kHead) + extrusion + "\nBOUNDARIES\n  REGION 1 " + kSquare + regions + "END";
}

int32_t count_if_face(const Domain& t, int kind) {
  int32_t n = 0;
  for (int32_t f = 1; f <= t.faces.count; ++f)
    if (t.faces[f]->kind == kind) ++n;
  return n;
}

int32_t vertical_edges(const Domain& t) {
  int32_t n = 0;
  for (int32_t e = 1; e <= t.edges.count; ++e)
    if (t.edges[e]->shape == edge_vline || t.edges[e]->shape == edge_arc3) ++n;
  return n;
}

std::string loop_text(const Domain& t, int32_t loop) {
  std::string s;
  const LVector& l = t.loops[loop]->edges;
  for (int32_t i = 1; i <= l.size(); ++i) s += (i > 1 ? " " : "") + std::to_string(l[i]);
  return s;
}

class LayeredDomain : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_domain_evaluation_setup();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    services_.emplace(pauses_);
  }
  void TearDown() override {
    services_.reset();
    pauses_.messages.clear();
    ScriptDomainTest::TearDown();
  }
  DomainSpec& spec() { return *pd().domain_spec; }
  Domain& t() { return *pd().domain3d; }

  // The domain steps of the 3-D grid stage on the parsed script;
  // after_parse may add to the parsed domain, and before_build change the
  // surfaces before the 3-D build.
  void build(const std::string& script, const std::function<void()>& before_build = {},
             const std::function<void()>& after_parse = {}) {
    parse_ok(script);
    if (after_parse) after_parse();
    DomainSpec& s = spec();
    if (s.periodics.count > 0)
      s.get_periodic_transforms(
          3, DomainEvaluation::periodic_maps(DomainEvaluation::of(s), s.periodics));
    Domain* d = new Domain(pd().handle, nullptr);
    pd().domain3d = d;
    s.start_base_domain(*d);
    s.sheet_funs();
    s.layer_surfaces();
    if (before_build) before_build();
    s.build_3d_domain(*d);
    d->periodic_edges();
  }
  std::string print() {
    std::string s = ::capture([&](FILE* f) { t().print_titled(f, "T"); });
    return std::regex_replace(s, std::regex("@0x[0-9a-f]+ "), "");
  }
  std::string counts() {
    char text[200];
    std::snprintf(text, sizeof text, "%d joints %d edges (%d vertical) %d patches %d walls %d bricks",
                  t().joints.count, t().edges.count, vertical_edges(t()),
                  count_if_face(t(), face_surface), count_if_face(t(), face_sidewall),
                  t().regions.count);
    return text;
  }
  int pauses_with(const std::string& text) const {
    int n = 0;
    for (const std::string& m : pauses_.messages)
      if (m.find(text) != std::string::npos) ++n;
    return n;
  }
  PauseRecorder pauses_;
  std::optional<TestServices> services_;
};

// Two flat surfaces over a unit square: the box, printed. Each sidewall
// runs the bottom edge forward, up at its second joint, the top edge
// backward and down at its first joint; the patches have the brick above
// (bottom) and below (top).
TEST_F(LayeredDomain, FlatBox) {
  build(box("EXTRUSION z = 0, 1"));
  EXPECT_EQ(spec().sheetdomains.count, 2);
  EXPECT_EQ(spec().layerdomains.count, 1);
  EXPECT_EQ(counts(), "8 joints 12 edges (4 vertical) 2 patches 4 walls 1 bricks");
  const std::string p = print();
  EXPECT_NE(p.find("3D DOMAIN has     1 Regions,     6 Loops,     6 Faces,    12 Edges,     8 "
                   "Joints"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("3D Region    1 Tag=1, Layer=1, Base Region=1 includereg\n"
                   "               Faces:     -1      2      3      4      5      6\n"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("3D Face     1  BCSET=0 (Bface  1) (surface  1) (regions=0,1)"), std::string::npos);
  EXPECT_NE(p.find("3D Face     2  BCSET=0 (Bface  1) (surface  2) (regions=1,0)"), std::string::npos);
  EXPECT_EQ(loop_text(t(), 3), "1 10 -5 -9");
  EXPECT_EQ(loop_text(t(), 6), "4 9 -8 -12");
  EXPECT_NE(p.find("3D Joint    7 (X,Y,Z)=( 1.000000, 1.000000, 1.000000) base=3"),
            std::string::npos)
      << p;
  for (int32_t j = 1; j <= t().joints.count; ++j) EXPECT_TRUE(t().joints[j]->live) << j;
  EXPECT_TRUE(pauses_.messages.empty());
}

// Heights are the surface's value f (the tree holds z - f): a tilted and a
// domed top, at the joints and at the edge midpoints; only a surface with
// second derivatives sets the curved-surface flag.
TEST_F(LayeredDomain, HeightsOfTiltedAndDomedSurfaces) {
  struct Case {
    const char* top;
    double z_at_1_0, mid_of_bottom_edge;
    bool curved;
  } cases[] = {
      {"1 + 0.5*x - 0.25*y", 1.5, 1.25, false},
      {"1 + x*(1 - x)", 1, 1.25, true},
      {"1 + x*x", 2, 1.25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    TearDown();
    SetUp();
    build(box(std::string("EXTRUSION z = 0, ") + c.top));
    const Domain& top = *spec().sheetdomains[2];
    bool found = false;
    for (int32_t j = 1; j <= top.joints.count; ++j) {
      const Joint& jt = *top.joints[j];
      if (jt.pos[0] == 1 && jt.pos[1] == 0) {
        EXPECT_NEAR(jt.pos[2], c.z_at_1_0, 1e-12);
        found = true;
      }
    }
    EXPECT_TRUE(found);
    const Edge& bottom_edge = *top.edges[1];
    EXPECT_NEAR(bottom_edge.mid[0], 0.5, 1e-12);
    EXPECT_NEAR(bottom_edge.mid[2], c.mid_of_bottom_edge, 1e-12);
    EXPECT_EQ(spec().curved_surfaces != 0, c.curved);
    EXPECT_NEAR(spec().limits.box.z1, std::fmax(c.z_at_1_0, c.mid_of_bottom_edge), 0.3);
  }
}

// A surface reading a parameter with a layer-specific definition is the
// script error at the surface.
TEST_F(LayeredDomain, LayerDependentSurfaceIsRefused) {
  parse_ok(std::string(kHead) +
           "DEFINITIONS h = 1\nEXTRUSION z = 0, h\nBOUNDARIES\n  REGION 1 LAYER 1 h = 2\n  " +
           kSquare + "END");
  int category = 0;
  EXPECT_EQ(raised([&] { spec().sheet_funs(); }, &category),
            "Layer-dependent surface definition is illegal");
  EXPECT_EQ(category, RTException::stop_parse);
}

// A region limited to layer 2 is in surface domains 2 and 3 and layer
// domain 2 only; copied to a lower number in surface 3 it keeps its own
// (regional) surface function.
TEST_F(LayeredDomain, RegionOnlyInTheUpperLayer) {
  build(std::string(kHead) +
        "DEFINITIONS h = 2\nEXTRUSION z = 0, 1, h\nBOUNDARIES\n"
        "  LIMITED REGION 1 LAYER 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "  LIMITED REGION 2 h = 2.5 LAYER 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
        "END");
  auto bases = [](const Domain& d) {
    std::string s;
    for (int32_t r = 1; r <= d.regions.count; ++r) s += std::to_string(d.regions[r]->base);
    return s;
  };
  EXPECT_EQ(bases(*spec().sheetdomains[1]), "1");
  EXPECT_EQ(bases(*spec().sheetdomains[2]), "12");
  EXPECT_EQ(bases(*spec().sheetdomains[3]), "2");
  EXPECT_EQ(bases(*spec().layerdomains[1]), "1");
  EXPECT_EQ(bases(*spec().layerdomains[2]), "2");
  const Domain& top = *spec().sheetdomains[3];
  for (int32_t j = 1; j <= top.joints.count; ++j)
    EXPECT_NEAR(top.joints[j]->pos[2], 2.5, 1e-12) << "region 2's own definition of h";
  // Two bricks, one per layer; the shared side x = 1 stands between the
  // layers, so the bricks touch along an edge only.
  ASSERT_EQ(t().regions.count, 2);
  EXPECT_EQ(t().regions[1]->layer, 1);
  EXPECT_EQ(t().regions[2]->layer, 2);
  EXPECT_EQ(t().regions[2]->base, 2);
}

// A region merged in layer 1 (whole layer): surface 2 shares surface 1's
// joints and edges, layer 1 gets no vertical edges and no sidewalls, and
// its brick is void.
TEST_F(LayeredDomain, MergedLayerSharesTheSurfaceBelow) {
  build(std::string(kHead) + "EXTRUSION z = 0, 0.1, 1\nBOUNDARIES\n  REGION 1 LAYER 1 MERGE " +
        kSquare + "END");
  EXPECT_EQ(counts(), "8 joints 12 edges (4 vertical) 3 patches 4 walls 2 bricks");
  DomainSpec& s = spec();
  for (int32_t j = 1; j <= s.sheetdomains[2]->joints.count; ++j)
    EXPECT_EQ(s.sheetjointmap[2][j], s.sheetjointmap[1][j]) << j;
  for (int32_t e = 1; e <= s.sheetdomains[2]->edges.count; ++e)
    EXPECT_EQ(s.sheetedgemap[2][e], s.sheetedgemap[1][e]) << e;
  for (int32_t e = 1; e <= s.edgefacemap[1].size(); ++e) EXPECT_EQ(s.edgefacemap[1][e], 0) << e;
  for (int32_t j = 1; j <= s.layerdomains[1]->vedge.size(); ++j)
    EXPECT_EQ(s.layerdomains[1]->vedge[j], 0) << j;
  EXPECT_EQ(t().regions[1]->kind, voidreg);
  EXPECT_EQ(t().regions[2]->kind, includereg);
  EXPECT_NEAR(s.sheetdomains[2]->joints[1]->pos[2], 0, 1e-12) << "the bottom surface's height";
  EXPECT_TRUE(pauses_.messages.empty());

  // Merged beside an unmerged region with a step on surface 2: the shared
  // joints and edges take the merged height, so the step closes only
  // around an unmerged region that merged ones surround on every edge.
  // Beside the outer boundary it is a discontinuity, reported once at the
  // first stepping edge's midpoint.
  struct Case {
    const char* name;
    std::string regions;
    const char* pause;
  } cases[] = {
      {"side by side",
       std::string("  REGION 1 ") + kSquare +
           "  REGION 2 LAYER 1 MERGE START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n",
       "Surface 2 is discontinuous at (1,0.5) Z=0 <> 0.1, Err=0.1\n"},
      {"merged island",
       std::string("  REGION 1 ") + kSquare +
           "  REGION 2 LAYER 1 MERGE START(0.4,0.4) LINE TO (0.6,0.4) TO (0.6,0.6) TO CLOSE\n",
       "Surface 2 is discontinuous at (0.5,0.4) Z=0.1 <> 0, Err=0.1\n"},
      {"unmerged island", std::string("  REGION 1 LAYER 1 MERGE ") + kSquare +
                              "  REGION 2 START(0.4,0.4) LINE TO (0.6,0.4) TO (0.6,0.6) TO CLOSE\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    build(std::string(kHead) + "EXTRUSION z = 0, 0.1, 1\nBOUNDARIES\n" + c.regions + "END");
    if (c.pause == nullptr) {
      EXPECT_TRUE(pauses_.messages.empty()) << pauses_.messages[0];
      EXPECT_EQ(t().regions.count, 4);
    } else {
      ASSERT_EQ(pauses_.messages.size(), 1u);
      EXPECT_EQ(pauses_.messages[0], c.pause);
    }
  }
}

// A joint of surface 2 within the merge distances of a surface-1 joint is
// shared without any merge; a layer pinched along an edge gets no sidewall
// there (the shared edge takes the layer edge's condition set), one pinched
// at a joint no vertical edge, and the walls beside it a loop of three.
TEST_F(LayeredDomain, PinchedLayers) {
  struct Case {
    const char* top;
    const char* counts;
    int three_edge_loops;
  } cases[] = {
      {"x", "6 joints 9 edges (2 vertical) 2 patches 3 walls 1 bricks", 2},
      {"x + y", "7 joints 11 edges (3 vertical) 2 patches 4 walls 1 bricks", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    TearDown();
    SetUp();
    build(std::string(kHead) + "EXTRUSION z = 0, " + c.top +
          "\nBOUNDARIES\n  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) "
          "NATURAL(u) = 1 LINE TO CLOSE\nEND");
    EXPECT_EQ(counts(), c.counts);
    int three = 0;
    for (int32_t f = 1; f <= t().faces.count; ++f) {
      const Face& face = *t().faces[f];
      if (face.kind != face_sidewall) continue;
      ASSERT_EQ(face.loops.size(), 1);
      if (t().loops[face.loops[1]]->edges.size() == 3) ++three;
    }
    EXPECT_EQ(three, c.three_edge_loops);
    EXPECT_TRUE(pauses_.messages.empty());
  }
  // z = x: the edge x = 0 is shared; it carries the layer edge's set.
  TearDown();
  SetUp();
  build(std::string(kHead) +
        "EXTRUSION z = 0, x\nBOUNDARIES\n  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO "
        "(1,1) TO (0,1) NATURAL(u) = 1 LINE TO CLOSE\nEND");
  const Domain& layer = *spec().layerdomains[1];
  int32_t shared = 0;
  for (int32_t e = 1; e <= spec().sheetdomains[2]->edges.count; ++e)
    if (spec().sheetedgemap[2][e] == spec().sheetedgemap[1][e]) shared = spec().sheetedgemap[1][e];
  ASSERT_GT(shared, 0);
  EXPECT_EQ(t().edges[shared]->bcset, layer.edges[4]->bcset);
  EXPECT_NE(t().edges[shared]->bcset, t().edges[1]->bcset);
}

// A void region of layer 1: a voidreg brick whose face list holds its
// patches and walls, while no face names it as a side region.
TEST_F(LayeredDomain, VoidRegion) {
  build(box("EXTRUSION z = 0, 1, 2",
            "  REGION 2 LAYER 1 VOID START(0.25,0.25) LINE TO (0.75,0.25) TO (0.75,0.75) TO "
            "(0.25,0.75) TO CLOSE\n"));
  int32_t hole = 0;
  for (int32_t r = 1; r <= t().regions.count; ++r)
    if (t().regions[r]->kind == voidreg) hole = r;
  ASSERT_GT(hole, 0);
  EXPECT_EQ(t().regions[hole]->layer, 1);
  EXPECT_EQ(t().regions[hole]->base, 2);
  EXPECT_EQ(t().regions[hole]->faces.size(), 6) << "two patches and four walls";
  for (int32_t f = 1; f <= t().faces.count; ++f) {
    EXPECT_NE(t().faces[f]->left, hole) << f;
    EXPECT_NE(t().faces[f]->right, hole) << f;
  }
  EXPECT_EQ(t().regions.count, 4);
}

// Surfaces that cross: the vertical edges whose top lies below the bottom
// and every edge sample where the lower surface runs above the upper are
// reported, with the change between coincident and apart as "merge
// mid-segment"; surfaces meeting halfway report only that, and not at all
// when either surface is table-defined.
TEST_F(LayeredDomain, CrossingAndHalfwayMergingSurfaces) {
  build(box("EXTRUSION z = 0, x - 0.5"));
  EXPECT_EQ(pauses_with("Surfaces 1 and 2 are crossed at (0,0)\n"), 1) << "the vertical edge";
  EXPECT_EQ(pauses_with("Surfaces 1 and 2 are crossed at (0,1)\n"), 1);
  // Edges y = 0 and y = 1: samples at x = j/32 below 0.5.
  EXPECT_EQ(pauses_with("are crossed at (0.4"), 2 * 3);
  EXPECT_EQ(pauses_with("merge mid-segment"), 2 * 2);
  // Edge x = 0 lies wholly below: every sample.
  EXPECT_EQ(pauses_with("You should split this region into merged and unmerged subregions"),
            2 * (15 + 2) + 31);

  const std::string halfway = box("EXTRUSION z = 0, max(0, x - 0.5)");
  TearDown();
  SetUp();
  build(halfway);
  EXPECT_EQ(pauses_with("are crossed"), 0);
  ASSERT_EQ(pauses_with("merge mid-segment"), 2);
  EXPECT_EQ(pauses_.messages[0],
            "Surfaces 1 and 2 merge mid-segment at (0.53125,0)\nYou should split this region "
            "into merged and unmerged subregions\n");
  TearDown();
  SetUp();
  build(halfway, [&] { spec().sheetdomains[1]->tablesurface[1] = 1; });
  EXPECT_EQ(pauses_with("merge mid-segment"), 0);
}

// Regions whose surfaces differ along their common edge: one
// discontinuity pause at the edge's midpoint and one at each joint where
// they meet; equal functions none.
TEST_F(LayeredDomain, DiscontinuousSurface) {
  const std::string two = std::string(kHead) +
                          "DEFINITIONS h = 1\nEXTRUSION z = 0, h\nBOUNDARIES\n  REGION 1 " + kSquare +
                          "  REGION 2 h = HV START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
                          "END";
  struct Case {
    const char* hv;
    int midpoints, joints;
  } cases[] = {{"1", 0, 0}, {"1.5", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hv);
    TearDown();
    SetUp();
    build(std::regex_replace(two, std::regex("HV"), c.hv));
    EXPECT_EQ(pauses_with("Surface 2 is discontinuous at (1,0.5) "), c.midpoints);
    EXPECT_EQ(pauses_with("Surface 2 is discontinuous at (1,0) ") +
                  pauses_with("Surface 2 is discontinuous at (1,1) "),
              c.joints);
    EXPECT_EQ(static_cast<int>(pauses_.messages.size()), c.midpoints + c.joints);
  }
  EXPECT_EQ(pauses_.messages[0], "Surface 2 is discontinuous at (1,0.5) Z=1.5 <> 1, Err=0.5\n");
}

// A z-periodic extrusion whose top has a region the bottom lacks stops
// with the region message at the top surface; matching ones pair their
// patches, edges and joints.
TEST_F(LayeredDomain, ZPeriodicSurfaces) {
  build(box("PERIODIC EXTRUSION z = 0, 1"));
  const Domain& d = t();
  ASSERT_GE(d.faces.count, 2);
  EXPECT_EQ(d.faces[2]->pmaster, spec().zperiodic);
  EXPECT_EQ(d.faces[1]->pimage, 2);
  EXPECT_EQ(d.edges[1]->pimage, 5);
  EXPECT_EQ(d.joints[1]->pimage, 5);

  TearDown();
  SetUp();
  int category = 0;
  const std::string text = raised(
      [&] {
        build(std::string(kHead) +
              "PERIODIC EXTRUSION z = 0, 1, 2\nBOUNDARIES\n  REGION 1 START(0,0) LINE TO (3,0) TO "
              "(3,1) TO (0,1) TO CLOSE\n"
              "  LIMITED REGION 2 LAYER 1 START(0.2,0.2) LINE TO (0.8,0.2) TO (0.8,0.8) TO CLOSE\n"
              "  LIMITED REGION 3 LAYER 2 START(2.2,0.2) LINE TO (2.8,0.2) TO (2.8,0.8) TO CLOSE\n"
              "END");
      },
      &category);
  EXPECT_EQ(text,
            "Periodic top and bottom surfaces don't match!\nBottom region 2 derives from "
            "specification region 2\nTop region 2 derives from specification region 3\n");
  EXPECT_EQ(category, RTException::stop_parse);

  // A region on the top surface only: the surfaces differ in their count.
  TearDown();
  SetUp();
  EXPECT_EQ(raised(
                [&] {
                  build(box("PERIODIC EXTRUSION z = 0, 1",
                            "  LIMITED REGION 2 SURFACE 2 START(0.2,0.2) LINE TO (0.8,0.2) TO "
                            "(0.8,0.8) TO CLOSE\n"));
                },
                &category),
            "Periodic top and bottom surface meshes don't match!\nTry a larger NGRID.");
  EXPECT_EQ(category, RTException::stop_parse);
}

// 3-D points: one on surface 2 joins surface domain 2 only; one on no
// surface stays a live joint of the 3-D domain with no edges.
TEST_F(LayeredDomain, FixedThreeDimensionalPoints) {
  int32_t on = 0, off = 0;
  auto fixed = [&](double z) {
    const int32_t j = joint_at(spec(), 0.5, 0.5, z);
    spec().joints[j]->flags |= joint_fixpoint3;
    return j;
  };
  build(box("EXTRUSION z = 0, 1, 2"), {}, [&] {
    on = fixed(1);
    off = fixed(1.5);
  });
  const DomainSpec& s = spec();
  EXPECT_EQ(s.sheetdomains[1]->selected_joints.find(on), 0);
  EXPECT_GT(s.sheetdomains[2]->selected_joints.find(on), 0);
  EXPECT_EQ(s.sheetdomains[3]->selected_joints.find(on), 0);
  EXPECT_EQ(s.joints[on]->flags & joint_fixpoint3, 0u);
  EXPECT_NE(s.joints[off]->flags & joint_fixpoint3, 0u);
  EXPECT_EQ(t().joints.count, 12 + 2) << "the point on surface 2 and the free one";
  const Joint& free = *t().joints[t().joints.count];
  EXPECT_TRUE(free.live);
  EXPECT_EQ(free.edges.size(), 0);
  EXPECT_NEAR(free.pos[2], 1.5, 1e-12);
}

// A brick's reconnection bytes come from the per-layer, per-region tables.
TEST_F(LayeredDomain, BrickReconnectionBytes) {
  build(box("EXTRUSION z = 0, 1, 2"), [&] {
    pd().reconnect_given = 1;
    BVector2* tables[5] = {&spec().layerregsplit, &spec().layerregswap, &spec().layerreginsert,
                           &spec().layerregpurge, &spec().layerregrecenter};
    for (int i = 0; i < 5; ++i) {
      tables[i]->Resize(3, 3);
      for (int32_t l = 1; l <= 2; ++l) {
        (*tables[i])[l].resize(1, 1);
        (*tables[i])[l][1] = static_cast<uint8_t>(10 * l + i);
      }
    }
  });
  ASSERT_EQ(t().regions.count, 2);
  const Region& b = *t().regions[2];
  EXPECT_EQ(b.layer, 2);
  EXPECT_EQ((std::vector<int>{b.split, b.swap, b.insert, b.purge, b.recenter}),
            (std::vector<int>{20, 21, 22, 23, 24}));
}

// A layer edge under two edges of the top surface (the top's region
// boundary splits it) gets one sidewall holding both.
TEST_F(LayeredDomain, WallUnderASplitTopEdge) {
  build(box("EXTRUSION z = 0, 1, 2",
            "  LIMITED REGION 2 SURFACE 2 START(0.5,0) LINE TO (1,0) TO (1,0.5) TO CLOSE\n"));
  // Layer 1's edge y = 0 lies under the two pieces of surface 2's edge.
  int32_t wall = 0;
  for (int32_t f = 1; f <= t().faces.count; ++f) {
    const Face& face = *t().faces[f];
    if (face.kind == face_sidewall && face.position == 1 && face.base == 1) wall = f;
  }
  ASSERT_GT(wall, 0);
  const LVector& loop = t().loops[t().faces[wall]->loops[1]]->edges;
  int tops = 0;
  for (int32_t i = 1; i <= loop.size(); ++i) {
    const Edge& e = *t().edges[loop[i] < 0 ? -loop[i] : loop[i]];
    if (e.sheet == 2) ++tops;
  }
  EXPECT_EQ(tops, 2) << print();
}

// A layer edge without a chain of surface edges: the trace report is
// printed, paused and then fatal.
TEST_F(LayeredDomain, SidewallTraceFailure) {
  int category = 0;
  const std::string text = raised(
      [&] {
        build(box("EXTRUSION z = 0, 1"), [&] {
          Edge& e = *spec().sheetdomains[2]->edges[2];
          e.flags &= ~static_cast<uint32_t>(edge_live);
        });
      },
      &category);
  EXPECT_NE(text.find("Failed Tracing Boundary of Sidewall\non Layer 1 Surface 2 Segment 2\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(category, RTException::stop_exec);
  EXPECT_EQ(pauses_with("Failed Tracing Boundary of Sidewall"), 1);
}

// Surface domain preparation: edges of a merged region align with the
// surface below; an edge with no partner is the align report.
TEST_F(LayeredDomain, AlignedEdgesAndTheAlignReport) {
  build(std::string(kHead) + "EXTRUSION z = 0, 0.1, 1\nBOUNDARIES\n  REGION 1 LAYER 1 MERGE " +
        kSquare + "END");
  DomainSpec& s = spec();
  ASSERT_EQ(s.sheetdomains[2]->merge_regions.size(), 1);
  s.surface_domain(2);
  const Domain& sd = *s.sheetdomains[2];
  for (int32_t e = 1; e <= sd.edges.count; ++e) {
    EXPECT_EQ(sd.edges[e]->aligned_below, e);
    EXPECT_EQ(sd.edges[e]->merged_region, 1);
  }
  EXPECT_TRUE(pauses_.messages.empty());
  // The surface below loses its edge 3: that edge can't be aligned.
  s.sheetdomains[1]->edges[3]->joint2 = s.sheetdomains[1]->edges[3]->joint1;
  s.surface_domain(2);
  ASSERT_EQ(pauses_.messages.size(), 1u);
  EXPECT_EQ(pauses_.messages[0],
            "Can't Align Edge 3 in Layer 1\n(1,1) to (0,1)\nClick 'Domain' to examine boundaries.");
}

// Region-list check of the 3-D build.
TEST_F(LayeredDomain, IllegalRegionNumber) {
  build(box("EXTRUSION z = 0, 1"));
  LVector list;
  list.push(1);
  EXPECT_TRUE(spec().test_reglist(t(), list, "Joint", 3, TextLoc()));
  list.push(7);
  list[1] = 0;
  int category = 0;
  EXPECT_EQ(raised([&] { spec().test_reglist(t(), list, "Edge", 4, TextLoc()); }, &category),
            "Edge 4 has referenced an illegal Region number.\nThis may indicate improper overlaying "
            "of regions.");
  EXPECT_EQ(category, RTException::stop_parse);
}

// The matching operations between neighbouring surfaces.
TEST_F(LayeredDomain, MatchingBetweenSurfaces) {
  parse_ok(box("EXTRUSION z = 0, 1"));
  DomainSpec& s = spec();
  s.limits.fuzz = 1e-6;
  Domain a(pd().handle, nullptr), b(pd().handle, nullptr);
  // a: 1 (0,0) 2 (1,0) 3 (1,1); b: 1 (1,0) 2 (0,0) 3 (1,1)
  joint_at(a, 0, 0);
  joint_at(a, 1, 0);
  joint_at(a, 1, 1);
  joint_at(b, 1, 0);
  joint_at(b, 0, 0);
  joint_at(b, 1, 1);
  EXPECT_EQ(s.match_joint(b.joints, *a.joints[1]), 2);
  EXPECT_EQ(s.match_joint(b.joints, *a.joints[3]), 3);
  const int32_t ea = a.edges.new_edge(1, 2, "");  // (0,0) -> (1,0)
  b.edges.new_edge(1, 3, "");                      // (1,0) -> (1,1)
  b.edges.new_edge(1, 2, "");                      // (1,0) -> (0,0): reversed
  b.edges.new_edge(2, 1, "");                      // (0,0) -> (1,0)
  EXPECT_EQ(s.match_edge(b.edges, b.joints, *a.edges[ea], a.joints), 3) << "same way only";
  b.edges[3]->joint2 = 3;
  EXPECT_EQ(s.match_edge(b.edges, b.joints, *a.edges[ea], a.joints), 0);

  // Axial: the plane position is the input triple, whatever the position.
  s.axial = 'y';
  a.joints[1]->pos[0] = 5;
  EXPECT_EQ(s.match_joint(b.joints, *a.joints[1]), 2);
  a.joints[1]->input[1] = 1;
  EXPECT_EQ(s.match_joint(b.joints, *a.joints[1]), 0);
  s.axial = 0;

  a.regions.add_region(includereg, 4, 1);
  a.regions.add_region(includereg, 2, 1);
  b.regions.add_region(includereg, 2, 1);
  EXPECT_EQ(DomainSpec::match_region(a.regions, *b.regions[1]), 2);
  b.regions[1]->base = 3;
  EXPECT_EQ(DomainSpec::match_region(a.regions, *b.regions[1]), 0);

  struct Case {
    const char* what;
    int32_t bottom_merge, top_merge;
    int32_t c, d;
    bool same;
  } cases[] = {
      {"both merged into one edge", 7, 7, 2, 1, true},
      {"different targets", 7, 8, 2, 1, false},
      {"bottom target 0", 0, 0, 2, 1, false},
      {"top edge missing", 7, 7, 1, 2, false},
  };
  Domain bottom(pd().handle, nullptr), top(pd().handle, nullptr);
  for (Domain* d : {&bottom, &top}) {
    joint_at(*d, 0, 0);
    joint_at(*d, 1, 0);
  }
  bottom.edges.new_edge(1, 2, "");
  top.edges.new_edge(2, 1, "");
  for (const Case& c : cases) {
    bottom.edges[1]->merge = c.bottom_merge;
    top.edges[1]->merge = c.top_merge;
    EXPECT_EQ(DomainSpec::same_edge(bottom, 1, 2, top, c.c, c.d), c.same) << c.what;
  }
  EXPECT_FALSE(DomainSpec::same_edge(bottom, 2, 1, top, 2, 1)) << "bottom edge missing";
}

// An axial extrusion: the rotation's surfaces are angles; the 3-D joints
// lie on the turned section, and a periodic rotation pairs the last
// surface with the first by turning it back about the axis.
TEST_F(LayeredDomain, AxialExtrusion) {
  build(
      "COORDINATES YCYLINDER3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
      "PERIODIC ROTATION phi = 0, 45, 90\n"
      "BOUNDARIES\n  REGION 1 START(0.1,0) LINE TO (0.1,0.05) TO (0.2,0.05) TO (0.2,0) TO CLOSE\n"
      "END");
  EXPECT_EQ(counts(), "12 joints 20 edges (8 vertical) 3 patches 8 walls 2 bricks");
  for (int32_t j = 1; j <= t().joints.count; ++j) {
    const Joint& jt = *t().joints[j];
    EXPECT_NEAR(std::hypot(jt.pos[0], jt.pos[2]), jt.input[0], 1e-9) << j;
    EXPECT_NEAR(jt.pos[1], jt.input[1], 1e-12) << j;
  }
  const int32_t top = spec().sheetfacemap[3][1];
  EXPECT_EQ(t().faces[1]->pimage, top);
  EXPECT_NE(t().faces[top]->pimage, top) << "not its own image";
  for (int32_t e = 1; e <= 4; ++e) EXPECT_EQ(t().edges[e]->pimage, spec().sheetedgemap[3][e]) << e;
  for (int32_t j = 1; j <= 4; ++j)
    EXPECT_EQ(t().joints[j]->pimage, spec().sheetjointmap[3][j]) << j;
  EXPECT_TRUE(pauses_.messages.empty());
}

// The controls each surface domain takes: a surface region over a void
// brick on both sides is void and does not count, one between a void and
// an include brick counts; a surface whose bricks are all void needs no
// mesh. The region's own control and the global one reach every counted
// surface region.
TEST_F(LayeredDomain, SurfaceControlsAndVoidRegions) {
  const char* hole =
      "  REGION 2 LAYER 1 VOID START(0.25,0.25) LINE TO (0.75,0.25) TO (0.75,0.75) TO "
      "(0.25,0.75) TO CLOSE\n";
  build(std::string("COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS MESH_SPACING = 0.3\n"
                    "EQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1, 2\nBOUNDARIES\n  REGION 1 "
                    "MESH_SPACING = 0.2\n  ") +
        kSquare + hole + "END");
  const struct {
    int32_t surface, counted;
    int32_t void_regions;  // surface regions made void
  } cases[] = {{1, 1, 1}, {2, 2, 0}, {3, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.surface);
    EXPECT_EQ(spec().surface_density(c.surface), c.counted);
    const Domain& d = *spec().sheetdomains[c.surface];
    EXPECT_EQ(d.limits.box.z1, spec().limits.box.z1);
    int32_t voids = 0;
    for (int32_t r = 1; r <= d.regions.count; ++r) {
      if (d.regions[r]->kind == voidreg) {
        ++voids;
        continue;
      }
      const NVector& sp = d.regions[r]->spaces;
      EXPECT_GT(sp.find(spec().mesh_control), 0) << "the global control, region " << r;
      if (d.regions[r]->base == 1) {
        EXPECT_EQ(sp.size(), 2) << "the global control and region 1's, each once";
      }
    }
    EXPECT_EQ(voids, c.void_regions);
  }

  TearDown();
  SetUp();
  build(std::string(kHead) + "EXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1 LAYER 1 VOID " + kSquare +
        "END");
  EXPECT_EQ(spec().surface_density(1), 0);
  EXPECT_EQ(spec().surface_density(2), 0);
}

// Mixing the tables of surfaces 1 and 2: every pair of live edges limits
// each other at the growth rate, and an aligned pair is held to the other's
// finest spacing both ways. Edges with empty tables (not built) neither
// limit nor are limited.
TEST_F(LayeredDomain, MixingEdgeTablesOfNeighbouringSurfaces) {
  auto table = [](Edge& e, double z, double spacing) {
    e.feature_points.resize(0, -1);
    e.feature_spacings.resize(0, -1);
    e.feature_distances.resize(0, -1);
    for (int i = 0; i <= 10; ++i) {
      e.feature_points.push(DPoint3{0.1 * i, 0, z});
      e.feature_distances.push(0.1 * i);
      // The finest spacing in the middle, so the minimum is not an end.
      e.feature_spacings.push(i == 5 ? 0.5 * spacing : spacing);
    }
  };
  const struct {
    bool aligned;
    double grow;
    double top_max, bottom_max;
  } cases[] = {
      // Apart by 1 at growth 1.3: the coarse table stays.
      {false, 1.3, 0.3, 0.1},
      // Aligned: each at most the other's smallest sample.
      {true, 1.3, 0.05, 0.05},
      // Growth 0 over every pair: one pass each way only.
      {false, 0, 0.05, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aligned << " " << c.grow);
    TearDown();
    SetUp();
    build(box("EXTRUSION z = 0, 1"));
    pd().grow2d = c.grow;
    Edge& a = *spec().sheetdomains[1]->edges[1];
    Edge& b = *spec().sheetdomains[2]->edges[1];
    table(a, 0, 0.1);
    table(b, 1, 0.3);
    b.aligned_below = c.aligned ? 1 : 0;
    EXPECT_EQ(spec().mix_edge_scale(1), 0);
    double amin = 1e300, bmin = 1e300, amax = 0, bmax = 0;
    for (int32_t i = 1; i <= 11; ++i) {
      amin = std::fmin(amin, a.feature_spacings[i]);
      bmin = std::fmin(bmin, b.feature_spacings[i]);
      amax = std::fmax(amax, a.feature_spacings[i]);
      bmax = std::fmax(bmax, b.feature_spacings[i]);
    }
    EXPECT_NEAR(bmax, c.top_max, 1e-12);
    EXPECT_NEAR(amax, c.bottom_max, 1e-12);
    if (c.aligned) {
      EXPECT_LE(amax, bmin);
      EXPECT_LE(bmax, amin);
    }
    EXPECT_EQ(spec().sheetdomains[1]->edges[2]->feature_spacings.size(), 0);
  }
  EXPECT_EQ(spec().mix_edge_scale(2), 0) << "no surface above the top";
}

}  // namespace
