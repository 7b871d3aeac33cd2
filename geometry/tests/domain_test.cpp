// Domain queries over small domains built through the real records: point
// location with shared boundaries and exclusions, proximity, lookups,
// adjacency, labels, materials, spline paths, prints, boundary-condition
// sets and jumps, joints in use and point checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/pde_data.h"
#include "geometry/tests/geometry_fixtures.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "plots/plot.h"
#include "plots/plot_kinds.h"

namespace {

// Region 1 = [0,1]x[0,1], region 2 = [1,2]x[0,1] (sharing x = 1), region 3
// an exclusion [0.25,0.75]^2 inside region 1.
struct TwoBoxes {
  Domain d{nullptr, nullptr};
  // Edge numbers recorded by the constructor so that tests can refer to edges by role. The left
  // box is built first, so its bottom, right, top and left edges are 1, 2, 3 and 4.
  int32_t bottom1 = 0, shared = 0, outer_right = 0;

  // Returns the number of the joint at (x, y), adding one only if no existing joint matches. This
  // is what lets neighbouring boxes meet in the same corner records.
  int32_t j(double x, double y) {
    const double p[3] = {x, y, 0};
    return d.joints.find_or_add_joint(p, d.limits, 0);
  }
  // Builds one rectangular region from its corners, in the order bottom, right, top, left, and
  // returns the region number. The two optional pointers receive the bottom and right edge
  // numbers.
  int32_t box(double x0, double y0, double x1, double y1, int kind, int32_t* first_edge = nullptr,
              int32_t* right_edge = nullptr) {
    const int32_t a = j(x0, y0), b = j(x1, y0), c = j(x1, y1), e = j(x0, y1);
    const int32_t l = d.loops.new_loop();
    const int32_t e1 = d.edges.make_line_edge(a, b, d.limits, nullptr);
    const int32_t e2 = d.edges.make_line_edge(b, c, d.limits, nullptr);
    d.loops.add_edge(l, e1);
    d.loops.add_edge(l, e2);
    d.loops.add_edge(l, d.edges.make_line_edge(c, e, d.limits, nullptr));
    // For the right box this side runs from (1,1) to (1,0), the reverse of edge 2, so
    // make_line_edge returns -2 instead of adding an edge. The three boxes therefore use 4 + 3 + 4
    // = 11 edges.
    d.loops.add_edge(l, d.edges.make_line_edge(e, a, d.limits, nullptr));
    if (first_edge) *first_edge = e1;
    if (right_edge) *right_edge = e2;
    const int32_t r = d.regions.add_region(kind, 0, 0);
    d.regions[r]->loops.push(l);
    // An exclusion must be listed on the domain as well as carry the excludereg kind, or the
    // exclusion list would not know of it.
    if (kind == excludereg) d.exclusions.push(r);
    return r;
  }
  TwoBoxes() {
    d.dimension = 2;
    // Joints do not merge at level 0, so a non-zero level is needed for the two boxes to share the
    // corners (1,0) and (1,1).
    d.feature_induction = 5;
    box(0, 0, 1, 1, includereg, &bottom1, &shared);
    box(1, 0, 2, 1, includereg, nullptr, &outer_right);
    box(0.25, 0.25, 0.75, 0.75, excludereg);
    // Both passes run after the last box, since they work from the finished regions and edges. A
    // test that adds a region or an edge later has to repeat the matching pass.
    d.bound_regions();
    d.edges.joinings();
  }
};

}  // namespace

