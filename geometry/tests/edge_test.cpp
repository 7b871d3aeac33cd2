// Edges of small domains: constructors that never duplicate, copies and
// splits, periodic slots, feature tables, prints, the arc constructions
// with their errors, and the geometric queries of each shape.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/root_list.h"
#include "geometry/tests/geometry_fixtures.h"

namespace {

// Exercises the edge records of a small geometry domain. The tests build a fresh Domain, add
// joints with joint_at, and pass the joint numbers to d.edges, which returns a signed edge number:
// positive for the direction asked, negative when the same curve is already stored the other way
// round. Joints, edges and the lists inside them count from 1, so a joint number of 0 stands for
// no joint. Several tests then write straight into the stored records to reach states the
// constructors do not produce, such as a dead edge or a foreign shape. Raised errors are caught by
// raised or raises, which compare message and category.
const double kPi = M_PI;

// Three joints on the unit circle at 0, 90 and 180 degrees. They are added in that order to an
// empty domain, so they become joints 1, 2 and 3, which the printed "Joints(1 2)" below depends
// on.
struct ArcDomain {
  Domain d{nullptr, nullptr};
  int32_t a, b, c;
  ArcDomain() {
    a = joint_at(d, 1, 0);
    b = joint_at(d, 0, 1);
    c = joint_at(d, -1, 0);
  }
  // Makes an arc of kind 1, defined by its two end joints and a centre. The third joint and the
  // radius are passed as 0 because this kind takes its shape from the centre alone.
  int32_t centre_arc(int32_t from, int32_t to, double cx, double cy, double tilt = 0) {
    const double centre[2] = {cx, cy};
    return d.edges.make_arc_edge(from, to, 0, 1, centre, 0, tilt, d.limits, TextLoc(), nullptr);
  }
};

}  // namespace

// EdgeList::make_line_edge
TEST(EdgeList, LinesAreNeverDuplicated) {
  Domain d(nullptr, nullptr);
  const int32_t a = joint_at(d, 0, 0), b = joint_at(d, 3, 4);
  // The first call creates edge 1. The second finds it, returns the same number and appends its
  // own name, while the reversed call returns -1, so a caller must keep the sign to know which way
  // the edge runs.
  EXPECT_EQ(d.edges.make_line_edge(a, b, d.limits, "outer"), 1);
  EXPECT_EQ(d.edges.make_line_edge(a, b, d.limits, "inner"), 1);
  EXPECT_EQ(d.edges.make_line_edge(b, a, d.limits, nullptr), -1);
  // Clearing the live flag leaves the record in the list, so a later request for the same line
  // gets this number back and the count stays at 1.
  d.edges[1]->flags &= ~edge_live;
  EXPECT_EQ(d.edges.make_line_edge(b, a, d.limits, nullptr), -1) << "dead edges are searched too";
  const Edge& e = *d.edges[1];
  EXPECT_EQ(d.edges.count, 1);
  EXPECT_EQ(e.names.length(), 2);
  EXPECT_STREQ(e.names[2].c_str(), "inner");
  EXPECT_DOUBLE_EQ(e.length, 5);
  // The shortest-segment limit is lowered by the new edge: from (0, 0) to (3, 4) the length is 5.
  EXPECT_DOUBLE_EQ(d.limits.shortseg, 5);
  // direction (-ny, nx) runs from a to b
  EXPECT_DOUBLE_EQ(-e.line[1], 0.6);
  // The line stores its unit normal first: the direction is (3/5, 4/5) = (-ny, nx), which gives nx
  // = 0.8 and ny = -0.6.
  EXPECT_DOUBLE_EQ(e.line[0], 0.8);
  EXPECT_DOUBLE_EQ(e.box.x1, 3);
}

// Edge::add_periodic_image
TEST(Edge, TwoPeriodicSlotsThenAParseError) {
  Domain d(nullptr, nullptr);
  Edge& e =
      *d.edges[d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 1, 0), d.limits, nullptr)];
  // Image number 0 means no image, so it must neither take a slot nor set the periodic flag.
  e.add_periodic_image(0);
  EXPECT_EQ(e.flags & edge_periodic, 0u);
  e.add_periodic_image(2);
  // Repeating an image takes no second slot. If it did, 3 would find both slots full and raise
  // here instead of landing in maps[1].
  e.add_periodic_image(2);
  e.add_periodic_image(3);
  EXPECT_EQ(e.maps[0], 2);
  EXPECT_EQ(e.maps[1], 3);
  EXPECT_NE(e.flags & edge_periodic, 0u);
  int cat = 0;
  EXPECT_EQ(raised([&] { e.add_periodic_image(4); }, &cat), "Too Many Periodic Images");
  EXPECT_EQ(cat, 100);
}

