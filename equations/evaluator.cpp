// The evaluator record, its binding, the per-thread stack of ten, the
// workspace and the error services.
#include "equations/evaluator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/owned_part.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "equations/job_log.h"
#include "expr/analysis_hooks.h"
#include "expr/tree.h"
#include "solvers/bary_coords.h"
#include "solvers/locator.h"

namespace {

// Number of slots added whenever a work pool has to be enlarged.
constexpr int kPoolGrowth = 50;

}  // namespace

// ---- record ----

Evaluator::Evaluator()
    : thread(static_cast<int16_t>(current_thread_index(-1))),
      work("ework"),
      element(new Element()),
      current(&element->locator),
      subexpressions("subexpr"),
      sum_values("sumvals") {}

// Errors from the releases are reported and not passed on, since an exception must not leave a
// destructor. The evaluator owns its element and its quadrature locators; current is only a
// pointer to a locator, so it is cleared and not deleted.
Evaluator::~Evaluator() {
  try {
    shared_matrices.free_matrices(true);
    shared_lvectors.free_vectors(true);
    shared_vectors.free_vectors(true);
    basis_subexpressions.Release(true);
    vector_subexpressions.release();
    sum_values.release();
    subexpressions.release();
    matrix_pool.free_matrices(true);
    vector_pool.free_vectors(true);
    work.release();
    function_stack.release();
    frames.Release(true);
  } catch (const RTException& e) {
    e.report(nullptr, "Evaluator::~Evaluator");
  }
  current = nullptr;
  for (LocatorVector*& q : quadrature) {
    delete q;
    q = nullptr;
  }
  delete element;
  element = nullptr;
}

// Prepares the evaluator for a run of the problem behind slot. A null problem is accepted and
// gives time 0 and no solution. The mesh is not bound here; bind_mesh must follow before anything
// that depends on the element's geometry.
void Evaluator::bind(PDEData* const* slot) {
  flags = 0;
  problem_slot = slot;
  PDEData* pd = problem();
  time = pd ? pd->time : 0.0;
  solution = pd ? pd->solutions[0] : nullptr;
  frames.Resize(0, 16);
  function_stack.resize(0, 16);
  if (vector_pool.capacity() < 16) vector_pool.extend(kPoolGrowth);
  if (matrix_pool.capacity() < 16) matrix_pool.extend(kPoolGrowth);
  // Takes back every work vector and matrix at once. The pooled objects stay allocated for reuse,
  // so references handed out before this call must no longer be used.
  vectors_taken = matrices_taken = 0;
  volume_points = side_points = leg_points = quad_index = 0;
  current = &element->locator;
  context = nullptr;
  current_node = nullptr;
  integral_regions = nullptr;
  orientation = nullptr;
  tangent_sign = 1.0;
  location_status = 1;
  fractional_powers = 0;
  missing_argument = 0;
  no_location_mode = 0;
  no_location_byte = 0;
  // A new run starts with no cell loaded; the element keeps its mesh until
  // bind_mesh gives it another.
  current->x = current->y = current->z = current->radius = current->angle = 0;
  element->REGION = element->CELL = 0;
}

void Evaluator::bind_mesh(CoreMesh* mesh) {
  if (mesh == nullptr) UNCLE("Evaluator::bind_mesh: no mesh");
  element->bind_mesh(mesh);
}

// The first known source wins: a dimension set on the evaluator, then that of the bound mesh, then
// the problem's. The result is 0 when none is known.
int Evaluator::space_dimension() const {
  if (dimension > 0) return dimension;
  if (element->mesh != nullptr && element->NDIM > 0) return element->NDIM;
  PDEData* pd = problem();
  return pd ? pd->dimensions : 0;
}

int Evaluator::current_stage() const {
  PDEData* pd = problem();
  return pd ? pd->stage : 0;
}

// Keeps the pointer, so the solution set must outlive its use by this evaluator.
void Evaluator::set_solution(SolutionSet* set, double t) {
  solution = set;
  time = t;
}

