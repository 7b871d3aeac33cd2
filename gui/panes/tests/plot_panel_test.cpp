// The plot panel: the grid it picks, where the shown panes go, plot
// groups, maximise and restore (also from a job thread, which must not
// wait for them), the release of an earlier set of panes, and plots read
// from a graphics stream written by the drawing layer.
#include "gui/panes/plot_panel.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "base/bfile.h"
#include "base/tests/thread_test_support.h"
#include "control/task_list.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "gui/panes/plot_pane.h"
#include "gui/shell/main_thread.h"
#include "gui/testing/gui_test_support.h"

namespace {

class PlotPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_thread_bridge();
    install_plot_panel_tasks();
    frame = new wxFrame(nullptr, wxID_ANY, "panel", wxPoint(0, 0), wxSize(100, 100));
    panel = new PDEPanel(frame);
    frame->SetClientSize(1200, 600);
    frame->Show();
    pump_gui_until([&] { return panel->GetClientSize() == wxSize(1200, 600); }, 2000);
  }
  void TearDown() override {
    frame->Destroy();
    pump_gui_for(20);
  }
  void resize(int w, int h) {
    frame->SetClientSize(w, h);
    pump_gui_until([&] { return panel->GetClientSize() == wxSize(w, h); }, 2000);
  }
  PlotPane* pane(int i) { return panel->getplot(i); }
  wxRect rect(wxWindow* w) { return wxRect(w->GetPosition(), w->GetSize()); }

  wxFrame* frame = nullptr;
  PDEPanel* panel = nullptr;
};

}  // namespace

TEST(PlotPanelPack, GridNumbers) {
  struct Case {
    int count, width, height;
    int columns, rows, pane_width, pane_height, column_step, row_step;
  };
  const Case cases[] = {
      {1, 1000, 600, 1, 1, 788, 591, 793, 600},
      {5, 1200, 600, 3, 2, 388, 291, 393, 300},
      // Both one and two columns give 200 x 150: the smaller count stays.
      {2, 410, 318, 1, 2, 200, 150, 205, 159},
      // Two and three columns both give unit 97.
      {4, 1200, 600, 2, 2, 388, 291, 393, 300},
      // No column count gives a positive pane: no grid at all.
      {1, 8, 8, 0, 0, 0, 0, 0, 0},
      {3, 0, 600, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const PDEPanel::Grid g = PDEPanel::pack(c.count, c.width, c.height);
    const std::string at = std::to_string(c.count) + " in " + std::to_string(c.width) + "x" +
                           std::to_string(c.height);
    EXPECT_EQ(g.columns, c.columns) << at;
    EXPECT_EQ(g.rows, c.rows) << at;
    EXPECT_EQ(g.pane_width, c.pane_width) << at;
    EXPECT_EQ(g.pane_height, c.pane_height) << at;
    EXPECT_EQ(g.column_step, c.column_step) << at;
    EXPECT_EQ(g.row_step, c.row_step) << at;
  }
}

TEST_F(PlotPanelTest, ShownPanesTakeTheirCells) {
  panel->createplotpanel(6, 8);
  ASSERT_EQ(panel->pane_count(), 6);
  EXPECT_EQ(pane(6)->caption_label(), "Debug");
  EXPECT_EQ(pane(3)->caption_label(), "Plot3");
  ASSERT_NE(panel->maximised_copy(), nullptr);
  EXPECT_EQ(panel->maximised_copy()->caption_label(), "BigPane");
  EXPECT_EQ(panel->getplot(7), nullptr);
  EXPECT_EQ(panel->getplot(-1), nullptr);

  const uint16_t group[] = {5, 1, 2, 3, 4};
  panel->displayplotgroup(group, 5);
  EXPECT_EQ(panel->shown_count(), 5);
  // Cells follow the pane order, not the group order.
  const wxPoint at[] = {{5, 9}, {398, 9}, {791, 9}, {5, 309}, {398, 309}};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_TRUE(pane(i)->IsShown()) << i;
    EXPECT_EQ(rect(pane(i)), wxRect(at[i - 1], wxSize(388, 291))) << i;
  }
  EXPECT_FALSE(pane(6)->IsShown());
  EXPECT_FALSE(panel->maximised_copy()->IsShown());

  resize(1000, 600);
  const uint16_t one[] = {2};
  panel->displayplotgroup(one, 1);
  EXPECT_EQ(rect(pane(2)), wxRect(5, 9, 788, 591));
  for (int i : {1, 3, 4, 5, 6}) EXPECT_FALSE(pane(i)->IsShown()) << i;
}

