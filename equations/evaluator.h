// Evaluator, EvaluatorStack, EvalWorkspace: the executor of expression trees
// and the per-thread stack of ten evaluators it is taken from.
//
// Use: every evaluating thread owns one EvalWorkspace (held by its
// ThreadContext); EvalWorkspace::bind ties it to a job's problem slot. A
// caller takes an evaluator with Evaluator::get_evaluator, evaluates, and
// gives it back with Evaluator::release_evaluator, strictly in reverse order
// of taking (ten at once at most: "Too many Evaluators"). The problem object
// owns one more evaluator of its own, bound at its construction, with which
// the parser folds constants.
//
//   Evaluator* ev = Evaluator::get_evaluator(slot_hint);
//   double v = ev->eval_root(formula);
//   Evaluator::release_evaluator(ev);
//
// ScopedEvaluator does the same for a mesh evaluator and gives it back on
// every way out.
//
// Failures: script errors (category 100) at the script location of the
// formula being evaluated (the context tree) or of the node; a node without
// a location gives an internal error (category 1). Each is written to the
// thread's debug file with the node's infix text first.
//
// Point evaluation: the current point is the position (and axis radius and
// angle) on the current Locator, the element's own unless a quadrature
// routine points it elsewhere, with the region and cell of the evaluator's
// Element; set_point, set_region and set_cell write it, and so does placing
// the element's locator in a loaded cell. bind_mesh or get_mesh_evaluator
// ties the Element to a mesh. The record leaves (fits, integrals, VAL and
// the like) and transfers go through hooks their owners install at
// start-up; without them they raise the internal error "<operator name>:
// evaluation needs the mesh or a solution, not built yet". JUMP reads the
// current point's partner across a contact boundary (link_side_partners).
//
// An evaluator belongs to one thread and takes no locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/eval_workspace_head.h"
#include "base/locks.h"
#include "containers/dcomplex.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "containers/object_vectors.h"
#include "containers/point_vectors.h"
#include "containers/points.h"
#include "expr/expr_evaluator.h"
#include "expr/fuzz_constants.h"

class CoreMesh;
class PDEData;
class ThreadContext;
class Tree;
class Element;
class Locator;
class LocatorVector;
class SolutionSet;
class EvalWorkspace;
class BitVector;
class QuadRule;


// The integration data of one quadrature point, beside its Locator: weight
// 0 is the point's measure; weights 1-3 the rule-weighted outward side
// normal (side points) or leg tangent (leg points); the three test-function
// vectors are the plain basis values, the upwind increment and their sum.
struct QuadPointWeights {
  double weight[4] = {0, 0, 0, 0};
  DVector test[3];
};

// The weights of the points of one quadrature Locator vector (1-based);
// grown with the vector, never shrunk.
class QuadWeightVector {
 public:
  QuadWeightVector() = default;
  QuadWeightVector(const QuadWeightVector&) = delete;
  QuadWeightVector& operator=(const QuadWeightVector&) = delete;
  ~QuadWeightVector();
  void grow(int32_t n);
  QuadPointWeights& operator[](int32_t i) { return *items[i]; }
  const QuadPointWeights& operator[](int32_t i) const { return *items[i]; }
  int32_t capacity = 0;
  QuadPointWeights** items = nullptr;
};

class Evaluator : public ExprEvaluator {
 public:
  // flags bits.
  static constexpr uint8_t kLargeQuotient = 1;  // a division used the 1e37 rule
  static constexpr uint8_t kNegativeSqrt = 2;   // SQRT of a negative number
  // Recursion limit of user-function calls.
  static constexpr int kMaxCallDepth = 10;

  // Every member empty (an unloaded Element, the current Locator its own),
  // time 0, no problem, tangent sign 1, the calling thread's index.
  Evaluator();
  ~Evaluator() override;
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // ---- binding ----
  // Clears flags and counters, stores the slot, takes the problem's time,
  // stage, dimension and current solution set, empties the frames, grows the
  // work pools (at least 50 entries), points the current Locator at the
  // element's own and clears the context tree and integral state.
  void bind(PDEData* const* problem_slot);
  void set_solution(SolutionSet* set, double t);
  // Binds the Element (and so the current point) to a mesh: its bases,
  // dimension and axis. Nothing is loaded until the mesh loads a cell.
  void bind_mesh(CoreMesh* mesh);
  PDEData* problem() const { return problem_slot ? *problem_slot : nullptr; }

