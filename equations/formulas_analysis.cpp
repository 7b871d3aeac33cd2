// The analysis driver: the fixed sequence of analysis steps, parameter
// locking, and the small entry points the other steps share.
#include "equations/formulas_analysis.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "script/pde_sym_table.h"
#include "solvers/variable_list.h"

namespace analysis {

FILE* debug_file() {
  // A null context gives a null file, so each caller has to test the result before printing.
  ThreadContext* context = current_thread_context(-1);
  return context != nullptr ? context->debug_file : nullptr;
}

bool listing_on(const PDEData& pd) {
  return pd.getdbflag("FORMULAS") != 0;
}

bool timing_on(const PDEData& pd) {
  return pd.getdbflag("TIMING") != 0 || ms_timing();
}

// Timing is tested before the file is looked up, so with timing off nothing else happens here. The
// arguments go straight to vfprintf and must match the format, which is why callers cast the
// unsigned milliseconds to int for %d.
void timing_line(const PDEData& pd, const char* format, ...) {
  if (!timing_on(pd)) return;
  FILE* f = debug_file();
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
}

// The mark is the clock read against zero; elapsed_since hands it back to the same clock, so only
// values taken here make sense there.
uint32_t clock_mark() {
  return GlobalData::elapsed_ms(0);
}
uint32_t elapsed_since(uint32_t mark) {
  return GlobalData::elapsed_ms(mark);
}

int32_t region_count(const PDEData& pd) {
  return pd.domain != nullptr ? pd.domain->regions.count : 0;
}

bool region_analysed(const PDEData& pd, int32_t r) {
  // Regions count from 1. With no domain, or with r at 0 or past the count, the answer is false
  // before the region is touched, so callers may pass an unchecked index.
  if (pd.domain == nullptr || r < 1 || r > pd.domain->regions.count) return false;
  const Region* region = pd.domain->regions[r];
  return region->kind == includereg && region->void_flag == 0;
}

int32_t variable_count(const PDEData& pd) {
  // Without a variable list the count comes from the two totals in the problem, so 3 field
  // variables and 2 globals give 5.
  return pd.variables != nullptr ? pd.variables->count() : pd.nvars + pd.nglobals;
}

void simplify(Modifier& m, Tree*& t) {
  // The change flag is required by the call but dropped here; callers can't learn whether the tree
  // changed.
  uint8_t changed = 0;
  m.simplify_in_place(t, changed);
}

bool is_zero(const Tree* t) {
  // A null tree counts as zero. Only the top node is looked at and the comparison is exact, so
  // 1e-300 is not zero, and a product with a zero factor is found only once simplify has reduced
  // it.
  return t == nullptr || t->op == TreeOp::realzero || (t->op == TreeOp::realval && t->val == 0);
}

Tree* zero_at(const Tree* where) {
  Tree* z = new Tree(TreeOp::realzero);
  if (where != nullptr) z->where = where->where;
  return z;
}

void link_common(PDEData& pd, Tree* t) {
  if (!pd.cse || t == nullptr) return;
  // The tree is searched against itself first, then the marked parts are linked into the shared
  // table; the second call relies on the marks of the first.
  Tree::find_common(t, t);
  Tree::link_common(t, pd.subexpressions);
}

void add_unique(NVector& set, int32_t v) {
  // A linear search that keeps the order of arrival, unlike add_all. Entries are stored as 16-bit
  // values, so v must stay within that range for a later search to match it.
  for (int i = 1; i <= set.size(); ++i)
    if (set[i] == v) return;
  set.push(static_cast<int16_t>(v));
}

void add_all(NVector& to, const NVector& from) {
  for (int i = 1; i <= from.size(); ++i) insert_ascending(to, from[i]);
}

void progress_start(PDEData& pd, const char* caption, int total) {
  if (have_window_services()) window_services().progress_start(pd.job_item(), caption, total);
}

void progress_step(PDEData& pd) {
  if (have_window_services()) window_services().progress_increment(pd.job_item(), 1);
}

// release() sets t to null, so a tree that has been handed over is not freed here; one still held
// when an exception passes is.
Held::~Held() { Free_Tree(t); }

}  // namespace analysis

using namespace analysis;

