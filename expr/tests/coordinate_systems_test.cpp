// CoordinateSystem: the script names of the coordinate systems with their
// dimension, family, code, axis and default coordinate names.
#include "expr/coordinate_systems.h"

#include <gtest/gtest.h>

// Looks up each script name in a table of expected rows and compares the fields of the record
// found, then checks that a wrongly cased, an unknown and a null name find nothing. Aliases have
// rows of their own with equal values: CYLINDER2, XCYLINDER and XCYLINDER2 all expect code 5, axis
// 1 and the names Z, R, PHI.
TEST(CoordinateSystem, ScriptNamesSelectTheirSystems) {
  struct Case {
    const char* name;
    int dimension, family, code, axis;
    const char* first;
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {"CARTESIAN1", 1, 1, 1, 0, "X", "Y", "Z"},     {"CARTESIAN2", 2, 1, 2, 0, "X", "Y", "Z"},
      {"CARTESIAN3", 3, 1, 3, 0, "X", "Y", "Z"},     {"CYLINDER1", 1, 2, 4, 1, "R", "PHI", "Z"},
      {"CYLINDER2", 2, 2, 5, 1, "Z", "R", "PHI"},    {"XCYLINDER", 2, 2, 5, 1, "Z", "R", "PHI"},
      {"XCYLINDER2", 2, 2, 5, 1, "Z", "R", "PHI"},   {"YCYLINDER", 2, 2, 6, 2, "R", "Z", "PHI"},
      {"YCYLINDER2", 2, 2, 6, 2, "R", "Z", "PHI"},   {"CYLINDER3", 3, 2, 7, 1, "X", "Y", "Z"},
      {"XCYLINDER3", 3, 2, 7, 1, "X", "Y", "Z"},     {"YCYLINDER3", 3, 2, 8, 2, "X", "Y", "Z"},
      {"SPHERE1", 1, 3, 9, 0, "R", "THETA", "PHI"},  {"SPHERE2", 2, 3, 10, 0, "R", "THETA", "PHI"},
      {"SPHERE3", 3, 3, 11, 0, "R", "THETA", "PHI"},
  };
  // The table below has one row per name, so adding a system fails here until it gets a row too.
  EXPECT_EQ(coordinate_system_count, 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoordinateSystem* s = find_coordinate_system(c.name);
    // The checks below dereference s, so a failed lookup has to end the test.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dimension, c.dimension);
    EXPECT_EQ(s->family, c.family);
    EXPECT_EQ(s->code, c.code);
    EXPECT_EQ(s->axis, c.axis);
    EXPECT_STREQ(s->names[0], c.first);
    EXPECT_STREQ(s->names[1], c.second);
    EXPECT_STREQ(s->names[2], c.third);
  }
  // The names are compared exactly.
  EXPECT_EQ(find_coordinate_system("cartesian2"), nullptr);
  EXPECT_EQ(find_coordinate_system("CARTESIAN4"), nullptr);
  EXPECT_EQ(find_coordinate_system(nullptr), nullptr);
}
