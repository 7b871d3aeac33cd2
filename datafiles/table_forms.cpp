// The evaluation forms of a table: plain linear, smoothed, blocked and
// cubic spline; and the per-stage rebuild of the staged tables.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "datafiles/table.h"
#include "datafiles/table_argument.h"
#include "expr/tree.h"
#include "numerics/linear_table.h"
#include "numerics/spline_table.h"

namespace {

// Each update steps past the newly solved value by 0.8 of the change: old 1 and fresh 2 give 1.8 *
// 2 - 0.8 * 1 = 2.8.
constexpr double kRelaxation = 1.8;
// Relative measure: the root of a sweep's summed squared changes over the summed squares of the
// table data.
constexpr double kSmoothTolerance = 1e-6;
constexpr int kMaxSweeps = 1000;

// Nulls both pointers after the delete, so a later call or a new fit starts from an empty state.
void free_spline_forms(Table& t) {
  delete t.spline1;
  delete t.spline2;
  t.spline1 = t.spline2 = nullptr;
}

}  // namespace

// Takes over both argument trees: plain and spline free them, smooth keeps both, and block keeps
// the first and frees the second. Afterwards the table holds either spline fits or a linear form,
// not both, and the spline flag tells which.
void Table::apply_modifier(uint32_t new_modifier, Tree* first, Tree* second, Evaluator* evaluator) {
  KX_TRACE("Table::apply_modifier");
  modifier = new_modifier;
  if (new_modifier == table_spline) {
    Free_Tree(first);
    Free_Tree(second);
    spline = 1;
    delete linear;
    linear = nullptr;
    setup_spline();
    return;
  }
  if (new_modifier != table_plain && new_modifier != table_smooth && new_modifier != table_block) {
    if (first) Parse_Error_at_tree(first, "Illegal table modifier", nullptr, nullptr);
    Parse_Error(location, "Illegal table modifier", nullptr, nullptr);
  }
  spline = 0;
  free_spline_forms(*this);
  if (!linear) linear = new DLinearTable;
  linear->dimension = dimension;
  switch (new_modifier) {
    case table_plain:
      Free_Tree(first);
      Free_Tree(second);
      setup_linear();
      break;
    case table_smooth:
      // The tree passed in may be the one already held; freeing it would leave the member assigned
      // below dangling.
      if (smooth1 != first) Free_Tree(smooth1);
      if (smooth2 != second) Free_Tree(smooth2);
      smooth1 = first;
      smooth2 = second;
      smooth(evaluator);
      break;
    default:
      Free_Tree(second);
      if (block != first) Free_Tree(block);
      block = first;
      block_table(evaluator);
      break;
  }
}

// Loads the linear form with the table's own axes and data. For a smoothed table this is also the
// starting guess of the sweeps.
void Table::setup_linear() {
  if (!linear) linear = new DLinearTable;
  DLinearTable& t = *linear;
  t.dimension = dimension;
  if (dimension >= 1) t.x_axis.assign(axes[1]);
  if (dimension >= 2) t.y_axis.assign(axes[2]);
  if (dimension >= 3) t.z_axis.assign(axes[3]);
  switch (dimension) {
    case 1:
      t.values1.assign(data1);
      break;
    case 2:
      t.values2.assign(data2);
      break;
    case 3:
      t.values3.assign(data3);
      break;
    default:
      break;
  }
}

void Table::smooth(Evaluator* evaluator) {
  KX_TRACE("Table::smooth");
  if (spline) Parse_Error(location, "Spline Table smoothing is not implemented.", nullptr, nullptr);
  if (dimension == 3) Parse_Error(location, "3D Table smoothing is not implemented.", nullptr, nullptr);
  const double s1 = table_argument_value(smooth1, evaluator);
  // The second argument counts only for a 2D table; a 1D table smooths with the first alone.
  const double s2 = dimension == 2 && smooth2 ? table_argument_value(smooth2, evaluator) : 0.0;
  smooth_values(s1, s2);
}

