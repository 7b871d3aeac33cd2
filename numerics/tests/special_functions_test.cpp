// Special functions against reference values computed once at 40 digits
// (the tolerances are the accuracies of the approximations used), their
// branch switches, argument errors and out-of-domain results.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/rt_exception.h"
#include "containers/tests/test_support.h"
#include "numerics/special_functions.h"

namespace {

const double kPi = 3.141592653589793;

// Runs f, which must raise category 1 with exactly message.
void expect_uncle(const std::function<void()>& f, const char* message) {
  expect_rt_error(f, 1, message);
}

// Compares by relative error, for values whose sizes differ too much for one absolute tolerance. A
// want of 0 leaves no tolerance at all and demands an exact 0. A NaN in got fails, because the
// comparison is then false.
void expect_rel(double got, double want, double rel, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), rel * std::fabs(want))
      << what << ": got " << got << " want " << want;
}

}  // namespace

// erfc_poly, half_erfc
TEST(SpecialFunctions, ErfcFollowsTheReferenceWithinTheApproximationError) {
  // Negative arguments check the reflection erfc(-x) = 2 - erfc(x). At x = 6 the reference, 2e-17,
  // is far below the absolute tolerance, so that row only shows that the result is tiny.
  const struct {
    double x, erfc;
  } cases[] = {
      {-3, 1.9999779095030015},   {-0.5, 1.5204998778130465},    {0, 1},
      {0.1, 0.88753708398171516}, {0.5, 0.47950012218695348},    {1, 0.15729920705028513},
      {2, 0.0046777349810472662}, {3.5, 7.4309837234141278e-07}, {6, 2.1519736712498913e-17},
  };
  for (const auto& c : cases) {
    // The five-term approximation is good to 1.5e-7 absolute.
    EXPECT_NEAR(erfc_poly(c.x), c.erfc, 1.5e-7) << c.x;
    // Halving the function halves its error bound to 0.75e-7, which 1e-7 covers.
    EXPECT_NEAR(half_erfc(c.x), 0.5 * c.erfc, 1e-7) << c.x;
  }
  // erfc(10) is about 2e-45, which a double can hold, so an exact 0 means that the tail is cut
  // off. At -10 the exact 2 would also come from rounding 2 - 2e-45.
  EXPECT_EQ(erfc_poly(10), 0.0);
  EXPECT_EQ(erfc_poly(-10), 2.0);
  EXPECT_EQ(erfc_poly(-50), 2.0);
  EXPECT_EQ(half_erfc(10.5), 0.0);
  EXPECT_EQ(half_erfc(-10.5), 1.0);
  EXPECT_NEAR(erfc_poly(0), 1.0, 1e-7);
  EXPECT_NE(erfc_poly(0), 1.0) << "the approximation, not a special case";
}

// angle_of, angle_between_points, degrees_per_radian
TEST(SpecialFunctions, AnglesLieInTheFullTurn) {
  // The arguments come in the order of atan2, y first: (0, -1) points along negative x and gives
  // pi. Results below zero are moved up by a full turn, so (-1, 0) gives 1.5 pi and not -pi / 2.
  EXPECT_DOUBLE_EQ(angle_of(0, -1), kPi);
  EXPECT_EQ(angle_of(0, 1), 0.0);
  EXPECT_DOUBLE_EQ(angle_of(-1, 0), 1.5 * kPi);
  // A direction just below the positive x axis lands near 2 pi, not near 0. The upper bound is
  // inclusive because adding 2 pi to a tiny negative angle may round to 2 pi itself.
  const double small = angle_of(-1e-12, 1);
  EXPECT_GT(small, 6.28);
  EXPECT_LE(small, 2 * kPi);
  // Here each point is given x first, and the direction runs from the first point to the second:
  // (0 - 1, 2 - 1) = (-1, 1), which is 135 degrees. Swapping the points would give 315 degrees.
  EXPECT_DOUBLE_EQ(angle_between_points(1, 1, 0, 2), 0.75 * kPi);
  EXPECT_DOUBLE_EQ(degrees_per_radian * (kPi / 2), 90.0);
}

