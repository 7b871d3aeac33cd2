// The trace stack (growth, overflow, checked pops, rendered traces, popping
// back after a jump), the registry lookups and thread checks, and the trace
// guard on normal and exceptional exits.
#include "base/thread_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/tests/log_capture.h"
#include "base/trace.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The tests compare stack entries by address, so the name pushed and the name expected must be the
// same pointer.
const char* const kNames[] = {"A::a", "B::b", "C::c", "D::d"};

}  // namespace

// The stack fills from the high end down: top is the index of the newest entry, and the depth is
// capacity minus top, here 64 - 63 = 1. A new table owns no slots until its first push.
TEST(tbtable, FirstPushGrowsTo64WithNameAt63) {
  tbtable t;
  EXPECT_EQ(t.capacity, 0);
  t.push(kNames[0]);
  EXPECT_EQ(t.capacity, 64);
  EXPECT_EQ(t.top, 63);
  EXPECT_EQ(t.entries[63].load(), kNames[0]);
  EXPECT_EQ(t.depth(), 1);
}

// With all 64 slots taken, the next push doubles the table and moves the old entries to the upper
// half, slots 64 to 127. The new name lands at 128 - 65 = 63, and entry(0) still means the newest.
TEST(tbtable, GrowthKeepsOrderAndText) {
  tbtable t;
  // The table holds the pointers it is given, so each name needs its own storage that outlives the
  // pushes.
  static const char* names[64];
  static char storage[64][16];
  for (int i = 0; i < 64; ++i) {
    snprintf(storage[i], sizeof storage[i], "F%d::f", i);
    names[i] = storage[i];
    t.push(names[i]);
  }
  EXPECT_EQ(t.capacity, 64);
  EXPECT_EQ(t.top, 0);
  std::string before = t.traceback_text(100);
  std::string chain_before = t.chain_text(100);
  t.push(kNames[1]);
  EXPECT_EQ(t.capacity, 128);
  EXPECT_EQ(t.top, 63);
  EXPECT_EQ(t.entry(0), kNames[1]);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t.entry(1 + i), names[63 - i]);
  // Taking off the extra name must give back exactly the text from before the growth, which shows
  // that the move lost and reordered nothing.
  t.leave(kNames[1]);
  EXPECT_EQ(before, t.traceback_text(100));
  EXPECT_EQ(chain_before, t.chain_text(100));
}

// Doubling from 64 reaches 8192 after seven steps, and that is the limit. The push beyond it
// raises before it changes anything, so depth and capacity stay at 8192.
TEST(tbtable, OverflowBeyond8192) {
  LogCapture log;
  tbtable t;
  for (int i = 0; i < 8192; ++i) t.push(kNames[i % 4]);
  EXPECT_EQ(t.depth(), 8192);
  try {
    t.push(kNames[0]);
    FAIL() << "no overflow";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "TRACEBACK OVERFLOW.");
  }
  EXPECT_EQ(t.depth(), 8192);
  EXPECT_EQ(t.capacity, 8192);
}

// leave takes the name the caller believes is on top. On a mismatch it raises and pops nothing, so
// the stack can still be inspected or repaired with pop_to_depth.
TEST(tbtable, MismatchedLeaveRaisesAndKeepsTop) {
  LogCapture log;
  tbtable t;
  t.push(kNames[0]);
  t.push(kNames[1]);
  char expected[80];
  // The message gives the table's address, then pointer and text of the name being left, then
  // pointer and text of the real top entry.
  snprintf(expected, sizeof expected, "STACK ERROR LEAVING %p(%p)%s\nTOP ENTRY IS (%p)%s",
           static_cast<void*>(&t), static_cast<const void*>(kNames[2]), kNames[2],
           static_cast<const void*>(kNames[1]), kNames[1]);
  try {
    t.leave(kNames[2]);
    FAIL() << "no stack error";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), expected);
  }
  EXPECT_EQ(t.entry(0), kNames[1]);
  EXPECT_EQ(t.depth(), 2);
}

