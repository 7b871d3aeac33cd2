// The container header and its storage protocol, told on DVector: exact
// growth on request, 5/4 + 8 growth on append, storage that never shrinks,
// views that refuse resize and release, and per-thread byte accounting
// (threads outside the registry included).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/bthread.h"
#include "base/log.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/pair_vectors.h"
#include "containers/tests/test_support.h"

namespace {

int64_t my_bytes() {
  return current_thread_context(-1)->allocated_bytes;
}

// Holds its own copy of the closure, but a closure that captures by reference still uses the
// caller's locals, so the caller must wait() before they go out of scope.
class RunOnThread : public BThread {
 public:
  explicit RunOnThread(std::function<void()> body) : BThread(nullptr, nullptr), body_(body) {}
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

}  // namespace

// Vector(), Vector(length), Vector(name), Vector(ThreadIndex) and the rest
TEST(Vector, ConstructorForms) {
  const int64_t before = my_bytes();
  {
    DVector a, b(0), c("named"), d(ThreadIndex(3)), e("both", ThreadIndex(4));
    // A given thread index is stored as it stands, and -1 is used where none is given; length 0
    // allocates nothing, so nothing replaces it.
    for (DVector* v : {&a, &b, &c, &d, &e}) {
      EXPECT_EQ(v->data, nullptr);
      EXPECT_EQ(v->len, 0);
      EXPECT_EQ(v->capacity(), 0);
      EXPECT_EQ(v->ref(), 0);
    }
    EXPECT_EQ(a.thread, -1);
    EXPECT_EQ(b.thread, -1);
    EXPECT_STREQ(c.name, "named");
    EXPECT_EQ(d.thread, 3);
    EXPECT_EQ(e.thread, 4);
    EXPECT_EQ(my_bytes(), before) << "nothing allocated, nothing counted";
  }
  DVector f(4, 9), g(2, "g"), h(5, 7, "h", ThreadIndex(0));
  EXPECT_EQ(f.len, 4);
  EXPECT_EQ(f.capacity(), 9);
  EXPECT_EQ(g.capacity(), 2);
  EXPECT_STREQ(g.name, "g");
  EXPECT_EQ(h.len, 5);
  EXPECT_EQ(h.capacity(), 5) << "the four-argument form takes no separate limit";
  EXPECT_EQ(h.thread, current_thread_index(-1));
}

// create
TEST(Vector, CreateTakesTheLargerOfLengthAndLimit) {
  const int64_t before = my_bytes();
  DVector a;
  a.create(5, 3);
  EXPECT_EQ(a.len, 5);
  EXPECT_EQ(a.capacity(), 5);
  DVector b;
  b.create(3, 10);
  EXPECT_EQ(b.len, 3);
  EXPECT_EQ(b.capacity(), 10);
  // Elements run from 1, yet slot 0 is allocated as well, so the loop takes in 0 and the slots
  // past length 3. Capacities 5 and 10 cost 6 and 11 doubles, 136 bytes.
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(b.data[i], 0.0) << i;
  EXPECT_EQ(my_bytes() - before, (6 + 11) * 8);
  EXPECT_EQ(b.thread, current_thread_index(-1)) << "the allocating thread is recorded";
  a.release();
  b.release();
  EXPECT_EQ(my_bytes(), before);
  EXPECT_EQ(a.thread, current_thread_index(-1)) << "release keeps the thread index";
}

// resize
TEST(Vector, ResizeNeverShrinksTheStorage) {
  DVector v(5);
  for (int i = 1; i <= 5; ++i) v[i] = i;
  const int64_t before = my_bytes();
  v.resize(2, -1);
  EXPECT_EQ(v.len, 2);
  EXPECT_EQ(v.capacity(), 5);
  v.resize(5, -1);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(v[i], i);
  EXPECT_EQ(my_bytes(), before);
  // Growth from 5 to 6 replaces 6 doubles by 7, so the counter rises by one double, 8 bytes.
  v.resize(6, -1);
  EXPECT_EQ(v.capacity(), 6);
  EXPECT_EQ(v[6], 0.0);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(v[i], i);
  EXPECT_EQ(my_bytes() - before, 8);
  // The limit alone can force growth, even as the length falls.
  v.resize(1, 20);
  EXPECT_EQ(v.len, 1);
  EXPECT_EQ(v.capacity(), 20);
  for (int i = 7; i <= 20; ++i) EXPECT_EQ(v[i], 0.0);
}

// push
TEST(Vector, PushGrowsToFiveQuartersPlusEight) {
  DVector v;
  // Each step is c + c / 4 + 8 in integers: 0 gives 8, 8 gives 18, 18 gives 30, 30 gives 45 and 45
  // gives 64.
  const int expected_caps[] = {8, 18, 30, 45, 64};
  int step = 0;
  int last_cap = 0;
  for (int i = 1; i <= 64; ++i) {
    EXPECT_EQ(v.push(i), i);
    if (v.capacity() != last_cap) {
      ASSERT_LT(step, 5);
      EXPECT_EQ(v.capacity(), expected_caps[step++]);
      last_cap = v.capacity();
    }
  }
  EXPECT_EQ(step, 5);
  for (int i = 1; i <= 64; ++i) EXPECT_EQ(v[i], i);
  // All 64 slots are in use, so this push has to grow while its argument comes from the storage
  // being replaced.
  v.push(v[1]);
  EXPECT_EQ(v[65], 1.0) << "a value taken from the vector survives its growth";
}

// release
TEST(Vector, ReleaseOfAnEmptyVectorChangesNothing) {
  LogCapture log;
  DVector v("empty", ThreadIndex(7));
  // Header thread 7 differs from the running one, so a lookup here would be logged. The setting
  // stays on until switched off, hence the second call before the checks.
  set_thread_checking(true, true);
  v.release();
  set_thread_checking(false, false);
  EXPECT_EQ(v.thread, 7);
  EXPECT_EQ(log.text(), "") << "no lookup, so no thread report";
}

// the storage operations name the header's thread as the expected one
TEST(Vector, StorageOperationsReportAThreadMismatch) {
  LogCapture log;
  set_thread_checking(true, false);
  // The header expects thread 5 and the test runs on 0, so create reports; the vector with -1 does
  // not. Recording 0 afterwards means a later operation on this thread would match.
  DVector v("v", ThreadIndex(5));
  v.create(2, 2);
  DVector any;
  any.resize(3, -1);
  set_thread_checking(false, false);
  const std::string text = log.text();
  EXPECT_NE(text.find("Thread Mismatch was 5 is 0("), std::string::npos) << text;
  EXPECT_NE(text.find(") in DVector::create\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("DVector::resize"), std::string::npos) << "-1 accepts any thread";
  EXPECT_EQ(v.thread, 0) << "create records the thread that allocated";
}

// the byte counters of two threads
TEST(Vector, BytesCountOnTheCallingThread) {
  const int64_t before = my_bytes();
  DVector v(3);
  EXPECT_EQ(my_bytes() - before, 32);
  int64_t worker_delta = 0;
  RunOnThread other([&] {
    const int64_t start = my_bytes();
    v.release();
    worker_delta = my_bytes() - start;
  });
  other.start();
  other.wait();
  EXPECT_EQ(worker_delta, -32);
  EXPECT_EQ(my_bytes() - before, 32) << "the allocating thread's counter keeps its count";
  // The release was counted on the worker, so this counter is corrected by hand; otherwise it
  // would stay 32 bytes too high for the rest of the run.
  current_thread_context(-1)->allocated_bytes -= 32;
}

// create and release on the main thread and, served the main thread's
// context, on a thread outside the registry at the same time
TEST(Vector, OutsideThreadsCountOnTheMainCounterWithoutLosingBytes) {
  ThreadContext* main = main_thread_context();
  const int64_t before = main->allocated_bytes;
  std::atomic<int> ready{0};
  auto churn = [&ready] {
    // Both callers count themselves in and spin until the count is 2, which makes the loops
    // overlap. A single caller would spin for ever, so the thread is started before churn is
    // called directly.
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 100000; ++i) {
      // Each round adds 8 doubles, 64 bytes, and takes them off again on the same counter; one
      // lost update would leave a difference after the join.
      DVector v(7);
      v.release();
    }
  };
  std::thread outsider(churn);
  churn();
  outsider.join();
  EXPECT_EQ(main->allocated_bytes - before, 0);
}

// Sizes beyond what the capacity word counts fail before any storage is
// asked for, the vector unchanged; growth on append stops at the largest
// capacity rather than wrapping round to a negative one.
TEST(Vector, SizesBeyondTheCapacityWordFail) {
  constexpr int32_t largest = DVector::max_capacity;
  EXPECT_EQ(largest, 134217727);
  const std::string beyond = std::to_string(int64_t(largest) + 1) +
                             " elements are more than a vector holds (134217727)";
  DVector v("v");
  v.resize(3, -1);
  expect_rt_error([&] { v.resize(largest + 1, -1); }, 1, "DVector::resize: " + beyond);
  // A length of 1 passes, but the larger of length and limit is what gets checked.
  expect_rt_error([&] { v.resize(1, INT32_MAX); }, 1,
                  "DVector::resize: 2147483647 elements are more than a vector holds (134217727)");
  EXPECT_EQ(v.len, 3);
  EXPECT_EQ(v.capacity(), 3);
  DVector w;
  expect_rt_error([&] { w.create(largest + 1, 0); }, 1, "DVector::create: " + beyond);
  EXPECT_EQ(w.data, nullptr);
  // The growth rule near the top: held to the largest, then refused.
  EXPECT_EQ(container_grown_capacity(100, 4, 8, largest, "x"), 133);
  // From 10 below the top a quarter more would pass the maximum and is cut to it; the next case
  // would also overflow if added up in int32_t. At the maximum itself no growth is left, so the
  // call fails.
  EXPECT_EQ(container_grown_capacity(largest - 10, 4, 8, largest, "x"), largest);
  EXPECT_EQ(container_grown_capacity(INT32_MAX - 1, 4, 8, INT32_MAX, "x"), INT32_MAX);
  expect_rt_error([&] { container_grown_capacity(largest, 4, 8, largest, "LVector::resize"); }, 1,
                  "LVector::resize: " + beyond);
}

// The families with headers of their own check the same sizes.
TEST(Vector, OtherFamiliesRefuseSizesBeyondTheirCount) {
  BitVector bits;
  expect_rt_error([&] { bits.resize(INT32_MAX, -1); }, 1,
                  "BitVector::resize: 2147483647 elements are more than a vector holds (134217696)");
  EXPECT_EQ(bits.len, 0);
  LDVector row;
  expect_rt_error([&] { row.xresize(1, 1 << 28); }, 1,
                  "LDVector::xresize: 268435456 elements are more than a vector holds (134217727)");
  EXPECT_EQ(row.capacity(), 0);
}

// views: resize, release, assign, push
TEST(Vector, ViewsRefuseResizeAndRelease) {
  double storage[4] = {1, 2, 3, 4};
  DVector view("view");
  // data is set one element before the pointer given, so index 1 is its first element: view[1] is
  // storage[1], and slot 0 happens to be storage[0].
  view.set_view(storage + 1, 3);
  EXPECT_EQ(view[1], 2.0);
  EXPECT_EQ(view.ref(), 1);
  {
    LogCapture log;
    // Length 2 would fit the capacity of 3, but a view refuses resize outright; details go to the
    // log and the short message to the exception.
    expect_rt_error([&] { view.resize(2, -1); }, 1, "Illegal DVector Reference Resize");
    const std::string text = log.text();
    EXPECT_NE(text.find("view(2,-1) was (3,3,"), std::string::npos) << text;
    EXPECT_NE(text.find(") REF=1\n"), std::string::npos) << text;
  }
  EXPECT_EQ(view.len, 3);
  expect_rt_error([&] { view.release(); }, 1, "Illegal DVector Reference Release");
  EXPECT_EQ(view.data + 1, storage + 1);
  DVector two(2);
  two[1] = 7;
  two[2] = 8;
  // assign is allowed while the source fits: it writes through to the foreign storage and sets the
  // length to 2. Four elements would need growth, which ends in the resize error.
  view.assign(two);
  EXPECT_EQ(view.len, 2);
  EXPECT_EQ(storage[1], 7.0);
  EXPECT_EQ(storage[2], 8.0);
  DVector four(4);
  expect_rt_error([&] { view.assign(four); }, 1, "Illegal DVector Reference Resize");
  EXPECT_EQ(view.push(9), 3) << "push within the capacity writes through";
  EXPECT_EQ(storage[3], 9.0);
  // Needed before the view goes out of scope, as its destructor would otherwise report an illegal
  // release.
  view.clear_view();
  EXPECT_EQ(view.data, nullptr);
}

// push on a full view
TEST(Vector, PushOnAFullViewFails) {
  int32_t storage[2] = {5, 6};
  LVector view;
  view.set_view(storage, 2);
  // Length equals capacity here, so push must grow and meets the view's refusal with the length
  // still 2.
  expect_rt_error([&] { view.push(7); }, 1, "Illegal LVector Reference Resize");
  EXPECT_EQ(view.len, 2);
  view.clear_view();
}

// move_assign
TEST(Vector, MoveAssignTakesTheViewFlag) {
  double storage[3] = {1, 2, 3};
  DVector view;
  view.set_view(storage, 3);
  DVector target("target");
  target.create(2, 2);
  // The target's own storage is given up, then pointer and capacity word come over together, the
  // view flag inside the latter; the name stays.
  target.move_assign(view);
  EXPECT_EQ(target.ref(), 1);
  EXPECT_EQ(target.data + 1, storage);
  EXPECT_STREQ(target.name, "target");
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.capw, 0);
  DVector owner(4);
  // Now a view itself, the target cannot release its storage, and the failure comes before the
  // source is emptied.
  expect_rt_error([&] { target.move_assign(owner); }, 1, "Illegal DVector Reference Release");
  EXPECT_EQ(owner.len, 4) << "the source is untouched";
  target.clear_view();
  DVector empty_view;
  empty_view.capw = 1;  // a view of nothing: no storage to release
  empty_view.move_assign(owner);
  EXPECT_EQ(empty_view.len, 4);
  EXPECT_EQ(empty_view.ref(), 0);
}

// assign
TEST(Vector, AssignCopiesTheContents) {
  DVector x(3, 6);
  x[1] = 1;
  x[2] = 2;
  x[3] = 3;
  x.assign(x);
  EXPECT_EQ(x.len, 3);
  EXPECT_EQ(x[2], 2.0);
  DVector v("v", ThreadIndex(-1));
  v.assign(x);
  EXPECT_EQ(v.len, 3);
  EXPECT_EQ(v.capacity(), 6) << "grows to the source's capacity";
  EXPECT_EQ(v[3], 3.0);
  EXPECT_STREQ(v.name, "v");
}

// print_header
TEST(Vector, PrintHeaderForms) {
  DVector v(2);
  const std::string owned = printed([&](FILE* f) { v.print_header(f, "vec", ";"); });
  char expected[80];
  std::snprintf(expected, sizeof expected, "vec(2,2,%p);", static_cast<void*>(v.data));
  EXPECT_EQ(owned, expected);
  double storage[1] = {0};
  DVector view;
  view.set_view(storage, 1);
  std::snprintf(expected, sizeof expected, "vec/Ref/(1,1,%p)", static_cast<void*>(view.data));
  EXPECT_EQ(printed([&](FILE* f) { view.print_header(f, "vec", ""); }), expected);
  view.clear_view();
}

// size_mismatch_error
TEST(Vector, SizeMismatchErrorIsAScriptError) {
  TextLoc location;
  location.set(nullptr, 12, 5, 12, 9);
  try {
    size_mismatch_error(3, 4, location);
    FAIL() << "no exception";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 100);
    EXPECT_STREQ(e.message(), "Size Mismatch (3 : 4)");
    ASSERT_NE(e.location(), nullptr);
    EXPECT_EQ(e.location()->start_line, 12);
    EXPECT_EQ(e.location()->start_column, 5);
  }
}

// Destroying a view that was not emptied: reported, never thrown (a throw
// from a destructor would end the program), and the foreign storage is
// left alone.
TEST(Vector, DestroyingAnUnclearedViewReportsInsteadOfThrowing) {
  // Declared outside the block so that it still captures when the view is destroyed at the inner
  // brace.
  LogCapture log;
  double storage[2] = {1, 2};
  {
    DVector view;
    view.set_view(storage, 2);
  }
  EXPECT_NE(log.text().find("TRAP: Illegal DVector Reference Release"), std::string::npos);
  EXPECT_EQ(storage[1], 2.0);
}
