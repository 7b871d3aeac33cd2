// Scalar evaluation: leaves, unary and binary operators, the special
// operators, user functions, sums and the root evaluations.
#include <atomic>
#include <cmath>
#include <cstdio>

#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/fit_leaf.h"
#include "equations/formulas.h"
#include "mesh/model/core_mesh.h"
#include "geometry/edge.h"
#include "equations/job_log.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "numerics/rantable.h"
#include "numerics/special_functions.h"
#include "script/pde_sym_table.h"

namespace {

// Exp of this limit is about 1e300, which still fits a double. The log cases use the matching
// floor kTiny, so log stops near -690.78 where exp stops near +690.78.
constexpr double kExpLimit = 690.7755279;
// Serves two tests: the smallest argument that log takes as it stands, and the ratio of divisor to
// dividend at or below which divop stops dividing.
constexpr double kTiny = 1e-300;
// 1e37 as a single-precision number.
const double kQuotientCap = static_cast<double>(1e37f);
// Arguments of coth and csch no larger than this in magnitude give 0 instead of a huge quotient.
const double kSingleTiny = static_cast<double>(1e-37f);
constexpr double kPi = 3.14159265358979323846;

// Leaves that need a cell to be read from. eval_leafop asks this before anything else, so an
// operator added to the list also needs a case in the first switch there, unless mesh_leaf is to
// handle it.
bool is_field_op(int op) {
  switch (op) {
    case TreeOp::varble:
    case TreeOp::vardot:
    case TreeOp::jump:
    case TreeOp::febasis:
    case TreeOp::fitfun:
    case TreeOp::SAVE:
    case TreeOp::LUMP:
    case TreeOp::jelem:
    case TreeOp::scalesize:
    case TreeOp::cellsize:
    case TreeOp::celldx2:
    case TreeOp::celldy2:
    case TreeOp::celldz2:
    case TreeOp::errorval:
    case TreeOp::unormx:
    case TreeOp::unormy:
    case TreeOp::unormz:
      return true;
    default:
      return false;
  }
}

// Kinds of substitute values, one bit each in the problem's notice byte.
enum Substitute : uint8_t {
  // The values must stay distinct single bits, because note_substitute both sets and tests them in
  // one shared byte.
  kSubDivision = 1,
  kSubSqrt = 2,
  kSubLog = 4,
  kSubPower = 8,
};

// Takes one bit, not a combination. The fractional power has no case of its own and is served by
// the default.
const char* substitute_text(int kind) {
  switch (kind) {
    case kSubDivision:
      return "a division by zero";
    case kSubSqrt:
      return "the square root of a negative number";
    case kSubLog:
      return "the logarithm of zero";
    default:
      return "a fractional power of a negative number";
  }
}

}  // namespace

// Substitute values keep the evaluation going; the run log gets the first
// of each kind so that a wrong equation does not pass unseen.
void Evaluator::note_substitute(int kind, const Tree* node, double value) {
  // Without a problem there is nowhere to log, so the substitute passes silently; the evaluation
  // itself is not affected.
  PDEData* pd = problem();
  if (pd == nullptr) return;
  // fetch_or sets the bit and returns the earlier byte in one atomic step, so when several threads
  // meet the same kind together just one of them sees the bit clear and writes the line.
  uint8_t before = pd->substitutes_logged.fetch_or(static_cast<uint8_t>(kind));
  if (before & kind) return;
  // The root formula set by guarded_root is preferred to the operator node, so the warning quotes
  // the line of the whole expression. The node serves when no root is active.
  const Tree* at = context != nullptr ? context : node;
  char line[256];
  if (at != nullptr && at->where.file != nullptr)
    std::snprintf(line, sizeof line,
                  "WARNING: %s in the expression at line %d was evaluated as %g "
                  "(reported once per run)\n",
                  substitute_text(kind), at->where.start_line, value);
  else
    std::snprintf(line, sizeof line,
                  "WARNING: %s in an expression was evaluated as %g (reported once per run)\n",
                  substitute_text(kind), value);
  job_log_line(pd, line);
}

// ---- the walk ----

