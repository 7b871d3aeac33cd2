// The main window and the notebook in-process: which commands each tab mask
// enables, the start-up rectangle, the recent-file menu, the choice of the
// tab selected when one closes, a refused close, the shared accelerators,
// the idle handler's status tick and the editor save asked for by a job
// thread.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/bstring.h"
#include "base/log.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "base/rt_exception.h"
#include "gui/editor/dialog.h"
#include "gui/shell/button_state.h"
#include "gui/shell/kestrix_app.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_box.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/editor/dialog_services.h"
#include "gui/shell/tests/box_answers.h"
#include "gui/testing/gui_test_support.h"

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// A main window with its notebook over fresh preferences, as the start-up
// builds them.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    set_window_services(&services);
    register_shell_tasks();
    preferences = new Config();
    global_data().preferences = preferences;
    global_data().silent = 0;
    last_button_state = 0xFFFFFFFFu;
    folder = test_home() + "/tabs_" + std::to_string(++serial) + "/";
    std::string make = "mkdir -p '" + folder + "'";
    ASSERT_EQ(system(make.c_str()), 0);
  }

  void build(const wxRect& area = wxRect(0, 0, 1280, 1024)) {
    frame = new MainWindow(area, "Kestrix8");
    global_data().main_window = frame;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new PageStack(frame);
    global_data().notebook = pages;
    sizer->Add(pages, 1, wxEXPAND, 0);
    frame->SetSizer(sizer);
    frame->Show();
    pump_gui_for(50);
  }

  void TearDown() override {
    set_message_box_hook(nullptr);
    if (frame) {
      delete frame;
      frame = nullptr;
    }
    global_data().main_window = nullptr;
    global_data().notebook = nullptr;
    global_data().preferences = nullptr;
    delete preferences;
    set_window_services(nullptr);
  }

  // A text tab on a new file of the given name.
  PageItem* text_tab(const std::string& name, const std::string& text = "some text\n") {
    write_text(folder + name, text);
    return pages->GUIcreatejob(BString((folder + name).c_str()), 3, false, false);
  }

  // Closes every tab without questions, hidden ones too.
  void close_all() {
    while (pages->GetPageCount() > 0) {
      const size_t before = pages->GetPageCount();
      pages->closefile(dynamic_cast<PageItem*>(pages->GetPage(0)), true);
      // A view tab closes once its viewer has ended.
      if (!pump_gui_until([&] { return pages->GetPageCount() < before; }, 10000)) break;
    }
  }

  bool item_enabled(int id) { return frame->GetMenuBar()->IsEnabled(id); }
  bool tool_enabled(int id) { return frame->tool_bar->GetToolEnabled(id); }
  bool top_enabled(int pos) { return frame->GetMenuBar()->IsEnabledTop(pos); }

  static int serial;
  ShellServices services;
  Config* preferences = nullptr;
  MainWindow* frame = nullptr;
  PageStack* pages = nullptr;
  std::string folder;
};

int ShellWindow::serial = 0;

// The command groups of the masks, by what the user sees.
enum Group { RunG, Stop, Editor, Plots, EditMenu, Viewer, Print, Save, Close };

struct MaskCase {
  uint32_t mask;
  std::set<Group> on;
};

}  // namespace

