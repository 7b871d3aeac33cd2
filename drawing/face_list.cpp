/*
 * Collects triangles in parallel vectors with 1-based numbers and paints them from the farthest to
 * the nearest. compute_normals must run after the last face is added, because project reads its
 * normals and curved flags. draw sets the eye and the view, then project derives screen points,
 * depths, visibility and silhouette pieces, and draw_faces sorts and paints from these. Depth
 * grows away from the eye throughout. project may renumber the corners of a face in place, so the
 * vectors indexed by corner have to stay in step.
 */
#include "drawing/face_list.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "drawing/view_point.h"
#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

namespace {

using pm::operator-;
using pm::cross;
using pm::dot;
// A zero vector comes back unchanged, which avoids a division by zero. A degenerate flat triangle
// thus has a zero normal and w = 0, and is not flagged as one-sided.
DPoint3 normalised(DPoint3 v) {
  double l = std::sqrt(dot(v, v));
  if (l != 0) v = {v.x / l, v.y / l, v.z / l};
  return v;
}
double cross2(const DPoint2& a, const DPoint2& b) {
  return a.x * b.y - a.y * b.x;
}

long long elapsed_ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               t0)
      .count();
}

}  // namespace

FaceList::FaceList() {
  // Scratch matrix for the solver in face_coords, sized once here because that method only fills
  // it.
  work.Resize(3, 3, 3);
  reset_box();
}

// Lengths drop to 0 while the capacities are kept, so a refill needs no new storage up to the old
// size. The box and the axis names survive; reset_box is a separate call.
void FaceList::clear() {
  nodes.resize(0, nodes.capacity());
  midnodes.resize(0, midnodes.capacity());
  for (int i = 0; i < 3; ++i) {
    corner[i].resize(0, corner[i].capacity());
    mid[i].resize(0, mid[i].capacity());
  }
  colors.resize(0, colors.capacity());
  curved.resize(0, curved.capacity());
}

void FaceList::reset_box() {
  box.init();
}

void FaceList::set_box(double x0, double y0, double z0, double x1, double y1, double z1) {
  box.init();
  box.extend_xyz(x0, y0, z0);
  box.extend_xyz(x1, y1, z1);
}

void FaceList::set_axis_names(const BString& x, const BString& y, const BString& z) {
  axis_names[0] = x;
  axis_names[1] = y;
  axis_names[2] = z;
}

void FaceList::reserve(int n, int f, int m) {
  nodes.resize(nodes.len, std::max(n, nodes.capacity()));
  midnodes.resize(midnodes.len, std::max(m, midnodes.capacity()));
  for (int i = 0; i < 3; ++i) corner[i].resize(corner[i].len, std::max(f, corner[i].capacity()));
  colors.resize(colors.len, std::max(f, colors.capacity()));
  curved.resize(curved.len, std::max(f, curved.capacity()));
}

int FaceList::add_node(const DPoint3& p) {
  box.extend_point(p);
  return nodes.push(p);
}

int FaceList::add_midnode(const DPoint3& p) {
  box.extend_point(p);
  return midnodes.push(p);
}

// The corner, color and curved vectors grow together, so the number returned by the last push is
// the face number. The color keeps its low 16 bits.
int FaceList::add_triangle(int c1, int c2, int c3, int color) {
  corner[0].push(c1);
  corner[1].push(c2);
  corner[2].push(c3);
  colors.push(static_cast<uint16_t>(color));
  return curved.push(0);
}

// The mid vectors grow only here, so their index equals the face number only if no plain triangle
// came before. After one plain triangle, the midnodes of face 2 would sit at index 1.
int FaceList::add_triangle6(int c1, int c2, int c3, int m23, int m31, int m12, int color) {
  mid[0].push(m23);
  mid[1].push(m31);
  mid[2].push(m12);
  corner[0].push(c1);
  corner[1].push(c2);
  corner[2].push(c3);
  colors.push(static_cast<uint16_t>(color));
  return curved.push(1);
}

