// NodeFront2d: construction, the per-node arrays, the spacing function with
// its curvature limit, the step length and the vertex data.
#include "geometry/domain.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"
#include "numerics/point_math.h"

using pm::cross;
using pm::dot;
using pm::norm;
using pm::operator+;
using pm::operator-;
using pm::operator*;

namespace {

inline DPoint3 unit(const DPoint3& v) {
  const double l = norm(v);
  return l > 0 ? DPoint3{v.x / l, v.y / l, v.z / l} : v;
}

// The most entries of a border index leaf (bits of one word below).
constexpr int kLeafItems = 32;
static_assert(kLeafItems <= 32, "a leaf's entries are bits of one word");

// Halvings of a step while the spacing query fails before the plain
// boundary spacing is taken, and steps of one integration before it ends
// where it got to: a clean query needs no halving and 20 steps.
constexpr int kMaxHalvings = 40;
constexpr int kMaxSteps = 100000;

}  // namespace

NodeFront2d::NodeFront2d(PDEData* owner_, CompMesh* compmesh_, Domain* domain_, double size_a,
                         double size_b)
    : NodeFront(owner_, compmesh_, domain_, 0, 0, size_a, size_b) {
  curvlimit = false;
  capscale = static_cast<double>(1.0e37f);
  capfactor = 100;
  reporting = domain_ != nullptr;
  clearance = 1.0;
  set_mapping(DPoint3{0, 0, 1}, DPoint3{0, 1, 0});
  // A region's front starts at its border's nodes, mostly far fewer than
  // the mesh's first chunk: its storage and that of the arrays beside it
  // start small and grow with it (the chunk doubles as it grows).
  frontmesh->nodechunk = frontmesh->cellchunk = 1024;
}

NodeFront2d::~NodeFront2d() = default;

void NodeFront2d::node_resize() {
  KX_TRACE_THREAD("NodeFront2d::node_resize", thread_slot);
  FrontMesh& f = *frontmesh;
  const int32_t n = f.nnodes, cap = std::max(f.maxnodes, f.nnodes);
  size_array(f.parent, "parent", n, cap);
  size_array(protodir, "protodir", n, cap);
  size_array(vnorm, "vnorm", n, cap);
  size_array(vcosine, "vcosine", n, cap);
  size_array(vscale, "vscale", n, cap);
  size_array(linkable, "linkable", n, cap);
}

const DPoint3& NodeFront2d::fp(int32_t n) const { return frontmesh->pos[n]; }

void NodeFront2d::move_to_surface(DPoint3& p, double scale) {
  if (sheetfun && sheetgrad && evaluator)
    Domain::push_to_surface(p, sheetfun, sheetgrad, *evaluator, scale);
}

int32_t NodeFront2d::new_frontnode(const DPoint3& p, double scale) {
  KX_TRACE_THREAD("NodeFront2d::new_frontnode", thread_slot);
  DPoint3 q = p;
  move_to_surface(q, scale);
  const int32_t n = frontmesh->new_node(q, region);
  node_resize();
  return n;
}

bool NodeFront2d::fspace_feature2(double& h, const DPoint3& p) {
  KX_TRACE_THREAD("NodeFront2d::fspace_feature2", thread_slot);
  static const LDVector kNoBorder;
  const LDVector& border = region >= 1 && region <= compmesh->borders.size()
                               ? compmesh->borders[region]
                               : kNoBorder;
  bool limit;
  const BorderIndex* index = spacing_plan(limit);
  double m = 0;
  // Outside an integration the ball it left still answers for the points
  // it holds (the vertex data ask next to the steps just taken).
  const double b = index && spaceball.on && !limit ? ball_border_spacing(*index, p)
                   : index && !limit && ball_holds(*index, p) ? ball_scan(p)
                   : index ? indexed_border_spacing(*index, p, limit ? &m : nullptr)
                           : compmesh->bspace_feature(p, border, spaces, formulas, &m);
  const double cap = capfactor * capscale;
  if (limit && m > 0.55 * b) {
    h = b;
    if (local_curvature_limit(h, p)) {
      h = std::min(h, cap);
      return true;
    }
    h = b;
    return false;
  }
  h = std::min(b, cap);
  return true;
}

const NodeFront2d::BorderIndex* NodeFront2d::spacing_plan(bool& limit) {
  // On a level sheet with a finite gradient the curvature limit keeps every
  // spacing, so the nearest border distances that decide whether to apply
  // it are not needed (every flat domain has such a sheet).
  const DPoint3& g = flatsheet.gradient;
  limit = curvlimit &&
          !(flat_sheet() && std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z));
  // The search's bounds need a spacing that grows away from the border.
  return owner != nullptr && !(owner->grow2d >= 0) ? nullptr
         : borderindex.region == region && region > 0 ? &borderindex
                                                      : settled_border_index(region);
}

bool NodeFront2d::flat_sheet() {
  FlatSheet& s = flatsheet;
  if (s.fun == sheetfun && s.grad == sheetgrad) return s.flat;
  s.fun = sheetfun;
  s.grad = sheetgrad;
  s.flat = false;
  if (!sheetfun || !sheetgrad || !formulas) return false;
  auto constant = [](const Tree* t) {
    return t && (t->op == TreeOp::realzero || t->op == TreeOp::realval);
  };
  const bool level = constant(sheetfun) || (sheetfun->op == TreeOp::coordop && sheetfun->index == 3);
  if (!level || sheetgrad->op != TreeOp::vector || sheetgrad->nleaf != 3) return false;
  for (int k = 1; k <= 3; ++k)
    if (!constant(sheetgrad->leaf(k))) return false;
  const DPoint3 origin{0, 0, 0};
  s.gradient = DPoint3{formulas(sheetgrad, origin, 1), formulas(sheetgrad, origin, 2),
                       formulas(sheetgrad, origin, 3)};
  s.flat = true;
  return true;
}

