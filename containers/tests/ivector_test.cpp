// Integer, byte and truth-value vectors: searches, sorted insertion,
// removals, the exchange and heap index sorts with their tie rules (meshes
// and plots depend on these exact orders), interval location, range fill,
// wrap-around arithmetic and the print layouts.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <random>
#include <vector>

#include "containers/ivector.h"
#include "containers/tests/test_support.h"

namespace {

// The tests fill vectors from literal lists, run one operation or a short chain of them, and
// compare the result with a plain list of long long. Positions run from 1 to len, so searches can
// return 0 for an absent value. Many checks are chains in which a line starts from what the line
// before left behind, so a step cannot be moved or dropped without recomputing the later
// expectations. The degree-of-freedom printer and the face list vectors are global, and the tests
// that use them put them back to an empty state.
template <class V>
V make(std::initializer_list<long long> values) {
  V v;
  for (long long x : values) v.push(static_cast<typename V::value_type>(x));
  return v;
}

template <class V>
std::vector<long long> contents(const V& v) {
  // Elements are read from data[1] up to data[len] and widened to long long, so one list type
  // serves signed and unsigned families: a 16-bit 65535 stays 65535 and does not turn into -1.
  std::vector<long long> out;
  for (int32_t i = 1; i <= v.len; ++i) out.push_back(static_cast<long long>(v.data[i]));
  return out;
}

using Ints = std::vector<long long>;

}  // namespace

// push, push_unique, push_unique_nonzero, pop, pop_front
TEST(LVector, AppendingAndTaking) {
  LVector v;
  // Taking from an empty vector gives 0, the same answer as a stored 0, so callers that store
  // zeros must look at len first.
  EXPECT_EQ(v.pop(), 0);
  EXPECT_EQ(v.pop_front(), 0);
  EXPECT_EQ(v.push3(4, 5, 6), 3);
  // The result is the position of the value, whether found or added: 5 already sits at 2, while 7
  // below is new and lands at 4.
  EXPECT_EQ(v.push_unique(5), 2);
  EXPECT_EQ(v.len, 3);
  EXPECT_EQ(v.push_unique(7), 4);
  EXPECT_EQ(v.push_unique_nonzero(0), 0);
  EXPECT_EQ(v.len, 4);
  EXPECT_EQ(v.pop_front(), 4);
  EXPECT_EQ(contents(v), (Ints{5, 6, 7}));
  EXPECT_EQ(v.pop(), 7);
  EXPECT_EQ(v.data[3], 7) << "pop keeps the slot's value";
  LVector w = make<LVector>({0, 6, 9, 6});
  // The 0 is skipped, 6 is already there, 9 is added, and the second 6 is a duplicate again.
  v.append_unique_nonzero(w);
  EXPECT_EQ(contents(v), (Ints{5, 6, 9}));
  // Source and target are the same object, so the copy must stop after the three original values
  // and not run on into those it has just added.
  v.append(v);
  EXPECT_EQ(contents(v), (Ints{5, 6, 9, 5, 6, 9}));
}

// find, find_from, find_abs
TEST(LVector, SearchesReturnZeroWhenAbsent) {
  LVector empty;
  EXPECT_EQ(empty.find(1), 0);
  EXPECT_EQ(empty.find_from(1, 1), 0);
  EXPECT_EQ(empty.find_abs(1), 0);
  LVector v = make<LVector>({3, -4, 3, 8});
  EXPECT_EQ(v.find(3), 1);
  EXPECT_EQ(v.find_from(3, 2), 3);
  // A start below 1 is treated as position 1.
  EXPECT_EQ(v.find_from(3, -5), 1);
  EXPECT_EQ(v.find(5), 0);
  // Signs are dropped on both sides: 4 matches the stored -4, and -8 matches the stored 8.
  EXPECT_EQ(v.find_abs(4), 2);
  EXPECT_EQ(v.find_abs(-8), 4);
  EXPECT_EQ(v.find_abs(5), 0);
}

// find_abs of the unsigned and byte families
TEST(UVector, FindAbsReadsValuesAsSigned) {
  UVector u = make<UVector>({7, 1});
  // Read as a signed 32-bit number, 4294967295 is -1 with magnitude 1, which matches the second
  // element.
  EXPECT_EQ(u.find_abs(4294967295u), 2);
  NVector n = make<NVector>({65535, 1});
  EXPECT_EQ(n.find_abs(1), 2) << "NVector find_abs is find";
  BVector b = make<BVector>({255, 1});
  EXPECT_EQ(b.find_abs(255), 1);
}

