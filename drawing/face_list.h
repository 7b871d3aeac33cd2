// FaceList: a 3-D surface of triangles painted into a Drawing without a
// depth buffer. Faces are projected with the drawing's view, their seen
// side decided, curved (6-node) faces cut along their silhouette, ordered
// back to front (a depth sort refined by pairwise overlap tests) and
// painted as filled polygons with black outlines.
//
// Use: reserve, add_node / add_midnode, add_triangle or add_triangle6 (one
// kind per list), compute_normals, then Drawing::set_box3 for the box and
// draw with a ViewPoint. A list is used by one thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/point_vectors.h"
#include "numerics/bounds.h"
#include "numerics/transform.h"

class Drawing;
class ViewPoint;

class FaceList {
 public:
  FaceList();
  ~FaceList() = default;
  FaceList(const FaceList&) = delete;
  FaceList& operator=(const FaceList&) = delete;

  void clear();
  void reset_box();
  void set_box(double x0, double y0, double z0, double x1, double y1, double z1);
  void set_axis_names(const BString& x, const BString& y, const BString& z);
  void reserve(int nodes, int faces, int midnodes);
  // Extend the box, append, return the 1-based number.
  int add_node(const DPoint3& p);
  int add_midnode(const DPoint3& p);
  int add_triangle(int c1, int c2, int c3, int color);
  // Midside nodes of edges 2-3, 3-1, 1-2.
  int add_triangle6(int c1, int c2, int c3, int m23, int m31, int m12, int color);
  // Face normals, curved-edge flags, corner normals of curved faces.
  void compute_normals();
  // Painted into the drawing seen from the viewpoint; with one_sided the
  // faces whose seen-side flag is set are left out.
  void draw(Drawing& drawing, ViewPoint& view, bool one_sided);

  // ---- the steps ----
  void project();
  void draw_faces(Drawing& drawing, bool one_sided);
  DPoint3 face_point(int f, double a, double b, double c) const;
  // Barycentric coordinates of the projected point q in face f; returns the
  // smallest (q is inside when it exceeds -0.01).
  double face_coords(int f, const DPoint2& q, double& a, double& b, double& c);
  void split_silhouette(int f, int k);
  bool compare_faces(int c, int e);
  void refine_order();

  int faces() const { return corner[0].len; }
  bool curved_face(int f) const { return curved.data[f] != 0; }

  // Whether curved 6-node faces are drawn curved (the script's PLOTARCS
  // switch, on by default).
  bool plot_arcs = true;
  // Timing lines go here when set (the TIMING switch or -TM).
  FILE* timing = nullptr;

  // Fields, in order.
  DPoint3Vector nodes;
  DPoint3Vector normals[3];
  DPoint3Vector midnodes;
  BVector mid_curved;
  LVector corner[3];
  LVector mid[3];  // edges 2-3, 3-1, 1-2
  BVector curved;
  NVector colors;
  DVector w[3];
  DVector node_depth;
  DPoint2Vector proj;
  DPoint2Vector proj_mid;
  LVector piece;
  BVector one_sided_flag;
  DVector avg_depth;
  DRect2Vector box2;
  LVector order;
  LVector piece_face;
  LVector piece_pt[4];
  LVector piece_mid[4];
  DPoint2Vector piece_points;
  DPoint2Vector piece_mids;
  DMatrix work;
  double eye[3] = {0, 0, 0};
  DBounds box;
  BString axis_names[3];
  const DTransform* view = nullptr;  // the drawing's, not owned

 private:
  DPoint2 projected(const DPoint3& p) const;
  double depth_of(const DPoint3& p) const;
  void rotate_face(int f);
  void paint_face(Drawing& d, int f);
  // Edge point of edge a-b through m at t = 1/4, 1/2, 3/4.
  static DPoint2 edge_point(const DPoint2& a, const DPoint2& b, const DPoint2& m, int quarter);
  DPoint2Vector poly_;
  LVector visited_;
};
