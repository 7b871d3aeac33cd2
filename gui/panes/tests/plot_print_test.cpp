// Printing of plots: the printout's title, the page drawn on a memory
// device context of a set size (each list in its strip, an empty header
// leaving the top blank), and the print data's orientation kept for the
// other printing.
#include "gui/panes/plot_print.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <string>

#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/palette.h"
#include "gui/editor/script_print.h"
#include "gui/panes/export_dialog.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/message_box.h"
#include "gui/testing/gui_test_support.h"
#include "numerics/rect.h"

namespace {

// The printer dialog of a test: records what it was given, answers as told.
struct FakeDialogs : PrintDialogs {
  bool print(wxWindow*, wxPrintout* printout, wxPrintDialogData& data,
             wxPrinterError& error) override {
    // The orientation is copied during the call, because the caller may put its own value back
    // once the dialog returns.
    given_orientation = data.GetPrintData().GetOrientation();
    title = printout->GetTitle();
    // The paper is changed even when the answer is a refusal, so a test can tell whether a
    // cancelled dialog's data leaks into the caller's.
    data.GetPrintData().SetPaperId(wxPAPER_A4);
    error = answer ? wxPRINTER_NO_ERROR : failure;
    return answer;
  }
  bool answer = true;
  wxPrinterError failure = wxPRINTER_CANCELLED;
  wxPrintOrientation given_orientation = wxPORTRAIT;
  // Stays empty until the dialog is reached, so it also tells whether printing got that far.
  wxString title;
};

class PlotPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_thread_bridge();
    install_plot_panel_tasks();
    frame = new wxFrame(nullptr, wxID_ANY, "print", wxPoint(0, 0), wxSize(600, 500));
    panel = new PDEPanel(frame);
    frame->Show();
    panel->createplotpanel(1, 8);
    panel->displayall();
    // The panel needs a turn of the event loop to build and lay out before its pane is asked for.
    pump_gui_for(100);
    pane = panel->getplot(1);
    ASSERT_NE(pane, nullptr);
    pane->file_number = 3;
    // Lists 1, 2 and 4 each get a unit square in their own colour, so a pixel's colour tells which
    // list painted it. List 3 is left undrawn and stands for the empty header.
    drawing.select_list(1);
    drawing.set_brush_color(Palette::kRed);
    drawing.set_pen_color(Palette::kRed);
    drawing.rect_fill(DRect2{0, 0, 1, 1});
    drawing.select_list(2);
    drawing.set_brush_color(Palette::kBlue);
    drawing.set_pen_color(Palette::kBlue);
    drawing.rect_fill(DRect2{0, 0, 1, 1});
    drawing.select_list(4);
    drawing.set_brush_color(Palette::kGreen);
    drawing.set_pen_color(Palette::kGreen);
    drawing.rect_fill(DRect2{0, 0, 1, 1});
    // Drawing goes to the lists being written; the swap publishes them, so it comes before the
    // pane is given the pages.
    drawing.page_lists()->swap_lists();
    pane->bind_pages(&drawing.pages);
    set_print_dialogs(&dialogs);
  }
  // The hooks and the pane's pages point at members of the fixture or at lambdas of a test, so
  // they are cleared before those go. A frame's Destroy is deferred, hence the pumping afterwards.
  void TearDown() override {
    set_print_dialogs(nullptr);
    set_message_box_hook(nullptr);
    set_export_job_lookup(nullptr);
    pane->bind_pages(nullptr);
    frame->Destroy();
    pump_gui_for(20);
  }
  // Packs a pixel as 0xRRGGBB to compare with a masked palette colour: 255, 0, 0 becomes 0xFF0000.
  static uint32_t rgb(const wxImage& im, int x, int y) {
    return (uint32_t(im.GetRed(x, y)) << 16) | (uint32_t(im.GetGreen(x, y)) << 8) |
           im.GetBlue(x, y);
  }

  wxFrame* frame = nullptr;
  PDEPanel* panel = nullptr;
  PlotPane* pane = nullptr;
  Drawing drawing;
  FakeDialogs dialogs;
};

TEST_F(PlotPrint, TitleIsTheJobNameOrNoNameWithTheFileNumber) {
  EXPECT_STREQ(plot_print_title(pane).c_str(), "NoName_03");
  // Returning true says a job was found. The folder is filled in too but must not show up in the
  // title.
  set_export_job_lookup([](wxWindow*, BString& folder, BString& name) {
    folder.assign_cstr("/jobs/");
    name.assign_cstr("heat");
    return true;
  });
  EXPECT_STREQ(plot_print_title(pane).c_str(), "heat_03");
  wxPrintData data;
  print_pane(pane, data);
  EXPECT_EQ(dialogs.title, "heat_03");
}