// insert_sorted
TEST(LVector, InsertSorted) {
  struct Case {
    int value;
    Ints expected;
  };
  // The four values cover a gap, a duplicate (dropped, so the length stays 3), a place after the
  // end and one before the start.
  const Case cases[] = {{4, {1, 3, 4, 5}}, {3, {1, 3, 5}}, {7, {1, 3, 5, 7}}, {0, {0, 1, 3, 5}}};
  for (const Case& c : cases) {
    LVector v = make<LVector>({1, 3, 5});
    v.insert_sorted(c.value);
    EXPECT_EQ(contents(v), c.expected) << "value " << c.value;
  }
  LVector v;
  v.insert_sorted_all(make<LVector>({5, 1, 3, 1, 4}));
  EXPECT_EQ(contents(v), (Ints{1, 3, 4, 5}));
}

// insert_at, remove_swap, remove_value, remove_at, drop_front, remove_zeros
TEST(LVector, InsertAndRemoveInside) {
  LVector v = make<LVector>({1, 2, 3});
  v.insert_at(2, 9);
  EXPECT_EQ(contents(v), (Ints{1, 9, 2, 3}));
  v = make<LVector>({1, 2, 3});
  // Position 7 is past the end of three elements, so the value is appended as the fourth.
  v.insert_at(7, 9);
  EXPECT_EQ(contents(v), (Ints{1, 2, 3, 9}));
  LVector empty;
  empty.insert_at(1, 4);
  EXPECT_EQ(contents(empty), (Ints{4}));

  v = make<LVector>({1, 2, 3});
  // The last element fills the hole, so nothing is shifted but the order changes: 1, 2, 3 becomes
  // 3, 2.
  v.remove_swap(1);
  EXPECT_EQ(contents(v), (Ints{3, 2}));
  v.remove_swap(8);
  EXPECT_EQ(contents(v), (Ints{3, 2}));
  v = make<LVector>({1, 2, 3});
  v.remove_value(1);
  EXPECT_EQ(contents(v), (Ints{2, 3}));
  EXPECT_EQ(v.data[3], 3) << "slots past the length keep their values";
  // Positions 0 and 3 lie outside 1..2 and change nothing, even though slot 3 still holds an old
  // value.
  v.remove_at(0);
  v.remove_at(3);
  EXPECT_EQ(contents(v), (Ints{2, 3}));
  v.remove_at(1);
  EXPECT_EQ(contents(v), (Ints{3}));
  v = make<LVector>({5, 6, 7, 8});
  // The argument is the position of the first element to keep, not a count: 3 removes two values.
  // Repeated on the remaining two, it points past the end and removes nothing.
  v.drop_front(3);
  EXPECT_EQ(contents(v), (Ints{7, 8}));
  v.drop_front(3);
  EXPECT_EQ(contents(v), (Ints{7, 8}));
  v = make<LVector>({0, 1, 0, 2});
  v.remove_zeros();
  EXPECT_EQ(contents(v), (Ints{1, 2}));
}

// intersect, equals, same_elements
TEST(LVector, IntersectAndEquality) {
  LVector v = make<LVector>({9, 9, 9, 9, 9});
  // The result follows the order of the first list, without repeats, and leaves out 0 although
  // both lists contain it. The five old values of v are replaced.
  EXPECT_EQ(v.intersect(make<LVector>({2, 0, 3, 2}), make<LVector>({3, 2, 0})), 2);
  EXPECT_EQ(contents(v), (Ints{2, 3}));
  EXPECT_EQ(v.capacity(), 8) << "storage kept";
  EXPECT_EQ(LVector().equals(LVector()), 1);
  EXPECT_EQ(make<LVector>({1, 2}).equals(make<LVector>({1, 2})), 1);
  EXPECT_EQ(make<LVector>({1, 2}).equals(make<LVector>({2, 1})), 0);
  EXPECT_EQ(make<LVector>({1, 2}).equals(make<LVector>({1, 2, 3})), 0);
  EXPECT_EQ(make<IVector>({-1}).equals(make<IVector>({-1})), 1);
  // Repeats are not counted: both lists have three entries drawn from {1, 2}. Lengths must still
  // agree, which is why the last of these checks gives 0.
  EXPECT_EQ(make<NVector>({1, 1, 2}).same_elements(make<NVector>({1, 2, 2})), 1);
  EXPECT_EQ(make<NVector>({1, 1, 2}).same_elements(make<NVector>({1, 3, 2})), 0);
  EXPECT_EQ(make<NVector>({1, 2}).same_elements(make<NVector>({1, 2, 2})), 0);
}