double Evaluator::eval(const Tree* node) {
  // A missing subtree counts as zero. Other code leans on this, for instance the pulse derivative,
  // which passes nullptr when it has no derivative tree.
  if (node == nullptr) return 0;
  NodeScope scope(current_node, node);
  if (node->valclass != ValClass::Scalar) {
    // In two dimensions a non-scalar node with three leaves is evaluated through its extra child.
    // The current node is updated with it, so that it names the node really evaluated. Other
    // non-scalar nodes are refused.
    if (space_dimension() == 2 && node->nleaf == 3) {
      node = node->extra;
      if (node == nullptr) return 0;
      current_node = node;
    } else {
      scalar_required(node);
    }
  }
  switch (node->group) {
    case TreeGroup::leafops:
      return eval_leafop(node);
    case TreeGroup::unops:
      return eval_unop(node, eval(node->left));
    case TreeGroup::binops: {
      // Both operands are evaluated before the operator is looked at, so AND and OR do not
      // short-circuit: an error in the right operand is raised even when the left one already
      // settles the result.
      double l = eval(node->left);
      double r = eval(node->right);
      return eval_binop(node, l, r);
    }
    case TreeGroup::integrops:
      // Integrand weights belong to the quadrature points of a cell.
      if (node->op == TreeOp::integral) {
        // An integral over the cell uses weight 0 and contributes nothing when dc1 names another
        // weight. A boundary integral takes dc1 as its weight number, and above 3 the integrand is
        // returned unweighted.
        if (node->dc1 != 0) return 0;
        return eval(node->left) * quad_point_weight(0);
      }
      if (node->op == TreeOp::bintegral) {
        const double v = eval(node->left);
        return node->dc1 > 3 ? v : v * quad_point_weight(node->dc1);
      }
      // No break follows here, so illegal_operator is relied on not to return; the same holds for
      // the error calls that end other cases.
      illegal_operator(node);
    case TreeGroup::derivops:
      illegal_operator(node);
    case TreeGroup::complexops: {
      switch (node->op) {
        case TreeOp::realpart:
        case TreeOp::imagpart:
        case TreeOp::cargop:
        case TreeOp::cabsop: {
          // The operand is evaluated once as a complex pair and the wanted part is taken from it.
          // cargop2 and cabs2 instead receive the two parts as separate scalar children.
          DComplex z{0, 0};
          eval_complex(z, node->left);
          if (node->op == TreeOp::realpart) return z.re;
          if (node->op == TreeOp::imagpart) return z.im;
          if (node->op == TreeOp::cargop) return std::atan2(z.im, z.re);
          return std::sqrt(z.re * z.re + z.im * z.im);
        }
        case TreeOp::cargop2: {
          double l = eval(node->left);
          double r = eval(node->right);
          // The left child is the real part and the right one the imaginary part, hence the
          // swapped order: l = 0, r = 1 gives pi/2.
          return std::atan2(r, l);
        }
        case TreeOp::cabs2: {
          double l = eval(node->left);
          double r = eval(node->right);
          return std::sqrt(l * l + r * r);
        }
        default:
          illegal_operator(node);
      }
    }
    case TreeGroup::vectorops:
      return vscalar(node);
    case TreeGroup::weirdops:
      return eval_special(node);
    default:
      illegal_operator(node);
  }
}

// ---- leaves ----

double Evaluator::eval_leafop(const Tree* node) {
  if (is_field_op(node->op)) {
    // A zero CELL means the point has no cell to read from. In no-location mode the leaf yields 0
    // and sets no_location_byte, so the zero can be told from a real value; otherwise it is an
    // error.
    if (element->CELL == 0) {
      if (no_location_mode) {
        no_location_byte = 1;
        return 0;
      }
      raise_error(node,
                  "A Scalar Evaluation has encountered\na Field value with no Location Specified");
    }
    switch (node->op) {
      case TreeOp::fitfun:
      case TreeOp::SAVE:
      case TreeOp::LUMP:
        return fit_leaf_value(*this, node);
      case TreeOp::jump:
        return jump_value(node);
      case TreeOp::jelem:
        return fit_leaf_value(*this, node);
      default:
        return mesh_leaf(node);
    }
  }
  switch (node->op) {
    case TreeOp::realzero:
      return 0;
    case TreeOp::realval:
      return node->val;
    case TreeOp::coordop:
      // Indices 1 to 6 are x, y, z, radius, angle and time; any other index reads as 0 rather than
      // failing.
      switch (node->index) {
        case 1:
          return current->x;
        case 2:
          return current->y;
        case 3:
          return current->z;
        case 4:
          return current->radius;
        case 5:
          return current->angle;
        case 6:
          return time;
        default:
          return 0;
      }
    case TreeOp::param:
      return param_value(node, node->index);
    case TreeOp::stageparam: {
      // Stage records follow one another: index 7 at stage 3 reads record 7 + 3 - 1 = 9. When the
      // stage is not positive the base record is used.
      int s = current_stage();
      return param_value(node, s > 0 ? node->index + s - 1 : node->index);
    }
    case TreeOp::stageval:
      return current_stage();
    case TreeOp::fargop:
      return argument_value(node);
    case TreeOp::treestring:
      Exec_Error("treeSTRING?");
    case TreeOp::sumvar: {
      int k = node->index;
      // A sum variable has a meaning only while its sum is running. The slot in sum_values
      // outlives the sum, so running_sums has to be asked, not the vector's size.
      if (k < 1 || running_sums.find(static_cast<uint16_t>(k)) == 0) invalid_fit_reference(node);
      return sum_values[k];
    }
    case TreeOp::utanx:
    case TreeOp::utany:
    case TreeOp::utanz:
      // These leaves also need a cell but are kept out of is_field_op: without one they go to
      // their own error, even in no-location mode.
      if (element->CELL == 0) tangential_off_boundary(node);
      return mesh_leaf(node);
    case TreeOp::tableval:
      return eval_table(node, nullptr);
    // Values of the solution, the mesh, the integral list, tables and
    // transfers.
    case TreeOp::oldvarble:
    case TreeOp::varpower:
    case TreeOp::globalvar:
    case TreeOp::globaldot:
    case TreeOp::voljac:
    case TreeOp::Rlambda:
    case TreeOp::Ilambda:
    case TreeOp::Lambda:
    case TreeOp::mode:
    case TreeOp::tablentry:
    case TreeOp::deltat:
    case TreeOp::dotwate:
    case TreeOp::timerror:
      return mesh_leaf(node);
    // Transfers, the integral list's records and boundary distances.
    case TreeOp::xferval:
      return eval_transfer(node, true);
    case TreeOp::Edgedistop:
    case TreeOp::globalmin:
    case TreeOp::globalmax:
    case TreeOp::timemin:
    case TreeOp::timemax:
    case TreeOp::volint:
    case TreeOp::surfint:
    case TreeOp::bdryint:
    case TreeOp::timeint:
    case TreeOp::areaint:
    case TreeOp::gminspot:
    case TreeOp::gmaxspot:
    case TreeOp::tminspot:
    case TreeOp::tmaxspot:
    case TreeOp::valop:
      return fit_leaf_value(*this, node);
    default:
      illegal_operator(node);
  }
}