  // ---- the stack of the calling thread ----
  // The next evaluator of the calling thread's workspace (hint: its registry
  // slot, -1 when unknown). "Too many Evaluators" past ten; internal error
  // when the thread has no workspace.
  static Evaluator* get_evaluator(int thread_hint);
  // get_evaluator, then bind_mesh, then the solution set and time: the usual
  // entry of whatever evaluates on a mesh.
  static Evaluator* get_mesh_evaluator(CoreMesh* mesh, SolutionSet* set, int thread_hint,
                                       double t);
  // Gives back the top evaluator of the calling thread's stack.
  static void release_evaluator(Evaluator* ev);

  // ---- scalar evaluation ----
  double eval(const Tree* node) override;
  double eval_leafop(const Tree* node);
  double eval_unop(const Tree* node, double x);
  double eval_binop(const Tree* node, double l, double r);
  double check_powerop(const Tree* node, double base, double power);
  // A stored formula at the current point, inside its context and a signal
  // guard.
  double eval_root(const Tree* formula) override;
  // The same at (x, y, 0), with no cell.
  double eval_root_p2(const Tree* formula, double x, double y);
  // The same at point placed in the current element's loaded cell (with no
  // cell loaded: at point, with no cell coordinates).
  double eval_root_p3(const Tree* formula, const DPoint3& point);
  // The text of a string-valued node (null after an illegal operator).
  const char* stringeval(const Tree* node);
  // The coordinates of a point node, by dimension (1 to 3).
  void eval_point(const Tree* node, DPoint3& result, int dimension);
  // A parameter's global definition (staged number shift applied); its tree
  // through out when asked.
  double eval_param(int n, const Tree** out = nullptr);
  // The cylinder surface value of a cylspec node at the current point, or
  // one of its derivatives (the node's dc1, dc2).
  double zcylinder(const Tree* node);
  // What a table axis key names at the current point: 1-3 the coordinates,
  // 4 the time, 5-99 a variable, 100 and above parameter key - 100.
  double coord_key(int key);
  // The value of a TABLE (tableval node; its dc1, dc2 ask for derivatives)
  // at point, or, with no point, at what the table's axis keys name here.
  // Lookups outside the table are recorded for the table-error report when
  // the script checks tables.
  double eval_table(const Tree* node, const double point[3]) override;
  // A raw TABLE entry by its index expressions (tablentry node).
  double table_entry(const Tree* node);

  // ---- vector and complex evaluation ----
  int eval_vec(DPoint3& result, const Tree* node);
  int eval_vec_root(DPoint3& result, const Tree* formula);
  int eval_complex(DComplex& result, const Tree* node);
  int eval_complex_root(DComplex& result, const Tree* formula) override;
  double vscalar(const Tree* node);

  // ---- quadrature (the loaded cell's points, weights and test functions) ----
  // Quadrature Locator vector indices: volume, sides 1-4, legs 1-6.
  static constexpr int kVolumeQuad = 0;
  static constexpr int kSideQuad = 1;  // + side - 1
  static constexpr int kLegQuad = 5;   // + leg - 1
  // "Quadrature has not been initialized!" when the problem has no rule.
  void volume_weights();
  void surface_weights();
  void leg_weights(int leg);
  // Weight 0 and the weighted normal of a side point from its Jacobian.
  static void surfw(const Locator& loc, QuadPointWeights& w, int side, int dimension,
                    double rule_weight);
  // The test-function vector a Galerkin term (integral node) names at the
  // current quadrature point.
  void galerkin_weights(DVector& result, const Tree* term);
  // Streamline-upwind increments of the volume points' test functions.
  void upwind_weights(const Tree* diffusion, const Tree* velocity, bool use_time_step,
                      double coefficient);
  // The optimal upwind parameter; its cap (0 without a time step) in *cap.
  static double alpha_opt(double k, double f, double h, double tau, double* cap = nullptr);
  // The cell's extent along the unit direction u.
  double vsize(const DPoint3& u);
  void load_slices();
  // The tangent sign of a boundary integral over a side or leg.
  void tangent_setup(int side, int leg);
  double vol_integrate(const Tree* tree, bool weighted);
  void square_integrate(double& sum, double& sum_squares, const Tree* tree);
  double side_integrate(const Tree* tree, int side, bool weighted);
  double leg_integrate(const Tree* tree, int leg, bool weighted);
  // The derivative of an integral node with respect to the element's
  // coefficients.
  void unweighted_integral(DVector& result, const Tree* node);
  // Contact boundaries: links each point of side `side` of the loaded cell
  // to the coinciding point of side `far_side` of far's loaded cell (both
  // sides weighted), both ways, so that JUMP can read the far value.
  // link_point_partner links the two elements' own points (a point
  // condition at a node shared by both cells). Placing a point again
  // clears its link.
  void link_side_partners(Evaluator& far, int side, int far_side);
  void link_point_partner(Evaluator& far);
  // The Locator and the weights of point i of quadrature vector k.
  Locator& quad_locator(int k, int i);
  QuadPointWeights& quad_point(int k, int i) { return quad_weights[k][i]; }
  // The number of points of quadrature vector k after the last weighting.
  int quad_count(int k) const { return k == kVolumeQuad ? volume_points : k < kLegQuad ? side_points : leg_points; }

