// Geometric primitives: lines, planes of triangles, triangle and
// tetrahedron metrics (inscribed and circumscribed circles and spheres),
// solid angles, segment distances and crossings, and 1-based vectors of
// these records.
//
// Everything is double precision, allocates nothing (the record vectors
// apart) and reports no error: degenerate input gives the stated fall-backs
// (relative parallel tests 1e-10 in 2-D and 1e-9 for line crossings, the
// 0.999999 near-parallel cosine, the 0.001 s^2 area floor of triangle radii,
// the 1e300 and 1e37 sentinels) or non-finite numbers where none is stated.
// The records are plain values owned by their users; the DLine and DPlane
// operations write the record's own crossing, hit and interval fields.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/points.h"

// ---- two-dimensional points and segments ----
// "cross" below is d x (P - A) with d = B - A.

// Normal form of the line through p and q: out.x, out.y = the unit normal
// (q.y - p.y, p.x - q.x) / L, out.z = (p.y q.x - q.y p.x) / L, so that
// n . X + out.z = 0 on the line. p = q gives non-finite values.
void line2_from_points(DPoint3& out, const DPoint2& p, const DPoint2& q);
// 1 and the crossing in out when the segments cross with both parameters in
// (tol, 1 - tol); 0 when parallel or crossing outside (out then unchanged).
int segments_cross2(const DPoint2& p1, const DPoint2& p2, const DPoint2& q1, const DPoint2& q2,
                    DPoint2& out, double tol);
// Crossing of segment p1-p2 with the line through l0 along ldir: out, the
// segment parameter s and the line parameter t; 1 when tol < s < 1 - tol.
// Parallel: 0 and nothing written.
int segment_line_cross2(const DPoint2& p1, const DPoint2& p2, const DPoint2& l0,
                        const DPoint2& ldir, DPoint2& out, double& s, double tol, double& t);
double segment_param2(const DPoint2& p, const DPoint2& a, const DPoint2& b);
double segment_offset2(const DPoint2& p, const DPoint2& a, const DPoint2& b);
// out = (segment_param2, segment_offset2).
void local_coords2(DPoint2& out, const DPoint2& p, const DPoint2& a, const DPoint2& b);
double angle_tan2(const DPoint2& p, const DPoint2& a, const DPoint2& b);
// Positive left of a->b; the distance from a when a = b.
double signed_line_distance2(const DPoint2& p, const DPoint2& a, const DPoint2& b);
double point_segment_distance2(const DPoint2& p, const DPoint2& a, const DPoint2& b);
// The same distance with the nearest point in out; a = b leaves out alone.
double point_segment_foot2(DPoint2& out, const DPoint2& p, const DPoint2& a, const DPoint2& b);
// Signed area, positive counter-clockwise.
double triangle_area2(const DPoint2& a, const DPoint2& b, const DPoint2& c);
double triangle_area2(double ax, double ay, double bx, double by, double cx, double cy);

// ---- three-dimensional points, segments and triangles ----

// Distance from p to segment a-b, nearest point in out (a = b: the distance
// to a, out unchanged).
double point_segment_foot3(DPoint3& out, const DPoint3& p, const DPoint3& a, const DPoint3& b);
double point_segment_distance3(const DPoint3& p, const DPoint3& a, const DPoint3& b);
// A pair of near points of two segments by one clamping pass, and their
// distance: the exact closest pair whenever the closest points of the two
// infinite lines lie within both segments.
double segment_segment_closest3(DPoint3& out_p, const DPoint3& p1, const DPoint3& p2,
                                DPoint3& out_q, const DPoint3& q1, const DPoint3& q2);
double segment_segment_distance3(const DPoint3& p1, const DPoint3& p2, const DPoint3& q1,
                                 const DPoint3& q2);
// Cosine of the angle at p between q - p and r - p.
double corner_cosine3(const DPoint3& p, const DPoint3& q, const DPoint3& r);
double negated_dot3(const DPoint3& a, const DPoint3& b);
// v . (b - a) / |b - a|.
double component_along3(const DPoint3& v, const DPoint3& a, const DPoint3& b);
double triangle_area3(const DPoint3& a, const DPoint3& b, const DPoint3& c);
// (b - a) x (c - a), not normalised.
void triangle_normal3(DPoint3& out, const DPoint3& a, const DPoint3& b, const DPoint3& c);
double triangle_normal_dot3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& v);
// Barycentric coordinates of x with respect to a, b, c (negative outside).
void barycentric3(DPoint3& out, const DPoint3& x, const DPoint3& a, const DPoint3& b,
                  const DPoint3& c);