// cube_root
TEST(SpecialFunctions, CubeRootByNewton) {
  EXPECT_EQ(cube_root(8, 2), 2.0) << "the first step is 0";
  EXPECT_EQ(cube_root(0, 0), 0.0);
  EXPECT_EQ(cube_root(5, 0), 0.0) << "a zero guess gives 0";
  // The square root is a poor guess at both ends of the range. For 1e300 it is 1e150 against a
  // root of 1e100, and far above the root a Newton step only shrinks the guess by a third. For
  // 1e-30 it is 1e-15, below the root 1e-10, and the first Newton step jumps up to about 1/3
  // before coming down again.
  for (double v : {1e-30, 0.001, 2.0, 27.0, 1e20, 1e300}) {
    EXPECT_NEAR(cube_root(v, std::sqrt(v)), std::cbrt(v), 2e-9 * std::cbrt(v)) << v;
  }
  // A zero value with a positive guess, and non-finite input, end rather
  // than iterate for ever.
  EXPECT_EQ(cube_root(0, 1), 0.0);
  EXPECT_TRUE(std::isnan(cube_root(std::nan(""), 1)));
  // An infinite value gives NaN, not infinity, so callers cannot expect the behaviour of std::cbrt
  // here.
  EXPECT_TRUE(std::isnan(cube_root(std::numeric_limits<double>::infinity(), 1)));
}

// ln_gamma, gamma_fn
TEST(SpecialFunctions, LnGammaFollowsTheReference) {
  // An absolute error in ln Gamma is a relative error in Gamma, so the tolerance does not shrink
  // for small logarithms. At x = 1 the logarithm is 0, and a purely relative check would demand an
  // exact result.
  const struct {
    double x, lng;
  } cases[] = {
      {0.1, 2.252712651734206},    {0.5, 0.57236494292470008}, {1, 0},
      {1.5, -0.12078223763524522}, {3, 0.69314718055994529},   {7.25, 7.0521854507385395},
      {20, 39.339884187199495},    {100, 359.1342053695754},
  };
  // The six-term series is good to 2e-10 in Gamma, relative.
  for (const auto& c : cases)
    EXPECT_NEAR(ln_gamma(c.x), c.lng, 2e-10 * std::max(1.0, std::fabs(c.lng))) << c.x;
  // Gamma(5) = 4! = 24 and Gamma(0.5) = sqrt(pi) are known exactly and need no table.
  expect_rel(gamma_fn(5), 24, 2e-10, "Gamma(5)");
  expect_rel(gamma_fn(0.5), std::sqrt(kPi), 2e-10, "Gamma(0.5)");
}

