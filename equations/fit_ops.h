// Fit: validation of the non-local records of a problem's FitList (FIT,
// SAVE, LUMP, VAL, the global and time extremes, TIME_INTEGRAL, the
// volume, surface, boundary and edge integrals and the boundary
// positions).
//
// Order of use: the analysis resolves each record's selectors
// (SelectorList) and fills its regional trees; before assembly starts its
// worker pool, the job thread validates every record the assembly reads
// (validate_fits); an evaluation that meets a stale record refreshes it
// through refresh_record, which takes the record's lock, so two threads
// never write one record at once. LUMP uses the worker pool only when it
// is validated from a thread that is not one of the pool's workers;
// inside a worker it runs on that thread.
//
// Failures: script errors at the record's tree or script location;
// "Illegal FIT operator" (category 1) for a record of another operator.
#pragma once

#include <cstdint>

#include "containers/ivector.h"
#include "containers/points.h"
#include "solvers/sparse_matrix.h"

class Evaluator;
class FitRecord;
class FitList;
class PDEData;
class Tree;
class TreeVector;
class DVector;

// A least-squares fit system: the mass matrix (with the smoothing terms)
// over the coefficients of a cell selection, in a compact numbering.
// fit_matrix builds it, fit solves it for a right-hand side; the problem
// keeps one (Formulas::fit_system) for the fits of its variables.
struct FitSystem {
  SparseMatrix matrix;
  LVector to_mesh;     // compact index -> mesh coefficient
  LVector to_compact;  // mesh coefficient -> compact index, 0 outside
  // The coefficients held by value conditions of the fitted variable
  // (unit rows), by compact index.
  BVector fixed;
  int32_t selection = 0;
  int32_t variable = 0;
  int32_t iteration_limit = 0;  // of the last solve
  uint32_t mesh_stamp = 0;      // the mesh's change count when built
};

class Fit {
 public:
  // ---- bulk validation and staleness ----
  // Brings the listed records (1-based record numbers) up to date; those
  // of user-function arguments are left to on-demand evaluation.
  static void validate_fits(const class NVector& list, Evaluator& ev, bool progress);
  // One record, whatever its state, under the record's lock.
  static void validate_fit(FitRecord& record, PDEData* const* problem, Evaluator& ev);
  // The on-demand refresh of an evaluation: validates a stale record under
  // its lock (a second thread waits and then finds it up to date).
  static void refresh_record(FitRecord& record, Evaluator& ev);
  // Every record an assembly may read, validated on the job thread before
  // the worker pool starts, so the workers find them up to date.
  static void validate_for_assembly(Evaluator& ev);
  // TIMEMIN records start at +1e300 and TIMEMAX records at -1e300 (so the
  // first value always replaces the start), both marked always-invalidate.
  static void start_time_extremes(FitList& list);
  static void invalidate_fits(FitList& list, const class BVector* changed, int level);
  static void collect_dependencies(FitList& list, class NVector& records);
  static void check_time_integrals(FitList& list, const class NVector& records);
  static void update_time_integrals(FitList& list, const class NVector& records, Evaluator& ev,
                                    double t0, double t1);

  // ---- analysis (job thread, once per run, before the equations) ----
  // Resolves every record's selectors, starts the time extremes and
  // analyses its expression per region into its regional trees, with its
  // class, dependencies and flags; a record that depends on itself is the
  // script error "Circular Reference\nA Definition Refers to Itself".
  static void build_fits(class Formulas& formulas);
  // The operator's selection builder (regions, faces or edges by the
  // dimension) and the time-extreme flag of one record.
  static void prepare_selection(FitRecord& record, const class Domain& domain, int dimension);
  // A record validated before its selection was built (no analysis ran)
  // gets it here, from the problem's domain.
  static void ensure_selection(FitRecord& record, Evaluator& ev);

  // ---- least-squares fits ----
  // The fit system of the cells of selection (0 every live cell, > 0 a
  // region, < 0 a material), and for variable > 0 only those of regions
  // where the variable is active: mass form, with a smoothing tree the
  // smoothing form weighted by (its cell mean / pi)^2 and, with the
  // boundary flag, the boundary form on boundary sides. For variable > 0
  // the coefficients with value conditions on it become unit rows, and
  // rows no active cell reaches get a unit diagonal.
  static void fit_matrix(FitSystem& system, int32_t selection, const Tree* smoothing, Evaluator& ev,
                         int32_t variable, bool boundary);
  // Solves the system for the Galerkin projection of the trees (one tree
  // for every region, or one per region: "Incomplete Regional Tree List"
  // otherwise; a null entry takes fallback) over the same cells, into the
  // system's coefficients of result (sized to the mesh's coefficients;
  // other entries are left as they were). With keep, a unit row takes the
  // variable's current value; without it the entry is left as it was.
  // record names the fit in the run log (may be null).
  static void fit(FitSystem& system, DVector& result, int32_t selection, Evaluator& ev,
                  const TreeVector& trees, const Tree* fallback, int32_t variable, bool keep,
                  const FitRecord* record);
  // The same on the problem's own fit system, with an evaluator of the
  // problem's mesh, current solution and time (debug > 0: the system's size
  // and the solve to the debug file).
  static void fit_matrix_eval(PDEData& problem, int32_t selection, const Tree* smoothing,
                              int32_t variable, bool boundary, int debug = 0);
  static void fit_eval(PDEData& problem, DVector& result, int32_t selection,
                       const TreeVector& trees, int32_t variable, bool keep, int debug = 0);

  // ---- per-operator steps ----
  static void fit_record(FitRecord& record, Evaluator& ev);
  // The cell-error record: the mesh's error measure of each cell, with the
  // mesh stamp.
  static void cell_error(FitRecord& record, Evaluator& ev);
  // The fit system's solve: the iterative solver (limit: its iteration
  // limit, 0 for int(sqrt N) + 500), and when it does not converge a line
  // in the run log and, up to a few thousand unknowns, a dense solve. The
  // final status (0 converged or solved directly).
  static int solve_fit(class SparseMatrix& a, DVector& x, const DVector& b, PDEData* problem,
                       const FitRecord& record, int& iterations, int32_t limit);
  static void do_save(FitRecord& record, Evaluator& ev);
  static void lump(FitRecord& record, Evaluator& ev);
  static void extremes(FitRecord& record, Evaluator& ev);
  static void evalat(FitRecord& record, Evaluator& ev);

  // ---- integrals and boundary positions ----
  static double volume_integral(FitRecord& record, Evaluator& ev);
  static double surface_integral(FitRecord& record, Evaluator& ev);
  static double boundary_integral_2d(FitRecord& record, Evaluator& ev, bool ordering);
  static double edge_integral_3d(FitRecord& record, Evaluator& ev);
  // XBOUNDARY, YBOUNDARY or ZBOUNDARY of the record at point.
  static double boundary_position(FitRecord& record, Evaluator& ev, const DPoint3& point);
  static void warn_curved(FitRecord& record, char axis);

  // The tree of record for a cell of region (its regional tree when it has
  // one, else the main tree).
  static const Tree* region_tree(const FitRecord& record, int32_t region);
};

// Registers the evaluator's record leaves (fit_leaf.h). Call once at
// start-up.
void register_fit_operations();
