/*
 * Evaluates scalar special functions by fixed polynomial or rational fits, by iterations stopped
 * at a tolerance, or by recurrences in the order. The argument selects the route, with a threshold
 * where one formula gives way to another. The incomplete gamma wrappers check their arguments,
 * choose the series or the continued fraction and take a complement where needed. The
 * integer-order Bessel functions climb from the order 0 and 1 fits or descend from an arbitrary
 * seed that is normalised at the end. Nothing is remembered between calls, so they may come in any
 * order.
 */
#include "numerics/special_functions.h"

#include <cmath>

#include "base/rt_exception.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kEuler = 0.5772156649;
// Relative to the running sum or product in the gamma and expint loops, but compared with the bare
// term in the large-x loop of ei. cube_root spells out its own 1e-9, so a change here does not
// reach it.
constexpr double kTol = 1e-9;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The rational approximation of erfc on x >= 0 below the cut-off.
template <class C>
double erfc_rational(double x, const C (&a)[5], C p) {
  // Float coefficients are widened before the arithmetic, so that table changes the constants, not
  // the precision of the sum. At x = 0, t is 1 and the double table sums to 0.999999999, close to
  // the exact erfc(0) = 1. Callers pass a magnitude, which keeps t in (0, 1].
  const double t = 1.0 / (1.0 + double(p) * x);
  return t * (double(a[0]) + t * (double(a[1]) + t * (double(a[2]) + t * (double(a[3]) + t * double(a[4]))))) *
         std::exp(-x * x);
}
constexpr double kErfcA[5] = {0.254829592, -0.284496736, 1.421413741, -1.453152027, 1.061405429};
constexpr float kErfcAf[5] = {0.254829592f, -0.284496736f, 1.421413741f, -1.453152027f, 1.061405429f};

// Shared prefactor exp(-x + a ln x - ln Gamma(a)) of the incomplete gamma.
double gamma_prefactor(double a, double x, double lng) { return std::exp(-x + a * std::log(x) - lng); }

// Must run before a method is chosen: gamma_prefactor takes ln x and gamma_series divides by a. x
// = 0 is let through because it lies below a + 1 and so reaches gamma_series, which handles it.
void check_gamma_args(double a, double x, const char* message) {
  if (x < 0.0 || a <= 0.0) UNCLE(message);
}

// Miller's and the modified recurrences rescale by these when a value grows.
constexpr double kBigNo = 1e10;
// The reciprocal of kBigNo. Scaling all running values by it keeps their ratios, and the final
// normalisation cancels the factor.
constexpr double kBigNi = 1e-10;
// Sets how far above order n the downward recurrences start. A larger value costs more steps but
// gives the error of the arbitrary seed longer to die out.
constexpr double kMillerAcc = 40.0;
}  // namespace

// The extern declaration in the header gives this external linkage; a namespace-scope const
// without one would stay private to this translation unit.
const double degrees_per_radian = 1.0 / kRadiansPerDegree;

double erfc_poly(double x) {
  if (x >= 10.0) return 0.0;
  // Recurses one level at most, since -x is positive. For x = -12 the inner call returns 0 and the
  // result is 2.
  if (x < 0.0) return 2.0 - erfc_poly(-x);
  return erfc_rational(x, kErfcA, 0.3275911);
}

double half_erfc(double x) {
  const double ax = std::fabs(x);
  const double value = ax > 10.0 ? 0.0 : erfc_rational(ax, kErfcAf, 0.3275911f);
  return x >= 0.0 ? 0.5 * value : 0.5 * (2.0 - value);
}

double angle_of(double y, double x) {
  const double a = std::atan2(y, x);
  // atan2 gives (-pi, pi], so the lower half-plane needs one turn added: y = -1, x = 0 gives -pi/2
  // and becomes 3*pi/2.
  return a < 0.0 ? a + kTwoPi : a;
}

double angle_between_points(double x0, double y0, double x1, double y1) { return angle_of(y1 - y0, x1 - x0); }

