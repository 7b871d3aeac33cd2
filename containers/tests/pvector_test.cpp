// Pointer vectors: -1 for absent pointers, reuse of null slots, removal
// that clears the old last slot, the slot-0 guard of release, and prints.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "containers/pvector.h"
#include "containers/tests/test_support.h"

namespace {
int a, b, q;
}  // namespace

// find, push_unique, pop
TEST(PVector, SearchesAndUniqueAppend) {
  PVector v;
  EXPECT_EQ(v.find(&a), -1);
  EXPECT_EQ(v.pop(), nullptr);
  v.push(&a);
  v.push(nullptr);
  v.push(&b);
  EXPECT_EQ(v.push_unique(&q), 2) << "the first null slot takes it";
  EXPECT_EQ(v[2], &q);
  EXPECT_EQ(v.push_unique(&b), 3);
  EXPECT_EQ(v.len, 3);
  EXPECT_EQ(v.push_unique(nullptr), 0);
  EXPECT_EQ(v.find(&q), 2);
  EXPECT_EQ(v.find(&v), -1);
  EXPECT_EQ(v.pop(), &b);
  EXPECT_EQ(v[3], &b) << "the slot keeps its pointer";
}

// remove_value, remove_at
TEST(PVector, Removal) {
  PVector v;
  v.push(&a);
  v.push(&b);
  v.push(&q);
  EXPECT_EQ(v.remove_value(&b), 2);
  EXPECT_EQ(v.len, 2);
  EXPECT_EQ(v[2], &q);
  EXPECT_EQ(v[3], nullptr);
  EXPECT_EQ(v.remove_value(&b), -1);
  v.push(&b);
  EXPECT_EQ(v.remove_at(5), -1);
  EXPECT_EQ(v.len, 3);
  EXPECT_EQ(v.remove_at(1), 2);
  EXPECT_EQ(v[1], &q);
  EXPECT_EQ(v[3], &b) << "remove_at keeps the old last slot";
}

// growth, assign, fill
TEST(PVector, GrowthAndCopy) {
  PVector v;
  for (int i = 0; i < 9; ++i) v.push(&a);
  EXPECT_EQ(v.capacity(), 18);
  EXPECT_EQ(v[0], nullptr);
  PVector w;
  w.create(0, 0);
  EXPECT_NE(w.data, nullptr) << "one slot even for capacity 0";
  w.assign(v);
  EXPECT_EQ(w.len, 9);
  EXPECT_EQ(w.capacity(), 18);
  w.fill(&b);
  EXPECT_EQ(w[9], &b);
  EXPECT_EQ(v[9], &a);
}

// The constructor forms every family has: name and thread index where
// given, storage for the length only.
TEST(PVector, ConstructorForms) {
  PVector a(3, "a"), b(4, ThreadIndex(2)), c(5, 9, "c", ThreadIndex(1));
  struct Row {
    const PVector& v;
    int32_t len, cap;
    const char* name;
    int16_t thread;
  };
  const Row rows[] = {{a, 3, 3, "a", -1}, {b, 4, 4, nullptr, 2}, {c, 5, 5, "c", 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.v.len, r.len);
    EXPECT_EQ(r.v.capacity(), r.cap) << "the four-argument form takes no limit";
    EXPECT_EQ(r.v.name, r.name);
    EXPECT_EQ(r.v.thread, r.thread);
    ASSERT_NE(r.v.data, nullptr);
    EXPECT_EQ(r.v[0], nullptr);
    EXPECT_EQ(r.v[r.len], nullptr);
  }
}

// release and its slot-0 guard
TEST(PVector, ReleaseGuardsSlotZero) {
  PVector v;
  v.capw = 2;  // flags other than the capacity are carried along
  v.push(&a);
  v.release();
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.len, 0);
  EXPECT_EQ(v.capacity(), 0);
  EXPECT_EQ(v.capw, 2);
  v.push(&a);
  v[0] = &b;
  expect_rt_error([&] { v.release(); }, 1, "PVector zero store!");
  EXPECT_NE(v.data, nullptr) << "nothing freed";
  EXPECT_EQ(v.len, 1);
  v[0] = nullptr;
  v.release();
}

// Destroying a vector whose slot 0 holds a pointer reports and goes on.
TEST(PVector, DestructorReportsZeroStoreWithoutThrowing) {
  LogCapture log;
  alignas(PVector) unsigned char raw[sizeof(PVector)];
  PVector* v = new (raw) PVector;
  v->push(&a);
  (*v)[0] = &b;
  void** slots = v->data;
  v->~PVector();
  EXPECT_NE(log.text().find("UNCLE: PVector zero store!"), std::string::npos);
  delete[] slots;
}

// print_table, print_labelled
TEST(PVector, PrintLayouts) {
  PVector empty;
  EXPECT_EQ(printed([&](FILE* f) { empty.print_table(f, "cap", 4); }), "\n        cap\n");
  EXPECT_EQ(printed([&](FILE* f) { empty.print_labelled(f, "list[", 4); }), "list[\n");
  EXPECT_EQ(printed([&](FILE* f) { empty.print_labelled(f, "list[]", 4); }), "");
  EXPECT_EQ(printed([&](FILE* f) { empty.print_labelled(f, "", 4); }), "");
  PVector v;
  v.push(&a);
  v.push(&b);
  v.push(&q);
  char expected[200];
  std::snprintf(expected, sizeof expected, "ab%8p %8p \n  | %8p \n", (void*)&a, (void*)&b,
                (void*)&q);
  EXPECT_EQ(printed([&](FILE* f) { v.print_labelled(f, "ab", 2); }), expected);
  std::snprintf(expected, sizeof expected, "\n        t\n    1 | %8p %8p \n    3 | %8p \n",
                (void*)&a, (void*)&b, (void*)&q);
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "t", 2); }), expected);
}