void FaceList::compute_normals() {
  const int nf = faces();
  mid_curved.resize(midnodes.len, midnodes.len);
  mid_curved.fill(0);
  // A midnode shared by two faces is judged once, by the first face that reaches it, so both
  // neighbours draw the common edge the same way.
  visited_.resize(midnodes.len, midnodes.len);
  visited_.fill(0);
  for (int k = 0; k < 3; ++k) normals[k].resize(nf, nf);
  for (int f = 1; f <= nf; ++f) {
    const DPoint3& p1 = nodes.data[corner[0].data[f]];
    const DPoint3& p2 = nodes.data[corner[1].data[f]];
    const DPoint3& p3 = nodes.data[corner[2].data[f]];
    normals[0].data[f] = normalised(cross(p2 - p1, p3 - p1));
    if (!curved.data[f] || f > mid[0].len) continue;
    // Midside node of edge a-b for edges 2-3, 3-1, 1-2.
    const DPoint3* ends[3][2] = {{&p2, &p3}, {&p3, &p1}, {&p1, &p2}};
    bool any = false;
    for (int e = 0; e < 3; ++e) {
      int m = mid[e].data[f];
      if (!visited_.data[m]) {
        visited_.data[m] = 1;
        const DPoint3& a = *ends[e][0];
        const DPoint3& b = *ends[e][1];
        const DPoint3& mp = midnodes.data[m];
        DPoint3 off{mp.x - (a.x + b.x) / 2, mp.y - (a.y + b.y) / 2, mp.z - (a.z + b.z) / 2};
        DPoint3 ab = a - b;
        // Both sides are squared, so an edge counts as curved when its midnode lies more than 1%
        // of the edge length off the straight middle: over 0.02 for an edge of length 2.
        mid_curved.data[m] = plot_arcs && dot(off, off) > 1e-4 * dot(ab, ab);
      }
      any = any || mid_curved.data[m];
    }
    // A face with three straight edges becomes a flat one for all later steps. The flag is
    // overwritten, so plot_arcs has to be set before the first run; a later run skips faces
    // already made flat.
    curved.data[f] = any;
    if (!any) continue;
    const DPoint3& m23 = midnodes.data[mid[0].data[f]];
    const DPoint3& m31 = midnodes.data[mid[1].data[f]];
    const DPoint3& m12 = midnodes.data[mid[2].data[f]];
    // Tangent at p of the parabola from p through m to q. For a straight edge, with m halfway, it
    // reduces to q - p, so the corner normals agree in direction with the flat normal.
    auto tangent = [](const DPoint3& m, const DPoint3& p, const DPoint3& q) {
      return DPoint3{4 * m.x - 3 * p.x - q.x, 4 * m.y - 3 * p.y - q.y, 4 * m.z - 3 * p.z - q.z};
    };
    normals[0].data[f] = normalised(cross(tangent(m12, p1, p2), tangent(m31, p1, p3)));
    normals[1].data[f] = normalised(cross(tangent(m23, p2, p3), tangent(m12, p2, p1)));
    normals[2].data[f] = normalised(cross(tangent(m31, p3, p1), tangent(m23, p3, p2)));
  }
}

DPoint2 FaceList::projected(const DPoint3& p) const {
  DPoint2 v{p.x, p.y};
  if (view) view->project(v, p);
  return v;
}

// Depth is the y coordinate after the view transform. Without a view every depth is 0 and no
// ordering is possible.
double FaceList::depth_of(const DPoint3& p) const {
  if (!view) return 0;
  DPoint3 q;
  view->apply(q, p);
  return q.y;
}

// The weights a, b, c must add up to 1. A curved face uses quadratic shape functions: at a = 0, b
// = c = 0.5 all weights vanish but n4 = 1, which gives exactly m23.
DPoint3 FaceList::face_point(int f, double a, double b, double c) const {
  const DPoint3& p1 = nodes.data[corner[0].data[f]];
  const DPoint3& p2 = nodes.data[corner[1].data[f]];
  const DPoint3& p3 = nodes.data[corner[2].data[f]];
  if (!curved.data[f])
    return {a * p1.x + b * p2.x + c * p3.x, a * p1.y + b * p2.y + c * p3.y,
            a * p1.z + b * p2.z + c * p3.z};
  const DPoint3& m23 = midnodes.data[mid[0].data[f]];
  const DPoint3& m31 = midnodes.data[mid[1].data[f]];
  const DPoint3& m12 = midnodes.data[mid[2].data[f]];
  double n1 = a * (2 * a - 1), n2 = b * (2 * b - 1), n3 = c * (2 * c - 1), n4 = 4 * b * c,
         n5 = 4 * c * a, n6 = 4 * a * b;
  return {n1 * p1.x + n2 * p2.x + n3 * p3.x + n4 * m23.x + n5 * m31.x + n6 * m12.x,
          n1 * p1.y + n2 * p2.y + n3 * p3.y + n4 * m23.y + n5 * m31.y + n6 * m12.y,
          n1 * p1.z + n2 * p2.z + n3 * p3.z + n4 * m23.z + n5 * m31.z + n6 * m12.z};
}

