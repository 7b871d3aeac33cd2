// Drawing: the device-independent drawing layer. Plot code describes a
// picture in its own world coordinates; the layer maps them onto the unit
// page of one of the four drawing lists of its PageList (with the per-list
// aspect correction) and appends the operations to that DrawList. It never
// renders: the lists are replayed on screen, written to graphics files or
// exported as EPS or SVG pictures.
//
// Order of calls: select_list (or connect a window, which selects
// DataList), set the world (set_world, or the frame set-up of frame /
// set_frame_margins + axes, or set_box3 + set_view for 3-D), then settings
// and primitives. Publishing, writing and exporting the page belong to
// FDrawing (swap_redraw, merge_redraw, exportplot) and writeplot.
//
// A drawing is used by one thread at a time and holds no lock. Settings and
// primitives require a current list.
//
// FDrawing is the drawing every plot holds: it knows the plot panel of the
// interactive program, forwards redraws to it, publishes its page list on
// the main thread and routes picture exports. Everything that differs
// between the two programs goes through the window services.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/dvector.h"
#include "containers/point_vectors.h"
#include "drawing/draw_list.h"
#include "drawing/page_list.h"
#include "drawing/plot_style.h"
#include "numerics/bounds.h"
#include "numerics/rect.h"
#include "numerics/transform.h"

class BFile;
class BString;
class BStringVector;
class PDEPanel;
class PlotWindow;
class ViewPoint;

// Result of Drawing::nice_ticks: tick i lies at i * m * p for i0 <= i <= i1.
struct TickScale {
  double m = 1;
  double p = 1;
  int32_t i0 = 0, i1 = 0;
  int32_t e = 0;
  int32_t k = 1;
  double step() const { return m * p; }
};

// Result of Drawing::log_decades.
struct LogDecades {
  int32_t d0 = 0, d1 = 0;
  int32_t density = 1;
};

// Label characters (pure functions of n).
int contour_label_char(int n);
int alnum_label_char(int n);
int hex_digit_char(int n);
// x limited to -1e37 .. 1e37 (NaN becomes 0) as a float.
float clamp_float(double x);
// 0 for 0; the decade exponent beyond 999.999 and below 0.1; else 0.
int scale_exponent(double x);
// x rounded to 3 significant digits (0 stays 0).
double round_3_digits(double x);
// "R(%g,%g) U(%g,%g)" with the x and y ranges, after an optional prefix
// and a blank, before an optional suffix.
void print_ranges(const DRect2& r, FILE* file, const char* prefix, const char* suffix);

// The pseudo-random source of label placement. Seeded with a fixed value
// until a program seeds it (from the clock at start-up); tests seed it to
// get the same pictures every run. Thread-safe.
void seed_label_random(uint32_t seed);
uint32_t label_random();

class Drawing {
 public:
  // Log flags (bit 0 x, bit 1 y, bit 2 z).
  static constexpr int kLogX = 1;
  static constexpr int kLogY = 2;
  static constexpr int kLogZ = 4;

  Drawing();
  // construct_for_window.
  Drawing(PlotWindow* window, const PlotStyle* style);
  // Destroys the page list (freed on the main thread), clears the window's
  // back pointer. Never throws.
  virtual ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // Repaints the attached window at once; nothing without a window.
  virtual void redraw();
  // Receives a warning text without line end before the layer logs it;
  // empty here.
  virtual void warning(const char* text);

  // ---- construction and binding ----
  void init();
  void construct_for_window(PlotWindow* window, const PlotStyle* style);
  // Selector 1; with a window, binds its back pointer and makes DataList
  // current.
  void connect(PlotWindow* window);
  // 1..4 make DataList, LabelList, HeaderList, FooterList current; any other
  // n is stored (no aspect correction then) and keeps the current list.
  void select_list(int n);
  // The view-kind number of the attached window; nothing without one.
  void set_window_mode(int kind);
  void set_style(const PlotStyle* s) { style = s; }
  DrawList* current() const { return list; }
  PageList* page_lists() const { return pages; }

  // ---- world mapping ----
  static double list_aspect(int selector);
  void set_world(const DRect2& r, bool correct);
  void set_world_xy(bool correct, double xmin, double ymin, double xmax, double ymax);
  SPoint to_page(double x, double y) const;
  SPoint point_to_page(const DPoint2& p) const { return to_page(p.x, p.y); }
  SPoint to_page_log(int flags, double x, double y) const;
  SPoint point_to_page_log(const DPoint2& p, int flags) const {
    return to_page_log(flags, p.x, p.y);
  }
  // Into the page work vector (resized to the number of points).
  void points_to_page(const DPoint2Vector& pts);
  // n points of pts from the 1-based start.
  void point_range_to_page(const DPoint2Vector& pts, int start, int n);
  void xy_to_page(const DVector& x, const DVector& y);
  void points_to_page_log(const DPoint2Vector& pts, int flags);
  void xy_to_page_log(const DVector& x, const DVector& y, int flags);