// Each mask the notebook sets enables exactly its groups, in the menus and
// on the toolbar; the commands outside the masks stay enabled throughout.
TEST_F(ShellWindow, EachMaskEnablesExactlyItsCommands) {
  build();
  const std::vector<MaskCase> cases = {
      {464, {EditMenu, Print, Save, Close}},
      {288, {Viewer, Close}},
      {472, {Plots, EditMenu, Print, Save, Close}},
      {473, {RunG, Plots, EditMenu, Print, Save, Close}},
      {474, {Stop, Plots, EditMenu, Print, Save, Close}},
      {388, {Editor, Save, Close}},
      {389, {RunG, Editor, Save, Close}},
      {390, {Stop, Editor, Save, Close}},
      {0, {}},
  };
  for (const MaskCase& c : cases) {
    frame->setbuttonstate(c.mask);
    auto want = [&](Group g) { return c.on.count(g) > 0; };
    SCOPED_TRACE("mask " + std::to_string(c.mask));
    for (int id : {kCmdRunScript, kCmdDomainReview}) {
      EXPECT_EQ(item_enabled(id), want(RunG)) << id;
      EXPECT_EQ(tool_enabled(id), want(RunG)) << id;
    }
    EXPECT_EQ(top_enabled(frame->stop_menu_pos), want(Stop));
    EXPECT_EQ(tool_enabled(kCmdStopTool), want(Stop));
    EXPECT_EQ(item_enabled(kCmdShowEditor), want(Editor));
    EXPECT_EQ(tool_enabled(kCmdShowEditor), want(Editor));
    EXPECT_EQ(item_enabled(kCmdShowPlots), want(Plots));
    EXPECT_EQ(tool_enabled(kCmdShowPlots), want(Plots));
    EXPECT_EQ(top_enabled(frame->edit_menu_pos), want(EditMenu));
    for (int id = 1016; id <= 1024; ++id) EXPECT_EQ(item_enabled(id), want(Viewer)) << id;
    EXPECT_EQ(item_enabled(kCmdPrintScript), want(Print));
    EXPECT_EQ(tool_enabled(kCmdPrintScript), want(Print));
    EXPECT_EQ(item_enabled(wxID_PREVIEW), want(Print));
    EXPECT_EQ(item_enabled(wxID_PRINT_SETUP), want(Print));
    for (int id : {kCmdSaveScript, kCmdSaveAs, kCmdSaveCopyAs}) {
      EXPECT_EQ(item_enabled(id), want(Save)) << id;
    }
    EXPECT_EQ(tool_enabled(kCmdSaveScript), want(Save));
    EXPECT_EQ(item_enabled(kCmdClose), want(Close));
    for (int id :
         {static_cast<int>(kCmdNewScript), static_cast<int>(kCmdOpenFile),
          static_cast<int>(kCmdImportDxf), static_cast<int>(kCmdImportObj),
          static_cast<int>(kCmdViewFile), static_cast<int>(wxID_EXIT), static_cast<int>(kCmdHelp),
          static_cast<int>(kCmdPreferences), static_cast<int>(kCmdAbout)}) {
      EXPECT_TRUE(item_enabled(id)) << id;
    }
    EXPECT_TRUE(tool_enabled(kCmdNewScript));
    EXPECT_TRUE(tool_enabled(kCmdOpenFile));
    EXPECT_TRUE(tool_enabled(kCmdHelp));
  }
}

// The window as built: the six menus in their order, Stop and Edit greyed,
// and the first mask applied even when it is 0.
TEST_F(ShellWindow, StartsWithItsMenusAndOnlyTheFileCommands) {
  build();
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 6u);
  const char* titles[] = {"&File", "&Controls", "&View", "&Stop", "&Edit", "&Help"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);
  EXPECT_EQ(frame->stop_menu_pos, 3);
  EXPECT_EQ(frame->edit_menu_pos, 4);
  EXPECT_FALSE(top_enabled(3));
  EXPECT_FALSE(top_enabled(4));
  EXPECT_FALSE(item_enabled(kCmdSaveScript));
  EXPECT_FALSE(item_enabled(kCmdStopBatch));
  EXPECT_EQ(frame->tool_bar->GetWindowStyleFlag() & (wxTB_FLAT | wxTB_VERTICAL),
            wxTB_FLAT | wxTB_VERTICAL);
  EXPECT_EQ(frame->tool_bar->GetToolsCount(), 12u);  // 10 tools, 2 separators

  // A mask that enables Run, then 0: the first call of a program applies.
  frame->setbuttonstate(473);
  frame->setbuttonstate(0);
  EXPECT_FALSE(item_enabled(kCmdRunScript));
  last_button_state = 0xFFFFFFFFu;
  frame->menu_bar->Enable(kCmdClose, true);
  frame->setbuttonstate(0);
  EXPECT_FALSE(item_enabled(kCmdClose));
  // The same mask again changes nothing.
  frame->menu_bar->Enable(kCmdClose, true);
  frame->setbuttonstate(0);
  EXPECT_TRUE(item_enabled(kCmdClose));
}

