// Field-line start points along a boundary loop of the domain: spread
// evenly by arc length, or, with flux spacing, so that each start point
// carries an equal share of the flux of the plotted function across the
// loop (field lines then lie denser where the field is strong).
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "geometry/domain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

// The mesh node at joint `joint` from which a side of edge `edge` leaves,
// or 0.
int32_t joint_node(const CoreMesh& m, int32_t joint, int32_t edge, LVector& nabors) {
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n) || m.nodekind[n] != Joint || m.nbdid[n] != joint) continue;
    if (m.next_edge_node(n, edge, nabors, 0) > 0) return n;
  }
  return 0;
}

// The gradient of the nodal values of the plot mesh at a point of
// computational cell `cell`: from the corners of the plot cell of that
// computational cell that holds the point (the nearest one when none
// holds it exactly).
class CellGradient {
 public:
  CellGradient(const PlotMesh* mesh, const DVector& values, int32_t cells)
      : mesh_(mesh), values_(values), cells_of_(static_cast<size_t>(cells) + 1) {
    if (!mesh_) return;
    for (int32_t c = 1; c <= mesh_->ncells; ++c) {
      if (!mesh_->cell_live(c) || c > mesh_->refcell.size()) continue;
      const int32_t source = mesh_->refcell[c];
      if (source >= 1 && source <= cells) cells_of_[static_cast<size_t>(source)].push_back(c);
    }
  }

  // False when the cell has no plot cell or the values do not cover it.
  bool at(int32_t cell, const DPoint3& p, double& fx, double& fy) const {
    if (!mesh_ || cell < 1 || static_cast<size_t>(cell) >= cells_of_.size()) return false;
    int32_t best = 0;
    double best_low = -1e300;
    for (int32_t c : cells_of_[static_cast<size_t>(cell)]) {
      double l[3];
      if (!barycentric(c, p, l)) continue;
      const double low = std::min({l[0], l[1], l[2]});
      if (best == 0 || low > best_low) {
        best = c;
        best_low = low;
      }
    }
    if (best == 0) return false;
    const int32_t a = mesh_->nodix(best, 1), b = mesh_->nodix(best, 2), c = mesh_->nodix(best, 3);
    if (std::max({a, b, c}) > values_.size()) return false;
    const DPoint3 &A = mesh_->refpos[a], &B = mesh_->refpos[b], &C = mesh_->refpos[c];
    const double det = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
    if (det == 0) return false;
    const double dv1 = values_[b] - values_[a], dv2 = values_[c] - values_[a];
    fx = (dv1 * (C.y - A.y) - dv2 * (B.y - A.y)) / det;
    fy = ((B.x - A.x) * dv2 - (C.x - A.x) * dv1) / det;
    return true;
  }

 private:
  bool barycentric(int32_t c, const DPoint3& p, double l[3]) const {
    const DPoint3& A = mesh_->refpos[mesh_->nodix(c, 1)];
    const DPoint3& B = mesh_->refpos[mesh_->nodix(c, 2)];
    const DPoint3& C = mesh_->refpos[mesh_->nodix(c, 3)];
    const double det = (B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y);
    if (det == 0) return false;
    l[1] = ((p.x - A.x) * (C.y - A.y) - (C.x - A.x) * (p.y - A.y)) / det;
    l[2] = ((B.x - A.x) * (p.y - A.y) - (p.x - A.x) * (B.y - A.y)) / det;
    l[0] = 1 - l[1] - l[2];
    return true;
  }

  const PlotMesh* mesh_;
  const DVector& values_;
  std::vector<std::vector<int32_t>> cells_of_;
};

// One loop edge as walked: its entries first..last of the cumulative
// (length, flux) tables.
struct WalkedEdge {
  int32_t edge = 0;  // signed as in the loop
  int32_t first = 1, last = 1;
};

}  // namespace

