// Validation of the fit records: dispatch, staleness, the least-squares
// FIT, SAVE, LUMP, VAL and the extremes, and the time-integral updates.
#include "equations/fit_ops.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "containers/bit_vector.h"
#include "containers/dmatrix.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "equations/fit_leaf.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "equations/job_log.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/core_mesh.h"
#include "solvers/locator.h"
#include "solvers/sparse_cg.h"
#include "solvers/sparse_cg_strategy.h"
#include "solvers/sparse_matrix.h"

namespace {

// Systems up to this size are solved directly when the iteration does not
// converge.
constexpr int32_t kDirectFallbackLimit = 3000;

// Callers dereference the result at once, so an evaluator without an element or a mesh is reported
// here rather than at each use. The reference belongs to the evaluator's current element and is
// not owned by the caller.
CoreMesh& mesh_of(Evaluator& ev) {
  if (ev.element == nullptr || ev.element->mesh == nullptr)
    UNCLE("Fit: the evaluator has no mesh for a fit record");
  return *ev.element->mesh;
}

bool live(const CoreMesh& m, int32_t c) { return (m.cellflags[c] & CELL_LIVE) != 0; }

// The range test comes before the bit test, so a region number beyond the set's size counts as not
// selected, and an empty set selects nothing.
bool in_set(const BitVector& set, int32_t i) { return i >= 0 && i < set.size() && set.test(i); }

FitList* fit_list(Evaluator& ev) {
  PDEData* pd = ev.problem();
  return pd && pd->formulas ? pd->formulas->fits : nullptr;
}

// Every entry from 1 to n is cleared explicitly, because callers accumulate into the vector with
// += and must not start from values of an earlier validation.
void size_zero(DVector& v, int32_t n) {
  v.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) v[i] = 0;
}

std::recursive_mutex& record_lock(FitRecord& record) { return record.lock; }

// The acquire load pairs with the release store in mark_fresh. A thread that reads 1 here without
// holding the record's lock also sees the result and value written before the flag was set.
bool fresh(FitRecord& r) {
  return std::atomic_ref<uint8_t>(r.up_to_date).load(std::memory_order_acquire) != 0;
}

// This has to be the last step of a validation. If the flag were set before the results were
// stored, another thread could take the unlocked path in leaf and read half-written data.
void mark_fresh(FitRecord& r) {
  std::atomic_ref<uint8_t>(r.up_to_date).store(1, std::memory_order_release);
}

// The volume Galerkin node over the expression: integral(expr) with the
// plain test function.
Tree* wrap_integral(const Tree* expr) {
  // The expression is copied because the new node owns its leaf. Freeing the node then leaves the
  // record's own tree intact.
  Tree* t = new Tree(TreeOp::integral, 1);
  t->set_leaf(1, copy_tree(expr));
  return t;
}

// With dc 0 the node stands for the basis function itself, and with dc 1 to 3 for its derivative
// along that axis. The three form builders below combine these nodes.
Tree* febasis(int dc) {
  Tree* t = new Tree(TreeOp::febasis, 1);
  t->dc1 = static_cast<uint8_t>(dc);
  return t;
}

// Frees its tree at the end of the scope, also when an interrupt or an evaluation error unwinds
// through the assembly loops. A null tree is allowed, which fit_matrix uses for forms it does not
// need. Copying is disabled because two owners would free the same tree twice.
struct TreeOwner {
  Tree* tree = nullptr;
  explicit TreeOwner(Tree* t) : tree(t) {}
  ~TreeOwner() {
    if (tree) Free_Tree(tree);
  }
  TreeOwner(const TreeOwner&) = delete;
  TreeOwner& operator=(const TreeOwner&) = delete;
};

// The fit forms: the mass form, the smoothing form (gradient against
// gradient) and the boundary form (the normal derivative on the sides).
Tree* mass_form() {
  Tree* t = new Tree(TreeOp::integral, 1);
  t->set_leaf(1, febasis(0));
  return t;
}

// Builds one integral per axis, with the derivative index k on both the integral node and its
// basis leaf, so that like derivatives are paired. The terms are joined to the left: for dim 3 the
// result is ((t1 + t2) + t3), and for dim 1 it is t1 alone without an addop node.
Tree* smoothing_form(int dim) {
  Tree* sum = nullptr;
  for (int k = 1; k <= dim; ++k) {
    Tree* t = new Tree(TreeOp::integral, 1);
    t->dc1 = static_cast<uint8_t>(k);
    t->set_leaf(1, febasis(k));
    if (sum == nullptr) {
      sum = t;
    } else {
      Tree* a = new Tree(TreeOp::addop);
      a->set_leaf(1, sum);
      a->set_leaf(2, t);
      sum = a;
    }
  }
  return sum;
}

Tree* boundary_form(int dim) {
  Tree* v = new Tree(TreeOp::vector);
  for (int k = 1; k <= dim && k <= 3; ++k) v->set_leaf(k, febasis(k));
  // The vector node gets three components whatever the dimension. In two dimensions, leaves 1 and
  // 2 are derivatives and leaf 3 is a zero node, so no leaf stays unset for the normal component
  // to read.
  for (int k = dim + 1; k <= 3; ++k) v->set_leaf(k, new Tree(TreeOp::realzero));
  Tree* n = new Tree(TreeOp::vncomp);
  n->set_leaf(1, v);
  Tree* b = new Tree(TreeOp::bintegral, 0);
  b->set_leaf(1, n);
  return b;
}

bool timing_switch(PDEData* pd) { return pd != nullptr && ms_timing(); }

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Solves the fit system: the iterative solver first, a dense factorisation
// when it does not converge and the system is small. The status and the
// iteration count come back; a failed solve is written to the run log with
// the record's text.
}  // namespace

