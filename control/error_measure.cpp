// The spatial error measure: variable ranges, the per-cell errors of a
// solution (gradient jumps for linear fields, top-level terms for higher
// orders) computed on the worker pool, the FRONT and RESOLVE refinements of
// them, and the norm the drivers compare with XERRLIM. The cell errors go
// to the mesh's measure, which the refiner reads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "numerics/pnorm.h"
#include "solvers/basis.h"
#include "solvers/locator.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

namespace {

// Selectors of Locator::second_derivative.
constexpr int kSecondXX = 9;
constexpr int kSecondYY = 18;

// Null when the calling thread has no context or its job has no debug file, so callers must test
// the result before writing.
FILE* job_debug() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

JobRecord* item_of(const PDEData& p) {
  return p.job ? p.job->item() : nullptr;
}

// Does nothing in a program without window services, so the measure code can report progress
// unconditionally.
void start_progress(const PDEData& p, const char* caption, int total) {
  if (have_window_services()) window_services().progress_start(item_of(p), caption, total);
}
void advance(const PDEData& p, int n) {
  if (have_window_services()) window_services().progress_increment(item_of(p), n);
}

// Variable numbers start at 1, and any number outside the list gives null. The globals follow the
// field variables in the same list: get_grange asks for nvars + g.
VariableRecord* record_of(const PDEData& p, int32_t v) {
  return p.variables && v >= 1 && v <= p.variables->count() ? p.variables->at(v) : nullptr;
}

bool has_equation(const PDEData& p, int32_t v) {
  const EquationList* list = p.formulas ? p.formulas->equations : nullptr;
  if (!list) return false;
  for (int32_t e = 1; e <= list->count(); ++e)
    if (list->at(e)->variable == v) return true;
  return false;
}

// A variable solved only by the final set has no values before that set
// runs (the grid passes measure the other sets' variables first).
bool waits_for_final_set(PDEData& p, int32_t v) {
  // Without groups, or with pdeset at -1, no variable is treated as waiting.
  if (!p.equation_groups || p.pdeset == -1) return false;
  bool final_set = false;
  for (int32_t g = 1; g <= p.equation_groups->count(); ++g) {
    const EquationGroup* group = p.equation_groups->group(g);
    if (!group || group->do_vars.find(static_cast<uint16_t>(v)) < 1) continue;
    // One group of another type is enough to settle it: a variable in groups of type 1 and 4 gives
    // false, one found only in type 4 gives true, and one in no group gives false.
    if (group->type != 4) return false;
    final_set = true;
  }
  return final_set;
}

// Falls back from the variable's own order to the problem's current order and then to 1, so the
// result is at least 1 even before the orders have been set.
int variable_order(const PDEData& p, int32_t v) {
  const int o = v <= p.vorder.size() ? p.vorder[v] : 0;
  return o >= 1 ? o : (p.current_order >= 1 ? p.current_order : 1);
}

// The coefficient count of variable v in a cell of the loaded element.
int variable_cofs(const PDEData& p, const Element& e, int32_t v) {
  // A stored count outside 1 to NCOF is replaced by NCOF, which keeps loops over the count within
  // the element.
  const int n = v <= p.vcofnum.size() ? p.vcofnum[v] : 0;
  return n >= 1 && n <= e.NCOF ? n : e.NCOF;
}

// One call of the per-cell measure: what the workers read and where each
// writes (its own cells, its own volume slot).
struct MeasureJob {
  PDEData* problem = nullptr;
  SolutionSet* set = nullptr;
  DVector* volumes = nullptr;
  DVector2* errors = nullptr;
  // Cells are taken in blocks of kMeasureBlock by whichever worker is free
  // (the cost per cell varies over the mesh); the volumes are summed per
  // block and the blocks added in order, the same on any worker count.
  std::atomic<int32_t> next_block{1};
  // The number of the last block. next_block runs past it, which is how the workers learn that the
  // pass is over.
  int32_t blocks = 0;
  std::vector<double> block_volumes;  // 0-based
  // Set by build_measure from the methods of all variables, so that a pass skips the work of a
  // measure that no variable uses.
  bool gradient = false, curvature = false;
  // For the gradient jumps, made once per cell before the jumps are taken
  // (each cell is a neighbour of up to four): the centroid, and per
  // variable the centroid derivatives and the coefficients' sum of squares,
  // at [c * (nvars + 1) + j].
  std::vector<DPoint3> centroids, derivatives;
  std::vector<double> squares;
  bool jumps = false;  // the pass that reads them
};

// The gradient (linear variables) or pure second derivatives (higher
// orders) of each variable at the centroid of the loaded cell, and the sum
// of squares of its coefficients.
void centroid_derivatives(PDEData& p, Element& e, std::vector<DPoint3>& g,
                          std::vector<double>& squares) {
  const int32_t nv = p.nvars;
  Locator& loc = e.locator;
  // The locator must stand at the centroid before the derivatives are taken, because each call
  // below evaluates at its current position.
  loc.to_centroid();
  for (int32_t j = 1; j <= nv; ++j) {
    const DVector& s = e.CSLICES[j];
    if (variable_order(p, j) == 1) {
      loc.gradient(s, g[j]);
    } else {
      g[j].x = loc.second_derivative(s, kSecondXX);
      // A one-dimensional mesh has no second direction, so its y part is set to zero and adds
      // nothing to a jump.
      g[j].y = p.mesh->ndim >= 2 ? loc.second_derivative(s, kSecondYY) : 0.0;
      g[j].z = 0.0;
    }
    double q = 0;
    // The slice may hold fewer coefficients than the element, so both lengths limit the loop.
    for (int32_t i = 1; i <= e.NCOF && i <= s.size(); ++i) q += s[i] * s[i];
    squares[j] = q;
  }
}

}  // namespace