double cube_root(double value, double guess) {
  if (guess == 0.0) return 0.0;
  // A zero value would drive the guess down to underflow and then 0/0; a
  // non-finite value or guess never meets the stopping test.
  if (value == 0.0) return 0.0;
  if (!std::isfinite(value) || !std::isfinite(guess)) return std::nan("");
  for (;;) {
    // Newton's step for g^3 = value. With value 8 and guess 1 it is (8 - 1) / 3 = 2.33, which
    // overshoots to 3.33, and later steps come down to 2. A guess so small that its square
    // underflows gives an infinite step, caught below.
    const double step = (value / (guess * guess) - guess) / 3.0;
    if (!std::isfinite(step)) return std::nan("");
    guess += step;
    // Tested after the step is applied, so the returned guess includes it. The comparison uses the
    // signed guess, hence the need for a positive root.
    if (guess * 1e-9 >= std::fabs(step)) return guess;
  }
}

// Lanczos approximation, worked in logarithms so that large x does not overflow. The fit yields
// Gamma(x + 1), and the division by x inside the logarithm brings it back to Gamma(x). There is no
// reflection step for negative x.
double ln_gamma(double x) {
  static const double c[6] = {76.18009172947146,     -86.50532032941677,   24.01409824083091,
                              -1.231739572450155,    0.1208650973866179e-2, -0.5395239384953e-5};
  const double tmp = x + 5.5;
  double ser = 1.000000000190015;
  for (int j = 0; j < 6; ++j) ser += c[j] / (x + (j + 1));
  return std::log(2.5066282746310005 * ser / x) - (tmp - (x + 0.5) * std::log(tmp));
}

double gamma_fn(double x) { return std::exp(ln_gamma(x)); }

double gamma_series(double a, double x, double lng) {
  if (x < 0.0) UNCLE("Gammap: X < 0");
  // Returned early because the prefactor would take ln 0.
  if (x == 0.0) return 0.0;
  double ap = a;
  double del = 1.0 / a;
  double sum = del;
  for (int n = 1; n <= 100; ++n) {
    ap += 1.0;
    // Builds the terms x^n / (a (a+1) ... (a+n)) from one another. For a = 1, x = 1 they are 1,
    // 1/2, 1/6 and so on, summing to e - 1; the prefactor 1/e then gives P = 0.632.
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * kTol) return sum * gamma_prefactor(a, x, lng);
  }
  UNCLE("Gammap: Iteration failure");
}

// Continued fraction by the modified Lentz method: cc and d carry ratios of successive numerators
// and denominators, and h is the running product. For a = 1, h starts at 1/x, the first an is 0
// and del is 1, so the loop ends at once with Q = exp(-x).
double gamma_cf(double a, double x, double lng) {
  const double fpmin = double(1e-37f);
  double b = x + 1.0 - a;
  double cc = double(1e37f);
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= 101; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    // Keeps a vanishing denominator away from zero, as d is inverted below and cc divides in the
    // next round.
    if (std::fabs(d) < fpmin) d = fpmin;
    cc = b + an / cc;
    if (std::fabs(cc) < fpmin) cc = fpmin;
    d = 1.0 / d;
    const double del = d * cc;
    h *= del;
    if (std::fabs(del - 1.0) < kTol) break;
  }
  return gamma_prefactor(a, x, lng) * h;
}

double gammap1(double a, double x, double lng) {
  check_gamma_args(a, x, "Gammap1: Illegal argument");
  // The series converges quickly below a + 1 and the fraction above it. With a = 2, x = 2.9 uses
  // the series and x = 3 the fraction, whose Q is turned into P by the complement.
  return x < a + 1.0 ? gamma_series(a, x, lng) : 1.0 - gamma_cf(a, x, lng);
}

double gammap(double a, double x) {
  check_gamma_args(a, x, "Gammap: Illegal argument");
  const double lng = ln_gamma(a);
  return x < a + 1.0 ? gamma_series(a, x, lng) : 1.0 - gamma_cf(a, x, lng);
}

