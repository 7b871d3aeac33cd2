/*
 * Lets the user choose format, size and pen for a picture of a plot pane, asks for a file name and
 * writes the picture. The dialog's handlers store choices directly in one shared settings object,
 * which gexport reads once the dialog closes with OK. From there control runs through
 * getexportfile to export_pane, which moves itself to the main thread if needed and then picks a
 * vector writer or exportbitmap. File names travel without their extension until the writing step.
 * The dialog runner, file picker and job lookup are replaceable function pointers, and
 * install_export_task must run before another thread can export.
 */
#include "gui/panes/export_dialog.h"

#include <strings.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/task_list.h"
#include "drawing/page_list.h"
#include "drawing/wplay_list.h"
#include "gui/panes/gl_canvas.h"
#include "gui/panes/plot_pane.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/message_box.h"

namespace {

// Gives the height of a 4:3 picture, rounded up so that a width of 1 still has a height: 1280
// gives 960, and 1 gives 1.
int height_for(int width) {
  return static_cast<int>(std::ceil(0.75 * width));
}

// Keeps format, name and extension in step, since gexport passes the extension to the file picker
// and the format to export_pane separately. An unknown format falls to the default case, which
// also replaces the value just stored with PNG.
void set_format(int format) {
  ExportSettings& s = export_settings();
  s.format = format;
  switch (format) {
    case kExportJpeg:
      s.name = "JPG";
      s.extension = ".jpg";
      break;
    case kExportEps:
      s.name = "EPS";
      s.extension = ".eps";
      break;
    case kExportSvg:
      s.name = "SVG";
      s.extension = ".svg";
      break;
    default:
      s.format = kExportPng;
      s.name = "PNG";
      s.extension = ".png";
  }
}

// An empty result means the user cancelled, and getexportfile relies on that.
wxString toolkit_file_picker(wxWindow* parent, const wxString& folder, const wxString& name,
                             const wxString& wildcard) {
  wxFileDialog dialog(parent, "Create Graphic Export File", folder, name, wildcard,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize,
                      "filedlg");
  if (dialog.ShowModal() == wxID_CANCEL) return wxString();
  return dialog.GetPath();
}

int toolkit_dialog_runner(ExportDialog& dialog) {
  return dialog.ShowModal();
}

ExportFilePicker g_file_picker = toolkit_file_picker;
ExportDialogRunner g_dialog_runner = toolkit_dialog_runner;
ExportJobLookup g_job_lookup = nullptr;

// The length test comes before the pointer arithmetic so that a text shorter than the suffix is
// never read before its start. An empty suffix matches nothing.
bool ends_with_nocase(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return m > 0 && n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// The bitmap of an OpenGL pane's picture: what its canvas shows.
wxBitmap gl_bitmap(PlotWindow* pane) {
  // An invalid bitmap stands for every way of having no picture, so the caller has to test IsOk
  // before drawing it.
  if (!pane || !pane->gl_canvas) return wxBitmap();
  const wxImage picture = pane->gl_canvas->snapshot();
  return picture.IsOk() ? wxBitmap(picture) : wxBitmap();
}

// Main-thread half of export_pane, undoing its packing: width 1280 with pen 2 arrives as 1280 *
// 256 + 2 = 327682, the low 8 bits being the pen and the next 16 the width. It must run on the
// main thread, or export_pane would post the task again. The name and the result flag belong to
// the waiting caller.
void task_export_plot(TaskRecord& task) {
  auto* pane = static_cast<PlotWindow*>(task.object1);
  auto* name = static_cast<const BString*>(task.object2);
  const int format = task.number & 0xFFFF;
  const int width = (task.extra >> 8) & 0xFFFF;
  const int pen = task.extra & 0xFF;
  const bool written = pane && name && export_pane(pane, *name, format, width, pen);
  if (task.data) *static_cast<bool*>(task.data) = written;
}

}  // namespace

// One object for the whole program, created on first use, so the choices of one export are the
// starting values of the next dialog. Callers get a reference and their changes are seen
// everywhere; there is no lock here.
ExportSettings& export_settings() {
  static ExportSettings settings;
  return settings;
}

// The width is padded to four places, so 640 reads " 640 x 480".
wxString export_size_label(int width) {
  return wxString::Format("%4d x %d", width, height_for(width));
}

// ---- the dialog ----

wxBEGIN_EVENT_TABLE(ExportDialog, wxDialog) EVT_RADIOBUTTON(ExportDialog::kPng,
                                                            ExportDialog::format_evt)
    EVT_RADIOBUTTON(ExportDialog::kJpg, ExportDialog::format_evt)
        EVT_RADIOBUTTON(ExportDialog::kEps, ExportDialog::format_evt)
            EVT_RADIOBUTTON(ExportDialog::kSvg, ExportDialog::format_evt)
                EVT_RADIOBUTTON(ExportDialog::kThin, ExportDialog::pen_evt)
                    EVT_RADIOBUTTON(ExportDialog::kThin + 1, ExportDialog::pen_evt)
                        EVT_RADIOBUTTON(ExportDialog::kThin + 2, ExportDialog::pen_evt)
                            EVT_RADIOBUTTON(ExportDialog::kThin + 3, ExportDialog::pen_evt)
                                EVT_RADIOBUTTON(ExportDialog::kThin + 4, ExportDialog::pen_evt)
                                    EVT_BUTTON(wxID_OK, ExportDialog::ok_evt)
                                        EVT_BUTTON(wxID_CANCEL, ExportDialog::cancel_evt)
                                            EVT_SCROLL(ExportDialog::slider_evt) wxEND_EVENT_TABLE()