// Writes to the locator that current points to. Radius and angle are derived only when the bound
// mesh has an axis, so bind_mesh has to come first; otherwise they are 0.
void Evaluator::set_point(double px, double py, double pz) {
  current->x = px;
  current->y = py;
  current->z = pz;
  current->radius = current->angle = 0;
  if (element->AXIAL != 0) {
    double c[2];
    cylinder_coords(c, DPoint3{px, py, pz}, element->AXIAL);
    current->radius = c[0];
    current->angle = c[1];
  }
}

void Evaluator::set_region(int r) {
  element->REGION = r;
}

int Evaluator::region() const {
  return element->REGION;
}

void Evaluator::set_cell(int c) {
  element->CELL = c;
}

int Evaluator::cell() const {
  return element->CELL;
}

// Replaces all frames by a single one with n arguments, all zero, to be filled through
// table_argument. The function stack is given one entry as well, so both stay equally deep.
void Evaluator::set_table_frame(int n) {
  frames.Resize(1, 16);
  frames[1].resize(n, -1);
  frames[1].fill(0.0);
  function_stack.resize(1, 16);
  function_stack[1] = 2047;
}

// Refers to the topmost frame, with slots counted from 1. The reference should be used before the
// frames are resized or cleared.
double& Evaluator::table_argument(int slot) {
  if (frames.size() < 1 || slot < 1 || slot > frames[frames.size()].size())
    UNCLE("Evaluator::table_argument: no such argument slot");
  return frames[frames.size()][slot];
}

void Evaluator::clear_frames() {
  frames.Resize(0, 16);
  function_stack.resize(0, 16);
}

// Work vectors are lent in stack order: entries 1 to vectors_taken are in use, those above are
// free. With 3 in use and a pool of size 3, the pool becomes 4 long, slot 4 gets a vector and the
// count becomes 4. The pool holds pointers, so its growth does not move vectors already lent.
DVector& Evaluator::take_vector() {
  if (vectors_taken >= vector_pool.size()) {
    if (vectors_taken >= vector_pool.capacity()) vector_pool.extend(kPoolGrowth);
    vector_pool.resize(vectors_taken + 1, -1);
    if (vector_pool[vectors_taken + 1] == nullptr) vector_pool[vectors_taken + 1] = new DVector();
  }
  DVector& v = *vector_pool[++vectors_taken];
  // The vector may have been used before; it is handed out with length 0.
  v.resize(0, -1);
  return v;
}

// Gives back the vector taken last. No vector is named, so takes and gives must pair up in reverse
// order.
void Evaluator::give_vector() {
  if (vectors_taken < 1) UNCLE("Evaluator: work vector given back twice");
  --vectors_taken;
}

// Works like take_vector, except that a reused matrix keeps its old shape and values. The caller
// must size and fill it.
DMatrix& Evaluator::take_matrix() {
  if (matrices_taken >= matrix_pool.size()) {
    if (matrices_taken >= matrix_pool.capacity()) matrix_pool.extend(kPoolGrowth);
    matrix_pool.resize(matrices_taken + 1, -1);
    if (matrix_pool[matrices_taken + 1] == nullptr) matrix_pool[matrices_taken + 1] = new DMatrix();
  }
  return *matrix_pool[++matrices_taken];
}

void Evaluator::give_matrix() {
  if (matrices_taken < 1) UNCLE("Evaluator: work matrix given back twice");
  --matrices_taken;
}

// ---- the stack ----

EvaluatorStack::EvaluatorStack() {
  // All evaluators are created up front and reused, so taking one from the stack allocates no
  // evaluator. Slot 0 is unused.
  for (int i = 1; i <= kCapacity; ++i) slots[i] = new Evaluator();
}

// The slots are nulled, so a second call does no harm.
void EvaluatorStack::release() {
  for (int i = kCapacity; i >= 1; --i) {
    delete slots[i];
    slots[i] = nullptr;
  }
  top = 0;
}

// Only the thread and the count of fractional-power errors are reset. Mesh, solution, point and
// cell are still those of the previous user, and the new user must set what it needs.
Evaluator* EvaluatorStack::push(int16_t thread) {
  if (top >= kCapacity) Exec_Error("Too many Evaluators");
  Evaluator* ev = slots[++top];
  ev->thread = thread;
  ev->fractional_powers = 0;
  return ev;
}

