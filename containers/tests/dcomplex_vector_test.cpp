// Complex vectors: complex (not Hermitian) sums, the threaded paths against
// the serial ones, modulus order in sorts and bounds, and the family's
// failures.
#include "containers/dcomplex_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/service_thread_vector.h"
#include "containers/ivector.h"
#include "containers/tests/test_support.h"

namespace {

DComplexVector make(std::initializer_list<DComplex> values) {
  DComplexVector v;
  for (const DComplex& z : values) v.push(z);
  return v;
}

// n values with varied magnitudes and signs, so that sums depend on order.
DComplexVector sample(int n, double shift) {
  // The values depend on n and shift alone: two calls with the same arguments give equal vectors,
  // which the threaded tests need for their paired targets. For i = 1 and shift 0 the element is
  // (-2 * 0.37 + 0.001, -1.13) = (-0.739, -1.13).
  DComplexVector v;
  for (int i = 1; i <= n; ++i)
    v.push(DComplex{(i % 7 - 3) * 0.37 + shift + 1e-3 * i * i, (i % 5 - 2) * 1.13 - shift * i});
  return v;
}

void expect_same(const DComplexVector& a, const DComplexVector& b, const char* what) {
  ASSERT_EQ(a.len, b.len) << what;
  for (int i = 1; i <= a.len; ++i) {
    EXPECT_EQ(a[i].re, b[i].re) << what << " at " << i;
    EXPECT_EQ(a[i].im, b[i].im) << what << " at " << i;
  }
}

}  // namespace

TEST(DComplexVector, SumsOfProductsNeverConjugate) {
  DComplexVector v = make({{0, 1}});
  DComplex s = v.selfdot_serial(0);
  EXPECT_EQ(s.re, -1.0);
  EXPECT_EQ(s.im, 0.0);
  DComplex d = v.dot_serial(v, 0);
  EXPECT_EQ(d.re, -1.0);
  EXPECT_EQ(d.im, 0.0);

  DComplexVector w = make({{1, 2}, {3, -1}});
  DComplex q = w.selfdot_serial(0);  // (1+2i)^2 + (3-i)^2 = (-3+4i) + (8-6i)
  EXPECT_EQ(q.re, 5.0);
  EXPECT_EQ(q.im, -2.0);
}

// v = x + 1*y = i. Both norms are the root of a sum of squared moduli, sqrt(0^2 + 1^2) = 1 with
// imaginary part 0; a sum of plain complex squares would be -1, with the root i.
TEST(DComplexVector, ZaxpyWithNormsGivesRootModuli) {
  DComplexVector x = make({{0, 0}});
  DComplexVector y = make({{0, 1}});
  DComplexVector v;
  DComplex nv{}, nay{};
  v.twosum(x, DComplex{1, 0}, y, nv, nay);
  ASSERT_EQ(v.len, 1);
  EXPECT_EQ(v[1].re, 0.0);
  EXPECT_EQ(v[1].im, 1.0);
  EXPECT_EQ(nv.re, 1.0);
  EXPECT_EQ(nv.im, 0.0);
  EXPECT_EQ(nay.re, 1.0);
  EXPECT_EQ(nay.im, 0.0);
}

TEST(DComplexVector, LinearCombinationsFollowTheElementFormulas) {
  DComplexVector x = make({{1, 1}, {2, -1}});
  DComplexVector y = make({{0, 1}, {1, 1}});
  DComplexVector z = make({{3, 0}, {0, -2}});
  DComplex a{0, 1}, b{2, 0}, c{1, -1};
  DComplexVector v;
  v.threesum(x, a, y, b, z);  // x + a*y + b*z
  ASSERT_EQ(v.len, 2);
  EXPECT_EQ(v[1].re, 6.0);  // (1+i) + i*i + 2*3 = 6 + i
  EXPECT_EQ(v[1].im, 1.0);
  EXPECT_EQ(v[2].re, 1.0);  // (2-i) + i(1+i) + 2(-2i) = 1 - 4i
  EXPECT_EQ(v[2].im, -4.0);
  v.threesum(a, x, b, y, c, z);  // a*x + b*y + c*z
  EXPECT_EQ(v[1].re, 2.0);       // i(1+i) + 2i + 3(1-i) = 2 + 0i
  EXPECT_EQ(v[1].im, 0.0);
  EXPECT_EQ(v[2].re, 1.0);  // i(2-i) + 2(1+i) + (1-i)(-2i) = 1 + 2i
  EXPECT_EQ(v[2].im, 2.0);
}