bool NodeFront2d::local_curvature_limit(double& h, const DPoint3& p) {
  KX_TRACE_THREAD("NodeFront2d::local_curvature_limit", thread_slot);
  if (!sheetfun || !sheetgrad || !formulas) return false;
  // Equal heights all round give no curvature: only the gradient's check
  // is left.
  if (flat_sheet()) {
    const DPoint3& g = flatsheet.gradient;
    return std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z);
  }
  const double arc = (owner && owner->gridarc > 0 ? owner->gridarc : 30.0) * M_PI / 180.0;
  const double c = formulas(sheetfun, DPoint3{p.x, p.y, 0}, 0);
  const DPoint3 at{p.x, p.y, -c};
  DPoint3 g{formulas(sheetgrad, at, 1), formulas(sheetgrad, at, 2), formulas(sheetgrad, at, 3)};
  if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.z)) return false;
  g = unit(g);
  const double delta = 0.01 * h;
  double K = 0;
  for (int i = 0; i < 4; ++i) {
    const double th = i * M_PI / 4, ct = std::cos(th), st = std::sin(th);
    const double f1 = formulas(sheetfun, DPoint3{p.x - delta * ct, p.y - delta * st, 0}, 0);
    const double f2 = formulas(sheetfun, DPoint3{p.x + delta * ct, p.y + delta * st, 0}, 0);
    const double s = (f1 - f2) / (2 * delta);
    const double kappa = std::fabs(2 * c - f1 - f2) / (delta * delta) / std::pow(1 + s * s, 1.5);
    const double gw = g.x * ct + g.y * st;
    const double w = std::sqrt(gw * gw + g.z * g.z);
    K = std::max(K, kappa * w);
  }
  if (K > arc / h) h = std::min(h, arc / K);
  return true;
}

namespace {

// The least of s and the terms of n fours of ball entries at p, each term
// rounded as the plain form value + grow |p - x| rounds it; the least of
// the same terms in any order is the same number (the comparison keeps the
// running least where a term is not a number, as std::min does).
template <bool with_z>
double terms_plain(const double* e, size_t n, const DPoint3& p, double grow, double s) {
  for (size_t k = 0; k < n; ++k, e += 16)
    for (int l = 0; l < 4; ++l) {
      const double ddx = p.x - e[l], ddy = p.y - e[4 + l], ddz = with_z ? p.z - e[8 + l] : 0.0;
      s = std::min(s, e[12 + l] + grow * std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz));
    }
  return s;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Without z (every entry at the height of p) the sum of squares is the same
// number: adding a zero square changes nothing.
template <bool with_z>
__attribute__((target("avx"), always_inline)) inline double terms_avx(const double* e, size_t n,
                                                                      const DPoint3& p, double grow,
                                                                      double s) {
  const __m256d px = _mm256_set1_pd(p.x), py = _mm256_set1_pd(p.y), pz = _mm256_set1_pd(p.z),
                gw = _mm256_set1_pd(grow);
  __m256d least = _mm256_set1_pd(s);
  for (size_t k = 0; k < n; ++k, e += 16) {
    const __m256d dx = _mm256_sub_pd(px, _mm256_loadu_pd(e)),
                  dy = _mm256_sub_pd(py, _mm256_loadu_pd(e + 4));
    __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    if constexpr (with_z) {
      const __m256d dz = _mm256_sub_pd(pz, _mm256_loadu_pd(e + 8));
      d2 = _mm256_add_pd(d2, _mm256_mul_pd(dz, dz));
    }
    const __m256d t = _mm256_add_pd(_mm256_loadu_pd(e + 12), _mm256_mul_pd(gw, _mm256_sqrt_pd(d2)));
    least = _mm256_min_pd(t, least);
  }
  const __m128d two = _mm_min_pd(_mm256_castpd256_pd128(least), _mm256_extractf128_pd(least, 1));
  return std::min(_mm_cvtsd_f64(two), _mm_cvtsd_f64(_mm_unpackhi_pd(two, two)));
}

bool have_avx() {
  // Also run from the static initialisers below.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#endif

// The terms value + grow |p - x| of a leaf's n entries (in fours, as in
// the index's quads) at p and their distances, each rounded as the
// searches round them one at a time; as bits the entries whose term is at
// most u and those whose term is below g.
struct LeafTerms {
  double t[(kLeafItems + 3) / 4 * 4], d[(kLeafItems + 3) / 4 * 4];
  uint32_t under, below;
  int count;  // of the bits in under
};

template <bool with_z>
void leaf_plain(const double* q, int n, const DPoint3& p, double grow, double u, double g,
                LeafTerms& out) {
  out.under = out.below = 0;
  out.count = 0;
  for (int k = 0; k < n; ++k) {
    const double* e = q + 16 * (k / 4) + k % 4;
    const double ddx = p.x - e[0], ddy = p.y - e[4], ddz = with_z ? p.z - e[8] : 0.0;
    const double d = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
    const double t = e[12] + grow * d;
    out.d[k] = d;
    out.t[k] = t;
    if (t <= u) {
      out.under |= 1u << k;
      ++out.count;
    }
    if (t < g) out.below |= 1u << k;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool with_z>
__attribute__((target("avx"))) void leaf_avx(const double* q, int n, const DPoint3& p, double grow,
                                             double u, double g, LeafTerms& out) {
  static constexpr int kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  const __m256d px = _mm256_set1_pd(p.x), py = _mm256_set1_pd(p.y), pz = _mm256_set1_pd(p.z),
                gw = _mm256_set1_pd(grow), uu = _mm256_set1_pd(u), gg = _mm256_set1_pd(g);
  uint32_t under = 0, below = 0;
  int count = 0;
  // The lanes past the leaf's last entry repeat entries of its own.
  const uint32_t lanes = n >= 32 ? ~0u : (1u << n) - 1;
  for (int k = 0; k < n; k += 4, q += 16) {
    const __m256d dx = _mm256_sub_pd(px, _mm256_loadu_pd(q)), dy = _mm256_sub_pd(py, _mm256_loadu_pd(q + 4));
    __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    if constexpr (with_z) {
      const __m256d dz = _mm256_sub_pd(pz, _mm256_loadu_pd(q + 8));
      d2 = _mm256_add_pd(d2, _mm256_mul_pd(dz, dz));
    }
    const __m256d dd = _mm256_sqrt_pd(d2);
    const __m256d tt = _mm256_add_pd(_mm256_loadu_pd(q + 12), _mm256_mul_pd(gw, dd));
    _mm256_storeu_pd(out.d + k, dd);
    _mm256_storeu_pd(out.t + k, tt);
    const uint32_t m = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(tt, uu, _CMP_LE_OQ))) &
                       (lanes >> k);
    count += kBits[m & 15];
    under |= m << k;
    below |= static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(tt, gg, _CMP_LT_OQ))) << k;
  }
  out.under = under;
  out.below = below & lanes;
  out.count = count;
}
#endif

using Leaf = void (*)(const double*, int, const DPoint3&, double, double, double, LeafTerms&);

Leaf pick_leaf(bool with_z) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (have_avx()) return with_z ? leaf_avx<true> : leaf_avx<false>;
#endif
  return with_z ? leaf_plain<true> : leaf_plain<false>;
}

const Leaf kLeafZ = pick_leaf(true), kLeafLevel = pick_leaf(false);

// What a ball's gathering keeps an entry by: its term at the centre c at
// most u, and no more above the least term g there than the most the two
// can come together within the ball (see fill_spacing_ball).
struct Reference {
  DPoint3 c, ustar;
  double grow, r, u, g, sure, bend;
};

