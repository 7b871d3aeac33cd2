// Checks of tetrahedral meshes for the refinement tests: the mesh check,
// positive volumes, conforming faces (each face matched by its neighbour
// or on the fixture's outer surface, none shared by a third cell), faces
// and legs that agree with the cells' nodes, and live counts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mesh/model/comp_mesh.h"

// The side and leg counts stay 0 when the mesh has no valid side or leg tables, so a 0 there can
// mean "not built" as well as "none".
struct MeshCounts {
  int32_t nodes = 0, cells = 0, sides = 0, legs = 0;
};

// Rows are numbered from 1 and dead ones can remain until the mesh is compressed, so the live
// flags are summed instead of taking nnodes or ncells.
inline MeshCounts count_mesh(const CoreMesh& m) {
  MeshCounts c;
  for (int32_t i = 1; i <= m.nnodes; ++i) c.nodes += m.node_live(i);
  for (int32_t i = 1; i <= m.ncells; ++i) c.cells += m.cell_live(i);
  if (m.validsides)
    for (int32_t i = 1; i <= m.nsides; ++i) c.sides += m.side_live(i);
  if (m.validlegs)
    for (int32_t i = 1; i <= m.nlegs; ++i) c.legs += m.leg_live(i);
  return c;
}

// Compares each coordinate within 1e-12 and returns the lowest live match, or 0, which is no valid
// node number. A node that has been moved is found only at its present position.
inline int32_t node_at(const CoreMesh& m, const DPoint3& p) {
  for (int32_t i = 1; i <= m.nnodes; ++i)
    if (m.node_live(i) && std::fabs(m.pos[i].x - p.x) < 1e-12 &&
        std::fabs(m.pos[i].y - p.y) < 1e-12 && std::fabs(m.pos[i].z - p.z) < 1e-12)
      return i;
  return 0;
}

inline double total_volume(const CoreMesh& m) {
  double v = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) v += m.cell_volume3(c);
  return v;
}

// The mean of the four corners, each weighted 0.25.
inline DPoint3 cell_centre(const CoreMesh& m, int32_t c) {
  DPoint3 s{0, 0, 0};
  for (int k = 1; k <= 4; ++k) {
    s.x += 0.25 * m.pos[m.nodix(c, k)].x;
    s.y += 0.25 * m.pos[m.nodix(c, k)].y;
    s.z += 0.25 * m.pos[m.nodix(c, k)].z;
  }
  return s;
}

// The mesh check and the conformity checks; extent > 0: an open face must
// lie on the surface of the cube [0, extent]^3 (periodic links, negative
// neighbours, are left to the image checks).
inline void expect_consistent_3d(CompMesh& m, double extent, const char* label) {
  const char* fault = m.check_mesh(label, 319);
  EXPECT_EQ(fault, nullptr) << label << ": " << (fault ? fault : "");
  LVector common;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    EXPECT_GT(m.cell_volume3(c), 0) << label << " cell " << c;
    for (int k = 1; k <= 4; ++k) {
      int32_t f[3];
      for (int i = 0; i < 3; ++i) f[i] = m.nodix(c, kTetFace[k][i]);
      // Counts the cells that hold all three face nodes, found from the nodes' cell lists and so
      // independent of the neighbour links tested against it below.
      const int32_t shared = m.common_cells3(common, f[0], f[1], f[2]);
      const int32_t nb = m.nabor(c, k);
      if (nb > 0) {
        EXPECT_EQ(shared, 2) << label << " cell " << c << " face " << k;
        for (int32_t v : f) EXPECT_GT(m.node_slot(nb, v), 0) << label << " cell " << c;
        // The link must also lead back from the neighbour; the slot found is where that cell keeps
        // the same face, whose side number must agree.
        const int back = m.nabor_slot(nb, c);
        EXPECT_GT(back, 0) << label << " cell " << c << " face " << k;
        if (m.validsides && back > 0) {
          EXPECT_EQ(m.sidix(c, k), m.sidix(nb, back)) << label << " cell " << c << " face " << k;
        }
      } else {
        EXPECT_EQ(shared, 1) << label << " open face " << k << " of cell " << c;
        if (nb == 0 && extent > 0) {
          bool on_surface = false;
          // All three corners must lie on one and the same plane. With extent 2, corners (0,1,1),
          // (1,0,1) and (1,1,0) each touch the surface, yet the face cuts through the inside and
          // fails.
          for (int axis = 0; axis < 3 && !on_surface; ++axis)
            for (double at : {0.0, extent}) {
              bool all = true;
              for (int32_t v : f) {
                const double x = axis == 0 ? m.pos[v].x : axis == 1 ? m.pos[v].y : m.pos[v].z;
                all = all && std::fabs(x - at) < 1e-12;
              }
              on_surface = on_surface || all;
            }
          EXPECT_TRUE(on_surface) << label << " open face " << k << " of cell " << c;
        }
        if (m.validsides) {
          const int32_t s = m.sidix(c, k);
          // The empty entry of a boundary side may be either of its two.
          EXPECT_TRUE(s > 0 && (m.sidecells(s, 2) <= 0 || m.sidecells(s, 1) <= 0))
              << label << " boundary side of cell " << c;
        }
      }
    }
    if (m.validlegs)
      for (int k = 1; k <= 6; ++k) {
        int32_t a = 0, b = 0;
        const int32_t l = m.legix(c, k);
        m.leg_nodes(a, b, l);
        const int32_t p = m.nodix(c, kTetLeg[k][0]), q = m.nodix(c, kTetLeg[k][1]);
        // A leg shared by several cells stores its ends in one order, so either direction is
        // accepted.
        EXPECT_TRUE((a == p && b == q) || (a == q && b == p))
            << label << " leg " << k << " of cell " << c;
      }
  }
  if (m.validsides)
    for (int32_t s = 1; s <= m.nsides; ++s)
      if (m.side_live(s)) {
        // A live side with no cell in either entry is a leftover of a removed cell.
        EXPECT_GT(std::max(m.sidecells(s, 1), m.sidecells(s, 2)), 0) << label;
      }
}