// The start-up rectangle: remembered only when asked and wider than 100.
TEST_F(ShellWindow, StartRectangleFallsBackBelowWidth101) {
  const wxRect area(10, 20, 1280, 1000);
  const wxRect fallback(40, 50, 1220, 930);
  struct Case {
    int remember, x, y, w, h;
    wxRect expect;
  } cases[] = {
      {1, 0, 0, 0, 0, fallback},                                  // first start
      {1, 5, 6, 100, 300, fallback},                              // exactly 100
      {1, 5, 6, 101, 300, wxRect(5, 6, 101, 300)},                // 101 is used
      {1, -4000, 9000, 640, 480, wxRect(-4000, 9000, 640, 480)},  // even off screen
      {0, 5, 6, 640, 480, fallback},                              // not remembered
  };
  for (const Case& c : cases) {
    preferences->remember_window = static_cast<uint8_t>(c.remember);
    preferences->window_x = c.x;
    preferences->window_y = c.y;
    preferences->window_width = c.w;
    preferences->window_height = c.h;
    EXPECT_EQ(window_rect(*preferences, area), c.expect) << c.w;
  }
}

// The frame takes the rectangle and says so in the debug file.
TEST_F(ShellWindow, FrameIsPlacedAndLogged) {
  const std::string log = test_home() + "/main_debug.txt";
  FILE* debug = fopen(log.c_str(), "w");
  ASSERT_TRUE(debug);
  set_debug_file(debug);
  preferences->window_x = 100;
  preferences->window_y = 80;
  preferences->window_width = 640;
  preferences->window_height = 400;
  build();
  set_debug_file(stdout);
  fclose(debug);
  EXPECT_NE(read_text(log).find("Create MAINWIN 640 x 400 @(100,80) (debug=Off)\n"),
            std::string::npos)
      << read_text(log);
  EXPECT_EQ(frame->GetRect(), wxRect(100, 80, 640, 400));
  EXPECT_EQ(frame->GetName(), "MainWindow");
}

// The recent files: newest first from 1401, a known file moves up, never
// past 1420.
TEST_F(ShellWindow, RecentFilesRingMovesAKnownFileToTheTop) {
  build();
  auto labels = [&] {
    std::vector<std::string> out;
    for (int id = kCmdRecentFirst; id <= kCmdRecentLast + 5; ++id) {
      wxMenuItem* item = frame->recent_menu->FindItem(id);
      if (item) out.push_back(item->GetItemLabelText().ToStdString());
    }
    return out;
  };
  for (int i = 1; i <= 21; ++i) frame->addrecentfile(BString(("/f/" + std::to_string(i)).c_str()));
  std::vector<std::string> got = labels();
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got.front(), "/f/21");
  EXPECT_EQ(got.back(), "/f/2");
  EXPECT_EQ(frame->recent_menu->GetMenuItemCount(), 20u);

  frame->addrecentfile(BString("/f/7"));
  got = labels();
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[0], "/f/7");
  EXPECT_EQ(got[1], "/f/21");
  EXPECT_EQ(std::count(got.begin(), got.end(), "/f/7"), 1);
  EXPECT_EQ(frame->recent_menu->FindItem(kCmdRecentFirst)->GetItemLabelText(), "/f/7");
}

