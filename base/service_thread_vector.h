// The worker pool of one run: ServiceThreadVector owns count ServiceThreads.
//
// How to use it (from the one thread that owns the pool):
//
//   static void scale_worker(void* data, int first, int last, int worker,
//                            int slot) {
//     auto* job = static_cast<ScaleJob*>(data);
//     for (int i = first; i <= last; ++i) job->v[i] *= job->a;
//     job->partial[worker] = ...;   // worker is 1..count
//   }
//   pool->parallel_service(scale_worker, &job, n, "DVector::scale");
//
// parallel_service cuts 1..n into count contiguous chunks with
// chunk = n / count: worker w gets first..min(first + chunk, n), so every
// chunk holds chunk + 1 indices until n is reached, and the workers after
// that get an empty range (first = n + 1 > last = n). Each worker is still
// called, with such an empty range: a job must run its loop as
// "for (i = first; i <= last; ++i)". With 4 workers: n = 10 gives 1-3, 4-6,
// 7-9, 10-10; n = 12 gives 1-4, 5-8, 9-12, 13-12. The calling thread runs
// no chunk itself and blocks until all workers are done.
//
// sequential_service calls the job once per item 1..n (first = last = item)
// on whichever worker is free; worker is then the position of that worker.
//
// slot is the worker's registry slot: pass it on as the expected slot of
// traced calls inside the job (KX_TRACE_THREAD(name, slot)).
//
// Failures: an RTException, any other exception, or a fatal signal in a job
// is kept by its worker; when every job of the call has ended, the caller
// receives one RTException (the highest-numbered failing worker's; the
// others are reported to the log). The other chunks have run to their end.
// A worker keeps serving after a failure. The calls are not reentrant.
#ifndef KX_BASE_SERVICE_THREAD_VECTOR_H
#define KX_BASE_SERVICE_THREAD_VECTOR_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/bthread.h"
#include "base/locks.h"
#include "base/rt_exception.h"

// How long a worker waiting for its next job, and the caller waiting for
// the workers, spin before they sleep. Back-to-back calls (the vector kernels
// of an iterative solve) then hand over without a sleep and a wake-up, which
// cost tens of microseconds each. Chosen with bench/pool_bench.
constexpr int64_t kPoolSpinNs = 50000;

// Below this many element operations a call on a machine without a free
// core per worker runs on the calling thread: a worker that waits for its
// time slice (milliseconds) costs more than the whole job.
constexpr int64_t kPoolLoadedMinWork = 4000000;
constexpr int64_t kLoadSampleNs = 20000000;
constexpr int kLoadSamples = 5;

// The median of count (1..kLoadSamples) load samples: the steady count,
// without a burst of up to two samples in either direction.
int steady_load(const int* samples, int count);

// A job: (job data, first index, last index, worker number, thread slot),
// indices inclusive and 1-based.
using ServiceFunction = void (*)(void* data, int first, int last, int worker, int slot);

// One worker of a pool. Created and driven only by ServiceThreadVector.
class ServiceThread : public BThread {
 public:
  ServiceThread(BSemaphore* done, FILE* debug_file, FILE* trace_file);
  ~ServiceThread() override;

  // Stores the job and posts the start semaphore. A null function is the
  // order to stop.
  void service(ServiceFunction function, void* data, int first, int last, int worker);

  // The worker loop: wait for a job, run it under a signal guard, keep its
  // failure, post done; ends on a null job.
  void run() override;

 private:
  friend class ServiceThreadVector;

  // Builds (and logs) the run error for a job that threw something other
  // than an RTException.
  RTException worker_failure(const char* text);

  std::atomic<ServiceFunction> job_function_{nullptr};
  void* job_data_ = nullptr;
  int first_ = 0;
  int last_ = 0;
  int worker_ = 0;
  BSemaphore start_;
  BSemaphore* done_;
  int job_id_ = 0;
  RTException saved_;
  const char* job_name_ = nullptr;
  // The kernel's id of the thread, once it runs (0 before).
  std::atomic<int> tid_{0};
};

class ServiceThreadVector {
 public:
  // Starts count workers (count <= 0: none). Each worker's debug file is
  // debug_file, or, when name is given, the file "<name>_thread<i>.<ext>"
  // ("<name>_thread<i>.debug" without an extension) when it opens.
  // The workers are running when the constructor returns. When a worker
  // cannot be made (the thread registry is full) or started, the workers
  // already running are stopped and the constructor throws.
  ServiceThreadVector(int count, FILE* debug_file, FILE* trace_file, const char* name = nullptr,
                      const char* extension = nullptr);