// sort, sort_with
TEST(LVector, ExchangeSortIsNotStable) {
  LVector v = make<LVector>({2, 2, 1});
  LVector companion = make<LVector>({10, 20, 30});
  // The first and third elements trade places and take their companions along, so 20 now comes
  // before 10 although both belong to equal keys.
  v.sort_with(companion);
  EXPECT_EQ(contents(v), (Ints{1, 2, 2}));
  EXPECT_EQ(contents(companion), (Ints{30, 20, 10}));
  LVector w = make<LVector>({5, -3, 9, 0, -3});
  w.sort();
  EXPECT_EQ(contents(w), (Ints{-3, -3, 0, 5, 9}));
  NVector n = make<NVector>({65535, 1, 300});
  n.sort();
  EXPECT_EQ(contents(n), (Ints{1, 300, 65535})) << "unsigned order";
}

// sort_index, sort_index2, sort_index3: the heap sort's tie rules
TEST(LVector, HeapIndexSortTieRules) {
  struct Case {
    Ints values;
    Ints expected;
  };
  // An entry of the permutation is the position of the next smallest value: in 3, 1, 2 the
  // smallest is at 2, then 3, then 1. Three equal values come out as 2, 3, 1 and not in input
  // order; replacing the sort with a stable one would break this.
  const Case cases[] = {{{7, 7, 7}, {2, 3, 1}}, {{3, 1, 2}, {2, 3, 1}}, {{4}, {1}}, {{}, {}}};
  for (const Case& c : cases) {
    LVector v;
    for (long long x : c.values) v.push(static_cast<int32_t>(x));
    // The permutation starts longer than the input, so a result that kept its old length or its
    // old nines would fail, also for the empty input.
    LVector perm = make<LVector>({9, 9, 9, 9, 9, 9});
    v.sort_index(perm);
    EXPECT_EQ(contents(perm), c.expected);
  }
  LVector v = make<LVector>({5, 5, 5});
  LVector perm;
  // All keys in v are equal, so the second list decides: element 1 has 2 and goes last. Elements 2
  // and 3 tie there at 1, and the third list puts 3 before 9, which gives 3, 2, 1.
  v.sort_index3(perm, make<LVector>({2, 1, 1}), make<LVector>({5, 9, 3}));
  EXPECT_EQ(contents(perm), (Ints{3, 2, 1}));
  v.sort_index2(perm, make<LVector>({2, 1, 3}));
  EXPECT_EQ(contents(perm), (Ints{2, 1, 3}));
}

// sort_index on larger inputs of every ordered family gives an ascending order
TEST(LVector, HeapIndexSortOrdersRandomInput) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dist(-50, 50);
  for (int n : {2, 5, 16, 101}) {
    LVector v, perm;
    IVector iv;
    UVector uv, uperm;
    for (int i = 0; i < n; ++i) {
      const int x = dist(rng);
      v.push(x);
      iv.push(static_cast<int16_t>(x));
      // Negative draws become large unsigned numbers (-1 turns into 4294967295), so this order
      // differs from the signed one and is checked on its own below.
      uv.push(static_cast<uint32_t>(x));
    }
    v.sort_index(perm);
    ASSERT_EQ(perm.len, n);
    // Ascending values alone would also pass if one position were repeated. With exactly n
    // entries, seeing every position from 1 to n proves a true permutation; the extra slot makes
    // the index 1-based.
    std::vector<bool> seen(n + 1, false);
    for (int i = 1; i <= n; ++i) {
      seen[perm[i]] = true;
      if (i > 1) {
        EXPECT_LE(v[perm[i - 1]], v[perm[i]]);
      }
    }
    for (int i = 1; i <= n; ++i) EXPECT_TRUE(seen[i]);
    LVector iperm;
    iv.sort_index(iperm);
    // Values from -50 to 50 fit in 16 bits unchanged, so both families see the same keys and must
    // also break ties alike.
    EXPECT_TRUE(iperm.equals(perm)) << "same order for the 16-bit copy";
    uv.sort_index(uperm);
    for (int i = 2; i <= n; ++i) {
      EXPECT_LE(uv[uperm[i - 1]], uv[uperm[i]]);
    }
  }
}

