// Float vectors: threaded forms against serial ones, and the precision
// rules that differ from the double vectors: single-element operations in
// float, combinations formed in double and rounded once, sums in double.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "containers/dvector.h"
#include "base/thread_context.h"
#include "containers/svector.h"
#include "containers/tests/test_support.h"

namespace {

SVector make(std::initializer_list<float> values) {
  SVector v;
  for (float x : values) v.push(x);
  return v;
}

// Slot 0 of the storage is not an element: the values occupy data[1] to data[len].
std::vector<float> contents(const SVector& v) {
  return std::vector<float>(v.data + 1, v.data + 1 + v.len);
}

// Comparing bytes is stricter than ==, since it tells 0.0 from -0.0. The length test comes first
// so that empty vectors, which may have no storage, are never read.
bool same_bits(const SVector& a, const SVector& b) {
  return a.len == b.len && (a.len == 0 || std::memcmp(a.data + 1, b.data + 1, a.len * 4) == 0);
}

// The sine term gives values with long fractions, so a change in rounding shows up in the bits;
// different scales give different operands.
SVector ramp(int n, float scale) {
  SVector v;
  for (int i = 1; i <= n; ++i) v.push(std::sin(i * scale) * 3.0f + 0.1f * i);
  return v;
}

// The pools of one and four workers are built once before the first test of the suite and deleted
// after the last, so the tests share them and must not delete them.
class SVectorPool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one_ = new ServiceThreadVector(1, nullptr, nullptr);
    four_ = new ServiceThreadVector(4, nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete one_;
    delete four_;
  }
  static ServiceThreadVector* one_;
  static ServiceThreadVector* four_;
};
ServiceThreadVector* SVectorPool::one_ = nullptr;
ServiceThreadVector* SVectorPool::four_ = nullptr;

using Op = std::function<void(SVector&, const SVector&, const SVector&, const SVector&,
                              ServiceThreadVector*)>;
// Gives all operations one signature: the target, up to three inputs and the pool. The name serves
// only to identify a failing operation in the message.
struct NamedOp {
  const char* name;
  Op op;
};

}  // namespace

// Null pool, one worker and four workers give the serial result bit for
// bit, for lengths that leave empty chunks.
TEST_F(SVectorPool, ThreadedElementWiseFormsMatchSerial) {
  const std::vector<NamedOp> ops = {
      {"negate", [](SVector& v, auto&, auto&, auto&, auto* p) { v.negate(p); }},
      {"abs", [](SVector& v, auto&, auto&, auto&, auto* p) { v.abs(p); }},
      {"copy", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.copy(x, p); }},
      {"add", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.add(x, p); }},
      {"sub", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.sub(x, p); }},
      {"mul", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.mul(x, p); }},
      {"div", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.div(x, p); }},
      {"addw", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.addw(x, 0.3f, p); }},
      {"subw", [](SVector& v, auto& x, auto&, auto&, auto* p) { v.subw(x, 0.7f, p); }},
      {"addc", [](SVector& v, auto&, auto&, auto&, auto* p) { v.addc(1.25f, p); }},
      {"subc", [](SVector& v, auto&, auto&, auto&, auto* p) { v.subc(1.25f, p); }},
      {"mulc", [](SVector& v, auto&, auto&, auto&, auto* p) { v.mulc(-3.5f, p); }},
      {"divc", [](SVector& v, auto&, auto&, auto&, auto* p) { v.divc(3.0f, p); }},
      {"sum", [](SVector& v, auto& x, auto& y, auto&, auto* p) { v.sum(x, y, p); }},
      {"diff", [](SVector& v, auto& x, auto& y, auto&, auto* p) { v.diff(x, y, p); }},
      {"prod", [](SVector& v, auto& x, auto& y, auto&, auto* p) { v.prod(x, y, p); }},
      {"quot", [](SVector& v, auto& x, auto& y, auto&, auto* p) { v.quot(x, y, p); }},
      {"zaxpy", [](SVector& v, auto& x, auto& y, auto&, auto* p) { v.zaxpy(x, 0.1f, y, p); }},
      {"twosum",
       [](SVector& v, auto& x, auto& y, auto&, auto* p) { v.twosum(0.3f, x, 0.6f, y, p); }},
      {"threesum",
       [](SVector& v, auto& x, auto& y, auto& z, auto* p) { v.threesum(x, 0.2f, y, 0.9f, z, p); }},
      {"threesum3", [](SVector& v, auto& x, auto& y, auto& z, auto* p) {
         // This overload weights all three inputs; the one in the entry above leaves x without a
         // weight.
         v.threesum(0.1f, x, 0.2f, y, 0.3f, z, p);
       }}};
  // With four workers, 0 and 1 leave workers with nothing to do, while 5, 10 and 257 do not divide
  // evenly.
  for (int n : {0, 1, 5, 10, 257}) {
    const SVector x = ramp(n, 0.37f), y = ramp(n, 1.1f), z = ramp(n, 2.3f);
    for (const NamedOp& op : ops) {
      // Many operations read the target as well as write it, so the serial run and each pooled run
      // must start from the same fresh ramp.
      SVector serial = ramp(n, 0.71f);
      op.op(serial, x, y, z, nullptr);
      for (ServiceThreadVector* pool : {one_, four_}) {
        SVector v = ramp(n, 0.71f);
        op.op(v, x, y, z, pool);
        EXPECT_TRUE(same_bits(v, serial)) << op.name << " n=" << n << " workers " << pool->count();
      }
    }
  }
}

