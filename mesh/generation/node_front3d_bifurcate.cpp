// NodeFront3d bifurcation: coincident opposite triangles of the initial
// front are paired (and removed on a sheet the caller wants gone), and a
// node where several separate fans of triangles meet gets a node per fan.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <cstdio>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/debug_mesh.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front3d.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/geometric_primitives.h"
#include "numerics/point_math.h"

namespace {

FILE* trace_out(const CoreMesh& m) {
  ThreadContext* context = current_thread_context(-1);
  if (context != nullptr && context->trace_file != nullptr) return context->trace_file;
  return m.debug();
}

}  // namespace

void NodeFront3d::bifurcate(bool remove) {
  KX_TRACE_THREAD("NodeFront3d::bifurcate", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  const int32_t cells = f.ncells;
  LVector match{"match"};
  match.resize(cells, cells);
  match.fill(0);
  BitVector marked(f.nnodes, f.nnodes);
  marked.clear_all();
  LVector around{"around"};
  int32_t removed = 0;
  // Live front nodes per parent, so that vaporize keeps a shared parent.
  parent_uses_.resize(m.nnodes, m.nnodes);
  parent_uses_.fill(0);
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    const int32_t p = f.parent[n];
    if (f.node_live(n) && p >= 1 && p <= m.nnodes) ++parent_uses_[p];
  }

  for (int32_t k = 1; k <= cells; ++k) {
    if (!f.cell_live(k) || k > f.facebdid.size() || f.facebdid[k] == f.sheettag1) continue;
    const int32_t h = f.nodix(k, 1), j = f.nodix(k, 2), l = f.nodix(k, 3);
    const int32_t legs[3][2] = {{j, l}, {l, h}, {h, j}};
    bool gone = false;
    for (int g = 0; g < 3 && !gone; ++g) {
      f.common_cells(around, legs[g][0], legs[g][1]);
      for (int32_t i = 1; i <= around.size() && !gone; ++i) {
        const int32_t x = around[i];
        if (x == k || !f.cell_live(x)) continue;
        const int32_t o = f.nodix(x, 1), t = f.nodix(x, 2), u = f.nodix(x, 3);
        const bool opposite = (o == h && t == l && u == j) || (o == l && t == j && u == h) ||
                              (o == j && t == h && u == l);
        if (!opposite) continue;
        if ((match[k] > 0 && match[k] != x) || (match[x] > 0 && match[x] != k)) {
          char text[200];
          std::snprintf(text, sizeof text, "Error Bifurcating Cell %d Match %d\nand Cell %d Match %d",
                        k, match[k], x, match[x]);
          if (owner && owner->debug_mesh)
            owner->debug_mesh->show_taco_cells(&f, h, j, l, h, text, true, 0);
          Parse_Error_noloc(text, nullptr, nullptr);
        }
        match[k] = x;
        match[x] = k;
        if (remove && f.facebdid[k] == f.sheettag2) {
          vaporize(k, x);
          ++removed;
          gone = true;
        } else {
          marked.set(h);
          marked.set(j);
          marked.set(l);
        }
      }
    }
  }

  LVector group{"group"}, remaining{"remaining"};
  auto split_fans = [&](int32_t d, const LVector& with) {
    if (d < 1 || d > f.nnodes || !f.node_live(d)) return;
    remaining.assign(f.nodecells[d]);
    while (group_nodecells(group, remaining, with, d) >= 1) clone_for_group(d, group);
  };
  for (int32_t d = marked.next_set(0, 0); d > 0; d = marked.next_set(d, 0)) split_fans(d, match);

  if (removed > 0) {
    // The front's own compression carries the face tags with the cells;
    // the node boxes are not built yet.
    const int32_t old_nodes = f.nnodes;
    const uint8_t boxed = f.boxed;
    f.boxed = 0;
    f.front_compress3();
    f.boxed = boxed;
    // Hour nodes are front node numbers: they follow the renumbering.
    int32_t kept = 0;
    for (int32_t i = 1; i <= hournodes.size(); ++i) {
      const int32_t n = hournodes[i];
      const int32_t e = (n >= 1 && n <= old_nodes && n <= f.noderemap.size()) ? f.noderemap[n] : 0;
      if (e > 0) hournodes[++kept] = e;
    }
    hournodes.len = kept;
    // The computational mesh drops the parents that died with their sheet
    // (its node compression renumbers the border lists too).
    const int32_t old_parents = m.nnodes;
    m.node_compress(0, 0);
    char lost[80] = "";
    for (int32_t j = 1; j <= f.nnodes; ++j) {
      const int32_t p = f.parent[j];
      const int32_t e = (p >= 1 && p <= old_parents && p <= m.noderemap.size()) ? m.noderemap[p] : 0;
      if (e <= 0 && f.node_live(j)) {
        std::fprintf(trace_out(f), "Lost Parent %d(%d)", j, p);
        if (lost[0] == 0) std::snprintf(lost, sizeof lost, "Lost Parent %d(%d)", j, p);
      }
      f.parent[j] = e > 0 ? e : 0;
    }
    // A live front node without a parent would make cells on node 0.
    if (lost[0] != 0) Exec_Error(lost);
  }

  parent_uses_.len = 0;
  match.len = 0;
  for (int32_t i = 1; i <= hournodes.size(); ++i) split_fans(hournodes[i], match);
}