// locate, locate_hint
TEST(LVector, LocateClampsToTheTable) {
  LVector v = make<LVector>({1, 3, 5, 7});
  // Four breakpoints make three intervals. A value on a breakpoint belongs to the interval it
  // opens (3 gives 2), values below the table give 1, and 7 and beyond give 3, the last interval,
  // so result + 1 is still a valid position.
  const int cases[][2] = {{4, 2}, {3, 2}, {1, 1}, {0, 1}, {9, 3}, {7, 3}, {6, 3}};
  for (const auto& c : cases) EXPECT_EQ(v.locate(c[0], 0, 0), c[1]) << "value " << c[0];
  EXPECT_EQ(v.locate_hint(6, nullptr), 3);
  int32_t hint = 0;
  // The hint carries over from one row to the next and starts at 0, which is no interval. With the
  // hint at 2, the value 5 stays in interval 2 because it is that interval's upper end, although 3
  // was placed in the interval it opens. Reordering the rows can therefore change the results.
  const int walk[][2] = {{4, 2}, {4, 2}, {5, 2}, {2, 1}, {9, 3}, {6, 3}, {0, 1}};
  for (const auto& c : walk) {
    EXPECT_EQ(v.locate_hint(c[0], &hint), c[1]) << "value " << c[0];
    EXPECT_EQ(hint, c[1]);
  }
}

// fill_range
TEST(LVector, FillRange) {
  struct Case {
    int first, step, last;
    Ints expected;
  };
  // The last value is always included, even when the step misses it: 0, 2, 4 is closed by 5, and
  // 5, 3, 1 by 0.
  const Case cases[] = {{0, 1, 5, {0, 1, 2, 3, 4, 5}},
                        {0, 2, 5, {0, 2, 4, 5}},
                        {5, -2, 0, {5, 3, 1, 0}},
                        {3, 1, 3, {3}}};
  for (const Case& c : cases) {
    LVector v = make<LVector>({42, 42});
    v.fill_range(c.first, c.step, c.last);
    EXPECT_EQ(contents(v), c.expected) << c.first << "," << c.step << "," << c.last;
  }
}

// negate_serial, abs_serial, arithmetic of the element type
TEST(BVector, ArithmeticWrapsInTheElementType) {
  BVector b = make<BVector>({1, 200});
  // Negation is modulo 256: 1 gives 255 and 200 gives 56. Bytes have no sign, so the abs that
  // follows leaves them alone.
  b.negate_serial();
  EXPECT_EQ(contents(b), (Ints{255, 56}));
  b.abs_serial();
  EXPECT_EQ(contents(b), (Ints{255, 56}));
  NVector n = make<NVector>({65535});
  n.abs_serial();
  EXPECT_EQ(n[1], 65535);
  // 65535 + 2 = 65537, which is 1 modulo 65536.
  n.addc_serial(2);
  EXPECT_EQ(n[1], 1);
  UVector u = make<UVector>({4294967295u});
  u.abs_serial();
  EXPECT_EQ(u[1], 4294967295u);
  u.divc_serial(2);
  EXPECT_EQ(u[1], 2147483647u) << "unsigned division";
  LVector l = make<LVector>({INT_MAX, -7, INT_MIN});
  l.addc_serial(1);
  EXPECT_EQ(contents(l), (Ints{INT_MIN, -6, INT_MIN + 1}));
  l = make<LVector>({-7, 65536});
  l.divc_serial(2);
  EXPECT_EQ(contents(l), (Ints{-3, 32768})) << "truncation toward zero";
  // 32768 * 131072 is 2 to the power 32, whose low 32 bits are zero.
  l.mulc_serial(131072);
  EXPECT_EQ(l[2], 0) << "product wraps";
  l = make<LVector>({INT_MIN, 9});
  // The true quotient, 2147483648, does not fit in 32 bits. A plain signed division is undefined
  // here in C++ and can trap, so the case needs care if the division is rewritten.
  l.divc_serial(-1);
  EXPECT_EQ(contents(l), (Ints{INT_MIN, -9})) << "the overflowing quotient wraps";
  L64Vector q = make<L64Vector>({LLONG_MAX});
  q.addc_serial(1);
  EXPECT_EQ(q[1], LLONG_MIN);
  IVector s = make<IVector>({-32768, 5});
  // The magnitude 32768 does not fit in 16 bits, so -32768 stays negative; code after abs_serial
  // cannot assume values of zero or more.
  s.abs_serial();
  EXPECT_EQ(contents(s), (Ints{-32768, 5}));
  b = make<BVector>({0xF3});
  b.and_mask(0x0F);
  EXPECT_EQ(b[1], 0x03);
  b[1] = 0xFF;
  b.clear_mask(0x81);
  EXPECT_EQ(b[1], 0x7E);
}

