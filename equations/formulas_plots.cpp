// Plot formulas (per plotted item and region, with the REPORT items at
// region 0), the common subexpressions of the fit formulas, and movable
// points placed on the mesh nodes at their joints.
#include <cstdint>

#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "equations/formulas_analysis.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"
#include "script/pde_sym_table.h"

using namespace analysis;

namespace {

// The analysed form of a plotted expression at the analyser's region.
Tree* plot_formula(Formulas& f, Modifier& m, PDEData& pd, const Tree* source) {
  // The copy keeps the plot's source expression unchanged for the next region. It stays in the
  // holder while the steps replace its root, and release hands the result to the caller, who must
  // store it.
  Held t(copy_tree(source));
  // Substitutes the parameters for the region the modifier is bound to, so the caller has to bind
  // it before each call.
  t.t = m.copy_params(t.t);
  if (pd.moving) m.motion_convert(t.t, pd.movevar, pd.variable_names);
  simplify(m, t.t);
  t.t = m.complexify(t.t);
  t.t = m.complex_branch(t.t);
  t.t = m.expand_vecops(t.t);
  m.classify_rhs(t.t);
  if (pd.axis_letter == 'x' || pd.axis_letter == 'y') f.axialize_deriv(t.t);
  // The evaluator reads derivatives only as coded variable leaves: the
  // derivative nodes that a script writes, or that GRAD, DIV and CURL
  // expand into, are resolved here as in the equations.
  m.differ_in_place(t.t);
  // A second pass, because substitution, expansion and differentiation leave new terms that can be
  // reduced.
  simplify(m, t.t);
  m.classify_value(t.t, 0);
  return t.release();
}

// A REPORT item's form, at region 0.
Tree* report_formula(Modifier& m, const Tree* source) {
  // Differs from plot_formula in that derivatives are resolved before the complex parts are
  // separated, and in having no moving-mesh or axis step.
  Held t(copy_tree(source));
  t.t = m.copy_params(t.t);
  simplify(m, t.t);
  t.t = m.expand_vecops(t.t);
  m.differ_in_place(t.t);
  t.t = m.complexify(t.t);
  t.t = m.complex_branch(t.t);
  simplify(m, t.t);
  m.classify_rhs(t.t);
  m.classify_value(t.t, 0);
  return t.release();
}

// Rebuilds all REPORT forms of a plot from its source lists. It leaves the modifier bound to
// region 0, so regional work afterwards needs a new bind.
void analyse_reports(Formulas& f, Modifier& m, PDEData& pd, Plot& plot) {
  m.bind(&pd, 0, 0);
  const int32_t n = plot.reportlists.size();
  plot.reportforms.release(true);
  plot.reportforms.resize(n, n);
  for (int32_t k = 1; k <= n; ++k) {
    const TreeVector& items = plot.reportlists[k];
    TreeVector& forms = plot.reportforms[k];
    forms.resize(items.size(), items.size());
    for (int32_t i = 1; i <= items.size(); ++i) {
      // Leaves a null form at the same index, which keeps forms and source items in step for the
      // listing.
      if (items[i] == nullptr) continue;
      f.parameters->collect_params(items[i], f.parameters->used);
      Tree* t = report_formula(m, items[i]);
      m.find_fits(plot.fits, t);
      link_common(pd, t);
      forms.replace(i, t);
    }
  }
}

// One regional parameter is enough; numbers without a record are ignored.
bool has_regional_parameter(const Parameter& params, const NVector& set) {
  for (int32_t i = 1; i <= set.size(); ++i) {
    const ParameterRecord* r = params.record(set[i]);
    if (r != nullptr && r->regional) return true;
  }
  return false;
}

// The mesh node at a point: for every live joint whose box (the domain's
// joint tolerances) holds the point, its first (or last) attached node; 0
// when none. Later joints win.
int32_t node_at(PDEData& pd, const DPoint3& p, bool last) {
  if (pd.domain == nullptr || pd.mesh == nullptr) return 0;
  const Domain& d = *pd.domain;
  const CompMesh& mesh = *pd.mesh;
  const double point[3] = {p.x, p.y, p.z};
  const double half[3] = {d.limits.xtol, d.limits.ytol, d.limits.ztol};
  int32_t node = 0;
  for (int32_t j = 1; j <= d.joints.count; ++j) {
    const auto* joint = d.joints[j];
    // Two joints may both hold the point within the tolerance: if joints 4 and 9 do and both have
    // nodes, the node of joint 9 is returned.
    if (joint == nullptr || !joint->live || !joint->in_box(point, half)) continue;
    // The mesh's list can be shorter than the joint table or have no nodes for a joint; such a
    // joint leaves an earlier find in place.
    if (j > mesh.jnodelist.size() || mesh.jnodelist[j].size() == 0) continue;
    const LVector& nodes = mesh.jnodelist[j];
    node = last ? nodes[nodes.size()] : nodes[1];
  }
  return node;
}

// A dimension outside 1 to 3 is read as 2.
int dimension_of(const PDEData& pd) {
  return pd.dimensions >= 1 && pd.dimensions <= 3 ? pd.dimensions : 2;
}

}  // namespace

