// Printing of a pane's picture: one landscape page repeating the pane's
// arrangement (data left, labels right, header on top, footer below),
// replayed onto the printer's device context; an OpenGL pane prints a
// picture of its canvas. The dialogs are the script printing's
// PrintDialogs, so tests never reach a printer.
//
// Main thread only.
#pragma once

#include <wx/cmndata.h>
#include <wx/gdicmn.h>
#include <wx/print.h>

#include "base/bstring.h"

class PlotPane;

class kstxPrintout : public wxPrintout {
 public:
  kstxPrintout(const wxString& title, PlotPane* pane);

  bool OnBeginDocument(int startPage, int endPage) override;
  bool HasPage(int page) override;
  bool OnPrintPage(int page) override;
  void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override;

  PlotPane* pane;
};

// The job's file name, or "NoName", with "_%02d" of the pane's file number.
BString plot_print_title(PlotPane* pane);

// Print: the printer dialog in landscape; on success print_data takes the
// dialog's choices but keeps its own orientation. A printer failure is
// reported in a box captioned "Printing".
void print_pane(PlotPane* pane, wxPrintData& print_data);
// Preview in a frame over rect, landscape; print_data is not changed.
void preview_pane(PlotPane* pane, const wxPrintData& print_data, const wxRect& rect);