// EdgeList::copy_edge, split, joinings
TEST(EdgeList, CopiesAndSplitsKeepTheirCurve) {
  ArcDomain t;
  const int32_t k = t.centre_arc(t.a, t.c, 0, 0);  // the shorter way: sweep +pi
  Edge& arc = *t.d.edges[k];
  ASSERT_EQ(arc.shape, edge_arc);
  EXPECT_NEAR(arc.length, kPi, 1e-12);
  arc.layer = 3;
  arc.sheet = 2;
  arc.loops.push(7);
  arc.feature_spacings.push(0.1);
  // A copy keeps the sheet and the arc geometry but starts with layer 0, no loops and no feature
  // table, since those describe how the original is used in its own place.
  const int32_t c = t.d.edges.copy_edge(arc);
  const Edge& copy = *t.d.edges[c];
  EXPECT_EQ(copy.layer, 0);
  EXPECT_EQ(copy.sheet, 2);
  EXPECT_EQ(copy.loops.size(), 0);
  EXPECT_EQ(copy.feature_spacings.size(), 0);
  EXPECT_EQ(copy.arc.r1, 1);

  // The new edge n takes the part from joint1 to the cut, and k keeps its number for the part from
  // the cut to the old end. Here the sweep of pi becomes two of pi/2. The new edge also inherits
  // the loops list, so both halves still belong to the loop.
  const int32_t n = t.d.edges.split(k, t.b, t.d.limits);
  const Edge& first = *t.d.edges[n];
  const Edge& rest = *t.d.edges[k];
  EXPECT_EQ(first.joint1, t.a);
  EXPECT_EQ(first.joint2, t.b);
  EXPECT_EQ(rest.joint1, t.b);
  EXPECT_EQ(first.loops.size(), 1);
  EXPECT_NEAR(first.length + rest.length, kPi, 1e-12);
  EXPECT_NEAR(first.arc.sweep, kPi / 2, 1e-12);
  EXPECT_EQ(first.arc.cx, 0);
  EXPECT_NEAR(first.box.y1, 1, 1e-12);
  EXPECT_NEAR(rest.box.x0, -1, 1e-12);
  EXPECT_NEAR(rest.box.x1, 0, 1e-12) << "the remaining piece's box follows its new joints";

  // Fills in the edge list of the joints. Joint b has just the two halves, k before n; the copy
  // made earlier runs from a to c and does not end at b.
  t.d.edges.joinings();
  const Joint& jb = *t.d.joints[t.b];
  ASSERT_EQ(jb.edges.size(), 2);
  EXPECT_EQ(jb.edges[1], k);
  EXPECT_EQ(jb.edges[2], n);
}

// EdgeList::split of curves that cannot be cut
TEST(EdgeList, SplineAndImplicitEdgesRefuseToSplit) {
  Domain d(nullptr, nullptr);
  const int32_t a = joint_at(d, 0, 0), b = joint_at(d, 2, 0), m = joint_at(d, 1, 0);
  const int32_t k = d.edges.make_line_edge(a, b, d.limits, nullptr);
  // Overwriting the shape tag of a plain line is enough, because split chooses its refusal from
  // the tag before it needs any spline data.
  d.edges[k]->shape = edge_cubic;
  EXPECT_EQ(raised([&] { d.edges.split(k, m, d.limits); }),
            "Illegal Intersection with Spline Edge");
  d.edges[k]->shape = edge_implicit;
  EXPECT_EQ(raised([&] { d.edges.split(k, m, d.limits); }),
            "Illegal Intersection with Implicit Edge");
}

