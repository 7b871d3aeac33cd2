// Moving new boundary nodes onto the curved geometry: onto the zero set of
// a surface function, and onto a boundary edge at its surface's height.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "numerics/rantable.h"

namespace {

// The gradient retries at jittered points stop after this many: a gradient
// that cannot be evaluated anywhere that near is the script's fault.
constexpr int kGradientRetries = 1000;

double value(Evaluator& ev, const Tree* f, const DPoint3& p) {
  bool ok = true;
  return DomainEvaluation::value_at(ev, f, p, ok);
}

}  // namespace

double Domain::push_to_surface(DPoint3& p, const Tree* f, const Tree* g, Evaluator& ev,
                               double scale) {
  KX_TRACE("Domain::push_to_surface");
  if (!g || (g->op != TreeOp::vector && g->op != TreeOp::cubicg))
    Parse_Error_at_tree(f, "Bad Gradient", nullptr, nullptr);
  const DPoint3 p0 = p;
  const double h = 0.001 * scale;
  double d = h;
  DPoint3 n;
  bool placed = DomainEvaluation::vector_at(ev, g, p0, n);
  for (int tries = 0; !placed; ++tries) {
    if (tries >= kGradientRetries) Parse_Error_at_tree(f, "Bad Gradient", nullptr, nullptr);
    const double r1 = global_random_table.next();
    const double r2 = global_random_table.next();
    const double r3 = global_random_table.next();
    p = DPoint3{p0.x + d * r3, p0.y + d * r2, p0.z + d * r1};
    placed = DomainEvaluation::vector_at(ev, g, p, n);
    d += h;
  }
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (len > 0) n = DPoint3{n.x / len, n.y / len, n.z / len};
  p = p0;
  const double f0 = value(ev, f, p0);
  if (f0 == 0) return 0;
  // A point already within the tolerance stays: the bisection would only
  // move it somewhere else within the same tolerance, and nodes copied or
  // built on the surface would drift off each other.
  const double tol = 1e-7 * scale;
  if (len > 0 && std::fabs(f0) <= tol * len) return tol;
  double fl = f0;
  DPoint3 trial = p0;
  d = h;
  bool bracket = false;
  for (int i = 0; i < 13; ++i) {
    trial = DPoint3{p0.x + d * n.x, p0.y + d * n.y, p0.z + d * n.z};
    fl = value(ev, f, trial);
    if (fl == 0) {
      p = trial;
      return 0;
    }
    if (std::isnan(fl) || (fl < 0) != (f0 < 0)) {
      bracket = !std::isnan(fl);
      break;
    }
    d = -2 * d;
  }
  if (!bracket) {
    const double r = value(ev, f, trial);
    p = trial;
    p.z -= r;
    return r;
  }
  DPoint3 neg = f0 < 0 ? p0 : trial;
  DPoint3 pos = f0 < 0 ? trial : p0;
  for (int i = 0; i < 40; ++i) {
    p = DPoint3{0.5 * (neg.x + pos.x), 0.5 * (neg.y + pos.y), 0.5 * (neg.z + pos.z)};
    const double r = value(ev, f, p);
    if (r == 0) return 0;
    if (r < 0)
      neg = p;
    else
      pos = p;
    const double gap = std::sqrt((neg.x - pos.x) * (neg.x - pos.x) + (neg.y - pos.y) * (neg.y - pos.y) +
                                 (neg.z - pos.z) * (neg.z - pos.z));
    if (!(gap > tol)) break;
  }
  return tol;
}

bool Domain::lift_to_edge(int32_t k, DPoint3& p, Evaluator& ev) {
  KX_TRACE_THREAD("Domain::lift_to_edge", thread);
  if (k < 1 || k > edges.count) return false;
  const Edge& e = *edges[k];
  if (e.shape == edge_vline) return false;
  PDEData* pd = owner ? *owner : nullptr;
  if (pd && pd->metric && pd->metric->family == 2 && pd->metric->dimension == 2) return false;
  const Domain* main = pd && pd->domain_spec ? static_cast<const Domain*>(pd->domain_spec) : this;
  const int32_t base = e.base.size() > 0 ? e.base[1] : 0;
  if (base >= 1 && base <= main->edges.count) {
    DPoint2 q{p.x, p.y};
    main->edges[base]->push_to_curve(q);
    p.x = q.x;
    p.y = q.y;
  }
  const Face* face = nullptr;
  for (int32_t i = 1; i <= e.faces.size(); ++i) {
    const int32_t f = e.faces[i] < 0 ? -e.faces[i] : e.faces[i];
    if (f < 1 || f > faces.count) continue;
    if (faces[f]->live && faces[f]->kind == face_surface) face = faces[f];
  }
  if (!face || !face->function || !face->gradient) return false;
  const double F = value(ev, face->function, p);
  DPoint3 grad;
  DomainEvaluation::vector_at(ev, face->gradient, p, grad);
  if (grad.z != 0) p.z -= F / grad.z;
  limits.extend_xyz(p.x, p.y, p.z);
  return true;
}
