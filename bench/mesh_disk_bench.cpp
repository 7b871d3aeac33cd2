// 2-D meshes of the unit disk and an L-shape by the grid stage of a run:
// each script is written out, parsed and gridded in this process as the
// batch program does it (the stand-in sheet of a flat domain, the boundary
// gridding, the graded border-distance spacing, the front, relaxation and
// the side lists), sizes up to about a million triangles. Each mesh gives
// triangles per second of meshing (the grid stage less the initial mesh
// file it writes at its end) and of the whole stage, its smallest angle,
// the mean smallest angle of its cells and its radius-ratio distribution;
// the closing table fits the growth exponent of the time over the sizes.
//
// The references, in the same run when installed: FreeFEM meshing the same
// disk (its own mesh time, from the shared peer input, against the uniform
// disk at the same boundary spacing) and Gmsh's 2-D disk at that spacing,
// whose angles and radius ratios are measured here the same way. The
// uniform disk and FreeFEM's are each the fastest of three runs.
// KX_MESH_BENCH_QUICK=1 keeps to the small sizes and leaves the peers out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "batch/batch_services.h"
#include "startup/engine_startup.h"
#include "batch/kestrix.h"
#include "bench/bench_main.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool quick() {
  const char* q = std::getenv("KX_MESH_BENCH_QUICK");
  return q && *q && *q != '0';
}

// ---- mesh quality ----

// Smallest angles and radius ratios (2 r_in / r_out, 1 for an equilateral
// triangle) of a set of triangles.
struct Quality {
  static constexpr int kBins = 6;
  static constexpr double kEdges[kBins] = {0.0, 0.5, 0.7, 0.8, 0.9, 0.95};
  int64_t cells = 0;
  double least = 180, mean = 0;
  double rr_least = 1, rr_mean = 0;
  int64_t rr_bins[kBins] = {};
  void add(double ax, double ay, double bx, double by, double cx, double cy) {
    const double a = std::hypot(bx - cx, by - cy), b = std::hypot(cx - ax, cy - ay),
                 c = std::hypot(ax - bx, ay - by);
    const double area2 = std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
    auto angle = [](double ux, double uy, double wx, double wy) {
      return std::atan2(std::fabs(ux * wy - uy * wx), ux * wx + uy * wy) * 180 / M_PI;
    };
    const double small = std::min({angle(bx - ax, by - ay, cx - ax, cy - ay),
                                   angle(ax - bx, ay - by, cx - bx, cy - by),
                                   angle(ax - cx, ay - cy, bx - cx, by - cy)});
    // r_in = A / s, r_out = abc / 4A: 2 r_in / r_out = 8 A^2 / (s abc).
    const double s = (a + b + c) / 2;
    const double rr = a * b * c > 0 ? 2 * area2 * area2 / (s * a * b * c) : 0;
    ++cells;
    least = std::min(least, small);
    mean += small;
    rr_least = std::min(rr_least, rr);
    rr_mean += rr;
    int bin = kBins - 1;
    while (bin > 0 && rr < kEdges[bin]) --bin;
    ++rr_bins[bin];
  }
  void finish() {
    if (cells == 0) return;
    mean /= static_cast<double>(cells);
    rr_mean /= static_cast<double>(cells);
  }
};

Quality quality_of(const CoreMesh& m) {
  Quality q;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &d = m.pos[m.nodix(c, 3)];
    q.add(a.x, a.y, b.x, b.y, d.x, d.y);
  }
  q.finish();
  return q;
}

// ---- the figures of the run, printed at the end ----

struct Figure {
  std::string shape;  // "disk", "L-shape", "uniform disk", a peer's name
  double spacing = 0;
  double seconds = 0;  // of meshing: for Kestrix the grid stage less its mesh file
  double stage = 0;    // Kestrix's whole grid stage
  Quality q;
  bool angles = true;  // whether q holds the mesh's cells
};

std::vector<Figure>& figures() {
  static std::vector<Figure> list;
  return list;
}
std::vector<std::string>& notes() {
  static std::vector<std::string> list;
  return list;
}

// ---- the engine, set up once as the batch program does ----