// Edge::feature_spacing, feature_at_point
TEST(Edge, FeatureTableLookups) {
  Domain d(nullptr, nullptr);
  Edge& e =
      *d.edges[d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 10, 0), d.limits, nullptr)];
  EXPECT_EQ(e.feature_spacing(3, 7.5), 7.5) << "an empty table sets no limit";
  DPoint3 q{9, 9, 9};
  // With an empty table the default spacing is handed back and q is left as it was, so a caller
  // cannot rely on q being set.
  EXPECT_EQ(e.feature_at_point(DPoint2{3, 0}, q, 7.5), 7.5);
  EXPECT_EQ(q.x, 9);
  // Distances, spacings and points are parallel lists, and entry i of each describes the same
  // table point, so they have to be pushed together.
  e.feature_distances.push(0);
  e.feature_spacings.push(1);
  e.feature_points.push(DPoint3{0, 0, 0});
  EXPECT_EQ(e.feature_spacing(5), 1) << "one point";
  e.feature_distances.push(10);
  e.feature_spacings.push(3);
  e.feature_points.push(DPoint3{10, 0, 0});
  // Spacing is interpolated linearly in distance: half way between 0 and 10 it is 1 + 0.5 * (3 -
  // 1) = 2.
  EXPECT_DOUBLE_EQ(e.feature_spacing(5), 2);
  EXPECT_EQ(e.feature_spacing(12), 3) << "beyond the last distance";
  // The point variant finds the distance first and also returns the matching point in q: 2.5 of 10
  // gives 1 + 0.25 * 2 = 1.5.
  EXPECT_DOUBLE_EQ(e.feature_at_point(DPoint2{2.5, 0}, q), 1.5);
  EXPECT_DOUBLE_EQ(q.x, 2.5);
  const std::string table = capture([&](FILE* f) { e.show_featuretable(f); });
  EXPECT_EQ(table.substr(0, 34), "EDGE 1 FEATURE TABLE (2 points):\n ");
  EXPECT_NE(table.find("  S="), std::string::npos);
}

// Edge::print_edge
TEST(Edge, PrintShowsStateShapeAndLists) {
  ArcDomain t;
  t.d.dimension = 2;
  const int32_t line = t.d.edges.make_line_edge(t.a, t.b, t.d.limits, "rim");
  t.d.edges[line]->regions.push(1);
  const std::string s = capture([&](FILE* f) { t.d.edges[line]->print_edge(f, t.d); });
  EXPECT_EQ(s.substr(0, 41), "2D Edge    1 Joints(1 2) BCSET=0  type=li");
  EXPECT_NE(s.find(" base=(1) length="), std::string::npos);
  EXPECT_NE(s.find(" interior name=\"rim\"\n              Regions=(1 ) Faces=()"),
            std::string::npos)
      << s;
  // Joins the same joints as the line above yet becomes an edge of its own, because a line and an
  // arc do not count as duplicates.
  const int32_t arc = t.centre_arc(t.a, t.b, 0, 0);
  t.d.edges[arc]->flags &= ~edge_live;
  const std::string a = capture([&](FILE* f) { t.d.edges[arc]->print_edge(f, t.d); });
  EXPECT_NE(a.find("*DEAD* BCSET=0  type=arc "), std::string::npos);
  EXPECT_NE(a.find(" curve"), std::string::npos);
  EXPECT_NE(a.find(" Center=(0,0,0) rad=(1,1,0) ang=0 dang=1.5708 no tilt \n"), std::string::npos)
      << a;
}