// Which tab is selected when the selected one closes: the first gives way
// to its right neighbour, any other to its left one; closing a tab that is
// not selected keeps the selection.
TEST_F(ShellWindow, ClosingSelectsTheNeighbourByTheRule) {
  build();
  struct Case {
    int tabs, selected, closing, then_selected;  // then_selected: index before the close
  } cases[] = {{3, 0, 0, 1}, {3, 1, 1, 0}, {3, 2, 2, 1}, {3, 2, 0, 2}, {2, 0, 0, 1}};
  for (const Case& c : cases) {
    std::vector<PageItem*> tabs;
    for (int i = 0; i < c.tabs; ++i) tabs.push_back(text_tab("t" + std::to_string(i) + ".txt"));
    pages->SetSelection(static_cast<size_t>(c.selected));
    pump_gui_for(20);
    PageItem* expected = tabs[static_cast<size_t>(c.then_selected)];
    pages->closefile(tabs[static_cast<size_t>(c.closing)], false);
    pump_gui_for(20);
    EXPECT_EQ(pages->selected_item(), expected)
        << c.tabs << " tabs, selected " << c.selected << ", closing " << c.closing;
    EXPECT_EQ(pages->tabindex(tabs[static_cast<size_t>(c.closing)]), -1);
    EXPECT_EQ(frame->GetMenuBar()->IsEnabled(kCmdClose), true);
    close_all();
  }
  EXPECT_EQ(first_page_item(), nullptr);
}

// The last tab: the menus are cleared before its question; a Cancel keeps
// the tab and gives it its commands back.
TEST_F(ShellWindow, RefusedCloseOfTheLastTabRestoresItsCommands) {
  build();
  PageItem* tab = text_tab("only.txt", "kept\n");
  ASSERT_TRUE(tab);
  tab->editor->AppendText("unsaved\n");
  BoxAnswers boxes;
  boxes.labels = {"Cancel"};
  bool save_enabled_while_asked = true;
  boxes.seen = [&] { save_enabled_while_asked = frame->GetMenuBar()->IsEnabled(kCmdSaveScript); };
  boxes.arm();
  pages->closefile(tab, false);
  pump_gui_for(20);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0],
            folder + "only.txt has been modified.\nDo you want to save the changes?");
  EXPECT_FALSE(save_enabled_while_asked);
  EXPECT_EQ(pages->tabindex(tab), 0);
  EXPECT_EQ(tab->button_state, kMaskTextTab);
  EXPECT_TRUE(item_enabled(kCmdSaveScript));
  EXPECT_TRUE(item_enabled(kCmdClose));
  EXPECT_TRUE(top_enabled(frame->edit_menu_pos));
  EXPECT_EQ(read_text(folder + "only.txt"), "kept\n");

  // The answer No closes it and leaves the file as it was.
  BoxAnswers no;
  no.labels = {"No"};
  no.arm();
  pages->closefile(tab, false);
  pump_gui_for(20);
  EXPECT_EQ(no.messages.size(), 1u);
  EXPECT_EQ(pages->GetPageCount(), 0u);
  EXPECT_EQ(read_text(folder + "only.txt"), "kept\n");
  EXPECT_FALSE(item_enabled(kCmdClose));
}

