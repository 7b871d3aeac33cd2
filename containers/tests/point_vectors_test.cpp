// Point and box vectors: the storage protocol with record elements, the
// index sorts by one coordinate, find-or-append with each family's
// matching rule, interpolation, and the print layouts.
#include "containers/point_vectors.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bstring.h"
#include "containers/dvector.h"
#include "containers/point_nested.h"
#include "containers/tests/test_support.h"

namespace {

// Expected texts get their numbers from the library's own formatter, so the print tests below
// check the layout around a number and not its digits.
std::string num(double x, int digits) {
  BString s;
  s.format_double(x, digits, false, false);
  return s.c_str();
}

}  // namespace

TEST(DPoint3Vector, PushGrowsAndPopsZeroWhenEmpty) {
  DPoint3Vector v;
  EXPECT_EQ(v.push(DPoint3{1, 2, 3}), 1);
  // The first push allocates 8 slots; the ninth finds them full and takes the capacity to 18.
  EXPECT_EQ(v.capacity(), 8);
  for (int i = 2; i <= 9; i++) v.push(DPoint3{double(i), 0, 0});
  EXPECT_EQ(v.capacity(), 18);
  EXPECT_EQ(v[9].x, 9.0);
  DPoint3Vector e;
  // Popping an empty vector returns a zero point and leaves the length at 0 instead of driving it
  // negative.
  DPoint3 p = e.pop();
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.z, 0.0);
  EXPECT_EQ(e.len, 0);
  EXPECT_EQ(v.pop().x, 9.0);
  // Nine points less the popped one leave eight; taking {1,2,3} off the front leaves seven and
  // shifts the rest down, so slot 1 then holds x = 2.
  EXPECT_EQ(v.pop_front().y, 2.0);
  EXPECT_EQ(v.len, 7);
  EXPECT_EQ(v[1].x, 2.0);
}

TEST(DPoint3Vector, InsertRemoveAppendCopy) {
  DPoint2Vector v;
  v.push3(DPoint2{1, 0}, DPoint2{2, 0}, DPoint2{3, 0});
  // Positions are 1-based: x values 1,2,3 become 1,9,2,3.
  v.insert_at(2, DPoint2{9, 9});
  ASSERT_EQ(v.len, 4);
  EXPECT_EQ(v[2].x, 9.0);
  EXPECT_EQ(v[4].x, 3.0);
  v.insert_at(10, DPoint2{5, 5});  // beyond the end: appends
  EXPECT_EQ(v[5].x, 5.0);
  // Positions 0 and 6 lie outside 1..5, so both calls leave the vector alone; removing position 1
  // then leaves x values 9,2,3,5.
  v.remove_at(0);
  v.remove_at(6);
  EXPECT_EQ(v.len, 5);
  v.remove_at(1);
  EXPECT_EQ(v[1].x, 9.0);
  // Source and target are the same object, so the old length of 4 must bound the copy even though
  // the vector grows meanwhile. Slot 8 ends up as a copy of slot 4, x = 5.
  v.append(v);
  EXPECT_EQ(v.len, 8);
  EXPECT_EQ(v[8].x, 5.0);
  // The plain array counts from 0 while the vector counts from 1, so arr[1] arrives in v[2].
  const DPoint2 arr[2] = {{7, 8}, {9, 10}};
  v.copy_from_array(arr, 2);
  EXPECT_EQ(v.len, 2);
  EXPECT_EQ(v[2].y, 10.0);
  v.fill(DPoint2{1, 1});
  EXPECT_EQ(v[1].y, 1.0);
  DPoint2Vector w;
  w.assign(v);
  EXPECT_EQ(w.len, 2);
  DPoint2Vector m;
  // The move hands over the storage itself: w is left with a null data pointer.
  m.move_assign(w);
  EXPECT_EQ(m.len, 2);
  EXPECT_EQ(w.data, nullptr);
}