// Evaluators must be released in the reverse order of taking. Anything but the top one is logged
// with both addresses and raises an error before top is changed.
void EvaluatorStack::pop(Evaluator* ev, int16_t thread) {
  Evaluator* top_ev = top >= 1 ? slots[top] : nullptr;
  if (top < 1 || top_ev != ev) {
    write_log("Thread %d POP_EV[%d] release=%p top=%p\n", thread, top, static_cast<void*>(ev),
              static_cast<void*>(top_ev));
    ThreadContext* tc = current_thread_context(thread);
    if (tc && tc->tb) tc->tb->print_chain(log_file(), 5);
    Exec_Error("Illegal Release of Evaluator");
  }
  --top;
}

EvalWorkspace::EvalWorkspace() : element(new Element()) {}

EvalWorkspace::~EvalWorkspace() {
  stack.release();
  delete element;
  element = nullptr;
}

// Binds the workspace and all its evaluators to one problem. kMesh keeps the mesh pointer as it
// was at this moment, whereas the other shortcuts are addresses of the problem's own members and
// so follow later changes to them.
void EvalWorkspace::bind(PDEData* const* slot) {
  problem = slot;
  PDEData* pd = slot ? *slot : nullptr;
  for (void*& s : shortcuts) s = nullptr;
  if (pd != nullptr) {
    shortcuts[kMesh] = pd->mesh;
    shortcuts[kCofnum] = &pd->vcofnum;
    shortcuts[kSolutions] = &pd->solutions;
    shortcuts[kEigenmodes] = &pd->eigenmodes;
    shortcuts[kEigenReal] = &pd->eigenvalues_real;
    shortcuts[kEigenImag] = &pd->eigenvalues_imag;
  }
  // Drops all evaluators that are still taken, so bind may only be called when none is in use.
  stack.top = 0;
  for (int i = 1; i <= EvaluatorStack::kCapacity; ++i) stack.slots[i]->bind(slot);
}

// Creates the workspace on first use. A new one is not bound to a problem; that is left to its
// bind. The context stores a base pointer, hence the cast and the check of the kind.
EvalWorkspace& thread_workspace(int hint) {
  ThreadContext* tc = current_thread_context(hint);
  if (tc == nullptr) UNCLE("No thread context for an evaluation workspace");
  if (tc->eval_workspace == nullptr) tc->eval_workspace = new EvalWorkspace();
  auto* ws = dynamic_cast<EvalWorkspace*>(tc->eval_workspace);
  if (ws == nullptr) UNCLE("The thread's evaluation workspace is of another kind");
  return *ws;
}

// Puts a private workspace in place of the thread's own and remembers the old one, so such objects
// can be nested if they are destroyed in reverse order. Evaluators taken meanwhile come from the
// private workspace and must be released before it is destroyed.
BoundWorkspace::BoundWorkspace(PDEData* const* problem_slot)
    : context_(current_thread_context(-1)), saved_(context_->eval_workspace) {
  context_->eval_workspace = &workspace_;
  workspace_.bind(problem_slot);
}

BoundWorkspace::~BoundWorkspace() { context_->eval_workspace = saved_; }

Evaluator* Evaluator::get_evaluator(int hint) {
  ThreadContext* tc = current_thread_context(hint);
  EvalWorkspace& ws = thread_workspace(hint);
  // The evaluator remembers the thread index, and release_evaluator uses it to find the same
  // workspace again.
  return ws.stack.push(tc ? tc->index : static_cast<int16_t>(hint));
}

// The caller must hand the evaluator back with release_evaluator; ScopedEvaluator does this by
// itself.
Evaluator* Evaluator::get_mesh_evaluator(CoreMesh* mesh, SolutionSet* set, int hint, double t) {
  Evaluator* ev = get_evaluator(hint);
  try {
    ev->bind_mesh(mesh);
  } catch (...) {
    release_evaluator(ev);  // a failed take leaves the stack as it was
    throw;
  }
  ev->set_solution(set, t);
  return ev;
}

void Evaluator::release_evaluator(Evaluator* ev) {
  if (ev == nullptr) return;
  EvalWorkspace& ws = thread_workspace(ev->thread);
  ws.stack.pop(ev, ev->thread);
}