int32_t NodeFront3d::group_nodecells(LVector& group, LVector& remaining, const LVector& match,
                                     int32_t n) {
  KX_TRACE_THREAD("NodeFront3d::group_nodecells", thread_slot);
  FrontMesh& f = *frontmesh;
  group.len = 0;
  if (remaining.size() == 0) return 0;
  int32_t a = remaining[1];
  const int32_t first = a;
  int32_t closing = 0;
  LVector candidates{"candidates"};
  for (;;) {
    group.push(a);
    remaining.remove_value(a);
    const int s = f.node_slot(a, n);
    if (s == 0) return 0;
    const int32_t pivot = f.nodix(a, kTriRotation[s][3]);
    if (a == first) closing = f.nodix(a, kTriRotation[s][2]);
    const bool closes = closing == pivot;
    candidates.len = 0;
    const int32_t partner = (match.size() > 0 && a <= match.size()) ? match[a] : 0;
    const int32_t first_partner = (match.size() > 0 && first <= match.size()) ? match[first] : 0;
    for (int32_t i = 1; i <= remaining.size(); ++i) {
      const int32_t x = remaining[i];
      if (match.size() > 0 && x == partner) continue;
      // Back at the first cell's leg, only a side of a sheet standing on
      // that leg may take the fan on past the first cell.
      if (closes && (x > match.size() || match[x] <= 0 || x == first_partner)) continue;
      if (f.side_slot2(x, n, pivot) > 0) candidates.push(x);
    }
    if (closes && (candidates.size() == 0 || (match.size() > 0 && first == partner)))
      return remaining.size();
    if (candidates.size() == 0) {
      FILE* out = trace_out(f);
      std::fprintf(out, "NO MATCHING CELL FOR NODE %d!\n", n);
      std::fprintf(out, "Assume hanging edge and don't clone node!\n");
      return 0;
    }
    if (candidates.size() == 1 && !closes) {
      a = candidates[1];
      continue;
    }
    const DPoint3 D = pm::operator-(f.pos[pivot], f.pos[n]);
    const DPlane pa(f.pos[f.nodix(a, 1)], f.pos[f.nodix(a, 2)], f.pos[f.nodix(a, 3)]);
    double best = 1e300;
    int32_t pick = candidates[1];
    // A wall standing on the first cell's leg: the fan closes only when
    // the first cell is the nearest turn, else it runs on over the wall.
    if (closes) {
      const DPlane pf(f.pos[f.nodix(first, 1)], f.pos[f.nodix(first, 2)], f.pos[f.nodix(first, 3)]);
      best = pa.angle_to(pf, D);
      pick = first;
    }
    for (int32_t i = 1; i <= candidates.size(); ++i) {
      const int32_t w = candidates[i];
      const DPlane pw(f.pos[f.nodix(w, 1)], f.pos[f.nodix(w, 2)], f.pos[f.nodix(w, 3)]);
      const double angle = pa.angle_to(pw, D);
      if (angle < best) {
        best = angle;
        pick = w;
      }
    }
    if (pick == first) return remaining.size();
    a = pick;
  }
}

void NodeFront3d::clone_for_group(int32_t d, const LVector& group) {
  FrontMesh& f = *frontmesh;
  const DPoint3 at = f.pos[d];
  const int32_t c = f.new_node(at, f.nbdid[d]);
  f.nodekind[c] = f.nodekind[d];
  if (f.parent.size() < c) f.parent.resize(c, std::max(f.maxnodes, c));
  f.parent[c] = f.parent[d];
  f.nodescale[c] = f.nodescale[d];
  for (int32_t i = 1; i <= group.size(); ++i) {
    const int32_t cell = group[i];
    f.replace_cell_node(cell, d, c);
    f.remove_nodecell(d, cell);
    f.new_nodecell(c, cell);
  }
}

void NodeFront3d::vaporize(int32_t a, int32_t b) {
  KX_TRACE_THREAD("NodeFront3d::vaporize", thread_slot);
  FrontMesh& f = *frontmesh;
  CompMesh& m = *compmesh;
  for (int k = 1; k <= 3; ++k) {
    const int32_t v = f.nodix(a, k);
    f.remove_nodecell(v, a);
    f.remove_nodecell(v, b);
    if (f.nodecells[v].size() > 0) continue;
    f.nodeflags[v] &= static_cast<uint8_t>(~NODE_LIVE);
    // The parent goes only with the last front node standing for it, and
    // only while no cell of the volume mesh holds it: a node on the rim of
    // the removed sheet still bounds the front.
    const int32_t p = f.parent[v];
    if (p < 1 || p > m.nnodes || m.nodecells[p].size() > 0) continue;
    bool still_used = false;
    if (p <= parent_uses_.size()) {
      still_used = --parent_uses_[p] > 0;
    } else {
      for (int32_t n = 1; n <= f.nnodes && !still_used; ++n)
        still_used = n != v && f.node_live(n) && f.parent[n] == p;
    }
    if (!still_used) m.nodeflags[p] &= static_cast<uint8_t>(~NODE_LIVE);
  }
  f.cellflags[a] &= static_cast<uint16_t>(~CELL_LIVE);
  f.cellflags[b] &= static_cast<uint16_t>(~CELL_LIVE);
}