// One in-place relaxation sweep for v - w * v'' = f on uneven spacing, where f is the unsmoothed
// data. Both end points stay fixed, so fewer than three points change nothing. With unit spacing,
// w = 1, f = 3, v = 3 and both neighbours 0, fresh is 6 / 6 = 1 and relaxed is 1.8 - 2.4 = -0.6.
// Returns the sum of squared changes.
double Table::smooth_sweep1d(DVector& v, const DVector& f, const DVector& x, double w) {
  const int32_t n = v.size();
  double changes = 0.0;
  for (int32_t i = 2; i <= n - 1; ++i) {
    const double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i], H = x[i + 1] - x[i - 1];
    // A site beside a zero-width cell (a jump) keeps its value, as the ends
    // do: smoothing across the jump would join its two sides.
    if (h1 == 0 || h2 == 0) continue;
    const double fresh = (2 * w * (h1 * v[i + 1] + h2 * v[i - 1]) + f[i] * h1 * h2 * H) / (2 * w * H + h1 * h2 * H);
    const double relaxed = kRelaxation * fresh - (kRelaxation - 1) * v[i];
    changes += (relaxed - v[i]) * (relaxed - v[i]);
    v[i] = relaxed;
  }
  return changes;
}

// The 2D counterpart, with weight a along axis 1 and b along axis 2. The edge rows and columns are
// smoothed only along themselves and the four corners keep their values.
double Table::smooth_sweep2d(double a, double b) {
  DVector2& v = linear->values2;
  const DVector& x = axes[1];
  const DVector& y = axes[2];
  const int32_t nx = x.size(), ny = y.size();
  double changes = 0.0;
  auto relax = [&](double& slot, double fresh) {
    const double relaxed = kRelaxation * fresh - (kRelaxation - 1) * slot;
    changes += (relaxed - slot) * (relaxed - slot);
    slot = relaxed;
  };
  // A point smoothed along axis 2 only (the first and last column).
  auto along_y = [&](int32_t j, int32_t i) {
    const double h1 = y[j] - y[j - 1], h2 = y[j + 1] - y[j], H = y[j + 1] - y[j - 1];
    if (h1 == 0 || h2 == 0) return;
    relax(v[j][i], (2 * b * (h1 * v[j + 1][i] + h2 * v[j - 1][i]) + data2[j][i] * h1 * h2 * H) /
                       (2 * b * H + h1 * h2 * H));
  };
  changes += smooth_sweep1d(v[1], data2[1], x, a);
  for (int32_t j = 2; j <= ny - 1; ++j) {
    along_y(j, 1);
    const double k1 = y[j] - y[j - 1], k2 = y[j + 1] - y[j], K = y[j + 1] - y[j - 1];
    const double m = k1 * K * k2;
    for (int32_t i = 2; i <= nx - 1; ++i) {
      const double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i], H = x[i + 1] - x[i - 1];
      // A zero-width cell on either axis freezes the point in both directions.
      if (k1 == 0 || k2 == 0 || h1 == 0 || h2 == 0) continue;
      // The equation is multiplied through by all the spacings, so dividing by C gives back v - a
      // * vxx - b * vyy = f.
      const double B = h1 * H * h2 * b, C = m * h1 * H * h2;
      const double fresh =
          (2 * (a * m * (h1 * v[j][i + 1] + h2 * v[j][i - 1]) + B * (k1 * v[j + 1][i] + k2 * v[j - 1][i])) +
           data2[j][i] * C) /
          (2 * (a * m * H + B * K) + C);
      relax(v[j][i], fresh);
    }
    along_y(j, nx);
  }
  // With a single row, v[1] is also the last row and has been swept already.
  if (ny >= 2) changes += smooth_sweep1d(v[ny], data2[ny], x, a);
  return changes;
}

