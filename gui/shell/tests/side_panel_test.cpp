// The status column: setting, appending and dropping status lines, the
// pad's pitch, its colours, the thread icon and the re-layout from a job
// thread, which returns only once the main thread has done it.
#include "gui/shell/side_panel.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/statbmp.h>

#include <atomic>
#include <set>
#include <thread>

#include "base/tests/thread_test_support.h"
#include "base/window_services.h"
#include "control/task_list.h"
#include "gui/shell/main_thread.h"
#include "gui/editor/progress.h"
#include "gui/panes/plot_pane.h"
#include "gui/shell/status_plots.h"
#include "gui/testing/gui_test_support.h"

namespace {

// Drives a real SidePanel inside a frame and reads back what its pad holds, how it lays out and
// what it paints. The report calls write label and value pairs into the pad and return the line
// they used, counted from 1, while the pad's two vectors count from 0. Calling resizesidepanel
// chooses which panes and which icon show; from another thread it needs the tasks installed in
// SetUp and a main thread that pumps events. The threads share the pad's changed flag and its
// lock, which the tests take before drawing.
class SidePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_thread_bridge();
    install_side_panel_tasks();
    frame = new wxFrame(nullptr, wxID_ANY, "side", wxPoint(0, 0), wxSize(400, 800));
    panel = new SidePanel(frame, wxPoint(0, 0), wxSize(180, 760));
  }
  void TearDown() override {
    // The handler goes first, so that no resize task can reach a panel that is being destroyed.
    // Destroy on a frame is deferred by wxWidgets, hence the pumping; the panel is the frame's
    // child and goes with it.
    task_list().set_task_handler(kTaskResizeSidePanel, nullptr);
    frame->Destroy();
    pump_gui_for(20);
  }
  // Pairs the pad's labels and values by index without taking its lock, so call it only while no
  // other thread reports.
  std::vector<std::pair<std::string, std::string>> lines() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < panel->pad().line_count(); ++i)
      out.emplace_back(panel->pad().labels[i], panel->pad().values[i]);
    return out;
  }
  wxFrame* frame = nullptr;
  SidePanel* panel = nullptr;
};

using Lines = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST_F(SidePanelTest, AppendSetAndDropLines) {
  panel->report(0, "old", "x", false);
  panel->clear_report(0, false);
  EXPECT_EQ(panel->pad().line_count(), 0);
  EXPECT_EQ(panel->report(0, "Nodes", "120", false), 1);
  EXPECT_EQ(panel->report(0, "Cells", "200", false), 2);
  // A null label and a null value still append a line, with both texts empty.
  EXPECT_EQ(panel->report(0, nullptr, nullptr, false), 3);
  EXPECT_EQ(lines(), (Lines{{"Nodes", "120"}, {"Cells", "200"}, {"", ""}}));

  panel->pad().changed = false;
  EXPECT_EQ(panel->report(5, "far", "away", false), 0);
  EXPECT_FALSE(panel->pad().changed.load());
  panel->clear_report(5, false);
  EXPECT_EQ(panel->pad().line_count(), 3);

  EXPECT_EQ(panel->report_int_value(2, 7, false), 2);
  EXPECT_EQ(lines(), (Lines{{"Nodes", "120"}, {"Cells", "7"}, {"", ""}}));
  // On an existing line a null text means keep what is there: this call replaces the value under
  // "Nodes", the next one the label beside "121".
  EXPECT_EQ(panel->report(1, nullptr, "121", false), 1);
  EXPECT_EQ(panel->report(1, "NODES", nullptr, false), 1);
  EXPECT_EQ(panel->report_int2(3, "Grid", 4, -2, false), 3);
  EXPECT_EQ(lines(), (Lines{{"NODES", "121"}, {"Cells", "7"}, {"Grid", "4,-2"}}));
  EXPECT_EQ(panel->report_int2_value(3, 5, 6, false), 3);
  EXPECT_EQ(panel->report_int(0, "Iter", 12, false), 4);
  EXPECT_EQ(lines()[2].second, "5,6");
  EXPECT_EQ(lines()[3], (std::pair<std::string, std::string>{"Iter", "12"}));

  // Dropping from a line keeps the lines before it; 0 and below count as 1.
  panel->clear_report(3, false);
  EXPECT_EQ(panel->pad().line_count(), 2);
  panel->clear_report(-4, false);
  EXPECT_EQ(panel->pad().line_count(), 0);
}

TEST_F(SidePanelTest, RealValuesInTheSystemsSevenPlaceFormat) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"}, {0.125, "0.125"}, {-40, "-40"}, {1.0 / 3.0, "0.33333"}};
  for (const Case& c : cases) {
    const int line = panel->report_real(0, "RMS Error", c.value, false);
    ASSERT_GT(line, 0);
    // The value is right-aligned, so a leading sign blank is invisible.
    std::string shown = panel->pad().values[line - 1];
    shown.erase(0, shown.find_first_not_of(' '));
    EXPECT_EQ(shown, c.text) << c.value;
  }
  panel->report_real_value(1, 0.125, false);
  EXPECT_EQ(panel->pad().labels[0], "RMS Error");
}

