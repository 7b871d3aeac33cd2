// Helpers of the computational-mesh tests: a capture of the thread's debug
// file, value vectors bound as unknown slots, a structured triangle grid
// and a shaken cube grid.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/tests/log_capture.h"
#include "containers/tests/test_support.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"

// What fn writes to the calling thread's debug file.
inline std::string debug_text(const std::function<void()>& fn) {
  DebugCapture capture;
  fn();
  return capture.text();
}

// Value vectors bound to a mesh as its unknown slots (the test owns them,
// as the solution sets would), each slot with every basis function active.
struct Unknowns {
  std::vector<std::unique_ptr<DVector>> vectors;
  void bind(CompMesh& m, int slots) {
    m.ucoflist.resize(slots, slots);
    m.ucofnum.resize(slots, slots);
    for (int s = 1; s <= slots; ++s) {
      vectors.push_back(std::make_unique<DVector>("ucof"));
      m.ucoflist[s] = vectors.back().get();
      m.ucofnum[s] = 20;
    }
  }
  DVector& operator[](int s) { return *vectors[static_cast<size_t>(s - 1)]; }
};

// An n x n grid of unit squares over [0,n]^2, each square split into two
// counter-clockwise triangles; node (i, j) is number j * (n + 1) + i + 1.
inline void build_grid(CoreMesh& m, int n) {
  m.set_cell_type(2, 1, 1);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.new_node(DPoint3{double(i), double(j), 0}, 0);
  auto node = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
      m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
    }
}

// An internal error (category 1) whose message is the decorated text.
inline void expect_internal_error(const std::function<void()>& statement, const std::string& text) {
  try {
    statement();
    ADD_FAILURE() << "no RTException; expected \"" << text << "\"";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    const std::string message = e.message() ? e.message() : "";
    EXPECT_EQ(message.rfind("Error: " + text + "\n", 0), 0u) << message;
  }
}

// The n^3 cube grid with its interior nodes shaken by up to 0.3 each way
// (from the given seed); with `scaled`, node spacings 0.6 + grade * x.
inline void shaken_cube(CompMesh& m, int n, unsigned seed, bool scaled, double grade) {
  build_cubes(m, n);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  for (int32_t i = 1; i <= m.nnodes; ++i) {
    DPoint3& p = m.pos[i];
    const bool outer = p.x == 0 || p.y == 0 || p.z == 0 || p.x == n || p.y == n || p.z == n;
    m.nodekind[i] = outer ? Face : Interior;
    if (!outer) p = DPoint3{p.x + u(random), p.y + u(random), p.z + u(random)};
  }
  m.nodescale.resize(scaled ? m.nnodes : 0, m.nnodes);
  for (int32_t i = 1; i <= m.nodescale.size(); ++i) m.nodescale[i] = 0.6 + grade * m.pos[i].x;
}