// measure::cell_derivatives: what the jumps read of the live cell c.
static void cell_derivatives(MeasureJob& job, int32_t c, Element& e, std::vector<DPoint3>& g,
                             std::vector<double>& sq) {
  // The element must be loaded before its slices, and the slices before the derivatives. Only the
  // entries of cell c are written, so workers on different cells need no lock.
  PDEData& p = *job.problem;
  CompMesh& m = *p.mesh;
  m.load_element(&e, c);
  e.load_var_slices(job.set->values, p.vcofnum);
  job.centroids[static_cast<size_t>(c)] = e.centroid();
  centroid_derivatives(p, e, g, sq);
  // Each cell owns a row of nvars + 1 entries whose entry 0 stays unused. With two variables,
  // variable 1 of cell 4 is at 4 * 3 + 1 = 13.
  const size_t at = static_cast<size_t>(c) * static_cast<size_t>(p.nvars + 1);
  for (int32_t j = 1; j <= p.nvars; ++j) {
    job.derivatives[at + static_cast<size_t>(j)] = g[j];
    job.squares[at + static_cast<size_t>(j)] = sq[j];
  }
}

// measure::linerr: jumps of the gradient (or curvature) across the sides of
// cell c towards its neighbours of the same material, from the cells'
// derivatives made beforehand; ncof is cell c's coefficient count.
static void linerr(const MeasureJob& job, int32_t c, int ncof, std::vector<double>& V,
                   std::vector<double>& E) {
  // Reads the neighbours' entries as well as the cell's own, so the derivative pass must have
  // finished for the whole mesh. It fills E and V for every variable, whatever its method; curverr
  // then overwrites those of method 2.
  const PDEData& p = *job.problem;
  const CompMesh& m = *p.mesh;
  const int32_t nv = p.nvars;
  const int dim = m.ndim;
  const size_t stride = static_cast<size_t>(nv + 1);
  const DPoint3* gc = &job.derivatives[static_cast<size_t>(c) * stride];
  const double* sc = &job.squares[static_cast<size_t>(c) * stride];
  const DPoint3 c0 = job.centroids[static_cast<size_t>(c)];
  for (int32_t j = 1; j <= nv; ++j) {
    E[j] = 0;
    // V starts with the cell's own squares and gathers those of the accepted neighbours, so it
    // still has a value when there are none.
    V[j] = sc[j];
  }
  int k = 0;
  for (int i = 1; i <= dim + 1 && i <= m.nabor.J; ++i) {
    const int32_t n = m.nabor(c, i);
    // Passes over outer boundaries, dead cells and neighbours of another material. Across a
    // material interface even the exact solution can have a jump in its gradient, which must not
    // count as error.
    if (n < 1 || n > m.ncells || !m.cell_live(n) || m.cellmat[n] != m.cellmat[c]) continue;
    ++k;
    const DPoint3& cn = job.centroids[static_cast<size_t>(n)];
    const DPoint3* gn = &job.derivatives[static_cast<size_t>(n) * stride];
    const double* sn = &job.squares[static_cast<size_t>(n) * stride];
    const DPoint3 d{cn.x - c0.x, cn.y - c0.y, cn.z - c0.z};
    const double L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Coinciding centroids give a zero vector for d, which is used undivided; the jump is then
    // zero instead of a division by zero.
    const DPoint3 u = L > 0 ? DPoint3{d.x / L, d.y / L, d.z / L} : d;
    for (int32_t j = 1; j <= nv; ++j) {
      // Multiplying a first derivative by the distance, or a second derivative by its square,
      // turns the jump into units of the variable itself, so that it can be compared with V.
      const double F = variable_order(p, j) == 1 ? L : L * L;
      const double t =
          F * ((gn[j].x - gc[j].x) * u.x + (gn[j].y - gc[j].y) * u.y + (gn[j].z - gc[j].z) * u.z);
      E[j] += t * t;
      V[j] += sn[j];
    }
  }
  for (int32_t j = 1; j <= nv; ++j) {
    // The root mean square over the coefficients of k + 1 cells. With three coefficients and two
    // accepted neighbours the sum is divided by 9.
    V[j] = std::sqrt(V[j] / (ncof * (k + 1.0)));
    // A cell without accepted neighbours keeps an error of zero. In two dimensions, two jumps of
    // 0.3 and 0.4 give 0.05 * sqrt(0.25 / 2), about 0.0177.
    if (k > 0) E[j] = 0.025 * dim * std::sqrt(E[j] / k);
  }
}

