// Nested vectors: growth moves inner headers without copying elements,
// lengths lowered and raised again show the old inner vectors, byte
// accounting of the slot arrays, the depth 3 and 4 rules, the arithmetic
// routed to the inner families, and the print layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bstring_vector.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "containers/nested_vectors.h"
#include "containers/tests/test_support.h"

namespace {

int64_t counted_bytes() {
  return current_thread_context(-1)->allocated_bytes;
}

std::vector<double> contents(const DVector& v) {
  return std::vector<double>(v.data + 1, v.data + 1 + v.len);
}

// Inner vector i holds i, 2i, ..., len_i * i.
void fill_rows(DVector2& x, const std::vector<int>& lengths) {
  x.Resize(static_cast<int32_t>(lengths.size()), 0);
  for (int32_t i = 1; i <= x.len; ++i) {
    x[i].resize(lengths[i - 1], -1);
    for (int32_t k = 1; k <= x[i].len; ++k) x[i][k] = i * k;
  }
}

}  // namespace

TEST(DVector2, CreateCountsSlotHeadersOnly) {
  const int64_t before = counted_bytes();
  DVector2 a("a");
  a.Create(0, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(counted_bytes(), before);

  a.Create(5, 3);
  EXPECT_EQ(a.len, 5);
  EXPECT_EQ(a.capacity(), 5);
  EXPECT_EQ(counted_bytes() - before, 6 * int64_t(sizeof(DVector)));
  for (int32_t i = 0; i <= 5; ++i) {
    EXPECT_EQ(a[i].data, nullptr);
    EXPECT_EQ(a[i].len, 0);
    EXPECT_EQ(a[i].thread, -1);
  }
  EXPECT_STREQ(a.name, "a");

  a[2].resize(4, -1);  // counted by the inner family
  EXPECT_EQ(counted_bytes() - before, 6 * int64_t(sizeof(DVector)) + 5 * 8);

  const int64_t grown = counted_bytes();
  a.Resize(2, 5);  // within the capacity: only the length
  EXPECT_EQ(a.len, 2);
  EXPECT_EQ(counted_bytes(), grown);
  a.Release(true);
  EXPECT_EQ(counted_bytes(), before);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_STREQ(a.name, "a");
}

TEST(DVector2, ResizeFromEmptyIsCreate) {
  DVector2 a, b;
  a.Create(3, 7);
  b.Resize(3, 7);
  EXPECT_EQ(a.len, b.len);
  EXPECT_EQ(a.capacity(), b.capacity());
}

// Growth moves every inner header, slot 0 and the slots beyond the length
// included, and leaves their storage where it was.
TEST(DVector2, GrowthMovesInnerStorageWithoutCopying) {
  DVector2 a;
  fill_rows(a, {2, 3, 1});
  a[0].resize(2, -1);
  a[0][1] = -1;
  a.Resize(2, 3);  // slot 3 now beyond the length
  std::vector<const double*> storage;
  for (int32_t i = 0; i <= 3; ++i) storage.push_back(a[i].data);
  a.Resize(4, 40);
  EXPECT_EQ(a.capacity(), 40);
  for (int32_t i = 0; i <= 3; ++i) EXPECT_EQ(a[i].data, storage[i]) << i;
  EXPECT_EQ(a[0][1], -1);
  EXPECT_EQ(contents(a[3]), (std::vector<double>{3}));
  EXPECT_EQ(a[4].data, nullptr);
  EXPECT_EQ(a[40].len, 0);
}

TEST(DVector2, AppendGrowthSteps) {
  DVector2 a;
  std::vector<int32_t> caps;
  for (int k = 0; k < 31; ++k) {
    a.push_new();
    if (caps.empty() || caps.back() != a.capacity()) caps.push_back(a.capacity());
  }
  EXPECT_EQ(caps, (std::vector<int32_t>{8, 18, 30, 45}));
  EXPECT_EQ(a.len, 31);
}

TEST(DVector2, PushNewReusesSlotPushCopies) {
  DVector2 a;
  fill_rows(a, {1, 3});
  a.Resize(1, 0);
  EXPECT_EQ(a.push_new(), 2);
  EXPECT_EQ(contents(a[2]), (std::vector<double>{2, 4, 6}));  // old contents back

  a.Resize(1, 0);
  DVector v;
  v.push(9);
  EXPECT_EQ(a.push(v), 2);
  EXPECT_EQ(contents(a[2]), (std::vector<double>{9}));
  EXPECT_NE(a[2].data, v.data);  // a copy, not shared
}

// Pushing one of its own inner vectors into a full vector: the growth
// moves that inner vector, and the copy must come from its new slot.
TEST(DVector2, PushOwnElementAcrossGrowth) {
  DVector2 a;
  fill_rows(a, {2, 3});
  ASSERT_EQ(a.len, a.capacity());
  EXPECT_EQ(a.push(a[2]), 3);
  EXPECT_EQ(contents(a[3]), (std::vector<double>{2, 4, 6}));
  EXPECT_EQ(contents(a[2]), (std::vector<double>{2, 4, 6}));
  EXPECT_NE(a[3].data, a[2].data);
}

TEST(DVector2, ReleaseWithOrWithoutInnerGivesBackTheSame) {
  const int64_t before = counted_bytes();
  for (bool inner : {false, true}) {
    DVector2 a;
    fill_rows(a, {3, 0, 5});
    a.Resize(1, 0);  // inner vectors beyond the length are freed too
    a.Release(inner);
    EXPECT_EQ(a.len, 0);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_EQ(counted_bytes(), before) << inner;
  }
  DVector2 empty("e");
  empty.Release(true);
  EXPECT_EQ(counted_bytes(), before);
}

TEST(DVector2, AssignCopiesAndKeepsTail) {
  DVector2 a, b;
  fill_rows(a, {2, 2, 2});
  fill_rows(b, {1});
  b[1][1] = 7;
  a.assign(a);
  EXPECT_EQ(a.len, 3);
  a.assign(b);
  EXPECT_EQ(a.len, 1);
  EXPECT_EQ(contents(a[1]), (std::vector<double>{7}));
  a.Resize(3, 0);
  EXPECT_EQ(contents(a[3]), (std::vector<double>{3, 6}));  // untouched by the copy

  DVector2 c;
  c = a;  // copy assignment is assign
  EXPECT_EQ(c.len, 3);
  EXPECT_NE(c[2].data, a[2].data);
}

TEST(DVector2, ShapesAndNames) {
  DVector2 x("x");
  fill_rows(x, {2, 0, 4});
  x.Resize(3, 6);

  DVector2 y("y");
  y.create_like(x);
  EXPECT_EQ(y.len, 3);
  EXPECT_EQ(y.capacity(), x.capacity());
  EXPECT_EQ(y[3].len, 4);
  EXPECT_EQ(y[3].capacity(), x[3].capacity());

  DVector2 z("z");
  z.resize_like(x);
  EXPECT_EQ(z.len, 3);
  EXPECT_EQ(z[1].len, 2);
  EXPECT_STREQ(z[1].name, "z");

  z.resize_each(2, 5);
  EXPECT_EQ(z.len, 2);
  EXPECT_EQ(z[1].len, 5);
  EXPECT_EQ(z[2].len, 5);

  z.clear_each();
  z[0].resize(1, -1);
  z.clear_each();
  for (int32_t i = 1; i <= z.capacity(); ++i) EXPECT_EQ(z[i].len, 0);
  EXPECT_EQ(z[0].len, 1);         // slot 0 is not an element
  EXPECT_EQ(z[1].capacity(), 5);  // storage stays
}

TEST(DVector2, ArithmeticRoutesToInnerVectors) {
  DVector2 p, q, r;
  fill_rows(p, {2, 3});
  fill_rows(q, {2, 3});
  q.mulc_serial(10);
  r.twosum(p, q, 0.5);  // r = q + 0.5 p
  EXPECT_EQ(contents(r[2]), (std::vector<double>{21, 42, 63}));
  r.twosum_ab(p, q, 2, 1);  // 2 p + q
  EXPECT_EQ(contents(r[1]), (std::vector<double>{12, 24}));
  r.sum_serial(p, q);
  EXPECT_EQ(contents(r[2]), (std::vector<double>{22, 44, 66}));
  r.sub_serial(q).negate_serial();
  EXPECT_EQ(contents(r[2]), (std::vector<double>{-2, -4, -6}));
  r.fill(4);
  r.vsqrt();
  EXPECT_EQ(contents(r[1]), (std::vector<double>{2, 2}));

  ServiceThreadVector pool(3, nullptr, nullptr);
  DVector2 s, t;
  s.copy(q, &pool);
  t.copy(q, nullptr);
  s.addc(&pool, 1.5).mul(p, &pool);
  t.addc(nullptr, 1.5).mul(p, nullptr);
  for (int32_t i = 1; i <= 2; ++i) EXPECT_EQ(contents(s[i]), contents(t[i]));

  DVector2 neg;
  fill_rows(neg, {1, 2});
  neg[2][2] = -1;
  DVector2 roots;
  expect_rt_error([&] { roots.vsqrt_of(neg); }, 1, "Negative Square Root");
}

// At depth 3 the inner vectors are nested: their own slot arrays stay put
// when the outer level grows.
TEST(DVector3, DepthThreeProtocol) {
  const int64_t before = counted_bytes();
  {
    DVector3 u("u");
    u.Create(2, 2);
    u[1].Resize(3, 0);
    u[1][2].push(5);
    DVector* inner_slots = u[1].data;
    u.Resize(3, 20);
    EXPECT_EQ(u[1].data, inner_slots);
    EXPECT_EQ(u[1][2][1], 5);
    EXPECT_EQ(u[3].data, nullptr);  // no inner slot array until it grows

    u.resize_each(3, 4);
    for (int32_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(u[i].len, 4);
      EXPECT_STREQ(u[i].name, "u");
      EXPECT_EQ(u[i].thread, current_thread_index(-1));  // set again by the Resize
    }
    EXPECT_EQ(u[1][2].len, 1);  // the inner vectors themselves are untouched

    DVector3 w;
    w.create_like(u);
    EXPECT_EQ(w[1].len, 4);
    EXPECT_EQ(w[1][2].len, 1);
    w.twosum(u, u, 2.0);
    EXPECT_EQ(w[1][2][1], 15);
    w.Release(true);
  }
  EXPECT_EQ(counted_bytes(), before);

  DVector4 deep;
  deep.Resize(1, 0);
  deep[1].Resize(1, 0);
  deep[1][1].Resize(1, 0);
  deep[1][1][1].push(2.5);
  DVector4 copy;
  copy.assign(deep);
  copy.mulc_serial(2);
  EXPECT_EQ(copy[1][1][1][1], 5.0);
  EXPECT_EQ(deep[1][1][1][1], 2.5);
}

TEST(DVector2, PrintLayouts) {
  DVector2 a;
  fill_rows(a, {0, 0, 2, 0});
  DVector single;
  single.push(3);
  single.push(6);
  const std::string inner = printed([&](FILE* f) { single.print_labelled(f, "a[3]", 2, 5); });
  EXPECT_EQ(printed([&](FILE* f) { a.print_labelled(f, "a", 2, 5); }),
            "a(4)\n..\n" + inner + ".\n");

  DVector2 empty_rows;
  empty_rows.resize_each(3, 0);
  EXPECT_EQ(printed([&](FILE* f) { empty_rows.print_labelled(f, "e", 2, 5); }), "e(3)\n...\n");
  DVector2 none;
  EXPECT_EQ(printed([&](FILE* f) { none.print_labelled(f, "n", 2, 5); }), "n(0)\n");

  std::string table = "a(4)";  // no line end: each inner caption starts with its own
  for (int32_t i = 1; i <= 4; ++i) {
    const std::string label = "a[" + std::to_string(i) + "]";
    table += printed([&](FILE* f) { a[i].print_table(f, label.c_str(), 2, 5); });
  }
  EXPECT_EQ(printed([&](FILE* f) { a.print_table(f, "a", 2, 5); }), table);

  BStringVector names(4, 4);
  names[3].assign_cstr("third");
  const std::string named = printed([&](FILE* f) { single.print_labelled(f, "third", 2, 5); });
  // Entries without text give empty labels; no dots in the named form.
  EXPECT_EQ(printed([&](FILE* f) { a.print_labelled_named(f, "cap", names, 2, 5); }),
            "cap(4)\n\n\n" + named + "\n");
  EXPECT_EQ(printed([&](FILE* f) { a.print_header(f, "pre", "\n"); }).substr(0, 15),
            "pre DVector2(4,");
}

TEST(DVector2, PrintColumns) {
  DVector2 a;
  fill_rows(a, {2, 0, 3});
  std::string expected = "t(3)\n";
  DVector c1, c2, c3;
  for (double v : {1.0, 0.0, 3.0}) c1.push(v);
  for (double v : {2.0, 0.0, 6.0}) c2.push(v);
  for (double v : {0.0, 0.0, 9.0}) c3.push(v);
  expected += printed([&](FILE* f) { c1.print_labelled(f, "t[*][1]", 3, 4); });
  expected += printed([&](FILE* f) { c2.print_labelled(f, "t[*][2]", 3, 4); });
  expected += printed([&](FILE* f) { c3.print_labelled(f, "t[*][3]", 3, 4); });
  EXPECT_EQ(printed([&](FILE* f) { a.print_columns(f, "t", 3, 4); }), expected);
}

TEST(LVector3, LabelsNestAtDepthThree) {
  LVector3 u;
  u.Resize(1, 0);
  u[1].Resize(2, 0);
  u[1][2].push(7);
  LVector seven;
  seven.push(7);
  const std::string inner = printed([&](FILE* f) { seven.print_hex(f, "u[1][2]", 2, 4); });
  const std::string empty = printed([&](FILE* f) { LVector().print_hex(f, "u[1][1]", 2, 4); });
  EXPECT_EQ(printed([&](FILE* f) { u.print_hex(f, "u", 2, 4); }),
            "u(1)\nu[1](2)\n" + empty + inner);
}

// The pair-row families keep data last and move both arrays on growth.
TEST(LDVector2, GrowthMovesPairRows) {
  LDVector2 rows;
  rows.resize_each(2, 0);
  rows[1].push(4, 1.5);
  rows[2].push(1, 2.5);
  const int32_t* idx = rows[1].index;
  const double* val = rows[1].value;
  rows.Resize(3, 30);
  EXPECT_EQ(rows[1].index, idx);
  EXPECT_EQ(rows[1].value, val);
  EXPECT_EQ(rows[2].value[1], 2.5);

  const std::string one = printed([&](FILE* f) { rows[1].print_table(f, "r[1]", 3, 4); });
  const std::string two = printed([&](FILE* f) { rows[2].print_table(f, "r[2]", 3, 4); });
  const std::string three = printed([&](FILE* f) { rows[3].print_table(f, "r[3]", 3, 4); });
  EXPECT_EQ(printed([&](FILE* f) { rows.print_table(f, "r", 3, 4); }), one + two + three);

  LLVector2 maps;
  maps.push_new();
  maps[1].push(3, 4);
  LLVector2 copy;
  copy.assign(maps);
  EXPECT_EQ(copy[1].value[1], 4);
}

TEST(BitVector2, MovedSlotsLoseNamesAndFillSkipsEmpty) {
  BitVector2 b;
  b.Create(2, 2);
  b[1].create(40, 40);
  b[1].name = "first";
  const uint32_t* words = b[1].data;
  b.Resize(2, 20);
  EXPECT_EQ(b[1].data, words);
  EXPECT_EQ(b[1].name, nullptr);
  EXPECT_EQ(b[1].thread, -1);

  b.fill(0xA5A5A5A5u);
  for (int32_t w = 0; w < b[1].words(); ++w) EXPECT_EQ(b[1].data[w], 0xA5A5A5A5u);
  EXPECT_EQ(b[2].data, nullptr);

  const std::string inner = printed([&](FILE* f) { b[1].print_hex(f, "bits[1]"); });
  const std::string empty = printed([&](FILE* f) { b[2].print_hex(f, "bits[2]"); });
  EXPECT_EQ(printed([&](FILE* f) { b.print_hex(f, "bits"); }), inner + empty);
}

TEST(SVector2, FloatFamilyRoutes) {
  SVector2 a, b;
  a.resize_each(2, 3);
  a.fill(1.5f);
  b.resize_like(a);
  b.fill(2.0f);
  SVector2 c;
  c.twosum(a, b, 0.5f);
  EXPECT_EQ(c[2][3], 2.75f);
  SVector3 d;
  d.Resize(1, 0);
  d[1].assign(c);
  d.addc_serial(1.0f);
  EXPECT_EQ(d[1][1][1], 3.75f);
}

TEST(PVector2, StorageFillClear) {
  int a = 0;
  PVector2 p;
  p.resize_each(2, 3);
  p.fill(&a);
  EXPECT_EQ(p[2].data[3], &a);
  p.Resize(2, 30);
  EXPECT_EQ(p[1].data[1], &a);
  p.clear_each();
  EXPECT_EQ(p[1].len, 0);
  EXPECT_EQ(p[1].capacity(), 3);
}

// An inner pair row whose slot 0 was written reports from Release(true);
// the destructor reports the same and frees without throwing.
TEST(LDVector2, CorruptInnerRowReportsAtRelease) {
  const int64_t before = counted_bytes();
  {
    LDVector2 rows;
    rows.resize_each(2, 0);
    rows[2].push(3, 1.0);
    rows[2].value[0] = 1.0;
    expect_rt_error([&] { rows.Release(true); }, 1, "LDVector[0] corrupt!");
    rows[1].push(1, 1.0);
    rows[1].index[0] = 9;
  }
  EXPECT_EQ(counted_bytes(), before);
}

// Growth on one thread, release on another: the bytes move between the two
// threads' counters.
TEST(DVector2, BytesFollowTheCallingThread) {
  DVector2 a;
  const int64_t main_before = counted_bytes();
  int64_t worker_delta = 0;
  ServiceThreadVector pool(1, nullptr, nullptr);
  struct Job {
    DVector2* a;
    int64_t* delta;
  } job{&a, &worker_delta};
  pool.sequential_service(
      [](void* data, int, int, int, int) {
        Job& j = *static_cast<Job*>(data);
        const int64_t b = current_thread_context(-1)->allocated_bytes;
        j.a->Resize(3, 0);
        *j.delta = current_thread_context(-1)->allocated_bytes - b;
      },
      &job, 1, "DVector2::test");
  EXPECT_EQ(worker_delta, 4 * int64_t(sizeof(DVector)));
  EXPECT_EQ(counted_bytes(), main_before);
  a.Release(true);
  EXPECT_EQ(counted_bytes() - main_before, -4 * int64_t(sizeof(DVector)));
  current_thread_context(-1)->allocated_bytes += 4 * int64_t(sizeof(DVector));
}

// Labels are built in 255-byte buffers: a longer name is cut, never overrun.
TEST(LVector2, LongNamesAreTruncatedInLabels) {
  LVector2 v;
  v.resize_each(1, 1);
  const std::string name(300, 'n');
  const std::string out = printed([&](FILE* f) { v.print_labelled(f, name.c_str(), 2, 4); });
  const std::string cut = name.substr(0, 254);
  LVector one(1);
  EXPECT_EQ(out,
            name + "(1)\n" + printed([&](FILE* f) { one.print_labelled(f, cut.c_str(), 2, 4); }));
}
