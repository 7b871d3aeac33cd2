// Whole runs of the batch program on two problems that the peer systems
// also solve (../shared/peers): the Poisson disk to an L2 error of 2.9e-6
// and the four smallest eigenvalues of the unit square to 1e-5 relative.
// Each Kestrix run is a fresh process in a fresh folder and HOME on 1, 4
// and 8 workers, regridding under its error limit from a coarse mesh; its
// phases come from the run log's lines as they arrive and from the
// millisecond timing lines (-TM) of the run log and debug file.
// The references are the peers' own runs of the same problems in the same
// program, when the peers are installed (FreeFem++; python3 with dolfinx).
// A closing table gives the ratios, the targets and, per phase, the gain
// from more workers, naming the phases that do not get faster.
// A third benchmark runs the disk on one fixed fine mesh at several sizes
// against FreeFEM in interleaved rounds: medians, spreads, ratios, the
// phase split and the cost-growth exponent (see BM_FixedDisk).
// KX_PEER_BENCH_QUICK=1 leaves the peers out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_main.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTimeLimitSeconds = 900;
constexpr double kDiskError = 2.9e-6;
constexpr double kEigenError = 1e-5;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A scratch folder with a home below it, removed at the end.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string base = (fs::temp_directory_path() / "kx_peer_bench_XXXXXX").string();
    if (mkdtemp(base.data()) != nullptr) root = base;
    if (!root.empty()) fs::create_directories(root / "home");
  }
  ~Scratch() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

// One child process with its own HOME, killed after the time limit; while
// it runs, poll(elapsed) is called every 2 ms.
int run_child(const std::vector<std::string>& args, const fs::path& folder, const fs::path& home,
              const fs::path& out, std::function<void(double)> poll) {
  ChildOptions options;
  options.home = home;
  options.time_limit = kTimeLimitSeconds;
  options.poll = std::move(poll);
  return run_child(args, folder, out, options);
}

// ---- Kestrix runs ----

// The phases of a run, wall seconds.
enum Phase { kMesh, kAnalysis, kAssembly, kSolve, kMeasure, kRegrid, kFinish, kPhases };
const char* const kPhaseNames[kPhases] = {"mesh",          "analysis", "assembly", "linear solves",
                                          "error measure", "regrid",   "plots and exports"};
const char* const kPhaseCounters[kPhases] = {"mesh_s",    "analysis_s", "assembly_s", "solve_s",
                                             "measure_s", "regrid_s",   "plots_s"};

struct KestrixRun {
  bool done = false;
  double whole = 0;
  // mesh: start-up, parse and mesh generation; analysis: to the solver's
  // first line; linear solves, error measure and regrid: the sums of their
  // timing lines; assembly: the rest of the grids' time (matrix and
  // residual builds, which the engine does not time on their own); plots
  // and exports: after the last grid.
  double phase[kPhases] = {0, 0, 0, 0, 0, 0, 0};
  double unknowns = 0, error = NAN;
  int grids = 0;
  std::string log, output_folder_text, failure;
};

// The value after "name=" in the last line of text holding it.
double value_after(const std::string& text, const std::string& name) {
  const size_t at = text.rfind(name + "=");
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + name.size() + 1, nullptr);
}

// The sum of the milliseconds of every "Timing: <what> ms=N" line, and the
// last one, in seconds. A line truncates to whole milliseconds: half of one
// is added per line, so that many short solves do not sum to nothing.
double timing_seconds(const std::string& text, const std::string& what, double* last = nullptr) {
  const std::string key = "Timing: " + what + " ms=";
  double ms = 0, one = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    one = std::strtod(text.c_str() + at + key.size(), nullptr) + 0.5;
    ms += one;
  }
  if (last) *last = one / 1000;
  return ms / 1000;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

