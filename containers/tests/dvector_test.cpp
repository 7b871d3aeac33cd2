// Double vectors: the threaded forms against the serial ones (chunking,
// resizing, and the fixed rounding points of the extended-precision sums),
// the linear combinations rounded once, reductions and norms, integrals,
// interpolation, and the failures with their exact messages.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/bstring_vector.h"
#include "base/service_thread_vector.h"
#include "containers/dvector.h"
#include "containers/tests/test_support.h"
#include "numerics/rantable.h"

namespace {

// Builds a vector by appending, so the first listed value lands at index 1; the element checks
// below rely on that 1-based numbering.
DVector make(std::initializer_list<double> values) {
  DVector v;
  for (double x : values) v.push(x);
  return v;
}

// Copies data[1] to data[len] and skips data[0], which is not an element. The result is a
// std::vector so that a failed EXPECT_EQ compares and prints whole lists.
std::vector<double> contents(const DVector& v) {
  std::vector<double> out;
  for (int32_t i = 1; i <= v.len; ++i) out.push_back(v.data[i]);
  return out;
}

// Compares bit patterns, not values: 0.0 and -0.0 differ here, and two NaNs with the same bits
// match. The length test comes first so that empty vectors never reach memcmp, whatever their data
// pointers hold.
bool same_bits(const DVector& a, const DVector& b) {
  return a.len == b.len && (a.len == 0 || std::memcmp(a.data + 1, b.data + 1, a.len * 8) == 0);
}

// Depends on nothing but n and scale, so two calls with the same arguments give identical bits.
// Tests use that to rebuild a starting vector instead of copying it; n = 0 gives an empty vector.
DVector ramp(int n, double scale) {
  DVector v;
  for (int i = 1; i <= n; ++i) v.push(std::sin(i * scale) * 3.0 + 0.1 * i);
  return v;
}

// Pools of one and four workers for the whole program. They are stopped in
// the environment's tear-down, while the toolkit is still up: a worker left
// waiting at process exit would outlive the toolkit's own state.
class PoolEnvironment : public ::testing::Environment {
 public:
  // Deleting a null pointer does nothing, so this also holds when a filtered run never asked for
  // one of the pools.
  void TearDown() override {
    delete one_;
    delete four_;
    one_ = four_ = nullptr;
  }
  // Creates a pool on first request and keeps it for later tests. Any count other than 1 yields
  // the four-worker pool, so pool(2) has four workers. The null check takes no lock, so call it
  // from the test thread.
  static ServiceThreadVector* pool(int workers) {
    // A reference to the static pointer, so the assignment below stores the new pool in the class
    // and not in a local copy.
    ServiceThreadVector*& p = workers == 1 ? one_ : four_;
    if (p == nullptr) p = new ServiceThreadVector(workers == 1 ? 1 : 4, nullptr, nullptr);
    return p;
  }

 private:
  static inline ServiceThreadVector* one_ = nullptr;
  static inline ServiceThreadVector* four_ = nullptr;
};
// The variable exists to run the registration during static initialization, before the tests
// start. GoogleTest takes ownership of the environment, so nothing here may delete it.
const auto* const pool_environment = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

ServiceThreadVector* pool_of(int workers) { return PoolEnvironment::pool(workers); }

using Op = std::function<void(DVector& v, const DVector& x, const DVector& y, const DVector& z,
                              ServiceThreadVector* pool)>;

// Gives every operation one call shape; an operation ignores the operands it does not use, and a
// null pool selects the serial form.
struct NamedOp {
  const char* name;
  Op op;
};

// The order of the entries matters: RangeFormsTouchOnlyTheirRange picks them by position, 0 for
// negate up to 20 for threesum3. Append new operations at the end, or renumber there. The
// constants are repeated in that test as well and have to stay equal.
const std::vector<NamedOp>& element_ops() {
  static const std::vector<NamedOp> ops = {
      {"negate", [](DVector& v, auto&, auto&, auto&, auto* p) { v.negate(p); }},
      {"abs", [](DVector& v, auto&, auto&, auto&, auto* p) { v.abs(p); }},
      {"copy", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.copy(x, p); }},
      {"add", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.add(x, p); }},
      {"sub", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.sub(x, p); }},
      {"mul", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.mul(x, p); }},
      {"div", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.div(x, p); }},
      {"addw", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.addw(x, 0.3, p); }},
      {"subw", [](DVector& v, auto& x, auto&, auto&, auto* p) { v.subw(x, 0.7, p); }},
      {"addc", [](DVector& v, auto&, auto&, auto&, auto* p) { v.addc(1.25, p); }},
      {"subc", [](DVector& v, auto&, auto&, auto&, auto* p) { v.subc(1.25, p); }},
      {"mulc", [](DVector& v, auto&, auto&, auto&, auto* p) { v.mulc(-3.5, p); }},
      {"divc", [](DVector& v, auto&, auto&, auto&, auto* p) { v.divc(3.0, p); }},
      {"sum", [](DVector& v, auto& x, auto& y, auto&, auto* p) { v.sum(x, y, p); }},
      {"diff", [](DVector& v, auto& x, auto& y, auto&, auto* p) { v.diff(x, y, p); }},
      {"prod", [](DVector& v, auto& x, auto& y, auto&, auto* p) { v.prod(x, y, p); }},
      {"quot", [](DVector& v, auto& x, auto& y, auto&, auto* p) { v.quot(x, y, p); }},
      {"zaxpy", [](DVector& v, auto& x, auto& y, auto&, auto* p) { v.zaxpy(x, 0.1, y, p); }},
      {"twosum", [](DVector& v, auto& x, auto& y, auto&, auto* p) { v.twosum(0.3, x, 0.6, y, p); }},
      {"threesum",
       [](DVector& v, auto& x, auto& y, auto& z, auto* p) { v.threesum(x, 0.2, y, 0.9, z, p); }},
      {"threesum3", [](DVector& v, auto& x, auto& y, auto& z, auto* p) {
         v.threesum(0.1, x, 0.2, y, 0.3, z, p);
       }}};
  return ops;
}

}  // namespace

