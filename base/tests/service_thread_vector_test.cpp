// Worker pool: the exact chunking of parallel_service, the hand-out of
// sequential_service, and how worker failures reach the caller.
#include "base/service_thread_vector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"

namespace {

struct Call {
  int first, last, worker, slot;
};

struct Recorder {
  std::mutex mutex;
  std::vector<Call> calls;
};

void record_job(void* data, int first, int last, int worker, int slot) {
  auto* r = static_cast<Recorder*>(data);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->calls.push_back({first, last, worker, slot});
}

std::vector<Call> sorted_by_worker(std::vector<Call> calls) {
  std::sort(calls.begin(), calls.end(),
            [](const Call& a, const Call& b) { return a.worker < b.worker; });
  return calls;
}

struct ChunkCase {
  int workers;
  int n;
  std::vector<std::pair<int, int>> ranges;  // per worker 1..count
};

// ServiceThreadVector::parallel_service
TEST(ServiceThreadVector, ParallelServiceSplitsRangeIntoFixedChunks) {
  const ChunkCase cases[] = {
      {4, 12, {{1, 4}, {5, 8}, {9, 12}, {13, 12}}},
      {4, 10, {{1, 3}, {4, 6}, {7, 9}, {10, 10}}},
      {4, 3, {{1, 1}, {2, 2}, {3, 3}, {4, 3}}},
      {4, 5, {{1, 2}, {3, 4}, {5, 5}, {6, 5}}},
      {4, 0, {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
      {4, 4, {{1, 2}, {3, 4}, {5, 4}, {5, 4}}},
      {1, 7, {{1, 7}}},
      {3, 1, {{1, 1}, {2, 1}, {2, 1}}},
  };
  for (const ChunkCase& c : cases) {
    ServiceThreadVector pool(c.workers, nullptr, nullptr);
    Recorder r;
    pool.parallel_service(record_job, &r, c.n, "Test::chunks");
    std::vector<Call> calls = sorted_by_worker(r.calls);
    ASSERT_EQ(calls.size(), c.ranges.size()) << "workers " << c.workers << " n " << c.n;
    for (size_t k = 0; k < calls.size(); ++k) {
      SCOPED_TRACE("workers " + std::to_string(c.workers) + " n " + std::to_string(c.n) +
                   " worker " + std::to_string(k + 1));
      EXPECT_EQ(calls[k].worker, static_cast<int>(k + 1));
      EXPECT_EQ(calls[k].first, c.ranges[k].first);
      EXPECT_EQ(calls[k].last, c.ranges[k].second);
      EXPECT_EQ(calls[k].slot, pool.worker(calls[k].worker)->slot());
    }
  }
}

// ServiceThreadVector::pays_for: the workers only when each finds a core,
// or when the job is big enough to wait for one.
TEST(ServiceThreadVector, LoadDecidesWhetherSmallWorkUsesThePool) {
  struct Case {
    int64_t work;
    int workers, cores, others;
    bool pays;
  };
  const Case cases[] = {
      {1000, 4, 15, 0, true},                       // quiet machine
      {1000, 4, 15, 11, true},                      // exactly one core per worker left
      {1000, 4, 15, 12, false},                     // one worker short of a core
      {90000, 4, 15, 30, false},                    // an LU step of n = 300, all cores busy
      {kPoolLoadedMinWork - 1, 8, 15, 40, false},
      {kPoolLoadedMinWork, 8, 15, 40, true},        // big enough to wait for a slice
      {100000000, 1, 15, 0, false},                 // one worker never splits
      {1000, 4, 15, -3, true},                      // a negative count is no load
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServiceThreadVector::pays_for(c.work, c.workers, c.cores, c.others), c.pays)
        << "work " << c.work << " workers " << c.workers << " others " << c.others;
}

// ServiceThreadVector::threads_for: a job that may be cut anywhere takes the
// free cores it finds instead of all workers or none.
TEST(ServiceThreadVector, LoadGivesAnyCutWorkOneThreadPerFreeCore) {
  struct Case {
    int64_t work;
    int workers, cores, others, threads;
  };
  const Case cases[] = {
      {1000, 8, 15, 0, 8},                    // quiet machine
      {1000, 8, 15, 7, 8},                    // one core per worker left
      {1000, 8, 15, 9, 6},                    // six free cores, the caller's among them
      {1000, 8, 15, 14, 1},                   // only the caller's core
      {90000, 4, 15, 30, 1},                  // all cores busy
      {kPoolLoadedMinWork, 8, 15, 12, 8},     // big enough to wait for a slice
      {100000000, 1, 15, 0, 1},               // one worker never splits
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServiceThreadVector::threads_for(c.work, c.workers, c.cores, c.others), c.threads)
        << "work " << c.work << " workers " << c.workers << " others " << c.others;
}

// The load count is the median of the last samples: a burst of one or two
// samples, up or down, leaves the verdict as it was.
TEST(ServiceThreadVector, SteadyLoadIgnoresShortBursts) {
  struct Case {
    std::vector<int> samples;
    int steady;
  };
  const Case cases[] = {
      {{6, 6, 30, 6, 6}, 6},   // one sample of a burst
      {{6, 30, 6, 29, 6}, 6},  // two
      {{6, 30, 30, 29, 6}, 29},  // three: the load has changed
      {{9, 0, 9, 9, 1}, 9},    // a dip
      {{4}, 4},                // the first sample
      {{12, 3}, 3},            // two: the smaller one
  };
  for (const Case& c : cases)
    EXPECT_EQ(steady_load(c.samples.data(), static_cast<int>(c.samples.size())), c.steady);
}

// parallel_service_any_cut on a quiet, a partly busy and a fully busy
// machine: every item once, cut for the threads there are, the first chunk
// on the calling thread once the workers are short of cores.
TEST(ServiceThreadVector, AnyCutWorkRunsOnTheFreeCores) {
  const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (cores < 4) GTEST_SKIP() << "needs four cores";
  ServiceThreadVector pool(4, nullptr, nullptr);
  const int own = current_thread_index(-1);
  struct Case {
    int others;
    std::vector<std::pair<int, int>> ranges;  // per worker number
    bool first_here;
  };
  const Case cases[] = {
      {0, {{1, 3}, {4, 6}, {7, 9}, {10, 10}}, false},
      {cores - 3, {{1, 4}, {5, 8}, {9, 10}}, true},
      {1000, {{1, 10}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("others " + std::to_string(c.others));
    pool.set_others_running(c.others);
    Recorder r;
    pool.parallel_service_any_cut(record_job, &r, 10, "Test::any_cut", 10);
    std::vector<Call> calls = sorted_by_worker(r.calls);
    ASSERT_EQ(calls.size(), c.ranges.size());
    std::vector<int> slots;
    for (size_t k = 0; k < calls.size(); ++k) {
      EXPECT_EQ(calls[k].worker, static_cast<int>(k + 1));
      EXPECT_EQ(calls[k].first, c.ranges[k].first);
      EXPECT_EQ(calls[k].last, c.ranges[k].second);
      slots.push_back(calls[k].slot);
    }
    EXPECT_EQ(slots[0] == own, c.first_here);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end()) << "two chunks, one thread";
  }
}

// A failure in the caller's chunk or a worker's reaches the caller after
// every chunk has run.
TEST(ServiceThreadVector, AnyCutFailuresReachTheCallerAfterEveryChunk) {
  const int cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (cores < 4) GTEST_SKIP() << "needs four cores";
  ServiceThreadVector pool(4, nullptr, nullptr);
  pool.set_others_running(cores - 3);
  for (const int failing : {1, 3}) {
    SCOPED_TRACE("failing chunk " + std::to_string(failing));
    struct Job {
      int failing;
      std::atomic<int> ended{0};
    } job{failing};
    auto fail_one = [](void* data, int, int, int worker, int) {
      auto* j = static_cast<Job*>(data);
      ++j->ended;
      if (worker == j->failing) throw RTException("chunk failed", RTException::stop_exec);
    };
    try {
      pool.parallel_service_any_cut(fail_one, &job, 30, "Test::any_cut_fail", 10);
      ADD_FAILURE() << "no failure reached the caller";
    } catch (const RTException& e) {
      EXPECT_STREQ(e.message(), "chunk failed");
    }
    EXPECT_EQ(job.ended.load(), 3);
  }
  // Nothing of the failures is left for the next call.
  Recorder r;
  EXPECT_NO_THROW(pool.parallel_service_any_cut(record_job, &r, 30, "Test::after", 10));
  EXPECT_EQ(r.calls.size(), 3u);
}

// On a busy machine a small call runs its chunks on the calling thread,
// each as the pool would have cut it; a large one still reaches the workers.
TEST(ServiceThreadVector, SmallWorkUnderLoadRunsTheSameChunksOnTheCaller) {
  ServiceThreadVector pool(4, nullptr, nullptr);
  pool.set_others_running(1000);
  Recorder quiet_r, busy_r, big_r;
  const uint64_t before = pool.calls();
  pool.parallel_service(record_job, &busy_r, 10, "Test::busy", 10);
  EXPECT_EQ(pool.calls(), before);  // no worker was woken
  const int own = current_thread_index(-1);
  std::vector<Call> busy = busy_r.calls;  // already in worker order
  ASSERT_EQ(busy.size(), 4u);
  const std::pair<int, int> ranges[] = {{1, 3}, {4, 6}, {7, 9}, {10, 10}};
  for (size_t k = 0; k < busy.size(); ++k) {
    EXPECT_EQ(busy[k].worker, static_cast<int>(k + 1));
    EXPECT_EQ(busy[k].first, ranges[k].first);
    EXPECT_EQ(busy[k].last, ranges[k].second);
    EXPECT_EQ(busy[k].slot, own);
  }
  pool.parallel_service(record_job, &big_r, 10, "Test::big", kPoolLoadedMinWork);
  EXPECT_EQ(pool.calls(), before + 1);
  pool.set_others_running(0);
  pool.parallel_service(record_job, &quiet_r, 10, "Test::quiet", 10);
  EXPECT_EQ(pool.calls(), before + 2);
  std::vector<Call> quiet = sorted_by_worker(quiet_r.calls);
  ASSERT_EQ(quiet.size(), 4u);
  for (size_t k = 0; k < quiet.size(); ++k)
    EXPECT_EQ(quiet[k].slot, pool.worker(quiet[k].worker)->slot());
}

// ServiceThreadVector::sequential_service
TEST(ServiceThreadVector, SequentialServiceRunsEveryItemOnce) {
  ServiceThreadVector pool(3, nullptr, nullptr);
  {
    Recorder r;
    pool.sequential_service(record_job, &r, 2, "Test::items");
    std::vector<Call> calls = sorted_by_worker(r.calls);
    ASSERT_EQ(calls.size(), 2u);  // worker 3 is never posted
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(calls[0].worker, 1);
    EXPECT_EQ(calls[1].first, 2);
    EXPECT_EQ(calls[1].worker, 2);
  }
  {
    Recorder r;
    pool.sequential_service(record_job, &r, 50, "Test::items");
    ASSERT_EQ(r.calls.size(), 50u);
    std::vector<int> seen(51, 0);
    for (const Call& c : r.calls) {
      EXPECT_EQ(c.first, c.last);
      ASSERT_GE(c.first, 1);
      ASSERT_LE(c.first, 50);
      ++seen[c.first];
      EXPECT_GE(c.worker, 1);
      EXPECT_LE(c.worker, 3);
      EXPECT_EQ(c.slot, pool.worker(c.worker)->slot());
    }
    for (int i = 1; i <= 50; ++i) EXPECT_EQ(seen[i], 1) << "item " << i;
  }
  {
    Recorder r;
    pool.sequential_service(record_job, &r, 0, "Test::items");
    EXPECT_TRUE(r.calls.empty());
  }
}

void throw_108_in_worker_2(void*, int, int, int worker, int) {
  if (worker == 2) throw RTException("stop requested", RTException::stop_now);
}

void throw_int_7(void*, int, int, int worker, int) {
  if (worker == 3) throw 7;
}

void throw_text(void*, int, int, int worker, int) {
  if (worker == 1) throw "bad thing";
}

struct Odd {};
void throw_anonymous(void*, int, int, int worker, int) {
  if (worker == 2) throw Odd();
}

void fail_in_workers_1_and_3(void*, int, int, int worker, int) {
  if (worker == 1) throw RTException("first failure", RTException::stop_solver);
  if (worker == 3) throw RTException("third failure", RTException::stop_grids);
}

std::atomic<int> g_jobs_ended{0};
void count_job(void*, int, int, int, int) {
  ++g_jobs_ended;
}

RTException catch_from(ServiceThreadVector& pool, ServiceFunction f, int n) {
  try {
    pool.parallel_service(f, nullptr, n, "Test::fail");
  } catch (RTException& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return RTException();
}

// ServiceThreadVector::parallel_service, ServiceThread::run
TEST(ServiceThreadVector, WorkerFailuresReachTheCallerAsOneException) {
  ServiceThreadVector pool(4, nullptr, nullptr);
  char hex[64];

  RTException e = catch_from(pool, throw_108_in_worker_2, 40);
  EXPECT_EQ(e.category(), RTException::stop_now);
  EXPECT_STREQ(e.message(), "stop requested");

  e = catch_from(pool, throw_int_7, 40);
  EXPECT_EQ(e.category(), RTException::stop_exec);
  snprintf(hex, sizeof hex, "%p", static_cast<void*>(pool.worker(3)));
  EXPECT_EQ(std::string(e.message()),
            std::string("ServiceThread ") + hex + "(Test::fail) Caught INT exception: 7\n");

  e = catch_from(pool, throw_text, 40);
  EXPECT_EQ(e.category(), RTException::stop_exec);
  snprintf(hex, sizeof hex, "%p", static_cast<void*>(pool.worker(1)));
  EXPECT_EQ(std::string(e.message()), std::string("ServiceThread ") + hex +
                                          "(Test::fail) Caught CHAR* exception: bad thing\n");

  e = catch_from(pool, throw_anonymous, 40);
  EXPECT_EQ(e.category(), RTException::stop_exec);
  EXPECT_STREQ(e.message(), "ServiceThread (Test::fail2) Caught Anonymous Exception");

  // A thrown exception without a category still fails the call.
  e = catch_from(
      pool,
      [](void*, int, int, int worker, int) {
        if (worker == 4) throw RTException(0, "no category", nullptr);
      },
      40);
  EXPECT_EQ(e.category(), RTException::stop_exec);
  EXPECT_STREQ(e.message(), "no category");

  // Both are reported; the higher-numbered worker's is thrown.
  e = catch_from(pool, fail_in_workers_1_and_3, 40);
  EXPECT_EQ(e.category(), RTException::stop_grids);
  EXPECT_STREQ(e.message(), "third failure");

  // The workers keep serving, and nothing of the old failures is left.
  g_jobs_ended = 0;
  EXPECT_NO_THROW(pool.parallel_service(count_job, nullptr, 40, "Test::after"));
  EXPECT_EQ(g_jobs_ended.load(), 4);
}

// ServiceThreadVector::sequential_service
TEST(ServiceThreadVector, SequentialFailureDoesNotStopTheHandOut) {
  ServiceThreadVector pool(2, nullptr, nullptr);
  struct Data {
    std::atomic<int> runs{0};
  } data;
  auto job = [](void* d, int first, int, int, int) {
    ++static_cast<Data*>(d)->runs;
    if (first == 3) throw RTException("item three", RTException::stop_exec);
  };
  try {
    pool.sequential_service(job, &data, 9, "Test::seq");
    ADD_FAILURE() << "no exception";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(), "item three");
  }
  EXPECT_EQ(data.runs.load(), 9);
}

// ServiceThreadVector::parallel_service
TEST(ServiceThreadVector, PoolWithoutWorkersRunsNothing) {
  ServiceThreadVector pool(0, nullptr, nullptr);
  Recorder r;
  EXPECT_NO_THROW(pool.parallel_service(record_job, &r, 10, "Test::none"));
  EXPECT_NO_THROW(pool.sequential_service(record_job, &r, 10, "Test::none"));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_EQ(pool.calls(), 0u);
}

// One empty pool serves the solvers of several jobs at once (the
// program-wide one): its calls must leave the pool untouched, which the
// thread sanitizer checks here.
TEST(ServiceThreadVector, EmptyPoolSharedByTwoJobsTouchesNothing) {
  ServiceThreadVector pool(0, nullptr, nullptr);
  const int owner = pool.owner_slot();
  auto body = [&pool] {
    for (int i = 0; i < 2000; ++i) {
      pool.parallel_service(record_job, nullptr, 10, "Test::shared");
      pool.sequential_service(record_job, nullptr, 10, "Test::shared");
    }
  };
  LambdaThread a(body), b(body);
  a.start();
  b.start();
  a.wait();
  b.wait();
  EXPECT_EQ(pool.calls(), 0u);
  EXPECT_EQ(pool.owner_slot(), owner) << "no job made itself the owner";
}

// ServiceThreadVector::~ServiceThreadVector
TEST(ServiceThreadVector, DestroyingThePoolFreesEveryWorkerSlot) {
  std::vector<int> slots;
  {
    ServiceThreadVector pool(5, nullptr, nullptr);
    pool.parallel_service(count_job, nullptr, 5, "Test::run");
    for (int i = 1; i <= 5; ++i) {
      slots.push_back(pool.worker(i)->slot());
      EXPECT_NE(thread_context_at(slots.back()), nullptr);
    }
  }
  for (int s : slots) EXPECT_EQ(thread_context_at(s), nullptr) << "slot " << s;
}

// ServiceThreadVector::ServiceThreadVector: a pool larger than the free
// registry fails at once and stops the workers it had started, instead of
// leaving them running with their slots taken.
TEST(ServiceThreadVector, PoolBeyondTheRegistryFailsAndGivesEverySlotBack) {
  try {
    ServiceThreadVector pool(300, nullptr, nullptr);
    FAIL() << "a pool of 300 workers cannot fit in 254 slots";
  } catch (RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(),
                 "Thread Registry Full: all 254 thread slots are in use; close a job or lower "
                 "the thread count");
  }
  for (int s = 1; s <= 254; ++s) EXPECT_EQ(thread_context_at(s), nullptr) << "slot " << s;
  ServiceThreadVector pool(4, nullptr, nullptr);
  pool.parallel_service(count_job, nullptr, 8, "Test::after");
}

// ServiceThreadVector::allocated_bytes, ServiceThreadVector::lookup_count
TEST(ServiceThreadVector, SumsWorkerCounters) {
  ServiceThreadVector pool(3, nullptr, nullptr);
  // Workers are idle once a call has returned (a new pool's may still be
  // starting up).
  pool.parallel_service(count_job, nullptr, 3, "Test::warm");
  for (int i = 1; i <= 3; ++i) pool.worker(i)->context()->allocated_bytes = 100 * i;
  EXPECT_EQ(pool.allocated_bytes(false), 600);
  EXPECT_EQ(pool.allocated_bytes(true), 600);
  EXPECT_EQ(pool.allocated_bytes(false), 0);

  uint64_t before = pool.lookup_count();
  auto lookups = [](void*, int, int, int, int slot) {
    for (int k = 0; k < 10; ++k) current_thread_index(static_cast<short>(slot));
  };
  pool.parallel_service(lookups, nullptr, 3, "Test::lookups");
  EXPECT_GE(pool.lookup_count(), before + 30);
}

// ServiceThreadVector::ServiceThreadVector
TEST(ServiceThreadVector, NamedPoolOpensOneDebugFilePerWorker) {
  char dir[] = "/tmp/kx_pool_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = std::string(dir) + "/job";
  {
    ServiceThreadVector pool(2, stdout, nullptr, base.c_str(), "dbg");
    for (int i = 1; i <= 2; ++i)
      EXPECT_NE(pool.worker(i)->context()->debug_file, stdout) << "worker " << i;
  }
  { ServiceThreadVector pool(1, nullptr, nullptr, base.c_str()); }
  for (const char* suffix : {"_thread1.dbg", "_thread2.dbg", "_thread1.debug"}) {
    std::string path = base + suffix;
    FILE* f = fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (f) fclose(f);
    remove(path.c_str());
  }
  rmdir(dir);
}

}  // namespace
