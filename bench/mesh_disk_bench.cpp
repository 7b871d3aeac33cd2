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
// The meshes whose rate is judged run in rounds (KX_MESH_BENCH_ROUNDS, 5 by
// default), and each round also runs the references when installed:
// FreeFEM meshing the same disk (its own mesh time, from the shared peer
// input, against the uniform disk at the same boundary spacing), a whole
// mesh-only run of the batch program (Kestrix8n -S on the unit disk at
// MESH_SPACING 0.004 with DEBUG(INIT = 3): mesh, initial-mesh file, initial
// values and restart file, as a user times it) and FreeFEM meshing and
// saving a disk of the same size. Medians and the spread of the rounds are
// printed. Gmsh's 2-D disk at the peer spacing runs once; its angles and
// radius ratios are measured here the same way.
// KX_MESH_BENCH_QUICK=1 keeps to the small sizes, one round (unless
// KX_MESH_BENCH_ROUNDS says), a coarse whole run, and leaves the peers out.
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
#include "bench/bench_engine.h"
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
  std::vector<double> runs;  // seconds of each round; seconds is their median
  std::vector<double> stages;  // the same of stage
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rounds' median into seconds.
void settle(Figure& f) {
  if (!f.runs.empty()) f.seconds = median(f.runs);
  if (!f.stages.empty()) f.stage = median(f.stages);
}

int rounds() {
  const char* r = std::getenv("KX_MESH_BENCH_ROUNDS");
  const int n = r ? std::atoi(r) : 0;
  return n >= 1 ? n : quick() ? 1 : 5;
}

std::vector<Figure>& figures() {
  static std::vector<Figure> list;
  return list;
}
std::vector<std::string>& notes() {
  static std::vector<std::string> list;
  return list;
}

// ---- the engine, set up once as the batch program does ----

fs::path scratch() { return bench_scratch("kx_mesh_bench"); }

void engine_set_up() { bench_engine_set_up(); }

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
    // time leaves out: it is written twice more, timed, and the faster taken
    // off (one write held up by the disk gave a meshing time below zero);
    // a stage no longer than that write counts whole.
    double write = 0;
    for (int k = 0; k < 2; ++k) {
      const Clock::time_point dump = Clock::now();
      problem.mesh_dump();
      const double w = std::chrono::duration<double>(Clock::now() - dump).count();
      write = k == 0 ? w : std::min(write, w);
    }
    fig.seconds = fig.stage > write ? fig.stage - write : fig.stage;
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

const char* const kShapes[4] = {"disk", "L-shape", "uniform disk", "disk, no relax"};

// Shape 0 the graded disk, 1 the graded L-shape, 2 the uniform disk, 3 the
// graded disk without relaxation; n: 1000 / boundary spacing, for the
// uniform disk the number of segments of its circle.
Figure shape_figure(int shape, int64_t n) {
  Figure fig;
  fig.shape = kShapes[shape];
  fig.spacing = shape == 2 ? 2 * M_PI / static_cast<double>(n) : 1e3 / static_cast<double>(n);
  return fig;
}

// One grid stage of the figure's shape and spacing into run.
bool grid_shape(const Figure& fig, Figure& run, std::string& error) {
  const double h = fig.spacing;
  const std::string text = fig.shape == kShapes[0]   ? disk_script(h)
                           : fig.shape == kShapes[1] ? lshape_script(h)
                           : fig.shape == kShapes[2] ? uniform_disk_script(h)
                                                     : disk_script(h, false);
  run = fig;
  run.runs.clear();
  return grid_script(fig.shape == kShapes[1] ? "lshape" : "disk", text, run, error);
}

// A round's run into the figure: its seconds, and the mesh of the first.
void add_run(Figure& fig, const Figure& run) {
  fig.runs.push_back(run.seconds);
  if (run.stage > 0) fig.stages.push_back(run.stage);
  if (fig.q.cells == 0) fig.q = run.q;
}

