// The QZ algorithm for A x = lambda B x (Moler and Stewart), in the stages
// of the published reference routines: Hessenberg-triangular reduction,
// the QZ iteration with single, double and ad hoc shifts, the eigenvalues
// of the quasi-triangular pencil, and back substitution for the
// eigenvectors. Element (i, j) is row i, column j, 1-based.
#include <cfloat>
#include <cmath>

#include "base/rt_exception.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"

namespace {

// |a| with the sign of b (b = 0 counts as positive).
double sign_as(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }

// A Householder reflector that maps (a1, a2[, a3]) onto the first axis,
// kept as the three numbers the routines apply: x_k += t v_k with
// t = x_1 + u2 x_2 + u3 x_3.
struct Reflector {
  double u2 = 0, u3 = 0, v1 = 0, v2 = 0, v3 = 0;
};

Reflector reflector2(double a1, double a2) {
  const double s = std::fabs(a1) + std::fabs(a2);
  const double u1 = a1 / s, u2 = a2 / s;
  const double r = sign_as(std::sqrt(u1 * u1 + u2 * u2), u1);
  Reflector h;
  h.v1 = -(u1 + r) / r;
  h.v2 = -u2 / r;
  h.u2 = h.v2 / h.v1;
  return h;
}

Reflector reflector3(double a1, double a2, double a3) {
  const double s = std::fabs(a1) + std::fabs(a2) + std::fabs(a3);
  const double u1 = a1 / s, u2 = a2 / s, u3 = a3 / s;
  const double r = sign_as(std::sqrt(u1 * u1 + u2 * u2 + u3 * u3), u1);
  Reflector h;
  h.v1 = -(u1 + r) / r;
  h.v2 = -u2 / r;
  h.v3 = -u3 / r;
  h.u2 = h.v2 / h.v1;
  h.u3 = h.v3 / h.v1;
  return h;
}

// Rows p, q of M over columns j0..j1.
void rows2(DMatrix& m, const Reflector& h, int p, int q, int j0, int j1) {
  for (int j = j0; j <= j1; ++j) {
    const double t = m(p, j) + h.u2 * m(q, j);
    m(p, j) += t * h.v1;
    m(q, j) += t * h.v2;
  }
}

// Columns p, q of M over rows i0..i1.
void cols2(DMatrix& m, const Reflector& h, int p, int q, int i0, int i1) {
  for (int i = i0; i <= i1; ++i) {
    const double t = m(i, p) + h.u2 * m(i, q);
    m(i, p) += t * h.v1;
    m(i, q) += t * h.v2;
  }
}

void rows3(DMatrix& m, const Reflector& h, int p, int q, int r, int j0, int j1) {
  for (int j = j0; j <= j1; ++j) {
    const double t = m(p, j) + h.u2 * m(q, j) + h.u3 * m(r, j);
    m(p, j) += t * h.v1;
    m(q, j) += t * h.v2;
    m(r, j) += t * h.v3;
  }
}

void cols3(DMatrix& m, const Reflector& h, int p, int q, int r, int i0, int i1) {
  for (int i = i0; i <= i1; ++i) {
    const double t = m(i, p) + h.u2 * m(i, q) + h.u3 * m(i, r);
    m(i, p) += t * h.v1;
    m(i, q) += t * h.v2;
    m(i, r) += t * h.v3;
  }
}

// Back substitution on the quasi-triangular pencil, transformation by Z and
// normalisation of each vector to a largest component of modulus 1.
void qz_vectors(DMatrix& a, DMatrix& b, const DVector& alfr, const DVector& alfi, const DVector& beta, DMatrix& z) {
  const int n = a.I;
  const double epsb = b(n, 1);
  int isw = 1;
  for (int en = n; en >= 1; --en) {
    const int na = en - 1;
    if (isw == 2) {
      isw = 1;  // second column of a complex pair: done with the first
      continue;
    }
    if (alfi[en] == 0) {
      // Real vector.
      int m = en;
      b(en, en) = 1;
      if (na == 0) continue;
      const double alfm = alfr[m], betm = beta[m];
      double zz = 0, s = 0;
      for (int i = en - 1; i >= 1; --i) {
        const double w = betm * a(i, i) - alfm * b(i, i);
        double r = 0;
        for (int j = m; j <= en; ++j) r += (betm * a(i, j) - alfm * b(i, j)) * b(j, en);
        if (i != 1 && isw != 2 && betm * a(i, i - 1) != 0) {
          // First row of a 2 x 2 block: keep it for the next row.
          zz = w;
          s = r;
          isw = 3 - isw;
          continue;
        }
        m = i;
        if (isw != 2) {
          b(i, en) = -r / (w == 0 ? epsb : w);
          continue;
        }
        const double x = betm * a(i, i + 1) - alfm * b(i, i + 1);
        const double y = betm * a(i + 1, i);
        const double q = w * zz - x * y;
        const double t = (x * s - zz * r) / q;
        b(i, en) = t;
        b(i + 1, en) = std::fabs(x) > std::fabs(zz) ? (-r - w * t) / x : (-s - y * t) / zz;
        isw = 3 - isw;
      }
      continue;
    }
    // Complex vector: the last component is chosen imaginary so that the
    // vector matrix stays triangular.
    int m = na;
    const double almr = alfr[m], almi = alfi[m], betm = beta[m];
    {
      const double y = betm * a(en, na);
      b(na, na) = -almi * b(en, en) / y;
      b(na, en) = (almr * b(en, en) - betm * a(en, en)) / y;
      b(en, na) = 0;
      b(en, en) = 1;
    }
    double zz = 0, z1 = 0, r = 0, s = 0;
    for (int i = na - 1; i >= 1; --i) {
      const double w = betm * a(i, i) - almr * b(i, i);
      const double w1 = -almi * b(i, i);
      double ra = 0, sa = 0;
      for (int j = m; j <= en; ++j) {
        const double x = betm * a(i, j) - almr * b(i, j);
        const double x1 = -almi * b(i, j);
        ra += x * b(j, na) - x1 * b(j, en);
        sa += x * b(j, en) + x1 * b(j, na);
      }
      if (i != 1 && isw != 2 && betm * a(i, i - 1) != 0) {
        zz = w;
        z1 = w1;
        r = ra;
        s = sa;
        isw = 2;
        continue;
      }
      m = i;
      // (t1, t2) = (tr, ti) / (dr, di).
      auto divide = [](double tr, double ti, double dr, double di, double& t1, double& t2) {
        if (std::fabs(di) > std::fabs(dr)) {
          const double rr = dr / di, d = dr * rr + di;
          t1 = (tr * rr + ti) / d;
          t2 = (ti * rr - tr) / d;
        } else {
          const double rr = di / dr, d = dr + di * rr;
          t1 = (tr + ti * rr) / d;
          t2 = (ti - tr * rr) / d;
        }
      };
      double t1, t2;
      if (isw != 2) {
        divide(-ra, -sa, w, w1, t1, t2);
      } else {
        // Complex 2 x 2 block.
        const double x = betm * a(i, i + 1) - almr * b(i, i + 1);
        const double x1 = -almi * b(i, i + 1);
        const double y = betm * a(i + 1, i);
        const double tr = y * ra - w * r + w1 * s;
        const double ti = y * sa - w * s - w1 * r;
        double dr = w * zz - w1 * z1 - x * y;
        const double di = w * z1 + w1 * zz - x1 * y;
        if (dr == 0 && di == 0) dr = epsb;
        divide(tr, ti, dr, di, t1, t2);
        b(i + 1, na) = t1;
        b(i + 1, en) = t2;
        isw = 1;
        if (std::fabs(y) > std::fabs(w) + std::fabs(w1)) {
          t1 = (-r - zz * b(i + 1, na) + z1 * b(i + 1, en)) / y;
          t2 = (-s - zz * b(i + 1, en) - z1 * b(i + 1, na)) / y;
        } else {
          divide(-ra - x * b(i + 1, na) + x1 * b(i + 1, en), -sa - x * b(i + 1, en) - x1 * b(i + 1, na), w, w1, t1,
                 t2);
        }
      }
      b(i, na) = t1;
      b(i, en) = t2;
    }
    isw = 2;  // the next column down is this pair's first
  }
  // Back to the original coordinates: column j of Z times B (j down to 1,
  // so each column uses the columns of Z not yet replaced).
  for (int j = n; j >= 1; --j)
    for (int i = 1; i <= n; ++i) {
      double zz = 0;
      for (int k = 1; k <= j; ++k) zz += z(i, k) * b(k, j);
      z(i, j) = zz;
    }
  // Normalise: largest modulus 1, the two columns of a complex pair by the
  // largest modulus of their complex components.
  isw = 1;
  for (int j = 1; j <= n; ++j) {
    double d = 0;
    if (isw == 2) {
      for (int i = 1; i <= n; ++i) {
        double r = std::fabs(z(i, j - 1)) + std::fabs(z(i, j));
        if (r != 0) {
          const double p = z(i, j - 1) / r, q = z(i, j) / r;
          r *= std::sqrt(p * p + q * q);
        }
        d = std::fmax(d, r);
      }
      for (int i = 1; i <= n; ++i) {
        z(i, j - 1) /= d;
        z(i, j) /= d;
      }
      isw = 1;
      continue;
    }
    if (alfi[j] != 0) {
      isw = 2;  // normalised with the next column
      continue;
    }
    for (int i = 1; i <= n; ++i) d = std::fmax(d, std::fabs(z(i, j)));
    for (int i = 1; i <= n; ++i) z(i, j) /= d;
  }
}

}  // namespace