TEST_F(PlotPrint, PageHoldsEachListInItsStripAndAnEmptyHeaderStaysBlank) {
  kstxPrintout printout("NoName_03", pane);
  EXPECT_TRUE(printout.HasPage(1));
  EXPECT_FALSE(printout.HasPage(2));
  int lo, hi, from, to;
  printout.GetPageInfo(&lo, &hi, &from, &to);
  // First and last page, and the range from and to, are all 1 for a single page, which gives 4.
  EXPECT_EQ(lo + hi + from + to, 4);
  const int W = 1100, H = 850;
  wxBitmap page(W, H);
  {
    // The inner block ends the device context's life, and with it the hold on the bitmap, before
    // the bitmap is converted to an image.
    wxMemoryDC dc(page);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    printout.SetDC(&dc);
    EXPECT_TRUE(printout.OnPrintPage(1));
    EXPECT_FALSE(printout.OnPrintPage(0));
    printout.SetDC(nullptr);
    EXPECT_FALSE(printout.OnPrintPage(1));  // no device context
  }
  const wxImage img = page.ConvertToImage();
  const Palette& palette = program_palette();
  // The mask drops whatever lies above the 24 colour bits, which rgb() does not produce.
  const uint32_t red = palette.color(Palette::kRed) & 0xFFFFFF;
  const uint32_t blue = palette.color(Palette::kBlue) & 0xFFFFFF;
  const uint32_t green = palette.color(Palette::kGreen) & 0xFFFFFF;
  struct Probe {
    double fx, fy;  // fractions of the page from the top left
    uint32_t colour;
  } probes[] = {
      {0.34, 0.5, red},                                             // data: x 2..66 %, y 6..91 %
      {0.03, 0.07, red},     {0.65, 0.90, red}, {0.84, 0.5, blue},  // labels: x 68..100 %
      {0.5, 0.95, green},                                           // footer: bottom 9 %
      {0.5, 0.03, 0xFFFFFF},                                        // empty header: blank
      {0.67, 0.5, 0xFFFFFF},                                        // between data and labels
      {0.01, 0.5, 0xFFFFFF},
  };
  // Fractions are truncated to pixels: the footer probe lands at x 550, y 807, below the strip's
  // upper edge at about 773; the header probe lands at y 25, above the data's upper edge at 51.
  for (const Probe& p : probes)
    EXPECT_EQ(rgb(img, static_cast<int>(p.fx * W), static_cast<int>(p.fy * H)), p.colour)
        << p.fx << "," << p.fy;
}

TEST_F(PlotPrint, PrintsLandscapeAndKeepsTheOrientationOfOtherPrinting) {
  wxPrintData data;
  // Portrait goes in, the dialog must see landscape, and portrait must come out again.
  data.SetOrientation(wxPORTRAIT);
  data.SetPaperId(wxPAPER_LETTER);
  print_pane(pane, data);
  EXPECT_EQ(dialogs.given_orientation, wxLANDSCAPE);
  EXPECT_EQ(data.GetPaperId(), wxPAPER_A4);  // the dialog's choices kept
  EXPECT_EQ(data.GetOrientation(), wxPORTRAIT);

  // Cancelled: nothing changes and nothing is said; a failure is reported.
  wxString said;
  // The hook takes the place of a modal box, which would stop the test, and collects the texts in
  // order.
  set_message_box_hook([&said](const MessageBoxRequest& r) {
    said += r.caption + ": " + r.message;
    return wxOK;
  });
  dialogs.answer = false;
  // Back to Letter, so that an A4 copied from a refused dialog would be noticed.
  data.SetPaperId(wxPAPER_LETTER);
  print_pane(pane, data);
  EXPECT_EQ(data.GetPaperId(), wxPAPER_LETTER);
  EXPECT_TRUE(said.empty());
  dialogs.failure = wxPRINTER_ERROR;
  print_pane(pane, data);
  // The text was empty up to here, so equality also shows that one message was given and not two.
  EXPECT_EQ(said, "Printing: Printing error. Check your settings and your printer.");
  EXPECT_EQ(data.GetPaperId(), wxPAPER_LETTER);

  // A pane without a picture prints nothing.
  dialogs.title.clear();
  pane->bind_pages(nullptr);
  dialogs.answer = true;
  print_pane(pane, data);
  EXPECT_TRUE(dialogs.title.empty());
}

}  // namespace
