// Listings of the analysis: every formula built, with its size, written to
// the job's debug file so that a user can see how the script was
// understood and what each formula costs.
#include <algorithm>
#include <cstring>

#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "equations/equation.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "equations/job_log.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "expr/tree_print.h"
#include "geometry/domain.h"
#include "plots/plot.h"
#include "solvers/variable_list.h"

using namespace analysis;

namespace {

// Gives an empty string for a number outside 1 to the variable count, so callers may pass 0 for
// "no variable" without a test of their own.
const char* variable_name(const PDEData& pd, int32_t v) {
  if (pd.variables == nullptr || v < 1 || v > pd.variables->count()) return "";
  return pd.variables->at(v)->name.c_str();
}

// The longest name among variables 1 to last, but at least 8: names of 3 and 11 characters give
// 11, names of 3 and 5 give 8. The listings build their name columns from this width; printf
// treats it as a minimum, so a longer name widens its row and is not cut.
int name_width(const PDEData& pd, int32_t last) {
  int w = 8;
  for (int32_t v = 1; v <= last; ++v)
    w = std::max<int>(w, static_cast<int>(std::strlen(variable_name(pd, v))));
  return w;
}

// A number outside the variable table counts as not time dependent, which drops the time rows of
// that equation.
bool time_dependent_variable(const PDEData& pd, int32_t v) {
  return pd.variables != nullptr && v >= 1 && v <= pd.variables->count() &&
         pd.variables->at(v)->time_dependent != 0;
}

void dashes(FILE* f, int n) {
  for (int i = 0; i < n; ++i) std::fputc('-', f);
  std::fputc('\n', f);
}

// Bounds-checked reading of the 1-based lists. A list shorter than the region or variable count
// yields null here, so the listings can loop over the full ranges whatever was built.
Tree* entry(const TreeVector& list, int32_t i) {
  return i >= 1 && i <= list.size() ? list[i] : nullptr;
}
// Tests the outer index before the inner list is touched, then leaves the inner index to the
// overload above.
Tree* entry(const TreeVector2& list, int32_t r, int32_t i) {
  return r >= 1 && r <= list.size() ? entry(list[r], i) : nullptr;
}
// A size that was not recorded reads as 0 and is printed so.
int32_t entry(const LVector& list, int32_t i) {
  return i >= 1 && i <= list.size() ? list[i] : 0;
}
int32_t entry(const LVector2& list, int32_t r, int32_t i) {
  return r >= 1 && r <= list.size() ? entry(list[r], i) : 0;
}

// Decides whether a Jacobian row is worth a line: an empty tree and one that reduced to zero are
// both left out.
bool listed(const Tree* t) {
  return tree_size(t) > 0 && !is_zero(t);
}

// Indexed directly by the condition's kind number, so the order must follow that numbering and the
// upper bound in kind_name must follow the length of this table.
const char* const kKindNames[] = {"NOBC", "NAT",   "VAL", "JMP", "VEL", "EXPL", "VPT",
                                  "LPT",  "VELPT", "EQU", "NRM", "TAN", "FIX"};

// The range test comes before the table is read; a kind outside 0 to 12 lists as question marks.
const char* kind_name(int32_t kind) {
  return kind >= 0 && kind <= 12 ? kKindNames[kind] : "???";
}

// The plot kind names of the plot listing, by the script's plot keyword;
// a kind without one lists its number.
const char* plot_kind_name(int32_t kind, char* buffer, size_t size) {
  // Indexed by plot kind. The null slots 5 and 9 keep the later names at their numbers; those
  // kinds fall through to the number printed below, so kind 5 lists as "5".
  static const char* const names[] = {"noplot",  "ELEVATION", "GRID1",      "GRID2",  "GRID3",
                                      nullptr,   "CONTOUR",   "SURFACE",    "VECTOR", nullptr,
                                      "HISTORY", "SUMMARY",   "MODESUMMARY"};
  if (kind >= 0 && kind <= 12 && names[kind] != nullptr) return names[kind];
  if (kind == 20) return "GLGRID";
  if (kind == 21) return "GLCONTOUR";
  if (kind == 22) return "GLSURFACE";
  // The result then points into the caller's buffer, which must live as long as the name is in
  // use.
  std::snprintf(buffer, size, "%d", kind);
  return buffer;
}

}  // namespace

