// Periodic boundaries on small domains: transforms from the map, joint,
// edge and face pairing, the order that puts images after masters, the
// error texts, and the spacing exchange across paired edges.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/tests/geometry_fixtures.h"

namespace {

// A unit square [0,1]^2 whose left edge (joints 1, 4) maps to the right
// edge (joints 2, 3) under x + 1 (definition 1).
struct PeriodicSquare {
  Domain d{nullptr, nullptr};
  int32_t bottom, right, top, left;
  PeriodicSquare() {
    d.dimension = 2;
    // The tests address these joints by number, so the order of creation matters: 1 is (0,0), 2 is
    // (1,0), 3 is (1,1) and 4 is (0,1).
    const int32_t a = joint_at(d, 0, 0), b = joint_at(d, 1, 0), c = joint_at(d, 1, 1),
                  e = joint_at(d, 0, 1);
    d.limits.extend_xyz(0, 0, 0);
    d.limits.extend_xyz(1, 1, 0);
    d.limits.adjust_fuzz();
    // The edges run round the square in one direction, so right goes up from (1,0) to (1,1) while
    // left goes down from (0,1) to (0,0). The periodic pair is therefore traversed in opposite
    // senses, which the loop signs and spacing tables below depend on.
    bottom = d.edges.make_line_edge(a, b, d.limits, nullptr);
    right = d.edges.make_line_edge(b, c, d.limits, nullptr);
    top = d.edges.make_line_edge(c, e, d.limits, nullptr);
    left = d.edges.make_line_edge(e, a, d.limits, nullptr);
    // Definition 1 must exist before transforms() fills in its forward and backward matrices.
    d.periodics.one_more();
    // Just the master side is marked, both end joints as well as the edge. The right side gets no
    // mark, since pairing has to find it by position.
    d.joints[a]->add_periodic_image(1);
    d.joints[e]->add_periodic_image(1);
    d.edges[left]->add_periodic_image(1);
    transforms([](const DPoint3& p, DPoint3& q) { q = {p.x + 1, p.y, p.z}; });
  }
  template <class F>
  void transforms(F f) {
    // The matrices are derived from this point map, so calling transforms() again with another map
    // replaces the shift set up by the constructor.
    d.get_periodic_transforms(2, [f](int32_t, const DPoint3& p, DPoint3& q) {
      f(p, q);
      return 2;
    });
  }
};

}  // namespace

// Domain::get_periodic_transforms
TEST(DomainPeriodic, TransformsFromTheMap) {
  PeriodicSquare s;
  const DTransform& t = s.d.periodics[1]->forward;
  EXPECT_EQ(t.m[0][0], 1);
  EXPECT_EQ(t.m[1][1], 1);
  // Column 3 holds the translation: x' = 1*x + 1 forward, hence -1 in the backward matrix.
  EXPECT_EQ(t.m[0][3], 1);
  EXPECT_EQ(s.d.periodics[1]->backward.m[0][3], -1);
  int cat = 0;
  // This map sends (0,y) and (1,y) to the same point, so it has no inverse.
  EXPECT_EQ(
      raised([&] { s.transforms([](const DPoint3& p, DPoint3& q) {
                     q = {0, p.y, 0};
                   }); }, &cat),
      "Periodic Boundary Transformation is Singular\nTransformations must be invertible");
  EXPECT_EQ(cat, 100);
}

// Domain::periodic_edges
TEST(DomainPeriodic, EdgesPairWithTheirImages) {
  PeriodicSquare s;
  s.d.periodic_edges();
  const Periodic& p = *s.d.periodics[1];
  // Joint 1 at (0,0) goes to joint 2 at (1,0), and joint 4 at (0,1) to joint 3 at (1,1).
  EXPECT_EQ(p.joint_pairs.count, 2);
  EXPECT_EQ(p.joint_pairs.find_second(1), 2);
  EXPECT_EQ(p.joint_pairs.find_second(4), 3);
  EXPECT_EQ(p.edge_pairs.find_second(s.left), s.right);
  const Edge& image = *s.d.edges[s.right];
  EXPECT_EQ(image.pimage, s.left);
  EXPECT_EQ(image.pimage_map, 1);
  EXPECT_NE(image.flags & edge_periodic, 0u);
  const NVector& jo = s.d.periodics.joint_order;
  ASSERT_EQ(jo.size(), 4);
  EXPECT_EQ(jo[1], 1);
  EXPECT_EQ(jo[2], 4);
  EXPECT_EQ(s.d.joints[2]->pimage, 1);
  // Bottom and top take no part in a pair and stay out of the order; the master comes first and
  // its image second.
  ASSERT_EQ(s.d.periodics.edge_order.size(), 2);
  EXPECT_EQ(s.d.periodics.edge_order[2], s.right);
  // pairing runs again with the same result
  s.d.periodic_edges();
  EXPECT_EQ(p.edge_pairs.count, 1);
  const std::string line = capture([&](FILE* f) { s.d.edges[s.left]->print_edge(f, s.d); });
  EXPECT_NE(line.find(" pmaster->2(#1)"), std::string::npos) << line;
}

