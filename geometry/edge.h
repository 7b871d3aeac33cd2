// Edge records of a domain, their curve data (arc, spline piece, implicit
// curve) and the 1-based EdgeList. The list owns its edges and grows by 32
// slots.
//
// The script builder makes edges through the EdgeList constructors (lines,
// vertical edges, arcs, implicit curves), which never add a duplicate: an
// existing edge between the same joints with the same curve is returned,
// negated when it runs the other way. The domain build splits and copies
// them; meshing, assembly and plots ask the geometric queries (distance
// along, point at distance, projection, crossings, boxes). Each query
// switches on the shape; the spline and implicit queries write caches in
// the edge, so one edge serves one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/point_vectors.h"
#include "numerics/rect.h"

class Tree;
class RKtrace;
class JointList;
class Domain;
class DomainLimits;
class Metric;
struct DPoint2;
struct DPoint3;

// Shape codes.
enum EdgeShape : int32_t {
  edge_line = 0,
  edge_arc = 1,
  edge_erc = 2,
  edge_cubic = 3,
  edge_vline = 4,
  edge_implicit = 5,
  edge_bad = 6,
  edge_arc3 = 7,
};

// Flag bits.
enum EdgeFlag : uint32_t {
  edge_live = 1,
  edge_feature = 2,
  edge_curve = 4,
  edge_jump = 8,
  edge_periodic = 16,
  edge_fillet = 32,
  edge_bevel = 64,
  edge_hour = 128,
};

// Arc data (shapes 1, 2 and 7). With tilt t (0 when not tilted) the point
// at angle a is x = cx + r1 cos a cos t - r2 sin a sin t,
// y = cy + r1 cos a sin t + r2 sin a cos t; the arc runs from start over
// sweep (negative: clockwise).
struct EdgeImplicit;

struct EdgeArc {
  // Direction angle in [0, 2 pi) of (x, y) as seen from the centre in the
  // arc's own frame.
  double angle_of(double x, double y) const;
  // Offset of (x, y)'s angle from the start, reduced to (-pi, pi].
  double angle_offset(double x, double y) const;
  // The arc point at angle a.
  void point_at(double a, double& x, double& y) const;
  // 0 outside the sweep, 1 at the start, 2 at the end, 3 inside; tol is
  // relative to the sweep (negative: strictly inside, never 1 or 2).
  int locate_angle(double x, double y, double tol) const;
  // Extends box by the extreme points of the whole ellipse that lie in the
  // sweep.
  void extend_box(DRect3& box) const;
  // Start = angle of a, sweep = the shorter way to b (at most half a turn).
  void set_sweep(const double a[3], const double b[3]);
  // The circle through a, b and e, running from a to b; collinear points
  // set ambiguous.
  void circle_through(const double a[3], const double b[3], const double e[3]);
  // About centre c with a tilt in degrees: 1 circular, 2 elliptic (or
  // ambiguous), 6 when no ellipse passes through both joints.
  int from_center(const double a[3], const double b[3], const double c[2], double tilt_degrees);
  // Radius r (> 0: centre left of the chord a-b). False, the arc
  // untouched, when the chord is longer than 2|r| (beyond the tolerance).
  bool from_radius(const double a[3], const double b[3], double r, double tolerance);
  // The arc from joint a about centre c over angle (radians, not reduced);
  // the end joint is found or added in joints and takes a's location.
  // Returns the end joint's number.
  int32_t from_angle_at_center(JointList& joints, int32_t a, const double c[2],
                               DomainLimits& limits, double angle);

  char axis = 'z';
  double cx = 0, cy = 0, cz = 0;
  double tilt_cos = 1, tilt_sin = 0;
  double r1 = 0, r2 = 0, r3 = 0;
  double start = 0;  // radians
  double sweep = 0;  // signed radians
  double tilt = 0;   // radians
  bool tilted = false;
  bool ambiguous = false;
};