                                                ExportDialog::ExportDialog(wxWindow* parent,
                                                                           const wxString& title,
                                                                           double number_arg)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog"),
      number(number_arg) {
  // The controls start from the settings left by the previous export.
  ExportSettings& s = export_settings();
  auto* row = new wxBoxSizer(wxHORIZONTAL);

  auto* format_box = new wxStaticBoxSizer(wxVERTICAL, this, "format");
  struct Choice {
    int id, format;
    const char* label;
  } formats[4] = {{kPng, kExportPng, "PNG"},
                  {kJpg, kExportJpeg, "JPG"},
                  {kSvg, kExportSvg, "SVG"},
                  {kEps, kExportEps, "EPS"}};
  for (int k = 0; k < 4; ++k) {
    // wxRB_GROUP on the first button starts a new group, which keeps the format buttons exclusive
    // among themselves and apart from the pens.
    auto* b = new wxRadioButton(format_box->GetStaticBox(), formats[k].id, formats[k].label,
                                wxDefaultPosition, wxDefaultSize, k == 0 ? wxRB_GROUP : 0);
    b->SetValue(formats[k].format == s.format);
    format_box->Add(b, 0, wxALL, 5);
  }
  row->Add(format_box, 0, wxALL, 5);

  auto* size_box = new wxStaticBoxSizer(wxVERTICAL, this, "Size");
  size_box->SetMinSize(wxSize(160, -1));
  size_label = new wxStaticText(size_box->GetStaticBox(), wxID_ANY, "Wide x High");
  size_label->SetFont(wxFont(wxFontInfo(16).Bold()));
  // The height is worked out again from the width, so the label is right even if only the width
  // was set beforehand.
  s.height = height_for(s.width);
  size_label->SetLabel(wxString::Format("%d x %d", s.width, s.height));
  size_box->Add(size_label, 0, wxALL, 5);
  // The minimum is 1: a width of 0 asks for a picture of no size.
  const int value = s.width / 64 < 1 ? 1 : s.width / 64;
  // One slider step is 64 pixels, so 1 to 120 covers widths of 64 to 7680. A stored width of 1000
  // puts the slider at 15 but stays 1000 until the slider is moved.
  size_slider = new wxSlider(size_box->GetStaticBox(), kSlider, value, 1, 120, wxDefaultPosition,
                             wxSize(100, -1));
  size_slider->SetLineSize(1);
  size_slider->SetPageSize(1);
  size_box->Add(size_slider, 0, wxALL | wxEXPAND, 5);
  row->Add(size_box, 0, wxALL, 5);

  auto* pen_box = new wxStaticBoxSizer(wxVERTICAL, this, "Pen");
  const char* pens[5] = {"Thin", "0.001", "0.002", "0.003", "0.004"};
  for (int k = 0; k < 5; ++k) {
    // The ids run on from kThin in pen order, because pen_evt gets the pen back by subtraction.
    // Another pen needs its own entry in the event table as well as a label here.
    auto* b = new wxRadioButton(pen_box->GetStaticBox(), kThin + k, pens[k], wxDefaultPosition,
                                wxDefaultSize, k == 0 ? wxRB_GROUP : 0);
    b->SetValue(k == s.pen);
    pen_box->Add(b, 0, wxALL, 5);
  }
  row->Add(pen_box, 0, wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(20, 20);
  buttons->Add(new wxButton(this, wxID_OK, "OK"));
  buttons->Add(20, 20);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Add(20, 20);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row);
  column->Add(buttons, 0, wxALIGN_CENTER);
  SetSizer(column);
  column->Fit(this);
}

// The choice goes into the shared settings at once, so Cancel ends the export but does not bring
// back the earlier format. The same holds for the pen and the width.
void ExportDialog::format_evt(wxCommandEvent& event) {
  const int id = event.GetId();
  set_format(id == kJpg   ? kExportJpeg
             : id == kEps ? kExportEps
             : id == kSvg ? kExportSvg
                          : kExportPng);
  size_slider->Show();
  size_label->Show();
}

void ExportDialog::pen_evt(wxCommandEvent& event) {
  export_settings().pen = event.GetId() - kThin;
}

// The result must be above 0, as gexport takes 0 or less for a cancel.
void ExportDialog::ok_evt(wxCommandEvent&) {
  EndModal(1);
}

void ExportDialog::cancel_evt(wxCommandEvent&) {
  EndModal(0);
}

// Slider position 20 gives 1280 x 960. The dialog is fitted again because the new label may need a
// different width.
void ExportDialog::slider_evt(wxScrollEvent&) {
  ExportSettings& s = export_settings();
  s.width = 64 * size_slider->GetValue();
  s.height = height_for(s.width);
  size_label->SetLabel(export_size_label(s.width));
  GetSizer()->Fit(this);
}

// ---- file names ----

BString bitmap_file_name(const BString& name, const char* extension) {
  // The extension is added only when missing, whatever its case: "plot" becomes "plot.png" and
  // "plot.PNG" stays, but "plot.jpg" exported as PNG becomes "plot.jpg.png".
  BString out;
  out.assign(name);
  if (!ends_with_nocase(name.c_str(), extension)) out.append_cstr(extension);
  return out;
}

// Takes "run_01.PNG" to "run_01", so that the writing step can add the extension without doubling
// it. A different extension is left in place. The subtraction n - m is used only after the suffix
// matched, so it cannot wrap below zero.
BString strip_export_extension(const char* path, const char* extension) {
  BString out;
  const size_t n = std::strlen(path), m = std::strlen(extension);
  if (ends_with_nocase(path, extension)) {
    std::string kept(path, n - m);
    out.assign_cstr(kept.c_str());
  } else {
    out.assign_cstr(path);
  }
  return out;
}

// A positive mode wins over the sequence: base "plot" with mode 3 gives "plot_03", and with mode 0
// and sequence 12 "plot_012". With neither positive the base is returned unchanged. The digits are
// minimum widths, so sequence 1234 gives "_1234".
BString frame_file_name(const BString& base, int mode, int sequence) {
  char suffix[24] = "";
  if (mode > 0)
    std::snprintf(suffix, sizeof suffix, "_%02d", mode);
  else if (sequence > 0)
    std::snprintf(suffix, sizeof suffix, "_%03d", sequence);
  BString out;
  out.join(base.c_str(), suffix);
  return out;
}

// ---- bitmap export ----

bool exportbitmap(WPlayList& state, const BString& name, int format, PageList* pages,
                  PlotWindow* gl_pane) {
  // Drawing here uses toolkit bitmaps and device contexts, which belong to the GUI thread;
  // export_pane has already switched threads before it calls this.
  check_gui_thread("wplaylist::exportbitmap");
  if (format != kExportPng && format != kExportJpeg) return false;
  const int width = state.page_w, height = state.page_h;
  if (width <= 0 || height <= 0 || !pages) {
    write_log("Export of %s refused: a picture of %d x %d\n", name.c_str(), width, height);
    return false;
  }
  const BString file = bitmap_file_name(name, format == kExportJpeg ? ".jpg" : ".png");
  wxBitmap bitmap(width, height);
  {
    // The inner block ends the device context's hold on the bitmap before the bitmap is converted
    // to an image.
    wxMemoryDC dc(bitmap);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (gl_pane) {
      const wxBitmap picture = gl_bitmap(gl_pane);
      if (picture.IsOk() && picture.GetWidth() > 0 && picture.GetHeight() > 0) {
        // The OpenGL picture takes the place of the data list and is stretched to 64% by 85% of
        // the page, each direction by itself. On a 1000 x 800 page a 500 x 400 picture starts at
        // (20, 48) with scales 1.28 and 1.7, filling 640 x 680.
        dc.SetDeviceOrigin(width / 50, 6 * height / 100);
        dc.SetUserScale(0.64 * width / picture.GetWidth(), 0.85 * height / picture.GetHeight());
        dc.DrawBitmap(picture, 0, 0);
        // Origin and scale go back to normal first, or the labels, header and footer below would
        // be shifted and stretched with the picture.
        dc.SetDeviceOrigin(0, 0);
        dc.SetUserScale(1, 1);
      }
    } else {
      state.replay(pages->DataList, dc, true);
    }
    state.replay(pages->LabelList, dc, true);
    state.replay(pages->HeaderList, dc, true);
    state.replay(pages->FooterList, dc, true);
    dc.SelectObject(wxNullBitmap);
  }
  const wxImage image = bitmap.ConvertToImage();
  wxLogNull quiet;  // the failure is logged below, not shown in a toolkit box
  const bool saved = image.SaveFile(wxString(file.c_str(), wxConvLibc),
                                    format == kExportJpeg ? wxBITMAP_TYPE_JPEG : wxBITMAP_TYPE_PNG);
  if (!saved) write_log("Export file %s could not be written\n", file.c_str());
  return saved;
}

bool export_pane(PlotWindow* pane, const BString& name, int format, int width, int pen) {
  if (!pane) return false;
  if (!on_main_thread()) {
    bool written = false;
    // Width and pen share one integer, so a width keeps only its low 16 bits. The task reads the
    // name and writes the result through pointers to this call's data, so main_thread_call must
    // not return before the task is done.
    main_thread_call(kTaskExportPlot, pane, format & 0xFFFF, const_cast<BString*>(&name),
                     ((width & 0xFFFF) << 8) | (pen & 0xFF), &written, "PlotWindow::exportplot");
    return written;
  }
  KX_TRACE("PlotWindow::exportplot");
  PageList* pages = pane->pages();
  if (!pages) return false;
  int pw = 0, ph = 0;
  pane->GetClientSize(&pw, &ph);
  // These tests also protect the division by the pane's width below.
  if (width <= 0 || pw <= 0 || ph <= 0) {
    write_log("Export of %s refused: width %d of a pane %d x %d\n", name.c_str(), width, pw, ph);
    return false;
  }
  // The picture keeps the pane's proportions: a pane of 800 x 500 exported at width 1280 is 1280 *
  // 500 / 800 = 800 high. The division rounds down and can reach 0, which exportbitmap refuses.
  const int height = ph * width / pw;
  WPlayList state = WPlayList::screen_init(width, height, pen);
  // The page list belongs to the pane and is only borrowed in this layout, so every way out from
  // here, exceptions included, has to call set_full_page.
  pages->set_page_layout();
  bool written = true;
  try {
    if (format == kExportEps || format == kExportSvg) {
      // The writers report their own failures; the file tells whether one was made.
      BString file;
      file.join(name.c_str(), format == kExportEps ? ".eps" : ".svg");
      // An older file of the same name must go first, or its presence would pass for success when
      // the writer fails.
      std::remove(file.c_str());
      if (format == kExportEps)
        state.export_eps(name, pages);
      else
        state.export_svg(name, pages);
      written = std::ifstream(file.c_str()).good();
    } else
      written = exportbitmap(state, name, format, pages, pane->gl_in_use() ? pane : nullptr);
  } catch (...) {
    pages->set_full_page();
    throw;
  }
  pages->set_full_page();
  return written;
}

// Registers the handler that export_pane's cross-thread call depends on, and makes gexport the
// pane's export command.
void install_export_task() {
  task_list().set_task_handler(kTaskExportPlot, task_export_plot);
  set_pane_export_command(gexport);
}

// ---- the pane's command ----

void set_export_file_picker(ExportFilePicker picker) {
  // A null picker brings back the toolkit's dialog, so the pointer is always callable; the dialog
  // runner works the same way.
  g_file_picker = picker ? picker : toolkit_file_picker;
}
void set_export_dialog_runner(ExportDialogRunner runner) {
  g_dialog_runner = runner ? runner : toolkit_dialog_runner;
}
int run_export_dialog(ExportDialog& dialog) { return g_dialog_runner(dialog); }
void set_export_job_lookup(ExportJobLookup lookup) {
  g_job_lookup = lookup;
}

// Without a lookup the answer is false and folder and name are left untouched.
bool pane_job(wxWindow* pane, BString& folder, BString& name) {
  return g_job_lookup && g_job_lookup(pane, folder, name);
}

// Proposes the job's name, or "NoName", with the pane's file number: number 7 gives "NoName_07".
// Without a job the folder stays as the caller passed it. On success name holds the whole chosen
// path less its extension, while folder is not updated; on a cancel name still holds the proposal.
bool getexportfile(PlotPane* pane, BString& folder, BString& name, const char* extension) {
  BString job_folder, job_name;
  if (pane_job(pane, job_folder, job_name)) {
    folder.assign(job_folder);
    name.assign(job_name);
  } else {
    name.assign_cstr("NoName");
  }
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%02d", pane->file_number.load());
  name.append_cstr(suffix);
  char wildcard[8];
  // The precision of 6 makes the pattern fit exactly: the star, up to six characters and the
  // ending null fill the 8 bytes.
  std::snprintf(wildcard, sizeof wildcard, "*%.6s", extension);
  const wxString chosen = g_file_picker(pane, wxString(folder.c_str(), wxConvLibc),
                                        wxString(name.c_str(), wxConvLibc), wildcard);
  if (chosen.empty()) return false;
  const wxScopedCharBuffer narrow = chosen.mb_str(wxConvLibc);
  name = strip_export_extension(narrow.data() ? narrow.data() : "", extension);
  return true;
}

void gexport(PlotPane* pane) {
  KX_TRACE("PlotPane::gexport");
  ExportDialog dialog(pane, "Graphic Export", 1.0);
  // Only exportbitmap is given the OpenGL pane's picture, so the two vector formats are greyed out
  // for such a pane.
  if (pane->gl_in_use()) {
    if (wxWindow* b = dialog.FindWindow(ExportDialog::kSvg)) b->Disable();
    if (wxWindow* b = dialog.FindWindow(ExportDialog::kEps)) b->Disable();
  }
  if (g_dialog_runner(dialog) <= 0) return;
  const ExportSettings& s = export_settings();
  BString folder, name;
  if (!getexportfile(pane, folder, name, s.extension)) return;
  // Cancelling either dialog has already returned silently, so the box appears only for an export
  // that was tried and failed.
  if (!export_pane(pane, name, s.format, s.width, s.pen)) {
    message_box(wxString::Format("The export file could not be written:\n%s",
                                 wxString(name.c_str(), wxConvLibc)),
                "Graphic Export", wxOK | wxICON_ERROR);
  }
}