// measure::curverr: the size of the top-level terms of each curvature-
// measured variable in cell c (loaded, slices loaded).
static void curverr(PDEData& p, int32_t, std::vector<double>& V, std::vector<double>& E,
                    SolutionSet&, Evaluator& ev) {
  Element& e = *ev.element;
  // Without descriptors no term counts as top-level, and both results for the cell are zero.
  const uint16_t* codes = e.basis ? e.basis->descriptors : nullptr;
  for (int32_t j = 1; j <= p.nvars; ++j) {
    // Leaves the entries of other variables alone, since linerr may have filled them for this cell
    // already.
    if (p.vmethod[j] != 2) continue;
    const DVector& a = e.CSLICES[j];
    const int n = variable_cofs(p, e, j);
    const int order = variable_order(p, j);
    double all = 0, top = 0;
    int ntop = 0;
    for (int i = 1; i <= n && i <= a.size(); ++i) {
      all += a[i] * a[i];
      // A term counts as top-level when the order of its descriptor equals the order of the
      // variable, not that of the element.
      if (codes && dof_order(codes[i - 1]) == order) {
        top += a[i] * a[i];
        ++ntop;
      }
    }
    E[j] = 0.125 * std::sqrt(top / n);
    V[j] = ntop > 0 ? std::sqrt(all / ntop) : 0.0;
  }
}

// The size is fixed and does not depend on the worker count, because the block limits decide the
// order in which volumes are added and thus the rounding of the total. 600 cells make three
// blocks, the last being 513 to 600.
constexpr int32_t kMeasureBlock = 256;

// measure::partial_measure: blocks of cells on the calling worker until none
// is left.
static void partial_measure(MeasureJob& job, int slot) {
  // Runs once per worker in each pass. The evaluator, its element and the scratch vectors belong
  // to this call; what is shared is written only at the indices of the cells and blocks it has
  // taken.
  KX_TRACE_THREAD("measure::partial_measure", slot);
  PDEData& p = *job.problem;
  CompMesh& m = *p.mesh;
  ScopedEvaluator ev(&m, job.set, slot, p.time, &p);
  Element& e = *ev->element;
  const int32_t nv = p.nvars;
  std::vector<double> V(nv + 1), E(nv + 1);
  DVector& volumes = *job.volumes;
  DVector2& errors = *job.errors;
  const int32_t cells = m.ncells;
  std::vector<DPoint3> g(nv + 1);
  std::vector<double> sq(nv + 1);
  // fetch_add hands each block number to exactly one worker. A worker that draws a number above
  // job.blocks leaves, so the counter must be set back to 1 before another pass.
  for (int32_t b = job.next_block.fetch_add(1); b <= job.blocks; b = job.next_block.fetch_add(1)) {
    double sum = 0;
    const int32_t last = std::min(cells, b * kMeasureBlock);
    // The first pass only stores derivatives. Volumes and block sums are left to the second, so
    // they are not computed twice.
    if (!job.jumps) {
      for (int32_t c = (b - 1) * kMeasureBlock + 1; c <= last; ++c)
        if (m.cell_live(c)) cell_derivatives(job, c, e, g, sq);
      continue;
    }
    for (int32_t c = (b - 1) * kMeasureBlock + 1; c <= last; ++c) {
      if (!m.cell_live(c)) continue;
      m.load_element(&e, c);
      const double vol = std::fabs(e.cell_area(0));
      volumes[c] = vol;
      sum += vol;
      // Cleared for each cell because curverr writes only the variables of method 2; the others
      // would otherwise keep the values of the previous cell.
      std::fill(V.begin(), V.end(), 0.0);
      std::fill(E.begin(), E.end(), 0.0);
      // linerr has to come before curverr: it writes all variables, and in the other order would
      // destroy the curvature results.
      if (job.gradient) linerr(job, c, e.NCOF, V, E);
      // The cell is still loaded: the jumps read the derivatives made before.
      if (job.curvature) {
        e.load_var_slices(job.set->values, p.vcofnum);
        curverr(p, c, V, E, *job.set, *ev);
      }
      for (int32_t j = 1; j <= nv; ++j) {
        if (p.vmethod[j] == 0) {
          errors[j][c] = 0;
          continue;
        }
        const double scale = p.variable_scales[j];
        // The divisor has a floor so that a field passing near zero does not show a huge relative
        // error. With weight 1, E 0.02, threshold 0.3, scale 2 and V 0.1, the divisor is max(0.6,
        // 0.1) and the error about 0.033.
        errors[j][c] = p.error_weight * E[j] / std::max(p.error_threshold * scale, V[j]);
      }
    }
    job.block_volumes[static_cast<size_t>(b - 1)] = sum;
  }
}