TEST_F(SVectorPool, ThreadedReductionsAndResizing) {
  const SVector v = make({1, 2, 3, 4, 5});
  const double s = v.selfdot(0, four_);
  // 1+4+9+16+25 = 55. Small integers are exact in float and double, so the split into partial sums
  // cannot change the result.
  EXPECT_EQ(s, 55.0);
  EXPECT_EQ(v.dot(make({1, 1, 1, 1, 1}), 0, four_), 15.0);
  EXPECT_EQ(SVector().selfdot(0, four_), 0.0);

  SVector q = make({8, 12});
  q.divc(4.0f, four_);
  EXPECT_EQ(contents(q), (std::vector<float>{2, 3}));
  SVector r = make({8, 12});
  r.divc(4.0f, nullptr);
  EXPECT_EQ(contents(r), (std::vector<float>{2, 3}));

  SVector t = make({10, 20, 30});
  // With unequal lengths the two paths differ: the pooled add grows the target from 3 to 5, the
  // serial add below keeps its three elements and ignores the extra ones of x.
  t.add(make({1, 2, 3, 4, 5}), four_);  // threaded: resized to x's length first
  EXPECT_EQ(t.len, 5);
  SVector u = make({10, 20, 30});
  u.add(make({1, 2, 3, 4, 5}), nullptr);
  EXPECT_EQ(contents(u), (std::vector<float>{11, 22, 33}));
}

// 1 + 2^-12 squared needs 25 significant bits: a float square drops 2^-24.
TEST_F(SVectorPool, SquaresInFloatOrInDoubleByForm) {
  // The square is 1 + 2^-11 + 2^-24. Floats just above 1 are 2^-23 apart, so the last term is half
  // a step and is rounded away; over four elements the two sums differ by 2^-22.
  const float e = 1.0f + std::ldexp(1.0f, -12);
  const SVector v = make({e, e, e, e});
  const double exact = 4.0 * (double(e) * e);
  const double float_terms = 4.0 * double(e * e);
  // Without this difference the checks below could not tell the two precisions apart.
  ASSERT_NE(exact, float_terms);
  EXPECT_EQ(v.selfdot_serial(0), exact);
  EXPECT_EQ(v.selfdot(0, nullptr), exact);
  // Passing a pool changes the precision, not just the speed: the pooled and range forms of
  // selfdot square in float, the serial ones in double. dot keeps double products even with a
  // pool.
  EXPECT_EQ(v.selfdot(0, four_), float_terms);
  EXPECT_EQ(v.selfdot_range(1, 4), float_terms);
  EXPECT_EQ(v.dot(v, 0, four_), exact);
  EXPECT_EQ(v.rms(0), std::sqrt(exact / 4));
}

TEST(SVector, AddwRoundsProductTwosumRoundsOnce) {
  const float x = 1.0f;
  const float y = 3.0f;
  const float w = 0.1f;
  SVector v = make({x});
  v.addw(make({y}), w, nullptr);
  // Storing the product in a float rounds it before the addition, so addw rounds twice.
  const float p = y * w;
  EXPECT_EQ(v[1], p + x);

  SVector t;
  t.twosum(make({x}), w, make({y}));
  // Here product and sum are both formed in double, and the single rounding happens on the store
  // to float.
  EXPECT_EQ(t[1], static_cast<float>(double(w) * y + x));

  // The norms: r*r in float, (a y)^2 in double, roots in double.
  SVector n;
  // norm_v receives the norm of the result, norm_ay that of the weighted second operand.
  double norm_v = 0, norm_ay = 0;
  n.twosum(make({x, 2.0f}), w, make({y, y}), norm_v, norm_ay);
  // Both elements of the second operand are y, so one product serves for both.
  const double t1 = double(w) * y;
  const float r1 = static_cast<float>(x + t1), r2 = static_cast<float>(2.0f + t1);
  // These squares must be float variables: squaring in double would keep bits that the library's
  // sum does not contain.
  const float r1sq = r1 * r1, r2sq = r2 * r2;
  EXPECT_EQ(norm_v, std::sqrt(double(r1sq) + double(r2sq)));
  EXPECT_EQ(norm_ay, std::sqrt(t1 * t1 + t1 * t1));
}