// Tabs by kind: the label, the mask, the editor and the page chain.
TEST_F(ShellWindow, TabsAreLabelledAndMaskedByKind) {
  build();
  PageItem* text = text_tab("notes.txt");
  write_text(folder + "job.pde", "TITLE 'x'\n");
  PageItem* view_tab = nullptr;
  write_text(folder + "run.pg8", "");
  {
    // The viewer finds the file empty and says so (its box comes through
    // the dialog tasks).
    register_dialog_tasks();
    BoxAnswers empty;
    empty.labels = {"OK"};
    empty.arm();
    view_tab = pages->GUIcreatejob(BString((folder + "run.pg8").c_str()), 2, false, false);
    EXPECT_TRUE(pump_gui_until([&] { return empty.messages.size() == 1; }, 10000));
    EXPECT_EQ(empty.messages, std::vector<std::string>{"Empty Plot File"});
  }
  ASSERT_TRUE(text && view_tab);
  EXPECT_EQ(pages->GetPageText(0), "notes.txt");
  EXPECT_EQ(pages->GetPageText(1), "run");
  EXPECT_EQ(text->button_state, kMaskTextTab);
  EXPECT_EQ(view_tab->button_state, kMaskViewJob);
  EXPECT_EQ(text->editor->GetText(), "some text\n");
  EXPECT_FALSE(text->editor->ismodified());
  EXPECT_EQ(first_page_item(), text);
  EXPECT_EQ(text->next, view_tab);
  EXPECT_EQ(pages->findtab(BString((folder + "run.pg8").c_str())), view_tab);
  // The selected tab's mask is the window's.
  EXPECT_TRUE(item_enabled(1016));
  EXPECT_FALSE(item_enabled(kCmdSaveScript));
  pages->SetSelection(0);
  pump_gui_for(20);
  EXPECT_FALSE(item_enabled(1016));
  EXPECT_TRUE(item_enabled(kCmdSaveScript));

  // A text tab switched to its plots (it has none) and back.
  pages->GUIeditmode(text, kModePlot);
  EXPECT_EQ(text->button_state, kMaskPlotsShown);
  pages->GUIeditmode(text, kModeEdit);
  EXPECT_EQ(text->button_state, kMaskEditorShown);
  close_all();
}

// The script-job masks by mode: a pair the request leaves out keeps its
// value; a tab without a mode gets none.
TEST(ShellMasks, ModeSwitchesGiveTheTableMasks) {
  struct Case {
    int32_t current, request;
    bool script;
    uint32_t mask;
    int32_t mode;
  } cases[] = {
      {0, kModeEdit | kModeIdle, true, 473, kModeEdit | kModeIdle},
      {kModeEdit | kModeIdle, kModeRun, true, 474, kModeEdit | kModeRun},
      {kModeEdit | kModeRun, kModePlot, true, 390, kModePlot | kModeRun},
      {kModePlot | kModeRun, kModeIdle, true, 389, kModePlot | kModeIdle},
      {kModePlot | kModeIdle, kModeEdit, true, 473, kModeEdit | kModeIdle},
      {kModeEdit, kModePlot, false, 388, kModePlot},
      {kModePlot, kModeEdit, false, 472, kModeEdit},
      {0, 0, true, 0, 0},
      {0, kModeIdle, true, 0, kModeIdle},
  };
  for (const Case& c : cases) {
    const int32_t mode = merged_tab_mode(c.current, c.request);
    EXPECT_EQ(mode, c.mode) << c.current << " " << c.request;
    EXPECT_EQ(mask_for_mode(mode, c.script), c.mask) << c.current << " " << c.request;
  }
}

// Ctrl+Shift+P and Ctrl+Shift+S each reach the one of their two commands
// that applies to the selected tab.
TEST_F(ShellWindow, SharedAcceleratorsReachTheEnabledCommand) {
  build();
  struct Case {
    uint32_t mask;
    int key, target;
  } cases[] = {
      {kMaskTextTab, 'P', wxID_PREVIEW},   {kMaskViewJob, 'P', kCmdPreferences},
      {0, 'P', kCmdPreferences},           {kMaskTextTab, 'S', kCmdSaveAs},
      {kMaskViewJob, 'S', kCmdStopMovie},  {0, 'S', 0},
      {kMaskScriptPlots, 'S', kCmdSaveAs}, {kMaskTextTab, 'Q', 0},
  };
  for (const Case& c : cases) {
    frame->setbuttonstate(c.mask);
    EXPECT_EQ(frame->shared_accelerator_target(c.key, true, true), c.target)
        << c.mask << " " << static_cast<char>(c.key);
  }
  EXPECT_EQ(frame->shared_accelerator_target('P', true, false), 0);
  // No mask enables both Save As and Stop Movie.
  for (uint32_t mask : {464u, 288u, 472u, 473u, 474u, 388u, 389u, 390u}) {
    EXPECT_FALSE((mask & kButtonSave) && (mask & kButtonViewer)) << mask;
  }
}