// Adapts the pool's callback form to partial_measure; of the numbers passed, only the thread slot
// is used.
static void measure_worker(void* data, int, int, int, int slot) {
  partial_measure(*static_cast<MeasureJob*>(data), slot);
}

// Finds for each variable the scale that its errors are divided by, together with its mean size,
// minimum and maximum over the live nodes. The scale is the spread of the values, raised where
// that is too small to serve as a divisor.
void PDEData::get_urange(const DVector2& cofs, RangeCheck check) {
  KX_TRACE_THREAD("Measure::get_urange", thread_slot);
  if (!mesh) return;
  CompMesh& m = *mesh;
  const bool big = m.nnodes > 10000;
  if (big) start_progress(*this, "Range", m.nnodes);
  variable_scales.resize(nvars, nvars);
  variable_means.resize(nvars, nvars);
  const int32_t slots = m.nodecoflist.size();
  double largest = 0;
  for (int32_t i = 1; i <= nvars; ++i) {
    VariableRecord* rec = record_of(*this, i);
    const DVector* u = i <= cofs.size() ? &cofs[i] : nullptr;
    double sum = 0, lo = 1e300, hi = -1e300;
    int32_t live = 0;
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      // The total announced is one sweep over the nodes, so only the first variable's sweep moves
      // the bar.
      if (big && i == 1 && n % 512 == 0) advance(*this, 512);
      if (!m.node_live(n)) continue;
      ++live;
      for (int32_t l = 1; l <= slots; ++l) {
        const int32_t q = m.nodecoflist[l][n];
        // A variable without a value vector reads as zero everywhere, which gives it a mean and a
        // range of zero.
        const double x = u && q >= 1 && q <= u->size() ? (*u)[q] : 0.0;
        sum += std::fabs(x);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    const double count = static_cast<double>(slots) * live;
    const double mean = count > 0 ? sum / count : 0.0;
    // Without a live node hi stays below lo, and the range becomes zero instead of a huge negative
    // number.
    const double range = hi >= lo ? hi - lo : 0.0;
    double scale;
    if (rec && rec->has_threshold) {
      scale = std::max(rec->threshold, range);
    } else {
      // A tenth of the mean size stands in for a missing spread: a constant field of 50 has range
      // 0 and gets scale 5.
      scale = std::max(0.1 * mean, range);
      // Decides whether an unknown range is an error: for all, every variable except those still
      // waiting for the final set; for solved_set, only the active ones; otherwise none.
      const bool required = check == RangeCheck::all      ? !waits_for_final_set(*this, i)
                            : check == RangeCheck::solved_set ? active_vars.find(i) >= 1
                                                              : false;
      // Only a field that is practically zero and has an equation of its own is reported. A
      // nonzero constant passes because its mean raises the scale.
      if (required && scale < 1e-14 && mean < 1e-14 && has_equation(*this, i)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Variable %s has unknown range\nProvide a Threshold clause ()\nto quantify "
                      "error estimates.",
                      rec ? rec->name.c_str() : "");
        if (rec) Parse_Error(rec->where, text, nullptr, nullptr);
        Parse_Error_noloc(text, nullptr, nullptr);
      }
    }
    scale = std::max(xerrlim * mean, scale);
    // The scale is used as a divisor, so an all-zero field that was not reported gets 1.
    if (scale == 0) scale = 1;
    variable_scales[i] = scale;
    variable_means[i] = mean;
    if (rec) {
      rec->mean = mean;
      rec->minimum = live > 0 ? lo : 0.0;
      rec->maximum = live > 0 ? hi : 0.0;
    }
    largest = std::max(largest, scale);
  }
  // With modes, all variables share the largest scale, so that a small component is measured
  // against the whole. The means stay individual.
  if (modes > 0)
    for (int32_t i = 1; i <= nvars; ++i) variable_scales[i] = largest;
  // Copied to the records only now, because the step before may have replaced the scales.
  for (int32_t i = 1; i <= nvars; ++i)
    if (VariableRecord* rec = record_of(*this, i)) rec->range = variable_scales[i];
}

