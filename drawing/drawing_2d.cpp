// The drawing layer's world mapping, settings and 2-D primitives.
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"

namespace {

// One ratio per selector value 1 to 4, read at index selector - 1 by both list_aspect and
// set_world_xy.
constexpr double kAspect[4] = {1.003921568627451, 0.5019607843137255, 22.22222222222222,
                               14.814814814814815};

// Atomic because label_random may step it from several threads. The fixed start value means that a
// run that does not call seed_label_random begins with the same numbers.
std::atomic<uint32_t> g_label_state{0x2545F491u};

}  // namespace

// ---- free helpers ----

int contour_label_char(int n) {
  // 1 to 26 give 'a' to 'z' (1 + 96 = 97), 27 to 52 give 'A' to 'Z' (27 + 38 = 65), and 53 starts
  // on the lower-case letters again (53 + 44 = 97).
  if (n <= 26) return n + 96;
  if (n <= 52) return n + 38;
  return n + 44;
}

int alnum_label_char(int n) {
  if (n <= 9) return '0' + n;
  // 10 + 55 = 65, so 10 gives 'A' and 35 gives 'Z'.
  if (n <= 36) return n + 55;
  return 0;
}

// There is no range check: the caller passes 0 to 15, and 15 + 55 = 70 gives 'F'.
int hex_digit_char(int n) {
  return n <= 9 ? '0' + n : n + 55;
}

float clamp_float(double x) {
  // NaN has to be handled first. Both comparisons below are false for it, so it would otherwise
  // pass straight through.
  if (std::isnan(x)) return 0.0f;
  // The limit lies inside the range of a float (about 3.4e38), so the final cast is defined for
  // any double, infinities included.
  if (x > 1e37) x = 1e37;
  if (x < -1e37) x = -1e37;
  return static_cast<float>(x);
}

// The x limits are printed as R and the y limits as U. A space follows the prefix, but the suffix
// is written as given and no newline is added, so the caller puts one in the suffix if it wants
// it. Either string may be null.
void print_ranges(const DRect2& r, FILE* file, const char* prefix, const char* suffix) {
  if (prefix) std::fprintf(file, "%s ", prefix);
  std::fprintf(file, "R(%g,%g) U(%g,%g)", r.x0, r.x1, r.y0, r.y1);
  if (suffix) std::fprintf(file, "%s", suffix);
}

void seed_label_random(uint32_t seed) {
  g_label_state.store(seed);
}

