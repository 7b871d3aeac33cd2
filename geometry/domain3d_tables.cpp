// Tabulated surfaces of a layered domain: every surface sampled onto one
// x-y grid that holds the grid lines of the surfaces' own tables, so that
// all surfaces share their grid lines and meet exactly where they come
// closer than the merge tolerance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain3d_support.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "numerics/linear_table.h"

namespace {

// The lines of `lines` (ascending) with every gap wider than 1.2 h split
// evenly, then thinned: after each kept line a, the line just before the
// first later one at least two places on and more than 0.1 h beyond a is
// kept; the last line always is.
void subdivide_and_thin(DVector& lines, double h, const std::vector<double>& keep) {
  std::vector<double> w(lines.data + 1, lines.data + 1 + lines.size());
  std::vector<double> fine;
  for (size_t i = 0; i + 1 < w.size(); ++i) {
    const double a = w[i], b = w[i + 1];
    fine.push_back(a);
    if (h > 0 && b - a > 1.2 * h) {
      const int32_t parts = static_cast<int32_t>(std::floor((b - a) / (1.2 * h))) + 1;
      for (int32_t k = 1; k < parts; ++k) fine.push_back(a + (b - a) * k / parts);
    }
  }
  if (!w.empty()) fine.push_back(w.back());
  std::vector<double> kept;
  size_t i = 0;
  if (!fine.empty()) kept.push_back(fine[0]);
  while (i < fine.size()) {
    size_t j = i + 2;
    while (j < fine.size() && !(fine[j] > fine[i] + 0.1 * h)) ++j;
    if (j >= fine.size()) break;
    kept.push_back(fine[j - 1]);
    i = j - 1;
  }
  if (fine.size() > 1 && kept.back() != fine.back()) kept.push_back(fine.back());
  // A boundary's line is never thinned away: the grid mesh holds only
  // edges that lie on its lines.
  for (double v : keep)
    if (std::find(kept.begin(), kept.end(), v) == kept.end())
      kept.insert(std::upper_bound(kept.begin(), kept.end(), v), v);
  lines.resize(0, -1);
  for (double v : kept) lines.push(v);
}

// Gap to the next line, to the previous one for the last.
double gap(const DVector& lines, int32_t i) {
  const int32_t n = lines.size();
  if (n < 2) return 0;
  return i < n ? lines[i + 1] - lines[i] : lines[n] - lines[n - 1];
}

}  // namespace