// Spline piece data (shape 3).
struct EdgeSpline {
  // Stores the piece, h and 1/h, and resets the cached query point.
  void set_segment(double x0, double y0, double x1, double y1, double m0x, double m0y, double m1x,
                   double m1y, double h);
  // Point and tangent at arc parameter s (not clamped: the cubic
  // extrapolates).
  void point_at(double s, double& x, double& y) const;
  void tangent_at(double s, double& tx, double& ty) const;
  // Arc parameter in [0, h] of the nearest piece point (golden section).
  double nearest_length(double px, double py) const;
  // Moves (x, y) onto the piece.
  void push_to_curve(double& x, double& y) const;
  // Distance to the nearest piece point, written to (qx, qy).
  double distance_to_point(double px, double py, double& qx, double& qy) const;
  // 1/curvature at the nearest point; 1e37 on a straight piece.
  double radius_at(double px, double py) const;
  // Crossings of the ray from (px, py) towards -x strictly inside the
  // piece (never at u = 0 or within 1e-6 of u = 1).
  int ray_cross(double px, double py) const;
  // Distance, negative right of the tangent; caches the query point,
  // nearest point, parameter and tangent.
  double signed_distance(double px, double py);
  // (ty, -tx, 0) at the nearest point, searching only for a new point.
  void normal_at(double out[3], double px, double py);

  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double m0x = 0, m0y = 0, m1x = 0, m1y = 0;
  double qx = 1e300, qy = 1e300;  // cached query point
  double nx = 0, ny = 0;          // cached nearest curve point
  double tx = 0, ty = 0;          // cached tangent
  double h = 0, hinv = 0;
  double s = 0;     // cached arc parameter
  double dist = 0;  // cached signed distance
};

// F(x, y) of an implicit curve with its derivatives: out[0] = F,
// out[1] = dF/dx, out[2] = dF/dy.
using CurveFunction = std::function<void(double x, double y, double out[3])>;

// The set-up of a curve expression, registered at start-up by the
// equation analysis: fills part's curve (parameters substituted), F, Fx and
// Fy trees and returns the function that evaluates them through the
// calling thread's evaluator of the problem.
using ImplicitCurveSetup = CurveFunction (*)(EdgeImplicit& part, Tree* expression);
void register_implicit_curve_setup(ImplicitCurveSetup setup);

// The trees of a curve made from a script expression by the registered
// set-up; the last edge that shares them frees them.
struct ImplicitCurveTrees {
  ImplicitCurveTrees() = default;
  ImplicitCurveTrees(const ImplicitCurveTrees&) = delete;
  ImplicitCurveTrees& operator=(const ImplicitCurveTrees&) = delete;
  ~ImplicitCurveTrees();
  // The script's expression as given: the same curve is recognised by it
  // too, since a substituted parameter no longer matches the script's.
  Tree* script = nullptr;
  Tree* curve = nullptr;
  Tree* f = nullptr;
  Tree* fx = nullptr;
  Tree* fy = nullptr;
};

// Implicit-curve data (shape 5). The trees are shared by an edge and its
// copies and segments: owned through `trees` when the registered set-up
// made them, else kept alive by the caller. The tracer is owned.
// The queries answer from the stored trace plus one Newton step.
struct EdgeImplicit {
  EdgeImplicit() = default;
  EdgeImplicit(const EdgeImplicit&) = delete;
  EdgeImplicit& operator=(const EdgeImplicit&) = delete;
  ~EdgeImplicit() { destroy(); }
  // Frees the tracer.
  void destroy();
  // The trees, the level mode and a copy of the tracer (its trace too when
  // with_trace).
  void copy(const EdgeImplicit& source, bool with_trace);
  double distance_along(double px, double py) const;
  void point_at_distance(double s, double& x, double& y) const;
  double push_to_curve(double& x, double& y) const;
  double distance_to_point(double px, double py, double& qx, double& qy) const;
  int cross_yline(double px, double py) const;
  double radius(double px, double py) const;

  bool level_mode = false;
  RKtrace* tracer = nullptr;  // owned
  Tree* curve = nullptr;
  Tree* f = nullptr;
  Tree* fx = nullptr;
  Tree* fy = nullptr;
  std::shared_ptr<ImplicitCurveTrees> trees;
  int16_t thread = -1;
};

class Edge {
 public:
  Edge() = default;
  Edge(const Edge&) = delete;
  Edge& operator=(const Edge&) = delete;
  ~Edge();