  // Stops, joins and deletes the workers; closes the per-worker debug files
  // that the pool opened.
  ~ServiceThreadVector();

  ServiceThreadVector(const ServiceThreadVector&) = delete;
  ServiceThreadVector& operator=(const ServiceThreadVector&) = delete;

  // Runs function over 1..n in count chunks (see the top of this file);
  // rethrows a worker failure. With no workers nothing runs and the pool is
  // not touched, so one empty pool may be shared by callers on any threads.
  void parallel_service(ServiceFunction function, void* data, int n, const char* job_name);

  // The same for a job of about work element operations in all whose
  // chunks may also run on the calling thread. When the machine has no free
  // core for every worker and the work is too small to pay for waiting on a
  // worker that has lost its core, the chunks run here one after another,
  // each with its own worker number: the results are the same.
  void parallel_service(ServiceFunction function, void* data, int n, const char* job_name,
                        int64_t work);

  // Runs function over 1..n for a job whose results do not depend on how
  // 1..n is cut (each item's own results, or sums kept per item or per
  // block). When the call pays it is parallel_service above. On a machine
  // with fewer free cores than workers, 1..n is cut as for a pool of one
  // thread per free core: the calling thread runs the first chunk as worker
  // 1 and workers 1.. the others as workers 2..; with no core free but its
  // own, the calling thread runs 1..n as worker 1.
  void parallel_service_any_cut(ServiceFunction function, void* data, int n,
                                const char* job_name, int64_t work);

  // Whether a call of that much work gains from the workers now.
  bool pays(int64_t work);

  // Threads, the calling one among them, that a call of that much work
  // cut as it likes uses now: every worker when pays_for holds, else one
  // per free core, at least 1.
  static int threads_for(int64_t work, int workers, int cores, int others_running);

  // The rule: workers that each find a free core always pay; with fewer
  // free cores than workers only work of at least kPoolLoadedMinWork does.
  // others_running: runnable threads of other programs.
  static bool pays_for(int64_t work, int workers, int cores, int others_running);

  // Fixes the count of other runnable threads (-1: measure it again).
  void set_others_running(int others) { fixed_others_ = others; }

  // Runs function once per item 1..n, each on the next free worker;
  // rethrows a worker failure after all items have run.
  void sequential_service(ServiceFunction function, void* data, int n, const char* job_name);

  // Sum of the workers' allocated-byte counters; with reset, each counter is
  // set to 0 after it has been added. Call only while the workers are idle,
  // that is after a service call has returned (the workers of a new pool
  // may still be starting).
  int64_t allocated_bytes(bool reset);

  // Sum of the workers' lookup counts; the same condition.
  uint64_t lookup_count();

  int count() const { return count_; }
  // Service calls that reached the workers (a pool without workers counts
  // none). Read by the owning thread.
  uint64_t calls() const { return calls_; }
  // Worker i, 1..count.
  ServiceThread* worker(int i) const { return workers_[i]; }
  int owner_slot() const { return owner_slot_; }

 private:
  void collect(int w);
  void throw_collected();
  // Construction failed at worker i: frees it and stops workers 1..i-1.
  void abandon_from(int i);
  // Stops, joins and frees the workers and the pool's storage.
  void shut_down();

  // Runnable threads of other programs: the median of the kernel's counts
  // taken at most every kLoadSampleNs over the last kLoadSamples samples,
  // so that a burst of one or two samples changes no verdict.
  int others_running();
  // One count of the kernel's load line, less the calling thread and the
  // workers the kernel counts as running.
  int read_others() const;
  // Workers in the kernel's running state: spinning ones count, sleeping
  // ones do not (a worker that cannot be read counts as running).
  int workers_running() const;
  // Runs chunks of a cut into threads pieces (see parallel_service_any_cut).
  void run_cut(ServiceFunction function, void* data, int n, const char* job_name, int threads);

  int count_ = 0;
  uint64_t calls_ = 0;
  int fixed_others_ = -1;
  int sampled_others_ = 0;
  int64_t sampled_at_ns_ = -1;  // no sample yet
  int samples_[kLoadSamples] = {};
  int sample_count_ = 0;
  int sample_next_ = 0;
  int cores_ = 1;
  ServiceThread** workers_ = nullptr;
  BSemaphore done_;
  char* name_ = nullptr;
  RTException collected_;
  short owner_slot_ = -1;
  FILE** opened_files_ = nullptr;
};

#endif  // KX_BASE_SERVICE_THREAD_VECTOR_H