double gammaq1(double a, double x, double lng) {
  check_gamma_args(a, x, "Gammaq1: Illegal argument");
  // Taking Q straight from the fraction at large x avoids subtracting a P close to 1, which would
  // lose the small tail.
  return x < a + 1.0 ? 1.0 - gamma_series(a, x, lng) : gamma_cf(a, x, lng);
}

double gammaq(double a, double x) {
  check_gamma_args(a, x, "Gammaq: Illegal argument");
  const double lng = ln_gamma(a);
  return x < a + 1.0 ? 1.0 - gamma_series(a, x, lng) : gamma_cf(a, x, lng);
}

double gamma_upper(double a, double x) {
  const double lng = ln_gamma(a);
  return std::exp(lng) * gammaq1(a, x, lng);
}

double expint(uint16_t n, double x) {
  const int nm1 = int(n) - 1;
  // Must precede the n = 0 and x = 0 returns, which would otherwise divide by zero for n = 0 or n
  // = 1.
  if (x < 0.0 || (x == 0.0 && n < 2)) UNCLE("Expint: Bad Arguments");
  if (n == 0) return std::exp(-x) / x;
  if (x == 0.0) return 1.0 / nm1;
  // Above 1 the Lentz fraction is used; at or below 1 the power series is.
  if (x > 1.0) {
    double b = x + n;
    double cc = 1e37;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= 100; ++i) {
      const double an = -i * double(nm1 + i);
      b += 2.0;
      d = 1.0 / (an * d + b);
      cc = b + an / cc;
      const double del = cc * d;
      h *= del;
      if (std::fabs(del - 1.0) < kTol) return h * std::exp(-x);
    }
    UNCLE("Expint: Continued Fraction failed");
  }
  // For n = 1 the logarithmic term comes first and i never equals nm1 = 0. At x = 1 the sum runs
  // -0.5772 + 1 - 0.25 + 0.0556 and so on, towards 0.2194.
  double ans = nm1 != 0 ? 1.0 / nm1 : -std::log(x) - kEuler;
  double fact = 1.0;
  for (int i = 1; i <= 100; ++i) {
    fact *= -x / i;
    double del;
    if (i != nm1) {
      del = -fact / (i - nm1);
    } else {
      // The ordinary term would divide by zero here, so the logarithmic one replaces it. For n = 3
      // this happens at i = 2, with psi = 1 + 1/2 - kEuler.
      double psi = -kEuler;
      for (int k = 1; k <= nm1; ++k) psi += 1.0 / k;
      del = fact * (psi - std::log(x));
    }
    ans += del;
    if (std::fabs(del) < std::fabs(ans) * kTol) return ans;
  }
  UNCLE("Expint: Series failed");
}

double ei(double x) {
  if (x <= 0.0) UNCLE("Ei: Bad Argument");
  // The first series term, x itself, is negligible here.
  if (x < 1e-37) return std::log(x) + kEuler;
  if (x <= 20.72326583694641) {
    double fact = 1.0;
    double sum = 0.0;
    for (int k = 1; k <= 100; ++k) {
      fact *= x / k;
      const double term = fact / k;
      sum += term;
      if (term < kTol * sum) return sum + std::log(x) + kEuler;
    }
    UNCLE("Ei: Series failed");
  }
  double prev = 1.0;
  double sum = 0.0;
  for (int k = 1; k <= 100; ++k) {
    const double term = prev * k / x;
    // The terms k!/x^k of this asymptotic series shrink and then grow. Once one fails to shrink,
    // the previous term is taken back out and the sum is returned. The first term is 1/x, below 1,
    // so the leading 1 is never removed.
    if (term < prev)
      sum += term;
    else
      sum -= prev;
    if (term < kTol || term >= prev) return std::exp(x) * (1.0 + sum) / x;
    prev = term;
  }
  UNCLE("Ei: Series diverges");
}