// The entries of a leaf's n (in fours, as in the index's quads) that the
// reference f keeps, as bits, and in seen how many have a term of at most
// f.u; each number rounded as the gathering rounds it one entry at a time.
template <bool with_z>
uint32_t keep_plain(const double* q, int n, const Reference& f, int& seen) {
  uint32_t bits = 0;
  for (int k = 0; k < n; ++k) {
    const double* e = q + 16 * (k / 4) + k % 4;
    const double ddx = f.c.x - e[0], ddy = f.c.y - e[4], ddz = with_z ? f.c.z - e[8] : 0.0;
    const double d = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
    const double t = e[12] + f.grow * d;
    if (!(t <= f.u)) continue;
    ++seen;
    if (t - f.g > f.sure && d > 0) {
      const double inv = 1 / d;
      const double ux = ddx * inv - f.ustar.x, uy = ddy * inv - f.ustar.y, uz = ddz * inv - f.ustar.z;
      double rise = f.grow * (f.r * std::sqrt(ux * ux + uy * uy + uz * uz) + f.bend);
      rise += 1e-9 * (std::fabs(f.g) + rise);
      if (t - f.g > rise) continue;
    }
    bits |= 1u << k;
  }
  return bits;
}

#if defined(__x86_64__) && defined(__GNUC__)
template <bool with_z>
__attribute__((target("avx"))) uint32_t keep_avx(const double* q, int n, const Reference& f,
                                                 int& seen) {
  const __m256d cx = _mm256_set1_pd(f.c.x), cy = _mm256_set1_pd(f.c.y), cz = _mm256_set1_pd(f.c.z),
                sx = _mm256_set1_pd(f.ustar.x), sy = _mm256_set1_pd(f.ustar.y),
                sz = _mm256_set1_pd(f.ustar.z), gw = _mm256_set1_pd(f.grow), rr = _mm256_set1_pd(f.r),
                uu = _mm256_set1_pd(f.u), gg = _mm256_set1_pd(f.g), sure = _mm256_set1_pd(f.sure),
                bend = _mm256_set1_pd(f.bend), ag = _mm256_set1_pd(std::fabs(f.g)),
                slack = _mm256_set1_pd(1e-9), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  uint32_t bits = 0;
  const uint32_t lanes = n >= 32 ? ~0u : (1u << n) - 1;
  for (int k = 0; k < n; k += 4, q += 16) {
    const __m256d dx = _mm256_sub_pd(cx, _mm256_loadu_pd(q)), dy = _mm256_sub_pd(cy, _mm256_loadu_pd(q + 4));
    __m256d d2 = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    __m256d dz = zero;
    if constexpr (with_z) {
      dz = _mm256_sub_pd(cz, _mm256_loadu_pd(q + 8));
      d2 = _mm256_add_pd(d2, _mm256_mul_pd(dz, dz));
    }
    const __m256d d = _mm256_sqrt_pd(d2);
    const __m256d t = _mm256_add_pd(_mm256_loadu_pd(q + 12), _mm256_mul_pd(gw, d));
    const uint32_t under =
        static_cast<uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(t, uu, _CMP_LE_OQ))) << k & lanes;
    if (under == 0) continue;
    seen += __builtin_popcount(under);
    const __m256d above = _mm256_sub_pd(t, gg);
    const __m256d far = _mm256_and_pd(_mm256_cmp_pd(above, sure, _CMP_GT_OQ), _mm256_cmp_pd(d, zero, _CMP_GT_OQ));
    uint32_t drop = 0;
    if (_mm256_movemask_pd(far) != 0) {
      const __m256d inv = _mm256_div_pd(one, d);
      const __m256d ux = _mm256_sub_pd(_mm256_mul_pd(dx, inv), sx),
                    uy = _mm256_sub_pd(_mm256_mul_pd(dy, inv), sy),
                    uz = _mm256_sub_pd(_mm256_mul_pd(dz, inv), sz);
      const __m256d s2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ux, ux), _mm256_mul_pd(uy, uy)),
                                       _mm256_mul_pd(uz, uz));
      __m256d rise = _mm256_mul_pd(gw, _mm256_add_pd(_mm256_mul_pd(rr, _mm256_sqrt_pd(s2)), bend));
      rise = _mm256_add_pd(rise, _mm256_mul_pd(slack, _mm256_add_pd(ag, rise)));
      drop = static_cast<uint32_t>(_mm256_movemask_pd(_mm256_and_pd(far, _mm256_cmp_pd(above, rise, _CMP_GT_OQ))))
             << k;
    }
    bits |= under & ~drop;
  }
  return bits;
}
#endif

using Keep = uint32_t (*)(const double*, int, const Reference&, int&);

Keep pick_keep(bool with_z) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (have_avx()) return with_z ? keep_avx<true> : keep_avx<false>;
#endif
  return with_z ? keep_plain<true> : keep_plain<false>;
}

const Keep kKeepZ = pick_keep(true), kKeepLevel = pick_keep(false);


using Terms = double (*)(const double*, size_t, const DPoint3&, double, double);

Terms pick_terms(bool with_z) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (have_avx()) return with_z ? terms_avx<true> : terms_avx<false>;
#endif
  return with_z ? terms_plain<true> : terms_plain<false>;
}

const Terms kTermsZ = pick_terms(true), kTermsLevel = pick_terms(false);

// The most the distance from a can still come to once a step has reached
// q with spacing h and sum: each step to go is at most rise times the one
// before and adds at least least_add to the sum (with a margin for
// rounding).
inline double most_distance(const DPoint3& q, const DPoint3& a, double h, double sum, double grow,
                            double rise, double least_add) {
  const double steps = std::ceil((1 - sum) / least_add) + 1;
  const double togo =
      grow > 0 ? 0.05 * h * (std::pow(rise, steps) - 1) / (rise - 1) : 0.05 * h * steps;
  return (norm(q - a) + togo) * (1 + 1e-9);
}

// What integrate_scale's steps carry from one to the next.
struct Steps {
  DPoint3 q0, q;
  double h, sum;
  int step;
  double most;  // the bound of the distance, on Held::bounded
};

// Why a run of held steps ended: the next point lies outside the ball (that
// step not taken), the integration is done (the sum reached 1 or the
// distance passed enough), a spacing is not positive, the distance is
// bounded short of below, or the steps ran out.
enum class Held { left, done, refused, bounded, out };

// What the held steps read: the ball's entries and the settings that stay
// the same through an integration.
struct HeldBall {
  DPoint3 c, a, t;
  double r2, base, grow, cap, enough, below, rise, least_add;
  const double* quads;
  size_t fours;
  bool may_stop, bounded;
};