// add_serial .. quot_serial, addw_serial, rsubc, mulc_of, abs_of, byteswap_of
TEST(LVector, ElementWiseOperations) {
  LVector v = make<LVector>({10, 20, 30});
  LVector x = make<LVector>({1, 2, 3, 4});
  v.add_serial(x);
  EXPECT_EQ(contents(v), (Ints{11, 22, 33})) << "over v's length";
  // The weight applies to x: 11 - 2*1 = 9, 22 - 2*2 = 18, 33 - 2*3 = 27. The next call adds 3*x in
  // the same way.
  v.subw_serial(2, x);
  EXPECT_EQ(contents(v), (Ints{9, 18, 27}));
  v.addw_serial(3, x);
  EXPECT_EQ(contents(v), (Ints{12, 24, 36}));
  v.div_serial(x);
  EXPECT_EQ(contents(v), (Ints{12, 12, 12}));
  v.rsubc(20);
  EXPECT_EQ(contents(v), (Ints{8, 8, 8}));
  // v keeps its own length of three although x has four elements; the empty p below instead takes
  // the length of x.
  v.mulc_of(-1, x);
  EXPECT_EQ(contents(v), (Ints{-1, -2, -3}));
  LVector w;
  w.abs_of(v);
  EXPECT_EQ(contents(w), (Ints{1, 2, 3}));
  LVector p;
  p.prod_serial(x, x);
  EXPECT_EQ(contents(p), (Ints{1, 4, 9, 16}));
  p.diff_serial(x, x);
  EXPECT_EQ(contents(p), (Ints{0, 0, 0, 0}));
  LVector s = make<LVector>({0x01020304});
  LVector t;
  t.byteswap_of(s);
  EXPECT_EQ(t[1], 0x04030201);
  // The range starts inverted so that the first element replaces both ends; range_update only
  // widens what it is given.
  int32_t lo = 100, hi = -100;
  x.range_update(lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 4);
}

// print_table, print_range_table, print_labelled, print_range_labelled, print_rows
TEST(LVector, PrintLayouts) {
  LVector v = make<LVector>({10, 20, 30});
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "cap", 3, 2); }),
            "\n        cap\n    1 |  10 20\n    3 |  30\n");
  EXPECT_EQ(printed([&](FILE* f) { LVector().print_table(f, "cap", 3, 2); }), "\n        cap\n");
  EXPECT_EQ(printed([&](FILE* f) { v.print_range_table(f, 2, 3, "c", 3, 1); }),
            "\n        c\n    2 |  20\n    3 |  30\n");
  // A line break follows only a full row here, so the half-filled last row ends without one. The
  // call above, with one value per row, ends with a break.
  EXPECT_EQ(printed([&](FILE* f) { v.print_range_table(f, 1, 3, "c", 3, 2); }),
            "\n        c\n    1 |  10 20\n    3 |  30");
  EXPECT_EQ(printed([&](FILE* f) { v.print_range_table(f, 3, 2, "c", 3, 2); }), "\n        c\n");
  EXPECT_EQ(printed([&](FILE* f) { v.print_labelled(f, "ab", 3, 2); }), "ab 10 20\n  |  30\n");
  EXPECT_EQ(printed([&](FILE* f) { LVector().print_labelled(f, "ab", 3, 2); }), "ab\n");
  EXPECT_EQ(printed([&](FILE* f) { v.print_labelled(f, "", 3, 2); }), " 10 20\n |  30\n");
  // Unlike print_labelled, the range form puts a bar on the first row too and leaves the last,
  // partial row open. An empty range prints nothing at all, not even the label.
  EXPECT_EQ(printed([&](FILE* f) { v.print_range_labelled(f, 1, 3, "ab", 3, 2); }),
            "ab  |  10 20\n  |  30");
  EXPECT_EQ(printed([&](FILE* f) { v.print_range_labelled(f, 3, 2, "ab", 3, 2); }), "");
  EXPECT_EQ(printed([&](FILE* f) { v.print_rows(f, 3, 2); }), " 10 20\n 30\n");
  EXPECT_EQ(printed([&](FILE* f) { LVector().print_rows(f, 3, 2); }), "");
}

