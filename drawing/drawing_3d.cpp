// 3-D views: the data box, the view transform, projected primitives, box
// frames with axis labels, the orientation glyph and the OpenGL payloads.
#include <algorithm>
#include <cmath>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/view_point.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Orientation glyph, unit-cube coordinates.
constexpr DPoint3 kGlyphCube[] = {{0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1},
                                  {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
// Each arrow is one pen path: out along the shaft, round the head with its tip at 1.15, and back
// beside the shaft to near the origin.
constexpr DPoint3 kGlyphArrowX[] = {{0, 0, 0},   {1, 0, 0},    {1, -0.05, 0},  {1.15, 0.025, 0},
                                    {1, 0.1, 0}, {1, 0.05, 0}, {0.05, 0.05, 0}};
constexpr DPoint3 kGlyphArrowY[] = {{0, 0, 0},   {0, 1, 0},    {-0.05, 1, 0},  {0.025, 1.15, 0},
                                    {0.1, 1, 0}, {0.05, 1, 0}, {0.05, 0.05, 0}};
// The width of this arrow runs along the x = y diagonal, not along a single axis as in the other
// two.
constexpr DPoint3 kGlyphArrowZ[] = {
    {0, 0, 0},       {0, 0, 1},         {-0.035, -0.035, 1}, {0.018, 0.018, 1.15},
    {0.07, 0.07, 1}, {0.035, 0.035, 1}, {0, 0.035, 0.035}};

// The array length is deduced from the argument, so a changed glyph table needs no separate count.
// Earlier contents of v are dropped.
template <size_t N>
void glyph_vector(DPoint3Vector& v, const DPoint3 (&pts)[N]) {
  v.resize(0, static_cast<int32_t>(N));
  for (const DPoint3& p : pts) v.push(p);
}

// The 12 box edges by corner numbers.
constexpr int kEdges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 5}, {2, 6},
                               {3, 7}, {4, 8}, {5, 6}, {6, 7}, {7, 8}, {8, 5}};

// Axis labelling by the nearest corner: per axis a, b, c, flip, and which
// limits (0 = minimum, 1 = maximum) give the first and second value.
struct AxisRow {
  // a and b are the corners at the two ends of the labelled edge. c is a neighbour of a, and the
  // direction from c to a is the one in which the labels are moved off the box.
  int a, b, c;
  bool flip;
  int first, second;
};
// Indexed by corner number, so row 0 is left empty. The limits have to agree with the corners: in
// row 1 the x axis runs from corner 4 (x minimum) to corner 3 (x maximum), hence 0 then 1, while
// its y axis runs from 3 to 2, hence 1 then 0.
constexpr AxisRow kAxes[9][3] = {
    {},
    {{4, 3, 8, true, 0, 1}, {3, 2, 7, false, 1, 0}, {8, 4, 7, true, 1, 0}},
    {{4, 3, 8, false, 0, 1}, {1, 4, 5, true, 0, 1}, {5, 1, 8, true, 1, 0}},
    {{2, 1, 6, true, 1, 0}, {1, 4, 5, false, 0, 1}, {6, 2, 5, true, 1, 0}},
    {{2, 1, 6, false, 1, 0}, {3, 2, 7, true, 1, 0}, {7, 3, 6, true, 1, 0}},
    {{1, 2, 4, false, 0, 1}, {4, 1, 3, true, 1, 0}, {8, 4, 7, true, 1, 0}},
    {{1, 2, 4, true, 0, 1}, {2, 3, 1, false, 0, 1}, {5, 1, 8, true, 1, 0}},
    {{3, 4, 2, false, 1, 0}, {2, 3, 1, true, 0, 1}, {6, 2, 5, true, 1, 0}},
    {{3, 4, 2, true, 1, 0}, {4, 1, 3, false, 1, 0}, {7, 3, 6, true, 1, 0}},
};