double bessj0(double x) {
  const double ax = std::fabs(x);
  if (ax < 8.0) {
    const double y = x * x;
    const double a1 = 57568490574.0 +
                      y * (-13362590354.0 + y * (651619640.7 + y * (-11214424.18 + y * (77392.33017 + y * (-184.9052456)))));
    const double a2 =
        57568490411.0 + y * (1029532985.0 + y * (9494680.718 + y * (59272.64853 + y * (267.8532712 + y * 1.0))));
    return a1 / a2;
  }
  const double z = 8.0 / ax;
  const double y = z * z;
  const double xx = ax - 0.785398164;
  const double a1 =
      1.0 + y * (-0.1098628627e-2 + y * (0.2734510407e-4 + y * (-0.2073370639e-5 + y * 0.2093887211e-6)));
  const double a2 = -0.1562499995e-1 +
                    y * (0.1430488765e-3 + y * (-0.6911147651e-5 + y * (0.7621095161e-6 - y * 0.934935152e-7)));
  // Cosine form with phase pi/4 and amplitude sqrt(2 / (pi x)). bessy0 uses the same phase with
  // sine and cosine exchanged.
  return std::sqrt(0.636619772 / ax) * (std::cos(xx) * a1 - z * std::sin(xx) * a2);
}

double bessj1(double x) {
  const double ax = std::fabs(x);
  if (ax < 8.0) {
    const double y = x * x;
    const double a1 =
        x * (72362614232.0 +
             y * (-7895059235.0 + y * (242396853.1 + y * (-2972611.439 + y * (15704.48260 + y * (-30.16036606))))));
    const double a2 =
        144725228442.0 + y * (2300535178.0 + y * (18583304.74 + y * (99447.43394 + y * (376.9991397 + y * 1.0))));
    return a1 / a2;
  }
  const double z = 8.0 / ax;
  const double y = z * z;
  const double xx = ax - 2.356194491;
  const double a1 = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
  const double a2 =
      0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
  const double ans = std::sqrt(0.636619772 / ax) * (std::cos(xx) * a1 - z * std::sin(xx) * a2);
  // The large-argument form works on |x|, so the odd symmetry is restored here; below 8 the factor
  // x already carries the sign.
  return x < 0.0 ? -ans : ans;
}

double bessy0(double x) {
  if (x <= 0.0) return 0.0;
  if (x < 8.0) {
    const double y = x * x;
    const double a1 = -2957821389.0 +
                      y * (7062834065.0 + y * (-512359803.6 + y * (10879881.29 + y * (-86327.92757 + y * 228.4622733))));
    const double a2 =
        40076544269.0 + y * (745249964.8 + y * (7189466.438 + y * (47447.26470 + y * (226.1030244 + y * 1.0))));
    // The fit covers the smooth part, and the logarithmic singularity at 0 is added through
    // bessj0.
    return a1 / a2 + 0.636619772 * bessj0(x) * std::log(x);
  }
  const double z = 8.0 / x;
  const double y = z * z;
  const double xx = x - 0.785398164;
  const double a1 =
      1.0 + y * (-0.1098628627e-2 + y * (0.2734510407e-4 + y * (-0.2073370639e-5 + y * 0.2093887211e-6)));
  const double a2 = -0.1562499995e-1 +
                    y * (0.1430488765e-3 + y * (-0.6911147651e-5 + y * (0.7621095161e-6 + y * (-0.934945152e-7))));
  return std::sqrt(0.636619772 / x) * (std::sin(xx) * a1 + z * std::cos(xx) * a2);
}