void Table::smooth_values(double s1, double s2) {
  if (spline) Parse_Error(location, "Spline Table smoothing is not implemented.", nullptr, nullptr);
  if (dimension == 3) Parse_Error(location, "3D Table smoothing is not implemented.", nullptr, nullptr);
  // Starting again from the data keeps a second call, such as one from restage, from smoothing
  // values that are already smoothed.
  setup_linear();
  double scale = 0.0;
  if (dimension == 1) {
    if (s1 == 0) return;
    for (int32_t i = 1; i <= data1.size(); ++i) scale += data1[i] * data1[i];
  } else if (dimension == 2) {
    if (s1 == 0 && s2 == 0) return;
    for (int32_t j = 1; j <= data2.size(); ++j)
      for (int32_t i = 1; i <= data2[j].size(); ++i) scale += data2[j][i] * data2[j][i];
  } else {
    return;
  }
  // All data zero: the smoothed table is zero too.
  if (scale == 0) return;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    // The arguments act as lengths and enter the equation squared, so their sign has no effect.
    const double changes = dimension == 1 ? smooth_sweep1d(linear->values1, data1, axes[1], s1 * s1)
                                          : smooth_sweep2d(s1 * s1, s2 * s2);
    // The negated test also ends the loop when the ratio is NaN, which a plain "less than" would
    // let run to kMaxSweeps. Reaching that limit raises nothing and keeps the last values.
    if (!(std::sqrt(changes / scale) >= kSmoothTolerance)) break;
  }
}

void Table::block_table(Evaluator* evaluator) {
  KX_TRACE("Table::block_table");
  if (dimension != 1) Parse_Error(location, "Only 1D Tables can be BLOCKed", nullptr, nullptr);
  block_values(table_argument_value(block, evaluator));
}

// Makes a staircase with ramps: f[i] holds from x[i] until a ramp at the next site. With x = 0, 1,
// 3, f = 5, 7, 9 and p = 0.5 the points are (0, 5), (0.75, 5), (1.25, 7), (2.5, 7), (3.5, 9). With
// p = 0 each ramp is a vertical jump.
void Table::block_values(double p) {
  if (dimension != 1) Parse_Error(location, "Only 1D Tables can be BLOCKed", nullptr, nullptr);
  if (!linear) linear = new DLinearTable;
  linear->dimension = 1;
  const DVector& x = axes[1];
  const DVector& f = data1;
  const int32_t n = x.size();
  DVector& bx = linear->x_axis;
  DVector& bf = linear->values1;
  bx.resize(0, 2 * n);
  bf.resize(0, 2 * n);
  if (n < 1) return;
  const double g0 = p / 2;
  bx.push(x[1]);
  bf.push(f[1]);
  for (int32_t i = 2; i <= n - 1; ++i) {
    // Using the narrower neighbouring cell keeps adjacent ramps from overlapping for p between 0
    // and 1.
    const double g = g0 * std::min(x[i] - x[i - 1], x[i + 1] - x[i]);
    bx.push(x[i] - g);
    bf.push(f[i - 1]);
    bx.push(x[i] + g);
    bf.push(f[i]);
  }
  if (n >= 2) {
    // The last site has a cell on its left only, and its ramp ends beyond x[n].
    const double g = g0 * (x[n] - x[n - 1]);
    bx.push(x[n] - g);
    bf.push(f[n - 1]);
    bx.push(x[n] + g);
    bf.push(f[n]);
  }
}

// Fits the raw data afresh, dropping earlier fits first.
void Table::setup_spline() {
  KX_TRACE("Table::setup_spline");
  free_spline_forms(*this);
  switch (dimension) {
    case 1:
      spline1 = new SplineTable;
      SplineTable::fit_values(*spline1, axes[1], data1, 3, false);
      break;
    case 2: {
      // The spline takes its data by x site first.
      const int32_t nx = axes[1].size(), ny = axes[2].size();
      DVector2 by_x;
      by_x.Create(nx, nx);
      for (int32_t i = 1; i <= nx; ++i) {
        by_x[i].resize(ny, ny);
        for (int32_t j = 1; j <= ny; ++j) by_x[i][j] = data2[j][i];
      }
      spline2 = new SplineTable;
      SplineTable::build(*spline2, axes[1], axes[2], by_x, 3, false);
      break;
    }
    case 3:
      Parse_Error_noloc("3D Spline Tables are not supported", nullptr, nullptr);
    default:
      break;
  }
}

// Recomputes the staged tables whose modifier has an argument, since its value may differ in the
// new stage. Plain and spline forms depend on no argument and are left as they are.
void TableList::restage(Evaluator* evaluator) {
  KX_TRACE("TableList::restage");
  for (int32_t n = 1; n <= count; ++n) {
    Table* t = items[n];
    if (!t->staged) continue;
    if (t->modifier == table_smooth)
      t->smooth(evaluator);
    else if (t->modifier == table_block)
      t->block_table(evaluator);
  }
}
