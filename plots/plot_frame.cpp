// The shared steps of every plot kind's drawing that need no plot mesh:
// range widening, the fixed message pages and the picture exports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/palette.h"
#include "plots/plot.h"

namespace {

// The page of a fixed message in the middle of the unit square.
void message_page(FDrawing& page, const char* text) {
  page.set_world_xy(false, 0, 0, 1, 1);
  page.set_text_align(0.5, 0.5);
  page.set_font_size(20, 0);
  page.set_text_color(program_palette().pen(Palette::kRed), 1);
  page.text_xy(text, 0.5, 0.5);
  page.swap_redraw();
}

// DEBUG DRAWING = 2 for the rest of the run: the last unrestricted entry
// of that name is the one read.
void set_drawing_debug(PDEData& pde) {
  for (int32_t i = pde.debug_names.length(); i >= 1; --i) {
    if (pde.debug_names[i].compare_nocase_cstr("DRAWING") != 0) continue;
    if (i <= pde.debug_restrictions.len && pde.debug_restrictions[i] != 0) continue;
    if (i <= pde.debug_values.len) {
      pde.debug_values[i] = 2;
      return;
    }
  }
  BString name;
  name.assign_cstr("DRAWING");
  const int32_t n = pde.debug_names.length() + 1;
  pde.debug_names.push(name);
  while (pde.debug_restrictions.len < n) pde.debug_restrictions.push(0);
  while (pde.debug_values.len < n) pde.debug_values.push(0);
  pde.debug_restrictions[n] = 0;
  pde.debug_values[n] = 2;
  pde.debug_count = n;
}

// The run log of the plot's job; without one (no job), the program log.
void log_plot_line(const Plot& plot, const char* line) {
  PDEData* pde = plot.problem ? *plot.problem : nullptr;
  if (pde && pde->job)
    pde->log_line(line);
  else
    write_log("%s", line);
}

// A message page in place of the plot is told in the run log, once per
// plot and message, so that a batch run does not pass it over in silence
// (its pictures are not written).
void note_message_page(Plot& plot, uint8_t bit, const char* text) {
  if (plot.bitmapnoted & bit) return;
  plot.bitmapnoted |= bit;
  const bool pictures = plot.epssize || plot.svgsize || plot.pngsize || plot.jpgsize;
  char line[600];
  std::snprintf(line, sizeof line, "WARNING: PLOT %d '%s': %s%s\n", static_cast<int>(plot.plotindex),
                plot.names.length() >= 1 ? plot.names[1].c_str() : "", text,
                pictures ? "; its pictures are left out" : "");
  log_plot_line(plot, line);
}

}  // namespace

int Plot::ranger(double* r, int count) const {
  if (fixedrange) return count;
  const double old_min = std::min(r[0], r[1]);
  const double old_max = std::max(r[2], r[3]);
  double lo = old_min, hi = old_max;
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  if (1e-4 * m > hi - lo) {
    count = static_cast<int>((old_max - old_min) * 10000 / m * count) + 2;
    const double mid = 0.5 * (lo + hi);
    lo = mid - 5e-5 * m;
    hi = mid + 5e-5 * m;
  }
  const int bit = kind == 1 || kind == 10 ? 2 : 4;
  if (logaxes & bit) lo = std::max(lo, hi / std::pow(10.0, loglimit));
  r[0] = lo;
  r[2] = hi;
  return count;
}

void Plot::empty_plot(FDrawing& page) {
  KX_TRACE("Plot::empty_plot");
  page.select_list(1);
  message_page(page, "EMPTY PLOT DOMAIN");
  note_message_page(*this, 16, "EMPTY PLOT DOMAIN: no part of the mesh lies on its path or in its domain");
}

void Plot::plot_crash(FDrawing& page) {
  KX_TRACE("Plot::plot_crash");
  if (PDEData* pde = problem ? *problem : nullptr) set_drawing_debug(*pde);
  message_page(page, "ARITHMETIC ERROR");
  note_message_page(*this, 32, "ARITHMETIC ERROR while its values were computed");
}

void Plot::check_bmp() {
  KX_TRACE("Plot::check_bmp");
  if (!drawing) return;
  print_file_name("", false, 2, framecount);
  const struct {
    int format;
    uint16_t size, pen;
  } pictures[] = {{2, epssize, epspen}, {3, svgsize, svgpen}, {4, pngsize, pngpen}, {5, jpgsize, jpgpen}};
  // The OpenGL views carry their picture as OpenGL arrays, which the EPS
  // and SVG writers cannot draw: their pictures would be empty pages.
  const bool opengl = kind >= 20 && kind <= 22;
  for (const auto& p : pictures) {
    if (p.size == 0) continue;
    const bool vector_form = p.format == 2 || p.format == 3;
    if (!(opengl && vector_form)) drawing->exportplot(exportname, p.format, p.size, p.pen);
    // A picture that is not written is told once per plot and format,
    // instead of the user finding it missing.
    uint8_t bit = 0;
    if (opengl && vector_form)
      bit = p.format == 2 ? 4 : 8;
    else if (!vector_form && window_services().is_batch())
      bit = p.format == 4 ? 1 : 2;
    if (bit == 0 || (bitmapnoted & bit)) continue;
    bitmapnoted |= bit;
    static const char* const kFormats[] = {"", "", "EPS", "SVG", "PNG", "JPEG"};
    static const char* const kExtensions[] = {"", "", "eps", "svg", "png", "jpg"};
    const char* format = kFormats[p.format];
    char line[1400];
    if (opengl && vector_form)
      std::snprintf(line, sizeof line,
                    "WARNING: PLOT %d '%s': an OpenGL view has no %s form: %s.%s and this plot's later "
                    "%s pictures are left out\n",
                    static_cast<int>(plotindex), names.length() >= 1 ? names[1].c_str() : "", format,
                    exportname.c_str(), kExtensions[p.format], format);
    else
      std::snprintf(line, sizeof line,
                    "WARNING: PLOT %d '%s': the batch program does not write %s pictures: %s.%s and "
                    "this plot's later %s pictures are left out\n",
                    static_cast<int>(plotindex), names.length() >= 1 ? names[1].c_str() : "", format,
                    exportname.c_str(), kExtensions[p.format], format);
    log_plot_line(*this, line);
  }
}