namespace {

const char* const kPreamble[] = {
    "\n----------- EQUATION ANALYSIS ---------------\n",
    "Equations in the following listings are presented as computation trees turned sideways.\n",
    "Columns represent levels of the Tree, and are delimited by '|'\n",
    "In this representation, the expression a+b*c appears as:\n",
    "|   + |   * |   C\n",
    "            |   B\n",
    "      |   A\n",
    "Derivatives are represented by appending a dot and the differentiated coordinate.\n",
    "The operator <V> represents volume integration weighted by basis function.\n",
    "A dotted volume integral represents volume integration weighted by the indicated\n",
    "derivative of the basis function.\n",
    "The operator <S.c> represents surface integration weighted by the indicated\n",
    "direction cosine.\n",
    "Vector components are listed top to bottom as Z,Y,X, so that turning\n",
    "the Tree sideways produces X,Y,Z left to right.\n\n\n",
};

// Never returns null, so the result can go straight into a %s. The pointer belongs to the symbol's
// name and lasts no longer than that.
const char* param_name(const Parameter& params, int32_t index) {
  const ParameterRecord* r = params.record(index);
  if (r == nullptr || r->symbol == nullptr) return "";
  return r->symbol->name.c_str();
}

int symbol_kind(const ParameterRecord& r) {
  return r.symbol != nullptr ? r.symbol->kind : 0;
}

// The tree to locate a parameter's errors at: the definition, or its first
// element.
const Tree* where_of(const ParameterRecord& r) {
  // The definition wins even when it is only the parser's placeholder. Without one, the first
  // non-null array element serves, then the first matrix element row by row; null means that there
  // is no place to report.
  if (r.definition != nullptr) return r.definition;
  for (int i = 1; i <= r.elements.size(); ++i)
    if (r.elements[i] != nullptr) return r.elements[i];
  for (int i = 1; i <= r.matrix.size(); ++i)
    for (int j = 1; j <= r.matrix[i].size(); ++j)
      if (r.matrix[i][j] != nullptr) return r.matrix[i][j];
  return nullptr;
}

// Element by element (the parser leaves an undefined placeholder as the
// definition), or as one expression.
bool given_by_element(const ParameterRecord& r) {
  return r.elementwise != 0 || r.definition == nullptr || r.definition->op == TreeOp::undef;
}

[[noreturn]] void element_error(const ParameterRecord& r, const Tree* at, const char* text) {
  // An error tied to one element is reported at that element's own tree; a missing element has
  // none, so the parameter as a whole gives the location.
  Parse_Error_at_tree(at != nullptr ? at : where_of(r), text, nullptr, nullptr);
}

}  // namespace

