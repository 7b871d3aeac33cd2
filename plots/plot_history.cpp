// The history samples: one value per curve and AT point (or mode) appended
// to every HISTORY plot of a sampling kind, with the sample's abscissa. Job
// thread, under the problem's plotlock, so a plot pass never reads a
// history that is being extended.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include <algorithm>
#include <cstdio>

#include "base/locks.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "equations/fit_list.h"
#include "equations/fit_ops.h"
#include "equations/formulas.h"
#include "equations/job_log.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_driver.h"
#include "plots/plot_kinds.h"
#include "solvers/solution_set.h"

namespace {

class Sampler {
 public:
  Sampler(PDEData& p, Evaluator& ev, char kind, double value)
      : p_(p), ev_(ev), kind_(kind), value_(value) {}

  void sample(HistoryPlot& h) {
    if (h.fits.size() > 0) Fit::validate_fits(h.fits, ev_, false);
    const int32_t points = h.atpoints.size();
    if (points > 0)
      sample_at_points(h, points);
    else
      sample_globals(h);
    if (h.versus && h.extratree != nullptr) {
      ev_.set_cell(0);
      h.abscissa.push(ev_.eval_root(h.extratree));
    } else if (kind_ == 'S') {
      h.abscissa.push(value_);
    }
    ++h.nsamples;
  }

 private:
  // The form of expression c for region r (the plain expression where the
  // analysis made none).
  static const Tree* form(const HistoryPlot& h, int32_t c, int32_t r) {
    if (c <= h.exprlists.size()) {
      const TreeVector& forms = h.exprlists[c];
      if (r >= 1 && r <= forms.size() && forms[r] != nullptr) return forms[r];
      if (forms.size() >= 1 && forms[1] != nullptr) return forms[1];
    }
    return c <= h.expressions.size() ? h.expressions[c] : nullptr;
  }

  void set_mode(int32_t m) {
    if (p_.current_mode == m) return;
    p_.current_mode = m;
    if (p_.formulas && p_.formulas->fits) Fit::invalidate_fits(*p_.formulas->fits, nullptr, 3);
  }

  DPoint3 position(HistoryPlot& h, int32_t k) {
    const int32_t node = k <= h.atindex.size() ? h.atindex[k] : 0;
    DPoint3 at{0, 0, 0};
    if (node != 0) {
      CompMesh& m = *p_.mesh;
      if (node < 0 || node > m.nnodes) Parse_Error(h.location, "'AT' location not found!", nullptr, nullptr);
      return m.pos[node];
    }
    ev_.eval_point(h.atpoints[k], at, p_.mesh->ndim);
    return at;
  }

  void sample_at_points(HistoryPlot& h, int32_t points) {
    if (p_.mesh == nullptr) UNCLE("DoPlot::history_point: the problem has no mesh");
    CompMesh& m = *p_.mesh;
    if (m.finder && !m.finder->is_built()) m.finder->build_finder(&m, "DoPlot");
    const int debug = std::max(p_.getdbflag("PLOT"), p_.getdbflag("HISTORY"));
    const bool modes = h.modelayout == 1;
    const int32_t curves = h.samples.size();
    Element& e = *ev_.element;
    for (int32_t k = 1; k <= points; ++k) {
      const DPoint3 at = position(h, k);
      const int32_t found = m.finder ? m.finder->find_cell(&e.locator, at, 1, debug, 0, 0.01) : 0;
      // A negative cell is only the nearest one: the point lies outside.
      const int32_t cell = found > 0 ? found : 0;
      int32_t region = 1;
      if (cell > 0) {
        m.place_point(cell, at, &e.locator);
        ev_.current = &e.locator;
        ev_.load_slices();
        region = m.cellreg[cell];
        ev_.set_region(region);
      }
      for (int32_t c = 1; c <= curves; ++c) {
        if (modes) {
          set_mode(c);
          if (h.fits.size() > 0) Fit::validate_fits(h.fits, ev_, false);
          if (cell > 0) ev_.load_slices();
        }
        double v = 0;
        if (cell > 0) v = evaluate(h, form(h, modes ? 1 : c, region), c, k);
        if (k <= h.samples[c].size()) h.samples[c][k].push(v);
      }
    }
  }

  void sample_globals(HistoryPlot& h) {
    const bool modes = h.modelayout == 2;
    const int32_t curves = h.samples.size();
    for (int32_t c = 1; c <= curves; ++c) {
      const int32_t values = modes ? p_.modes : 1;
      for (int32_t mode = 1; mode <= values; ++mode) {
        if (modes) {
          set_mode(mode);
          if (h.fits.size() > 0) Fit::validate_fits(h.fits, ev_, false);
        }
        ev_.set_cell(0);
        const double v = evaluate(h, form(h, c, 1), c, mode);
        if (mode <= h.samples[c].size()) h.samples[c][mode].push(v);
      }
    }
  }

  // A value whose evaluation met a fault (a substituted quotient or root, a
  // table lookup outside its range) is kept as 0; the run goes on, and the
  // log says so once per plot.
  double evaluate(HistoryPlot& h, const Tree* tree, int32_t curve, int32_t point) {
    if (tree == nullptr) return 0;
    const bool table_error_before = p_.table_error_pending != 0;
    ev_.flags = 0;
    const double v = ev_.eval_root(tree);
    const bool table_fault = !table_error_before && p_.table_error_pending != 0;
    if (ev_.flags == 0 && !table_fault) return v;
    if (table_fault) p_.clear_table_error();
    if (!h.faultnoted) {
      h.faultnoted = 1;
      const char* name = curve <= h.exprnames.length() ? h.exprnames[curve].c_str() : "";
      char line[400];
      std::snprintf(line, sizeof line,
                    "WARNING: HISTORY %d: the value of %s (curve %d, point %d) at %g could not be "
                    "evaluated and was stored as 0 (reported once per plot)\n",
                    static_cast<int>(h.plotindex), name, static_cast<int>(curve),
                    static_cast<int>(point), value_);
      job_log_line(&p_, line);
    }
    return 0;
  }

  PDEData& p_;
  Evaluator& ev_;
  char kind_;
  double value_;
};

}  // namespace

void plot_driver::history_point(PDEData& p, char kind, double value) {
  KX_TRACE_THREAD("DoPlot::history_point", p.thread_slot);
  if (p.history_list.size() == 0) return;
  // A stage sample is taken at the problem's own time; its value is the
  // stage number.
  const double t = kind == 'T' ? value : p.time0;
  ScopedEvaluator ev(p.mesh, p.solutions[0], p.thread_slot, t);
  const int32_t mode = p.current_mode;
  try {
    Locker hold(p.plotlock, "history_point", p.thread_slot);
    if (kind == 'T') p.history_times.push(value);
    Sampler sampler(p, *ev, kind, value);
    for (int32_t i = 1; i <= p.history_list.size(); ++i) {
      Plot* plot = p.plots.plot(p.history_list[i]);
      if (plot == nullptr || plot->kind != 10) continue;
      auto& h = static_cast<HistoryPlot&>(*plot);
      if (h.sampling != static_cast<uint8_t>(kind)) continue;
      sampler.sample(h);
    }
  } catch (...) {
    p.current_mode = mode;
    throw;
  }
  if (p.current_mode != mode) {
    p.current_mode = mode;
    if (p.formulas && p.formulas->fits) Fit::invalidate_fits(*p.formulas->fits, nullptr, 3);
  }
}
