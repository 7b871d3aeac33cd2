// Path plot domains: the geometry of a straight FROM-TO path, the 1-D plot
// mesh laid along it (nodes on region and mesh boundaries found by
// bisection), the cells and 1-D mesh of a plot ON a boundary path, the
// values of the plotted expressions at the path nodes, the validation of a
// path domain and the drawing of its curves.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "geometry/domain.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "numerics/geometric_primitives.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

double length3(const DPoint3& a, const DPoint3& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

DPoint3 midpoint(const DPoint3& a, const DPoint3& b) {
  return DPoint3{0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
}

// An empty list selects every region, so callers need no separate test for a plot without a region
// choice. The number is narrowed to 16 bits to match the list's entries.
bool in_list(const NVector& list, int32_t v) {
  return list.size() == 0 || list.find(static_cast<uint16_t>(v)) != 0;
}

// In 3-D the path named by the script is a base boundary; the plot runs
// along its image on the selected surface (the first when none is).
int32_t path_loop(const PlotBase& b, const CoreMesh& mesh) {
  const int32_t onloop = b.onloop, onsurface = b.onsurface;
  if (mesh.ndim != 3) return onloop;
  PDEData* pd = problem_of(b.pdelink);
  const DomainSpec* spec = pd ? pd->domain_spec : nullptr;
  if (spec == nullptr || spec->sheetloopmap.size() == 0) return onloop;
  const int32_t k = onsurface > 0 ? onsurface : 1;
  if (k > spec->sheetloopmap.size()) return 0;
  const NVector& images = spec->sheetloopmap[k];
  // A path with no image on the surface gives 0, which map_loop_cells turns into an error.
  return onloop >= 1 && onloop <= images.size() ? images[onloop] : 0;
}

// The cells of a 3-D mesh along the path: those with a leg on one of its
// edges, or a node on one of its edges or at one of its joints.
int32_t map_loop_cells3(PlotBase& b, CoreMesh& mesh) {
  Domain& dom = *mesh.domain;
  const LVector& loopedges = b.loopedges;
  // Path edges are stored with a sign for their direction, so an edge number from the mesh has to
  // be looked for both ways round.
  auto on_path = [&](int32_t e) { return e >= 1 && (loopedges.find(e) != 0 || loopedges.find(-e) != 0); };
  auto at_path_joint = [&](int32_t j) {
    if (j < 1 || j > dom.joints.count || dom.joints[j] == nullptr) return false;
    const LVector& edges = dom.joints[j]->edges;
    for (int32_t i = 1; i <= edges.size(); ++i)
      if (on_path(edges[i])) return true;
    return false;
  };
  // The length of the path itself, each of its legs once: one leg per
  // selected cell would count cells, not the path.
  BitVector counted;
  size_map(counted, mesh.nlegs);
  const NVector& OnRegion = b.OnRegion;
  int32_t marked = 0;
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if ((c & 255) == 0) interrupt_check(b.pdelink);
    if (!mesh.cell_live(c) || !in_list(OnRegion, mesh.cellreg[c])) continue;
    bool taken = false;
    // The loop goes on after the first match because a cell may have several legs on the path, and
    // each must reach the length total.
    for (int k = 1; k <= 6 && mesh.validlegs; ++k) {
      const int32_t l = mesh.legix(c, k);
      if (l <= 0 || mesh.legkind[l] != Edge || !on_path(mesh.lbdid[l])) continue;
      taken = true;
      if (!counted.test(l)) {
        counted.set(l);
        b.eleng += length3(mesh.pos[mesh.nodix(c, kTetLeg[k][0])], mesh.pos[mesh.nodix(c, kTetLeg[k][1])]);
      }
    }
    // Cells that touch the path only at a node are selected too, but add nothing to the length.
    for (int k = 1; k <= 4 && !taken; ++k) {
      const int32_t n = mesh.nodix(c, k);
      taken = (mesh.nodekind[n] == Edge && on_path(mesh.nbdid[n])) ||
              (mesh.nodekind[n] == Joint && at_path_joint(mesh.nbdid[n]));
    }
    if (!taken) continue;
    b.cellmap.set(c);
    for (int k = 1; k <= 4; ++k) {
      b.nodemap.set(mesh.nodix(c, k));
      if (mesh.validsides && mesh.sidix(c, k) > 0) b.sidemap.set(mesh.sidix(c, k));
    }
    for (int k = 1; k <= 6 && mesh.validlegs; ++k)
      if (mesh.legix(c, k) > 0) b.legmap.set(mesh.legix(c, k));
    ++marked;
  }
  return marked;
}

// The point a FROM or TO expression names, in the problem's dimension.
DPoint3 point_value(Evaluator& ev, const Tree* t, int dim) {
  DPoint3 p{0, 0, 0};
  if (t == nullptr) return p;
  // An expression that is not a point is taken as x alone, with y and z left at 0.
  if (t->op != TreeOp::pointval) {
    p.x = ev.eval_root(t);
    return p;
  }
  p.x = ev.eval_root(t->leaf(1));
  if (dim > 1 && t->leaf(2)) p.y = ev.eval_root(t->leaf(2));
  if (dim > 2 && t->leaf(3)) p.z = ev.eval_root(t->leaf(3));
  return p;
}

// The cell of p in mesh (finder search, region preferred), 0 when none.
int32_t cell_of(CoreMesh& m, Locator* loc, const DPoint3& p, int32_t region, double tolerance) {
  if (m.finder == nullptr) return 0;
  const int32_t c = m.finder->find_cell(loc, p, 0, 0, region, tolerance);
  // Negative answers from the finder are folded into 0, so callers can read a positive result as
  // "p lies in this cell".
  return c > 0 ? c : 0;
}

}  // namespace

// ---- straight paths ----

void PlotBase::fromtopoints(Tree* from, Tree* to, const TextLoc& where, Evaluator& ev) {
  KX_TRACE("PlotBase::fromtopoints");
  PDEData* pd = problem_of(pdelink);
  const int dim = pd ? pd->dimensions : 2;
  epoint1 = point_value(ev, from, dim);
  epoint2 = point_value(ev, to, dim);
  edir = DPoint3{epoint2.x - epoint1.x, epoint2.y - epoint1.y, epoint2.z - epoint1.z};
  const double L = std::sqrt(edir.x * edir.x + edir.y * edir.y + edir.z * edir.z);
  // The test has to come before the divisions by L. FROM (0,0) TO (3,4) gives L = 5 and the unit
  // direction (0.6, 0.8).
  if (L == 0) Parse_Error(where, "ZERO Length Plot Axis", nullptr, nullptr);
  eleng = L;
  edir = DPoint3{edir.x / L, edir.y / L, edir.z / L};
  // A path within about 18 degrees of an axis, in either sense, is plotted against that coordinate
  // instead of distance. Two components of a unit vector cannot both exceed 0.95, so the tests do
  // not compete. The z test comes last, after the return for lower dimensions.
  if (std::fabs(edir.x) > 0.95) axistag = 1;
  if (std::fabs(edir.y) > 0.95) axistag = 2;
  // Completes a plane whose normal is in c[1] to c[3] so that it passes through the start point;
  // element 0 is not used.
  auto through_start = [&](double* c) {
    c[4] = -(c[1] * epoint1.x + c[2] * epoint1.y + c[3] * epoint1.z);
  };
  if (dim < 3) {
    // In the plane the path is a single line, whose normal is the direction turned a quarter to
    // the right: (0.6, 0.8) gives (0.8, -0.6).
    pcoef[1] = edir.y;
    pcoef[2] = -edir.x;
    pcoef[3] = 0;
    through_start(pcoef);
    return;
  }
  const double x = edir.x, y = edir.y, z = edir.z;
  double a, b, c;
  // In 3-D the path is the meeting line of two planes. The first normal is built square to the
  // direction by dropping its smallest component, which is at most 1/sqrt(3) in size, so s is at
  // least about 0.8 and the divisions stay well away from zero.
  if (std::fabs(y) >= std::fabs(x) && std::fabs(z) >= std::fabs(x)) {
    const double s = std::sqrt(1 - x * x);
    a = 0, b = z / s, c = -y / s;
  } else if (std::fabs(x) >= std::fabs(y) && std::fabs(z) >= std::fabs(y)) {
    const double s = std::sqrt(1 - y * y);
    a = -z / s, b = 0, c = x / s;
  } else {
    const double s = std::sqrt(1 - z * z);
    a = y / s, b = -x / s, c = 0;
  }
  pcoef[1] = a, pcoef[2] = b, pcoef[3] = c;
  through_start(pcoef);
  // The second normal is the cross product of the direction and the first normal, so it is square
  // to both. For the direction (0, 0, 1) the first normal is (0, 1, 0) and the second (-1, 0, 0).
  qcoef[1] = c * y - b * z;
  qcoef[2] = a * z - c * x;
  qcoef[3] = b * x - a * y;
  through_start(qcoef);
  if (std::fabs(z) > 0.95) axistag = 3;
}