KestrixRun run_kestrix(const char* script, int workers, const char* result_file) {
  KestrixRun r;
  Scratch scratch;
  if (scratch.root.empty()) {
    r.failure = "no scratch folder";
    return r;
  }
  const fs::path source = fs::path(KX_BENCH_SCRIPTS) / script;
  fs::copy_file(source, scratch.root / script);
  const std::string stem = fs::path(script).stem().string();
  const fs::path output = scratch.root / (stem + "_output");
  const fs::path log = output / (stem + "_log.txt");
  const fs::path debug = output / (stem + "_debug.txt");
  // -TM first: a later -T switch sets the worker count.
  const std::vector<std::string> args = {KX_BATCH_PROGRAM, "-S", "-TM",
                                         "-T" + std::to_string(workers), script};
  // The first time each line is seen in the run log ends a phase; the last
  // grid's line is the latest "GRID " seen.
  const char* const marks[3] = {"Mesh Generation Complete", " Threads ", "--DONE--"};
  double seen[3] = {-1, -1, -1};
  double last_grid = -1;
  int grids_seen = 0;
  const Clock::time_point start = Clock::now();
  const int status =
      run_child(args, scratch.root, scratch.root / "home", scratch.root / "out.txt", [&](double t) {
        if (seen[2] >= 0) return;
        const std::string text = read_file(log);
        for (int k = 0; k < 3; ++k)
          if (seen[k] < 0 && contains(text, marks[k])) seen[k] = t;
        const int grids = count_of(text, "| GRID ");
        if (grids > grids_seen) {
          grids_seen = grids;
          last_grid = t;
        }
      });
  r.whole = seconds_since(start);
  r.log = read_file(log);
  r.done = status == 0 && contains(r.log, "--DONE--");
  if (!r.done) {
    r.failure = "the run did not end with --DONE--: " + read_file(scratch.root / "out.txt");
    return r;
  }
  for (int k = 0; k < 3; ++k)
    if (seen[k] < 0) seen[k] = r.whole;
  r.grids = count_of(r.log, "| GRID ");
  if (r.grids > grids_seen || last_grid < 0) last_grid = seen[2];
  last_grid = std::max(last_grid, seen[1]);
  const std::string debug_text = read_file(debug);
  r.phase[kMesh] = seen[0];
  r.phase[kAnalysis] = std::max(seen[1] - seen[0], 0.0);
  r.phase[kMeasure] = timing_seconds(r.log, "Measure");
  // Every grid's split check follows its grid's line; the last one, which
  // finds nothing to refine, falls after the last grid's line.
  double last_check = 0;
  r.phase[kRegrid] = timing_seconds(debug_text, "Split_Check", &last_check);
  // The linear solver's lines come with the scripts' DEBUG(TIMING).
  r.phase[kSolve] = timing_seconds(debug_text, "SparseCG");
  r.phase[kAssembly] =
      std::max(last_grid - seen[1] - r.phase[kSolve] - r.phase[kMeasure] -
                   (r.phase[kRegrid] - last_check),
               0.0);
  r.phase[kFinish] = std::max(r.whole - last_grid - last_check, 0.0);
  r.unknowns = value_after(r.log, "DOF");
  r.output_folder_text = read_file(output / result_file);
  return r;
}

// The summary export's "name= value".
double reported(const std::string& text, const std::string& name) {
  return value_after(text, name);
}

// The largest relative error of the four eigenvalues in the eigenvalue
// file against pi^2 (2, 5, 5, 8).
double eigen_error(const std::string& list) {
  const size_t at = list.find("EIGENVALUES");
  if (at == std::string::npos) return NAN;
  std::istringstream in(list.substr(at));
  std::string line;
  std::getline(in, line);
  const double pi = 3.14159265358979323846;
  const double exact[4] = {2 * pi * pi, 5 * pi * pi, 5 * pi * pi, 8 * pi * pi};
  int found = 0;
  double worst = 0;
  while (std::getline(in, line) && found < 4) {
    int k = 0;
    double v = 0;
    if (std::sscanf(line.c_str(), " %d: %lf", &k, &v) != 2 || k < 1 || k > 4) continue;
    worst = std::max(worst, std::fabs(v - exact[k - 1]) / exact[k - 1]);
    ++found;
  }
  return found == 4 ? worst : NAN;
}

// ---- peer runs ----

