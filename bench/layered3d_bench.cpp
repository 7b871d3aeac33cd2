// The unit cube as a layered extrusion (one layer from z = 0 to z = 1 over
// the unit square) meshed by the grid stage of a run, parsed and gridded
// in this process as the batch program does it, NGRID swept up to about
// 300,000 tetrahedra. Each mesh gives tetrahedra per second of meshing
// (the grid stage less the initial-mesh file it writes), its smallest and
// largest dihedral angle, its radius-ratio distribution (3 r_in / r_out, 1
// for the regular tetrahedron) and its slivers (smallest dihedral below 10
// degrees). The vertical-edge mixing, the one quadratic pass of the layer
// mesher, is timed on its own: one sweep over the vertical edges of the
// finished domain. The closing table fits the growth exponent.
//
// The peer, in the same run when installed: Gmsh meshing the shared peer
// input cube.geo at the same spacing (one thread, its own 3-D wall time),
// its mesh read back and measured by the same code.
// KX_LAYERED_BENCH_QUICK=1 keeps to small sizes and leaves the peer out.
#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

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
#include "bench/bench_engine.h"
#include "bench/bench_main.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "mesh/model/comp_mesh.h"
#include "startup/engine_startup.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool quick() {
  const char* q = std::getenv("KX_LAYERED_BENCH_QUICK");
  return q && *q && *q != '0';
}

// ---- tetrahedron quality ----

struct Quality {
  static constexpr int kBins = 6;
  static constexpr double kEdges[kBins] = {0.0, 0.1, 0.3, 0.5, 0.7, 0.9};
  int64_t cells = 0;
  double least = 180, most = 0;  // dihedral angles, degrees
  double rr_least = 1, rr_mean = 0;
  int64_t rr_bins[kBins] = {};
  int64_t slivers = 0;  // smallest dihedral below 10 degrees
  int64_t below_03 = 0;

