// Owner-tracking mutex, its scope guard, and a checked counting semaphore.
//
// BMutex remembers which thread (name and registry slot) last acquired it,
// for diagnostics only; it is not recursive. Locker locks on construction
// and unlocks on destruction. BSemaphore starts at count 0 with no maximum;
// its wait and post failures become RTExceptions of category 1.
//
// Both wrap the toolkit's primitives. The toolkit's default mutex would let
// a thread that does not hold it release it, so BMutex keeps the holder's
// system thread id with its owner fields: an unlock by a non-holder, or a
// second lock by the holder, is reported with the toolkit's error code
// (wxMUTEX_UNLOCKED, wxMUTEX_DEAD_LOCK) instead of corrupting the lock.
#ifndef KX_BASE_LOCKS_H
#define KX_BASE_LOCKS_H

#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

class BMutex {
 public:
  BMutex();
  ~BMutex();
  BMutex(const BMutex&) = delete;
  BMutex& operator=(const BMutex&) = delete;

  // Blocks until the mutex is held, then records name and slot as owner.
  // A toolkit error throws category 1 "Lock %p (%s) returns error %d" with
  // the toolkit's code; a second lock by the holder is wxMUTEX_DEAD_LOCK.
  // The name is kept by pointer, not copied: pass a literal.
  bool lock(const char* name, int slot);

  // Without blocking: false when the mutex is held; otherwise records the
  // name and the calling thread's slot as owner and returns true.
  bool try_lock(const char* name, int slot);

  // Releases the mutex. When the caller does not hold it (wxMUTEX_UNLOCKED)
  // or the toolkit refuses, logs "Unlock Mutex %p ERROR (%d).  Owner is %s tbtable->%p" with
  // the caller's call chain and leaves count and owner as they were.
  // Always returns true.
  bool unlock(const char* name);

  // Writes "[T %d] TryLock %p is Free" or "... is Held by <owner>" to file.
  void report(FILE* file);

  // Diagnostics; values may be a moment old when read by another thread.
  const char* owner_name() const { return owner_name_.load(); }
  int owner_slot() const { return owner_slot_.load(); }
  int request_count() const { return request_count_.load(); }

 private:
  wxMutex mutex_{wxMUTEX_DEFAULT};
  std::atomic<const char*> owner_name_{nullptr};
  std::atomic<int> request_count_{0};
  std::atomic<short> owner_slot_{-1};
  // System id of the thread holding the mutex now; 0 when it is free. Set
  // by the holder after it got the mutex and cleared before it lets go, so
  // a thread comparing it with its own id never sees a stale match.
  std::atomic<uint64_t> holder_{0};
};

// Scope guard: BMutex::lock(name, slot) on construction, BMutex::unlock with
// the mutex's current owner name on destruction (which never throws).
class Locker {
 public:
  Locker(BMutex& mutex, const char* name, int slot);
  ~Locker();
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;

 private:
  BMutex& mutex_;
};

class BSemaphore {
 public:
  BSemaphore();
  ~BSemaphore();
  BSemaphore(const BSemaphore&) = delete;
  BSemaphore& operator=(const BSemaphore&) = delete;

  // Blocks until the count is positive and takes one. A toolkit error logs
  // "Semaphore %p ERROR in %s" and throws category 1 "Semaphore Error".
  void wait(const char* caller);

  // Adds one, waking one waiter. A toolkit error (overflow included) logs
  // "Semaphore %p ERROR Bad Signal by %s" and throws category 1
  // "Semaphore Overflow".
  void post(const char* caller);

  // wait(), after first spinning for up to spin_ns nanoseconds while the
  // count is 0. For hand-offs that usually come within microseconds (the worker pool),
  // where putting the thread to sleep and waking it again costs far more
  // than the spin. When a spin loses its processor (the cores are
  // oversubscribed) the semaphore's later waits spin less, down to a few
  // microseconds, and sleep sooner; spins that keep it restore spin_ns.
  void wait_spinning(const char* caller, int64_t spin_ns);

  // Current count, for tests and diagnostics; a moment old when other
  // threads post or wait at the same time.
  int value() const {
    const int c = count_.load();
    return c > 0 ? c : 0;
  }

 private:
  // Initial count 0, no maximum.
  wxSemaphore sem_{0, 0};
  // Tokens not yet taken, less the threads sleeping on sem_ (see locks.cpp).
  std::atomic<int> count_{0};
  // The spin of the next wait_spinning, in nanoseconds (0: the caller's).
  std::atomic<int64_t> spin_budget_ns_{0};
};

// The program-wide mutex that guards taking and giving back registry slots.
BMutex& registry_mutex();

#endif  // KX_BASE_LOCKS_H