// gammap, gammaq, gammap1, gammaq1, gamma_series, gamma_cf, gamma_upper
TEST(SpecialFunctions, IncompleteGammaFollowsTheReference) {
  // The rows fall on both sides of x = a + 1, where the method changes: (10, 8) lies below 11 and
  // (10, 15) above it. For a = 1 the values are elementary: P(1, 1) = 1 - 1/e and Gamma(1, 1) =
  // 1/e.
  const struct {
    double a, x, p, upper;  // P(a, x) and Gamma(a, x)
  } cases[] = {
      {0.5, 0.2, 0.47291074313446191, 0.93424138310224969},
      {1, 1, 0.63212055882855767, 0.36787944117144233},
      {2.5, 1.5, 0.3000141641213725, 0.93051944278679244},
      {3, 5, 0.87534798051691887, 0.24930403896616229},
      {10, 8, 0.28337574127298909, 260048.61100685771},
      {10, 15, 0.93014633930059021, 25348.496394601818},
      {0.3, 4, 0.99797748935438912, 0.006050480124677517},
  };
  for (const auto& c : cases) {
    const std::string at = "a=" + std::to_string(c.a) + " x=" + std::to_string(c.x);
    // The table holds the unnormalised upper integral, so Q is found by dividing by Gamma(a). For
    // a = 3, x = 5 that is 0.249304 / 2 = 0.124652, which is 1 - P. Using std::tgamma keeps the
    // reference independent of ln_gamma.
    const double q = c.upper / std::tgamma(c.a);
    EXPECT_NEAR(gammap(c.a, c.x), c.p, 1e-9) << at;
    EXPECT_NEAR(gammaq(c.a, c.x), q, 1e-9) << at;
    // Each function is held only to 1e-9, but their sum to 1e-15. Their errors must therefore
    // cancel, as they do when one is formed as 1 minus the other.
    EXPECT_NEAR(gammap(c.a, c.x) + gammaq(c.a, c.x), 1.0, 1e-15) << at;
    // The variants ending in 1 take ln Gamma(a) from the caller. Exact equality requires that they
    // give the same bits as the plain forms.
    EXPECT_EQ(gammap1(c.a, c.x, ln_gamma(c.a)), gammap(c.a, c.x)) << at;
    EXPECT_EQ(gammaq1(c.a, c.x, ln_gamma(c.a)), gammaq(c.a, c.x)) << at;
    // The upper integral runs from 0.006 to 260048 over these rows, so only a relative tolerance
    // suits them all.
    expect_rel(gamma_upper(c.a, c.x), c.upper, 1e-8, at);
  }
  EXPECT_EQ(gammap(1, 0), 0.0);
  EXPECT_EQ(gammaq(1, 0), 1.0);
  // One argument pair on either side of the switch at x = a + 1.
  EXPECT_NEAR(gammap(4, 5 - 1e-12), gammap(4, 5 + 1e-12), 1e-9);
}

// The valid domain is a > 0 and x >= 0: x = 0 gives a result in the test above, while a = 0
// raises. Each entry point has its own message, and gamma_series reports under the name Gammap.
TEST(SpecialFunctions, IncompleteGammaRefusesBadArguments) {
  expect_uncle([] { gammap(0, 1); }, "Gammap: Illegal argument");
  expect_uncle([] { gammap(1, -1); }, "Gammap: Illegal argument");
  expect_uncle([] { gammap1(-1, 1, 0); }, "Gammap1: Illegal argument");
  expect_uncle([] { gammaq(0, 1); }, "Gammaq: Illegal argument");
  expect_uncle([] { gammaq1(1, -0.5, 0); }, "Gammaq1: Illegal argument");
  expect_uncle([] { gamma_series(1, -1, 0); }, "Gammap: X < 0");
  // Just below a + 1 for a large a the series needs well over 100 terms.
  expect_uncle([] { gamma_series(1000, 1000.9, ln_gamma(1000)); }, "Gammap: Iteration failure");
  // Successive terms shrink by x / (a + k). For a = 10 the 30th is already below 1e-10 of the
  // first, whereas for a = 1000 the 100th is still nearly 1 percent of it.
  EXPECT_NO_THROW(gamma_series(10, 10.9, ln_gamma(10)));
}

// expint
TEST(SpecialFunctions, ExponentialIntegralEnFollowsTheReference) {
  const struct {
    int n;
    double x, en;
  } cases[] = {
      {0, 2, 0.067667641618306351},   {1, 0.5, 0.55977359477616084},   {1, 1, 0.21938393439552029},
      {1, 1.5, 0.10001958240663265},  {2, 0.25, 0.51773012446047029},  {2, 3, 0.01064192508527283},
      {3, 0.75, 0.15476667272391029}, {5, 10, 3.0897289142536863e-06}, {3, 1, 0.10969196719776014},
  };
  for (const auto& c : cases)
    expect_rel(expint(uint16_t(c.n), c.x), c.en, 1e-8,
               "E" + std::to_string(c.n) + "(" + std::to_string(c.x) + ")");
  // At x = 0 the integral is 1 / (n - 1), here 1/2. It is finite only from n = 2 on, which is why
  // orders 0 and 1 are refused there.
  EXPECT_EQ(expint(3, 0), 0.5);
  // Order 0 has the closed form exp(-x) / x, so the comparison can be exact.
  EXPECT_EQ(expint(0, 2), std::exp(-2.0) / 2);
  // x = 1 is summed by the series, anything above by the continued fraction.
  expect_rel(expint(2, 1 + 1e-12), expint(2, 1), 1e-8, "across the branch point");
  expect_uncle([] { expint(1, 0); }, "Expint: Bad Arguments");
  expect_uncle([] { expint(0, 0); }, "Expint: Bad Arguments");
  expect_uncle([] { expint(2, -1); }, "Expint: Bad Arguments");
}

