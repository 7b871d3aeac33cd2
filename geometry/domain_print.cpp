// Debug prints of joints, regions and faces (the coordinate names come
// from the owning problem), and the joint projection from script
// coordinates.
#include <cstdio>

#include "base/bstring.h"
#include "control/pde_data.h"
#include "expr/metric.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"

namespace {

// Writes one-record text dumps of joints, regions and faces to an open file, and computes a
// joint's position from its script coordinates. Coordinate and variable names are fetched through
// the domain's owner, which may be absent, so the name helpers fall back to an empty string or
// null. The print methods change nothing in the domain; apply_projection is the one that writes,
// filling the position that print_joint later shows beside the script input.
const char* coord_name(const Domain& d, int n) {
  if (!d.owner || !*d.owner) return "";
  const BStringVector& names = (*d.owner)->coordinate_names;
  return n >= 1 && n <= names.length() ? names[n].c_str() : "";
}

const BStringVector* variable_names(const Domain& d) {
  return d.owner && *d.owner ? &(*d.owner)->variable_names : nullptr;
}

// The caption brings the opening parenthesis and this function the closing one; an empty list
// prints neither.
void print_list(FILE* f, const char* caption, const LVector& v) {
  if (v.size() == 0) return;
  std::fprintf(f, "%s", caption);
  for (int32_t i = 1; i <= v.size(); ++i) std::fprintf(f, "%d ", v[i]);
  std::fprintf(f, ")");
}

// The first value comes in separately so that no comma precedes it, and callers must guard that
// read for an empty list. Values 4, 7 and 9 with caption " (loops=" print as " (loops=4,7,9) ".
void print_run(FILE* f, const char* caption, int32_t n, int32_t first, auto at) {
  if (n == 0) return;
  std::fprintf(f, "%s%d", caption, first);
  for (int32_t i = 2; i <= n; ++i) std::fprintf(f, ",%d", at(i));
  std::fprintf(f, ") ");
}

// Indexed directly by a region's kind, so the order must follow the numeric values of the kinds;
// print_region prints "?" outside 0 to 4.
const char* const kKindNames[] = {"includereg", "excludereg", "featurereg", "voidreg",
                                  "pinchedreg"};

}  // namespace

// A zero letter means no projection, and the position is left as it is. Since input is read and
// never written, calling this again gives the same position.
void Joint::apply_projection(const Metric& metric) {
  if (!letter) return;
  const DPoint3 p = metric.to_cartesian(DPoint3{input[0], input[1], input[2]});
  pos[0] = p.x;
  pos[1] = p.y;
  pos[2] = p.z;
}

void Joint::print_joint(FILE* f, const Domain& d) const {
  std::fprintf(f, "%dD Joint%5d", d.dimension, number);
  BString a, b, c;
  a.set_double(pos[0]);
  b.set_double(pos[1]);
  c.set_double(pos[2]);
  std::fprintf(f, " (%s,%s,%s)", coord_name(d, 1), coord_name(d, 2), coord_name(d, 3));
  std::fprintf(f, "=(%s,%s,%s)", a.c_str(), b.c_str(), c.c_str());
  if (letter) {
    // The letter tells which coordinate keeps its own name: the first for 'x', otherwise the
    // second. The other two are shown under coordinate names 4 and 5.
    if (letter == 'x')
      std::fprintf(f, " (%s,%s,%s)", coord_name(d, 1), coord_name(d, 4), coord_name(d, 5));
    else
      std::fprintf(f, " (%s,%s,%s)", coord_name(d, 4), coord_name(d, 2), coord_name(d, 5));
    a.set_double(input[0]);
    b.set_double(input[1]);
    c.set_double(input[2]);
    std::fprintf(f, "=(%s,%s,%s)", a.c_str(), b.c_str(), c.c_str());
  }
  std::fprintf(f, " base=%d", base);
  // A dead joint ends its record here, so its periodic data, flags and connections are not
  // printed.
  if (!live) {
    std::fprintf(f, "  DEAD\n");
    return;
  }
  std::fprintf(f, " BCSET=%d", bcset);
  for (int32_t m : maps) {
    if (m <= 0 || m > d.periodics.count) continue;
    const Periodic& p = *d.periodics[m];
    // The number before the parenthesis is this joint's image under definition m, while pimage
    // below names the joint's own master.
    std::fprintf(f, " pmaster=%d(%d)", p.joint_pairs.find_second(number), m);
    p.print_map(f, variable_names(d));
  }
  if (pimage) std::fprintf(f, " pimage=%d(%d)", pimage, pimage_map);
  if (flags & joint_fillet) std::fprintf(f, " fillet");
  if (flags & joint_bevel) std::fprintf(f, " bevel");
  if (flags & joint_fixpoint) std::fprintf(f, " fixpoint");
  if (flags & joint_fixpoint3) std::fprintf(f, " fixpoint3");
  if (flags & joint_spline) std::fprintf(f, " spline");
  std::fprintf(f, "\n%14s", "");
  std::fprintf(f, "Edges=(");
  for (int32_t i = 1; i <= edges.size(); ++i) std::fprintf(f, "%d ", edges[i]);
  std::fprintf(f, ")");
  print_list(f, " Faces=(", faces);
  print_list(f, " Regions=(", regions);
  std::fprintf(f, "\n");
}

