// The TABLE export (kind 15): the items on a regular grid over the plot
// domain, as a table data file that TABLE definitions read back, or with a
// FORMAT one line per grid point.
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "datafiles/export_support.h"
#include "equations/evaluator.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_base.h"

namespace es = export_support;

namespace {

// Values 12 significant digits wide 15, five to a line; the last value
// ends its line.
class FiveWriter {
 public:
  explicit FiveWriter(FILE* f) : f_(f) {}
  void put(double v) {
    fprint_double(f_, 12, 15, v);
    // The break comes after each fifth value, so seven values give a line of five and an
    // unfinished line of two.
    if (++n_ % 5 == 0) std::fputc('\n', f_);
  }
  // Ends a partly filled line only. After 10 values put has already broken the line, so nothing is
  // added and no blank line appears. The count restarts for the next run.
  void end() {
    if (n_ % 5 != 0) std::fputc('\n', f_);
    n_ = 0;
  }

 private:
  FILE* f_;
  int n_ = 0;
};

void write_axis(FILE* f, const char* name, const es::Grid& g, int axis) {
  std::fprintf(f, "\n %s %d\n", Plot::quoted_name(name), static_cast<int>(g.count[axis]));
  FiveWriter w(f);
  for (int32_t i = 1; i <= g.count[axis]; ++i) w.put(g.at(axis, i));
  w.end();
}

}  // namespace

void DataExport::table_export(Evaluator* evaluator) {
  KX_TRACE("DataExport::table_export");
  PDEData& pde = es::problem_of(*this);
  CompMesh& mesh = es::mesh_of(pde, "TABLE");
  const Domain& domain = es::domain_of(pde, "TABLE");
  const es::Grid g = es::lay_grid(*this, pde, domain, evaluator, "TABLE");
  es::PointEvaluator points(*this, mesh, evaluator);

  // The file is written beside its target and renamed when complete.
  print_file_name(".tbl", merge != 0, 2, framecount);
  char message[1200];
  std::snprintf(message, sizeof message, "Can't open Export FILE %s\n", exportname.c_str());
  es::OutputFile out;
  FILE* f = es::open_output(*this, out, framecount > 1 && merge, message);
  if (!f) return;
  // Both exits below hand this row back to clear_report, and a new early return has to do the
  // same.
  const int status_row = report_filename();
  print_header(f, 0);
  if (g.dimension == 3 && es::surface_domain(*this)) {
    window_services().askok(pde.job_item(), "Warning", "TABLE on Surface not yet implemented.", 1);
    if (!out.commit()) es::report_failed(pde, exportname.c_str(), out.reason());
    clear_report(status_row);
    return;
  }
  const int32_t items = exprnames.length();
  DVector uplot{"uplot"};
  uplot.resize(items, items);
  // All three loops run whatever the dimension, so an unused axis must have a count of 1. A count
  // of 0 would write no points at all.
  const int32_t nx = g.count[0], ny = g.count[1], nz = g.count[2];
  if (!hasformat) {
    if (plotbase) plotbase->fix_labels(pde.dimensions, pde.coordinate_names);
    // Axes count from 0 here but coordinate names from 1. A missing name becomes an empty string.
    auto axis_name = [&](int a) {
      const BString* name = pde.coordinate_name(a + 1);
      return name ? name->c_str() : "";
    };
    write_axis(f, axis_name(0), g, 0);
    if (g.dimension > 1) write_axis(f, axis_name(1), g, 1);
    if (g.dimension > 2) write_axis(f, axis_name(2), g, 2);
    for (int32_t i = 1; i <= items; ++i) {
      std::fprintf(f, "\n DATA { %s }\n", exprnames[i].c_str());
      for (int32_t k = 1; k <= nz; ++k)
        for (int32_t j = 1; j <= ny; ++j) {
          // A fresh writer for each row keeps rows from sharing a line. With nx = 7 a row is five
          // values, two values, then a blank line.
          FiveWriter w(f);
          for (int32_t n = 1; n <= nx; ++n) {
            const DPoint3 p{g.at(0, n), g.at(1, j), g.at(2, k)};
            // Locate has to come before value, which is given only the item and the region, not
            // the point. A point in no cell still writes 0.0, so each item keeps nx * ny * nz
            // values, in step with the axis lists above.
            const int32_t c = points.locate(p, 0.01);
            w.put(c > 0 ? es::clamp_value(points.value(i, mesh.cellreg[c])) : 0.0);
          }
          w.end();
          std::fputc('\n', f);
          pde.check_interrupt();
        }
    }
  } else {
    for (int32_t k = 1; k <= nz; ++k)
      for (int32_t j = 1; j <= ny; ++j) {
        for (int32_t n = 1; n <= nx; ++n) {
          const DPoint3 p{g.at(0, n), g.at(1, j), g.at(2, k)};
          const int32_t c = points.locate(p, 0.1);
          // One locate serves all the items of the point.
          for (int32_t i = 1; i <= items; ++i)
            uplot[i] = c > 0 ? es::clamp_value(points.value(i, mesh.cellreg[c])) : 0.0;
          // The last argument is true only for a point in no cell while dropout is set; without
          // dropout such a point is passed on with zeros.
          print_point(f, p, p, uplot, format, formatloc, 0, pde.time, dropout && c <= 0);
        }
        pde.check_interrupt();
      }
  }
  if (!out.commit()) es::report_failed(pde, exportname.c_str(), out.reason());
  clear_report(status_row);
}
