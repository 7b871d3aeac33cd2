// The Gmsh cube peer shared by the 3-D meshing benchmarks.
#include "bench/gmsh_peer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "bench/bench_main.h"

namespace fs = std::filesystem;

namespace {

DPoint3 sub(const DPoint3& a, const DPoint3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
DPoint3 cross(const DPoint3& a, const DPoint3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const DPoint3& a, const DPoint3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const DPoint3& a) { return std::sqrt(dot(a, a)); }

// Gives an empty path when cube.geo is absent; register_gmsh_cube tests for that first, so
// BM_GmshCube can join the file name without checking again.
fs::path peer_folder() {
  const fs::path p = KX_DEFAULT_PEERS_DIR;
  if (fs::exists(p / "cube.geo")) return fs::canonical(p);
  return {};
}

// The tetrahedra (element type 4) of a mesh file in format 2, measured;
// false when the file could not be read.
bool msh2_quality(const fs::path& path, TetQuality& q) {
  std::ifstream in(path);
  std::string line;
  std::map<long long, DPoint3> nodes;
  bool elements = false;
  while (std::getline(in, line)) {
    // Section headers must match the whole line. What the number reads below leave behind, such as
    // a line's end or a closing marker, matches neither header and is passed over.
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
      // Reading n stops before the line's end. Without this call the first row would come out
      // empty, use up one count and leave the last element unread.
      std::getline(in, line);
      for (long long k = 0; k < n && std::getline(in, line); ++k) {
        std::istringstream row(line);
        long long id = 0, type = 0, tags = 0, v = 0;
        row >> id >> type >> tags;
        if (type != 4) continue;
        // The number of tags varies by row, so they are skipped by count: in "7 4 2 1 1 5 6 7 8"
        // the two tags 1 1 go by and the corners are 5 6 7 8.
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
  // A file holding only points, lines or triangles fails here too.
  return elements && q.cells > 0;
}

// The number after key in the file, NaN without one.
double value_after(const fs::path& path, const char* key) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t at = s.find(key);
  if (at == std::string::npos) return NAN;
  return std::strtod(s.c_str() + at + std::strlen(key), nullptr);
}

// The benchmark function receives nothing but its state, so register_gmsh_cube leaves the two
// callbacks here. Both must be set before the benchmark runs, and a second registration replaces
// them for the first one's runs as well.
fs::path (*scratch_folder)() = nullptr;
void (*run_done)(const GmshCubeRun&) = nullptr;

void BM_GmshCube(benchmark::State& state) {
  GmshCubeRun run;
  run.n = state.range(0);
  const fs::path folder = scratch_folder();
  const fs::path out = folder / "gmsh.txt", msh = folder / "cube.msh";
  for (auto _ : state) {
    char size[32];
    // The same text serves as lower and upper size limit, which pins the spacing: n = 40 gives
    // 0.025.
    std::snprintf(size, sizeof size, "%.9g", 1.0 / static_cast<double>(run.n));
    const auto start = std::chrono::steady_clock::now();
    const int rc = run_child({"gmsh", (peer_folder() / "cube.geo").string(), "-3", "-nt", "1",
                              "-clmin", size, "-clmax", size, "-format", "msh2", "-o",
                              msh.string()},
                             folder, out);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // add accumulates, so each iteration needs a fresh record.
    run.q = TetQuality();
    // The exit code is tested first, so a mesh left by an earlier run is not measured after a
    // failed one.
    if (rc != 0 || !msh2_quality(msh, run.q)) {
      state.SkipWithError("gmsh gave no mesh");
      return;
    }
    const double wall = value_after(out, "Done meshing 3D (Wall ");
    // A missing line gives NaN, which fails the comparison and leaves the whole process's time in
    // place.
    if (wall > 0) run.seconds = wall;
    state.SetIterationTime(run.seconds);
  }
  state.counters["tets"] = static_cast<double>(run.q.cells);
  state.counters["tets_per_s"] = static_cast<double>(run.q.cells) / run.seconds;
  run_done(run);
}

}  // namespace

void TetQuality::add(const DPoint3 (&p)[4]) {
  // The dihedral angle at edge (i, j) between the faces holding the other
  // two corners k and l.
  static const int edges[6][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2},
                                  {1, 2, 0, 3}, {1, 3, 0, 2}, {2, 3, 0, 1}};
  double small = 180, large = 0;
  for (const auto& e : edges) {
    const DPoint3 axis = sub(p[e[1]], p[e[0]]);
    // Both normals start from the same axis, so the angle between them is the interior dihedral
    // angle whichever way the corners are ordered.
    const DPoint3 u = cross(axis, sub(p[e[2]], p[e[0]])), w = cross(axis, sub(p[e[3]], p[e[0]]));
    const double nu = norm(u), nw = norm(w);
    // A face without area gives angle 0, and the clamp keeps rounding from pushing acos outside
    // its domain.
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
  // This is the circumcentre relative to p[0], scaled by six times the signed volume and by 2;
  // r_out divides that out.
  const DPoint3 o{(la * t1.x + lb * t2.x + lc * t3.x), (la * t1.y + lb * t2.y + lc * t3.y),
                  (la * t1.z + lb * t2.z + lc * t3.z)};
  const double r_out = six_v > 0 ? norm(o) / (2 * six_v) : 0;
  const double r_in = area > 0 ? 0.5 * six_v / area : 0;
  // For the corner tetrahedron with unit legs, r_in is about 0.211 and r_out 0.866, so rr is about
  // 0.732 and falls in bin 4, from 0.7 up to 0.9.
  const double rr = r_out > 0 ? 3 * r_in / r_out : 0;
  ++cells;
  least = std::min(least, small);
  most = std::max(most, large);
  if (small < 10) ++slivers;
  rr_least = std::min(rr_least, rr);
  // Holds the plain sum until finish divides it.
  rr_mean += rr;
  if (rr < 0.3) ++below_03;
  int bin = kBins - 1;
  while (bin > 0 && rr < kEdges[bin]) --bin;
  ++rr_bins[bin];
}

void TetQuality::finish() {
  // A second call would divide again; without cells the mean stays 0.
  if (cells > 0) rr_mean /= static_cast<double>(cells);
}

void register_gmsh_cube(const std::vector<int64_t>& sizes, const char* quick_env,
                        fs::path (*scratch)(), void (*done)(const GmshCubeRun&),
                        std::vector<std::string>& notes) {
  if (env_flag(quick_env)) {
    notes.push_back(std::string("Gmsh (") + quick_env + ")");
    return;
  }
  if (peer_folder().empty() || !on_path("gmsh")) {
    notes.push_back("Gmsh (gmsh or the peer input cube.geo not found)");
    return;
  }
  scratch_folder = scratch;
  run_done = done;
  register_sized("peer/Gmsh_cube", BM_GmshCube, sizes);
}
