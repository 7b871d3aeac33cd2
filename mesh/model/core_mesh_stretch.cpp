// Stretching and surface relaxation of node positions, the relaxation
// selector, and the spacing distribution along a length.
#include <algorithm>
#include <cmath>

#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "geometry/domain.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/core_mesh.h"
#include "expr/tree_vector.h"
#include "numerics/rantable.h"

namespace {

DPoint3 add(const DPoint3& u, const DPoint3& v) {
  return {u.x + v.x, u.y + v.y, u.z + v.z};
}
DPoint3 sub(const DPoint3& u, const DPoint3& v) {
  return {u.x - v.x, u.y - v.y, u.z - v.z};
}
DPoint3 mul(double s, const DPoint3& u) {
  return {s * u.x, s * u.y, s * u.z};
}
double dot(const DPoint3& u, const DPoint3& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z;
}
DPoint3 cross(const DPoint3& u, const DPoint3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// Upper bound on passes for both stretch_mesh and relax_mesh, and so also on the count they
// return.
constexpr int kStretchIterations = 40;
constexpr int kStretch3Iterations = 101;
// A stretch move may not crush a cell: it may not take more than half of
// a cell's volume at once, nor leave a shrinking cell under this share of
// the regular tetrahedron (of edge 1, kRegularTetVolume) on its mean leg.
// Without them the stretch of a stalled front pulled nodes onto a short
// wall and left cells of rounding-size volume.
constexpr double kRegularTetVolume = 0.11785;
// On a mean leg of 1 the floor is 0.07 * 0.11785, about 0.00825; it grows with the cube of the
// leg.
constexpr double kStretch3LeastShare = 0.07;
constexpr double kStretch3LeastKept = 0.5;
// The apex iteration of ortho2 converges in a few steps; this only bounds
// a surface that never lets it settle.
constexpr int kApexSteps = 100;

// Tables are indexed from 1 by region. A null table or a region outside it gives null, which
// callers take as no surface, so region 0 is a valid argument.
const Tree* entry(CoreMesh::SurfaceTable table, int32_t r) {
  return table && r >= 1 && r <= table->size() ? (*table)[r] : nullptr;
}

bool flat(CoreMesh::SurfaceTable table) {
  return table == nullptr || table->size() == 0;
}

// Moves p onto region r's surface when the mesh has surfaces.
void push(DPoint3& p, int32_t r, CoreMesh::SurfaceTable surfaces, CoreMesh::SurfaceTable gradients,
          Evaluator* ev, double spacing) {
  // Without surfaces, an evaluator or an entry for the region, p stays where it is, so callers can
  // push unconditionally.
  if (flat(surfaces) || ev == nullptr) return;
  const Tree* f = entry(surfaces, r);
  if (f == nullptr) return;
  Domain::push_to_surface(p, f, entry(gradients, r), *ev, spacing);
}

}  // namespace

// Returns the pass count of the chosen method, or 0 when none ran. The excluded regions reach only
// type 1; the other types work on the mesh without them.
int CoreMesh::relax_select(int type, const DVector* scale, SurfaceTable surfaces,
                           SurfaceTable gradients, double tolerance, Evaluator* ev,
                           const LVector& excluded) {
  switch (type) {
    case 1:
      return stretch_mesh(scale, surfaces, gradients, ev, excluded, tolerance);
    case 2: {
      // relax_mesh takes the evaluator by reference, so a null one has to be stopped here.
      if (ev == nullptr) return 0;
      RANTABLE random;
      // The fixed seed restarts the random sequence on each call, so the same mesh relaxes the
      // same way each time.
      random.seed(1);
      return relax_mesh(scale, surfaces, gradients, *ev, random, tolerance);
    }
    case 3:
      return relax2(0, scale, tolerance);
    default:
      return 0;
  }
}

// Each pass sums, for every corner, the centroids of its cells weighted by squared distance, then
// moves the free nodes halfway to the weighted mean. All pulls are gathered before any node moves,
// so the cell order does not favour some nodes with newer positions.
int CoreMesh::stretch_mesh(const DVector* scale, SurfaceTable surfaces, SurfaceTable gradients,
                           Evaluator* ev, const LVector& excluded, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::stretch_mesh", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  // A scale vector shorter than the node count is ignored as a whole, because reading it by node
  // index would run past its end.
  const bool scaled_nodes = scale && scale->size() >= nnodes;
  BVector skipcell{"skipcell"};
  skipcell.resize(ncells, ncells);
  // Excluded cells add no pull. A node whose cells are all excluded keeps a zero weight and stays
  // put, while one on the border still follows its remaining cells.
  if (excluded.size() > 0)
    for (int32_t c = 1; c <= ncells; ++c)
      if (cell_live(c) && excluded.find(cellreg[c]) > 0) skipcell[c] = 1;
  DPoint3Vector xyz{"xyz"};
  DVector wr{"wr"};
  xyz.resize(nnodes, nnodes);
  wr.resize(nnodes, nnodes);
  int iteration = 0;
  while (iteration < kStretchIterations) {
    ++iteration;
    for (int32_t i = 1; i <= nnodes; ++i) {
      xyz[i] = DPoint3{0, 0, 0};
      wr[i] = 0;
    }
    double W = 0;
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!cell_live(c) || skipcell[c]) continue;
      const int32_t v[3] = {nodix(c, 1), nodix(c, 2), nodix(c, 3)};
      DPoint3 g = mul(1.0 / 3, add(add(pos[v[0]], pos[v[1]]), pos[v[2]]));
      if (!flat(surfaces)) {
        double s = 1;
        if (scaled_nodes) s = std::min({(*scale)[v[0]], (*scale)[v[1]], (*scale)[v[2]]});
        push(g, cellreg[c], surfaces, gradients, ev, s);
      }
      for (int32_t n : v) {
        const DPoint3 d = sub(pos[n], g);
        // The weight is the squared distance, so far centroids pull harder: at distances 2 and 1
        // the weights are 4 and 1, and the target lies four fifths of the way towards the far one.
        const double w = dot(d, d);
        xyz[n] = add(xyz[n], mul(w, g));
        wr[n] += w;
        W += w;
      }
    }
    const double G = ncells > 0 ? W / ncells : 0;
    double sum = 0;
    int32_t moved = 0;
    for (int32_t i = 1; i <= nnodes; ++i) {
      // The test on wr also guards the division below.
      if (!node_live(i) || nodekind[i] != Interior || (nodeflags[i] & NODE_FROZEN) || wr[i] <= 0)
        continue;
      const double s = scaled_nodes ? (*scale)[i] : 1.0;
      // The node's first cell decides which surface it is held to; a node without cells gets
      // region 0 and is not pushed.
      const int32_t r = nodecells[i].size() > 0 ? cellreg[nodecells[i][1]] : 0;
      DPoint3 q = mul(1 / wr[i], xyz[i]);
      push(q, r, surfaces, gradients, ev, s);
      const DPoint3 d = sub(q, pos[i]);
      // The full distance to the target is measured, not the half step taken. Dividing by the
      // node's scale makes it relative to the wanted size.
      sum += scaled_nodes ? dot(d, d) / (s * s) : dot(d, d);
      ++moved;
      pos[i] = add(pos[i], mul(0.5, d));
      // The midpoint between two points of a curved surface lies off that surface, so the node
      // must be pushed back after the half step.
      push(pos[i], r, surfaces, gradients, ev, s);
    }
    double measure = moved > 0 ? std::sqrt(sum / moved) : 0.0;
    // Without scales the root mean square move is divided by a typical centroid distance, so the
    // tolerance stays independent of the model's units.
    if (!scaled_nodes && G > 0) measure /= std::sqrt(G);
    if (measure <= tolerance) break;
  }
  ++changestamp;
  if (timing)
    std::fprintf(debug(), "Stretch_Mesh ms=%d\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return iteration;
}