fs::path scratch() {
  static fs::path folder;
  if (folder.empty()) {
    std::string base = (fs::temp_directory_path() / "kx_mesh_bench_XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) return {};
    folder = base;
    bench_at_end([] {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    });
  }
  return folder;
}

void engine_set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  engine_allocator_setup();
  set_log_file(nullptr, false);
  set_debug_file(nullptr);
  static BatchServices services;
  set_window_services(&services);
  global_data().silent = 1;
  register_all_engine_parts();
  // The defaults, not the user's file.
  static Config preferences;
  global_data().preferences = &preferences;
}

const char* kHeader =
    "COORDINATES CARTESIAN2\nVARIABLES u\nEQUATIONS u: div(grad(u)) + 1 = 0\nBOUNDARIES\n";

// The boundary spacing h on the arc, the interior graded from it; relax
// false leaves out the relaxation and side scans after the front.
std::string disk_script(double h, bool relax = true) {
  char text[300];
  std::snprintf(text, sizeof text,
                "  REGION 'disk'\n    START(1,0) MESH_SPACING = %.9g VALUE(u) = 0 ARC(CENTER = 0,0) "
                "ANGLE = 360\nEND\n",
                h);
  return std::string("TITLE 'disk'\n") + (relax ? "" : "SELECT\n  RELAX2 OFF\n") + kHeader + text;
}
std::string lshape_script(double h) {
  char text[300];
  std::snprintf(text, sizeof text,
                "  REGION 'L'\n    START(0,0) MESH_SPACING = %.9g VALUE(u) = 0\n"
                "    LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) TO (0,2) TO CLOSE\nEND\n",
                h);
  return std::string("TITLE 'L-shape'\n") + kHeader + text;
}
// The region's spacing h everywhere: the disk a mesher gets from h on its
// circle alone.
std::string uniform_disk_script(double h) {
  char text[300];
  std::snprintf(text, sizeof text,
                "  REGION 'disk' MESH_SPACING = %.9g\n    START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) "
                "ANGLE = 360\nEND\n",
                h);
  return std::string("TITLE 'uniform disk'\n") + kHeader + text;
}

// Parses the script and runs the grid stage: its seconds and the mesh's
// quality, or the message it stopped with.
bool grid_script(const std::string& name, const std::string& text, Figure& fig,
                 std::string& error) {
  engine_set_up();
  const fs::path folder = scratch();
  if (folder.empty()) {
    error = "no scratch folder";
    return false;
  }
  std::ofstream(folder / (name + global_data().script_ext.c_str()), std::ios::binary) << text;
  const std::string dir = folder.string() + "/";
  PDEData problem(nullptr, nullptr, name.c_str(), dir.c_str(), 0, 0);
  BoundWorkspace bound(problem.handle);
  try {
    if (problem.do_parse() != PDEParsed) {
      error = "the script did not parse";
      return false;
    }
    const Clock::time_point start = Clock::now();
    problem.do_gridgen();
    fig.stage = std::chrono::duration<double>(Clock::now() - start).count();
    // The stage ends by writing the initial mesh file, which a mesher's own
    // time leaves out: it is written once more, timed, and taken off.
    const Clock::time_point dump = Clock::now();
    problem.mesh_dump();
    fig.seconds = fig.stage - std::chrono::duration<double>(Clock::now() - dump).count();
  } catch (const RTException& e) {
    error = e.message() ? e.message() : "the grid stage stopped";
    return false;
  }
  if (!problem.mesh) {
    error = "no mesh";
    return false;
  }
  fig.q = quality_of(*problem.mesh);
  return true;
}