// A global has a single value and hence no spread, so its scale is its size or its threshold,
// whichever is larger: a value of -3 with threshold 5 gives 5.
void PDEData::get_grange(const DVector& globals) {
  KX_TRACE_THREAD("Measure::get_grange", thread_slot);
  global_scales.resize(nglobals, nglobals);
  global_means.resize(nglobals, nglobals);
  for (int32_t g = 1; g <= nglobals; ++g) {
    VariableRecord* rec = record_of(*this, nvars + g);
    const double a = g <= globals.size() ? std::fabs(globals[g]) : 0.0;
    double scale = std::max(a, rec && rec->has_threshold ? rec->threshold : 0.0);
    if (scale == 0) {
      // A zero global without a threshold is an error only in a time-dependent problem; elsewhere
      // its scale becomes 1.
      if (time_dependent) {
        const char* text =
            "Variable has unknown range\nProvide a Threshold clause ()\nto quantify error "
            "estimates.";
        if (rec) Parse_Error(rec->where, text, nullptr, nullptr);
        Parse_Error_noloc(text, nullptr, nullptr);
      }
      scale = 1;
    }
    global_scales[g] = scale;
    global_means[g] = a;
    if (rec) {
      rec->minimum = 0;
      rec->maximum = a;
      rec->mean = a;
      rec->range = scale;
    }
  }
}

void PDEData::get_range(SolutionSet& set, RangeCheck check) {
  KX_TRACE_THREAD("Measure::get_range", thread_slot);
  get_urange(set.values, check);
  get_grange(set.gvalues);
}

// Fills volumes and errors, the latter indexed by variable and then cell, and returns the summed
// volume divided by the cell count. The relative errors are neither weighted per variable nor
// combined here; measure_ss does that.
double PDEData::build_measure(SolutionSet& set, DVector& volumes, DVector2& errors, int32_t group) {
  KX_TRACE_THREAD("measure::build_measure", thread_slot);
  CompMesh& m = *mesh;
  const int32_t cells = m.ncells;
  vmethod.resize(nvars, nvars);
  m.measure.resize(cells, cells);
  // The ranges must be known before the workers start, since partial_measure divides by
  // variable_scales.
  get_range(set);
  errors.resize_each(nvars, cells);
  // The workers skip dead cells, so these zeros are what a dead cell's entries hold afterwards.
  errors.fill(0.0);
  volumes.resize(cells, cells);
  volumes.fill(0.0);
  start_progress(*this, "Measure Error", cells);

  // The variables of the group; every variable without groups.
  NVector vars, eqs;
  bool nonlinear = false;
  const bool grouped = group > 0 && equation_groups;
  if (grouped) {
    NVector groups;
    groups.push(group);
    equation_groups->union_sets(vars, eqs, nonlinear, groups);
  }
  MeasureJob work;
  work.problem = this;
  work.set = &set;
  work.volumes = &volumes;
  work.errors = &errors;
  for (int32_t j = 1; j <= nvars; ++j) {
    const VariableRecord* rec = record_of(*this, j);
    // 0 leaves the variable out, because it is marked no_error or lies outside the requested
    // group; 1 takes gradient jumps and 2 the top-level terms.
    uint8_t method;
    if ((rec && rec->no_error) || (grouped && vars.find(j) <= 0))
      method = 0;
    else if (error_kind == 1 || variable_order(*this, j) == 1)
      method = 1;
    else
      method = 2;
    vmethod[j] = method;
    work.gradient = work.gradient || method == 1;
    work.curvature = work.curvature || method == 2;
  }
  // A pool set for measuring goes first, then the job's workers. With neither, or with an empty
  // pool, the calling thread does all blocks itself.
  ServiceThreadVector* pool = measure_pool ? measure_pool : job ? job->workers : nullptr;
  // Rounds up so that a partly filled last block is counted: 600 cells give (600 + 255) / 256 = 3.
  work.blocks = (cells + kMeasureBlock - 1) / kMeasureBlock;
  work.block_volumes.assign(static_cast<size_t>(work.blocks), 0.0);
  auto run = [&] {
    work.next_block.store(1);
    if (pool && pool->count() > 0)
      pool->parallel_service(measure_worker, &work, pool->count(), "build_measure");
    else
      partial_measure(work, thread_slot);
  };
  // Only the gradient jumps read these arrays, so a purely curvature-measured problem skips both
  // the memory and the first pass. The extra entry lets cell numbers start at 1.
  if (work.gradient) {
    const size_t at = static_cast<size_t>(cells) + 1;
    work.centroids.assign(at, DPoint3{0, 0, 0});
    work.derivatives.assign(at * static_cast<size_t>(nvars + 1), DPoint3{0, 0, 0});
    work.squares.assign(at * static_cast<size_t>(nvars + 1), 0.0);
    run();
  }
  // Changed only after the first pass has returned. A cell's neighbours may lie in a block of
  // another worker, so the two passes cannot be merged into one.
  work.jumps = true;
  run();
  advance(*this, cells);
  double sum = 0;
  for (double s : work.block_volumes) sum += s;
  return cells > 0 ? sum / cells : 0.0;
}

