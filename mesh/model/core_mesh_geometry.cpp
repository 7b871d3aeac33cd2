// CoreMesh cell geometry: the nodes and legs of a side, face or leg, lengths,
// element coordinates of a point in a cell, tetrahedron volumes and the
// segment and tetrahedron makers.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/element.h"
#include "mesh/model/core_mesh.h"
#include "numerics/geometric_primitives.h"
#include "solvers/bary_coords.h"

namespace {

double distance(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Rounds to the nearest whole number, halves upward, and returns 0 for any total below about one
// half. The term 1e-9 * total lifts values that rounding error left just under a half:
// 2.4999999999 gives floor(3.0000000024) = 3 rather than 2.
int32_t nearest_segment_count(double total) {
  // Written as a negated test so that NaN also ends here, along with zero and negative totals.
  if (!(total > 0)) return 0;
  const double n = std::floor(total + 0.5 + 1e-9 * total);
  // The cap comes before the cast because converting a double beyond the int32_t range is
  // undefined behaviour.
  return n >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(n);
}

// Takes (b-a) x (c-a) . (d-a) / 6, so the sign carries the orientation. With a at the origin and
// b, c, d the unit points on x, y and z the result is +1/6; swapping b and c gives -1/6, and four
// coplanar points give 0.
double signed_tet_volume(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d) {
  const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
  return ((uy * vz - uz * vy) * wx + (uz * vx - ux * vz) * wy + (ux * vy - uy * vx) * wz) / 6.0;
}

// Tests q against the three edge planes standing on the triangle along its normal. An offset of q
// along N drops out of the triple product, so the height of q above the triangle is not checked.
// With N right-handed for p0, p1, p2, v is negative inside.
bool point_in_prism(const DPoint3& p0, const DPoint3& p1, const DPoint3& p2, const DPoint3& q,
                    const DPlane& plane, double tol) {
  const DPoint3 N = plane.unit_normal();
  // v is an edge length times a distance, so the bound is made to scale as an area too; the same
  // tol then works for small and large triangles.
  const double bound = tol * tol * plane.twice_area;
  const DPoint3* edge[3][2] = {{&p0, &p1}, {&p1, &p2}, {&p2, &p0}};
  for (const auto& e : edge) {
    const DPoint3 &s = *e[0], &t = *e[1];
    const double ax = q.x - s.x, ay = q.y - s.y, az = q.z - s.z;
    const double bx = t.x - s.x, by = t.y - s.y, bz = t.z - s.z;
    const double v =
        (ay * bz - az * by) * N.x + (az * bx - ax * bz) * N.y + (ax * by - ay * bx) * N.z;
    if (v > bound) return false;
  }
  return true;
}

// Each face distance is weighted by twice the face's area, so the result scales as a volume and
// must not be compared with a length.
double min_face_clearance(const DPoint3& P1, const DPoint3& P2, const DPoint3& P3,
                          const DPoint3& P4, const DPoint3& q) {
  // The null first entry lets the 1-based corner numbers of kTetFace index the array directly.
  const DPoint3* P[5] = {nullptr, &P1, &P2, &P3, &P4};
  double least = 1e300;
  for (int k = 1; k <= 4; ++k) {
    DPlane plane(*P[kTetFace[k][0]], *P[kTetFace[k][1]], *P[kTetFace[k][2]]);
    least = std::min(least, plane.distance(q) * plane.twice_area);
  }
  return least;
}

// Slot k selects the local corners from the tables. In any dimension other than 2 or 3 the list is
// left as it came, whereas side_legs empties its list when there are no tetrahedra.
void CoreMesh::side_nodes(LVector& list, int32_t cell, int k) const {
  if (ndim == 2) {
    list.name = "snodes";
    list.resize(2, 2);
    list[1] = nodix(cell, kTriSide[k][0]);
    list[2] = nodix(cell, kTriSide[k][1]);
  } else if (ndim == 3) {
    list.name = "snodes";
    list.resize(3, 3);
    for (int i = 0; i < 3; ++i) list[i + 1] = nodix(cell, kTetFace[k][i]);
  }
}

void CoreMesh::side_legs(LVector& list, int32_t cell, int k) const {
  if (ndim == 3) {
    list.name = "slegs";
    list.resize(3, 3);
    for (int i = 0; i < 3; ++i) list[i + 1] = legix(cell, kTetFaceLegs[k][i]);
  } else {
    list.len = 0;
  }
}

void CoreMesh::face_nodes3(int32_t& a, int32_t& b, int32_t& c, int32_t cell, int k) const {
  a = nodix(cell, kTetFace[k][0]);
  b = nodix(cell, kTetFace[k][1]);
  c = nodix(cell, kTetFace[k][2]);
}

void CoreMesh::face_legs3(int32_t& a, int32_t& b, int32_t& c, int32_t cell, int k) const {
  a = legix(cell, kTetFaceLegs[k][0]);
  b = legix(cell, kTetFaceLegs[k][1]);
  c = legix(cell, kTetFaceLegs[k][2]);
}

void CoreMesh::cell_leg_nodes3(int32_t& a, int32_t& b, int32_t cell, int k) const {
  a = nodix(cell, kTetLeg[k][0]);
  b = nodix(cell, kTetLeg[k][1]);
}

// Looks the side up through its first cell, so a and b follow that cell's corner order. Returns
// the slot found there; on 0, a and b are left unchanged.
int CoreMesh::side_nodes2(int32_t& a, int32_t& b, int32_t side) const {
  const int32_t cell = sidecells(side, 1);
  if (cell <= 0) return 0;
  for (int k = 1; k <= 3; ++k)
    if (sidix(cell, k) == side) {
      cell_side_nodes2(a, b, cell, k);
      return k;
    }
  return 0;
}

int CoreMesh::leg_nodes(int32_t& a, int32_t& b, int32_t leg) const {
  const LVector& cells = legcells[leg];
  // Must precede cells[1], since a leg without cells has no first entry. Any cell on the list
  // would serve, as all of them hold the leg.
  if (cells.size() == 0) return 0;
  const int32_t cell = cells[1];
  for (int k = 1; k <= 6; ++k)
    if (legix(cell, k) == leg) {
      cell_leg_nodes3(a, b, cell, k);
      return k;
    }
  return 0;
}

double CoreMesh::side_length2(int32_t cell, int k) const {
  return distance(pos[nodix(cell, kTriSide[k][0])], pos[nodix(cell, kTriSide[k][1])]);
}

// The straight chord between the corners; longest_leg3 adds the bulge of a curved leg itself.
double CoreMesh::leg_length3(int32_t cell, int k) const {
  return distance(pos[nodix(cell, kTetLeg[k][0])], pos[nodix(cell, kTetLeg[k][1])]);
}

// ---- element coordinates ----

double CoreMesh::in_line2(int32_t cell, Locator* loc) const {
  KX_TRACE_THREAD("CoreMesh::in_line2", thread_slot);
  const DPoint3 p{loc->x, loc->y, loc->z};
  return segment_coords_min(loc->L, pos[nodix(cell, 1)], pos[nodix(cell, 2)], p);
}

double CoreMesh::cell_coords2(int32_t cell, Locator* loc) const {
  const DPoint3 p{loc->x, loc->y, loc->z};
  return triangle_coords_min(loc->L, pos[nodix(cell, 1)], pos[nodix(cell, 2)], pos[nodix(cell, 3)],
                             p);
}

double CoreMesh::cell_coords3(int32_t cell, Locator* loc) const {
  const DPoint3 p{loc->x, loc->y, loc->z};
  return tetra_coords_min(loc->L, pos[nodix(cell, 1)], pos[nodix(cell, 2)], pos[nodix(cell, 3)],
                          pos[nodix(cell, 4)], p);
}

double CoreMesh::curved_cell_coords2(int32_t cell, Locator* loc) {
  // The element must be loaded before localize, which receives only the point and not the cell.
  load_element(loc->element, cell);
  loc->localize(DPoint3{loc->x, loc->y, loc->z});
  return min_coord(loc->L, 2);
}

double CoreMesh::curved_cell_coords3(int32_t cell, Locator* loc) {
  load_element(loc->element, cell);
  loc->localize(DPoint3{loc->x, loc->y, loc->z});
  return min_coord(loc->L, 3);
}

double CoreMesh::cell_coords(int32_t cell, Locator* loc) {
  // A warped cell is located with the geometry basis gbasis, others with lbasis, so straight cells
  // of a curved mesh can still take the direct formulas. A null basis counts as id 0.
  const BasisRecord* b = (cellflags[cell] & CELL_WARP) ? gbasis : lbasis;
  switch (b ? b->id : 0) {
    case kLine2:
    case kLine3:
    case kLine4:
      return in_line2(cell, loc);
    case kTri3:
      return cell_coords2(cell, loc);
    case kTet4:
      return cell_coords3(cell, loc);
    case kTri6:
    case kTri9:
    case kTri10:
      return curved_cell_coords2(cell, loc);
    case kTet10:
    case kTet20:
      return curved_cell_coords3(cell, loc);
    default: {
      char text[80];
      std::snprintf(text, sizeof text, "Bad Cell Type (%s)", b ? b->name : "");
      Exec_Error(text);
    }
  }
}

int CoreMesh::longest_leg3(int32_t k, int32_t& n1, int32_t& n2, double& length, int32_t a,
                           int32_t b) {
  double len[7] = {0};
  int best = 0;
  for (int l = 1; l <= 6; ++l) {
    len[l] = leg_length3(k, l);
    // The leg number is used only when the leg lists are valid and six slots wide; otherwise 0
    // leaves the plain chord length.
    const int32_t leg = validlegs && legix.J == 6 ? legix(k, l) : 0;
    if (leg > 0 && leg <= nlegs && (legflags[leg] & LEG_WARP) && leg <= bulge.size()) {
      const DPoint3& g = bulge[leg];
      // Chord plus bulge magnitude ranks the curved legs; it is not an arc length.
      len[l] += std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    }
    // The strict comparison keeps the lowest slot on a tie.
    if (best == 0 || len[l] > len[best]) best = l;
  }
  if (a > 0)
    for (int l = 1; l <= 6; ++l) {
      const int32_t p = nodix(k, kTetLeg[l][0]), q = nodix(k, kTetLeg[l][1]);
      // A requested leg a-b wins if it is longer than 80% of the longest: against a longest leg of
      // 10, one of 8.5 is taken and one of 7.9 is not.
      if (((p == a && q == b) || (p == b && q == a)) && len[l] > 0.8 * len[best]) {
        best = l;
        break;
      }
    }
  // The end nodes come in kTetLeg order, which may be the reverse of a and b.
  n1 = nodix(k, kTetLeg[best][0]);
  n2 = nodix(k, kTetLeg[best][1]);
  length = len[best];
  return best;
}

// ---- basis-function masks ----

uint32_t CoreMesh::side_dof_mask(int k) const {
  // Bit layout shared with leg_dof_mask: corners from bit 0, 2-D and 3-D sides from bit 4 (k + 3),
  // legs from bit 8 (leg + 7). Side 1 thus sets bit 4 and leg 6 sets bit 13.
  switch (ndim) {
    case 1:
      return 1u << (k - 1);
    case 2:
      return (1u << (kTriSide[k][0] - 1)) | (1u << (kTriSide[k][1] - 1)) | (1u << (k + 3));
    case 3: {
      uint32_t m = 1u << (k + 3);
      for (int i = 0; i < 3; ++i)
        m |= (1u << (kTetFace[k][i] - 1)) | (1u << (kTetFaceLegs[k][i] + 7));
      return m;
    }
    default:
      return 0;
  }
}

uint32_t CoreMesh::leg_dof_mask(int k) const {
  return (1u << (kTetLeg[k][0] - 1)) | (1u << (kTetLeg[k][1] - 1)) | (1u << (k + 7));
}

// ---- volumes and makers ----

double CoreMesh::tet_volume(int32_t a, int32_t b, int32_t c, int32_t d) const {
  return signed_tet_volume(pos[a], pos[b], pos[c], pos[d]);
}

double CoreMesh::cell_volume3(int32_t cell) const {
  return tet_volume(nodix(cell, 1), nodix(cell, 2), nodix(cell, 3), nodix(cell, 4));
}

int32_t CoreMesh::make_segment(int32_t a, int32_t b, int32_t region) {
  // The cell number has to exist before its row and the node-cell lists can be filled. Neighbours
  // are not linked here.
  const int32_t cell = new_cell(region);
  nodix(cell, 1) = a;
  nodix(cell, 2) = b;
  new_nodecell(a, cell);
  new_nodecell(b, cell);
  return cell;
}

int32_t CoreMesh::make_tetrahedron(int32_t a, int32_t b, int32_t c, int32_t d, int32_t region) {
  const int32_t cell = new_cell(region);
  nodix(cell, 1) = a;
  nodix(cell, 2) = b;
  nodix(cell, 3) = c;
  nodix(cell, 4) = d;
  new_nodecell(a, cell);
  new_nodecell(b, cell);
  new_nodecell(c, cell);
  new_nodecell(d, cell);
  // The volume is added with its sign, so a tetrahedron with reversed corners lowers the running
  // total.
  madearea += tet_volume(a, b, c, d);
  return cell;
}
