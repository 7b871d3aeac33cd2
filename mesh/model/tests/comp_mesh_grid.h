// Computational meshes built in code for the list, check and compression
// tests: a mesh class whose pause point records the texts (and can throw,
// as a batch run does), an n x n grid over the unit square with its
// boundary nodes on the joints and edges of a square domain.
#pragma once

#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/square_domain.h"

class RecordingCompMesh : public CompMesh {
 public:
  explicit RecordingCompMesh(int sideimaged_ = 0) : CompMesh(nullptr, 0, sideimaged_) {}
  void pause_quit(const char* message, int) override {
    paused.emplace_back(message ? message : "");
    if (throw_at_pause) throw RTException(message, RTException::stop_exec);
  }
  std::vector<std::string> paused;
  bool throw_at_pause = false;
};

// n x n squares over the unit square, each split along its rising diagonal
// into two counter-clockwise triangles. Node (i, j) at (i/n, j/n) is number
// offset + 1 + i + (n + 1) j; with a detached triangle its three nodes come
// first (offset 3), far from the square.
struct Grid {
  int n = 2;
  int offset = 0;
  int32_t node(int i, int j) const { return offset + 1 + i + (n + 1) * j; }

  void build(CoreMesh& m, bool detached_first = false) const {
    m.set_cell_type(2, 1, 1);
    if (detached_first) {
      m.new_node(DPoint3{5, 5, 0}, 0);
      m.new_node(DPoint3{6, 5, 0}, 0);
      m.new_node(DPoint3{5, 6, 0}, 0);
      m.make_triangle(1, 2, 3, 1);
    }
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{double(i) / n, double(j) / n, 0}, 0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int32_t a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1),
                      d = node(i, j + 1);
        m.make_triangle(a, b, c, 1);
        m.make_triangle(a, c, d, 1);
      }
  }
  // Corners on joints 1..4, the other boundary nodes on edges 1..4.
  void tag_boundary(CoreMesh& m) const {
    auto tag = [&m](int32_t v, NodeKind kind, int32_t id) {
      m.nodekind[v] = kind;
      m.nbdid[v] = id;
    };
    for (int k = 1; k < n; ++k) {
      tag(node(k, 0), Edge, 1);
      tag(node(n, k), Edge, 2);
      tag(node(k, n), Edge, 3);
      tag(node(0, k), Edge, 4);
    }
    tag(node(0, 0), Joint, 1);
    tag(node(n, 0), Joint, 2);
    tag(node(n, n), Joint, 3);
    tag(node(0, n), Joint, 4);
  }
  // The chain of edge e (1..4) from its first joint to its second.
  std::vector<int32_t> chain(int e) const {
    std::vector<int32_t> c;
    for (int k = 0; k <= n; ++k) {
      switch (e) {
        case 1:
          c.push_back(node(k, 0));
          break;
        case 2:
          c.push_back(node(n, k));
          break;
        case 3:
          c.push_back(node(n - k, n));
          break;
        default:
          c.push_back(node(0, n - k));
          break;
      }
    }
    return c;
  }
};

inline std::vector<int32_t> values_of(const LVector& v) {
  return std::vector<int32_t>(v.begin(), v.end());
}