double FaceList::face_coords(int f, const DPoint2& q, double& a, double& b, double& c) {
  const DPoint2& c1 = proj.data[corner[0].data[f]];
  const DPoint2& c2 = proj.data[corner[1].data[f]];
  const DPoint2& c3 = proj.data[corner[2].data[f]];
  double det = (c2.x - c1.x) * (c3.y - c1.y) - (c3.x - c1.x) * (c2.y - c1.y);
  // A triangle seen edge-on has no inverse mapping. The -1 makes it read as "outside" for
  // compare_faces.
  if (det == 0) {
    a = b = c = -1;
    return -1;
  }
  b = ((q.x - c1.x) * (c3.y - c1.y) - (c3.x - c1.x) * (q.y - c1.y)) / det;
  c = ((c2.x - c1.x) * (q.y - c1.y) - (q.x - c1.x) * (c2.y - c1.y)) / det;
  a = 1 - b - c;
  if (curved.data[f]) {
    const DPoint2& m23 = proj_mid.data[mid[0].data[f]];
    const DPoint2& m31 = proj_mid.data[mid[1].data[f]];
    const DPoint2& m12 = proj_mid.data[mid[2].data[f]];
    const DPoint2* P[6] = {&c1, &c2, &c3, &m23, &m31, &m12};
    // The straight-sided solution is the start for up to three Newton steps. Two matrix rows match
    // the projected x and y, the third holds a + b + c at 1. If the solver fails, the coordinates
    // reached so far are used.
    for (int step = 0; step < 3; ++step) {
      // Shape functions and their derivatives by a, b, c.
      double N[6] = {a * (2 * a - 1), b * (2 * b - 1), c * (2 * c - 1),
                     4 * b * c,       4 * c * a,       4 * a * b};
      double Da[6] = {4 * a - 1, 0, 0, 0, 4 * c, 4 * b};
      double Db[6] = {0, 4 * b - 1, 0, 4 * c, 0, 4 * a};
      double Dc[6] = {0, 0, 4 * c - 1, 4 * b, 4 * a, 0};
      double x = 0, y = 0, xa = 0, xb = 0, xc = 0, ya = 0, yb = 0, yc = 0;
      for (int i = 0; i < 6; ++i) {
        x += N[i] * P[i]->x;
        y += N[i] * P[i]->y;
        xa += Da[i] * P[i]->x;
        xb += Db[i] * P[i]->x;
        xc += Dc[i] * P[i]->x;
        ya += Da[i] * P[i]->y;
        yb += Db[i] * P[i]->y;
        yc += Dc[i] * P[i]->y;
      }
      work(1, 1) = xa;
      work(1, 2) = xb;
      work(1, 3) = xc;
      work(2, 1) = ya;
      work(2, 2) = yb;
      work(2, 3) = yc;
      work(3, 1) = work(3, 2) = work(3, 3) = 1;
      double da, db, dc;
      if (!work.solve3(q.x - x, q.y - y, 1 - (a + b + c), da, db, dc)) break;
      a += da;
      b += db;
      c += dc;
    }
  }
  return std::min({a, b, c});
}

// The cyclic shift keeps the orientation, so the normals stay valid. The new edge 2-3 is the old
// edge 3-1, which is why mid shifts the same way as the corners. Flat faces must not come here, as
// only their first normal is set.
void FaceList::rotate_face(int f) {
  // (1, 2, 3) -> (2, 3, 1): corner 1 takes corner 2's place and so on;
  // the midside nodes follow their edges.
  auto rot = [f](auto& v) {
    auto t = v[0].data[f];
    v[0].data[f] = v[1].data[f];
    v[1].data[f] = v[2].data[f];
    v[2].data[f] = t;
  };
  rot(corner);
  rot(normals);
  rot(w);
  if (f <= mid[0].len) rot(mid);
}