// The idle handler refreshes the status column at most every 200 ms and
// logs a late tick only with -TM and a gap above 201 ms.
TEST_F(ShellWindow, TickDelayIsLoggedOnlyWithTimingAndALateTick) {
  build();
  const std::string log = test_home() + "/tick_log.txt";
  FILE* file = fopen(log.c_str(), "w");
  ASSERT_TRUE(file);
  FILE* before = log_file();
  set_log_file(file, true);
  struct Case {
    bool timing;
    int64_t gap;
    bool refreshed, logged;
  } cases[] = {{true, 199, false, false},
               {true, 200, true, false},
               {true, 201, true, false},
               {true, 202, true, true},
               {false, 5000, true, false}};
  for (const Case& c : cases) {
    set_ms_timing(c.timing);
    pages->last_status_update = 1000000;
    const long at = ftell(file);
    EXPECT_EQ(pages->status_tick(1000000 + c.gap), c.refreshed) << c.gap;
    EXPECT_EQ(pages->last_status_update, c.refreshed ? 1000000 + c.gap : 1000000);
    fflush(file);
    const std::string text = read_text(log).substr(static_cast<size_t>(at));
    EXPECT_EQ(text.find("Tick delay=" + std::to_string(c.gap) + "\n") != std::string::npos,
              c.logged)
        << c.timing << " " << c.gap << ": " << text;
  }
  set_ms_timing(false);
  set_log_file(before, true);
  fclose(file);
}

// A job thread that is about to read a file has the oldest tab's editor of
// that path saved first, on the main thread; the other tab is left alone.
TEST_F(ShellWindow, JobThreadHasAnEditedIncludeSavedFirst) {
  build();
  PageItem* first = text_tab("part.inc", "old\n");
  PageItem* second = pages->GUIcreatejob(BString((folder + "part.inc").c_str()), 3, false, false);
  ASSERT_TRUE(first && second);
  first->editor->SetText("new from the editor\n");
  second->editor->SetText("second copy\n");
  std::atomic<bool> done{false};
  std::thread job([&] {
    PageStack::check_save(BString((folder + "part.inc").c_str()));
    done = true;
  });
  EXPECT_TRUE(pump_gui_until([&] { return done.load(); }));
  job.join();
  EXPECT_EQ(read_text(folder + "part.inc"), "new from the editor\n");
  EXPECT_FALSE(first->editor->ismodified());
  EXPECT_TRUE(second->editor->ismodified());
  close_all();
}

// What escapes an event handler is logged and shown in one "Error" box
// each, and nothing else happens: the loop takes the next event.
TEST_F(ShellWindow, EscapedExceptionIsShownInAnErrorBox) {
  std::vector<MessageBoxRequest> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return wxOK;
  });
  try {
    throw RTException(1, "TAB NOT FOUND", "PageStack::GUIclosejob");
  } catch (...) {
    report_current_exception();
  }
  try {
    throw 255;
  } catch (...) {
    report_current_exception();
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_TRUE(boxes[0].message.StartsWith("Kestrix::OnRun Caught RTException: TAB NOT FOUND\n"))
      << boxes[0].message;
  EXPECT_EQ(boxes[1].caption, "Error");
  EXPECT_TRUE(boxes[1].message.StartsWith("Unknown exception in Kestrix Main\n"));
  EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
}

