// Thread objects and the registry: slots are taken lowest-first and given
// back, a new thread's trace starts with its creator's chain, an ended
// thread's id finds nothing, a full registry fails in order, TRACE_ALL
// against live threads, and the stop and pause poll.
#include "base/bthread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// BThread::BThread, BThread::~BThread
TEST(BThread, TakesTheLowestFreeSlotAndGivesItBack) {
  auto a = std::make_unique<LambdaThread>([] {});
  auto b = std::make_unique<LambdaThread>([] {});
  const int slot_a = a->slot();
  const int slot_b = b->slot();
  EXPECT_GE(slot_a, 1);
  EXPECT_LE(slot_a, 254);
  EXPECT_GT(slot_b, slot_a);
  // Reserved until started.
  EXPECT_EQ(registry_thread_id(slot_a), kRegistryReservedId);
  EXPECT_EQ(thread_context_at(slot_a), a->context());
  EXPECT_EQ(a->context()->index, slot_a);

  const int count = registry_slot_count();
  a.reset();
  EXPECT_EQ(registry_thread_id(slot_a), 0u);
  EXPECT_EQ(thread_context_at(slot_a), nullptr);
  EXPECT_EQ(registry_slot_count(), count);  // never shrinks

  LambdaThread c([] {});
  EXPECT_EQ(c.slot(), slot_a);
}

// BThread::start, BThread::Entry
TEST(BThread, RunsOnItsOwnSlotWithSignalHandlers) {
  std::atomic<int> seen_slot{-2};
  std::atomic<bool> id_matches{false};
  std::atomic<bool> handler_set{false};
  LambdaThread* self = nullptr;
  LambdaThread t([&] {
    seen_slot = current_thread_index(-1);
    id_matches = registry_thread_id(self->slot()) == current_pthread_id();
    struct sigaction sa;
    sigaction(SIGSEGV, nullptr, &sa);
    handler_set = sa.sa_handler == &Platform::on_signal;
  });
  self = &t;
  ASSERT_EQ(t.start(), 0);
  EXPECT_EQ(t.wait(), 0);
  EXPECT_EQ(seen_slot.load(), t.slot());
  EXPECT_TRUE(id_matches.load());
  EXPECT_TRUE(handler_set.load());
}

// BThread::start
TEST(BThread, SecondStartIsRefusedWithTheToolkitsCode) {
  LogCapture log;
  std::atomic<int> runs{0};
  LambdaThread t([&] { ++runs; });
  ASSERT_EQ(t.start(), 0);
  // The body must run once only, on one thread and one context.
  EXPECT_EQ(t.start(), static_cast<int>(wxTHREAD_RUNNING));
  EXPECT_EQ(t.wait(), 0);
  EXPECT_EQ(runs.load(), 1);
  char expected[40];
  snprintf(expected, sizeof expected, "wx Create error %d\n", static_cast<int>(wxTHREAD_RUNNING));
  EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
}

// BThread::BThread (tbtable::copy_from of the creator's table)
TEST(BThread, NewThreadTraceStartsWithCreatorsChain) {
  static const char* kOuter = "Creator::outer";
  static const char* kInner = "Creator::make";
  static const char* kBody = "Created::run";
  KX_TRACE(kOuter);
  std::unique_ptr<LambdaThread> t;
  int depth_in_thread = -1;
  const char* below_body = nullptr;
  {
    KX_TRACE(kInner);
    t = std::make_unique<LambdaThread>([&] {
      KX_TRACE(kBody);
      tbtable* tb = current_thread_context(-1)->tb;
      depth_in_thread = tb->depth();
      below_body = tb->entry(1);
    });
  }
  const int creator_depth = current_thread_context(-1)->tb->depth() + 1;
  t->start();
  t->wait();
  EXPECT_EQ(depth_in_thread, creator_depth + 1);
  EXPECT_EQ(below_body, kInner);
}

// BThread::BThread, from a thread outside the registry
TEST(BThread, CreatorOutsideTheRegistryGivesAnEmptyTrace) {
  static const char* kMain = "Main::busy";
  KX_TRACE(kMain);
  int depth_in_thread = -1;
  std::thread outsider([&] {
    LambdaThread t([&] { depth_in_thread = current_thread_context(-1)->tb->depth(); });
    t.start();
    t.wait();
  });
  outsider.join();
  // The main thread's chain belongs to the main thread, not to the outsider.
  EXPECT_EQ(depth_in_thread, 0);
}

// BThread::Entry, BThread::wait
TEST(BThread, EndedThreadsIdFindsNothing) {
  // The system hands an ended thread's id to a later thread; the later
  // thread must be served its own context, not the ended one's.
  uint64_t first_id = 0;
  LambdaThread first([&] { first_id = current_pthread_id(); });
  first.start();
  first.wait();
  EXPECT_NE(registry_thread_id(first.slot()), first_id);
  EXPECT_NE(registry_thread_id(first.slot()), 0u);  // still held by its object

  for (int round = 0; round < 3; ++round) {
    int seen_slot = -1;
    ThreadContext* seen_context = nullptr;
    LambdaThread later([&] {
      seen_slot = current_thread_index(-1);
      seen_context = current_thread_context(-1);
    });
    later.start();
    later.wait();
    EXPECT_EQ(seen_slot, later.slot());
    EXPECT_EQ(seen_context, later.context());
  }
}