void FaceList::project() {
  const int nn = nodes.len;
  proj.resize(nn, nn);
  node_depth.resize(nn, nn);
  for (int i = 1; i <= nn; ++i) {
    proj.data[i] = projected(nodes.data[i]);
    node_depth.data[i] = depth_of(nodes.data[i]);
  }
  proj_mid.resize(midnodes.len, midnodes.len);
  for (int i = 1; i <= midnodes.len; ++i) proj_mid.data[i] = projected(midnodes.data[i]);
  const int nf = faces();
  piece.resize(nf, nf);
  // Piece number 0 means "not split". Clearing this and the piece vectors keeps a second draw from
  // using pieces of an earlier view.
  piece.fill(0);
  piece_face.resize(0, piece_face.capacity());
  for (int k = 0; k < 4; ++k) {
    piece_pt[k].resize(0, piece_pt[k].capacity());
    piece_mid[k].resize(0, piece_mid[k].capacity());
  }
  piece_points.resize(0, piece_points.capacity());
  piece_mids.resize(0, piece_mids.capacity());
  one_sided_flag.resize(nf, nf);
  for (int k = 0; k < 3; ++k) w[k].resize(nf, nf);
  const DPoint3 e{eye[0], eye[1], eye[2]};
  for (int f = 1; f <= nf; ++f) {
    if (curved.data[f]) {
      // w is the cosine between the line of sight and the corner normal: negative where the normal
      // points towards the eye. The one-sided flag is set only if all three corners are at -0.01
      // or below.
      int positive = 0, negative = 0;
      bool any_up = false;
      for (int k = 0; k < 3; ++k) {
        DPoint3 v = normalised(nodes.data[corner[k].data[f]] - e);
        double wk = dot(v, normals[k].data[f]);
        w[k].data[f] = wk;
        if (wk > -0.01) any_up = true;
        if (wk > 0) ++positive;
        if (wk < 0) ++negative;
      }
      one_sided_flag.data[f] = !any_up;
      // With at least one negative corner, positive is 1 or 2 here, the two cases split_silhouette
      // handles. It also reads proj and proj_mid, which are complete by now.
      if (positive > 0 && negative > 0) split_silhouette(f, positive);
    } else {
      const DPoint3& p1 = nodes.data[corner[0].data[f]];
      const DPoint3& p2 = nodes.data[corner[1].data[f]];
      const DPoint3& p3 = nodes.data[corner[2].data[f]];
      DPoint3 centroid{(p1.x + p2.x + p3.x) / 3, (p1.y + p2.y + p3.y) / 3,
                       (p1.z + p2.z + p3.z) / 3};
      double wf = dot(normalised(centroid - e), normals[0].data[f]);
      w[0].data[f] = wf;
      one_sided_flag.data[f] = wf < -0.01;
    }
  }
}