// Runs every step in a fixed order and returns true at the end; a failing step leaves by exception
// instead. The debug file affects only the listings, so the analysis is the same without one.
bool Formulas::analyze_eq() {
  KX_TRACE("Formulas::analyze_eq");
  PDEData* pd = problem != nullptr ? *problem : nullptr;
  if (pd == nullptr) UNCLE("Formulas::analyze_eq: no problem");
  const uint32_t start = clock_mark();
  FILE* dbg = debug_file();
  const bool listing = listing_on(*pd);
  // 1. The listing preamble.
  if (listing && dbg != nullptr)
    for (const char* line : kPreamble) std::fputs(line, dbg);
  // 2. A fresh table of common subexpressions.
  pd->subexpressions.resize(0, 0);
  // The four fit lists are emptied together with the table because the later steps add to them;
  // entries left from an earlier analysis would otherwise mix with the new ones.
  pd->main_fits.resize(0, 0);
  pd->bc_fits.resize(0, 0);
  pd->initial_value_fits.resize(0, 0);
  pd->initial_rate_fits.resize(0, 0);
  // 3. Dependency order; a definition that refers to itself stops here.
  const int32_t self = parameters->param_dependencies();
  if (self != 0) {
    // The result packs region and parameter into one number. For example 131079 is 2 * 65536 + 7,
    // meaning region 2 and parameter 7; a value below 65536 has region 0, the general definition.
    const int32_t region = self / 65536;
    const int32_t p = self % 65536;
    const ParameterRecord* r = parameters->record(p);
    const Tree* at = nullptr;
    if (r != nullptr) {
      // The regional tree is the better place to point at, but region 0, a region past the list or
      // an empty slot falls back to the parameter's general location.
      if (region >= 1 && region <= r->region_trees.size()) at = r->region_trees[region];
      if (at == nullptr) at = where_of(*r);
    }
    char text[400];
    std::snprintf(text, sizeof text, "Recursive Definition of %s", param_name(*parameters, p));
    Parse_Error_at_tree(at, text, nullptr, nullptr);
  }
  // 4. Parameters.
  uint32_t mark = clock_mark();
  // Locking comes before any formula is built, so that the steps below find the parameters already
  // expanded.
  lock_params();
  if (dbg != nullptr) parameters->summarize(dbg, listing);
  timing_line(*pd, "Timing: Parameters %d ms\n", static_cast<int>(elapsed_since(mark)));
  // 5. Fits and integrals.
  Fit::build_fits(*this);
  // 6.-7. Field equations, then the global equations.
  build_equations();
  build_globals(listing);
  if (dbg != nullptr) summarize_equations(dbg);
  // 8. Boundary conditions.
  build_bcs();
  if (dbg != nullptr) summarize_bcs(dbg);
  // 9. Constraints.
  build_constraints(listing);
  // 10. Initial values and initial time derivatives.
  build_init(initial_values, initial_value_formulas, pd->initial_value_fits);
  // The same routine serves both kinds of initial formula; only the source list, the result list
  // and the fit list differ, which keeps values and rates apart.
  build_init(initial_rates, initial_rate_formulas, pd->initial_rate_fits);
  // 11. The records the analysed formulas use, with those they depend on;
  // TIME_INTEGRAL records with implicit variable dependences are refused.
  if (fits != nullptr) {
    // This has to follow the boundary conditions, since build_bcs appends its own records to the
    // main list and leaves their dependencies to this step.
    Fit::collect_dependencies(*fits, pd->main_fits);
    Fit::check_time_integrals(*fits, pd->main_fits);
  }
  // 12. Movable points, then the plot formulas.
  tag_movable_points();
  build_plots();
  if (dbg != nullptr) summarize_plots(dbg);
  // 13.
  if (pd->cse) cse_fits();
  if (dbg != nullptr) summarize_fits(dbg);
  // 14. Always: the table size and the unused parameters.
  if (dbg != nullptr) {
    std::fprintf(dbg, "\n\n=== %d STORED COMMON SUBEXPRESSIONS === \n\n",
                 pd->subexpressions.size());
    list_unused(dbg);
  }
  // 15.
  timing_line(*pd, "Timing: Total FORMULA processing %d ms\n",
              static_cast<int>(elapsed_since(start)));
  return true;
}

// A parameter counts as used when its index is in parameters->used, which if_constant, build_bcs
// and other steps fill, so the list means something only after the formulas are built.
void Formulas::list_unused(FILE* f) {
  std::fputs("\n==UNUSED== PARAMETER DEFINITIONS:\n", f);
  const int width = parameters->longest_name;
  int total = 0;
  for (int32_t i = 1; i <= parameters->count; ++i) {
    bool used = false;
    for (int k = 1; k <= parameters->used.size(); ++k)
      if (parameters->used[k] == i) {
        used = true;
        break;
      }
    if (used) continue;
    // Names are right-aligned to the longest one. The running total counts widths without the
    // leading blank: at width 20 it reaches 140 with the seventh name, which passes 120 and ends
    // the line.
    std::fprintf(f, " %*s", width, param_name(*parameters, i));
    total += width;
    if (total > 120) {
      std::fputc('\n', f);
      total = 0;
    }
  }
  std::fputc('\n', f);
}