// Every threaded element-wise form: null pool, one worker and four workers
// give the serial result bit for bit, for lengths that leave empty chunks.
TEST(DVector, ThreadedElementWiseFormsMatchSerial) {
  for (int n : {0, 1, 3, 5, 10, 257}) {
    const DVector x = ramp(n, 0.37), y = ramp(n, 1.1), z = ramp(n, 2.3);
    for (const NamedOp& op : element_ops()) {
      // Most operations read the target as an operand, so each run needs a fresh one; reusing the
      // vector would feed one result into the next run.
      DVector serial = ramp(n, 0.71);
      op.op(serial, x, y, z, nullptr);
      for (ServiceThreadVector* pool : {pool_of(1), pool_of(4)}) {
        DVector v = ramp(n, 0.71);
        op.op(v, x, y, z, pool);
        EXPECT_TRUE(same_bits(v, serial)) << op.name << " n=" << n << " workers " << pool->count();
      }
    }
  }
}

// The job record holds the partial sums of 128 workers; a larger pool is
// refused before any worker writes past it.
TEST(DVector, ThreadedSumsRefusePoolsAbove128Workers) {
  ServiceThreadVector big(129, nullptr, nullptr);
  const DVector v = make({1, 2, 3});
  // Three elements would occupy few of the workers, yet the call fails: the limit is on the pool's
  // worker count, not on the vector's length.
  expect_rt_error([&] { v.selfdot(0, &big); }, 1,
                  "DVector::selfdot: pool of 129 workers; threaded sums hold at most 128");
  DVector w = make({1, 2, 3});
  w.add(v, &big);
  EXPECT_EQ(contents(w), (std::vector<double>{2, 4, 6})) << "element-wise forms need no slots";
}

// the threaded copy .. quot resize the target first; the serial forms do not
TEST(DVector, ThreadedAddResizesTheTarget) {
  const DVector x = make({1, 2, 3, 4, 5});
  DVector serial = make({10, 20, 30});
  // The serial form runs over the target's three elements and ignores the 4 and 5 at the end of x.
  serial.add(x, nullptr);
  EXPECT_EQ(contents(serial), (std::vector<double>{11, 22, 33}));
  DVector threaded = make({10, 20, 30});
  threaded.add(x, pool_of(4));
  EXPECT_EQ(threaded.len, 5);
  // The two elements gained by resizing count as zero before the addition: 0 + 4 and 0 + 5.
  EXPECT_EQ(contents(threaded), (std::vector<double>{11, 22, 33, 4, 5}));
  DVector q = make({8, 12});
  // divc has no source vector to take a length from, so the target keeps its own length with or
  // without a pool.
  q.divc(4, pool_of(4));
  EXPECT_EQ(contents(q), (std::vector<double>{2, 3}));
  q = make({8, 12});
  q.divc(4, nullptr);
  EXPECT_EQ(contents(q), (std::vector<double>{2, 3}));
}

// selfdot, dot: worker partials, empty vectors
TEST(DVector, ThreadedReductions) {
  const DVector v = make({1, 2, 3, 4, 5});
  EXPECT_EQ(v.selfdot(0, pool_of(4)), 55.0);
  // The first argument limits the sum to that many leading elements, here 1 + 4 + 9 = 14; 0 means
  // the whole vector.
  EXPECT_EQ(v.selfdot(3, pool_of(4)), 14.0);
  EXPECT_EQ(v.dot(make({1, 1, 1, 1, 1}), 0, pool_of(4)), 15.0);
  const DVector empty;
  EXPECT_EQ(empty.selfdot(0, pool_of(4)), 0.0);
  EXPECT_EQ(empty.dot(empty, 0, pool_of(4)), 0.0);
}

