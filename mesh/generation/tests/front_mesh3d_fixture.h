// Small hand-built 3-D fronts: a FrontMesh of triangles over a volume mesh
// that holds one parent node per front node, at uniform spacing h.
#pragma once

#include "control/pde_data.h"  // before the mesh headers
#include "geometry/domain.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"

inline double norm_of(const DPoint3& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

struct Front3 {
  CompMesh vol{nullptr, 1, 0};
  FrontMesh f{nullptr, 1, 0, 1.75, 0};
  double h;

  explicit Front3(double h_ = 1.0) : h(h_) {
    vol.tagged = 1;
    vol.set_cell_type(3, 1, 1);
    vol.gspace = h;
    f.set_cell_type(2, 1, 1);
    f.scaled = 1;
    f.parentmesh = &vol;
    f.region = 1;
  }
  // A front node and its parent at p.
  int32_t node(const DPoint3& p) {
    const int32_t u = vol.new_node(p, 0);
    vol.nodescale[u] = h;
    const int32_t v = f.new_node(p, 0);
    f.parent[v] = u;
    f.nodescale[v] = h;
    return v;
  }
  int32_t node(double x, double y, double z) { return node(DPoint3{x, y, z}); }
  // A front triangle whose normal points towards `inside` (the free side).
  int32_t tri(int32_t a, int32_t b, int32_t c, const DPoint3& inside) {
    if (signed_tet_volume(f.pos[a], f.pos[b], f.pos[c], inside) < 0) std::swap(b, c);
    return f.make_triangle(a, b, c, 0);
  }
  int32_t tri(int32_t a, int32_t b, int32_t c) { return f.make_triangle(a, b, c, 0); }
  // Neighbours, arrays, planes, one box over everything, proposals.
  void finish() {
    for (int32_t n = 1; n <= f.nnodes; ++n) f.naborize2(n);
    f.node_resize();
    f.cell_resize();
    for (int32_t c = 1; c <= f.ncells; ++c) f.face_data(c);
    double b[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (int32_t n = 1; n <= f.nnodes; ++n) {
      const DPoint3& p = f.pos[n];
      const double q[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        b[k] = std::min(b[k], q[k]);
        b[k + 3] = std::max(b[k + 3], q[k]);
      }
    }
    const double edge = std::max({b[3] - b[0], b[4] - b[1], b[5] - b[2]}) * 4 + 10 * h;
    f.build_boxes(b, 1, edge);
    for (int32_t n = 1; n <= f.nnodes; ++n) f.vertex_data(n);
  }
  int32_t live_cells() const {
    int32_t c = 0;
    for (int32_t i = 1; i <= f.ncells; ++i) c += f.cell_live(i) ? 1 : 0;
    return c;
  }
  int32_t vol_cells() const {
    int32_t c = 0;
    for (int32_t i = 1; i <= vol.ncells; ++i) c += vol.cell_live(i) ? 1 : 0;
    return c;
  }
  // Sum of the volume mesh's tetrahedra; the least one to `least`.
  double volume(double* least = nullptr) const {
    double s = 0, m = 1e300;
    for (int32_t i = 1; i <= vol.ncells; ++i) {
      if (!vol.cell_live(i)) continue;
      const double v = signed_tet_volume(vol.pos[vol.nodix(i, 1)], vol.pos[vol.nodix(i, 2)],
                                         vol.pos[vol.nodix(i, 3)], vol.pos[vol.nodix(i, 4)]);
      s += v;
      m = std::min(m, v);
    }
    if (least) *least = m;
    return s;
  }
  // Every live front cell has three live neighbours that link back.
  bool closed() const {
    for (int32_t c = 1; c <= f.ncells; ++c) {
      if (!f.cell_live(c)) continue;
      for (int k = 1; k <= 3; ++k) {
        const int32_t b = f.nabor(c, k);
        if (b < 1 || !f.cell_live(b) || f.nabor_slot(b, c) == 0) return false;
      }
    }
    return true;
  }
};

// A flat hexagonal fan of six triangles around a centre node at the origin
// in the plane z = 0, facing +z, with edge h.
struct FlatFan : Front3 {
  int32_t centre = 0;
  int32_t ring[6] = {};
  explicit FlatFan(double h_ = 1.0) : Front3(h_) {
    centre = node(0, 0, 0);
    for (int k = 0; k < 6; ++k)
      ring[k] = node(h * std::cos(M_PI * k / 3), h * std::sin(M_PI * k / 3), 0);
    for (int k = 0; k < 6; ++k) tri(centre, ring[k], ring[(k + 1) % 6]);
  }
};