// On return x holds the best answer available: the direct solution if the fallback succeeded,
// otherwise the iterate the iterative solver left. A limit_override of zero or less selects the
// default iteration limit.
int Fit::solve_fit(SparseMatrix& a, DVector& x, const DVector& b, PDEData* pd,
                   const FitRecord& record, int& iterations, int32_t limit_override) {
  const int32_t n = a.N;
  SparseCGStrategy strategy;
  strategy.init(nullptr, nullptr, nullptr);
  // The default limit grows with the square root of the system size on top of a fixed 500. For n =
  // 10000 this is 100 + 500 = 600 iterations.
  const int32_t limit = limit_override > 0
                            ? limit_override
                            : static_cast<int32_t>(std::sqrt(static_cast<double>(n))) + 500;
  double relerr = pd ? pd->errlim * pd->overshoot : 0;
  // Written as a negated comparison so that a NaN tolerance is replaced as well as a zero or
  // negative one. The default also applies when there is no problem to take the error limit from.
  if (!(relerr > 0)) relerr = 1e-6;
  strategy.set_limits(limit, relerr, 0);
  SparseCG cg;
  cg.set_strategy(strategy);
  cg.set_matrix(&a, "fit");
  int status = cg.cg(x, b);
  iterations = cg.iterations();
  if (status == SparseCG::kOk) return status;
  char line[200];
  std::snprintf(line, sizeof line, "FIT %d: solver status %d after %d iterations", record.index,
                status, iterations);
  job_log_line(pd, line);
  // The dense copy needs n * n doubles, which at the limit of 3000 is 9 million entries or 72 MB,
  // and the factorisation cost grows with the cube of n. Larger systems return the solver's status
  // with the iterate still in x.
  if (n > kDirectFallbackLimit) return status;
  DMatrix d;
  d.Resize(n, n, n);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) d(i, j) = 0;
  // Each sparse row stores its column numbers in index and its entries in value. Positions that
  // are not stored keep the zero set just above.
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t k = 1; k <= a.row[i].len; ++k) d(i, a.row[i].index[k]) = a.row[i].value[k];
  LVector piv;
  DVector y;
  size_zero(y, n);
  // The solve works in place on y, so b stays unchanged and x is overwritten only after both the
  // factorisation and the solve have succeeded. A failure in either leaves the iterate in x.
  for (int32_t i = 1; i <= n; ++i) y[i] = b[i];
  if (d.lapack_factor(piv) != 0 || d.lapack_solve('N', piv, y) != 0) {
    job_log_line(pd, "FIT: direct solve failed, iterate kept");
    return status;
  }
  for (int32_t i = 1; i <= n; ++i) x[i] = y[i];
  job_log_line(pd, "FIT: solved directly");
  return SparseCG::kOk;
}

namespace {

// One job is shared by all the workers of a lump. They treat it as read-only and write only to
// record->result, each at its own cell numbers, so the entries need no lock. The vector must
// already have its full size, because a resize during the run would move it under the other
// workers.
struct LumpJob {
  FitRecord* record;
  CoreMesh* mesh;
  SolutionSet* set;
  double time;
};

void lump_range(LumpJob& job, Evaluator& ev, int first, int last) {
  CoreMesh& m = *job.mesh;
  FitRecord& r = *job.record;
  for (int c = first; c <= last; ++c) {
    // A cell that is not live is skipped and keeps the zero that lump stored before the range
    // started.
    if (!live(m, c)) continue;
    m.load_element(ev.element, c);
    ev.volume_weights();
    ev.load_slices();
    const double integral = ev.vol_integrate(Fit::region_tree(r, m.cellreg[c]), true);
    const double measure = ev.element->cell_area(0);
    // The stored number is the mean of the expression over the cell: an integral of 6 over a
    // measure of 2 gives 3. A cell of zero measure gets 0 instead of a division by zero.
    r.result[c] = measure != 0 ? integral / measure : 0;
  }
}

// Each call builds its own evaluator, because load_element changes the evaluator's element and two
// threads cannot share one.
void lump_worker(void* data, int first, int last, int, int slot) {
  auto* job = static_cast<LumpJob*>(data);
  ScopedEvaluator ev(job->mesh, job->set, slot, job->time);
  lump_range(*job, *ev, first, last);
}

}  // namespace

// ---- bulk validation ----

void Fit::validate_fits(const NVector& list, Evaluator& ev, bool progress) {
  // Works through the list in order and leaves out records that are already fresh. Calling it
  // again for the same list is therefore cheap until something invalidates a record.
  if (list.len == 0) return;
  FitList* fits = fit_list(ev);
  if (fits == nullptr) return;
  PDEData* pd = ev.problem();
  const bool panel = progress && pd != nullptr && have_window_services();
  if (panel) window_services().progress_start((pd->job ? pd->job->page_item : nullptr), "Fitting", list.len);
  for (int i = 1; i <= list.len; ++i) {
    FitRecord* r = fits->record(list[i]);
    // Records with argument_flag are left out because their value depends on the place of use;
    // leaf refreshes them each time they are read.
    if (r != nullptr && !fresh(*r) && !r->argument_flag) {
      // The finder is brought up before the record is validated, since a VAL record looks up its
      // point through it.
      if (CoreMesh* m = ev.element ? ev.element->mesh : nullptr) {
        if (m->finder != nullptr) m->finder->build_finder(m, "validate_fits");
      }
      validate_fit(*r, ev.problem_slot, ev);
    }
    // The bar advances for skipped records too, so that it reaches the list.len given at the
    // start. Interrupts are polled in this loop only when the panel is shown.
    if (panel) {
      window_services().progress_increment((pd->job ? pd->job->page_item : nullptr), 1);
      pd->check_interrupt();
    }
  }
}

void Fit::refresh_record(FitRecord& record, Evaluator& ev) {
  std::lock_guard<std::recursive_mutex> guard(record_lock(record));
  // Tested again under the lock, because another thread may have finished the same record while
  // this one waited. A record with argument_flag is recomputed even when it is marked fresh.
  if (fresh(record) && !record.argument_flag) return;
  // A second evaluator of this thread: the caller's point and cell stay.
  ScopedEvaluator second(&mesh_of(ev), ev.solution, ev.thread, ev.time);
  validate_fit(record, ev.problem_slot, *second);
}

// Recomputes the record without testing whether it is fresh; callers make that test when they want
// it. The lock is recursive because refresh_record already holds it when it calls here, and leaf
// may hold it as well.
void Fit::validate_fit(FitRecord& r, PDEData* const* problem, Evaluator& ev) {
  std::lock_guard<std::recursive_mutex> guard(record_lock(r));
  r.problem = problem;
  // The records this one reads must be valid before its own expression is evaluated. Its own index
  // is removed from the list: it is still stale at this point, so leaving it in would make
  // validate_fits call back here without end.
  if (r.record_dependencies.len > 0) {
    NVector others;
    for (int i = 1; i <= r.record_dependencies.len; ++i)
      if (r.record_dependencies[i] != r.index) others.push(r.record_dependencies[i]);
    validate_fits(others, ev, false);
  }
  const int dim = ev.element && ev.element->mesh ? ev.element->mesh->ndim : ev.space_dimension();
  ensure_selection(r, ev);
  switch (r.op) {
    case TreeOp::fitfun:
      fit_record(r, ev);
      break;
    case TreeOp::resolfun:
    case TreeOp::bxposop:
    case TreeOp::byposop:
    case TreeOp::bzposop:
      return;  // stay stale: nothing to compute ahead of use
    case TreeOp::SAVE:
      do_save(r, ev);
      break;
    case TreeOp::LUMP:
      lump(r, ev);
      break;
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::timemin:
    case TreeOp::timemax:
      extremes(r, ev);
      break;
    case TreeOp::volint:
    case TreeOp::areaint:
      volume_integral(r, ev);
      break;
    case TreeOp::surfint:
      if (dim == 3)
        surface_integral(r, ev);
      else if (dim == 2)
        boundary_integral_2d(r, ev, false);
      else
        volume_integral(r, ev);
      break;
    case TreeOp::bdryint:
    case TreeOp::Edgedistop:
      if (dim == 3)
        edge_integral_3d(r, ev);
      else if (dim == 2)
        boundary_integral_2d(r, ev, r.op == TreeOp::Edgedistop);
      else
        volume_integral(r, ev);
      break;
    // Nothing is computed for these, they are only marked fresh. The value of a time integral is
    // advanced by update_time_integrals, once per interval, and must not change because somebody
    // validates the record.
    case TreeOp::timeint:
    case TreeOp::Frontop:
      break;
    case TreeOp::jelem: {
      CoreMesh& m = mesh_of(ev);
      // The values are stored by the assembly, not here. Until the vector has one entry per mesh
      // node the record returns without being marked, and jacobian_element then reports the
      // reference as invalid.
      r.mesh_stamp = static_cast<int32_t>(m.changestamp);
      if (r.result.len != m.nnodes) return;
      break;
    }
    case TreeOp::valop:
      evalat(r, ev);
      break;
    case TreeOp::errorval:
      cell_error(r, ev);
      break;
    default:
      UNCLE("Illegal FIT operator");
  }
  // Reached only by the cases that break out of the switch. An early return or an exception leaves
  // the record stale, so the next use tries again.
  mark_fresh(r);
}