// Domain::periodic_joints: chains and the strict match
TEST(DomainPeriodic, ChainedImagesFollowTheirMasters) {
  Domain d(nullptr, nullptr);
  d.dimension = 2;
  for (int i = 0; i < 3; ++i) joint_at(d, i, 0);
  // No limits are extended here, so the matching tolerance is set by hand.
  d.limits.fuzz = 1e-6;
  d.periodics.one_more();
  d.periodics.one_more();
  // The definition number is ignored, which gives both definitions the same shift of x + 1.
  d.get_periodic_transforms(2, [](int32_t, const DPoint3& p, DPoint3& q) {
    q = {p.x + 1, p.y, p.z};
    return 2;
  });
  d.joints[1]->add_periodic_image(1);
  // Joint 2 is now the image of joint 1 and also the master of joint 3, so the order has to follow
  // the chain.
  d.joints[2]->add_periodic_image(2);
  d.periodic_joints();
  const NVector& order = d.periodics.joint_order;
  ASSERT_EQ(order.size(), 3);
  EXPECT_EQ(order[1], 1);
  EXPECT_EQ(order[2], 2);
  EXPECT_EQ(order[3], 3);
  // The link names the direct master, joint 2 through definition 2, and not joint 1 at the head of
  // the chain.
  EXPECT_EQ(d.joints[3]->pimage, 2);
  EXPECT_EQ(d.joints[3]->pimage_map, 2);
  EXPECT_EQ(d.joints[2]->pimage, 1);

  // Joint 2 at x = 1 now maps to 2.000001, one tolerance away from joint 3, which already counts
  // as no match. The message prints the rounded coordinate 2.
  d.periodics[2]->forward.m[0][3] = 1 + 1e-6;  // the image lies exactly at the fuzz
  EXPECT_EQ(raised([&] { d.periodic_joints(); }), "No Matching Periodic point (1,0,0)=>(2,0,0)");
}

// Domain::periodic_edges: the mismatch errors
TEST(DomainPeriodic, MismatchErrors) {
  {
    PeriodicSquare s;  // an interior image
    // Nonzero regions on both sides make the edge interior.
    s.d.edges[s.right]->left = 1;
    s.d.edges[s.right]->right = 2;
    EXPECT_EQ(raised([&] { s.d.periodic_edges(); }), "Periodic Image is an interior edge.");
    s.d.zperiodic = 1;
    EXPECT_NO_THROW(s.d.periodic_edges()) << "allowed in a z-periodic domain";
  }
  {
    PeriodicSquare s;  // the image is an arc, the master a line
    s.d.edges[s.right]->shape = edge_arc;
    EXPECT_EQ(raised([&] { s.d.periodic_edges(); }),
              "Periodic Boundaries Don't Match\nNo Matching Periodic Boundary.");
  }
  {
    PeriodicSquare s;  // arcs whose centres do not map onto each other
    Edge& l = *s.d.edges[s.left];
    Edge& r = *s.d.edges[s.right];
    // Both edges become arcs so that the shapes agree and the centres decide the outcome.
    l.shape = r.shape = edge_arc;
    // The master's centre maps from x = -1 to 0, while the image's centre is at 2.5.
    l.arc.cx = -1;
    l.arc.cy = 0.5;
    r.arc.cx = 2.5;
    r.arc.cy = 0.5;
    EXPECT_EQ(
        raised([&] { s.d.periodic_edges(); }),
        "Periodic Arc Centers Don't Match\nClick 'Controls|Domain Review' to examine domain.");
  }
  {
    PeriodicSquare s;  // an edge whose second joint has no image
    // Left runs from joint 4 to joint 1, so its first end still has an image and the lookup fails
    // at the second.
    s.d.joints[1]->maps[0] = 0;
    s.d.joints[4]->maps[0] = 1;
    const std::string m = raised([&] { s.d.periodic_edges(); });
    EXPECT_EQ(m.rfind("Periodic Boundaries Don't Match\nNo Periodic Image of point", 0), 0u) << m;
  }
}