// One push and one leave come first, so the failing call meets a table that has its 64 slots but
// no entries.
TEST(tbtable, LeaveOnEmptyStackRaises) {
  LogCapture log;
  tbtable t;
  t.push(kNames[0]);
  t.leave(kNames[0]);
  EXPECT_THROW(t.leave(kNames[0]), RTException);
  EXPECT_EQ(t.depth(), 0);
}

// Equal names in a row fold into one line whose count, three characters wide, takes the place of
// the dashes. The limit applies to lines, not entries: with a limit of 10 the caller still shows
// beneath 25 recursive frames.
TEST(tbtable, RecursionRendersAsOneCountedLine) {
  tbtable t;
  t.push("Caller::run");
  for (int i = 0; i < 25; ++i) t.push("Deep::recurse");
  EXPECT_STREQ(t.traceback_text(10),
               "( 25)Called from Deep::recurse\n-----Called from Caller::run\n");
}

TEST(tbtable, TracebackDepthLimitsLines) {
  tbtable t;
  static char storage[20][16];
  for (int i = 0; i < 20; ++i) {
    snprintf(storage[i], sizeof storage[i], "G%d::g", i);
    t.push(storage[i]);
  }
  std::string text = t.traceback();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // A depth of n gives up to n + 1 lines, because counting stops only once the depth is exceeded.
  // Eleven lines out of 20 entries thus match a depth of 10.
  EXPECT_EQ(lines, 11);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
  // the newest name comes first.
  EXPECT_EQ(text.rfind("-----Called from G19::g\n", 0), 0u);
}

// Forty lines of 79 characters would need 3160, far more than the 1024 the text may take, so
// rendering has to stop early instead of running over.
TEST(tbtable, RenderedTextStaysWithinItsBuffer) {
  tbtable t;
  static std::string long_names[40];
  for (int i = 0; i < 40; ++i) {
    long_names[i] = std::string(100, static_cast<char>('a' + i % 26));
    t.push(long_names[i].c_str());
  }
  std::string trace = t.traceback_text(100);
  EXPECT_LT(trace.size(), 1024u);
  // Each line is cut to 79 characters.
  EXPECT_EQ(trace.find('\n'), std::string::npos);  // the cut drops the line end
  std::string chain = t.chain_text(100);
  EXPECT_LT(chain.size(), 1024u);
  // Name 39 is made of the letter at 39 % 26 = 13, an n, so the chain starts with "<-nn".
  EXPECT_EQ(chain.substr(0, 4), "<-" + long_names[39].substr(0, 2));
}

// Two kinds of empty are told apart: a table that never had a push renders a placeholder text,
// while one emptied by leave renders nothing. An entry that does not exist is null, and entry_text
// puts a printable word in its place.
TEST(tbtable, EmptyTables) {
  tbtable never;
  EXPECT_STREQ(never.traceback_text(10), "*NO TRACEBACK DATA*");
  EXPECT_STREQ(never.chain_text(10), "*NO TRACEBACK DATA*");
  EXPECT_EQ(never.entry(0), nullptr);
  EXPECT_STREQ(never.entry_text(0), "(null)");
  tbtable emptied;
  emptied.push(kNames[0]);
  emptied.leave(kNames[0]);
  EXPECT_STREQ(emptied.traceback_text(10), "");
  EXPECT_STREQ(emptied.chain_text(10), "");
}

// The chain runs from newest to oldest with a space after each name, the last included. Its limit
// is exact, two names for 2, unlike the limit of the line-by-line trace.
TEST(tbtable, ChainTextAndPrintChain) {
  tbtable t;
  for (const char* n : kNames) t.push(n);
  EXPECT_STREQ(t.chain_text(2), "<-D::d <-C::c ");
  EXPECT_STREQ(t.chain_text(10), "<-D::d <-C::c <-B::b <-A::a ");
  FILE* out = tmpfile();
  t.print_chain(out, 1);
  t.dump_depth(out, 0);
  std::string text = read_whole(out);
  fclose(out);
  char table_line[40];
  snprintf(table_line, sizeof table_line, "Table %p\n", static_cast<void*>(&t));
  // Depth 0 still gives one line: the count stops after exceeding the depth.
  EXPECT_EQ(text, std::string("<-D::d \n-----Called from D::d\n") + table_line);
}

