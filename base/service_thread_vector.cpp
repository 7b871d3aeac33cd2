/*
 * Runs a job function over the items 1..n on a fixed set of worker threads. The pool fills a
 * worker's job fields, stores the function pointer and posts the start semaphore; the worker runs
 * the job, keeps a failure in saved_, clears the pointer and posts the shared done semaphore. The
 * caller takes one done post for each job handed out before it throws a collected failure, so the
 * next call finds the semaphore at zero. The overloads with a work estimate weigh it against the
 * machine's load and may use the calling thread instead.
 */
#include "base/service_thread_vector.h"

#include <pthread.h>
#include <sched.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/log.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// piece(k, first, last) for each chunk k = 1..pieces of the cut of 1..n
// the top of the header describes.
template <class Piece>
void for_each_chunk(int n, int pieces, const Piece& piece) {
  // Chunks hold chunk + 1 items until the items run out: n = 10 in 4 pieces gives 1-3, 4-6, 7-9
  // and 10-10. piece is called for each k even when nothing is left: n = 8 gives 1-3, 4-6, 7-8 and
  // the empty 9-8, so a job function must accept last = first - 1.
  const int chunk = n / pieces;
  int first = 1;
  for (int k = 1; k <= pieces; ++k) {
    const int last = std::min(first + chunk, n);
    piece(k, first, last);
    first = last + 1;
  }
}

}  // namespace

ServiceThread::ServiceThread(BSemaphore* done, FILE* debug_file, FILE* trace_file)
    : BThread(debug_file, trace_file), done_(done) {}

ServiceThread::~ServiceThread() {
  // The thread must be gone before its start semaphore is destroyed.
  try {
    wait();
  } catch (RTException& e) {
    e.report(log_file(), "~ServiceThread");
  }
}

void ServiceThread::service(ServiceFunction function, void* data, int first, int last, int worker) {
  // Plain fields, to be written only while the worker is idle; the atomic store and the post below
  // publish them. A null function is the order to quit.
  job_data_ = data;
  first_ = first;
  last_ = last;
  worker_ = worker;
  job_function_.store(function);
  start_.post("ServiceThread::service");
}

void ServiceThread::run() {
  KX_TRACE_THREAD("ServiceThread::run", slot());
  const int own_slot = slot();
  tid_.store(static_cast<int>(gettid()));
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (;;) {
    start_.wait_spinning("ServiceThread::run", kPoolSpinNs);
    ServiceFunction function = job_function_.load();
    // The quitting worker still posts, because parallel_service waits for one post from each
    // worker during shutdown too.
    if (function == nullptr) {
      done_->post("ServiceThread::run");
      return;
    }
    const char* post_name = "ServiceThread::run";
    char text[256];
    try {
      RTException failure;
      int sig = run_guarded_fixed_mask("ServiceThread", failure, mask,
                            [&] { function(job_data_, first_, last_, worker_, own_slot); });
      if (sig != 0) {
        saved_ = failure;
        post_name = "ServiceThread::ServiceThread";
      }
    } catch (RTException& e) {
      write_log_thread(own_slot, "ServiceThread %p(%s) Caught RTException: %s\n",
                       static_cast<void*>(this), job_name_ ? job_name_ : "(null)",
                       e.message() ? e.message() : "");
      saved_ = e;
      // A thrown exception always counts as a failure of the call.
      if (saved_.category() <= 0) saved_.set_category(RTException::stop_exec);
    } catch (int v) {
      snprintf(text, sizeof text, "ServiceThread %p(%s) Caught INT exception: %d\n",
               static_cast<void*>(this), job_name_ ? job_name_ : "(null)", v);
      saved_ = worker_failure(text);
    } catch (const char* s) {
      snprintf(text, sizeof text, "ServiceThread %p(%s) Caught CHAR* exception: %s\n",
               static_cast<void*>(this), job_name_ ? job_name_ : "(null)", s ? s : "(null)");
      saved_ = worker_failure(text);
    } catch (...) {
      snprintf(text, sizeof text, "ServiceThread (%s%d) Caught Anonymous Exception",
               job_name_ ? job_name_ : "(null)", job_id_);
      saved_ = worker_failure(text);
    }
    // Order matters: saved_ is final before the pointer is cleared, since sequential_service takes
    // a null pointer as a free worker and then reads saved_. Clearing after the post could wipe
    // out the job of the next parallel_service call.
    job_function_.store(nullptr);
    done_->post(post_name);
  }
}