void DMatrix::qzhes(DMatrix& B, int matz, DMatrix& Z) {
  DMatrix& A = *this;
  const int n = A.I;
  if (matz)
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) Z(i, j) = i == j ? 1 : 0;
  if (n <= 1) return;
  // B to upper triangular form by Householder reflections, applied to A.
  for (int l = 1; l <= n - 1; ++l) {
    double s = 0;
    for (int i = l + 1; i <= n; ++i) s += std::fabs(B(i, l));
    if (s == 0) continue;
    s += std::fabs(B(l, l));
    double r = 0;
    for (int i = l; i <= n; ++i) {
      B(i, l) /= s;
      r += B(i, l) * B(i, l);
    }
    r = sign_as(std::sqrt(r), B(l, l));
    B(l, l) += r;
    const double rho = r * B(l, l);
    for (int j = l + 1; j <= n; ++j) {
      double t = 0;
      for (int i = l; i <= n; ++i) t += B(i, l) * B(i, j);
      t = -t / rho;
      for (int i = l; i <= n; ++i) B(i, j) += t * B(i, l);
    }
    for (int j = 1; j <= n; ++j) {
      double t = 0;
      for (int i = l; i <= n; ++i) t += B(i, l) * A(i, j);
      t = -t / rho;
      for (int i = l; i <= n; ++i) A(i, j) += t * B(i, l);
    }
    B(l, l) = -s * r;
    for (int i = l + 1; i <= n; ++i) B(i, l) = 0;
  }
  // A to upper Hessenberg form by plane reflections, B kept triangular.
  for (int k = 1; k <= n - 2; ++k) {
    for (int l = n - 1; l >= k + 1; --l) {
      const int l1 = l + 1;
      if (std::fabs(A(l, k)) + std::fabs(A(l1, k)) == 0) continue;
      Reflector h = reflector2(A(l, k), A(l1, k));
      rows2(A, h, l, l1, k, n);
      A(l1, k) = 0;
      rows2(B, h, l, l1, l, n);
      if (std::fabs(B(l1, l1)) + std::fabs(B(l1, l)) == 0) continue;
      h = reflector2(B(l1, l1), B(l1, l));
      cols2(B, h, l1, l, 1, l1);
      B(l1, l) = 0;
      cols2(A, h, l1, l, 1, n);
      if (matz) cols2(Z, h, l1, l, 1, n);
    }
  }
}

