// The reconnection of a moving tetrahedral mesh against the time step it
// follows, in one run: a layered unit box (about 50,000 tetrahedra) whose
// top rises fast, run in this process as the batch program runs it, with
// SWAP, SPLIT, PURGE, INSERT and RECENTER. The reconnection call the time
// driver makes after each step is timed from outside (the registered
// hook, wrapped), the step itself as the time from the end of one call to
// the start of the next (assembly, solve and error estimate, retries
// included); the recentering's share of each pass comes from the pass's
// own timing line in the job's debug file, as are the border scales and
// the cell records built before the passes. Reported: per call its time,
// its changes, the step before it, their ratio, the recentering share and
// the border scales' and records' times.
// KX_RECONNECT_BENCH_QUICK=1 runs a small box instead.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "bench/bench_engine.h"
#include "bench/bench_main.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/reconnect_hook.h"
#include "startup/engine_startup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool quick() {
  const char* q = std::getenv("KX_RECONNECT_BENCH_QUICK");
  return q && *q && *q != '0';
}

struct Call {
  double enter = 0, leave = 0;  // seconds since the run's start
  int32_t changes = 0;
  int64_t cells = 0;
};

struct Timed {
  ReconnectHook inner = nullptr;
  Clock::time_point start;
  std::vector<Call> calls;
};
Timed& timed() {
  static Timed t;
  return t;
}

int32_t timed_hook(CompMesh& mesh, PDEData& pde, Evaluator& ev) {
  Timed& t = timed();
  Call c;
  c.cells = mesh.ncells;
  c.enter = std::chrono::duration<double>(Clock::now() - t.start).count();
  c.changes = t.inner(mesh, pde, ev);
  c.leave = std::chrono::duration<double>(Clock::now() - t.start).count();
  t.calls.push_back(c);
  return c.changes;
}

// The top rises at 20000 z, to about 1.27 times its height by 1.2e-5 (the
// small box runs on to 3e-5): the passes go from evaluations only to
// hundreds of changes, recentering among them. Run further, the passes
// grow much dearer than the steps.
std::string lift_script(int n, const char* end) {
  return "TITLE 'lift'\nCOORDINATES CARTESIAN3\nSELECT\n  MOVING ON\n  ORDER = 2\n  NGRID = " +
         std::to_string(n) +
         "\n  RECONNECT(SWAP, SPLIT, PURGE, INSERT, RECENTER)\nVARIABLES\n  u\n  zm = MOVE(z)\n"
         "INITIAL VALUES\n  u = x + 2*y + 3*z\nEQUATIONS\n  u: dt(u) = div(grad(u))\n"
         "  zm: dt(zm) = 20000*z\nEXTRUSION z = 0, 1\nBOUNDARIES\n"
         "  SURFACE 1 VALUE(u) = x + 2*y + 3*z\n  SURFACE 2 VALUE(u) = x + 2*y + 3*z\n"
         "  REGION 1 START(0,0) VALUE(u) = x + 2*y + 3*z LINE TO (1,0) TO (1,1) TO (0,1) TO "
         "CLOSE\nTIME 0 TO " + std::string(end) + "\nEND\n";
}

// Per call: milliseconds of recentering, of the border scales and of the
// cell records, from "Timing: Reconnect" lines.
struct Parts {
  double recenter = 0, borders = 0, records = 0;
};
std::vector<Parts> call_parts(const fs::path& debug) {
  std::vector<Parts> out;
  std::ifstream in(debug);
  std::string line;
  while (std::getline(in, line)) {
    int whole = 0, recenter = 0, changes = 0, borders = 0, records = 0;
    if (std::sscanf(line.c_str(),
                    "Timing: Reconnect ms=%d Recenter ms=%d Changes=%d Borders ms=%d Records ms=%d",
                    &whole, &recenter, &changes, &borders, &records) >= 3)
      out.push_back(Parts{double(recenter), double(borders), double(records)});
  }
  return out;
}

struct Figures {
  std::vector<Call> calls;
  std::vector<Parts> parts;
};
Figures& figures() {
  static Figures f;
  return f;
}