// Turns the per-variable errors into one number per cell in the mesh's measure and returns their
// norm over the live cells. With add set, the new error is combined with what the measure already
// holds; otherwise it replaces it.
double PDEData::measure_ss(SolutionSet& set, bool add, int32_t group, double) {
  KX_TRACE_THREAD("Measure::measure_ss", thread_slot);
  if (!mesh) TRAP("Measure::measure_ss: the problem has no mesh");
  CompMesh& m = *mesh;
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> errk(nvars + 1, 0.0);
  DVector volumes{"volumes"};
  ScopedEvaluator ev(&m, &set, thread_slot, time);
  // 2^ENORM: outside the accumulator's orders the norm refuses it.
  PNorm norm(enorm >= 0 && enorm <= 16 ? 1 << enorm : 0);
  if (formulas && formulas->fits && main_fits.size() > 0) Fit::validate_fits(main_fits, *ev, false);
  build_measure(set, volumes, error_table, group);

  double squares = 0;
  for (int32_t c = 1; c <= m.ncells; ++c)
    if (m.cell_live(c)) squares += volumes[c] * volumes[c];
  rms_cell_size = m.ncells > 0 ? std::sqrt(squares / m.ncells) : 0.0;

  double h = 0;
  if (domain && ngrid > 0) h = domain->limits.max_range / ngrid;
  // The size of a simplex with legs of the grid spacing: a length, a right triangle or a corner
  // tetrahedron. With max_range 1 and ngrid 10 the two-dimensional value is 0.01 / 2 = 0.005.
  double reference = m.ndim == 1 ? h : m.ndim == 2 ? h * h / 2 : h * h * h / 6;
  // Half the RMS cell size caps the reference, so that on a mesh much finer than the grid spacing
  // not every cell counts as small.
  if (rms_cell_size > 0) reference = std::min(reference, 0.5 * rms_cell_size) * areaweight;

  xmaxerr.kind = 'x';
  xmaxerr.a = xmaxerr.b = 0;
  xmaxerr.value = 0;
  std::vector<double> w2(nvars + 1);
  for (int32_t j = 1; j <= nvars; ++j) {
    const VariableRecord* rec = record_of(*this, j);
    const double w = rec ? rec->error_weight : 1.0;
    // Squared because it multiplies squared errors in the sum below.
    w2[j] = w * w;
  }
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) {
      // A dead cell gets zero and does not enter the norm.
      m.measure[c] = 0;
      continue;
    }
    // Cells below the reference size count less, which damps further splitting of cells that are
    // already tiny. Volume 0.001 against 0.005 gives 0.2; larger cells keep 1.
    const double f = reference > volumes[c] ? volumes[c] / reference : 1.0;
    double s = 0;
    for (int32_t j = 1; j <= nvars; ++j) {
      const double x = error_table[j][c];
      const double n = f * w2[j] * x * x;
      errk[j] += n;
      s += n;
      // The maximum is tracked on the plain relative error, before the size factor and the
      // variable's weight.
      xmaxerr.update('C', c, j, false, x);
    }
    if (nvars > 0) s /= nvars;
    const double old = m.measure[c];
    // Independent errors add as squares: 0.3 already there and 0.4 new give 0.5.
    m.measure[c] = add ? std::sqrt(old * old + s) : std::sqrt(s);
    norm.add(c, 0, m.measure[c]);
  }
  if (FILE* f = job_debug()) {
    std::fputs("RMS Spatial Errors ", f);
    for (int32_t j = 1; j <= nvars; ++j) std::fprintf(f, " %g", std::sqrt(errk[j]));
    std::fputs("\n", f);
  }
  for (int32_t j = 1; j <= nvars; ++j) {
    VariableRecord* rec = record_of(*this, j);
    // Only variables with a requested error estimate get a copy of their cell errors, taken before
    // weighting.
    if (!rec || !rec->error_estimate) continue;
    rec->work.resize(m.ncells, m.ncells);
    for (int32_t c = 1; c <= m.ncells; ++c) rec->work[c] = error_table[j][c];
  }
  if (ms_timing()) {
    char line[64];
    std::snprintf(line, sizeof line, "Timing: Measure ms=%d\n",
                  static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count()));
    log_line(line);
  }
  return norm.result();
}

