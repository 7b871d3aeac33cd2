// What a benchmark program may ask of its entry.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ServiceThreadVector;

// Registers a clean-up that the entry runs after the last benchmark, while
// the toolkit is still up: worker pools must be stopped then, since a worker
// left waiting at process exit would outlive the toolkit's own state.
void bench_at_end(void (*cleanup)());

// The program's worker pool of that many workers (null for 0), made on first
// use and kept across benchmarks; stopped after the last one.
ServiceThreadVector* bench_pool(int workers);

// Least-squares slope of log y over log x, over the pairs with both values
// positive: the exponent of a cost's growth. NaN with fewer than two pairs.
double log_log_slope(const std::vector<double>& x, const std::vector<double>& y);

// The program's scratch folder under the temporary folder, named from
// prefix, made on first use and removed after the last benchmark; empty
// when it cannot be made.
std::filesystem::path bench_scratch(const char* prefix);

// True when program is an executable in a folder of PATH.
bool on_path(const char* program);

// How run_child starts a program.
struct ChildOptions {
  // HOME of the child when set (the batch program keeps its own files there).
  std::filesystem::path home;
  // Killed, and -1 returned, after that many seconds (0: no limit).
  double time_limit = 0;
  // Called with the elapsed seconds every 2 ms while the child runs.
  std::function<void(double)> poll;
};

// Runs args[0] (looked up on PATH) in folder with one BLAS/OpenMP thread,
// stdin from /dev/null, stdout and stderr into out. The exit status, or -1.
int run_child(const std::vector<std::string>& args, const std::filesystem::path& folder,
              const std::filesystem::path& out, const ChildOptions& options = {});

// Registers fn under name once per size (its range(0)), one iteration each,
// timed by the benchmark itself (manual time), in milliseconds.
void register_sized(const char* name, void (*fn)(benchmark::State&),
                    const std::vector<int64_t>& sizes);

// True when the environment variable is set to something other than "0"
// (the benchmarks' quick-pass switches).
bool env_flag(const char* name);