  // ---- settings ----
  void set_colors(int pen, int fill);
  void set_pen_color(int i);
  void set_brush_color(int i);
  void set_pen_width(int w);
  void set_pen_style(int s);
  // Text height = the list's page height / size.
  void set_font(double size, int style_bits, int angle);
  void set_label_font(int angle);
  void set_title_font(int angle);
  void set_font_size(double size, int angle);
  void set_text_align(double h, double v);
  void set_text_color(int i, int opaque);
  void clip(const DRect2& r);
  void unclip();

  // ---- primitives (world coordinates) ----
  void move_to(const DPoint2& p);
  void move_to_xy(double x, double y);
  void move_to_log(const DPoint2& p, int flags);
  void move_to_xy_log(double x, double y, int flags);
  void draw_to(const DPoint2& p);
  void draw_to_xy(double x, double y);
  void draw_to_log(const DPoint2& p, int flags);
  void draw_to_xy_log(double x, double y, int flags);
  void line(const DPoint2& a, const DPoint2& b);
  void line_xy(double x1, double y1, double x2, double y2);
  void line_log(const DPoint2& a, const DPoint2& b, int flags);
  void line_xy_log(double x1, double y1, double x2, double y2, int flags);
  void rect(const DRect2& r);
  void rect_log(const DRect2& r, int flags);
  void rect_fill(const DRect2& r);
  void ellipse(const DRect2& r);
  void ellipse_fill(const DRect2& r);
  void arc(const DRect2& r, double a1, double a2);
  void arc_fill(const DRect2& r, double a1, double a2);
  void polyline(const DPoint2Vector& pts);
  void polyline_range(const DPoint2Vector& pts, int start, int n);
  void polyline_xy(const DVector& x, const DVector& y);
  void polyline_log(const DPoint2Vector& pts, int flags);
  void polyline_xy_log(const DVector& x, const DVector& y, int flags);
  void polyline_3(const DPoint2& a, const DPoint2& b, const DPoint2& c);
  void polygon_fill(const DPoint2Vector& pts);
  void polygon_fill_xy(const DVector& x, const DVector& y);
  void triangle_fill(const DPoint2& a, const DPoint2& b, const DPoint2& c);
  // Prints only when the text's first character is not NUL.
  void text(const DPoint2& p, const char* t);
  // Print whenever the pointer is not null (an empty text is printed).
  void text_xy(const char* t, double x, double y);
  void text_log(const DPoint2& p, const char* t, int flags);
  void text_xy_log(const char* t, double x, double y, int flags);
  void print(const char* t);
  void message_page(const char* line1, const char* line2);

  // ---- arrows, arcs, triangles ----
  void arrow(const DPoint2& tail, const DPoint2& tip, double head);
  void arrow_delta(const DPoint2& tail, double dx, double dy, double head);
  void arc_polyline(const DPoint2& start, double a, double b, double start_angle, double sweep,
                    double max_len, double rotation);
  // Flags: bit 2 edge p2-p3, bit 1 p3-p1, bit 0 p1-p2.
  void paint_triangle(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3, int fill, int edge,
                      int flags);
  // p[0..5]: corners p1, p3, p5 with edge points p2, p4, p6.
  void paint_triangle6(const DPoint2 p[6], int fill, int pen, int flags);
  void paint_triangle9(const DPoint2 p[9], int fill, int pen, int flags);
  // Colour bands of a triangle between the ascending levels; an empty level
  // list paints nothing.
  void paint_contour_triangle(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3,
                              const DVector& levels, bool keep_low_unpainted, double z1, double z2,
                              double z3);