  static DPoint3 sub(const DPoint3& a, const DPoint3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static DPoint3 cross(const DPoint3& a, const DPoint3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static double dot(const DPoint3& a, const DPoint3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static double norm(const DPoint3& a) { return std::sqrt(dot(a, a)); }

  void add(const DPoint3 (&p)[4]) {
    // The dihedral angle at edge (i, j) between the faces holding the
    // other two corners k and l.
    static const int edges[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2},
                                    {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
    double small = 180, large = 0;
    for (const auto& e : edges) {
      const DPoint3 axis = sub(p[e[1]], p[e[0]]);
      const DPoint3 u = cross(axis, sub(p[e[2]], p[e[0]])), w = cross(axis, sub(p[e[3]], p[e[0]]));
      const double nu = norm(u), nw = norm(w);
      const double a = nu > 0 && nw > 0
                           ? std::acos(std::clamp(dot(u, w) / (nu * nw), -1.0, 1.0)) * 180 / M_PI
                           : 0;
      small = std::min(small, a);
      large = std::max(large, a);
    }
    // r_in = 3V / A (A the total face area); r_out from the circumcentre.
    const DPoint3 a = sub(p[1], p[0]), b = sub(p[2], p[0]), c = sub(p[3], p[0]);
    const double six_v = std::fabs(dot(a, cross(b, c)));
    double area = 0;
    static const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
    for (const auto& f : faces) area += 0.5 * norm(cross(sub(p[f[1]], p[f[0]]), sub(p[f[2]], p[f[0]])));
    const DPoint3 t1 = cross(b, c), t2 = cross(c, a), t3 = cross(a, b);
    const double la = dot(a, a), lb = dot(b, b), lc = dot(c, c);
    const DPoint3 o{(la * t1.x + lb * t2.x + lc * t3.x), (la * t1.y + lb * t2.y + lc * t3.y),
                    (la * t1.z + lb * t2.z + lc * t3.z)};
    const double r_out = six_v > 0 ? norm(o) / (2 * six_v) : 0;
    const double r_in = area > 0 ? 0.5 * six_v / area : 0;
    const double rr = r_out > 0 ? 3 * r_in / r_out : 0;
    ++cells;
    least = std::min(least, small);
    most = std::max(most, large);
    if (small < 10) ++slivers;
    rr_least = std::min(rr_least, rr);
    rr_mean += rr;
    if (rr < 0.3) ++below_03;
    int bin = kBins - 1;
    while (bin > 0 && rr < kEdges[bin]) --bin;
    ++rr_bins[bin];
  }
  void finish() {
    if (cells > 0) rr_mean /= static_cast<double>(cells);
  }
};

Quality quality_of(const CoreMesh& m) {
  Quality q;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const DPoint3 p[4] = {m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)], m.pos[m.nodix(c, 3)],
                          m.pos[m.nodix(c, 4)]};
    q.add(p);
  }
  q.finish();
  return q;
}

// ---- the figures, printed at the end ----

struct Figure {
  std::string engine;
  int64_t n = 0;  // cells along the cube's edge asked for
  double seconds = 0;
  double mixing = 0;  // one vertical-edge mixing sweep
  Quality q;
};
std::vector<Figure>& figures() {
  static std::vector<Figure> list;
  return list;
}
std::vector<std::string>& notes() {
  static std::vector<std::string> list;
  return list;
}

fs::path scratch() { return bench_scratch("kx_layered_bench"); }

void engine_set_up() { bench_engine_set_up(); }

std::string cube_script(int64_t n) {
  return "TITLE 'cube'\nCOORDINATES CARTESIAN3\nSELECT NGRID = " + std::to_string(n) +
         "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION z = 0, 1\nBOUNDARIES\n"
         "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

bool grid_cube(int64_t n, Figure& fig, std::string& error) {
  engine_set_up();
  const fs::path folder = scratch();
  if (folder.empty()) {
    error = "no scratch folder";
    return false;
  }
  std::ofstream(folder / (std::string("cube") + global_data().script_ext.c_str()), std::ios::binary)
      << cube_script(n);
  const std::string dir = folder.string() + "/";
  PDEData problem(nullptr, nullptr, "cube", dir.c_str(), 0, 0);
  BoundWorkspace bound(problem.handle);
  try {
    if (problem.do_parse() != PDEParsed) {
      error = "the script did not parse";
      return false;
    }
    const Clock::time_point start = Clock::now();
    problem.do_gridgen();
    const double stage = std::chrono::duration<double>(Clock::now() - start).count();
    const Clock::time_point dump = Clock::now();
    problem.mesh_dump();
    fig.seconds = stage - std::chrono::duration<double>(Clock::now() - dump).count();
    // One mixing sweep over the finished vertical edges.
    CompMesh& m = *problem.mesh;
    Domain& t = *m.domain;
    const Clock::time_point mix = Clock::now();
    for (int32_t e = 1; e <= t.edges.count; ++e)
      if (t.edges[e]->shape == edge_vline && t.edges[e]->live_edge())
        problem.domain_spec->mix_vedge_scale(m, e);
    fig.mixing = std::chrono::duration<double>(Clock::now() - mix).count();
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

void BM_LayeredCube(benchmark::State& state) {
  Figure fig;
  fig.engine = "Kestrix";
  fig.n = state.range(0);
  for (auto _ : state) {
    std::string error;
    if (!grid_cube(fig.n, fig, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(fig.seconds);
  }
  state.counters["tets"] = static_cast<double>(fig.q.cells);
  state.counters["tets_per_s"] = static_cast<double>(fig.q.cells) / fig.seconds;
  figures().push_back(fig);
}

// ---- the peer ----

fs::path peer_folder() {
  const fs::path p = KX_DEFAULT_PEERS_DIR;
  if (fs::exists(p / "cube.geo")) return fs::canonical(p);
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

int run_peer(const std::vector<std::string>& args, const fs::path& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(scratch().c_str()) != 0) _exit(120);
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

// The tetrahedra (element type 4) of a mesh file in format 2, measured;
// false when the file could not be read.
bool msh2_quality(const fs::path& path, Quality& q) {
  std::ifstream in(path);
  std::string line;
  std::map<long long, DPoint3> nodes;
  bool elements = false;
  while (std::getline(in, line)) {
    if (line == "$Nodes") {
      long long n = 0;
      in >> n;
      for (long long k = 0; k < n; ++k) {
        long long id = 0;
        DPoint3 p{0, 0, 0};
        in >> id >> p.x >> p.y >> p.z;
        nodes[id] = p;
      }
    } else if (line == "$Elements") {
      long long n = 0;
      in >> n;
      std::getline(in, line);
      for (long long k = 0; k < n && std::getline(in, line); ++k) {
        std::istringstream row(line);
        long long id = 0, type = 0, tags = 0, v = 0;
        row >> id >> type >> tags;
        if (type != 4) continue;
        for (long long t = 0; t < tags; ++t) row >> v;
        DPoint3 p[4];
        for (auto& c : p) {
          row >> v;
          c = nodes[v];
        }
        q.add(p);
      }
      elements = true;
    }
  }
  q.finish();
  return elements && q.cells > 0;
}

double value_after(const fs::path& path, const char* key) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t at = s.find(key);
  if (at == std::string::npos) return NAN;
  return std::strtod(s.c_str() + at + std::strlen(key), nullptr);
}

void BM_GmshCube(benchmark::State& state) {
  Figure fig;
  fig.engine = "Gmsh";
  fig.n = state.range(0);
  const fs::path out = scratch() / "gmsh.txt", msh = scratch() / "cube.msh";
  for (auto _ : state) {
    char size[32];
    std::snprintf(size, sizeof size, "%.9g", 1.0 / static_cast<double>(fig.n));
    const Clock::time_point start = Clock::now();
    const int rc = run_peer({"gmsh", (peer_folder() / "cube.geo").string(), "-3", "-nt", "1",
                             "-clmin", size, "-clmax", size, "-format", "msh2", "-o",
                             msh.string()},
                            out);
    fig.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fig.q = Quality();
    if (rc != 0 || !msh2_quality(msh, fig.q)) {
      state.SkipWithError("gmsh gave no mesh");
      return;
    }
    const double wall = value_after(out, "Done meshing 3D (Wall ");
    if (wall > 0) fig.seconds = wall;
    state.SetIterationTime(fig.seconds);
  }
  state.counters["tets"] = static_cast<double>(fig.q.cells);
  state.counters["tets_per_s"] = static_cast<double>(fig.q.cells) / fig.seconds;
  figures().push_back(fig);
}

// ---- the closing table ----

void print_table() {
  for (const std::string& n : notes()) std::printf("Not run: %s.\n", n.c_str());
  if (figures().empty()) return;
  std::printf("\nunit cube, NGRID n (Kestrix: layered extrusion, grid stage; Gmsh: cube.geo at h = 1/n)\n");
  std::printf("%-8s %4s %9s %8s %9s %7s %7s %7s %7s %8s %9s %10s\n", "engine", "n", "tets",
              "seconds", "tets/s", "mindih", "maxdih", "rr_min", "rr_mean", "slivers", "rr<0.3",
              "mix_sweep");
  for (const Figure& f : figures())
    std::printf("%-8s %4lld %9lld %8.3f %9.0f %7.2f %7.2f %7.3f %7.3f %8lld %8.4f%% %9.4fs\n",
                f.engine.c_str(), static_cast<long long>(f.n), static_cast<long long>(f.q.cells),
                f.seconds, static_cast<double>(f.q.cells) / f.seconds, f.q.least, f.q.most,
                f.q.rr_least, f.q.rr_mean, static_cast<long long>(f.q.slivers),
                100.0 * static_cast<double>(f.q.below_03) / static_cast<double>(std::max<int64_t>(1, f.q.cells)),
                f.mixing);
  std::printf("\nradius-ratio distribution (share of tetrahedra from each lower edge)\n");
  std::printf("%-8s %4s", "engine", "n");
  for (double e : Quality::kEdges) std::printf("  >=%-5.2f", e);
  std::printf("\n");
  for (const Figure& f : figures()) {
    std::printf("%-8s %4lld", f.engine.c_str(), static_cast<long long>(f.n));
    for (int64_t b : f.q.rr_bins)
      std::printf("  %6.2f%%", 100.0 * static_cast<double>(b) / static_cast<double>(std::max<int64_t>(1, f.q.cells)));
    std::printf("\n");
  }
  for (const char* engine : {"Kestrix", "Gmsh"}) {
    std::vector<double> n, t;
    for (const Figure& f : figures())
      if (f.engine == engine && f.q.cells > 0 && f.seconds > 0) {
        n.push_back(static_cast<double>(f.q.cells));
        t.push_back(f.seconds);
      }
    if (n.size() >= 2)
      std::printf("%s: time grows as N^%.3f over %zu sizes (N log N shows as about 1.1)\n", engine,
                  log_log_slope(n, t), n.size());
  }
}

struct TableAtEnd {
  TableAtEnd() { bench_at_end(print_table); }
} table_at_end;

struct Registration {
  Registration() {
    // NGRID 38 gives about 300,000 tetrahedra.
    const std::vector<int64_t> sizes =
        quick() ? std::vector<int64_t>{3, 5} : std::vector<int64_t>{10, 20, 30, 38};
    benchmark::RegisterBenchmark("layered3d/cube", BM_LayeredCube)
        ->ArgsProduct({sizes})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    if (quick()) {
      notes().push_back("Gmsh (KX_LAYERED_BENCH_QUICK)");
      return;
    }
    if (peer_folder().empty() || !on_path("gmsh")) {
      notes().push_back("Gmsh (gmsh or the peer input cube.geo not found)");
      return;
    }
    benchmark::RegisterBenchmark("peer/Gmsh_cube", BM_GmshCube)
        ->ArgsProduct({sizes})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
} registration;

}  // namespace