// The message gives the length of x first and that of the operand that differs second. With y3 as
// long as x the comparison of those two passes, so the last call reaches the check of the third
// vector. v stays at length 0: a failed check leaves the target as it was.
TEST(DComplexVector, LengthErrorsNameTheOperation) {
  DComplexVector x = sample(3, 0), y = sample(4, 0), z = sample(3, 0), v;
  expect_rt_error(
      [&] {
        v.twosum(x, DComplex{1, 0}, y);
      },
      1, "Length Error 3:4 in DComplexVector::twosum");
  expect_rt_error(
      [&] {
        v.twosum(DComplex{1, 0}, x, DComplex{1, 0}, y);
      },
      1, "Length Error 3:4 in DComplexVector::twosum");
  expect_rt_error(
      [&] {
        v.threesum(x, DComplex{1, 0}, y, DComplex{1, 0}, z);
      },
      1, "Length Error 3:4 in DComplexVector::threesum");
  DComplexVector y3 = sample(3, 1);
  expect_rt_error(
      [&] {
        v.threesum(x, DComplex{1, 0}, y3, DComplex{1, 0}, y);
      },
      1, "Length Error 3:4 in DComplexVector::threesum");
  EXPECT_EQ(v.len, 0);
}

TEST(DComplexVector, VsqrtAlwaysRaises) {
  DComplexVector v, x;
  expect_rt_error([&] { v.vsqrt(x); }, 1, "DComplexVector::vsqrt");
  DComplexVector y = make({{4, 0}});
  expect_rt_error([&] { v.vsqrt(y); }, 1, "DComplexVector::vsqrt");
}

TEST(DComplexVector, PopOfAnEmptyVectorGivesZero) {
  DComplexVector v;
  DComplex a = v.pop();
  DComplex b = v.pop_front();
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma in DComplex{0, 0} would split the macro argument in two.
  EXPECT_TRUE((a == DComplex{0, 0}));
  EXPECT_TRUE((b == DComplex{0, 0}));
  EXPECT_EQ(v.len, 0);
}

// Moduli 3, 2 and sqrt(2) come out ascending, whatever the signs or the split into parts. In the
// second half both moduli are 1, so the order stays, and the companion, which must move in step
// with w, keeps its order too.
TEST(DComplexVector, SortOrdersByModulus) {
  DComplexVector v = make({{3, 0}, {0, -2}, {1, 1}});
  v.sort();
  expect_same(v, make({{1, 1}, {0, -2}, {3, 0}}), "sort");

  DComplexVector w = make({{0, 1}, {1, 0}});
  DComplexVector companion = make({{10, 0}, {20, 0}});
  w.sort_with(companion);
  expect_same(w, make({{0, 1}, {1, 0}}), "equal moduli stay");
  expect_same(companion, make({{10, 0}, {20, 0}}), "companion stays");
}

TEST(DComplexVector, IndexSortTiesNeedBothPartsEqual) {
  LVector perm;
  DComplexVector s = make({{1, 0}, {2, 0}});
  // Equal values: the tie-break vector orders them.
  make({{1, 0}, {1, 0}}).sort_index2(perm, s);
  ASSERT_EQ(perm.len, 2);
  EXPECT_EQ(perm[1], 1);
  EXPECT_EQ(perm[2], 2);
  // Equal moduli of different values are not ties: s is not consulted and
  // the heap leaves the pair as it does any two equal keys.
  make({{1, 0}, {0, 1}}).sort_index2(perm, s);
  EXPECT_EQ(perm[1], 2);
  EXPECT_EQ(perm[2], 1);

  make({{3, 0}, {0, 1}, {2, 0}}).sort_index(perm);
  EXPECT_EQ(perm[1], 2);
  EXPECT_EQ(perm[2], 3);
  EXPECT_EQ(perm[3], 1);

  // Three levels of keys: the first ties throughout, the second (2, 1, 1) puts elements 2 and 3
  // ahead of 1, and t decides between those two with 9 against 3. The order is therefore 3, 2, 1.
  DComplexVector t = make({{5, 0}, {9, 0}, {3, 0}});
  make({{5, 0}, {5, 0}, {5, 0}}).sort_index3(perm, make({{2, 0}, {1, 0}, {1, 0}}), t);
  EXPECT_EQ(perm[1], 3);
  EXPECT_EQ(perm[2], 2);
  EXPECT_EQ(perm[3], 1);
}