// The expected numbers fit rows held between 10 and 18, and a pitch of height / (rows + 1), cut to
// a whole number and at most 18. For 12 lines in 220 pixels that is 220 / 13 = 16; for 3 lines in
// 50 pixels the rows stay at 10 and 50 / 11 gives 4.
TEST_F(SidePanelTest, PitchFollowsHeightAndRows) {
  struct Case {
    int lines, height, rows, pitch;
  } cases[] = {{0, 220, 10, 18}, {12, 220, 12, 16}, {30, 220, 18, 11},
               {3, 50, 10, 4},  {18, 1000, 18, 18}};
  for (const Case& c : cases) {
    panel->clear_report(1, false);
    // A fresh pad: rows only grow.
    auto* pad = new StatusPad(panel);
    for (int i = 0; i < c.lines; ++i) {
      pad->labels.emplace_back("l");
      pad->values.emplace_back("");
    }
    pad->set_size(180, c.height);
    EXPECT_EQ(pad->rows(), c.rows) << c.lines << " lines, " << c.height << " high";
    EXPECT_EQ(pad->pitch(), c.pitch) << c.lines << " lines, " << c.height << " high";
    // The toolkit rounds the font's pixel height by one at most.
    EXPECT_NEAR(pad->GetFont().GetPixelSize().y, c.pitch, 1);
    pad->Destroy();
  }
  EXPECT_EQ(StatusPad::pitch_for(220, 12), 16);
  // After 30 lines are dropped the rows stay at 18.
  auto* pad = new StatusPad(panel);
  pad->labels.assign(30, "l");
  pad->values.assign(30, "");
  // The first fit raises the rows to 18 for the 30 lines; the second, with no lines, must not
  // lower them. No size is set on this pad, so the expected pitch of 11 also depends on the height
  // it starts with.
  pad->fit_font();
  pad->labels.clear();
  pad->values.clear();
  pad->fit_font();
  EXPECT_EQ(pad->rows(), 18);
  EXPECT_EQ(pad->pitch(), 11);
  pad->Destroy();
}

TEST_F(SidePanelTest, OnlyTheFirstLineIsBlue) {
  panel->report(0, "Linear Iteration", "12", false);
  panel->report(0, "NODES", "1200", false);
  panel->report(0, "CELLS", "2100", false);
  const int w = 180, h = 220;
  wxBitmap bitmap(w, h, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // Drawing reads the lines that other threads may be changing, so the caller takes the pad's
    // lock around it.
    Locker guard(panel->pad().lock, "test", -1);
    panel->pad().draw(dc, w, h);
  }
  const wxImage image = bitmap.ConvertToImage();
  const int pitch = panel->pad().pitch();
  for (int line = 1; line <= 3; ++line) {
    int blue = 0, dark = 0, tinted = 0;
    for (int y = 5 + pitch * (line - 1); y < 5 + pitch * line; ++y)
      for (int x = 0; x < w; ++x) {
        const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
        blue += r == 0 && g == 0 && b == 255;
        dark += r == 0 && g == 0 && b == 0;
        // Counts bluish pixels as well as pure blue ones, so that smoothed edges of blue text
        // would also show up in the lines meant to be black.
        tinted += b > r + 40;
      }
    if (line == 1) {
      EXPECT_GT(blue, 10);
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_GT(dark, 10) << line;
      EXPECT_EQ(tinted, 0) << line;
    }
  }
  // Values end 5 pixels from the right edge: the last column with ink.
  int rightmost = 0;
  for (int y = 5; y < 5 + pitch; ++y)
    for (int x = 0; x < w; ++x)
      if (image.GetRed(x, y) < 128) rightmost = std::max(rightmost, x);
  EXPECT_LE(rightmost, w - 5);
  EXPECT_GE(rightmost, w - 9);
}

TEST_F(SidePanelTest, ThreadIcon) {
  const int nine = SidePanel::status_icon(9).GetWidth();
  EXPECT_EQ(SidePanel::status_icon(1).GetWidth(), 18);
  EXPECT_EQ(SidePanel::status_icon(1).GetHeight(), 18);
  EXPECT_GT(nine, SidePanel::status_icon(8).GetWidth() - 16);
  EXPECT_FALSE(panel->thread_icon()->IsShown());
  panel->resizesidepanel(31, 0);
  EXPECT_FALSE(panel->thread_icon()->IsShown());
  struct Case {
    // The order of the cases matters. Icon 0 left the icon hidden above, but here it follows 12,
    // which has already shown it, so 0 and -1 are expected to find an icon as wide as number 9.
    int icon, width;
  } cases[] = {{12, nine}, {0, nine}, {-1, nine}, {3, SidePanel::status_icon(3).GetWidth()},
               {9, nine}, {2, SidePanel::status_icon(2).GetWidth()}};
  for (const Case& c : cases) {
    panel->resizesidepanel(31, c.icon);
    EXPECT_TRUE(panel->thread_icon()->IsShown()) << c.icon;
    EXPECT_EQ(panel->thread_icon()->GetBitmap().GetWidth(), c.width) << c.icon;
  }
}