// Expands parameters in the stored dependency order, not by index, so those a definition refers to
// come first. Arrays and matrices have their own routines; a scalar gets one general tree in slot
// 0 and, if regional, one more for each ordinary region.
void Formulas::lock_params() {
  KX_TRACE("Formulas::lock_params");
  PDEData* pd = *problem;
  analyser->bind(pd, 0, 0);
  progress_start(*pd, "Analyze Parameters", parameters->count);
  const int32_t nreg = region_count(*pd);
  for (int32_t n = 1; n <= parameters->order.size(); ++n) {
    const int32_t p = parameters->order[n];
    progress_step(*pd);
    ParameterRecord* r = parameters->record(p);
    if (r == nullptr) continue;
    const int kind = symbol_kind(*r);
    if (kind == SymKind::ArrayName) {
      lock_array_param(*r);
      continue;
    }
    if (kind == SymKind::MatrixName) {
      lock_matrix_param(*r);
      continue;
    }
    // Function parameters are left unexpanded; they have no value of their own until the function
    // is applied to arguments.
    if (kind == SymKind::FunctionParameter) continue;
    if (const Tree* def = parameters->get_definition(p, 0, 0)) {
      // Mode 0 means no particular region and must be set before expanding, because expand_param
      // works through the shared analyser.
      analyser->mode = 0;
      parameters->set_locked(p, 0, expand_param(p, def));
    }
    if (!r->regional) continue;
    // Regions that are not of the ordinary kind get no locked tree. Where a region names a base,
    // the definition is looked up under the base's number, but the result is stored under g, so
    // each region keeps its own expansion.
    for (int32_t g = 1; g <= nreg; ++g) {
      if (pd->domain->regions[g]->kind != includereg) continue;
      const Region& region = *pd->domain->regions[g];
      const Tree* def =
          parameters->get_definition(p, region.base > 0 ? region.base : g, region.layer);
      if (def == nullptr) continue;
      analyser->mode = g;
      Tree* t = expand_param(p, def);
      analyser->classify_value(t, 0);
      parameters->set_locked(p, g, t);
    }
    // Puts the analyser back to the general state, so that the next parameter and the code after
    // the loop don't inherit the last region.
    analyser->mode = 0;
  }
  // With MINIMIZE or MAXIMIZE the objective's fit operators join the main
  // list.
  if (pd->job != nullptr && pd->job->optimize && pd->job->optimizer.objective != nullptr)
    analyser->find_fits(pd->main_fits, pd->job->optimizer.objective);
}

// Works on a copy, so the definition stays intact and can be expanded again for another region.
// Parameters are substituted before vector operators are expanded, and differentiation follows
// both, since it needs the full expression; simplifying in between keeps the trees small. The
// caller owns the result.
Tree* Formulas::expand_param(int32_t /*parameter*/, const Tree* tree) {
  KX_TRACE("Formulas::expand_param");
  Modifier& m = *analyser;
  Tree* t = copy_tree(tree);
  try {
    simplify(m, t);
    m.expandfuncs = 0;
    t = m.copy_params(t);
    simplify(m, t);
    t = m.expand_vecops(t);
    m.differ_in_place(t);
    simplify(m, t);
    m.classify_value(t, 0);
    m.check_vectors(t);
    m.classify_rhs(t);
  } catch (...) {
    // The unfinished tree belongs to this function until it returns, so it is freed before the
    // error moves on.
    Free_Tree(t);
    throw;
  }
  return t;
}

// Changes the caller's tree, which is simplified in place. Its parameters are added to the used
// list even when the answer is false, and value is written only when the answer is true.
bool Formulas::if_constant(Tree*& tree, double& value) {
  KX_TRACE("Formulas::if_constant");
  PDEData* pd = *problem;
  simplify(*analyser, tree);
  const int rhs = analyser->classify_rhs(tree);
  analyser->classify_value(tree, 0);
  parameters->collect_params(tree, parameters->used);
  if (rhs != RHSClass::Constex) return false;
  value = ExprEvaluator::for_problem(pd).eval_root(tree);
  return true;
}

void Formulas::set_nonlinear(Equation& equation, const char* /*reason*/) {
  equation.nonlinear = 1;
}

void Formulas::set_nonlinear(int32_t variable) {
  // There is no early exit, so every equation on this variable is marked.
  for (int32_t n = 1; n <= equations->count(); ++n) {
    Equation* e = equations->at(n);
    if (e->variable == variable) e->nonlinear = 1;
  }
}

namespace {

// The expansion of one element into a list slot; "Cross-Linked trees" when
// the fixed tree shares nodes with its source.
void fix_element(Formulas& f, ParameterRecord& r, int32_t p, TreeVector& list, int32_t i,
                 const Tree* source, const char* missing) {
  // The missing text is built by the caller for each element, needed or not; it lives as a
  // temporary until this call ends.
  if (source == nullptr) element_error(r, nullptr, missing);
  Tree* t = f.expand_param(p, source);
  // Source and result get separate owners, and callers may release the source afterwards. A shared
  // node would then be reached through a freed tree, so sharing is treated as an error.
  if (f.analyser->crosslinked(t, source)) {
    Free_Tree(t);
    element_error(r, source, "Cross-Linked trees");
  }
  list.replace(i, t);
}

std::string with_name(const char* format, const char* name, int a, int b = 0) {
  char text[400];
  // Text past 399 characters is cut. Array messages use only the name and the first number; the
  // spare argument b is ignored by the format.
  std::snprintf(text, sizeof text, format, name, a, b);
  return text;
}

}  // namespace

