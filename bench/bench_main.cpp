// Entry of every benchmark program. The worker pool's threads need the
// toolkit's base library initialised (no display), as in the programs.
#include "bench/bench_main.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "base/service_thread_vector.h"

namespace {

std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

void bench_at_end(void (*cleanup)()) { cleanups().push_back(cleanup); }

ServiceThreadVector* bench_pool(int workers) {
  static std::map<int, std::unique_ptr<ServiceThreadVector>> pools;
  if (workers == 0) return nullptr;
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
  return k >= 2 && d > 0 ? (k * sxy - sx * sy) / d : NAN;
}
