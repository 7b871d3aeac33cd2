// Script printing on memory device contexts, never a printer: the page
// geometry from the page set-up, the screen-to-printer scale, the page
// count and page ends, pages inside their margins, and the Print Script
// and Print Preview commands over stand-in dialogs and the real preview.
#include "gui/editor/script_print.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/stc/stc.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/shell/message_box.h"
#include "gui/testing/gui_test_support.h"

namespace {

wxPageSetupDialogData page_setup(wxPaperSize paper, wxPoint top_left, wxPoint bottom_right) {
  wxPrintData print;
  print.SetPaperId(paper);
  wxPageSetupDialogData setup(print);
  setup.CalculatePaperSizeFromId();
  setup.SetMarginTopLeft(top_left);
  setup.SetMarginBottomRight(bottom_right);
  return setup;
}

wxPageSetupDialogData a4_15mm() {
  return page_setup(wxPAPER_A4, wxPoint(15, 15), wxPoint(15, 15));
}

std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + " of the script\n";
  return text;
}

// A page of w x h pixels for the printout to draw on, at the given
// resolutions (a page the size of the context, as a printer gives).
struct MemoryPage {
  wxBitmap bitmap;
  wxMemoryDC dc;
  MemoryPage(EditPrint& out, int w, int h, int screen_ppi, int printer_ppi)
      : bitmap(w, h, 24), dc(bitmap) {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    out.SetDC(&dc);
    out.SetPPIScreen(screen_ppi, screen_ppi);
    out.SetPPIPrinter(printer_ppi, printer_ppi);
    out.SetPageSizePixels(w, h);
  }
};

struct PageInfo {
  int min = -1, max = -1, from = -1, to = -1;
};

PageInfo page_info(EditPrint& out) {
  PageInfo p;
  out.GetPageInfo(&p.min, &p.max, &p.from, &p.to);
  return p;
}

class ScriptPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return wxOK;
    });
    frame = new wxFrame(nullptr, wxID_ANY, "print test", wxPoint(20, 20), wxSize(500, 400));
    editor = new wxStyledTextCtrl(frame);
    editor->StyleSetFont(wxSTC_STYLE_DEFAULT, wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
    editor->StyleClearAll();
    frame->Show();
    pump_gui_for(50);
  }
  void TearDown() override {
    set_print_dialogs(nullptr);
    set_message_box_hook(nullptr);
    frame->Destroy();
    pump_gui_for(20);
  }

  wxFrame* frame = nullptr;
  wxStyledTextCtrl* editor = nullptr;
  std::vector<MessageBoxRequest> boxes;
};

// Dark pixels of the image inside and outside the rectangle.
void count_ink(const wxImage& image, const wxRect& inner, int& inside, int& outside) {
  inside = outside = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const bool ink =
          image.GetRed(x, y) < 128 && image.GetGreen(x, y) < 128 && image.GetBlue(x, y) < 128;
      if (ink) (inner.Contains(x, y) ? inside : outside) += 1;
    }
  }
}

}  // namespace