// Domain::find_region, test_region, exclude_point, bound_regions
TEST(Domain, FindRegionPrefersHigherRegionsAndHonoursExclusions) {
  TwoBoxes t;
  // Four corners for the left box, two new ones for the right box and four for the exclusion make
  // 10.
  EXPECT_EQ(t.d.joints.count, 10) << "shared corners merged by position";
  // Asking for the shared edge with its ends swapped gives the existing number negated, so the
  // sign of an edge number carries its direction.
  EXPECT_EQ(-t.d.edges.make_line_edge(t.d.edges[t.shared]->joint2, t.d.edges[t.shared]->joint1,
                                      t.d.limits, nullptr),
            t.shared);
  // The points cover the interior of each box, the boundaries where two answers are possible, and
  // the outside. Region 2 is 1 wide, so its box widened by 0.1 % ends at x = 2.001.
  struct Case {
    double x, y;
    int32_t want;
    const char* what;
  } cases[] = {
      {0.1, 0.5, 1, "inside the left box"},
      {1.5, 0.5, 2, "inside the right box"},
      {1.0, 0.5, 2, "on the shared boundary: the higher region"},
      {0.5, 0.5, 0, "strictly inside the exclusion"},
      {0.25, 0.5, 1, "on the exclusion's boundary"},
      {3, 0.5, 0, "outside"},
      {2.001, 0.5, 0, "just past the widened box"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.d.find_region_xy(c.x, c.y), c.want) << c.what;
  EXPECT_EQ(t.d.test_region(DPoint2{0.1, 0.5}, 1), 1);
  // The point on x = 1 is given to region 2, so asking about region 1 yields 0.
  EXPECT_EQ(t.d.test_region(DPoint2{1.0, 0.5}, 1), 0);
  EXPECT_NEAR(t.d.regions[1]->box[0], -0.001, 1e-15) << "0.1 % of the extent on each side";
  EXPECT_EQ(t.d.find_region(DPoint2{-0.005, 0.5}), 0);
  // The plain lookup fails because -0.005 lies beyond the widened box edge at -0.001. With dx =
  // 0.01 the shifted point has x = 0.005, inside region 1.
  EXPECT_EQ(t.d.find_region(DPoint2{-0.005, 0.5}, 0.01, 0.01), 1) << "found through x + dx";
  // The new region has the highest number but no area, so it must not disturb lookups in the other
  // regions.
  const int32_t empty = t.d.regions.add_region(includereg, 0, 0);
  t.d.bound_regions();
  EXPECT_EQ(t.d.regions[empty]->box[0], 1e300) << "a region without loops keeps the empty box";
  EXPECT_EQ(t.d.find_region_xy(0.1, 0.5), 1);
}

// Domain::near_edge
TEST(Domain, NearEdgeSkipsNeighboursOfTheEdge) {
  TwoBoxes t;
  const int32_t left = t.bottom1 + 3;  // x = 0 of the left box
  // Going from x = 0.1 along y = 0.1, the first edge met is the shared one at x = 1, a distance of
  // 0.9. The exclusion starts at y = 0.25 and is missed.
  EXPECT_NEAR(t.d.near_edge(left, DPoint2{0.1, 0.1}, DPoint2{3, 0.1}, 1e-6), 0.9, 1e-12);
  // At y = 5 no edge lies in the way, and 1e37 stands for no hit.
  EXPECT_EQ(t.d.near_edge(left, DPoint2{0.1, 5}, DPoint2{3, 5}, 1e-6), 1e37);
}

// Domain::find_region_tag, find_*_bc, shared_edge, shared_face, common_face
TEST(Domain, LookupsAndAdjacency) {
  TwoBoxes t;
  t.d.regions[2]->tag = 7;
  t.d.regions[3]->base = 9;
  EXPECT_EQ(t.d.find_region_tag(7), 2) << "tag";
  EXPECT_EQ(t.d.find_region_tag(9), 3) << "base region";
  EXPECT_EQ(t.d.find_region_tag(1), 1) << "plain number of an include region";
  EXPECT_EQ(t.d.find_region_tag(4), 0);
  t.d.regions[1]->base = 5;
  // Region 3 exists, but its base is now 9 and it is an exclusion, so neither the base nor the
  // plain number matches 3.
  EXPECT_EQ(t.d.find_region_tag(3), 0) << "a plain number names only include regions";

  Formulas f(nullptr);
  // A condition set is a row indexed by variable that holds condition record numbers, with 0 for
  // none. Here only variable 2 has a condition, which is why the lookup for variable 1 gives 0.
  NVector row;
  row.resize(2, 2);
  row[1] = 0;
  row[2] = f.bcs.new_record();
  const int32_t set = f.bcs.find_or_add_set(row);
  Edge& e = *t.d.edges[t.bottom1];
  e.bcset = set;
  EXPECT_EQ(t.d.find_edge_bc(t.bottom1, 2, &f), row[2]);
  EXPECT_EQ(t.d.find_surf_bc(t.bottom1, 2, &f), row[2]) << "an edge in 2-D";
  EXPECT_EQ(t.d.find_edge_bc(t.bottom1, 1, &f), 0);
  EXPECT_EQ(t.d.find_edge_bc(t.bottom1 + 1, 2, &f), 0) << "no set, no condition";
  EXPECT_EQ(t.d.find_surf_bc(0, 2, &f), 0);

  const int32_t j1 = e.joint1, j2 = e.joint2;
  // Arguments come in pairs of kind and number, where kind 1 is a joint, 2 an edge and 3 a face.
  // An edge paired with one of its own joints gives the edge itself, while two different edges
  // give 0 even though they meet at (1, 0).
  EXPECT_EQ(t.d.shared_edge(1, j1, 1, j2), t.bottom1);
  EXPECT_EQ(t.d.shared_edge(2, t.bottom1, 1, j1), t.bottom1);
  EXPECT_EQ(t.d.shared_edge(2, t.bottom1, 2, t.bottom1 + 1), 0);

  const int32_t f1 = t.d.faces.add_face(face_sidewall), f2 = t.d.faces.add_face(face_sidewall);
  // Joint j1 lies on both faces, but j2 and the edge lie on f2 only, so f2 is the sole face that
  // can answer the queries on j1 with j2 or with the edge.
  t.d.joints[j1]->faces.push(f1);
  t.d.joints[j1]->faces.push(f2);
  t.d.joints[j2]->faces.push(f2);
  e.faces.push(f2);
  EXPECT_EQ(t.d.shared_face(1, j1, 1, j2), f2);
  EXPECT_EQ(t.d.shared_face(3, f1, 1, j1), f1);
  EXPECT_EQ(t.d.shared_face(2, t.bottom1, 1, j1), f2);
  // The result is the number of faces common to all three items, and the faces themselves are left
  // in common_faces. Kind 0 for one item leaves nothing in common.
  EXPECT_EQ(t.d.common_face(1, j1, 1, j2, 2, t.bottom1), 1);
  EXPECT_EQ(t.d.common_faces[1], f2);
  EXPECT_EQ(t.d.common_face(1, j1, 0, j2, 2, t.bottom1), 0);
  // The region refers to the face with a minus sign, and the lookup returns that signed reference
  // rather than the bare face number.
  t.d.regions[1]->faces.push(-f2);
  EXPECT_EQ(t.d.get_face_reference(f2), -f2);
}

// Domain::region_layer_label, region_label
TEST(Domain, LabelsForMessages) {
  TwoBoxes t;
  char buf[256];
  t.d.region_label(buf, sizeof buf, 2);
  EXPECT_STREQ(buf, " Region 2");
  t.d.regions[3]->name.assign_cstr("core");
  t.d.region_label(buf, sizeof buf, 3);
  EXPECT_STREQ(buf, " Region 3('core')");
  // The combined label shows the tag in place of the region number, so region 2 reads as Region 8.
  t.d.regions[2]->tag = 8;
  t.d.dimension = 3;
  // Layer names are indexed from 1, so the empty first entry puts "top" on layer 2. An unnamed
  // layer prints its number without quotes.
  t.d.layernames.push_cstr("");
  t.d.layernames.push_cstr("top");
  t.d.region_layer_label(buf, sizeof buf, 2, 2);
  EXPECT_STREQ(buf, "Layer 2('top') Region 8");
  t.d.region_layer_label(buf, sizeof buf, 2, 1);
  EXPECT_STREQ(buf, "Layer 1   Region 8");
  // The name alone is longer than the 256-byte buffer, so the label fits only if the name is cut.
  std::string long_name(300, 'n');
  t.d.regions[2]->name.assign_cstr(long_name.c_str());
  t.d.region_label(buf, sizeof buf, 2);
  EXPECT_LT(std::string(buf).size(), 255u) << "each part is bounded";
}

// Domain::sort_materials, find_reglist
TEST(Domain, MaterialsAndJointRegions) {
  TwoBoxes t;
  // This region gets the same activity as the others below, yet it must map to material 0 and not
  // add to the count.
  const int32_t feature = t.d.regions.add_region(featurereg, 0, 0);
  for (int32_t r = 1; r <= t.d.regions.count; ++r) {
    t.d.regions[r]->varactive.resize(2, 2);
    t.d.regions[r]->varactive.fill(1);
  }
  Formulas f(nullptr);
  t.d.sort_materials(f);
  EXPECT_EQ(t.d.regions[1]->material, 1);
  EXPECT_EQ(t.d.regions[2]->material, 1) << "same activity and definitions";
  EXPECT_EQ(t.d.matmap[feature], 0);
  EXPECT_EQ(t.d.materials, 1);
  // Switching off one variable in region 2 is enough to split it from region 1, so it moves from
  // material 1 to 2.
  t.d.regions[2]->varactive[2] = 0;
  t.d.sort_materials(f);
  EXPECT_EQ(t.d.regions[2]->material, 2);
  // Activity vectors can be compared only at equal length; three entries against two raise an
  // error.
  t.d.regions[2]->varactive.resize(3, 3);
  EXPECT_TRUE(raises([&] { t.d.sort_materials(f); }, "unequal lengths"));

  Edge& s = *t.d.edges[t.shared];
  // The edge's region list is filled by hand, and the joint at its upper end then collects regions
  // 1 and 2 from it.
  s.regions.push(1);
  s.regions.push(2);
  // This fixed point lies on no edge, so its region has to come from its position: (1.5, 0.5) is
  // in region 2.
  const int32_t fix = t.j(1.5, 0.5);
  t.d.joints[fix]->flags |= joint_fixpoint;
  t.d.find_reglist();
  const Joint& top = *t.d.joints[s.joint2];
  ASSERT_EQ(top.regions.size(), 2);
  EXPECT_EQ(top.regions[2], 2);
  ASSERT_EQ(t.d.joints[fix]->regions.size(), 1);
  EXPECT_EQ(t.d.joints[fix]->regions[1], 2);
}

// Domain::make_spline_edges
TEST(Domain, SplineThroughCollinearJointsKeepsChordLengths) {
  Domain d(nullptr, nullptr);
  LVector js, es;
  // Uneven spacing gives chords of 1 and 2, so a mix-up of the two segments would show. On a
  // straight line the spline's arc length must equal the chord.
  const double xs[3] = {0, 1, 3};
  for (double x : xs) js.push(joint_at(d, x, 0));
  es.push(d.edges.new_edge(js[1], js[2], "s"));
  es.push(d.edges.new_edge(js[2], js[3], "s"));
  d.make_spline_edges(js, es);
  const Edge& a = *d.edges[es[1]];
  const Edge& b = *d.edges[es[2]];
  EXPECT_EQ(a.shape, edge_cubic);
  EXPECT_NEAR(a.length, 1, 1e-12);
  EXPECT_NEAR(b.length, 2, 1e-12);
  // Only the joint between two spline edges is marked; the start of the path is not.
  EXPECT_NE(d.joints[js[2]]->flags & joint_spline, 0u);
  EXPECT_EQ(d.joints[js[1]]->flags & joint_spline, 0u);
  // The shortest segment is tracked as a minimum, so the chord of 1 wins over the chord of 2.
  EXPECT_NEAR(d.limits.shortseg, 1, 1e-12);
  DPoint2 p;
  // Distance is measured from the start of the second edge at x = 1, so a distance of 1 lands on x
  // = 2.
  b.point_at_distance(p, 1);
  EXPECT_NEAR(p.x, 2, 1e-9);
  EXPECT_NEAR(b.box.x1, 3, 1e-12);
}

// Joint::print_joint, Region::print_region, Face::print_face, Loop::print_loop,
// Domain::print_domain
TEST(Domain, PrintFormats) {
  TwoBoxes t;
  Joint& j = *t.d.joints[1];
  // Assigned rather than or-ed, so the printed line carries these two flag words and no others.
  j.flags = joint_fixpoint | joint_spline;
  const std::string live = capture([&](FILE* f) { j.print_joint(f, t.d); });
  EXPECT_NE(live.find("2D Joint    1 (,,)=("), std::string::npos) << live;
  EXPECT_NE(live.find(" base=1 BCSET=0 fixpoint spline\n              Edges=("), std::string::npos)
      << live;
  j.live = 0;
  const std::string dead = capture([&](FILE* f) { j.print_joint(f, t.d); });
  // The last 14 characters are the whole ending, newline included, which shows that a dead joint's
  // output stops there without the edge list.
  EXPECT_EQ(dead.substr(dead.size() - 14), " base=1  DEAD\n");

  const std::string region = capture([&](FILE* f) { t.d.regions[3]->print_region(f, t.d); });
  // The first 56 characters are the complete header line. The base region is 3 because the region
  // was added with base 0.
  EXPECT_EQ(region.substr(0, 56), "2D Region    3 Tag=0, Layer=0, Base Region=3 excludereg\n");
  EXPECT_NE(region.find("               Loops:"), std::string::npos);
  Face& face = *t.d.faces[t.d.faces.add_face(face_surface)];
  // Only numbers are printed, so it does not matter that the domain has three loops at this point
  // and no loop 4 or 5.
  face.loops.push(4);
  face.loops.push(5);
  face.curved = 1;
  const std::string fs = capture([&](FILE* f) { face.print_face(f, t.d); });
  EXPECT_EQ(fs,
            "2D Face     1  BCSET=0 (Bface  0) (surface  0) (regions=0,0)  (loops=4,5)  curve\n");

  Loop& l = *t.d.loops[t.d.loops.new_loop()];
  // Edges print ten to a line. Twenty fill two lines exactly, giving 3 newlines with the header,
  // and the 21st added below opens a third line for 4.
  for (int i = 1; i <= 20; ++i) l.edges.push(i);
  const std::string twenty = capture([&](FILE* f) { l.print_loop(f, "L", 2); });
  EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 3)
      << "header, two full lines, no empty third";
  l.edges.push(21);
  l.name.assign_cstr("rim");
  const std::string more = capture([&](FILE* f) { l.print_loop(f, "L", 2); });
  EXPECT_EQ(more.substr(0, 41), "2D Loop    4 L has   21 Edges, name=\"rim\"");
  EXPECT_EQ(std::count(more.begin(), more.end(), '\n'), 4);

  // The counts include the loop and the face added above, so 4 loops and 1 face are expected
  // instead of the fixture's 3 and 0.
  const std::string all = capture([&](FILE* f) { t.d.print_domain(f, "DOMAIN", "test"); });
  EXPECT_NE(all.find("2D DOMAIN @"), std::string::npos);
  EXPECT_NE(
      all.find(
          "has     3 Regions,     4 Loops,     1 Faces,    11 Edges,    10 Joints, 0 Periodics,  \n"
          "Bounds (0,0,0) (2,1,0)\n\n"),
      std::string::npos)
      << all;
}

