// The history plots: the data operations (log floor, trimming to the last
// 201 points, the start procedures), the scale labels, the paint and the
// legend clicks, and pushes from several threads at once.
#include "gui/shell/status_plots.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "gui/testing/gui_test_support.h"

namespace {

// Feeds history plots with points and checks the stored traces, the bounds, the labels and the
// painted picture. A plot is first given its trace count by reset, setup or one of the start
// procedures; push_xy and push_next then add points, and sync trims long traces. Reading and
// painting go through snapshot, a copy of the plot's state, so that draw works on data that
// pushing threads no longer touch. The plots are children of the frame made in SetUp and are
// destroyed with it, so the tests never delete them.
class StatusPlots : public ::testing::Test {
 protected:
  void SetUp() override { frame = new wxFrame(nullptr, wxID_ANY, "plots", wxPoint(0, 0), wxSize(400, 600)); }
  void TearDown() override {
    frame->Destroy();
    pump_gui_for(20);
  }
  wxFrame* frame = nullptr;
};

}  // namespace

TEST_F(StatusPlots, LogScaleMapsYAndFloorsNonPositive) {
  auto* plot = new ErrorStatus(frame, "log Error");
  // A null title keeps the present one, and a bound of 0 leaves that end of the y range to follow
  // the data.
  plot->setup(nullptr, 1, true, 0, 0);
  struct Case {
    // The logarithm is natural: exp(2) plots at 2, and 1 at 0. Zero and negative values have no
    // logarithm and land on the floor of -50, which then becomes the lowest y.
    double y, plotted;
  } cases[] = {{0, -50}, {-3, -50}, {1, 0}, {std::exp(2.0), 2}, {1e-6, std::log(1e-6)}};
  for (const Case& c : cases) plot->push_xy(0, plot->last_x(0) + 1, c.y);
  const auto s = plot->snapshot();
  ASSERT_EQ(s.y[0].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(s.y[0][i], cases[i].plotted, 1e-12) << i;
  EXPECT_EQ(s.ymin, -50);
  // A linear plot keeps y as given.
  auto* nodes = new NodeStatus(frame, "Nodes/Cells");
  nodes->reset(1);
  nodes->push_xy(0, 1, 0);
  EXPECT_EQ(nodes->snapshot().y[0][0], 0);
}

TEST_F(StatusPlots, SyncKeepsTheLast201PointsOfTheLongestTrace) {
  auto* plot = new NodeStatus(frame, "Nodes/Cells");
  plot->reset(1);
  // The newest x is 250, so the cut falls at 250 - 200 = 50 and the points 50 to 250 remain, 201
  // with both ends counted.
  for (int k = 1; k <= 250; ++k) plot->push_xy(0, k, 10.0 * k);
  plot->sync();
  const auto s = plot->snapshot();
  ASSERT_EQ(s.x[0].size(), 201u);
  for (int i = 0; i < 201; ++i) {
    EXPECT_EQ(s.x[0][i], 50 + i);
    EXPECT_EQ(s.y[0][i], 10.0 * (50 + i));
  }
  EXPECT_EQ(s.xmin, 50);
  EXPECT_EQ(s.xmax, 250);
  // Nothing changed since: a second sync leaves it.
  plot->changed = false;
  plot->sync();
  EXPECT_EQ(plot->snapshot().x[0].size(), 201u);
  // 200 points or fewer are not cut.
  plot->reset(1);
  // With 201 points the cut falls at 201 - 200 = 1, on the first point itself, so nothing is
  // dropped.
  for (int k = 1; k <= 201; ++k) plot->push_xy(0, k, 1);
  plot->sync();
  EXPECT_EQ(plot->snapshot().x[0].size(), 201u);
  EXPECT_EQ(plot->snapshot().xmin, 1);
}

TEST_F(StatusPlots, SyncCutsTheOtherTracesAtTheSameX) {
  auto* plot = new NodeStatus(frame, "Nodes/Cells");
  plot->reset(4);
  // This is the longest trace and sets the cut for all four: 300 - 200 = 100. Trace 1 has a point
  // at each tenth x, so it keeps 100 to 300, which makes 21 points.
  for (int k = 1; k <= 300; ++k) plot->push_xy(0, k, k);
  for (int k = 10; k <= 300; k += 10) plot->push_xy(1, k, k);
  // Ends before the cut: one point left, at the cut, its y kept.
  for (int k = 1; k <= 50; ++k) plot->push_xy(2, k, 7 * k);
  // Straddles the cut: the point before is moved onto it by interpolation.
  plot->push_xy(3, 95, 0);
  plot->push_xy(3, 105, 10);
  plot->sync();
  const auto s = plot->snapshot();
  EXPECT_EQ(s.xmin, 100);
  ASSERT_EQ(s.x[0].size(), 201u);
  EXPECT_EQ(s.x[0].front(), 100);
  ASSERT_EQ(s.x[1].size(), 21u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(s.x[1][i], 100 + 10 * i);
  ASSERT_EQ(s.x[2].size(), 1u);
  EXPECT_EQ(s.x[2][0], 100);
  // The last y before the cut, 7 * 50 = 350, is carried to x 100, so a trace that stopped early
  // still shows its final level.
  EXPECT_EQ(s.y[2][0], 350);
  ASSERT_EQ(s.x[3].size(), 2u);
  EXPECT_EQ(s.x[3][0], 100);
  // The cut at 100 lies halfway between 95 and 105, so the y there is halfway between 0 and 10.
  EXPECT_DOUBLE_EQ(s.y[3][0], 5);
  EXPECT_EQ(s.x[3][1], 105);
}

TEST_F(StatusPlots, StartProcedures) {
  auto* error = new ErrorStatus(frame, "log Error");
  EXPECT_EQ(error->legend_line(3), "--- Largest time error");
  // The second argument places the limit bar and the third the lower y bound, both as logarithms.
  // Each of the five traces starts with a point at x 1 and y 0, the logarithm of 1.
  error->start(5, 1e-3, 1e-5);
  EXPECT_EQ(error->legend_line(3), "--- Largest time error");
  auto s = error->snapshot();
  EXPECT_EQ(s.traces, 5);
  EXPECT_TRUE(s.bar1_on);
  EXPECT_NEAR(s.bar1, std::log(1e-3), 1e-12);
  EXPECT_NEAR(s.ymin, std::log(1e-5), 1e-12);
  EXPECT_NEAR(s.ymax, std::log(10.0), 1e-12);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(s.x[i].size(), 1u) << i;
    EXPECT_EQ(s.x[i][0], 1);
    EXPECT_EQ(s.y[i][0], 0);
  }
  // Starting again with fewer traces must leave nothing of the former run: trace index 2 has its
  // starting point, while index 3 is empty.
  error->start(3, 1e-3, 1e-5);
  EXPECT_EQ(error->legend_line(3), "--- RMS Front or Resolve error");
  s = error->snapshot();
  EXPECT_EQ(s.x[2].size(), 1u);
  EXPECT_EQ(s.x[3].size(), 0u);
  // A later run of the same column keeps the changed line.
  error->start(5, 1e-3, 1e-5);
  EXPECT_EQ(error->legend_line(3), "--- RMS Front or Resolve error");
  EXPECT_EQ(error->legend_line(4), "--- RMS time error");
  EXPECT_EQ(error->legend_line(6), "--- Errlim target");

  // The timed start adds a second bar from its fourth argument, 1e-2, and takes the lower y bound
  // from its fifth, 1e-6.
  error->start_timed(4, 1e-3, 1e-4, 1e-2, 1e-6);
  s = error->snapshot();
  EXPECT_TRUE(s.bar2_on);
  EXPECT_NEAR(s.bar2, std::log(1e-2), 1e-12);
  EXPECT_NEAR(s.ymin, std::log(1e-6), 1e-12);

  auto* conv = new ConvStatus(frame, "log Convergence");
  conv->start(2, 1e-6);
  // Both values lie outside the range that start fixed, 1e-6 to 10, and must not widen it.
  conv->push_xy(0, 2, 1e-9);
  conv->push_xy(0, 3, 1e4);
  s = conv->snapshot();
  EXPECT_EQ(s.title, "log Convergence");
  EXPECT_NEAR(s.ymin, std::log(1e-6), 1e-12);
  EXPECT_NEAR(s.ymax, std::log(10.0), 1e-12);
  EXPECT_EQ(s.x[1].size(), 1u);

  auto* time = new TimeStatus(frame, "log Timestep");
  time->start(1);
  // No lower bound was given to this plot, so the lowest y comes from the pushed value, ln 0.5.
  time->push_xy(0, 1, 0.5);
  s = time->snapshot();
  EXPECT_TRUE(s.log);
  EXPECT_EQ(s.traces, 1);
  EXPECT_NEAR(s.ymin, std::log(0.5), 1e-12);
  EXPECT_EQ(time->legend_line(1), "--- Timestep");
  EXPECT_EQ(time->legend_line(2), StatusHelp::kDefaultLine);
}

// The engine's pushes land one past the trace's own last x.
TEST_F(StatusPlots, PushNextFollowsEachTracesLastX) {
  auto* plot = new NodeStatus(frame, "Nodes/Cells");
  plot->reset(2);
  // An empty trace reports a last x of 0, so its first point lands at 1 and the next at 2,
  // whatever the other traces hold.
  plot->push_next(0, 120);
  plot->push_next(0, 300);
  plot->push_next(1, 200);
  plot->push_next(7, 1);  // no such trace
  const auto s = plot->snapshot();
  EXPECT_EQ(s.x[0], (std::vector<double>{1, 2}));
  EXPECT_EQ(s.x[1], (std::vector<double>{1}));
  EXPECT_EQ(s.y[0], (std::vector<double>{120, 300}));
}

TEST_F(StatusPlots, ClearEmptiesTracesButKeepsFixedBounds) {
  auto* plot = new ConvStatus(frame, "log Convergence");
  // The lower bound is fixed at 1e-4 and the upper one, given as 0, is left free. After clear the
  // fixed end is still ln 1e-4, while the free end and the x range return to the empty marks.
  plot->setup(nullptr, 1, true, 1e-4, 0);
  plot->push_xy(0, 4, 100);
  plot->clear();
  const auto s = plot->snapshot();
  EXPECT_TRUE(s.x[0].empty());
  EXPECT_EQ(plot->last_x(0), 0);
  EXPECT_EQ(s.xmin, StatusPlot::kEmptyMin);
  EXPECT_EQ(s.xmax, StatusPlot::kEmptyMax);
  EXPECT_NEAR(s.ymin, std::log(1e-4), 1e-12);
  EXPECT_EQ(s.ymax, StatusPlot::kEmptyMax);
  EXPECT_EQ(StatusPlot::kEmptyMin, 9.999999933815813e36);
}

// The solvers build the title in a buffer they refill.
TEST_F(StatusPlots, CurrentTitleIsACopy) {
  auto* plot = new ConvStatus(frame, "log Convergence");
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "log Convergence(%d)", 3);
  plot->rename(buffer);
  std::snprintf(buffer, sizeof buffer, "garbage");
  EXPECT_EQ(plot->snapshot().title, "log Convergence(3)");
  // Setting the plot up again without a title must keep the renamed one.
  plot->setup(nullptr, 2, true, 0, 0);
  EXPECT_EQ(plot->snapshot().title, "log Convergence(3)");
}