// The bounds are both input and output: the start values 5 and 0 lie outside the moduli 2, 2, 1,
// so the data replace both. hi goes from 0 to (0, 2) and then to (2, 0), as an equal modulus also
// replaces it; lo ends on the modulus 1.
TEST(DComplexVector, RangeUpdateReplacesBoundsOnEqualModulus) {
  DComplexVector v = make({{0, 2}, {2, 0}, {0, -1}});
  DComplex lo{5, 0}, hi{0, 0};
  v.range_update(lo, hi);
  EXPECT_TRUE((lo == DComplex{0, -1}));
  EXPECT_TRUE((hi == DComplex{2, 0}));  // (2, 0) came after (0, 2) with the same modulus
}

// The 16 bytes of an element are reversed as one block, so the two parts change places and each
// has its bytes reversed. The swapped element is compared as bytes, since read as doubles it may
// be any pattern; a second swap restores x.
TEST(DComplexVector, ByteswapReversesSixteenBytes) {
  DComplexVector x = make({{1.5, -2.0}, {3.0, 4.0}, {5.0, 6.0}});
  DComplexVector v;
  v.byteswap_of(x);
  unsigned char in[16], out[16];
  std::memcpy(in, &x[1], 16);
  std::memcpy(out, &v[1], 16);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], in[15 - k]);
  DComplexVector back;
  back.byteswap_of(v);
  expect_same(back, x, "twice");

  DComplexVector r = make({{0, 0}, {0, 0}, {0, 0}});
  r.byteswap_range(v, 2, 3);
  EXPECT_TRUE((r[1] == DComplex{0, 0}));
  EXPECT_TRUE((r[2] == x[2]));
  EXPECT_TRUE((r[3] == x[3]));
}

TEST(DComplexVector, AbsGivesTheModulusAsARealValue) {
  DComplexVector v = make({{3, 4}, {0, -2}});
  v.abs_serial();
  expect_same(v, make({{5, 0}, {2, 0}}), "abs");
}

TEST(DComplexVector, ViewsAndTheReferenceClassRefuseStorageChanges) {
  DComplexVector owner = sample(4, 0);
  DComplexVector view;
  view.set_view(&owner[2], 2);
  expect_rt_error([&] { view.resize(1, -1); }, 1, "Illegal DComplexVector Reference Resize");
  expect_rt_error([&] { view.release(); }, 1, "Illegal DComplexVector Reference Release");
  view.clear_view();

  // The messages show the requested sizes first and then the state before the call. (nil) is how
  // glibc prints a null pointer with %p, so the text depends on that library.
  DComplexVectorRef ref;
  expect_rt_error([&] { ref.create(3, 5); }, 1, "CREATE DComplexVectorREF(3,5) was(0,0,(nil))");
  expect_rt_error([&] { ref.resize(2, -1); }, 1, "RESIZE DComplexVectorREF(2,-1) was(0,0,(nil))");
  expect_rt_error([&] { ref.release(); }, 1, "RELEASE DComplexVectorREF was(0,0,(nil))");
}

TEST(DComplexVector, PrintsWriteElementsWithoutSeparators) {
  // The expected elements come from the element's own print, so the layout is pinned and not the
  // number format.
  DComplexVector v = make({{0.5, -2}, {1, 0}});
  std::string e1 = printed([&](FILE* f) { v[1].print(f, 8); });
  std::string e2 = printed([&](FILE* f) { v[2].print(f, 8); });
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "z", 8, 5); }),
            "\n        z\n    1 | " + e1 + e2 + "\n");
  EXPECT_EQ(printed([&](FILE* f) { v.print_rows(f, 8, 1); }), e1 + "\n" + e2 + "\n");
}