// Adds to acc the weighted apex of a triangle on the edge from a to b and returns the weight,
// which the caller must sum to divide by later. The apex lies on the side of n cross (b - a): with
// n along z and the edge along +x, that is +y. An edge of zero length adds nothing and returns 0.
double CoreMesh::ortho2(DPoint3& acc, const DPoint3& a, const DPoint3& b, const Tree* surface,
                        const Tree* gradient, double s, Evaluator& ev, RANTABLE& random) {
  KX_TRACE_THREAD("CoreMesh::ortho2", thread_slot);
  DPoint3 m = mul(0.5, add(a, b));
  if (surface) Domain::push_to_surface(m, surface, gradient, ev, s);
  DPoint3 n{0, 0, 1};
  if (gradient && !DomainEvaluation::vector_at(ev, gradient, m, n)) n = DPoint3{0, 0, 1};
  const DPoint3 e = sub(b, a);
  double L = std::sqrt(dot(e, e));
  if (L == 0) return 0;
  const DPoint3 d = cross(n, e);
  double t, weight;
  if (s > 0) {
    // With a unit normal square to the edge, d is as long as the edge, so the first height is 0.55
    // * s whatever the edge length.
    t = 0.55 * s / L;
    weight = 1 / s;
  } else {
    t = 0.866025 / L;
    weight = 1;
  }
  DPoint3 q = m;
  for (int step = 0; step < kApexSteps; ++step) {
    q = add(m, mul(t, d));
    if (surface) Domain::push_to_surface(q, surface, gradient, ev, s);
    const double f = 0.4 + 0.2 * random.next();
    const DPoint3 h = sub(q, m);
    // X averages the present height and the last L. The random share f alters the path but not the
    // end point, since X equals L for any f once height and L agree.
    const double X = (1 - f) * std::sqrt(dot(h, h)) + f * L;
    if (!(X > 0)) break;
    // This keeps t * L constant, so on a flat surface the height settles at the square root of
    // 0.55 * s * edge. With s and the edge both 1 and f at 0.5, X runs 0.775, 0.742, 0.7416 and
    // the loop stops at a change under one percent.
    t = t * L / X;
    if (0.01 * X > std::fabs(L - X)) break;
    L = X;
  }
  acc = add(acc, mul(weight, q));
  return weight;
}