// Prepares the region selection for the operators that work over a chosen part of the domain, and
// returns at once for the others. A record whose selection is already filled is left as it is, so
// repeated calls do nothing.
void Fit::ensure_selection(FitRecord& r, Evaluator& ev) {
  switch (r.op) {
    case TreeOp::resolfun:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::volint:
    case TreeOp::areaint:
    case TreeOp::surfint:
    case TreeOp::bdryint:
    case TreeOp::Edgedistop:
    case TreeOp::bxposop:
    case TreeOp::byposop:
    case TreeOp::bzposop:
      break;
    default:
      return;
  }
  if (r.regions.size() > 0) return;
  PDEData* pd = ev.problem();
  if (pd == nullptr || pd->domain == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  // Repeated under the lock: of several threads that found the selection empty, only the first to
  // get in prepares it, and the rest return here.
  if (r.regions.size() > 0) return;
  const int dim = ev.element && ev.element->mesh ? ev.element->mesh->ndim : pd->domain->dimension;
  prepare_selection(r, *pd->domain, dim);
}

// ---- staleness and dependencies ----

void Fit::invalidate_fits(FitList& list, const BVector* changed, int level) {
  for (int i = 1; i <= list.count; ++i) {
    FitRecord* r = list.record(i);
    // A record whose rhs_class is below the level keeps its value unless always_invalidate is set.
    // That flag overrides only the level: when a list of changed variables is given, the record
    // must still depend on one of them to become stale.
    if (r == nullptr || (r->rhs_class < level && !r->always_invalidate)) continue;
    // Without a list of changed variables, every record that passed the level test becomes stale.
    if (changed == nullptr) {
      r->up_to_date = 0;
      continue;
    }
    for (int k = 1; k <= r->variable_dependencies.len; ++k) {
      const int v = r->variable_dependencies[k];
      // Dependencies outside the range of the list count as unchanged. One changed variable is
      // enough, so the search stops at the first.
      if (v >= 1 && v <= changed->len && (*changed)[v]) {
        r->up_to_date = 0;
        break;
      }
    }
  }
}

void Fit::start_time_extremes(FitList& list) {
  for (int i = 1; i <= list.count; ++i) {
    FitRecord* r = list.record(i);
    if (r == nullptr || (r->op != TreeOp::timemin && r->op != TreeOp::timemax)) continue;
    // The start values lie beyond ordinary results, so the first evaluation in extremes replaces
    // them. extreme[3] holds the time of the extreme and is cleared with the value.
    // always_invalidate keeps the level test in invalidate_fits from holding the record back
    // later.
    r->value = r->op == TreeOp::timemin ? 1e300 : -1e300;
    r->extreme[3] = 0;
    r->always_invalidate = 1;
    r->up_to_date = 0;
  }
}

void Fit::collect_dependencies(FitList& list, NVector& records) {
  // The list grows while it is being walked, and records.len is read again on each pass, so
  // dependencies of dependencies are found too. Starting from {2}, where 2 depends on 5 and 5 on
  // 7, the list ends as {2, 5, 7}. Entries already present are not added again, which also ends
  // the walk when records depend on each other in a circle.
  for (int i = 1; i <= records.len; ++i) {
    FitRecord* r = list.record(records[i]);
    if (r == nullptr) continue;
    for (int k = 1; k <= r->record_dependencies.len; ++k) {
      const int d = r->record_dependencies[k];
      if (d == 0) continue;
      bool present = false;
      for (int j = 1; j <= records.len && !present; ++j) present = records[j] == d;
      if (!present) records.push(static_cast<uint16_t>(d));
    }
  }
}

void Fit::check_time_integrals(FitList& list, const NVector& records) {
  // Only the records in the list are examined. A time integral reached through another record is
  // noticed only if collect_dependencies has added it beforehand.
  for (int i = 1; i <= records.len; ++i) {
    FitRecord* r = list.record(records[i]);
    if (r != nullptr && r->op == TreeOp::timeint)
      Parse_Error_at_tree(r->main,
                          "Implicit dependences of variables\nin TIME_INTEGRALs are illegal.\nUse a "
                          "GLOBAL VARIABLE.",
                          nullptr, nullptr);
  }
}

// Advances the time integrals over the interval from t0 to t1 and renews the time extremes, with
// the evaluator already set to the state at t1. Each call adds to the stored value, so it must run
// once per interval, and the intervals must follow one another without gaps.
void Fit::update_time_integrals(FitList& list, const NVector& records, Evaluator& ev, double t0,
                                double t1) {
  for (int i = 1; i <= records.len; ++i) {
    FitRecord* r = list.record(records[i]);
    if (r == nullptr) continue;
    r->problem = ev.problem_slot;
    if (r->op == TreeOp::timeint) {
      std::lock_guard<std::recursive_mutex> guard(record_lock(*r));
      NVector others;
      for (int k = 1; k <= r->record_dependencies.len; ++k)
        if (r->record_dependencies[k] != r->index) others.push(r->record_dependencies[k]);
      validate_fits(others, ev, false);
      const int cell = ev.cell();
      // The integrand is a single number for the whole problem, so it is evaluated with no cell
      // set. The caller's cell is put back on both the normal and the exceptional way out.
      ev.set_cell(0);
      double f1;
      try {
        f1 = ev.eval_root(r->main);
      } catch (...) {
        ev.set_cell(cell);
        throw;
      }
      ev.set_cell(cell);
      const double f0 = r->extreme[0];
      // Trapezoidal rule with the integrand kept from the end of the previous interval. With f0 =
      // 2, f1 = 4, t0 = 1 and t1 = 1.5 the value grows by 3 * 0.5 = 1.5.
      r->value += (f0 + f1) / 2 * (t1 - t0);
      // This becomes f0 of the next call, so it must be stored after the sum above has used the
      // old one.
      r->extreme[0] = f1;
      r->extreme[1] = t1;
      mark_fresh(*r);
    } else if (r->op == TreeOp::timemin || r->op == TreeOp::timemax) {
      // validate_fit does not test freshness, so the extreme is compared with the present value on
      // every call.
      validate_fit(*r, ev.problem_slot, ev);
    }
  }
}

// ---- FIT ----

namespace {

// Whether variable v is active in region r (every region while the
// problem's table is not filled).
bool active_in(const PDEData* pd, int32_t v, int32_t r) {
  // A v of zero or less means a fit that belongs to no variable, and such a fit is active
  // everywhere. Once the table is filled, variables and regions outside it count as inactive.
  if (v <= 0 || pd == nullptr || pd->varactive.I == 0) return true;
  if (v > pd->varactive.I || r < 1 || r > pd->varactive.J) return false;
  return pd->varactive(v, r) == 1;
}

// The rows of the problem's value-condition list (keyed by coefficient)
// that hold variable v.
const VariableSetList* value_conditions(const PDEData* pd) {
  return pd != nullptr ? pd->variable_sets[0] : nullptr;
}

// fit_matrix and fit must choose cells by this same rule; otherwise the right side would contain
// cells that the matrix does not, or the reverse.
bool fitted_cell(const CoreMesh& m, const PDEData* pd, int32_t c, int32_t s, int32_t v) {
  return m.cell_in_region(c, s) && active_in(pd, v, m.cellreg[c]);
}

}  // namespace

void Fit::fit_matrix(FitSystem& sys, int32_t s, const Tree* smoothing, Evaluator& ev, int32_t v,
                     bool boundary) {
  CompMesh* m = dynamic_cast<CompMesh*>(&mesh_of(ev));
  if (m == nullptr) UNCLE("FIT needs the computational mesh");
  PDEData* pd = ev.problem();
  const int dim = m->ndim;
  sys.selection = s;
  sys.variable = v;
  // fit compares the stamp, the selection and the variable with its own arguments, so a system
  // left from an earlier mesh is refused.
  sys.mesh_stamp = m->changestamp;
  // Compact numbering of the coefficients of the selected cells.
  sys.to_compact.resize(m->meshdof, m->meshdof);
  for (int32_t i = 1; i <= m->meshdof; ++i) sys.to_compact[i] = 0;
  sys.to_mesh.resize(0, 0);
  for (int32_t c = 1; c <= m->ncells; ++c) {
    if (!m->cell_in_region(c, s)) continue;
    m->load_element(ev.element, c);
    const LVector& e = ev.element->ecofix;
    for (int i = 1; i <= e.len; ++i) {
      const int32_t g = e[i];
      // Position and number are entered in both directions on first sight only. If the cells bring
      // coefficients 7, 3, 7 in that order, to_compact[7] is 1, to_compact[3] is 2 and to_mesh is
      // {7, 3}. Zero in to_compact means that no selected cell has the coefficient.
      if (g >= 1 && g <= m->meshdof && sys.to_compact[g] == 0) sys.to_compact[g] = sys.to_mesh.push(g);
    }
  }
  const int32_t n = sys.to_mesh.len;
  sys.matrix.construct1(n, n, n);
  sys.fixed.resize(n, n);
  for (int32_t i = 1; i <= n; ++i) sys.fixed[i] = 0;
  if (n == 0) return;
  TreeOwner mass(mass_form());
  TreeOwner smooth(smoothing ? smoothing_form(dim) : nullptr);
  // The boundary form belongs to the smoothing term, so it is built only when there is a smoothing
  // expression.
  TreeOwner bform(smoothing && boundary ? boundary_form(dim) : nullptr);
  DMatrix em;
  for (int32_t c = 1; c <= m->ncells; ++c) {
    // This pass is narrower than the numbering pass: cells where the variable is inactive have
    // numbers but add nothing. Their unshared coefficients end up with empty rows, which are
    // treated at the end.
    if (!fitted_cell(*m, pd, c, s, v)) continue;
    if ((c & 65535) == 0 && pd) pd->check_interrupt();
    m->load_element(ev.element, c);
    ev.volume_weights();
    ev.load_slices();
    const LVector& e = ev.element->ecofix;
    // Adds a cell matrix, multiplied by w, at the compact row and column numbers. Zero entries are
    // skipped so that they take no room in the sparse rows.
    auto scatter = [&](const DMatrix& mat, double w) {
      for (int i = 1; i <= mat.I && i <= e.len; ++i)
        for (int j = 1; j <= mat.J && j <= e.len; ++j)
          if (mat(i, j) != 0)
            sys.matrix.add_to_element(sys.to_compact[e[i]], sys.to_compact[e[j]], 0, w * mat(i, j));
    };
    ev.vol_jacobian(em, mass.tree);
    scatter(em, 1.0);
    if (smoothing == nullptr) continue;
    const double integral = ev.vol_integrate(smoothing, true);
    const double measure = ev.element->cell_area(0);
    // The smoothing expression is averaged over the cell and divided by pi, and the gradient term
    // is weighted with the square. An average of 2 * pi gives q = 2 and w = 4. Squaring makes the
    // sign of the expression irrelevant.
    const double q = measure != 0 ? integral / measure / 3.141592653589793 : 0;
    const double w = q * q;
    if (w == 0) continue;
    ev.vol_jacobian(em, smooth.tree);
    scatter(em, w);
    if (!boundary) continue;
    bool any = false;
    for (int k = 1; k <= dim + 1 && !any; ++k) any = m->cell_side_bdid(c, k) > 0;
    if (!any) continue;
    ev.surface_weights();
    for (int k = 1; k <= dim + 1; ++k) {
      if (m->cell_side_bdid(c, k) <= 0) continue;
      ev.surf_jacobian(em, bform.tree, k);
      // Integrating the smoothing term by parts leaves the normal derivative on the sides.
      // Subtracting it with the same weight w keeps the gradient term from forcing a zero normal
      // derivative at the boundary.
      scatter(em, -w);
    }
  }
  // Without a variable, active_in accepts every region, so every numbered coefficient belongs to
  // an assembled cell and no value condition can apply. The rest concerns fits of a variable.
  if (v <= 0) return;
  // A value condition on the variable holds its coefficient.
  if (const VariableSetList* held = value_conditions(pd)) {
    for (int32_t row = 1; row <= held->rows; ++row) {
      if (!held->test(row, v)) continue;
      const int32_t g = row <= held->keys.len ? held->keys[row] : 0;
      // The condition names a mesh coefficient, which may lie outside the selection. Its compact
      // number is then 0 and the condition is passed over.
      const int32_t k = g >= 1 && g <= sys.to_compact.len ? sys.to_compact[g] : 0;
      if (k < 1) continue;
      sys.matrix.set_diagonal_row(k, 1.0);
      // Mark 1 tells fit to put the held value on the right side of this row.
      sys.fixed[k] = 1;
    }
  }
  // Coefficients that no active cell reaches.
  for (int32_t i = 1; i <= n; ++i)
    if (sys.matrix.row[i].len == 0) {
      sys.matrix.set_diagonal_row(i, 1.0);
      // An empty row would make the matrix singular, so it gets a unit diagonal, and mark 2 tells
      // fit to leave the coefficient as it was. This pass must follow the value conditions: a held
      // row already has its diagonal by now, is not empty, and so keeps mark 1.
      sys.fixed[i] = 2;
    }
}

// Builds the right side for a system that fit_matrix has prepared, solves it and spreads the
// solution into result by mesh coefficient number. The matrix is not rebuilt, so one system can
// serve several expressions as long as the mesh, the selection and the variable stay the same.
void Fit::fit(FitSystem& sys, DVector& result, int32_t s, Evaluator& ev, const TreeVector& trees,
              const Tree* fallback, int32_t v, bool keep, const FitRecord* record) {
  CompMesh* m = dynamic_cast<CompMesh*>(&mesh_of(ev));
  if (m == nullptr) UNCLE("FIT needs the computational mesh");
  PDEData* pd = ev.problem();
  const auto start = std::chrono::steady_clock::now();
  if (sys.to_compact.len != m->meshdof || sys.mesh_stamp != m->changestamp || sys.selection != s ||
      sys.variable != v)
    UNCLE("FIT: the fit system was built for another mesh, selection or variable");
  const int32_t n = sys.to_mesh.len;
  // Existing entries stay because they are still needed: held and unreached coefficients take
  // their values from them. Only the entries added by the resize are set to zero.
  if (result.len != m->meshdof) {
    const int32_t old = result.len;
    result.resize(m->meshdof, m->meshdof);
    for (int32_t i = old + 1; i <= m->meshdof; ++i) result[i] = 0;
  }
  if (n == 0) return;
  // One tree serves every region; otherwise one per region.
  const int32_t regions = trees.size();
  if (regions > 1) {
    int32_t highest = 0;
    for (int32_t c = 1; c <= m->ncells; ++c)
      if (m->cell_in_region(c, s) && m->cellreg[c] > highest) highest = m->cellreg[c];
    const int32_t domain_regions =
        pd != nullptr && pd->domain != nullptr ? pd->domain->regions.count : highest;
    // With a domain, the list must have exactly one tree per region, so two trees for three
    // regions are an error. Without one, it must reach the highest region number found among the
    // selected cells.
    if (pd != nullptr && pd->domain != nullptr ? regions != domain_regions : regions < highest)
      Parse_Error_at_tree(trees[1] ? trees[1] : fallback, "Incomplete Regional Tree List", nullptr,
                          nullptr);
  }
  auto tree_of = [&](int32_t region) -> const Tree* {
    // A region without a tree of its own uses the fallback. If that is null too, the loop below
    // skips the cell and it adds nothing to the right side.
    const Tree* t = regions == 1 ? trees[1] : region >= 1 && region <= regions ? trees[region] : nullptr;
    return t != nullptr ? t : fallback;
  };
  DVector rhs;
  size_zero(rhs, n);
  DVector cell_rhs;
  for (int32_t c = 1; c <= m->ncells; ++c) {
    if (!fitted_cell(*m, pd, c, s, v)) continue;
    if ((c & 65535) == 0 && pd) pd->check_interrupt();
    const Tree* expr = tree_of(m->cellreg[c]);
    if (expr == nullptr) continue;
    m->load_element(ev.element, c);
    ev.volume_weights();
    ev.load_slices();
    const LVector& e = ev.element->ecofix;
    TreeOwner node(wrap_integral(expr));
    ev.vol_galerkin(cell_rhs, node.tree);
    for (int i = 1; i <= cell_rhs.len && i <= e.len; ++i) {
      const int32_t k = sys.to_compact[e[i]];
      // Rows with either mark are left out here, because their equation is no longer the integral.
      // Rows marked 1 get their held value below, and rows marked 2 stay at zero.
      if (k >= 1 && !sys.fixed[k]) rhs[k] += cell_rhs[i];
    }
  }
  // Held coefficients keep the variable's current value (or are left).
  const DVector* current = nullptr;
  if (v > 0 && ev.solution != nullptr && v <= ev.solution->values.size())
    current = &ev.solution->values[v];
  for (int32_t k = 1; k <= n; ++k) {
    if (sys.fixed[k] != 1) continue;
    const int32_t g = sys.to_mesh[k];
    // keep selects the variable's present solution as the held value. Otherwise, or when there is
    // no such solution entry, the coefficient keeps what result already held.
    if (keep && current != nullptr && g <= current->len)
      rhs[k] = (*current)[g];
    else
      rhs[k] = g <= result.len ? result[g] : 0;
  }
  if (timing_switch(pd)) {
    char line[80];
    std::snprintf(line, sizeof line, "Timing: Fit RHS ms=%d\n", static_cast<int>(ms_since(start)));
    job_log_line(pd, line);
  }
  DVector x;
  size_zero(x, n);
  int iterations = 0;
  static const FitRecord unnamed;
  solve_fit(sys.matrix, x, rhs, pd, record != nullptr ? *record : unnamed, iterations, 0);
  // The same formula as the default limit in solve_fit, recorded in the system. The two must be
  // changed together, since the call above passes 0 and leaves the limit to solve_fit.
  sys.iteration_limit = static_cast<int32_t>(std::sqrt(static_cast<double>(n))) + 500;
  if (timing_switch(pd)) {
    char line[100];
    std::snprintf(line, sizeof line, "Timing: Fit %d CG Iterations DOF=%d ms=%d\n", iterations, n,
                  static_cast<int>(ms_since(start)));
    job_log_line(pd, line);
  }
  for (int32_t i = 1; i <= n; ++i) {
    // A coefficient no active cell reaches keeps what it held; a held one
    // takes its value exactly, not as the iteration left it.
    if (sys.fixed[i] == 2) continue;
    result[sys.to_mesh[i]] = sys.fixed[i] == 1 ? rhs[i] : x[i];
  }
}

namespace {

// An evaluator of the problem's mesh, current solution and time.
ScopedEvaluator problem_evaluator(PDEData& pd) {
  if (pd.mesh == nullptr) UNCLE("FIT: the problem has no mesh");
  // Returned directly as a temporary, so since C++17 the evaluator is built in the caller's
  // variable without a copy or a move.
  return ScopedEvaluator(pd.mesh, pd.solutions[0], pd.thread_slot, pd.time);
}

FitSystem& problem_system(PDEData& pd) {
  if (pd.formulas == nullptr) UNCLE("FIT: the problem has no equation analysis");
  // Created at the first request and kept with the formulas, so that fit_matrix_eval can fill it
  // and later calls of fit_eval find it again.
  if (pd.formulas->fit_system == nullptr) pd.formulas->fit_system = new FitSystem;
  return *pd.formulas->fit_system;
}

}  // namespace

// Must run before fit_eval with the same selection and variable, and again after the mesh changes,
// because fit_eval solves with the matrix stored here.
void Fit::fit_matrix_eval(PDEData& pd, int32_t s, const Tree* smoothing, int32_t v, bool boundary,
                          int debug) {
  ScopedEvaluator pe = problem_evaluator(pd);
  FitSystem& sys = problem_system(pd);
  fit_matrix(sys, s, smoothing, *pe, v, boundary);
  if (debug > 0) {
    ThreadContext* context = current_thread_context(-1);
    if (context != nullptr && context->debug_file != nullptr)
      std::fprintf(context->debug_file, "FIT MATRIX: selection %d variable %d DOF=%d\n", s, v,
                   sys.to_mesh.len);
  }
}

void Fit::fit_eval(PDEData& pd, DVector& result, int32_t s, const TreeVector& trees, int32_t v,
                   bool keep, int debug) {
  ScopedEvaluator pe = problem_evaluator(pd);
  FitSystem& sys = problem_system(pd);
  fit(sys, result, s, *pe, trees, nullptr, v, keep, nullptr);
  if (debug > 0) {
    ThreadContext* context = current_thread_context(-1);
    if (context != nullptr && context->debug_file != nullptr)
      std::fprintf(context->debug_file, "FIT: selection %d variable %d DOF=%d\n", s, v,
                   sys.to_mesh.len);
  }
}

void Fit::fit_record(FitRecord& r, Evaluator& ev) {
  // A system of its own, so that validating a record in the middle of other work does not
  // overwrite the one shared by fit_matrix_eval and fit_eval.
  FitSystem sys;
  fit_matrix(sys, 0, r.second, ev, 0, r.second != nullptr);
  TreeVector one;
  const TreeVector& trees = r.regional.size() > 0 ? r.regional : one;
  // Without regional trees the list gets a single null entry. fit then sees one tree for all
  // regions, finds it null and falls back on r.main.
  if (trees.size() == 0) one.push(nullptr);
  fit(sys, r.result, 0, ev, trees, r.main, 0, r.second != nullptr, &r);
  one.release(false);
}

// ---- cell error ----

void Fit::cell_error(FitRecord& r, Evaluator& ev) {
  CoreMesh& m = mesh_of(ev);
  CompMesh* cm = dynamic_cast<CompMesh*>(&m);
  size_zero(r.result, m.ncells);
  // A mesh without measures, or cells beyond the end of the measure list, keep the zero from
  // size_zero.
  if (cm != nullptr)
    for (int32_t c = 1; c <= m.ncells && c <= cm->measure.len; ++c) r.result[c] = cm->measure[c];
  r.mesh_stamp = static_cast<int32_t>(m.changestamp);
}

// ---- SAVE ----

void Fit::do_save(FitRecord& r, Evaluator& ev) {
  CompMesh* m = dynamic_cast<CompMesh*>(&mesh_of(ev));
  if (m == nullptr) UNCLE("SAVE needs the computational mesh");
  size_zero(r.result, m->meshdof);
  // Counts how many cells contribute to each mesh coefficient. The extra element lets the vector
  // be indexed from 1 like the others.
  std::vector<uint16_t> counts(static_cast<size_t>(m->meshdof + 1), 0);
  DVector values;
  for (int32_t c = 1; c <= m->ncells; ++c) {
    if (!live(*m, c)) continue;
    m->load_element(ev.element, c);
    Element& e = *ev.element;
    e.centroid();
    ev.load_slices();
    const int n = e.NCOF;
    size_zero(values, n);
    const Tree* tree = region_tree(r, m->cellreg[c]);
    for (int i = 1; i <= n; ++i) {
      // The expression is evaluated at the nodal points of the cell. These values are not yet
      // coefficients; power_basis_slice converts them below.
      e.locator.set_local((*e.basis->nodal)[i].L);
      ev.current = &e.locator;
      values[i] = ev.eval(tree);
    }
    const DVector& coefficients = e.power_basis_slice(values);
    for (int i = 1; i <= n && i <= e.ecofix.len; ++i) {
      // The order is held in bits 8 and 9 of the descriptor, so 0x0200 gives 2. With an
      // integer_parameter of 1 that coefficient is skipped and stays zero in the result. The
      // descriptors are indexed from 0, the coefficients from 1.
      const int order = (e.basis->descriptors[i - 1] >> 8) & 3;
      if (order > r.integer_parameter) continue;
      const int32_t g = e.ecofix[i];
      if (g < 1 || g > m->meshdof) continue;
      r.result[g] += coefficients[i];
      ++counts[static_cast<size_t>(g)];
    }
  }
  for (int32_t g = 1; g <= m->meshdof; ++g)
    if (counts[static_cast<size_t>(g)] > 0) r.result[g] /= counts[static_cast<size_t>(g)];
  r.mesh_stamp = static_cast<int32_t>(m->changestamp);
}

// ---- LUMP ----

void Fit::lump(FitRecord& r, Evaluator& ev) {
  CoreMesh& m = mesh_of(ev);
  // Sized and cleared before any worker starts, since the workers write into it by cell number at
  // the same time.
  size_zero(r.result, m.ncells);
  LumpJob job{&r, &m, ev.solution, ev.time};
  PDEData* pd = ev.problem();
  ServiceThreadVector* pool = pd && pd->job ? pd->job->workers : nullptr;
  // The pool serves only its owner: from a worker (a refresh inside
  // assembly) the cells are done on the calling thread.
  if (pool != nullptr && pool->count() > 1 && current_thread_index(-1) == pool->owner_slot()) {
    pool->parallel_service(lump_worker, &job, m.ncells, "dolumpthread");
  } else {
    // The cells are loaded into a second evaluator, so the cell and point the caller is working on
    // stay in place.
    ScopedEvaluator second(&m, ev.solution, ev.thread, ev.time);
    lump_range(job, *second, 1, m.ncells);
  }
  r.mesh_stamp = static_cast<int32_t>(m.changestamp);
}

// ---- extremes ----

void Fit::extremes(FitRecord& r, Evaluator& ev) {
  if (r.op == TreeOp::timemin || r.op == TreeOp::timemax) {
    const double h = ev.eval_root(r.main);
    // The stored value carries over from call to call and is reset only by start_time_extremes.
    // The strict comparison keeps the earliest time at which an equal extreme was reached.
    if ((r.op == TreeOp::timemin && h < r.value) || (r.op == TreeOp::timemax && h > r.value)) {
      r.value = h;
      r.extreme[3] = ev.time;
    }
    return;
  }
  CompMesh* m = dynamic_cast<CompMesh*>(&mesh_of(ev));
  if (m == nullptr) UNCLE("GLOBALMIN and GLOBALMAX need the computational mesh");
  // If no live cell is selected, or the condition holds nowhere, these start values remain: a
  // GLOBALMIN is then 1e300 at the origin.
  double lo = 1e300, hi = -1e300;
  DPoint3 lo_at{0, 0, 0}, hi_at{0, 0, 0};
  for (int32_t c = 1; c <= m->ncells; ++c) {
    if (!live(*m, c) || !in_set(r.regions, m->cellreg[c])) continue;
    m->load_element(ev.element, c);
    ev.load_slices();
    Element& e = *ev.element;
    const Tree* tree = region_tree(r, m->cellreg[c]);
    // The expression is sampled at the cell's coefficient points only, so an extreme lying between
    // them is met only approximately.
    for (int j = 1; j <= e.NCOF; ++j) {
      e.locator.set_local(m->coef_descriptor(j, c).L);
      ev.current = &e.locator;
      if (r.second != nullptr) {
        const double cond = ev.eval(r.second);
        // A condition value of exactly zero excludes the point; any other value, negative ones
        // included, admits it.
        if (cond == 0) continue;
      }
      const double v = ev.eval(tree);
      const DPoint3 at{e.locator.x, e.locator.y, e.locator.z};
      if (v < lo) {
        lo = v;
        lo_at = at;
      }
      if (v > hi) {
        hi = v;
        hi_at = at;
      }
    }
  }
  const bool min = r.op == TreeOp::globalmin;
  r.value = min ? lo : hi;
  const DPoint3& at = min ? lo_at : hi_at;
  r.extreme[0] = at.x;
  r.extreme[1] = at.y;
  r.extreme[2] = at.z;
}

// ---- VAL ----

void Fit::evalat(FitRecord& r, Evaluator& ev) {
  if (r.second == nullptr || r.second->op != TreeOp::pointval)
    Parse_Error_at_tree(r.main, "Coordinate Point Expected", nullptr, nullptr);
  CoreMesh& m = mesh_of(ev);
  const int dim = m.ndim;
  DPoint3 p{0, 0, 0};
  // The coordinates are evaluated before the locator is moved to the point, and only as many as
  // the mesh has dimensions. The others stay 0.
  p.x = ev.eval_root(r.second->leaf(1));
  if (dim > 1) p.y = ev.eval_root(r.second->leaf(2));
  if (dim > 2) p.z = ev.eval_root(r.second->leaf(3));
  if (m.finder == nullptr) UNCLE("VAL: the mesh has no point finder");
  Element& e = *ev.element;
  const int32_t found = m.finder->find_cell(&e.locator, p, 1, 0, 0, 0.01);
  if (found == 0) {
    r.value = 0;
    return;
  }
  const int32_t cell = found > 0 ? found : -found;
  const double smallest = m.place_point(cell, p, &e.locator);
  // A negative cell number is accepted as long as place_point returns at least -0.1. A result of
  // -0.05 is evaluated in that cell, while -0.2 is reported as outside the domain.
  if (found < 0 && smallest < -0.1) {
    char text[160];
    std::snprintf(text, sizeof text, "Evaluation point(%g,%g,%g) is outside domain", p.x, p.y, p.z);
    Parse_Error_at_tree(r.main, text, nullptr, nullptr);
  }
  r.last_cell = cell;
  ev.current = &e.locator;
  ev.load_slices();
  const int32_t region = m.cellreg[cell];
  r.value = ev.eval_root(region_tree(r, region));
  if (!r.derivative_flag) return;
  PDEData* pd = ev.problem();
  const int unknowns = pd ? pd->nvars + pd->nglobals : 0;
  if (region >= 1 && region <= r.regional_derivatives.size()) {
    const TreeVector& d = r.regional_derivatives[region];
    if (r.derivative_values.size() < unknowns) r.derivative_values.Resize(unknowns, unknowns);
    for (int i = 1; i <= unknowns && i <= d.size(); ++i) {
      if (d[i] == nullptr) continue;
      // The unknowns are ordered with the nvars variables first and the globals after them. With
      // nvars = 3 and nglobals = 2, entries 1 to 3 hold a vector from eval_ba, and entries 4 and 5
      // a single number each.
      if (i <= pd->nvars) {
        ev.eval_ba(r.derivative_values[i], d[i]);
      } else {
        r.derivative_values[i].resize(1, 1);
        r.derivative_values[i][1] = ev.eval(d[i]);
      }
    }
  }
  if (region >= 1 && region <= r.regional_global_derivatives.size()) {
    const TreeVector& g = r.regional_global_derivatives[region];
    // No more than six global derivatives are stored. Missing trees give 0, so the entries up to k
    // are rewritten each time.
    const int k = g.size() < 6 ? g.size() : 6;
    if (r.global_derivative_values.len < k) r.global_derivative_values.resize(k, k);
    for (int j = 1; j <= k; ++j) r.global_derivative_values[j] = g[j] ? ev.eval_root(g[j]) : 0;
  }
}

// ---- entries of the job thread and the evaluator's leaves ----

void Fit::validate_for_assembly(Evaluator& ev) {
  FitList* fits = fit_list(ev);
  if (fits == nullptr) return;
  // The records the analysed equations and conditions use, with what they
  // depend on. A sum over the mesh that none of them reads (a REPORT's
  // integral, say) waits for the job thread's own use: computed here it
  // would be a serial pass over every cell before each assembly.
  PDEData* pd = ev.problem();
  std::vector<uint8_t> used;
  if (pd != nullptr) {
    // One element more than the number of records, because record numbers start at 1.
    used.assign(static_cast<size_t>(fits->count) + 1, 0);
    for (int i = 1; i <= pd->main_fits.size(); ++i) {
      const int k = pd->main_fits[i];
      if (k >= 1 && k <= fits->count) used[static_cast<size_t>(k)] = 1;
    }
  }
  NVector list;
  for (int i = 1; i <= fits->count; ++i) {
    FitRecord* r = fits->record(i);
    if (r == nullptr || r->argument_flag) continue;
    switch (r->op) {
      case TreeOp::resolfun:
      case TreeOp::bxposop:
      case TreeOp::byposop:
      case TreeOp::bzposop:
      case TreeOp::errorval:
        continue;  // read only on demand, or by the error measures
      case TreeOp::volint:
      case TreeOp::areaint:
      case TreeOp::surfint:
      case TreeOp::bdryint:
      case TreeOp::Edgedistop:
      case TreeOp::globalmin:
      case TreeOp::globalmax:
        // A record left out here is still computed if a listed record depends on it, because
        // validate_fit validates the dependencies itself.
        if (!used.empty() && !used[static_cast<size_t>(i)]) continue;
        list.push(static_cast<uint16_t>(i));
        break;
      default:
        list.push(static_cast<uint16_t>(i));
    }
  }
  validate_fits(list, ev, false);
}

namespace {

// The value of a FIT or SAVE field (or one of its derivatives) at the
// current point of the loaded cell.
double field_of(Evaluator& ev, FitRecord& r, const Tree* node) {
  Element& e = *ev.element;
  if (e.CELL < 1) ev.raise_error(node, "A Scalar Evaluation has encountered\na Field value with no Location Specified");
  // The vector is borrowed from the evaluator and must be given back before returning. The
  // location test stands above it, so that error leaves nothing borrowed.
  DVector& phi = ev.take_vector();
  ev.basis_values(phi, node->dc1, node->dc2, node->dc3);
  long double s = 0;
  for (int i = 1; i <= phi.len && i <= e.ecofix.len; ++i) {
    const int32_t g = e.ecofix[i];
    // Coefficients outside the stored result add nothing to the sum.
    if (g >= 1 && g <= r.result.len) s += phi[i] * r.result[g];
  }
  ev.give_vector();
  return static_cast<double>(s);
}

// The running distance of an ordered boundary record at the current point:
// the entry of the current cell and side, between the totals at its start
// and its end by the point's place along the side.
double edge_distance(Evaluator& ev, const FitRecord& r) {
  const Element& e = *ev.element;
  const Locator& at = *ev.current;
  const int k = at.side;
  if (e.CELL < 1 || k < 1 || k > 3) return 0;
  // Cell and side are packed into one number: cell 5, side 2 gives 5 * 256 + 2 = 1282. The keys in
  // the record have to be built the same way.
  const int32_t key = e.CELL * 256 + k;
  for (int32_t p = 1; p <= r.edge_keys.len && p <= r.edge_values.len; ++p) {
    if (r.edge_keys[p] != key) continue;
    const double la = at.L[kTriSide[k][0] - 1], lb = at.L[kTriSide[k][1] - 1];
    // The two coordinates belong to the ends of the side, so the quotient runs from 0 at the first
    // end to 1 at the second.
    const double along = la + lb != 0 ? lb / (la + lb) : 0;
    const double before = p > 1 ? r.edge_values[p - 1] : 0;
    // Linear between the running totals. With totals of 2 before and 5 at this entry, a point a
    // quarter of the way along gives 0.25 * 5 + 0.75 * 2 = 2.75. The first entry starts from 0.
    return along * r.edge_values[p] + (1 - along) * before;
  }
  return 0;
}

// A Jacobian-element record holds one value per mesh node (the matrix
// diagonal the assembly stored); it is interpolated over the cell's
// vertices, or differentiated along one axis.
double jacobian_element(Evaluator& ev, FitRecord& r, const Tree* node) {
  Element& e = *ev.element;
  CoreMesh* m = e.mesh;
  // validate_fit leaves such a record stale until it has one value per node, so a read that comes
  // too early ends here, with a line of diagnostics written first.
  if (!fresh(r) || m == nullptr || r.result.len != m->nnodes) {
    ThreadContext* tc = current_thread_context(ev.thread);
    std::fprintf(tc && tc->debug_file ? tc->debug_file : stdout,
                 "FITFUN/SAVEFUN #%d CELL %d FITVALID=%d\n", node->index, e.CELL,
                 static_cast<int>(r.up_to_date));
    ev.invalid_fit_reference(node);
  }
  // The interpolation is linear over the cell, so second derivatives are zero.
  if (node->dc2 != 0) return 0;
  const Locator& at = *ev.current;
  const int vertices = e.NDIM + 1;
  long double s = 0;
  for (int i = 1; i <= vertices && i <= e.enodix.len; ++i) {
    const int32_t n = e.enodix[i];
    if (n < 1 || n > r.result.len) continue;
    // The value uses the vertex coordinates L as weights, and a first derivative uses their
    // gradient along the chosen axis.
    const double w = node->dc1 >= 1 && node->dc1 <= 3 ? at.grad[i - 1][node->dc1 - 1] : at.L[i - 1];
    s += static_cast<long double>(w) * r.result[n];
  }
  return static_cast<double>(s);
}

// EVAL(expression, point): the expression evaluated by a second evaluator
// of this thread in the cell that holds the point (the caller's point and
// cell stay as they are).
double value_at_point(Evaluator& ev, const Tree* node) {
  CoreMesh& m = mesh_of(ev);
  DPoint3 p{0, 0, 0};
  ev.eval_point(node->right, p, m.ndim);
  ScopedEvaluator second(&m, ev.solution, ev.thread, ev.time);
  Element& e = *second->element;
  // The coordinates are set even if no cell is found or the mesh has none. An expression that
  // needs only the position can then still be evaluated, without a loaded cell.
  e.locator.x = p.x;
  e.locator.y = p.y;
  e.locator.z = p.z;
  if (m.ncells > 0) {
    if (m.finder == nullptr) UNCLE("EVAL: the mesh has no point finder");
    const int32_t found = m.finder->find_cell(&e.locator, p, 1, 0, 0, 0.001);
    if (found != 0) {
      const int32_t cell = found > 0 ? found : -found;
      m.place_point(cell, p, &e.locator);
      e.REGION = m.cellreg[cell];
      second->current = &e.locator;
      second->load_slices();
    }
  }
  return second->eval(node->left);
}

// The evaluator's way into the fit records: it finds the record, refreshes it if stale and reads
// the part the operator asks for. EVAL is handled first because it works from its own subtrees and
// uses no record.
double leaf(Evaluator& ev, const Tree* node) {
  if (node->op == TreeOp::evalop) return value_at_point(ev, node);
  FitList* fits = fit_list(ev);
  FitRecord* r = fits ? fits->record(node->index) : nullptr;
  if (r == nullptr) ev.invalid_fit_reference(node);
  const int op = node->op;
  if (op == TreeOp::bxposop || op == TreeOp::byposop || op == TreeOp::bzposop) {
    std::lock_guard<std::recursive_mutex> guard(r->lock);  // the warning count
    Fit::ensure_selection(*r, ev);
    const Locator& at = *ev.current;
    return Fit::boundary_position(*r, ev, DPoint3{at.x, at.y, at.z});
  }
  // A record of a user-function argument is evaluated at each use, under
  // its lock, and read before the lock is given back.
  std::unique_lock<std::recursive_mutex> guard(r->lock, std::defer_lock);
  if (r->argument_flag) {
    guard.lock();
    Fit::refresh_record(*r, ev);
  } else if (!fresh(*r)) {
    Fit::refresh_record(*r, ev);
  }
  switch (op) {
    case TreeOp::fitfun:
    case TreeOp::SAVE:
      return field_of(ev, *r, node);
    case TreeOp::LUMP: {
      const int c = ev.element ? ev.element->CELL : 0;
      if (c < 1 || c > r->result.len)
        ev.raise_error(node, "A Scalar Evaluation has encountered\na Field value with no Location Specified");
      return r->result[c];
    }
    case TreeOp::gminspot:
    case TreeOp::gmaxspot: {
      // An axis of 1, 2 or 3 selects x, y or z of the place found by extremes; any other number
      // gives x.
      const int k = node->dc1 >= 1 && node->dc1 <= 3 ? node->dc1 - 1 : 0;
      return r->extreme[k];
    }
    case TreeOp::tminspot:
    case TreeOp::tmaxspot:
      return r->extreme[3];
    case TreeOp::Edgedistop:
      return edge_distance(ev, *r);
    case TreeOp::jelem:
      return jacobian_element(ev, *r, node);
    default:
      // The remaining operators, such as integrals, extremes, VAL and time integrals, have one
      // number for the whole record.
      return r->value;
  }
}

}  // namespace

void register_fit_operations() {
  set_fit_leaf_function(leaf);
  // Supplies the deleter for the FitSystem that problem_system creates and the formulas hold by
  // plain pointer.
  register_owned_part<FitSystem>("FitSystem", nullptr, [](FitSystem* s) { delete s; });
}