// Domain::joint_bcs, map_jumps2, qualify_joints, check_history_point
TEST(Domain, BoundaryConditionSetsJumpsAndPointChecks) {
  TwoBoxes t;
  Formulas f(nullptr);
  BCTable& bc = f.bcs;
  const int32_t value = bc.new_record();
  bc.set_record(value, nullptr, bc_val, 1, bc_level_path);
  const int32_t jump = bc.new_record();
  bc.set_record(jump, nullptr, bc_jmp, 2, bc_level_path);
  // One row is edited between calls to get three sets: vset with the value condition alone, jset
  // with the jump alone, and jset2 with both.
  NVector row;
  row.resize(2, 2);
  row[1] = value;
  row[2] = 0;
  const int32_t vset = bc.find_or_add_set(row);
  row[1] = 0;
  row[2] = jump;
  const int32_t jset = bc.find_or_add_set(row);
  row[1] = value;
  const int32_t jset2 = bc.find_or_add_set(row);

  Edge& bottom = *t.d.edges[t.bottom1];
  Edge& shared = *t.d.edges[t.shared];
  bottom.bcset = vset;
  shared.bcset = jset;
  t.d.joint_bcs(f, 2);
  const Joint& corner = *t.d.joints[bottom.joint2];  // (1, 0): both edges meet
  // The corner takes conditions from both edges, so it needs a set holding the value in slot 1 and
  // the jump in slot 2.
  ASSERT_GT(corner.bcset, 0);
  EXPECT_EQ(bc.sets[corner.bcset][1], value);
  EXPECT_EQ(bc.sets[corner.bcset][2], jump);

  // The sides are set by hand because a jump needs a region on each side of the edge. The outer
  // edge at x = 2 has nothing beyond it, and the same condition there raises an error.
  shared.left = 1;
  shared.right = 2;
  shared.bcset = jset2;  // two conditions, one jump: listed once
  t.d.map_jumps2(f);
  EXPECT_NE(shared.flags & edge_jump, 0u);
  ASSERT_EQ(t.d.jump_edges.size(), 1);
  EXPECT_EQ(t.d.jump_edges[1], t.shared);
  t.d.edges[t.outer_right]->bcset = jset;
  EXPECT_EQ(raised([&] { t.d.map_jumps2(f); }), "JUMP condition on exterior boundary");

  Face& face = *t.d.faces[t.d.faces.add_face(face_sidewall)];
  face.bcset = jset;
  // This is the number of the face just added, the first in the domain. The bottom edge has only a
  // value condition of its own, so its jump flag below must come from the face.
  bottom.faces.push(1);
  // Removes the condition that raised the error above before the jumps are mapped again.
  t.d.edges[t.outer_right]->bcset = 0;
  t.d.dimension = 3;
  t.d.map_jumps3(f);
  EXPECT_EQ(face.jump, 1);
  EXPECT_NE(bottom.flags & edge_jump, 0u) << "an edge of a jump face";
  // The remaining checks are for the plane domain, so the dimension goes back to 2.
  t.d.dimension = 2;

  const int32_t lonely = t.j(5, 5);
  const int32_t spare = t.d.edges.make_line_edge(lonely, t.j(6, 6), t.d.limits, nullptr);
  // Clearing the live flag imitates an edge that was merged away. The joinings are then rebuilt
  // before qualify_joints decides which joints are still in use.
  t.d.edges[spare]->flags &= ~edge_live;
  t.d.edges.joinings();
  t.d.qualify_joints();
  EXPECT_EQ(t.d.joints[lonely]->live, 0) << "served only a merged-away edge";
  EXPECT_EQ(t.d.joints[1]->live, 1);
  // A fixed point cannot simply be dropped as unused. At (5, 5) it lies in no region, so the same
  // call now raises an error.
  t.d.joints[lonely]->flags |= joint_fixpoint;
  EXPECT_EQ(raised([&] { t.d.qualify_joints(); }),
            "Fixed Point is Outside Domain!\nClick 'Controls|Domain Review' to examine domain.");

  EXPECT_NO_THROW(t.d.check_history_point(2.0, 0.5, 1e-6, TextLoc())) << "on the outer boundary";
  EXPECT_EQ(raised([&] { t.d.check_history_point(3, 0.5, 1e-6, TextLoc()); }),
            "History point is outside domain.\n(3,0.5)\nClick 'Controls|Domain Review' to examine "
            "domain.");
}