#if defined(__x86_64__) && defined(__GNUC__)
// The steps of integrate_scale while each next point lies in the current
// ball, with the same numbers in the same order as there (the ball's scan
// written in, so that nothing leaves the registers from step to step).
template <bool with_z>
__attribute__((target("avx"))) Held held_steps_avx(const HeldBall& b, Steps& st) {
  DPoint3 q0 = st.q0;
  double h = st.h, sum = st.sum;
  for (int step = st.step; step < kMaxSteps; ++step) {
    const double s = 0.05 * h;
    const double hprev = h;
    const DPoint3 q{q0.x + s * b.t.x, q0.y + s * b.t.y, q0.z + s * b.t.z};
    const double dcx = q.x - b.c.x, dcy = q.y - b.c.y, dcz = q.z - b.c.z;
    if (!(dcx * dcx + dcy * dcy + dcz * dcz <= b.r2)) {
      st = Steps{q0, st.q, h, sum, step, 0};
      return Held::left;
    }
    h = std::min(std::min(b.base, terms_avx<with_z>(b.quads, b.fours, q, b.grow, b.base)), b.cap);
    st.q = q;
    if (!(h > 0) || !std::isfinite(h)) {
      st = Steps{q0, q, h, sum, step, 0};
      return Held::refused;
    }
    sum += norm(q - q0) / ((hprev + h) / 2);
    if (sum >= 1 || (b.may_stop && norm(q - b.a) > b.enough)) {
      st = Steps{q0, q, h, sum, step, 0};
      return Held::done;
    }
    if (b.bounded && step % 4 == 0) {
      const double most = most_distance(q, b.a, h, sum, b.grow, b.rise, b.least_add);
      if (most < b.below) {
        st = Steps{q0, q, h, sum, step, most};
        return Held::bounded;
      }
    }
    q0 = q;
  }
  st = Steps{q0, st.q, h, sum, kMaxSteps, 0};
  return Held::out;
}

const bool kHeldSteps = have_avx();
#else
template <bool with_z>
Held held_steps_avx(const HeldBall&, Steps&) {
  return Held::left;
}
const bool kHeldSteps = false;
#endif

}  // namespace

// Inline where it is called: the held steps of integrate_scale take it at
// every step.
[[gnu::always_inline]] inline double NodeFront2d::ball_scan(const DPoint3& p) const {
  const SpacingBall& ball = spaceball;
  const SpacingBall::Gathered& g = ball.ball();
  double s = ball.base;
  for (int32_t k : ball.varying) s = std::min(s, compmesh->control_size(k, p, formulas));
  const Terms terms = g.level && p.z == g.z ? kTermsLevel : kTermsZ;
  return std::min(s, terms(g.quads.data(), (static_cast<size_t>(g.count) + 3) / 4, p, ball.grow, s));
}

double NodeFront2d::integrate_scale(double h, const DPoint3& a, const DPoint3& t, DPoint3& end,
                                    double enough, double below) {
  KX_TRACE_THREAD("NodeFront2d::integrate_scale", thread_slot);
  // The steps' spacing queries lie within a spacing or so of a: one ball
  // of border entries serves them. Its radius a spacing, it often serves
  // the next integration too, without making each scan dear.
  struct BallOff {
    SpacingBall& ball;
    ~BallOff() { ball.on = false; }
  } ball_off{spaceball};
  spaceball.on = true;
  spaceball.radius = 1.0 * h;
  spaceball.ahead = t;
  // Only on a level sheet does the distance from a grow with every step.
  const bool level = !sheetfun || flat_sheet();
  const bool may_stop = enough < HUGE_VAL && level;
  auto refuse = [&](double value, const DPoint3& at) {
    char text[200];
    std::snprintf(text, sizeof text, "Mesh Spacing %g at (%g,%g) is not positive", value, at.x,
                  at.y);
    Exec_Error(text);
  };
  if (!(h > 0) || !std::isfinite(h)) refuse(h, a);
  // Without the curvature limit every query is the capped border spacing
  // and cannot fail: the steps take it straight from the ball.
  bool limit;
  const BorderIndex* index = spacing_plan(limit);
  const bool direct = index && !limit;
  bool ball_current = false;
  const double cap = capfactor * capscale;
  // Without controls of evaluated size the spacing rises by at most GROW2D
  // per unit of distance, so each later step is at most 1 + 0.05 GROW2D
  // times the one before and adds at least 0.1 / (2 + 0.05 GROW2D) to the
  // sum: that bounds the distance still to go.
  const double grow = owner ? owner->grow2d : 0.0;
  bool bounded = direct && level && below > 0 && grow >= 0;
  for (int32_t i = 1; bounded && i <= spaces.size(); ++i) {
    const int32_t k = spaces[i];
    bounded = owner && k >= 1 && k <= owner->mesh_control_values.size() &&
              owner->mesh_control_values[k] != 0.0;
  }
  const double rise = 1 + 0.05 * grow, least_add = (0.1 / (2 + 0.05 * grow)) * (1 - 1e-9);
  const bool onto = sheetfun && sheetgrad && evaluator;
  // Held steps that take the ball's spacing alone, and nothing else between
  // them, run on their own.
  const bool held_run = kHeldSteps && direct && !onto;
  HeldBall held{DPoint3{0, 0, 0}, a, t, 0, 0, grow, cap, enough, below, rise, least_add,
                nullptr, 0, may_stop, bounded};
  DPoint3 q0 = a, q = a;
  double sum = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    if (held_run && ball_current && spaceball.varying.empty()) {
      const SpacingBall::Gathered& g = spaceball.ball();
      held.c = g.c;
      held.r2 = g.r * g.r;
      held.base = spaceball.base;
      held.quads = g.quads.data();
      held.fours = (static_cast<size_t>(g.count) + 3) / 4;
      Steps st{q0, q, h, sum, step, 0};
      // The level scan only while the steps keep to the entries' height.
      const Held why = g.level && t.z == 0 && q0.z == g.z ? held_steps_avx<false>(held, st)
                                                          : held_steps_avx<true>(held, st);
      q0 = st.q0;
      q = st.q;
      h = st.h;
      sum = st.sum;
      step = st.step;
      if (why == Held::refused) refuse(h, q);
      if (why == Held::bounded) {
        end = q;
        return st.most;
      }
      if (why == Held::done || why == Held::out) break;
    }
    double s = 0.05 * h;
    const double hprev = h;
    bool failed = false;
    if (direct) {
      q = q0 + s * t;
      const SpacingBall& ball = spaceball;
      const SpacingBall::Gathered& g = ball.ball();
      const double dcx = q.x - g.c.x, dcy = q.y - g.c.y, dcz = q.z - g.c.z;
      // Once a query of this integration has found the ball current (on,
      // and gathered), only whether it holds the next point is left to look
      // at; nothing between two steps changes the ball.
      if (ball_current && dcx * dcx + dcy * dcy + dcz * dcz <= g.r * g.r) {
        h = std::min(ball_scan(q), cap);
      } else {
        h = std::min(ball.on ? ball_border_spacing(*index, q) : indexed_border_spacing(*index, q, nullptr),
                     cap);
        ball_current = ball.on && ball.ball().r >= 0;
      }
    }
    for (int halvings = 0; !direct; ++halvings) {
      q = q0 + s * t;
      if (fspace_feature2(h, q)) break;
      if (halvings + 1 >= kMaxHalvings) {
        // The query keeps failing: take the boundary spacing it leaves in h
        // and the full step, as a query without the curvature limit would.
        q = q0 + (0.05 * hprev) * t;
        fspace_feature2(h, q);
        failed = false;
        break;
      }
      failed = true;
      s *= 0.5;
    }
    if (!(h > 0) || !std::isfinite(h)) refuse(h, q);
    if (failed) {
      end = q;
      return norm(q - a);
    }
    if (onto) move_to_surface(q, h);
    sum += norm(q - q0) / ((hprev + h) / 2);
    if (sum >= 1) break;
    if (may_stop && norm(q - a) > enough) break;
    if (bounded && step % 4 == 0) {
      const double most = most_distance(q, a, h, sum, grow, rise, least_add);
      if (most < below) {
        end = q;
        return most;
      }
    }
    q0 = q;
  }
  end = q;
  return norm(q - a);
}

