// The domain's debug dump.
#include <cstdio>
#include <algorithm>

#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"

void Domain::print_domain(FILE* f, const char* title, const char* subtitle) const {
  std::fprintf(f, "%s %s ", title ? title : "", subtitle ? subtitle : "");
  std::fprintf(f,
               "%dD DOMAIN @%p has %5d Regions, %5d Loops, %5d Faces, %5d Edges, %5d Joints, %d "
               "Periodics, %s %s\n",
               dimension, static_cast<const void*>(this), regions.count, loops.count, faces.count,
               edges.count, joints.count, periodics.count, zperiodic ? "ZPeriodic" : "",
               axial ? "Axial" : "");
  const DRect3& b = limits.box;
  std::fprintf(f, "Bounds (%g,%g,%g) (%g,%g,%g)\n\n", b.x0, b.y0, b.z0, b.x1, b.y1, b.z1);
  const int32_t ns = sheetnames.length();
  if (ns > 0) {
    int width = 0;
    for (int32_t i = 1; i <= ns; ++i) width = std::max(width, sheetnames[i].length());
    for (int32_t i = 1; i <= ns; ++i) {
      std::fprintf(f, "Extrusion Surface %d %-*s", i, width, sheetnames[i].c_str());
      const Tree* t = sheetfuns && i <= sheetfuns->size() ? (*sheetfuns)[i] : nullptr;
      if (t) {
        std::fprintf(f, ": ");
        Tree::pretty_print(t, f);
      }
      std::fprintf(f, "\n");
      if (i <= layernames.length())
        std::fprintf(f, "          Layer     %s\n", layernames[i].c_str());
    }
    std::fprintf(f, "\n");
  }
  for (int32_t i = 1; i <= regions.count; ++i) regions[i]->print_region(f, *this);
  for (int32_t i = 1; i <= loops.count; ++i) loops[i]->print_loop(f, "", dimension);
  for (int32_t i = 1; i <= faces.count; ++i) faces[i]->print_face(f, *this);
  for (int32_t i = 1; i <= edges.count; ++i) edges[i]->print_edge(f, *this);
  for (int32_t i = 1; i <= joints.count; ++i) joints[i]->print_joint(f, *this);
}