// Signed distance from the start point to p's foot on the path: negative before the start and
// above eleng past the end. It relies on edir having unit length, as fromtopoints leaves it.
double PlotBase::elevation_project(const DPoint3& p) const {
  return (p.x - epoint1.x) * edir.x + (p.y - epoint1.y) * edir.y + (p.z - epoint1.z) * edir.z;
}

// Tells whether the cell may meet the path: its nodes must lie on both sides of the path's line
// (of both planes in 3-D) and overlap the stretch from start to end. The tests are made one by
// one, so a cell close beside the path can pass as well; overlay_1d later locates the actual
// points.
bool PlotBase::cut_cell(const CoreMesh& mesh, int32_t cell, double t) const {
  const int D = mesh.ndim;
  auto straddles = [&](const double* c) {
    bool above = false, below = false;
    for (int k = 1; k <= D + 1; ++k) {
      const DPoint3& p = mesh.pos[mesh.nodix(cell, k)];
      // The tolerance lets a cell that only touches the plane count. With t = 0.001 and node
      // values 0, 2 and 3, the 0 satisfies both sides.
      const double v = c[1] * p.x + c[2] * p.y + c[3] * p.z + c[4];
      above = above || v >= -t;
      below = below || v < t;
    }
    return above && below;
  };
  if (!straddles(pcoef)) return false;
  if (D == 3 && !straddles(qcoef)) return false;
  bool after_start = false, before_end = false;
  for (int k = 1; k <= D + 1; ++k) {
    const double s = elevation_project(mesh.pos[mesh.nodix(cell, k)]);
    after_start = after_start || s >= -t;
    before_end = before_end || s <= eleng + t;
  }
  return after_start && before_end;
}

// The abscissa of a path node: its distance along the path, or one of its coordinates in the
// source mesh when the path follows an axis. The logarithm is taken as it is, so a logarithmic
// axis needs positive positions.
double PlotBase::plot_spot(int32_t node, bool logarithmic) const {
  double v = 0;
  switch (axistag) {
    case 0:
    case 8:
      v = pmesh->pos[node].x;
      break;
    case 1:
      v = pmesh->refpos[node].x;
      break;
    case 2:
      v = pmesh->refpos[node].y;
      break;
    case 3:
      v = pmesh->refpos[node].z;
      break;
    default:
      Exec_Error("Illegal Axis Tag");
  }
  return logarithmic ? std::log(v) : v;
}

// Widens the horizontal range to take in one path point, measured the way the axis tag asks. The
// range must start inverted, at 1e300 and -1e300, so that the first point sets both ends.
void PlotBase::boxer1(const DPoint3& p, double distance) {
  double v = 0;
  switch (axistag) {
    case 0:
      v = distance;
      break;
    case 1:
    case 8:
      v = p.x;
      break;
    case 2:
      v = p.y;
      break;
    case 3:
      v = p.z;
      break;
    default:
      Exec_Error("Illegal Axis Tag");
  }
  fitbox.x0 = std::min(fitbox.x0, v);
  fitbox.x1 = std::max(fitbox.x1, v);
}

// ---- the 1-D plot mesh of a straight path ----

void PlotBase::map_lineplot_cells(CoreMesh& mesh) {
  KX_TRACE("PlotBase::map_lineplot_cells");
  // The maps filled here tell copy_pmesh what to take into the scratch mesh, so they are sized to
  // this mesh before any cell is marked.
  size_map(nodemap, mesh.nnodes);
  size_map(cellmap, mesh.ncells);
  size_map(sidemap, mesh.nsides);
  size_map(legmap, mesh.nlegs);
  const double fuzz = mesh.domain ? mesh.domain->limits.fuzz : 0;
  // Sorted ends make the 1-D overlap test work for a path that runs backwards. Touching is enough:
  // a path from 5 to 2 selects a cell from 5 to 6.
  const double lo = std::min(epoint1.x, epoint2.x), hi = std::max(epoint1.x, epoint2.x);
  const int D = mesh.ndim;
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if ((c & 4095) == 0) interrupt_check(pdelink);
    if (!mesh.cell_live(c) || !in_list(OnRegion, mesh.cellreg[c])) continue;
    if (D == 1) {
      const double x1 = mesh.pos[mesh.nodix(c, 1)].x, x2 = mesh.pos[mesh.nodix(c, 2)].x;
      if (lo <= std::max(x1, x2) && hi >= std::min(x1, x2)) {
        cellmap.set(c);
        nodemap.set(mesh.nodix(c, 1));
        nodemap.set(mesh.nodix(c, 2));
      }
      continue;
    }
    if (!cut_cell(mesh, c, fuzz)) continue;
    cellmap.set(c);
    for (int k = 1; k <= D + 1; ++k) {
      nodemap.set(mesh.nodix(c, k));
      if (mesh.validsides && mesh.sidix(c, k) > 0) sidemap.set(mesh.sidix(c, k));
    }
    if (D == 3 && mesh.validlegs)
      for (int k = 1; k <= 6; ++k)
        if (mesh.legix(c, k) > 0) legmap.set(mesh.legix(c, k));
  }
  interrupt_check(pdelink);
}

namespace plotbase {

// Bisection of the boundary between point a (region ra, parameter va) and
// point b: the last midpoint, its parameter and cell; true when the bracket
// shrank below its tolerance.
bool bracket_1d(double& v_out, DPoint3& p_out, int32_t& cell, CoreMesh& m, Locator* loc,
                int32_t hint_a, double va, double vb, int32_t ra, DPoint3 a, int32_t hint_b,
                DPoint3 b) {
  // The cell search starts from the end that lies in the mesh; a region below 1 at a means that a
  // is outside, so b's cell is used.
  int32_t hint = ra < 1 ? hint_b : hint_a;
  const double u = length3(a, b);
  DPoint3 mid = a;
  double v = va;
  cell = 0;
  for (int k = 0; k < 10 && length3(a, b) > 1e-6 * u; ++k) {
    mid = midpoint(a, b);
    v = 0.5 * (va + vb);
    int32_t c = 0;
    if (hint > 0 && hint <= m.ncells && m.cell_live(hint)) {
      const int32_t w = m.locate_point(mid, hint, loc, 1e-6);
      c = w > 0 ? w : 0;
    } else {
      c = cell_of(m, loc, mid, 0, 1e-6);
    }
    // The hint changes only when a cell is found, so after a midpoint outside the mesh the next
    // search still starts from a known cell. The reported cell does become 0 there.
    if (c > 0) hint = c;
    cell = c;
    // Only a's region matters: a midpoint in the same region moves a, and any other, including 0
    // for outside the mesh, moves b. With parameters 0 and 8, a midpoint at 4 in a's region makes
    // a the point at 4, and the next try is at 6.
    const int32_t r = c > 0 ? m.cellreg[c] : 0;
    if (r == ra) {
      a = mid;
      va = v;
    } else {
      b = mid;
      vb = v;
    }
  }
  v_out = v;
  p_out = mid;
  return length3(a, b) <= 1e-6 * u;
}

}  // namespace plotbase