RTException ServiceThread::worker_failure(const char* text) {
  // The trace comes from this worker's own table; the constructor copies it and text, which is a
  // local buffer of run().
  tbtable* tb = context()->tb;
  const char* trace = tb != nullptr ? tb->traceback() : "";
  RTException failure(RTException::stop_exec, text, trace);
  write_log_thread(slot(), "%s\n%s\n", failure.message() ? failure.message() : "",
                   failure.traceback() ? failure.traceback() : "");
  return failure;
}

ServiceThreadVector::ServiceThreadVector(int count, FILE* debug_file, FILE* trace_file,
                                         const char* name, const char* extension) {
  owner_slot_ = static_cast<short>(current_thread_index(-1));
  if (name != nullptr) {
    size_t n = strlen(name);
    name_ = new char[n + 1];
    memcpy(name_, name, n + 1);
  }
  count_ = count > 0 ? count : 0;
  cores_ = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  // Entry 0 stays unused, as workers count from 1. The entries must start as null, because the
  // clean-up tests them.
  workers_ = new ServiceThread*[count_ + 1]();
  opened_files_ = new FILE*[count_ + 1]();
  for (int i = 1; i <= count_; ++i) {
    // Stays in use when no name is given or the worker's own file cannot be opened. The name "job"
    // gives job_thread2.debug for worker 2, or job_thread2.txt with the extension "txt".
    FILE* file = debug_file;
    if (name_ != nullptr) {
      char path[4096];
      if (extension != nullptr)
        snprintf(path, sizeof path, "%s_thread%d.%s", name_, i, extension);
      else
        snprintf(path, sizeof path, "%s_thread%d.debug", name_, i);
      FILE* opened = fopen(path, "w");
      if (opened != nullptr) {
        file = opened;
        opened_files_[i] = opened;
      }
    }
    // A worker that cannot be made or started would leave every later
    // service call waiting for it: stop the ones already running and fail.
    int err = 0;
    try {
      workers_[i] = new ServiceThread(&done_, file, trace_file);
      err = workers_[i]->start();
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the clean-up has to
      // happen here.
      abandon_from(i);
      throw;
    }
    if (err != 0) {
      abandon_from(i);
      char text[128];
      snprintf(text, sizeof text, "Worker pool: thread %d of %d could not be started (error %d)",
               i, count, err);
      throw RTException(text, RTException::stop_exec);
    }
  }
}

ServiceThreadVector::~ServiceThreadVector() {
  KX_TRACE_THREAD_DTOR("~ServiceThreadVector", owner_slot_);
  shut_down();
}

void ServiceThreadVector::abandon_from(int i) {
  delete workers_[i];  // never started, or not made at all
  workers_[i] = nullptr;
  if (opened_files_[i] != nullptr) fclose(opened_files_[i]);
  opened_files_[i] = nullptr;
  // Only workers 1 to i - 1 are running. With a higher count, shut_down would wait for a done post
  // that no thread sends. For i = 1 the count is 0 and just the arrays are left to release.
  count_ = i - 1;
  shut_down();
}

