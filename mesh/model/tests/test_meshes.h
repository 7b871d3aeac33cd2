// Small meshes built in code for the mesh-model tests, and a mesh class
// whose failure hook records the messages instead of stopping a run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mesh/model/core_mesh.h"

class TestMesh : public CoreMesh {
 public:
  TestMesh() : CoreMesh(nullptr) {}
  void pause_quit(const char* message, int) override {
    messages.emplace_back(message ? message : "");
  }
  std::vector<std::string> messages;
};

inline int32_t add_node(CoreMesh& m, double x, double y, double z = 0) {
  return m.new_node(DPoint3{x, y, z}, 0);
}

// The signed area of triangle c from its first three vertices:
// positive when they run counter-clockwise.
inline double signed_area(const CoreMesh& m, int32_t c) {
  const DPoint3& a = m.pos[m.nodix(c, 1)];
  const DPoint3& b = m.pos[m.nodix(c, 2)];
  const DPoint3& d = m.pos[m.nodix(c, 3)];
  return 0.5 * ((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x));
}

// The unit square as two counter-clockwise triangles (1,2,3) and (1,3,4)
// over nodes (0,0), (1,0), (1,1), (0,1).
inline void build_square(CoreMesh& m) {
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);
  add_node(m, 1, 0);
  add_node(m, 1, 1);
  add_node(m, 0, 1);
  m.make_triangle(1, 2, 3, 1);
  m.make_triangle(1, 3, 4, 1);
}

// Six triangles around node 1 at the origin, counter-clockwise, ring nodes
// 2..7 on the unit circle; cell k is (1, k+1, k+2) with the last closing.
inline void build_hexagon(CoreMesh& m, const int* regions = nullptr) {
  m.set_cell_type(2, 1, 1);
  add_node(m, 0, 0);
  for (int k = 0; k < 6; ++k) {
    const double a = k * 3.14159265358979323846 / 3.0;
    add_node(m, std::cos(a), std::sin(a));
  }
  for (int k = 0; k < 6; ++k) m.make_triangle(1, 2 + k, 2 + (k + 1) % 6, regions ? regions[k] : 1);
}

// A line of n segments over x = 0..n.
inline void build_line(CoreMesh& m, int n) {
  m.set_cell_type(1, 1, 1);
  for (int i = 0; i <= n; ++i) add_node(m, i, 0);
  for (int i = 1; i <= n; ++i) m.make_segment(i, i + 1, 1);
}

// Two well-oriented tetrahedra sharing the face (1,2,3): apexes 4 above and
// 5 below.
inline void build_two_tets(CoreMesh& m) {
  m.set_cell_type(3, 1, 1);
  add_node(m, 0, 0, 0);
  add_node(m, 1, 0, 0);
  add_node(m, 0, 1, 0);
  add_node(m, 0.2, 0.2, 1);
  add_node(m, 0.2, 0.2, -1);
  m.make_tetrahedron(1, 2, 3, 4, 1);
  m.make_tetrahedron(1, 3, 2, 5, 1);
}

// n^3 unit cubes over [0, n]^3, six tetrahedra each along the main
// diagonal, every one positively oriented; region 1, the links resolved.
// keep, when given, leaves out the cubes (by lower corner) it refuses.
inline void build_cubes(CoreMesh& m, int n, bool (*keep)(int i, int j, int k) = nullptr) {
  m.set_cell_type(3, 1, 1);
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) add_node(m, i, j, k);
  auto at = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (const auto& p : perms) {
          if (keep && !keep(i, j, k)) continue;
          int c[3] = {i, j, k};
          int32_t v[4];
          v[0] = at(c[0], c[1], c[2]);
          for (int s = 0; s < 3; ++s) {
            ++c[p[s]];
            v[s + 1] = at(c[0], c[1], c[2]);
          }
          const DPoint3 &a = m.pos[v[0]], &b = m.pos[v[1]], &e = m.pos[v[2]], &d = m.pos[v[3]];
          const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
          const double w[3] = {e.x - a.x, e.y - a.y, e.z - a.z};
          const double z[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
          const double vol = u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) +
                             u[2] * (w[0] * z[1] - w[1] * z[0]);
          if (vol < 0) std::swap(v[2], v[3]);
          m.make_tetrahedron(v[0], v[1], v[2], v[3], 1);
        }
  m.resolve_nabors3(0);
}