// Hands a segment of the plot mesh to the bisection: positions along the path serve as the
// parameter, reference positions as the points in space, and the cells kept in kmap as starting
// hints. The region sought is that of na.
bool PlotBase::bracket_1d_boundary(double& v, DPoint3& p, int32_t& cell, PlotMesh& P, CoreMesh& S,
                                   int32_t na, int32_t nb, Evaluator& ev) {
  return plotbase::bracket_1d(v, p, cell, S, &ev.element->locator, std::abs(P.kmap[na]), P.pos[na].x,
                              P.pos[nb].x, P.rmap[na], P.refpos[na], std::abs(P.kmap[nb]), P.refpos[nb]);
}

// Lays evenly spaced nodes along the part of the path inside S and joins them into segments, each
// naming its source cell. Segments with both ends outside the mesh are left out, so a path over a
// hole becomes separate runs. pull_boundaries_1d then corrects the nodes near boundaries.
void PlotBase::overlay_1d(PlotMesh& P, PlotMesh& S, Evaluator& ev) {
  KX_TRACE("PlotBase::overlay_1d");
  const int order = S.basis ? S.basis->Ord : 1;
  const int32_t n = order * npointx;
  if (n <= 1) return;
  Locator* loc = &ev.element->locator;
  // Gives the path end itself when it lies in the mesh. Otherwise it looks for a nearby cell,
  // drops that cell's centroid onto the path, and bisects between this foot and the end to find
  // where the path enters or leaves. The start also settles R, the region preferred in later
  // searches.
  auto locate_end = [&](const DPoint3& end, int32_t region, bool at_start, int32_t& R) {
    const int32_t c = S.finder ? S.finder->find_cell(loc, end, 0, 0, region, 1e-4) : 0;
    if (c > 0) {
      R = S.cellreg[c];
      return end;
    }
    const int32_t near = S.finder ? S.finder->find_cell(loc, end, 1, 0, region, 1e-4) : 0;
    if (near == 0) {
      R = 0;
      return end;
    }
    const int32_t k = near > 0 ? near : -near;
    DVector work;
    const DPoint3 C = S.cell_centroid(k, work);
    DPoint3 D;
    point_segment_foot3(D, C, epoint1, epoint2);
    if (at_start) R = S.cellreg[k];
    double v;
    DPoint3 m;
    int32_t cell;
    // At the start the bisection runs from the outside end, region 0, towards the foot; at the end
    // it runs from the foot's region out to the path end. Only the point found is used, not its
    // parameter or cell.
    if (at_start)
      plotbase::bracket_1d(v, m, cell, S, loc, k, 0, length3(D, epoint1), 0, epoint1, k, D);
    else
      plotbase::bracket_1d(v, m, cell, S, loc, k, length3(D, epoint1), eleng, S.cellreg[k], D, k,
                           epoint2);
    return m;
  };
  int32_t R = 0, unused = 0;
  const DPoint3 A = locate_end(epoint1, 0, true, R);
  const DPoint3 E = locate_end(epoint2, R, false, unused);
  const double N = length3(A, E);
  if (N == 0) return;
  // Set before nodes are added, because place() records a source cell and region for each of them.
  P.dokmap = 1;
  P.more_nodes(P.nnodes, n + 1);
  P.more_cells(P.ncells, n);
  // The spacing is that of a straight split into n parts: order 2 with npointx 50 over a length of
  // 5 gives 100 segments of 0.05 and 101 nodes.
  const double h = N / n;
  // Records the cell of S and the region under a node, with 0 for both outside the mesh. Outside
  // nodes do not widen the plotted range.
  auto place = [&](int32_t node) {
    const int32_t c = cell_of(S, loc, P.refpos[node], R, 0.001);
    P.kmap[node] = c;
    P.rmap[node] = c > 0 ? S.cellreg[c] : 0;
    if (c > 0) boxer1(P.refpos[node], P.pos[node].x);
    return c;
  };
  int32_t previous_node = P.new_node(DPoint3{0, 0, 0}, 0);
  P.refpos[previous_node] = A;
  int32_t previous_cell_of_node = place(previous_node);
  int32_t previous_segment = 0;
  for (int32_t k = 1; k <= n; ++k) {
    const double s = k * h;
    const int32_t node = P.new_node(DPoint3{s, 0, 0}, 0);
    P.refpos[node] = DPoint3{A.x + (s / N) * (E.x - A.x), A.y + (s / N) * (E.y - A.y),
                             A.z + (s / N) * (E.z - A.z)};
    const int32_t here = place(node);
    // One end in the mesh is enough, because the segment that crosses the mesh edge is the one
    // pull_boundaries_1d needs in order to find that edge.
    if (here > 0 || previous_cell_of_node > 0) {
      const int32_t seg = P.make_segment(previous_node, node, 1);
      // Slot 1 holds the segment after and slot 2 the one before, with 0 where a run ends.
      // set_end_flags reads the runs from these.
      P.nabor(seg, 1) = 0;
      P.nabor(seg, 2) = previous_segment;
      if (previous_segment > 0) P.nabor(previous_segment, 1) = seg;
      const DPoint3 mid = midpoint(P.refpos[previous_node], P.refpos[node]);
      const int32_t M = S.finder ? S.finder->find_cell(loc, mid, 0, 0, R, 0.001) : 0;
      const int32_t source = M != 0 ? std::abs(M) : 0;
      // refcell goes one step further back than kmap: it takes the number S keeps for its own
      // source, while kmap holds cells of S itself. Evaluation uses the first, bisection the
      // second.
      P.refcell[seg] = source > 0 ? S.refcell[source] : 0;
      P.cellreg[seg] = source > 0 ? S.cellreg[source] : 0;
      P.cellmat[seg] = source > 0 ? S.cellmat[source] : 0;
      // The midpoint's cell names the node's region only when it lies in
      // the mesh: a segment that leaves the mesh keeps its inside end's own
      // region, so the boundary between them is still found.
      if (M > 0) {
        P.kmap[node] = M;
        P.rmap[node] = S.cellreg[M];
      }
      previous_segment = seg;
    } else {
      // Forgetting the last segment over a gap keeps the next one from being linked across it.
      previous_segment = 0;
    }
    previous_node = node;
    previous_cell_of_node = here;
  }
  // Nodes outside the mesh that belong to no segment are dropped before the mesh is compressed,
  // and the attribute lists are then cut to the new counts.
  for (int32_t v = 1; v <= P.nnodes; ++v)
    if (P.nodecells[v].size() == 0) P.delete_node(v);
  P.mesh_compress(23, 0);
  P.refpos.len = std::min(P.refpos.len, P.nnodes);
  P.kmap.len = std::min(P.kmap.len, P.nnodes);
  P.rmap.len = std::min(P.rmap.len, P.nnodes);
  P.refcell.len = std::min(P.refcell.len, P.ncells);
  P.refsub.len = std::min(P.refsub.len, P.ncells);
}