// ei
TEST(SpecialFunctions, ExponentialIntegralEiFollowsTheReference) {
  // For tiny x, Ei(x) is Euler's constant plus ln x: 0.5772 - 92.1034 = -91.5262 at 1e-40. The
  // rows up to 20.7 lie below the switch near 20.723, and those from 21 above it.
  const struct {
    double x, ei;
  } cases[] = {
      {1e-40, -91.526188054860299}, {0.01, -4.0179294654266693}, {0.5, 0.4542199048631736},
      {1, 1.8951178163559368},      {5, 40.185275355803178},     {20, 25615652.664056588},
      {20.7, 49738881.823757291},   {21, 66127186.355484918},    {30, 368973209407.27417},
      {50, 1.058563689713169e+20},
  };
  for (const auto& c : cases) expect_rel(ei(c.x), c.ei, 1e-8, "Ei(" + std::to_string(c.x) + ")");
  // The two forms meet at -ln 1e-9.
  expect_rel(ei(20.72326583694641), ei(20.72326583694642), 1e-8, "across the switch");
  expect_uncle([] { ei(0); }, "Ei: Bad Argument");
  expect_uncle([] { ei(-2); }, "Ei: Bad Argument");
}

// bessj0..bessk1, bessj, bessy, bessi, bessk
TEST(SpecialFunctions, BesselFunctionsFollowTheReference) {
  // One row checks all four functions at the same order and argument. Rows with x < n, such as n =
  // 5 at 3.9, take the downward recurrence for J; those with x > n go upward, for example J2(30) =
  // (2 / 30) J1(30) - J0(30) = 0.07845.
  const struct {
    int n;
    double x, j, y, i, k;
  } cases[] = {
      // n, x, J_n(x), Y_n(x), I_n(x), K_n(x), computed at 40 digits.
      {0, 0.3, 0.97762624653829611, -0.80727357780451947, 1.0226268793515969, 1.3724600605442974},
      {0, 1, 0.76519768655796661, 0.088256964215676956, 1.2660658777520084, 0.42102443824070834},
      {0, 2.5, -0.048383776468197998, 0.49807035961523188, 3.2898391440501231,
       0.062347553200366189},
      {0, 3.9, -0.40182601488763992, 0.023375908198718928, 10.368957916732944,
       0.012482322757249776},
      {0, 7.9, 0.19436184484127833, 0.20652094814437572, 389.40628328215786,
       0.00016286766768765327},
      {0, 8.1, 0.14751745404437758, 0.23809132870223484, 469.50060671012164,
       0.00013173427864935833},
      {0, 15, -0.014224472826780772, 0.20546429603891828, 339649.37329791387,
       9.8195364823964346e-08},
      {0, 30, -0.086367983581040211, -0.11729573168666403, 781672297823.97754,
       2.1324774964630563e-14},
      {1, 0.3, 0.148318816273104, -2.2931051383885293, 0.15169384000359279, 3.0559920334573252},
      {1, 1, 0.4400505857449335, -0.78121282130028868, 0.56515910399248503, 0.60190723019723458},
      {1, 2.5, 0.49709410246427405, 0.14591813796678579, 2.5167162452886984, 0.073890816347747065},
      {1, 3.9, -0.027244039620779925, 0.4078200195265379, 8.9127874513627265, 0.013999282082274828},
      {1, 7.9, 0.21917939992175114, -0.18172107728057321, 363.85394408450827,
       0.00017288430649238989},
      {1, 8.1, 0.24760776698159292, -0.13314879595249585, 439.48430891035861,
       0.00013964122894503077},
      {1, 15, 0.20510403861352275, 0.021073628036873512, 328124.92197020637,
       1.0141729369762092e-07},
      {1, 30, -0.11875106261662294, 0.084425570661747232, 768532038938.95703,
       2.1677320018915495e-14},
      {2, 0.3, 0.011165861949063964, -14.480094011452341, 0.011334612660978455, 21.745740283593129},
      {2, 1, 0.11490348493190047, -1.6506826068162543, 0.13574766976703828, 1.6248388986351774},
      {2, 2.5, 0.44605905843961724, -0.38133584924180325, 1.2764661478191643, 0.12146020627856384},
      {2, 3.9, 0.38785471251800918, 0.18576256335335178, 5.7982976852648793, 0.019661441773800969},
      {2, 7.9, -0.13887338916488562, -0.25252628416477396, 297.2913607291178,
       0.00020663584654648617},
      {2, 8.1, -0.086379733802008959, -0.27096757461643134, 360.98596253472442,
       0.00016621359443825479},
      {2, 15, 0.041571677975250472, -0.20265447896733513, 295899.38370188634,
       1.117176706503138e-07},
      {2, 30, 0.078451246073265354, 0.12292410306411385, 730436828561.38037,
       2.2769929632558262e-14},
      {3, 0.3, 0.00055934304774884612, -190.77481501430935, 0.0005656711905467057,
       292.99919581469908},
      {3, 1, 0.019563353982668407, -5.8215176059647291, 0.022168424924331902, 7.1012628247379448},
      {3, 2.5, 0.21660039103911352, -0.75605549675367101, 0.4743704087780356, 0.26822714639344919},
      {3, 3.9, 0.42504374476745599, -0.21729431352310016, 2.9658154664756697, 0.034164863388737358},
      {3, 7.9, -0.28949504000523751, 0.053859667576890181, 213.32667282925874,
       0.00027751005157921834},
      {3, 8.1, -0.29026442564925165, -0.00066235200623569941, 261.21963605370456,
       0.00022172201632194671},
      {3, 15, -0.19401825782012264, -0.075114822428162878, 249218.41964970337,
       1.3120867253770461e-07},
      {3, 30, 0.12921122875972499, -0.068035690253198722, 671140461797.43958,
       2.4713310636589931e-14},
      {5, 0.3, 6.3044326337710728e-07, -101169.65735231194, 6.3518936427803172e-07,
       157139.12337121667},
      {5, 1, 0.00024975773021123444, -260.40586662581222, 0.00027146315595697189,
       360.96058960124071},
      {5, 2.5, 0.019501625134503219, -3.8301760007407517, 0.032843475172023212, 2.7168842907865431},
      {5, 3.9, 0.12071777517179462, -0.84949852183083696, 0.43144693331116662, 0.182314135315232},
      {5, 7.9, 0.20747350940067688, 0.24328702690964155, 76.343277503576573,
       0.00070019660786091052},
      {5, 8.1, 0.16322151022791498, 0.26780007398223687, 95.797477210962214,
       0.00054809448550427182},
      {5, 15, 0.13045613456502955, 0.16717271575940021, 144572.01120063404, 2.1878261369258227e-07},
      {5, 30, -0.14324029551207706, 0.031627359289264433, 512151465476.935, 3.210333510589026e-14},
  };
  for (const auto& c : cases) {
    const std::string at = "n=" + std::to_string(c.n) + " x=" + std::to_string(c.x);
    // J0, J1, Y0, Y1: absolute error below 2e-8, carried up by the
    // recurrences; Miller's downward recurrence for |x| < n: relative error
    // below 6e-7; I and K: relative error below 2.5e-7.
    EXPECT_NEAR(bessj(c.n, c.x), c.j, 3e-8 + 6e-7 * std::fabs(c.j)) << at;
    // The tolerance is relative for |Y| above 1 and absolute below. Y5(0.3), about -101170, may be
    // off by 3e-3, while Y3(8.1), close to a zero of Y3, may be off by 3e-8.
    EXPECT_NEAR(bessy(c.n, c.x), c.y, 3e-8 * std::max(std::fabs(c.y), 1.0)) << at;
    expect_rel(bessi(c.n, c.x), c.i, 2.5e-7, "I " + at);
    expect_rel(bessk(c.n, c.x), c.k, 2.5e-7, "K " + at);
    // For orders 0 and 1 the general functions must return exactly what the dedicated ones do,
    // with no recurrence step adding rounding.
    if (c.n == 0) {
      EXPECT_EQ(bessj(0, c.x), bessj0(c.x));
      EXPECT_EQ(bessy(0, c.x), bessy0(c.x));
      EXPECT_EQ(bessi(0, c.x), bessi0(c.x));
      EXPECT_EQ(bessk(0, c.x), bessk0(c.x));
    }
    if (c.n == 1) {
      EXPECT_EQ(bessj(1, c.x), bessj1(c.x));
      EXPECT_EQ(bessy(1, c.x), bessy1(c.x));
      EXPECT_EQ(bessi(1, c.x), bessi1(c.x));
      EXPECT_EQ(bessk(1, c.x), bessk1(c.x));
    }
  }
}

