// The text exports of plot data over plot meshes: the grid writer of 2-D
// plots (a TABLE-form file, or one FORMAT line per grid point) and the path
// writer of elevation plots.
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/finder.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"
#include "solvers/locator.h"

namespace {

// Numbers five to a line, a line end after the last.
void print_five(FILE* file, const DVector& v) {
  // An empty vector writes nothing at all, not even a line end. Seven values give a line of five
  // and a line of two, and ten give two full lines, because the two tests for a line end share one
  // branch.
  const int32_t n = v.size();
  for (int32_t i = 1; i <= n; ++i) {
    fprint_double(file, 12, 15, v[i]);
    if (i % 5 == 0 || i == n) std::fputc('\n', file);
  }
}

// A grid or path export needs two points to span its extent: one point
// would divide the extent by zero.
void require_two_points(const Plot& plot, int32_t n, const char* axis) {
  // Grid and path spacings divide by n - 1, so n = 1 would give a zero divisor. The message takes
  // its plural from n, which also covers a count of 0.
  if (n >= 2) return;
  char text[160];
  std::snprintf(text, sizeof text, "Export of %d point%s along %s: at least two are needed",
                static_cast<int>(n), n == 1 ? "" : "s", axis);
  Parse_Error(plot.location, text, nullptr, nullptr);
}

FILE* debug_file() { return current_thread_context(-1)->debug_file; }

}  // namespace

void Plot::print_2dplot(const DRect2& box, const DVector2& data, int count, Evaluator& evaluator) {
  // The empty vector list with flag 0 makes the writer take its numbers from data.
  print_2dplotx(box, data, count, DPoint2Vector(), 0, evaluator);
}