// The rounding points: serial selfdot forms its terms in extended
// precision; a worker forms them in double and rounds its partial; the
// caller adds the partials in worker order.
TEST(DVector, ThreadedSumsRoundAtTheirFixedPoints) {
  const int n = 1000;
  DVector v, w;
  for (int i = 1; i <= n; ++i) {
    // The square, 1 + 2i·2^-30 + i²·2^-60, generally needs more bits than a double holds, so
    // rounding each product, each partial or just the total can give different answers. The test
    // needs a long double wider than double.
    v.push(1.0 + i * std::ldexp(1.0, -30));
    w.push(1.0 - i * std::ldexp(1.0, -31));
  }
  long double serial = 0;
  // The cast on one factor makes the product itself extended; without it the product would be
  // rounded to double before the addition.
  for (int i = 1; i <= n; ++i) serial += static_cast<long double>(v[i]) * v[i];
  long double threaded = 0, dot_threaded = 0;
  const int chunk = n / 4;
  for (int k = 0, first = 1; k < 4; ++k) {
    // The bound is inclusive, so a full chunk holds chunk + 1 elements. With n = 1000 the workers
    // take 1-251, 252-502, 503-753 and 754-1000; the last is cut short by the min.
    const int last = std::min(first + chunk, n);
    long double part = 0, dpart = 0;
    for (int i = first; i <= last; ++i) {
      // The two sums differ on purpose: selfdot's workers round each product to double, while
      // dot's workers form it in extended precision.
      part += v[i] * v[i];
      dpart += static_cast<long double>(w[i]) * v[i];
    }
    // The cast is the worker's rounding point. Adding part directly would carry its extra bits
    // into the total and model a different sum.
    threaded += static_cast<double>(part);
    dot_threaded += static_cast<double>(dpart);
    first = last + 1;
  }
  EXPECT_EQ(v.selfdot(0, nullptr), static_cast<double>(serial));
  EXPECT_EQ(v.selfdot(0, pool_of(4)), static_cast<double>(threaded));
  // 8 elements on 4 workers: chunks 1-3, 4-6, 7-8 and an empty one. The
  // first partial, 1 + 0.625 2^-53, rounds to 1 in its worker; the serial
  // sum keeps those bits and rounds up.
  const double e27 = std::ldexp(1.0, -27), e28 = std::ldexp(1.0, -28);
  // The squares are 1, 2^-54, 2^-56, 2^-54, 2^-54 and zeros. Serially they make 1 + 1.625·2^-53,
  // past the midpoint, which rounds up to 1 + 2^-52. With four workers the partials are 1, 2^-53,
  // 0 and 0; their sum is exactly halfway between two doubles and rounds to the even one, 1.
  const DVector crafted = make({1, e27, e28, e27, e27, 0, 0, 0});
  EXPECT_EQ(crafted.selfdot(0, nullptr), 1.0 + std::ldexp(1.0, -52));
  EXPECT_EQ(crafted.selfdot(0, pool_of(4)), 1.0);
  EXPECT_EQ(v.selfdot(0, pool_of(1)), v.selfdot_serial(0));
  EXPECT_EQ(v.dot(w, 0, pool_of(4)), static_cast<double>(dot_threaded));
  // The range form works as a worker does, with products in double and a total rounded once; 1 to
  // 251 is the first worker's chunk from above.
  EXPECT_EQ(v.selfdot_range(1, 251), static_cast<double>([&] {
              long double s = 0;
              for (int i = 1; i <= 251; ++i) s += v[i] * v[i];
              return s;
            }()));
}

// twosum, threesum, zaxpy: each element in extended precision, rounded once
TEST(DVector, LinearCombinationsRoundOnce) {
  // a * a is 1 + 2^-29 + 2^-60, which takes 61 bits: it fits the 64-bit significand of extended
  // precision but not a double's 53. Adding x[1] = -(1 + 2^-29) leaves 2^-60, or 0 if the product
  // was rounded first.
  const double a = 1.0 + std::ldexp(1.0, -30);
  const double tiny = std::ldexp(1.0, -60);  // lost if a * a were rounded first
  const DVector x = make({-(1.0 + std::ldexp(1.0, -29)), 1.0});
  const DVector y = make({a, 0.0});
  DVector v;
  // Computes x + a * y into an empty target, which takes the operands' length. The second element
  // is 1 + a * 0.
  v.twosum(x, a, y);
  EXPECT_EQ(v[1], tiny);
  EXPECT_EQ(v[2], 1.0);
  DVector t = make({0, 0});
  t.zaxpy(x, a, y, pool_of(4));
  EXPECT_EQ(t[1], tiny);
  DVector u;
  // The form with two coefficients, a * y + 1.0 * x, has to keep the same low bits.
  u.twosum(a, y, 1.0, x);
  EXPECT_EQ(u[1], tiny);
  DVector s;
  s.threesum(x, a, y, 2.0, make({0.5, 0.25}));
  // The first element is 2^-60 + 2 * 0.5, and tiny + 1.0 is just 1.0 as a double, so this line
  // checks the third term and not the low bits. The sum r below has a zero third coefficient and
  // does show them.
  EXPECT_EQ(contents(s), (std::vector<double>{tiny + 1.0, 1.5}));
  DVector r;
  r.threesum(a, y, 1.0, x, 0.0, make({7, 7}));
  EXPECT_EQ(r[1], tiny);
}