TEST(SpecialFunctions, BesselSymmetryAndOutOfDomainArguments) {
  for (double x : {0.7, 2.5, 9.0}) {
    // Odd orders change sign with x and even orders do not. The arguments 0.7 and 9.0 lie on
    // either side of both orders, so each recurrence for J meets a negative x.
    EXPECT_EQ(bessj(3, -x), -bessj(3, x)) << x;
    EXPECT_EQ(bessj(2, -x), bessj(2, x)) << x;
    EXPECT_EQ(bessj1(-x), -bessj1(x)) << x;
    EXPECT_EQ(bessi(2, -x), bessi(2, x)) << x;
    EXPECT_EQ(bessi(3, -x), -bessi(3, x)) << x;
    EXPECT_EQ(bessi1(-x), -bessi1(x)) << x;
  }
  // The recurrences divide by x, so x = 0 needs an answer of its own, which is exactly 0 for order
  // 2. Order 0 is 1 there: bessi returns it exactly, bessj only to within its approximation.
  EXPECT_EQ(bessj(2, 0), 0.0);
  EXPECT_NEAR(bessj(0, 0), 1.0, 1e-8);
  EXPECT_EQ(bessi(2, 0), 0.0);
  EXPECT_EQ(bessi(0, 0), 1.0);
  // A negative order gives 0 from all four functions and raises nothing, unlike the bad arguments
  // of the gamma and exponential integrals.
  for (double x : {0.0, 1.5}) {
    EXPECT_EQ(bessj(-1, x), 0.0);
    EXPECT_EQ(bessy(-1, x), 0.0);
    EXPECT_EQ(bessi(-1, x), 0.0);
    EXPECT_EQ(bessk(-1, x), 0.0);
  }
  // Y and K are defined for x > 0 only; the evaluators expect 0 elsewhere,
  // not the logarithm's NaN or infinity.
  for (double x : {0.0, -0.5, -3.0, -20.0}) {
    // Orders 0 and 1 have functions of their own, while 2 and 4 need the recurrence, so the domain
    // check must hold on both paths.
    for (int n : {0, 1, 2, 4}) {
      EXPECT_EQ(bessy(n, x), 0.0) << n << " " << x;
      EXPECT_EQ(bessk(n, x), 0.0) << n << " " << x;
    }
    EXPECT_EQ(bessy0(x), 0.0);
    EXPECT_EQ(bessy1(x), 0.0);
    EXPECT_EQ(bessk0(x), 0.0);
    EXPECT_EQ(bessk1(x), 0.0);
  }
  // The upward and Miller's downward recurrences meet at |x| = n.
  for (int n : {2, 3, 5, 10, 20}) {
    // The two arguments differ by only 2e-12 of n, which changes the true J far less than the
    // tolerance. What remains is the disagreement between the two methods.
    const double above = bessj(n, n * (1 + 1e-12));
    EXPECT_NEAR(bessj(n, n * (1 - 1e-12)), above, 6e-7 * std::fabs(above)) << n;
  }
}