TEST_F(PlotPanelTest, GroupsCountUnavailablePanesAndStopAtN) {
  panel->createplotpanel(4, 8);
  pane(2)->available = false;
  const uint16_t group[] = {1, 2, 3};
  panel->displayplotgroup(group, 3);
  // Pane 2 stays hidden, but the grid is made for three panes.
  EXPECT_EQ(panel->shown_count(), 3);
  EXPECT_EQ(panel->grid().columns * panel->grid().rows >= 3, true);
  EXPECT_FALSE(pane(2)->IsShown());
  const PDEPanel::Grid three = PDEPanel::pack(3, 1200, 600);
  EXPECT_EQ(rect(pane(1)).GetSize(), wxSize(three.pane_width, three.pane_height));
  EXPECT_EQ(pane(3)->GetPosition(), wxPoint(5 + three.column_step, 9));

  // Longer than n: only the first four entries count; 9 names no pane.
  const uint16_t longer[] = {4, 9, 1, 3, 2, 2, 2};
  panel->displayplotgroup(longer, 7);
  EXPECT_EQ(panel->shown_count(), 4);
  for (int i : {1, 3, 4}) EXPECT_TRUE(pane(i)->IsShown()) << i;
  EXPECT_FALSE(pane(2)->IsShown());

  panel->displayall();
  EXPECT_EQ(panel->shown_count(), 4);
  EXPECT_FALSE(pane(2)->IsShown());
  panel->clearplotpanel(1);
  EXPECT_EQ(panel->shown_count(), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(pane(i)->IsShown()) << i;
}

TEST_F(PlotPanelTest, ATinyPanelPlacesNoPanes) {
  panel->createplotpanel(3, 8);
  resize(6, 6);
  panel->displayall();
  EXPECT_EQ(panel->grid().columns, 0);
  resize(1200, 600);
  EXPECT_EQ(panel->grid().columns, 3);
  EXPECT_TRUE(pane(1)->IsShown());
}

TEST_F(PlotPanelTest, MaximiseRestoreAndResize) {
  panel->createplotpanel(4, 8);
  panel->displayall();
  panel->setcaption(3, "Contour u");
  panel->setmodemap(3, 7, 2, 5);
  panel->setrotatable(3, 1);
  panel->explode(3);
  PlotPane* big = panel->maximised_copy();
  EXPECT_EQ(panel->maximised(), 3);
  EXPECT_TRUE(big->IsShown());
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(pane(i)->IsShown()) << i;
  EXPECT_EQ(big->caption_label(), "Contour u");
  EXPECT_EQ(big->source_index, 3);
  EXPECT_EQ(big->file_number.load(), 7);
  EXPECT_EQ(big->mode.load(), 2);
  EXPECT_TRUE(big->rotatable.load());
  // The largest 4:3 rectangle of 1200 x 600 below the caption allowance.
  EXPECT_EQ(rect(big), wxRect(5, 9, 794, 596));

  // Values set while maximised reach the copy; the caption waits for the
  // next maximise.
  panel->setplotseq(3, 11);
  EXPECT_EQ(big->sequence.load(), 11);
  panel->setcaption(3, "Later");
  EXPECT_EQ(big->caption_label(), "Contour u");

  resize(800, 500);
  EXPECT_EQ(panel->maximised(), 3);
  EXPECT_EQ(rect(big), wxRect(5, 9, 661, 496));

  panel->implode(2);  // not the maximised pane
  EXPECT_EQ(panel->maximised(), 3);
  panel->implode(3);
  EXPECT_EQ(panel->maximised(), -1);
  EXPECT_FALSE(big->IsShown());
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(pane(i)->IsShown()) << i;
  panel->explode(3);
  EXPECT_EQ(big->caption_label(), "Later");

  // Hidden panes cannot be maximised; out of range does nothing.
  panel->implode(3);
  panel->clearplotpanel(1);
  panel->explode(2);
  panel->explode(9);
  EXPECT_EQ(panel->maximised(), -1);
}

TEST_F(PlotPanelTest, MaximiseFromAJobThreadDoesNotWait) {
  std::atomic<bool> made{false};
  LambdaThread job([&] {
    panel->createplotpanel(3, 8);
    panel->displayall();
    panel->setcaption(2, "from the job");
    made = true;
  });
  job.start();
  ASSERT_TRUE(pump_gui_until([&] { return made.load(); }));
  job.wait();
  EXPECT_EQ(pane(2)->caption_label(), "from the job");
  EXPECT_TRUE(pane(1)->IsShown());
  EXPECT_EQ(panel->creator_slot(), job.slot());

  run_on_thread([&] { panel->explode(2); });
  // Returned before the main thread ran it.
  EXPECT_EQ(panel->maximised(), -1);
  EXPECT_EQ(task_list().count(), 1);
  EXPECT_EQ(task_list().record(1).pusher, panel->creator_slot());
  pump_gui_until([&] { return task_list().count() == 0; });
  EXPECT_EQ(panel->maximised(), 2);

  run_on_thread([&] { panel->implode(2); });
  EXPECT_EQ(panel->maximised(), 2);
  pump_gui_until([&] { return task_list().count() == 0; });
  EXPECT_EQ(panel->maximised(), -1);
}

TEST_F(PlotPanelTest, APaneStatusPaneIsAdoptedAsPaneZero) {
  PlotPane mesh(frame, 0, "Mesh", 8);
  panel->set_status_pane(&mesh);
  panel->createplotpanel(2, 8);
  EXPECT_EQ(panel->getplot(0), &mesh);
  EXPECT_EQ(mesh.panel, panel);
  panel->displayall();
  mesh.shown = true;
  // The mesh pane while pane 2 is maximised: 2 is restored, 0 maximised.
  panel->explode(2);
  wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
  mesh.click_handler(dclick);
  EXPECT_EQ(panel->maximised(), 0);
  EXPECT_EQ(panel->maximised_copy()->source_index, 0);
  EXPECT_FALSE(pane(2)->IsShown());
  mesh.click_handler(dclick);
  EXPECT_EQ(panel->maximised(), -1);
  EXPECT_TRUE(pane(2)->IsShown());
  panel->set_status_pane(nullptr);
  mesh.panel = nullptr;
}

TEST_F(PlotPanelTest, EarlierPanesGoOnceNoDrawingRefersToThem) {
  int problem_a = 0, problem_b = 0;
  PDEData* slot = reinterpret_cast<PDEData*>(&problem_a);
  panel->set_problem_slot(&slot);
  panel->createplotpanel(3, 8);
  panel->displayall();
  wxWindowID bound_id = pane(1)->GetId();
  pane(1)->bound_problem = &problem_a;  // a plot of the live problem drew here
  wxWindowID free_id = pane(2)->GetId();
  panel->explode(2);

  // The same problem again: the bound pane stays (hidden), the rest goes;
  // the copy no longer shows the old pane's page.
  panel->createplotpanel(3, 8);
  EXPECT_EQ(panel->maximised(), -1);
  EXPECT_EQ(panel->maximised_copy()->picture_ref.load(), nullptr);
  EXPECT_EQ(panel->retired_count(), 1);
  EXPECT_NE(wxWindow::FindWindowById(bound_id, panel), nullptr);
  EXPECT_EQ(wxWindow::FindWindowById(free_id, panel), nullptr);
  EXPECT_FALSE(wxWindow::FindWindowById(bound_id, panel)->IsShown());

  // A new problem: the old one and its drawings are gone.
  slot = reinterpret_cast<PDEData*>(&problem_b);
  panel->createplotpanel(2, 8);
  EXPECT_EQ(panel->retired_count(), 0);
  EXPECT_EQ(wxWindow::FindWindowById(bound_id, panel), nullptr);
  EXPECT_EQ(panel->pane_count(), 2);
  panel->set_problem_slot(nullptr);
}

namespace {

// A page of four lists written by the drawing layer, as a run writes it
// into its graphics file under plot number `plot`.
std::string write_page_file(int plot) {
  const std::string path = test_home() + "/page" + std::to_string(plot) + ".pg8";
  Drawing d;
  d.select_list(1);
  d.set_world_xy(false, 0, 0, 1, 1);
  d.set_pen_color(3);
  d.line(DPoint2{0.1, 0.1}, DPoint2{0.9, 0.9});
  d.select_list(3);
  d.text_xy("header", 0, 0.3);
  d.page_lists()->swap_lists();
  BFile out;
  EXPECT_TRUE(out.create(32768, path.c_str()));
  d.write_lists(out, plot);
  out.close_write();
  return path;
}

}  // namespace

TEST_F(PlotPanelTest, ReadPlotMakesAPageListAndChecksTheIndex) {
  panel->createplotpanel(3, 8);
  panel->displayall();
  const std::string path = write_page_file(2);
  {
    BFile in;
    ASSERT_TRUE(in.open(32768, path.c_str()));
    EXPECT_EQ(pane(2)->pages(), nullptr);
    EXPECT_TRUE(panel->readplot(&in, 2, true, false));
    ASSERT_NE(pane(2)->pages(), nullptr);
    EXPECT_EQ(pane(2)->pages(), pane(2)->own_pages);
    EXPECT_FALSE(DrawList::is_empty(pane(2)->data_list()));
    EXPECT_FALSE(DrawList::is_empty(pane(2)->list_of_kind(InnerPlotwin::kHeader)));
    in.close_read();
  }
  {
    // Outside 0..n nothing is read and no pane changes.
    BFile in;
    ASSERT_TRUE(in.open(32768, path.c_str()));
    EXPECT_FALSE(panel->readplot(&in, 4, true, false));
    EXPECT_FALSE(panel->readplot(&in, -1, true, false));
    EXPECT_EQ(pane(3)->pages(), nullptr);
    in.close_read();
  }
  {
    // From the viewer's thread, into a pane the lists were not written
    // for: their ids do not match, the failure is reported on the main
    // thread and the viewer is released with nothing read.
    BFile in;
    ASSERT_TRUE(in.open(32768, path.c_str()));
    std::atomic<bool> done{false};
    bool read = true;
    LambdaThread viewer([&] {
      read = panel->readplot(&in, 1, false, false);
      done = true;
    });
    viewer.start();
    ASSERT_TRUE(pump_gui_until([&] { return done.load(); }));
    viewer.wait();
    EXPECT_FALSE(read);
    EXPECT_TRUE(DrawList::is_empty(pane(1)->data_list()));
    in.close_read();
  }
  panel->deletepagelists();
  EXPECT_EQ(pane(2)->pages(), nullptr);
}
