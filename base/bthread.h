// BThread: base class of every thread the program starts (job threads,
// viewer threads, pool workers).
//
// Order of calls: construct (takes the lowest free registry slot 1..254 and
// a fresh ThreadContext whose trace starts with the creator's chain, or
// empty for a creator outside the registry), start
// (creates and runs the toolkit's joinable thread, which marks its slot
// live, installs the signal handlers and calls run), wait (joins), delete
// (gives the slot and the context back). A derived class supplies run().
// The toolkit must be initialised (its base library is enough) before a
// thread is started.
//
// Also here: the stop and pause poll test_stop, and sleep_ms.
#ifndef KX_BASE_BTHREAD_H
#define KX_BASE_BTHREAD_H

#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

class ThreadContext;

class BThread : public wxThread {
 public:
  // Takes a registry slot and creates the context with the two files (either
  // may be null). With no free slot left, throws category 1
  // "Thread Registry Full: all 254 thread slots are in use; close a job or
  // lower the thread count".
  BThread(FILE* debug_file, FILE* trace_file);

  // Gives the slot, the trace table and the context back. Joins a thread
  // that was started and not waited for, so the context never goes while
  // its thread still runs; a derived class whose run uses its own members
  // must wait in its own destructor, since those members are gone by then.
  // Never throws.
  virtual ~BThread();

  BThread(const BThread&) = delete;
  BThread& operator=(const BThread&) = delete;

  // Creates (default stack size) and runs the toolkit thread. A create
  // error logs "wx Create error %d", a run error "wx Run error %d"; either
  // returns the toolkit's error code. 0 on success.
  int start();

  // Blocks until the thread has ended; returns the thread's exit code (0),
  // or -1 when the toolkit could not wait. A thread never started returns
  // 0 at once. Once the thread has ended its slot no longer answers to its
  // system id, which the system may give to a later thread. For a thread object in the GUI slot it throws category 1
  // "Bthread Wait for GUI Thread!".
  int wait();

  // The thread body, on the new thread. Its exceptions are caught and
  // reported by the entry, never left to end the program.
  virtual void run() = 0;

  int slot() const { return slot_; }
  ThreadContext* context() const { return context_; }

 protected:
  // Runs on the new thread: stores the system id in the slot, installs the
  // signal handlers, calls run. Returns 0.
  ExitCode Entry() override;

 private:
  // Deletes the trace table and the context and frees the slot.
  void release_slot();
  // Marks the slot as held by a thread that no longer runs (the reserved
  // marker), so the ended thread's system id finds nothing.
  void give_back_thread_id();

  short slot_ = -1;
  ThreadContext* context_ = nullptr;
  bool started_ = false;
  bool joined_ = false;
};

// The job thread's control word: 0 run, 1 pause, 2 stop, 3 close, 4 done.
// Written by the GUI thread without a lock, read by the job thread.
using ControlWord = std::atomic<int32_t>;

// The stop and pause poll of long computations. Null or 0: returns 0.
// While the word is 1, sleeps in steps of 200 ms. A stop (2) is cleared to 0
// and throws category 1 "TEST_STOP INTERRUPT". Otherwise returns the value
// read on entry (1 after a pause that ended, 3 or 4 at once).
int test_stop(ControlWord* control);

// Sleeps the calling thread for ms milliseconds.
void sleep_ms(int ms);

#endif  // KX_BASE_BTHREAD_H