// twosum with norms, serial and threaded
TEST(DVector, TwosumNorms) {
  const DVector x = make({3, 0, 0}), y = make({0, 2, 0});
  for (ServiceThreadVector* pool : {(ServiceThreadVector*)nullptr, pool_of(4)}) {
    DVector v = make({0, 0, 0});
    // No norm can be -1, so a result that was not written shows up in the checks.
    long double nv = -1, nay = -1;
    v.zaxpy(x, 2.0, y, nv, nay, pool);
    EXPECT_EQ(contents(v), (std::vector<double>{3, 4, 0}));
    // nv is the norm of the result, the root of 9 + 16, and nay is the norm of the scaled term 2 *
    // y alone, here 4.
    EXPECT_EQ(nv, 5.0L);
    EXPECT_EQ(nay, 4.0L);
  }
  DVector empty;
  long double nv = -1, nay = -1;
  empty.twosum(DVector(), 2.0, DVector(), nv, nay);
  EXPECT_EQ(nv, 0.0L);
  EXPECT_EQ(nay, 0.0L);
  DVector v = make({0, 0, 0});
  long double sv = -1, say = -1;
  // Sums of squares over separate ranges can be added together and rooted once at the end; roots
  // of the parts could not be combined that way.
  v.twosum_norms_range(x, 2.0, y, 1, 2, sv, say);
  EXPECT_EQ(sv, 25.0L) << "sums of squares, not their roots";
  EXPECT_EQ(say, 16.0L);
}

// The range forms touch only from..to, with the same values as the
// whole-vector forms there.
TEST(DVector, RangeFormsTouchOnlyTheirRange) {
  using Range = std::function<void(DVector&, const DVector&, const DVector&, const DVector&)>;
  // Pairs a whole-vector operation, run serially from element_ops, with the range form that should
  // agree with it on elements 2 to 4.
  struct Case {
    const char* name;
    Op whole;
    Range range;
  };
  // Each range call repeats the constants of the element_ops entry at its index; changing one side
  // alone makes the comparison fail. zaxpy is paired with twosum_range, since both compute x + 0.1
  // * y.
  const Case cases[] = {
      {"negate", element_ops()[0].op,
       [](DVector& v, auto&, auto&, auto&) { v.negate_range(2, 4); }},
      {"abs", element_ops()[1].op, [](DVector& v, auto&, auto&, auto&) { v.abs_range(2, 4); }},
      {"copy", element_ops()[2].op,
       [](DVector& v, auto& x, auto&, auto&) { v.copy_range(x, 2, 4); }},
      {"add", element_ops()[3].op, [](DVector& v, auto& x, auto&, auto&) { v.add_range(x, 2, 4); }},
      {"sub", element_ops()[4].op, [](DVector& v, auto& x, auto&, auto&) { v.sub_range(x, 2, 4); }},
      {"mul", element_ops()[5].op, [](DVector& v, auto& x, auto&, auto&) { v.mul_range(x, 2, 4); }},
      {"div", element_ops()[6].op, [](DVector& v, auto& x, auto&, auto&) { v.div_range(x, 2, 4); }},
      {"addw", element_ops()[7].op,
       [](DVector& v, auto& x, auto&, auto&) { v.addw_range(x, 0.3, 2, 4); }},
      {"subw", element_ops()[8].op,
       [](DVector& v, auto& x, auto&, auto&) { v.subw_range(x, 0.7, 2, 4); }},
      {"addc", element_ops()[9].op,
       [](DVector& v, auto&, auto&, auto&) { v.addc_range(1.25, 2, 4); }},
      {"subc", element_ops()[10].op,
       [](DVector& v, auto&, auto&, auto&) { v.subc_range(1.25, 2, 4); }},
      {"mulc", element_ops()[11].op,
       [](DVector& v, auto&, auto&, auto&) { v.mulc_range(-3.5, 2, 4); }},
      {"divc", element_ops()[12].op,
       [](DVector& v, auto&, auto&, auto&) { v.divc_range(3.0, 2, 4); }},
      {"sum", element_ops()[13].op,
       [](DVector& v, auto& x, auto& y, auto&) { v.sum_range(x, y, 2, 4); }},
      {"diff", element_ops()[14].op,
       [](DVector& v, auto& x, auto& y, auto&) { v.diff_range(x, y, 2, 4); }},
      {"prod", element_ops()[15].op,
       [](DVector& v, auto& x, auto& y, auto&) { v.prod_range(x, y, 2, 4); }},
      {"quot", element_ops()[16].op,
       [](DVector& v, auto& x, auto& y, auto&) { v.quot_range(x, y, 2, 4); }},
      {"zaxpy", element_ops()[17].op,
       [](DVector& v, auto& x, auto& y, auto&) { v.twosum_range(x, 0.1, y, 2, 4); }},
      {"twosum", element_ops()[18].op,
       [](DVector& v, auto& x, auto& y, auto&) { v.twosum_ab_range(0.3, x, 0.6, y, 2, 4); }},
      {"threesum", element_ops()[19].op,
       [](DVector& v, auto& x, auto& y, auto& z) { v.threesum_range(x, 0.2, y, 0.9, z, 2, 4); }},
      {"threesum3", element_ops()[20].op, [](DVector& v, auto& x, auto& y, auto& z) {
         v.threesum_abc_range(0.1, x, 0.2, y, 0.3, z, 2, 4);
       }}};
  const DVector x = ramp(6, 0.37), y = ramp(6, 1.1), z = ramp(6, 2.3);
  for (const Case& c : cases) {
    // Both runs start from the same values, and start itself stays untouched to supply the
    // expected elements 1, 5 and 6.
    const DVector start = ramp(6, 0.71);
    DVector whole, part;
    whole.assign(start);
    part.assign(start);
    c.whole(whole, x, y, z, nullptr);
    c.range(part, x, y, z);
    for (int i = 1; i <= 6; ++i) {
      const double expected = (i >= 2 && i <= 4) ? whole[i] : start[i];
      EXPECT_EQ(part[i], expected) << c.name << " element " << i;
    }
  }
  DVector v = ramp(6, 0.71);
  // A range whose start lies past its end is empty, not reversed.
  v.negate_range(4, 3);
  EXPECT_TRUE(same_bits(v, ramp(6, 0.71))) << "an empty range changes nothing";
}