uint32_t label_random() {
  // A 32-bit linear congruential step; the high 31 bits are returned, which
  // gives the placement more than the 18 random low bits it reads.
  uint32_t s = g_label_state.load(std::memory_order_relaxed), next;
  // When another thread has changed the state, the failed exchange loads the new value into s, and
  // next is computed again from it. Each successful call therefore takes its own step of the
  // sequence. Relaxed order is enough because no other data is published through this variable.
  do {
    next = s * 1103515245u + 12345u;
  } while (!g_label_state.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return next >> 1;
}

// ---- world mapping ----

double Drawing::list_aspect(int n) {
  return n >= 1 && n <= 4 ? kAspect[n - 1] : 1.0;
}

void Drawing::set_world(const DRect2& r, bool correct) {
  set_world_xy(correct, r.x0, r.y0, r.x1, r.y1);
}

// Sets the mapping used by to_page and all that builds on it. The scales are signed, so x1 < x0
// mirrors the x axis. The two ends of an axis must differ, because to_page divides by the scale.
// Commands already in the list keep the page coordinates they were given.
void Drawing::set_world_xy(bool correct, double x0, double y0, double x1, double y1) {
  origin_x = x0;
  origin_y = y0;
  scale_x = x1 - x0;
  scale_y = y1 - y0;
  // Correction only ever enlarges one scale, so the requested range still fits on the page and
  // merely fills less of one direction. With selector 2 the ratio is about 0.502, so scale_y grows
  // about 1.99 times; with selector 3 scale_x grows about 22.2 times.
  if (correct && selector >= 1 && selector <= 4) {
    double r = kAspect[selector - 1];
    if (r > 1)
      scale_x *= r;
    else if (r < 1)
      scale_y /= r;
  }
}

// Maps the world origin to 0 and the opposite corner to 1, or to less than 1 on an axis that was
// enlarged for aspect. With x from 10 to 20, x = 15 gives 0.5. Points outside the world are not
// clamped and land below 0 or above 1.
SPoint Drawing::to_page(double x, double y) const {
  return SPoint{static_cast<float>((x - origin_x) / scale_x),
                static_cast<float>((y - origin_y) / scale_y)};
}

// Takes the natural logarithm of the point but not of the world limits, so the world must already
// have been set in logarithms for each flagged axis. Flagged coordinates must be positive to give
// a finite result.
SPoint Drawing::to_page_log(int flags, double x, double y) const {
  if (flags & kLogX) x = std::log(x);
  if (flags & kLogY) y = std::log(y);
  return to_page(x, y);
}

void Drawing::points_to_page(const DPoint2Vector& pts) {
  point_range_to_page(pts, 1, pts.len);
}

// Converts n points beginning at the 1-based index start, so start 3 and n 4 read elements 3 to 6.
// A negative n counts as 0, but the end is not checked against pts.len; the caller must keep start
// + n - 1 within it.
void Drawing::point_range_to_page(const DPoint2Vector& pts, int start, int n) {
  if (n < 0) n = 0;
  // page_work is one shared buffer that each conversion overwrites, so its contents have to be
  // drawn before the next conversion.
  page_work.resize(n, n);
  for (int i = 1; i <= n; ++i) page_work.data[i] = point_to_page(pts.data[start + i - 1]);
}

void Drawing::xy_to_page(const DVector& x, const DVector& y) {
  xy_to_page_log(x, y, 0);
}

void Drawing::points_to_page_log(const DPoint2Vector& pts, int flags) {
  page_work.resize(pts.len, pts.len);
  for (int i = 1; i <= pts.len; ++i) page_work.data[i] = point_to_page_log(pts.data[i], flags);
}

void Drawing::xy_to_page_log(const DVector& x, const DVector& y, int flags) {
  // Vectors of unequal length are paired up to the end of the shorter one, and the surplus values
  // are ignored.
  int n = x.len < y.len ? x.len : y.len;
  page_work.resize(n, n);
  for (int i = 1; i <= n; ++i) page_work.data[i] = to_page_log(flags, x.data[i], y.data[i]);
}

// ---- settings ----

void Drawing::set_colors(int pen, int fill) {
  cur().put_color(static_cast<unsigned>(pen), static_cast<unsigned>(fill));
}
void Drawing::set_pen_color(int i) {
  cur().put_pencolor(static_cast<unsigned>(i));
}
void Drawing::set_brush_color(int i) {
  cur().put_brushcolor(static_cast<unsigned>(i));
}
void Drawing::set_pen_width(int wd) {
  cur().put_penwidth(static_cast<unsigned>(wd));
}
void Drawing::set_pen_style(int s) {
  cur().put_penstyle(s);
}

// Takes the angle in degrees and passes it on with the current font face.
void Drawing::set_font(double size, int style_bits, int angle) {
  int16_t a = static_cast<int16_t>(angle);
  // Only one turn is added: -90 becomes 270, while angles of 0 and above go through unchanged.
  int deg = a < 0 ? a + 360 : a;
  cur().put_txfont(st().font, style_bits, deg, static_cast<float>(size));
}

void Drawing::set_label_font(int angle) {
  set_font(st().label_size, st().font_style, angle);
}
void Drawing::set_title_font(int angle) {
  set_font(st().title_size, st().font_style, angle);
}
void Drawing::set_font_size(double size, int angle) {
  set_font(size, st().font_style, angle);
}

void Drawing::set_text_align(double hh, double v) {
  cur().put_txcenter(static_cast<float>(hh), static_cast<float>(v));
}

void Drawing::set_text_color(int i, int opaque) {
  cur().put_txcolor(static_cast<unsigned>(i), opaque);
}

// The rectangle is converted with the mapping in force now, so a later set_world does not move the
// clip window. No logarithm is taken; for log axes the caller passes limits that are already
// logarithms.
void Drawing::clip(const DRect2& r) {
  SPoint a = to_page(r.x0, r.y0), b = to_page(r.x1, r.y1);
  cur().put_clipwin(a.x, a.y, b.x, b.y);
}

void Drawing::unclip() {
  cur().put_unclip();
}

// ---- primitives ----

void Drawing::move_to(const DPoint2& p) {
  cur().put_move(point_to_page(p));
}
void Drawing::move_to_xy(double x, double y) {
  cur().put_move(to_page(x, y));
}
void Drawing::move_to_log(const DPoint2& p, int flags) {
  cur().put_move(point_to_page_log(p, flags));
}
void Drawing::move_to_xy_log(double x, double y, int flags) {
  cur().put_move(to_page_log(flags, x, y));
}
void Drawing::draw_to(const DPoint2& p) {
  cur().put_draw(point_to_page(p));
}
void Drawing::draw_to_xy(double x, double y) {
  cur().put_draw(to_page(x, y));
}
void Drawing::draw_to_log(const DPoint2& p, int flags) {
  cur().put_draw(point_to_page_log(p, flags));
}
void Drawing::draw_to_xy_log(double x, double y, int flags) {
  cur().put_draw(to_page_log(flags, x, y));
}
void Drawing::line(const DPoint2& a, const DPoint2& b) {
  cur().put_line(point_to_page(a), point_to_page(b));
}
void Drawing::line_xy(double x1, double y1, double x2, double y2) {
  cur().put_line(to_page(x1, y1), to_page(x2, y2));
}
void Drawing::line_log(const DPoint2& a, const DPoint2& b, int flags) {
  cur().put_line(point_to_page_log(a, flags), point_to_page_log(b, flags));
}
void Drawing::line_xy_log(double x1, double y1, double x2, double y2, int flags) {
  cur().put_line(to_page_log(flags, x1, y1), to_page_log(flags, x2, y2));
}

namespace {
// Shared by the rectangles and ellipses, which differ only in the op code: an ellipse is given by
// two opposite corners of its bounding box.
void put_rect_op(DrawList& l, SPoint a, SPoint b, uint32_t op) {
  l.put_rect(a.x, a.y, b.x, b.y, op);
}
}  // namespace

void Drawing::rect(const DRect2& r) {
  put_rect_op(cur(), to_page(r.x0, r.y0), to_page(r.x1, r.y1), DLrect);
}
void Drawing::rect_log(const DRect2& r, int flags) {
  put_rect_op(cur(), to_page_log(flags, r.x0, r.y0), to_page_log(flags, r.x1, r.y1), DLrect);
}
void Drawing::rect_fill(const DRect2& r) {
  put_rect_op(cur(), to_page(r.x0, r.y0), to_page(r.x1, r.y1), DLrectfill);
}
void Drawing::ellipse(const DRect2& r) {
  put_rect_op(cur(), to_page(r.x0, r.y0), to_page(r.x1, r.y1), DLellipse);
}
void Drawing::ellipse_fill(const DRect2& r) {
  put_rect_op(cur(), to_page(r.x0, r.y0), to_page(r.x1, r.y1), DLellipsefill);
}
// Only the corners are mapped to the page. The two angles go into the list as given, apart from
// the narrowing to float.
void Drawing::arc(const DRect2& r, double a1, double a2) {
  SPoint a = to_page(r.x0, r.y0), b = to_page(r.x1, r.y1);
  cur().put_arc(a.x, a.y, b.x, b.y, DLarc, static_cast<float>(a1), static_cast<float>(a2));
}
void Drawing::arc_fill(const DRect2& r, double a1, double a2) {
  SPoint a = to_page(r.x0, r.y0), b = to_page(r.x1, r.y1);
  cur().put_arc(a.x, a.y, b.x, b.y, DLarcfill, static_cast<float>(a1), static_cast<float>(a2));
}

// Emits whatever the last conversion left in page_work, so the callers convert first and draw
// immediately afterwards.
void Drawing::draw_page_work(uint32_t op) {
  cur().put_poly(page_work, op);
}

void Drawing::polyline(const DPoint2Vector& pts) {
  points_to_page(pts);
  draw_page_work(DLpoly);
}
void Drawing::polyline_range(const DPoint2Vector& pts, int start, int n) {
  point_range_to_page(pts, start, n);
  draw_page_work(DLpoly);
}
void Drawing::polyline_xy(const DVector& x, const DVector& y) {
  xy_to_page(x, y);
  draw_page_work(DLpoly);
}
void Drawing::polyline_log(const DPoint2Vector& pts, int flags) {
  points_to_page_log(pts, flags);
  draw_page_work(DLpoly);
}
void Drawing::polyline_xy_log(const DVector& x, const DVector& y, int flags) {
  xy_to_page_log(x, y, flags);
  draw_page_work(DLpoly);
}
void Drawing::polyline_3(const DPoint2& a, const DPoint2& b, const DPoint2& c) {
  // Length 0 with room for three: the push3 that follows appends, so old points must be dropped
  // first.
  page_work.resize(0, 3);
  page_work.push3(point_to_page(a), point_to_page(b), point_to_page(c));
  draw_page_work(DLpoly);
}
// Passes the points as they are and does not add a closing point; the triangle painters in this
// class repeat their first vertex themselves.
void Drawing::polygon_fill(const DPoint2Vector& pts) {
  points_to_page(pts);
  draw_page_work(DLpolyfill);
}
void Drawing::polygon_fill_xy(const DVector& x, const DVector& y) {
  xy_to_page(x, y);
  draw_page_work(DLpolyfill);
}
void Drawing::triangle_fill(const DPoint2& a, const DPoint2& b, const DPoint2& c) {
  page_work.resize(0, 3);
  page_work.push3(point_to_page(a), point_to_page(b), point_to_page(c));
  draw_page_work(DLpolyfill);
}

namespace {
// DLprint of a text, an empty text as one zero word (the packing of a
// text of length 0).
void put_text_always(DrawList& l, const char* t) {
  if (t[0] != 0) {
    l.put_print(t);
  } else {
    l.put_header(DLprint, 1);
    l.put_word(0);
  }
}
}  // namespace

void Drawing::text(const DPoint2& p, const char* t) {
  cur().put_move(point_to_page(p));
  // An empty text adds no print command here, unlike in text_xy and the log variants, which write
  // an empty one. The move is written in either case, so the current position changes even without
  // a text.
  if (t != nullptr && t[0] != 0) cur().put_print(t);
}

void Drawing::text_xy(const char* t, double x, double y) {
  cur().put_move(to_page(x, y));
  if (t != nullptr) put_text_always(cur(), t);
}

void Drawing::text_log(const DPoint2& p, const char* t, int flags) {
  cur().put_move(point_to_page_log(p, flags));
  if (t != nullptr) put_text_always(cur(), t);
}

void Drawing::text_xy_log(const char* t, double x, double y, int flags) {
  cur().put_move(to_page_log(flags, x, y));
  if (t != nullptr) put_text_always(cur(), t);
}

void Drawing::print(const char* t) {
  if (t != nullptr) cur().put_print(t);
}

// The lines are placed at world (0.5, 0.6) and (0.5, 0.4), so they are centred on the page only
// when the world runs from 0 to 1 both ways. Font, alignment and text colour stay changed
// afterwards. A null line is skipped.
void Drawing::message_page(const char* line1, const char* line2) {
  DrawList& l = cur();
  l.put_txfont(st().font, 0, 0, 7);
  l.put_txcenter(0.5f, 0.5f);
  l.put_txcolor(static_cast<unsigned>(program_palette().pen(Palette::kGray90)), 0);
  l.put_move(to_page(0.5, 0.6));
  if (line1) l.put_print(line1);
  l.put_move(to_page(0.5, 0.4));
  if (line2) l.put_print(line2);
}

// ---- arrows, arcs, triangles ----

void Drawing::arrow(const DPoint2& tail, const DPoint2& tip, double head) {
  SPoint t = point_to_page(tail), p = point_to_page(tip);
  double dx = (double(p.x) - t.x) * head, dy = (double(p.y) - t.y) * head;
  DrawList& l = cur();
  l.put_line(t, p);
  SPoint b1{static_cast<float>(p.x - (0.943 * dx - 0.333 * dy)),
            static_cast<float>(p.y - (0.943 * dy + 0.333 * dx))};
  SPoint b2{static_cast<float>(p.x - (0.943 * dx + 0.333 * dy)),
            static_cast<float>(p.y - (0.943 * dy - 0.333 * dx))};
  l.put_line(p, b1);
  l.put_line(p, b2);
}

void Drawing::arrow_delta(const DPoint2& tail, double dx, double dy, double head) {
  arrow(tail, DPoint2{tail.x + dx, tail.y + dy}, head);
}

// Draws an elliptic arc from a point on the curve rather than from its centre. Each segment
// follows the tangent at its middle angle, (-a sin m, b cos m) times delta, and starts where the
// previous one ended. Angles are in radians, and the sign of sweep gives the direction.
void Drawing::arc_polyline(const DPoint2& start, double a, double b, double start_angle,
                           double sweep, double max_len, double rotation) {
  double m2 = std::fmin(a * a, b * b);
  if (sweep == 0 || !(m2 > 0)) return;
  // The step is at most 0.17453 radians (10 degrees) and at most a fifth of the sweep, so that
  // short arcs stay curved too.
  double hstep = std::fmin(0.17453, std::fabs(sweep) / 5);
  double r = std::sqrt(m2);
  // max_len tightens the step by way of the smaller semi-axis. With a = b = 2, a sweep of 1.5708
  // and max_len 0.1, the step is 0.1 / 2 = 0.05, which gives trunc(31.4) = 31 segments. A max_len
  // of zero or less draws nothing.
  hstep = std::fmin(hstep, max_len / r);
  if (!(hstep > 0)) return;
  double count = std::trunc(std::fabs(sweep / hstep));
  if (!(count >= 1)) return;
  // A run can ask for no more segments than a list can sensibly hold.
  if (count > 1e7) count = 1e7;
  int n = static_cast<int>(count);
  // Dividing the sweep again by the whole count spreads the lost fraction over the segments, so
  // the angles cover exactly the requested sweep.
  double delta = sweep / n;
  double ch = std::cos(delta / 2), sh = std::sin(delta / 2);
  double cd = ch * ch - sh * sh, sd = 2 * sh * ch;  // rotation by delta
  double m0 = start_angle + delta / 2;
  double cm = std::cos(m0), sm = std::sin(m0);
  double cr = std::cos(rotation), sr = std::sin(rotation);
  DPoint2 p = start;
  for (int i = 0; i < n; ++i) {
    double dx = -a * sm * delta, dy = b * cm * delta;
    if (rotation != 0) {
      // rx holds the rotated x until dy has been computed, because both formulas need the
      // unrotated dx.
      double rx = dx * cr - dy * sr;
      dy = dx * sr + dy * cr;
      dx = rx;
    }
    DPoint2 q{p.x + dx, p.y + dy};
    line(p, q);
    p = q;
    // Advances the middle angle by delta with the angle-sum formulas, which saves a sine and
    // cosine call per segment. c2 keeps the new cosine aside because the sine update still needs
    // the old one.
    double c2 = cm * cd - sm * sd;
    sm = sm * cd + cm * sd;
    cm = c2;
  }
}

void Drawing::paint_triangle(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3, int fill,
                             int edge, int flags) {
  set_colors(fill, fill);
  world_work.resize(0, 4);
  // The first corner is repeated to close the outline.
  world_work.push4(p1, p2, p3, p1);
  polygon_fill(world_work);
  if (flags != 0) {
    set_colors(edge, fill);
    // Edge bits: 1 is p1-p2, 2 is p3-p1 and 4 is p2-p3. Flags 5 therefore draws p1-p2 and p2-p3
    // and leaves p3-p1 without a line.
    if (flags & 4) line(p2, p3);
    if (flags & 2) line(p3, p1);
    if (flags & 1) line(p1, p2);
  }
}

// The six points are taken in order around the outline, and p[0] is repeated to close it.
void Drawing::paint_triangle6(const DPoint2 p[6], int fill, int pen, int flags) {
  set_colors(pen, fill);
  world_work.resize(0, 7);
  for (int i = 0; i < 6; ++i) world_work.push(p[i]);
  world_work.push(p[0]);
  polygon_fill(world_work);
  if (flags == 0) return;
  set_colors(pen, fill);
  // world_work still holds the closed outline, since polygon_fill converts into page_work, so it
  // can be drawn again as it stands.
  if (flags >= 7) {
    polyline(world_work);
    return;
  }
  const bool b0 = flags & 1, b1 = flags & 2, b2 = flags & 4;
  world_work.resize(0, 7);
  if (b0 || b1) world_work.push(p[0]);
  if (b0) world_work.push(p[1]);
  if (b0 || b2) world_work.push(p[2]);
  if (b2) world_work.push(p[3]);
  if (b1 || b2) world_work.push(p[4]);
  if (b1) world_work.push(p[5]);
  if (b0 || b1) world_work.push(p[0]);
  polyline(world_work);
}

void Drawing::paint_triangle9(const DPoint2 p[9], int fill, int pen, int flags) {
  set_colors(pen, fill);
  world_work.resize(0, 10);
  for (int i = 0; i < 9; ++i) world_work.push(p[i]);
  world_work.push(p[0]);
  polygon_fill(world_work);
  if (flags == 0) return;
  set_colors(pen, fill);
  if (flags & 4) line(p[1], p[2]);
  if (flags & 2) line(p[2], p[0]);
  if (flags & 1) line(p[0], p[1]);
}

// Paints the triangle band by band from the top. Each pass cuts the remaining polygon at one
// level, fills the part above it and passes the part below to the next pass. Levels are 1-based
// and must ascend. With levels 1, 2, 3 and corner values 0.5, 1.5, 2.5, the first cut is at 2
// (colour 2), the next at 1 (colour 1), and the rest below 1 also takes colour 1 unless it is to
// stay unpainted.
void Drawing::paint_contour_triangle(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3,
                                     const DVector& levels, bool keep_low_unpainted, double z1,
                                     double z2, double z3) {
  const int n = levels.len;
  if (n == 0) return;
  const double* L = levels.data;
  double zmax = std::fmax(z1, std::fmax(z2, z3));
  // f becomes the highest level not above the largest corner value, so higher bands that the
  // triangle cannot reach are skipped. If even the second level is too high, f stays 1.
  int f = n;
  if (n > 1) {
    f = 1;
    for (int k = n; k >= 2; --k)
      if (L[k] <= zmax) {
        f = k;
        break;
      }
  }
  DPoint3Vector* W = &band_rest;
  DPoint3Vector* B = &band_below;
  DPoint2Vector& A = band_poly;
  W->resize(0, 8);
  W->push3(DPoint3{p1.x, p1.y, z1}, DPoint3{p2.x, p2.y, z2}, DPoint3{p3.x, p3.y, z3});
  double m = L[f];
  double g = f < n ? L[f + 1] - m : m;
  for (;;) {
    A.resize(0, A.capacity());
    B->resize(0, B->capacity());
    if (W->len == 0) break;
    // Starting from the last vertex makes the loop cover the closing edge as well.
    DPoint3 prev = W->data[W->len];
    for (int i = 1; i <= W->len; ++i) {
      DPoint3 c = W->data[i];
      if ((prev.z > m) != (c.z > m)) {
        // t is the weight of prev in the linear interpolation. With prev.z = 1, c.z = 5 and m = 2
        // it is 3/4, and 0.75 * 1 + 0.25 * 5 gives 2 again.
        double t = (c.z - m) / (c.z - prev.z);
        DPoint2 X{prev.x * t + c.x * (1 - t), prev.y * t + c.y * (1 - t)};
        A.push(X);
        // The cut point joins both parts, but the lower one receives it with a value just under
        // the level, by a thousandth of the band's height.
        B->push(DPoint3{X.x, X.y, m - 0.001 * g});
      }
      if (c.z > m)
        A.push(DPoint2{c.x, c.y});
      else
        B->push(c);
      prev = c;
    }
    if (A.len > 0) {
      A.push(A.data[1]);
      // What lies above the last level is cut off but not filled: n levels bound n - 1 bands, and
      // there is no colour for a band n.
      if (f < n) {
        int color = PlotStyle::level_color(style, f, n - 1);
        set_colors(color, color);
        polygon_fill(A);
      }
    }
    // Nothing is left below this level, so the lower bands and the final remainder can be skipped.
    if (B->len == 0) return;
    --f;
    std::swap(W, B);  // the remainder becomes the working polygon
    if (f == 0) break;
    m = L[f];
    g = L[f + 1] - L[f];
  }
  // W now holds the last remainder: the part below the first level.
  if (W->len > 0 && !keep_low_unpainted) {
    int color = PlotStyle::level_color(style, 1, n - 1);
    set_colors(color, color);
    world_work.resize(0, W->len);
    for (int i = 1; i <= W->len; ++i) world_work.push(DPoint2{W->data[i].x, W->data[i].y});
    polygon_fill(world_work);
  }
}

void Drawing::log_warning(const char* text) {
  warning(text);
  if (FILE* f = debug_file()) {
    std::fprintf(f, "%s\n", text);
    // Flushed at once so that the line is in the file even if the program stops soon after.
    std::fflush(f);
  }
}