// Puts a node exactly where the path passes from one region to another or out of the mesh. It
// works on segments whose ends have different regions in rmap, and it collects the nodes where
// curves may break. Split nodes may be out of order along the path, so order_pnodes has to follow.
void PlotBase::pull_boundaries_1d(PlotMesh& P, CoreMesh& S, Evaluator& ev) {
  KX_TRACE("PlotBase::pull_boundaries_1d");
  breaknodes.resize(0, 16);
  breaknodes.push(1);
  auto move_to = [&](int32_t node, double v, const DPoint3& b) {
    P.pos[node].x = v;
    P.refpos[node] = b;
    // The nonzero boundary number also marks the node as placed, so a neighbouring segment does
    // not drag it away again.
    P.nbdid[node] = 1;
    P.nodekind[node] = Edge;
    breaknodes.push_unique_nonzero(node);
  };
  int32_t last = 0;
  // Splitting adds segments, and the fixed count keeps the pass to those that were there at the
  // start.
  const int32_t cells = P.ncells;
  for (int32_t c = 1; c <= cells; ++c) {
    if (!P.cell_live(c)) continue;
    last = c;
    const int32_t na = P.nodix(c, 1), nb = P.nodix(c, 2);
    if (P.rmap[na] == P.rmap[nb]) continue;
    double v;
    DPoint3 b;
    int32_t cell;
    bracket_1d_boundary(v, b, cell, P, S, na, nb, ev);
    // An outside end is slid to the boundary, which shortens the segment. Between two regions, or
    // when the outside end was already placed, the segment is split instead. With regions 1, 0, 1
    // on three nodes, the first segment moves the middle node and the second is split where the
    // mesh begins again.
    if (P.rmap[na] == 0 && P.nbdid[na] == 0) {
      move_to(na, v, b);
    } else if (P.rmap[nb] == 0 && P.nbdid[nb] == 0) {
      move_to(nb, v, b);
    } else {
      const int32_t fresh = CoreRefine::split_cell1(P, c);
      move_to(fresh, v, b);
      // move_to does not set the source cell or region of a node, so the new one gets them here
      // from the last midpoint tried.
      P.kmap[fresh] = cell;
      P.rmap[fresh] = cell > 0 ? S.cellreg[cell] : 0;
    }
  }
  if (last > 0) breaknodes.push(P.nodix(last, 2));
}

// Renumbers the nodes by position along the path, so that the curves can be drawn in plain node
// order. Positions 0, 2, 1 turn node 3 into 2 and node 2 into 3. Without attributes only the
// positions are permuted, which suits a mesh whose nodes carry no flags or boundary marks yet.
int PlotBase::order_pnodes(PlotMesh& P, bool attributes) {
  KX_TRACE("PlotBase::order_pnodes");
  const int32_t n = P.nnodes;
  if (n == 0) return 0;
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return P.pos[a].x < P.pos[b].x; });
  std::vector<int32_t> renumber(static_cast<size_t>(n) + 1);
  // order lists old numbers by new place; renumber is its inverse, giving the new number of an old
  // node. The first moves the node data, the second corrects references to nodes.
  for (int32_t i = 0; i < n; ++i) renumber[static_cast<size_t>(order[static_cast<size_t>(i)])] = i + 1;
  DPoint3Vector dpos{"dpos"}, dref{"dref"};
  BVector dflags{"dflags"}, dkind{"dkind"};
  LVector dbdid{"dbdid"}, dkmap{"dkmap"}, drmap{"drmap"};
  // The data is copied first because the permutation writes over entries that later nodes still
  // have to be read from.
  dpos.assign(P.pos);
  dref.assign(P.refpos);
  if (attributes) {
    dflags.assign(P.nodeflags);
    dkind.assign(P.nodekind);
    dbdid.assign(P.nbdid);
    if (P.dokmap) {
      dkmap.assign(P.kmap);
      drmap.assign(P.rmap);
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t old = order[static_cast<size_t>(i - 1)];
    P.pos[i] = dpos[old];
    P.refpos[i] = dref[old];
    if (attributes) {
      P.nodeflags[i] = dflags[old];
      P.nodekind[i] = dkind[old];
      P.nbdid[i] = dbdid[old];
      if (P.dokmap) {
        P.kmap[i] = dkmap[old];
        P.rmap[i] = drmap[old];
      }
    }
  }
  // The lists of cells at each node are emptied and rebuilt while the segments are renumbered;
  // otherwise they would still go by the old numbers.
  for (int32_t v = 1; v <= n; ++v) P.nodecells[v].len = 0;
  for (int32_t c = 1; c <= P.ncells; ++c) {
    if (!P.cell_live(c)) continue;
    for (int k = 1; k <= 2; ++k) {
      const int32_t v = renumber[static_cast<size_t>(P.nodix(c, k))];
      P.nodix(c, k) = v;
      P.new_nodecell(v, c);
    }
  }
  // Break nodes were recorded under the old numbers and must follow the renumbering too.
  for (int32_t i = 1; i <= breaknodes.size(); ++i)
    if (breaknodes[i] >= 1 && breaknodes[i] <= n) breaknodes[i] = renumber[static_cast<size_t>(breaknodes[i])];
  return 0;
}

namespace {

// 1 inside a run of segments, 2 at its first node, 3 at its last.
void set_end_flags(PlotMesh& P) {
  P.endflags.resize(P.nnodes, P.nnodes);
  P.endflags.fill(1);
  for (int32_t c = 1; c <= P.ncells; ++c) {
    if (!P.cell_live(c)) continue;
    // A missing neighbour marks the end of a run: three linked segments over nodes 1 to 4 give the
    // flags 2, 1, 1, 3.
    if (P.nabor(c, 2) == 0) P.endflags[P.nodix(c, 1)] = 2;
    if (P.nabor(c, 1) == 0) P.endflags[P.nodix(c, 2)] = 3;
  }
}

}  // namespace

namespace {

// The evaluator lent to a scratch mesh goes back to the mesh it had on every
// way out, before the scratch mesh is freed: the plots and reports after
// this one read the evaluator's mesh.
class LentEvaluator {
 public:
  // The earlier mesh is read before the scratch mesh is bound, since binding replaces it. An
  // evaluator without an element has none to restore.
  LentEvaluator(Evaluator& ev, CoreMesh* scratch)
      : ev_(ev), before_(ev.element ? ev.element->mesh : nullptr) {
    ev_.bind_mesh(scratch);
  }
  ~LentEvaluator() {
    if (before_ != nullptr)
      ev_.bind_mesh(before_);
    else if (ev_.element != nullptr)
      ev_.element->mesh = nullptr;
  }
  LentEvaluator(const LentEvaluator&) = delete;
  LentEvaluator& operator=(const LentEvaluator&) = delete;

 private:
  Evaluator& ev_;
  CoreMesh* before_;
};

}  // namespace

void PlotBase::skewer_cells_overlay(CoreMesh& mesh, Evaluator& ev) {
  KX_TRACE("PlotBase::skewer_cells_overlay");
  map_lineplot_cells(mesh);
  // The copy holds only the cells just marked, so the searches along the path run over a small
  // mesh rather than the whole problem.
  std::unique_ptr<PlotMesh> S(copy_pmesh(mesh, false));
  delete pmesh;
  if (S->nnodes == 0) {
    // With nothing marked, the empty copy becomes the plot mesh, and validate_1d_plotmesh then
    // finds too few nodes and reports the plot as not valid.
    pmesh = S.release();
    return;
  }
  pmesh = nullptr;
  if (S->finder) S->finder->build_finder(S.get(), "Skewer_Cells_Overlay");
  // Declared after S so that it is destroyed first: the evaluator is back on its own mesh while
  // the scratch mesh still exists, even when an exception leaves this function.
  const LentEvaluator lent(ev, S.get());
  pmesh = new PlotMesh(problem_of(pdelink), 1, this);
  pmesh->source_dim = mesh.ndim;
  // The order is fixed: segments first, then boundary nodes, which may add to them, then the sort,
  // and the end flags last because they are stored by final node number.
  overlay_1d(*pmesh, *S, ev);
  pull_boundaries_1d(*pmesh, *S, ev);
  order_pnodes(*pmesh, true);
  set_end_flags(*pmesh);
}