// the length errors of the serial combinations
TEST(DVector, LinearCombinationLengthErrors) {
  DVector v = make({1, 1});
  expect_rt_error(
      [&] {
        v.twosum(make({1, 2, 3}), 1.0, make({1, 2, 3, 4}));
      },
      1, "Length Error 3:4 in DVector::twosum");
  expect_rt_error(
      [&] {
        v.twosum(1.0, make({1}), 1.0, make({1, 2}));
      },
      1, "Length Error 1:2 in DVector::twosum");
  expect_rt_error(
      [&] {
        // x and y agree, so the message names the pair that does not: 2 from the earlier operands
        // and 1 from z.
        v.threesum(make({1, 2}), 1.0, make({1, 2}), 1.0, make({1}));
      },
      1, "Length Error 2:1 in DVector::threesum");
  // The lengths are checked before the target is resized or written, so it survives all three
  // failures with its two elements.
  EXPECT_EQ(contents(v), (std::vector<double>{1, 1}));
}

// negate and abs of signed zeros and NaN
TEST(DVector, SignOperations) {
  DVector v = make({0.0, -0.0, -2.0, NAN});
  v.negate_serial();
  // The sign bit is tested because 0.0 == -0.0 would hold either way. Negation flips the sign of
  // zero, which subtracting from 0 would not do: 0.0 - 0.0 is +0.0.
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_FALSE(std::signbit(v[2]));
  EXPECT_EQ(v[3], 2.0);
  DVector w = make({-0.0, -3.0});
  w.abs_serial();
  EXPECT_TRUE(std::signbit(w[1])) << "-0.0 is not negative";
  EXPECT_EQ(w[2], 3.0);
  DVector a;
  a.abs_of_range(make({-1, -2, -3}), 2, 3);
  // The target takes the full length of the source even though only elements 2 and 3 are computed.
  EXPECT_EQ(a.len, 3);
  EXPECT_EQ(a[2], 2.0);
  EXPECT_EQ(a[3], 3.0);
}

// vsqrt, vsqrt_of, vsqrt_abs, reciprocal_of
TEST(DVector, RootsAndReciprocals) {
  DVector v = make({4, -1, 9});
  expect_rt_error([&] { v.vsqrt(); }, 1, "Negative Square Root");
  // The roots are taken in place from the front and stop at the first bad element: 4 has become 2
  // while -1 and 9 are untouched. After a failure the caller holds a partly converted vector.
  EXPECT_EQ(contents(v), (std::vector<double>{2, -1, 9}));
  DVector n = make({NAN});
  // NaN is refused as well, although NaN < 0 is false; a plain test for negative values would let
  // it through.
  expect_rt_error([&] { n.vsqrt(); }, 1, "Negative Square Root");
  DVector r;
  expect_rt_error([&] { r.vsqrt_of(make({1, -4})); }, 1, "Negative Square Root");
  r.vsqrt_abs_of(make({-4, 9}));
  EXPECT_EQ(contents(r), (std::vector<double>{2, 3}));
  r.reciprocal_of(make({2, 0}));
  EXPECT_EQ(contents(r), (std::vector<double>{0.5, 1e300}));
  DVector s = make({-16});
  s.vsqrt_abs();
  EXPECT_EQ(s[1], 4.0);
}

// put_subvector, add_subvector
TEST(DVector, Subvectors) {
  DVector v = make({0, 0, 0, 0, 0});
  const DVector s = make({1, 2, 3});
  v.put_subvector(s, 3);
  EXPECT_EQ(contents(v), (std::vector<double>{0, 0, 1, 2, 3}));
  v.add_subvector(s, 3);
  EXPECT_EQ(contents(v), (std::vector<double>{0, 0, 2, 4, 6}));
  // The position is 1-based, so three elements at 4 would need places 4 to 6 of a vector of five.
  // The target is not grown, and the call fails before it writes anything, as the last check
  // shows.
  expect_rt_error([&] { v.put_subvector(s, 4); }, 1, "Subvector overrun");
  expect_rt_error([&] { v.add_subvector(s, 4); }, 1, "Subvector overrun");
  EXPECT_EQ(contents(v), (std::vector<double>{0, 0, 2, 4, 6}));
}

