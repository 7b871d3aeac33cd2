// Forwarding drawings: publishing on the main thread (directly there,
// through the page tasks from a job thread), the panel calls, the export
// routing and writing a drawing's lists into a stream.
#include <gtest/gtest.h>

#include <thread>

#include "base/bfile.h"
#include "drawing/drawing.h"
#include "drawing/tests/drawing_test_support.h"

namespace {

// The recording services take the pointer without reading through it, so the address of a static
// int is enough for a distinct, non-null panel.
PDEPanel* fake_panel() {
  static int panel;
  return reinterpret_cast<PDEPanel*>(&panel);
}
PlotWindow* fake_window() {
  static int window;
  return reinterpret_cast<PlotWindow*>(&window);
}

TEST(FDrawing, SwapOnTheMainThreadQueuesNoTask) {
  ServicesScope scope;
  FDrawing d(fake_window(), nullptr, fake_panel());
  scope.services.pane_number = 4;
  EXPECT_EQ(scope.services.bound_field, &d.pages);
  d.current()->put_unclip();
  // The pane number was set after construction yet shows up in the redraw line, so the window is
  // asked for its pane at redraw time.
  d.swap_redraw();
  EXPECT_FALSE(DrawList::is_empty(d.pages->DataList));
  EXPECT_EQ(scope.services.calls, (std::vector<std::string>{"bind", "redraw_pane 4"}));
}

TEST(FDrawing, JobThreadPublishesThroughTheMainThread) {
  ServicesScope scope;
  FDrawing d;
  d.connect(nullptr, fake_panel());
  d.select_list(1);
  d.current()->put_unclip();
  std::thread job([&] {
    d.swap_redraw();
    d.current()->put_unclip();
    d.merge_redraw();
  });
  // Must come before the join: the job blocks inside each hand-over until this thread runs the
  // work, one swap and one merge, so joining first would deadlock.
  scope.services.serve(2);
  job.join();
  EXPECT_EQ(scope.services.calls,
            (std::vector<std::string>{"page_task 43 FDrawing::swap_redraw", "redraw_pane 0",
                                      "page_task 44 FDrawing::merge_redraw", "redraw_pane 0"}));
  // The swap publishes the first word and the merge appends the second; a second swap would have
  // left only one.
  EXPECT_EQ(display_words(*d.pages->DataList), (std::vector<uint32_t>{DLunclip, DLunclip}));
}

TEST(FDrawing, PanelCallsAndUnboundDrawings) {
  ServicesScope scope;
  {
    FDrawing d(fake_window(), nullptr, fake_panel());
    scope.services.pane_number = 2;
    // 0x101 arrives as flag 1, and with pane 0 rather than the window's pane 2, which explode does
    // pass on.
    d.setrotatable(0x101);
    d.explode();
    d.set_window_mode(5);
  }  // the destructor clears the window's back pointer
  EXPECT_EQ(scope.services.calls,
            (std::vector<std::string>{"bind", "set_rotatable 0 1", "explode 2", "window_mode 5",
                                      "unbind"}));
  scope.services.calls.clear();
  // With neither window nor panel, each call below must return without reaching the services.
  FDrawing unbound;
  unbound.redraw();
  unbound.setrotatable(1);
  unbound.explode();
  unbound.set_window_mode(5);
  unbound.swap_redraw();
  EXPECT_TRUE(scope.services.calls.empty());
}

TEST(FDrawing, ExportRouting) {
  ServicesScope scope;
  FDrawing with_window(fake_window(), nullptr, nullptr);
  FDrawing without;
  // Drops the bind line recorded by the constructor, leaving only the export calls to compare.
  scope.services.calls.clear();
  BString name("pic");
  // Width and pen travel in one integer as width * 256 + pen: 1000 * 256 + 3 = 256003.
  EXPECT_EQ(with_window.exportplot(name, 2, 1000, 3), 0);
  // Width is limited to 65535 and pen to 255, giving 65535 * 256 + 255 = 16777215.
  EXPECT_EQ(with_window.exportplot(name, 3, 70000, 300), 0);  // cut to the fields
  EXPECT_EQ(with_window.exportplot(name, 4, 640, 2), 0);
  // Format 4 went straight to the window with width and pen unpacked; with no window, format 5
  // records nothing and still returns 0.
  EXPECT_EQ(without.exportplot(name, 5, 640, 2), 0);
  EXPECT_EQ(scope.services.calls,
            (std::vector<std::string>{"export_task 2 pic 256003", "export_task 3 pic 16777215",
                                      "export_window pic 4 640 2"}));
}

TEST(Drawing, WritesItsListsWithPlotNumberedIds) {
  ServicesScope scope;
  Drawing d;
  d.select_list(2);
  d.current()->put_unclip();
  d.pages->swap_lists();
  std::string path = temp_path("writeplot.bin");
  {
    BFile out;
    out.create(4096, path.c_str());
    d.writeplot(out, 3);  // main thread: written at once
    // Set before the job starts: a job that met no runner would hand
    // nothing over and serve() would wait for ever.
    scope.services.write_runner = [](Drawing* dd, BFile* s, int n) { dd->write_lists(*s, n); };
    std::thread job([&] { d.writeplot(out, 3); });
    scope.services.serve(1);
    job.join();
    out.close_write();
  }
  EXPECT_EQ(scope.services.calls, std::vector<std::string>{"write_task 3"});
  BFile in;
  ASSERT_TRUE(in.open(4096, path.c_str()));
  // The direct write and the job's write lie one after the other in the stream.
  for (int copy = 0; copy < 2; ++copy) {
    PageList back;
    // List i of plot n has id 4 * n + i - 1, so plot 3 uses 12 to 15.
    for (int i = 1; i <= 4; ++i) DrawList::read_list(back.list(i), in, 12 + i - 1);
    back.swap_lists();
    EXPECT_EQ(display_words(*back.LabelList), (std::vector<uint32_t>{DLunclip, DLend}));
    // An empty list is still written, and comes back as a lone end mark.
    EXPECT_EQ(display_words(*back.DataList), std::vector<uint32_t>{DLend});
  }
  in.close_read();

  Drawing none;
  delete none.pages;
  // Cleared after the delete so that write_lists sees no page list, and must then leave the stream
  // at position 0.
  none.pages = nullptr;
  BFile out;
  out.create(4096, temp_path("nothing.bin").c_str());
  none.write_lists(out, 1);
  EXPECT_EQ(out.tell(), 0);
  out.close_write();
}

}  // namespace
