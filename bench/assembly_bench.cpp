// Assembly of the master matrix: the P2 Poisson system of a triangle grid
// of the unit square (about 350,000 unknowns; KX_ASSEMBLY_BENCH_GRID sets
// the grid) built by PDEData::build_matrix on 1, 2, 4 and 8 workers, beside
// a hand-written loop on one thread that computes the same element matrices
// from the same quadrature points and adds them into a matrix of the same
// pattern (the reference), and beside the peer DOLFINx's assembly of its P2
// Poisson disk of about the same size (when python3-dolfinx is installed
// and the grid is not set). The figures are per unknown, with the phases of
// build_matrix beside the whole; the pattern of the master matrix is built
// by an untimed first assembly. The closing lines give the speed-up of 8
// workers over 1 (from the runs of each count, and the median ratio of
// interleaved pairs of builds) and the per-unknown times side by side.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "bench/bench_main.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "solvers/basis.h"
#include "solvers/fsparse_matrix.h"
#include "solvers/master_matrix.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/variable_list.h"

namespace {

Tree* binary(int op, Tree* l, Tree* r) {
  Tree* t = new Tree(op);
  t->set_leaf(1, l);
  t->set_leaf(2, r);
  return t;
}
Tree* phi(int dc) {
  Tree* t = new Tree(TreeOp::febasis, 1);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}
Tree* integral(Tree* e, int dc) {
  Tree* t = new Tree(TreeOp::integral, 1);
  t->set_leaf(1, e);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}

extern "C" char** environ;

int grid() {
  const char* text = std::getenv("KX_ASSEMBLY_BENCH_GRID");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 295;  // (2n + 1)^2 = 349,281 P2 unknowns
}
bool grid_set() {
  const char* text = std::getenv("KX_ASSEMBLY_BENCH_GRID");
  return text != nullptr && std::atoi(text) > 0;
}

// The seconds of each assembly of BM_BuildMatrix and of its cell loop, by
// (workers, groupload), for the closing lines.
struct Timings {
  std::vector<double> whole, loop;
};
std::map<std::pair<int, int>, Timings>& timings() {
  static std::map<std::pair<int, int>, Timings> t;
  return t;
}
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The pairs of BM_BuildMatrixPaired: per pair the ratios of 1 worker's
// seconds over 8 workers', and each side's wall and CPU seconds.
struct PairedTimings {
  std::vector<double> whole_ratio, loop_ratio, whole1, whole8, cpu1, cpu8;
};
PairedTimings& paired() {
  static PairedTimings p;
  return p;
}

// The peer's run: its assemble time (function space, forms, matrix and
// load vector with the boundary condition) over its unknowns.
struct PeerAssembly {
  bool run = false;
  std::string note;  // why not, or the peer's line
  double assemble_s = NAN, spaceforms_s = NAN, dofs = NAN;
};
PeerAssembly& peer() {
  static PeerAssembly p;
  return p;
}

void bind_worker(void* data, int, int, int, int slot) {
  thread_workspace(slot).bind(static_cast<PDEData* const*>(data));
}

void print_summary();

// One problem for the whole program: the mesh and the map are large.
struct Setup {
  std::unique_ptr<PDEData> problem;
  QuadRule volume{2, 7}, side{1, 3}, leg{1, 3};
  SparseCGStrategy strategy;
  ServiceThreadVector* pool = nullptr;
  int n = 0;