// state.range(0): 0 the graded disk, 1 the graded L-shape, 2 the uniform
// disk, 3 the graded disk without relaxation; range(1): 1000 / boundary spacing, for the uniform disk the
// number of segments of its circle.
void BM_GridStage(benchmark::State& state) {
  static const char* const kShapes[4] = {"disk", "L-shape", "uniform disk", "disk, no relax"};
  const int shape = static_cast<int>(state.range(0));
  const double h = shape == 2 ? 2 * M_PI / static_cast<double>(state.range(1))
                              : 1e3 / static_cast<double>(state.range(1));
  Figure fig;
  fig.shape = kShapes[shape];
  fig.spacing = h;
  for (auto _ : state) {
    const std::string text =
        shape == 0   ? disk_script(h)
        : shape == 1 ? lshape_script(h)
        : shape == 2 ? uniform_disk_script(h)
                     : disk_script(h, false);
    std::string error;
    Figure run = fig;
    if (!grid_script(shape == 1 ? "lshape" : "disk", text, run, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    // Repeated runs keep the fastest.
    if (fig.q.cells == 0 || run.seconds < fig.seconds) fig = run;
  }
  state.counters["triangles"] = static_cast<double>(fig.q.cells);
  state.counters["triangles/s"] = static_cast<double>(fig.q.cells) / fig.seconds;
  state.counters["stage_triangles/s"] = static_cast<double>(fig.q.cells) / fig.stage;
  state.counters["min_angle"] = fig.q.least;
  state.counters["mean_min_angle"] = fig.q.mean;
  state.counters["mean_radius_ratio"] = fig.q.rr_mean;
  state.SetLabel(fig.shape);
  figures().push_back(fig);
}

// ---- the peers ----

fs::path peer_folder() {
  const fs::path project = KX_PROJECT_DIR;
  for (const fs::path& p :
       {project / ".." / "shared" / "peers", project / ".." / ".." / "shared" / "peers"})
    if (fs::exists(p / "poisson_disk.edp")) return fs::canonical(p);
  return {};
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs the program (looked up on PATH) in the scratch folder with one BLAS
// thread, its output into out; the exit status, or -1.
int run_peer(const std::vector<std::string>& args, const fs::path& out) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(scratch().c_str()) != 0) _exit(120);
    setenv("OMP_NUM_THREADS", "1", 1);
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0) _exit(121);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after key in text, NaN without one.
double value_after(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + std::strlen(key), nullptr);
}

constexpr int kPeerSegments = 1000;
double peer_spacing() { return 2 * M_PI / kPeerSegments; }

// FreeFEM's own mesh time for the disk of kPeerSegments boundary segments.
void BM_FreeFEMDisk(benchmark::State& state) {
  const fs::path out = scratch() / "freefem.txt";
  Figure fig;
  fig.shape = "FreeFEM disk";
  fig.spacing = peer_spacing();
  fig.angles = false;
  for (auto _ : state) {
    const int rc = run_peer({"FreeFem++", "-nw", "-v", "0", "-ne",
                             (peer_folder() / "poisson_disk.edp").string(),
                             "-DNSEG=" + std::to_string(kPeerSegments)},
                            out);
    const std::string text = read_text(out);
    const double seconds = value_after(text, "mesh_s ");
    const auto cells = static_cast<int64_t>(value_after(text, "triangles "));
    if (rc != 0 || !(seconds > 0) || cells <= 0) {
      state.SkipWithError(("FreeFem++ gave no mesh time: " + text.substr(0, 200)).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    if (fig.q.cells == 0 || seconds < fig.seconds) {
      fig.seconds = seconds;
      fig.q.cells = cells;
    }
  }
  state.counters["triangles"] = static_cast<double>(fig.q.cells);
  state.counters["triangles/s"] = static_cast<double>(fig.q.cells) / fig.seconds;
  figures().push_back(fig);
}

// Gmsh's 2-D disk at the same spacing; the mesh is read back from its
// version-2 file and measured here. The time is Gmsh's whole run with the
// file written.
bool read_msh2(const fs::path& path, Quality& q) {
  std::ifstream in(path);
  std::string line;
  std::vector<double> x, y;
  std::map<long, size_t> index;
  while (std::getline(in, line)) {
    if (line == "$Nodes") {
      long n = 0;
      in >> n;
      x.reserve(n);
      y.reserve(n);
      for (long k = 0; k < n; ++k) {
        long id;
        double px, py, pz;
        in >> id >> px >> py >> pz;
        index[id] = x.size();
        x.push_back(px);
        y.push_back(py);
      }
    } else if (line == "$Elements") {
      long n = 0;
      in >> n;
      std::getline(in, line);
      for (long k = 0; k < n && std::getline(in, line); ++k) {
        std::istringstream row(line);
        long id, type, tags;
        row >> id >> type >> tags;
        for (long t = 0; t < tags; ++t) row >> id;
        if (type != 2) continue;
        long a, b, c;
        row >> a >> b >> c;
        const size_t i = index[a], j = index[b], l = index[c];
        q.add(x[i], y[i], x[j], y[j], x[l], y[l]);
      }
    }
  }
  q.finish();
  return q.cells > 0;
}

void BM_GmshDisk(benchmark::State& state) {
  const fs::path out = scratch() / "gmsh.txt", msh = scratch() / "disk.msh";
  Figure fig;
  fig.shape = "Gmsh disk";
  fig.spacing = peer_spacing();
  for (auto _ : state) {
    char clmax[32];
    std::snprintf(clmax, sizeof clmax, "%.9g", fig.spacing);
    const Clock::time_point start = Clock::now();
    const int rc = run_peer({"gmsh", (peer_folder() / "disk.geo").string(), "-2", "-clmax", clmax,
                             "-format", "msh2", "-o", msh.string()},
                            out);
    fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0 || !read_msh2(msh, fig.q)) {
      state.SkipWithError("gmsh gave no mesh");
      return;
    }
    const double wall = value_after(read_text(out), "Done meshing 2D (Wall ");
    if (wall > 0) fig.seconds = wall;
    state.SetIterationTime(fig.seconds);
  }
  state.counters["triangles"] = static_cast<double>(fig.q.cells);
  state.counters["min_angle"] = fig.q.least;
  state.counters["mean_min_angle"] = fig.q.mean;
  figures().push_back(fig);
}

// ---- the closing table ----

// Least-squares slope of log y over log x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double a = std::log(x[i]), b = std::log(y[i]);
    sx += a;
    sy += b;
    sxx += a * a;
    sxy += a * b;
  }
  const double d = n * sxx - sx * sx;
  return n >= 2 && d > 0 ? (n * sxy - sx * sy) / d : NAN;
}