// Uses a 1-D mesh as its own plot mesh, one segment per live cell, without sampling the path.
void PlotBase::plotgrid_1d(CoreMesh& mesh) {
  KX_TRACE("PlotBase::plotgrid_1d");
  delete pmesh;
  pmesh = new PlotMesh(problem_of(pdelink), 1, this);
  PlotMesh& P = *pmesh;
  P.source_dim = 1;
  P.more_nodes(0, mesh.nnodes);
  P.more_cells(0, mesh.ncells);
  // Every node is copied, live or not, so that the new numbers match the mesh's; the segments
  // below refer to nodes by the mesh's numbers.
  for (int32_t n = 1; n <= mesh.nnodes; ++n) {
    const int32_t k = P.new_node(mesh.pos[n], 0);
    P.refpos[k] = mesh.pos[n];
  }
  for (int32_t c = 1; c <= mesh.ncells; ++c) {
    if (!mesh.cell_live(c)) continue;
    const int32_t k = P.make_segment(mesh.nodix(c, 1), mesh.nodix(c, 2), mesh.cellreg[c]);
    P.nabor(k, 1) = mesh.nabor(c, 1);
    P.nabor(k, 2) = mesh.nabor(c, 2);
    P.refcell[k] = c;
  }
  order_pnodes(P, false);
  set_end_flags(P);
}

// ---- boundary paths ----

int32_t PlotBase::map_loop_cells(CoreMesh& mesh) {
  KX_TRACE("PlotBase::map_loop_cells");
  size_map(cellmap, mesh.ncells);
  size_map(nodemap, mesh.nnodes);
  size_map(sidemap, mesh.nsides);
  size_map(legmap, mesh.nlegs);
  Domain* dom = mesh.domain;
  const int32_t loop = path_loop(*this, mesh);
  if (dom == nullptr || loop < 1 || loop > dom->loops.count || dom->loops[loop] == nullptr)
    Exec_Error("Boundary path plot without its path");
  const LVector& path = dom->loops[loop]->edges;
  // Edge numbers on a path carry a sign for the direction of travel, so the sign is removed for
  // the lookup.
  auto edge = [&](int32_t e) { return dom->edges[std::abs(e)]; };
  rightnormal = 1;
  if (path.size() >= 1) {
    // Where the first edge has no region on one side, the normal is turned towards that side, out
    // of the domain. For an edge travelled forwards with nothing on its left, rightnormal becomes
    // 0 and the normal points left; travelled backwards, the same edge gives 1.
    const int32_t s = path[1];
    if (edge(s)->left == 0) rightnormal = s < 0 ? 1 : 0;
    if (edge(s)->right == 0) rightnormal = s > 0 ? 1 : 0;
  }
  loopedges.resize(0, path.size());
  for (int32_t i = 1; i <= path.size(); ++i) {
    const int32_t s = path[i];
    if (OnRegion.size() == 0 || mesh.ndim == 1) {
      loopedges.push(s);
    } else if (mesh.ndim == 3) {
      const LVector& regions = edge(s)->regions;
      for (int32_t r = 1; r <= regions.size(); ++r)
        if (regions[r] > 0 && in_list(OnRegion, regions[r])) loopedges.push(s);
    } else if (in_list(OnRegion, edge(s)->left) && edge(s)->left != 0) {
      loopedges.push(s);
      // The selected region lies to the left of the edge, which is the right of travel when the
      // edge is run backwards. The normal is turned to the left so that it points away from that
      // region; the branch below is its mirror image.
      if (s < 0) rightnormal = 0;
    } else if (edge(s)->right != 0 && in_list(OnRegion, edge(s)->right)) {
      loopedges.push(s);
      if (s > 0) rightnormal = 0;
    }
  }
  // The length is summed while cells are marked, here or in map_loop_cells3, and trace_loop
  // divides it into steps, so it must start from zero.
  eleng = 0;
  int32_t marked = 0;
  if (mesh.ndim == 3) marked = map_loop_cells3(*this, mesh);
  for (int32_t c = 1; mesh.ndim < 3 && c <= mesh.ncells; ++c) {
    if ((c & 4095) == 0) interrupt_check(pdelink);
    if (!mesh.cell_live(c) || !in_list(OnRegion, mesh.cellreg[c])) continue;
    if (mesh.ndim == 1) {
      cellmap.set(c);
      nodemap.set(mesh.nodix(c, 1));
      nodemap.set(mesh.nodix(c, 2));
      eleng += length3(mesh.pos[mesh.nodix(c, 1)], mesh.pos[mesh.nodix(c, 2)]);
      ++marked;
      continue;
    }
    bool taken = false;
    for (int k = 1; k <= 3; ++k) {
      if (!mesh.validsides || mesh.sidix(c, k) <= 0) continue;
      const int32_t e = mesh.cell_side_bdid(c, k);
      if (e < 1 || e > dom->edges.count || edge(e)->loops.find(onloop) == 0) continue;
      const int32_t a = mesh.nodix(c, kTriSide[k][0]), b = mesh.nodix(c, kTriSide[k][1]);
      const class Edge& E = *edge(e);
      const bool one_region = E.regions.size() == 1 && E.regions[1] == mesh.cellreg[c];
      // With no region chosen, an edge between regions can be reached from both sides. A side is
      // taken only when it runs the way the path does. For an edge from (0,0) to (1,0), a side
      // from x = 0.4 to 0.2 gives d = -0.2 and counts only if the path travels the edge backwards.
      if (OnRegion.size() == 0 && !one_region) {
        const double* p1 = dom->joints[E.joint1]->pos;
        const double* p2 = dom->joints[E.joint2]->pos;
        const double d = (mesh.pos[b].x - mesh.pos[a].x) * (p2[0] - p1[0]) +
                         (mesh.pos[b].y - mesh.pos[a].y) * (p2[1] - p1[1]);
        const bool forward = loopedges.find(e) != 0, backward = loopedges.find(-e) != 0;
        if (!((forward && d > 0) || (backward && d < 0))) continue;
      }
      taken = true;
      eleng += length3(mesh.pos[a], mesh.pos[b]);
    }
    if (!taken) continue;
    cellmap.set(c);
    for (int k = 1; k <= 3; ++k) {
      nodemap.set(mesh.nodix(c, k));
      if (mesh.validsides && mesh.sidix(c, k) > 0) sidemap.set(mesh.sidix(c, k));
    }
    ++marked;
  }
  interrupt_check(pdelink);
  if (marked == 0) {
    // The error is placed at the path's first selected edge, or at the plot's own text when the
    // region choice left no edge at all.
    const TextLoc where = loopedges.size() >= 1 ? edge(loopedges[1])->location : textloc;
    Parse_Error(where, "Plot path selects no cells!\nDid you mean to use a FEATURE?", nullptr, nullptr);
  }
  return marked;
}

