// Domain queries: copies, point location by ray crossing, proximity, tag
// and boundary-condition lookups, adjacency, labels, materials, joint
// region lists and spline boundary paths.
#include <cmath>
#include <cstring>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/rk_trace.h"

namespace {

// Answers questions about a finished domain by number: which region holds a point, which boundary
// condition applies, and which edges or faces two items share. Point location builds up from
// test_region through exclude_point to the find_region forms, and find_reglist uses it for fixed
// points. Numbers start at 1 and lookups use 0 for nothing found. A few methods also write: the
// copies, the material numbering, the joint region lists and the spline edges. near_edge and
// common_face work in scratch vectors held by the domain, so their contents last only until the
// next such call.
void copy_lvector(LVector& to, const LVector& from) {
  to.resize(from.size(), from.size());
  for (int32_t i = 1; i <= from.size(); ++i) to[i] = from[i];
}

bool lvector_has(const LVector& v, int32_t x) {
  return v.find(x) != 0;
}

}  // namespace

// ---- copies ----

void Domain::copy(const Domain& s) {
  // Records refer to one another by number, so each list is walked in ascending order. The scalar
  // settings come last, through short_copy, which can also be used alone.
  KX_TRACE_THREAD("Domain::copy", thread);
  for (int32_t i = 1; i <= s.joints.count; ++i) joints.copy_joint(*s.joints[i]);
  for (int32_t i = 1; i <= s.edges.count; ++i) edges.copy_edge(*s.edges[i]);
  for (int32_t i = 1; i <= s.loops.count; ++i) loops.copy_loop(*s.loops[i]);
  for (int32_t i = 1; i <= s.regions.count; ++i) regions.copy_region(*s.regions[i]);
  for (int32_t i = 1; i <= s.faces.count; ++i) faces.copy_face(*s.faces[i]);
  copy_lvector(exclusions, s.exclusions);
  copy_lvector(feature_joints, s.feature_joints);
  copy_lvector(matmap, s.matmap);
  short_copy(s);
}

void Domain::short_copy(const Domain& s) {
  dimension = s.dimension;
  min_spacing = s.min_spacing;
  nominal_spacing = s.nominal_spacing;
  spacing3 = s.spacing3;
  proximity = s.proximity;
  layered_flag = s.layered_flag;
  curved_surfaces = s.curved_surfaces;
  feature_induction = s.feature_induction;
  zperiodic = s.zperiodic;
  limits = s.limits;
  // Counted from this domain's own sheetnames rather than taken from s, so that list has to be in
  // place before the call.
  surfaces = sheetnames.length();
}

// ---- point location ----

int Domain::test_region(const DPoint2& p, int32_t r) const {
  const Region& reg = *regions[r];
  if (p.x < reg.box[0] || p.x > reg.box[3] || p.y < reg.box[1] || p.y > reg.box[4] ||
      reg.loops.size() == 0)
    return -1;
  BVector marks;
  int count = 0;
  for (int32_t l = 1; l <= reg.loops.size(); ++l) {
    const Loop& loop = *loops[reg.loops[l]];
    // One mark per joint, shared by the edges of a single loop and cleared before the next loop.
    marks.resize(joints.count, -1);
    marks.fill(0);
    for (int32_t i = 1; i <= loop.edges.size(); ++i) {
      const int32_t e = std::abs(loop.edges[i]);
      const int c = edges[e]->curve_ray_cross(p, marks);
      if (c == 0) return 0;
      if (c > 0) ++count;
    }
  }
  // Crossings are summed over all loops, so holes work by parity: a point in the hole of a ring
  // crosses the outer and the inner loop once each, and the count of 2 gives -1.
  return count % 2 == 1 ? 1 : -1;
}

// The first exclusion region that does not have the point outside decides, giving 1 for inside or
// 0 for on its boundary.
int Domain::exclude_point(const DPoint2& p) const {
  for (int32_t i = 1; i <= exclusions.size(); ++i) {
    const int t = test_region(p, exclusions[i]);
    if (t != -1) return t;
  }
  return -1;
}

// Searches from the highest number down, so a later region lies over an earlier one: a point in
// both region 1 and region 3 belongs to 3. Boundary points count as found, and a point on the edge
// of an exclusion is still located, because only a result of 1 rejects it.
int32_t Domain::find_region(const DPoint2& p) const {
  if (exclusions.size() > 0 && exclude_point(p) == 1) return 0;
  for (int32_t r = regions.count; r >= 1; --r) {
    if (regions[r]->kind != includereg) continue;
    if (test_region(p, r) >= 0) return r;
  }
  return 0;
}

int32_t Domain::find_region_xy(double x, double y) const {
  return find_region(DPoint2{x, y});
}