ScopedEvaluator::ScopedEvaluator(CoreMesh* mesh, SolutionSet* set, int thread_hint, double t,
                                 PDEData* worker_problem) {
  if (worker_problem != nullptr) {
    EvalWorkspace& w = thread_workspace(thread_hint);
    // An already bound workspace is left alone, because binding resets its stack and would drop
    // evaluators in use further up the call chain.
    if (w.problem == nullptr) w.bind(worker_problem->handle);
  }
  ev_ = Evaluator::get_mesh_evaluator(mesh, set, thread_hint, t);
  // The number of exceptions in flight now is compared with the number in the destructor, to tell
  // a normal exit from unwinding. If taking the evaluator fails, the destructor does not run and
  // there is nothing to release.
  failures_ = std::uncaught_exceptions();
}

// May throw, so that a release out of order is reported on a normal exit. With failures_ 0, a
// count of 0 here is a normal exit and a count of 1 means an exception is passing through.
ScopedEvaluator::~ScopedEvaluator() noexcept(false) {
  if (std::uncaught_exceptions() <= failures_) {
    Evaluator::release_evaluator(ev_);
    return;
  }
  // A second exception now would end the program; the stack's log line
  // and trace are written all the same.
  try {
    Evaluator::release_evaluator(ev_);
  } catch (...) {
  }
}

// ---- error services ----

FILE* Evaluator::debug() const {
  // Without a thread context or a debug file the output goes to stdout.
  ThreadContext* tc = current_thread_context(thread);
  return tc && tc->debug_file ? tc->debug_file : stdout;
}

void Evaluator::write_node(FILE* f, const char* title, const Tree* node) const {
  std::fputs(title, f);
  Tree::pretty_print(node, f, nullptr, "\n");
}

// Writes the call chain, the message and the trees to the debug file before raising, so they are
// there even if the error is handled elsewhere. With raise false it only writes and returns.
void Evaluator::report_error(const Tree* node, const char* message, bool raise) {
  FILE* f = debug();
  ThreadContext* tc = current_thread_context(thread);
  if (tc && tc->tb) tc->tb->print_chain(f, 10);
  std::fprintf(f, "%s\n", message);
  write_node(f, "EVALUATING: ", node);
  if (context != nullptr) write_node(f, "IN CONTEXT: ", context);
  if (!raise) return;
  // The script position comes from the context tree if that has a file, otherwise from the node
  // being evaluated.
  const Tree* at = context != nullptr && context->where.file != nullptr ? context : node;
  Parse_Error_at_tree(at, message, nullptr, nullptr);
}

void Evaluator::raise_error(const Tree* node, const char* message) {
  report_error(node, message, true);
  Exec_Error(message);  // not reached: report_error raised
}

void Evaluator::illegal_operator(const Tree* node, const char* caller) {
  char text[160];
  // A missing node, or a code above lastop, is reported as lastop, which keeps the name lookup
  // within the known operators.
  int code = node ? int(node->op) : int(TreeOp::lastop);
  std::snprintf(text, sizeof text, "%s has encountered\nan ILLEGAL OPERATOR (%s)", caller,
                Tree::trap_name(code > int(TreeOp::lastop) ? int(TreeOp::lastop) : code));
  raise_error(node, text);
}

void Evaluator::illegal_argument(const Tree* node) {
  raise_error(node, "Illegal Function Argument");
}
void Evaluator::scalar_required(const Tree* node) {
  raise_error(node, "A Scalar Value is required.");
}
void Evaluator::vector_required(const Tree* node) {
  raise_error(node, "A Vector Value is required.");
}
void Evaluator::normal_off_boundary(const Tree* node) {
  raise_error(node, "NORMAL must be Evaluated on a Boundary.");
}
void Evaluator::tangential_off_boundary(const Tree* node) {
  raise_error(node, "TANGENTIAL must be Evaluated on a Boundary.");
}
void Evaluator::invalid_global_reference(const Tree* node) {
  raise_error(node, "Invalid GLOBAL Reference.");
}
void Evaluator::invalid_fit_reference(const Tree* node) {
  char text[64];
  std::snprintf(text, sizeof text, "Invalid FIT Reference(%d).", node ? node->index : 0);
  raise_error(node, text);
}

