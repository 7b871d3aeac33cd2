// Printing of an editor's text: EditPrint, the printout (the control lays
// out and draws the text itself; the printout gives it the page, scales
// from screen to printer resolution and counts the pages), and the Print
// Script and Print Preview commands over the toolkit's printing dialogs.
// The dialogs sit behind PrintDialogs, which tests replace: a test never
// reaches a real printer.
//
// Main thread only.
#pragma once

#include <wx/cmndata.h>
#include <wx/gdicmn.h>
#include <wx/print.h>
#include <wx/prntbase.h>

#include <vector>

class wxDC;
class wxStyledTextCtrl;
class wxWindow;

class EditPrint : public wxPrintout {
 public:
  // title null gives an empty title. setup gives the paper and the
  // margins (a copy is kept); the editor must outlive the printout.
  EditPrint(const wxChar* title, wxStyledTextCtrl* editor, const wxPageSetupDialogData& setup);
  ~EditPrint() override;

  bool OnBeginDocument(int startPage, int endPage) override;
  bool HasPage(int page) override;
  bool OnPrintPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override;

  // Scales dc from screen to printer pixels; false without a context.
  bool scale_dc(wxDC* dc);

  int page_count() const { return static_cast<int>(pageends.size()); }
  // Where page k (1-based) ends: the text position page k + 1 begins at.
  int page_end(int page) const { return pageends[static_cast<size_t>(page - 1)]; }

  wxStyledTextCtrl* edit;
  std::vector<int> pageends;
  // The whole page and the part inside the margins, in screen pixels.
  wxRect pagerect;
  wxRect printrect;

 private:
  wxPageSetupDialogData setup_;
};

// The toolkit's printer, preview and page-setup dialogs.
class PrintDialogs {
 public:
  virtual ~PrintDialogs() = default;
  // Shows the printer dialog and prints; false when nothing was printed,
  // error then telling a failure (wxPRINTER_ERROR) from a cancel. data
  // holds the dialog's choices afterwards either way.
  virtual bool print(wxWindow* parent, wxPrintout* printout, wxPrintDialogData& data,
                     wxPrinterError& error);
  // Opens the preview frame of the two printouts (it owns them from now
  // on) at rect; false, both printouts deleted, when no preview can be
  // made.
  virtual bool preview(wxWindow* parent, wxPrintout* shown, wxPrintout* printed,
                       wxPrintDialogData& data, const wxRect& rect);
  // The page-setup dialog on data.
  virtual void page_setup(wxWindow* parent, wxPageSetupDialogData& data);
};

// The dialogs in use; set_print_dialogs(nullptr) puts the toolkit's back.
PrintDialogs& print_dialogs();
void set_print_dialogs(PrintDialogs* dialogs);

// Print Script: prints the editor's text through the printer dialog. The
// dialog's choices are kept in print_data (also when cancelled) unless
// printing failed, which is reported in a box captioned "Printing".
void print_script(wxWindow* parent, wxStyledTextCtrl* editor, wxPrintData& print_data,
                  const wxPageSetupDialogData& setup);
// Print Preview of the editor's text in a frame over rect; print_data is
// not changed. A preview that cannot be made is reported in a box
// captioned "Previewing".
void preview_script(wxWindow* parent, wxStyledTextCtrl* editor, const wxPrintData& print_data,
                    const wxPageSetupDialogData& setup, const wxRect& rect);