// Raises the measure of cells in which a front criterion changes sign. It adds to the values
// present, so it must run after measure_ss, which would replace them. The result is the RMS of the
// added terms over the crossed cells, or 0 if there are none.
double PDEData::map_fronts(Evaluator& ev) {
  KX_TRACE_THREAD("Measure::map_fronts", thread_slot);
  if (!mesh || !formulas || !formulas->fits) return 0;
  CompMesh& m = *mesh;
  FitList& list = *formulas->fits;
  Element& e = *ev.element;
  double sum = 0;
  int32_t count = 0;
  for (int32_t i = 1; i <= front_list.size(); ++i) {
    FitRecord* item = list.record(front_list[i]);
    if (!item) continue;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      m.load_element(&e, c);
      // The evaluator works at the position of this locator, so moving the locator below also
      // moves the point of evaluation.
      ev.current = &e.locator;
      const Tree* criterion = Fit::region_tree(*item, m.cellreg[c]);
      if (!criterion || !item->second) continue;
      e.locator.to_centroid();
      // The resolution is taken once per cell, at the centroid.
      const double a = ev.eval_root(item->second);
      // The front term divides by the resolution: zero or less would give
      // every crossed cell an infinite error.
      if (!(a > 0))
        Parse_Error_at_tree(item->second, "FRONT resolution must be positive", nullptr, nullptr);
      double hi = -1e37f, lo = 1e37f;
      const BasisTable& nodal = *e.basis->nodal;
      for (int k = 1; k <= e.NCOF; ++k) {
        // The criterion is sampled only at the nodal points, so a front that enters and leaves
        // between them goes unnoticed.
        e.locator.set_local(nodal[k].L);
        const double v = ev.eval_root(criterion);
        hi = std::max(hi, v);
        lo = std::min(lo, v);
      }
      // The change of sign must be strict: a criterion that only touches zero at a node does not
      // count as crossing.
      if (hi > 0 && lo < 0) {
        // The term exceeds a positive xerrlim as soon as the criterion changes by more than the
        // resolution within the cell. A change of 0.4 with resolution 0.1 and limit 0.002 gives
        // 0.008.
        const double t = (hi - lo) * xerrlim / a;
        m.measure[c] = std::sqrt(m.measure[c] * m.measure[c] + t * t);
        sum += t * t;
        ++count;
      }
    }
  }
  return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// Fits each listed expression on the mesh and compares the fit with the expression itself; where
