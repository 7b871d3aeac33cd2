// Loaded runs of the benchmarks: busy processes that keep the cores of the
// machine occupied while a case runs, as other jobs or a user's programs do.
// KX_BENCH_LOAD ("all" for one busy process per core, or a count) asks for
// them; without it the loaded cases are not registered.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Busy processes, one per requested core, spinning until destroyed (or
// until the benchmark dies: each asks to be killed with its parent).
class CpuLoad {
 public:
  explicit CpuLoad(int count) {
    for (int i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~CpuLoad() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  std::vector<pid_t> children_;
};

// How many busy processes KX_BENCH_LOAD asks for (0: no loaded runs).
inline int load_count() {
  const char* v = std::getenv("KX_BENCH_LOAD");
  if (v == nullptr || *v == 0) return 0;
  if (std::strcmp(v, "all") == 0) return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return std::max(0, std::atoi(v));
}

inline std::unique_ptr<CpuLoad> start_load(bool on) {
  if (!on || load_count() == 0) return nullptr;
  auto load = std::make_unique<CpuLoad>(load_count());
  usleep(20000);  // the busy processes are running before the timing starts
  return load;
}

// The load of a case whose second argument is the load flag.
inline std::unique_ptr<CpuLoad> load_for(const benchmark::State& state) {
  return start_load(state.range(1) != 0);
}

