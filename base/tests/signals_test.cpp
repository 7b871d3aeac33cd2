// Real fatal signals: inside a guarded region they become run errors of the
// thread that raised them and the trace stack is back where the region
// began; in a pool job the caller gets the error and the pool goes on; on a
// thread without a recovery point the program ends after the report.
// Built as its own program (label "signals"): the sanitizer run leaves it out.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/signal_guard.h"
#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;

void write_null() {
  *g_null = 1;
}
void divide_by_zero() {
  g_sink = 7 / g_zero;
}

std::string signal_text(const char* name, int sig, int slot) {
  char text[120];
  snprintf(text, sizeof text, " %s SIGNAL %d Thread %d\n", name, sig, slot);
  return text;
}

// Three traced frames that the jump skips.
void deep_fault(int level) {
  static const char* const kNames[] = {"Deep::one", "Deep::two", "Deep::three"};
  KX_TRACE(kNames[level]);
  if (level == 2)
    write_null();
  else
    deep_fault(level + 1);
}

struct Outcome {
  int category = -1;
  std::string message;
  int depth_before = -1;
  int depth_after = -1;
  const char* top_after = nullptr;
  int slot = -1;
};

// signal_guard on a job thread: a null-pointer write.
TEST(SignalGuard, NullWriteOnAThreadBecomesARunError) {
  static const char* kBody = "Job::body";
  Outcome out;
  testing::internal::CaptureStdout();
  run_on_thread([&] {
    KX_TRACE(kBody);
    tbtable* tb = current_thread_context(-1)->tb;
    out.slot = current_thread_index(-1);
    out.depth_before = tb->depth();
    try {
      signal_guard("Job::guarded", [] { deep_fault(0); });
    } catch (RTException& e) {
      out.category = e.category();
      out.message = e.message() ? e.message() : "";
      EXPECT_NE(std::string(e.traceback()).find("Called from Deep::three"), std::string::npos);
    }
    // The names of the skipped frames are gone: the body's own pop matches.
    out.depth_after = tb->depth();
    out.top_after = tb->entry(0);
  });
  std::string printed = testing::internal::GetCapturedStdout();
  const std::string expect = signal_text("Memory Protection Fault", 11, out.slot);
  EXPECT_EQ(out.category, RTException::stop_exec);
  EXPECT_EQ(out.message, expect);
  EXPECT_EQ(out.depth_after, out.depth_before);
  EXPECT_EQ(out.top_after, kBody);
  EXPECT_NE(printed.find("Error in Job::guarded: " + expect), std::string::npos) << printed;
}

// signal_guard on the main thread, for each kind of handler.
TEST(SignalGuard, EachFatalSignalComesBackWithItsText) {
  const struct {
    int sig;
    const char* text;
  } cases[] = {
      {SIGSEGV, "Memory Protection Fault"},
      {SIGBUS, "Memory Protection Fault"},
      {SIGXCPU, "CPU time limit exceeded (4.2BSD); see setrlimit(2)"},
      {SIGXFSZ, " File size limit exceeded (4.2BSD); see setrlimit(2)"},
      {SIGFPE, "Floating Point Error"},
      {SIGABRT, "Abort"},
      {SIGILL, "Illegal Instruction"},
      {SIGSYS, "Illegal Instruction"},
  };
  platform::set_signals();
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    RTException failure;
    int sig = run_guarded("Main::guarded", failure, [&] { raise(c.sig); });
    EXPECT_EQ(sig, c.sig);
    EXPECT_EQ(failure.category(), RTException::stop_exec);
    EXPECT_EQ(std::string(failure.message()), signal_text(c.text, c.sig, 0)) << c.sig;
    // The jump restored the mask: the signal is not left blocked.
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    EXPECT_FALSE(sigismember(&now, c.sig)) << c.sig;
  }
  testing::internal::GetCapturedStdout();
}

// signal_guard_fixed_mask: the thread's mask, read once, is what every
// recovery puts back. Real faults again and again on one job thread (a
// fault with its signal left blocked would end the program), inside and
// outside an ordinary region, and the mask of the thread as it was.
TEST(SignalGuard, FixedMaskRegionsRecoverAgainAndAgain) {
  platform::set_signals();
  testing::internal::CaptureStdout();
  std::string messages;
  bool same_mask = false, outer_caught = false;
  int slot = -1;
  run_on_thread([&] {
    KX_TRACE("Job::body");
    slot = current_thread_index(-1);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    for (void (*fault)() : {write_null, divide_by_zero, write_null, divide_by_zero}) {
      try {
        signal_guard_fixed_mask("Eval::root", [&] { fault(); });
      } catch (RTException& e) {
        messages += e.message() ? e.message() : "";
      }
    }
    // Nested in an ordinary region, which must still catch what follows.
    RTException outer;
    outer_caught = run_guarded("Outer::region", outer, [&] {
                     try {
                       signal_guard_fixed_mask("Eval::root", [] { write_null(); });
                     } catch (RTException&) {
                     }
                     divide_by_zero();
                   }) == SIGFPE;
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    same_mask = true;
    for (int sig = 1; sig < 32; ++sig)
      if (sigismember(&before, sig) != sigismember(&after, sig)) same_mask = false;
    const sigset_t& read_once = thread_signal_mask();
    for (int sig = 1; sig < 32; ++sig)
      if (sigismember(&read_once, sig) != sigismember(&before, sig)) same_mask = false;
  });
  testing::internal::GetCapturedStdout();
  const std::string segv = signal_text("Memory Protection Fault", 11, slot);
  const std::string fpe = signal_text("Floating Point Error", 8, slot);
  EXPECT_EQ(messages, segv + fpe + segv + fpe);
  EXPECT_TRUE(outer_caught);
  EXPECT_TRUE(same_mask);
}