// ---- threaded against serial ----

namespace {

// One operation in a form that runs both ways: run gets the target, three operands and the pool,
// and a null pool selects the serial path. name goes into the failure message.
struct ThreadedCase {
  const char* name;
  std::function<void(DComplexVector&, const DComplexVector&, const DComplexVector&,
                     const DComplexVector&, ServiceThreadVector*)>
      run;
};

const DComplex ka{0.75, -1.25}, kb{-0.5, 2.0}, kc{1.5, 0.25};

const ThreadedCase kThreaded[] = {
    {"negate", [](auto& v, auto&, auto&, auto&, auto* p) { v.negate(p); }},
    {"abs", [](auto& v, auto&, auto&, auto&, auto* p) { v.abs(p); }},
    {"copy", [](auto& v, auto& x, auto&, auto&, auto* p) { v.copy(x, p); }},
    {"add", [](auto& v, auto& x, auto&, auto&, auto* p) { v.add(x, p); }},
    {"sub", [](auto& v, auto& x, auto&, auto&, auto* p) { v.sub(x, p); }},
    {"mul", [](auto& v, auto& x, auto&, auto&, auto* p) { v.mul(x, p); }},
    {"div", [](auto& v, auto& x, auto&, auto&, auto* p) { v.div(x, p); }},
    {"addw", [](auto& v, auto& x, auto&, auto&, auto* p) { v.addw(x, ka, p); }},
    {"subw", [](auto& v, auto& x, auto&, auto&, auto* p) { v.subw(x, ka, p); }},
    {"addc", [](auto& v, auto&, auto&, auto&, auto* p) { v.addc(ka, p); }},
    {"subc", [](auto& v, auto&, auto&, auto&, auto* p) { v.subc(ka, p); }},
    {"mulc", [](auto& v, auto&, auto&, auto&, auto* p) { v.mulc(ka, p); }},
    {"divc", [](auto& v, auto&, auto&, auto&, auto* p) { v.divc(ka, p); }},
    {"sum", [](auto& v, auto& x, auto& y, auto&, auto* p) { v.sum(x, y, p); }},
    {"diff", [](auto& v, auto& x, auto& y, auto&, auto* p) { v.diff(x, y, p); }},
    {"prod", [](auto& v, auto& x, auto& y, auto&, auto* p) { v.prod(x, y, p); }},
    {"quot", [](auto& v, auto& x, auto& y, auto&, auto* p) { v.quot(x, y, p); }},
    {"zaxpy", [](auto& v, auto& x, auto& y, auto&, auto* p) { v.zaxpy(x, ka, y, p); }},
    {"twosum", [](auto& v, auto& x, auto& y, auto&, auto* p) { v.twosum(ka, x, kb, y, p); }},
    {"threesum",
     [](auto& v, auto& x, auto& y, auto& z, auto* p) { v.threesum(x, ka, y, kb, z, p); }},
    {"threesum abc",
     [](auto& v, auto& x, auto& y, auto& z, auto* p) { v.threesum(ka, x, kb, y, kc, z, p); }},
};

}  // namespace

TEST(DComplexVector, ThreadedElementOperationsMatchTheSerialForms) {
  // 37 is not a multiple of 2 or 4, so those pools cannot split the range evenly. Results can be
  // compared exactly because an element is computed from its own index alone, wherever the chunk
  // borders fall.
  const int n = 37;
  DComplexVector x = sample(n, 0.5), y = sample(n, -1.5), z = sample(n, 2.25);
  for (int workers : {1, 2, 4}) {
    ServiceThreadVector pool(workers, nullptr, nullptr);
    for (const ThreadedCase& c : kThreaded) {
      DComplexVector serial = sample(n, 3.0), threaded = sample(n, 3.0);
      c.run(serial, x, y, z, nullptr);
      c.run(threaded, x, y, z, &pool);
      expect_same(serial, threaded, c.name);
    }
  }
}

