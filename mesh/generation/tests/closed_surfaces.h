// Closed triangulated surfaces for the 3-D node front (boxes at a spacing,
// given outward), their fill through NodeFront3d as the layer mesher drives
// it, and the invariants every filled region must keep. Shared by the fill
// tests and the fill benchmark.
#pragma once

#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "control/pde_data.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front3d.h"
#include "mesh/model/comp_mesh.h"

namespace closed_surfaces {

// A surface mesh being built: nodes found again by position, every node a
// face node of boundary 1 with spacing h.
class SurfaceBuilder {
 public:
  explicit SurfaceBuilder(CompMesh& s, double h) : s_(s), h_(h) {
    s_.scaled = 1;
    s_.set_cell_type(2, 1, 1);
  }
  int32_t node(double x, double y, double z) {
    const auto key = std::make_tuple(std::llround(x * 1e9), std::llround(y * 1e9), std::llround(z * 1e9));
    const auto it = known_.find(key);
    if (it != known_.end()) return it->second;
    const int32_t n = s_.new_node(DPoint3{x, y, z}, 1);
    s_.nodekind[n] = Face;
    s_.nodescale[n] = h_;
    known_[key] = n;
    return n;
  }
  void tri(int32_t a, int32_t b, int32_t c) { s_.make_triangle(a, b, c, 1); }
  // The rectangle o + [0,1] u + [0,1] v as nu x nv squares, two triangles
  // each (diagonals alternating), with normal u x v.
  void rectangle(const DPoint3& o, const DPoint3& u, const DPoint3& v, int nu, int nv) {
    auto at = [&](int i, int j) {
      const double a = double(i) / nu, b = double(j) / nv;
      return node(o.x + a * u.x + b * v.x, o.y + a * u.y + b * v.y, o.z + a * u.z + b * v.z);
    };
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        const int32_t p = at(i, j), q = at(i + 1, j), r = at(i + 1, j + 1), w = at(i, j + 1);
        if ((i + j) % 2 == 0) {
          tri(p, q, r);
          tri(p, r, w);
        } else {
          tri(p, q, w);
          tri(q, r, w);
        }
      }
  }

 private:
  CompMesh& s_;
  double h_;
  std::map<std::tuple<long long, long long, long long>, int32_t> known_;
};

inline int cells_along(double length, double h) {
  return std::max(1, static_cast<int>(std::lround(length / h)));
}

// The outward surface of the box [0,a] x [0,b] x [0,c] at spacing h.
inline void box_surface(CompMesh& s, double a, double b, double c, double h) {
  SurfaceBuilder sb(s, h);
  const int na = cells_along(a, h), nb = cells_along(b, h), nc = cells_along(c, h);
  sb.rectangle({0, 0, 0}, {0, b, 0}, {a, 0, 0}, nb, na);  // z = 0, normal -z
  sb.rectangle({0, 0, c}, {a, 0, 0}, {0, b, 0}, na, nb);  // z = c, normal +z
  sb.rectangle({0, 0, 0}, {a, 0, 0}, {0, 0, c}, na, nc);  // y = 0, normal -y
  sb.rectangle({0, b, 0}, {0, 0, c}, {a, 0, 0}, nc, na);  // y = b, normal +y
  sb.rectangle({0, 0, 0}, {0, 0, c}, {0, b, 0}, nc, nb);  // x = 0, normal -x
  sb.rectangle({a, 0, 0}, {0, b, 0}, {0, 0, c}, nb, nc);  // x = a, normal +x
}

// The four outward faces of the tetrahedron with those corners (positive
// orientation expected).
inline void tet_surface(CompMesh& s, const DPoint3 (&p)[4], double h) {
  SurfaceBuilder sb(s, h);
  int32_t n[4];
  for (int k = 0; k < 4; ++k) n[k] = sb.node(p[k].x, p[k].y, p[k].z);
  sb.tri(n[0], n[2], n[1]);
  sb.tri(n[0], n[1], n[3]);
  sb.tri(n[1], n[2], n[3]);
  sb.tri(n[2], n[0], n[3]);
}

// A region filled as the layer mesher fills it: construct, activate the
// outward surface reversed (the front looks into the region), bifurcate,
// resolve the front's neighbours, grow, resolve the volume's neighbours.
struct Fill {
  CompMesh m{nullptr, 0, 0};
  std::unique_ptr<NodeFront3d> front;
  bool grown = false;
  Fill() {
    m.scaled = 1;
    m.tagged = 1;
    m.set_cell_type(3, 1, 1);
  }
  // owner (may be null) is lent to the meshes for the fill only.
  bool run(CompMesh& surface, double h, int32_t region = 1, PDEData* owner = nullptr) {
    m.gspace = h;
    m.owner = owner;
    struct Unlend {
      CompMesh& m;
      ~Unlend() { m.owner = nullptr; }
    } unlend{m};
    front = std::make_unique<NodeFront3d>(owner, &m, nullptr, 1, h, 4.0);
    front->activate_face(surface, 0, 1, 1);
    front->bifurcate(false);
    front->frontmesh->resolve_nabors2();
    grown = front->growfront3("", region, 1);
    m.resolve_nabors3(region);
    front->owner = nullptr;
    front->frontmesh->owner = nullptr;
    return grown;
  }
};

// What a filled region must be: every live tetrahedron of positive volume,
// the volumes summing to the enclosed volume, every face without a
// neighbour carrying a positive boundary tag, and the mesh check passing.
struct Invariants {
  int32_t cells = 0;
  int32_t nonpositive = 0;
  int32_t untagged_faces = 0;
  double volume = 0;
  std::string check;  // the check's fault, empty when it passed
};

inline Invariants invariants_of(CompMesh& m) {
  Invariants v;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    ++v.cells;
    const double w = m.cell_volume3(c);
    v.volume += w;
    if (!(w > 0)) ++v.nonpositive;
    for (int k = 1; k <= 4; ++k)
      if (m.nabor(c, k) <= 0 && !(m.tagged && m.sbdid_tags(c, k) > 0)) ++v.untagged_faces;
  }
  const char* fault = m.check_mesh("FILL", 319, 0);
  v.check = fault ? fault : "";
  return v;
}

}  // namespace closed_surfaces