// Cuts the face along the line where it turns edge-on and records the part on the positive w side:
// the curved triangle at corner 3 for k = 1, the quadrilateral at corners 1 and 2 for k = 2.
// paint_face then draws that part instead of the whole face.
void FaceList::split_silhouette(int f, int k) {
  // Corner 3 becomes the odd one: the only corner with w >= 0 (k = 1) or
  // the only one with w <= 0 (k = 2).
  for (int turn = 0; turn < 3; ++turn) {
    double w3 = w[2].data[f];
    if ((k == 1 && w3 >= 0) || (k == 2 && w3 <= 0)) break;
    rotate_face(f);
  }
  const DPoint2& c1 = proj.data[corner[0].data[f]];
  const DPoint2& c2 = proj.data[corner[1].data[f]];
  const DPoint2& c3 = proj.data[corner[2].data[f]];
  const DPoint2& m1 = proj_mid.data[mid[0].data[f]];  // edge 2-3
  const DPoint2& m2 = proj_mid.data[mid[1].data[f]];  // edge 3-1
  const DPoint2& m3 = proj_mid.data[mid[2].data[f]];  // edge 1-2
  const DPoint2 d{c2.x - c1.x, c2.y - c1.y};
  struct Edge {
    DPoint2 c, B, D;
    DPoint2 at(double s) const {
      return {c.x + s * B.x + s * s * D.x, c.y + s * B.y + s * s * D.y};
    }
  };
  // The edge as c + s*B + s*s*D: s = 0 gives corner 3, s = 0.5 the midnode and s = 1 the other
  // end.
  auto edge = [&](const DPoint2& m, const DPoint2& end) {
    return Edge{c3,
                {4 * m.x - 3 * c3.x - end.x, 4 * m.y - 3 * c3.y - end.y},
                {2 * end.x + 2 * c3.x - 4 * m.x, 2 * end.y + 2 * c3.y - 4 * m.y}};
  };
  // Finds where the projected edge runs parallel to side 1-2, from cross2(B + 2*s*D, d) = 0. Cross
  // products of -3 and 2 give s = 0.75. A negative result falls back to the middle; a value past
  // the end, or 0/0, becomes 1.
  auto silhouette = [&](const Edge& e) {
    double s = -0.5 * cross2(e.B, d) / cross2(e.D, d);
    if (s < 0) s = 0.5;
    if (!(s < 1)) s = 1;  // also for no number
    return s;
  };
  Edge A = edge(m2, c1), B = edge(m1, c2);
  double sA = silhouette(A), sB = silhouette(B);
  DPoint2 PA = A.at(sA), PB = B.at(sB);
  // PA has weights (sA, 0, 1 - sA) and PB has (0, sB, 1 - sB). Their average is evaluated on the
  // curved face, so the silhouette bends with the surface instead of being a straight chord.
  DPoint2 mid_s = projected(face_point(f, sA / 2, sB / 2, 1 - sA / 2 - sB / 2));
  int number = piece_face.push(f);
  auto pt = [&](const DPoint2& p) { return piece_points.push(p); };
  auto md = [&](const DPoint2& p) { return piece_mids.push(p); };
  if (k == 1) {
    piece_pt[0].push(pt(PA));
    piece_pt[1].push(pt(PB));
    piece_pt[2].push(pt(c3));
    // Point numbers start at 1, so 0 marks a triangle for paint_face. It is pushed all the same,
    // to keep the piece vectors equally long.
    piece_pt[3].push(0);
    piece_mid[0].push(md(B.at(sB / 2)));
    piece_mid[1].push(md(A.at(sA / 2)));
    piece_mid[2].push(md(mid_s));
    piece_mid[3].push(0);
  } else {
    piece_pt[0].push(pt(c1));
    piece_pt[1].push(pt(c2));
    piece_pt[2].push(pt(PB));
    piece_pt[3].push(pt(PA));
    piece_mid[0].push(md(B.at((sB + 1) / 2)));
    piece_mid[1].push(md(mid_s));
    piece_mid[2].push(md(A.at((sA + 1) / 2)));
    piece_mid[3].push(md(m3));
  }
  piece.data[f] = number;
}