// total, maxabs, meanabs, rms, norm
TEST(DVector, ReductionsAndNorms) {
  struct Case {
    std::vector<double> v;
    int selector;
    double expected;
  };
  // The norms are means and not sums: selector 1 gives (1 + 3) / 2 = 2, selector 2 the root of (9
  // + 16) / 2, and selector 3 the cube root of (1 + 8) / 2 = 4.5. Selector 9 gives the largest
  // magnitude, 7, and an empty vector gives 0.
  const Case cases[] = {
      {{-1, 3}, 1, 2.0}, {{3, 4}, 2, std::sqrt(12.5)}, {{-7, 2}, 9, 7.0},
      {{2, 2}, 4, 2.0},  {{-2, 2, 2, 2}, 8, 2.0},      {{1, 2}, 3, std::exp(std::log(4.5) / 3)},
      {{}, 2, 0.0}};
  for (const Case& c : cases) {
    DVector v;
    for (double x : c.v) v.push(x);
    EXPECT_DOUBLE_EQ(v.norm(c.selector, 0), c.expected) << "selector " << c.selector;
  }
  EXPECT_TRUE(std::isnan(make({1, 2}).norm(0, 0))) << "the general formula divides by p = 0";
  const DVector v = make({1, -4, 2});
  EXPECT_EQ(v.total(), -1.0);
  EXPECT_EQ(DVector().total(), 0.0);
  EXPECT_EQ(v.maxabs(0), 4.0);
  // A nonzero argument again limits the work to leading elements: the maximum sees just the 1, and
  // meanabs(2) below is (1 + 4) / 2.
  EXPECT_EQ(v.maxabs(1), 1.0);
  EXPECT_EQ(DVector().maxabs(0), 0.0);
  EXPECT_DOUBLE_EQ(v.meanabs(0), 7.0 / 3);
  EXPECT_EQ(v.meanabs(2), 2.5);
  EXPECT_EQ(DVector().meanabs(0), 0.0);
  EXPECT_DOUBLE_EQ(v.rms(0), std::sqrt(7.0));
  EXPECT_EQ(DVector().rms(0), 0.0);
  // The squares add up to 2e600, far beyond a double but within the range of extended precision.
  // rms divides and takes the root before rounding, so it returns to 1e300.
  const DVector big = make({1e300, 1e300});
  EXPECT_EQ(big.selfdot_serial(0), INFINITY) << "the total rounds to double";
  EXPECT_EQ(big.rms(0), 1e300) << "squares stay finite in extended precision";
}

// minmax, minmax_index
TEST(DVector, MinMax) {
  double out[2];
  DVector().minmax(out);
  // An empty vector leaves the minimum at the largest double and the maximum at its negative, so
  // minimum > maximum marks the empty case.
  EXPECT_EQ(out[0], 1.7976931348623157e308);
  EXPECT_EQ(out[1], -1.7976931348623157e308);
  DVectorMinMax record;
  make({3, 1, 1, 5}).minmax_index(record, false);
  // The value 1 stands at positions 2 and 3; a tie reports the first.
  EXPECT_EQ(record.min_index, 2);
  EXPECT_EQ(record.max_index, 4);
  EXPECT_EQ(record.min, 1.0);
  EXPECT_EQ(record.max, 5.0);
  make({0, 9}).minmax_index(record, true);
  EXPECT_EQ(record.min_index, 1);
  EXPECT_EQ(record.max_index, 2);
  EXPECT_EQ(record.min, 0.0);
  // With false the record starts afresh: the minimum 0 and maximum 9 of the previous call do not
  // carry over.
  make({2, 4}).minmax_index(record, false);
  EXPECT_EQ(record.min_index, 1);
  EXPECT_EQ(record.max, 4.0);
}

// integrate, integral_of
TEST(DVector, TrapezoidalIntegrals) {
  const DVector x = make({0, 1, 3});
  EXPECT_EQ(make({1, 1, 1}).integrate(x), 3.0);
  // The intervals are 1 and 2 wide: 1 * (0 + 2) / 2 + 2 * (2 + 6) / 2 = 1 + 8 = 9.
  EXPECT_EQ(make({0, 2, 6}).integrate(x), 9.0) << "exact for a straight line";
  DVector v;
  // Running integral: each element is the area up to its x, so the first is 0 and the last equals
  // what integrate returns.
  v.integral_of(make({1, 1, 1}), x);
  EXPECT_EQ(contents(v), (std::vector<double>{0, 1, 3}));
  v.integral_of(make({0, 2, 6}), x);
  EXPECT_EQ(contents(v), (std::vector<double>{0, 1, 9}));
}