// Splits the cells along the path until their legs on it are no longer than h, and discards cells
// without a leg on it. What remains is a strip that loop_mesh can walk.
void PlotBase::refine_loop(PlotMesh& T, double h) {
  KX_TRACE("PlotBase::refine_loop");
  Domain* dom = refmesh ? refmesh->domain : nullptr;
  // In 3-D the path is its image on the selected surface: the edges the
  // cells were selected by, whatever path numbers the image's edges carry.
  auto on_path = [&](int32_t a, int32_t b) {
    if (dom == nullptr) return false;
    const int32_t e = dom->shared_edge(T.nodekind[a], T.nbdid[a], T.nodekind[b], T.nbdid[b]);
    if (e < 1 || e > dom->edges.count) return false;
    if (T.ndim == 3) return loopedges.find(e) != 0 || loopedges.find(-e) != 0;
    return dom->edges[e]->loops.find(onloop) != 0;
  };
  int removed = 0;
  for (;;) {
    int split = 0;
    // Cells made in this pass lie above the fixed count and are measured in the next one; passes
    // repeat until one splits nothing.
    const int32_t cells = T.ncells;
    for (int32_t j = 1; j <= cells; ++j) {
      if ((j & 4095) == 0) interrupt_check(pdelink);
      if (!T.cell_live(j)) continue;
      double b = 0;
      if (T.ndim == 1) {
        b = length3(T.pos[T.nodix(j, 1)], T.pos[T.nodix(j, 2)]);
      } else if (T.ndim == 3) {
        for (int k = 1; k <= 6; ++k) {
          const int32_t a = T.nodix(j, kTetLeg[k][0]), c = T.nodix(j, kTetLeg[k][1]);
          if (on_path(a, c)) b = length3(T.pos[a], T.pos[c]);
        }
      } else {
        for (int k = 1; k <= 3; ++k) {
          const int32_t a = T.nodix(j, kTriSide[k][0]), c = T.nodix(j, kTriSide[k][1]);
          if (on_path(a, c)) b = length3(T.pos[a], T.pos[c]);
        }
      }
      if (b > h) {
        // 0 is a cell that could not be split: counting it would repeat
        // the pass for ever.
        if (CoreRefine::refine_cell(T, j) > 0) ++split;
      } else if (b == 0) {
        // A length of 0 means that no leg of the cell lies on the path, as for cells selected only
        // for touching it at a node.
        T.expunge(j);
        ++removed;
      }
    }
    if (split == 0) break;
  }
  if (removed > 0) {
    // Compression renumbers the cells and nodes, so the attribute lists are cut back to the new
    // counts afterwards.
    T.mesh_compress(0, 0);
    T.refcell.len = std::min(T.refcell.len, T.ncells);
    T.refsub.len = std::min(T.refsub.len, T.ncells);
    T.refpos.len = std::min(T.refpos.len, T.nnodes);
  }
}

// Walks the path edge by edge through T, from node to neighbouring node, and lays a 1-D mesh whose
// positions are the distances travelled. T must already be refined, because its nodes become the
// plot points one for one.
void PlotBase::loop_mesh(PlotMesh& T, CoreMesh& M) {
  KX_TRACE("PlotBase::loop_mesh");
  Domain* dom = M.domain;
  delete pmesh;
  PDEData* pd = problem_of(pdelink);
  pmesh = new PlotMesh(pd, 1, this);
  PlotMesh& P = *pmesh;
  P.source_dim = pd ? pd->dimensions : M.ndim;
  // Visited nodes are not taken again, which keeps the walk moving forwards along an edge.
  BitVector visited;
  size_map(visited, T.nnodes);
  marknodes.resize(0, 8);
  breaknodes.resize(0, 8);
  fitbox = DRect2{1e300, 1e300, -1e300, -1e300};
  double s = 0;
  int32_t previous_end = 0, previous_end_node = 0;
  LVector near{"near"};
  for (int32_t k = 1; k <= loopedges.size(); ++k) {
    const int32_t e = loopedges[k];
    const class Edge& E = *dom->edges[std::abs(e)];
    // A negative edge is walked from its second joint to its first.
    const int32_t A = e > 0 ? E.joint1 : E.joint2, B = e > 0 ? E.joint2 : E.joint1;
    // The first mesh node at joint A.
    DPoint3 at{dom->joints[A]->pos[0], dom->joints[A]->pos[1], dom->joints[A]->pos[2]};
    for (int32_t n = 1; n <= M.nnodes; ++n)
      if (M.node_live(n) && M.nodekind[n] == Joint && M.nbdid[n] == A) {
        at = M.pos[n];
        break;
      }
    // When an edge does not start where the last one ended, the straight distance between them is
    // added, so the two pieces stand apart on the axis instead of overlapping.
    if (k > 1 && A != previous_end && previous_end_node > 0) s += length3(T.pos[previous_end_node], at);
    int32_t o = 0;
    double best = 0;
    for (int32_t n = 1; n <= T.nnodes; ++n) {
      if (!T.node_live(n)) continue;
      const double d = length3(T.pos[n], at);
      if (o == 0 || d < best) {
        o = n;
        best = d;
      }
    }
    if (o == 0) break;
    // Each edge starts with a node of its own, even where it continues the last one. A corner then
    // has two nodes at the same distance, and each can take the tangent and normal of its own
    // edge.
    int32_t Pn = P.new_node(DPoint3{s, 0, 0}, T.nbdid[o]);
    P.refpos[Pn] = T.refpos[o];
    P.nodekind[Pn] = T.nodekind[o];
    visited.set(o);
    if (k == 1 || A != previous_end) {
      marknodes.push(Pn);
      breaknodes.push(Pn);
    }
    const int32_t first_node = o;
    int32_t previous_cell = 0;
    for (;;) {
      T.node_nabors(near, o);
      int32_t next = 0, fallback = 0;
      for (int32_t i = 1; i <= near.size(); ++i) {
        const int32_t n = near[i];
        if (visited.test(n)) continue;
        // A neighbour counts as the next step only if it lies on this edge or is its far joint;
        // this keeps the walk from cutting across a cell to another boundary.
        if ((T.nodekind[n] == Edge && T.nbdid[n] == std::abs(e)) ||
            (T.nodekind[n] == Joint && T.nbdid[n] == B)) {
          next = n;
          break;
        }
        fallback = n;
      }
      // In 1-D a cell's other node is the only way on, so its kind and boundary number need not
      // match.
      if (next == 0 && T.ndim == 1) next = fallback;
      if (next == 0) break;
      visited.set(next);
      const int32_t holder = T.common_cell(o, next);
      const int32_t cell = P.new_cell(holder > 0 ? T.cellreg[holder] : 0);
      P.cellmat[cell] = holder > 0 ? T.cellmat[holder] : 0;
      P.refcell[cell] = holder > 0 ? T.refcell[holder] : 0;
      P.nabor(cell, 1) = 0;
      P.nabor(cell, 2) = previous_cell;
      if (previous_cell > 0) P.nabor(previous_cell, 1) = cell;
      if (T.ndim == 2 && holder > 0 && P.refcell[cell] > 0 && M.validsides) {
        const int32_t src = P.refcell[cell];
        // Remembers which side of the source cell lies on the path. build_lineout_data uses it to
        // find the cell across that side.
        for (int j = 1; j <= 3; ++j)
          if (M.sidix(src, j) > 0 && M.cell_side_bdid(src, j) == std::abs(e)) P.refsub[cell] = static_cast<uint8_t>(j);
      }
      // Distance is summed node by node, so a curved edge is measured along its points and not by
      // its chord.
      s += length3(T.pos[next], T.pos[o]);
      const int32_t Q = P.new_node(DPoint3{s, 0, 0}, T.nbdid[next]);
      P.refpos[Q] = T.refpos[next];
      P.nodekind[Q] = T.nodekind[next];
      P.set_cell_nodes1(cell, Pn, Q);
      P.new_nodecell(Pn, cell);
      P.new_nodecell(Q, cell);
      boxer1(P.refpos[Q], s);
      previous_cell = cell;
      o = next;
      Pn = Q;
    }
    marknodes.push(Pn);
    breaknodes.push(Pn);
    // The starting node of the path is released after the first edge, so that a closed path can
    // come back to it: with joints 1 to 2, 2 to 3 and 3 to 1, the last edge has to end on the node
    // where the first began.
    if (k == 1) visited.clear(first_node);
    previous_end = B;
    previous_end_node = o;
  }
  P.endflags.resize(P.nnodes, P.nnodes);
  P.endflags.fill(0);
  for (int32_t c = 1; c <= P.ncells; ++c) {
    if (!P.cell_live(c)) continue;
    // Every edge is a run of its own here, since the links start afresh with each one. Nodes in no
    // segment keep the flag 0.
    if (P.nabor(c, 2) == 0) P.endflags[P.nodix(c, 1)] = 2;
    P.endflags[P.nodix(c, 2)] = P.nabor(c, 1) != 0 ? 1 : 3;
  }
}