// pop_to drops entries until the named one is on top and keeps that one: going to B::b removes
// D::d and C::c and leaves depth 2. A name that is not on the stack empties it.
TEST(tbtable, PopToNameAndDepth) {
  struct Case {
    const char* target;
    int depth_after;
  } cases[] = {{kNames[3], 4}, {kNames[1], 2}, {kNames[0], 1}, {"Absent::x", 0}};
  for (const Case& c : cases) {
    tbtable t;
    for (const char* n : kNames) t.push(n);
    t.pop_to(c.target);
    EXPECT_EQ(t.depth(), c.depth_after) << c.target;
    if (c.depth_after > 0) {
      EXPECT_EQ(t.entry(0), c.target);
    }
  }
  tbtable t;
  for (const char* n : kNames) t.push(n);
  // Only D::d goes, which leaves C::c as the third and topmost entry.
  t.pop_to_depth(3);
  EXPECT_EQ(t.entry(0), kNames[2]);
  t.pop_to_depth(5);  // never deepens
  EXPECT_EQ(t.depth(), 3);
  t.pop_to_depth(0);
  EXPECT_EQ(t.depth(), 0);
}

// The child gets its own copy of the entries, so its later push shows above the creator's names in
// its own chain and leaves the creator's unchanged.
TEST(tbtable, CopyFromStartsWithTheCreatorsChain) {
  tbtable creator;
  creator.push(kNames[0]);
  creator.push(kNames[1]);
  tbtable child;
  child.copy_from(creator);
  child.push(kNames[2]);
  EXPECT_STREQ(child.chain_text(10), "<-C::c <-B::b <-A::a ");
  EXPECT_STREQ(creator.chain_text(10), "<-B::b <-A::a ");
}

// The index argument is only a hint: 0 is right, -1 gives none and 7 is wrong, yet all three calls
// find slot 0. thread_context_at does no such search and returns null for an index outside the
// slots.
TEST(ThreadContext, MainThreadLookups) {
  register_test_main_thread();
  ThreadContext* main = main_thread_context();
  uint64_t before = main->lookup_count;
  EXPECT_EQ(current_thread_index(0), 0);
  EXPECT_EQ(current_thread_index(-1), 0);
  EXPECT_EQ(current_thread_index(7), 0);
  // Each of the three index lookups adds one. The check comes before the calls below, which may
  // count as well.
  EXPECT_EQ(main->lookup_count, before + 3);
  EXPECT_EQ(current_thread_context(-1), main);
  EXPECT_EQ(thread_context_at(0), main);
  EXPECT_EQ(thread_context_at(-1), nullptr);
  EXPECT_EQ(thread_context_at(registry_slot_count()), nullptr);
  EXPECT_TRUE(is_current_thread(0));
  EXPECT_EQ(thread_context_for(0), main);
  EXPECT_NO_THROW(check_gui_thread("Test::gui"));
}

// A thread without a slot is given index 0 and the main context, so the index alone does not prove
// identity. is_current_thread(0) does tell the two apart.
TEST(ThreadContext, UnregisteredThreadGetsMainContextUncounted) {
  LogCapture log;
  ThreadContext* main = main_thread_context();
  uint64_t before = main->lookup_count;
  // The starting values differ from the expected results, so a value the thread fails to set makes
  // the test fail.
  int index = -2;
  ThreadContext* found = nullptr;
  bool current0 = true;
  std::string message;
  // The exception is caught inside the thread, because one that left the thread function would end
  // the program. The results are read only after join, which makes them visible here.
  std::thread other([&] {
    index = current_thread_index(3);
    found = current_thread_context(-1);
    current0 = is_current_thread(0);
    try {
      check_gui_thread("Viewer::paint");
    } catch (RTException& e) {
      message = e.message();
    }
  });
  other.join();
  EXPECT_EQ(index, 0);
  EXPECT_EQ(found, main);
  EXPECT_FALSE(current0);
  EXPECT_EQ(message, "Call Viewer::paint from wrong thread!");
  // check_gui_thread's own lookups are counted against nobody either.
  EXPECT_EQ(main->lookup_count, before);
}