void ServiceThreadVector::shut_down() {
  try {
    parallel_service(nullptr, nullptr, 0, "NoName");
  } catch (RTException& e) {
    // Reported, not thrown: the workers are joined below in any case.
    e.report(log_file(), "~ServiceThreadVector");
  }
  for (int i = 1; i <= count_; ++i) {
    if (workers_[i] == nullptr) continue;
    delete workers_[i];  // joins the thread first
    // Closed only after the join, as the worker could write to it until then.
    if (opened_files_[i] != nullptr) fclose(opened_files_[i]);
  }
  delete[] workers_;
  delete[] opened_files_;
  delete[] name_;
  // Null pointers and a zero count make a second call do nothing.
  workers_ = nullptr;
  opened_files_ = nullptr;
  name_ = nullptr;
  count_ = 0;
}

// Call this only for a worker that has finished its job, since saved_ has no lock. A later failure
// replaces an earlier one: if workers 2 and 5 fail in one parallel_service call, both are reported
// and that of 5 is thrown.
void ServiceThreadVector::collect(int w) {
  ServiceThread* worker = workers_[w];
  if (worker->saved_.category() > 0) {
    worker->saved_.report(log_file(), "ServiceThreadVector");
    collected_ = worker->saved_;
    worker->saved_.clear();
  }
}

void ServiceThreadVector::throw_collected() {
  if (collected_.category() > 0) {
    write_log("ServiceThreadVector %p Throws category %d(%s)\n", static_cast<void*>(this),
              collected_.category(), collected_.message() ? collected_.message() : "");
    RTException copy = collected_;
    collected_.clear();
    throw copy;
  }
}

void ServiceThreadVector::parallel_service(ServiceFunction function, void* data, int n,
                                           const char* job_name) {
  // An empty pool may be shared between jobs (the program-wide one): it
  // must write nothing before it returns.
  if (count_ <= 0) return;
  KX_TRACE_THREAD("ServiceThreadVector::parallel_service", owner_slot_);
  owner_slot_ = static_cast<short>(current_thread_index(owner_slot_));
  collected_.clear();
  ++calls_;
  for_each_chunk(n, count_, [&](int w, int first, int last) {
    ServiceThread* worker = workers_[w];
    worker->job_id_ = w;
    worker->job_name_ = job_name;
    worker->service(function, data, first, last, w);
  });
  // Nothing is thrown before the last worker is done: data belongs to the caller and may vanish
  // with the unwinding.
  for (int w = 1; w <= count_; ++w) done_.wait_spinning("ServiceThreadVector::service", kPoolSpinNs);
  for (int w = 1; w <= count_; ++w) collect(w);
  throw_collected();
}

bool ServiceThreadVector::pays_for(int64_t work, int workers, int cores, int others_running) {
  if (workers < 2) return false;
  // With 8 cores and 3 other threads running, 5 are free: 4 workers pay for any amount of work, 6
  // only from kPoolLoadedMinWork on.
  const int free_cores = cores - std::max(0, others_running);
  if (free_cores >= workers) return true;
  return work >= kPoolLoadedMinWork;
}

int ServiceThreadVector::threads_for(int64_t work, int workers, int cores, int others_running) {
  if (workers < 2) return 1;
  if (pays_for(work, workers, cores, others_running)) return workers;
  // Reached only when fewer cores are free than there are workers, so the result is below workers:
  // 8 cores, 3 others and 6 workers give 5, and 10 others give 1.
  return std::clamp(cores - std::max(0, others_running), 1, workers);
}

int steady_load(const int* samples, int count) {
  int sorted[kLoadSamples];
  count = std::clamp(count, 1, kLoadSamples);
  std::copy(samples, samples + count, sorted);
  std::sort(sorted, sorted + count);
  // The lower median, which keeps one spike from deciding: 1, 9 and 2 give 2, and 0 and 9 give 0.
  return sorted[(count - 1) / 2];
}