TEST(SVector, LengthErrorsNameTheFamily) {
  SVector v;
  expect_rt_error(
      [&] {
        // The message gives the two lengths that disagree, first operand first.
        v.twosum(make({1, 2, 3}), 1.0f, make({1, 2, 3, 4}));
      },
      1, "Length Error 3:4 in SVector::twosum");
  expect_rt_error(
      [&] {
        // The first two operands agree, so the third one's length of 2 is reported against the
        // first one's 1.
        v.threesum(make({1}), 1.0f, make({1}), 1.0f, make({1, 2}));
      },
      1, "Length Error 1:2 in SVector::threesum");
}

TEST(SVector, AssignFromDoublesAndStorageTexts) {
  DVector d;
  d.push(0.1);
  d.push(1e40);
  SVector v;
  // Each double is narrowed to float: 0.1 becomes 0.1f, and 1e40, beyond the float range, becomes
  // infinity without an error.
  v.assign_from(d);
  ASSERT_EQ(v.len, 2);
  EXPECT_EQ(v[1], 0.1f);
  EXPECT_EQ(v[2], std::numeric_limits<float>::infinity());

  // The counter covers the whole thread, so only its change counts. Three elements plus slot 0
  // make 4 floats, 16 bytes.
  const int64_t before = current_thread_context(-1)->allocated_bytes;
  SVector w(3);
  EXPECT_EQ(current_thread_context(-1)->allocated_bytes - before, 16);
  w.release();

  float storage[2] = {1, 2};
  SVector view;
  view.set_view(storage, 2);
  expect_rt_error([&] { view.release(); }, 1, "Illegal SVector Reference Release");
  view.clear_view();
}

TEST(SVector, MinmaxNormsAndFillRange) {
  SVectorMinMax m{};
  // An empty vector yields index 0, which is no valid position, and limits that any ordinary value
  // would replace.
  SVector().minmax_index(m, false);
  EXPECT_EQ(m.min_index, 0);
  EXPECT_EQ(m.max_index, 0);
  EXPECT_EQ(m.min, FLT_MAX);
  EXPECT_EQ(m.max, -FLT_MAX);
  make({3, 1, 1, 5}).minmax_index(m, false);
  // The value 1 stands at positions 2 and 3; the first one is reported.
  EXPECT_EQ(m.min_index, 2);
  EXPECT_EQ(m.max_index, 4);

  // The norms are averaged over the length: (1+3)/2 = 2 for norm 1, and sqrt((9+16)/2) for norm 2.
  // Selector 9 gives the largest absolute value.
  EXPECT_EQ(make({-1, 3}).norm(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(make({3, 4}).norm(2, 0), std::sqrt(12.5));
  EXPECT_EQ(make({-7, 2}).norm(9, 0), 7.0);
  EXPECT_EQ(make({0.5f, 0.25f}).total(), 0.75);

  SVector f;
  // The steps give 0, 2, 4; the next would be 6, past the end, so the end value 5 itself closes
  // the range.
  f.fill_range(0, 2, 5);
  EXPECT_EQ(contents(f), (std::vector<float>{0, 2, 4, 5}));
  // Each value is the previous one plus the step, in float.
  f.fill_range(0.0f, 0.1f, 1.0f);
  ASSERT_EQ(f.len, 11);
  float acc = 0.0f;
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(f[i], acc) << i;
    acc = acc + 0.1f;
  }
  // Ten float additions of 0.1f reach slightly more than 1, so the last element is the given end
  // and not the running sum.
  EXPECT_EQ(f[11], 1.0f);
}

TEST(SVector, PrintsWidenToDouble) {
  const SVector v = make({1.5f, -2.0f, 3.9f});
  DVector d;
  for (int i = 1; i <= 3; ++i) d.push(v[i]);
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "s", 4, 2); }),
            printed([&](FILE* f) { d.print_table(f, "s", 4, 2); }));
  // Values are truncated to integers: 1.5 prints as 1 and 3.9 as 3, while -2 appears as its 32-bit
  // two's complement and overruns the field width of 3.
  EXPECT_EQ(printed([&](FILE* f) { v.print_hex(f, "h", 3, 5); }), "h  1hfffffffeh  3h\n");
  SVector b = make({1.0f});
  SVector s;
  s.byteswap_of(b);
  uint32_t bits;
  // The swapped bytes no longer form a meaningful number, so the bits are copied out and compared
  // as an integer: 1.0f is 0x3F800000, reversed 0x0000803F.
  std::memcpy(&bits, &s.data[1], 4);
  EXPECT_EQ(bits, 0x0000803Fu);
}