// EdgeList::make_arc_edge: constructions and their errors
TEST(EdgeList, ArcConstructions) {
  {
    ArcDomain t;  // three points on the unit circle
    // Kind 0 takes a third joint on the curve instead of a centre. The circle through (1, 0), (0,
    // 1) and (-1, 0) has its centre at the origin and radius 1.
    const int32_t k =
        t.d.edges.make_arc_edge(t.a, t.b, t.c, 0, nullptr, 0, 0, t.d.limits, TextLoc(), nullptr);
    const Edge& e = *t.d.edges[k];
    EXPECT_NEAR(e.arc.cx, 0, 1e-12);
    EXPECT_NEAR(e.arc.cy, 0, 1e-12);
    EXPECT_NEAR(e.arc.r1, 1, 1e-12);
    EXPECT_NEAR(e.arc.sweep, kPi / 2, 1e-12);
    // within 1% of the smaller of radius and chord: the same arc
    EXPECT_EQ(t.centre_arc(t.b, t.a, 0.001, 0), -k);
    EXPECT_EQ(t.d.edges.count, 1);
    EXPECT_NEAR(t.d.limits.box.y1, 1, 1e-12) << "the bounds take the arc's box";
  }
  {
    ArcDomain t;
    const int32_t k = t.centre_arc(t.a, t.c, 0, 0);
    EXPECT_NEAR(t.d.edges[k]->arc.sweep, kPi, 1e-12) << "opposite joints: the plain difference";
    EXPECT_NE(t.centre_arc(t.a, t.c, 0, 0.05), k) << "1% off or more: a second arc";
  }
  {
    Domain d(nullptr, nullptr);  // ellipse about the origin through (2, 0) and (0, 1)
    const int32_t a = joint_at(d, 2, 0), b = joint_at(d, 0, 1);
    const double c[2] = {0, 0};
    // The axes follow from the two joints: 2^2 / r1^2 = 1 gives r1 = 2, and 1 / r2^2 = 1 gives r2
    // = 1. Unequal radii change the shape tag from edge_arc to edge_erc.
    const Edge& e =
        *d.edges[d.edges.make_arc_edge(a, b, 0, 1, c, 0, 0, d.limits, TextLoc(), nullptr)];
    EXPECT_EQ(e.shape, edge_erc);
    EXPECT_NEAR(e.arc.r1, 2, 1e-12);
    EXPECT_NEAR(e.arc.r2, 1, 1e-12);
    EXPECT_NEAR(e.length, 2.4221, 2e-3) << "a quarter of the ellipse's perimeter";
  }
  {
    Domain d(nullptr, nullptr);  // R = -1 from (1, 0) to (0, 1): centre (1, 1), clockwise
    const int32_t a = joint_at(d, 1, 0), b = joint_at(d, 0, 1);
    // Kind 2 takes a radius. Two circles of radius 1 pass through these joints, centred at (0, 0)
    // and (1, 1), and the negative sign picks the second. Seen from there the arc turns from -90
    // to -180 degrees, hence the negative sweep.
    const Edge& e =
        *d.edges[d.edges.make_arc_edge(a, b, 0, 2, nullptr, -1, 0, d.limits, TextLoc(), nullptr)];
    EXPECT_NEAR(e.arc.cx, 1, 1e-12);
    EXPECT_NEAR(e.arc.cy, 1, 1e-12);
    EXPECT_LT(e.arc.sweep, 0);
  }
  {
    Domain d(nullptr, nullptr);  // by angle: the end joint is made
    const int32_t a = joint_at(d, 1, 0);
    const double c[2] = {0, 0};
    // Kind 3 takes a centre and an angle, passed in the argument that holds the tilt for the other
    // kinds. The end joint is given as 0 and is created by turning (1, 0) through pi/2, which puts
    // joint 2 at (0, 1).
    const int32_t k =
        d.edges.make_arc_edge(a, 0, 0, 3, c, 0, kPi / 2, d.limits, TextLoc(), nullptr);
    const Edge& e = *d.edges[k];
    EXPECT_EQ(d.joints.count, 2);
    EXPECT_EQ(e.joint2, 2);
    EXPECT_NEAR(d.joints[2]->pos[1], 1, 1e-12);
    EXPECT_NEAR(e.length, kPi / 2, 1e-12);
  }

  // Definitions with no usable arc. With u = 1/r1^2 and v = 1/r2^2, "no ellipse" needs u = 1 and
  // 4u + 0.25v = 1, so v = -12, which no real radius gives. "Equal offsets" has the same y twice,
  // which forces u = 0 and leaves no finite r1. "Radius too small" asks for a chord of 2.2 on a
  // circle of diameter 2.
  struct Bad {
    const char* what;
    double a[2], b[2], e[2];
    int kind;
    double centre[2], radius;
    const char* message;
    int category;
  } bad[] = {
      {"collinear",
       {0, 0},
       {2, 0},
       {1, 0},
       0,
       {0, 0},
       0,
       "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)",
       100},
      {"no ellipse",
       {1, 0},
       {-2, 0.5},
       {0, 0},
       1,
       {0, 0},
       0,
       "Bad Arc. No ellipse passes through the given points.",
       100},
      {"equal offsets",
       {1, 0.5},
       {-2, 0.5},
       {0, 0},
       1,
       {0, 0},
       0,
       "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)",
       100},
      {"radius too small",
       {0, 0},
       {2.2, 0},
       {0, 0},
       2,
       {0, 0},
       1,
       // A script error: the user's geometry, not a fault of the program.
       "Radius too small for distance.",
       100},
      {"zero radius", {0, 0}, {0, 0}, {0, 0}, 1, {0, 0}, 0, "Zero-Radius arc", 100},
  };
  for (const Bad& c : bad) {
    Domain d(nullptr, nullptr);
    const int32_t a = joint_at(d, c.a[0], c.a[1]), b = joint_at(d, c.b[0], c.b[1]);
    const int32_t e = joint_at(d, c.e[0], c.e[1]);
    int cat = 0;
    const std::string m = raised(
        [&] {
          d.edges.make_arc_edge(a, b, e, c.kind, c.centre, c.radius, 0, d.limits, TextLoc(),
                                nullptr);
        },
        &cat);
    // The expected text is searched for inside the message, so the constructor may add context
    // such as a script position around it.
    EXPECT_NE(m.find(c.message), std::string::npos) << c.what << ": " << m;
    EXPECT_EQ(cat, c.category) << c.what;
    EXPECT_EQ(d.edges.count, 0) << c.what << ": raised before an edge was added";
  }
}