// print_hex of each family's conversion
TEST(L64Vector, PrintHexShowsLow32Bits) {
  // 4294967297 is 2 to the power 32 plus 1, so only the 1 is left. The h after the digits is a
  // suffix of the value, not the label.
  EXPECT_EQ(printed([](FILE* f) { make<L64Vector>({4294967297LL}).print_hex(f, "h", 3, 4); }),
            "h  1h\n");
  // The 16-bit -1 is sign-extended to eight digits, while the unsigned 65535 in the next check
  // keeps four.
  EXPECT_EQ(printed([](FILE* f) { make<IVector>({-1}).print_hex(f, "h", 3, 4); }), "hffffffffh\n");
  EXPECT_EQ(printed([](FILE* f) { make<NVector>({65535}).print_hex(f, "", 5, 4); }), " ffffh\n");
  EXPECT_EQ(printed([](FILE* f) { make<L64Vector>({-5}).print_table(f, "c", 4, 4); }),
            "\n        c\n    1 |   -5\n");
}

namespace {
// The documented printer format of packed degree-of-freedom codes.
void test_dof_printer(FILE* file, int code) {
  // The low three bits pick the letter, the next three a number, then two bits each for s and o;
  // bit 0x400 turns the trailing blank into an A.
  static const char letters[] = {'.', 'N', 'S', 'L', 'C', '?', '?', '?'};
  std::fprintf(file, (code & 0x400) ? "(%c%d,s%d,o%d)A" : "(%c%d,s%d,o%d) ", letters[code & 7],
               (code >> 3) & 7, (code >> 6) & 3, (code >> 8) & 3);
}
}  // namespace

// print_packed
TEST(IVector, PrintPackedUsesTheRegisteredPrinter) {
  IVector v = make<IVector>({1 | (2 << 3) | (1 << 6) | (3 << 8), 0x400 | 4});
  set_dof_printer(nullptr);
  // The stream is held here and not inside printed, so that its text can still be read after the
  // call has raised.
  MemoryStream out;
  expect_rt_error(
      [&] { v.print_packed(out.file(), "dofs", 5, 8); }, 1,
      "IVector::print_packed: no degree-of-freedom printer registered (set_dof_printer)");
  EXPECT_EQ(out.text(), "") << "nothing printed without the printer";
  set_dof_printer(test_dof_printer);
  EXPECT_EQ(printed([&](FILE* f) { v.print_packed(f, "dofs", 5, 1); }),
            "\n        dofs\n    1 | (N2,s1,o3) \n    2 | (C0,s0,o0)A\n");
  set_dof_printer(nullptr);
}

// print_chars
TEST(BVector, PrintChars) {
  EXPECT_EQ(printed([](FILE* f) {
              make<BVector>({'a', 'b'}).print_chars(f, "t");
            }),
            "\n        t\nab\n");
}

// the truth-value vector's smaller set
TEST(BoolVector, StorageAndPrints) {
  BoolVector b(3);
  b.fill(true);
  b.push2(false, true);
  EXPECT_EQ(b.len, 5);
  EXPECT_EQ(b.pop_front(), true);
  EXPECT_EQ(b.pop(), true);
  // The three trues plus false, true lost one value at each end, which leaves true, true, false.
  EXPECT_EQ(printed([&](FILE* f) { b.print_rows(f, 2, 8); }), " 1 1 0\n");
  bool src[2] = {false, true};
  b.copy_from_array(src, 2);
  EXPECT_EQ(printed([&](FILE* f) { b.print_hex(f, "x", 1, 8); }), "x0h1h\n");
}

// static_vectors_cleanup
TEST(LVector, StaticVectorsCleanupReleasesTheFaceListVectors) {
  face_list_nvectors[0].push(1);
  face_list_nvectors[1].push(2);
  face_list_lvectors[0].push(3);
  face_list_lvectors[1].push(4);
  static_vectors_cleanup();
  for (const NVector& v : face_list_nvectors) EXPECT_EQ(v.data, nullptr);
  for (const LVector& v : face_list_lvectors) EXPECT_EQ(v.data, nullptr);
  // A second cleanup meets vectors that are already released and must get through without error.
  static_vectors_cleanup();
}