TEST_F(StatusPlots, ScaleLabelRows) {
  StatusPlot::Snapshot s;
  s.xmin = 1;
  s.xmax = 2;
  s.ymin = 120;
  s.ymax = 1500;
  const int h = 100;
  // Pixels per unit of y, counted downward from ymax at the top. The label for 1000 sits at 500 *
  // 100 / 1380 = 36, and the one for 100 at 1400 * 100 / 1380 = 101, just past the area's height
  // of 100.
  const double ys = h / (1500.0 - 120.0);
  auto rows = StatusPlot::label_rows(s, h);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, 2);
  EXPECT_EQ(rows[0].second, static_cast<int>((1500 - 100) * ys));
  EXPECT_GT(rows[0].second, h);  // below the area
  EXPECT_EQ(rows[1].first, 3);
  EXPECT_EQ(rows[1].second, static_cast<int>((1500 - 1000) * ys));

  // Log scale: the exponents of the powers of ten in [ln 1e-6, ln 10].
  s.log = true;
  s.ymin = std::log(1e-6);
  s.ymax = std::log(10.0);
  rows = StatusPlot::label_rows(s, h);
  // The exponents -5 to 1, both included, make seven rows.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.front().first, -5);  // truncated toward zero
  EXPECT_EQ(rows.back().first, 1);

  // Nothing to label: no x range, or a linear range without a positive start.
  struct Case {
    bool log;
    double xmin, xmax, ymin, ymax;
  } none[] = {{false, 1, 1, 1, 10}, {false, 1, 2, -10, -1}, {false, 1, 2, 0, 0}};
  for (const Case& c : none) {
    StatusPlot::Snapshot t;
    t.log = c.log;
    t.xmin = c.xmin;
    t.xmax = c.xmax;
    t.ymin = c.ymin;
    t.ymax = c.ymax;
    EXPECT_TRUE(StatusPlot::label_rows(t, h).empty()) << c.ymin << " " << c.ymax;
  }
}

