// Owner-tracking mutex and checked semaphore: the owner bookkeeping across
// threads, the error paths (which must report, not corrupt), and the
// semaphore hand-off.
#include "base/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"

namespace {

// Works for a file that has just been written: the position is then its end, so ftell gives the
// size. The file is left positioned after the text that was read.
std::string file_text(FILE* f) {
  fflush(f);
  long end = ftell(f);
  std::string out(static_cast<size_t>(end), '\0');
  rewind(f);
  out.resize(fread(out.data(), 1, out.size(), f));
  return out;
}

// BMutex::lock, BMutex::unlock
TEST(BMutex, TwoThreadsInTurnLeaveNoOwner) {
  BMutex m;
  static const char* kFirst = "First::use";
  static const char* kSecond = "Second::use";
  std::atomic<bool> second_waiting{false};
  std::atomic<bool> second_got_it{false};

  // The main thread has slot 0 and passes it directly; other threads look theirs up with
  // current_thread_index(-1).
  ASSERT_TRUE(m.lock(kFirst, 0));
  EXPECT_STREQ(m.owner_name(), kFirst);
  EXPECT_EQ(m.owner_slot(), 0);
  EXPECT_EQ(m.request_count(), 1);

  // The second thread blocks in lock while the main thread holds the mutex. Its request is counted
  // before it waits, so a count of 2 tells the main thread that the request is in. The count then
  // goes 2, 1, 0 as each holder unlocks.
  LambdaThread t([&] {
    second_waiting = true;
    m.lock(kSecond, current_thread_index(-1));
    second_got_it = true;
    m.unlock(kSecond);
  });
  t.start();
  while (m.request_count() < 2) sleep_ms(1);
  // The waiter counts, but the owner is still the holder.
  EXPECT_EQ(m.request_count(), 2);
  EXPECT_STREQ(m.owner_name(), kFirst);
  // This cannot race: the main thread still holds the mutex, so the second thread cannot have
  // passed its lock.
  EXPECT_FALSE(second_got_it.load());
  m.unlock(kFirst);
  t.wait();
  EXPECT_TRUE(second_got_it.load());
  EXPECT_EQ(m.request_count(), 0);
  // The last unlock must clear the name and the slot as well as the count, or a free mutex would
  // still name its former holder.
  EXPECT_EQ(m.owner_name(), nullptr);
  EXPECT_EQ(m.owner_slot(), -1);
}

// BMutex::try_lock
TEST(BMutex, TryLockTakesOnlyAFreeMutex) {
  BMutex m;
  EXPECT_TRUE(m.try_lock("Try::first", 0));
  EXPECT_EQ(m.request_count(), 1);
  EXPECT_STREQ(m.owner_name(), "Try::first");
  EXPECT_EQ(m.owner_slot(), 0);

  // The start value -1 keeps "never ran" apart from a refused try, which stores 0.
  std::atomic<int> result{-1};
  run_on_thread([&] { result = m.try_lock("Try::second", -1) ? 1 : 0; });
  EXPECT_EQ(result.load(), 0);
  // A refused try must leave no trace: if it were counted, the holder's unlock would not bring the
  // count back to 0.
  EXPECT_EQ(m.request_count(), 1);
  EXPECT_STREQ(m.owner_name(), "Try::first");
  m.unlock("Try::first");
  EXPECT_EQ(m.request_count(), 0);
}

// A thread that holds a mutex until let go; the main thread then never
// holds a lock of its own while it waits for a thread.
class HoldingThread {
 public:
  // step_ goes from 0 to 1 when the mutex is held and to 2 when it may be let go. The constructor
  // returns only after step 1, so a test can rely on the mutex being held. The mutex must outlive
  // this object.
  HoldingThread(BMutex& m, const char* name)
      : thread_([this, &m, name] {
          m.lock(name, current_thread_index(-1));
          step_ = 1;
          while (step_.load() != 2) std::this_thread::yield();
          m.unlock(name);
        }) {
    thread_.start();
    while (step_.load() != 1) std::this_thread::yield();
  }
  // Lets go of the mutex and waits for the thread.
  void release() {
    // Call this before the object is destroyed; until step_ is 2 the thread keeps looping on it
    // and holds the mutex.
    step_ = 2;
    thread_.wait();
  }
  int slot() const { return thread_.slot(); }