// Builds the plot mesh of a boundary path from a scratch copy of the cells along it and returns
// its node count. If no cells were copied it returns 0 and leaves pmesh alone.
int32_t PlotBase::trace_loop(CoreMesh& mesh) {
  KX_TRACE("PlotBase::trace_loop");
  map_loop_cells(mesh);
  PlotMesh* T = copy_pmesh(mesh, false);
  if (T->nnodes == 0) {
    delete T;
    return 0;
  }
  // The scratch mesh is held by a plain pointer, so it is freed here on an exception as well as
  // after normal use.
  try {
    const double h = npointx > 0 ? eleng / npointx : eleng;
    const int q = mesh.basis ? mesh.basis->Ord : 1;
    // Cells of order q are first refined to q times the final step, then made linear, then refined
    // to the step itself. A length of 10 with npointx 50 and order 2 gives a first limit of 0.4
    // and a final one of 0.2.
    refine_loop(*T, q * h);
    T->linearize(mesh.basis ? static_cast<int>(mesh.basis->id) : 0);
    refine_loop(*T, h);
    looptrace.xresize(0, 8);
    for (int32_t i = 1; i <= T->nnodes; ++i) {
      if (T->nodekind[i] != Joint) continue;
      // Records every pair of nodes standing at the same joint; three such nodes i, j, k give the
      // pairs (i,j), (i,k) and (j,k).
      for (int32_t k = i + 1; k <= T->nnodes; ++k)
        if (T->nodekind[k] == Joint && T->nbdid[k] == T->nbdid[i]) looptrace.push(i, k);
    }
    loop_mesh(*T, mesh);
  } catch (...) {
    delete T;
    throw;
  }
  delete T;
  return pmesh ? pmesh->nnodes : 0;
}

// ---- values along a path ----

int PlotBase::build_lineout_data(CoreMesh& source, DVector2& curves, double* range,
                                 const TreeVector2& expressions, Evaluator& ev, Evaluator& ev2) {
  KX_TRACE("PlotBase::build_lineout_data");
  thread_slot = ev.thread;
  PlotMesh& P = *pmesh;
  // The range starts inverted so that the first value sets both ends. Entries 1 and 3 are the
  // least and greatest values, 4 and 5 the position of the least, 6 and 7 that of the greatest.
  range[1] = 1e37;
  range[3] = -1e37;
  const int32_t count = expressions.size();
  curves.Resize(count, count);
  for (int32_t i = 1; i <= count; ++i) {
    curves[i].resize(P.nnodes, P.nnodes);
    // Nodes that no expression reaches, such as those of segments without a source cell, keep the
    // value 0.
    curves[i].fill(0);
  }
  BitVector done;
  size_map(done, P.nnodes);
  const double N[3] = {pcoef[1], pcoef[2], pcoef[3]};
  signal_guard("PlotBase::build_lineout_data", [&] {
    for (int32_t i = 1; i <= P.ncells; ++i) {
      if (!P.cell_live(i)) continue;
      const int32_t c = P.refcell[i];
      if (c <= 0) continue;
      source.load_element(ev.element, c);
      ev.current = &ev.element->locator;
      const int k = i <= P.refsub.size() ? P.refsub[i] : 0;
      bool other = false;
      uint8_t far_side = 0;
      if (k > 0 && source.validsides && source.sidix(c, k) > 0 &&
          (source.sideflags[source.sidix(c, k)] & SIDE_JUMP) && source.nabor(c, k) < 0) {
        // A negative neighbour is the cell across a jump. It is loaded into the second evaluator,
        // and the side by which it faces back to c is looked up, so that both sides of the
        // interface can be read at one point.
        const int32_t m = -source.nabor(c, k);
        source.load_element(ev2.element, m);
        ev2.current = &ev2.element->locator;
        if (source.ndim == 2) far_side = static_cast<uint8_t>(source.nabor_slot(m, -c));
        other = true;
      }
      const DPoint3& r1 = P.refpos[P.nodix(i, 1)];
      const DPoint3& r2 = P.refpos[P.nodix(i, 2)];
      DPoint3 t{r2.x - r1.x, r2.y - r1.y, r2.z - r1.z};
      const double tl = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
      // A segment of zero length keeps a zero tangent instead of dividing by zero.
      if (tl > 0) t = DPoint3{t.x / tl, t.y / tl, t.z / tl};
      for (int j = 1; j <= 2; ++j) {
        const int32_t n = P.nodix(i, j);
        // Each node is evaluated once, in the first segment that holds it, so at a region boundary
        // within a run the value comes from that segment's cell.
        if (done.test(n)) continue;
        Locator& l = *ev.current;
        l.localize(P.refpos[n]);
        if (source.ndim == 2) l.side = static_cast<uint8_t>(k);
        if (other) {
          // The same point in the cell across, for JUMP.
          ev2.current->localize(P.refpos[n]);
          ev2.current->side = far_side;
          ev.link_point_partner(ev2);
        }
        l.set_tangent(t);
        // A straight path uses the normal of its own plane, the same at every node. A boundary
        // path turns the tangent to the side map_loop_cells chose: the tangent (1, 0) gives (0,
        // -1) with rightnormal and (0, 1) without.
        if (fromto) {
          l.set_normal_xyz(N[0], N[1], N[2]);
        } else {
          DPoint3 nv = rightnormal ? DPoint3{t.y, -t.x, 0} : DPoint3{-t.y, t.x, 0};
          // Dropping the z part of a 3-D tangent shortens the vector, so it is scaled to unit
          // length again.
          const double nl = std::sqrt(nv.x * nv.x + nv.y * nv.y);
          if (nl > 0) nv = DPoint3{nv.x / nl, nv.y / nl, 0};
          l.set_normal(nv);
        }
        l.normal_valid = 1;
        const int32_t region = ev.element->REGION;
        for (int32_t e = 1; e <= count; ++e) {
          const TreeVector& list = expressions[e];
          // An expression may have a separate tree for each region; a region without one uses the
          // first tree. With neither, the node's value stays 0.
          const Tree* tree = region >= 1 && region <= list.size() && list[region] ? list[region]
                             : list.size() >= 1                                  ? list[1]
                                                                                 : nullptr;
          if (tree == nullptr) continue;
          double v = 0;
          try {
            v = ev.eval_root(tree);
          } catch (const RTException& x) {
            const Tree* at = ev.current_node;
            // Without a current node there is no place in the script to point to, so the exception
            // goes on unchanged. Otherwise the failing tree is printed and the error is raised
            // again at its position.
            if (at == nullptr) throw;
            const char* text = x.message() ? x.message() : "";
            ThreadContext* tc = current_thread_context(ev.thread);
            if (tc) {
              std::snprintf(tc->message_buffer, sizeof tc->message_buffer,
                            "build_lineout_data: %s\nEVALUATING", text);
              FILE* f = tc->debug_file ? tc->debug_file : stderr;
              print_tree(at, f, tc->message_buffer);
              if (ev.context) print_tree(ev.context, f, "IN CONTEXT");
            }
            const std::string kept = text;
            Parse_Error_at_tree(at, kept.c_str(), nullptr, nullptr);
          }
          curves[e][n] = v;
          if (v > range[3]) {
            range[3] = v;
            range[6] = P.pos[n].x;
            range[7] = P.pos[n].y;
          }
          if (v < range[1]) {
            range[1] = v;
            range[4] = P.pos[n].x;
            range[5] = P.pos[n].y;
          }
        }
        if ((n & 4095) == 0) interrupt_check(pdelink);
        done.set(n);
      }
      // The side is cleared so that later evaluation with this locator is not taken to be on a
      // boundary side.
      ev.current->side = 0;
    }
  });
  return 1;
}