void DMatrix::qzit(DMatrix& B, int matz, DMatrix& Z, int& ierr) {
  DMatrix& A = *this;
  const int n = A.I;
  ierr = 0;
  double anorm = 0, bnorm = 0;
  for (int i = 1; i <= n; ++i) {
    double ani = i != 1 ? std::fabs(A(i, i - 1)) : 0;
    double bni = 0;
    for (int j = i; j <= n; ++j) {
      ani += std::fabs(A(i, j));
      bni += std::fabs(B(i, j));
    }
    anorm = std::fmax(anorm, ani);
    bnorm = std::fmax(bnorm, bni);
  }
  if (anorm == 0) anorm = 1;
  if (bnorm == 0) bnorm = 1;
  // Tolerance 0: elements below machine epsilon times the norms vanish.
  const double epsa = DBL_EPSILON * anorm;
  const double epsb = DBL_EPSILON * bnorm;

  int lor1 = 1, enorn = n, en = n, itn = 30 * n;
  int its = 0, na = 0, enm2 = 0, ish = 2, l = 0, lm1 = 0, l1 = 0, ld = 0;
  double a1 = 0, a2 = 0, a3 = 0, a11 = 0, a21 = 0, sh = 0;
  // The published routine's labels, as the states of one loop.
  enum class At { NewBlock, NewStep, Deflate, SmallTop, CheckTop, Shift, Single, AdHoc, Sweep, Fail, Done };
  At at = At::NewBlock;
  while (at != At::Done) {
    switch (at) {
      case At::NewBlock:
        if (en <= 2) {
          at = At::Done;
          break;
        }
        if (!matz) enorn = en;
        its = 0;
        na = en - 1;
        enm2 = na - 1;
        at = At::NewStep;
        break;
      case At::NewStep:
        // Look for a negligible subdiagonal element from the bottom up.
        ish = 2;
        for (l = en; l >= 2; --l) {
          lm1 = l - 1;
          if (std::fabs(A(l, lm1)) <= epsa) break;
        }
        if (l == 1) lm1 = 0;
        at = l == 1 ? At::SmallTop : At::Deflate;
        break;
      case At::Deflate:
        A(l, lm1) = 0;
        if (l < na) {
          at = At::SmallTop;
        } else {
          // A 1 x 1 or 2 x 2 block is isolated.
          en = lm1;
          at = At::NewBlock;
        }
        break;
      case At::SmallTop:
        ld = l;
        at = At::CheckTop;
        break;
      case At::CheckTop: {
        l1 = l + 1;
        const double b11 = B(l, l);
        if (std::fabs(b11) > epsb) {
          a11 = A(l, l) / b11;
          a21 = A(l1, l) / b11;
          at = ish == 1 ? At::Single : At::Shift;
          break;
        }
        // A negligible top of B: deflate an infinite eigenvalue.
        B(l, l) = 0;
        const Reflector h = reflector2(A(l, l), A(l1, l));
        rows2(A, h, l, l1, l, enorn);
        rows2(B, h, l, l1, l, enorn);
        if (l != 1) A(l, lm1) = -A(l, lm1);
        lm1 = l;
        l = l1;
        at = At::Deflate;
        break;
      }
      case At::Shift: {
        if (itn == 0) {
          at = At::Fail;
          break;
        }
        if (its == 10) {
          at = At::AdHoc;
          break;
        }
        double b22 = B(l1, l1);
        if (std::fabs(b22) < epsb) b22 = epsb;
        double b33 = B(na, na);
        if (std::fabs(b33) < epsb) b33 = epsb;
        double b44 = B(en, en);
        if (std::fabs(b44) < epsb) b44 = epsb;
        const double a33 = A(na, na) / b33, a34 = A(na, en) / b44;
        const double a43 = A(en, na) / b33, a44 = A(en, en) / b44;
        const double b34 = B(na, en) / b44;
        const double t = 0.5 * (a43 * b34 - a33 - a44);
        double r = t * t + a34 * a43 - a33 * a44;
        if (r < 0) {
          // Double shift: the zeroth column of the shifted A.
          const double a12 = A(l, l1) / b22, a22 = A(l1, l1) / b22, b12 = B(l, l1) / b22;
          a1 = ((a33 - a11) * (a44 - a11) - a34 * a43 + a43 * b34 * a11) / a21 + a12 - a11 * b12;
          a2 = (a22 - a11) - a21 * b12 - (a33 - a11) - (a44 - a11) + a43 * b34;
          a3 = A(l1 + 1, l1) / b22;
          at = At::Sweep;
          break;
        }
        // Single shift, the root nearer a44; then look for two consecutive
        // small subdiagonal elements to start the sweep lower down.
        ish = 1;
        r = std::sqrt(r);
        sh = -t + r;
        const double other = -t - r;
        if (std::fabs(other - a44) < std::fabs(sh - a44)) sh = other;
        at = At::Single;
        for (int ll = enm2; ll > ld; --ll) {
          lm1 = ll - 1;
          l1 = ll + 1;
          double tt = A(ll, ll);
          if (std::fabs(B(ll, ll)) > epsb) tt -= sh * B(ll, ll);
          if (std::fabs(A(ll, lm1)) <= std::fabs(tt / A(l1, ll)) * epsa) {
            l = ll;
            at = At::CheckTop;
            break;
          }
        }
        if (at == At::Single) l = ld;
        break;
      }
      case At::Single:
        a1 = a11 - sh;
        a2 = a21;
        if (l != ld) A(l, lm1) = -A(l, lm1);
        at = At::Sweep;
        break;
      case At::AdHoc:
        a1 = 0;
        a2 = 1;
        a3 = 1.1605;
        at = At::Sweep;
        break;
      case At::Sweep: {
        ++its;
        --itn;
        if (!matz) lor1 = ld;
        at = At::NewStep;
        for (int k = l; k <= na; ++k) {
          const bool notlast = k != na && ish == 2;
          const int k1 = k + 1, k2 = k + 2;
          const int km1 = std::max(k - 1, l);
          const int ll = std::min(en, k1 + ish);
          if (!notlast) {
            // Zero A(k+1, k-1).
            if (k != l) {
              a1 = A(k, km1);
              a2 = A(k1, km1);
            }
            if (std::fabs(a1) + std::fabs(a2) == 0) break;  // a new step
            const Reflector h = reflector2(a1, a2);
            rows2(A, h, k, k1, km1, enorn);
            rows2(B, h, k, k1, km1, enorn);
            if (k != l) A(k1, km1) = 0;
          } else {
            // Zero A(k+1, k-1) and A(k+2, k-1).
            if (k != l) {
              a1 = A(k, km1);
              a2 = A(k1, km1);
              a3 = A(k2, km1);
            }
            if (std::fabs(a1) + std::fabs(a2) + std::fabs(a3) == 0) continue;
            Reflector h = reflector3(a1, a2, a3);
            rows3(A, h, k, k1, k2, km1, enorn);
            rows3(B, h, k, k1, k2, km1, enorn);
            if (k != l) {
              A(k1, km1) = 0;
              A(k2, km1) = 0;
            }
            // Zero B(k+2, k+1) and B(k+2, k).
            if (std::fabs(B(k2, k2)) + std::fabs(B(k2, k1)) + std::fabs(B(k2, k)) != 0) {
              h = reflector3(B(k2, k2), B(k2, k1), B(k2, k));
              cols3(A, h, k2, k1, k, lor1, ll);
              cols3(B, h, k2, k1, k, lor1, ll);
              B(k2, k) = 0;
              B(k2, k1) = 0;
              if (matz) cols3(Z, h, k2, k1, k, 1, n);
            }
          }
          // Zero B(k+1, k).
          if (std::fabs(B(k1, k1)) + std::fabs(B(k1, k)) == 0) continue;
          const Reflector h = reflector2(B(k1, k1), B(k1, k));
          cols2(A, h, k1, k, lor1, ll);
          cols2(B, h, k1, k, lor1, ll);
          B(k1, k) = 0;
          if (matz) cols2(Z, h, k1, k, 1, n);
        }
        break;
      }
      case At::Fail:
        // Neither bottom subdiagonal element became negligible.
        ierr = en;
        at = At::Done;
        break;
      case At::Done:
        break;
    }
  }
  // B's threshold, for the eigenvalue and eigenvector stages.
  if (n > 1) B(n, 1) = epsb;
}