 private:
  // Declared before thread_, so it exists before the thread can be started and is destroyed after
  // the thread object.
  std::atomic<int> step_{0};
  LambdaThread thread_;
};

// BMutex::unlock
TEST(BMutex, UnlockByANonHolderIsLoggedAndChangesNothing) {
  BMutex m;
  LogCapture log;
  HoldingThread holder(m, "Holder::work");
  bool result = false;
  run_on_thread([&] { result = m.unlock("Intruder::work"); });
  // The call returns true although nothing was released, so the return value alone does not show a
  // successful unlock; the count, the owner and the log do.
  EXPECT_TRUE(result);
  EXPECT_EQ(m.request_count(), 1);
  EXPECT_STREQ(m.owner_name(), "Holder::work");
  char expected[160];
  // Only the start of the message is compared, up to "tbtable->"; what follows is left open. The
  // address and the error number come from this run.
  snprintf(expected, sizeof expected,
           "Unlock Mutex %p ERROR (%d).  Owner is Holder::work tbtable->", static_cast<void*>(&m),
           static_cast<int>(wxMUTEX_UNLOCKED));
  EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
  // The mutex still works for its holder.
  holder.release();
  EXPECT_EQ(m.request_count(), 0);
  EXPECT_TRUE(m.try_lock("Again::work", 0));
  m.unlock("Again::work");
}

// BMutex::lock
TEST(BMutex, RelockByTheHolderThrowsInsteadOfHanging) {
  BMutex m;
  m.lock("Outer::work", 0);
  try {
    // The same thread asks again, which a plain mutex could answer by waiting for itself forever.
    // The error is turned into an exception instead.
    m.lock("Inner::work", 0);
    // A non-fatal failure lets the test go on, so the mutex is still unlocked at the end.
    ADD_FAILURE() << "no exception";
  } catch (RTException& e) {
    char expected[120];
    snprintf(expected, sizeof expected, "Lock %p (Inner::work) returns error %d",
             static_cast<void*>(&m), static_cast<int>(wxMUTEX_DEAD_LOCK));
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(), expected);
  }
  // The failed request must be taken back before the throw. The count is 1 again, and the single
  // unlock below brings it to 0.
  EXPECT_EQ(m.request_count(), 1);
  EXPECT_STREQ(m.owner_name(), "Outer::work");
  m.unlock("Outer::work");
  EXPECT_EQ(m.request_count(), 0);
}

// BMutex::report
TEST(BMutex, ReportTellsFreeOrHolder) {
  BMutex m;
  FILE* f = tmpfile();
  m.report(f);
  char expected[80];
  // A free mutex has no owner, so the slot in the prefix is -1.
  snprintf(expected, sizeof expected, "[T -1] TryLock %p is Free\n", static_cast<void*>(&m));
  EXPECT_EQ(file_text(f), expected);
  // Still free afterwards.
  EXPECT_EQ(m.request_count(), 0);
  EXPECT_TRUE(m.try_lock("Check::free", 0));
  m.unlock("Check::free");

  // The holder has to be another thread, since the report tries the lock from the main thread. The
  // prefix then shows the holder's slot, not that of the thread that reports.
  HoldingThread holder(m, "Holder::report");
  FILE* g = tmpfile();
  m.report(g);
  snprintf(expected, sizeof expected, "[T %d] TryLock %p is Held by Holder::report\n",
           holder.slot(), static_cast<void*>(&m));
  EXPECT_EQ(file_text(g), expected);
  holder.release();
  fclose(f);
  fclose(g);
}

