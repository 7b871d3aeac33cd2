// Heat on the unit square to t = 0.1 (bench/heat_square.pde) by the batch
// program, whole runs, beside the same problem run by the two peer systems
// of the peer folder when they are installed (the reference; their own
// inputs, backward Euler at dt = 1e-3 on a 200 x 200 P2 grid, or
// KX_HEAT_PEER_GRID). Each run is a fresh process in a fresh folder, so the
// figures are whole runs as a user sees them. Counters: the L2 error at
// t = 0.1, the accepted steps and the retries, the unknowns, and the
// milliseconds of the run's phases from its timing lines (assembly, linear
// solves, temporal error, spatial error measure, regridding; "other" is the
// rest of the wall time: start-up of the program, mesh, plots, exports; the
// peers give their assembly, factorisation and step loop);
// for Kestrix also the ratio of its wall time to the fastest peer run of
// the same program run. The peer folder is KX_PEERS, else the shared one
// beside the checkout's parent folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string peers_dir() {
  const char* text = std::getenv("KX_PEERS");
  return text && *text ? text : KX_DEFAULT_PEERS_DIR;
}

int peer_grid() {
  const char* text = std::getenv("KX_HEAT_PEER_GRID");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 200;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct RunFolder {
  fs::path path;
  RunFolder() {
    std::string pattern = (fs::temp_directory_path() / "kx_heat_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Runs argv (no shell) in folder with stdout and stderr into out.txt and
// err.txt there and the peers' one-thread settings in the environment; the
// wall seconds, or a negative value when the program could not run or
// exited non-zero.
double run_program(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0 &&
        std::strncmp(*e, "OPENBLAS_NUM_THREADS=", 21) != 0)
      env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = (folder / "out.txt").string(), err = (folder / "err.txt").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(o, 1);
    dup2(e, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The number after the last `key` in text (NaN when absent).
double last_value(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + key.size());
}

// The sum of the numbers after every `key` in text, and their count.
double sum_values(const std::string& text, const std::string& key, int* count = nullptr) {
  double sum = 0;
  int n = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    sum += std::atof(text.c_str() + at + key.size());
    ++n;
  }
  if (count) *count = n;
  return sum;
}

int count_of(const std::string& text, const std::string& key) {
  int n = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
  return n;
}

// The figures of a run; every benchmark reports all of them (the table
// formats need one set of columns), NaN where a system does not give one.
struct Figures {
  double l2 = std::nan(""), steps = std::nan(""), retries = std::nan(""), unknowns = std::nan("");
  double assembly_ms = std::nan(""), factor_ms = std::nan(""), solve_ms = std::nan(""),
         step_loop_ms = std::nan(""), time_error_ms = std::nan(""), measure_ms = std::nan(""),
         regrid_ms = std::nan(""), other_ms = std::nan(""), to_fastest_peer = std::nan("");
};

void report(benchmark::State& state, const Figures& f) {
  state.counters["L2err"] = f.l2;
  state.counters["steps"] = f.steps;
  state.counters["retries"] = f.retries;
  state.counters["unknowns"] = f.unknowns;
  state.counters["assembly_ms"] = f.assembly_ms;
  state.counters["factor_ms"] = f.factor_ms;
  state.counters["solve_ms"] = f.solve_ms;
  state.counters["step_loop_ms"] = f.step_loop_ms;
  state.counters["time_error_ms"] = f.time_error_ms;
  state.counters["measure_ms"] = f.measure_ms;
  state.counters["regrid_ms"] = f.regrid_ms;
  state.counters["other_ms"] = f.other_ms;
  state.counters["to_fastest_peer"] = f.to_fastest_peer;
}

double g_fastest_peer = 0;  // seconds, of this program run

void note_peer(double seconds) {
  if (seconds > 0 && (g_fastest_peer == 0 || seconds < g_fastest_peer)) g_fastest_peer = seconds;
}

void BM_HeatKestrix(benchmark::State& state) {
  const fs::path script = KX_HEAT_SCRIPT;
  Figures f;
  for (auto _ : state) {
    RunFolder folder;
    fs::copy_file(script, folder.path / script.filename());
    const double seconds =
        run_program({KX_KESTRIX8N, "-TM", script.filename().string()}, folder.path);
    if (seconds < 0) {
      state.SkipWithError("Kestrix8n failed on the heat script");
      return;
    }
    state.SetIterationTime(seconds);
    const fs::path output = folder.path / (script.stem().string() + "_output");
    const std::string log = read_text(output / (script.stem().string() + "_log.txt"));
    const std::string debug = read_text(output / (script.stem().string() + "_debug.txt"));
    const std::string result = read_text(output / "heat_result_1.txt");
    f.l2 = last_value(result, "L2=");
    f.steps = count_of(log, "| Step ");
    f.retries = count_of(log, "STEP FAILED");
    f.unknowns = last_value(log, "DOF=");
    f.assembly_ms = sum_values(debug, "Exit Build_Matrix ");
    f.solve_ms = sum_values(debug, "Timing: Step Solve ms=");
    f.time_error_ms = sum_values(debug, "Timing: Time Error ms=");
    f.measure_ms = sum_values(log, "Timing: Measure ms=");
    f.regrid_ms = sum_values(debug, "Timing: Split ms=") + sum_values(debug, "Timing: Refine ms=") +
                  sum_values(debug, "Timing: Merge ms=");
    f.other_ms =
        seconds * 1000 - f.assembly_ms - f.solve_ms - f.time_error_ms - f.measure_ms - f.regrid_ms;
    if (g_fastest_peer > 0) f.to_fastest_peer = seconds / g_fastest_peer;
  }
  report(state, f);
}

// The DOLFINx input of the peer folder (its RESULT line has its phases).
void BM_HeatPeerDolfinx(benchmark::State& state) {
  const fs::path input = fs::path(peers_dir()) / "heat_square_dolfinx.py";
  const char* python = "/usr/bin/python3";
  {
    // Its forms are compiled on a first run: untimed, on a small grid.
    RunFolder warm;
    run_program({python, input.string(), "8"}, warm.path);
  }
  std::string line;
  bool failed = false;
  for (auto _ : state) {
    RunFolder folder;
    const double seconds =
        run_program({python, input.string(), std::to_string(peer_grid())}, folder.path);
    state.SetIterationTime(seconds > 0 ? seconds : 0);
    if (seconds < 0) {
      failed = true;
      continue;
    }
    note_peer(seconds);
    line = read_text(folder.path / "out.txt");
  }
  if (failed) {
    // A row without figures rather than an error: the table formats need
    // the same columns in every row.
    report(state, Figures{});
    state.SetLabel("the peer failed (python3-dolfinx or petsc4py missing?)");
    return;
  }
  Figures f;
  f.l2 = last_value(line, "L2err ");
  f.steps = last_value(line, "steps ");
  f.retries = 0;
  f.unknowns = last_value(line, "dofs ");
  f.assembly_ms = 1000 * last_value(line, "assemble_s ");
  f.factor_ms = 1000 * last_value(line, "factor_s ");
  f.step_loop_ms = 1000 * last_value(line, "steps_s ");
  report(state, f);
}

// The FreeFEM input of the peer folder (whole run only).
void BM_HeatPeerFreefem(benchmark::State& state) {
  const fs::path input = fs::path(peers_dir()) / "heat_square.edp";
  const char* freefem = "/usr/bin/FreeFem++";
  std::string line;
  bool failed = false;
  for (auto _ : state) {
    RunFolder folder;
    const double seconds = run_program(
        {freefem, "-nw", "-v", "0", "-ne", input.string(), "-DNSEG=" + std::to_string(peer_grid())},
        folder.path);
    state.SetIterationTime(seconds > 0 ? seconds : 0);
    if (seconds < 0) {
      failed = true;
      continue;
    }
    note_peer(seconds);
    line = read_text(folder.path / "out.txt");
  }
  if (failed) {
    report(state, Figures{});
    state.SetLabel("the peer failed");
    return;
  }
  Figures f;
  f.l2 = last_value(line, "L2err ");
  f.steps = last_value(line, "steps ");
  f.retries = 0;
  f.unknowns = last_value(line, "dofs ");
  report(state, f);
}

// The peers first, so that the Kestrix run can state its ratio; a peer that
// is not installed is not registered.
const bool registered = [] {
  const fs::path peers = peers_dir();
  if (fs::exists(peers / "heat_square_dolfinx.py") && access("/usr/bin/python3", X_OK) == 0)
    benchmark::RegisterBenchmark("BM_HeatPeerDolfinx", BM_HeatPeerDolfinx)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  if (fs::exists(peers / "heat_square.edp") && access("/usr/bin/FreeFem++", X_OK) == 0)
    benchmark::RegisterBenchmark("BM_HeatPeerFreefem", BM_HeatPeerFreefem)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::RegisterBenchmark("BM_HeatKestrix", BM_HeatKestrix)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  return true;
}();

}  // namespace