// True means c may be painted after e, either because it is nearer or because no overlap was
// found. Corners of e inside c are tried first, then corners of c inside e, then crossing edges;
// the first hit decides.
bool FaceList::compare_faces(int c, int e) {
  const DRect2& bc = box2.data[c];
  const DRect2& be = box2.data[e];
  if (bc.x1 < be.x0 || be.x1 < bc.x0 || bc.y1 < be.y0 || be.y1 < bc.y0) return true;
  auto is_corner = [this](int f, int node) {
    return corner[0].data[f] == node || corner[1].data[f] == node || corner[2].data[f] == node;
  };
  double a, b, g;
  for (int k = 0; k < 3; ++k) {
    int node = corner[k].data[e];
    // A shared corner has the same depth in both faces and says nothing about their order.
    if (is_corner(c, node)) continue;
    if (face_coords(c, proj.data[node], a, b, g) > -0.01)
      return node_depth.data[node] > depth_of(face_point(c, a, b, g));
  }
  for (int k = 0; k < 3; ++k) {
    int node = corner[k].data[c];
    if (is_corner(e, node)) continue;
    if (face_coords(e, proj.data[node], a, b, g) > -0.01)
      return depth_of(face_point(e, a, b, g)) > node_depth.data[node];
  }
  for (int i = 0; i < 3; ++i) {
    int ca = corner[i].data[c], cb = corner[(i + 1) % 3].data[c];
    DPoint2 p = proj.data[ca], r{proj.data[cb].x - p.x, proj.data[cb].y - p.y};
    // An edge seen end-on has zero projected length and would divide by zero in the fraction
    // below.
    if (r.x == 0 && r.y == 0) continue;
    for (int j = 0; j < 3; ++j) {
      int ea = corner[j].data[e], eb = corner[(j + 1) % 3].data[e];
      DPoint2 q = proj.data[ea], s{proj.data[eb].x - q.x, proj.data[eb].y - q.y};
      if (s.x == 0 && s.y == 0) continue;
      DPoint2 X;
      if (!segments_cross2(p, proj.data[cb], q, proj.data[eb], X, 0.01)) continue;
      // Each edge's 3-D point at the crossing, by the fraction of its
      // projected length.
      double t = std::hypot(X.x - p.x, X.y - p.y) / std::hypot(r.x, r.y);
      double u = std::hypot(X.x - q.x, X.y - q.y) / std::hypot(s.x, s.y);
      const DPoint3& A0 = nodes.data[ca];
      const DPoint3& A1 = nodes.data[cb];
      const DPoint3& B0 = nodes.data[ea];
      const DPoint3& B1 = nodes.data[eb];
      DPoint3 on_c{A0.x + t * (A1.x - A0.x), A0.y + t * (A1.y - A0.y), A0.z + t * (A1.z - A0.z)};
      DPoint3 on_e{B0.x + u * (B1.x - B0.x), B0.y + u * (B1.y - B0.y), B0.z + u * (B1.z - B0.z)};
      return depth_of(on_c) < depth_of(on_e);
    }
  }
  return true;
}

// Insertion sort on top of the depth order: each face moves towards the front until it meets one
// that must be painted after it. Faces that do not overlap are passed too, so a nearer face
// further along is still found. The cost can grow with the square of the face count.
void FaceList::refine_order() {
  for (int i = 2; i <= order.len; ++i) {
    int c = order.data[i];
    int j = i;
    while (j > 1 && compare_faces(c, order.data[j - 1])) {
      order.data[j] = order.data[j - 1];
      --j;
    }
    order.data[j] = c;
  }
}

// Quadratic interpolation at a quarter from the near end; quarter 3 swaps the ends. With ends 0
// and 4 and middle 2 the first quarter is 0 - 0.5 + 1.5 = 1.
DPoint2 FaceList::edge_point(const DPoint2& a, const DPoint2& b, const DPoint2& m, int quarter) {
  if (quarter == 2) return m;
  const DPoint2& near = quarter == 1 ? a : b;
  const DPoint2& far = quarter == 1 ? b : a;
  return {0.375 * near.x - 0.125 * far.x + 0.75 * m.x, 0.375 * near.y - 0.125 * far.y + 0.75 * m.y};
}

void FaceList::paint_face(Drawing& d, int f) {
  const int g = colors.data[f];
  const int black = program_palette().pen(Palette::kBlack);
  const DPoint2& c1 = proj.data[corner[0].data[f]];
  const DPoint2& c2 = proj.data[corner[1].data[f]];
  const DPoint2& c3 = proj.data[corner[2].data[f]];
  if (!curved.data[f]) {
    d.paint_triangle(c1, c2, c3, g, black, 7);
    return;
  }
  // The longest outline is an unsplit face with three curved edges: 3 * 4 points plus the closing
  // one make 13, so 16 is enough.
  poly_.resize(0, 16);
  const int p = piece.data[f];
  if (p == 0) {
    const DPoint2* cs[3] = {&c1, &c2, &c3};
    const int edge_mid[3] = {mid[2].data[f], mid[0].data[f], mid[1].data[f]};  // 1-2, 2-3, 3-1
    for (int e = 0; e < 3; ++e) {
      const DPoint2& a = *cs[e];
      const DPoint2& b = *cs[(e + 1) % 3];
      poly_.push(a);
      int m = edge_mid[e];
      if (mid_curved.data[m])
        for (int q = 1; q <= 3; ++q) poly_.push(edge_point(a, b, proj_mid.data[m], q));
    }
    poly_.push(c1);
  } else {
    auto P = [&](int k) { return piece_points.data[piece_pt[k].data[p]]; };
    auto M = [&](int k) { return piece_mids.data[piece_mid[k].data[p]]; };
    if (piece_pt[3].data[p] == 0) {
      // Triangle PA, PB, c3 with middles P_B(sB/2), P_A(sA/2), silhouette.
      poly_.push5(P(0), M(2), P(1), M(0), P(2));
      poly_.push2(M(1), P(0));
    } else {
      // Quadrilateral c1, c2, PB, PA.
      const DPoint2& m3 = proj_mid.data[mid[2].data[f]];
      poly_.push4(P(0), edge_point(c1, c2, m3, 1), m3, edge_point(c1, c2, m3, 3));
      poly_.push5(P(1), M(0), P(2), M(1), P(3));
      poly_.push2(M(2), P(0));
    }
  }
  // Fill first, outline second, otherwise the fill would cover the inner half of the black line.
  d.set_colors(g, g);
  d.polygon_fill(poly_);
  d.set_colors(black, g);
  d.polyline(poly_);
}

