// Helpers of the merge and refinement-pass tests: a numbering-free picture
// of a mesh's topology, and the sum of the live cells' measures.
#pragma once

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"

// The vertices of a cell by position, sorted.
inline std::string cell_key(const CoreMesh& m, int32_t c) {
  std::vector<std::string> points;
  for (int k = 1; k <= m.nvert; ++k) {
    const DPoint3& p = m.pos[m.nodix(c, k)];
    char text[96];
    std::snprintf(text, sizeof text, "(%.9g,%.9g,%.9g)", p.x, p.y, p.z);
    points.emplace_back(text);
  }
  std::sort(points.begin(), points.end());
  std::string key;
  for (const auto& s : points) key += s;
  return key;
}

// One entry per live cell: its vertices and, by face, the vertices of the
// neighbour there ("-" for a periodic link, "0" for none), so two meshes
// with the same cells and links compare equal whatever their numbering.
inline std::multiset<std::string> topology(const CoreMesh& m) {
  std::multiset<std::string> out;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    std::vector<std::string> links;
    for (int k = 1; k <= m.nvert; ++k) {
      const int32_t n = m.nabor(c, k);
      links.push_back(n == 0 ? "0" : (n < 0 ? "-" : "") + cell_key(m, n < 0 ? -n : n));
    }
    std::sort(links.begin(), links.end());
    std::string entry = cell_key(m, c);
    for (const auto& s : links) entry += "|" + s;
    out.insert(entry);
  }
  return out;
}

inline double live_measure(const CompMesh& m) {
  double sum = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) sum += m.measure[c];
  return sum;
}

inline int32_t live_cells(const CoreMesh& m) {
  return m.ncells - m.deadcells;
}

// Merges until nothing more merges at the level (the MERGED marks of one
// round cleared before the next, as successive refinement calls do).
// With newest_first the candidates are tried from the highest number
// down, so merges start from the newer halves of the splits.
template <class Merge>
int merge_all(CompMesh& m, double level, Merge merge, bool newest_first = false) {
  int total = 0;
  for (int round = 0; round < 64; ++round) {
    for (int32_t c = 1; c <= m.ncells; ++c)
      if (m.cell_live(c)) m.cellflags[c] &= static_cast<uint16_t>(~(CELL_SPLITTED | CELL_MERGED));
    int made = 0;
    for (int32_t i = 1; i <= m.ncells; ++i) {
      const int32_t c = newest_first ? m.ncells + 1 - i : i;
      if (m.cell_live(c)) made += merge(m, c, level);
    }
    if (made == 0) break;
    total += made;
  }
  return total;
}

// Slot `slot` of u set to the field f (a polynomial the basis holds
// exactly) on every live cell, through the power basis of each cell's
// element.
template <class F>
void fill_field(CompMesh& m, Unknowns& u, F f, int slot = 1) {
  LVector all{"all cells"}, everything{"all functions"};
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) all.push(c);
  m.select_dofs(everything, 0x7FFF, 3);
  ElementVector fill;
  m.load_elements(all, fill);
  DVector2 values;
  values.resize_each(1, m.nbasis);
  for (int32_t i = 1; i <= all.size(); ++i) {
    Element* e = fill[i];
    for (int a = 1; a <= m.nbasis; ++a) {
      DPoint3 p{0, 0, 0};
      // The nodal point the conversion evaluates function a at (not the
      // mirrored one of a reversed cubic side or leg).
      e->local_to_global(p, (*m.basis->nodal)[a].L);
      values[1][a] = f(p);
    }
    e->power_basis_slices(values, everything);
    for (int l = 1; l <= e->NCOF; ++l) u[slot][e->ecofix[l]] = e->CSLICES[1][l];
  }
}

// The field of slot 1 equals f at an inner point of every live cell.
template <class F>
void expect_field(CompMesh& m, F f, double tolerance) {
  const double L[4] = {0.2, 0.3, 0.4, 0.1};
  const double L2[4] = {0.2, 0.3, 0.5, 0};
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    Element e;
    m.load_element(&e, c);
    e.load_var_slices_v(m.ucoflist, m.ucofnum);
    const double* at_local = m.ndim == 3 ? L : L2;
    e.locator.set_local(at_local);
    DPoint3 at{0, 0, 0};
    e.local_to_global(at, at_local);
    EXPECT_NEAR(e.locator.interpolate(e.CSLICES[1]), f(at), tolerance) << "cell " << c;
  }
}