int ServiceThreadVector::others_running() {
  if (fixed_others_ >= 0) return fixed_others_;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (sampled_at_ns_ >= 0 && now - sampled_at_ns_ < kLoadSampleNs) return sampled_others_;
  // Samples from before a pause say nothing of the load now.
  if (sampled_at_ns_ < 0 || now - sampled_at_ns_ > kLoadSamples * kLoadSampleNs)
    sample_count_ = sample_next_ = 0;
  sampled_at_ns_ = now;
  samples_[sample_next_] = read_others();
  // A restart resets position and count together, so the first sample_count_ entries are the valid
  // ones. Their order is free, as steady_load sorts a copy.
  sample_next_ = (sample_next_ + 1) % kLoadSamples;
  if (sample_count_ < kLoadSamples) ++sample_count_;
  return sampled_others_ = steady_load(samples_, sample_count_);
}

int ServiceThreadVector::read_others() const {
  // The fourth field of the load line is "running/total"; the running count
  // holds this thread and the workers spinning between calls, but not those
  // that went to sleep (as they do when the cores are oversubscribed).
  char text[128];
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  // An unreadable load line counts as no other load, which leaves the choice to the core count and
  // the work.
  if (fd < 0) return 0;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = 0;
  const char* field = text;
  for (int k = 0; k < 3 && field; ++k) {
    field = strchr(field, ' ');
    if (field) ++field;
  }
  const int running = field ? std::atoi(field) : 0;
  // In "0.5 0.4 0.3 7/512 99" the loop stops at "7/512" and atoi reads 7; with 2 workers running,
  // 7 - 1 - 2 = 4 others remain. The counts are taken at different moments, so the difference can
  // drop below 0.
  return std::max(0, running - 1 - workers_running());
}

int ServiceThreadVector::workers_running() const {
  int running = 0;
  for (int i = 1; i <= count_; ++i) {
    const int tid = workers_[i] != nullptr ? workers_[i]->tid_.load() : 0;
    char path[64], text[256];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    const int fd = tid > 0 ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    ssize_t got = -1;
    if (fd >= 0) {
      got = read(fd, text, sizeof text - 1);
      close(fd);
    }
    // "tid (name) S ...": the state follows the name's closing parenthesis.
    const char* paren = got > 0 ? static_cast<const char*>(memrchr(text, ')', got)) : nullptr;
    // A worker whose state cannot be read counts as running, which can only lower the number of
    // others. The search runs from the end because the name may itself contain a parenthesis, and
    // goes by length because text has no terminating zero.
    if (paren == nullptr || paren + 2 >= text + got || paren[2] == 'R') ++running;
  }
  return running;
}

bool ServiceThreadVector::pays(int64_t work) {
  return pays_for(work, count_, cores_, others_running());
}

void ServiceThreadVector::parallel_service(ServiceFunction function, void* data, int n,
                                           const char* job_name, int64_t work) {
  // An empty pool does not run the job at all, not even on the calling thread.
  if (count_ <= 0) return;
  if (pays(work)) {
    parallel_service(function, data, n, job_name);
    return;
  }
  KX_TRACE_THREAD("ServiceThreadVector::parallel_service", owner_slot_);
  owner_slot_ = static_cast<short>(current_thread_index(owner_slot_));
  // Keeps the cut and the worker numbers of a pool run, so results that depend on them stay the
  // same; the slot is the caller's throughout. An exception leaves at once, and later chunks are
  // not run.
  for_each_chunk(n, count_,
                 [&](int w, int first, int last) { function(data, first, last, w, owner_slot_); });
}

void ServiceThreadVector::parallel_service_any_cut(ServiceFunction function, void* data, int n,
                                                   const char* job_name, int64_t work) {
  if (count_ <= 0) return;
  const int threads = threads_for(work, count_, cores_, others_running());
  // Also true for a pool of one, whose job then goes to its worker.
  if (threads == count_) {
    parallel_service(function, data, n, job_name);
    return;
  }
  KX_TRACE_THREAD("ServiceThreadVector::parallel_service", owner_slot_);
  owner_slot_ = static_cast<short>(current_thread_index(owner_slot_));
  if (threads <= 1) {
    // One uncut range, so a job function passed here must not rely on a particular cut.
    function(data, 1, n, 1, owner_slot_);
    return;
  }
  run_cut(function, data, n, job_name, threads);
}