// Four cases: elements given singly or as one expression, each either regional or general.
// Regional results go to locked_elements, so the source stays available for other regions; general
// results overwrite r.elements.
void Formulas::lock_array_param(ParameterRecord& r) {
  KX_TRACE("Formulas::lock_array_param");
  PDEData* pd = *problem;
  const int32_t p = r.index;
  const char* name = param_name(*parameters, p);
  const int32_t nreg = region_count(*pd);
  const bool by_element = given_by_element(r);
  if (by_element) {
    const int32_t n = r.elements.size();
    if (r.regional) {
      if (r.locked_elements.size() < nreg) r.locked_elements.resize(nreg, nreg);
      // Continues after the regions already done: with 2 locked and 5 in the domain, only 3, 4 and
      // 5 are expanded. The count is raised after the whole loop, so an error part way doesn't
      // mark regions as finished.
      for (int32_t g = r.regions_locked + 1; g <= nreg; ++g) {
        analyser->mode = g;
        TreeVector& list = r.locked_elements[g];
        list.resize(n, n);
        for (int32_t i = 1; i <= n; ++i)
          fix_element(*this, r, p, list, i, r.elements[i],
                      with_name("Array %s Element %d Has No Definition.", name, i).c_str());
      }
      r.regions_locked = nreg;
      analyser->mode = 0;
      return;
    }
    // General elements are replaced in place, so a second pass would expand trees that are already
    // expanded; the flag makes a repeated call do nothing.
    if (r.elements_locked) return;
    analyser->mode = 0;
    for (int32_t i = 1; i <= n; ++i) {
      Tree* source = r.elements[i];
      if (source == nullptr)
        element_error(r, nullptr,
                      with_name("Array %s Element %d Has No Definition.", name, i).c_str());
      Tree* t = expand_param(p, source);
      if (analyser->crosslinked(t, source)) {
        Free_Tree(t);
        element_error(r, source, "Cross-Linked trees");
      }
      if (r.constant) {
        double v = 0;
        // A parameter declared constant must reduce to a number. The tree is then turned into a
        // single constant node: its leaves are freed first, as the node itself is kept.
        if (!if_constant(t, v)) {
          Free_Tree(t);
          element_error(r, source, "expression is not constant");
        }
        t->free_leaves();
        t->make_constant(v);
      }
      r.elements.replace(i, t);
    }
    r.elements_locked = 1;
    return;
  }
  // One expression for the whole array.
  if (r.regional) {
    if (r.locked_elements.size() < nreg) r.locked_elements.resize(nreg, nreg);
    for (int32_t g = r.regions_locked + 1; g <= nreg; ++g) {
      analyser->mode = g;
      TreeVector expanded;
      // The expression is expanded anew for each region, because the analyser's mode can change
      // what it yields. The pieces are only sources for fix_element and are released once the list
      // has its own trees.
      analyser->expand_array(expanded, r.definition);
      TreeVector& list = r.locked_elements[g];
      list.resize(expanded.size(), expanded.size());
      for (int32_t i = 1; i <= expanded.size(); ++i)
        fix_element(*this, r, p, list, i, expanded[i],
                    with_name("Array %s Element [%d] Has No Definition.", name, i).c_str());
      expanded.release(true);
    }
    r.regions_locked = nreg;
    analyser->mode = 0;
    return;
  }
  if (r.elements_locked) return;
  analyser->mode = 0;
  // A constant expression is evaluated once as a whole and each number becomes a leaf; anything
  // else is kept as one expanded tree per element.
  if (analyser->classify_rhs(r.definition) == RHSClass::Constex) {
    DVector values;
    arrays::eval_array(static_cast<Evaluator&>(ExprEvaluator::for_problem(pd)), values,
                       r.definition);
    r.elements.release(true);
    r.elements.resize(values.size(), values.size());
    for (int32_t i = 1; i <= values.size(); ++i) {
      Tree* c = new Tree(values[i]);
      c->make_constant(values[i]);
      // The new leaves have no source text of their own, so they take the definition's location
      // and later errors still point somewhere useful.
      c->where = r.definition->where;
      r.elements.replace(i, c);
    }
  } else {
    TreeVector expanded;
    // The expansion is finished before the old elements are released, so an error in it leaves
    // r.elements as it was.
    analyser->expand_array(expanded, r.definition);
    r.elements.release(true);
    r.elements.resize(expanded.size(), expanded.size());
    for (int32_t i = 1; i <= expanded.size(); ++i)
      fix_element(*this, r, p, r.elements, i, expanded[i],
                  with_name("Array %s Element [%d] Has No Definition.", name, i).c_str());
    expanded.release(true);
  }
  r.elements_locked = 1;
}