void FaceList::draw_faces(Drawing& d, bool one_sided) {
  const int nf = faces();
  auto t0 = std::chrono::steady_clock::now();
  if (timing) std::fprintf(timing, "DRAW_FACES(%d)\n", nf);
  avg_depth.resize(nf, nf);
  box2.resize(nf, nf);
  DVector keep_depth;
  // Maps positions in keep_depth back to face numbers. If face 2 is left out, position 2 stands
  // for face 3, so the sorted index has to go through kept.
  LVector kept;
  kept.resize(0, nf);
  for (int f = 1; f <= nf; ++f) {
    int n1 = corner[0].data[f], n2 = corner[1].data[f], n3 = corner[2].data[f];
    avg_depth.data[f] = (node_depth.data[n1] + node_depth.data[n2] + node_depth.data[n3]) / 3;
    DRect2& r = box2.data[f];
    r.x0 = std::min({proj.data[n1].x, proj.data[n2].x, proj.data[n3].x});
    r.x1 = std::max({proj.data[n1].x, proj.data[n2].x, proj.data[n3].x});
    r.y0 = std::min({proj.data[n1].y, proj.data[n2].y, proj.data[n3].y});
    r.y1 = std::max({proj.data[n1].y, proj.data[n2].y, proj.data[n3].y});
    if (one_sided && one_sided_flag.data[f]) continue;
    kept.push(f);
    keep_depth.push(avg_depth.data[f]);
  }
  // The three times all count from t0, so the DRAW figure includes averaging and sorting.
  if (timing)
    std::fprintf(timing, "DRAW_FACES: AVERAGE = %d MS\n", static_cast<int>(elapsed_ms(t0)));
  LVector perm;
  keep_depth.sort_index(perm);
  order.resize(kept.len, kept.len);
  for (int i = 1; i <= kept.len; ++i) order.data[i] = kept.data[perm.data[i]];
  refine_order();
  if (timing) std::fprintf(timing, "DRAW_FACES: SORT = %d MS\n", static_cast<int>(elapsed_ms(t0)));
  // order runs from near to far, so painting from its end lets nearer faces cover farther ones.
  for (int i = order.len; i >= 1; --i) paint_face(d, order.data[i]);
  if (timing) std::fprintf(timing, "DRAW_FACES: DRAW = %d MS\n", static_cast<int>(elapsed_ms(t0)));
}

// The view is set on the drawing before its transform is used, and the eye before project computes
// w. The view pointer stays set afterwards, so the drawing must outlive any later use of it by
// this list.
void FaceList::draw(Drawing& d, ViewPoint& vp, bool one_sided) {
  box.update();
  d.set_view(vp);
  eye[0] = vp.eye_x;
  eye[1] = vp.eye_y;
  eye[2] = vp.eye_z;
  view = &d.view_t;
  project();
  d.set_world_xy(true, d.X0, d.Y0, d.X1, d.Y1);
  DBounds b = box;
  // The frame comes before the faces, which therefore paint over it.
  d.box3_frame(b, axis_names[0].c_str(), axis_names[1].c_str(), axis_names[2].c_str(), false);
  draw_faces(d, one_sided);
}
