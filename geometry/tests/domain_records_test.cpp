// Domain records and lists: 1-based numbering across list growth, joint
// merging by the feature-induction level, periodic image slots, region
// sides of a face, loop edge lists and name lookups.
#include <gtest/gtest.h>

#include <string>

#include "base/rt_exception.h"
#include "expr/tree.h"
#include "geometry/domain_spec.h"

// JointList::add_joint, find_or_add_joint
TEST(JointList, NumbersSurviveGrowthAndMergeFollowsFeatureInduction) {
  Domain d(nullptr, "test");
  // The x position equals the joint number, so any entry can be checked against its own index once
  // the list has grown.
  for (int i = 1; i <= 40; ++i) {
    const double p[3] = {double(i), 0, 0};
    EXPECT_EQ(d.joints.add_joint(p, 0), i);
  }
  EXPECT_EQ(d.joints[33]->number, 33);
  EXPECT_EQ(d.joints[33]->base, 33);
  EXPECT_EQ(d.joints[33]->pos[0], 33);

  // The tolerances are set by hand here. The point (5.05, 0.05) lies 0.05 from joint 5 in x and in
  // y, inside the 0.1 box, while joint 6 is 0.95 away in x.
  d.limits.xtol = d.limits.ytol = d.limits.ztol = 0.1;
  const double near[3] = {5.05, 0.05, 0};
  EXPECT_EQ(d.joints.find_or_add_joint(near, d.limits, 0), 5) << "merged within the box";
  // Level 0 switches matching off, so the very point that merged a moment ago now gets a record of
  // its own, number 41 after the forty from the loop.
  d.feature_induction = 0;
  EXPECT_EQ(d.joints.find_or_add_joint(near, d.limits, 0), 41) << "no merging at level 0";
  // The loop's joints all have y = 0, so an upper y bound of 0.05 can only have come from the near
  // point.
  EXPECT_DOUBLE_EQ(d.limits.box.y1, 0.05);
}

// JointList::find_or_add_joint with the tolerances of the domain's extent
TEST(JointList, MergesByPositionWithAnInclusiveBoxDeadJointsToo) {
  Domain d(nullptr, nullptr);
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  EXPECT_EQ(d.joints.find_or_add_joint(a, d.limits, 0), 1);
  EXPECT_EQ(d.joints.find_or_add_joint(b, d.limits, 0), 2);
  EXPECT_DOUBLE_EQ(d.limits.max_range, 10) << "the bounds record follows the joints";
  EXPECT_DOUBLE_EQ(d.limits.fuzz, 1e-6);
  EXPECT_DOUBLE_EQ(d.limits.xtol, 1e-6);
  // Half of the 1e-6 tolerance in x and y, so the point falls in the box around joint 2 at (10, 0,
  // 0).
  const double near[3] = {10 + 0.5e-6, 0.5e-6, 0};
  EXPECT_EQ(d.joints.find_or_add_joint(near, d.limits, 0), 2) << "merged within the fuzz box";
  d.joints[2]->live = 0;
  EXPECT_EQ(d.joints.find_or_add_joint(near, d.limits, 0), 2) << "a dead joint still merges";
  // Tolerances given by the user take effect through adjust_fuzz, so it has to run before the next
  // lookup. The value 0.25 is exact in binary, which lets the point on the very edge of the box
  // test the inclusive comparison without rounding.
  d.limits.given_xtol = d.limits.given_ytol = d.limits.given_ztol = 0.25;
  d.limits.adjust_fuzz();
  const double edge_of_box[3] = {0.25, 0.25, 0.25};
  EXPECT_EQ(d.joints.find_or_add_joint(edge_of_box, d.limits, 0), 1) << "the box is inclusive";
  const double apart[3] = {5, 0, 0};
  // At 5 units from both joints the point matches neither, and the letter passed with it is stored
  // on the new joint.
  EXPECT_EQ(d.joints.find_or_add_joint(apart, d.limits, 'x'), 3);
  EXPECT_EQ(d.joints[3]->letter, 'x');
}

// Joint::add_periodic_image
TEST(Joint, ThreePeriodicSlotsThenAParseError) {
  Domain d(nullptr, nullptr);
  const double p[3] = {0, 0, 0};
  Joint* j = d.joints[d.joints.add_joint(p, 0)];
  // Zero and the repeated 4 take no slot, so these five calls leave 4, 5 and 6 in slots 1 to 3.
  j->add_periodic_image(0);
  j->add_periodic_image(4);
  j->add_periodic_image(4);
  j->add_periodic_image(5);
  j->add_periodic_image(6);
  EXPECT_EQ(j->periodic_map(1), 4);
  EXPECT_EQ(j->periodic_map(2), 5);
  EXPECT_EQ(j->periodic_map(3), 6);
  EXPECT_EQ(j->periodic_map(4), 0);
  // Caught by hand rather than with EXPECT_THROW, because both the category and the message text
  // are checked.
  try {
    j->add_periodic_image(7);
    FAIL() << "a fourth map was accepted";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 100);
    EXPECT_NE(std::string(e.message()).find("Too Many Periodic Images"), std::string::npos);
  }
}