// TRACE_ALL from another thread than the one whose table it lists
TEST(TRACE_ALL, LeavesOtherThreadsBuffersAlone) {
  static const char* kJob = "Worker::job";
  std::atomic<int> step{0};
  std::string before, after;
  LambdaThread worker([&] {
    KX_TRACE(kJob);
    tbtable* tb = current_thread_context(-1)->tb;
    before = tb->chain_text(5);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    after = tb->text_buffer();
  });
  worker.start();
  while (step.load() != 1) std::this_thread::yield();
  FILE* out = tmpfile();
  TRACE_ALL(out);
  step = 2;
  worker.wait();
  fflush(out);
  rewind(out);
  std::string text;
  for (int c; (c = fgetc(out)) != EOF;) text += static_cast<char>(c);
  fclose(out);
  char head[40];
  snprintf(head, sizeof head, "Thread %d\n", worker.slot());
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find("-----Called from Worker::job\n", at), at + strlen(head)) << text;
  EXPECT_EQ(after, before);  // the worker's own text is still its chain
}

// TRACE_ALL while threads come and go and push deep enough to grow
TEST(TRACE_ALL, ReadsTablesThatChangeAndGo) {
  static const char* kNames[] = {"Churn::a", "Churn::b", "Churn::c"};
  std::atomic<bool> done{false};
  std::thread churner([&] {
    for (int round = 0; round < 40; ++round) {
      LambdaThread t([] {
        tbtable* tb = current_thread_context(-1)->tb;
        for (int i = 0; i < 200; ++i) tb->push(kNames[i % 3]);
        for (int i = 199; i >= 0; --i) tb->leave(kNames[i % 3]);
      });
      t.start();
      t.wait();
    }
    done = true;
  });
  FILE* out = tmpfile();
  int reports = 0;
  while (!done.load() || reports == 0) {
    TRACE_ALL(out);
    ++reports;
  }
  churner.join();
  fclose(out);
  // What fails here is a read of a freed or half-grown table: a crash, or a
  // report of the sanitizer builds.
}

// BThread::BThread
TEST(BThread, FullRegistryFailsInOrder) {
  std::vector<std::unique_ptr<LambdaThread>> threads;
  bool failed = false;
  for (int i = 0; i < 300 && !failed; ++i) {
    try {
      threads.push_back(std::make_unique<LambdaThread>([] {}));
    } catch (RTException& e) {
      failed = true;
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_STREQ(e.message(),
                   "Thread Registry Full: all 254 thread slots are in use; close a job or lower "
                   "the thread count");
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(registry_slot_count(), 255);
  for (auto& t : threads) EXPECT_LE(t->slot(), 254);
  threads.clear();
  // The slots are free again.
  LambdaThread again([] {});
  EXPECT_GE(again.slot(), 1);
}

// BThread::Entry
TEST(BThread, FailingBodyIsReportedNotFatal) {
  LogCapture log;
  run_on_thread([] { throw RTException("body failed", RTException::stop_exec); });
  EXPECT_NE(log.text().find("BThread::Entry Catches RTException stop_exec"), std::string::npos);
}

struct StopCase {
  int start;
  int later;  // value stored by a helper after delay_ms; -1 none
  int delay_ms;
  int expect;  // returned value; -1 means throws
  int word_after;
};

// test_stop
TEST(TestStop, PollsPauseAndTurnsStopIntoAnError) {
  EXPECT_EQ(test_stop(nullptr), 0);
  const StopCase cases[] = {
      {0, -1, 0, 0, 0},   {3, -1, 0, 3, 3},  {4, -1, 0, 4, 4},  {2, -1, 0, -1, 0},
      {1, 2, 500, -1, 0}, {1, 0, 300, 1, 0}, {1, 3, 300, 1, 3}, {1, 4, 300, 1, 4},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " later " + std::to_string(c.later));
    ControlWord word{c.start};
    std::thread helper;
    if (c.later >= 0) {
      helper = std::thread([&word, c] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
        word = c.later;
      });
    }
    auto t0 = std::chrono::steady_clock::now();
    int result = -1;
    try {
      result = test_stop(&word);
      EXPECT_NE(c.expect, -1) << "returned " << result;
    } catch (RTException& e) {
      EXPECT_EQ(c.expect, -1);
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_STREQ(e.message(), "TEST_STOP INTERRUPT");
    }
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    if (helper.joinable()) helper.join();
    if (c.expect != -1) {
      EXPECT_EQ(result, c.expect);
    }
    EXPECT_EQ(word.load(), c.word_after);
    // A paused poll re-reads every 200 ms: a change after 500 ms is seen at
    // the third sleep, not before.
    if (c.later == 2) {
      EXPECT_GE(ms, 590);
      EXPECT_LT(ms, 1400);
    }
  }
}

}  // namespace