TEST_F(SidePanelTest, ResizeFromAWorkerWaitsForTheMainThread) {
  panel->resizesidepanel(31, 0);
  for (wxWindow* w : {(wxWindow*)panel->nodes_plot(), (wxWindow*)panel->conv_plot(),
                      (wxWindow*)panel->error_plot(), (wxWindow*)panel->time_plot()})
    EXPECT_TRUE(w->IsShown());
  // The layout raises this flag again, which lets the worker see after its call returns that the
  // layout has been done.
  panel->pad().changed = false;
  std::atomic<bool> done{false};
  std::atomic<bool> ran_before_return{false};
  LambdaThread job([&] {
    panel->resizesidepanel(1, 0);
    ran_before_return = panel->pad().changed.load();
    done = true;
  });
  job.start();
  // The main thread holds back: a call that did not wait would be done.
  wxMilliSleep(200);
  EXPECT_FALSE(done.load());
  // Pump before waiting for the job: the worker is blocked until the main thread serves it, so
  // calling wait first would leave both stuck.
  ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
  job.wait();
  EXPECT_TRUE(ran_before_return.load());
  EXPECT_TRUE(panel->progress()->IsShown());
  for (wxWindow* w : {(wxWindow*)panel->nodes_plot(), (wxWindow*)panel->conv_plot(),
                      (wxWindow*)panel->error_plot(), (wxWindow*)panel->time_plot()})
    EXPECT_FALSE(w->IsShown()) << w->GetName();
  EXPECT_TRUE(panel->mesh_pane()->IsShown());
  EXPECT_FALSE(panel->view_pane()->IsShown());
  EXPECT_EQ(task_list().count(), 0);
}

TEST_F(SidePanelTest, PlotKindsOfTheEngine) {
  EXPECT_EQ(panel->status_plot(WindowServices::kConvergencePlot), (StatusPlot*)panel->conv_plot());
  EXPECT_EQ(panel->status_plot(WindowServices::kErrorPlot), (StatusPlot*)panel->error_plot());
  EXPECT_EQ(panel->status_plot(WindowServices::kTimeStepPlot), (StatusPlot*)panel->time_plot());
  // A number that names none of the three kinds gives null, not some default plot.
  EXPECT_EQ(panel->status_plot(0), nullptr);
  EXPECT_EQ(panel->status_plot(4), nullptr);
}

// Sets one mark each on the pad, a plot and the progress pane, then expects a single check_refresh
// to clear all three, so that a later check does not repaint for the same change.
TEST_F(SidePanelTest, CheckRefreshConsumesTheMarks) {
  panel->resizesidepanel(31, 0);
  panel->report(0, "a", "b", false);
  panel->conv_plot()->push_xy(0, 1, 1);
  panel->progress()->repaint_pending = true;
  panel->check_refresh();
  EXPECT_FALSE(panel->pad().changed.load());
  EXPECT_FALSE(panel->conv_plot()->changed.load());
  EXPECT_TRUE(panel->progress()->gauge_shown);
  EXPECT_FALSE(panel->progress()->repaint_pending);
  panel->nodes_plot()->legend()->Show();
  panel->hide_legends();
  EXPECT_FALSE(panel->nodes_plot()->legend()->IsShown());
}

// The job thread and its workers write lines side by side; every append
// gets its own line.
TEST_F(SidePanelTest, ReportsFromSeveralThreads) {
  std::vector<int> got[4];
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) {
        got[t].push_back(panel->report_int(0, "w", k, false));
        panel->report_real_value(1, k * 0.5, false);
      }
    });
  for (int i = 0; i < 10; ++i) {
    wxBitmap bitmap(180, 220, 24);
    wxMemoryDC dc(bitmap);
    Locker guard(panel->pad().lock, "test", -1);
    panel->pad().draw(dc, 180, 220);
  }
  // The results are read only after the joins, since each worker fills its own vector without a
  // lock.
  for (auto& w : workers) w.join();
  std::set<int> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  // Four workers with 50 appends each give 200 different numbers from 1 to 200, so no two appends
  // were told the same line and none was lost.
  EXPECT_EQ(all.size(), 200u);
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 200);
  EXPECT_EQ(panel->pad().line_count(), 200);
}