bool run_lift(int n, std::string& error) {
  bench_engine_set_up();
  static const bool staged = (install_engine_stages(), true);
  (void)staged;
  const fs::path folder = bench_scratch("kx_reconnect3d_bench");
  if (folder.empty()) {
    error = "no scratch folder";
    return false;
  }
  std::ofstream(folder / (std::string("lift") + global_data().script_ext.c_str()), std::ios::binary)
      << lift_script(n, quick() ? "3e-5" : "1.2e-5");
  const fs::path debug = folder / "lift_debug.txt";
  FILE* file = std::fopen(debug.c_str(), "w");
  if (!file) {
    error = "no debug file";
    return false;
  }
  ThreadContext* context = current_thread_context(-1);
  FILE* was = context->debug_file;
  context->debug_file = file;
  set_ms_timing(true);
  Timed& t = timed();
  t.calls.clear();
  ReconnectHook& hook = reconnect_hook();
  t.inner = hook;
  bool ok = t.inner != nullptr;
  if (!ok) error = "no reconnection registered";
  const std::string dir = folder.string() + "/";
  if (ok) {
    PDEData problem(nullptr, nullptr, "lift", dir.c_str(), 0, 0);
    BoundWorkspace bound(problem.handle);
    hook = &timed_hook;
    try {
      const JobStages& stages = job_stages();
      if (stages.do_parse(problem) != PDEParsed) {
        error = "the script did not parse";
        ok = false;
      } else if (stages.do_gridgen(problem) != PDEGridded ||
                 stages.do_analyze(problem) != PDEAnalyzed) {
        error = "the script did not grid or analyse";
        ok = false;
      } else {
        t.start = Clock::now();
        stages.do_runjob(problem);
      }
    } catch (const RTException& e) {
      error = e.message() ? e.message() : "the run stopped";
      ok = false;
    }
    hook = t.inner;
  }
  set_ms_timing(false);
  context->debug_file = was;
  std::fclose(file);
  if (ok && t.calls.size() < 2) {
    error = "fewer than two steps";
    ok = false;
  }
  if (ok) {
    figures().calls = t.calls;
    figures().parts = call_parts(debug);
  }
  return ok;
}

void BM_ReconnectPassAndStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double pass = 0, step = 0;
  for (auto _ : state) {
    std::string error;
    if (!run_lift(n, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    // The first call follows the start-up; the later ones follow a step.
    const std::vector<Call>& calls = figures().calls;
    pass = step = 0;
    for (size_t i = 1; i < calls.size(); ++i) {
      pass += calls[i].leave - calls[i].enter;
      step += calls[i].enter - calls[i - 1].leave;
    }
    state.SetIterationTime(pass);
  }
  const std::vector<Call>& calls = figures().calls;
  state.counters["tets"] = static_cast<double>(calls.front().cells);
  state.counters["pass_over_step"] = step > 0 ? pass / step : 0;
}

void report() {
  const Figures& f = figures();
  if (f.calls.empty()) return;
  std::printf("\nReconnection passes after the time steps (%lld tetrahedra at the start):\n",
              static_cast<long long>(f.calls.front().cells));
  std::printf("%6s %10s %10s %8s %10s %8s %10s %10s %12s\n", "call", "step ms", "pass ms",
              "changes", "recenter", "share", "borders", "records", "pass/step");
  double pass = 0, step = 0, recenter = 0, before = 0;
  for (size_t i = 0; i < f.calls.size(); ++i) {
    const Call& c = f.calls[i];
    const double p = 1000 * (c.leave - c.enter);
    const double s = i > 0 ? 1000 * (c.enter - f.calls[i - 1].leave) : 0;
    const Parts q = i < f.parts.size() ? f.parts[i] : Parts{};
    if (i > 0) {
      pass += p;
      step += s;
      recenter += q.recenter;
      before += q.borders + q.records;
    }
    std::printf("%6zu %10.0f %10.1f %8d %10.0f %7.1f%% %10.0f %10.0f %12s\n", i + 1, s, p,
                c.changes, q.recenter, p > 0 ? 100 * q.recenter / p : 0, q.borders, q.records,
                i > 0 && s > 0 ? std::to_string(p / s).c_str() : "-");
  }
  std::printf("After the steps: pass / step = %.4f, recentering %.1f%% of the passes, border "
              "scales and records %.1f%%\n",
              step > 0 ? pass / step : 0, pass > 0 ? 100 * recenter / pass : 0,
              pass > 0 ? 100 * before / pass : 0);
}

struct Registration {
  Registration() {
    benchmark::RegisterBenchmark("ReconnectPassAndStep", BM_ReconnectPassAndStep)
        ->Arg(quick() ? 5 : 21)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    bench_at_end(&report);
  }
} registration;

}  // namespace