// they differ, the mesh is too coarse to carry it. The relative difference raises the cell's
// measure, and the largest one is returned.
double PDEData::resolve(Evaluator& ev) {
  KX_TRACE_THREAD("Measure::resolve", thread_slot);
  if (!mesh || !formulas || !formulas->fits || resolve_list.size() == 0) return 0;
  CompMesh& m = *mesh;
  FitList& list = *formulas->fits;
  Element& e = *ev.element;
  start_progress(*this, "Test Resolve", m.ncells * resolve_list.size());
  Fit::validate_fits(resolve_list, ev, false);
  std::vector<double> s(m.ncells + 1, 0.0);
  double largest = 0;
  const int type = resolvetype;
  const int debug_level = getdbflag("RESOLVER");
  int32_t passed = 0;
  for (int32_t i = 1; i <= resolve_list.size(); ++i) {
    FitRecord* item = list.record(resolve_list[i]);
    if (!item) continue;
    std::fill(s.begin(), s.end(), 0.0);
    double lo = 1e37f, hi = -lo;
    const int32_t nreg = domain ? domain->regions.count : 1;
    // The item's expression (one per region, or its own) fitted region by
    // region into its values.
    TreeVector own;
    if (item->regional.size() == 0) own.push(item->main);
    struct Unhold {
      TreeVector& t;
      // Runs on every way out of the item's scope, an exception included, so that own lets go of a
      // tree that belongs to the item.
      ~Unhold() { t.release(false); }
    } unhold{own};
    const TreeVector& trees = item->regional.size() > 0 ? item->regional : own;
    // Resized and zeroed only when the mesh size has changed, so values of regions passed over
    // below are otherwise kept.
    if (item->result.size() != m.meshdof) {
      item->result.resize(m.meshdof, m.meshdof);
      item->result.fill(0.0);
    }
    for (int32_t k = 1; k <= nreg; ++k) {
      if (item->regions.size() > 0 && !item->regions.test(k)) continue;
      // Both fit steps for the region come before its cell loop, because the comparison reads the
      // fitted values.
      Fit::fit_matrix_eval(*this, k, nullptr, 0, false, debug_level);
      Fit::fit_eval(*this, item->result, k, trees, 0, false, debug_level);
      for (int32_t c = 1; c <= m.ncells; ++c) {
        if (!m.cell_live(c) || m.cellreg[c] != k) continue;
        // The count runs on over regions and items, so the test comes once every 4096 live cells
        // however small the regions are.
        if (++passed % 4096 == 0) test_interrupt(thread_slot);
        m.load_element(&e, c);
        ev.current = &e.locator;
        const double vol = std::fabs(e.cell_area(0));
        if (!(vol > 0)) continue;
        const Tree* expr = Fit::region_tree(*item, k);
        if (!expr) continue;
        // The weights belong to the cell just loaded and must be made before the first integral
        // over it.
        ev.volume_weights();
        // Cell means, not point values, set the span that the differences are divided by, so a
        // narrow spike does not dominate it.
        const double mean = ev.vol_integrate(expr, true) / vol;
        lo = std::min(lo, mean);
        hi = std::max(hi, mean);
        // The fitted field against the expression, cell by cell.
        Tree fit(TreeOp::fitfun, item->index);
        Tree diff(TreeOp::subop);
        diff.set_leaf(1, &fit);
        diff.set_leaf(2, const_cast<Tree*>(expr));
        Tree absd(TreeOp::abs);
        Tree sq(TreeOp::square);
        Tree wt(TreeOp::mulop);
        Tree w2(TreeOp::square);
        const Tree* integrand = &diff;
        if (type == 1) {
          absd.set_leaf(1, &diff);
          integrand = &absd;
        } else if (type == 2) {
          sq.set_leaf(1, &diff);
          integrand = &sq;
        }
        if (item->second) {
          // For type 2 the weight is squared as well, since the root is taken afterwards. Weight 2
          // and difference 0.1 give sqrt(4 * 0.01) = 0.2, the same as for type 1.
          if (type == 2) {
            w2.set_leaf(1, item->second);
            wt.set_leaf(1, &w2);
          } else {
            wt.set_leaf(1, item->second);
          }
          wt.set_leaf(2, const_cast<Tree*>(integrand));
          integrand = &wt;
        }
        // For types other than 1 and 2 the difference keeps its sign in the integral, so
        // deviations up and down within a cell cancel.
        double v = std::fabs(ev.vol_integrate(integrand, true)) / vol;
        if (type == 2) v = std::sqrt(v);
        s[c] = v;
        // The template nodes borrow their operands: unlink before they go.
        diff.set_leaf(1, nullptr);
        diff.set_leaf(2, nullptr);
        absd.set_leaf(1, nullptr);
        sq.set_leaf(1, nullptr);
        wt.set_leaf(1, nullptr);
        wt.set_leaf(2, nullptr);
        w2.set_leaf(1, nullptr);
      }
    }
    // An expression with equal means in all cells, or with no cell measured, has no span; 1 then
    // leaves the differences absolute.
    const double span = hi > lo ? hi - lo : 1.0;
    double item_error = 0;
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      s[c] /= span;
      // The larger value wins here, unlike the sum of squares in map_fronts, so a cell already
      // measured as worse is unchanged.
      m.measure[c] = std::max(m.measure[c], s[c]);
      item_error = std::max(item_error, s[c]);
    }
    largest = std::max(largest, item_error);
  }
  return largest;
}

// Bounded by the length of the measure too, so a mesh that has not been measured yet gives 0. Dead
// cells are passed over.
double PDEData::max_measure(const CompMesh& m) const {
  double largest = 0;
  for (int32_t c = 1; c <= m.ncells && c <= m.measure.size(); ++c)
    if (m.cell_live(c)) largest = std::max(largest, m.measure[c]);
  return largest;
}