  Setup() {
    register_expression_parts();
    register_evaluation_parts();
    register_equation_records();
    register_variable_records();
    register_master_matrix_parts();
    register_comp_mesh_parts();
    register_solution_set_parts();
    build_basis_tables();
    build_quadrature_tables();
    problem = std::make_unique<PDEData>(nullptr, nullptr, "bench", "", 0, 0);
    PDEData& p = *problem;
    thread_workspace(-1).bind(p.handle);
    p.dimensions = 2;
    p.nvars = 1;
    n = grid();
    CompMesh& m = *p.mesh;
    m.owner = &p;
    m.set_cell_type(2, 1, 1);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.new_node(DPoint3{double(i) / n, double(j) / n, 0}, 0);
    auto node = [this](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        m.make_triangle(node(i, j), node(i + 1, j), node(i + 1, j + 1), 1);
        m.make_triangle(node(i, j), node(i + 1, j + 1), node(i, j + 1), 1);
      }
    m.resolve_nabors2();
    m.build_side_lists(true);
    m.set_basis(2, 2, 1);
    m.build_coefficients(2);
    p.quadratures[0] = &volume;
    p.quadratures[1] = &side;
    p.quadratures[2] = &leg;
    // -div(grad(u)): its Jacobian grad(phi) . grad(v).
    EquationList& list = *p.formulas->equations;
    const int32_t e = list.new_equation(1);
    Equation& q = *list.at(e);
    q.variable = 1;
    q.volume_jacobian.resize(1, 1);
    q.volume_jacobian[1].resize(1, 1);
    q.volume_jacobian[1].replace(1, binary(TreeOp::addop, integral(phi(1), 1), integral(phi(2), 2)));
    p.vcofnum.resize(1, 1);
    p.vcofnum[1] = 6;
    p.solutions[0]->resize_named(1, 0, false, &p.vcofnum, "uset");
    p.solutions[0]->resize_vectors(m.meshdof, m.meshdof);
    p.solutions[0]->values[1].fill(0.0);
    p.active_vars.resize(1, 1);
    p.active_vars[1] = 1;
    p.active_var_indices.resize(1, 1);
    p.active_var_indices[1] = static_cast<uint16_t>(e);
    p.nactive = 1;
    p.all_active = 1;
    p.scaling = 0;
    MasterMatrix& mx = *p.master;
    mx.clear_map();
    mx.system.owner = p.handle;
    mx.size_map(1, m.meshdof, 0);
    for (int32_t j = 1; j <= m.meshdof; ++j) mx.map_unknown("I", 1, j);
    mx.map_matrix();
    mx.set_strategy(&strategy);
    use_workers(1);
    p.build_matrix(p.solutions[0], 0);  // the pattern
  }
  void use_workers(int w) {
    pool = bench_pool(w);
    pool->parallel_service(bind_worker, const_cast<PDEData**>(problem->handle), w, "bind");
    problem->master->pool = &pool;
  }
  int32_t unknowns() const { return problem->master->nt; }
};

double unknowns_seen = 0;
double setup_unknowns() { return unknowns_seen; }

Setup& setup() {
  static Setup* s = nullptr;
  if (!s) {
    s = new Setup();
    unknowns_seen = s->unknowns();
    bench_at_end(print_summary);
    bench_at_end([] {
      s->problem->master->pool = nullptr;
      for (QuadRule*& q : s->problem->quadratures) q = nullptr;  // members of the setup
      thread_workspace(-1).bind(nullptr);
      delete s;
      s = nullptr;
    });
  }
  return *s;
}

// The CPU seconds of every thread of the program so far.
double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The milliseconds of the last timing line with the label.
int line_ms(const std::string& text, const char* label) {
  const size_t a = text.rfind(label);
  return a == std::string::npos ? 0 : std::atoi(text.c_str() + a + std::strlen(label));
}

// The milliseconds between two timing lines of the last assembly.
int phase_ms(const std::string& text, const char* from, const char* to) {
  const size_t a = text.rfind(from), b = text.rfind(to);
  if (a == std::string::npos || b == std::string::npos) return 0;
  return std::atoi(text.c_str() + b + std::strlen(to)) - std::atoi(text.c_str() + a + std::strlen(from));
}

// The job thread's timing lines of the assemblies while it lives, in memory;
// the thread's own log comes back at the end.
class TimingLines {
 public:
  TimingLines() : context_(current_thread_context(-1)), saved_(context_->debug_file) {
    context_->debug_file = open_memstream(&text_, &size_);
    set_ms_timing(true);
  }
  ~TimingLines() {
    set_ms_timing(false);
    std::fclose(context_->debug_file);
    context_->debug_file = saved_;
    free(text_);
  }
  TimingLines(const TimingLines&) = delete;
  TimingLines& operator=(const TimingLines&) = delete;
  // The lines so far.
  std::string text() {
    std::fflush(context_->debug_file);
    return std::string(text_, size_);
  }
  // Starts afresh.
  void rewind() { std::rewind(context_->debug_file); }

