/*
 * Fills a table of integration points and weights for a point, segment, triangle or tetrahedron.
 * set_rule records the kind, sizes the storage through set_count and then runs the builder for
 * that kind; ensure_rule skips this when kind and size already match. The sizing has to come
 * first, because the builders write straight into points[i] and weights[i]. Storage is reused
 * between rules, so all five coordinates of a point are written, the unused ones as 0.
 */
#include "solvers/quad_rule.h"

#include <algorithm>

#include "base/rt_exception.h"

namespace {

// Declared noreturn, so Exec_Error must not come back; the switches that end here have no fallback
// after it.
[[noreturn]] void illegal_count() {
  Exec_Error("Illegal Quadrature selector");
}

}  // namespace

QuadRule::QuadRule(int32_t selector_, int32_t count_) {
  // A negative selector, or (0, 0), leaves the object empty and ready for a later set_rule.
  if (selector_ < 0 || (selector_ == 0 && count_ == 0)) return;
  set_rule(selector_, count_);
}

QuadRule::~QuadRule() {
  delete[] points;
}

// Old points are dropped, not copied, since a builder rewrites them. The block is kept when n
// fits, but weights take size n exactly, because ensure_rule reads their size as the size of the
// current rule.
void QuadRule::set_count(int32_t n) {
  if (n > capacity) {
    delete[] points;
    points = new QuadPoint[static_cast<size_t>(n) + 1]();
    capacity = n;
  }
  count = n;
  if (weights.size() != n) weights.resize(n, n);
}

void QuadRule::set_rule(int32_t selector_, int32_t count_) {
  selector = selector_;
  set_count(count_);
  switch (selector_) {
    case 0:
      point_rule();
      break;
    case 1:
      line_rule();
      break;
    case 2:
      triangle_rule();
      break;
    case 3:
      tetra_rule();
      break;
    default:
      // A reused block still holds the previous rule's values, so they are zeroed explicitly.
      for (int32_t i = 1; i <= count; ++i) {
        std::fill(points[i].L, points[i].L + 5, 0.0);
        weights[i] = 0.0;
      }
      break;
  }
}

void QuadRule::ensure_rule(int32_t selector_, int32_t count_) {
  if (selector_ < 0) return;
  if (selector_ == selector && weights.size() == count_) return;
  set_rule(selector_, count_);
}

void QuadRule::put2(int32_t i, double a, double w) {
  QuadPoint& p = points[i];
  p.L[0] = a;
  p.L[1] = 1.0 - a;
  p.L[2] = p.L[3] = p.L[4] = 0.0;
  weights[i] = w;
}

void QuadRule::put3(int32_t i, double a, double b, double w) {
  QuadPoint& p = points[i];
  p.L[0] = a;
  p.L[1] = b;
  p.L[2] = 1.0 - a - b;
  p.L[3] = p.L[4] = 0.0;
  weights[i] = w;
}

void QuadRule::put4(int32_t i, double a, double b, double c, double w) {
  QuadPoint& p = points[i];
  p.L[0] = a;
  p.L[1] = b;
  p.L[2] = c;
  p.L[3] = 1.0 - a - b - c;
  p.L[4] = 0.0;
  weights[i] = w;
}

void QuadRule::point_rule() {
  // A larger count is cut to the single point there is; a count of 0 leaves the table empty.
  if (count > 1) set_count(1);
  if (count < 1) return;
  QuadPoint& p = points[1];
  std::fill(p.L, p.L + 5, 0.0);
  p.L[0] = 1.0;
  weights[1] = 1.0;
}

// Gauss-Legendre on [0, 1], points in increasing order, weights halved.
void QuadRule::line_rule() {
  // Segment rules exist for 2, 3, 4, 5, 7 and 9 points; another count raises the error. The
  // weights add up to the length 1: for 3 points 0.2778 + 0.4444 + 0.2778.
  switch (count) {
    case 2:
      put2(1, 0.2113248654052, 0.5);
      put2(2, 0.7886751345948, 0.5);
      break;
    case 3:
      put2(1, 0.1127016653793, 0.27777777777775);
      put2(2, 0.5, 0.44444444444445);
      put2(3, 0.8872983346207, 0.27777777777775);
      break;
    case 4:
      put2(1, 0.06943184420297371, 0.1739274225687269);
      put2(2, 0.3300094782075719, 0.326072577431273);
      put2(3, 0.6699905217924281, 0.326072577431273);
      put2(4, 0.9305681557970262, 0.1739274225687269);
      break;
    case 5:
      put2(1, 0.04691007703066802, 0.1184634425280945);
      put2(2, 0.2307653449471584, 0.2393143352496832);
      put2(3, 0.5, 0.2844444444444444);
      put2(4, 0.7692346550528415, 0.2393143352496832);
      put2(5, 0.9530899229693319, 0.1184634425280945);
      break;
    case 7:
      put2(1, 0.02544604382862076, 0.06474248308443484);
      put2(2, 0.1292344072003028, 0.1398526957446384);
      put2(3, 0.2970774243113014, 0.1909150252525595);
      put2(4, 0.5, 0.2089795918367347);
      put2(5, 0.7029225756886985, 0.1909150252525595);
      put2(6, 0.8707655927996972, 0.1398526957446384);
      put2(7, 0.9745539561713792, 0.06474248308443484);
      break;
    case 9:
      put2(1, 0.01591988024618696, 0.04063719418078732);
      put2(2, 0.08198444633668206, 0.09032408034742874);
      put2(3, 0.1933142836497048, 0.1303053482014677);
      put2(4, 0.3378732882980955, 0.1561735385200013);
      put2(5, 0.5, 0.1651196775006299);
      put2(6, 0.6621267117019045, 0.1561735385200013);
      put2(7, 0.8066857163502952, 0.1303053482014677);
      put2(8, 0.9180155536633179, 0.09032408034742874);
      put2(9, 0.984080119753813, 0.04063719418078732);
      break;
    default:
      illegal_count();
  }
}