  // ---- shape data ----
  // Line data from the joints, length the 3-D distance.
  void set_line_shape();
  // The joint positions as box corners, length the 3-D distance.
  void set_vline_shape();
  // A vertical arc about the axis of a cylindrical system (system 7: the
  // x axis), from the joints' input triples.
  void set_arc3_shape(const Metric& metric);
  // Records map (0 ignored, repeats not added) and sets the periodic flag;
  // a third distinct map is the parse error "Too Many Periodic Images".
  void add_periodic_image(int32_t map);
  int32_t has_face(int32_t f) const;
  bool live_edge() const { return (flags & edge_live) != 0; }
  // The edge is not a straight segment in the plane: an arc, a spline
  // piece, an implicit curve, or an edge flagged curved (one that moves).
  // Cells on it carry bulges when the cells are curved.
  bool curved_in_plane() const {
    return (flags & edge_curve) != 0 || shape == edge_arc || shape == edge_erc ||
           shape == edge_cubic || shape == edge_implicit;
  }
  double jx(int k) const;  // joint k (1, 2) x
  double jy(int k) const;

  // ---- feature table ----
  // Spacing at distance d interpolated in the first interval holding it,
  // else the last spacing; fallback when the table is empty.
  double feature_spacing(double d, double fallback = 0) const;
  double feature_spacing_at_point(const DPoint2& p, double fallback = 0) const;
  // Spacing and the interpolated feature point at p's distance.
  double feature_at_point(const DPoint2& p, DPoint3& point, double fallback = 0) const;
  // "EDGE %d FEATURE TABLE (%d points):" and one line per point to file.
  void show_featuretable(FILE* file) const;

  // ---- geometry ----
  // Distance from the first joint to p's place along the edge.
  double distance_along(const DPoint2& p) const;
  // The point at distance s (x and y written; lines and arcs clamp s).
  void point_at_distance(DPoint2& out, double s) const;
  // Including z, for vertical edges.
  void point_at_distance3(DPoint3& out, double s) const;
  void push_to_curve(DPoint2& p) const;
  // Distance from p to the edge, the nearest point in q.
  double distance_to_point(const DPoint3& p, DPoint3& q, double tol) const;
  // 1 the ray from p towards -x crosses, 0 p lies on the edge, -1 no
  // crossing; marks (one byte per joint, cleared per loop) count a joint
  // on the ray once.
  int curve_ray_cross(const DPoint2& p, BVector& marks) const;
  int arc_ray_cross(const DPoint2& p, BVector& marks, double x) const;
  // Crossings (0..2) of segment p1-p2 with the edge, ignoring hits within
  // t of the segment ends; the points in out (resized to the count).
  int cross_segment(DPoint2Vector& out, const DPoint2& p1, const DPoint2& p2, double t) const;
  // 1 and the first meeting point in out when this edge meets other,
  // walking along other.
  int cross_edge(DPoint2Vector& out, const Edge& other, double t) const;
  // Box of the joints, widened by arc extremes, or the trace's box.
  void set_box();
  // Signed elliptic arc length from the start over phi.
  double ellipse_arc_length(double phi) const;
  // The angle whose elliptic arc length is len (Newton, at most 100 steps).
  double ellipse_angle_at_length(double len) const;
  double ellipse_radius(const DPoint2& p) const;
  // Radius of curvature at p: 1e37 for straight edges.
  double radius(const DPoint2& p) const;

  // The edge as 21 chords from the first joint (the points at k L / 20.01,
  // so none at the second joint) through line, and "e%d" with the label
  // at half the length through text when label > 0; nothing when the
  // length is not positive. The drawing layer supplies both.
  using DrawLine = std::function<void(const DPoint3& from, const DPoint3& to)>;
  using DrawText = std::function<void(const DPoint3& at, const char* text)>;
  void draw_edge(const DrawLine& line, const DrawText& text, int label) const;

  // ---- printing ----
  void print_edge(FILE* file, const Domain& domain) const;