// Domain::copy, short_copy; DomainList
TEST(Domain, CopiesDuplicateRecordsButNotPeriodicsOrNames) {
  TwoBoxes t;
  // A periodic and a region name are put in the source first; otherwise the empty lists in the
  // copy would prove nothing.
  t.d.periodics.one_more();
  t.d.regionnames.push_cstr("left");
  t.d.feature_induction = 3;
  Domain c(nullptr, nullptr);
  c.copy(t.d);
  EXPECT_EQ(c.joints.count, t.d.joints.count);
  EXPECT_EQ(c.edges.count, t.d.edges.count);
  EXPECT_EQ(c.loops.count, 3);
  EXPECT_EQ(c.regions.count, 3);
  EXPECT_EQ(c.exclusions.size(), 1);
  EXPECT_EQ(c.periodics.count, 0);
  EXPECT_EQ(c.regionnames.length(), 0);
  EXPECT_EQ(c.feature_induction, 3);
  EXPECT_EQ(c.limits.max_range, 2);
  EXPECT_EQ(c.edges[1]->joints, &c.joints) << "copied edges refer to the copy's joints";
  // The region boxes are computed again on the copy, and the lookup then works from its own
  // joints, edges and loops.
  c.bound_regions();
  EXPECT_EQ(c.find_region_xy(1.5, 0.5), 2);

  DomainList list;
  // The 33rd entry takes the list past 32, and its capacity is then 64.
  for (int i = 1; i <= 33; ++i) EXPECT_EQ(list.add_domain(nullptr), i);
  EXPECT_EQ(list.capacity, 64);
  Domain* first = list[1];
  // Reserving with a smaller count cuts the list to 2 entries and the capacity to 4. The surviving
  // domain keeps its address, so pointers to it stay usable.
  list.reserve(2, 4);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.capacity, 4);
  EXPECT_EQ(list[1], first);
}