double bessy1(double x) {
  if (x <= 0.0) return 0.0;
  if (x < 8.0) {
    const double y = x * x;
    const double a1 =
        x * (-0.4900604943e13 +
             y * (0.1275274390e13 +
                  y * (-0.5153438139e11 + y * (0.7349264551e9 + y * (-0.4237922726e7 + y * 0.8511937935e4)))));
    const double a2 =
        0.2499580570e14 +
        y * (0.4244419664e12 +
             y * (0.3733650367e10 + y * (0.2245904002e8 + y * (0.1020426050e6 + y * (0.3549632885e3 + y)))));
    return a1 / a2 + 0.636619772 * (bessj1(x) * std::log(x) - 1.0 / x);
  }
  const double z = 8.0 / x;
  const double y = z * z;
  const double xx = x - 2.356194491;
  const double a1 = 1.0 + y * (0.183105e-2 + y * (-0.3516396496e-4 + y * (0.2457520174e-5 + y * (-0.240337019e-6))));
  const double a2 =
      0.04687499995 + y * (-0.2002690873e-3 + y * (0.8449199096e-5 + y * (-0.88228987e-6 + y * 0.105787412e-6)));
  return std::sqrt(0.636619772 / x) * (std::sin(xx) * a1 + z * std::cos(xx) * a2);
}

double bessi0(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    double y = x / 3.75;
    y *= y;
    return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.360768e-1 + y * 0.45813e-2)))));
  }
  const double y = 3.75 / ax;
  return (std::exp(ax) / std::sqrt(ax)) *
         (0.39894228 +
          y * (0.1328592e-1 +
               y * (0.225319e-2 +
                    y * (-0.157565e-2 +
                         y * (0.916281e-2 + y * (-0.2057706e-1 + y * (0.2635537e-1 + y * (-0.1647633e-1 + y * 0.392377e-2))))))));
}

double bessi1(double x) {
  const double ax = std::fabs(x);
  double ans;
  if (ax < 3.75) {
    double y = x / 3.75;
    y *= y;
    ans = ax * (0.5 + y * (0.87890594 +
                           y * (0.51498869 + y * (0.15084934 + y * (0.2658733e-1 + y * (0.301532e-2 + y * 0.32411e-3))))));
  } else {
    const double y = 3.75 / ax;
    ans = 0.2282967e-1 + y * (-0.2895312e-1 + y * (0.1787654e-1 - y * 0.420059e-2));
    ans = 0.39894228 + y * (-0.3988024e-1 + y * (-0.362018e-2 + y * (0.163801e-2 + y * (-0.1031555e-1 + y * ans))));
    ans *= std::exp(ax) / std::sqrt(ax);
  }
  return x < 0.0 ? -ans : ans;
}

double bessk0(double x) {
  if (x <= 0.0) return 0.0;
  if (x <= 2.0) {
    const double y = x * x / 4.0;
    // At x = 2 the logarithm vanishes and y = 1, so the coefficients simply add up to 0.11389.
    // bessi0 stays in its small-argument branch here.
    return (-std::log(x / 2.0) * bessi0(x)) +
           (-0.57721566 +
            y * (0.42278420 + y * (0.23069756 + y * (0.3488590e-1 + y * (0.262698e-2 + y * (0.10750e-3 + y * 0.74e-5))))));
  }
  const double y = 2.0 / x;
  return (std::exp(-x) / std::sqrt(x)) *
         (1.25331414 +
          y * (-0.7832358e-1 +
               y * (0.2189568e-1 + y * (-0.1062446e-1 + y * (0.587872e-2 + y * (-0.251540e-2 + y * 0.53208e-3))))));
}

double bessk1(double x) {
  if (x <= 0.0) return 0.0;
  if (x <= 2.0) {
    const double y = x * x / 4.0;
    return (std::log(x / 2.0) * bessi1(x)) +
           (1.0 / x) *
               (1.0 + y * (0.15443144 +
                           y * (-0.67278579 +
                                y * (-0.18156897 + y * (-0.1919402e-1 + y * (-0.110404e-2 + y * (-0.4686e-4)))))));
  }
  const double y = 2.0 / x;
  return (std::exp(-x) / std::sqrt(x)) *
         (1.25331414 +
          y * (0.23498619 +
               y * (-0.3655620e-1 + y * (0.1504268e-1 + y * (-0.780353e-2 + y * (0.325614e-2 + y * (-0.68245e-3)))))));
}