void NodeFront2d::around(int32_t P, int32_t& E, int32_t& F, int32_t& w, int32_t& v) const {
  frontmesh->node_segments(P, w, v);
  E = w ? frontmesh->nodix(w, 1) : 0;
  F = v ? frontmesh->nodix(v, 2) : 0;
}

void NodeFront2d::vertex_data(int32_t P) {
  KX_TRACE_THREAD("NodeFront2d::vertex_data", thread_slot);
  FrontMesh& f = *frontmesh;
  if (P < 1 || P > f.nnodes || !f.node_live(P)) return;
  file_node_cells(P);
  int32_t E, F, w, v;
  around(P, E, F, w, v);
  if (w == 0) return;
  if (f.is_nodeimage(E, F)) {
    vcosine[P] = -1;
    file_vertex(P);
    return;
  }
  const DPoint3 e1 = unit(fp(E) - fp(P)), e2 = unit(fp(F) - fp(P));
  vcosine[P] = dot(e1, e2);
  if (dot(cross(e1, e2), map_normal) > 1e-9) {
    vcosine[P] = -2;
    file_vertex(P);
    return;
  }
  const DPoint3 m = 0.5 * (fp(E) + fp(F));
  double hm = 0;
  fspace_feature2(hm, m);
  vscale[P] = std::min({f.nodescale[E], f.nodescale[F], hm});
  const DPoint3 t = unit(e2 - e1);
  DPoint3 N = map_normal;
  if (sheetgrad && formulas) {
    const DPoint3 g = flat_sheet() ? flatsheet.gradient
                                   : DPoint3{formulas(sheetgrad, m, 1), formulas(sheetgrad, m, 2),
                                             formulas(sheetgrad, m, 3)};
    if (std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z) && norm(g) > 0) N = unit(g);
  }
  vnorm[P] = N;
  protodir[P] = unit(cross(N, t));
  linkable[P] = 1;
  file_vertex(P);
}

namespace {

// The tree of the region's border list into x (x.region 0 when the list has
// no nodes): each tree node splits its items at the median of the longer
// side of their box.
void fill_border_index(NodeFront2d::BorderIndex& x, const CompMesh& m, int32_t region) {
  x.region = 0;
  x.items.clear();
  x.hint = -1;
  x.cut = NodeFront2d::IndexCut{};
  x.nodes.clear();
  x.entries.clear();
  x.quads.clear();
  if (region < 1 || region > m.borders.size()) return;
  const LDVector& border = m.borders[region];
  for (int32_t q = 1; q <= border.size(); ++q) {
    const int32_t node = border.index[q];
    if (node > 0 && node <= m.nnodes) x.items.push_back(q);
  }
  if (x.items.empty()) return;
  auto at = [&](int32_t q) -> const DPoint3& { return m.pos[border.index[q]]; };
  struct Span {
    int32_t node, lo, hi;
  };
  x.nodes.push_back({});
  std::vector<Span> todo{{0, 0, static_cast<int32_t>(x.items.size())}};
  while (!todo.empty()) {
    const Span sp = todo.back();
    todo.pop_back();
    NodeFront2d::BorderIndex::Node nd;
    nd.lo = sp.lo;
    nd.hi = sp.hi;
    for (int32_t k = sp.lo; k < sp.hi; ++k) {
      const int32_t q = x.items[k];
      const DPoint3& a = at(q);
      nd.x0 = std::min(nd.x0, a.x);
      nd.x1 = std::max(nd.x1, a.x);
      nd.y0 = std::min(nd.y0, a.y);
      nd.y1 = std::max(nd.y1, a.y);
      nd.vmin = std::min(nd.vmin, border.value[q]);
    }
    if (sp.hi - sp.lo > kLeafItems) {
      const int32_t mid = sp.lo + (sp.hi - sp.lo) / 2;
      const bool wide = nd.x1 - nd.x0 >= nd.y1 - nd.y0;
      std::nth_element(x.items.begin() + sp.lo, x.items.begin() + mid, x.items.begin() + sp.hi,
                       [&](int32_t u, int32_t v) { return wide ? at(u).x < at(v).x : at(u).y < at(v).y; });
      nd.first = static_cast<int32_t>(x.nodes.size());
      x.nodes.push_back({});
      x.nodes.push_back({});
      todo.push_back({nd.first, sp.lo, mid});
      todo.push_back({nd.first + 1, mid, sp.hi});
    }
    x.nodes[sp.node] = nd;
  }
  x.entries.resize(x.items.size());
  x.level = true;
  x.z = at(x.items[0]).z;
  for (size_t k = 0; k < x.items.size(); ++k) {
    const DPoint3& a = at(x.items[k]);
    x.entries[k] = {a.x, a.y, a.z, border.value[x.items[k]]};
    x.level = x.level && a.z == x.z;
  }
  for (NodeFront2d::BorderIndex::Node& nd : x.nodes) {
    if (nd.first != 0) continue;
    nd.quad = static_cast<int32_t>(x.quads.size() / 16);
    for (int32_t k = nd.lo; k < nd.hi; k += 4)
      for (int part = 0; part < 4; ++part)
        for (int32_t l = 0; l < 4; ++l) {
          const NodeFront2d::BorderIndex::Entry& e = x.entries[k + l < nd.hi ? k + l : k];
          x.quads.push_back(part == 0 ? e.x : part == 1 ? e.y : part == 2 ? e.z : e.value);
        }
  }
  x.region = region;
  static std::atomic<uint64_t> builds{0};
  x.build = ++builds;
}

}  // namespace