 private:
  ThreadContext* context_;
  FILE* saved_;
  char* text_ = nullptr;
  size_t size_ = 0;
};

// The whole assembly, and its phases from the timing lines: start_ms up to
// the worker pool, cell_loop_ms the pool's phase (the cells and the load of
// their blocks), bcs_ms the boundary phase, reduce_ms the reduction (with
// the symmetry test), scale_ms the scaling.
void BM_BuildMatrix(benchmark::State& state) {
  Setup& s = setup();
  const int workers = static_cast<int>(state.range(0));
  s.problem->groupload = static_cast<uint8_t>(state.range(1));
  s.use_workers(workers);
  TimingLines lines;
  double loop_ms = 0, before_ms = 0, boundary_ms = 0, reduce_ms = 0, scale_ms = 0, whole_s = 0;
  const double cpu_start = process_cpu_s();
  Timings& t = timings()[{workers, static_cast<int>(state.range(1))}];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.problem->build_matrix(s.problem->solutions[0], 0);
    const double took_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    whole_s += took_s;
    const std::string log = lines.text();
    before_ms += line_ms(log, "Build_Matrix: Start Threads ");
    const double cells_ms =
        phase_ms(log, "Build_Matrix: Start Threads ", "Build_Matrix: End Threads ");
    loop_ms += cells_ms;
    // Each assembly is a sample of the closing lines, those of the
    // library's sizing run too.
    t.whole.push_back(took_s);
    t.loop.push_back(cells_ms / 1000);
    boundary_ms += phase_ms(log, "Build_Matrix: End Threads ", "Build_Matrix: End BC's ");
    reduce_ms += phase_ms(log, "Build_Matrix: End BC's ", "Build_Matrix: Reduce ");
    scale_ms += phase_ms(log, "Build_Matrix: Reduce ", "Exit Build_Matrix ");
    // Only the last assembly's lines are read: the log starts afresh.
    lines.rewind();
  }
  const double n = static_cast<double>(state.iterations());
  // The CPU time of all the program's threads (waiting workers spin a
  // little before they sleep): beside the wall time, what the machine's
  // load took away.
  state.counters["all_cpu_ms"] = (process_cpu_s() - cpu_start) * 1000 / n;
  state.counters["cell_loop_ms"] = loop_ms / n;
  state.counters["start_ms"] = before_ms / n;
  state.counters["bcs_ms"] = boundary_ms / n;
  state.counters["reduce_ms"] = reduce_ms / n;
  state.counters["scale_ms"] = scale_ms / n;
  state.counters["unknowns"] = s.unknowns();
  state.counters["per_unknown"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * s.unknowns(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * s.unknowns());
}

// 1 and 8 workers in turn, one assembly each per pair (the order of the
// two alternating from pair to pair), so that both counts see the same
// state of the machine: the closing lines give the median of the pairs'
// ratios beside the medians of the runs above, which a swing of the host
// between two runs can move.
void BM_BuildMatrixPaired(benchmark::State& state) {
  Setup& s = setup();
  s.problem->groupload = 0;
  TimingLines lines;
  PairedTimings& p = paired();
  // One assembly on w workers: its wall, cell-loop and CPU seconds.
  auto one_build = [&](int w, double& whole, double& loop, double& cpu) {
    s.use_workers(w);
    lines.rewind();
    const double cpu_start = process_cpu_s();
    const auto start = std::chrono::steady_clock::now();
    s.problem->build_matrix(s.problem->solutions[0], 0);
    whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = process_cpu_s() - cpu_start;
    const std::string log = lines.text();
    loop = phase_ms(log, "Build_Matrix: Start Threads ", "Build_Matrix: End Threads ") / 1000.0;
  };
  int64_t pairs = 0;
  for (auto _ : state) {
    double whole[2], loop[2], cpu[2];
    const bool eight_first = pairs % 2 == 1;
    for (int k = 0; k < 2; ++k) {
      const int i = (k == 0) == eight_first ? 1 : 0;  // 0: one worker, 1: eight
      one_build(i == 0 ? 1 : 8, whole[i], loop[i], cpu[i]);
    }
    p.whole_ratio.push_back(whole[0] / whole[1]);
    p.loop_ratio.push_back(loop[1] > 0 ? loop[0] / loop[1] : NAN);
    p.whole1.push_back(whole[0]);
    p.whole8.push_back(whole[1]);
    p.cpu1.push_back(cpu[0]);
    p.cpu8.push_back(cpu[1]);
    ++pairs;
  }
  // A label, not counters: a program's benchmarks share one table of
  // counter names (the CSV form refuses names a later case adds).
  char label[160];
  std::snprintf(label, sizeof label,
                "%lld pairs: ratio median %.2f (cell loop %.2f), 1 worker %.1f ms, "
                "8 workers %.1f ms, CPU %.1f ms / %.1f ms",
                static_cast<long long>(pairs), median(p.whole_ratio), median(p.loop_ratio),
                median(p.whole1) * 1000, median(p.whole8) * 1000, median(p.cpu1) * 1000,
                median(p.cpu8) * 1000);
  state.SetLabel(label);
  state.counters["unknowns"] = s.unknowns();
}

// The reference: the same element matrices written out by hand, added into
// a copy of the master's pattern, one thread, no scaling or reduction.
void BM_HandWrittenLoop(benchmark::State& state) {
  Setup& s = setup();
  PDEData& p = *s.problem;
  CompMesh& m = *p.mesh;
  SparseMatrix a;
  a.copy_pattern(p.master->system);
  Evaluator* ev = Evaluator::get_mesh_evaluator(&m, p.solutions[0], -1, 0);
  DMatrix hand;
  for (auto _ : state) {
    a.fill_values(0.0);
    for (int32_t c = 1; c <= m.ncells; ++c) {
      m.load_element(ev->element, c);
      ev->volume_weights();
      const Element& el = *ev->element;
      const int nc = el.NCOF;
      if (hand.I != nc) hand.Resize(nc, nc, nc);
      hand.fill(0.0);
      for (int q = 1; q <= ev->volume_points; ++q) {
        Locator& l = ev->quad_locator(Evaluator::kVolumeQuad, q);
        if (!l.gradients_evaluated) l.basis_gradients();
        const double w = ev->quad_point(Evaluator::kVolumeQuad, q).weight[0];
        const double* bx = l.bx.data + 1;
        const double* by = l.by.data + 1;
        for (int i = 0; i < nc; ++i) {
          const double ax = w * bx[i], ay = w * by[i];
          double* row = &hand(i + 1, 1);
          for (int j = 0; j < nc; ++j) row[j] += ax * bx[j] + ay * by[j];
        }
      }
      for (int i = 1; i <= nc; ++i)
        for (int j = 1; j <= nc; ++j) a.add_to_element(el.ecofix[i], el.ecofix[j], 0, hand(i, j));
    }
  }
  Evaluator::release_evaluator(ev);
  state.counters["unknowns"] = s.unknowns();
  state.counters["per_unknown"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * s.unknowns(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * s.unknowns());
}

// ---- the peer ----

std::string peers_dir() {
  const char* text = std::getenv("KX_PEERS");
  return text && *text ? text : KX_DEFAULT_PEERS_DIR;
}

// The output of the interpreter on the peer's script with the arguments
// (no shell between), or "" with the exit status when it failed.
bool run_python(const std::vector<std::string>& args, std::string& out) {
  std::vector<std::string> all{"/usr/bin/python3"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // One BLAS thread, as the peers' own runs.
  std::vector<std::string> env_text{"OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1"};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0 && std::strncmp(*e, "OPENBLAS_NUM_THREADS=", 21) != 0)
      env_text.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  int fd[2];
  if (pipe(fd) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fd[1], 2);
  posix_spawn_file_actions_addclose(&actions, fd[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fd[1]);
  out.clear();
  char buffer[4096];
  for (ssize_t n; (n = read(fd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fd[0]);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number after " word " in the peer's line.
double peer_value(const std::string& line, const std::string& word) {
  const size_t at = line.find(" " + word + " ");
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + word.size() + 2, nullptr);
}

// The peer's P2 Poisson disk at the mesh size that gives about 345,000
// unknowns (after an untimed run on a coarse mesh, which compiles its
// forms): its own assemble time per unknown. Skipped when the grid of this
// program is set (the suite's quick pass) or the peer is not installed.
void BM_PeerAssembly(benchmark::State& state) {
  PeerAssembly& p = peer();
  const std::string script = peers_dir() + "/poisson_disk_dolfinx.py";
  std::string out;
  if (grid_set()) {
    p.note = "the grid is set by KX_ASSEMBLY_BENCH_GRID";
  } else if (access(script.c_str(), R_OK) != 0) {
    p.note = "no " + script;
  } else if (!run_python({"-c", "import dolfinx, petsc4py, gmsh"}, out)) {
    p.note = "/usr/bin/python3 has no dolfinx (apt-get install -y python3-dolfinx python3-gmsh)";
  } else {
    run_python({script, "0.2", "amg"}, out);
  }
  for (auto _ : state) {
    if (!p.note.empty()) continue;
    if (!run_python({script, "0.00652", "amg"}, out)) {
      p.note = "the peer's run failed: " + out.substr(out.size() > 300 ? out.size() - 300 : 0);
      continue;
    }
    const size_t at = out.rfind("RESULT ");
    const std::string line = at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    p.assemble_s = peer_value(line, "assemble_s");
    p.spaceforms_s = peer_value(line, "spaceforms_s");
    p.dofs = peer_value(line, "dofs");
    p.run = std::isfinite(p.assemble_s) && p.dofs > 0;
    if (!p.run) p.note = "no RESULT line from the peer";
  }
  if (!p.note.empty()) {
    state.SetLabel("DOLFINx not run: " + p.note);
    return;
  }
  state.counters["unknowns"] = p.dofs;
  state.counters["assemble_s"] = p.assemble_s;
  state.counters["per_unknown_us"] = p.assemble_s / p.dofs * 1e6;
}

// The closing lines: the speed-up of 8 workers over 1 (medians over every
// assembly timed, then the median of the interleaved pairs' ratios) and the
// per-unknown times beside the peer's.
void print_summary() {
  auto& t = timings();
  const auto one = t.find({1, 0}), eight = t.find({8, 0});
  if (one == t.end() || eight == t.end()) return;
  const double n = setup_unknowns();
  const double w1 = median(one->second.whole), w8 = median(eight->second.whole);
  const double l1 = median(one->second.loop), l8 = median(eight->second.loop);
  std::printf("Assembly speed-up, 8 workers over 1: %.2f (whole build_matrix: %.3f s / %.3f s), "
              "%.2f (cell loop: %.3f s / %.3f s)\n",
              w1 / w8, w1, w8, l1 / l8, l1, l8);
  const PairedTimings& pt = paired();
  if (!pt.whole_ratio.empty()) {
    const auto [lo, hi] = std::minmax_element(pt.whole_ratio.begin(), pt.whole_ratio.end());
    std::printf("Assembly speed-up, 8 workers over 1, interleaved pairs: %.2f median of %zu pairs "
                "(range %.2f to %.2f; cell loop %.2f; whole build_matrix %.3f s / %.3f s, "
                "CPU %.3f s / %.3f s)\n",
                median(pt.whole_ratio), pt.whole_ratio.size(), *lo, *hi, median(pt.loop_ratio),
                median(pt.whole1), median(pt.whole8), median(pt.cpu1), median(pt.cpu8));
  }
  std::printf("Per unknown (%.0f unknowns): 1 worker %.3f us, 8 workers %.3f us\n", n, w1 / n * 1e6,
              w8 / n * 1e6);
  const PeerAssembly& p = peer();
  if (p.run)
    std::printf("DOLFINx assemble per unknown (%.0f unknowns, one process): %.3f us "
                "(assemble_s %.3f, of which space and forms %.3f)\n",
                p.dofs, p.assemble_s / p.dofs * 1e6, p.assemble_s, p.spaceforms_s);
  else if (!p.note.empty())
    std::printf("DOLFINx not run: %s.\n", p.note.c_str());
  std::fflush(stdout);
}

// A first assembly: the rows start empty, so every row grows while the
// workers load it (from room in the matrix's blocks) and is packed after.
// load_ms is the pool's phase up to the last row range's load, pack_ms the
// packing, whole the build; the rows are emptied outside the timed build.
void BM_FirstAssembly(benchmark::State& state) {
  Setup& s = setup();
  const int workers = static_cast<int>(state.range(0));
  s.problem->groupload = 0;
  s.use_workers(workers);
  SparseMatrix& a = s.problem->master->system;
  TimingLines lines;
  double load_ms = 0, pack_ms = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i <= a.capacity; ++i) a.row[i].release();
    a.structure_changed();
    const auto start = std::chrono::steady_clock::now();
    s.problem->build_matrix(s.problem->solutions[0], 0);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const std::string log = lines.text();
    load_ms += phase_ms(log, "Build_Matrix: Start Threads ", "Build_Matrix: Loaded ");
    pack_ms += phase_ms(log, "Build_Matrix: Loaded ", "Build_Matrix: Packed ");
    lines.rewind();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = load_ms / n;
  state.counters["pack_ms"] = pack_ms / n;
  state.counters["unknowns"] = s.unknowns();
}

}  // namespace

BENCHMARK(BM_FirstAssembly)
    ->ArgNames({"workers"})
    ->Arg(1)
    ->Arg(8)
    ->MinTime(1.5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BM_BuildMatrix)
    ->ArgNames({"workers", "groupload"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->MinTime(1.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildMatrixPaired)->MinTime(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerAssembly)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