void DomainSpec::table_sheets(Evaluator& ev) {
  KX_TRACE_THREAD("DomainSpec::table_sheets", thread);
  PDEData& pd = layered::problem_of(*this);
  const int32_t S = sheetdomains.count;
  // The grid's side walls are columns along z; a turned domain's walls
  // follow the turn.
  if (axial && S >= 1)
    Parse_Error(sheetdomains[1]->location,
                "REGULAR_MESH cannot mesh a ROTATION: its side walls are not vertical.", nullptr,
                nullptr);
  const DRect3& box = limits.box;
  const double dx = (box.x1 - box.x0) / std::max(std::max(pd.ngrid, pd.ngridx), 1);
  const double dy = (box.y1 - box.y0) / std::max(std::max(pd.ngrid, pd.ngridy), 1);
  DVector xc("xc"), yc("yc");
  xc.push2(box.x0, box.x1);
  yc.push2(box.y0, box.y1);
  for (int32_t s = 1; s <= S; ++s) {
    const Table* t = sheetdomains[s]->surface_table;
    if (!t) continue;
    if (t->spline) {
      if (have_window_services()) window_services().askok(nullptr, nullptr, "NOT A LINEAR TABLE!", 1);
      continue;
    }
    // The axes indexed by x and y (a table may list y first); without keys
    // the first two in order.
    int ix = 0, iy = 0;
    for (int a = 1; a <= std::min<int>(t->dimension, 3); ++a) {
      if (t->keys[a - 1] == table_key_x) ix = a;
      if (t->keys[a - 1] == table_key_y) iy = a;
    }
    if (ix == 0 && iy == 0) {
      ix = 1;
      iy = t->dimension >= 2 ? 2 : 0;
    }
    if (ix > 0) {
      const DVector& ax = t->axes[ix];
      for (int32_t i = 1; i <= ax.size(); ++i)
        if (ax[i] > box.x0 && ax[i] < box.x1 && xc.find(ax[i]) == 0) xc.insert_sorted(ax[i]);
    }
    if (iy > 0) {
      const DVector& ay = t->axes[iy];
      for (int32_t i = 1; i <= ay.size(); ++i)
        if (ay[i] > box.y0 && ay[i] < box.y1 && yc.find(ay[i]) == 0) yc.insert_sorted(ay[i]);
    }
  }
  // The grid mesh of a surface follows only edges that lie on grid lines:
  // every joint's x and y become lines, and an edge that is not straight
  // along x or y cannot be met.
  std::vector<double> xkeep, ykeep;
  for (int32_t s = 1; s <= S; ++s) {
    const Domain& d = *sheetdomains[s];
    for (int32_t e = 1; e <= d.edges.count; ++e) {
      const class Edge& edge = *d.edges[e];
      if (!edge.live_edge()) continue;
      if (edge.joint1 < 1 || edge.joint1 > d.joints.count || edge.joint2 < 1 ||
          edge.joint2 > d.joints.count)
        continue;
      const double* a = d.joints[edge.joint1]->pos;
      const double* b = d.joints[edge.joint2]->pos;
      const bool along_y = std::fabs(a[0] - b[0]) <= limits.fuzz;
      const bool along_x = std::fabs(a[1] - b[1]) <= limits.fuzz;
      if (edge.shape != edge_line || !(along_x || along_y))
        Parse_Error(edge.location,
                    "REGULAR_MESH cannot mesh this boundary: it must be a straight line along x or y.",
                    nullptr, nullptr);
      for (const double* p : {a, b}) {
        if (p[0] > box.x0 && p[0] < box.x1) {
          if (xc.find(p[0]) == 0) xc.insert_sorted(p[0]);
          xkeep.push_back(p[0]);
        }
        if (p[1] > box.y0 && p[1] < box.y1) {
          if (yc.find(p[1]) == 0) yc.insert_sorted(p[1]);
          ykeep.push_back(p[1]);
        }
      }
    }
  }
  subdivide_and_thin(xc, dx, xkeep);
  subdivide_and_thin(yc, dy, ykeep);
  const int32_t nx = xc.size(), ny = yc.size();

  // Heights of every surface at every grid point, [s][k][l] for y line k
  // and x line l; then no surface below the one beneath it by less than
  // the merge tolerance.
  std::vector<std::vector<std::vector<double>>> h(
      static_cast<size_t>(S) + 1,
      std::vector<std::vector<double>>(static_cast<size_t>(ny) + 1,
                                       std::vector<double>(static_cast<size_t>(nx) + 1, 0)));
  for (int32_t s = 1; s <= S; ++s) {
    const Domain& d = *sheetdomains[s];
    for (int32_t k = 1; k <= ny; ++k)
      for (int32_t l = 1; l <= nx; ++l) {
        const double x = xc[l], y = yc[k];
        const int32_t r = d.find_region(DPoint2{x, y}, 0.01 * gap(xc, l), 0.01 * gap(yc, k));
        bool ok = true;
        const Tree* f = d.sheetreg && r >= 1 && r <= d.sheetreg->size() ? (*d.sheetreg)[r] : nullptr;
        double z = 0;
        if (f)
          z = 0.0 - DomainEvaluation::value_at(ev, f, DPoint3{x, y, 0}, ok);
        else if (d.surface_function)
          z = DomainEvaluation::value_at(ev, d.surface_function, DPoint3{x, y, 0}, ok);
        h[s][k][l] = z;
        // One table holds one height per point: a surface whose regions
        // meet at different heights (a layer merged beside one that is
        // not) cannot be laid on it.
        if (!f) continue;
        const double ex = 0.01 * gap(xc, l), ey = 0.01 * gap(yc, k);
        for (const DPoint2 probe : {DPoint2{x + ex, y}, DPoint2{x - ex, y}, DPoint2{x, y + ey},
                                    DPoint2{x, y - ey}, DPoint2{x + ex, y + ey},
                                    DPoint2{x - ex, y + ey}, DPoint2{x + ex, y - ey},
                                    DPoint2{x - ex, y - ey}}) {
          const int32_t q = d.find_region(probe);
          const Tree* g = q >= 1 && q <= d.sheetreg->size() ? (*d.sheetreg)[q] : nullptr;
          if (q == r || !g) continue;
          const double zq = 0.0 - DomainEvaluation::value_at(ev, g, DPoint3{x, y, 0}, ok);
          if (std::fabs(zq - z) <= limits.gridlock) continue;
          char text[300];
          std::snprintf(text, sizeof text,
                        "Surface %d has two heights at (%g, %g), %g and %g\n"
                        "REGULAR_MESH cannot lay it on one grid",
                        s, x, y, z + 0.0, zq + 0.0);
          Parse_Error(d.location, text, nullptr, nullptr);
        }
      }
  }
  const double G = limits.gridlock;
  for (int32_t s = 2; s <= S; ++s)
    for (int32_t k = 1; k <= ny; ++k)
      for (int32_t l = 1; l <= nx; ++l)
        if (h[s][k][l] < h[s - 1][k][l] + G) h[s][k][l] = h[s - 1][k][l];

  TableList& tables = pd.formulas->parameters->tables;
  Modifier analyser(owner ? *owner : nullptr, 0, 0);
  for (int32_t s = 1; s <= S; ++s) {
    Domain& d = *sheetdomains[s];
    d.regular_mesh = 1;
    d.f2.Resize(ny, ny);
    for (int32_t k = 1; k <= ny; ++k) {
      d.f2[k].resize(nx, nx);
      for (int32_t l = 1; l <= nx; ++l) d.f2[k][l] = h[s][k][l];
    }
    destroy_owned_part(d.tab_linear);
    d.tab_linear = new DLinearTable;
    DLinearTable& lin = *d.tab_linear;
    lin.dimension = 2;
    lin.x_axis.copy_from_array(&xc[1], nx);
    lin.y_axis.copy_from_array(&yc[1], ny);
    lin.resize_values(nx, ny, 1);
    for (int32_t k = 1; k <= ny; ++k)
      for (int32_t l = 1; l <= nx; ++l) lin.values2[k][l] = h[s][k][l];

    char name[300];
    std::snprintf(name, sizeof name, "%s_sheet%d.tbl", pd.problem_name.c_str(), s);
    // A later grid stage tabulates again: the surface's record is reused.
    const int32_t known = tables.find_table(name);
    Table& t = known > 0 ? *tables.table(known) : *tables.add_table(name);
    t.dimension = 2;
    t.modifier = table_plain;
    t.keys[0] = table_key_x;
    t.keys[1] = table_key_y;
    t.axes[1].copy_from_array(&xc[1], nx);
    t.axes[2].copy_from_array(&yc[1], ny);
    t.data2.Resize(ny, ny);
    for (int32_t k = 1; k <= ny; ++k) t.data2[k].copy_from_array(&d.f2[k][1], nx);
    delete t.linear;
    t.linear = new DLinearTable;
    t.linear->assign(lin);
    d.surface_table = &t;
    if (!d.sheetreg) continue;
    for (int32_t r = 1; r <= d.sheetreg->size(); ++r) {
      Tree* value = new Tree(TreeOp::subop);
      value->set_leaf(1, Tree::CoordTag(3));
      value->set_leaf(2, new Tree(TreeOp::tableval, t.number));
      analyser.classify_value(value, 0);
      Free_Tree((*d.sheetreg)[r]);
      (*d.sheetreg)[r] = value;
    }
  }
}