// linear_interp, linear_interp_values
TEST(DVector, LinearInterpolation) {
  const DVector v = make({10, 20}), x = make({0, 1});
  EXPECT_EQ(v.linear_interp(x, nullptr, 0.25), 12.5);
  // Outside the table the end value is returned; linear_interp_values below continues the line
  // instead, 10 + 2 * 10 = 30.
  EXPECT_EQ(v.linear_interp(x, nullptr, -5), 10.0);
  EXPECT_EQ(v.linear_interp(x, nullptr, 7), 20.0);
  EXPECT_EQ(v.linear_interp_values(v, x, nullptr, 2.0), 30.0) << "not clamped";
  const DVector xs = make({0, 1, 2, 4}), ys = make({0, 2, 4, 8});
  int32_t hint = 0;
  // The hint carries over from one call to the next. The points move forward and then back from
  // 3.0 to 1.5, so a hint left to the right of the target must still lead to the correct interval.
  for (double t : {0.5, 3.0, 1.5, 3.9}) EXPECT_DOUBLE_EQ(ys.linear_interp(xs, &hint, t), 2 * t);
}

// quadratic_coeff, quadratic_interp: a parabola is reproduced on every
// interval, the first and the last included
TEST(DVector, QuadraticInterpolationReproducesAParabola) {
  // The spacing is uneven so that a formula assuming equal steps would fail. The values are those
  // of (x - 1)².
  const DVector x = make({0, 0.5, 1.5, 2, 3.5, 4});
  DVector v;
  for (int i = 1; i <= x.len; ++i) v.push(x[i] * x[i] - 2 * x[i] + 1);
  DVector slope, curvature;
  v.quadratic_coeff(slope, curvature, x);
  EXPECT_EQ(slope.len, x.len);
  // The end entries are fillers and not derivatives: the parabola's slope at x = 0 is -2, and its
  // curvature is the same everywhere.
  EXPECT_EQ(slope[1], 0.0);
  EXPECT_EQ(curvature[6], 0.0);
  EXPECT_DOUBLE_EQ(slope[3], 2 * 1.5 - 2);
  // The curvature entry is the coefficient of x², half the second derivative.
  EXPECT_DOUBLE_EQ(curvature[3], 1.0);
  int32_t hint = 0;
  for (double t : {0.1, 0.5, 0.9, 1.7, 2.2, 3.0, 3.6, 4.0}) {
    // The interpolation takes curvature before slope, the reverse of quadratic_coeff. Both are
    // vectors of doubles, so the compiler would not notice a swap.
    EXPECT_NEAR(v.quadratic_interp(curvature, slope, x, &hint, t), t * t - 2 * t + 1, 1e-12)
        << "at " << t;
  }
  // Outside the table the end values hold: the parabola itself would give 4 at -1 and 64 at 9.
  EXPECT_EQ(v.quadratic_interp(curvature, slope, x, nullptr, -1), v[1]);
  EXPECT_EQ(v.quadratic_interp(curvature, slope, x, nullptr, 9), v[6]);
  const DVector two = make({1, 3}), x2 = make({0, 1});
  DVector s2, c2;
  // Two points do not determine a parabola; the result is the straight line between them, 2 at the
  // midpoint.
  two.quadratic_coeff(s2, c2, x2);
  EXPECT_DOUBLE_EQ(two.quadratic_interp(c2, s2, x2, nullptr, 0.5), 2.0);
}

// spline_coeff, spline_interp, spline_deriv
TEST(DVector, NaturalCubicSpline) {
  const DVector x = make({0, 1, 2.5, 3, 5});
  DVector line;
  for (int i = 1; i <= x.len; ++i) line.push(3 * x[i] - 1);
  // Starts with the wrong length and a nonzero value, to show that spline_coeff resizes its output
  // and overwrites what was there.
  DVector y2 = make({9});
  line.spline_coeff(y2, x);
  // Stops the test on a mismatch, because the loop below reads y2 up to x.len.
  ASSERT_EQ(y2.len, x.len);
  for (int i = 1; i <= x.len; ++i) EXPECT_NEAR(y2[i], 0.0, 1e-14) << i;
  EXPECT_DOUBLE_EQ(line.spline_interp(y2, x, nullptr, 2.0), 5.0);
  EXPECT_DOUBLE_EQ(line.spline_deriv(y2, x, nullptr, 4.0), 3.0);
  DVector curve;
  for (int i = 1; i <= x.len; ++i) curve.push(std::sin(x[i]));
  curve.spline_coeff(y2, x);
  // The natural end condition sets the second derivative to zero at both ends.
  EXPECT_EQ(y2[1], 0.0);
  EXPECT_EQ(y2[5], 0.0);
  int32_t hint = 0;
  for (int i = 1; i <= x.len; ++i)
    EXPECT_NEAR(curve.spline_interp(y2, x, &hint, x[i]), curve[i], 1e-14) << i;
  EXPECT_EQ(curve.spline_interp(y2, x, nullptr, -1), curve[1]);
  EXPECT_EQ(curve.spline_interp(y2, x, nullptr, 6), curve[5]);
}

