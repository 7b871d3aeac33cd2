// The About box: its size, where it sits over the main window, the five
// lines drawn on their rows and centred, the fonts built once, a click
// hiding it.
#include "gui/editor/about_box.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include "control/global_data.h"
#include "gui/testing/gui_test_support.h"

namespace {

struct Row {
  int first = -1, last = -1;  // columns of the first and last dark pixel
};

// Dark pixels (text is black over greys of at least #9c9c9c) in rows y0..y1.
Row dark_columns(const wxImage& img, int y0, int y1, int x_from) {
  Row r;
  for (int y = y0; y < y1 && y < img.GetHeight(); ++y) {
    for (int x = x_from; x < img.GetWidth(); ++x) {
      if (img.GetRed(x, y) < 90 && img.GetGreen(x, y) < 90 && img.GetBlue(x, y) < 90) {
        if (r.first < 0 || x < r.first) r.first = x;
        if (x > r.last) r.last = x;
      }
    }
  }
  return r;
}

TEST(AboutBox, SplashSitsOverTheFrameDrawsFiveCentredLinesAndHidesOnClick) {
  GlobalData& g = global_data();
  const BString saved_web = g.web_address;
  g.web_address = BString();  // no storage: an empty line
  auto* frame = new wxFrame(nullptr, wxID_ANY, "About test", wxPoint(40, 30), wxSize(900, 700));
  frame->Show();
  pump_gui_for(100);
  auto* about = new About(frame);
  EXPECT_TRUE(about->IsShown());
  EXPECT_EQ(about->GetSize(), wxSize(480, 200));
  EXPECT_EQ(about->picture_width, 480);
  EXPECT_EQ(about->picture_height, 200);
  EXPECT_EQ(about->emblem_width, 80);
  EXPECT_EQ(about->emblem_height, 80);
  ASSERT_TRUE(pump_gui_until([] { return !about_fonts_pending; }, 5000));
  const wxObjectRefData* title_data = about->title_font.GetRefData();
  ASSERT_TRUE(about->title_font.IsOk());
  EXPECT_EQ(about->title_font.GetPixelSize().GetHeight() > 0, true);

  // Moving the main window and repainting re-centres the box over it.
  frame->Move(100, 80);
  pump_gui_for(100);
  about->Refresh();
  about->Update();
  wxPoint expect = frame->GetPosition() +
                   wxPoint((frame->GetSize().x - 480) / 2, (frame->GetSize().y - 200) / 2);
  EXPECT_TRUE(pump_gui_until([&] { return about->GetPosition() == expect; }, 3000))
      << about->GetPosition().x << "," << about->GetPosition().y << " vs " << expect.x << ","
      << expect.y;
  EXPECT_EQ(about->title_font.GetRefData(), title_data);  // built once

  // The drawing itself: rows of text at 20, 100, 120, 140, centred on 250;
  // the row of the empty web address holds no text.
  wxBitmap shot(480, 200);
  {
    wxMemoryDC dc(shot);
    about->draw(dc);
  }
  const wxImage img = shot.ConvertToImage();
  const int tops[5] = {20, 100, 120, 140, 160};
  const int heights[5] = {36, 16, 16, 16, 16};
  for (int line = 0; line < 5; ++line) {
    EXPECT_EQ(About::line_top(line, 200), tops[line]);
    // Right of the emblem, which covers x 20..99 of the top rows.
    const Row r = dark_columns(img, tops[line], tops[line] + heights[line], line == 0 ? 100 : 0);
    if (line == 4) {
      EXPECT_LT(r.first, 0) << "the empty line drew text";
      continue;
    }
    ASSERT_GE(r.first, 0) << "no text on line " << line;
    EXPECT_NEAR((r.first + r.last) / 2.0, 250.0, 4.0) << "line " << line;
  }
  // Nothing dark between the lines' rows (the title ends by 56, line 2 starts at 100).
  EXPECT_LT(dark_columns(img, 60, 98, 0).first, 0);

  // A click hides it; showing it again is the same object.
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(about);
  about->GetEventHandler()->ProcessEvent(click);
  EXPECT_FALSE(about->IsShown());
  about->Show(true);
  EXPECT_TRUE(about->IsShown());

  about->Destroy();
  frame->Destroy();
  pump_gui_for(50);
  g.web_address = saved_web;
}

}  // namespace