// Tries the point itself and then four neighbours offset by dx and dy, so a point that just misses
// every region can still be assigned. The first hit wins, in the order listed.
int32_t Domain::find_region(const DPoint2& p, double dx, double dy) const {
  const DPoint2 probes[5] = {p, {p.x + dx, p.y}, {p.x, p.y + dy}, {p.x - dx, p.y}, {p.x, p.y - dy}};
  for (const DPoint2& q : probes)
    if (const int32_t r = find_region(q)) return r;
  return 0;
}

// Distance from p to the nearest crossing of segment p-q with an edge that does not touch edge k,
// or 1e37 when nothing is crossed.
double Domain::near_edge(int32_t k, const DPoint2& p, const DPoint2& q, double tolerance) {
  const Edge& ek = *edges[k];
  LVector skip;
  // Edges meeting k at its end joints are left out, since they come arbitrarily close to it there
  // and would hide the real gaps. k is added by itself as well, which covers an edge without
  // joints.
  if (ek.joint1 > 0) skip.append_unique_nonzero(joints[ek.joint1]->edges);
  if (ek.joint2 > 0) skip.append_unique_nonzero(joints[ek.joint2]->edges);
  skip.push_unique_nonzero(k);
  double best = 1e37;
  for (int32_t e = 1; e <= edges.count; ++e) {
    if (lvector_has(skip, e)) continue;
    const int n = edges[e]->cross_segment(edges.work_points, p, q, tolerance);
    for (int i = 1; i <= n; ++i) {
      const DPoint2& c = edges.work_points[i];
      best = std::fmin(best, std::hypot(c.x - p.x, c.y - p.y));
    }
  }
  return best;
}

// ---- lookups ----

int32_t Domain::find_region_tag(int32_t n) const {
  for (int32_t r = 1; r <= regions.count; ++r)
    if (regions[r]->tag == n) return r;
  for (int32_t r = 1; r <= regions.count; ++r)
    if (regions[r]->base == n) return r;
  if (n >= 1 && n <= regions.count && regions[n]->kind == includereg) return n;
  return 0;
}

namespace {

// The single bounds check behind the find_*_bc lookups. A missing analysis, an unset or unknown
// set, or a variable beyond the set's length all give 0.
int32_t set_entry(int32_t set, int32_t variable, const Formulas* analysis) {
  if (set <= 0 || !analysis) return 0;
  const NVector2& sets = analysis->bcs.sets;
  if (set > sets.size() || variable < 1 || variable > sets[set].size()) return 0;
  return sets[set][variable];
}

}  // namespace

int32_t Domain::find_face_bc(int32_t f, int32_t v, const Formulas* a) const {
  return f >= 1 && f <= faces.count ? set_entry(faces[f]->bcset, v, a) : 0;
}
int32_t Domain::find_edge_bc(int32_t e, int32_t v, const Formulas* a) const {
  return e >= 1 && e <= edges.count ? set_entry(edges[e]->bcset, v, a) : 0;
}
int32_t Domain::find_joint_bc(int32_t j, int32_t v, const Formulas* a) const {
  return j >= 1 && j <= joints.count ? set_entry(joints[j]->bcset, v, a) : 0;
}
// The boundary of a domain consists of joints in 1D, edges in 2D and faces in 3D, so n is read as
// a number of that kind.
int32_t Domain::find_surf_bc(int32_t n, int32_t v, const Formulas* a) const {
  if (n < 1) return 0;
  switch (dimension) {
    case 1:
      return find_joint_bc(n, v, a);
    case 2:
      return find_edge_bc(n, v, a);
    case 3:
      return find_face_bc(n, v, a);
    default:
      return 0;
  }
}

bool Domain::has_curved_edges() const {
  for (int32_t e = 1; e <= edges.count; ++e)
    if (edges[e] && edges[e]->live_edge() && edges[e]->curved_in_plane()) return true;
  return false;
}

// ---- adjacency ----

int32_t Domain::shared_edge(int ka, int32_t a, int kb, int32_t b) const {
  if (ka == 1 && kb == 1) {
    const LVector& ea = joints[a]->edges;
    for (int32_t i = 1; i <= ea.size(); ++i)
      if (joints[b]->has_edge(ea[i])) return ea[i];
    return 0;
  }
  if (ka == 1 && kb == 2) return joints[a]->has_edge(b);
  if (ka == 2 && kb == 1) return joints[b]->has_edge(a);
  if (ka == 2 && kb == 2) return a == b ? a : 0;
  return 0;
}

namespace {

int32_t first_common(const LVector& x, const LVector& y) {
  for (int32_t i = 1; i <= x.size(); ++i)
    if (y.find(x[i])) return x[i];
  return 0;
}

}  // namespace