// Signed distance of p from the plane of a, b, c.
double plane_distance3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& p);
// -(p . n) with n the unit normal of a, b, c.
double plane_offset_of3(const DPoint3& p, const DPoint3& a, const DPoint3& b, const DPoint3& c);

// ---- lines and planes ----

struct DPlaneEq;

struct DLine {
  double length = 0;
  DPoint3 origin = {0, 0, 0};
  DPoint3 direction = {0, 0, 0};  // unit
  DPoint3 crossing = {0, 0, 0};   // of the last cross_segment
  double t_min = 0, t_max = 0;    // range of the crossings collected
  double t_last = 0;

  // The line from p towards q (p = q is not guarded).
  void from_points(const DPoint3& p, const DPoint3& q);
  // The common line of two planes; false for parallel planes.
  bool from_planes(const DPlaneEq& a, const DPlaneEq& b);
  // 1 when the segment p-q (in a plane with the line) crosses it within
  // [-tol, 1 + tol]: crossing, t_last and the range [t_min, t_max] are
  // updated. A segment parallel to the line sets crossing to 1e300s.
  int cross_segment(const DPoint3& p, const DPoint3& q, double tol);
};

struct DPlaneEq {
  double normal[3] = {0, 0, 0};  // unit, or zero when degenerate
  double d0 = 0;                 // normal . p = d0 on the plane
  double twice_area = 0;
  uint8_t valid = 0;

  // The plane through p with normal q - p; false when p = q (normal left as
  // the raw difference).
  bool from_point_normal(const DPoint3& p, const DPoint3& q);
  // The plane of a triangle; returns valid (false for collinear corners).
  bool from_points(const DPoint3& a, const DPoint3& b, const DPoint3& c);
  double distance(const DPoint3& p) const;
  DPoint3 unit_normal() const { return {normal[0], normal[1], normal[2]}; }
};

struct DPlane : DPlaneEq {
  DPoint3 p1 = {0, 0, 0}, p2 = {0, 0, 0}, p3 = {0, 0, 0};
  DPoint3 hit = {0, 0, 0};
  DPoint3 bary = {0, 0, 0};

  DPlane() = default;
  DPlane(const DPoint3& a, const DPoint3& b, const DPoint3& c);

  void project(DPoint3& out, const DPoint3& p) const;
  void project_xy(DPoint2& out, const DPoint3& p) const;
  // "%s N=(%g,%g,%g) D0=%g A=%g\n".
  void print(FILE* file, const char* title) const;
  // Distance of p from the triangle's plane and its projection in out; with
  // inside_only a projection outside the triangle falls back to the nearest
  // edge point (use_edges) or gives 1e300.
  double closest_point(DPoint3& out, const DPoint3& p, bool inside_only, bool use_edges);
  // Crossing of segment p-q with the plane: true within the segment; a
  // parallel segment off the plane gives false and out = 1e37s, one in the
  // plane true and out = p.
  bool segment_intersection(DPoint3& out, const DPoint3& p, const DPoint3& q) const;
  // Line parameter u of the hit of p + u v on the triangle when it is nearer
  // than best (within -tol barycentric); best unchanged otherwise. With
  // one_sided only hits from the front side going in count.
  double line_intersection(const DPoint3& p, const DPoint3& v, bool one_sided, double best,
                           double tol);
  // Ray p + u v, u >= |v| 1e-6: true when it hits the triangle (within -tol).
  bool ray_intersection(const DPoint3& p, const DPoint3& v, double tol);
  // Fold angle in [0, 2 pi) between this face and other, signed by axis;
  // pi for parallel planes (same side), 0 for opposite normals.
  double angle_to(const DPlane& other, const DPoint3& axis) const;
};

// sqrt(1 - (v . normal)^2).
double normal_sine3(const DPoint3& v, const DPlaneEq& plane);
double normal_sine3(const DPoint3& v, const DPoint3& a, const DPoint3& b, const DPoint3& c);
// DPlane::closest_point on a temporary plane of a, b, c.
double triangle_closest_point3(DPoint3& out, const DPoint3& p, const DPoint3& a, const DPoint3& b,
                               const DPoint3& c, bool inside_only, bool use_edges);
// True when the crossings of the two triangles with their planes' common
// line overlap by at least tol.
bool triangles_intersect3(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d,
                          const DPoint3& e, const DPoint3& f, double tol);
