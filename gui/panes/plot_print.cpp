/*
 * Prints and previews a pane's picture as a single landscape page. print_pane and preview_pane
 * turn away a pane without a picture, build a title and a landscape copy of the settings, and hand
 * a kstxPrintout to the dialogs. wxWidgets then calls back into OnPrintPage, which fetches the
 * pane's page lists and draws them. The printout holds a plain pointer, so the pane must outlive
 * it.
 */
#include "gui/panes/plot_print.h"

#include <wx/dc.h>

#include <cstdio>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "drawing/draw_list.h"
#include "drawing/page_list.h"
#include "drawing/wplay_list.h"
#include "gui/editor/script_print.h"
#include "gui/panes/export_dialog.h"
#include "gui/panes/gl_canvas.h"
#include "gui/panes/plot_pane.h"
#include "gui/shell/message_box.h"

namespace {

wxPrintDialogData landscape_data(const wxPrintData& print_data) {
  wxPrintDialogData data(print_data);
  data.GetPrintData().SetOrientation(wxLANDSCAPE);
  return data;
}

}  // namespace

BString plot_print_title(PlotPane* pane) {
  BString folder, name;
  if (!pane_job(pane, folder, name)) name.assign_cstr("NoName");
  // File number 3 gives "_03". The longest int needs 13 bytes with underscore and terminator, so
  // 16 are enough.
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%02d", pane->file_number.load());
  name.append_cstr(suffix);
  return name;
}

kstxPrintout::kstxPrintout(const wxString& title, PlotPane* pane_arg)
    : wxPrintout(title), pane(pane_arg) {}

bool kstxPrintout::OnBeginDocument(int startPage, int endPage) {
  return wxPrintout::OnBeginDocument(startPage, endPage);
}

bool kstxPrintout::HasPage(int page) {
  return page == 1;
}

void kstxPrintout::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) {
  *minPage = 1;
  *maxPage = 1;
  *selPageFrom = 1;
  *selPageTo = 1;
}

bool kstxPrintout::OnPrintPage(int page) {
  KX_TRACE("PlotPane::OnPrintPage");
  wxDC* dc = GetDC();
  if (!dc || page < 1) return false;
  int w = 0, h = 0;
  dc->GetSize(&w, &h);
  PageList* pages = pane ? pane->pages() : nullptr;
  // The sheet stays blank here, yet the result is true: false would make wxWidgets cancel the job.
  if (!pages || w <= 0 || h <= 0) return true;
  WPlayList state = WPlayList::screen_init(w, h, pane->screen_pen_width.load());
  // The areas are shares of the page. With w = h = 1000 the data starts at (20, 60) and is scaled
  // to 640 x 850, so it ends at 910, where the footer begins; the labels start at x = 680.
  struct Place {
    DrawList* list;
    int ox, oy;
    double sx, sy;
  } places[4] = {
      {pages->DataList, w / 50, 6 * h / 100, 0.64, 0.85},
      {pages->LabelList, 68 * w / 100, 6 * h / 100, 0.32, 0.85},
      {pages->HeaderList, 0, 0, 1.0, 0.06},
      {pages->FooterList, 0, 91 * h / 100, 1.0, 0.09},
  };
  try {
    for (int k = 0; k < 4; ++k) {
      const Place& p = places[k];
      if (k == 0 && pane->gl_in_use() && pane->gl_canvas) {
        // The canvas picture stands in for the data list alone. If the snapshot fails, that area
        // stays empty and the other three lists still print.
        const wxImage picture = pane->gl_canvas->snapshot();
        if (picture.IsOk() && picture.GetWidth() > 0 && picture.GetHeight() > 0) {
          dc->SetDeviceOrigin(p.ox, p.oy);
          // Each axis is stretched on its own: a picture 400 pixels wide on a page 3000 wide gets
          // 0.64 * 3000 / 400 = 4.8.
          dc->SetUserScale(0.64 * w / picture.GetWidth(), 0.85 * h / picture.GetHeight());
          dc->DrawBitmap(wxBitmap(picture), 0, 0, false);
        }
      } else if (!DrawList::is_empty(p.list)) {
        dc->SetDeviceOrigin(p.ox, p.oy);
        dc->SetUserScale(p.sx, p.sy);
        state.replay(p.list, *dc, true);
      }
      dc->SetDeviceOrigin(0, 0);
      dc->SetUserScale(1, 1);
    }
  } catch (const RTException& e) {
    // A damaged picture prints what was drawn before the fault.
    e.report(log_file(), "PlotPane::OnPrintPage");
    // An exception skips the reset inside the loop, so origin and scale are restored here.
    dc->SetDeviceOrigin(0, 0);
    dc->SetUserScale(1, 1);
  }
  return true;
}

void print_pane(PlotPane* pane, wxPrintData& print_data) {
  if (!pane || !pane->picture_ref.load()) return;
  const wxString title(plot_print_title(pane).c_str(), wxConvLibc);
  const wxPrintOrientation kept = print_data.GetOrientation();
  wxPrintDialogData data = landscape_data(print_data);
  kstxPrintout printout(title, pane);
  wxPrinterError error = wxPRINTER_NO_ERROR;
  if (print_dialogs().print(pane, &printout, data, error)) {
    // The dialog worked on a landscape copy. Without putting the kept orientation back, one print
    // would turn the caller's settings to landscape.
    print_data = data.GetPrintData();
    print_data.SetOrientation(kept);
  } else if (error == wxPRINTER_ERROR) {
    // A cancelled dialog reports a different error code and so brings up no box.
    message_box("Printing error. Check your settings and your printer.", "Printing", wxOK);
  }
}

void preview_pane(PlotPane* pane, const wxPrintData& print_data, const wxRect& rect) {
  if (!pane || !pane->picture_ref.load()) return;
  const wxString title(plot_print_title(pane).c_str(), wxConvLibc);
  wxPrintDialogData data = landscape_data(print_data);
  if (!print_dialogs().preview(pane, new kstxPrintout(title, pane), new kstxPrintout(title, pane),
                               data, rect)) {
    message_box(
        "There was a problem with previewing.\n                                  Perhaps your "
        "current printer "
        "is not set correctly?",
        "Previewing", wxOK);
  }
}