int32_t Domain::shared_face(int ka, int32_t a, int kb, int32_t b) const {
  // Ordering the pair by kind means each mixed combination is handled once below.
  if (ka > kb) {
    std::swap(ka, kb);
    std::swap(a, b);
  }
  // now ka <= kb
  if (ka == 1 && kb == 1) return first_common(joints[a]->faces, joints[b]->faces);
  if (ka == 1 && kb == 2) return first_common(edges[b]->faces, joints[a]->faces);
  if (ka == 1 && kb == 3) return joints[a]->has_face(b);
  if (ka == 2 && kb == 2) return first_common(edges[a]->faces, edges[b]->faces);
  if (ka == 2 && kb == 3) return edges[a]->has_face(b);
  if (ka == 3 && kb == 3) return a == b ? a : 0;
  return 0;
}

// Leaves the faces touched by all three items in common_faces and returns how many there are. An
// unknown kind gives 0 and an empty list.
int32_t Domain::common_face(int k1, int32_t n1, int k2, int32_t n2, int k3, int32_t n3) {
  const int kinds[3] = {k1, k2, k3};
  const int32_t nums[3] = {n1, n2, n3};
  common_faces.resize(0, -1);
  for (int i = 0; i < 3; ++i)
    if (kinds[i] < 1 || kinds[i] > 3) return 0;
  auto faces_of = [&](int kind, int32_t n, LVector& out) {
    out.resize(0, -1);
    if (kind == 3)
      out.push(n);
    else if (kind == 2)
      out.append_unique_nonzero(edges[n]->faces);
    else
      out.append_unique_nonzero(joints[n]->faces);
  };
  // The union of the three lists is the starting set, and intersecting it with each list in turn
  // leaves the common part. Lists {1,2}, {2,3} and {2,4} give {1,2,3,4}, then {1,2}, {2} and {2}.
  for (int i = 0; i < 3; ++i) {
    faces_of(kinds[i], nums[i], common_scratch);
    common_faces.append_unique_nonzero(common_scratch);
  }
  LVector kept;
  for (int i = 0; i < 3; ++i) {
    faces_of(kinds[i], nums[i], common_scratch);
    kept.intersect(common_faces, common_scratch);
    copy_lvector(common_faces, kept);
  }
  return common_faces.size();
}

// Returns the face number with the sign stored in the first region that lists it, so callers must
// take the absolute value before indexing faces.
int32_t Domain::get_face_reference(int32_t f) const {
  for (int32_t r = 1; r <= regions.count; ++r) {
    const LVector& fl = regions[r]->faces;
    for (int32_t i = 1; i <= fl.size(); ++i)
      if (std::abs(fl[i]) == f) return fl[i];
  }
  if (have_window_services())
    window_services().askok(nullptr, nullptr, "Can't find face reference!", 1);
  return 0;
}

// ---- labels ----

void Domain::region_layer_label(char* buffer, size_t size, int32_t r, int32_t layer) const {
  char reg[120] = "", lay[120] = "";
  if (r >= 1 && r <= regions.count) {
    const Region& rg = *regions[r];
    // The number shown is the tag if set, else the base region, else the region's own number: tag
    // 0, base 2 and number 7 give "Region 2".
    const int32_t n = rg.tag >= 1 ? rg.tag : rg.base >= 1 ? rg.base : rg.number;
    if (!rg.name.empty())
      std::snprintf(reg, sizeof reg, "Region %d('%s')", n, rg.name.c_str());
    else
      std::snprintf(reg, sizeof reg, "Region %d", n);
  }
  if (dimension == 3) {
    if (layer >= 1 && layer <= layernames.length() && !layernames[layer].empty())
      std::snprintf(lay, sizeof lay, "Layer %d('%s')", layer, layernames[layer].c_str());
    else
      std::snprintf(lay, sizeof lay, "Layer %d  ", layer);
  }
  // Outside 3D the layer part is empty, so the label starts with the separating blank. Text longer
  // than the buffer is cut off.
  std::snprintf(buffer, size, "%s %s", lay, reg);
}

void Domain::region_label(char* buffer, size_t size, int32_t r) const {
  region_layer_label(buffer, size, r, r >= 1 && r <= regions.count ? regions[r]->layer : 0);
}

void Domain::bc_conflict_error(int32_t variable, const TextLoc& location) const {
  char text[255];
  std::snprintf(text, sizeof text,
                "Domain Boundary Condition Conflict!\nMore than one definition of the BC\nfor "
                "variable %d at a point or on a boundary.",
                variable);
  Parse_Error(location, text, nullptr, nullptr);
}

// ---- materials and region lists ----

