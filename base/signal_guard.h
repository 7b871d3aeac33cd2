// Signal recovery points: a fatal signal inside a guarded region comes back
// to the region as a category-1 RTException whose message is the signal
// message " <name> SIGNAL <n> Thread <slot>" and whose traceback is the
// thread's trace at the fault.
//
//   signal_guard("CGSolve::ss_shell", [&] { ...guarded work... });
//
// signal_guard throws that exception; run_guarded stores it in failure and
// returns the signal number instead (0 when the work ended normally).
// Exceptions of the work pass through unchanged. Regions nest: each one
// restores the recovery point that was there before it, on every way out.
//
// At recovery the names that the frames skipped by the jump left on the
// trace stack are popped, back to the depth the stack had when the region
// began, so the guarded frame's own later pop matches. Those frames' C++
// destructors do not run: the guarded work must not rely on them for more
// than freeing memory.
#ifndef KX_BASE_SIGNAL_GUARD_H
#define KX_BASE_SIGNAL_GUARD_H

#include <csetjmp>
#include <csignal>
#include <pthread.h>
#include <utility>

#include "base/rt_exception.h"
#include "base/thread_context.h"

// The saved state of one guarded region. Used only by run_guarded.
struct RecoveryPoint {
  sigjmp_buf outer;        // the enclosing region's point, restored at exit
  ThreadContext* context;  // the guarded thread's context
  sigjmp_buf* target;      // where the point is set: the context's buffer,
                           // or a local one for an unregistered thread,
                           // whose signals end the program
  int depth;               // trace-stack depth when the region began
  bool armed;              // the thread is registered, the point is usable
};

// Copies the thread's current point to rp and records the trace depth.
void recovery_begin(ThreadContext* context, RecoveryPoint& rp);
// Restores the enclosing point.
void recovery_end(RecoveryPoint& rp);
// After a jump: pops the trace stack back to the region's depth, reports the
// signal (who names the region in the report), restores the enclosing point
// and builds the run error into failure.
void recovery_failure(RecoveryPoint& rp, const char* who, RTException& failure);

// The one body of both forms below. mask null: the region saves and the
// jump restores the signal mask; otherwise the mask is the caller's, put
// back on the recovery path.
template <class Work>
int run_guarded_with(const char* who, RTException& failure, const sigset_t* mask, Work&& work) {
  RecoveryPoint rp;
  recovery_begin(current_thread_context(-1), rp);
  // sigsetjmp must run in a frame that stays alive while the work runs:
  // this one. rp is not changed between here and a jump.
  int sig = sigsetjmp(*rp.target, mask == nullptr ? 1 : 0);
  if (sig != 0) {
    // The handler left its signal blocked: a jump without a saved mask
    // does not unblock it.
    if (mask != nullptr) pthread_sigmask(SIG_SETMASK, mask, nullptr);
    recovery_failure(rp, who, failure);
    return sig;
  }
  try {
    std::forward<Work>(work)();
  } catch (...) {
    recovery_end(rp);
    throw;
  }
  recovery_end(rp);
  return 0;
}

template <class Work>
int run_guarded(const char* who, RTException& failure, Work&& work) {
  return run_guarded_with(who, failure, nullptr, std::forward<Work>(work));
}

// run_guarded for a thread whose signal mask does not change between its
// regions (a pool worker): the mask is read once by the caller and put back
// on the recovery path, instead of being saved by every region, which costs
// a system call each time.
template <class Work>
int run_guarded_fixed_mask(const char* who, RTException& failure, const sigset_t& mask, Work&& work) {
  return run_guarded_with(who, failure, &mask, std::forward<Work>(work));
}

template <class Work>
void signal_guard(const char* who, Work&& work) {
  RTException failure;
  if (run_guarded(who, failure, std::forward<Work>(work)) != 0) throw failure;
}

// The calling thread's signal mask, read on the thread's first call. Only
// the fatal-signal handlers change a thread's mask, and every recovery puts
// it back, so the first reading stays right for the thread's life.
const sigset_t& thread_signal_mask();

// signal_guard for regions entered very often (one expression evaluation):
// the thread's mask is read once, not saved by a system call per region.
template <class Work>
void signal_guard_fixed_mask(const char* who, Work&& work) {
  RTException failure;
  if (run_guarded_fixed_mask(who, failure, thread_signal_mask(), std::forward<Work>(work)) != 0)
    throw failure;
}

#endif  // KX_BASE_SIGNAL_GUARD_H