fs::path peer_folder() {
  if (const char* env = std::getenv("KX_PEER_DIR")) return env;
  const fs::path project = KX_PROJECT_DIR;
  for (const fs::path& p : {project / ".." / "shared" / "peers", project / ".." / ".." / "shared" / "peers"})
    if (fs::exists(p / "run_peers.sh")) return p;
  return {};
}

bool quick() {
  const char* q = std::getenv("KX_PEER_BENCH_QUICK");
  return q != nullptr && *q != '\0' && *q != '0';
}

bool have_freefem() {
  return !quick() && !peer_folder().empty() && std::system("command -v FreeFem++ > /dev/null 2>&1") == 0;
}

bool have_dolfinx() {
  return !quick() && !peer_folder().empty() &&
         std::system("/usr/bin/python3 -c 'import dolfinx, petsc4py, slepc4py' > /dev/null 2>&1") == 0;
}

struct PeerRun {
  bool ok = false;
  double whole = 0;
  std::string line;  // the peer's own result line
};

PeerRun run_peer(const std::vector<std::string>& args, const char* first_word) {
  PeerRun p;
  Scratch scratch;
  if (scratch.root.empty()) return p;
  const Clock::time_point start = Clock::now();
  const int status = run_child(args, scratch.root, scratch.root / "home", scratch.root / "out.txt",
                               [](double) {});
  p.whole = seconds_since(start);
  std::istringstream in(read_file(scratch.root / "out.txt"));
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.rfind(first_word, 0) == 0) p.line = line;
    if (!line.empty()) last = line;
  }
  p.ok = status == 0 && !p.line.empty();
  if (!p.ok) p.line = "exit " + std::to_string(status) + ": " + last;
  return p;
}

// The number after " word " in a peer's line.
double peer_value(const std::string& line, const std::string& word) {
  const size_t at = line.find(" " + word + " ");
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + word.size() + 2, nullptr);
}

// ---- the closing table ----

struct Figures {
  std::map<std::string, double> whole;          // best whole run by label
  std::map<std::string, KestrixRun> kestrix;    // best Kestrix run by label
};

Figures& figures() {
  static Figures f;
  return f;
}

void keep(const std::string& label, double whole) {
  auto& w = figures().whole;
  if (!w.count(label) || whole < w[label]) w[label] = whole;
}

void keep_kestrix(const std::string& label, const KestrixRun& r) {
  auto& k = figures().kestrix;
  if (!k.count(label) || r.whole < k[label].whole) k[label] = r;
  keep(label, r.whole);
}

std::vector<std::string>& missing_peers();

