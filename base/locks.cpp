#include "base/locks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"

BMutex::BMutex() = default;

BMutex::~BMutex() = default;

bool BMutex::lock(const char* name, int slot) {
  request_count_.fetch_add(1);
  // The toolkit's default mutex would block for ever on a second lock by
  // its holder; the holder id turns that into the toolkit's dead-lock code.
  const uint64_t self = current_pthread_id();
  wxMutexError err = holder_.load() == self ? wxMUTEX_DEAD_LOCK : mutex_.Lock();
  if (err != wxMUTEX_NO_ERROR) {
    request_count_.fetch_sub(1);
    char text[256];
    snprintf(text, sizeof text, "Lock %p (%s) returns error %d", static_cast<void*>(&mutex_),
             name ? name : "(null)", static_cast<int>(err));
    throw RTException(text, RTException::stop_exec);
  }
  holder_.store(self);
  owner_name_.store(name);
  owner_slot_.store(static_cast<short>(slot));
  return true;
}

bool BMutex::try_lock(const char* name, int slot) {
  if (mutex_.TryLock() != wxMUTEX_NO_ERROR) return false;
  holder_.store(current_pthread_id());
  request_count_.fetch_add(1);
  owner_name_.store(name);
  owner_slot_.store(static_cast<short>(thread_context_for(slot)->index));
  return true;
}

bool BMutex::unlock(const char* name) {
  (void)name;
  // The toolkit's default mutex does not refuse a release by a thread that
  // does not hold it; the holder id does, before the lock is touched.
  const uint64_t self = current_pthread_id();
  wxMutexError err = wxMUTEX_UNLOCKED;
  if (holder_.load() == self) {
    holder_.store(0);
    err = mutex_.Unlock();
    if (err != wxMUTEX_NO_ERROR) holder_.store(self);
  }
  if (err != wxMUTEX_NO_ERROR) {
    ThreadContext* ctx = thread_context_for(owner_slot_.load());
    const char* owner = owner_name_.load();
    write_log_thread(ctx->index, "Unlock Mutex %p ERROR (%d).  Owner is %s tbtable->%p\n",
                     static_cast<void*>(&mutex_), static_cast<int>(err),
                     owner ? owner : "(null)", static_cast<void*>(ctx->tb));
    if (ctx->tb != nullptr && log_file() != nullptr) ctx->tb->print_chain(log_file(), 10);
    return true;
  }
  if (request_count_.fetch_sub(1) == 1) {
    owner_name_.store(nullptr);
    owner_slot_.store(-1);
  }
  return true;
}

void BMutex::report(FILE* file) {
  if (file == nullptr) return;
  fprintf(file, "[T %d] TryLock %p is ", owner_slot_.load(), static_cast<void*>(&mutex_));
  if (mutex_.TryLock() == wxMUTEX_NO_ERROR) {
    fputs("Free\n", file);
    mutex_.Unlock();
  } else {
    const char* owner = owner_name_.load();
    fprintf(file, "Held by %s\n", owner ? owner : "(null)");
  }
}

Locker::Locker(BMutex& mutex, const char* name, int slot) : mutex_(mutex) {
  mutex_.lock(name, slot);
}

Locker::~Locker() {
  mutex_.unlock(mutex_.owner_name());
}

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

BSemaphore::BSemaphore() = default;

BSemaphore::~BSemaphore() = default;

// count_ holds the tokens not yet taken, less the threads that sleep (or
// are about to) on the toolkit semaphore. Taking a token and posting to a
// thread that does not sleep stay in user space; the toolkit semaphore is
// waited on and posted only when a thread must really sleep.
void BSemaphore::wait(const char* caller) {
  int c = count_.load(std::memory_order_relaxed);
  while (c > 0)
    if (count_.compare_exchange_weak(c, c - 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  if (count_.fetch_sub(1, std::memory_order_acq_rel) > 0) return;
  if (sem_.Wait() != wxSEMA_NO_ERROR) {
    count_.fetch_add(1, std::memory_order_relaxed);
    write_log("Semaphore %p ERROR in %s\n", static_cast<void*>(this), caller ? caller : "(null)");
    throw RTException("Semaphore Error", RTException::stop_exec);
  }
}

// The spin of a waiter that expects a post within microseconds, then the
// sleep. On a quiet machine the post comes while it spins and no thread
// sleeps. When the cores are oversubscribed (other jobs, other programs),
// a spinner burns the processor share the poster and the other workers
// need: a spin during which the thread lost its processor (a gap of
// kLostProcessorNs between two looks at the clock) ends at once and halves
// this semaphore's spin for the next waits, down to kMinSpinNs, and each
// spin that kept its processor doubles it again, up to spin_ns. Yielding
// between rounds was tried and measured worse under load (a yield hands a
// whole time slice to the busy processes). Chosen with bench/pool_bench
// (quiet and under KX_BENCH_LOAD=all).
namespace {
constexpr int64_t kMinSpinNs = 2000;
constexpr int64_t kLostProcessorNs = 20000;
}  // namespace

void BSemaphore::wait_spinning(const char* caller, int64_t spin_ns) {
  if (spin_ns > 0 && count_.load(std::memory_order_relaxed) <= 0) {
    using Clock = std::chrono::steady_clock;
    int64_t budget = spin_budget_ns_.load(std::memory_order_relaxed);
    if (budget <= 0 || budget > spin_ns) budget = spin_ns;
    const auto start = Clock::now();
    auto last = start;
    bool lost = false;
    for (;;) {
      int i = 0;
      while (i < 64 && count_.load(std::memory_order_relaxed) <= 0) {
        cpu_relax();
        ++i;
      }
      if (i < 64) break;
      const auto now = Clock::now();
      if (now - last >= std::chrono::nanoseconds(kLostProcessorNs)) {
        lost = true;
        break;
      }
      last = now;
      const auto spent = now - start;
      if (spent >= std::chrono::nanoseconds(budget)) break;
    }
    const int64_t next = lost ? std::max(kMinSpinNs, budget / 2) : std::min(spin_ns, budget * 2);
    if (next != budget) spin_budget_ns_.store(next, std::memory_order_relaxed);
  }
  wait(caller);
}

void BSemaphore::post(const char* caller) {
  int old = count_.fetch_add(1, std::memory_order_release);
  if (old == std::numeric_limits<int>::max()) {
    count_.fetch_sub(1, std::memory_order_relaxed);
    write_log("Semaphore %p ERROR Bad Signal by %s\n", static_cast<void*>(this), caller ? caller : "(null)");
    throw RTException("Semaphore Overflow", RTException::stop_exec);
  }
  if (old < 0 && sem_.Post() != wxSEMA_NO_ERROR) {
    write_log("Semaphore %p ERROR Bad Signal by %s\n", static_cast<void*>(this), caller ? caller : "(null)");
    throw RTException("Semaphore Overflow", RTException::stop_exec);
  }
}