// Pulls each interior node towards the mean of the apexes that ortho2 builds on the opposite edges
// of its cells, again from positions that stay fixed while the pulls are summed.
int CoreMesh::relax_mesh(const DVector* scale, SurfaceTable surfaces, SurfaceTable gradients,
                         Evaluator& ev, RANTABLE& random, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::relax_mesh", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  const bool scaled_nodes = scale && scale->size() >= nnodes;
  DPoint3Vector xyz{"xyz"};
  DVector wr{"wr"};
  xyz.resize(nnodes, nnodes);
  wr.resize(nnodes, nnodes);
  // The box starts inverted so that the first node sets all its sides. It is not reset between
  // passes and so covers every position the moved nodes have started a pass from.
  double box[6] = {1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
  double s = 1;
  int iteration = 0;
  while (iteration < kStretchIterations) {
    ++iteration;
    for (int32_t i = 1; i <= nnodes; ++i) {
      xyz[i] = DPoint3{0, 0, 0};
      wr[i] = 0;
    }
    for (int32_t c = 1; c <= ncells; ++c) {
      if (!cell_live(c)) continue;
      const int32_t v[4] = {0, nodix(c, 1), nodix(c, 2), nodix(c, 3)};
      if (scaled_nodes) s = ((*scale)[v[1]] + (*scale)[v[2]] + (*scale)[v[3]]) / 3;
      const Tree* f = entry(surfaces, cellreg[c]);
      const Tree* g = entry(gradients, cellreg[c]);
      for (int k = 1; k <= 3; ++k) {
        if (nodekind[v[k]] != Interior) continue;
        // The order of a and b matters: swapping them would make ortho2 put the apex on the other
        // side of the edge.
        const int32_t a = v[kTriRotation[k][2]], b = v[kTriRotation[k][3]];
        wr[v[k]] += ortho2(xyz[v[k]], pos[a], pos[b], f, g, s, ev, random);
      }
    }
    double sum = 0;
    for (int32_t i = 1; i <= nnodes; ++i) {
      if (!node_live(i) || nodekind[i] != Interior || wr[i] <= 0) continue;
      const DPoint3 old = pos[i];
      box[0] = std::min(box[0], old.x);
      box[1] = std::max(box[1], old.x);
      box[2] = std::min(box[2], old.y);
      box[3] = std::max(box[3], old.y);
      box[4] = std::min(box[4], old.z);
      box[5] = std::max(box[5], old.z);
      const DPoint3 q = mul(1 / wr[i], xyz[i]);
      pos[i] = add(old, mul(0.5, sub(q, old)));
      const int32_t r = nodecells[i].size() > 0 ? cellreg[nodecells[i][1]] : 0;
      push(pos[i], r, surfaces, gradients, &ev, scaled_nodes ? (*scale)[i] : 1.0);
      const DPoint3 d = sub(q, old);
      sum += dot(d, d);
    }
    const double g = std::sqrt(sum);
    const double dx = box[1] - box[0], dy = box[3] - box[2], dz = box[5] - box[4];
    const double h = box[1] >= box[0] ? std::sqrt(dx * dx + dy * dy + dz * dz) : 0.0;
    // The root of the summed squares, not a mean, is held against the box diagonal times the
    // tolerance. The negated test also ends the loop on a value that is not a number, and when no
    // node qualified.
    if (!(g > h * tolerance)) break;
  }
  ++changestamp;
  if (timing)
    std::fprintf(debug(), "Relax_Mesh ms=%d\n", static_cast<int>(GlobalData::elapsed_ms(mark)));
  return iteration;
}

// Relaxes tetrahedra by the same centroid pull, but tests each move against the volumes of the
// surrounding cells. A region below 1 means the whole mesh.
int CoreMesh::stretch_mesh3(int32_t region, const DVector& scale, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::stretch_mesh3", thread_slot);
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  const bool scaled_nodes = scale.size() >= nnodes;
  LVector docells{"docells"}, donodes{"donodes"}, nabors{"nabors"};
  DVector dlimit{"dlimit"};
  for (int32_t c = 1; c <= ncells; ++c)
    if (cell_live(c) && (region < 1 || cellreg[c] == region)) docells.push(c);
  for (int32_t i = 1; i <= nnodes; ++i) {
    if (!node_live(i) || nodekind[i] != Interior) continue;
    if (region >= 1 && nbdid[i] != region) continue;
    donodes.push(i);
    // dlimit runs parallel to donodes and holds the distance to the nearest neighbour before the
    // first pass. For the whole mesh it stays 0, which switches off the lengthening of steps
    // below.
    double limit = 0;
    if (region >= 1) {
      limit = static_cast<double>(1.0e37f);
      node_nabors(nabors, i);
      for (int32_t k = 1; k <= nabors.size(); ++k) {
        const DPoint3 d = sub(pos[nabors[k]], pos[i]);
        limit = std::min(limit, std::sqrt(dot(d, d)));
      }
    }
    dlimit.push(limit);
  }
  DPoint3Vector pnew{"pnew"};
  DVector wr{"wr"}, before{"before"};
  pnew.resize(nnodes, nnodes);
  wr.resize(nnodes, nnodes);
  // Positive is not enough (see kStretch3LeastShare); a cell that the move
  // leaves no smaller is always sound.
  auto sound_after_move = [&](int32_t c, double was) {
    const double v = cell_volume3(c);
    if (!(v > 0)) return false;
    // A cell that grows passes even when it is still below the floor, so a poor cell can be
    // improved in stages.
    if (v >= was) return true;
    if (v < kStretch3LeastKept * was) return false;
    const int32_t n[4] = {nodix(c, 1), nodix(c, 2), nodix(c, 3), nodix(c, 4)};
    double legs = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        const DPoint3 d = sub(pos[n[i]], pos[n[j]]);
        legs += std::sqrt(dot(d, d));
      }
    const double L = legs / 6;
    // The six legs give the mean L: for L = 2 the volume must reach about 0.0082 * 8 = 0.066.
    return v >= kStretch3LeastShare * kRegularTetVolume * L * L * L;
  };
  int iteration = 0;
  while (iteration < kStretch3Iterations) {
    ++iteration;
    for (int32_t k = 1; k <= donodes.size(); ++k) {
      pnew[donodes[k]] = DPoint3{0, 0, 0};
      wr[donodes[k]] = 0;
    }
    for (int32_t k = 1; k <= docells.size(); ++k) {
      const int32_t c = docells[k];
      const int32_t v[4] = {nodix(c, 1), nodix(c, 2), nodix(c, 3), nodix(c, 4)};
      const DPoint3 g = mul(0.25, add(add(pos[v[0]], pos[v[1]]), add(pos[v[2]], pos[v[3]])));
      double U = 1;
      if (scaled_nodes) {
        // Dividing by the squared mean scale makes the weights relative to the wanted size, so
        // large cells do not dominate merely by being large.
        const double m = 0.25 * (scale[v[0]] + scale[v[1]] + scale[v[2]] + scale[v[3]]);
        U = m * m;
      }
      for (int32_t n : v) {
        const DPoint3 d = sub(g, pos[n]);
        const double w = dot(d, d) / U;
        pnew[n] = add(pnew[n], mul(w, g));
        wr[n] += w;
      }
    }
    double sum = 0;
    for (int32_t k = 1; k <= donodes.size(); ++k) {
      const int32_t u = donodes[k];
      if (wr[u] == 0) continue;
      const DPoint3 old = pos[u];
      DPoint3 D = sub(mul(1 / wr[u], pnew[u]), old);
      const double K = std::sqrt(dot(D, D));
      // A pull shorter than the limit is lengthened to half the limit: with limit 1 and K = 0.1, D
      // gets length 0.5, and the first trial below moves 0.25. A longer pull is kept as it is.
      if (dlimit[k] > K && K > 0) D = mul(0.5 * dlimit[k] / K, D);
      sum += dot(D, D);
      const LVector& cells = nodecells[u];
      // Volumes are taken anew for each node because earlier nodes of this pass have already
      // moved. Dead cells get a filler 0 to keep the indices in step with cells; the test below
      // skips them.
      before.len = 0;
      for (int32_t j = 1; j <= cells.size(); ++j)
        before.push(cell_live(cells[j]) ? cell_volume3(cells[j]) : 0.0);
      bool placed = false;
      // The trials move by 1/2, 1/4, 1/8, 1/16 and 1/32 of D. All live cells at the node are
      // tested, including those outside the region; if every trial fails, the old position is
      // restored.
      for (int attempt = 0; attempt < 5 && !placed; ++attempt) {
        D = mul(0.5, D);
        pos[u] = add(old, D);
        placed = true;
        for (int32_t j = 1; j <= cells.size(); ++j)
          if (cell_live(cells[j]) && !sound_after_move(cells[j], before[j])) {
            placed = false;
            break;
          }
      }
      if (!placed) pos[u] = old;
    }
    if (std::sqrt(sum) < tolerance) break;
  }
  ++changestamp;
  if (timing)
    std::fprintf(debug(), "Timing: Stretch_Mesh ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  return iteration;
}

// Places points along a length L so that their spacing follows a size that grows linearly from h_a
// and h_b at the ends and is capped at h_m. The size is sampled, its inverse summed into a running
// cell count, and the points set at equal steps of that count. Both results have one entry per
// point, indexed from 1.
void CoreMesh::spreadout(DVector& dist, DVector& scal, double h_a, double h_m, double h_b,
                         int32_t least, double L, double rate) {
  KX_TRACE("CoreMesh::spreadout");
  dist.name = "dist";
  scal.name = "scal";
  if (!(L > 0)) {
    dist.resize(1, 1);
    scal.resize(1, 1);
    dist[1] = 0;
    scal[1] = 0;
    return;
  }
  // An end without a positive size takes h_m and so places no tighter limit of its own.
  if (!(h_a > 0)) h_a = h_m;
  if (!(h_b > 0)) h_b = h_m;
  const double f = std::min({h_a, h_b, h_m});
  // A largest size that is not positive leaves no spacing to count cells by.
  if (!(f > 0)) {
    // The whole length becomes one segment.
    dist.resize(2, 2);
    scal.resize(2, 2);
    dist[1] = 0;
    dist[2] = L;
    scal[1] = scal[2] = L;
    return;
  }
  // Samples lie about one smallest size apart: L = 10 and f = 3 give 4 samples with delta 3.33.
  // Capping f at L and asking for two samples keeps the division by T - 1 valid.
  const int32_t T = std::max<int32_t>(2, static_cast<int32_t>(L / std::min(f, L)) + 1);
  const double delta = L / (T - 1);
  DVector distab{"distab"}, scaltab{"scaltab"}, sumn{"sumn"};
  distab.resize(T, T);
  scaltab.resize(T, T);
  sumn.resize(T, T);
  for (int32_t j = 1; j <= T; ++j) {
    const double x = (j - 1) * delta;
    distab[j] = x;
    // With L = 10, h_a = 1, h_b = 2, h_m = 3 and rate 0.5, the size is 2 at x = 2, set by the near
    // end, and 3 at x = 5, set by the cap.
    scaltab[j] = std::min({x * rate + h_a, (L - x) * rate + h_b, h_m});
  }
  sumn[1] = 0;
  for (int32_t j = 2; j <= T; ++j)
    sumn[j] = sumn[j - 1] + (distab[j] - distab[j - 1]) / ((scaltab[j] + scaltab[j - 1]) / 2);
  const double total = sumn[T];
  // The count is a whole number of segments, at least 1 and at least the caller's minimum.
  const int32_t N = std::max<int32_t>({least, 1, nearest_segment_count(total)});
  dist.resize(N + 1, N + 1);
  scal.resize(N + 1, N + 1);
  // j is kept from one point to the next because t only rises, so the table is walked once. It
  // stops at T - 1 so that j + 1 stays inside.
  int32_t j = 1;
  for (int32_t k = 0; k <= N; ++k) {
    const double t = k * total / N;
    while (j < T - 1 && sumn[j + 1] < t) ++j;
    const double span = sumn[j + 1] - sumn[j];
    // The clamp keeps rounding in t from placing the last point beyond the table's end.
    const double frac = span > 0 ? std::clamp((t - sumn[j]) / span, 0.0, 1.0) : 0.0;
    dist[k + 1] = distab[j] + frac * (distab[j + 1] - distab[j]);
    scal[k + 1] = scaltab[j] + frac * (scaltab[j + 1] - scaltab[j]);
  }
  // Sizes are only lowered here, to the spacing really obtained: an end takes its one segment, an
  // inner point the mean of its two. For points at 0, 1 and 3 the middle size is at most 1.5.
  scal[1] = std::min(scal[1], dist[2] - dist[1]);
  for (int32_t i = 2; i <= N; ++i) scal[i] = std::min(scal[i], (dist[i + 1] - dist[i - 1]) / 2);
  scal[N + 1] = std::min(scal[N + 1], dist[N + 1] - dist[N]);
}