TEST(DComplexVector, ThreadedSumsAddWorkerPartialsInOrder) {
  DComplexVector v = sample(10, 0.3), y = sample(10, -0.7);
  ServiceThreadVector pool(4, nullptr, nullptr);
  // 10 elements on 4 workers: chunks 1..3, 4..6, 7..9, 10..10.
  const int lo[] = {1, 4, 7, 10}, hi[] = {3, 6, 9, 10};
  // The expected totals begin with the first chunk's partial and add the others in worker order,
  // part by part. Floating-point addition is not associative, so another grouping or order could
  // change the last bits and fail the exact comparison below.
  DComplex s = v.selfdot_range(lo[0], hi[0]);
  DComplex d = DComplexVector::dot_range(v, y, lo[0], hi[0]);
  for (int k = 1; k < 4; ++k) {
    DComplex ps = v.selfdot_range(lo[k], hi[k]);
    DComplex pd = DComplexVector::dot_range(v, y, lo[k], hi[k]);
    s.re += ps.re;
    s.im += ps.im;
    d.re += pd.re;
    d.im += pd.im;
  }
  DComplex ts = v.selfdot(0, &pool);
  DComplex td = v.dot(y, 0, &pool);
  EXPECT_EQ(ts.re, s.re);
  EXPECT_EQ(ts.im, s.im);
  EXPECT_EQ(td.re, d.re);
  EXPECT_EQ(td.im, d.im);

  DComplexVector empty;
  DComplex e = empty.selfdot(0, &pool);
  EXPECT_EQ(e.re, 0.0);
  EXPECT_EQ(e.im, 0.0);

  ServiceThreadVector one(1, nullptr, nullptr);
  DComplex serial = v.selfdot_serial(0);
  DComplex single = v.selfdot(0, &one);
  EXPECT_EQ(serial.re, single.re);
  EXPECT_EQ(serial.im, single.im);
}

// The workers' sums of squares must be added before the root is taken: partials 9 and 16 give
// sqrt(25) = 5, while adding their roots would give 7. The elements match exactly; the norms get a
// relative tolerance since chunked sums may round differently from the one serial sum.
TEST(DComplexVector, ThreadedZaxpyNormsCombineBeforeTheRoots) {
  const int n = 23;
  DComplexVector x = sample(n, 0.1), y = sample(n, 0.9);
  ServiceThreadVector pool(3, nullptr, nullptr);
  DComplexVector v = sample(n, 0.0), w = sample(n, 0.0);
  DComplex nv{}, nay{}, sv{}, say{};
  v.zaxpy(x, ka, y, nv, nay, &pool);
  w.twosum(x, ka, y, sv, say);
  expect_same(v, w, "zaxpy values");
  EXPECT_NEAR(nv.re, sv.re, 1e-12 * sv.re);
  EXPECT_NEAR(nay.re, say.re, 1e-12 * say.re);
  EXPECT_EQ(nv.im, 0.0);
  EXPECT_EQ(nay.im, 0.0);
}

// The two paths differ for unequal lengths: with a pool the target of 3 grows to the 5 of x, with
// a null pool it stays at 3. The comparison of threaded and serial forms uses equal lengths and
// does not cover this.
TEST(DComplexVector, ThreadedAddResizesTheTargetSerialDoesNot) {
  DComplexVector x = sample(5, 1.0);
  ServiceThreadVector pool(2, nullptr, nullptr);
  DComplexVector threaded = sample(3, 0.0), serial = sample(3, 0.0);
  threaded.add(x, &pool);
  serial.add(x, nullptr);
  EXPECT_EQ(threaded.len, 5);
  EXPECT_EQ(serial.len, 3);
}

TEST(DComplexVector, DivcDividesByTheConstant) {
  DComplexVector v = make({{8, 0}, {12, 0}}), w = make({{8, 0}, {12, 0}});
  ServiceThreadVector pool(2, nullptr, nullptr);
  v.divc(DComplex{4, 0}, &pool);
  w.divc(DComplex{4, 0}, nullptr);
  expect_same(v, make({{2, 0}, {3, 0}}), "threaded divc");
  expect_same(w, make({{2, 0}, {3, 0}}), "serial divc");
}