// Completes a row whose columns the caller has already written without a line end. With fulltrees
// set the tree goes to print_tree; otherwise the pretty form is used, with a colon as separator in
// front and the line end behind.
void Formulas::print_formula(FILE* f, const Tree* tree) {
  PDEData& pd = **problem;
  if (pd.fulltrees) {
    print_tree(tree, f, "");
    return;
  }
  Tree::pretty_print(tree, f, " : ", "\n");
}

// Writes one formula under a heading, and does nothing when the listing is off or no debug file is
// open. A region or second variable below 1 is left out of the heading: region 2, caption "X",
// variable u and second 0 give "REGION 2 X [u]".
void Formulas::dbeqn(int32_t variable, int32_t region, int32_t second, const Tree* tree,
                     const char* caption) {
  PDEData& pd = **problem;
  if (!listing_on(pd)) return;
  FILE* f = debug_file();
  if (f == nullptr) return;
  // The heading is cut to this size by snprintf when the names are very long.
  char heading[400];
  const char* a = variable_name(pd, variable);
  const char* b = variable_name(pd, second);
  if (region < 1) {
    if (second < 1)
      std::snprintf(heading, sizeof heading, "%s [%s]\n", caption, a);
    else
      std::snprintf(heading, sizeof heading, "%s [%s][%s]\n", caption, a, b);
  } else if (second < 1) {
    std::snprintf(heading, sizeof heading, "REGION %d %s [%s]\n", region, caption, a);
  } else {
    std::snprintf(heading, sizeof heading, "REGION %d %s [%s][%s]\n", region, caption, a, b);
  }
  Tree::pretty_print(tree, f, heading, "\n");
}