// Edge::distance_along, point_at_distance, push_to_curve, distance_to_point
TEST(Edge, MeasuresAlongEachShape) {
  Domain d(nullptr, nullptr);
  const int32_t o = joint_at(d, 2, 0), q = joint_at(d, 0, 2), h = joint_at(d, -2, 0);
  const double c[2] = {0, 0};
  // The references to the edges stay in use while more edges are added, so growing the list must
  // not move the records.
  const Edge& quarter =
      *d.edges[d.edges.make_arc_edge(o, q, 0, 1, c, 0, 0, d.limits, TextLoc(), nullptr)];
  const Edge& half =
      *d.edges[d.edges.make_arc_edge(o, h, 0, 1, c, 0, 0, d.limits, TextLoc(), nullptr)];
  // The quarter has radius 2, so its end at 90 degrees lies 2 * pi/2 = pi along it.
  EXPECT_NEAR(quarter.distance_along(DPoint2{0, 2}), kPi, 1e-9);
  EXPECT_NEAR(half.distance_along(DPoint2{-2, 0}), 0, 1e-9);
  const double s = 2 * std::sqrt(0.5);
  EXPECT_NEAR(half.distance_along(DPoint2{-s, s}), half.distance_along(DPoint2{s, s}), 1e-9);
  DPoint2 p;
  // A distance of pi/2 on radius 2 is an angle of pi/4, the point (1.414, 1.414).
  quarter.point_at_distance(p, kPi / 2);
  EXPECT_NEAR(p.x, s, 1e-12);
  EXPECT_NEAR(p.y, s, 1e-12);
  DPoint2 off{3, 3};
  // The point is moved along its own radius: (3, 3) lies 4.24 from the centre and ends at distance
  // 2.
  quarter.push_to_curve(off);
  EXPECT_NEAR(std::hypot(off.x, off.y), 2, 1e-12);

  const Edge& line = *d.edges[d.edges.make_line_edge(o, q, d.limits, nullptr)];
  line.point_at_distance(p, 100);
  EXPECT_NEAR(p.x, 0, 1e-12) << "clamped at the second joint";
  EXPECT_NEAR(p.y, 2, 1e-12);
  DPoint3 near;
  // The line is x + y = 2, so the foot of the perpendicular from the origin is (1, 1), between the
  // joints, at distance sqrt(2).
  EXPECT_NEAR(line.distance_to_point(DPoint3{0, 0, 0}, near, 0), std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(near.x, 1, 1e-12);
  // The perpendicular from (5, -5) meets the line outside the segment, so the distance is taken to
  // the joint (2, 0): hypot(3, 5).
  EXPECT_NEAR(line.distance_to_point(DPoint3{5, -5, 0}, near, 0), std::hypot(3.0, 5.0), 1e-12)
      << "beyond the end: the nearest joint";

  // circle r1 = r2 = 1: the weights sum to 2, so the length is the angle
  Edge unit;
  unit.arc.r1 = unit.arc.r2 = 1;
  EXPECT_NEAR(unit.ellipse_arc_length(1.3), 1.3, 1e-9);
  EXPECT_NEAR(unit.ellipse_angle_at_length(0.7), 0.7, 1e-9);

  // Assembled by hand, with the joint list borrowed from d, to reach the branches for unsupported
  // shapes. The queries word their errors differently, so the message tells which one raised.
  Edge vline;
  vline.shape = edge_vline;
  vline.joints = &d.joints;
  vline.joint1 = o;
  vline.joint2 = q;
  EXPECT_TRUE(raises([&] { vline.distance_along(DPoint2{0, 0}); }, "BAD EDGE SHAPE"));
  EXPECT_TRUE(raises([&] { vline.point_at_distance(p, 0); }, "BAD CURVE TYPE"));
  EXPECT_TRUE(raises([&] { vline.push_to_curve(p); }, "ILLEGAL CURVE TYPE"));
  vline.shape = edge_bad;
  EXPECT_TRUE(raises([&] { vline.distance_to_point(DPoint3{0, 0, 0}, near, 0); }, "ILLEGAL SHAPE"));
}

// Edge::curve_ray_cross
TEST(Edge, RayCrossingsOfLinesAndArcs) {
  Domain d(nullptr, nullptr);
  const int32_t a = joint_at(d, 1, 0), b = joint_at(d, -1, 0), top = joint_at(d, 0, 1);
  const double c[2] = {0, 0};
  const Edge& upper =
      *d.edges[d.edges.make_arc_edge(a, top, 0, 1, c, 0, 0, d.limits, TextLoc(), nullptr)];
  const Edge& upper2 =
      *d.edges[d.edges.make_arc_edge(top, b, 0, 1, c, 0, 0, d.limits, TextLoc(), nullptr)];
  const Edge& diameter = *d.edges[d.edges.make_line_edge(b, a, d.limits, nullptr)];
  const Edge& slant =
      *d.edges[d.edges.make_line_edge(joint_at(d, 2, -1), joint_at(d, 3, 1), d.limits, nullptr)];
  // Holds one mark per joint, telling the edges of a loop that a ray through that joint has
  // already been counted.
  BVector marks;
  // The marks are cleared before each query, so a joint counted in one case cannot hide a crossing
  // in the next.
  auto cross = [&](const Edge& e, double x, double y) {
    marks.resize(d.joints.count, -1);
    marks.fill(0);
    return e.curve_ray_cross(DPoint2{x, y}, marks);
  };
  // The result is a sign for the part of the ray to the left of the point: 1 for an odd number of
  // crossings, -1 for none or an even number, 0 when the point is on the edge. Multiplying the
  // signs over a loop therefore gives inside or outside. On the slanted line y = 0 is met at x =
  // 2.5, and on the circle y = 0.5 is met at x = -0.866 and 0.866.
  struct Case {
    const Edge* edge;
    double x, y;
    int want;
    const char* what;
  } cases[] = {
      {&slant, 2.5, 0, 0, "on the line"},
      {&slant, 2.6, 0, 1, "right of the line"},
      {&slant, 2.4, 0, -1, "left of the line"},
      {&diameter, 0, 0.5, -1, "above the line"},
      {&upper2, 0, 0.5, 1, "left crossing of the semicircle"},
      {&upper, 0, 0.5, -1, "right crossing is to the right"},
      {&upper, 2, 0.5, 1, "one crossing of the quarter to the left"},
      {&upper, 0, 1, 0, "top of the circle inside the sweep"},
      {&upper, 0.5, 1, -1, "other points on the top level"},
  };
  for (const Case& t : cases) EXPECT_EQ(cross(*t.edge, t.x, t.y), t.want) << t.what;

  // a ray through the joint shared by two edges of a loop counts once
  const int32_t p = joint_at(d, 0, 5), q = joint_at(d, 1, 6), r = joint_at(d, 1, 4);
  const Edge& e1 = *d.edges[d.edges.make_line_edge(q, p, d.limits, nullptr)];
  const Edge& e2 = *d.edges[d.edges.make_line_edge(p, r, d.limits, nullptr)];
  // Sized again because joints were added since the last query. The marks are deliberately not
  // cleared between the next two calls: the first counts joint p at (0, 5) and marks it, and the
  // second sees the mark and reports no crossing.
  marks.resize(d.joints.count, -1);
  marks.fill(0);
  EXPECT_EQ(e1.curve_ray_cross(DPoint2{3, 5}, marks), 1);
  EXPECT_EQ(e2.curve_ray_cross(DPoint2{3, 5}, marks), -1);
}

// Edge::cross_segment, cross_edge, set_box
TEST(Edge, IntersectionsAndBoxes) {
  Domain d(nullptr, nullptr);
  const int32_t a = joint_at(d, 1, 0), b = joint_at(d, -1, 0);
  const double c[2] = {0, 0};
  Edge& arc = *d.edges[d.edges.make_arc_edge(a, b, 0, 1, c, 0, 0, d.limits, TextLoc(), nullptr)];
  EXPECT_NEAR(arc.box.y1, 1, 1e-12) << "the top of the semicircle";
  EXPECT_NEAR(arc.box.y0, 0, 1e-12);
  DPoint2Vector v;
  // The level y = 0.5 cuts the semicircle at x = -0.866 and 0.866. The hits are ordered along the
  // arc, whose first joint is (1, 0), and not along the segment, which starts at x = -2.
  EXPECT_EQ(arc.cross_segment(v, DPoint2{-2, 0.5}, DPoint2{2, 0.5}, 0), 2);
  EXPECT_GT(v[1].x, 0) << "nearest the first joint first";
  // The output list is emptied even when nothing is hit, so results of an earlier call do not
  // linger.
  EXPECT_EQ(arc.cross_segment(v, DPoint2{-2, -0.5}, DPoint2{2, -0.5}, 0), 0);
  EXPECT_EQ(v.size(), 0);
  // A segment without length has no direction and yields no crossings instead of a division by
  // zero.
  EXPECT_EQ(arc.cross_segment(v, DPoint2{1, 1}, DPoint2{1, 1}, 0), 0);

  const int32_t p = joint_at(d, 0.3, -1), q = joint_at(d, 0.3, 2);
  const Edge& line = *d.edges[d.edges.make_line_edge(p, q, d.limits, nullptr)];
  // The line x = 0.3 meets the full circle at y = -0.954 and 0.954, and only the upper point lies
  // within the arc's sweep.
  ASSERT_EQ(arc.cross_edge(v, line, 0.001), 1);
  EXPECT_NEAR(v[1].x, 0.3, 1e-9);
  EXPECT_NEAR(v[1].y, std::sqrt(0.91), 1e-9);
  arc.arc.tilted = true;
  Edge other;
  other.shape = edge_arc;
  other.arc.tilted = true;
  EXPECT_EQ(arc.cross_edge(v, other, 0.001), 0) << "two tilted arcs";
}

// EdgeSpline queries and the root solvers
TEST(EdgeSpline, PieceQueriesAndRoots) {
  EdgeSpline s;  // a straight piece from (0, 0) to (2, 0)
  // The ends come first, then the bending values, which are all 0 for a straight piece, and last
  // the length.
  s.set_segment(0, 0, 2, 0, 0, 0, 0, 0, 2);
  double x, y;
  s.point_at(3, x, y);
  EXPECT_DOUBLE_EQ(x, 3) << "extrapolates";
  EXPECT_NEAR(s.nearest_length(1.2, 1), 1.2, 1e-4);
  // A straight piece has no finite radius of curvature, so a very large number is returned in its
  // place.
  EXPECT_EQ(s.radius_at(1, 0), 1e37);
  EXPECT_NEAR(s.signed_distance(1, 1), 1, 1e-9) << "left of the tangent (1, 0)";
  EXPECT_NEAR(s.signed_distance(1, -1), -1, 1e-9) << "right of the tangent";
  double n[3];
  s.normal_at(n, 1, -1);
  EXPECT_NEAR(n[1], -1, 1e-12);
  EXPECT_EQ(s.ray_cross(5, 0), 0) << "along the piece";

  EdgeSpline bump;  // y = 0 at both ends, bulging up
  bump.set_segment(0, 0, 2, 0, 0, -3, 0, -3, 2);
  EXPECT_EQ(bump.ray_cross(5, 0.2), 2);
  EXPECT_EQ(bump.ray_cross(5, 0), 0) << "never at u = 0 or u = 1";

  RootList q;
  // lo and hi widen the accepted interval 0..1 below and above. That is why -0.5 and -0.3 count as
  // roots further down, where lo is 10.
  q.lo = 1;
  q.hi = 1;
  // The discriminant is 1 - 4 * 0.25 = 0, and the double root is stored twice, not merged.
  quadratic_roots_in(q, 1, -1, 0.25);  // double root 0.5
  ASSERT_EQ(q.roots.size(), 2);
  EXPECT_DOUBLE_EQ(q.roots[1], 0.5);
  RootList c;
  c.lo = 10;
  c.hi = 10;
  // A negligible leading coefficient makes the solver drop to the quadratic, since dividing by
  // 1e-9 would ruin the other coefficients. The roots are -0.5 and 0.5, the smaller stored first.
  cubic_roots_in(c, 1e-9, 1, 0, -0.25);  // the quadratic r^2 = 0.25
  ASSERT_EQ(c.roots.size(), 2);
  EXPECT_DOUBLE_EQ(c.roots[1], -0.5);
  RootList three;
  three.lo = 10;
  three.hi = 10;
  cubic_roots_in(three, 1, -0.6, -0.13, 0.042);  // (r - 0.7)(r + 0.3)(r - 0.2)
  ASSERT_EQ(three.roots.size(), 3);
  double sum = 0;
  for (int i = 1; i <= 3; ++i) sum += three.roots[i];
  // The roots sum to minus the second coefficient, 0.6, so the check does not depend on the order
  // in which they are found.
  EXPECT_NEAR(sum, 0.6, 1e-9);
  RootList strict;  // (0, 1) only
  strict.hi = 0;
  // The two equations have their roots exactly at 0 and 1. Both are rejected, so a crossing at a
  // joint shared by two pieces is not counted by each of them.
  linear_root_in(strict, 1, 0);
  linear_root_in(strict, 1, -1);
  EXPECT_EQ(strict.roots.size(), 0);
}

// Edge::draw_edge
TEST(Edge, DrawingSamplesTwentyOneChordsShortOfTheEnd) {
  Domain d(nullptr, nullptr);
  const Edge& e =
      *d.edges[d.edges.make_line_edge(joint_at(d, 0, 0), joint_at(d, 10, 0), d.limits, nullptr)];
  std::vector<DPoint3> ends;
  std::string label;
  DPoint3 label_at{0, 0, 0};
  // The last argument is the number shown in the label and need not be the edge's own. The samples
  // are length / 20.01 apart, so the last chord ends at 20 steps, 9.995 of 10, and the label sits
  // at the middle.
  e.draw_edge([&](const DPoint3&, const DPoint3& to) { ends.push_back(to); },
              [&](const DPoint3& at, const char* text) {
                label = text;
                label_at = at;
              },
              3);
  ASSERT_EQ(ends.size(), 21u);
  EXPECT_NEAR(ends.back().x, 20 * 10 / 20.01, 1e-12);
  EXPECT_NEAR(ends.back().x, 9.995, 1e-3);
  EXPECT_EQ(label, "e3");
  EXPECT_DOUBLE_EQ(label_at.x, 5);
  Edge empty;
  int calls = 0;
  // An edge of zero length returns before either callback is used, which is why the label callback
  // may be null here.
  empty.draw_edge([&](const DPoint3&, const DPoint3&) { ++calls; }, nullptr, 1);
  EXPECT_EQ(calls, 0) << "nothing for an edge without length";
}

// Edge::ellipse_angle_at_length
TEST(Edge, EllipseAngleNewtonIsBounded) {
  Edge e;
  e.arc.r1 = 2;
  e.arc.r2 = 1;
  // Inverts ellipse_arc_length by Newton steps, so the check feeds the angle back and expects the
  // length of 1 again.
  const double phi = e.ellipse_angle_at_length(1.0);
  EXPECT_NEAR(e.ellipse_arc_length(phi), 1.0, 1e-6);
  // a length that is not a number never converges: the iteration stops
  e.ellipse_angle_at_length(std::nan(""));
  // With one radius almost zero the ellipse is practically a flat segment and the speed along it
  // nearly vanishes near its tips, where a Newton step could overflow. The angle must still come
  // out finite.
  e.arc.r2 = 1e-300;
  EXPECT_TRUE(std::isfinite(e.ellipse_angle_at_length(1.0)));
}