// find_abs, byteswap_range, assign_scaled, fill_range on doubles
TEST(DVector, SharedOperationsOnDoubles) {
  EXPECT_EQ(make({1.5, 2.2}).find_abs(-2.7), 2);
  // Indices start at 1, so 0 is free to mean not found.
  EXPECT_EQ(make({NAN}).find(NAN), 0) << "NaN equals nothing";
  DVector v = make({1, 2, 3, 4});
  const DVector x = make({1, 2, 3, 4});
  v.byteswap_range(x, 2, 3);
  EXPECT_EQ(v[1], 1.0);
  EXPECT_EQ(v[4], 4.0);
  DVector back;
  // Swapping the bytes a second time restores elements 2 and 3, which checks the swap without
  // depending on the machine's byte order.
  back.byteswap_of(v);
  EXPECT_EQ(back[2], 2.0);
  EXPECT_EQ(back[3], 3.0);
  DVector s;
  s.assign_scaled(x, -2);
  EXPECT_EQ(contents(s), (std::vector<double>{-2, -4, -6, -8}));
  DVector r;
  r.fill_range(0, 0.5, 1.2);
  // The steps are 0, 0.5 and 1.0; the next would be 1.5, past the limit, so the limit itself
  // closes the list.
  EXPECT_EQ(contents(r), (std::vector<double>{0, 0.5, 1.0, 1.2}));
  DVector p = make({2, 2, 1});
  DVector companion = make({10, 20, 30});
  p.sort_with(companion);
  // The order of equal keys is not kept: the companions 10 and 20 of the two 2s come out reversed.
  // Callers cannot rely on a stable sort.
  EXPECT_EQ(contents(companion), (std::vector<double>{30, 20, 10}));
  LVector perm;
  // The second vector breaks ties. -1 at position 2 comes first; the two 0.5s are then ordered by
  // 1 at position 3 and 2 at position 1.
  make({0.5, -1, 0.5}).sort_index2(perm, make({2, 0, 1}));
  EXPECT_EQ(perm[1], 2);
  EXPECT_EQ(perm[2], 3);
  EXPECT_EQ(perm[3], 1);
}

// fill_random draws the table's values in element order
TEST(DVector, FillRandom) {
  struct Case {
    double a, b;
    std::function<double(double)> expected;
  };
  // The results are compared exactly, so each expression must round as fill_random does; an
  // algebraically equal rewrite could differ in the last bit.
  const Case cases[] = {{2, 5, [](double r) { return r * 3 + 2; }},
                        {0, 4, [](double r) { return r * 4; }},
                        {0, 1, [](double r) { return r; }}};
  for (const Case& c : cases) {
    RANTABLE t1, t2;
    // Equal seeds give both tables the same sequence: the vector draws from t1 while t2 supplies
    // the expected values one by one.
    t1.seed(99);
    t2.seed(99);
    DVector v(6);
    v.fill_random(t1, c.a, c.b);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(v[i], c.expected(t2.next())) << c.a << " " << c.b;
  }
}

// print_indexed, print_named, print_table of doubles
TEST(DVector, Prints) {
  const DVector v = make({1, 2, 3});
  const std::string indexed = printed([&](FILE* f) { v.print_indexed(f, 2, 0, "u", "cap"); });
  EXPECT_EQ(indexed.substr(0, 4), "cap\n");
  EXPECT_NE(indexed.find("(u1) "), std::string::npos);
  EXPECT_NE(indexed.find("(u2) "), std::string::npos);
  EXPECT_EQ(indexed.find("(u3)"), std::string::npos) << indexed;
  BStringVector names;
  names.push_cstr("u");
  names.push_cstr("v");
  NVector variables;
  // Each entry is a 1-based index into names: 2 prints v, 1 prints u, and 5 lies past the two
  // names and prints nothing before the dot.
  variables.push3(2, 1, 5);
  LVector nodes;
  nodes.push3(7, 8, 9);
  const std::string named =
      printed([&](FILE* f) { v.print_named(f, 0, 0, variables, nodes, names, "values"); });
  EXPECT_EQ(named.substr(0, 7), "values\n");
  EXPECT_NE(named.find("\n(v.7) "), std::string::npos) << named;
  EXPECT_NE(named.find("\n(u.8) "), std::string::npos) << named;
  EXPECT_NE(named.find("\n(.9) "), std::string::npos) << "a missing name prints empty";
  EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 4);
  const std::string table = printed([&](FILE* f) { v.print_table(f, "t", 4, 2); });
  EXPECT_EQ(table.substr(0, 19), "\n        t\n    1 | ");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);
  EXPECT_EQ(printed([](FILE* f) {
              // The fraction is dropped and the low 32 bits are printed: -1 becomes ffffffff, and
              // 4294967297, which is 2^32 + 1, becomes 1.
              make({-1.0, 4294967297.9}).print_hex(f, "h", 9, 4);
            }),
            "h ffffffffh        1h\n");
}

// DVectorRef refuses its storage operations
TEST(DVector, ReferenceClassAlwaysFails) {
  DVectorRef r;
  // The message shows the requested arguments and then the object's state, still empty here.
  // "(nil)" is how glibc prints a null pointer, so the text depends on the C library.
  expect_rt_error([&] { r.create(3, 4); }, 1, "CREATE DVECTORREF(3,4) was(0,0,(nil))");
  expect_rt_error([&] { r.resize(2, -1); }, 1, "RESIZE DVECTORREF(2,-1) was(0,0,(nil))");
  expect_rt_error([&] { r.release(); }, 1, "RELEASE DVECTORREF was(0,0,(nil))");
}