  int16_t thread = -1;
  uint32_t flags = 0;
  int32_t shape = edge_line;
  int32_t number = 0;
  int32_t bcset = 0;
  int32_t layer = 0;
  int32_t sheet = 0;
  BStringVector names;
  TextLoc location;
  int32_t joint1 = 0, joint2 = 0;
  JointList* joints = nullptr;  // not owned
  double length = 0;
  int32_t merge = 0;
  int32_t aligned_below = 0;
  int32_t left = 0, right = 0;
  LVector regions;
  int32_t merged_region = 0;
  int32_t maps[2] = {0, 0};
  int32_t pimage = 0, pimage_map = 0;
  DRect3 box{0, 0, 0, 0, 0, 0};
  double mid[3] = {0, 0, 0};
  LVector faces;
  NVector spaces;
  LVector base;
  LVector loops;
  DPoint3Vector feature_points;
  DVector feature_spacings;
  DVector feature_distances;
  double line[3] = {0, 0, 0};  // nx, ny, c
  DRect3 vline{0, 0, 0, 0, 0, 0};
  EdgeArc arc;
  EdgeSpline spline;
  EdgeImplicit implicit;
  // Set by the script builder when a 2-D condition tag was recorded; copied
  // with the edge, not printed.
  uint8_t bc2d = 0;
};

class EdgeList {
 public:
  EdgeList();
  EdgeList(const EdgeList&) = delete;
  EdgeList& operator=(const EdgeList&) = delete;
  ~EdgeList() { release(); }

  // Appends a live line edge between the joints, named name (or unnamed),
  // numbered count + 1, its base list holding its own number. Returns the
  // number.
  int32_t new_edge(int32_t joint1, int32_t joint2, const char* name);
  int32_t new_edge(int32_t joint1, int32_t joint2, const BStringVector& names);
  // A line between the joints (an existing line edge, live or not, is
  // returned signed; a non-empty name is appended to it).
  int32_t make_line_edge(int32_t joint1, int32_t joint2, DomainLimits& limits, const char* name);
  // A vertical edge: shape 4, or 7 when the first joint has a projection
  // letter (then metric is required: Exec_Error "NULL Metric pointer in
  // make_vline_edge"). Defined in kx_geometry (it needs the metric), like
  // set_arc3_shape: callable from the domain builds and above only.
  int32_t make_vline_edge(int32_t joint1, int32_t joint2, DomainLimits& limits, const char* name,
                          const Metric* metric);
  // Kinds: 0 through the third joint, 1 about point with the tilt angle in
  // degrees, 2 with radius, 3 about point over angle radians (the second
  // joint is then made). Errors are parse errors at location, raised
  // before an edge is added.
  int32_t make_arc_edge(int32_t first, int32_t second, int32_t third, int kind,
                        const double point[2], double radius, double angle, DomainLimits& limits,
                        const TextLoc& location, const char* name);
  int32_t finish_arc_edge(const EdgeArc& arc, int32_t first, int32_t second, DomainLimits& limits,
                          int32_t shape, const TextLoc& location, const char* name);
  // An implicit curve expr = 0 (or = its value at the first joint with the
  // level bits 4-5 of mode; bits 0-3 the direction code) traced from joint1
  // to joint2. function evaluates F and its gradient; when empty, the
  // registered curve set-up provides it from expr.
  int32_t make_implicit_edge(int32_t joint1, int32_t joint2, Tree* expr, int32_t mode,
                             DomainLimits& limits, const char* name, CurveFunction function = {});
  // The piece of source's curve from joint1 to joint2.
  int32_t segment_implicit_edge(int32_t joint1, int32_t joint2, int32_t source);
  // Re-traces edge's curve from joint1 to joint2 with its settings; the
  // traced length.
  double remake_icurve(int32_t edge, int32_t joint1, int32_t joint2);
  // A new edge copying source (of any list); layer, merge target, loops
  // and the feature table are not copied.
  int32_t copy_edge(const Edge& source);
  // Cuts edge k at joint j: the new edge runs from k's first joint to j,
  // k from j on. Returns the new edge's number; shortseg is updated.
  int32_t split(int32_t k, int32_t j, DomainLimits& limits);
  // Rebuilds every joint's edge list (ascending).
  void joinings();
  // "%s\n" with the title, then every edge.
  void print(FILE* file, const char* title, const Domain& domain) const;
  // Deletes every edge and the array.
  void release();

  Edge* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Edge** items = nullptr;       // slot 0 unused
  JointList* joints = nullptr;  // handed to every new edge
  int16_t thread = -1;
  DPoint2Vector work_points;  // result vector of the crossing tests
};