  // ---- frames, axes, ticks, curves, legends ----
  static TickScale nice_ticks(int n, double a, double b, double slack);
  static LogDecades log_decades(int n, double a, double b);
  static void linear_tick_list(int n, DVector& list, bool extend, bool snap, double lo, double hi);
  static void log_tick_list(int n, DVector& list, bool bracket, double lo, double hi);
  void set_frame(int flags, bool equal_scale, double x0, double y0, double x1, double y1);
  void set_frame_box(const DRect2& r, int flags, bool equal_scale);
  void set_frame_margins(const DRect2& r, int flags, bool equal_scale);
  void place_frame();
  void axes(const char* xtitle, const char* ytitle);
  void frame(const DRect2& r, int flags, bool equal_scale, const char* xtitle, const char* ytitle);
  void title(const char* t);
  void plot_curve(const DVector& x, const DVector& y, int flags, const char* xtitle,
                  const char* ytitle);
  void clip_frame(const DRect2& r);
  void x_axis_title(const char* t);
  void y_axis_title(const char* t);
  void x_axis_linear(const char* t);
  void y_axis_linear(const char* t);
  void x_axis_log(const char* t);
  void y_axis_log(const char* t);
  // The decade labels and ticks of a log axis along x or, vertical, y.
  void log_axis_ticks(bool vertical);
  // P on the first side, Q on the opposite, d pointing into the frame.
  void major_tick(const DPoint2& P, const DPoint2& Q, const DPoint2& d);
  void minor_tick(const DPoint2& P, const DPoint2& Q, const DPoint2& d);
  void labelled_polyline(const DPoint2Vector& pts, DPoint2Vector& label_positions,
                         const char* label);
  void curve(const DVector& x, const DVector& y, DPoint2Vector& label_positions, const char* label);
  void curve_points(const DPoint2Vector& pts, DPoint2Vector& label_positions, const char* label);
  void curve_masked(const DVector& x, const DVector& y, DPoint2Vector& label_positions,
                    const char* label, const BVector& mask);
  void curve_points_masked(const DPoint2Vector& pts, DPoint2Vector& label_positions,
                           const char* label, const BVector& mask);
  // Logarithms of the axes in effect into the world work vector.
  void log_xy(const DVector& x, const DVector& y);
  void log_points(const DPoint2Vector& pts);
  // The first n world work points drawn as pieces: mask 0 drops a point and
  // ends the piece, 3 keeps it and ends the piece after it.
  void masked_pieces(int n, DPoint2Vector& label_positions, const char* label, const BVector& mask);
  // The legend of contour-type plots into the current list; header lines
  // may be null.
  void color_legend(const DVector& levels, bool minmax, bool own_exponents, bool boxes,
                    const BStringVector* header, double vmin, double vmax, int plot_number);
  void legend_entry(const char* label, int digits, bool own_e, double y, double label_x,
                    double number_x, double value);
  void legend_value(int digits, bool own_e, double y, double number_x, double value);

  // ---- 3-D views ----
  // Fixes the 3-D box (flags bits 0..2 request log x, y, z) and the 2-D
  // range of its picture. TRAP "BAD %s-Coordinate Range(%g,%g) in 3D Plot"
  // for an empty or inverted x or y range.
  void set_box3(const DBounds& box, int flags, bool equal_xy, bool equal_z, double depth);
  // Resolves the viewpoint against the box and builds the view transforms.
  void set_view(ViewPoint& view);
  SPoint project(const DPoint3& p) const;
  SPoint project_xyz(double x, double y, double z) const;
  SPoint project_log(const DPoint3& p, int flags) const;
  SPoint project_xyz_log(double x, double y, double z, int flags) const;
  // Depth of a point along the view (larger is farther from the eye).
  double view_depth(const DPoint3& p) const;
  void move_to3(const DPoint3& p);
  void move_to3_xyz(double x, double y, double z);
  void move_to3_log(const DPoint3& p, int flags);
  void move_to3_xyz_log(double x, double y, double z, int flags);
  void draw_to3(const DPoint3& p);
  void draw_to3_xyz(double x, double y, double z);
  void draw_to3_log(const DPoint3& p, int flags);
  void draw_to3_xyz_log(double x, double y, double z, int flags);
  void line3(const DPoint3& a, const DPoint3& b);
  void line3_log(const DPoint3& a, const DPoint3& b, int flags);
  void line3_at_z(const DPoint2& a, const DPoint2& b, double z);
  void line3_to_base_log(const DPoint2& p1, const DPoint2& p2, double z, int flags);
  void rect3(const DPoint3& a, const DPoint3& b);
  void rect3_fill(const DPoint3& a, const DPoint3& b);
  void polyline3(const DPoint3Vector& pts);
  void polyline3_xyz(const DVector& x, const DVector& y, const DVector& z);
  void polyline3_at_z(const DPoint2Vector& pts, double z);
  void polyline3_xy_at_z(const DVector& x, const DVector& y, double z);
  void text3(const DPoint3& p, const char* t);
  void text3_bstring(const DPoint3& p, const BString& t);
  void arc3(const DPoint2& start, double z, double a, double b, double start_angle, double sweep);
  void arc3_clipped(const DPoint2& start, double z, double a, double b, double start_angle,
                    double sweep, const DRect2& clip_rect);
  // Projected widened corners i and j (1..8), unless either is `skip`.
  void box_edge(int i, int j, int skip);
  // The nine visible box edges with axis names and range values.
  void box3_frame(const DBounds& box, const char* xname, const char* yname, const char* zname,
                  bool no_numbers);
  void box_axis(int a, int b, int c, bool flip, const char* name, double first, double second,
                bool no_numbers);
  // A unit cube with three arrows and a pyramid seen from the given view.
  void orientation_glyph(double distance, double tilt, double azimuth);
  // OpenGL payloads, always into DataList. gl_bound_box widens the box in
  // place by a tenth of each extent on each side.
  void gl_bound_box(DRect3& box);
  void gl_triangles(const SPoint4Vector& vertices, const LPoint3Vector& cells);
  void gl_indexed_lines(const LPointVector& pairs);
  void gl_line_list(const SPoint3Vector& vertices);