// Corners 1 to 4 go round the low-z face and 5 to 8 lie above them in the same order, so corner n
// + 4 is above corner n. kEdges and kAxes depend on this numbering. Element 0 is not used.
void set_corners(DPoint3 (&c)[9], double x0, double y0, double z0, double x1, double y1,
                 double z1) {
  c[1] = {x0, y0, z0};
  c[2] = {x1, y0, z0};
  c[3] = {x1, y1, z0};
  c[4] = {x0, y1, z0};
  c[5] = {x0, y0, z1};
  c[6] = {x1, y0, z1};
  c[7] = {x1, y1, z1};
  c[8] = {x0, y1, z1};
}

// Works on its own copy, so the caller's point is untouched. Flagged coordinates must be positive
// to give a finite result.
DPoint3 log_point(DPoint3 p, int flags) {
  if (flags & Drawing::kLogX) p.x = std::log(p.x);
  if (flags & Drawing::kLogY) p.y = std::log(p.y);
  if (flags & Drawing::kLogZ) p.z = std::log(p.z);
  return p;
}

[[noreturn]] void bad_range(const char* axis, double lo, double hi) {
  char text[128];
  std::snprintf(text, sizeof text, "BAD %s-Coordinate Range(%g,%g) in 3D Plot", axis, lo, hi);
  TRAP(text);
}

}  // namespace