void NodeFront2d::build_border_index() { fill_border_index(borderindex, *compmesh, region); }

const NodeFront2d::BorderIndex* NodeFront2d::settled_border_index(int32_t r) {
  if (!borders_settled || r < 1 || r > compmesh->borders.size()) return nullptr;
  if (settledindex.size() <= static_cast<size_t>(r)) settledindex.resize(static_cast<size_t>(r) + 1);
  BorderIndex& x = settledindex[r];
  if (x.region != r) fill_border_index(x, *compmesh, r);
  return x.region == r ? &x : nullptr;
}

namespace {

// Where a walk of the index x for the entries with terms of at most u at p
// may start: the walk from the root leaves the nodes past u all round p one
// by one on its way down, and while every entry under u lies below the
// node k kept from a walk nearby, the leaves outside it have nothing under
// u, so the walk from there meets the same leaves with the same effect in
// the same order. The term of an entry rises by at most GROW2D times the
// distance p moved, and the slack covers the rounding of the bounds.
// Otherwise the way down from the root finds the deepest such node for p
// (a node's bound is no more than any of its entries' terms, as rounded,
// so this walk may start there too) and k keeps it. reach(node): the
// distance from p to the node's box.
template <class Reach>
int32_t start_walk(const NodeFront2d::BorderIndex& x, NodeFront2d::IndexCut& k, const DPoint3& p,
                   double grow, double u, Reach&& reach) {
  if (k.node > 0 && k.grow == grow) {
    const double dx = p.x - k.c.x, dy = p.y - k.c.y, dz = p.z - k.c.z;
    const double moved = grow * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (k.low - moved - 1e-12 * (std::fabs(k.low) + moved + std::fabs(u)) > u) return k.node;
  }
  int32_t n = 0;
  double low = HUGE_VAL;
  while (x.nodes[n].first != 0) {
    const int32_t na = x.nodes[n].first, nb = na + 1;
    const double ba = x.nodes[na].vmin + grow * reach(x.nodes[na]),
                 bb = x.nodes[nb].vmin + grow * reach(x.nodes[nb]);
    if ((ba > u) == (bb > u)) break;
    low = std::min(low, ba > u ? ba : bb);
    n = ba > u ? nb : na;
  }
  k = NodeFront2d::IndexCut{n, p, low, grow};
  return n;
}

// Visits the nodes of a border index that skip(node, its distance) does
// not rule out, the child of the lower bound vmin + grow * distance first
// when the bound falls as the walk goes (so the best term drops early and
// prunes the rest), else the nearer child first; leaf(node) sees each leaf
// visited and returns false to stop the walk (which then returns false). skip must only grow more willing as the walk goes on: a child it
// rules out when pushed stays ruled out.
template <bool by_bound, class Index, class Reach, class Skip, class Leaf>
bool walk_border_index(const Index& x, int32_t start, double grow, Reach&& reach, Skip&& skip,
                       Leaf&& leaf) {
  struct Visit {
    int32_t node;
    double reach;
  };
  Visit stack[128];
  int depth = 0;
  stack[depth++] = {start, reach(x.nodes[start])};
  while (depth > 0) {
    const Visit v = stack[--depth];
    const auto& nd = x.nodes[v.node];
    if (skip(nd, v.reach)) continue;
    if (nd.first == 0) {
      if (!leaf(nd)) return false;
      continue;
    }
    const auto &na = x.nodes[nd.first], &nb = x.nodes[nd.first + 1];
    const Visit a{nd.first, reach(na)}, b{nd.first + 1, reach(nb)};
    if constexpr (by_bound) {
      const bool skip_a = skip(na, a.reach), skip_b = skip(nb, b.reach);
      if (skip_a && skip_b) continue;
      if (skip_a || skip_b) {
        stack[depth++] = skip_a ? b : a;
        continue;
      }
    }
    // The lower bound last, so that it is taken first.
    const double ka = by_bound ? na.vmin + grow * a.reach : a.reach,
                 kb = by_bound ? nb.vmin + grow * b.reach : b.reach;
    const bool a_first = ka < kb || (ka == kb && a.reach <= b.reach);
    stack[depth++] = a_first ? b : a;
    stack[depth++] = a_first ? a : b;
  }
  return true;
}

}  // namespace

double NodeFront2d::indexed_border_spacing(const DPoint3& p, double* mean_distance) {
  return indexed_border_spacing(borderindex, p, mean_distance);
}

double NodeFront2d::indexed_border_spacing(const BorderIndex& x, const DPoint3& p,
                                           double* mean_distance) {
  const CompMesh& m = *compmesh;
  const double grow = owner ? owner->grow2d : 0.0;
  double s = m.gspace;
  // The mesh controls first: a spacing they already hold low lets the
  // search skip the border nodes that cannot go below it.
  for (int32_t i = 1; i <= spaces.size(); ++i)
    s = std::min(s, m.control_size(spaces[i], p, formulas));
  // The two nearest border distances, kept only when asked for; a tree node
  // no nearer than the second of them cannot change either.
  CoreMesh::NearestTwo nearest;
  // The distance from p to a node's box bounds every distance inside it
  // (rounding keeps the order), so a node whose least scale plus GROW2D
  // times that distance is no less than s cannot lower it.
  auto reach = [&](const BorderIndex::Node& nd) {
    const double ex = std::max({nd.x0 - p.x, 0.0, p.x - nd.x1});
    const double ey = std::max({nd.y0 - p.y, 0.0, p.y - nd.y1});
    return std::sqrt(ex * ex + ey * ey);
  };
  auto useless = [&](const BorderIndex::Node& nd, double r) {
    return nd.vmin + grow * r >= s && (!mean_distance || r >= nearest.d2);
  };
  // The border node that gave the last query its spacing most likely gives
  // this one a close bound too (the queries step along short paths); it is
  // taken again below, which cannot change a minimum.
  auto term = [&](int32_t k, double& d) {
    const BorderIndex::Entry& a = x.entries[k];
    const double ddx = p.x - a.x, ddy = p.y - a.y, ddz = p.z - a.z;
    d = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
    return a.value + grow * d;
  };
  int32_t best = -1;
  if (x.hint >= 0 && x.hint < static_cast<int32_t>(x.items.size())) {
    double d;
    const double t = term(x.hint, d);
    if (t < s) {
      s = t;
      best = x.hint;
    }
  }
  // Without the nearest distances the walk may start at the node kept from
  // a search nearby (see start_walk): where every entry outside it has a
  // term above s, the leaves outside change nothing.
  const int32_t start = mean_distance ? 0 : start_walk(x, x.cut, p, grow, s, reach);
  // Without the nearest distances a leaf's terms are taken four at a time.
  const Leaf terms = x.level && p.z == x.z ? kLeafLevel : kLeafZ;
  walk_border_index<true>(x, start, grow, reach, useless, [&](const BorderIndex::Node& nd) {
    if (mean_distance) {
      for (int32_t k = nd.lo; k < nd.hi; ++k) {
        double d;
        const double t = term(k, d);
        if (t < s) {
          s = t;
          best = k;
        }
        nearest.see(d);
      }
      return true;
    }
    LeafTerms e;
    terms(x.quads.data() + 16 * nd.quad, nd.hi - nd.lo, p, grow, s, s, e);
    for (uint32_t b = e.below; b != 0; b &= b - 1) {
      const int l = __builtin_ctz(b);
      if (e.t[l] < s) {
        s = e.t[l];
        best = nd.lo + l;
      }
    }
    return true;
  });
  if (best >= 0) x.hint = best;
  if (mean_distance) *mean_distance = nearest.mean();
  return s;
}