// Evaluates the parameter's tree for the current region on each call; no value is kept here. A
// missing table or record is an error, unlike in eval_param.
double Evaluator::param_value(const Tree* node, int number) {
  PDEData* pd = problem();
  Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  if (table == nullptr || table->record(number) == nullptr) invalid_global_reference(node);
  return eval(table->get_param(number, element->REGION));
}

// Evaluates a parameter by number from its global definition (region 0) and hands back the tree
// used through out. When n is below 1 or there is no table it returns 0 and leaves *out untouched,
// so callers should initialise it.
double Evaluator::eval_param(int n, const Tree** out) {
  if (n < 1) return 0;
  PDEData* pd = problem();
  Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  if (table == nullptr) return 0;
  ParameterRecord* rec = table->record(n);
  // The stage shift applies just to records whose symbol is a staged parameter; an ordinary
  // parameter keeps its number whatever the stage.
  int s = current_stage();
  // A staged parameter keeps one record per stage value.
  if (rec && rec->symbol && rec->symbol->kind == SymKind::StagedParameter && s > 0) n = n + s - 1;
  const Tree* t = table->get_param(n, 0);
  if (out) *out = t;
  return eval(t);
}

// ---- user functions ----

double Evaluator::eval_function(const Tree* node) {
  // There is one frame per open call, so the frame count is the call depth. The limit turns
  // endless recursion in a script into an error before the native stack runs out.
  int depth = frames.size() + 1;
  if (depth > kMaxCallDepth) raise_error(node, "Recursive Evaluation");
  // The arguments are evaluated in the caller's frame before the new one
  // opens.
  int nargs = 0;
  for (const Tree* link = node->left; link != nullptr && link->op == TreeOp::argchain;
       link = link->right)
    ++nargs;
  // A scratch vector holds the arguments while they are evaluated. It must be given back on both
  // the normal and the throwing path, and nested calls inside an argument take and return their
  // own in between.
  DVector& args = take_vector();
  args.resize(nargs, -1);
  int j = 0;
  try {
    for (const Tree* link = node->left; link != nullptr && link->op == TreeOp::argchain;
         link = link->right)
      args[++j] = eval(link->left);
  } catch (...) {
    give_vector();
    throw;
  }
  // The frame is filled only now because an argument may itself call a function: in f(g(x)) the
  // call of g opens and closes a frame at this same depth, which would destroy values written
  // there earlier.
  frames.Resize(depth, 16);
  frames[depth].resize(nargs, -1);
  for (int i = 1; i <= nargs; ++i) frames[depth][i] = args[i];
  give_vector();
  // function_stack runs parallel to frames: entry k names the function that owns frame k.
  // argument_value depends on the two having the same depth.
  function_stack.resize(depth, 16);
  function_stack[depth] = static_cast<uint16_t>(node->index);
  double v;
  try {
    PDEData* pd = problem();
    Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
    if (table == nullptr || table->record(node->index) == nullptr) invalid_global_reference(node);
    v = eval(table->get_param(node->index, element->REGION));
  } catch (...) {
    // Both stacks are cut back before the exception travels on; otherwise a caller that catches it
    // would go on with a dead call still open and argument lookups would find stale values.
    frames.Resize(depth - 1, 16);
    function_stack.resize(depth - 1, 16);
    throw;
  }
  frames.Resize(depth - 1, 16);
  function_stack.resize(depth - 1, 16);
  return v;
}

// The index packs function and argument as fid * 16 + narg: 35 means function 2, argument 3. An
// argument number therefore cannot exceed 15.
double Evaluator::argument_value(const Tree* node) {
  int fid = node->index / 16;
  int narg = node->index % 16;
  int n = frames.size();
  // Outside any call an argument has no value. The result is 0 with missing_argument set, not an
  // error.
  if (n == 0) {
    missing_argument = 1;
    return 0;
  }
  // The search runs from the innermost frame outward, so a recursive function sees the arguments
  // of its latest call, while a function called in between does not hide those of an outer one. An
  // argument number outside the frame found ends the search with the error below.
  for (int k = n; k >= 1; --k) {
    if (function_stack[k] == fid) {
      if (narg < 1 || narg > frames[k].size()) break;
      return frames[k][narg];
    }
  }
  std::fprintf(debug(), "Illegal Argument Reference FID=%d NARG=%d\n", fid, narg);
  Exec_Error("Illegal Argument Reference");
}

// ---- unary operators ----