// Prints a legend, then one table per equation group, and last the parameters each equation
// depends on. Within a table an equation has a title row with its definition, followed by rows for
// its residual and Jacobian forms, region by region. All name columns take the common width W, so
// a change to one format has to be matched in the others.
void Formulas::summarize_equations(FILE* f) {
  KX_TRACE("Formulas::summarize_equations");
  PDEData& pd = **problem;
  const int32_t nv = variable_count(pd);
  const int W = name_width(pd, nv);
  std::fputs("\n==========================\nSUMMARIZE EQUATIONS\n==========================\n", f);
  std::fputs("In the following equation definitions\n", f);
  std::fputs("Derivatives are represented by appending a dot and the differentiated coordinate.\n",
             f);
  std::fputs(
      "The operator <V> represents volume integration. \n<Vb> is weighted by basis function.\n", f);
  std::fputs("<Vu> is weighted by the upwind modifer. \n<Vbu> is weighted by both.\n", f);
  std::fputs(
      "A dotted volume integral (eg, <Vb.x>) represents volume integration weighted by the "
      "indicated\n",
      f);
  std::fputs("derivative of the basis function.\n", f);
  std::fputs("'tri3', 'tet20', etc., represents a basis function in the indicated basis.\n", f);
  std::fputs("The operator <S.c> represents surface integration weighted by the indicated\n", f);
  std::fputs("direction cosine.\n\n", f);
  dashes(f, 98);
  const int32_t nreg = region_count(pd);
  const int32_t groups = pd.equation_groups != nullptr ? pd.equation_groups->count() : 0;
  // A row that depends on no single variable. The blank field of 2W + 15 covers the columns up to
  // the label. The numbers are the recorded size, the present node count and 64 times that count
  // for the memory column, so 10 nodes show 640.
  auto row3 = [&](const char* label, int32_t recorded, const Tree* t) {
    const int count = tree_size(t);
    std::fprintf(f, "%*s %*s %10d %10d %10d", 2 * W + 15, " ", 16, label, recorded, count,
                 64 * count);
    print_formula(f, t);
  };
  // A row for the derivative by variable i. Its blank field of W + 14, one space and the name of
  // width W add up to the 2W + 15 of row3, which keeps the label and number columns of both in
  // line: 31 characters when W is 8.
  auto row_var = [&](int32_t i, const char* label, int32_t recorded, const Tree* t) {
    const int count = tree_size(t);
    std::fprintf(f, "%*s %*s %*s %10d %10d %10d", W + 14, " ", W, variable_name(pd, i), 16, label,
                 recorded, count, 64 * count);
    print_formula(f, t);
  };
  for (int32_t g = 1; g <= groups; ++g) {
    EquationGroup* group = pd.equation_groups->group(g);
    NVector vars, eqs;
    bool nonlinear = false;
    // A group that cannot deliver its sets is passed over without a heading.
    if (!group->get_sets(vars, eqs, nonlinear)) continue;
    // The group types are the separate values 1, 2, 4 and 8. Another type gets no title, but its
    // table is still printed.
    switch (group->type) {
      case 1:
        std::fputs("\nPRIMARY EQUATIONS\n--------------------\n", f);
        break;
      case 2:
        std::fputs("\nTHEN EQUATIONS\n--------------------\n", f);
        break;
      case 4:
        std::fputs("\nFINAL EQUATIONS\n--------------------\n", f);
        break;
      case 8:
        std::fputs("\nINITIAL EQUATIONS\n--------------------\n", f);
        break;
      default:
        break;
    }
    std::fprintf(f, "%*s %*s %*s %*s %*s\n", W + 7, "DEFINES", 5, "REGION/", W, "DEPENDS", 26,
                 "BASE", 10, "CSE");
    std::fprintf(f, "EQUATION %*s %*s %*s %*s %*s %*s %*s %*s\n", W - 2, "VAR", 6, "BLOCK", W + 1,
                 "ON VAR", 15, "FUNCTION", 11, "COMPLEXITY", 10, "COMPLEXITY", 9, "MEMORY", 20,
                 "DEFINITION");
    dashes(f, 110);
    for (int32_t j = 1; j <= eqs.size(); ++j) {
      // The set holds numbers into the equation table; one outside the table is skipped before it
      // is used as an index.
      if (eqs[j] < 1 || eqs[j] > equations->count()) continue;
      Equation& e = *equations->at(eqs[j]);
      // Equations of kind 3 have no rows here, and the parameter section below leaves them out by
      // the same test.
      if (e.kind == 3) continue;
      const bool timedep = time_dependent_variable(pd, e.variable);
      const char* name = variable_name(pd, e.variable);
      // The number printed in front is the equation's place j in this group's set, whereas the
      // parameter section below prints its number in the equation table.
      if (e.kind == 1) {
        std::fprintf(f, "%6d %*s %*s %*s %*s ", j, W, name, W + 7, " ", 16, "Generic Equation", 31,
                     " ");
        print_formula(f, e.definition);
      } else {
        std::fprintf(f, "%6d %*s %*s %*s  %*s ", j, W, name, W + 7, " ", 16, "Global Equation", 30,
                     " ");
        print_formula(f, e.definition);
        row3("Space Galerkin", 0, e.global_residual);
        if (timedep) row3("Time Galerkin", 0, e.global_time_galerkin);
        // Global variables are numbered after the ordinary ones, while the global Jacobians are
        // indexed by k alone. With nvars at 3, the second global has its name at variable 5 and
        // its Jacobian at entry 2.
        for (int32_t k = 1; k <= pd.nglobals; ++k) {
          const int32_t gv = pd.nvars + k;
          row_var(gv, "Space Jacobian", 0, entry(e.global_jacobian, k));
          if (timedep) row_var(gv, "Time Jacobian", 0, entry(e.global_time_jacobian, k));
        }
      }
      for (int32_t r = 1; r <= nreg; ++r) {
        // Skipped regions have no analysed forms to show.
        if (!region_analysed(pd, r)) continue;
        if (e.kind == 1) {
          row3("LHS Equation", entry(e.steady_sizes, r), entry(e.steady_trees, r));
          row3("Source", entry(e.source_sizes, r), entry(e.source_integrals, r));
          row3("Space Galerkin", entry(e.volume_sizes, r), entry(e.volume_galerkin, r));
          if (timedep) row3("Time Galerkin", 0, entry(e.time_galerkin, r));
        }
        // The list may be shorter than the region count, so its size is tested before region r is
        // read.
        const bool time_jacobians = r <= e.time_jacobian.size() && e.time_jacobian[r].size() > 0;
        for (int32_t i = 1; i <= nv; ++i) {
          // The row for the equation's own variable is printed even when its derivative is zero;
          // the other variables appear only with a non-zero entry. The time Jacobian below makes
          // no such exception.
          const Tree* j_tree = entry(e.volume_jacobian, r, i);
          if (listed(j_tree) || i == e.variable)
            row_var(i, "Space Jacobian", e.kind == 2 ? 0 : entry(e.volume_jacobian_sizes, r, i),
                    j_tree);
          if (timedep && time_jacobians) {
            const Tree* t = entry(e.time_jacobian, r, i);
            if (listed(t)) row_var(i, "Time Jacobian", 0, t);
          }
        }
        // Surface forms are listed for generic equations alone.
        if (e.kind == 1) {
          const Tree* s = entry(e.surface_galerkin, r);
          const int count = tree_size(s);
          // The label is written into the format and is 16 characters long, the width row3 gives
          // its label, so the numbers stay in the same columns.
          std::fprintf(f, "%*s Surface Galerkin %10d %10d %10d", 2 * W + 15, " ",
                       entry(e.surface_sizes, r), count, 64 * count);
          print_formula(f, s);
          for (int32_t i = 1; i <= nv; ++i) {
            const Tree* t = entry(e.surface_jacobian, r, i);
            if (listed(t)) row_var(i, "Surface Jacobian", entry(e.surface_jacobian_sizes, r, i), t);
          }
        }
      }
      std::fputc('\n', f);
    }
  }
  // This pass runs over the equation table and not over the groups, so an equation is listed once
  // here, whatever groups it belongs to.
  for (int32_t n = 1; n <= equations->count(); ++n) {
    Equation& e = *equations->at(n);
    if (e.kind == 3 || e.parameters_used.size() == 0) continue;
    std::fprintf(f, "\nEQUATION %d PARAMETER DEPENDENCIES:\n", n);
    // Carried from one name to the next by print_name; a value above 0 after the last name means
    // the line is still open and needs its end.
    int column = 0;
    for (int i = 1; i <= e.parameters_used.size(); ++i)
      parameters->print_name(f, e.parameters_used[i], 12, column);
    if (column > 0) std::fputc('\n', f);
  }
  // With this debug flag the section is pushed to disk at once, so it survives a later abnormal
  // end of the run.
  if (pd.getdbflag("FFLUSH")) std::fflush(f);
}