void Plot::print_2dplotx(const DRect2& box, const DVector2& data, int count, const DPoint2Vector& vectors,
                         int vectorflag, Evaluator& /*evaluator*/) {
  KX_TRACE("Plot::print_2dplotx");
  PDEData* pde = problem ? *problem : nullptr;
  if (!pde || !plotbase || !plotbase->pmesh) UNCLE("Plot::print_2dplotx: the plot has no plot mesh");
  PlotBase& d = *plotbase;
  PlotMesh& m = *d.pmesh;
  const bool timing = ms_timing();
  const uint32_t start = timing ? GlobalData::elapsed_ms(0) : 0;
  int32_t nx = 0, ny = 0;
  // A matrix grid fixes the counts by its two index lists. Otherwise the plot's own counts come
  // before those of the plot base, and a y count that is zero in both places takes the x count:
  // pointsx = 50 with nothing set for y gives a 50 by 50 grid.
  if (d.matrixgrid) {
    nx = d.gridindex1.size();
    ny = d.gridindex2.size();
  } else {
    nx = pointsx != 0 ? pointsx : d.npointx;
    ny = pointsy != 0 ? pointsy : (d.npointy != 0 ? d.npointy : nx);
  }
  const int columns = count > vectorflag ? count : vectorflag;
  if (expressions.size() > 1 && !hasformat)
    Parse_Error_at_tree(expressions[expressions.size()], "Too Many Table Functions", nullptr, nullptr);
  // Checked before the file is opened, so a refused export leaves no file.
  require_two_points(*this, nx, "x");
  require_two_points(*this, ny, "y");
  // The table form below writes one value per grid point, so two columns without a format switch
  // to the point form. The setting is stored in the plot, so a later export of the same plot takes
  // the point form too.
  if (columns > 1 && !hasformat) {
    format.assign_cstr("#x #y   #1 #2");
    hasformat = 1;
  }
  FILE* file = get_print_file(framecount);
  if (!file) return;
  const int row = report_filename();
  print_header(file, columns);
  // Both ends of the box are grid points, so there is one interval fewer than points. A box from 0
  // to 4 with nx = 5 gives dx = 1 and points at 0, 1, 2, 3 and 4.
  const double dx = (box.x1 - box.x0) / (nx - 1);
  const double dy = (box.y1 - box.y0) / (ny - 1);
  if (!hasformat) {
    d.fix_labels(pde->dimensions, pde->coordinate_names);
    DVector axis;
    axis.resize(nx, nx);
    for (int32_t i = 1; i <= nx; ++i) axis[i] = box.x0 + (i - 1) * dx;
    std::fprintf(file, "\n %s %d\n", quoted_name(d.axlabel.c_str()), static_cast<int>(nx));
    print_five(file, axis);
    axis.resize(ny, ny);
    for (int32_t j = 1; j <= ny; ++j) axis[j] = box.y0 + (j - 1) * dy;
    std::fprintf(file, "\n %s %d\n", quoted_name(d.aylabel.c_str()), static_cast<int>(ny));
    print_five(file, axis);
    std::fputs("\n DATA \n", file);
  }
  // The finder is built at the first export that needs it and used again afterwards; the point
  // searches below depend on it.
  if (m.finder && !m.finder->is_built()) m.finder->build_finder(&m, "Print_2DPlot");
  Locator loc;
  DVector values;
  const int nvalues = vectorflag ? 2 : (count >= 2 ? 2 : 1);
  values.resize(nvalues, nvalues);
  // Rows run over y and x varies fastest within a row, so a table's data follow the order of its x
  // axis.
  for (int32_t j = 1; j <= ny; ++j) {
    const double y = box.y0 + (j - 1) * dy;
    int32_t written = 0;
    for (int32_t i = 1; i <= nx; ++i) {
      const double x = box.x0 + (i - 1) * dx;
      const DPoint3 p{x, y, 0};
      const int32_t found = m.finder ? m.finder->find_cell(&loc, p, 1, 0, 0, 0.1) : 0;
      // The sign of the result carries meaning: zero means no cell and the point is skipped, while
      // a negative number names a cell that does not contain the point. In that case place_point
      // sets the locator before the values are formed, and the point is marked exterior only when
      // dropout is set.
      if (found == 0) continue;
      const int32_t c = found > 0 ? found : -found;
      const bool exterior = found < 0 && dropout;
      if (found < 0) m.place_point(c, p, &loc);
      for (int k = 1; k <= nvalues; ++k) {
        double v = 0;
        for (int n = 1; n <= 3; ++n) {
          const int32_t node = m.nodix(c, n);
          double nodal = 0;
          if (vectorflag) {
            // Component 1 is x and component 2 is y. A node past the end of the vectors or data
            // contributes zero instead of being read.
            if (node <= vectors.size()) nodal = k == 1 ? vectors[node].x : vectors[node].y;
          } else if (k <= data.size() && node <= data[k].size()) {
            nodal = data[k][node];
          }
          // The locator's three weights blend the corner values linearly. Weights 0.5, 0.25 and
          // 0.25 on corner values 4, 8 and 0 give 2 + 2 + 0 = 4.
          v += loc.L[n - 1] * nodal;
        }
        values[k] = v;
      }
      if (hasformat) {
        DPoint3 at = p;
        if (d.oncutplane) {
          d.unproject(at, p);
        } else if (d.onsurface > 0) {
          // Flattening a surface sets z to zero in pos and keeps the true point in refpos, so the
          // height has to be interpolated from refpos.
          at.z = 0;
          for (int n = 1; n <= 3; ++n) at.z += loc.L[n - 1] * m.refpos[m.nodix(c, n)].z;
        }
        print_point(file, p, at, values, format, formatloc, 0, pde->time, exterior);
      } else {
        fprint_double(file, 12, 15, values[1]);
        ++written;
        if (written % 5 == 0) std::fputc('\n', file);
      }
    }
    if (!hasformat && written % 5 != 0) std::fputc('\n', file);
    if (!hasformat) std::fputc('\n', file);
    pde->check_interrupt();
  }
  std::fclose(file);
  if (timing && debug_file())
    std::fprintf(debug_file(), "Timing: Print_2DPlot ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(0) - start));
  clear_report(row);
}

void Plot::print_lineout(const DVector2& values, const DVector& plot_integrals) {
  KX_TRACE("Plot::print_lineout");
  PDEData* pde = problem ? *problem : nullptr;
  if (!pde || !plotbase || !plotbase->pmesh) UNCLE("Plot::print_lineout: the plot has no plot mesh");
  PlotBase& d = *plotbase;
  PlotMesh& m = *d.pmesh;
  const int32_t nodes = m.nnodes;
  // As in the grid writer, the count is checked before the file is opened. A count of zero means
  // no resampling, and the path is written at its nodes.
  if (pointsx != 0) require_two_points(*this, pointsx, "the path");
  if (nodes < 1) return;
  FILE* file = get_print_file(framecount);
  if (!file) return;
  const int row = report_filename();
  print_header(file, 0);
  // A path of one node has no length to resample.
  const bool resample = pointsx != 0 && nodes >= 2;
  const int32_t n = resample ? pointsx : nodes;
  // Per position: the node interval j and the fraction t along it.
  LVector interval;
  DVector fraction, distance;
  DPoint3Vector where;
  interval.resize(n, n);
  fraction.resize(n, n);
  distance.resize(n, n);
  where.resize(n, n);
  if (resample) {
    // Here pos.x is the coordinate along the path and refpos the place in space. The search below
    // moves j only forward, so it relies on pos.x not decreasing from node to node.
    const double first = m.pos[1].x;
    const double step = (m.pos[nodes].x - first) / (n - 1);
    int32_t j = 1;
    for (int32_t i = 1; i <= n; ++i) {
      const double u = first + (i - 1) * step;
      while (j < nodes - 1 && m.pos[j + 1].x < u) ++j;
      // With nodes at 0, 1 and 4 and five points, the step is 1. The third point, u = 2, moves j
      // to 2, where the span is 3 and t = 1/3. The bound on j keeps node j + 1 inside the path,
      // and two coincident nodes give t = 0 instead of a division by zero.
      const double span = m.pos[j + 1].x - m.pos[j].x;
      const double t = span != 0 ? (u - m.pos[j].x) / span : 0;
      interval[i] = j;
      fraction[i] = t;
      const DPoint3& a = m.refpos[j];
      const DPoint3& b = m.refpos[j + 1];
      where[i] = DPoint3{(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z};
      distance[i] = (1 - t) * d.plot_spot(j, false) + t * d.plot_spot(j + 1, false);
    }
  } else {
    for (int32_t i = 1; i <= n; ++i) {
      interval[i] = i;
      fraction[i] = 0;
      where[i] = m.refpos[i];
      distance[i] = d.plot_spot(i, false);
    }
  }
  // Positions, distances and values share the same interval and fraction, so the columns of a row
  // belong to one point. Without resampling t is 0 and the early return gives the node's value,
  // which keeps the last node from looking for a successor. Entries beyond a short vector count as
  // zero.
  auto value_at = [&](int32_t k, int32_t i) {
    const DVector& v = values[k];
    const int32_t j = interval[i];
    const double t = fraction[i];
    const double a = j <= v.size() ? v[j] : 0;
    if (t == 0) return a;
    const double b = j + 1 <= v.size() ? v[j + 1] : 0;
    return (1 - t) * a + t * b;
  };
  const int32_t functions = values.size();
  if (!hasformat) {
    d.fix_labels(pde->dimensions, pde->coordinate_names);
    std::fprintf(file, "\n %s  %d\n", quoted_name(d.axlabel.c_str()), static_cast<int>(n));
    print_five(file, distance);
    DVector column;
    column.resize(n, n);
    // In table form each function gets its own block over the distances written once above. In the
    // point form below, all functions share one line per position.
    for (int32_t k = 1; k <= functions; ++k) {
      const char* name = k <= exprnames.length() ? exprnames[k].c_str() : "";
      std::fprintf(file, "\n DATA { %s }\n", name);
      if (dointegrate)
        std::fprintf(file, "{ Integral=%14.10e }\n", k <= plot_integrals.size() ? plot_integrals[k] : 0.0);
      for (int32_t i = 1; i <= n; ++i) column[i] = value_at(k, i);
      print_five(file, column);
    }
  } else {
    DVector row_values;
    row_values.resize(functions, functions);
    for (int32_t i = 1; i <= n; ++i) {
      for (int32_t k = 1; k <= functions; ++k) row_values[k] = value_at(k, i);
      print_point(file, where[i], where[i], row_values, format, formatloc, distance[i], pde->time, false);
      if ((i & 4095) == 0) pde->check_interrupt();
    }
  }
  std::fclose(file);
  clear_report(row);
}