// Locker::Locker, Locker::~Locker
TEST(Locker, HoldsForItsScope) {
  BMutex m;
  {
    Locker lock(m, "Scope::work", 0);
    EXPECT_EQ(m.request_count(), 1);
    EXPECT_STREQ(m.owner_name(), "Scope::work");
  }
  EXPECT_EQ(m.request_count(), 0);
  EXPECT_EQ(m.owner_slot(), -1);
  try {
    Locker lock(m, "Scope::throwing", 0);
    // Leaving by an exception runs the destructor of the Locker during unwinding, so the mutex is
    // free by the time the handler runs.
    throw RTException(RTException::stop_exec, "leaving", nullptr);
  } catch (RTException&) {
  }
  EXPECT_EQ(m.request_count(), 0);
}

// BSemaphore::wait, BSemaphore::post
TEST(BSemaphore, PostReleasesAWaiter) {
  BSemaphore s;
  EXPECT_EQ(s.value(), 0);
  s.post("Test::post");
  s.post("Test::post");
  // Posts without a waiter are kept, so both waits that follow return at once and use them up.
  EXPECT_EQ(s.value(), 2);
  s.wait("Test::wait");
  EXPECT_EQ(s.value(), 1);
  s.wait("Test::wait");

  std::atomic<bool> through{false};
  LambdaThread t([&] {
    s.wait("Waiter::run");
    through = true;
  });
  t.start();
  // Gives a wrongly released waiter time to show itself. A slow start of the thread can hide a
  // fault here but cannot make a correct semaphore fail.
  sleep_ms(50);
  EXPECT_FALSE(through.load());
  s.post("Test::post");
  t.wait();
  EXPECT_TRUE(through.load());
  // The waiter took the token, so the post must not leave a value behind.
  EXPECT_EQ(s.value(), 0);
}

// BSemaphore::wait, BSemaphore::wait_spinning, BSemaphore::post: two
// threads hand a token back and forth many times, some hand-offs taken
// while spinning and some after sleeping, several producers at once on the
// other semaphore. A lost or doubled wake-up hangs or miscounts.
TEST(BSemaphore, HandOffsNeverLoseOrDoubleAToken) {
  struct Case {
    int64_t spin_ns;
    int producers;
  };
  // With a spin time of 0 the waits have no time to spin; the larger times let some hand-offs
  // finish before the thread sleeps. Three producers also compete for the same token.
  for (const Case c : {Case{0, 1}, Case{50000, 1}, Case{0, 3}, Case{2000, 3}}) {
    BSemaphore ping, pong;
    constexpr int kRounds = 3000;
    std::atomic<int> seen{0};
    std::vector<std::unique_ptr<LambdaThread>> threads;
    for (int p = 0; p < c.producers; ++p)
      threads.push_back(std::make_unique<LambdaThread>([&] {
        // Each producer takes exactly kRounds tokens, whichever posts they come from. With three
        // producers the main thread posts 9000 times, so the totals match and every thread ends.
        for (int i = 0; i < kRounds; ++i) {
          ping.wait_spinning("Producer::run", c.spin_ns);
          seen.fetch_add(1);
          pong.post("Producer::run");
        }
      }));
    for (auto& t : threads) t->start();
    for (int i = 0; i < kRounds * c.producers; ++i) {
      // The main thread waits for the answer before it posts again, so at most one token is under
      // way and a single lost one stops the test.
      ping.post("Test::post");
      pong.wait_spinning("Test::wait", c.spin_ns);
    }
    for (auto& t : threads) t->wait();
    EXPECT_EQ(seen.load(), kRounds * c.producers) << "spin " << c.spin_ns;
    // A doubled token would be left over in one of the two semaphores.
    EXPECT_EQ(ping.value(), 0);
    EXPECT_EQ(pong.value(), 0);
  }
}

}  // namespace