TEST(DPoint3Vector, ViewRefusesResizeAndRelease) {
  DPoint3 store[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  DPoint3Vector view;
  view.set_view(store, 3);
  // A view borrows the caller's array, here one on the stack, so it may neither reallocate nor
  // free it. Both calls raise the error and leave the length at 3.
  expect_rt_error([&] { view.resize(5, -1); }, RTException::stop_exec, "Illegal DPoint3Vector Reference Resize");
  expect_rt_error([&] { view.release(); }, RTException::stop_exec, "Illegal DPoint3Vector Reference Release");
  EXPECT_EQ(view.len, 3);
  // Detach the borrowed array before the vector goes out of scope, so that its destructor has no
  // foreign storage to deal with.
  view.clear_view();
  LPointVector lv;
  LPoint ls[1] = {{1, 2}};
  lv.set_view(ls, 1);
  expect_rt_error([&] { lv.release(); }, RTException::stop_exec, "Illegal LPointVector Reference Release");
  lv.clear_view();
}

TEST(DPoint3Vector, SortIndexBySelectedCoordinate) {
  DPoint3Vector v;
  v.push4(DPoint3{3, 1, 0}, DPoint3{1, 4, 0}, DPoint3{2, 2, 0}, DPoint3{0, 3, 0});
  LVector perm;
  // perm[k] receives the 1-based position of the k-th smallest point. The x values 3,1,2,0 give
  // 4,2,3,1.
  v.sort_index(perm, 1);
  ASSERT_EQ(perm.len, 4);
  const int by_x[4] = {4, 2, 3, 1};
  const int by_y[4] = {1, 3, 4, 2};
  for (int i = 0; i < 4; i++) EXPECT_EQ(perm[i + 1], by_x[i]);
  // Selector 1 means x; 2, 3 and 0 all give the order by y. In particular 3 does not select z,
  // which is 0 in all four points.
  for (int selector : {2, 3, 0}) {
    v.sort_index(perm, selector);
    for (int i = 0; i < 4; i++) EXPECT_EQ(perm[i + 1], by_y[i]) << selector;
  }
  EXPECT_EQ(v[1].x, 3.0);  // the points stay where they are
  SPoint4Vector s;
  s.push2(SPoint4{2, 5, 0, 0}, SPoint4{1, -5, 0, 0});
  s.sort_index(perm, 2);
  EXPECT_EQ(perm[1], 2);
  LPointVector l;
  l.push3(LPoint{5, 0}, LPoint{-1, 0}, LPoint{3, 0});
  l.sort_index(perm, 1);
  EXPECT_EQ(perm[1], 2);
  EXPECT_EQ(perm[3], 1);
}

// find_near returns the 1-based position of the first match; without a match it appends the point
// and returns the new last position. A call can therefore change the vector, and each expectation
// depends on the calls before it.
TEST(DPoint3Vector, FindNearMatchingRules) {
  DPoint2Vector d;
  EXPECT_EQ(d.find_near(DPoint2{1, 1}, 0.0), 1);
  EXPECT_EQ(d.find_near(DPoint2{1, 1}, 0.0), 2);  // strict: tolerance 0 never matches
  // Both stored points are within tolerance; the lower position wins.
  EXPECT_EQ(d.find_near(DPoint2{1.05, 0.95}, 0.1), 1);
  EXPECT_EQ(d.find_near(DPoint2{1.1, 1.0}, 0.1), 3);
  DPoint3Vector d3;
  d3.push(DPoint3{0, 0, 0});
  // The z difference is exactly 0.5, equal to the tolerance, so the strict rule appends a second
  // point.
  EXPECT_EQ(d3.find_near(DPoint3{0, 0, 0.5}, 0.5), 2);
  SPointVector s;
  s.push(SPoint{1, 2});
  EXPECT_EQ(s.find_near(SPoint{1, 2}, 0.0f), 1);  // inclusive: an identical point matches
  // The same difference of 0.5 matches here, because the float points compare inclusively.
  EXPECT_EQ(s.find_near(SPoint{1.5f, 2}, 0.5f), 1);
  EXPECT_EQ(s.len, 1);
  SPoint4Vector s4;
  EXPECT_EQ(s4.find_near(SPoint4{1, 2, 3, 4}, 0.0f), 1);
  EXPECT_EQ(s4.find_near(SPoint4{1, 2, 3, 5}, 0.5f), 2);
  LPoint3Vector l;
  l.push2(LPoint3{1, 2, 3}, LPoint3{4, 5, 6});
  // Integer points take no tolerance: all coordinates must be equal, so a z of 7 instead of 6
  // appends.
  EXPECT_EQ(l.find_near(LPoint3{4, 5, 6}), 2);
  EXPECT_EQ(l.len, 2);
  EXPECT_EQ(l.find_near(LPoint3{4, 5, 7}), 3);
}

TEST(DPoint3Vector, LinearInterpHoldsEnds) {
  DPoint3Vector v;
  v.push3(DPoint3{0, 0, 0}, DPoint3{2, 4, 6}, DPoint3{4, 0, 2});
  DVector a(3);
  a[1] = 1;
  a[2] = 2;
  a[3] = 4;
  // The hint is carried from one case to the next. The cases jump from 9.0 back to 1.5, so a hint
  // left by an earlier lookup must not spoil a later one.
  int32_t hint = 0;
  DPoint3 r;
  struct Case {
    double x, rx, ry, rz;
  } cases[] = {{1.0, 0, 0, 0}, {0.0, 0, 0, 0}, {9.0, 4, 0, 2}, {1.5, 1, 2, 3}, {3.0, 3, 2, 4}, {4.0, 4, 0, 2}};
  for (const Case& c : cases) {
    v.linear_interp(r, a, &hint, c.x);
    EXPECT_DOUBLE_EQ(r.x, c.rx) << c.x;
    EXPECT_DOUBLE_EQ(r.y, c.ry) << c.x;
    EXPECT_DOUBLE_EQ(r.z, c.rz) << c.x;
  }
  DPoint4Vector w;
  w.push2(DPoint4{0, 0, 0, 0}, DPoint4{2, 2, 2, 8});
  DVector b(2);
  b[1] = 0;
  b[2] = 1;
  DPoint4 q;
  // The hint is optional: a null pointer is accepted.
  w.linear_interp(q, b, nullptr, 0.5);
  EXPECT_DOUBLE_EQ(q.w, 4.0);
}

TEST(DPoint3Vector, PointPrints) {
  const std::string x = num(1, 4), y = num(2, 4), z = num(3, 4);
  // count selects how many coordinates are printed; 5 prints the same three as 3.
  struct Case {
    int count;
    std::string want;
  } cases[] = {{1, "P(" + x + ")|"}, {2, "P(" + x + "," + y + ")|"}, {3, "P(" + x + "," + y + "," + z + ")|"},
               {5, "P(" + x + "," + y + "," + z + ")|"}};
  for (const Case& c : cases)
    EXPECT_EQ(printed([&](FILE* f) { DPoint3::print(DPoint3{1, 2, 3}, f, "P", "|", 4, c.count); }), c.want);
  // Here a space stands between the closing bracket and the tail, unlike in the DPoint3 layout
  // above.
  EXPECT_EQ(printed([&](FILE* f) { DPoint2::print(DPoint2{1, 2}, f, "Q", "\n", 4); }), "Q(" + x + "," + y + ") \n");
  EXPECT_EQ(printed([&](FILE* f) { LPoint3::print(LPoint3{1, -2, 3}, f, "L", 3); }), "L(  1, -2,  3)");
}

TEST(DPoint3Vector, TablePrints) {
  DPoint2Vector v;
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "cap", 4); }), "\n        cap\n");
  v.push(DPoint2{1, 2});
  const std::string x = num(1, 4), y = num(2, 4);
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "cap", 4); }), "\n        cap\n    1 (" + x + "," + y + ")\n");
  // The counted form adds the length in brackets and drops the leading blank line.
  EXPECT_EQ(printed([&](FILE* f) { v.print_table_counted(f, "cap", 4); }),
            "        cap [1]\n    1 (" + x + "," + y + ")\n");
  DRect2Vector r;
  r.push(DRect2{1, 2, 1, 2});
  EXPECT_EQ(printed([&](FILE* f) { r.print_table(f, "r", 4); }),
            "\n        r\n    1 (" + x + "," + y + ", " + x + "," + y + ")\n");
  DRect3Vector r3;
  r3.push(DRect3{1, 1, 1, 2, 2, 2});
  EXPECT_EQ(printed([&](FILE* f) { r3.print_table(f, "b", 4); }),
            "\n        b\n    1 (" + x + "," + x + "," + x + ", " + y + "," + y + "," + y + ")\n");
  LPoint3Vector l;
  l.push(LPoint3{1, 2, 3});
  EXPECT_EQ(printed([&](FILE* f) { l.print_table(f, "l", 2); }), "\n        l\n    1 ( 1, 2, 3)\n");
  std::string h = printed([&](FILE* f) { r.print_header(f, "hdr", "|"); });
  // Only the first 23 characters are compared: they end at "0x", and the address after it differs
  // from run to run. The 1 and 8 are length and capacity.
  EXPECT_EQ(h.substr(0, 23), "hdr DRect2Vector(1,8,0x");
}