// Lists the conditions with one row for each non-void region they act in, each followed by its
// non-zero Jacobian entries. On a moving 2-D mesh a check follows whose messages go to the job log
// and not to f.
void Formulas::summarize_bcs(FILE* f) {
  KX_TRACE("Formulas::summarize_bcs");
  PDEData& pd = **problem;
  const int32_t nv = variable_count(pd);
  const int W = name_width(pd, pd.nvars);
  std::fputs(
      "\n========================================================\n     SUMMARIZE BOUNDARY "
      "CONDITIONS\n"
      "========================================================\n",
      f);
  bcs.print(f, pd);
  std::fputc('\n', f);
  std::fprintf(f, "    BC  KIND %*s %*s %*s     FUNCTION  COMPLEXITY    MEMORY    DEFINITION\n",
               W + 1, "DEFINES", 5, "REGION", W, "DEPENDS");
  dashes(f, 101);
  for (int32_t n = 1; n <= bcs.count; ++n) {
    const BCRecord& rec = *bcs.records[n];
    const char* name = variable_name(pd, rec.variable);
    // This branch prints 0 in the region column and leaves the loop early, so the region lists of
    // the record are not read for an explicit condition.
    if (rec.kind == bc_expl) {
      // An explicit condition has no analysed forms: its expression's size.
      const int count = tree_size(rec.tree);
      std::fprintf(f, "%6d", n);
      std::fprintf(f, " %5s %*s   %5d                       %10d %10d", kind_name(rec.kind), W,
                   name, 0, count, 64 * count);
      print_formula(f, rec.tree);
      continue;
    }
    // The condition's number is printed on its first row only. The flag is cleared after the void
    // test, so the number still appears when the first region of the list is void.
    bool first = true;
    for (int32_t k = 1; k <= rec.regions.size(); ++k) {
      // The list gives the region number, but the forms and Jacobians are indexed by the position
      // k. With regions 2 and 5, k = 2 prints region 5 and reads the second form.
      const int32_t r = rec.regions[k];
      // The count is tested first, so a region number past the domain's table is not used as an
      // index.
      if (pd.domain != nullptr && r <= pd.domain->regions.count && pd.domain->regions[r]->void_flag)
        continue;
      const Tree* form = rec.region_forms != nullptr ? entry(*rec.region_forms, k) : nullptr;
      const int count = tree_size(form);
      if (first)
        std::fprintf(f, "%6d", n);
      else
        std::fputs("      ", f);
      first = false;
      std::fprintf(f, " %5s %*s   %5d         Surf Galerkin %10d %10d", kind_name(rec.kind), W,
                   name, r, count, 64 * count);
      print_formula(f, form);
      // A record may have forms without Jacobians; the form row then stands alone.
      if (rec.region_jacobians == nullptr) continue;
      for (int32_t i = 1; i <= nv; ++i) {
        const Tree* j = entry(*rec.region_jacobians, k, i);
        if (!listed(j)) continue;
        const int c = tree_size(j);
        std::fprintf(f, "%*s %*s   Surf Jacobian %10d %10d", W + 18, " ", W, variable_name(pd, i),
                     c, 64 * c);
        print_formula(f, j);
      }
    }
  }
  // On a moving mesh every mesh-motion variable needs its own condition
  // where a variable coupled to it has one.
  if (pd.moving && pd.dimensions == 2 && pd.domain != nullptr && pd.variables != nullptr) {
    // Suppose set 2 has a condition on variable 1 but none on mesh variable 3, and bmatrix(3, 1)
    // is non-zero: every edge that uses set 2 is then reported.
    for (int32_t s = 1; s <= bcs.set_count(); ++s) {
      const NVector& set = bcs.sets[s];
      for (int32_t mv = 1; mv <= pd.nvars; ++mv) {
        // Only variables that move a coordinate are of interest as mv.
        if (pd.variables->at(mv)->move_coordinate <= 0) continue;
        // An entry beyond the end of the set means the same as a zero entry: no condition on that
        // variable.
        if (mv <= set.size() && set[mv] != 0) continue;
        for (int32_t c = 1; c <= pd.nvars; ++c) {
          if (c > set.size() || set[c] == 0) continue;
          // The extents are compared before the element is read, so a matrix smaller than the
          // variable count is taken as having no coupling there.
          if (pd.bmatrix.I < mv || pd.bmatrix.J < c || pd.bmatrix(mv, c) == 0) continue;
          // The report is made per coupled variable as well as per edge, so one edge can be named
          // more than once for the same mesh variable.
          for (int32_t e = 1; e <= pd.domain->edges.count; ++e) {
            if (pd.domain->edges[e]->bcset != s) continue;
            char text[300];
            std::snprintf(
                text, sizeof text,
                "Mesh mover %s needs a Boundary condition on Edge %d.\nIt is not uniquely "
                "defined by BC on %s\n",
                variable_name(pd, mv), e, variable_name(pd, c));
            job_log_line(&pd, text);
          }
        }
      }
    }
  }
  if (pd.getdbflag("FFLUSH")) std::fflush(f);
}