// A file dropped on an editor opens as one dropped on the notebook.
TEST_F(ShellWindow, DropOnAnEditorOpensAsOnTheNotebook) {
  build();
  PageItem* notes = text_tab("notes.txt");
  write_text(folder + "more.txt", "m\n");
  auto* on_editor = dynamic_cast<wxFileDropTarget*>(notes->editor->GetDropTarget());
  ASSERT_NE(on_editor, nullptr);
  wxArrayString more;
  more.Add(wxString(folder + "more.txt"));
  EXPECT_TRUE(on_editor->OnDropFiles(5, 5, more));
  EXPECT_EQ(pages->GetPageCount(), 2u);
  EXPECT_EQ(pages->GetPageText(pages->GetSelection()), "more.txt");
  close_all();
}

// The notebook's idle handler is where the main thread runs what job
// threads queue.
TEST_F(ShellWindow, IdleHandlerRunsTheQueuedTasks) {
  build();
  PageItem* tab = text_tab("idle.txt");
  std::atomic<bool> done{false};
  std::thread job([&] {
    services.editmode(tab, kModePlot);
    done = true;
  });
  for (int i = 0; i < 500 && !done.load(); ++i) {
    wxIdleEvent idle;
    pages->ProcessWindowEvent(idle);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  job.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(tab->button_state, kMaskPlotsShown);
  EXPECT_EQ(task_list().count(), 0);

  // The job's close hides its selected tab as the engine asks, with its
  // job record: the tab before it is selected.
  PageItem* closing = text_tab("closing.txt");
  ASSERT_EQ(pages->selected_item(), closing);
  done = false;
  std::thread close([&] {
    task_list().call(kTaskHideTab, static_cast<JobRecord*>(closing), 0, nullptr, 0, nullptr,
                     "Control::do_close");
    done = true;
  });
  for (int i = 0; i < 500 && !done.load(); ++i) {
    wxIdleEvent idle;
    pages->ProcessWindowEvent(idle);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close.join();
  EXPECT_FALSE(closing->IsShown());
  EXPECT_EQ(closing->hidden, 1);
  EXPECT_EQ(pages->selected_item(), tab);
  close_all();
}

// Closing every job: a tab whose save question is cancelled stays, the
// user is told, and the program is not to end; answered No, all close.
TEST_F(ShellWindow, ClosingAllJobsStopsAtARefusal) {
  build();
  PageItem* edited = text_tab("edited.txt", "a\n");
  text_tab("plain.txt");
  write_text(folder + "run.pg8", "");
  {
    register_dialog_tasks();
    BoxAnswers empty;
    empty.labels = {"OK"};
    empty.arm();
    pages->GUIcreatejob(BString((folder + "run.pg8").c_str()), 2, false, false);
    EXPECT_TRUE(pump_gui_until([&] { return empty.messages.size() == 1; }, 10000));
  }
  edited->editor->AppendText("b\n");
  std::vector<MessageBoxRequest> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return wxOK;
  });
  BoxAnswers cancel;
  cancel.labels = {"Cancel"};
  cancel.arm();
  EXPECT_FALSE(pages->GUIexitall());
  ASSERT_EQ(pages->GetPageCount(), 1u);
  EXPECT_EQ(pages->selected_item(), edited);
  EXPECT_EQ(cancel.messages.size(), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Notice");
  EXPECT_EQ(boxes[0].message, "Some Jobs need user attention before closing");

  BoxAnswers no;
  no.labels = {"No"};
  no.arm();
  EXPECT_TRUE(pages->GUIexitall());
  EXPECT_EQ(no.messages.size(), 1u);
  EXPECT_EQ(pages->GetPageCount(), 0u);
  EXPECT_EQ(first_page_item(), nullptr);
  EXPECT_EQ(read_text(folder + "edited.txt"), "a\n");
}

// Open Recent: a file that is gone is reported and stays in the list; one
// that exists opens as a dropped file would and its folder is remembered.
TEST_F(ShellWindow, OpenRecentOpensOrReportsAMissingFile) {
  build();
  write_text(folder + "kept.txt", "k\n");
  frame->addrecentfile(BString((folder + "gone.txt").c_str()));
  frame->addrecentfile(BString((folder + "kept.txt").c_str()));
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.arm();
  wxCommandEvent gone(wxEVT_MENU, kCmdRecentFirst + 1);
  frame->ProcessWindowEvent(gone);
  pump_gui_for(20);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0], "Cannot find file :\n\"" + folder + "gone.txt\"");
  EXPECT_EQ(pages->GetPageCount(), 0u);
  EXPECT_EQ(preferences->recent_files.length(), 2);

  wxCommandEvent kept(wxEVT_MENU, kCmdRecentFirst);
  frame->ProcessWindowEvent(kept);
  pump_gui_for(20);
  ASSERT_EQ(pages->GetPageCount(), 1u);
  EXPECT_EQ(pages->GetPageText(0), "kept.txt");
  EXPECT_STREQ(preferences->folder.c_str(), folder.c_str());
  close_all();
}