double bessj(int n, double x) {
  if (n < 0) return 0.0;
  if (n == 0) return bessj0(x);
  if (n == 1) return bessj1(x);
  if (x == 0.0) return 0.0;
  const double ax = std::fabs(x);
  const double tox = 2.0 / ax;
  double ans;
  // Climbing in order is stable while the order stays below |x|; beyond that rounding errors grow,
  // so the other branch descends.
  if (ax > double(n)) {
    double bjm = bessj0(ax);
    double bj = bessj1(ax);
    for (int j = 1; j < n; ++j) {
      const double bjp = j * tox * bj - bjm;
      bjm = bj;
      bj = bjp;
    }
    ans = bj;
  } else {
    // An even start makes the summed orders come out even. For n = 2, sqrt(80) truncates to 8 and
    // m = 10.
    const int m = 2 * ((n + int(std::sqrt(kMillerAcc * n))) / 2);
    bool even = false;
    double bjp = 0.0, sum = 0.0, bj = 1.0;
    ans = 0.0;
    for (int j = m; j > 0; --j) {
      const double bjm = j * tox * bj - bjp;
      bjp = bj;
      bj = bjm;
      // ans and sum must be scaled along with the recurrence pair, or the final ratio would mix
      // two scales.
      if (std::fabs(bj) > kBigNo) {
        bj *= kBigNi;
        bjp *= kBigNi;
        ans *= kBigNi;
        sum *= kBigNi;
      }
      if (even) sum += bj;
      even = !even;
      if (j == n) ans = bjp;
    }
    // Normalises with J0 + 2 (J2 + J4 + ...) = 1. sum already contains J0, now in bj, so doubling
    // counts it once too often.
    sum = 2.0 * sum - bj;
    ans /= sum;
  }
  return x < 0.0 && (n & 1) ? -ans : ans;
}

double bessy(int n, double x) {
  if (n < 0 || x <= 0.0) return 0.0;
  if (n == 0) return bessy0(x);
  if (n == 1) return bessy1(x);
  const double tox = 2.0 / x;
  double by = bessy1(x);
  double bym = bessy0(x);
  // Climbing is stable for Y, which grows with the order once that passes x.
  for (int j = 1; j < n; ++j) {
    const double byp = j * tox * by - bym;
    bym = by;
    by = byp;
  }
  return by;
}

double bessi(int n, double x) {
  if (n < 0) return 0.0;
  if (n == 0) return bessi0(x);
  if (n == 1) return bessi1(x);
  if (x == 0.0) return 0.0;
  const double tox = 2.0 / std::fabs(x);
  double bip = 0.0, ans = 0.0, bi = 1.0;
  for (int j = 2 * (n + int(std::sqrt(kMillerAcc * n))); j > 0; --j) {
    const double bim = bip + j * tox * bi;
    bip = bi;
    bi = bim;
    if (std::fabs(bi) > kBigNo) {
      ans *= kBigNi;
      bi *= kBigNi;
      bip *= kBigNi;
    }
    if (j == n) ans = bip;
  }
  // After the loop bi is the unscaled I0, so one known value, bessi0, fixes the scale and no sum
  // is needed.
  ans *= bessi0(x) / bi;
  return x < 0.0 && (n & 1) ? -ans : ans;
}

double bessk(int n, double x) {
  if (n < 0 || x <= 0.0) return 0.0;
  if (n == 0) return bessk0(x);
  if (n == 1) return bessk1(x);
  const double tox = 2.0 / x;
  double bkm = bessk0(x);
  double bk = bessk1(x);
  for (int j = 1; j < n; ++j) {
    // With x > 0 both parts are positive, so no cancellation occurs while climbing.
    const double bkp = bkm + j * tox * bk;
    bkm = bk;
    bk = bkp;
  }
  return bk;
}