void ServiceThreadVector::run_cut(ServiceFunction function, void* data, int n,
                                  const char* job_name, int threads) {
  collected_.clear();
  ++calls_;
  // The cut of a pool of threads workers: chunk 1 here, once the rest are
  // handed to workers 1..threads-1, which the calling thread then waits for.
  int own_last = 0;
  for_each_chunk(n, threads, [&](int k, int first, int last) {
    if (k == 1) {
      own_last = last;
      return;
    }
    // Number 1 belongs to the calling thread, so worker k - 1 runs chunk k under the number k.
    // With threads = 3, workers 1 and 2 take chunks 2 and 3.
    ServiceThread* worker = workers_[k - 1];
    worker->job_id_ = k;
    worker->job_name_ = job_name;
    worker->service(function, data, first, last, k);
  });
  // A failure here still waits for the workers: they read the job's data.
  std::exception_ptr own_failure;
  try {
    function(data, 1, own_last, 1, owner_slot_);
  } catch (...) {
    own_failure = std::current_exception();
  }
  for (int w = 1; w < threads; ++w)
    done_.wait_spinning("ServiceThreadVector::service", kPoolSpinNs);
  for (int w = 1; w < threads; ++w) collect(w);
  if (own_failure) {
    // The calling thread's own failure wins; those of the workers were reported by collect and are
    // dropped.
    collected_.clear();
    std::rethrow_exception(own_failure);
  }
  throw_collected();
}

void ServiceThreadVector::sequential_service(ServiceFunction function, void* data, int n,
                                             const char* job_name) {
  if (count_ <= 0 || n <= 0) return;
  KX_TRACE_THREAD("ServiceThreadVector::sequential_service", owner_slot_);
  collected_.clear();
  ++calls_;
  // Items go out singly, so a worker with a short one soon gets another. With 4 workers and n =
  // 10, the loop takes 6 of the 10 done posts and the final waits take 4.
  const int m = std::min(count_, n);
  for (int k = 1; k <= m; ++k) {
    workers_[k]->job_id_ = k;
    workers_[k]->job_name_ = job_name;
    workers_[k]->service(function, data, k, k, k);
  }
  int next = m;
  while (next < n) {
    done_.wait_spinning("ServiceThreadVector::service", kPoolSpinNs);
    // Each done post follows a worker clearing its job, and each hand-out
    // sets one again, so after a wait at least one of 1..m is free. Waiting
    // once more here instead would take a post that the final waits need.
    int free_worker = 0;
    while (free_worker == 0) {
      for (int k = 1; k <= m && free_worker == 0; ++k)
        if (workers_[k]->job_function_.load() == nullptr) free_worker = k;
      if (free_worker == 0) sched_yield();
    }
    // Must come before the next job, which could overwrite saved_. A failure does not stop the
    // run: the remaining items are still handed out, and the throw comes at the end.
    collect(free_worker);
    ++next;
    ServiceThread* worker = workers_[free_worker];
    worker->job_id_ = next;
    worker->job_name_ = job_name;
    worker->service(function, data, next, next, free_worker);
  }
  for (int k = 1; k <= m; ++k) done_.wait_spinning("ServiceThreadVector::service", kPoolSpinNs);
  for (int k = 1; k <= m; ++k) collect(k);
  throw_collected();
}

int64_t ServiceThreadVector::allocated_bytes(bool reset) {
  int64_t total = 0;
  for (int i = 1; i <= count_; ++i) {
    ThreadContext* context = workers_[i]->context();
    // Covers the workers only; what run_cut's chunk 1 allocates on the calling thread is not in
    // the sum.
    total += context->allocated_bytes;
    if (reset) context->allocated_bytes = 0;
  }
  return total;
}

uint64_t ServiceThreadVector::lookup_count() {
  uint64_t total = 0;
  // Unlike allocated_bytes, this leaves the counters as they stand.
  for (int i = 1; i <= count_; ++i) total += workers_[i]->context()->lookup_count;
  return total;
}