double Evaluator::eval_unop(const Tree* node, double x) {
  char text[160];
  switch (node->op) {
    case TreeOp::negateop:
      return -x;
    // NOT, with the truth rule of AND and OR (positive is true).
    case TreeOp::lognot:
      return x > 0 ? 0 : 1;
    case TreeOp::intpower:
      return int_power(node->index, x);
    case TreeOp::square:
      return x * x;
    case TreeOp::sqrt:
      // The root is mirrored instead of failing: -4 gives -2, with the flag raised and the
      // substitute logged.
      if (x < 0) {
        flags |= kNegativeSqrt;
        double v = -std::sqrt(-x);
        note_substitute(kSubSqrt, node, v);
        return v;
      }
      return std::sqrt(x);
    case TreeOp::round:
      // Halves round upward on both sides of zero (-2.7 gives -3).
      return std::floor(x + 0.5);
    case TreeOp::abs:
      return std::fabs(x);
    case TreeOp::asinop:
    case TreeOp::acosop: {
      // A small overshoot from rounding is accepted and clamped: 1.000005 counts as 1, while 1.1
      // is an error. Without the clamp asin and acos would return NaN for such values.
      if (std::fabs(x) > 1.00001) {
        std::snprintf(text, sizeof text, "%s Argument Out of Range (%g)",
                      node->op == TreeOp::asinop ? "ASIN" : "ACOS", x);
        raise_error(node, text);
      }
      double c = x > 1 ? 1 : (x < -1 ? -1 : x);
      return node->op == TreeOp::asinop ? std::asin(c) : std::acos(c);
    }
    case TreeOp::atanop:
      return std::atan(x);
    case TreeOp::sinop:
      return std::sin(x);
    case TreeOp::cosop:
      return std::cos(x);
    case TreeOp::tanop:
      return std::tan(x);
    case TreeOp::sinhop:
      return std::sinh(x);
    case TreeOp::coshop:
      return std::cosh(x);
    case TreeOp::tanhop:
      return std::tanh(x);
    case TreeOp::cotop:
      // Written as a shifted tangent, so x = 0 gives a very large finite number instead of a
      // division by zero.
      return std::tan(kPi / 2 - x);
    case TreeOp::sechop:
      return 1 / std::cosh(x);
    case TreeOp::cothhop:
      return std::fabs(x) > kSingleTiny ? std::cosh(x) / std::sinh(x) : 0;
    case TreeOp::cschop:
      return std::fabs(x) > kSingleTiny ? 1 / std::sinh(x) : 0;
    case TreeOp::besjop:
      return bessj(node->index, x);
    case TreeOp::besyop:
      return bessy(node->index, x);
    case TreeOp::besiop:
      return bessi(node->index, x);
    case TreeOp::beskop:
      return bessk(node->index, x);
    case TreeOp::erfcop:
      return erfc_poly(x);
    case TreeOp::erfop:
      return 1 - erfc_poly(x);
    case TreeOp::expop:
      // The two ends differ: a very negative argument quietly becomes 0, a too large one is an
      // error.
      if (x < -kExpLimit) return 0;
      if (x > kExpLimit) {
        std::snprintf(text, sizeof text, "Argument of EXP is too large(%g)\nMaximum allowed is %g",
                      x, kExpLimit);
        raise_error(node, text);
      }
      return std::exp(x);
    case TreeOp::log10op:
    case TreeOp::logop: {
      bool ten = node->op == TreeOp::log10op;
      // Zero and positive values up to 1e-300 take the logarithm of 1e-300 (-300 for log10) and
      // are logged as a substitute. A negative argument raises an error instead.
      if (x > kTiny) return ten ? std::log10(x) : std::log(x);
      if (x < 0) {
        std::snprintf(text, sizeof text,
                      ten ? "Log10 of negative number (%g)" : "Log of negative number (%g)", x);
        raise_error(node, text);
      }
      double v = ten ? std::log10(kTiny) : std::log(kTiny);
      note_substitute(kSubLog, node, v);
      return v;
    }
    case TreeOp::recipop:
      // Unlike divop, the reciprocal has no substitute value: zero is an error.
      if (x != 0) return 1 / x;
      raise_error(node, "Reciprocal of Zero");
    case TreeOp::signop:
      // Zero counts as positive here and in the unit step, so both return 1 for it.
      return x < 0 ? -1 : 1;
    case TreeOp::ustepf:
      return x < 0 ? 0 : 1;
    case TreeOp::passive:
      return x;
    case TreeOp::gamma:
      if (x > 0) return gamma_fn(x);
      illegal_argument(node);
    case TreeOp::eifun:
      if (x > 0) return ei(x);
      illegal_argument(node);
    case TreeOp::expint:
      if (x > 0) return ::expint(static_cast<uint16_t>(node->index), x);
      illegal_argument(node);
    case TreeOp::randomf:
      return x * global_random_table.next();
    case TreeOp::varrayix:
    case TreeOp::garrayix:
      return array_element(node, x);
    case TreeOp::arrayix:
      return eval_arrayix(node, x);
    default:
      illegal_operator(node);
  }
}

// Element x of an ARRAY parameter: the element trees of the region when it
// has regional ones, else the global ones.
double Evaluator::eval_arrayix(const Tree* node, double x) {
  PDEData* pd = problem();
  Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  ParameterRecord* rec = table ? table->record(node->index) : nullptr;
  if (rec == nullptr) invalid_global_reference(node);
  const TreeVector* elements = &rec->elements;
  int r = element->REGION;
  // The region's own list is used only if it exists and has entries; an empty regional list falls
  // back to the global one.
  if (r >= 1 && r <= rec->locked_elements.size() && rec->locked_elements[r].size() > 0)
    elements = &rec->locked_elements[r];
  // An array without elements reads as 0 for any index, since this comes before the range check.
  if (elements->size() == 0) return 0;
  // The index is truncated, not rounded: 2.9 reads element 2, and 0.9 becomes 0 and is out of
  // range.
  int i = static_cast<int>(x);
  // A computed index outside the array is the script's error, not a read
  // beyond the list.
  if (i < 1 || i > elements->size()) raise_error(node, "Index out of range");
  return eval((*elements)[i]);
}