// Domain::periodic_faces
TEST(DomainPeriodic, FacesMatchLoopByLoop) {
  PeriodicSquare s;
  auto loop_of = [&](std::initializer_list<int32_t> es) {
    const int32_t l = s.d.loops.new_loop();
    for (int32_t e : es) s.d.loops.add_edge(l, e);
    return l;
  };
  const int32_t f1 = s.d.faces.add_face(face_sidewall), f2 = s.d.faces.add_face(face_sidewall);
  s.d.faces[f1]->loops.push(loop_of({s.left}));
  // Shifted by one, left still runs downward, but right runs upward; the negative number traverses
  // it backward so that the loops agree.
  s.d.faces[f2]->loops.push(loop_of({-s.right}));
  // This is the number of the periodic definition, not of a face.
  s.d.faces[f1]->pmaster = 1;
  s.d.periodic_faces();
  EXPECT_EQ(s.d.periodics[1]->face_pairs.find_second(f1), f2);
  EXPECT_EQ(s.d.faces[f2]->pimage, f1);
  EXPECT_EQ(s.d.faces[f2]->pimage_map, 1);

  // The first face now has two loops against one in the second, so they no longer match.
  s.d.faces[f1]->loops.push(loop_of({s.bottom}));
  EXPECT_EQ(raised([&] { s.d.periodic_faces(); }),
            "Periodic Boundaries Don't Match\nNo Matching Face.\nClick 'Controls|Domain Review' to "
            "examine domain.");
}

// Domain::mix_periodics
TEST(DomainPeriodic, MixingEvensOutTheSpacing) {
  PeriodicSquare s;
  // The pairs must exist before mix_periodics() can exchange spacings across them.
  s.d.periodic_edges();
  auto table = [&](int32_t k, double x, std::initializer_list<double> spacings) {
    Edge& e = *s.d.edges[k];
    // Samples are spread evenly from the first joint to the second, so at least two spacings are
    // needed to avoid dividing by zero.
    double y = e.jy(1), dy = (e.jy(2) - e.jy(1)) / (spacings.size() - 1), dist = 0;
    for (double sp : spacings) {
      e.feature_points.push(DPoint3{x, y, 0});
      e.feature_distances.push(dist);
      e.feature_spacings.push(sp);
      y += dy;
      // The distance grows along the edge even when y falls, as it does on left.
      dist += std::fabs(dy);
    }
  };
  table(s.left, 0, {0.1, 0.5});   // runs from (0, 1) down to (0, 0)
  table(s.right, 1, {0.4, 0.2});  // from (1, 0) up to (1, 1)
  // The tables run in opposite directions, so sample 1 of left faces sample 2 of right. Each
  // sample ends up with the smaller of the two facing values.
  s.d.mix_periodics();
  const Edge& l = *s.d.edges[s.left];
  const Edge& r = *s.d.edges[s.right];
  // left (0,1) asks 0.1, right at (1,1) gives 0.2: left keeps 0.1
  EXPECT_DOUBLE_EQ(l.feature_spacings[1], 0.1);
  // left (0,0) asks 0.5, right at (1,0) gives 0.4
  EXPECT_DOUBLE_EQ(l.feature_spacings[2], 0.4);
  // right (1,1) asks 0.2, left at (0,1) gives 0.1
  EXPECT_DOUBLE_EQ(r.feature_spacings[2], 0.1);
  EXPECT_DOUBLE_EQ(r.feature_spacings[1], 0.4);

  Edge& bare = *s.d.edges[s.right];
  // The three arrays describe the same samples and are emptied together.
  bare.feature_points.resize(0, -1);
  bare.feature_distances.resize(0, -1);
  bare.feature_spacings.resize(0, -1);
  s.d.mix_periodics();
  EXPECT_DOUBLE_EQ(l.feature_spacings[2], 0.4) << "an empty partner table sets no limit";
}
