// Scalar special functions of the descriptor language and a few small
// helpers the engine uses elsewhere: complementary error function, the
// gamma family with the incomplete gamma functions, the exponential
// integrals E_n and Ei, Bessel J, Y, I and K of integer order, the angle of
// a direction in [0, 2*pi) and a Newton cube root.
//
// All functions are pure and may run on any thread. Impossible arguments and
// failed iterations raise UNCLE (category 1) with a short fixed text; the
// Bessel functions never raise (out-of-domain arguments give 0).
// Iterations use the relative tolerance 1e-9.
#pragma once

#include <cstdint>

// Degrees per radian, 1 / 0.017453292519943295; set before main runs.
extern const double degrees_per_radian;

// erfc(x) by a five-term rational approximation (absolute error below
// about 1.5e-7): 0 for x >= 10, 2 - erfc(|x|) for x < 0.
double erfc_poly(double x);
// 0.5 * erfc(x) by the same formula with single-precision coefficients.
double half_erfc(double x);

// atan2(y, x) moved into [0, 2*pi).
double angle_of(double y, double x);
// angle_of(y1 - y0, x1 - x0).
double angle_between_points(double x0, double y0, double x1, double y1);

// Cube root of value by Newton iteration from guess. Pass value >= 0 and
// guess > 0 (apply any sign yourself); a guess of exactly 0 returns 0.
double cube_root(double value, double guess);

// ln Gamma(x) and Gamma(x) for x > 0.
double ln_gamma(double x);
double gamma_fn(double x);

// Regularised incomplete gamma functions. lng is ln Gamma(a) where given.
// P by its series (valid for x < a + 1), Q by its continued fraction.
double gamma_series(double a, double x, double lng);
double gamma_cf(double a, double x, double lng);
double gammap(double a, double x);
double gammap1(double a, double x, double lng);
double gammaq(double a, double x);
double gammaq1(double a, double x, double lng);
// The upper incomplete gamma Gamma(a, x) = Gamma(a) * Q(a, x).
double gamma_upper(double a, double x);

// Exponential integral E_n(x), x >= 0 (x > 0 for n < 2).
double expint(uint16_t n, double x);
// Exponential integral Ei(x), x > 0.
double ei(double x);

// Bessel functions of order 0 and 1. Y and K are defined for x > 0 only and
// give 0 for x <= 0, as the evaluators expect.
double bessj0(double x);
double bessj1(double x);
double bessy0(double x);
double bessy1(double x);
double bessi0(double x);
double bessi1(double x);
double bessk0(double x);
double bessk1(double x);

// Integer order n; a negative order gives 0, and so does x = 0 (J, I of
// order >= 2) or x <= 0 (Y, K).
double bessj(int n, double x);
double bessy(int n, double x);
double bessi(int n, double x);
double bessk(int n, double x);