// RegionList::add_region, copy_region; Face::add_region
TEST(RegionList, BaseDefaultsToOwnNumberAndCopiesKeepTheirFields) {
  Domain d(nullptr, nullptr);
  // The second argument is the base region and the third the layer. A base of 0 is replaced by the
  // region's own number, so region 1 gets base 1, while region 2 keeps the 1 it was given.
  EXPECT_EQ(d.regions.add_region(includereg, 0, 0), 1);
  EXPECT_EQ(d.regions.add_region(excludereg, 1, 2), 2);
  EXPECT_EQ(d.regions[1]->base, 1);
  EXPECT_EQ(d.regions[2]->base, 1);
  EXPECT_EQ(d.regions[2]->layer, 2);
  d.regions[2]->name.assign_cstr("HOLE");
  d.regions[2]->tag = 9;
  d.regions[2]->loops.push(3);
  Domain e(nullptr, nullptr);
  // The copy goes into another, empty domain. Its loop number 3 is carried over as it stands,
  // although that domain has no loop 3.
  const int32_t n = e.regions.copy_region(*d.regions[2]);
  EXPECT_EQ(e.regions[n]->tag, 9);
  EXPECT_EQ(e.regions[n]->kind, excludereg);
  EXPECT_EQ(e.regions[n]->loops[1], 3);
  EXPECT_TRUE(e.regions[n]->name.empty()) << "names are not copied";
}

TEST(Face, AddRegionFillsLeftThenRightThenRefuses) {
  Face f;
  // Region 3 takes the left side (-1) and 5 the right (1). Offering either again reports the side
  // it already holds, and 7 finds both sides taken and gets 0 without displacing them.
  const struct {
    int32_t region;
    int side;
  } steps[] = {{3, -1}, {3, -1}, {5, 1}, {5, 1}, {7, 0}};
  for (const auto& s : steps) EXPECT_EQ(f.add_region(s.region), s.side) << s.region;
  EXPECT_EQ(f.left, 3);
  EXPECT_EQ(f.right, 5);
}

// LoopList
TEST(LoopList, EdgesAreUniqueAndNamesMatchIgnoringCase) {
  LoopList loops;
  const int32_t a = loops.new_loop();
  const int32_t b = loops.new_loop();
  loops[b]->name.assign_cstr("Outer");
  // The 0 and the second 1 are dropped, leaving 1, -2, 3. The sign of -2 is kept in the list.
  for (int32_t e : {1, -2, 0, 1, 3}) loops.add_edge(a, e);
  ASSERT_EQ(loops[a]->edges.size(), 3);
  EXPECT_EQ(loops[a]->edges[2], -2);
  EXPECT_EQ(loops.find_loop_name("OUTER"), b);
  EXPECT_EQ(loops.find_loop_name(""), 0) << "an unnamed loop never matches";
  EXPECT_EQ(loops.copy_loop(*loops[b]), 3);
  EXPECT_EQ(loops[3]->edges.size(), 0);
}

// EdgeList::new_edge
TEST(EdgeList, NewEdgeIsALiveLineNamedAndItsOwnBase) {
  Domain d(nullptr, nullptr);
  for (int i = 1; i <= 35; ++i) EXPECT_EQ(d.edges.new_edge(i, i + 1, "PATH"), i);
  Edge* e = d.edges[34];
  EXPECT_EQ(e->flags, edge_live);
  EXPECT_EQ(e->shape, edge_line);
  EXPECT_EQ(e->joints, &d.joints);
  ASSERT_EQ(e->base.size(), 1);
  EXPECT_EQ(e->base[1], 34);
  ASSERT_EQ(e->names.length(), 1);
  EXPECT_STREQ(e->names[1].c_str(), "PATH");
  // The cast gives the null argument the type of a C string. A null name still creates the edge
  // but adds nothing to its name list.
  EXPECT_EQ(d.edges.new_edge(1, 2, static_cast<const char*>(nullptr)), 36);
  EXPECT_EQ(d.edges[36]->names.length(), 0);
}

// Domain::Domain, name lookups, DomainSpec ownership of its domain lists
TEST(Domain, ConstructorDefaultsAndNameLookups) {
  DomainSpec d(nullptr);
  EXPECT_EQ(d.dimension, 0);
  EXPECT_EQ(d.feature_induction, 2);
  EXPECT_EQ(d.limits.shortseg, 1e300);
  EXPECT_EQ(d.limits.afuzz, 0.001);
  EXPECT_EQ(d.limits.box.x0, 1e300);
  // Only entry 2 of the region names is filled. The layer lookup goes through its own names, so
  // the same text finds nothing there.
  d.regionnames.resize(2, 2);
  d.regionnames[2].assign_cstr("Core");
  EXPECT_EQ(d.find_region_name("CORE"), 2);
  EXPECT_EQ(d.find_layer_name("CORE"), 0);
  EXPECT_EQ(d.sheetdomains.add_domain(nullptr), 1);
  EXPECT_EQ(d.sheetdomains.add_domain(nullptr), 2);
  d.sheetdomains[2]->surface_function = new Tree(1.0);
}
