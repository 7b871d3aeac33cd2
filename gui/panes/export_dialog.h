// Picture export of a pane: the "Graphic Export" dialog and its settings,
// which outlive it (the next export starts from the last choice), the
// file-name rules, the bitmap export of a page (PNG, JPEG) and the pane's
// export entry, which sends EPS and SVG to the display-list writers.
//
// Main thread, except export_pane, which off the main thread queues the
// export (task 25) and waits for it.
#pragma once

#include <wx/dialog.h>
#include <wx/image.h>

#include "base/bstring.h"

class PageList;
class PlotPane;
class PlotWindow;
class WPlayList;
class wxSlider;
class wxStaticText;

enum ExportFormat : int { kExportEps = 2, kExportSvg = 3, kExportPng = 4, kExportJpeg = 5 };

// Program-wide, not saved in the preferences file.
struct ExportSettings {
  int format = kExportPng;
  const char* name = "PNG";
  const char* extension = ".png";
  int width = 2048;
  int height = 1536;
  int pen = 0;  // 0 "Thin", 1..4 about 0.001..0.004 of the picture
};
ExportSettings& export_settings();

// "%4d x %d" of the width and ceil(0.75 x width).
wxString export_size_label(int width);

class ExportDialog : public wxDialog {
 public:
  enum : int {
    kPng = 1301,
    kJpg = 1302,
    kEps = 1303,
    kSlider = 1306,
    kSvg = 1305,
    kThin = 1307,  // pen choices 1307..1311
  };
  // number is kept and not used (1.0 from a pane, 4/3 from the movie export).
  ExportDialog(wxWindow* parent, const wxString& title, double number);

  wxStaticText* size_label = nullptr;
  wxSlider* size_slider = nullptr;
  double number = 1;

 private:
  void format_evt(wxCommandEvent& event);
  void pen_evt(wxCommandEvent& event);
  void ok_evt(wxCommandEvent& event);
  void cancel_evt(wxCommandEvent& event);
  void slider_evt(wxScrollEvent& event);

  wxDECLARE_EVENT_TABLE();
};

// The name a bitmap is written to: name, plus the extension unless the
// name already ends in it (any case).
BString bitmap_file_name(const BString& name, const char* extension);
// A chosen path with a typed extension cut off: only the final suffix of
// the file name counts, compared in any case.
BString strip_export_extension(const char* path, const char* extension);
// base + "_%02d" of a positive mode, else "_%03d" of a positive sequence,
// else base.
BString frame_file_name(const BString& base, int mode, int sequence);

// Writes one page into a PNG (format 4) or JPEG (5) of the state's size;
// with an OpenGL pane its picture fills the data area, stretched. True
// only when the file was written; false for another format, a size of 0
// or below, or a failed save (reported in the log).
bool exportbitmap(WPlayList& state, const BString& name, int format, PageList* pages,
                  PlotWindow* gl_pane);

// The export of a pane's page at width pixels (the height from the pane's
// aspect), pen choice pen: EPS, SVG or a bitmap. False when nothing was
// written (no page, width or pane size of 0 or below, a failed write).
// Any thread.
bool export_pane(PlotWindow* pane, const BString& name, int format, int width, int pen);
// The task half of export_pane (task 25); called once at start-up.
void install_export_task();

// The file dialog of the export, behind a seam tests replace (null
// restores the toolkit's): returns the chosen path, or an empty text when
// cancelled.
using ExportFilePicker = wxString (*)(wxWindow* parent, const wxString& folder,
                                      const wxString& name, const wxString& wildcard);
void set_export_file_picker(ExportFilePicker picker);
// The modal dialogs of the pane's Export command (tests answer them).
using ExportDialogRunner = int (*)(ExportDialog& dialog);
void set_export_dialog_runner(ExportDialogRunner runner);
// Runs the dialog as the pane's Export does (through the runner tests set).
int run_export_dialog(ExportDialog& dialog);

// The job a pane belongs to: its folder (with the output folder when the
// job writes there) and its file name; false without a job. Set by the
// shell; unset, every pane is without a job.
using ExportJobLookup = bool (*)(wxWindow* pane, BString& folder, BString& name);
void set_export_job_lookup(ExportJobLookup lookup);
// The lookup's answer for the pane (false without a job or a lookup).
bool pane_job(wxWindow* pane, BString& folder, BString& name);

// Asks for the file: the job's folder (and output folder) and name, or
// "NoName", with "_%02d" of the pane's file number. False when cancelled.
bool getexportfile(PlotPane* pane, BString& folder, BString& name, const char* extension);
// The pane's Export command: the dialog, the file, the export.
void gexport(PlotPane* pane);