  // ---- Galerkin and Jacobian forms on basis arrays ----
  // A basis array: length 1 a single value, NCOF one value per basis
  // function, 0 zeros.
  void eval_ba(DVector& result, const Tree* tree);
  void ba_binop(DVector& result, int op, const Tree* node);
  void vscalar_ba(DVector& result, const Tree* node);
  void eval_vg(DVector& result, const Tree* term);
  void vol_galerkin(DVector& residual, const Tree* term);
  double eval_sg(const Tree* term);
  void surf_galerkin(DVector& residual, const Tree* term, int side);
  void leg_galerkin(DVector& residual, const Tree* term, int leg);
  void eval_vj(DMatrix& result, const Tree* term);
  void vol_jacobian(DMatrix& result, const Tree* term);
  void eval_sj(DVector& result, const Tree* term);
  void surf_jacobian(DMatrix& result, const Tree* term, int side);
  void leg_jacobian(DMatrix& result, const Tree* term, int leg);
  void field_global_jacobian(DMatrix& result, const Tree* term);
  void global_field_jacobian(DVector& result, const Tree* term, BitVector* regions);
  void motion_jacobian(DMatrix& mx, bool fx, DMatrix& my, bool fy, DMatrix& mz, bool fz,
                       const Tree* term);
  static void colrow(DMatrix& result, const DVector& column, const DVector& row);
  // The values (or derivatives along the given axes) of all basis functions
  // at the current point.
  void basis_values(DVector& out, int dc1, int dc2, int dc3);

  // ---- the current point ----
  void set_point(double px, double py, double pz);
  void set_region(int r) override;
  int region() const override;
  void set_cell(int c) override;
  int cell() const;
  void set_no_location_mode(bool on) override {
    no_location_mode = on ? 1 : 0;
    no_location_byte = 0;
  }
  bool no_location() const override { return no_location_byte != 0; }
  void set_table_frame(int dimension) override;
  double& table_argument(int slot) override;
  void clear_frames() override;

  // ---- error services (all write to the thread's debug file first) ----
  // Trace, message, "EVALUATING: " and the node, "IN CONTEXT: " and the
  // context tree; raises when asked.
  void report_error(const Tree* node, const char* message, bool raise);
  [[noreturn]] void raise_error(const Tree* node, const char* message);
  // "<caller> has encountered\nan ILLEGAL OPERATOR (<name>)".
  [[noreturn]] void illegal_operator(const Tree* node, const char* caller = "Expression Evaluator");
  [[noreturn]] void illegal_argument(const Tree* node);
  [[noreturn]] void scalar_required(const Tree* node);
  [[noreturn]] void vector_required(const Tree* node);
  [[noreturn]] void normal_off_boundary(const Tree* node);
  [[noreturn]] void tangential_off_boundary(const Tree* node);
  [[noreturn]] void invalid_global_reference(const Tree* node);
  [[noreturn]] void invalid_fit_reference(const Tree* node);
  [[noreturn]] void vector_mismatch(const Tree* node, const DVector& left, const DVector& right);
  [[noreturn]] void vector_test_mismatch(const Tree* node, const DVector& left, int test);
  // Raises only when both matrices have a nonzero sum of squares.
  void matrix_mismatch(const Tree* node, const DMatrix& left, const DMatrix& right);
  [[noreturn]] void matrix_test_mismatch(const Tree* node, const DMatrix& left, int test);
  // Counts one event; from the sixth of one take raises.
  void fractional_power_error(const Tree* node, double base, double power);
  // The discontinuity warning: run log, then a question unless the run is
  // silent; NO raises.
  void jacobian_discontinuity(const Tree* node, double then_value, double else_value);
  void ba_jacobian_discontinuity(const DVector& then_values, const DVector& else_values,
                                 const Tree* node);
  // "DIVIDE BY ZERO" of a basis-array division, after its debug line.
  [[noreturn]] void divide_by_zero(const Tree* node, double l, double r);
  // Weight c (0 the measure, 1-3 the weighted normal or tangent) of the
  // current quadrature point; 0 off the rules.
  double quad_point_weight(int c) const;
  // The internal error of an operator that needs the mesh or a solution.
  [[noreturn]] void needs_mesh(const Tree* node);
  // A transferred field or value at the current point (xferval). The
  // transfer inputs live above the evaluator: their reader installs
  // transfer_hook at start-up; without it the leaf needs the mesh.
  double eval_transfer(const Tree* node, bool nudge);
  static double (*transfer_hook)(Evaluator& ev, const Tree* node, bool nudge);