// Both operands are written to the debug file first, since raise_error does not return.
void Evaluator::vector_mismatch(const Tree* node, const DVector& left, const DVector& right) {
  FILE* f = debug();
  std::fprintf(f, "VECTOR MISMATCH LEFT=%d, RIGHT=%d\n", left.size(), right.size());
  write_node(f, "SIZE MISMATCH", node);
  left.print_table(f, "V1", 10, 10);
  right.print_table(f, "V2", 10, 10);
  raise_error(node, "Vector Size Mismatch.");
}

void Evaluator::vector_test_mismatch(const Tree* node, const DVector& left, int test) {
  FILE* f = debug();
  std::fprintf(f, "VECTOR MISMATCH LEFT=%d, TEST=%d\n", left.size(), test);
  write_node(f, "SIZE MISMATCH", node);
  left.print_table(f, "V1", 10, 10);
  raise_error(node, "Vector Size Mismatch.");
}

namespace {
// Zero for an empty matrix and for one whose entries are all zero; used to tell whether a matrix
// holds anything.
double sum_of_squares(const DMatrix& m) {
  double s = 0;
  for (int i = 1; i <= m.I; ++i)
    for (int j = 1; j <= m.J; ++j) s += m(i, j) * m(i, j);
  return s;
}
}  // namespace

void Evaluator::matrix_mismatch(const Tree* node, const DMatrix& left, const DMatrix& right) {
  FILE* f = debug();
  std::fprintf(f, "MATRIX MISMATCH LEFT=(%d,%d) RIGHT=(%d,%d)\n", left.I, left.J, right.I, right.J);
  ThreadContext* tc = current_thread_context(thread);
  if (tc && tc->tb) tc->tb->print_chain(f, 10);
  write_node(f, "SIZE MISMATCH", node);
  left.print_table(f, "M1", 10, 10);
  right.print_table(f, "M2", 10, 10);
  // Raises only when both matrices hold something. A 3 by 3 zero matrix against a filled 2 by 2
  // one is merely logged, and the call returns, so callers must be ready to continue.
  if (sum_of_squares(left) != 0 && sum_of_squares(right) != 0)
    raise_error(node, "Matrix Size Mismatch.");
}

// Raises whatever the matrix contains, unlike matrix_mismatch.
void Evaluator::matrix_test_mismatch(const Tree* node, const DMatrix& left, int test) {
  FILE* f = debug();
  std::fprintf(f, "MATRIX MISMATCH LEFT=(%d,%d) TESTT=%d\n", left.I, left.J, test);
  write_node(f, "SIZE MISMATCH", node);
  raise_error(node, "Matrix Size Mismatch.");
}

void Evaluator::fractional_power_error(const Tree* node, double base, double power) {
  std::fprintf(debug(), "Fractional Power(%g) of Negative Number(%g)\n", power, base);
  // The first five cases are only logged and the call returns; the sixth raises. The count starts
  // again at 0 when the evaluator is bound or taken from the stack.
  if (++fractional_powers >= 6) {
    char text[128];
    std::snprintf(text, sizeof text, "Fractional Power(%g) of Negative Number(%g)", power, base);
    raise_error(node, text);
  }
}

namespace {

constexpr const char* kDiscontinuity =
    "WARNING: A discontinuity has been detected in computing a Jacobian Matrix.\n"
    "This can cause instability or slow execution.\n";
// Longest warning text, in characters, that append_limited lets through.
constexpr size_t kWarningLimit = 1255;

// Cuts after each addition, so a long list of values cannot make the warning grow without bound. A
// text of 1250 characters plus 6 more is cut to 1255, and later additions change nothing.
void append_limited(std::string& s, const char* more) {
  s += more;
  if (s.size() > kWarningLimit) s.resize(kWarningLimit);
}

}  // namespace

namespace {

// The question of the warning, or "go on" when the run is silent.
bool continue_after_warning(Evaluator& ev, const Tree* node, const std::string& text) {
  PDEData* pd = ev.problem();
  // A silent run or a batch member has nobody to answer, so the warning is written to the debug
  // file and the run goes on.
  bool silent = global_data().silent != 0 || (pd != nullptr && pd->batch_member != 0);
  if (silent || !have_window_services()) {
    ev.report_error(node, text.c_str(), false);
    return true;
  }
  std::string question = text + "\n\nContinue?\n";
  // A warning box (kind 2) over the job's window, YES the default.
  if (window_services().askyesno(nullptr, "Warning", question.c_str(), true, 2)) return true;
  // The answer no stops the run through the script error raised here, which is why callers need
  // not look at the returned value.
  ev.report_error(node, text.c_str(), true);
  return false;
}

}  // namespace