TEST_F(StatusPlots, PaintDrawsTracesAndBar) {
  auto* plot = new ErrorStatus(frame, "log Error");
  plot->start(2, 1e-2, 1e-6);
  // Trace 0 falls to 1e-5 and trace 1 to 1e-4 by k = 40, so both stay above the lower bound of
  // 1e-6; they cross the limit of 1e-2 at k = 16 and k = 20.
  for (int k = 2; k <= 40; ++k) {
    plot->push_xy(0, k, std::pow(10.0, -k / 8.0));
    plot->push_xy(1, k, std::pow(10.0, -k / 10.0));
  }
  plot->sync();
  wxBitmap bitmap(160, 80, 24);
  {
    // The inner block ends the DC before the bitmap is converted, because a bitmap should not be
    // read while it is still selected into one.
    wxMemoryDC dc(bitmap);
    StatusPlot::draw(dc, plot->snapshot(), 160, 80);
  }
  // The toolkit may smooth lines into the white, so colours are matched by
  // their hue: trace 1 is red, the limit bar salmon.
  const wxImage image = bitmap.ConvertToImage();
  int red_pixels = 0, bar_pixels = 0, white = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 160; ++x) {
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      // Red blended into white keeps green and blue close together, here within 8. The bar needs
      // blue more than 10 below green, so no pixel can count for both.
      red_pixels += r > g + 60 && std::abs(g - b) <= 8;
      bar_pixels += r >= 240 && b < g - 10;
      white += r == 255 && g == 255 && b == 255;
    }
  EXPECT_GT(red_pixels, 40);
  EXPECT_GT(bar_pixels, 100);
  EXPECT_GT(white, 160 * 80 / 2);

  // An empty plot paints white only.
  plot->clear();
  wxBitmap empty(40, 40, 24);
  {
    wxMemoryDC dc(empty);
    StatusPlot::draw(dc, plot->snapshot(), 40, 40);
  }
  const wxImage blank = empty.ConvertToImage();
  for (int i = 0; i < 40 * 40 * 3; ++i) ASSERT_EQ(blank.GetData()[i], 255);
}