void Domain::sort_materials(const Formulas& analysis) {
  KX_TRACE_THREAD("Domain::sort_materials", thread);
  if (matmap.size() != regions.count) matmap.resize(regions.count, -1);
  const Parameter* params = analysis.parameters;
  int32_t next = 0;
  for (int32_t j = 1; j <= regions.count; ++j) {
    Region& rj = *regions[j];
    if (rj.kind != includereg) continue;
    int32_t material = 0;
    // Only earlier regions are compared, because their material is already set; the search stops
    // at the first match.
    for (int32_t i = 1; i < j && !material; ++i) {
      const Region& ri = *regions[i];
      if (ri.kind != includereg) continue;
      // Lists of different length are an error rather than a difference, since the loop below
      // indexes both by the same v.
      if (ri.varactive.size() != rj.varactive.size()) Exec_Error("unequal lengths");
      bool same = true;
      for (int32_t v = 1; v <= ri.varactive.size() && same; ++v)
        same = ri.varactive[v] == rj.varactive[v];
      for (int32_t p = 1; same && params && p <= params->count; ++p) {
        const ParameterRecord* rec = params->record(p);
        // Excluded parameters do not take part, so regions differing only in those share a
        // material.
        if (!rec || rec->excluded) continue;
        same = equal_trees(params->get_definition(p, ri.base, ri.layer),
                           params->get_definition(p, rj.base, rj.layer));
      }
      if (same) material = ri.material;
    }
    if (!material) material = ++next;
    rj.material = material;
    matmap[j] = material;
  }
  materials = next;
}

// Adds to each joint the regions of the edges that meet there. Existing entries are kept, and
// duplicates are dropped.
void Domain::find_reglist() {
  KX_TRACE_THREAD("Domain::find_reglist", thread);
  for (int32_t j = 1; j <= joints.count; ++j) {
    Joint& jt = *joints[j];
    for (int32_t i = 1; i <= jt.edges.size(); ++i) {
      const int32_t e = jt.edges[i];
      if (e >= 1 && e <= edges.count) jt.regions.append_unique_nonzero(edges[e]->regions);
    }
    // A fixed point may have no edges to inherit from, so its region is found by position; a
    // result of 0, outside every region, is not stored.
    if (jt.flags & joint_fixpoint)
      jt.regions.push_unique_nonzero(find_region_xy(jt.pos[0], jt.pos[1]));
  }
}

// ---- spline paths ----

void Domain::make_spline_edges(const LVector& jl, const LVector& el) {
  KX_TRACE_THREAD("Domain::make_spline_edges", thread);
  const int32_t n = jl.size();
  if (n < 2) return;
  DVector x, y, s, d, x2, y2;
  x.resize(n, n);
  y.resize(n, n);
  s.resize(n, n);
  d.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) {
    Joint& j = *joints[jl[i]];
    x[i] = j.pos[0];
    y[i] = j.pos[1];
    // Only interior joints are flagged; the two ends are where the path meets other boundaries.
    if (i > 1 && i < n) j.flags |= joint_spline;
  }
  s[1] = 0;
  // The first guess for the parameter is the chord length: points (0,0), (3,4), (3,10) give s = 0,
  // 5, 11.
  for (int32_t i = 1; i < n; ++i) s[i + 1] = s[i] + std::hypot(x[i + 1] - x[i], y[i + 1] - y[i]);
  bool converged = false;
  for (int pass = 1; pass <= 10 && !converged; ++pass) {
    x.spline_coeff(x2, s);
    y.spline_coeff(y2, s);
    d[1] = 0;
    int32_t hint = 1;
    for (int32_t i = 1; i < n; ++i) {
      double len = 0;
      double px = x[i], py = y[i];
      // Each piece is measured as 40 short chords, whose sum becomes the next parameter spacing.
      for (int k = 1; k <= 40; ++k) {
        const double t = s[i] + (s[i + 1] - s[i]) * k / 40.0;
        const double qx = x.spline_interp(x2, s, &hint, t);
        const double qy = y.spline_interp(y2, s, &hint, t);
        len += std::hypot(qx - px, qy - py);
        px = qx;
        py = qy;
      }
      d[i + 1] = d[i] + len;
    }
    const double L = s[n];
    // Only the total length is compared with the previous pass. The new lengths are taken over in
    // either case, so h below comes from the last measurement.
    converged = std::fabs(L - d[n]) <= 1e-6 * L;
    for (int32_t i = 1; i <= n; ++i) s[i] = d[i];
    if (!converged && pass == 10 && owner && *owner)
      (*owner)->pause_quit("Build_Spline Can't Converge on Length", false);
  }
  for (int32_t i = 1; i < n && i <= el.size(); ++i) {
    Edge& e = *edges[std::abs(el[i])];
    // The piece's length doubles as its parameter range, which is why the iteration above has to
    // settle first.
    const double h = s[i + 1] - s[i];
    e.shape = edge_cubic;
    e.length = h;
    e.spline.set_segment(x[i], y[i], x[i + 1], y[i + 1], x2[i], y2[i], x2[i + 1], y2[i + 1], h);
    e.set_box();
    limits.shortseg = std::fmin(limits.shortseg, h);
  }
}