namespace {

// Past this many ball entries the ball shrinks; the walk that gathers them
// gives up past kBallWalk entries of the coarse bound. A full ball scans
// dearer than a small one, but a shrunk ball is walked again from the root,
// which costs more than the fuller scans over the few steps it serves; the
// smallest ball may hold as many, since where many border nodes are about
// as near (deep inside a curved border) the tree search visits most of them.
constexpr size_t kBallItems = 1024;
constexpr size_t kBallWalk = 4096;

}  // namespace

bool NodeFront2d::fill_spacing_ball(const BorderIndex& x, const DPoint3& p, double r) {
  SpacingBall& ball = spaceball;
  const CompMesh& m = *compmesh;
  const double grow = owner ? owner->grow2d : 0.0;
  // Centred ahead of p, the ball holds the steps still to come.
  auto centre = [&] {
    const double lead = 0.6 * r;
    return DPoint3{p.x + lead * ball.ahead.x, p.y + lead * ball.ahead.y, p.z + lead * ball.ahead.z};
  };
  DPoint3 c = centre();
  double base = m.gspace;
  std::vector<int32_t>& varying = ballvarying;
  varying.clear();
  for (int32_t i = 1; i <= spaces.size(); ++i) {
    const int32_t k = spaces[i];
    const bool constant = m.owner && k >= 1 && k <= m.owner->mesh_control_values.size() &&
                          m.owner->mesh_control_values[k] != 0.0;
    if (constant)
      base = std::min(base, m.control_size(k, p, formulas));
    else
      varying.push_back(k);
  }
  // Balls gathered under other settings are of no more use.
  if (ball.index != &x || ball.build != x.build || ball.gspace != m.gspace || ball.grow != grow ||
      ball.controls != spaces.size() || ball.base != base || ball.varying != varying) {
    for (SpacingBall::Gathered& k : ball.kept) k.r = -1;
    ball.cut = IndexCut{};
    ball.index = &x;
    ball.build = x.build;
    ball.gspace = m.gspace;
    ball.grow = grow;
    ball.controls = spaces.size();
    ball.base = base;
    ball.varying = varying;
  }
  ball.current = ball.next;
  SpacingBall::Gathered& slot = ball.kept[ball.current];
  slot.r = -1;
  // Room for a full ball once, so that no gathering clears it again.
  if (slot.quads.size() < 4 * kBallItems) slot.quads.resize(4 * kBallItems);
  const int32_t items = static_cast<int32_t>(x.items.size());
  const BorderIndex::Node* const nodes = x.nodes.data();
  const double* const quads = x.quads.data();
  auto reach = [&](const BorderIndex::Node& nd) {
    const double ex = std::max(std::max(nd.x0 - c.x, c.x - nd.x1), 0.0);
    const double ey = std::max(std::max(nd.y0 - c.y, c.y - nd.y1), 0.0);
    return std::sqrt(ex * ex + ey * ey);
  };
  const BorderIndex::Entry* const at = x.entries.data();
  auto term = [&](int32_t k, double& d) {
    const BorderIndex::Entry& a = at[k];
    const double ddx = c.x - a.x, ddy = c.y - a.y, ddz = c.z - a.z;
    d = std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz);
    return a.value + grow * d;
  };
  // Without growth an entry's term is its scale wherever it is taken: the
  // least scale of the border is every point's, and one entry holding it
  // is the whole ball. (All the entries of an even border tie, so the
  // search below would keep them all and overflow the ball.)
  if (grow == 0 && items > 0) {
    const BorderIndex::Entry& a = at[0];
    double* const o = slot.quads.data();
    for (int l = 0; l < 4; ++l) {
      o[l] = a.x;
      o[4 + l] = a.y;
      o[8 + l] = a.z;
      o[12 + l] = nodes[0].vmin;
    }
    slot.count = 1;
    slot.level = x.level;
    slot.z = x.z;
    slot.star = -1;
    slot.c = c;
    slot.r = r;
    ball.radius = r;
    ball.next = (ball.next + 1) % SpacingBall::kKept;
    return true;
  }
  std::vector<int32_t>& leaves = ballleaves;
  for (;;) {
    // One walk finds the least term g at c and the leaves with entries
    // under the coarse bound of g (the bound only falls as the walk goes),
    // seeded by the entries that gave the kept balls their least terms: the
    // front's next vertex is most often beside one of the paths just taken.
    // Any entry will do as the reference below, the least one only prunes
    // most.
    double g = HUGE_VAL, dstar = 0;
    int32_t star = -1;
    auto see = [&](int32_t k) {
      if (k < 0 || k >= items) return;
      double d;
      const double t = term(k, d);
      if (t < g) {
        g = t;
        dstar = d;
        star = k;
      }
    };
    for (const SpacingBall::Gathered& k : ball.kept)
      if (k.r >= 0) see(k.star);
    see(x.hint);
    // Within distance r of c the border spacing changes by at most grow r,
    // so an entry whose term at c exceeds low + 2 grow r never gives it (low
    // the least of g and the base). The slack keeps rounding on the side of
    // more entries.
    auto bound = [&] {
      double u = std::min(g, base) + 2 * grow * r;
      return u + 1e-9 * std::fabs(u);
    };
    double u = bound();
    const bool level = x.level && c.z == x.z;
    const Leaf terms = level ? kLeafLevel : kLeafZ;
    // Past this many entries under the bound as it stood when the walk met
    // them the ball is too full whatever the final bound.
    size_t met = 0;
    leaves.clear();
    auto leaf = [&](const BorderIndex::Node& nd) {
      LeafTerms e;
      terms(quads + 16 * nd.quad, nd.hi - nd.lo, c, grow, u, g, e);
      if (e.under == 0) return true;
      if ((e.under & e.below) != 0 || met + static_cast<size_t>(e.count) > kBallWalk) {
        // The entries in turn: each lower term lowers the bound for the rest.
        for (uint32_t b = e.under; b != 0; b &= b - 1) {
          const int l = __builtin_ctz(b);
          if (!(e.t[l] <= u)) continue;
          if (e.t[l] < g) {
            g = e.t[l];
            dstar = e.d[l];
            star = nd.lo + l;
            u = bound();
          }
          if (++met > kBallWalk) return false;
        }
      } else {
        met += static_cast<size_t>(e.count);
      }
      leaves.push_back(static_cast<int32_t>(&nd - nodes));
      return true;
    };
    // A node whose least term at c is past the bound holds no entry under
    // it; the nearer child first.
    struct Visit {
      int32_t node;
      double reach;
    };
    Visit stack[128];
    int depth = 0;
    // The walk starts at the node kept from a walk nearby while every entry
    // under the bound lies there (see start_walk).
    const int32_t start = start_walk(x, ball.cut, c, grow, u, reach);
    stack[depth++] = {start, reach(nodes[start])};
    auto skip = [&](const BorderIndex::Node& nd, double rc) { return nd.vmin + grow * rc > u; };
    bool few = true;
    while (depth > 0) {
      const Visit v = stack[--depth];
      const BorderIndex::Node& nd = nodes[v.node];
      if (skip(nd, v.reach)) continue;
      if (nd.first == 0) {
        if (!leaf(nd)) {
          few = false;
          break;
        }
        continue;
      }
      const Visit a{nd.first, reach(nodes[nd.first])}, b{nd.first + 1, reach(nodes[nd.first + 1])};
      const bool skip_a = skip(nodes[a.node], a.reach), skip_b = skip(nodes[b.node], b.reach);
      if (skip_a && skip_b) continue;
      if (skip_a || skip_b) {
        stack[depth++] = skip_a ? b : a;
        continue;
      }
      const bool a_first = a.reach <= b.reach;
      stack[depth++] = a_first ? b : a;
      stack[depth++] = a_first ? a : b;
    }
    const double low = std::min(g, base);
    const bool smallest = !(grow > 0) || 0.5 * r < 0.2 * low;
    // Sharper, by the convexity of the distance: over a step e (|e| <= r) an
    // entry's term rises by at least grow u.e (u its unit direction at c)
    // and the least entry's by at most grow (u*.e + r^2 / 2 d*); an entry
    // whose term exceeds the least one's by more than
    // grow (r |u - u*| + r^2 / 2 d*) never gives the spacing either. Those
    // within grow r^2 / 2 d* of it pass whatever their direction.
    size_t kept = 0;
    if (few) {
      Reference f{c, DPoint3{0, 0, 0}, grow, r, u, g, 0, 0};
      if (star >= 0 && dstar > 0) {
        const BorderIndex::Entry& q = at[star];
        const double inv = 1 / dstar;
        f.ustar = DPoint3{(c.x - q.x) * inv, (c.y - q.y) * inv, (c.z - q.z) * inv};
      }
      f.bend = dstar > 0 ? r * r / (2 * dstar) : HUGE_VAL;
      f.sure = grow * f.bend;
      const Keep keep = level ? kKeepLevel : kKeepZ;
      int seen = 0;
      // The entries kept, in fours in the order the walk met them.
      double* const out = slot.quads.data();
      for (const int32_t k : leaves) {
        const BorderIndex::Node& nd = nodes[k];
        const double* const q = quads + 16 * nd.quad;
        for (uint32_t b = keep(q, nd.hi - nd.lo, f, seen); b != 0; b &= b - 1) {
          if (kept == kBallItems) {
            few = false;
            break;
          }
          const int l = __builtin_ctz(b);
          const double* const e = q + 16 * (l / 4) + l % 4;
          double* const o = out + 16 * (kept / 4) + kept % 4;
          o[0] = e[0];
          o[4] = e[4];
          o[8] = e[8];
          o[12] = e[12];
          ++kept;
        }
        if (!few) break;
      }
      few = few && static_cast<size_t>(seen) <= kBallWalk;
    }
    if (few) {
      // A last four not filled repeats its first entry.
      double* const f = slot.quads.data() + 16 * (kept / 4);
      for (size_t l = kept % 4; l != 0 && l < 4; ++l)
        for (int part = 0; part < 4; ++part) f[4 * part + l] = f[4 * part];
      slot.count = static_cast<int32_t>(kept);
      slot.level = x.level;
      slot.z = x.z;
    }
    slot.star = star;
    if (few) break;
    // Too many entries: a smaller ball, if it still holds a few steps.
    r *= 0.5;
    if (smallest) return false;
    c = centre();
  }
  slot.c = c;
  slot.r = r;
  ball.radius = r;
  ball.next = (ball.next + 1) % SpacingBall::kKept;
  return true;
}