// Prepares the data box, the axis scales and the square view window. It must run before set_view,
// which reads the box and the scales. X and y need a positive range, whereas a flat z range is
// widened.
void Drawing::set_box3(const DBounds& box, int flags, bool equal_xy, bool equal_z_flag,
                       double depth_factor) {
  box3 = box;
  depth = static_cast<float>(depth_factor);
  // An axis becomes logarithmic only if its lower limit is positive; otherwise it stays linear
  // although the flag is set. The log3 members record what was decided.
  log3_x = (flags & kLogX) && box.box.x0 > 0;
  log3_y = (flags & kLogY) && box.box.y0 > 0;
  log3_z = (flags & kLogZ) && box.box.z0 > 0;
  DRect3& b = box3.box;
  if (log3_x) {
    b.x0 = std::log(b.x0);
    b.x1 = std::log(b.x1);
  }
  if (log3_y) {
    b.y0 = std::log(b.y0);
    b.y1 = std::log(b.y1);
  }
  if (log3_z) {
    b.z0 = std::log(b.z0);
    b.z1 = std::log(b.z1);
  }
  // The ranges and the reference point read below must belong to the limits after the logarithms,
  // so this update cannot come earlier.
  box3.update();
  sx = box3.range.x;
  // Written as a negated comparison so that a NaN range is rejected along with zero and negative
  // ones. The message shows the limits as passed in, not their logarithms.
  if (!(sx > 0)) bad_range("X", box.box.x0, box.box.x1);
  sy = box3.range.y;
  if (!(sy > 0)) bad_range("Y", box.box.y0, box.box.y1);
  const double k = depth_factor / 2;
  const double cz = box3.reference.z;
  // A flat surface would give a zero scale, by which set_view divides. The box gets a small height
  // instead: with x and y ranges of 10 and 5, z extends 0.01 to each side.
  if (box3.range.z <= 1e-37) {
    double u = 0.001 * std::max(sx, sy);
    b.z0 = cz - u;
    b.z1 = cz + u;
    sz = 2 * u;
  } else {
    // The z limits are padded but the scale keeps the unpadded range. With depth_factor 1.1 and z
    // from 0 to 10 about 5, the limits become -0.5 and 10.5 while sz stays 10.
    double rz = box3.range.z;
    b.z0 = cz - k * rz;
    b.z1 = cz + k * rz;
    sz = rz;
  }
  box3.update();
  // One common scale makes sense only if both axes are linear or both logarithmic; the z test
  // below applies the same rule.
  if (equal_xy && log3_x == log3_y) sx = sy = std::max(sx, sy);
  equal_z = equal_z_flag;
  if (equal_z && log3_z == log3_x) {
    if (sx > sz)
      sz = sx;
    else
      sx = sy = sz;
  }
  const DPoint3& c = box3.reference;
  // wcorners is padded by depth_factor in all three directions and is what gets projected for the
  // frame. corners keeps the x and y limits unpadded, but its z limits already include the
  // padding.
  set_corners(wcorners, c.x - k * box3.range.x, c.y - k * box3.range.y, b.z0,
              c.x + k * box3.range.x, c.y + k * box3.range.y, b.z1);
  set_corners(corners, b.x0, b.y0, b.z0, b.x1, b.y1, b.z1);
  box_limits[0] = b.x0;
  box_limits[1] = b.y0;
  box_limits[2] = b.z0;
  box_limits[3] = b.x1;
  box_limits[4] = b.y1;
  box_limits[5] = b.z1;
  // L is the largest distance from the reference point to a padded corner in scaled units, a
  // length that rotation does not change. A unit cube with factor 1.1 has offsets of 0.55 per
  // axis, so L is about 0.953 and the window reaches about 1.048 to each side.
  double L = 0;
  for (int i = 1; i <= 8; ++i) {
    double dx = (wcorners[i].x - c.x) / sx, dy = (wcorners[i].y - c.y) / sy,
           dz = (wcorners[i].z - c.z) / sz;
    L = std::max(L, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  double e = L * depth_factor;
  // The limits are only stored here. The caller has to hand them to set_world_xy before projected
  // points land correctly on the page, as orientation_glyph does.
  xmin = ymin = X0 = Y0 = -e;
  xmax = ymax = X1 = Y1 = e;
}

// Builds the transform from the box and scales left by set_box3, so it must be called again
// whenever those change. The view is passed by non-const reference because it is resolved against
// the box first.
void Drawing::set_view(ViewPoint& view) {
  view.resolve(box3);
  view.eye_from_box(box3, equal_z);
  const DPoint3& c = box3.reference;
  view_t.set_identity();
  view_t.shift(c.x, c.y, c.z);
  view_t.scale(1 / sx, 1 / sy, 1 / sz);
  // The steps are order-dependent: centring and scaling come first so that the rotations act on a
  // box with comparable axes. Angles are in radians, offset by a quarter turn.
  view_t.rotate_z(view.azimuth + kPi / 2);
  view_t.rotate_x(view.tilt - kPi / 2);
  view_t.perspective = view.distance_factor;
  // view_r repeats the two rotations alone, without shift, scale or perspective, so a change to
  // the angles above must be made here too.
  view_r.set_identity();
  view_r.rotate_z(view.azimuth + kPi / 2);
  view_r.rotate_x(view.tilt - kPi / 2);
  for (int i = 1; i <= 8; ++i) view_t.project(pcorners[i], wcorners[i]);
}

// A point passes through two stages, first the view transform to a plane and then the 2-D world
// mapping. Both set_view and the world must therefore be current.
SPoint Drawing::project(const DPoint3& p) const {
  DPoint2 v;
  view_t.project(v, p);
  return to_page(v.x, v.y);
}

SPoint Drawing::project_xyz(double x, double y, double z) const {
  return project(DPoint3{x, y, z});
}
SPoint Drawing::project_log(const DPoint3& p, int flags) const {
  return project(log_point(p, flags));
}
SPoint Drawing::project_xyz_log(double x, double y, double z, int flags) const {
  return project(log_point(DPoint3{x, y, z}, flags));
}

// The depth is the y coordinate after the transform, before any projection. Smaller values are
// nearer, which is how box3_frame picks the nearest corner.
double Drawing::view_depth(const DPoint3& p) const {
  DPoint3 q;
  view_t.apply(q, p);
  return q.y;
}

void Drawing::move_to3(const DPoint3& p) {
  cur().put_move(project(p));
}
void Drawing::move_to3_xyz(double x, double y, double z) {
  cur().put_move(project_xyz(x, y, z));
}
void Drawing::move_to3_log(const DPoint3& p, int flags) {
  cur().put_move(project_log(p, flags));
}
void Drawing::move_to3_xyz_log(double x, double y, double z, int flags) {
  cur().put_move(project_xyz_log(x, y, z, flags));
}
void Drawing::draw_to3(const DPoint3& p) {
  cur().put_draw(project(p));
}
void Drawing::draw_to3_xyz(double x, double y, double z) {
  cur().put_draw(project_xyz(x, y, z));
}
void Drawing::draw_to3_log(const DPoint3& p, int flags) {
  cur().put_draw(project_log(p, flags));
}
void Drawing::draw_to3_xyz_log(double x, double y, double z, int flags) {
  cur().put_draw(project_xyz_log(x, y, z, flags));
}
void Drawing::line3(const DPoint3& a, const DPoint3& b) {
  cur().put_line(project(a), project(b));
}
void Drawing::line3_log(const DPoint3& a, const DPoint3& b, int flags) {
  cur().put_line(project_log(a, flags), project_log(b, flags));
}
void Drawing::line3_at_z(const DPoint2& a, const DPoint2& b, double z) {
  cur().put_line(project_xyz(a.x, a.y, z), project_xyz(b.x, b.y, z));
}
void Drawing::line3_to_base_log(const DPoint2& p1, const DPoint2& p2, double z, int flags) {
  cur().put_line(project_xyz_log(p1.x, p1.y, z, flags), project_xyz_log(p2.x, p2.y, 0, flags));
}
// Only the two given points are projected, and an upright page rectangle is drawn between them; it
// is not the outline of a tilted rectangle in space.
void Drawing::rect3(const DPoint3& a, const DPoint3& b) {
  SPoint pa = project(a), pb = project(b);
  cur().put_rect(pa.x, pa.y, pb.x, pb.y, DLrect);
}
void Drawing::rect3_fill(const DPoint3& a, const DPoint3& b) {
  SPoint pa = project(a), pb = project(b);
  cur().put_rect(pa.x, pa.y, pb.x, pb.y, DLrectfill);
}

void Drawing::polyline3(const DPoint3Vector& pts) {
  // One point is accepted and produces just a move; an empty vector writes nothing.
  if (pts.len < 1) return;
  DrawList& l = cur();
  l.put_move(project(pts.data[1]));
  for (int i = 2; i <= pts.len; ++i) l.put_draw(project(pts.data[i]));
}

void Drawing::polyline3_xyz(const DVector& x, const DVector& y, const DVector& z) {
  // Unlike xy_to_page_log, which cuts to the shorter vector, this draws nothing if y or z has
  // fewer values than x or if there are fewer than two points.
  if (x.len < 2 || y.len < x.len || z.len < x.len) return;
  DrawList& l = cur();
  l.put_move(project_xyz(x.data[1], y.data[1], z.data[1]));
  for (int i = 2; i <= x.len; ++i) l.put_draw(project_xyz(x.data[i], y.data[i], z.data[i]));
}

void Drawing::polyline3_at_z(const DPoint2Vector& pts, double z) {
  if (pts.len < 1) return;
  DrawList& l = cur();
  l.put_move(project_xyz(pts.data[1].x, pts.data[1].y, z));
  for (int i = 2; i <= pts.len; ++i) l.put_draw(project_xyz(pts.data[i].x, pts.data[i].y, z));
}

void Drawing::polyline3_xy_at_z(const DVector& x, const DVector& y, double z) {
  if (x.len < 2 || y.len < x.len) return;
  DrawList& l = cur();
  l.put_move(project_xyz(x.data[1], y.data[1], z));
  for (int i = 2; i <= x.len; ++i) l.put_draw(project_xyz(x.data[i], y.data[i], z));
}

void Drawing::text3(const DPoint3& p, const char* t) {
  // A missing or empty text writes no command at all, so the current position stays where it was.
  if (t == nullptr || t[0] == 0) return;
  cur().put_move(project(p));
  cur().put_print(t);
}

void Drawing::text3_bstring(const DPoint3& p, const BString& t) {
  text3(p, t.c_str());
}

// The same midpoint-tangent method as arc_polyline, at constant z and without a length limit. The
// arc is a single connected path. A full turn of 6.2832 divided by 0.17453 gives 36 segments of 10
// degrees.
void Drawing::arc3(const DPoint2& start, double z, double a, double b, double start_angle,
                   double sweep) {
  if (a == 0 || b == 0 || sweep == 0) return;
  double hstep = std::min(0.17453, std::fabs(sweep) / 5);
  int n = static_cast<int>(std::min(1e7, std::trunc(std::fabs(sweep / hstep))));
  if (n < 1) return;
  double delta = sweep / n;
  DPoint2 p = start;
  DrawList& l = cur();
  l.put_move(project_xyz(p.x, p.y, z));
  double theta = start_angle;
  for (int i = 0; i < n; ++i) {
    double m = theta + delta / 2;
    p.x += -a * std::sin(m) * delta;
    p.y += b * std::cos(m) * delta;
    l.put_draw(project_xyz(p.x, p.y, z));
    theta += delta;
  }
}

void Drawing::arc3_clipped(const DPoint2& start, double z, double a, double b, double start_angle,
                           double sweep, const DRect2& clip_rect) {
  if (a == 0 || b == 0 || sweep == 0) return;
  double hstep = std::min(0.17453, std::fabs(sweep) / 5);
  int n = static_cast<int>(std::min(1e7, std::trunc(std::fabs(sweep / hstep))));
  if (n < 1) return;
  double delta = sweep / n;
  DPoint2 p = start;
  double theta = start_angle;
  for (int i = 0; i < n; ++i) {
    double m = theta + delta / 2;
    DPoint2 q{p.x - a * std::sin(m) * delta, p.y + b * std::cos(m) * delta};
    DPoint2 ca, cb;
    // Each segment is clipped on its own and drawn as a separate line, because the visible pieces
    // need not connect. A result of 4 is taken as nothing to draw.
    if (clip_rect.clip_segment(ca, cb, p, q) != 4) line3_at_z(ca, cb, z);
    // Continues from the unclipped end, so clipping does not alter the shape of the rest of the
    // arc.
    p = q;
    theta += delta;
  }
}

void Drawing::box_edge(int i, int j, int skip) {
  // Three edges meet at a corner, so skipping the nearest one leaves nine of the twelve and keeps
  // the front of the box open.
  if (i == skip || j == skip) return;
  line(pcorners[i], pcorners[j]);
}

void Drawing::box3_frame(const DBounds& box, const char* xname, const char* yname,
                         const char* zname, bool no_numbers) {
  const PlotStyle& s = st();
  set_pen_color(s.pens[PlotStyle::kFramePen]);
  int nearest = 1;
  double best = 0;
  for (int i = 1; i <= 8; ++i) {
    // Projected again for the view in force now; box_edge and box_axis read these points below.
    view_t.project(pcorners[i], wcorners[i]);
    double d = view_depth(wcorners[i]);
    // The first corner sets the starting value. On a tie the lower corner number stays, since only
    // a strictly smaller depth replaces it.
    if (i == 1 || d < best) {
      best = d;
      nearest = i;
    }
  }
  for (const auto& e : kEdges) box_edge(e[0], e[1], nearest);
  set_text_color(s.pens[PlotStyle::kTextPen], 0);
  // The numbers come from the box passed in and not from box3, whose limits may be logarithms and
  // whose z range is padded.
  const double lo[3] = {box.box.x0, box.box.y0, box.box.z0},
               hi[3] = {box.box.x1, box.box.y1, box.box.z1};
  const char* names[3] = {xname, yname, zname};
  for (int axis = 0; axis < 3; ++axis) {
    const AxisRow& r = kAxes[nearest][axis];
    double first = r.first ? hi[axis] : lo[axis], second = r.second ? hi[axis] : lo[axis];
    box_axis(r.a, r.b, r.c, r.flip, names[axis], first, second, no_numbers);
  }
}

void Drawing::box_axis(int a, int b, int c, bool flip, const char* name, double first,
                       double second, bool no_numbers) {
  const PlotStyle& s = st();
  const DPoint2& pa = pcorners[a];
  const DPoint2& pb = pcorners[b];
  SPoint qa = to_page(pa.x, pa.y), qb = to_page(pb.x, pb.y);
  // Measured between page positions, so that the axis name runs parallel to the edge as it appears
  // after projection.
  double angle = std::atan2(double(qb.y) - qa.y, double(qb.x) - qa.x);
  const DPoint3& A = wcorners[a];
  const DPoint3& B = wcorners[b];
  const DPoint3& C = wcorners[c];
  // A twentieth of the way from C to A, continued beyond A. With A at y = 0 and C at y = 10 this
  // is -0.5, which moves the labels outside the box.
  DPoint3 off{0.05 * (A.x - C.x), 0.05 * (A.y - C.y), 0.05 * (A.z - C.z)};
  if (name != nullptr) {
    // set_font takes degrees and turns a negative angle into its positive equivalent.
    set_font(s.title_size, s.font_style, static_cast<int>(angle * 180 / kPi));
    set_text_align(0.5, 1);
    DPoint3 mid{(A.x + B.x) / 2 + off.x, (A.y + B.y) / 2 + off.y, (A.z + B.z) / 2 + off.z};
    cur().put_move(project(mid));
    cur().put_print(name);
  }
  if (no_numbers) return;
  set_font_size(s.label_size + 5, 0);
  set_text_align(flip ? 1 : 0, 0.5);
  // The edge ends are padded corners, so the ticks are moved inwards: with depth 1.1 f is 0.05,
  // and they stand 5 percent from either end.
  const double f = (depth - 1.0) / 2;
  BString label;
  auto tick = [&](double t, double value) {
    DPoint3 p{A.x + t * (B.x - A.x), A.y + t * (B.y - A.y), A.z + t * (B.z - A.z)};
    DPoint3 q{p.x + off.x, p.y + off.y, p.z + off.z};
    SPoint pp = project(p), pq = project(q);
    label.format_double(value, 6, true, false);
    // Leading blanks are skipped so that the alignment acts on the digits. The pointer refers to
    // the shared label and is used up before the next tick formats a new value into it.
    const char* text = label.c_str();
    while (*text == ' ') ++text;
    cur().put_move(pq);
    cur().put_print(text);
    cur().put_line(pp, pq);
  };
  tick(f, first);
  tick(1 - f, second);
}

// Replaces the box, the world mapping and the view of this Drawing, so a caller that goes on with
// its own plot must set all three again.
void Drawing::orientation_glyph(double distance, double tilt_angle, double azimuth_angle) {
  ViewPoint view;
  view.set_default();
  view.distance_factor = distance;
  view.tilt = tilt_angle;
  view.azimuth = azimuth_angle;
  DBounds cube;
  cube.init();
  cube.extend_xyz(0, 0, 0);
  cube.extend_xyz(1, 1, 1);
  equal_z = 0;
  set_box3(cube, 0, true, false, 1.1);
  // Uses the window that set_box3 has just stored, so the two calls cannot be exchanged.
  set_world_xy(false, X0, Y0, X1, Y1);
  set_view(view);
  const Palette& p = program_palette();
  // Borrows the scratch polygon of paint_contour_triangle. glyph_vector refills it before each
  // polyline.
  DPoint3Vector& v = band_rest;
  set_pen_color(p.pen(Palette::kGray75));
  glyph_vector(v, kGlyphCube);
  polyline3(v);
  set_pen_color(p.pen(Palette::kBlack));
  glyph_vector(v, kGlyphArrowX);
  polyline3(v);
  glyph_vector(v, kGlyphArrowY);
  polyline3(v);
  set_pen_color(p.pen(Palette::kBlue));
  glyph_vector(v, kGlyphArrowZ);
  polyline3(v);
  set_pen_color(p.pen(Palette::kRed));
  // Four lines from the middle of the top face to the corners of the bottom face form a pyramid.
  const DPoint3 apex{0.5, 0.5, 1};
  for (const DPoint3& base :
       {DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{1, 1, 0}, DPoint3{0, 1, 0}})
    line3(apex, base);
}

// Writes the limits as given, then widens b in place by a tenth of each side, so the caller gets
// the larger box back: 0 to 10 becomes -1 to 11. The wire frame and axis marks are built round the
// widened box.
void Drawing::gl_bound_box(DRect3& b) {
  DrawList& l = *pages->DataList;
  l.put_header(DLglBoundBox, 6);
  for (double v : {b.x0, b.x1, b.y0, b.y1, b.z0, b.z1}) l.put_float(static_cast<float>(v));
  double tx = (b.x1 - b.x0) / 10, ty = (b.y1 - b.y0) / 10, tz = (b.z1 - b.z0) / 10;
  b.x0 -= tx;
  b.x1 += tx;
  b.y0 -= ty;
  b.y1 += ty;
  b.z0 -= tz;
  b.z1 += tz;
  const double q = std::max({tx, ty, tz}) / 2;
  const double cx3 = (b.x0 + b.x1) / 2, cy3 = (b.y0 + b.y1) / 2, cz3 = (b.z0 + b.z1) / 2;
  SPoint3Vector v;
  // Twelve box edges and eight strokes for the marks make 20 segments, which is 40 vertices. More
  // strokes need a larger reserve.
  v.resize(0, 40);
  auto seg = [&](double x1, double y1, double z1, double x2, double y2, double z2) {
    v.push(SPoint3{float(x1), float(y1), float(z1)});
    v.push(SPoint3{float(x2), float(y2), float(z2)});
  };
  const double xs[4] = {b.x0, b.x1, b.x1, b.x0}, ys[4] = {b.y0, b.y0, b.y1, b.y1};
  for (double z : {b.z0, b.z1})
    for (int i = 0; i < 4; ++i) seg(xs[i], ys[i], z, xs[(i + 1) % 4], ys[(i + 1) % 4], z);
  for (int i = 0; i < 4; ++i) seg(xs[i], ys[i], b.z0, xs[i], ys[i], b.z1);
  // Two crossing strokes form an X beside the low-y edge; the marks for the other axes follow.
  // Their size q is half the largest margin, so they keep one size whatever the proportions of the
  // box.
  seg(cx3 - q / 2, b.y0 - q, b.z0, cx3 + q / 2, b.y0 - 2 * q, b.z0);
  seg(cx3 + q / 2, b.y0 - q, b.z0, cx3 - q / 2, b.y0 - 2 * q, b.z0);
  seg(b.x0 - q, cy3 - q / 2, b.z0, b.x0 - 1.5 * q, cy3, b.z0);
  seg(b.x0 - q, cy3 + q / 2, b.z0, b.x0 - 1.5 * q, cy3, b.z0);
  seg(b.x0 - 1.5 * q, cy3, b.z0, b.x0 - 2 * q, cy3, b.z0);
  seg(b.x0 - 2 * q, b.y1, cz3 - q / 2, b.x0 - 2 * q, b.y1, cz3 + q / 2);
  seg(b.x0 - 2 * q, b.y1, cz3 + q / 2, b.x0 - q, b.y1, cz3 - q / 2);
  seg(b.x0 - q, b.y1, cz3 - q / 2, b.x0 - q, b.y1, cz3 + q / 2);
  gl_line_list(v);
}

// Like the other gl methods, this writes to the page set's DataList and not to the current drawing
// list. The vertices go first and the cells that index them second, between begin and end.
void Drawing::gl_triangles(const SPoint4Vector& vertices, const LPoint3Vector& cells) {
  DrawList& l = *pages->DataList;
  l.put_glbegin(4);
  // The count is in values, not vertices: 100 vertices of four values give 400. It has to match
  // what the next call writes.
  l.put_header(DLglColorIndexedVerts, static_cast<uint32_t>(4 * vertices.len));
  l.put_vertices4(vertices);
  l.put_header(DLglVertIndexedCells, static_cast<uint32_t>(3 * cells.len));
  l.put_cells3(cells);
  l.put_header(DLglEnd, 0);
}

// Sends only index pairs and no vertices of its own, so the vertices they refer to must be
// supplied separately.
void Drawing::gl_indexed_lines(const LPointVector& pairs) {
  DrawList& l = *pages->DataList;
  l.put_header(DLglColor4, 4);
  l.put_color4(0, 0, 0, 0);
  l.put_glbegin(1);
  l.put_header(DLglVertIndexedLines, static_cast<uint32_t>(2 * pairs.len));
  l.put_pairs(pairs);
  l.put_header(DLglEnd, 0);
}

// Consecutive vertices are taken in pairs, one pair per segment, so a shared corner has to be
// repeated, as seg in gl_bound_box does. The count is three values per vertex.
void Drawing::gl_line_list(const SPoint3Vector& vertices) {
  DrawList& l = *pages->DataList;
  l.put_header(DLglColor4, 4);
  l.put_color4(0.75f, 0.75f, 0.75f, 0.75f);
  l.put_glbegin(1);
  l.put_header(DLglLineList, static_cast<uint32_t>(3 * vertices.len));
  l.put_vertices3(vertices);
  l.put_header(DLglEnd, 0);
}