void print_table() {
  const Figures& f = figures();
  for (const std::string& m : missing_peers()) std::printf("Not run: %s.\n", m.c_str());
  if (f.whole.empty()) return;
  auto get = [&](const std::string& label) {
    auto it = f.whole.find(label);
    return it == f.whole.end() ? NAN : it->second;
  };
  std::printf("\nWhole runs, best of the repetitions (s):\n");
  for (const auto& [label, s] : f.whole) std::printf("  %-28s %8.3f\n", label.c_str(), s);
  struct Problem {
    const char* name;
    std::vector<const char*> peers;
    double target;
    const char* target_text;
  };
  const Problem problems[2] = {
      {"disk", {"disk/FreeFEM_P2", "disk/DOLFINx_P2_AMG"}, 1.0 / 3, "a third of the fastest peer"},
      {"eigen", {"eigen/DOLFINx_SLEPc"}, 0.5, "half of DOLFINx + SLEPc"}};
  for (const Problem& p : problems) {
    double best = NAN;
    for (int w : {1, 4, 8}) {
      const double s = get(std::string(p.name) + "/Kestrix_T" + std::to_string(w));
      if (!std::isnan(s) && (std::isnan(best) || s < best)) best = s;
    }
    double peer = NAN;
    std::string peer_label;
    for (const char* label : p.peers) {
      const double s = get(label);
      if (!std::isnan(s) && (std::isnan(peer) || s < peer)) {
        peer = s;
        peer_label = label;
      }
    }
    if (std::isnan(best)) continue;
    if (std::isnan(peer))
      std::printf("%s: Kestrix %.3f s; no peer ran (target: %s)\n", p.name, best, p.target_text);
    else
      std::printf("%s: Kestrix %.3f s / %s %.3f s = %.3f (target at most %.3f, %s): %s\n", p.name,
                  best, peer_label.c_str(), peer, best / peer, p.target, p.target_text,
                  best / peer <= p.target ? "met" : "NOT met");
    // Each worker count's best run, by phase; a phase that takes as long
    // on 4 and on 8 workers as on 1 is named.
    const KestrixRun* runs[3] = {nullptr, nullptr, nullptr};
    const int workers[3] = {1, 4, 8};
    for (int i = 0; i < 3; ++i) {
      auto it = f.kestrix.find(std::string(p.name) + "/Kestrix_T" + std::to_string(workers[i]));
      if (it != f.kestrix.end()) runs[i] = &it->second;
    }
    for (int i = 0; i < 3; ++i)
      if (runs[i])
        std::printf("  %d worker%s: %d grids, %.0f unknowns, error %.3g, whole %.3f s\n",
                    workers[i], workers[i] == 1 ? " " : "s", runs[i]->grids, runs[i]->unknowns,
                    runs[i]->error, runs[i]->whole);
    std::printf("  %-20s %9s %9s %9s\n", "phase (s)", "1 worker", "4 workers", "8 workers");
    for (int k = 0; k < kPhases; ++k) {
      std::printf("  %-20s", kPhaseNames[k]);
      for (const KestrixRun* r : runs) {
        if (r)
          std::printf(" %9.3f", r->phase[k]);
        else
          std::printf(" %9s", "-");
      }
      const char* verdict = "";
      if (runs[0] && (runs[1] || runs[2])) {
        const double one = runs[0]->phase[k];
        double more = INFINITY;
        for (int i = 1; i < 3; ++i)
          if (runs[i]) more = std::min(more, runs[i]->phase[k]);
        if (one < 0.01)
          verdict = "  (under 10 ms on 1 worker: not judged)";
        else if (more > 0.9 * one)
          verdict = "  <- does not get faster with more workers";
      }
      std::printf("%s\n", verdict);
    }
  }
}

// ---- the benchmarks ----

// Every run carries the same counters: the CSV report needs one set of
// columns.
void zero_counters(benchmark::State& state) {
  for (const char* name : {"unknowns", "error", "grids"}) state.counters[name] = 0;
  for (const char* name : kPhaseCounters) state.counters[name] = 0;
}

void report_kestrix(benchmark::State& state, const KestrixRun& r) {
  state.SetIterationTime(r.whole);
  state.counters["unknowns"] = r.unknowns;
  state.counters["grids"] = r.grids;
  state.counters["error"] = r.error;
  for (int k = 0; k < kPhases; ++k) state.counters[kPhaseCounters[k]] = r.phase[k];
}

void BM_KestrixDisk(benchmark::State& state) {
  zero_counters(state);
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    KestrixRun r = run_kestrix("poisson_disk.pde", workers, "disk.txt");
    if (!r.done) {
      state.SkipWithError(r.failure.c_str());
      return;
    }
    r.error = reported(r.output_folder_text, "l2err");
    report_kestrix(state, r);
    if (!(r.error <= kDiskError)) {
      state.SkipWithError("the L2 error is above 2.9e-6");
      return;
    }
    keep_kestrix("disk/Kestrix_T" + std::to_string(workers), r);
  }
}

void BM_KestrixEigen(benchmark::State& state) {
  zero_counters(state);
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    KestrixRun r = run_kestrix("eigen_square.pde", workers, "eigen_square_eigen.txt");
    if (!r.done) {
      state.SkipWithError(r.failure.c_str());
      return;
    }
    r.error = eigen_error(r.output_folder_text);
    report_kestrix(state, r);
    if (!(r.error <= kEigenError)) {
      state.SkipWithError("an eigenvalue is off by more than 1e-5 relative");
      return;
    }
    keep_kestrix("eigen/Kestrix_T" + std::to_string(workers), r);
  }
}

void report_peer(benchmark::State& state, const PeerRun& p, const std::string& label,
                 const char* dofs_word, const char* error_word) {
  if (!p.ok) {
    state.SkipWithError(("the peer run failed: " + p.line).c_str());
    return;
  }
  state.SetIterationTime(p.whole);
  state.counters["unknowns"] = peer_value(p.line, dofs_word);
  state.counters["error"] = peer_value(p.line, error_word);
  keep(label, p.whole);
}