// Discards each plot's earlier results and builds them again: parameters and formulas per item and
// region, then the AT points and the REPORT items. The integrals met on the way gather in the
// plot's own list, and their dependencies are added once that list is complete.
void Formulas::build_plots() {
  KX_TRACE("Formulas::build_plots");
  PDEData& pd = **problem;
  Modifier m(&pd, 0, 0);
  const uint32_t mark = clock_mark();
  const int32_t nreg = region_count(pd);
  progress_start(pd, "Analyze Plots", pd.plots.count);
  bool summary_listed = false;
  for (int32_t p = 1; p <= pd.plots.count; ++p) {
    progress_step(pd);
    Plot* plot = pd.plots.plot(p);
    if (plot == nullptr) continue;
    // Remembers that the summary page is in the list, so the step after the loop does not analyse
    // it again.
    if (plot == pd.summary_plot) summary_listed = true;
    const int32_t nx = plot->expressions.size();
    plot->exprlists.release(true);
    plot->exprlists.resize(nx, nx);
    plot->nodecounts.Resize(nx, nx);
    plot->paramset.resize(0, 0);
    plot->fits.resize(0, 0);
    plot->regionalparams = 0;
    for (int32_t x = 1; x <= nx; ++x) {
      const Tree* source = plot->expressions[x];
      LVector& counts = plot->nodecounts[x];
      counts.resize(nreg, nreg);
      // A count of -1 stands for "not analysed"; the loop below overwrites it for analysed
      // regions, and an empty item keeps it throughout.
      for (int32_t r = 1; r <= nreg; ++r) counts[r] = -1;
      TreeVector& forms = plot->exprlists[x];
      forms.resize(nreg, nreg);
      if (source == nullptr) continue;
      NVector used;
      parameters->collect_params(source, used);
      add_all(plot->paramset, used);
      add_all(parameters->used, used);
      // The parameter set grows over all items, so the flag describes the plot as a whole: a
      // regional parameter in any one item sets it.
      if (has_regional_parameter(*parameters, plot->paramset)) plot->regionalparams = 1;
      for (int32_t r = 1; r <= nreg; ++r) {
        // A region left out of the analysis still gets an entry, a plain copy of the source, while
        // its count remains -1.
        if (!region_analysed(pd, r)) {
          forms.replace(r, copy_tree(source));
          continue;
        }
        m.bind(&pd, r, 0);
        Tree* t = plot_formula(*this, m, pd, source);
        // Must come before link_common, since this is the size without shared subexpressions that
        // the listing sets against the size after linking.
        counts[r] = tree_size(t);
        m.find_fits(plot->fits, t);
        link_common(pd, t);
        forms.replace(r, t);
      }
    }
    // The AT points: their records, and the movable ones on their nodes.
    m.bind(&pd, 0, 0);
    for (int32_t i = 1; i <= plot->atpoints.size(); ++i) m.find_fits(plot->fits, plot->atpoints[i]);
    tag_movable_atpoints(plot->atpoints, plot->atindex);
    analyse_reports(*this, m, pd, *plot);
    // Placed last in the loop because the items, the AT points and the REPORT items all add to
    // this list.
    if (fits != nullptr) Fit::collect_dependencies(*fits, plot->fits);
  }
  // A summary page kept apart from the list gets its REPORT items too.
  if (pd.summary_plot != nullptr && !summary_listed) {
    Plot& summary = *pd.summary_plot;
    analyse_reports(*this, m, pd, summary);
    if (fits != nullptr) Fit::collect_dependencies(*fits, summary.fits);
  }
  progress_start(pd, "", 0);
  timing_line(pd, "Timing: Analyze PLOTS %d ms\n", static_cast<int>(elapsed_since(mark)));
}

// Links the common parts within each regional formula of the integral records. The size after
// linking is stored per record, so it is that of the last region handled.
void Formulas::cse_fits() {
  KX_TRACE("Formulas::cse_fits");
  PDEData& pd = **problem;
  if (fits == nullptr) return;
  const int32_t nreg = region_count(pd);
  for (int32_t n = 1; n <= fits->count; ++n) {
    FitRecord* r = fits->record(n);
    if (r == nullptr) continue;
    for (int32_t g = 1; g <= nreg && g <= r->regional.size(); ++g) {
      if (!region_analysed(pd, g)) continue;
      if (r->regions.size() > 0 && !r->regions.test(g)) continue;
      Tree* t = r->regional[g];
      if (t == nullptr) continue;
      link_common(pd, t);
      r->nodes_after = tree_size(t);
    }
  }
}

// Evaluates each movable point's definition, the locked one if present, and stores the first node
// of the joint found there, or 0 when no joint holds the point.
void Formulas::tag_movable_points() {
  KX_TRACE("Formulas::tag_movable_points");
  PDEData& pd = **problem;
  if (parameters == nullptr) return;
  Evaluator* ev = nullptr;
  for (int32_t p = 1; p <= parameters->count; ++p) {
    ParameterRecord* r = parameters->record(p);
    if (r == nullptr || !r->movable) continue;
    const Tree* def = r->locked != nullptr ? r->locked : r->definition;
    if (def == nullptr) continue;
    // The evaluator is fetched at the first point that needs it, so a problem without movable
    // points does not ask for one.
    if (ev == nullptr) ev = &static_cast<Evaluator&>(ExprEvaluator::for_problem(&pd));
    DPoint3 point;
    ev->eval_point(def, point, dimension_of(pd));
    r->movable_node = 0;
    r->movable_node = node_at(pd, point, false);
  }
}

// A positive entry in nodes marks the point as one to place, and the same slot receives the node
// found. Here the joint's last attached node is taken, where tag_movable_points takes the first.
void Formulas::tag_movable_atpoints(const TreeVector& points, LVector& nodes) {
  KX_TRACE("Formulas::tag_movable_atpoints");
  PDEData& pd = **problem;
  Evaluator* ev = nullptr;
  for (int32_t i = 1; i <= points.size() && i <= nodes.size(); ++i) {
    if (nodes[i] <= 0 || points[i] == nullptr) continue;
    if (ev == nullptr) ev = &static_cast<Evaluator&>(ExprEvaluator::for_problem(&pd));
    DPoint3 point;
    ev->eval_point(points[i], point, dimension_of(pd));
    const int32_t node = node_at(pd, point, true);
    nodes[i] = node;
  }
}