// The sizes of the growth table, one run each: state.range(0) the shape,
// range(1) its n (shape_figure).
void BM_GridStage(benchmark::State& state) {
  Figure fig = shape_figure(static_cast<int>(state.range(0)), state.range(1));
  for (auto _ : state) {
    std::string error;
    Figure run;
    if (!grid_shape(fig, run, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    add_run(fig, run);
  }
  settle(fig);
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

// Runs the program in the scratch folder (and with the scratch folder as
// HOME when home is set: the batch program keeps its own files there), its
// output into out; the exit status, or -1.
int run_peer(const std::vector<std::string>& args, const fs::path& out, bool home = false) {
  ChildOptions options;
  if (home) options.home = scratch();
  return run_child(args, scratch(), out, options);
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

// FreeFEM's own mesh time for the disk of kPeerSegments boundary segments,
// into run (its cells, not its angles).
bool freefem_disk(Figure& run, std::string& error) {
  run = Figure();
  const fs::path out = scratch() / "freefem.txt";
  const int rc =
      run_peer({"FreeFem++", "-nw", "-v", "0", "-ne", (peer_folder() / "poisson_disk.edp").string(),
                "-DNSEG=" + std::to_string(kPeerSegments)},
               out);
  const std::string text = read_text(out);
  run.seconds = value_after(text, "mesh_s ");
  run.q.cells = static_cast<int64_t>(value_after(text, "triangles "));
  if (rc != 0 || !(run.seconds > 0) || run.q.cells <= 0) {
    error = "FreeFem++ gave no mesh time: " + text.substr(0, 200);
    return false;
  }
  return true;
}

// ---- whole mesh-only runs ----

// The user's mesh-only run: the disk at one spacing everywhere, the
// initial values listed and the run ended after them (no solve), which
// leaves the initial-mesh and the restart file.
constexpr double kRunSpacing = 0.004;
double run_spacing() { return quick() ? 0.05 : kRunSpacing; }

std::string mesh_only_script(double h) {
  char text[300];
  std::snprintf(text, sizeof text,
                "  REGION 'disk' MESH_SPACING = %.9g\n    START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) "
                "ANGLE = 360\nEND\n",
                h);
  return std::string("TITLE 'mesh only'\nSELECT\n  DEBUG(INIT = 3)\n") + kHeader + text;
}

// The same for FreeFEM: the disk with as many boundary segments as the
// spacing gives, saved.
const char kFreeFEMSave[] =
    "int n = NSEG;\n"
    "border C(t=0, 2*pi){ x=cos(t); y=sin(t); }\n"
    "mesh Th = buildmesh(C(n));\n"
    "savemesh(Th, \"freefem_disk.msh\");\n"
    "cout << \"triangles \" << Th.nt << endl;\n";

// Kestrix8n -S on the mesh-only script, timed as a whole process; the
// triangles from its initial-mesh file, which must be there with the
// restart file.
bool kestrix_mesh_run(Figure& run, std::string& error) {
  run = Figure();
  const fs::path folder = scratch();
  std::ofstream(folder / "mesh_only.pde", std::ios::binary) << mesh_only_script(run_spacing());
  std::error_code ignored;
  fs::remove_all(folder / "mesh_only_output", ignored);
  const Clock::time_point start = Clock::now();
  const int rc = run_peer({KX_BATCH_PROGRAM, "-S", "mesh_only.pde"}, folder / "kestrix.txt", true);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const fs::path out = folder / "mesh_only_output";
  const std::string mesh = read_text(out / "mesh_only_initialmesh.xfr");
  const size_t at = mesh.find(" CELLS {");
  const size_t line = at == std::string::npos ? at : mesh.rfind('\n', at);
  run.q.cells = line == std::string::npos ? 0 : std::atoll(mesh.c_str() + line + 1);
  if (rc != 0 || run.q.cells <= 0 || !fs::exists(out / "mesh_only_restart.xfr")) {
    error = "Kestrix8n gave no mesh-only run: exit " + std::to_string(rc) + ": " +
            read_text(folder / "kestrix.txt").substr(0, 300);
    return false;
  }
  return true;
}

bool freefem_mesh_run(Figure& run, std::string& error) {
  run = Figure();
  const fs::path folder = scratch();
  std::ofstream(folder / "mesh_save.edp", std::ios::binary) << kFreeFEMSave;
  const int segments = static_cast<int>(std::lround(2 * M_PI / run_spacing()));
  const Clock::time_point start = Clock::now();
  const int rc = run_peer({"FreeFem++", "-nw", "-v", "0", "-ne", (folder / "mesh_save.edp").string(),
                           "-DNSEG=" + std::to_string(segments)},
                          folder / "freefem_save.txt");
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string text = read_text(folder / "freefem_save.txt");
  run.q.cells = static_cast<int64_t>(value_after(text, "triangles "));
  if (rc != 0 || run.q.cells <= 0) {
    error = "FreeFem++ gave no saved mesh: " + text.substr(0, 200);
    return false;
  }
  return true;
}

// ---- the rounds ----

// The judged meshes, then FreeFEM's disk, the whole mesh-only run and
// FreeFEM's mesh-and-save, in that order each round, so that every figure
// meets the same load.
bool with_peers();
std::vector<std::pair<int, int64_t>>& judged() {
  static std::vector<std::pair<int, int64_t>> list;
  return list;
}

void BM_Rounds(benchmark::State& state) {
  std::vector<Figure> figs;
  for (const auto& j : judged()) figs.push_back(shape_figure(j.first, j.second));
  Figure freefem, whole, freefem_save;
  freefem.shape = "FreeFEM disk";
  freefem.spacing = peer_spacing();
  freefem.angles = false;
  whole.shape = "Kestrix8n -S";
  whole.spacing = run_spacing();
  whole.angles = false;
  freefem_save = whole;
  freefem_save.shape = "FreeFEM save";
  const bool peers = with_peers();
  for (auto _ : state) {
    double total = 0;
    for (int r = 0; r < rounds(); ++r) {
      std::string error;
      Figure run;
      for (Figure& f : figs) {
        if (!grid_shape(f, run, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
        add_run(f, run);
        total += run.seconds;
      }
      if (peers) {
        if (!freefem_disk(run, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
        add_run(freefem, run);
      }
      if (!kestrix_mesh_run(run, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      add_run(whole, run);
      if (peers) {
        if (!freefem_mesh_run(run, error)) {
          state.SkipWithError(error.c_str());
          return;
        }
        add_run(freefem_save, run);
      }
    }
    state.SetIterationTime(total);
  }
  for (Figure& f : figs) {
    settle(f);
    figures().push_back(f);
  }
  for (Figure* f : {&freefem, &whole, &freefem_save})
    if (!f->runs.empty()) {
      settle(*f);
      figures().push_back(*f);
    }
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
  figures().push_back(fig);
}

// ---- the closing table ----

constexpr double kRateGoal = 200000;

void print_table() {
  for (const std::string& n : notes()) std::printf("Not run: %s.\n", n.c_str());
  const std::vector<Figure>& f = figures();
  if (f.empty()) return;
  std::printf(
      "\nmesh: seconds of meshing (Kestrix: the grid stage less its mesh file; stage: the whole "
      "stage); angles: the smallest, and the mean of each cell's smallest\n"
      "(whole runs: the whole process); seconds and triangles/s the median of the rounds, with "
      "the rounds' slowest and fastest rate\n"
      "%-15s %10s %9s %6s %8s %8s %11s %17s %7s %7s %7s   radius ratio: %% of cells in [0,.5) "
      "[.5,.7) [.7,.8) [.8,.9) [.9,.95) [.95,1]\n",
      "mesh", "spacing", "triangles", "rounds", "mesh s", "stage s", "triangles/s", "spread", "min",
      "mean", "rr mean");
  for (const Figure& g : f) {
    std::printf("%-15s %10.4g %9lld %6zu %8.3f ", g.shape.c_str(), g.spacing,
                static_cast<long long>(g.q.cells), g.runs.size(), g.seconds);
    if (g.stage > 0)
      std::printf("%8.3f", g.stage);
    else
      std::printf("%8s", "-");
    const double cells = static_cast<double>(g.q.cells);
    std::printf(" %11.0f", cells / g.seconds);
    if (g.runs.size() > 1) {
      const auto [lo, hi] = std::minmax_element(g.runs.begin(), g.runs.end());
      std::printf(" %8.0f-%-8.0f", cells / *hi, cells / *lo);
    } else {
      std::printf(" %17s", "-");
    }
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
                  shape, log_log_slope(n, t), n.front(), n.back(), log_log_slope(n, nlogn));
  }
  auto find = [&](const char* shape) -> const Figure* {
    for (const Figure& g : f)
      if (g.shape == shape) return &g;
    return nullptr;
  };
  double least = 180;
  // Of the meshes a run makes: the peer's and the unrelaxed one are left out.
  for (const Figure& g : f)
    if (g.angles && g.q.cells > 0 && g.shape.find("Gmsh") == std::string::npos &&
        g.shape != kShapes[3])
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
  // Every judged mesh against the rate asked of it, on its median.
  std::string short_of;
  int judged_meshes = 0;
  for (const Figure& g : f)
    if (g.angles && g.runs.size() > 1 && g.shape.find("Gmsh") == std::string::npos) {
      ++judged_meshes;
      const double rate = static_cast<double>(g.q.cells) / g.seconds;
      if (rate < kRateGoal)
        short_of += " " + g.shape + " of " + std::to_string(g.q.cells) + " (" +
                    std::to_string(static_cast<long>(rate)) + "/s)";
    }
  if (judged_meshes > 0)
    std::printf("meshing rate of the %d judged meshes (medians) at least %.0f triangles/s: %s%s\n",
                judged_meshes, kRateGoal, short_of.empty() ? "met" : "NOT met:", short_of.c_str());
  const Figure* whole = find("Kestrix8n -S");
  const Figure* saved = find("FreeFEM save");
  if (whole && saved) {
    const double ours_rate = static_cast<double>(whole->q.cells) / whole->seconds;
    const double their_rate = static_cast<double>(saved->q.cells) / saved->seconds;
    const double r = ours_rate / their_rate;
    std::printf(
        "mesh-only run as a whole process (spacing %.4g): Kestrix8n -S %lld triangles in %.2f s, "
        "%.0f triangles/s / FreeFEM mesh and save %lld triangles in %.2f s, %.0f triangles/s = "
        "%.2f (target at least 1.5): %s\n",
        whole->spacing, static_cast<long long>(whole->q.cells), whole->seconds, ours_rate,
        static_cast<long long>(saved->q.cells), saved->seconds, their_rate, r,
        r >= 1.5 ? "met" : "NOT met");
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

bool with_peers() { return !quick() && !peer_folder().empty() && on_path("FreeFem++"); }

struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

struct Registration {
  Registration() {
    auto one = [](benchmark::internal::Benchmark* b) {
      b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    // 1000 / spacing: the graded disk of 0.0062 has about 10^4 triangles,
    // and the count grows as 1 / spacing. The first sizes of each shape,
    // and the uniform disk at the peer's spacing, are judged and run in
    // rounds with the peers; the larger ones of the growth table run once.
    const std::vector<int64_t> disk =
        quick() ? std::vector<int64_t>{161290, 322580}
                : std::vector<int64_t>{161290, 645161, 2580645, 13333333};
    const std::vector<int64_t> lshape = quick() ? std::vector<int64_t>{100000}
                                                : std::vector<int64_t>{100000, 400000, 1600000,
                                                                       6400000};
    const size_t judged_sizes = quick() ? 1 : 2;
    for (size_t k = 0; k < judged_sizes; ++k) {
      judged().push_back({0, disk[k]});
      if (k < lshape.size()) judged().push_back({1, lshape[k]});
    }
    judged().push_back({2, quick() ? 100 : kPeerSegments});
    one(benchmark::RegisterBenchmark("rounds", BM_Rounds));
    for (size_t k = judged_sizes; k < disk.size(); ++k)
      one(benchmark::RegisterBenchmark("grid/disk", BM_GridStage)->Args({0, disk[k]}));
    for (size_t k = judged_sizes; k < lshape.size(); ++k)
      one(benchmark::RegisterBenchmark("grid/L-shape", BM_GridStage)->Args({1, lshape[k]}));
    // The largest disk once more without the passes after the front.
    one(benchmark::RegisterBenchmark("grid/disk_no_relax", BM_GridStage)->Args({3, disk.back()}));
    if (quick()) {
      notes().push_back("the peers (KX_MESH_BENCH_QUICK)");
      return;
    }
    if (!with_peers()) notes().push_back("FreeFEM (FreeFem++ or the peer inputs not found)");
    if (!peer_folder().empty() && on_path("gmsh"))
      one(benchmark::RegisterBenchmark("peer/Gmsh_disk", BM_GmshDisk));
    else
      notes().push_back("Gmsh (gmsh or the peer inputs not found)");
  }
} registration;

}  // namespace