void BM_FreeFEMDisk(benchmark::State& state) {
  zero_counters(state);
  if (!have_freefem()) {
    state.SkipWithError(quick() ? "peers left out (KX_PEER_BENCH_QUICK)" : "FreeFem++ is not installed");
    return;
  }
  const std::string edp = (peer_folder() / "poisson_disk.edp").string();
  for (auto _ : state)
    report_peer(state, run_peer({"FreeFem++", "-nw", "-v", "0", "-ne", edp, "-DNSEG=1000"}, "triangles"),
                "disk/FreeFEM_P2", "dofs", "L2err");
}

bool dolfinx_warm() {
  // Its forms are compiled on a first run; that run is not timed.
  static const bool warmed = [] {
    const fs::path d = peer_folder();
    run_peer({"/usr/bin/python3", (d / "poisson_disk_dolfinx.py").string(), "0.2", "amg"}, "RESULT");
    run_peer({"/usr/bin/python3", (d / "eigen_square_dolfinx.py").string(), "8"}, "RESULT");
    return true;
  }();
  return warmed;
}

void BM_DolfinxDisk(benchmark::State& state) {
  zero_counters(state);
  if (!have_dolfinx()) {
    state.SkipWithError(quick() ? "peers left out (KX_PEER_BENCH_QUICK)" : "python3 with dolfinx is not installed");
    return;
  }
  dolfinx_warm();
  const std::string py = (peer_folder() / "poisson_disk_dolfinx.py").string();
  for (auto _ : state)
    report_peer(state, run_peer({"/usr/bin/python3", py, "0.00652", "amg"}, "RESULT"),
                "disk/DOLFINx_P2_AMG", "dofs", "L2err");
}

void BM_DolfinxEigen(benchmark::State& state) {
  zero_counters(state);
  if (!have_dolfinx()) {
    state.SkipWithError(quick() ? "peers left out (KX_PEER_BENCH_QUICK)" : "python3 with dolfinx is not installed");
    return;
  }
  dolfinx_warm();
  const std::string py = (peer_folder() / "eigen_square_dolfinx.py").string();
  for (auto _ : state)
    report_peer(state, run_peer({"/usr/bin/python3", py, "200"}, "RESULT"), "eigen/DOLFINx_SLEPc",
                "dofs", "max_rel_err");
}

// ---- the fixed fine mesh: cost per unknown ----

// The disk on one fixed mesh of quadratic cells (poisson_disk_fixed.pde with
// NGRID set), FreeFEM on the same problem at about the same unknown count
// (NSEG = 3.125 NGRID: 1000 at 320, 344,621 against 345,161), and Kestrix on
// 1 and 8 workers, in interleaved rounds: every round runs each size once
// in each program, so a change of the machine's load reaches all of them.
// KX_FIXED_DISK_GRIDS lists the NGRIDs (default 80,160,320,640: about 22k
// to 1.4M unknowns), KX_FIXED_DISK_ROUNDS the rounds (default 3). The
// suite's quick pass makes one round of NGRID 40 without the peer.

// Phases of one fixed-mesh run, wall seconds.
enum FixedPhase {
  kFxMesh,
  kFxSetup,
  kFxAssembly,
  kFxPrecon,
  kFxIterations,
  kFxMeasure,
  kFxFinish,
  kFxPhases
};
const char* const kFxPhaseNames[kFxPhases] = {"mesh",           "set-up",        "assembly",
                                              "preconditioner", "iterations",    "error measure",
                                              "plots and exports"};

struct FixedRun {
  bool done = false;
  double whole = 0, unknowns = 0, error = NAN;
  double phase[kFxPhases] = {0, 0, 0, 0, 0, 0, 0};
  std::vector<int> iterations;  // per linear step
  std::string failure;
};