// Matrix counterpart of eval_arrayix, with the same choice between regional and global elements,
// zero for an empty matrix and truncated 1-based indices. The second index is checked against the
// list picked by the first, so those lists may differ in length.
double Evaluator::eval_matrixix(const Tree* node, double l, double r) {
  PDEData* pd = problem();
  Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  ParameterRecord* rec = table ? table->record(node->index) : nullptr;
  if (rec == nullptr) invalid_global_reference(node);
  const TreeVector2* m = &rec->matrix;
  int reg = element->REGION;
  if (reg >= 1 && reg <= rec->locked_matrix.size() && rec->locked_matrix[reg].size() > 0)
    m = &rec->locked_matrix[reg];
  if (m->size() == 0) return 0;
  int i = static_cast<int>(l);
  int j = static_cast<int>(r);
  if (i < 1 || i > m->size() || j < 1 || j > (*m)[i].size())
    raise_error(node, "Index out of range");
  return eval((*m)[i][j]);
}

// ---- binary operators ----

double Evaluator::eval_binop(const Tree* node, double l, double r) {
  switch (node->op) {
    case TreeOp::addop:
      return l + r;
    case TreeOp::subop:
      return l - r;
    case TreeOp::mulop:
      return l * r;
    case TreeOp::divop: {
      // A zero dividend gives 0 whatever the divisor. Only 0/0 is logged, as 0 divided by anything
      // else is exact.
      if (l == 0) {
        if (r == 0) note_substitute(kSubDivision, node, 0);
        return 0;
      }
      // True when the quotient would reach about 1e300 or more, which includes a zero divisor.
      // Comparing by multiplication avoids performing the division that might overflow.
      if (std::fabs(l) * kTiny >= std::fabs(r)) {
        flags |= kLargeQuotient;
        if (thread_dbflag("DIVTRAP")) raise_error(node, "Divide by Zero");
        // The substitute grows with the dividend: 2/0 gives about 2e37 and -2/0 about -2e37.
        // signbit is needed because -0.0 < 0 is false; with it 2/-0.0 comes out negative.
        double v = kQuotientCap * std::fabs(l);
        if ((l < 0) != (r < 0 || std::signbit(r))) v = -v;
        note_substitute(kSubDivision, node, v);
        return v;
      }
      return l / r;
    }
    case TreeOp::modop:
      return std::fmod(l, r);
    case TreeOp::powerop:
      return check_powerop(node, l, r);
    case TreeOp::atan2op:
      return std::atan2(l, r);
    case TreeOp::atan2piop:
      return angle_of(l, r);
    case TreeOp::minop:
      return r > l ? l : r;
    case TreeOp::maxop:
      return r > l ? r : l;
    case TreeOp::urampf:
      // A ramp from 0 to 1 while l is not negative and r is still below zero: l = 1, r = -3 gives
      // 1/4. The sign tests ensure that l - r is positive in the division.
      if (l < 0) return 0;
      if (r < 0) return l / (l - r);
      return 1;
    case TreeOp::upulsef: {
      // The pulse is on between l = 0 and r = 0. Each edge is smoothed over a half-width w of one
      // percent of l - r: with l = 5 and r = -5, w is 0.1 and the point lies on the flat top.
      // Across the rising edge the argument of half_erfc runs from 4 to -4.
      double w = 0.01 * (l - r);
      if (node->dc1 == 0) {
        if (l < -w || r > w) return 0;
        if (l < w) return half_erfc(-4 * l / w);
        if (r > -w) return half_erfc(4 * r / w);
        return 1;
      }
      if (l < -w || r > w) return 0;
      // In derivative form the extra node carries the derivatives of l and r as its left and right
      // children. Each edge yields a Gaussian bump times its own derivative, negative on the
      // falling side; w is treated as constant.
      const Tree* d = node->extra;
      const double c = 2 / std::sqrt(kPi);
      if (l < w) {
        double a = 4 * l / w;
        return c * std::exp(-a * a) * (2 / w) * eval(d ? d->left : nullptr);
      }
      if (r > -w) {
        double a = 4 * r / w;
        return -c * std::exp(-a * a) * (2 / w) * eval(d ? d->right : nullptr);
      }
      return 0;
    }
    case TreeOp::ltnop:
      return l < r ? 1 : 0;
    case TreeOp::leqop:
      return l <= r ? 1 : 0;
    case TreeOp::geqop:
      return l >= r ? 1 : 0;
    case TreeOp::gtrop:
      return l > r ? 1 : 0;
    case TreeOp::equop:
      return l == r ? 1 : 0;
    case TreeOp::neqop:
      return l != r ? 1 : 0;
    case TreeOp::logor:
      return (l > 0 || r > 0) ? 1 : 0;
    case TreeOp::logand:
      return (l > 0 && r > 0) ? 1 : 0;
    case TreeOp::gammai:
      // A negative lower limit is taken as 0; the first argument must be positive.
      if (l > 0) return gamma_upper(l, r > 0 ? r : 0);
      illegal_argument(node);
    case TreeOp::matrixix:
      return eval_matrixix(node, l, r);
    default:
      illegal_operator(node);
  }
}