  // ---- writing and exporting ----
  // The first four lists as ids 4n .. 4n+3; nothing without a page list.
  // Main thread (task 24).
  void write_lists(BFile& stream, int plot_number);
  // write_lists on the main thread, handed over from any other thread.
  void writeplot(BFile& stream, int plot_number);
  // Main thread (task 50), or the job thread in the batch program: type 2
  // EPS, 3 SVG, any other nothing, on a page width x floor(3 width / 4)
  // with the export layout, restored on every exit.
  void export_vector(const BString& file, int type, int width, int pen_width);

  // ---- fields ----
  DrawList* list = nullptr;          // current list, not owned
  PageList* pages = nullptr;         // owned
  PlotWindow* window = nullptr;      // not owned
  const PlotStyle* style = nullptr;  // not owned
  int32_t selector = 1;
  uint8_t log_x = 0, log_y = 0;
  uint8_t log3_x = 0, log3_y = 0, log3_z = 0, equal_z = 0;
  uint16_t log_flags = 0;
  double origin_x = 0, origin_y = 0, scale_x = 1, scale_y = 1;
  SPointVector page_work;
  DPoint2Vector world_work;
  // 2-D frame state.
  double xmin = 0, ymin = 0, xmax = 1, ymax = 1;
  double X0 = 0, Y0 = 0, X1 = 1, Y1 = 1;
  double PX0 = 0, PY0 = 0, PX1 = 1, PY1 = 1;
  double w = 1, h = 1, cx = 0.5, cy = 0.5;
  double tw = 0, th = 0;
  // 3-D state.
  DBounds box3;
  double sx = 1, sy = 1, sz = 1;
  double box_limits[6] = {0, 0, 0, 0, 0, 0};
  float depth = 1.1f;
  DTransform view_t;         // projection
  DTransform view_r;         // rotation only
  DPoint3 corners[9] = {};   // 1..8
  DPoint3 wcorners[9] = {};  // widened, 1..8
  DPoint2 pcorners[9] = {};  // projections of the widened corners
  // Contour work polygons.
  DPoint3Vector band_rest;
  DPoint3Vector band_below;
  DPoint2Vector band_poly;
  // Pieces of masked curves.
  DPoint2Vector curve_work;

 protected:
  // The style in use, or the program's default style.
  const PlotStyle& st() const;
  // Appends to the current list; UNCLE when none is selected.
  DrawList& cur();
  void log_warning(const char* text);
  void draw_page_work(uint32_t op);
};

class FDrawing : public Drawing {
 public:
  // Unbound: no window, no style, no panel.
  FDrawing();
  FDrawing(PlotWindow* window, const PlotStyle* style, PDEPanel* panel);

  // Repaints the pane of the owning panel (nothing in the batch program).
  void redraw() override;
  void connect(PlotWindow* window, PDEPanel* owner);
  void setrotatable(int flag);
  void explode();
  // Publishes the page list (swap) and redraws: on the main thread at once,
  // from another thread through page task 43.
  void swap_redraw();
  // Appends the load lists to the displayed pictures through page task 44
  // and redraws. Job threads only.
  void merge_redraw();
  // Formats 1..3 through export task 50 (format 1 writes nothing); other
  // formats to the window's bitmap export when there is a window. Returns
  // 0. Widths above 65535 and pen widths above 255 are cut to fit.
  int exportplot(const BString& name, int format, int width, int pen_width);

  PDEPanel* panel = nullptr;  // not owned
  int16_t thread_slot = 0;
};