void QuadRule::triangle_rule() {
  switch (count) {
    case 3:
      put3(1, 0.1666666666666667, 0.1666666666666667, 0.3333333333333333);
      put3(2, 0.6666666666666667, 0.1666666666666667, 0.3333333333333333);
      put3(3, 0.1666666666666667, 0.6666666666666667, 0.3333333333333333);
      break;
    case 4:
      // The centre weight is negative and the other three make up for it: -0.5625 + 3 * 0.5208333
      // = 1. Code that uses these rules cannot assume positive weights.
      put3(1, 0.3333333333333333, 0.3333333333333333, -0.5625);
      put3(2, 0.6, 0.2, 0.5208333333333333);
      put3(3, 0.2, 0.6, 0.5208333333333333);
      put3(4, 0.2, 0.2, 0.5208333333333333);
      break;
    case 7: {
      const double a = 0.1012865073235, a2 = 0.7974269853530, wa = 0.1259391805448;
      const double b = 0.4701420641051, b2 = 0.0597158717898, wb = 0.1323941527885;
      put3(1, a, a, wa);
      put3(2, a2, a, wa);
      put3(3, a, a2, wa);
      put3(4, b, b2, wb);
      put3(5, b, b, wb);
      put3(6, b2, b, wb);
      put3(7, 0.3333333333333, 0.3333333333333, 0.225);
      break;
    }
    case 13: {
      const double a = 0.0651301029022, a2 = 0.8697397941956, wa = 0.0533472356088;
      const double p = 0.3128654960049, q = 0.0486903154253, r = 0.6384441885698,
                   wp = 0.0771137608903;
      const double c = 0.260345966079, c2 = 0.4793080678419, wc = 0.1756152574332;
      put3(1, a, a, wa);
      put3(2, a2, a, wa);
      put3(3, a, a2, wa);
      // p + q + r = 1, so the third coordinate is the value left out of the call, and these six
      // lines cover all orders of the three. Dropping or repeating one would break the symmetry
      // and the weight sum.
      put3(4, p, q, wp);
      put3(5, r, p, wp);
      put3(6, q, r, wp);
      put3(7, r, q, wp);
      put3(8, p, r, wp);
      put3(9, q, p, wp);
      put3(10, c, c, wc);
      put3(11, c2, c, wc);
      put3(12, c, c2, wc);
      put3(13, 0.3333333333333, 0.3333333333333, -0.1495700444677);
      break;
    }
    default:
      illegal_count();
  }
}

void QuadRule::tetra_rule() {
  switch (count) {
    case 5: {
      const double h = 0.5, s = 0.1666666666666667;
      // The weights give -0.8 + 4 * 0.45 = 1. In the last call 1/6 is passed three times, which
      // leaves 0.5 for the fourth coordinate.
      put4(1, 0.25, 0.25, 0.25, -0.8);
      put4(2, h, s, s, 0.45);
      put4(3, s, h, s, 0.45);
      put4(4, s, s, h, 0.45);
      put4(5, s, s, s, 0.45);
      break;
    }
    case 15: {
      const double s1 = 0.09197107805272303, l1 = 0.724086765841831, w1 = 0.07193708377901863;
      const double s2 = 0.3197936278296299, l2 = 0.040619116511110234, w2 = 0.06906820722627238;
      const double a = 0.05635083268962915, b = 0.4436491673103708, w3 = 0.05291005291005291;
      put4(1, 0.25, 0.25, 0.25, 0.1185185185185185);
      put4(2, s1, s1, s1, w1);
      put4(3, l1, s1, s1, w1);
      put4(4, s1, l1, s1, w1);
      put4(5, s1, s1, l1, w1);
      put4(6, s2, s2, s2, w2);
      put4(7, l2, s2, s2, w2);
      put4(8, s2, l2, s2, w2);
      put4(9, s2, s2, l2, w2);
      // a + b = 0.5, so (a, a, b) gets b as its fourth coordinate. The six calls place two a and
      // two b in every possible order.
      put4(10, a, a, b, w3);
      put4(11, a, b, a, w3);
      put4(12, a, b, b, w3);
      put4(13, b, a, a, w3);
      put4(14, b, a, b, w3);
      put4(15, b, b, a, w3);
      break;
    }
    default:
      illegal_count();
  }
}

void QuadRule::print(FILE* f) const {
  for (int32_t i = 1; i <= count; ++i) {
    const double* L = points[i].L;
    switch (selector) {
      case 1:
        std::fprintf(f, "QUADAC[%d]=(%g,%g)", i, L[0], L[1]);
        break;
      case 2:
        std::fprintf(f, "QUADAC[%d]=(%g,%g,%g)", i, L[0], L[1], L[2]);
        break;
      case 3:
        std::fprintf(f, "QUADAC[%d]=(%g,%g,%g,%g)", i, L[0], L[1], L[2], L[3]);
        break;
      // For selector 0 the line holds just the weight.
      default:
        break;
    }
    std::fprintf(f, " W=%g\n", weights[i]);
  }
}