// Domain::check_history_points
TEST(Domain, HistoryPointsOfTheProblemsHistoryPlots) {
  register_plot_records();
  PDEData problem(nullptr, nullptr, "h", "", 1, 0);
  // Owners are reached through a pointer to a pointer, so this variable has to stay alive as long
  // as the domain or a plot refers to it.
  PDEData* slot = &problem;
  TwoBoxes t;
  t.d.owner = &slot;
  auto* history = new HistoryPlot(10, &slot);
  history->location.start_line = 12;
  // Null trees are enough, because the evaluator below ignores its tree argument and only the
  // number of points matters.
  history->atpoints.push(nullptr);
  history->atpoints.push(nullptr);
  problem.plots.push(history);
  auto* contour = new ContourPlot(1, &slot);  // not a history: never asked
  contour->atpoints.push(nullptr);
  problem.plots.push(contour);
  std::vector<DPoint3> points = {{0.1, 0.5, 0}, {1.5, 0.5, 0}};
  size_t asked = 0;
  // Hands out the prepared points in turn and counts the calls. Two calls mean that just the
  // history's points were evaluated; the contour plot's point would make a third.
  auto eval = [&](const Tree*, DPoint3& out) { out = points[asked++ % points.size()]; };
  EXPECT_NO_THROW(t.d.check_history_points(eval));
  EXPECT_EQ(asked, 2u);
  points[1] = {5, 5, 0};
  // Restarting the count pairs the second history point with the changed entry (5, 5), while the
  // first point still passes.
  asked = 0;
  int cat = 0;
  EXPECT_EQ(
      raised([&] { t.d.check_history_points(eval); }, &cat),
      "History point is outside domain.\n(5,5)\nClick 'Controls|Domain Review' to examine domain.");
  EXPECT_EQ(cat, 100);
  // Unlinks the domain from the problem before the locals are destroyed, so the domain goes away
  // with the null owner it started with.
  t.d.owner = nullptr;
}