// The numbers in parentheses that end each "Linear Step" line of the log.
std::vector<int> step_iterations(const std::string& log) {
  std::vector<int> out;
  const std::string key = "Linear Step ";
  for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
    const size_t open = line.rfind('(');
    if (open != std::string::npos) out.push_back(std::atoi(line.c_str() + open + 1));
  }
  return out;
}

FixedRun run_fixed_disk(int ngrid, int workers) {
  FixedRun r;
  Scratch scratch;
  if (scratch.root.empty()) {
    r.failure = "no scratch folder";
    return r;
  }
  std::string text = read_file(fs::path(KX_BENCH_SCRIPTS) / "poisson_disk_fixed.pde");
  const size_t at = text.find("NGRID = 320");
  if (at == std::string::npos) {
    r.failure = "poisson_disk_fixed.pde has no NGRID = 320 line";
    return r;
  }
  text.replace(at, 11, "NGRID = " + std::to_string(ngrid));
  const std::string script = "disk_fixed.pde";
  std::ofstream(scratch.root / script) << text;
  const fs::path output = scratch.root / "disk_fixed_output";
  const fs::path log = output / "disk_fixed_log.txt";
  const fs::path debug = output / "disk_fixed_debug.txt";
  const std::vector<std::string> args = {KX_BATCH_PROGRAM, "-S", "-TM",
                                         "-T" + std::to_string(workers), script};
  // When each mark first shows in the log; the linear steps' lines in turn.
  double mesh = -1, threads = -1, grid = -1;
  std::vector<double> steps;
  const Clock::time_point start = Clock::now();
  const int status = run_child(args, scratch.root, scratch.root / "home",
                               scratch.root / "out.txt", [&](double t) {
    if (grid >= 0) return;
    const std::string now = read_file(log);
    if (mesh < 0 && contains(now, "Mesh Generation Complete")) mesh = t;
    if (threads < 0 && contains(now, " Threads ")) threads = t;
    const size_t seen = static_cast<size_t>(count_of(now, "Linear Step "));
    while (steps.size() < seen) steps.push_back(t);
    if (contains(now, "| GRID ")) grid = t;
  });
  r.whole = seconds_since(start);
  const std::string log_text = read_file(log);
  r.done = status == 0 && contains(log_text, "--DONE--");
  if (!r.done) {
    r.failure = "the run did not end with --DONE--: " + read_file(scratch.root / "out.txt");
    return r;
  }
  const std::string debug_text = read_file(debug);
  if (mesh < 0) mesh = r.whole;
  if (threads < 0) threads = mesh;
  if (grid < 0) grid = r.whole;
  if (steps.empty()) steps.push_back(grid);
  r.phase[kFxMesh] = mesh;
  r.phase[kFxSetup] = std::max(threads - mesh, 0.0);
  r.phase[kFxPrecon] = timing_seconds(debug_text, "SparseCG Setup");
  r.phase[kFxIterations] = timing_seconds(debug_text, "SparseCG");
  r.phase[kFxMeasure] = timing_seconds(log_text, "Measure");
  // The matrix and residual builds are what the steps' time leaves over.
  r.phase[kFxAssembly] = std::max(
      steps.back() - threads - r.phase[kFxPrecon] - r.phase[kFxIterations], 0.0);
  r.phase[kFxFinish] = std::max(r.whole - grid, 0.0);
  r.iterations = step_iterations(log_text);
  r.unknowns = value_after(log_text, "DOF");
  r.error = reported(read_file(output / "disk.txt"), "l2err");
  return r;
}

std::vector<int> fixed_grids() {
  std::vector<int> grids;
  if (quick()) return {40};
  const char* text = std::getenv("KX_FIXED_DISK_GRIDS");
  std::stringstream in(text && *text ? text : "80,160,320,640");
  for (std::string item; std::getline(in, item, ',');)
    if (std::atoi(item.c_str()) > 0) grids.push_back(std::atoi(item.c_str()));
  return grids;
}

int fixed_rounds() {
  if (quick()) return 1;
  const char* text = std::getenv("KX_FIXED_DISK_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 3;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

// "median [min, max]" of a sample.
std::string spread(const std::vector<double>& v, const char* format = "%.3f") {
  if (v.empty()) return "-";
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, format, median(v));
  std::snprintf(b, sizeof b, format, *std::min_element(v.begin(), v.end()));
  std::snprintf(c, sizeof c, format, *std::max_element(v.begin(), v.end()));
  return std::string(a) + " [" + b + ", " + c + "]";
}

double load_average() {
  double one = NAN;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = NAN;
    std::fclose(f);
  }
  return one;
}