  // ---- array and matrix work (taken and given back in stack order) ----
  DVector& take_vector();
  void give_vector();
  DMatrix& take_matrix();
  void give_matrix();

  // ---- fields, in the order of the record ----
  int16_t thread = -1;
  uint8_t flags = 0;
  DVector2 frames;         // argument frames, one per active call
  NVector function_stack;  // function numbers of the active calls
  DVector work;            // ELSE branch of basis-array conditionals
  PDEData* const* problem_slot = nullptr;
  LocatorVector* quadrature[13] = {};  // made with the element (owned)
  uint8_t volume_points = 0, side_points = 0, leg_points = 0, quad_index = 0;
  double time = 0;
  uint8_t location_status = 0;  // set to 1 by bind; 1 when a point cannot be placed
  SolutionSet* solution = nullptr;
  BitVector* integral_regions = nullptr;  // not owned
  Element* element = nullptr;             // owned; its locator is the default point
  Locator* current = nullptr;             // the element's own after bind
  DVectorV vector_pool;
  DMatrixV matrix_pool;
  DVector subexpressions;               // grown in steps of 16
  DVector sum_values;                   // grown in steps of 8
  DPoint3Vector vector_subexpressions;  // grown in steps of 8
  DVector2 basis_subexpressions;        // grown in steps of 8
  DVectorV shared_vectors;
  BMutex shared_vectors_lock;
  LVectorV shared_lvectors;
  BMutex shared_lvectors_lock;
  DMatrixV shared_matrices;
  BMutex shared_matrices_lock;
  const Tree* context = nullptr;
  const Tree* current_node = nullptr;
  int32_t fractional_powers = 0;
  uint8_t missing_argument = 0;
  const LVector* orientation = nullptr;  // not owned
  double tangent_sign = 1.0;

  QuadWeightVector quad_weights[13];

  // Point evaluation state (see the header comment).
  int32_t dimension = 0;  // space dimension; 0: the mesh's, else the problem's
  uint8_t no_location_mode = 0;
  uint8_t no_location_byte = 0;
  int32_t vectors_taken = 0;
  int32_t matrices_taken = 0;
  NVector running_sums;  // sum variables whose SUM is being evaluated

  // The space dimension and the current stage of the bound problem.
  int space_dimension() const;
  int current_stage() const;

 private:
  friend class EvaluatorStack;
  // Restores the evaluator's current node on every way out.
  class NodeScope {
   public:
    NodeScope(const Tree*& slot, const Tree* node) : slot_(slot), saved_(slot) { slot_ = node; }
    ~NodeScope() { slot_ = saved_; }
    NodeScope(const NodeScope&) = delete;
    NodeScope& operator=(const NodeScope&) = delete;

   private:
    const Tree*& slot_;
    const Tree* saved_;
  };
  // eval_root's body: the formula as context, in a signal guard named where.
  double guarded_root(const char* where, const Tree* formula);
  double eval_special(const Tree* node);
  double eval_function(const Tree* node);
  double argument_value(const Tree* node);
  double eval_sum(const Tree* node);
  double eval_arrayix(const Tree* node, double x);
  double eval_matrixix(const Tree* node, double l, double r);
  double param_value(const Tree* node, int number);
  int vec_binary(DPoint3& result, const Tree* node);
  int vec_conditional(DPoint3& result, const Tree* node);
  int complex_conditional(DComplex& result, const Tree* node);
  void write_node(FILE* file, const char* title, const Tree* node) const;
  void report_illegal(const Tree* node);
  FILE* debug() const;
  void note_substitute(int kind, const Tree* node, double value);
  // Mesh and solution leaves.
  bool variable_active(int v, bool strictly) const;
  const DVector& variable_slice(int v);
  double field_value(const Tree* node, int v);
  double jump_value(const Tree* node);
  double array_element(const Tree* node, double x);
  double mesh_leaf(const Tree* node);
  bool current_normal(DPoint3& n);
  bool current_tangent(DPoint3& t);
  const QuadRule& problem_rule(int kind) const;
  LocatorVector& quad_vector(int k, int n);
  void ba_special(DVector& result, const Tree* node);
  void val_basis_array(DVector& result, const Tree* tree);
  // The whole-rule form of the volume forms (see evaluator_blocks.cpp).
  bool block_volume_jacobian(DMatrix& result, const Tree* term);
  bool block_volume_galerkin(DVector& residual, const Tree* term);
  friend struct BlockWalk;
  std::vector<double> block_arena;  // the whole-rule forms' node values
  std::vector<double> block_memo;   // their field values by leaf, per call
};