// The job log gets the fixed warning only; the two values appear in the question or in the debug
// file.
void Evaluator::jacobian_discontinuity(const Tree* node, double then_value, double else_value) {
  job_log_line(problem(), kDiscontinuity);
  std::string text = kDiscontinuity;
  char values[96];
  std::snprintf(values, sizeof values, "Values %g::%g\n", then_value, else_value);
  append_limited(text, values);
  continue_after_warning(*this, node, text);
}

void Evaluator::ba_jacobian_discontinuity(const DVector& then_values, const DVector& else_values,
                                          const Tree* node) {
  job_log_line(problem(), kDiscontinuity);
  std::string text = kDiscontinuity;
  char item[40];
  append_limited(text, " THEN value: ");
  // The two lists are written one after the other and need not have the same length.
  for (int i = 1; i <= then_values.size(); ++i) {
    std::snprintf(item, sizeof item, "  %g", then_values[i]);
    append_limited(text, item);
  }
  append_limited(text, "\n ELSE value: ");
  for (int i = 1; i <= else_values.size(); ++i) {
    std::snprintf(item, sizeof item, "  %g", else_values[i]);
    append_limited(text, item);
  }
  append_limited(text, "\n");
  continue_after_warning(*this, node, text);
}

void Evaluator::needs_mesh(const Tree* node) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: evaluation needs the mesh or a solution, not built yet",
                node ? node->op_name() : "Evaluator");
  UNCLE(text);
}

// ---- registration ----

namespace {

ExprEvaluator* problem_evaluator(PDEData* problem) {
  return problem->evaluator;
}

// Evaluates an index expression with no cell loaded and in no-location mode, and reports through
// no_location whether it depended on a place. It borrows the problem's own evaluator, so the
// loaded cell is saved and put back.
double eval_index(PDEData* problem, const Tree* tree, bool& no_location) {
  if (problem == nullptr || problem->evaluator == nullptr)
    UNCLE("No evaluator for an index expression");
  Evaluator& ev = *problem->evaluator;
  int cell = ev.cell();
  ev.set_cell(0);
  ev.set_no_location_mode(true);
  double v;
  try {
    v = ev.eval(tree);
  } catch (...) {
    // Cleans up on failure too, as the evaluator is used again afterwards. no_location is then
    // left unset.
    ev.set_no_location_mode(false);
    ev.set_cell(cell);
    throw;
  }
  no_location = ev.no_location();
  ev.set_no_location_mode(false);
  ev.set_cell(cell);
  return v;
}

}  // namespace

// Connects the evaluation code to the parts that call it through hooks: expression analysis,
// problem-owned parts and job threads. It must run before a problem needs an evaluator or an index
// expression is evaluated.
void register_evaluation_parts() {
  register_fit_list();
  AnalysisHooks::set_regional_tree(
      [](PDEData* problem, int record, int region, int column) -> Tree* {
        // Any missing link, from the problem to its fit list, gives a null tree instead of an
        // error.
        FitList* list = problem && problem->formulas ? problem->formulas->fits : nullptr;
        return list ? list->regional_tree(record, region, column) : nullptr;
      });
  register_owned_part<Evaluator>(
      "Evaluator",
      [](ProblemHandle handle) {
        auto* ev = new Evaluator();
        // The new evaluator is bound at once, so a problem's own evaluator is ready for use apart
        // from its mesh.
        ev->bind(handle);
        return ev;
      },
      [](Evaluator* ev) { delete ev; });
  ExprEvaluator::set_problem_evaluator(problem_evaluator);
  AnalysisHooks::set_eval_index(eval_index);
  // Every thread that evaluates (the main thread, each job thread, each
  // pool worker) is given this kind of workspace.
  JobStages stages = job_stages();
  // Only this entry is changed in the stages just read; the others are installed again as they
  // were.
  stages.make_workspace = []() -> EvalWorkspaceHead* { return new EvalWorkspace(); };
  install_job_stages(stages);
}