void BM_FixedDisk(benchmark::State& state) {
  zero_counters(state);  // the figures are printed; the CSV report wants one set of columns
  const std::vector<int> grids = fixed_grids();
  const int rounds = fixed_rounds();
  const bool freefem = have_freefem();
  const int kestrix_workers[2] = {1, 8};
  // [grid][0: FreeFEM, 1: T1, 2: T8] -> the runs of every round
  std::vector<std::array<std::vector<double>, 3>> whole(grids.size());
  std::vector<std::array<std::vector<FixedRun>, 2>> runs(grids.size());
  std::vector<double> ff_unknowns(grids.size(), NAN), ff_error(grids.size(), NAN);
  std::vector<double> loads;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      loads.push_back(load_average());
      for (size_t g = 0; g < grids.size(); ++g) {
        if (freefem) {
          const int nseg = static_cast<int>(std::lround(3.125 * grids[g]));
          const PeerRun p = run_peer({"FreeFem++", "-nw", "-v", "0", "-ne",
                                      (peer_folder() / "poisson_disk.edp").string(),
                                      "-DNSEG=" + std::to_string(nseg)},
                                     "triangles");
          std::printf("round %d NGRID %d FreeFEM NSEG=%d: %.3f s %s\n", round, grids[g], nseg,
                      p.whole, p.line.c_str());
          std::fflush(stdout);
          if (p.ok) {
            whole[g][0].push_back(p.whole);
            ff_unknowns[g] = peer_value(p.line, "dofs");
            ff_error[g] = peer_value(p.line, "L2err");
          }
        }
        for (int k = 0; k < 2; ++k) {
          FixedRun r = run_fixed_disk(grids[g], kestrix_workers[k]);
          if (!r.done) {
            state.SkipWithError(r.failure.c_str());
            return;
          }
          std::printf("round %d NGRID %d Kestrix -T%d: %.3f s, %.0f unknowns, L2 error %.3g, "
                      "iterations %.3f s\n",
                      round, grids[g], kestrix_workers[k], r.whole, r.unknowns, r.error,
                      r.phase[kFxIterations]);
          std::fflush(stdout);
          whole[g][k + 1].push_back(r.whole);
          runs[g][k].push_back(r);
        }
      }
    }
    loads.push_back(load_average());
  }
  std::printf("\nFixed-mesh disk, %d interleaved round%s; load average (1 min) at the rounds' "
              "starts and end: %s on %u cores\n",
              rounds, rounds == 1 ? "" : "s", spread(loads, "%.1f").c_str(),
              std::thread::hardware_concurrency());
  std::printf("Whole runs, median [min, max] s:\n");
  std::printf("  %6s %9s %9s  %-26s %-26s %-26s\n", "NGRID", "unknowns", "L2 error", "FreeFEM",
              "Kestrix -T1", "Kestrix -T8");
  std::vector<double> n_k, t1, t8, n_f, tf;
  for (size_t g = 0; g < grids.size(); ++g) {
    const FixedRun& last = runs[g][0].back();
    std::printf("  %6d %9.0f %9.2e  %-26s %-26s %-26s\n", grids[g], last.unknowns, last.error,
                spread(whole[g][0]).c_str(), spread(whole[g][1]).c_str(),
                spread(whole[g][2]).c_str());
    if (freefem && !std::isnan(ff_unknowns[g]))
      std::printf("  %6s %9.0f %9.2e  (FreeFEM's unknowns and L2 error)\n", "", ff_unknowns[g],
                  ff_error[g]);
    n_k.push_back(last.unknowns);
    t1.push_back(median(whole[g][1]));
    t8.push_back(median(whole[g][2]));
    n_f.push_back(ff_unknowns[g]);
    tf.push_back(median(whole[g][0]));
  }
  if (freefem) {
    std::printf("Ratios to FreeFEM's whole run, per round, median [min, max] (targets: -T1 at "
                "most 1, -T8 at most 0.333):\n");
    for (size_t g = 0; g < grids.size(); ++g) {
      std::vector<double> r1, r8;
      for (size_t i = 0; i < whole[g][0].size() && i < whole[g][1].size(); ++i) {
        r1.push_back(whole[g][1][i] / whole[g][0][i]);
        r8.push_back(whole[g][2][i] / whole[g][0][i]);
      }
      const bool met = median(r1) <= 1 && median(r8) <= 1.0 / 3;
      std::printf("  NGRID %4d: -T1 %s   -T8 %s   %s\n", grids[g], spread(r1).c_str(),
                  spread(r8).c_str(), r1.empty() ? "" : met ? "met" : "NOT met");
    }
  }
  for (int k = 0; k < 2; ++k) {
    std::printf("Phases of Kestrix -T%d, median s:\n  %-18s", kestrix_workers[k], "NGRID");
    for (int g : grids) std::printf(" %9d", g);
    std::printf("\n");
    for (int p = 0; p < kFxPhases; ++p) {
      std::printf("  %-18s", kFxPhaseNames[p]);
      for (size_t g = 0; g < grids.size(); ++g) {
        std::vector<double> v;
        for (const FixedRun& r : runs[g][k]) v.push_back(r.phase[p]);
        std::printf(" %9.3f", median(v));
      }
      std::printf("\n");
    }
    std::printf("  %-18s", "iterations/step");
    for (size_t g = 0; g < grids.size(); ++g) {
      std::string list;
      for (int it : runs[g][k].back().iterations)
        list += (list.empty() ? "" : "+") + std::to_string(it);
      std::printf(" %9s", list.c_str());
    }
    std::printf("\n");
  }
  const double e1 = log_log_slope(n_k, t1), e8 = log_log_slope(n_k, t8);
  const double ef = freefem ? log_log_slope(n_f, tf) : NAN;
  std::printf("Cost growth, whole run ~ N^e over %.0f to %.0f unknowns (goal e <= 1.15): -T1 "
              "%.2f, -T8 %.2f, FreeFEM %.2f\n",
              n_k.front(), n_k.back(), e1, e8, ef);
  state.SetIterationTime(1);
  state.counters["unknowns"] = n_k.back();
}