// Lists the forms stored by build_plots: for each plot its items by region, then its REPORT items.
void Formulas::summarize_plots(FILE* f) {
  KX_TRACE("Formulas::summarize_plots");
  PDEData& pd = **problem;
  std::fputs(
      "\n===============================\n  SUMMARIZE PLOTS\n===============================\n", f);
  std::fputs("                      REGION/       BASE        CSE\n", f);
  std::fputs("  PLOT    TYPE     COMPARTMENT  COMPLEXITY  COMPLEXITY    MEMORY    DEFINITION\n", f);
  dashes(f, 78);
  const int32_t nreg = region_count(pd);
  for (int32_t p = 1; p <= pd.plots.count; ++p) {
    const Plot* plot = pd.plots.plot(p);
    if (plot == nullptr) continue;
    char buffer[32];
    const char* kind = plot_kind_name(plot->kind, buffer, sizeof buffer);
    // The summary kinds get a title row and nothing more; the continue also passes over their
    // REPORT items.
    if (plot->kind == 11 || plot->kind == 12) {
      std::fprintf(f, "%6d %11.11s\n", p, kind);
      continue;
    }
    bool first = true;
    // Only formulas the plot analysis built are listed.
    for (int32_t x = 1; x <= plot->exprlists.size(); ++x) {
      // Without a regional parameter in the plot, region 1 stands for all regions and the
      // compartment column shows 0; otherwise each analysed region has its own row.
      const int32_t last = plot->regionalparams ? nreg : 1;
      for (int32_t r = 1; r <= last; ++r) {
        if (!region_analysed(pd, r)) continue;
        const Tree* t = entry(plot->exprlists[x], r);
        if (t == nullptr) continue;
        const int count = tree_size(t);
        // build_plots takes this count before it links common subexpressions. Printed beside the
        // present size, it shows what the linking saved.
        const int32_t recorded = entry(plot->nodecounts, x, r);
        if (first)
          std::fprintf(f, "%6d %11.11s %10d %10d %10d %12d", p, kind, plot->regionalparams ? r : 0,
                       recorded, count, 64 * count);
        else
          std::fprintf(f, "                   %10d %10d %10d %12d", plot->regionalparams ? r : 0,
                       recorded, count, 64 * count);
        first = false;
        print_formula(f, t);
      }
    }
    for (int32_t k = 1; k <= plot->reportforms.size(); ++k)
      for (int32_t i = 1; i <= plot->reportforms[k].size(); ++i) {
        const Tree* t = plot->reportforms[k][i];
        // Empty items keep their place in the list as null entries, so that forms and sources
        // share the same index.
        if (t == nullptr) continue;
        const int count = tree_size(t);
        // No count is recorded for REPORT items, so the size of the source expression serves as
        // the base figure.
        const Tree* source = entry(plot->reportlists, k, i);
        std::fprintf(f, "             Report  %8d %10d %10d %12d", 0, tree_size(source), count,
                     64 * count);
        print_formula(f, t);
      }
  }
  if (pd.getdbflag("FFLUSH")) std::fflush(f);
}

