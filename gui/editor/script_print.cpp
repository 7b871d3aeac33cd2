/*
 * Prints and previews the text of a script editor. GetPageInfo lays the whole text out once and
 * records where each page ends; HasPage and OnPrintPage then rely on those positions, so it must
 * run before them. print_script and preview_script build the printouts and reach the toolkit
 * through print_dialogs(), whose implementation can be swapped.
 */
#include "gui/editor/script_print.h"

#include <wx/dc.h>
#include <wx/intl.h>
#include <wx/printdlg.h>
#include <wx/stc/stc.h>

#include "gui/shell/message_box.h"

EditPrint::EditPrint(const wxChar* title, wxStyledTextCtrl* editor,
                     const wxPageSetupDialogData& setup)
    : wxPrintout(title ? title : wxS("")), edit(editor), setup_(setup) {}

EditPrint::~EditPrint() = default;

// The base call starts the document on the DC, so an override must keep it and pass its result on.
bool EditPrint::OnBeginDocument(int startPage, int endPage) {
  return wxPrintout::OnBeginDocument(startPage, endPage);
}

bool EditPrint::HasPage(int page) {
  return page >= 1 && page <= page_count();
}

// Makes one logical unit a screen pixel, whatever the DC. A 600 ppi printer with a 96 ppi screen
// gives 6.25 when the DC is as large as the page, and 3.125 on a preview DC half that size.
bool EditPrint::scale_dc(wxDC* dc) {
  if (!dc) return false;
  int sx = 0, sy = 0;
  GetPPIScreen(&sx, &sy);
  if (sx == 0) sx = sy = 96;
  int px = 0, py = 0;
  GetPPIPrinter(&px, &py);
  if (px == 0) {
    px = sx;
    py = sy;
  }
  int dw = 0, dh = 0;
  dc->GetSize(&dw, &dh);
  int pw = 0, ph = 0;
  GetPageSizePixels(&pw, &ph);
  // No page size yet: an infinite scale would be drawn with.
  if (sx * pw == 0 || sy * ph == 0) return true;
  const float scale_x = static_cast<float>(px * dw) / static_cast<float>(sx * pw);
  const float scale_y = static_cast<float>(py * dh) / static_cast<float>(sy * ph);
  dc->SetUserScale(scale_x, scale_y);
  return true;
}

void EditPrint::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) {
  *minPage = *maxPage = *selPageFrom = *selPageTo = 0;
  // A repeated call must not append to the ends of an earlier layout.
  pageends.clear();
  wxDC* dc = GetDC();
  if (!dc) return;
  // Measuring needs the same scale as OnPrintPage, or the page breaks would not match the drawn
  // text.
  scale_dc(dc);
  int sx = 0, sy = 0;
  GetPPIScreen(&sx, &sy);
  const wxSize paper = setup_.GetPaperSize();
  const wxPoint top_left = setup_.GetMarginTopLeft();
  const wxPoint bottom_right = setup_.GetMarginBottomRight();
  // Millimetres to screen pixels, rounded down: at 96 ppi a 210 mm width becomes 793, and 20 mm
  // margins take 75 on each side, leaving 643.
  auto pixels = [](int mm, int ppi) { return static_cast<int>(mm * ppi / 25.4); };
  const int width = pixels(paper.x, sx);
  const int height = pixels(paper.y, sy);
  const int left = pixels(top_left.x, sx);
  const int top = pixels(top_left.y, sy);
  const int right = pixels(bottom_right.x, sx);
  const int bottom = pixels(bottom_right.y, sy);
  pagerect = wxRect(0, 0, width, height);
  printrect = wxRect(left, top, width - (left + right), height - (top + bottom));

  const int length = edit->GetLength();
  int printed = 0;
  while (printed < length) {
    // With false, FormatRange only measures and returns the position where the next page begins. A
    // text of 5000 might yield ends 2100, 4200 and 5000.
    const int next = edit->FormatRange(false, printed, length, dc, dc, printrect, pagerect);
    // Nothing fits on a page (margins past the paper, no resolution): the
    // pages so far are all there is.
    if (next <= printed) break;
    pageends.push_back(next);
    printed = next;
  }
  *maxPage = page_count();
  if (*maxPage >= 1) *minPage = 1;
  *selPageFrom = *minPage;
  *selPageTo = *maxPage;
}

