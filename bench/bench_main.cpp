// Entry of every benchmark program. The worker pool's threads need the
// toolkit's base library initialised (no display), as in the programs.
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "base/service_thread_vector.h"

namespace {

// The list is a function-local static, so it exists from the first registration on. main walks it
// front to back once the cases have run, so cleanups run in the order they were registered. A
// cleanup must not register another: push_back may move the list while it is being walked.
std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

void bench_at_end(void (*cleanup)()) { cleanups().push_back(cleanup); }

// Only the first character counts: unset, empty, "0" and "01" give false, while "no" gives true.
bool env_flag(const char* name) {
  const char* q = std::getenv(name);
  return q && *q && *q != '0';
}

// Each size becomes one case, run once, that reads it as range(0). Under manual time fn must
// report its own seconds with SetIterationTime.
void register_sized(const char* name, void (*fn)(benchmark::State&),
                    const std::vector<int64_t>& sizes) {
  benchmark::RegisterBenchmark(name, fn)
      ->ArgsProduct({sizes})
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

ServiceThreadVector* bench_pool(int workers) {
  static std::map<int, std::unique_ptr<ServiceThreadVector>> pools;
  if (workers == 0) return nullptr;
  // The map is empty only before the first pool is made, so the clean-up is registered once.
  // Callers borrow the pointer, which is valid until that clean-up runs.
  if (pools.empty()) bench_at_end([] { pools.clear(); });
  auto& p = pools[workers];
  if (!p) p = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
  return p.get();
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Never cleaned up, for the reason given in the test programs' entry: the
  // toolkit's clean-up waits for threads that never poll for it.
  static wxInitializer* toolkit = new wxInitializer(argc, argv);
  if (!toolkit->IsOk()) {
    fputs("The toolkit's base library could not be initialised.\n", stderr);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  for (auto cleanup : cleanups()) cleanup();
  benchmark::Shutdown();
  return 0;
}

// The least-squares slope of log y over log x, the exponent of a power law. For x = 1, 2 and y =
// 1, 4, with L = log 2, d is 2L² - L² = L² and the numerator 4L² - 2L² = 2L², so the slope is 2.
double log_log_slope(const std::vector<double>& x, const std::vector<double>& y) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int k = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (!(x[i] > 0 && y[i] > 0)) continue;
    const double a = std::log(x[i]), b = std::log(y[i]);
    sx += a;
    sy += b;
    sxx += a * a;
    sxy += a * b;
    ++k;
  }
  const double d = k * sxx - sx * sx;
  // With fewer than two usable points, or all x equal (d = 0), no line is defined.
  return k >= 2 && d > 0 ? (k * sxy - sx * sy) / d : NAN;
}

std::filesystem::path bench_scratch(const char* prefix) {
  static std::filesystem::path folder;
  // The first successful call fixes the folder, and later prefixes are ignored. After a failed
  // mkdtemp it stays empty, so the next call tries again.
  if (folder.empty()) {
    std::string base = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
    if (mkdtemp(base.data()) == nullptr) return {};
    folder = base;
    bench_at_end([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }
  return folder;
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
      return true;
  return false;
}

// Returns the child's exit status, or -1 for empty args, a failed fork, a signal or the time
// limit. Statuses 120, 121 and 127 can also come from the set-up below: chdir, the opens and
// execvp.
int run_child(const std::vector<std::string>& args, const std::filesystem::path& folder,
              const std::filesystem::path& out, const ChildOptions& options) {
  if (args.empty()) return -1;
  // Everything the child needs is made before the fork: only async-safe
  // calls after it.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = folder.string(), out_name = out.string(), home = options.home.string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    const int in = open("/dev/null", O_RDONLY);
    // Opened after chdir, so a relative out lies in folder.
    const int o = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0) _exit(121);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A limit of zero or less means none.
    if (options.time_limit > 0 && t > options.time_limit) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so no zombie is left.
      waitpid(pid, &status, 0);
      return -1;
    }
    if (options.poll) options.poll(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