TEST_F(ScriptPrint, PageGeometryFromThePageSetup) {
  struct Case {
    const char* name;
    wxPaperSize paper;
    wxPoint top_left, bottom_right;
    int ppi;
    wxRect page, print;
  };
  const Case cases[] = {
      {"A4, 15 mm, 96 ppi",
       wxPAPER_A4,
       {15, 15},
       {15, 15},
       96,
       {0, 0, 793, 1122},
       {56, 56, 681, 1010}},
      {"letter, 25 mm, 72 ppi",
       wxPAPER_LETTER,
       {25, 25},
       {25, 25},
       72,
       {0, 0, 609, 790},
       {70, 70, 469, 650}},
      {"A4, four margins, 96 ppi",
       wxPAPER_A4,
       {10, 20},
       {30, 40},
       96,
       {0, 0, 793, 1122},
       {37, 75, 643, 896}},
  };
  editor->SetText(lines(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditPrint out(nullptr, editor, page_setup(c.paper, c.top_left, c.bottom_right));
    MemoryPage page(out, c.page.width, c.page.height, c.ppi, c.ppi);
    page_info(out);
    EXPECT_EQ(out.pagerect, c.page);
    EXPECT_EQ(out.printrect, c.print);
  }
}

TEST_F(ScriptPrint, ScaleFromScreenToPrinter) {
  struct Case {
    const char* name;
    int screen_ppi, printer_ppi;
    wxSize context, page;
    double scale_x, scale_y;
  };
  const Case cases[] = {
      {"printer at screen resolution", 96, 96, {793, 1122}, {793, 1122}, 1.0, 1.0},
      {"600 ppi printer", 96, 600, {4960, 7015}, {4960, 7015}, 6.25, 6.25},
      {"preview context half the printer page",
       96,
       300,
       {1240, 1754},
       {2480, 3508},
       1.5625,
       1.5625},
      {"printer reporting 0 ppi: the context alone", 96, 0, {1586, 2244}, {793, 1122}, 2.0, 2.0},
      {"printer reporting 0 ppi, same size", 96, 0, {793, 1122}, {793, 1122}, 1.0, 1.0},
      {"screen reporting 0 ppi counts as 96", 0, 192, {793, 561}, {793, 1122}, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditPrint out(nullptr, editor, a4_15mm());
    MemoryPage page(out, c.context.x, c.context.y, c.screen_ppi, c.printer_ppi);
    out.SetPageSizePixels(c.page.x, c.page.y);
    ASSERT_TRUE(out.scale_dc(&page.dc));
    double sx = 0, sy = 0;
    page.dc.GetUserScale(&sx, &sy);
    EXPECT_NEAR(sx, c.scale_x, 1e-6);
    EXPECT_NEAR(sy, c.scale_y, 1e-6);
  }
  EditPrint out(nullptr, editor, a4_15mm());
  EXPECT_FALSE(out.scale_dc(nullptr));
}

TEST_F(ScriptPrint, EmptyScriptHasNoPages) {
  EditPrint out(L"", editor, a4_15mm());
  MemoryPage page(out, 793, 1122, 96, 96);
  const PageInfo p = page_info(out);
  EXPECT_EQ(p.min, 0);
  EXPECT_EQ(p.max, 0);
  EXPECT_EQ(p.from, 0);
  EXPECT_EQ(p.to, 0);
  EXPECT_FALSE(out.HasPage(1));
  EXPECT_FALSE(out.OnPrintPage(1));
}

TEST_F(ScriptPrint, ThreePagesEndAtTheTextLength) {
  // How many lines a page holds, from a text far longer than a page.
  int per_page = 0;
  {
    editor->SetText(lines(400));
    EditPrint out(nullptr, editor, a4_15mm());
    MemoryPage page(out, 793, 1122, 96, 96);
    page_info(out);
    ASSERT_GE(out.page_count(), 2);
    per_page = editor->LineFromPosition(out.page_end(1));
    ASSERT_GT(per_page, 10);
  }
  editor->SetText(lines(2 * per_page + per_page / 2));
  EditPrint out(nullptr, editor, a4_15mm());
  MemoryPage page(out, 793, 1122, 96, 96);
  const PageInfo p = page_info(out);
  EXPECT_EQ(p.min, 1);
  EXPECT_EQ(p.max, 3);
  EXPECT_EQ(p.from, 1);
  EXPECT_EQ(p.to, 3);
  ASSERT_EQ(out.page_count(), 3);
  // Pages break between lines and the last ends with the text.
  EXPECT_EQ(out.page_end(1), editor->PositionFromLine(per_page));
  EXPECT_EQ(out.page_end(2), editor->PositionFromLine(2 * per_page));
  EXPECT_EQ(out.page_end(3), editor->GetLength());
  EXPECT_TRUE(out.HasPage(3));
  EXPECT_FALSE(out.HasPage(4));
  EXPECT_FALSE(out.HasPage(0));
  EXPECT_FALSE(out.OnPrintPage(0));
  EXPECT_FALSE(out.OnPrintPage(4));
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(out.OnPrintPage(k)) << k;
}

// Margins past the paper or a screen reporting no resolution leave no room
// for a line: the page count still ends.
TEST_F(ScriptPrint, PagingEndsWhenNothingFits) {
  editor->SetText(lines(50));
  struct Case {
    const char* name;
    wxPageSetupDialogData setup;
    int screen_ppi;
  };
  const Case cases[] = {
      {"margins past the paper", page_setup(wxPAPER_A4, wxPoint(150, 150), wxPoint(150, 150)), 96},
      {"screen at 0 ppi", a4_15mm(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditPrint out(nullptr, editor, c.setup);
    MemoryPage page(out, 793, 1122, c.screen_ppi, 96);
    const auto start = std::chrono::steady_clock::now();
    const PageInfo p = page_info(out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(p.max, out.page_count());
    EXPECT_LE(out.page_count(), 50);
  }
}

// A page drawn at screen resolution has its text inside the margins.
TEST_F(ScriptPrint, PrintedPageStaysInsideItsMargins) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text +=
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n";
  editor->SetText(text);
  EditPrint out(nullptr, editor, a4_15mm());
  MemoryPage page(out, 793, 1122, 96, 96);
  page_info(out);
  ASSERT_GE(out.page_count(), 2);
  ASSERT_TRUE(out.OnPrintPage(1));
  page.dc.SelectObject(wxNullBitmap);
  int inside = 0, outside = 0;
  // The 15 mm margins of A4 at 96 ppi.
  count_ink(page.bitmap.ConvertToImage(), wxRect(56, 56, 681, 1010), inside, outside);
  EXPECT_GT(inside, 10000);
  EXPECT_EQ(outside, 0);
}

namespace {

// Stands in for the toolkit's dialogs: notes what it was given and answers
// as told.
struct FakeDialogs : PrintDialogs {
  bool print_result = true;
  wxPrinterError print_error = wxPRINTER_NO_ERROR;
  wxPrintOrientation orientation_chosen = wxLANDSCAPE;
  bool preview_result = true;
  int prints = 0, previews = 0;
  wxStyledTextCtrl* printed_editor = nullptr;
  wxRect preview_rect;

  bool print(wxWindow*, wxPrintout* printout, wxPrintDialogData& data,
             wxPrinterError& error) override {
    ++prints;
    if (auto* edit = dynamic_cast<EditPrint*>(printout)) printed_editor = edit->edit;
    data.GetPrintData().SetOrientation(orientation_chosen);
    error = print_error;
    return print_result;
  }
  bool preview(wxWindow*, wxPrintout* shown, wxPrintout* printed, wxPrintDialogData&,
               const wxRect& rect) override {
    ++previews;
    preview_rect = rect;
    if (auto* edit = dynamic_cast<EditPrint*>(shown)) printed_editor = edit->edit;
    delete shown;
    delete printed;
    return preview_result;
  }
};

}  // namespace

TEST_F(ScriptPrint, PrintScriptKeepsTheChoicesUnlessPrintingFailed) {
  struct Case {
    const char* name;
    bool result;
    wxPrinterError error;
    wxPrintOrientation orientation_after;
    bool box;
  };
  const Case cases[] = {
      {"printed", true, wxPRINTER_NO_ERROR, wxLANDSCAPE, false},
      {"cancelled", false, wxPRINTER_CANCELLED, wxLANDSCAPE, false},
      {"failed", false, wxPRINTER_ERROR, wxPORTRAIT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogs fake;
    fake.print_result = c.result;
    fake.print_error = c.error;
    set_print_dialogs(&fake);
    boxes.clear();
    wxPrintData data;
    data.SetOrientation(wxPORTRAIT);
    print_script(frame, editor, data, a4_15mm());
    EXPECT_EQ(fake.prints, 1);
    EXPECT_EQ(fake.printed_editor, editor);
    EXPECT_EQ(data.GetOrientation(), c.orientation_after);
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(
          boxes[0].message,
          "There was a problem with printing.\nPerhaps your current printer is not set correctly?");
      EXPECT_EQ(boxes[0].caption, "Printing");
    }
  }
  // Nothing to print without an editor.
  FakeDialogs fake;
  set_print_dialogs(&fake);
  wxPrintData data;
  print_script(frame, nullptr, data, a4_15mm());
  preview_script(frame, nullptr, data, a4_15mm(), wxRect(0, 0, 100, 100));
  EXPECT_EQ(fake.prints + fake.previews, 0);
}

TEST_F(ScriptPrint, PreviewFailureIsReported) {
  FakeDialogs fake;
  fake.preview_result = false;
  set_print_dialogs(&fake);
  const wxPrintData data;
  preview_script(frame, editor, data, a4_15mm(), wxRect(16, 16, 400, 300));
  EXPECT_EQ(fake.previews, 1);
  EXPECT_EQ(fake.printed_editor, editor);
  EXPECT_EQ(fake.preview_rect, wxRect(16, 16, 400, 300));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(
      boxes[0].message,
      "There was a problem with previewing.\nPerhaps your current printer is not set correctly?");
  EXPECT_EQ(boxes[0].caption, "Previewing");
}

// The toolkit's own preview frame, its page as the canvas paints it: the
// text lies inside the 15 mm margins and none outside them.
TEST_F(ScriptPrint, PreviewPageInsideTheMargins) {
  std::string text;
  for (int i = 0; i < 100; ++i)
    text +=
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"
        "WWWW\n";
  editor->SetText(text);
  wxPrintData data;
  data.SetPaperId(wxPAPER_A4);
  preview_script(frame, editor, data, a4_15mm(), wxRect(0, 0, 1200, 1000));
  ASSERT_TRUE(boxes.empty()) << boxes[0].message;
  wxWindow* found = find_top_level("Print Preview");
  ASSERT_NE(found, nullptr);
  auto* preview_frame = dynamic_cast<wxPreviewFrame*>(found);
  ASSERT_NE(preview_frame, nullptr);
  wxPrintPreviewBase* preview = preview_frame->GetControlBar()->GetPrintPreview();
  // The whole page on the screen.
  preview->SetZoom(50);
  preview_frame->Raise();
  wxPreviewCanvas* canvas = preview->GetCanvas();
  pump_gui_for(500);
  canvas->Refresh();
  canvas->Update();
  pump_gui_for(300);
  // The canvas's own painting, into a bitmap: what it shows, whatever
  // window may lie over it on the screen.
  const wxSize area = canvas->GetClientSize();
  wxBitmap shot(area.x, area.y, 24);
  {
    wxMemoryDC memory(shot);
    memory.SetBackground(wxBrush(wxColour(128, 128, 128)));
    memory.Clear();
    ASSERT_TRUE(preview->PaintPage(canvas, memory));
  }
  preview_frame->Close(true);
  pump_gui_for(50);
  const wxImage image = shot.ConvertToImage();
  // The paper is the white on the grey, inside its outline.
  wxRect paper;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255)
        paper = paper.IsEmpty() ? wxRect(x, y, 1, 1) : paper.Union(wxRect(x, y, 1, 1));
    }
  }
  ASSERT_GT(paper.width, 200);
  // The whole page is in view.
  ASSERT_GT(paper.x, 0);
  ASSERT_GT(paper.y, 0);
  ASSERT_LT(paper.GetRight(), image.GetWidth() - 1);
  ASSERT_LT(paper.GetBottom(), image.GetHeight() - 1);
  // A4 is 210 x 297 mm: 15 mm margins, less a pixel for the rounding.
  const int mx = paper.width * 15 / 210 - 1;
  const int my = paper.height * 15 / 297 - 1;
  const wxRect inner(paper.x + mx, paper.y + my, paper.width - 2 * mx, paper.height - 2 * my);
  int inside = 0, outside = 0;
  for (int y = paper.y; y <= paper.GetBottom(); ++y) {
    for (int x = paper.x; x <= paper.GetRight(); ++x) {
      // Text drawn at half size is grey rather than black.
      if (image.GetRed(x, y) < 200 && image.GetGreen(x, y) < 200 && image.GetBlue(x, y) < 200)
        (inner.Contains(x, y) ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(outside, 0);
}