// A positive base goes straight to pow. For other bases an integer exponent is still allowed, so
// (-2)^3 is -8 and 0^0 is 1. A fractional power of a negative base is reported and replaced by 0:
// (-8)^(1/3) gives 0, not -2. Zero to a positive fractional power is plainly 0 and not reported.
double Evaluator::check_powerop(const Tree* node, double b, double p) {
  if (b > 0) return std::pow(b, p);
  bool integer = p == std::floor(p);
  if (p < 0) {
    if (b == 0) Parse_Error_at_tree(node, "Negative Power of Zero", nullptr, nullptr);
    if (!integer) {
      fractional_power_error(node, b, p);
      note_substitute(kSubPower, node, 0);
      return 0;
    }
    return std::pow(b, p);
  }
  if (integer) return std::pow(b, p);
  if (b != 0) {
    fractional_power_error(node, b, p);
    note_substitute(kSubPower, node, 0);
  }
  return 0;
}

// ---- special operators ----

double Evaluator::eval_special(const Tree* node) {
  const double k = FuzzConstants::k;
  switch (node->op) {
    // While the check mark is set and no warning has been given, both branches are evaluated and
    // compared to detect a jump. Errors in the branch not taken can therefore surface in this
    // mode. Afterwards just the chosen branch is evaluated.
    case TreeOp::ifthen: {
      PDEData* pd = problem();
      bool warned = pd != nullptr && pd->discontinuity_warned.load(std::memory_order_relaxed) != 0;
      // Workers share the tree: the check mark is read and cleared atomically.
      std::atomic_ref<int32_t> check(const_cast<Tree*>(node)->index);
      if (check.load(std::memory_order_relaxed) == 0 || warned) {
        double x = eval(node->extra);
        return (x != 0 || std::isnan(x)) ? eval(node->left) : eval(node->right);
      }
      double x = eval(node->extra);
      double l = eval(node->left);
      double r = eval(node->right);
      // The tolerance is relative to the sum of both magnitudes: 1 against 1.001 passes (0.001 is
      // below 0.002), 1 against 1.01 warns.
      if (std::fabs(l - r) > 0.001 * (std::fabs(l) + std::fabs(r))) {
        // The check mark goes for good after the first warning.
        check.store(0, std::memory_order_relaxed);
        // This flag belongs to the whole problem, so one warning ends the two-branch check for the
        // other conditionals too.
        if (pd) pd->discontinuity_warned.store(1, std::memory_order_relaxed);
        jacobian_discontinuity(node, l, r);
      }
      // A NaN condition takes the left branch, as it does above and in stringeval.
      return (x != 0 || std::isnan(x)) ? l : r;
    }
    case TreeOp::swageif:
    case TreeOp::rampif: {
      // A linear blend within half a unit of zero: c = 0.25 gives 0.25 * l + 0.75 * r. Outside
      // that band one branch alone is evaluated, and the blend meets it without a step at c = -0.5
      // and 0.5.
      double c = eval(node->extra);
      if (c <= -0.5) return eval(node->left);
      if (c >= 0.5) return eval(node->right);
      double l = eval(node->left);
      double r = eval(node->right);
      return (0.5 - c) * l + (0.5 + c) * r;
    }
    case TreeOp::fuzzop: {
      double c = eval(node->left);
      // A nonzero index selects the smooth arctangent step, zero the straight ramp clamped to -0.5
      // and 0.5, the range over which swageif blends.
      if (node->index != 0) {
        if (std::fabs(c) < 10) return k * std::atan(c / k);
        return c > 0 ? 0.5 : -0.5;
      }
      return c < -0.5 ? -0.5 : (c > 0.5 ? 0.5 : c);
    }
    case TreeOp::fuzzdif: {
      double c = eval(node->left);
      // The derivative of the matching fuzzop form, with the right child as the derivative of its
      // argument. For the arctangent, k * atan(c / k) differentiates to 1 / (1 + (c / k)^2); the
      // cutoff at 10 is where fuzzop turns constant.
      if (node->index != 0) {
        if (std::fabs(c) > 10) return 0;
        double a = c / k;
        return eval(node->right) / (1 + a * a);
      }
      // The clamped ramp gets a bell curve in place of its box-shaped derivative. It is the curve
      // above made eight times narrower and taller, and the cutoff shrinks alike: 10 / 8 = 1.25.
      if (std::fabs(c) > 1.25) return 0;
      double a = 8 * c / k;
      return 8 * eval(node->right) / (1 + a * a);
    }
    case TreeOp::floorop:
    case TreeOp::ceilop: {
      double l = eval(node->left);
      double r = eval(node->right);
      double x = eval(node->extra);
      bool floor_op = node->op == TreeOp::floorop;
      // Index 0 gives the value: a maximum (floorop) or minimum (ceilop) of l and r whose corner
      // is rounded by a parabola of half-width x. With l = r = 3 and x = 1, floorop gives 3.25 and
      // ceilop 2.75. If x is not above |l - r| the plain maximum or minimum results.
      if (node->index == 0) {
        double d = l - r;
        if (x > std::fabs(d)) {
          return floor_op ? (x + d) / 2 * ((d - x) / (2 * x) + 1) + r
                          : (d - x) / 2 * (1 - (x + d) / (2 * x)) + r;
        }
        if (floor_op) return d < -x ? r : l;
        return d > x ? r : l;
      }
      // The derivative form reads its children differently: l is the difference, r the half-width
      // and x the derivative to be scaled. The factor runs linearly from 0 to 1 across the band
      // for floorop, and from 1 to 0 for ceilop.
      if (floor_op) {
        if (l < -r) return 0;
        if (l < r) return x * ((l / r + 1) / 2);
        return x;
      }
      if (l < -r) return x;
      if (l < r) return 0.5 * (1 - l / r) * x;
      return 0;
    }
    case TreeOp::nodexyz:
      // The defining expression of the named point; a point placed on a
      // mesh node reads the mesh.
      if (node->index < 1 || node->index > 3) return 0;
      if (node->left == nullptr) return 0;
      return eval(node->left->leaf(node->index));
    case TreeOp::function:
      return eval_function(node);
    case TreeOp::sumop:
      return eval_sum(node);
    case TreeOp::subdef: {
      double v = eval(node->left);
      int i = node->index;
      if (i >= 1) {
        // Slots grow in blocks of 16, so index 17 makes room for 32.
        if (i > subexpressions.size()) subexpressions.resize(((i + 15) / 16) * 16, -1);
        subexpressions[i] = v;
      }
      return v;
    }
    case TreeOp::subref: {
      int i = node->index;
      // Reads what a subdef stored earlier, so the definition has to be evaluated before its
      // references. An index without a slot yields 0.
      return i >= 1 && i <= subexpressions.size() ? subexpressions[i] : 0;
    }
    case TreeOp::cylspec:
      return zcylinder(node);
    case TreeOp::evalop:
      return fit_leaf_value(*this, node);
    case TreeOp::cubicf: {
      // A copy: the spline caches its last query and the tree is shared by
      // the workers.
      const auto* spline = static_cast<const EdgeSpline*>(node->cubicp);
      if (spline == nullptr) illegal_operator(node);
      EdgeSpline local = *spline;
      return local.signed_distance(current->x, current->y);
    }
    case TreeOp::bxposop:
    case TreeOp::byposop:
    case TreeOp::bzposop:
      return fit_leaf_value(*this, node);
    default:
      illegal_operator(node);
  }
}