void print_table() {
  for (const std::string& n : notes()) std::printf("Not run: %s.\n", n.c_str());
  const std::vector<Figure>& f = figures();
  if (f.empty()) return;
  std::printf(
      "\nmesh: seconds of meshing (Kestrix: the grid stage less its mesh file; stage: the whole "
      "stage); angles: the smallest, and the mean of each cell's smallest\n"
      "%-15s %10s %9s %8s %8s %11s %7s %7s %7s   radius ratio: %% of cells in [0,.5) [.5,.7) "
      "[.7,.8) [.8,.9) [.9,.95) [.95,1]\n",
      "mesh", "spacing", "triangles", "mesh s", "stage s", "triangles/s", "min", "mean", "rr mean");
  for (const Figure& g : f) {
    std::printf("%-15s %10.4g %9lld %8.3f ", g.shape.c_str(), g.spacing,
                static_cast<long long>(g.q.cells), g.seconds);
    if (g.stage > 0)
      std::printf("%8.3f", g.stage);
    else
      std::printf("%8s", "-");
    std::printf(" %11.0f", static_cast<double>(g.q.cells) / g.seconds);
    if (g.angles && g.q.cells > 0) {
      std::printf(" %7.2f %7.2f %7.3f  ", g.q.least, g.q.mean, g.q.rr_mean);
      for (int b = 0; b < Quality::kBins; ++b)
        std::printf(" %7.2f", 100.0 * static_cast<double>(g.q.rr_bins[b]) /
                                  static_cast<double>(g.q.cells));
    }
    std::printf("\n");
  }
  // Growth of the time with the size, beside what N log N gives over the
  // same sizes.
  for (const char* shape : {"disk", "L-shape"}) {
    std::vector<double> n, t, nlogn;
    for (const Figure& g : f)
      if (g.shape == shape && g.q.cells > 0 && g.seconds > 0) {
        n.push_back(static_cast<double>(g.q.cells));
        t.push_back(g.seconds);
        nlogn.push_back(n.back() * std::log(n.back()));
      }
    if (n.size() >= 2)
      std::printf("%s: time grows as N^%.3f over %.0f..%.0f triangles (N log N there: N^%.3f)\n",
                  shape, slope(n, t), n.front(), n.back(), slope(n, nlogn));
  }
  auto find = [&](const char* shape) -> const Figure* {
    for (const Figure& g : f)
      if (g.shape == shape) return &g;
    return nullptr;
  };
  double least = 180;
  for (const Figure& g : f)
    if (g.angles && g.q.cells > 0 && g.shape.find("Gmsh") == std::string::npos)
      least = std::min(least, g.q.least);
  std::printf("smallest angle of Kestrix's meshes: %.2f degrees (target at least 25): %s\n", least,
              least >= 25 ? "met" : "NOT met");
  const Figure* ours = find("uniform disk");
  const Figure* freefem = find("FreeFEM disk");
  if (ours && freefem) {
    const double r = (static_cast<double>(ours->q.cells) / ours->seconds) /
                     (static_cast<double>(freefem->q.cells) / freefem->seconds);
    std::printf(
        "same disk (spacing %.4g): Kestrix %.0f triangles/s / FreeFEM %.0f triangles/s = %.2f "
        "(target at least 1.5): %s\n",
        ours->spacing, static_cast<double>(ours->q.cells) / ours->seconds,
        static_cast<double>(freefem->q.cells) / freefem->seconds, r, r >= 1.5 ? "met" : "NOT met");
  }
  const Figure* gmsh = find("Gmsh disk");
  if (ours && gmsh) {
    const bool no_worse = ours->q.least >= gmsh->q.least && ours->q.mean >= gmsh->q.mean;
    std::printf(
        "same disk: Kestrix min/mean smallest angle %.2f/%.2f, Gmsh %.2f/%.2f; radius ratio mean "
        "%.3f, Gmsh %.3f: %s\n",
        ours->q.least, ours->q.mean, gmsh->q.least, gmsh->q.mean, ours->q.rr_mean,
        gmsh->q.rr_mean, no_worse ? "no worse" : "WORSE");
  }
}

struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

struct Registration {
  Registration() {
    auto one = [](benchmark::internal::Benchmark* b) {
      b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    // 1000 / spacing: the graded disk of 0.0062 has about 10^4 triangles,
    // and the count grows as 1 / spacing.
    const std::vector<int64_t> disk =
        quick() ? std::vector<int64_t>{161290, 322580}
                : std::vector<int64_t>{161290, 645161, 2580645, 13333333};
    const std::vector<int64_t> lshape = quick() ? std::vector<int64_t>{100000}
                                                : std::vector<int64_t>{100000, 400000, 1600000,
                                                                       6400000};
    // The meshes whose rate is judged, and FreeFEM's, each the fastest of
    // three runs: a single run swings by half with the machine's load.
    auto three = [](benchmark::internal::Benchmark* b) {
      b->UseManualTime()->Iterations(quick() ? 1 : 3)->Unit(benchmark::kMillisecond);
    };
    three(benchmark::RegisterBenchmark("grid/disk", BM_GridStage)->ArgsProduct({{0}, disk}));
    three(benchmark::RegisterBenchmark("grid/L-shape", BM_GridStage)->ArgsProduct({{1}, lshape}));
    // The largest disk once more without the passes after the front.
    one(benchmark::RegisterBenchmark("grid/disk_no_relax", BM_GridStage)->Args({3, disk.back()}));
    three(benchmark::RegisterBenchmark("grid/uniform_disk", BM_GridStage)
              ->Args({2, quick() ? 100 : kPeerSegments}));
    if (quick()) {
      notes().push_back("the peers (KX_MESH_BENCH_QUICK)");
      return;
    }
    const bool peers = !peer_folder().empty();
    if (peers && on_path("FreeFem++"))
      three(benchmark::RegisterBenchmark("peer/FreeFEM_disk", BM_FreeFEMDisk));
    else
      notes().push_back("FreeFEM (FreeFem++ or the peer inputs not found)");
    if (peers && on_path("gmsh"))
      one(benchmark::RegisterBenchmark("peer/Gmsh_disk", BM_GmshDisk));
    else
      notes().push_back("Gmsh (gmsh or the peer inputs not found)");
  }
} registration;

}  // namespace