// The closing table is printed once the last benchmark has run.
struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

// The peers that are not installed are left out, and said so in the table.
std::vector<std::string>& missing_peers() {
  static std::vector<std::string> list;
  return list;
}

struct Registration {
  Registration() {
    // A peer's run takes seconds: once. Kestrix's take a fraction of one:
    // the best of three, for phases that compare across worker counts.
    auto whole_run = [](benchmark::internal::Benchmark* b, int runs = 1) {
      b->UseManualTime()->Iterations(runs)->Unit(benchmark::kSecond);
    };
    const bool freefem = have_freefem(), dolfinx = have_dolfinx();
    if (freefem)
      whole_run(benchmark::RegisterBenchmark("disk/FreeFEM_P2", BM_FreeFEMDisk));
    else
      missing_peers().push_back(quick() ? "the peers (KX_PEER_BENCH_QUICK)" : "FreeFem++");
    if (dolfinx)
      whole_run(benchmark::RegisterBenchmark("disk/DOLFINx_P2_AMG", BM_DolfinxDisk));
    else if (!quick())
      missing_peers().push_back("python3 with dolfinx");
    whole_run(benchmark::RegisterBenchmark("disk/Kestrix", BM_KestrixDisk)
                  ->ArgName("T")->Arg(1)->Arg(4)->Arg(8), 3);
    if (dolfinx) whole_run(benchmark::RegisterBenchmark("eigen/DOLFINx_SLEPc", BM_DolfinxEigen));
    whole_run(benchmark::RegisterBenchmark("eigen/Kestrix", BM_KestrixEigen)
                  ->ArgName("T")->Arg(1)->Arg(4)->Arg(8), 3);
    whole_run(benchmark::RegisterBenchmark("fixed_disk/rounds", BM_FixedDisk));
  }
} registration;

}  // namespace