void Formulas::lock_matrix_param(ParameterRecord& r) {
  KX_TRACE("Formulas::lock_matrix_param");
  PDEData* pd = *problem;
  const int32_t p = r.index;
  const char* name = param_name(*parameters, p);
  const int32_t nreg = region_count(*pd);
  const char* missing = "Matrix %s Element [%d,%d] Has No Definition.";
  // Rows are sized one by one, so they may differ in length. The output is resized before the
  // source is read, so the two must be different objects.
  auto fix_rows = [&](TreeVector2& out, const TreeVector2& source) {
    out.resize(source.size(), source.size());
    for (int32_t i = 1; i <= source.size(); ++i) {
      const int32_t nc = source[i].size();
      out[i].resize(nc, nc);
      for (int32_t j = 1; j <= nc; ++j)
        fix_element(*this, r, p, out[i], j, source[i][j], with_name(missing, name, i, j).c_str());
    }
  };
  if (given_by_element(r)) {
    if (r.regional) {
      if (r.locked_matrix.size() < nreg) r.locked_matrix.resize(nreg, nreg);
      // Unlike arrays, matrices keep no count of finished regions, so each call expands all of
      // them again.
      for (int32_t g = 1; g <= nreg; ++g) {
        analyser->mode = g;
        fix_rows(r.locked_matrix[g], r.matrix);
      }
    } else {
      analyser->mode = 0;
      // Built aside because the source is r.matrix itself. The old rows are released only after
      // every element succeeded, then the new ones are moved in.
      TreeVector2 fixed;
      fix_rows(fixed, r.matrix);
      r.matrix.release(true);
      r.matrix.take(fixed);
    }
    analyser->mode = 0;
    return;
  }
  if (r.regional) {
    if (r.locked_matrix.size() < nreg) r.locked_matrix.resize(nreg, nreg);
    for (int32_t g = 1; g <= nreg; ++g) {
      analyser->mode = g;
      TreeVector2 expanded;
      analyser->expand_matrix(expanded, r.definition);
      fix_rows(r.locked_matrix[g], expanded);
      expanded.release(true);
    }
    analyser->mode = 0;
    return;
  }
  analyser->mode = 0;
  if (analyser->classify_rhs(r.definition) == RHSClass::Constex) {
    DMatrix values;
    Matrices::eval_matrix(static_cast<Evaluator&>(ExprEvaluator::for_problem(pd)), values,
                          r.definition);
    r.matrix.release(true);
    r.matrix.resize(values.I, values.I);
    for (int32_t i = 1; i <= values.I; ++i) {
      r.matrix[i].resize(values.J, values.J);
      for (int32_t j = 1; j <= values.J; ++j) {
        Tree* c = new Tree(values(i, j));
        c->make_constant(values(i, j));
        c->where = r.definition->where;
        r.matrix[i].replace(j, c);
      }
    }
    return;
  }
  TreeVector2 expanded;
  analyser->expand_matrix(expanded, r.definition);
  // Two stages: the raw expansion is the source, the fixed trees the result. Both must exist at
  // once for the shared-node test, so the source is released only afterwards.
  TreeVector2 fixed;
  fix_rows(fixed, expanded);
  expanded.release(true);
  r.matrix.release(true);
  r.matrix.take(fixed);
}

// ---- the run stage ----

namespace {

int analyze_stage(PDEData& problem) {
  KX_TRACE("Control::do_analyze");
  if (problem.formulas == nullptr)
    UNCLE("Control::do_analyze: the problem has no equation analysis");
  problem.formulas->analyze_eq();
  // The value of analyze_eq isn't needed: failure arrives as an exception, so reaching this line
  // means the stage is complete.
  return PDEAnalyzed;
}

}  // namespace

void register_analysis_parts() {
  // Takes the current set of stages, changes one entry and installs it again, so stages registered
  // elsewhere stay in place.
  JobStages stages = job_stages();
  stages.do_analyze = analyze_stage;
  install_job_stages(stages);
}