// Help opens the installation's help page as a file URL; a browser that
// cannot start is reported.
TEST_F(ShellWindow, HelpReportsABrowserThatCannotStart) {
  build();
  static wxString asked;
  set_browser_launcher([](const wxString& url) {
    asked = url;
    return false;
  });
  global_data().install_folder.assign_cstr("/opt/Kestrix 8/");
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.arm();
  wxCommandEvent help(wxEVT_MENU, kCmdHelp);
  frame->ProcessWindowEvent(help);
  set_browser_launcher(nullptr);
  EXPECT_EQ(asked, "file:///opt/Kestrix%208/Help/index.html");
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0],
            "Kestrix could not open your default browser.\nPlease direct your browser to "
            "'Help/index.html'\n in the Kestrix installation directory.");
}

// The command line's file: completed, classified, or sent the drop's way.
TEST(ShellCommandLine, NamesAreCompletedAndClassified) {
  const std::string dir = test_home() + "/cmdline/";
  ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
  write_text(dir + "there.pde", "x");
  write_text(dir + "notes.txt", "x");
  write_text(dir + "run.pg8", "x");
  write_text(dir + "old.pg7", "x");
  struct Case {
    const char* arg;
    bool view;
    int16_t version;
    CommandLineFile::Action action;
    const char* path;  // relative to dir
    int kind;
  } cases[] = {
      {"there", false, 0, CommandLineFile::kOpen, "there.pde", 1},
      {"notes.txt", false, 0, CommandLineFile::kOpen, "notes.txt", 3},
      {"nosuch", false, 0, CommandLineFile::kMissing, "nosuch.pde", 0},
      {"run", true, 0, CommandLineFile::kOpen, "run.pg8", 2},
      {"old.pg7", true, 7, CommandLineFile::kOpen, "old.pg7", 2},
      {"part.DXF", false, 0, CommandLineFile::kDrop, "part.DXF", 0},
      {"mesh.obj", false, 0, CommandLineFile::kDrop, "mesh.obj", 0},
  };
  for (const Case& c : cases) {
    GlobalData& g = global_data();
    g.file_named = 1;
    g.view_mode = c.view ? 1 : 0;
    g.view_version = c.version;
    g.dxf_mode = 0;
    const CommandLineFile f = resolve_command_line_file(g, c.arg, dir);
    EXPECT_EQ(f.action, c.action) << c.arg;
    EXPECT_EQ(f.path, dir + c.path) << c.arg;
    if (c.action == CommandLineFile::kOpen) {
      EXPECT_EQ(f.kind, c.kind) << c.arg;
    }
  }
  // A name with a folder keeps it.
  GlobalData& g = global_data();
  g.file_named = 1;
  g.view_mode = 0;
  EXPECT_EQ(resolve_command_line_file(g, dir + "there.pde", "/elsewhere/").path, dir + "there.pde");
  g.file_named = 0;
  g.view_mode = 0;
  g.view_version = 0;
}