bool EditPrint::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (page < 1 || !dc || page > page_count()) return false;
  scale_dc(dc);
  // A page starts where the previous one ended; with those ends page 2 runs from 2100 to 4200.
  const int from = page == 1 ? 0 : page_end(page - 1);
  edit->FormatRange(true, from, page_end(page), dc, dc, printrect, pagerect);
  return true;
}

// ---- the dialogs ----

bool PrintDialogs::print(wxWindow* parent, wxPrintout* printout, wxPrintDialogData& data,
                         wxPrinterError& error) {
  wxPrinter printer(&data);
  const bool done = printer.Print(parent, printout, true);
  // Print returns false for a cancelled dialog as well as a failure; only the last error tells
  // them apart.
  error = wxPrinter::GetLastError();
  data = printer.GetPrintDialogData();
  return done;
}

bool PrintDialogs::preview(wxWindow* parent, wxPrintout* shown, wxPrintout* printed,
                           wxPrintDialogData& data, const wxRect& rect) {
  auto* preview = new wxPrintPreview(shown, printed, &data);
  if (!preview->IsOk()) {
    // The preview owns both printouts, so deleting it frees them too.
    delete preview;
    return false;
  }
  preview->SetZoom(100);
  auto* frame =
      new wxPreviewFrame(preview, parent, _("Print Preview"), wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT, "frame");
  frame->SetSize(rect, wxSIZE_AUTO);
  // Centring replaces the position just set, so only the size of rect lasts.
  frame->Centre(wxBOTH);
  // Initialize creates the canvas and control bar, and has to come before Show.
  frame->Initialize();
  frame->Show(true);
  return true;
}

void PrintDialogs::page_setup(wxWindow* parent, wxPageSetupDialogData& data) {
  wxPageSetupDialog dialog(parent, &data);
  dialog.ShowModal();
  data = dialog.GetPageSetupDialogData();
}

namespace {

PrintDialogs toolkit_dialogs;
// Not owned: a replacement must outlive its use, and null selects toolkit_dialogs.
PrintDialogs* current_dialogs = nullptr;

}  // namespace

PrintDialogs& print_dialogs() {
  return current_dialogs ? *current_dialogs : toolkit_dialogs;
}

void set_print_dialogs(PrintDialogs* dialogs) {
  current_dialogs = dialogs;
}

void print_script(wxWindow* parent, wxStyledTextCtrl* editor, wxPrintData& print_data,
                  const wxPageSetupDialogData& setup) {
  if (!editor) return;
  wxPrintDialogData data(print_data);
  // Can live on the stack because Print returns only when the job is over.
  EditPrint printout(nullptr, editor, setup);
  wxPrinterError error = wxPRINTER_NO_ERROR;
  // A cancelled dialog counts as no error: the settings are stored and no message appears.
  if (print_dialogs().print(parent, &printout, data, error) || error != wxPRINTER_ERROR) {
    print_data = data.GetPrintData();
    return;
  }
  message_box(
      _("There was a problem with printing.\nPerhaps your current printer is not set correctly?"),
      _("Printing"), wxOK);
}

void preview_script(wxWindow* parent, wxStyledTextCtrl* editor, const wxPrintData& print_data,
                    const wxPageSetupDialogData& setup, const wxRect& rect) {
  if (!editor) return;
  wxPrintDialogData data(print_data);
  // On the heap, since the preview window outlives this function. preview() takes over both
  // printouts even when it fails; nothing here deletes them.
  auto* shown = new EditPrint(nullptr, editor, setup);
  auto* printed = new EditPrint(nullptr, editor, setup);
  if (print_dialogs().preview(parent, shown, printed, data, rect)) return;
  message_box(
      _("There was a problem with previewing.\nPerhaps your current printer is not set correctly?"),
      _("Previewing"), wxOK);
}