void Region::print_region(FILE* f, const Domain& d) const {
  std::fprintf(f, "%dD Region %4d Tag=%d, Layer=%d, Base Region=%d %s", d.dimension, number, tag,
               layer, base, kind >= 0 && kind <= 4 ? kKindNames[kind] : "?");
  if (!name.empty()) std::fprintf(f, ", name=%s", name.c_str());
  std::fprintf(f, "\n");
  if (loops.size() > 0) loops.print_labelled(f, "               Loops:", 7, 20);
  if (faces.size() > 0) faces.print_labelled(f, "               Faces:", 7, 20);
  if (spaces.size() > 0) spaces.print_labelled(f, "               Spaces:", 7, 10);
  // Prints the address and the entry count only, not the trees themselves.
  if (explicit_trees)
    std::fprintf(f, "               Explicit: %p(%d)\n", static_cast<const void*>(explicit_trees),
                 explicit_trees->size());
}

// The meaning of base and position depends on kind: a base face and surface number, or a base edge
// and layer number. An unknown kind is printed as a number instead of being dropped.
void Face::print_face(FILE* f, const Domain& d) const {
  std::fprintf(f, "%dD Face %5d  ", d.dimension, number);
  std::fprintf(f, "BCSET=%d ", bcset);
  if (kind == face_surface)
    std::fprintf(f, "(Bface %2d) (surface %2d)", base, position);
  else if (kind == face_sidewall)
    std::fprintf(f, "(Bedge %2d) (layer %4d)", base, position);
  else if (kind == face_named)
    std::fprintf(f, "(%s)", name.c_str());
  else
    std::fprintf(f, "(?%d?)", kind);
  std::fprintf(f, " (regions=%d,%d) ", left, right);
  print_run(f, " (loops=", loops.size(), loops.size() ? loops[1] : 0,
            [&](int32_t i) { return loops[i]; });
  print_run(f, " (bloops=", bloops.size(), bloops.size() ? bloops[1] : 0,
            [&](int32_t i) { return bloops[i]; });
  // The cast makes the value match the %d in print_run, whatever the element type of fspaces.
  print_run(f, " (fspaces=", fspaces.size(), fspaces.size() ? fspaces[1] : 0,
            [&](int32_t i) { return int32_t(fspaces[i]); });
  if (!name.empty()) std::fprintf(f, " (name=%s)", name.c_str());
  // pmaster holds the number of a periodic definition, not of a face. If face 3 maps to face 9
  // under definition 2, face 3 prints pmaster=9(2) and face 9 prints pimage=3(2).
  if (pmaster > 0 && pmaster <= d.periodics.count) {
    const Periodic& p = *d.periodics[pmaster];
    std::fprintf(f, " pmaster=%d(%d)", p.face_pairs.find_second(number), pmaster);
    p.print_map(f, variable_names(d));
  }
  if (pimage) std::fprintf(f, " pimage=%d(%d)", pimage, pimage_map);
  if (jump) std::fprintf(f, " jump");
  if (curved) std::fprintf(f, " curve");
  if (merge) std::fprintf(f, "(MERGE %d)", merge);
  if (!live) std::fprintf(f, "DEAD");
  std::fprintf(f, "\n");
}