// Sums the extra tree over an inclusive integer range. The bounds are evaluated before the index
// changes, so they can still refer to an outer sum's value of the same index. Fractions are cut
// toward zero: 1.9 to 3.9 runs from 1 to 3.
double Evaluator::eval_sum(const Tree* node) {
  double lo_v = eval(node->left);
  double hi_v = eval(node->right);
  // Bounds beyond the integers a double holds exactly (or NaN) would make
  // the conversion undefined.
  auto bound = [](double v) {
    constexpr double kLimit = 9007199254740992.0;
    // A NaN bound counts as 0.
    if (std::isnan(v)) return 0L;
    return static_cast<long>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
  };
  long lo = bound(lo_v);
  long hi = bound(hi_v);
  if (lo > hi) return 0;
  int k = node->index;
  if (k < 1) illegal_operator(node);
  if (k > sum_values.size()) sum_values.resize(((k + 7) / 8) * 8, -1);
  // A sum nested in another with the same index must not register twice or unregister the outer
  // one. It borrows the slot, and the saved value is put back at the end.
  bool was_running = running_sums.find(static_cast<uint16_t>(k)) != 0;
  double saved = sum_values[k];
  if (!was_running) running_sums.push(static_cast<uint16_t>(k));
  double s = 0;
  try {
    for (long i = lo; i <= hi; ++i) {
      // The slot is addressed anew in each pass, since the body may contain sums that enlarge
      // sum_values.
      sum_values[k] = static_cast<double>(i);
      s += eval(node->extra);
    }
  } catch (...) {
    // Cutting off the last entry is enough because inner sums have already removed theirs, on the
    // throwing path too.
    if (!was_running) running_sums.resize(running_sums.size() - 1, -1);
    sum_values[k] = saved;
    throw;
  }
  if (!was_running) running_sums.resize(running_sums.size() - 1, -1);
  sum_values[k] = saved;
  return s;
}

// ---- roots, strings and points ----

double Evaluator::eval_root(const Tree* formula) {
  KX_TRACE_THREAD("Evaluator::eval_root", thread);
  return guarded_root("Evaluator::eval_root", formula);
}

// Evaluates at a bare plane point. Clearing CELL makes field leaves fail, or return 0 in
// no-location mode, instead of reading from the cell of an earlier point. Neither the point nor
// CELL is put back afterwards.
double Evaluator::eval_root_p2(const Tree* formula, double px, double py) {
  KX_TRACE_THREAD("Evaluator::eval_root_p2", thread);
  set_point(px, py, 0);
  element->CELL = 0;
  return guarded_root("Evaluator::eval_root_p2", formula);
}

double Evaluator::eval_root_p3(const Tree* formula, const DPoint3& point) {
  KX_TRACE_THREAD("Evaluator::eval_root_p3", thread);
  current->localize(point);
  return guarded_root("Evaluator::eval_root_p3", formula);
}

double Evaluator::guarded_root(const char* where, const Tree* formula) {
  double v = 0;
  // Roots can nest, so the previous context is restored on both exits; otherwise later warnings
  // would quote the line of the wrong formula.
  const Tree* saved = context;
  try {
    // Entered for every evaluation: the thread's signal mask is not saved
    // each time.
    signal_guard_fixed_mask(where, [&] {
      context = formula;
      v = eval(formula);
    });
  } catch (...) {
    context = saved;
    throw;
  }
  context = saved;
  return v;
}