bool NodeFront2d::ball_holds(const BorderIndex& x, const DPoint3& p) {
  SpacingBall& ball = spaceball;
  const double grow = owner ? owner->grow2d : 0.0;
  if (ball.index != &x || ball.build != x.build || ball.gspace != compmesh->gspace ||
      ball.grow != grow || ball.controls != spaces.size())
    return false;
  // The current ball first, then the others from the latest.
  for (int i = 0; i <= SpacingBall::kKept; ++i) {
    const int k = i == 0 ? ball.current : (ball.next - i + SpacingBall::kKept) % SpacingBall::kKept;
    if (i > 0 && k == ball.current) continue;
    const SpacingBall::Gathered& g = ball.kept[k];
    if (g.r < 0) continue;
    const double dcx = p.x - g.c.x, dcy = p.y - g.c.y, dcz = p.z - g.c.z;
    if (dcx * dcx + dcy * dcy + dcz * dcz <= g.r * g.r) {
      ball.current = k;
      return true;
    }
  }
  return false;
}

double NodeFront2d::ball_border_spacing(const BorderIndex& x, const DPoint3& p) {
  SpacingBall& ball = spaceball;
  if (!ball_holds(x, p)) {
    if (!fill_spacing_ball(x, p, ball.radius)) {
      // Too many entries near p: the tree serves the rest of the steps.
      ball.on = false;
      return indexed_border_spacing(x, p, nullptr);
    }
  }
  return ball_scan(p);
}