// The slot is filled under the reserved id, and the worker then claims it by storing its own
// thread id. Both the direct hint 5 and the scan started by -1 must find it.
TEST(ThreadContext, RegisteredSlotIsFoundByItsThread) {
  LogCapture log;
  tbtable table;
  ThreadContext context(nullptr, nullptr, &table, 5);
  int count_before = registry_slot_count();
  registry_set_slot(5, &context, kRegistryReservedId);
  // Six slots cover the indices 0 to 5.
  registry_set_slot_count(6);
  EXPECT_EQ(thread_context_at(5), &context);
  EXPECT_EQ(registry_thread_id(5), kRegistryReservedId);
  int index = -1;
  int scanned = -1;
  bool mine = false;
  std::thread worker([&] {
    // The worker has to do this itself, since current_pthread_id answers for the calling thread.
    registry_set_thread_id(5, current_pthread_id());
    index = current_thread_index(5);
    scanned = current_thread_index(-1);
    mine = is_current_thread(5);
  });
  worker.join();
  EXPECT_EQ(index, 5);
  EXPECT_EQ(scanned, 5);
  EXPECT_TRUE(mine);
  // The two index lookups count one each; is_current_thread adds nothing.
  EXPECT_EQ(context.lookup_count, 2u);
  EXPECT_EQ(thread_context_for(5), main_thread_context());  // not the caller's slot
  // The registry holds a pointer to a local context, so the slot must be emptied before the test
  // returns.
  registry_set_slot(5, nullptr, 0);
  EXPECT_EQ(thread_context_at(5), nullptr);
  EXPECT_GE(registry_slot_count(), count_before);  // never decreases
}

// The lookups remember their answer per thread: each registry change must
// be seen by the very next lookup, counted or not as the registry says.
TEST(ThreadContext, RepeatedLookupsFollowRegistryChanges) {
  LogCapture log;
  tbtable table;
  ThreadContext context(nullptr, nullptr, &table, 6);
  registry_set_slot(6, &context, kRegistryReservedId);
  registry_set_slot_count(7);
  std::vector<int> seen;
  std::vector<bool> own;
  std::thread worker([&] {
    // Records 6 for the slot's context, 0 for the main one and -1 for anything else, plus whether
    // trace_enter says the context belongs to the calling thread. All the probes run on one
    // thread, because the remembered answer is per thread.
    auto look = [&] {
      bool is_own = false;
      ThreadContext* found = trace_enter(-1, "Lookup::probe", is_own);
      seen.push_back(found == &context ? 6 : found == main_thread_context() ? 0 : -1);
      own.push_back(is_own);
    };
    look();
    look();  // unregistered, from the remembered answer
    registry_set_thread_id(6, current_pthread_id());
    look();
    look();
    EXPECT_EQ(current_thread_index(6), 6);
    // Putting the reserved id back takes the slot away from the worker, so the last probe must
    // fall back to the main context despite the remembered 6.
    registry_set_thread_id(6, kRegistryReservedId);
    look();
  });
  worker.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 6, 6, 0}));
  EXPECT_EQ(own, (std::vector<bool>{false, false, true, true, false}));
  // Two probes and one index lookup happened while the worker owned the slot. The probes before
  // and after went to the main context and are not counted here.
  EXPECT_EQ(context.lookup_count, 3u);
  registry_set_slot(6, nullptr, 0);
}

// With checking off nothing is reported. With it on, an expected index other than the actual 0 is
// reported, but -1, meaning no expectation, counts as a mismatch only in strict mode. The main
// context is returned in every case.
TEST(ThreadContext, ThreadMismatchReport) {
  LogCapture log;
  struct Case {
    bool on, strict;
    int expected;
    bool reported;
  } cases[] = {
      {false, false, 3, false}, {true, false, 0, false}, {true, false, 3, true},
      {true, false, -1, false}, {true, true, -1, true},
  };
  for (const Case& c : cases) {
    std::string before = log.text();
    set_thread_checking(c.on, c.strict);
    EXPECT_EQ(trace_enter(c.expected, "Mismatch::probe"), main_thread_context());
    // Only the text logged since the start of this case is searched, so an earlier case's report
    // cannot satisfy a later one.
    std::string added = log.text().substr(before.size());
    char line[80];
    snprintf(line, sizeof line, "Thread Mismatch was %d is 0(", c.expected);
    EXPECT_EQ(contains(added, line), c.reported) << c.on << c.strict << c.expected;
    if (c.reported) {
      EXPECT_TRUE(contains(added, ") in Mismatch::probe\n"));
    }
  }
  // The checking mode is global and would otherwise stay on for later tests.
  set_thread_checking(false, false);
}