// Plots node number against the expression's value: the value replaces the node's x position and
// the ordinate is the node's index. The mesh must give each live segment a source cell, as
// plotgrid_1d does.
int PlotBase::build_meshplot1(CoreMesh& source, DVector& ordinates, double* range,
                              const TreeVector& expression, Evaluator& ev) {
  KX_TRACE("PlotBase::build_meshplot1");
  thread_slot = ev.thread;
  PlotMesh& P = *pmesh;
  range[1] = 1e37;
  range[3] = -1e37;
  BitVector done;
  size_map(done, P.nnodes);
  ordinates.resize(P.nnodes, P.nnodes);
  double lo = 1e300, hi = -1e300;
  for (int32_t i = 1; i <= P.ncells; ++i) {
    if (!P.cell_live(i)) continue;
    source.load_element(ev.element, P.refcell[i]);
    ev.current = &ev.element->locator;
    for (int j = 1; j <= 2; ++j) {
      const int32_t n = P.nodix(i, j);
      if (done.test(n)) continue;
      ev.current->localize(P.refpos[n]);
      const int32_t region = ev.element->REGION;
      const Tree* tree = region >= 1 && region <= expression.size() && expression[region]
                             ? expression[region]
                             : expression[1];
      P.pos[n].x = ev.eval_root(tree);
      lo = std::min(lo, P.pos[n].x);
      hi = std::max(hi, P.pos[n].x);
      done.set(n);
    }
  }
  for (int32_t j = 1; j <= P.nnodes; ++j) ordinates[j] = j;
  // The horizontal range always takes in 0 and the node count. Eleven nodes with values from 0.5
  // to 3 give a range from 0 to 11.
  range[0] = range[1] = std::min(0.0, lo);
  range[2] = range[3] = std::max(hi, static_cast<double>(P.nnodes));
  return 0;
}

// ---- validation and drawing ----

bool PlotBase::validate_1d_plotmesh(CompMesh& mesh, Evaluator& ev) {
  KX_TRACE_THREAD("PlotBase::validate_1d_plotmesh", ev.thread);
  thread_slot = ev.thread;
  // A mesh that is still valid is used again as it stands; to force a rebuild, pvalid must be
  // cleared first.
  if (pvalid) return true;
  delete pmesh;
  // The pointer is cleared at once because trace_loop can return without making a mesh, and the
  // check on pmesh below must then see none.
  pmesh = nullptr;
  fitbox = DRect2{1e300, 1e300, -1e300, -1e300};
  PDEData* pd = mesh.owner;
  if (pd != nullptr) pdelink = pd->handle;
  const int dim = pd ? pd->dimensions : mesh.ndim;
  auto span_of_mesh = [&](double& lo, double& hi) {
    lo = 1e300;
    hi = -1e300;
    for (int32_t n = 1; n <= mesh.nnodes; ++n) {
      lo = std::min(lo, mesh.pos[n].x);
      hi = std::max(hi, mesh.pos[n].x);
    }
  };
  auto one_d_boxes = [&]() {
    eleng = std::fabs(epoint2.x - epoint1.x);
    fitbox = DRect2{epoint1.x, 0, epoint2.x, 0};
    zoombox = DRect3{epoint1.x, 0, 0, epoint2.x, 0, 0};
    axistag = 1;
  };
  if (fromto) {
    fromtopoints(fromtree, totree, textloc, ev);
    if (dim == 1) {
      double lo, hi;
      span_of_mesh(lo, hi);
      // The ends are drawn in to the mesh, so FROM -1 TO 12 on a mesh from 0 to 10 becomes 0 to
      // 10. The length set by fromtopoints is out of date after this, and one_d_boxes works it out
      // again.
      epoint1.x = std::max(epoint1.x, lo);
      epoint2.x = std::min(epoint2.x, hi);
      one_d_boxes();
    }
  } else if (dim == 1) {
    edir = DPoint3{1, 0, 0};
    double lo, hi;
    span_of_mesh(lo, hi);
    epoint1 = DPoint3{lo, 0, 0};
    epoint2 = DPoint3{hi, 0, 0};
    one_d_boxes();
  }
  refmesh = &mesh;
  // A boundary path takes precedence over the grid form, and a path with neither is sampled by
  // skewer_cells_overlay.
  if (onloop)
    trace_loop(mesh);
  else if (gridform)
    plotgrid_1d(mesh);
  else
    skewer_cells_overlay(mesh, ev);
  // A line needs at least two nodes; with fewer the plot is not valid and the caller gets false.
  pvalid = pmesh != nullptr && pmesh->nnodes > 1 ? 1 : 0;
  if (!pvalid) return false;
  if (pd && pd->metric && pd->metric->family == 2) off_axis1();
  // The label follows the abscissa: a coordinate's name for tags 1 to 3, otherwise distance. Tag 8
  // keeps the label it has.
  if (axistag >= 1 && axistag <= 3) {
    if (pd && axistag <= pd->coordinate_names.length()) axlabel.assign(pd->coordinate_names[axistag]);
  } else if (axistag != 8) {
    axlabel.assign_cstr("Distance");
  }
  progress_step();
  return true;
}

// Raises one reference coordinate of each node to at least the domain's fuzz, so values are read
// slightly off the axis; negative values are lifted as well. Plot positions do not change. Without
// a domain the limit is 0.
void PlotBase::off_axis1() {
  if (pmesh == nullptr) return;
  PDEData* pd = problem_of(pdelink);
  const int code = pd && pd->metric ? pd->metric->system : 0;
  const double eps = refmesh && refmesh->domain ? refmesh->domain->limits.fuzz : 0;
  for (int32_t n = 1; n <= pmesh->nnodes; ++n) {
    if (code == 5) pmesh->refpos[n].y = std::max(pmesh->refpos[n].y, eps);
    if (code == 6) pmesh->refpos[n].x = std::max(pmesh->refpos[n].x, eps);
  }
}

// Draws every curve over the path nodes, broken at run ends and masked nodes, and then puts a mark
// under each path joint. order_pnodes or loop_mesh must have left the nodes in path order.
void PlotBase::show_lineout(Drawing& d, DVector2& curves, const BVector& mask, bool no_label,
                            double floor, double mark_height) {
  PlotMesh& P = *pmesh;
  abscissae.resize(P.nnodes, P.nnodes);
  for (int32_t i = 1; i <= P.nnodes; ++i) abscissae[i] = plot_spot(i, false);
  d.clip(DRect2{d.xmin, d.ymin, d.xmax, d.ymax});
  const int32_t count = curves.size();
  BVector pieces;
  pieces.resize(P.nnodes, P.nnodes);
  for (int32_t n = 1; n <= P.nnodes; ++n) {
    const bool shown = n > mask.size() || mask[n] != 0;
    const int flag = n <= P.endflags.size() ? P.endflags[n] : 1;
    // A hidden node is 0 and the last node of a run is 3, which keeps runs from being joined by a
    // line; everything else is 1. Nodes beyond the end of the mask are shown, and nodes without an
    // end flag count as inner ones.
    pieces[n] = static_cast<uint8_t>(!shown ? 0 : flag == 3 ? 3 : 1);
  }
  DPoint2Vector labels;
  for (int32_t i = 1; i <= count; ++i) {
    const int colour = PlotStyle::level_color(d.style, i, count);
    d.set_pen_color(colour);
    d.set_text_color(colour, 1);
    char label[2] = {static_cast<char>(alnum_label_char(i)), 0};
    if (no_label) label[0] = 0;
    DVector& values = curves[i];
    if (d.log_y)
      for (int32_t n = 1; n <= values.size(); ++n) values[n] = std::max(values[n], floor);
    d.curve_masked(abscissae, values, labels, label, pieces);
  }
  d.unclip();
  d.set_text_color(Palette::kBlack, 0);
  for (int32_t i = 1; i <= marknodes.size(); ++i) {
    // The marks are placed in the axis's own scale, so on a logarithmic axis their position is the
    // logarithm, while the curve's abscissae above are passed as plain values.
    const double x = plot_spot(marknodes[i], d.log_x != 0);
    d.text_xy("^", x, mark_height);
  }
}