// run_guarded: nested regions each restore the one outside.
TEST(SignalGuard, NestedRegionsRecoverInTurn) {
  platform::set_signals();
  testing::internal::CaptureStdout();
  int inner_sig = 0;
  RTException outer_failure;
  int outer_sig = run_guarded("Outer::region", outer_failure, [&] {
    RTException inner_failure;
    inner_sig = run_guarded("Inner::region", inner_failure, [] { divide_by_zero(); });
    write_null();  // now the outer point must catch it
  });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(inner_sig, SIGFPE);
  EXPECT_EQ(outer_sig, SIGSEGV);
  EXPECT_EQ(std::string(outer_failure.message()), signal_text("Memory Protection Fault", 11, 0));
  // Normal work and exceptions pass through.
  RTException none;
  EXPECT_EQ(run_guarded("Plain::region", none, [] {}), 0);
  EXPECT_EQ(none.category(), 0);
  EXPECT_THROW(signal_guard("Throwing::region",
                            [] { throw RTException(RTException::stop_now, "stop", nullptr); }),
               RTException);
}

// Platform::test_exception
TEST(SignalGuard, FaultInjectionRaisesOnlyWhenDrawn) {
  platform::set_signals();
  testing::internal::CaptureStdout();
  RTException failure;
  EXPECT_EQ(run_guarded("Inject::never", failure,
                        [] {
                          for (int i = 0; i < 50; ++i) Platform::test_exception(0);
                        }),
            0);
  int sig = run_guarded("Inject::always", failure, [] { Platform::test_exception(256); });
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sig == SIGSEGV || sig == SIGFPE) << sig;
  EXPECT_NE(printed.find("RaiseException "), std::string::npos);
  EXPECT_NE(printed.find(" thread 0\n"), std::string::npos);
}

// ServiceThread::run: a fatal signal inside a pool job.
TEST(ServiceThreadVector, FaultsInAJobFailTheCallOnly) {
  testing::internal::CaptureStdout();
  ServiceThreadVector pool(4, nullptr, nullptr);
  struct Depths {
    std::atomic<int> d[5];
  };
  Depths before, after;
  auto record = [](void* data, int, int, int worker, int) {
    static_cast<Depths*>(data)->d[worker] = current_thread_context(-1)->tb->depth();
  };
  pool.parallel_service(record, &before, 8, "Test::depth");
  // The same worker faults again and again: each recovery must leave the
  // signal unblocked, or the second fault would end the program.
  struct Fault {
    void (*raise)();
    int sig;
    const char* text;
  };
  for (const Fault& f : {Fault{divide_by_zero, SIGFPE, "Floating Point Error"},
                         Fault{write_null, SIGSEGV, "Memory Protection Fault"},
                         Fault{divide_by_zero, SIGFPE, "Floating Point Error"}}) {
    try {
      pool.parallel_service(
          [](void* data, int first, int, int, int) {
            KX_TRACE("Test::faulting_job");
            if (first == 4) static_cast<const Fault*>(data)->raise();  // worker 2 of 1-3, 4-6, 7-8
          },
          const_cast<Fault*>(&f), 8, "Test::fault");
      ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_EQ(std::string(e.message()), signal_text(f.text, f.sig, pool.worker(2)->slot()));
    }
  }
  // The pool serves the next call, and the worker's trace stack is as
  // before the fault.
  pool.parallel_service(record, &after, 8, "Test::depth");
  for (int w = 1; w <= 4; ++w) EXPECT_EQ(after.d[w].load(), before.d[w].load()) << w;
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Error in ServiceThread: "), std::string::npos);
}

// Platform::_rpt_error_ on a thread with no recovery point.
TEST(SignalDeathTest, ThreadWithoutRecoveryPointEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_on_thread([] { write_null(); }), testing::KilledBySignal(SIGSEGV),
              "SIGNAL 11 Thread [0-9]+\nNo recovery point on this thread: the program ends.");
  EXPECT_EXIT(
      {
        platform::set_signals();
        write_null();
      },
      testing::KilledBySignal(SIGSEGV), "SIGNAL 11 Thread 0\nNo recovery point");
}

// A thread outside the registry is served with slot 0's context; its signal
// must never jump into the main thread's recovery point.
void fault_on_foreign_thread(bool guarded) {
  platform::set_signals();
  RTException failure;
  run_guarded("Main::waiting", failure, [guarded] {
    std::thread t([guarded] {
      RTException inner;
      if (guarded)
        run_guarded("Foreign::region", inner, [] { write_null(); });
      else
        write_null();
    });
    t.join();
  });
  _exit(5);  // not reached: the program ends in the handler
}

TEST(SignalDeathTest, UnregisteredThreadEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool guarded : {false, true}) {
    EXPECT_EXIT(fault_on_foreign_thread(guarded), testing::KilledBySignal(SIGSEGV),
                "SIGNAL 11 Thread -1\nNo recovery point")
        << "guarded " << guarded;
  }
}

}  // namespace