// The work object is created on first use, then handed out again until it is released. The failed
// attempt without a hook must leave nothing behind, or the later creation would not be counted.
TEST(ThreadContext, NurbsWorkThroughHooks) {
  LogCapture log;
  tbtable table;
  ThreadContext context(nullptr, nullptr, &table, 9);
  set_nurbs_work_hooks(nullptr, nullptr);
  try {
    context.nurbs_work();
    FAIL() << "no error without a hook";
  } catch (RTException& e) {
    EXPECT_STREQ(e.message(), "No NurbsWork creation hook is registered");
  }
  // Captureless hooks count in statics; start them afresh on every run.
  static int created, destroyed;
  created = 0;
  destroyed = 0;
  static char token;
  set_nurbs_work_hooks(
      [] {
        ++created;
        return reinterpret_cast<NurbsWork*>(&token);
      },
      [](NurbsWork* w) { destroyed += w == reinterpret_cast<NurbsWork*>(&token); });
  NurbsWork* first = context.nurbs_work();
  EXPECT_EQ(context.nurbs_work(), first);
  EXPECT_EQ(created, 1);
  context.release_nurbs_work();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(context.nurbs_workspace, nullptr);
  context.release_nurbs_work();  // nothing left to free
  EXPECT_EQ(destroyed, 1);
  set_nurbs_work_hooks(nullptr, nullptr);
}

TEST(ThreadContext, TraceAllListsEveryContext) {
  LogCapture log;
  FILE* out = tmpfile();
  TRACE_ALL(out);
  std::string text = read_whole(out);
  fclose(out);
  char head[40];
  snprintf(head, sizeof head, "\n\n TRACE_ALL(%d)\n\n", registry_slot_count());
  // The heading carries the slot count and must come first in the output.
  EXPECT_EQ(text.rfind(head, 0), 0u);
  EXPECT_TRUE(contains(text, "Thread 0\n"));
}

namespace {

void traced_leaf() { KX_TRACE("TraceTest::leaf"); }

void traced_thrower() {
  KX_TRACE("TraceTest::thrower");
  throw RTException(1, "thrown", "");
}

// With fail set, the exception passes through two traced frames, so two guards have to pop while
// unwinding.
void traced_outer(bool fail) {
  KX_TRACE("TraceTest::outer");
  traced_leaf();
  if (fail) traced_thrower();
}

// Leaves a stray name on the stack, as a frame skipped by a jump would.
void traced_stray_then_throw() {
  KX_TRACE("TraceTest::stray");
  // The stray name now lies above the guard's own, so the guard finds the wrong name on top when
  // it leaves.
  current_thread_context(-1)->tb->push("TraceTest::skipped");
  throw RTException(1, "after stray", "");
}

}  // namespace

TEST(TraceScope, PushesAndPopsOnEveryExit) {
  LogCapture log;
  tbtable* table = main_thread_context()->tb;
  // Depths are compared with this starting value, since the shared main table need not be empty
  // when the test begins.
  int depth = table->depth();
  {
    KX_TRACE("TraceTest::scope");
    EXPECT_STREQ(table->entry(0), "TraceTest::scope");
    EXPECT_EQ(kx_trace.context(), main_thread_context());
  }
  EXPECT_EQ(table->depth(), depth);
  traced_outer(false);
  EXPECT_EQ(table->depth(), depth);
  EXPECT_THROW(traced_outer(true), RTException);
  EXPECT_EQ(table->depth(), depth);
}

// A guard that raised during unwinding would end the program. It logs the mismatch instead, and
// the first exception must arrive unchanged.
TEST(TraceScope, MismatchWhileUnwindingIsReportedNotThrown) {
  LogCapture log;
  tbtable* table = main_thread_context()->tb;
  int depth = table->depth();
  try {
    traced_stray_then_throw();
  } catch (RTException& e) {
    EXPECT_STREQ(e.message(), "after stray");
  }
  // Both the stray name and the guard's own must be gone, although a plain leave would have
  // refused to pop.
  EXPECT_EQ(table->depth(), depth);
  EXPECT_TRUE(contains(log.text(), "UNCLE: STACK ERROR LEAVING "));
}