// Follows conditionals down to a string leaf and evaluates only their conditions. A missing branch
// gives nullptr, a leaf without a string gives empty text, and any other operator is an error.
const char* Evaluator::stringeval(const Tree* node) {
  while (node != nullptr) {
    if (node->op == TreeOp::treestring) {
      const BString* s = node->ref_string();
      return s ? s->c_str() : "";
    }
    if (node->op != TreeOp::ifthen) illegal_operator(node);
    double x = eval(node->extra);
    node = (x != 0 || std::isnan(x)) ? node->left : node->right;
  }
  return nullptr;
}

void Evaluator::eval_point(const Tree* node, DPoint3& p, int dim) {
  // Coordinates beyond dim stay 0, whichever way the point is found.
  p = DPoint3{0, 0, 0};
  if (node == nullptr || (node->op != TreeOp::pointval && node->op != TreeOp::movepoint))
    raise_error(node, "Coordinate Point Expected");
  // A movable point placed on a mesh node moves with that node.
  if (node->op == TreeOp::movepoint && element != nullptr && element->mesh != nullptr) {
    PDEData* pd = problem();
    const ParameterRecord* r = pd != nullptr && pd->formulas != nullptr && pd->formulas->parameters
                                   ? pd->formulas->parameters->record(node->index)
                                   : nullptr;
    const CoreMesh& mesh = *element->mesh;
    // The node number is checked against the mesh at hand; if there is no valid node, the point
    // falls back to its defining expressions below.
    if (r != nullptr && r->movable_node > 0 && r->movable_node <= mesh.nnodes) {
      const DPoint3& q = mesh.pos[r->movable_node];
      if (dim >= 1) p.x = q.x;
      if (dim >= 2) p.y = q.y;
      if (dim >= 3) p.z = q.z;
      return;
    }
  }
  if (dim >= 1) p.x = eval(node->left);
  if (dim >= 2) p.y = eval(node->right);
  if (dim >= 3) p.z = eval(node->extra);
}

// Height of a cylinder surface over the plane, or a derivative chosen by dc1 and dc2. The first
// leaf holds a point on the axis, the second the axis direction (d, c) in the plane, the third the
// radius, the slope b along the axis and the height factor f.
double Evaluator::zcylinder(const Tree* node) {
  auto part = [&](const Tree* t, int k) { return t != nullptr ? eval(t->leaf(k)) : 0.0; };
  const Tree* p = node->left;
  const Tree* q = node->right;
  const Tree* w = node->extra;
  double x0 = part(p, 1), y0 = part(p, 2), a = part(p, 3);
  double d = part(q, 1), c = part(q, 2);
  double radius = part(w, 1), b = part(w, 2), f = part(w, 3);
  double dx = current->x - x0, dy = current->y - y0;
  // The offset of the point across the axis, a true distance only if (d, c) has unit length.
  double g = d * dy - c * dx;
  double e = radius * radius - g * g;
  double h = 0, l = 0;
  // Beyond the cylinder's edge the height, and the terms divided by it, are set to 0. This also
  // keeps the edge itself, where e is 0, from dividing by zero.
  if (e > 0) {
    h = std::sqrt(e);
    l = f / h;
    g = g / h;
  } else {
    g = 0;
  }
  double t = (g * g + 1) * l;
  int k1 = node->dc1, k2 = node->dc2;
  // With radius 5, d = 1, c = 0, f = 1, b = 0, a = 0 and dy = 3, the offset is 3 and the height
  // sqrt(25 - 9) = 4.
  if (k1 == 0) return h * f + (d * dx + c * dy) * b + a;
  if (k1 == 1 && k2 == 0) return d * b + g * c * f;
  // By now g is the offset divided by the height, so in the example above the slope in y is -3/4.
  if (k1 == 2 && k2 == 0) return c * b - g * d * f;
  if (k1 == 1 && k2 == 1) return c * c * t;
  if ((k1 == 1 && k2 == 2) || (k1 == 2 && k2 == 1)) return c * d * t;
  if (k1 == 2 && k2 == 2) return d * d * t;
  return 0;
}

// Maps a number to a quantity: 1 to 3 are the coordinates, 4 is time, 5 to 99 are variables (5 is
// variable 1), and from 100 on parameters (103 is parameter 3). Key 0 gives 0 and a negative key
// is an error.
double Evaluator::coord_key(int key) {
  if (key == 0) return 0;
  if (key == 1) return current->x;
  if (key == 2) return current->y;
  if (key == 3) return current->z;
  if (key == 4) return time;
  if (key >= 5 && key <= 99) {
    if (element->CELL == 0 && no_location_mode) {
      no_location_byte = 1;
      return 0;
    }
    // A temporary leaf lets the ordinary leaf code do the lookup, including its error when there
    // is no cell.
    Tree probe(TreeOp::varble, key - 4);
    return eval_leafop(&probe);
  }
  if (key >= 100) {
    PDEData* pd = problem();
    Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
    if (table == nullptr || table->record(key - 100) == nullptr) Exec_Error("Illegal");
    return eval(table->get_param(key - 100, element->REGION));
  }
  Exec_Error("Illegal");
}
