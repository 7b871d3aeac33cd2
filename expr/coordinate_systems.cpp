/*
 * Holds a constant table of coordinate systems and finds a row by its script name with a linear,
 * case-sensitive scan.
 */
#include "expr/coordinate_systems.h"

#include <cstring>

// Synonyms repeat a row under another name: CYLINDER2, XCYLINDER and XCYLINDER2 all give code 5
// and axis 1.
const CoordinateSystem coordinate_systems[] = {
    {"CARTESIAN1", 1, 1, 1, 0, {"X", "Y", "Z"}},
    {"CARTESIAN2", 2, 1, 2, 0, {"X", "Y", "Z"}},
    {"CARTESIAN3", 3, 1, 3, 0, {"X", "Y", "Z"}},
    {"CYLINDER1", 1, 2, 4, 1, {"R", "PHI", "Z"}},
    {"CYLINDER2", 2, 2, 5, 1, {"Z", "R", "PHI"}},
    {"XCYLINDER", 2, 2, 5, 1, {"Z", "R", "PHI"}},
    {"XCYLINDER2", 2, 2, 5, 1, {"Z", "R", "PHI"}},
    {"YCYLINDER", 2, 2, 6, 2, {"R", "Z", "PHI"}},
    {"YCYLINDER2", 2, 2, 6, 2, {"R", "Z", "PHI"}},
    {"CYLINDER3", 3, 2, 7, 1, {"X", "Y", "Z"}},
    {"XCYLINDER3", 3, 2, 7, 1, {"X", "Y", "Z"}},
    {"YCYLINDER3", 3, 2, 8, 2, {"X", "Y", "Z"}},
    {"SPHERE1", 1, 3, 9, 0, {"R", "THETA", "PHI"}},
    {"SPHERE2", 2, 3, 10, 0, {"R", "THETA", "PHI"}},
    {"SPHERE3", 3, 3, 11, 0, {"R", "THETA", "PHI"}},
};

const int coordinate_system_count = sizeof coordinate_systems / sizeof coordinate_systems[0];

const CoordinateSystem* find_coordinate_system(const char* name) {
  if (name == nullptr) return nullptr;
  // The result points into this static table, so callers must not free it; "cylinder1" in lower
  // case matches no row.
  for (const CoordinateSystem& s : coordinate_systems)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}
