// The histories of an imported mesh: each HISTORY plot of the problem
// takes the samples the transfer holds for it, or is padded with zeros to
// the imported time list, so a continued run extends its curves.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"

#include "base/trace.h"
#include "datafiles/transfer.h"
#include "mesh/generation/mesh_import.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"

namespace MeshImport {

namespace {

// The unset range start of a history plot is -1e37 in single precision;
// anything at or below half of it counts as unset.
bool unset(double v) { return v <= -0.5 * static_cast<double>(1e37f); }

bool same_texts(const BStringVector& a, const BStringVector& b) {
  if (a.length() != b.length()) return false;
  for (int i = 1; i <= a.length(); ++i)
    if (a[i].compare(b[i]) != 0) return false;
  return true;
}

double at(const DVector& v, int32_t i) { return i <= v.size() ? v[i] : 0.0; }

}  // namespace

bool match_history(HistoryPlot& plot, const Transfer& t) {
  const int32_t count = t.histdat.size();
  for (int32_t h = 1; h <= count; ++h) {
    if (h > t.funtext.length() || h > t.attext.length()) break;
    const BStringVector& functions = t.funtext[h];
    const BStringVector& points = t.attext[h];
    if (functions.length() != plot.exprnames.length()) continue;
    if (points.length() != plot.atnames.length()) continue;
    const double first = at(t.histparam1, h);
    if (!(first == plot.rangestart || (unset(first) && unset(plot.rangestart)))) continue;
    if (at(t.histparam2, h) != plot.window || at(t.histparam3, h) != plot.interval[0] ||
        at(t.histparam4, h) != plot.interval[1])
      continue;
    const bool axis = h <= t.histaxis.size() && t.histaxis[h].size() > 0;
    if (plot.versus && !axis) continue;
    if (!same_texts(functions, plot.exprnames) || !same_texts(points, plot.atnames)) continue;
    if (plot.versus) plot.abscissa.assign(t.histaxis[h]);
    plot.samples.assign(t.histdat[h]);
    plot.nsamples = h <= t.histstates.size() ? t.histstates[h] : 0;
    return true;
  }
  return false;
}

void import_histories(PDEData& pd, const Transfer& t) {
  pd.history_times.assign(t.histtimes);
  const int32_t times = pd.history_times.size();
  for (int32_t i = 1; i <= pd.history_list.size(); ++i) {
    Plot* p = pd.plots.plot(pd.history_list[i]);
    if (!p || p->kind != 10) continue;
    auto& plot = static_cast<HistoryPlot&>(*p);
    if (match_history(plot, t)) continue;
    plot.rangestart = t.time;
    for (int32_t c = 1; c <= plot.samples.size(); ++c)
      for (int32_t g = 1; g <= plot.samples[c].size(); ++g)
        for (int32_t k = 1; k <= times; ++k) plot.samples[c][g].push(0.0);
  }
}

}  // namespace MeshImport