// Solid angle at a of the tetrahedron a, b, c, d as a fraction of the full
// sphere; 0 for a flat corner.
double tetra_solid_angle(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d);
// The same from the unit edge vectors u1, u2, u3 at a: cij = dot(ui, uj),
// sij = |ui x uj|. A fan of corners that share edges reuses their terms.
double tetra_solid_angle_units(double c12, double c13, double c23, double s12, double s13,
                               double s23);

// ---- triangle and tetrahedron metrics ----

// Triangle A, B, C. Arrays are 1-based (element 0 unused): side k is
// opposite corner k.
struct DCircle {
  int32_t longest = 1, shortest = 1;
  double side[4] = {0, 0, 0, 0};
  double r_in = 0, r_out = 0, ratio = 0;
  double area = 0;    // 3-D: unsigned; 2-D: signed, positive counter-clockwise
  double area_z = 0;  // half the z component of (B - A) x (C - A)
  DPoint3 c_in = {0, 0, 0}, c_out = {0, 0, 0};

  void compute2(const DPoint2& a, const DPoint2& b, const DPoint2& c);
  void compute3(const DPoint3& a, const DPoint3& b, const DPoint3& c);
  void copy(const DCircle& other) { *this = other; }
};

// Tetrahedron A, B, C, D. Edges (1-based): 1 = B-C, 2 = A-C, 3 = A-B,
// 4 = A-D, 5 = B-D, 6 = C-D. The radii carry the sign of the orientation;
// the centres are offsets from A.
struct DSphere {
  int32_t longest = 1, shortest = 1;
  double edge2[7] = {0, 0, 0, 0, 0, 0, 0};
  double edge[7] = {0, 0, 0, 0, 0, 0, 0};
  double r_in = 0, r_out = 0, ratio = 0;
  double volume = 0;
  DPoint3 c_in = {0, 0, 0}, c_out = {0, 0, 0};

  void compute(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d);
  // Copies the radii, ratio, volume and centres (the edges stay).
  void copy(const DSphere& other);
  // "%d Rin=%g Rout=%g Ratio=%g Vol=%g Cin=(%g,%g,%g) Cout=%g,%g,%g)\n".
  void print(FILE* file, int number) const;
};

// ---- record vectors ----

// A 1-based vector of records: elements 1..length, element 0 the
// placeholder. Owns its array; not copyable. Resizing keeps the records.
template <class T>
class RecordVector {
 public:
  int32_t length = 0;
  int32_t capacity = 0;
  const char* name = nullptr;  // not owned
  T* data = nullptr;

  RecordVector() = default;
  RecordVector(const RecordVector&) = delete;
  RecordVector& operator=(const RecordVector&) = delete;
  ~RecordVector() { release(); }

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }

  // New zeroed storage for max(length, capacity) records (any old storage
  // is released first).
  void create(int32_t new_length, int32_t new_capacity) {
    release();
    if (new_capacity < new_length) new_capacity = new_length;
    if (new_capacity > 0) data = new T[static_cast<size_t>(new_capacity) + 1]();
    capacity = new_capacity > 0 ? new_capacity : 0;
    length = new_length;
  }
  // Grows the storage when it holds fewer than max(length, capacity)
  // records, keeping the old ones; sets the length.
  void resize(int32_t new_length, int32_t new_capacity) {
    const int32_t want = new_length > new_capacity ? new_length : new_capacity;
    if (capacity < want) {
      T* grown = new T[static_cast<size_t>(want) + 1]();
      for (int32_t i = 0; i <= capacity && data; ++i) grown[i] = data[i];
      delete[] data;
      data = grown;
      capacity = want;
    }
    length = new_length;
  }
  void resize_named(int32_t new_length, int32_t new_capacity, const char* new_name) {
    name = new_name;
    resize(new_length, new_capacity);
  }
  void release() {
    delete[] data;
    data = nullptr;
    length = 0;
    capacity = 0;
  }
  // Resizes to other's length and capacity and copies records 1..length by
  // the record's own copy.
  void assign(const RecordVector& other) {
    if (&other == this) return;
    resize(other.length, other.capacity);
    for (int32_t i = 1; i <= other.length; ++i) copy_record(data[i], other.data[i]);
  }

 private:
  static void copy_record(T& to, const T& from) {
    if constexpr (requires { to.copy(from); })
      to.copy(from);
    else
      to = from;
  }
};

using DCircleVector = RecordVector<DCircle>;
using DSphereVector = RecordVector<DSphere>;
using DPlaneVector = RecordVector<DPlane>;
using DPlaneEqVector = RecordVector<DPlaneEq>;