void Plot::get_loop_points(int32_t loop, int32_t count, Evaluator& evaluator) {
  KX_TRACE("Plot::get_loop_points");
  (void)evaluator;  // the flux comes from the plotted values already computed
  PDEData* pde = problem_of(*this);
  CompMesh* mesh = pde ? pde->mesh : nullptr;
  const Domain* dom = mesh && mesh->domain ? mesh->domain : pde ? pde->domain : nullptr;
  if (!mesh || !dom || loop < 1 || loop > dom->loops.count || dom->loops[loop] == nullptr)
    Exec_Error("Field-line start points on a loop the domain does not have");
  if (count < 1) return;
  const CoreMesh& m = *mesh;
  const LVector& path = dom->loops[loop]->edges;
  const DVector none;
  const DVector& values = curves.size() >= 1 ? curves[1] : none;
  const CellGradient gradient(plotbase ? plotbase->pmesh : nullptr, values, m.ncells);

  // The walk: cumulative length and flux at the start and at every side
  // passed, over the whole loop.
  DVector lengths, fluxes;
  lengths.push(0);
  fluxes.push(0);
  std::vector<WalkedEdge> walked;
  LVector nabors;
  for (int32_t i = 1; i <= path.size(); ++i) {
    const int32_t e = path[i];
    const int32_t id = std::abs(e);
    if (id < 1 || id > dom->edges.count || dom->edges[id] == nullptr) continue;
    const class Edge& E = *dom->edges[id];
    WalkedEdge w;
    w.edge = e;
    w.first = w.last = lengths.size();
    const int32_t start = joint_node(m, e > 0 ? E.joint1 : E.joint2, id, nabors);
    const int32_t end = joint_node(m, e > 0 ? E.joint2 : E.joint1, id, nabors);
    int32_t node = start, previous = 0;
    const double near_end = 1e-4 * E.length;
    for (int32_t steps = 0; node > 0 && steps < m.nnodes; ++steps) {
      const int32_t next = m.next_edge_node(node, id, nabors, previous);
      if (next <= 0) break;
      const DPoint3 &a = m.pos[node], &b = m.pos[next];
      const double dx = b.x - a.x, dy = b.y - a.y;
      double flux = 0;
      if (fluxspacing) {
        const int32_t cell = m.find_common_cell(node, next);
        if (cell > 0) {
          const DPoint3 &p1 = m.pos[m.nodix(cell, 1)], &p2 = m.pos[m.nodix(cell, 2)],
                        &p3 = m.pos[m.nodix(cell, 3)];
          const DPoint3 centroid{(p1.x + p2.x + p3.x) / 3, (p1.y + p2.y + p3.y) / 3, 0};
          double fx = 0, fy = 0;
          if (gradient.at(cell, centroid, fx, fy)) flux = std::fabs(fx * dy - fy * dx);
        }
      }
      lengths.push(lengths[lengths.size()] + std::hypot(dx, dy));
      fluxes.push(fluxes[fluxes.size()] + flux);
      previous = node;
      node = next;
      if (node == end) break;
      if (end > 0 && std::hypot(m.pos[end].x - b.x, m.pos[end].y - b.y) <= near_end) break;
    }
    w.last = lengths.size();
    walked.push_back(w);
  }
  const double total_length = lengths[lengths.size()];
  const double total_flux = fluxes[fluxes.size()];
  if (!(total_length > 0)) return;

  // A point at distance d (along the walk) from the edge's start in the
  // loop's direction, on the edge's own curve.
  auto place = [&](const WalkedEdge& w, double d) {
    const class Edge& E = *dom->edges[std::abs(w.edge)];
    const double walked_length = lengths[w.last] - lengths[w.first];
    double s = std::clamp(d, 0.0, walked_length);
    // The mesh sides are chords of a curved edge: scale to the curve.
    if (E.length > 0 && walked_length > 0) s *= E.length / walked_length;
    if (w.edge < 0) s = E.length - s;
    DPoint2 q{0, 0};
    E.point_at_distance(q, s);
    points.push(DPoint3{q.x, q.y, 0});
  };

  // Flux spacing needs a flux: a field without any across the loop is
  // spread by length instead.
  if (fluxspacing && total_flux > 0) {
    const double step = total_flux / count;
    for (const WalkedEdge& w : walked) {
      if (w.last == w.first) continue;  // no mesh side along it
      const double f0 = fluxes[w.first], f1 = fluxes[w.last];
      const int32_t k = static_cast<int32_t>((f1 - f0) / total_flux * count - 0.5);
      const double first = f0 + (f1 - f0 - k * step) / 2;
      int32_t at = w.first;
      for (int32_t j = 0; j <= k; ++j) {
        const double f = first + j * step;
        // The arc length at flux f, interpolated within this edge's entries.
        while (at < w.last && fluxes[at + 1] < f) ++at;
        double length = lengths[at];
        if (at < w.last && fluxes[at + 1] > fluxes[at] && f > fluxes[at])
          length += (lengths[at + 1] - lengths[at]) * (f - fluxes[at]) / (fluxes[at + 1] - fluxes[at]);
        place(w, length - lengths[w.first]);
      }
    }
    return;
  }
  const double step = total_length / count;
  for (const WalkedEdge& w : walked) {
    const double D = lengths[w.last] - lengths[w.first];
    if (!(D > 0)) continue;
    if (step > D) {
      place(w, D / 2);
      continue;
    }
    place(w, 0.1 * step);
    const int32_t k = static_cast<int32_t>((D - 0.2 * step) / step);
    if (k > 1) {
      const double gap = (D - 0.2 * step) / (k + 1);
      for (int32_t j = 1; j <= k; ++j) place(w, 0.1 * step + j * gap);
    }
    place(w, D - 0.1 * step);
  }
}