namespace {

void traced_stray_no_throw() {
  KX_TRACE("TraceTest::cleanup-stray");
  current_thread_context(-1)->tb->push("TraceTest::cleanup-skipped");
}

// A cleanup run by unwinding calls a traced function that leaves a stray
// name: a raise from there would end the program, so it only reports.
struct CleanupWithStray {
  // Points to a flag in the test, because this object is already destroyed when the flag is read.
  bool* raised;
  ~CleanupWithStray() {
    try {
      traced_stray_no_throw();
    } catch (...) {
      *raised = true;
    }
  }
};

}  // namespace

TEST(TraceScope, MismatchInsideACleanupIsReportedNotThrown) {
  LogCapture log;
  tbtable* table = main_thread_context()->tb;
  int depth = table->depth();
  bool raised = false;
  try {
    KX_TRACE("TraceTest::unwound");
    // Declared after the guard and so destroyed before it: the cleanup runs while
    // "TraceTest::unwound" is still on the stack.
    CleanupWithStray cleanup{&raised};
    throw RTException(1, "unwinding", "");
  } catch (RTException& e) {
    EXPECT_STREQ(e.message(), "unwinding");
  }
  EXPECT_FALSE(raised);
  EXPECT_EQ(table->depth(), depth);
  EXPECT_TRUE(contains(log.text(), "UNCLE: STACK ERROR LEAVING "));
  EXPECT_TRUE(contains(log.text(), "TraceTest::cleanup-stray"));
  // Outside any unwinding the same frame raises.
  EXPECT_THROW(traced_stray_no_throw(), RTException);
  // Drops whatever the raising call left, so later tests start from the same depth. This never
  // deepens the stack, so it does no harm if nothing was left.
  table->pop_to_depth(depth);
}

// With no exception in flight the guard is free to raise, so the same kind of mismatch reaches the
// caller as a category 1 error.
TEST(TraceScope, MismatchOnNormalExitRaises) {
  LogCapture log;
  tbtable* table = main_thread_context()->tb;
  int depth = table->depth();
  try {
    KX_TRACE("TraceTest::normal");
    table->push("TraceTest::stray");
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_EQ(std::string(e.message()).rfind("STACK ERROR LEAVING ", 0), 0u);
  }
  table->pop_to_depth(depth);
}

namespace {

struct TracedDestructor {
  ~TracedDestructor() {
    KX_TRACE_DTOR("TracedDestructor::~TracedDestructor");
    // Pushed after the guard took its place, so the destructor ends with a foreign name on top.
    current_thread_context(-1)->tb->push("TraceTest::left-behind");
  }
};

}  // namespace

TEST(TraceScope, DestructorFormReportsInsteadOfThrowing) {
  LogCapture log;
  tbtable* table = main_thread_context()->tb;
  int depth = table->depth();
  { TracedDestructor object; }  // a throw here would end the program
  // The destructor form has also removed both names, its own and the one left behind.
  EXPECT_EQ(table->depth(), depth);
  EXPECT_NE(log.text().find("UNCLE: STACK ERROR LEAVING "), std::string::npos);
}

// Four threads open 4000 guards between them. They are served the main context but must not push
// on its table, which belongs to the main thread, so depth and top entry stay as they were.
TEST(TraceScope, UnregisteredThreadLeavesTheMainTableAlone) {
  LogCapture log;
  tbtable* table = main_thread_context()->tb;
  KX_TRACE("TraceTest::main-side");
  int depth = table->depth();
  // Atomic because all four threads may set it at the same time.
  std::atomic<bool> served_main{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        KX_TRACE("TraceTest::foreign");
        if (kx_trace.context() == main_thread_context()) served_main = true;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_TRUE(served_main);
  EXPECT_EQ(table->depth(), depth);
  EXPECT_STREQ(table->entry(0), "TraceTest::main-side");
}