TEST(DPoint2Vector2, LabelledTablesAndPop) {
  DPoint2Vector2 u;
  EXPECT_EQ(printed([&](FILE* f) { u.print_table(f, "u", 4); }), "");
  u.Create(2, 0);
  u[1].push(DPoint2{1, 2});
  // fill overwrites existing elements and adds none, so u[2] stays empty and prints just its
  // caption.
  u.fill(DPoint2{3, 3});
  EXPECT_EQ(u[1][1].x, 3.0);
  EXPECT_EQ(printed([&](FILE* f) { u.print_table(f, "u", 4); }),
            "\n        u[1]\n    1 (" + num(3, 4) + "," + num(3, 4) + ")\n\n        u[2]\n");
  DPoint2Vector keep;
  keep.push(DPoint2{5, 6});
  u.push(keep);
  EXPECT_EQ(u.len, 3);
  // Popping the outer vector returns the remaining length, not the removed vector; on an empty one
  // it returns 0, as checked at the end.
  EXPECT_EQ(u.pop(), 2);
  EXPECT_EQ(u[3].len, 1);  // the dropped inner vector keeps its storage
  u.clear_each();
  EXPECT_EQ(u[1].len, 0);
  DPoint2Vector3 deep;
  deep.Create(1, 0);
  deep[1].Create(1, 0);
  deep[1][1].push(DPoint2{0, 0});
  // fill descends through both outer levels to the points, and the table caption carries one index
  // for each of those levels.
  deep.fill(DPoint2{7, 7});
  EXPECT_EQ(deep[1][1][1].y, 7.0);
  EXPECT_EQ(printed([&](FILE* f) { deep.print_table(f, "d", 4); }),
            "\n        d[1][1]\n    1 (" + num(7, 4) + "," + num(7, 4) + ")\n");
  LPointVector2 e;
  EXPECT_EQ(e.pop(), 0);
}
