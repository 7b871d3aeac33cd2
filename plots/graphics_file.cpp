// The plot record of the graphics file: the plot's identity and title,
// then its four display lists. The group around the records belongs to the
// problem control.
#include <cstdio>

#include "base/bfile.h"
#include "base/bstring.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "plots/plot.h"

void Plot::write_pgx() {
  KX_TRACE("Plot::write_pgx");
  PDEData* pde = problem ? *problem : nullptr;
  BFile* stream = pde ? pde->graphics_file : nullptr;
  if (!stream || !drawing) return;
  stream->write_ushort(static_cast<uint16_t>(plotnumber));
  stream->write_ushort(static_cast<uint16_t>(plotindex));
  stream->write_ushort(mode);
  stream->write_ushort(static_cast<uint16_t>(framecount));
  BString title;
  if (names.length() >= 1) title.assign(names[1]);
  if (pde->modes > 0) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " #%d", static_cast<int>(mode));
    title.append_cstr(suffix);
  }
  stream->write_bstring(title);
  stream->write_ushort(1);
  stream->write_ushort(static_cast<uint16_t>(kind));
  drawing->writeplot(*stream, plotnumber);
}