// Prints one row per record and region for which a regional formula exists, and no heading at all
// when there are no records.
void Formulas::summarize_fits(FILE* f) {
  KX_TRACE("Formulas::summarize_fits");
  PDEData& pd = **problem;
  if (fits == nullptr || fits->count == 0) return;
  std::fputs(
      "\n================================\nSUMMARIZE FITS AND "
      "INTEGRALS\n=================================\n",
      f);
  std::fputs("                             REGION/       BASE        CSE\n", f);
  std::fputs("    FIT         KIND       COMPARTMENT  COMPLEXITY  COMPLEXITY  MEMORY  DEFINITION\n",
             f);
  dashes(f, 89);
  const int32_t nreg = region_count(pd);
  for (int32_t n = 1; n <= fits->count; ++n) {
    const FitRecord* rec = fits->record(n);
    if (rec == nullptr) continue;
    bool first = true;
    for (int32_t r = 1; r <= nreg; ++r) {
      if (!region_analysed(pd, r)) continue;
      // An empty region set places no restriction. Otherwise the region must lie within the set
      // and be marked, with the size tested before the bit.
      if (rec->regions.size() > 0 && (r > rec->regions.size() || !rec->regions.test(r))) continue;
      const Tree* t = entry(rec->regional, r);
      if (t == nullptr) continue;
      const int count = tree_size(t);
      // The record's number and kind appear on its first row. The base size is kept once per
      // record, so the same figure is repeated for every region, while the count beside it belongs
      // to the region.
      if (first)
        std::fprintf(f, "%6d %20s %7d %11d %10d %10d   ", n, Tree::trap_name(rec->op), r,
                     rec->nodes_before, count, 64 * count);
      else
        std::fprintf(f, "%*s %7d %11d %10d %10d   ", 27, " ", r, rec->nodes_before, count,
                     64 * count);
      first = false;
      // No closing text is passed, so the line end is written separately below.
      Tree::pretty_print(t, f, rec->argument_flag ? "  : (Dynamic)" : "  : ", nullptr);
      std::fputc('\n', f);
    }
  }
  if (pd.getdbflag("FFLUSH")) std::fflush(f);
}
