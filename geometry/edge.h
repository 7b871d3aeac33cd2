// Edge records of a domain, their curve data (arc, spline piece, implicit
// curve) and the 1-based EdgeList. The list owns its edges and grows by 32
// slots; the geometric operations on edges come with the domain subsystem.
#pragma once

#include <cstdint>

#include "base/bstring_vector.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/point_vectors.h"
#include "numerics/rect.h"

class Tree;
class RKtrace;
class JointList;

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

// Arc data (shapes 1, 2 and 7).
struct EdgeArc {
  char axis = 'z';
  double cx = 0, cy = 0, cz = 0;
  double tilt_cos = 1, tilt_sin = 0;
  double r1 = 0, r2 = 0, r3 = 0;
  double start = 0;   // radians
  double sweep = 0;   // signed radians
  double tilt = 0;    // radians
  bool tilted = false;
  bool ambiguous = false;
};

// Spline piece data (shape 3).
struct EdgeSpline {
  // Stores the piece, h and 1/h, and resets the cached query point.
  void set_segment(double x0, double y0, double x1, double y1, double m0x, double m0y,
                   double m1x, double m1y, double h);

  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double m0x = 0, m0y = 0, m1x = 0, m1y = 0;
  double qx = 1e300, qy = 1e300;  // cached query point
  double nx = 0, ny = 0;          // cached nearest curve point
  double tx = 0, ty = 0;          // cached tangent
  double h = 0, hinv = 0;
  double s = 0;                   // cached arc parameter
  double dist = 0;                // cached signed distance
};

// Implicit-curve data (shape 5). The trees are shared by an edge and its
// copies and segments; the tracer is owned.
struct EdgeImplicit {
  bool level_mode = false;
  RKtrace* tracer = nullptr;  // owned
  Tree* curve = nullptr;
  Tree* f = nullptr;
  Tree* fx = nullptr;
  Tree* fy = nullptr;
  int16_t thread = -1;
};

class Edge {
 public:
  Edge() = default;
  Edge(const Edge&) = delete;
  Edge& operator=(const Edge&) = delete;
  ~Edge();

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
  double line[3] = {0, 0, 0};   // nx, ny, c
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
  // Deletes every edge and the array.
  void release();

  Edge* operator[](int32_t n) const { return items[n]; }

  int32_t count = 0;
  int32_t capacity = 0;
  Edge** items = nullptr;       // slot 0 unused
  JointList* joints = nullptr;  // handed to every new edge
  int16_t thread = -1;
  DPoint2Vector work_points;    // result vector of the crossing tests
};