void DMatrix::qzval(DMatrix& B, DVector& alfr, DVector& alfi, DVector& beta, int matz, DMatrix& Z) {
  DMatrix& A = *this;
  const int n = A.I;
  const double epsb = B(n, 1);
  int isw = 1;
  for (int en = n; en >= 1; --en) {
    const int na = en - 1;
    if (isw == 2) {
      isw = 1;
      continue;
    }
    if (en == 1 || A(en, na) == 0) {
      // 1 x 1 block: one real root.
      alfr[en] = B(en, en) < 0 ? -A(en, en) : A(en, en);
      beta[en] = std::fabs(B(en, en));
      alfi[en] = 0;
      continue;
    }
    // 2 x 2 block.
    double an = 0, bn = 0, e = 0, ei = 0;
    double a11 = 0, a12 = 0, a21 = 0, a22 = 0, b11 = 0, b12 = 0, b22 = 0;
    double a1 = 0, a2 = 0;
    bool complex_roots = false;
    enum class Next { RealZ, RealQFromA, Done } next;
    if (std::fabs(B(na, na)) <= epsb) {
      next = Next::RealQFromA;
    } else if (std::fabs(B(en, en)) <= epsb) {
      a1 = A(en, en);
      a2 = A(en, na);
      bn = 0;
      next = Next::RealZ;
    } else {
      an = std::fabs(A(na, na)) + std::fabs(A(na, en)) + std::fabs(A(en, na)) + std::fabs(A(en, en));
      bn = std::fabs(B(na, na)) + std::fabs(B(na, en)) + std::fabs(B(en, en));
      a11 = A(na, na) / an;
      a12 = A(na, en) / an;
      a21 = A(en, na) / an;
      a22 = A(en, en) / an;
      b11 = B(na, na) / bn;
      b12 = B(na, en) / bn;
      b22 = B(en, en) / bn;
      e = a11 / b11;
      ei = a22 / b22;
      const double s = a21 / (b11 * b22);
      double t = (a22 - e * b22) / b22;
      if (std::fabs(e) > std::fabs(ei)) {
        e = ei;
        t = (a11 - e * b11) / b11;
      }
      const double c = 0.5 * (t - s * b12);
      const double d = c * c + s * (a12 - e * b12);
      if (d < 0) {
        complex_roots = true;
        e += c;
        ei = std::sqrt(-d);
      } else {
        // Two real roots: zero both A(en, na) and B(en, na).
        e += c + sign_as(std::sqrt(d), c);
        a11 -= e * b11;
        a12 -= e * b12;
        a22 -= e * b22;
        if (std::fabs(a11) + std::fabs(a12) < std::fabs(a21) + std::fabs(a22)) {
          a1 = a22;
          a2 = a21;
        } else {
          a1 = a12;
          a2 = a11;
        }
      }
      next = Next::RealZ;
    }
    if (!complex_roots) {
      if (next == Next::RealZ) {
        // Real Z from (a1, a2), then real Q.
        const Reflector h = reflector2(a1, a2);
        cols2(A, h, en, na, 1, en);
        cols2(B, h, en, na, 1, en);
        if (matz) cols2(Z, h, en, na, 1, n);
        if (bn == 0) {
          next = Next::Done;
        } else if (an < std::fabs(e) * bn) {
          next = Next::RealQFromA;
        } else {
          a1 = B(na, na);
          a2 = B(en, na);
        }
      }
      if (next == Next::RealQFromA) {
        a1 = A(na, na);
        a2 = A(en, na);
      }
      if (next != Next::Done && std::fabs(a1) + std::fabs(a2) != 0) {
        const Reflector h = reflector2(a1, a2);
        rows2(A, h, na, en, na, n);
        rows2(B, h, na, en, na, n);
      }
      A(en, na) = 0;
      B(en, na) = 0;
      alfr[na] = B(na, na) < 0 ? -A(na, na) : A(na, na);
      alfr[en] = B(en, en) < 0 ? -A(en, en) : A(en, en);
      beta[na] = std::fabs(B(na, na));
      beta[en] = std::fabs(B(en, en));
      alfi[en] = 0;
      alfi[na] = 0;
      isw = 2;
      continue;
    }
    // Two complex roots: the diagonal elements the complex Z and Q would
    // give, without applying them.
    const double a11r = a11 - e * b11, a11i = ei * b11;
    const double a12r = a12 - e * b12, a12i = ei * b12;
    const double a22r = a22 - e * b22, a22i = ei * b22;
    double a1i, a2i;
    if (std::fabs(a11r) + std::fabs(a11i) + std::fabs(a12r) + std::fabs(a12i) <
        std::fabs(a21) + std::fabs(a22r) + std::fabs(a22i)) {
      a1 = a22r;
      a1i = a22i;
      a2 = -a21;
      a2i = 0;
    } else {
      a1 = a12r;
      a1i = a12i;
      a2 = -a11r;
      a2i = -a11i;
    }
    double cz = std::sqrt(a1 * a1 + a1i * a1i), szr, szi;
    if (cz == 0) {
      szr = 1;
      szi = 0;
    } else {
      szr = (a1 * a2 + a1i * a2i) / cz;
      szi = (a1 * a2i - a1i * a2) / cz;
      const double r = std::sqrt(cz * cz + szr * szr + szi * szi);
      cz /= r;
      szr /= r;
      szi /= r;
    }
    if (an < (std::fabs(e) + ei) * bn) {
      a1 = cz * a11 + szr * a12;
      a1i = szi * a12;
      a2 = cz * a21 + szr * a22;
      a2i = szi * a22;
    } else {
      a1 = cz * b11 + szr * b12;
      a1i = szi * b12;
      a2 = szr * b22;
      a2i = szi * b22;
    }
    double cq = std::sqrt(a1 * a1 + a1i * a1i), sqr, sqi;
    if (cq == 0) {
      sqr = 1;
      sqi = 0;
    } else {
      sqr = (a1 * a2 + a1i * a2i) / cq;
      sqi = (a1 * a2i - a1i * a2) / cq;
      const double r = std::sqrt(cq * cq + sqr * sqr + sqi * sqi);
      cq /= r;
      sqr /= r;
      sqi /= r;
    }
    const double ssr = sqr * szr + sqi * szi;
    const double ssi = sqr * szi - sqi * szr;
    for (int pass = 1; pass <= 2; ++pass) {
      double tr, ti, dr, di;
      if (pass == 1) {
        tr = cq * cz * a11 + cq * szr * a12 + sqr * cz * a21 + ssr * a22;
        ti = cq * szi * a12 - sqi * cz * a21 + ssi * a22;
        dr = cq * cz * b11 + cq * szr * b12 + ssr * b22;
        di = cq * szi * b12 + ssi * b22;
      } else {
        tr = ssr * a11 - sqr * cz * a12 - cq * szr * a21 + cq * cz * a22;
        ti = -ssi * a11 - sqi * cz * a12 + cq * szi * a21;
        dr = ssr * b11 - sqr * cz * b12 + cq * cz * b22;
        di = -ssi * b11 - sqi * cz * b12;
      }
      const double t = ti * dr - tr * di;
      const int j = t < 0 ? en : na;
      const double r = std::sqrt(dr * dr + di * di);
      beta[j] = bn * r;
      alfr[j] = an * (tr * dr + ti * di) / r;
      alfi[j] = an * t / r;
    }
    isw = 2;
  }
}

void DMatrix::rgg(DMatrix& B, DVector& alfr, DVector& alfi, DVector& beta, int matz, DMatrix& Z, int& ierr) {
  const int n = I;
  // Non-square operands would be read outside their storage.
  if (B.I != n || B.J != n) TRAP("B: Size Mismatch");
  if (J != n) TRAP("A: Size Mismatch");
  alfr.resize(n, n);
  alfi.resize(n, n);
  beta.resize(n, n);
  if (Z.I != n || Z.J != n) Z.Resize(n, n, n);
  ierr = 0;
  if (n == 0) return;
  qzhes(B, matz, Z);
  qzit(B, matz, Z, ierr);
  qzval(B, alfr, alfi, beta, matz, Z);
  if (matz && ierr == 0) qz_vectors(*this, B, alfr, alfi, beta, Z);
}