TEST_F(StatusPlots, ClicksShowAndHideTheLegend) {
  auto* plot = new NodeStatus(frame, "Nodes/Cells");
  plot->SetSize(0, 0, 180, 120);
  plot->Show();
  frame->Show();
  frame->Layout();
  plot->Layout();
  // The simulator moves the real pointer to screen coordinates, so the plot must really be on
  // screen before the first click.
  ASSERT_TRUE(pump_gui_until([&] { return plot->area()->IsShownOnScreen(); }));
  pump_gui_for(100);
  wxUIActionSimulator sim;
  auto click = [&](wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    sim.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    // Events are handled between the move and the click, so that the window under the pointer has
    // seen it arrive.
    pump_gui_for(50);
    sim.MouseClick();
    pump_gui_for(150);
  };
  StatusHelp* legend = plot->legend();
  EXPECT_EQ(legend->GetParent(), frame);
  EXPECT_FALSE(legend->IsShown());
  click(plot->area());
  ASSERT_TRUE(pump_gui_until([&] { return legend->IsShown(); }, 2000));
  // The legend is a child of the frame, not of the plot, so both positions are in the same
  // coordinates. It belongs 5 pixels right of the plot: a plot at x 0 that is 180 wide puts it at
  // 185.
  EXPECT_EQ(legend->GetPosition().x, plot->GetPosition().x + plot->GetSize().x + 5);
  EXPECT_EQ(legend->GetPosition().y, plot->GetPosition().y + 25);
  click(plot->area());
  EXPECT_TRUE(pump_gui_until([&] { return !legend->IsShown(); }, 2000));
  // Opened a third time so that the click on the legend itself, not on the plot, is what hides it.
  click(plot->area());
  ASSERT_TRUE(pump_gui_until([&] { return legend->IsShown(); }, 2000));
  click(legend);
  EXPECT_TRUE(pump_gui_until([&] { return !legend->IsShown(); }, 2000));
}

// The engine's job and worker threads push side by side.
TEST_F(StatusPlots, PushesFromWorkerThreads) {
  auto* plot = new NodeStatus(frame, "Nodes/Cells");
  plot->reset(4);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([plot, t] {
      for (int k = 1; k <= 150; ++k) {
        // Each worker pushes to a trace of its own, so the x values within a trace stay in order
        // however the threads interleave.
        plot->push_xy(t, k, k * (t + 1));
        if (k % 10 == 0) plot->sync();
      }
    });
  for (int i = 0; i < 20; ++i) {
    wxBitmap bitmap(60, 40, 24);
    wxMemoryDC dc(bitmap);
    // Painting uses a fresh snapshot each time, so the main thread needs no lock of its own while
    // the workers push.
    StatusPlot::draw(dc, plot->snapshot(), 60, 40);
  }
  for (auto& w : workers) w.join();
  plot->sync();
  const auto s = plot->snapshot();
  for (int t = 0; t < 4; ++t) {
    // No trace goes past x 150, which is under the 201 points kept, so the syncs may trim nothing
    // and a missing point means a lost push.
    ASSERT_EQ(s.x[t].size(), 150u) << t;
    EXPECT_EQ(s.y[t].back(), 150.0 * (t + 1));
  }
  // The highest value comes from the last worker: 150 * 4.
  EXPECT_EQ(s.ymax, 600);
}
