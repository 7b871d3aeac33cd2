// Edge shapes: line and vertical edges without duplicates, copies, splits,
// joint lists, periodic slots, feature-table lookups and the debug print.
#include <cmath>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/domain_limits.h"
#include "geometry/domain.h"
#include "geometry/edge.h"
#include "geometry/rk_trace.h"

namespace {

// The shape number is the index into this table, so the entries must stay in the order of the
// shape values, and a new shape needs both an entry here and a wider range test in print_edge.
const char* const kShapeNames[] = {"line",  "arc",      "erc", "cubic",
                                   "vline", "implicit", "BAD", "arc3"};

// Takes height into account, unlike the hypot calls on x and y alone, so an edge between joints
// one above the other still has a length.
double dist3(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// +k / -k for an edge of the shape between the joints, 0 when none; test
// decides whether a candidate has the wanted curve.
template <class Test>
int32_t find_existing(const EdgeList& list, int32_t j1, int32_t j2, Test&& test) {
  // Slots count from 1, which leaves 0 free to mean none and lets the sign carry the direction. If
  // edge 5 runs from joint 2 to joint 7, a query for (7, 2) gives -5. The first match ends the
  // scan.
  for (int32_t k = 1; k <= list.count; ++k) {
    const Edge& e = *list[k];
    if (!test(e)) continue;
    if (e.joint1 == j1 && e.joint2 == j2) return k;
    if (e.joint1 == j2 && e.joint2 == j1) return -k;
  }
  return 0;
}

void append_name(Edge& e, const char* name) {
  if (name && *name) e.names.push_cstr(name);
}

void copy_lvector(LVector& to, const LVector& from) {
  to.resize(from.size(), from.size());
  for (int32_t i = 1; i <= from.size(); ++i) to[i] = from[i];
}

}  // namespace

// ---- record operations ----

double Edge::jx(int k) const {
  // Any k other than 1 selects the second joint; k is not range-checked.
  return (*joints)[k == 1 ? joint1 : joint2]->pos[0];
}
double Edge::jy(int k) const {
  return (*joints)[k == 1 ? joint1 : joint2]->pos[1];
}

// Derives everything from the two joints, so joint1 and joint2 must be set first, and it must run
// again whenever either changes.
void Edge::set_line_shape() {
  const double* a = (*joints)[joint1]->pos;
  const double* b = (*joints)[joint2]->pos;
  shape = edge_line;
  length = dist3(a, b);
  const double d = std::hypot(b[0] - a[0], b[1] - a[1]);
  if (d > 0) {
    // Scaled so that line[0]*x + line[1]*y + line[2] is the signed distance in the plane, zero on
    // the line and negative to the left of the direction joint1 to joint2. From (0,1) to (4,1) the
    // coefficients are (0,-1,1), and the point (2,3) gives -2.
    line[0] = (b[1] - a[1]) / d;
    line[1] = (a[0] - b[0]) / d;
    line[2] = (a[1] * b[0] - b[1] * a[0]) / d;
  } else {
    // Joints that coincide in the plane give no direction. Zero coefficients avoid the division by
    // zero, but they evaluate to 0 for every point, so they say nothing about sides.
    line[0] = line[1] = line[2] = 0;
  }
}

void Edge::set_vline_shape() {
  const double* a = (*joints)[joint1]->pos;
  const double* b = (*joints)[joint2]->pos;
  shape = edge_vline;
  vline.set_corners(DPoint3{a[0], a[1], a[2]}, DPoint3{b[0], b[1], b[2]});
  length = dist3(a, b);
}

// An edge holds at most two distinct maps, and 0 marks a free slot. Starting from (3,0), adding 5
// gives (3,5), adding 3 again changes nothing, and adding 7 is an error.
void Edge::add_periodic_image(int32_t map) {
  if (map == 0) return;
  flags |= edge_periodic;
  // Tested before looking for a free slot, or a repeated map would take both slots and leave no
  // room for a second one.
  if (maps[0] == map || maps[1] == map) return;
  for (int32_t& m : maps) {
    if (m == 0) {
      m = map;
      return;
    }
  }
  Parse_Error(location, "Too Many Periodic Images", nullptr, nullptr);
}

// Returns the face number itself rather than a position, so the result works as a truth value for
// nonzero faces.
int32_t Edge::has_face(int32_t f) const {
  for (int32_t i = 1; i <= faces.size(); ++i)
    if (faces[i] == f) return f;
  return 0;
}

// ---- feature table ----

double Edge::feature_spacing(double d, double fallback) const {
  // Interpolates linearly between the two table rows that bracket d. With distances 0, 2, 6 and
  // spacings 1, 3, 5, d = 3 lies a quarter of the way from 2 to 6 and gives 3*0.75 + 5*0.25 = 3.5.
  const int32_t n = feature_spacings.size();
  // An empty table (an edge of length 0) sets no limit.
  if (n == 0 || feature_distances.size() < n) return fallback;
  for (int32_t i = 1; i < n; ++i) {
    const double a = feature_distances[i], b = feature_distances[i + 1];
    if (a <= d && d <= b) {
      // Two rows at the same distance would divide zero by zero; u = 0 takes the first of them
      // instead.
      const double u = b > a ? (d - a) / (b - a) : 0;
      return feature_spacings[i] * (1 - u) + feature_spacings[i + 1] * u;
    }
  }
  // Reached when no interval brackets d, as past the end of the table, and also for a table of a
  // single row.
  return feature_spacings[n];
}

double Edge::feature_spacing_at_point(const DPoint2& p, double fallback) const {
  // The table is searched by magnitude, so the sign of the distance along the edge is dropped.
  return feature_spacing(std::fabs(distance_along(p)), fallback);
}

// Does the same lookup as feature_spacing, but blends the stored points with the same weight u, so
// that point and spacing belong to the same place on the edge. When the table is empty or a column
// is too short, point is left untouched and only the fallback comes back.
double Edge::feature_at_point(const DPoint2& p, DPoint3& point, double fallback) const {
  const int32_t n = feature_spacings.size();
  if (n == 0 || feature_distances.size() < n || feature_points.size() < n) return fallback;
  const double d = std::fabs(distance_along(p));
  for (int32_t i = 1; n >= 2 && i < n; ++i) {
    const double a = feature_distances[i], b = feature_distances[i + 1];
    if (a <= d && d <= b) {
      const double u = b > a ? (d - a) / (b - a) : 0;
      const DPoint3 &q0 = feature_points[i], &q1 = feature_points[i + 1];
      point = {q0.x * (1 - u) + q1.x * u, q0.y * (1 - u) + q1.y * u, q0.z * (1 - u) + q1.z * u};
      return feature_spacings[i] * (1 - u) + feature_spacings[i + 1] * u;
    }
  }
  point = feature_points[n];
  return feature_spacings[n];
}

// The spacings set the number of rows; a shorter point or distance column prints as zeros rather
// than being read past its end.
void Edge::show_featuretable(FILE* file) const {
  const int32_t n = feature_spacings.size();
  std::fprintf(file, "EDGE %d FEATURE TABLE (%d points):\n", number, n);
  BString x, y, z, d, s;
  for (int32_t i = 1; i <= n; ++i) {
    const DPoint3 p = i <= feature_points.size() ? feature_points[i] : DPoint3{0, 0, 0};
    x.set_double(p.x);
    y.set_double(p.y);
    z.set_double(p.z);
    d.set_double(i <= feature_distances.size() ? feature_distances[i] : 0);
    s.set_double(feature_spacings[i]);
    std::fprintf(file, "%6d: (%10s,%10s,%10s) D=%s  S=%s\n", i, x.c_str(), y.c_str(), z.c_str(),
                 d.c_str(), s.c_str());
  }
}

// ---- print ----

void Edge::print_edge(FILE* f, const Domain& domain) const {
  std::fprintf(f, "%dD Edge%5d Joints(%d %d) ", domain.dimension, number, joint1, joint2);
  // Edges that are no longer live are printed too, so that numbers in a dump can be followed: a
  // positive merge is shown with its value, anything else as dead.
  if (!live_edge()) {
    if (merge <= 0)
      std::fprintf(f, "*DEAD* ");
    else
      std::fprintf(f, " MERGE %d ", merge);
  }
  std::fprintf(f, "BCSET=%d ", bcset);
  std::fprintf(f, " type=%s ", shape >= 0 && shape <= 7 ? kShapeNames[shape] : "BAD");
  if (base.size() > 0) {
    std::fprintf(f, " base=(%d", base[1]);
    for (int32_t i = 2; i <= base.size(); ++i) std::fprintf(f, ",%d", base[i]);
    std::fprintf(f, ")");
  }
  if (loops.size() > 0) {
    std::fprintf(f, " bloops=(%d", loops[1]);
    for (int32_t i = 2; i <= loops.size(); ++i) std::fprintf(f, ",%d", loops[i]);
    std::fprintf(f, ")");
  }
  if (layer > 0) std::fprintf(f, " layer=%d", layer);
  if (sheet > 0) std::fprintf(f, " sheet=%d", sheet);
  BString len;
  len.set_double(length);
  std::fprintf(f, " length=%s", len.c_str());
  if (flags & edge_feature)
    std::fprintf(f, " feature");
  else if (live_edge())
    std::fprintf(f, " interior");
  // The variable names are reached through the domain's owner, which may be absent; print_map then
  // receives a null pointer.
  const BStringVector* varnames =
      domain.owner && *domain.owner ? &(*domain.owner)->variable_names : nullptr;
  for (int32_t m : maps) {
    // Skips free slots and map numbers outside the domain's periodic list, which would otherwise
    // index past it.
    if (m <= 0 || m > domain.periodics.count) continue;
    const Periodic& p = *domain.periodics[m];
    std::fprintf(f, " pmaster->%d(#%d)", p.edge_pairs.find_second(number), m);
    p.print_map(f, varnames);
  }
  if (pimage > 0) std::fprintf(f, " pimage=%d(%d)", pimage, pimage_map);
  if (flags & edge_jump) std::fprintf(f, " jump");
  if (flags & edge_curve) std::fprintf(f, " curve");
  if (merge > 0) std::fprintf(f, " merge %d", merge);
  if (flags & edge_hour) std::fprintf(f, " hour");
  if (names.length() > 0) {
    std::fprintf(f, " name=\"%s\"", names[1].c_str());
    for (int i = 2; i <= names.length(); ++i) std::fprintf(f, ",\"%s\"", names[i].c_str());
  }
  std::fprintf(f, "\n%13s Regions=(", " ");
  for (int32_t i = 1; i <= regions.size(); ++i) std::fprintf(f, "%d ", regions[i]);
  std::fprintf(f, ") Faces=(");
  for (int32_t i = 1; i <= faces.size(); ++i) std::fprintf(f, "%d ", faces[i]);
  std::fprintf(f, ")");
  if (spaces.size() > 0) {
    std::fprintf(f, " Spaces=(");
    for (int32_t i = 1; i <= spaces.size(); ++i) std::fprintf(f, "%d ", spaces[i]);
    std::fprintf(f, ") ");
  }
  if (shape == edge_arc || shape == edge_erc || shape == edge_arc3) {
    std::fprintf(f, " Center=(%g,%g,%g) rad=(%g,%g,%g) ang=%g dang=%g", arc.cx, arc.cy, arc.cz,
                 arc.r1, arc.r2, arc.r3, arc.start, arc.sweep);
    if (arc.tilted)
      std::fprintf(f, " tilt=(%g,%g)", arc.tilt_cos, arc.tilt_sin);
    else
      std::fprintf(f, " no tilt ");
  } else if (shape == edge_vline) {
    std::fprintf(f, " Midpoint(%g,%g,%g)", mid[0], mid[1], mid[2]);
  }
  std::fprintf(f, "\n");
}

void EdgeList::print(FILE* file, const char* title, const Domain& domain) const {
  std::fprintf(file, "%s\n", title ? title : "");
  for (int32_t k = 1; k <= count; ++k) items[k]->print_edge(file, domain);
}

// ---- list operations ----

int32_t EdgeList::make_line_edge(int32_t j1, int32_t j2, DomainLimits& limits, const char* name) {
  // The result is signed: a negative number means that the line already exists and runs from j2 to
  // j1, so callers must take the absolute value before indexing.
  KX_TRACE_THREAD("Edge::make_line_edge", thread);
  const int32_t found =
      find_existing(*this, j1, j2, [](const Edge& e) { return e.shape == edge_line; });
  if (found) {
    append_name(*items[found > 0 ? found : -found], name);
    return found;
  }
  const int32_t k = new_edge(j1, j2, name);
  Edge& e = *items[k];
  e.set_line_shape();
  e.set_box();
  limits.shortseg = std::fmin(limits.shortseg, e.length);
  return k;
}

// The copy gets its own number. The loops, the merge mark and the feature table are not carried
// over; split copies the loops itself.
int32_t EdgeList::copy_edge(const Edge& s) {
  KX_TRACE_THREAD("Edge::copy_edge", thread);
  const int32_t k = new_edge(s.joint1, s.joint2, static_cast<const char*>(nullptr));
  Edge& e = *items[k];
  e.bcset = s.bcset;
  copy_lvector(e.base, s.base);
  copy_lvector(e.regions, s.regions);
  e.left = s.left;
  e.right = s.right;
  e.flags = s.flags;
  e.shape = s.shape;
  e.sheet = s.sheet;
  // Length and box are taken over as they stand, which holds only while the copy keeps the same
  // joints. Code that moves an end, as split does, has to refresh them.
  e.length = s.length;
  e.box = s.box;
  e.names.assign(s.names);
  copy_lvector(e.faces, s.faces);
  e.maps[0] = s.maps[0];
  e.maps[1] = s.maps[1];
  e.pimage = s.pimage;
  e.pimage_map = s.pimage_map;
  e.spaces.assign(s.spaces);
  for (int i = 0; i < 3; ++i) e.mid[i] = s.mid[i];
  e.location = s.location;
  e.bc2d = s.bc2d;
  switch (s.shape) {
    case edge_line:
      for (int i = 0; i < 3; ++i) e.line[i] = s.line[i];
      break;
    case edge_cubic:
      e.spline = s.spline;
      break;
    case edge_vline:
      e.vline = s.vline;
      break;
    case edge_implicit:
      // The copy spans the same joints, so the stored trace still fits it; segment_implicit_edge
      // leaves the trace out because it traces between other joints.
      e.implicit.copy(s.implicit, true);
      break;
    // The arc shapes share one record, so they need no cases of their own.
    default:
      e.arc = s.arc;
      break;
  }
  return k;
}

// The new edge becomes the first piece and edge k keeps the second, both in the original
// direction. Splitting edge 4, from joint 1 to joint 9, at joint 6 gives a new edge from 1 to 6,
// and edge 4 now runs from 6 to 9.
int32_t EdgeList::split(int32_t k, int32_t j, DomainLimits& limits) {
  KX_TRACE_THREAD("Edge::split", thread);
  const int32_t n = copy_edge(*items[k]);
  // Both references are taken after copy_edge, since adding an edge may move the array.
  Edge& en = *items[n];
  Edge& ek = *items[k];
  // The joints change before the shapes, because the code below reads the end positions through
  // them.
  en.joint2 = j;
  ek.joint1 = j;
  copy_lvector(en.loops, ek.loops);
  switch (ek.shape) {
    case edge_line:
      en.set_line_shape();
      ek.set_line_shape();
      break;
    case edge_arc:
    case edge_erc: {
      const double* a = (*joints)[en.joint1]->pos;
      const double* jj = (*joints)[j]->pos;
      const double* b = (*joints)[ek.joint2]->pos;
      // Both pieces run the same way round as the whole arc, which may be
      // longer than half a turn.
      const double whole = ek.arc.sweep;
      en.arc.set_sweep(a, jj);
      ek.arc.set_sweep(jj, b);
      for (EdgeArc* piece : {&en.arc, &ek.arc}) {
        // A piece whose sweep has the opposite sign to the whole was measured the short way round.
        // If the whole turns 3π/2 and a piece comes back as -3π/4, adding 2π gives the 5π/4 it
        // really covers.
        if (whole > 0 && piece->sweep < 0) piece->sweep += 2 * M_PI;
        if (whole < 0 && piece->sweep > 0) piece->sweep -= 2 * M_PI;
      }
      if (ek.shape == edge_arc) {
        en.length = std::fabs(en.arc.r1 * en.arc.sweep);
        ek.length = std::fabs(ek.arc.r1 * ek.arc.sweep);
      } else {
        // Radius times angle holds only for a circle, so an ellipse needs its own arc length.
        en.length = std::fabs(en.ellipse_arc_length(en.arc.sweep));
        ek.length = std::fabs(ek.ellipse_arc_length(ek.arc.sweep));
      }
      break;
    }
    case edge_cubic:
      Parse_Error(en.location, "Illegal Intersection with Spline Edge", nullptr, nullptr);
    case edge_implicit:
      Parse_Error(en.location, "Illegal Intersection with Implicit Edge", nullptr, nullptr);
    default:
      break;
  }
  en.set_box();
  // The remaining piece changed too; a stale box would hide it from
  // point location.
  ek.set_box();
  limits.shortseg = std::fmin(limits.shortseg, en.length);
  return n;
}

void EdgeList::joinings() {
  KX_TRACE_THREAD("Edge::joinings", thread);
  // Clears each joint's list before refilling, so that edges which have since moved to other
  // joints do not linger. The lists are a snapshot: split changes joint numbers without updating
  // them for the edge it shortens.
  for (int32_t i = 1; i <= joints->count; ++i) (*joints)[i]->edges.resize(0, -1);
  for (int32_t k = 1; k <= count; ++k) {
    const Edge& e = *items[k];
    // Joints are numbered from 1, so an end of 0 or less is unset and has no list to join.
    if (e.joint1 > 0) (*joints)[e.joint1]->edges.insert_sorted(k);
    if (e.joint2 > 0) (*joints)[e.joint2]->edges.insert_sorted(k);
  }
}