class EvaluatorStack {
 public:
  static constexpr int kCapacity = 10;
  // The ten evaluators; top 0.
  EvaluatorStack();
  ~EvaluatorStack() { release(); }
  EvaluatorStack(const EvaluatorStack&) = delete;
  EvaluatorStack& operator=(const EvaluatorStack&) = delete;
  void release();
  // The next evaluator, stamped with thread; "Too many Evaluators" when all
  // ten are taken (the stack unchanged).
  Evaluator* push(int16_t thread);
  // ev must be the top: the top drops by one; otherwise the log line, the
  // trace and "Illegal Release of Evaluator" (the stack unchanged).
  void pop(Evaluator* ev, int16_t thread);

  int32_t top = 0;
  Evaluator* slots[kCapacity + 1] = {};  // 1-based
};

class EvalWorkspace : public EvalWorkspaceHead {
 public:
  EvalWorkspace();
  ~EvalWorkspace() override;
  // Stores the slot and the shortcuts, resets the stack top and binds all
  // ten evaluators.
  void bind(PDEData* const* problem_slot) override;

  // The problem slot is EvalWorkspaceHead::problem. Shortcuts into the bound
  // problem (all null while unbound): the mesh pointer, then the addresses
  // of the coefficient counts, the five solution-set pointers, the
  // eigenmode list pointer and the real and imaginary eigenvalues.
  enum Shortcut { kMesh, kCofnum, kSolutions, kEigenmodes, kEigenReal, kEigenImag };
  void* shortcuts[6] = {};
  Element* element = nullptr;  // owned
  EvaluatorStack stack;
};

// The calling thread's workspace, made on first use.
EvalWorkspace& thread_workspace(int thread_hint);

// While it lives, the calling thread evaluates for the problem in its own
// workspace, as a job thread does; the thread's previous workspace comes
// back afterwards.
class BoundWorkspace {
 public:
  explicit BoundWorkspace(PDEData* const* problem_slot);
  ~BoundWorkspace();
  BoundWorkspace(const BoundWorkspace&) = delete;
  BoundWorkspace& operator=(const BoundWorkspace&) = delete;

 private:
  ThreadContext* context_;
  EvalWorkspaceHead* saved_;
  EvalWorkspace workspace_;
};

// A mesh evaluator of the calling thread (get_mesh_evaluator), given back
// however the scope ends. A pool worker names the job's problem: the
// worker's workspace is bound to it first when it is not bound yet. A give
// back out of order raises "Illegal Release of Evaluator" as release does,
// except while a failure is already leaving the scope: that one stands.
class ScopedEvaluator {
 public:
  ScopedEvaluator(CoreMesh* mesh, SolutionSet* set, int thread_hint, double t,
                  PDEData* worker_problem = nullptr);
  ~ScopedEvaluator() noexcept(false);
  ScopedEvaluator(const ScopedEvaluator&) = delete;
  ScopedEvaluator& operator=(const ScopedEvaluator&) = delete;
  Evaluator* get() const { return ev_; }
  Evaluator* operator->() const { return ev_; }
  Evaluator& operator*() const { return *ev_; }

 private:
  Evaluator* ev_;
  int failures_ = 0;  // uncaught exceptions when taken
};

// Registers the evaluator with the records below it: the problem's own
// evaluator (made and bound with the problem), the lookup through which the
// parser and the analyser reach it, and the analyser's evaluation of index
// expressions. Call once at start-up.
void register_evaluation_parts();

namespace arrays {
// The array value of tree at the current point into result (1-based).
void eval_array(Evaluator& ev, DVector& result, const Tree* tree);
// The same at the global point (x, y, z) with no region.
void eval_array_p(Evaluator& ev, DVector& result, const Tree* tree, const DPoint3& p);
void array_unop(Evaluator& ev, DVector& result, const Tree* node);
void array_binop(Evaluator& ev, DVector& result, const Tree* node);
}  // namespace arrays

namespace Matrices {
void eval_matrix(Evaluator& ev, DMatrix& result, const Tree* tree);
void eval_matrix_p(Evaluator& ev, DMatrix& result, const Tree* tree, const DPoint3& p);
void matrix_unop(Evaluator& ev, DMatrix& result, const Tree* node);
void matrix_binop(Evaluator& ev, DMatrix& result, const Tree* node);
}  // namespace Matrices
