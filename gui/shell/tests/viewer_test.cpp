// View tabs over graphics files Kestrix8n wrote: the viewer thread indexes
// and labels the groups, steps through them on the View commands, plays
// movies, refuses other versions and damaged files with its boxes; the
// plot group selector; the Stop menu's enabling under the job's close
// lock; the Frame Delay text; Export Movie's checks; the viewer's log.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/bstring.h"
#include "base/window_services.h"
#include "batch/tests/graphics_file_copies.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/task_list.h"
#include "drawing/draw_list.h"
#include "drawing/drawing.h"
#include "gui/panes/export_dialog.h"
#include "gui/editor/dialog_services.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_window.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_services.h"
#include "gui/shell/side_panel.h"
#include "gui/shell/tests/box_answers.h"
#include "gui/shell/view_commands.h"
#include "gui/shell/view_page.h"
#include "gui/shell/viewer.h"
#include "gui/testing/gui_test_support.h"
#include "startup/engine_startup.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

const char kSquare[] =
    "BOUNDARIES\n  REGION 1\n    START(0,0)\n    VALUE(u) = 0\n"
    "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

// Plain: one group per pass, two plots. Timed: staged and time-dependent,
// a group every 0.05.
const std::string kPlain = std::string("TITLE 'plain'\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + 1 = 0\n") +
                           kSquare + "PLOTS\n  CONTOUR(u)\n  ELEVATION(u) FROM (0,0.5) TO (1,0.5)\nEND\n";
const std::string kTimed =
    std::string("TITLE 'timed'\nSELECT\n  STAGES = 2\nVARIABLES\n  u(threshold=1)\nINITIAL VALUES\n  u = 0\n"
                "EQUATIONS\n  u: dt(u) = div(grad(u)) + STAGE\n") +
    kSquare + "TIME 0 TO 0.5\nPLOTS\n  FOR t = 0 BY 0.05 TO 0.5\n    CONTOUR(u)\n  FOR t = 0.5\n"
              "    ELEVATION(u) FROM (0,0.5) TO (1,0.5)\nEND\n";

// A layered 3-D block: its initial mesh is tetrahedra.
const char kCube[] =
    "TITLE 'cube'\nCOORDINATES CARTESIAN3\nSELECT NGRID = 4\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\n"
    "EXTRUSION z = 0, 1\nBOUNDARIES\n  SURFACE 1 VALUE(u) = 0\n  SURFACE 2 VALUE(u) = 0\n"
    "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
    "PLOTS\n  CONTOUR(u) ON z = 0.5\nEND\n";

const char kLine[] =
    "TITLE 'line'\nCOORDINATES CARTESIAN1\nVARIABLES\n  u\nEQUATIONS\n  u: dxx(u) + 1 = 0\n"
    "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n    LINE TO (1) POINT VALUE(u) = 0\n"
    "PLOTS\n  ELEVATION(u) FROM (0) TO (1)\nEND\n";

// The fixtures. Kestrix8n writes them once into a cache of the build tree
// (each test runs in a process of its own, and the runs are slow under the
// sanitizers); a test copies them into its own home. The cache is remade
// when the program or the scripts change.
struct Fixtures {
  fs::path folder;
  fs::path plain, timed, line, cube;
  bool ok = false;

  void make() {
    folder = fs::path(test_home()) / "view_fixtures";
    const fs::path cache = KX_VIEW_FIXTURE_CACHE;
    fs::create_directories(cache);
    {
      // Test programs on other displays may want the cache at once.
      const int lock = ::open((cache / ".lock").c_str(), O_CREAT | O_RDWR, 0644);
      if (lock < 0) return;
      ::flock(lock, LOCK_EX);
      const std::string want = stamp();
      if (read_bytes(cache / ".stamp") != want) {
        for (const auto& e : fs::directory_iterator(cache))
          if (e.path().filename().string()[0] != '.') fs::remove_all(e.path());
        fs::remove(cache / ".stamp");
        if (write_all(cache)) write_bytes(cache / ".stamp", want);
      }
      ok = fs::exists(cache / ".stamp");
      if (ok) {
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(cache))
          if (e.path().filename().string()[0] != '.')
            fs::copy(e.path(), folder / e.path().filename(),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      }
      ::flock(lock, LOCK_UN);
      ::close(lock);
    }
    line = folder / "line_output" / "line.pg8";
    plain = folder / "plain_output" / "plain.pg8";
    timed = folder / "timed_output" / "timed.pg8";
    cube = folder / "cube_output" / "cube.pg8";
  }

  // The program's size and time and the scripts.
  static std::string stamp() {
    std::error_code ec;
    const fs::path program = KX_BATCH_PROGRAM;
    const auto size = fs::file_size(program, ec);
    const auto when = fs::last_write_time(program, ec).time_since_epoch().count();
    return std::to_string(size) + " " + std::to_string(when) + " " +
           std::to_string(std::hash<std::string>()(kPlain + kTimed + kLine + kCube));
  }

  static bool write_all(const fs::path& to) {
    fs::create_directories(to / "home");
    if (!(write(to, "plain", kPlain) && write(to, "timed", kTimed) && write(to, "line", kLine) &&
          write(to, "cube", kCube)))
      return false;
    const std::string bytes = read_bytes(to / "timed_output" / "timed.pg8");
    write_bytes(to / "swapped.pg8", graphics_file::Rewriter(bytes, {true, 0}).run());
    write_bytes(to / "extra.pg8", graphics_file::Rewriter(bytes, {false, 2}).run());
    std::string seven = bytes;
    seven[2 + 8] = '7';
    write_bytes(to / "tag7.pg8", seven);
    write_bytes(to / "tag7.pg7", seven);
    write_bytes(to / "cut.pg8", bytes.substr(0, bytes.size() - 7));
    write_bytes(to / "empty.pg8", "");
    return true;
  }
  static bool write(const fs::path& to, const std::string& name, const std::string& script) {
    std::ofstream(to / (name + ".pde")) << script;
    const std::string command = "cd '" + to.string() + "' && HOME='" + (to / "home").string() +
                                "' '" KX_BATCH_PROGRAM "' -S " + name + ".pde > " + name + "_run.txt 2>&1";
    return std::system(command.c_str()) == 0;
  }
};

Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

class Viewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixtures().make(); }

  void SetUp() override {
    ASSERT_TRUE(fixtures().ok);
    GlobalData& g = global_data();
    set_window_services(&services);
    register_all_engine_parts();
    register_shell_tasks();
    register_dialog_tasks();
    // The movie's frames are written through the export task.
    install_export_task();
    create_main_workspace();
    preferences = new Config();
    g.preferences = preferences;
    g.silent = 0;
    g.user_folder.assign_cstr((test_home() + "/").c_str());
    movie_frame_delay = 500;
    frame = new MainWindow(wxRect(0, 0, 1280, 1000), "Kestrix8");
    g.main_window = frame;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new PageStack(frame);
    g.notebook = pages;
    sizer->Add(pages, 1, wxEXPAND, 0);
    frame->SetSizer(sizer);
    frame->Show();
    pump_gui_for(50);
  }

  void TearDown() override {
    GlobalData& g = global_data();
    while (pages && pages->GetPageCount() > 0) {
      auto* tab = dynamic_cast<PageItem*>(pages->GetPage(0));
      if (ViewPage* page = view_page_of(tab)) page->viewer->command_word = kViewIdle;
      const size_t before = pages->GetPageCount();
      pages->closefile(tab, true);
      EXPECT_TRUE(pump_gui_until([&] { return pages->GetPageCount() < before; }, 20000));
    }
    delete frame;
    g.main_window = nullptr;
    g.notebook = nullptr;
    delete preferences;
    g.preferences = nullptr;
    release_main_workspace();
    task_list().clear_task_handlers();
    set_window_services(nullptr);
  }

  // Opens a view tab and waits until its first load has shown a group or
  // ended.
  PageItem* open(const fs::path& file) {
    PageItem* tab = pages->GUIcreatejob(BString(file.c_str()), 2, true, false);
    if (!tab) return nullptr;
    ViewThread* v = view(tab);
    pump_gui_until([&] { return v->done_count.load() >= 1; }, 20000);
    pump_gui_for(30);
    return tab;
  }
  static ViewThread* view(PageItem* tab) { return view_page_of(tab)->viewer; }

  void menu(int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    frame->ProcessWindowEvent(e);
  }
  // A View command, then until the viewer is idle again.
  void step(PageItem* tab, int id) {
    const int before = view(tab)->done_count.load();
    menu(id);
    pump_gui_until([&] { return view(tab)->done_count.load() > before; }, 10000);
    pump_gui_for(30);
  }

  std::vector<std::string> selector_entries(PageItem* tab) {
    std::vector<std::string> out;
    SelectList* s = view_page_of(tab)->selector;
    if (!s) return out;
    for (unsigned i = 0; i < s->list()->GetCount(); ++i) out.push_back(s->list()->GetString(i).ToStdString());
    return out;
  }
  std::vector<std::string> pad_labels(PageItem* tab) {
    SidePanel* side = view_page_of(tab)->side_panel();
    Locker guard(side->pad().lock, "test", 0);
    return side->pad().labels;
  }

  ShellServices services;
  Config* preferences = nullptr;
  MainWindow* frame = nullptr;
  PageStack* pages = nullptr;
};

// Runs f from inside the next modal loop (the selector, the delay dialog).
struct InModal : wxTimer {
  std::function<bool()> f;  // true when done
  explicit InModal(std::function<bool()> fn) : f(std::move(fn)) { Start(20); }
  void Notify() override {
    if (f()) Stop();
  }
};

SelectList* shown_selector() {
  for (wxWindow* w : top_level_windows())
    if (auto* s = dynamic_cast<SelectList*>(w); s && s->IsShown()) return s;
  return nullptr;
}

}  // namespace

TEST_F(Viewer, TimedFileIsIndexedLabelledAndStepped) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  ASSERT_EQ(v->command_word.load(), kViewIdle);
  const int n = v->group_count();
  ASSERT_GE(n, 10);
  EXPECT_EQ(v->current_group(), 1);

  const std::vector<std::string> entries = selector_entries(tab);
  ASSERT_EQ(static_cast<int>(entries.size()), n);
  EXPECT_EQ(entries[0], "(0)1: 0");
  bool second_stage = false;
  for (const std::string& e : entries) second_stage |= e.find(")2: 0.25") != std::string::npos;
  EXPECT_TRUE(second_stage) << testing::PrintToString(entries);
  EXPECT_EQ(view_page_of(tab)->selector->GetTitle(), "Plot Group Selector");

  const std::vector<std::string> lines = pad_labels(tab);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "timed");
  EXPECT_EQ(lines[1], "STAGE");
  for (const char* label : {"STEP", "TIME", "NODES", "CELLS", "RMS Error"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), label), lines.end()) << label;

  auto* panel = dynamic_cast<PDEPanel*>(view_page_of(tab)->plot_panel());
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->getplot(1), nullptr);
  EXPECT_NE(panel->getplot(1)->pages(), nullptr);

  step(tab, 1016);
  EXPECT_EQ(v->current_group(), 2);
  step(tab, 1019);
  EXPECT_EQ(v->current_group(), n);

  // Next at the last group: shown again, then the box.
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.arm();
  step(tab, 1016);
  EXPECT_EQ(v->current_group(), n);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0], "No More Plot Data");

  view_page_of(tab)->selected_group = 4;
  step(tab, 1018);
  EXPECT_EQ(v->current_group(), 1);
  EXPECT_EQ(view_page_of(tab)->selected_group.load(), 0);
}

TEST_F(Viewer, SelectorChoosesTheDoubleClickedGroupAndCancelSendsNothing) {
  PageItem* tab = open(fixtures().plain);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  const std::vector<std::string> entries = selector_entries(tab);
  ASSERT_GE(entries.size(), 1u);
  // Untimed, unstaged: the group number after the step.
  EXPECT_EQ(entries[0], "(0)1");

  PageItem* timed = open(fixtures().timed);
  ASSERT_NE(timed, nullptr);
  ViewThread* t = view(timed);
  InModal pick([&] {
    SelectList* s = shown_selector();
    if (!s) return false;
    s->list()->SetSelection(2);
    wxCommandEvent e(wxEVT_LISTBOX_DCLICK, SelectList::kListId);
    e.SetEventObject(s->list());
    e.SetInt(2);
    s->GetEventHandler()->ProcessEvent(e);
    return true;
  });
  step(timed, 1020);
  EXPECT_EQ(view_page_of(timed)->selected_group.load(), 3);
  EXPECT_EQ(t->current_group(), 3);

  // Cancelled by a Cancel event or by the frame's close button (the
  // window manager's close asks the dialog to close): nothing is sent. A
  // choice sent now would show group 1.
  view_page_of(timed)->selected_group = 1;
  struct Way {
    const char* name;
    void (*cancel)(SelectList*);
  } ways[] = {
      {"Cancel", [](SelectList* s) {
         wxCommandEvent e(wxEVT_BUTTON, wxID_CANCEL);
         s->GetEventHandler()->ProcessEvent(e);
       }},
      {"frame close", [](SelectList* s) { s->Close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    InModal cancel([&] {
      SelectList* s = shown_selector();
      if (!s) return false;
      way.cancel(s);
      return true;
    });
    const int done = t->done_count.load();
    menu(1020);
    EXPECT_EQ(t->command_word.load(), kViewIdle);
    pump_gui_for(200);
    EXPECT_EQ(t->done_count.load(), done);
    EXPECT_EQ(t->current_group(), 3);
    EXPECT_EQ(shown_selector(), nullptr);
  }
  (void)v;
}

// A close stored while the viewer carries out a command (here while it
// waits in the box of Next at the last group) is done once the command
// ends: the tab goes. The viewer's return to idle must not drop it.
TEST_F(Viewer, CloseStoredWhileACommandRunsStillClosesTheTab) {
  PageItem* tab = open(fixtures().plain);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  step(tab, 1019);
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.seen = [&] { v->command(kViewClose, "test"); };
  boxes.arm();
  const size_t before = pages->GetPageCount();
  menu(1016);
  EXPECT_TRUE(pump_gui_until([&] { return pages->GetPageCount() < before; }, 10000));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0], "No More Plot Data");
}

// Ends the test program with a message when the scope is not left in
// time: a deadlock fails the test instead of hanging it.
class Deadline {
 public:
  Deadline(const char* what, int limit_ms)
      : watch_([this, what, limit_ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!left_cv_.wait_for(lock, std::chrono::milliseconds(limit_ms), [this] { return left_; })) {
            std::fprintf(stderr, "FAILED: %s did not return within %d ms\n", what, limit_ms);
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left_ = true;
    }
    left_cv_.notify_one();
    watch_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_cv_;
  bool left_ = false;
  std::thread watch_;
};

// Sleeps the main thread, running nothing, until the queue holds a task:
// the viewer then waits for the main thread.
bool viewer_waits_on_main_thread() {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (task_list().count() == 0) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

bool box_shown() {
  for (wxWindow* w : top_level_windows())
    if (auto* box = dynamic_cast<innerDialog*>(w); box && box->IsShown() && !box->IsBeingDeleted()) return true;
  return false;
}

// A page that goes without a close (the notebook deleting it, the
// program's end) while its viewer waits for the main thread: for a movie's
// frame, for the load's panel and selector, or in its box. The page's end
// must not wait for the viewer on the main thread the viewer waits on, the
// viewer must post no close naming the tab being deleted, and the panes'
// lists must not outlive the viewer that made them.
TEST_F(Viewer, PageDeletedWhileItsViewerWaitsOnTheMainThreadEndsTheViewer) {
  struct Case {
    const char* name;
    // Sets the viewer going and returns once it waits; false if it never did.
    std::function<bool(PageItem*)> start;
  } cases[] = {
      // Idle: only the panes' lists, made in the viewer's store, are left.
      {"idle", [](PageItem*) { return true; }},
      {"movie frame",
       [this](PageItem*) {
         movie_frame_delay = 0;
         menu(1021);
         return viewer_waits_on_main_thread();
       }},
      // The exit's close reaches the movie, but the page goes first.
      {"movie closing at the exit",
       [this](PageItem* tab) {
         movie_frame_delay = 0;
         menu(1021);
         if (!viewer_waits_on_main_thread()) return false;
         view_page_of(tab)->force_close(true);
         return true;
       }},
      {"reload",
       [](PageItem* tab) {
         view(tab)->command(kViewLoad, "test");
         return viewer_waits_on_main_thread();
       }},
      {"box of Next at the last group",
       [this](PageItem* tab) {
         step(tab, 1019);
         menu(1016);
         return pump_gui_until(box_shown, 10000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageItem* tab = open(fixtures().timed);
    ASSERT_NE(tab, nullptr);
    ViewThread* v = view(tab);
    ASSERT_EQ(v->command_word.load(), kViewIdle);
    const std::string log = v->log_path().c_str();
    ASSERT_TRUE(c.start(tab));
    const size_t before = pages->GetPageCount();
    {
      Deadline limit(c.name, 8000);
      ASSERT_TRUE(pages->DeletePage(static_cast<size_t>(pages->tabindex(tab))));
      // Nothing the viewer left in the queue may reach the deleted tab.
      pump_gui_for(200);
    }
    EXPECT_EQ(pages->GetPageCount(), before - 1);
    EXPECT_FALSE(fs::exists(log)) << "the viewer has been deleted with its page";
    EXPECT_FALSE(box_shown());
    EXPECT_EQ(task_list().count(), 0);
  }
}

// The program's end without the close of its tabs: the main window goes
// while a movie waits for a frame.
TEST_F(Viewer, MainWindowDeletedDuringAMovieEndsTheViewer) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  const std::string log = view(tab)->log_path().c_str();
  movie_frame_delay = 0;
  menu(1021);
  ASSERT_TRUE(viewer_waits_on_main_thread());
  {
    Deadline limit("deleting the main window", 8000);
    delete frame;
    frame = nullptr;
    pages = nullptr;
    global_data().main_window = nullptr;
    pump_gui_for(200);
  }
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(task_list().count(), 0);
}

TEST_F(Viewer, MovieShowsEveryLaterGroupAtTheFrameDelayUntilStopped) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  const int n = v->group_count();
  movie_frame_delay = 40;
  std::vector<int> seen;
  const auto start = std::chrono::steady_clock::now();
  menu(1021);
  pump_gui_until([&] {
    const int g = v->current_group();
    if (seen.empty() || seen.back() != g) seen.push_back(g);
    return v->command_word.load() == kViewIdle;
  }, 20000);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(v->current_group(), n);
  EXPECT_GE(spent.count(), 40 * (n - 1));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);

  // Stop Movie ends it after the frame it is on.
  step(tab, 1018);
  movie_frame_delay = 300;
  menu(1021);
  pump_gui_until([&] { return v->current_group() >= 2; }, 5000);
  menu(kCmdStopMovie);
  EXPECT_TRUE(pump_gui_until([&] { return v->command_word.load() == kViewIdle && v->export_frames == 0; }, 3000));
  pump_gui_for(400);
  EXPECT_LT(v->current_group(), n);
  EXPECT_EQ(v->command_word.load(), kViewIdle);
}

TEST_F(Viewer, ClosingDuringAMovieEndsTheMovieAndKeepsTheTab) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  movie_frame_delay = 200;
  menu(1021);
  pump_gui_until([&] { return v->current_group() >= 2; }, 5000);
  pages->closefile(tab, false);
  ASSERT_TRUE(pump_gui_until([&] { return v->command_word.load() == kViewIdle; }, 5000));
  pump_gui_for(300);
  EXPECT_EQ(pages->tabindex(tab), 0) << "the tab stays open";
  EXPECT_LT(v->current_group(), v->group_count());

  const std::string log = v->log_path().c_str();
  EXPECT_TRUE(fs::exists(log));
  const size_t before = pages->GetPageCount();
  pages->closefile(tab, false);
  EXPECT_TRUE(pump_gui_until([&] { return pages->GetPageCount() < before; }, 5000));
  EXPECT_FALSE(fs::exists(log)) << "the viewer's own log goes with it";
}

TEST_F(Viewer, OtherVersionsAndDamagedFilesAreReportedAndCopiesReadTheSame) {
  // Reference: the file as written.
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  const std::vector<std::string> reference = selector_entries(tab);

  struct Case {
    const char* file;
    const char* title;
    const char* text;  // the box's text starts so; null: no box
    int groups;        // -1: as the reference
  } cases[] = {
      {"tag7.pg8", "Error", "Internal version tag (7) does not match file extension (8).", 0},
      {"tag7.pg7", "Error", "Kestrix version 8 cannot display graphic files from other versions.", 0},
      {"empty.pg8", nullptr, "Empty Plot File", 0},
      {"swapped.pg8", nullptr, nullptr, -1},
      {"extra.pg8", nullptr, nullptr, -1},
      {"cut.pg8", nullptr, nullptr, static_cast<int>(reference.size()) - 1},
  };
  for (const Case& c : cases) {
    BoxAnswers boxes;
    if (c.text) {
      boxes.labels = {"OK"};
      boxes.arm();
    }
    PageItem* t = open(fixtures().folder / c.file);
    ASSERT_NE(t, nullptr) << c.file;
    if (c.text) {
      pump_gui_until([&] { return !boxes.messages.empty(); }, 5000);
      ASSERT_EQ(boxes.messages.size(), 1u) << c.file;
      EXPECT_EQ(boxes.messages[0].rfind(c.text, 0), 0u) << c.file << ": " << boxes.messages[0];
      if (c.title) {
        EXPECT_EQ(boxes.titles[0], c.title) << c.file;
      }
      EXPECT_EQ(view(t)->current_group(), 0) << c.file;
    } else if (c.groups < 0) {
      EXPECT_EQ(selector_entries(t), reference) << c.file;
      EXPECT_EQ(view(t)->current_group(), 1) << c.file;
    } else {
      EXPECT_EQ(static_cast<int>(selector_entries(t).size()), c.groups) << c.file;
    }
  }
}

TEST_F(Viewer, TwoTabsOfOneFileKeepSeparateLogsInTheUserFolder) {
  // A file of the old log's name beside the graphics file is the user's.
  const fs::path own = fixtures().timed.parent_path() / "timed_view_debug.txt";
  write_bytes(own, "mine\n");
  PageItem* a = open(fixtures().timed);
  PageItem* b = open(fixtures().timed);
  ASSERT_TRUE(a && b);
  const std::string la = view(a)->log_path().c_str(), lb = view(b)->log_path().c_str();
  EXPECT_NE(la, lb);
  EXPECT_EQ(fs::path(la).parent_path(), fs::path(test_home()));
  EXPECT_TRUE(fs::exists(la) && fs::exists(lb));
  // Each log opens with its load's banner naming the file.
  const std::string banner = "===  " + fixtures().timed.string() + " ";
  for (const std::string& log : {la, lb}) {
    EXPECT_TRUE(pump_gui_until([&] { return read_bytes(log).find(banner) != std::string::npos; }, 5000))
        << read_bytes(log);
  }
  const size_t before = pages->GetPageCount();
  pages->closefile(a, false);
  ASSERT_TRUE(pump_gui_until([&] { return pages->GetPageCount() < before; }, 5000));
  EXPECT_FALSE(fs::exists(la));
  EXPECT_TRUE(fs::exists(lb));
  EXPECT_EQ(read_bytes(own), "mine\n");
}

TEST_F(Viewer, ExportMovieNeedsAMaximisedPaneAndItsCancelChangesNothing) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.arm();
  menu(1022);
  pump_gui_for(100);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0], "Explode a single plot pane\nbefore exporting a movie.");

  auto* panel = dynamic_cast<PDEPanel*>(view_page_of(tab)->plot_panel());
  panel->explode(1);
  pump_gui_until([&] { return panel->maximised() == 1; }, 2000);
  int asked = 0;
  const auto dialogs = movie_export_dialogs;
  movie_export_dialogs = [&](ViewThread&, PlotPane*) {
    ++asked;
    return false;
  };
  menu(1022);
  pump_gui_for(100);
  movie_export_dialogs = dialogs;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(v->export_frames.load(), 0);
  EXPECT_EQ(v->command_word.load(), kViewIdle);
  EXPECT_EQ(v->current_group(), 1);

  // With pane 1 maximised Next goes to the next group holding plot 1.
  step(tab, 1019);
  const int last = v->current_group();
  step(tab, 1017);
  EXPECT_LT(v->current_group(), last);
}

TEST_F(Viewer, FrameDelayTakesTheLeadingNumberAndCancelKeepsTheDelay) {
  struct Case {
    const char* text;
    int32_t delay;
  } cases[] = {{"250", 250}, {"abc", 0}, {"12abc", 12}, {"-40", 0}, {"99999999999", INT32_MAX}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(parse_frame_delay(c.text), c.delay) << c.text;

  PageItem* tab = open(fixtures().plain);
  ASSERT_NE(tab, nullptr);
  auto answer = [&](const char* text, int button) {
    InModal typed([&] {
      for (wxWindow* w : top_level_windows())
        if (auto* d = dynamic_cast<wxTextEntryDialog*>(w); d && d->IsShown()) {
          EXPECT_EQ(d->GetTitle(), "Movie Frame Delay");
          if (text) d->SetValue(text);
          d->EndModal(button);
          return true;
        }
      return false;
    });
    menu(1023);
  };
  answer("250", wxID_OK);
  EXPECT_EQ(movie_frame_delay.load(), 250);
  answer("77", wxID_CANCEL);
  EXPECT_EQ(movie_frame_delay.load(), 250);
  answer("12abc", wxID_OK);
  EXPECT_EQ(movie_frame_delay.load(), 12);
}

TEST_F(Viewer, StopMenuFollowsTheJobAndNeverWaitsForItsCloseLock) {
  struct Case {
    bool timed;
    int modes, stages;
    bool batch;
  } cases[] = {{false, 0, 0, false}, {true, 0, 0, false}, {false, 3, 0, false}, {false, 0, 2, true}};
  for (const Case& c : cases) {
    PDEData problem(nullptr, nullptr, "stop", "", 1, 0);
    problem.time_dependent = c.timed;
    problem.modes = c.modes;
    problem.stages = c.stages;
    std::map<int, bool> on;
    for (auto [id, enabled] : stop_item_states(problem, c.batch)) on[id] = enabled;
    EXPECT_EQ(on[1030], !c.timed);
    EXPECT_EQ(on[1032], c.timed);
    EXPECT_EQ(on[1028], c.modes > 0);
    EXPECT_EQ(on[1031], c.stages > 1);
    EXPECT_EQ(on[1041], c.batch);
    EXPECT_TRUE(on[1026] && on[1027] && on[1029] && on[1033]);
  }
  const int codes[] = {108, 107, 105, 104, 103, 102, 106};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(stop_code_for(1026 + i), codes[i]);

  const fs::path script = fixtures().folder / "stopper.pde";
  std::ofstream(script) << kPlain;
  PageItem* tab = pages->GUIcreatejob(BString(script.c_str()), 1, false, false);
  ASSERT_TRUE(tab && tab->job_thread);
  pump_gui_for(50);

  // A job that never ran: the lock is taken and given back, nothing changes.
  frame->stop_menu->Enable(1030, false);
  menu_opened(frame, frame->stop_menu);
  EXPECT_EQ(held_control_lock(), tab->job_thread);
  EXPECT_FALSE(frame->stop_menu->IsEnabled(1030));
  menu_closed(frame);
  EXPECT_EQ(held_control_lock(), nullptr);
  ASSERT_TRUE(tab->job_thread->close_mutex.try_lock("test", 0));
  tab->job_thread->close_mutex.unlock("test");

  // The View menu takes nothing.
  menu_opened(frame, frame->view_menu);
  EXPECT_EQ(held_control_lock(), nullptr);
  menu_closed(frame);

  // The job closing (the lock held elsewhere): the items show disabled at
  // once and nothing is held.
  std::atomic<bool> taken{false}, release{false};
  std::thread closer([&] {
    tab->job_thread->close_mutex.lock("PdeClose", 0);
    taken = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    tab->job_thread->close_mutex.unlock("PdeClose");
  });
  while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  frame->popup_stop_menu->Enable(1026, true);
  menu_opened(frame, frame->popup_stop_menu);
  EXPECT_EQ(held_control_lock(), nullptr);
  for (int id = 1026; id <= 1033; ++id) EXPECT_FALSE(frame->popup_stop_menu->IsEnabled(id)) << id;
  menu_closed(frame);
  release = true;
  closer.join();
}

TEST_F(Viewer, WithAPaneMaximisedStepsGoToTheGroupsHoldingItsPlot) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  const GraphicsIndex& index = v->index();
  std::vector<int> holding;
  for (int k = 1; k <= index.group_count(); ++k)
    if (index.group(k).has_plot(2)) holding.push_back(k);
  ASSERT_GE(holding.size(), 2u);
  ASSERT_GT(holding[0], 1) << "the first groups lack plot 2";
  ASSERT_GT(holding[1], holding[0] + 1) << "groups without plot 2 lie between";

  // Pane 2 shows only in a group that has it.
  auto* panel = dynamic_cast<PDEPanel*>(view_page_of(tab)->plot_panel());
  step(tab, 1019);
  panel->explode(2);
  ASSERT_TRUE(pump_gui_until([&] { return panel->maximised() == 2; }, 2000));

  step(tab, 1018);
  EXPECT_EQ(v->current_group(), holding[0]);
  step(tab, 1016);
  EXPECT_EQ(v->current_group(), holding[1]);
  step(tab, 1017);
  EXPECT_EQ(v->current_group(), holding[0]);
  step(tab, 1019);
  EXPECT_EQ(v->current_group(), holding.back());
  if (holding.back() < index.group_count()) {
    // No later group has the plot: the same group again, then the box.
    BoxAnswers boxes;
    boxes.labels = {"OK"};
    boxes.arm();
    step(tab, 1016);
    EXPECT_EQ(v->current_group(), holding.back());
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0], "No More Plot Data");
  }
}

TEST_F(Viewer, MeshPaneNamesAMissingOrOneDimensionalMesh) {
  struct Case {
    fs::path file;
    const char* message;
  } cases[] = {
      {fixtures().folder / "swapped.pg8", "No Mesh File Found"},
      {fixtures().line, "1D Mesh Not Shown"},
      {fixtures().plain, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(c.file)) << c.file;
    PageItem* tab = open(c.file);
    ASSERT_NE(tab, nullptr);
    pump_gui_for(100);
    ViewPage* page = view_page_of(tab);
    EXPECT_EQ(page->mesh_message, c.message) << c.file;
    EXPECT_GE(view(tab)->current_group(), 1) << c.file;
    if (*c.message) {
      EXPECT_TRUE(page->side_panel()->mesh_pane()->IsShown()) << c.file;
    }
  }
}

TEST_F(Viewer, StopItemsSendTheirCodesAndPauseAsksToContinue) {
  const fs::path script = fixtures().folder / "stopcodes.pde";
  std::ofstream(script) << kPlain;
  PageItem* tab = pages->GUIcreatejob(BString(script.c_str()), 1, false, false);
  ASSERT_TRUE(tab && tab->job_thread);
  pump_gui_for(50);
  PDEThread* job = tab->job_thread;
  // The job as if it were solving: its problem and state word stand in.
  PDEData problem(nullptr, nullptr, "stopcodes", "", 1, 0);
  const int32_t state = job->state.load();
  job->problem = &problem;
  job->state = PDESolved;

  const int codes[] = {0, 107, 105, 104, 103, 102, 106};
  for (int id = 1027; id <= 1032; ++id) {
    menu(id);
    EXPECT_EQ(problem.interrupt_code.load(), codes[id - 1026]) << id;
  }

  BoxAnswers boxes;
  boxes.labels = {"YES", "Continue", "Edit"};
  boxes.arm();
  menu(1026);
  EXPECT_EQ(problem.interrupt_code.load(), 108);
  EXPECT_EQ(job->control.load(), 4);
  job->control = 0;
  menu(1033);
  EXPECT_EQ(job->control.load(), 0) << "Continue";
  menu(1033);
  EXPECT_EQ(job->control.load(), 4) << "Edit";
  ASSERT_EQ(boxes.messages.size(), 3u);
  EXPECT_EQ(boxes.messages[0], "Halt stopcodes?");
  EXPECT_EQ(boxes.messages[1],
            "Pause:  stopcodes\n\nDo you want to Continue running\nor stop and return to the Editor?");
  EXPECT_EQ(boxes.titles[1], "Pause");

  job->control = 0;
  job->state = state;
  job->problem = nullptr;
}

// ---- the initial mesh in the mesh pane; the frames of Export Movie ----
namespace {

struct ListOps {
  int fills = 0, strokes = 0;
};

ListOps ops_of(DrawList* list) {
  ListOps s;
  if (!list) return s;
  list->start_read();
  for (;;) {
    uint32_t n = 0;
    const uint32_t op = list->get_op(n);
    if (op == DLend) break;
    s.fills += op == DLpolyfill || op == DLpolyfillp;
    s.strokes += op == DLline || op == DLlinep || op == DLdraw || op == DLdrawp || op == DLpoly || op == DLpolyp;
    list->skip(n);
  }
  return s;
}

// Pixels of the pane's data picture that are not white, as it paints it.
int inked_pixels(PlotPane* pane) {
  wxBitmap picture(180, 180, 24);
  {
    wxMemoryDC dc(picture);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    pane->replay_kind(InnerPlotwin::kData, dc, 180, 180);
  }
  const wxImage image = picture.ConvertToImage();
  int inked = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 180; ++x)
      inked += image.GetRed(x, y) < 200 || image.GetGreen(x, y) < 200 || image.GetBlue(x, y) < 200;
  return inked;
}

std::string g_movie_path;
wxString movie_file_picker(wxWindow*, const wxString&, const wxString&, const wxString&) {
  return wxString(g_movie_path);
}
int movie_dialog_ok(ExportDialog&) { return wxID_OK; }

}  // namespace

// The run's initial mesh shows in the view tab's mesh pane: a plane mesh
// as its filled cells with their edges, a 3-D one as its outer surface
// (rotatable).
TEST_F(Viewer, MeshPaneDrawsTheInitialMesh) {
  struct Case {
    fs::path file;
    bool solid;
  } cases[] = {{fixtures().plain, false}, {fixtures().cube, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(c.file)) << c.file;
    PageItem* tab = open(c.file);
    ASSERT_NE(tab, nullptr) << c.file;
    ViewPage* page = view_page_of(tab);
    SidePanel* side = page->side_panel();
    PlotPane* mesh = side->mesh_pane();
    ASSERT_TRUE(pump_gui_until([&] { return ops_of(mesh->data_list()).fills > 0; }, 5000)) << c.file;
    pump_gui_for(50);
    EXPECT_EQ(page->mesh_message, "") << c.file;
    EXPECT_TRUE(mesh->IsShown()) << c.file;
    ASSERT_NE(side->mesh_drawing.load(), nullptr);
    EXPECT_EQ(side->mesh_drawing.load()->window, mesh);
    const ListOps ops = ops_of(mesh->data_list());
    if (!c.solid) {
      // Every cell filled once and outlined.
      EXPECT_GE(ops.strokes, ops.fills) << c.file;
    }
    EXPECT_EQ(mesh->rotatable.load(), c.solid) << c.file;
    EXPECT_GT(inked_pixels(mesh), 500) << c.file;
  }
}

// Export Movie with pane 1 maximised: the shown group and every later one
// become one PNG each, under names of their own, each whole and of the
// chosen width once the command is done, and no temporary file is left.
TEST_F(Viewer, ExportMovieWritesOneWholeFramePerShownGroup) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  const int n = v->group_count();
  auto* panel = dynamic_cast<PDEPanel*>(view_page_of(tab)->plot_panel());
  panel->explode(1);
  ASSERT_TRUE(pump_gui_until([&] { return panel->maximised() == 1; }, 2000));
  int holding = 0, last = 0;
  for (int k = 1; k <= n; ++k)
    if (v->index().group(k).has_plot(1)) {
      ++holding;
      last = k;
    }
  ASSERT_GE(holding, 4);

  const fs::path frames = fs::path(test_home()) / "frames";
  fs::create_directories(frames);
  g_movie_path = (frames / "movie.png").string();
  set_export_file_picker(movie_file_picker);
  set_export_dialog_runner(movie_dialog_ok);
  export_settings().format = kExportPng;
  export_settings().extension = ".png";
  export_settings().width = 320;
  movie_frame_delay = 0;
  const int before = v->done_count.load();
  menu(1022);
  ASSERT_TRUE(pump_gui_until([&] { return v->done_count.load() > before && v->command_word.load() == kViewIdle; },
                             30000));
  pump_gui_for(30);
  EXPECT_EQ(v->export_frames.load(), 0);
  EXPECT_EQ(v->current_group(), last);

  const std::vector<std::string> written = v->frame_files();
  ASSERT_EQ(static_cast<int>(written.size()), holding);
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), written.size());
  std::set<std::string> listed;
  for (const auto& e : fs::directory_iterator(frames)) listed.insert(e.path().string());
  EXPECT_EQ(listed, std::set<std::string>(written.begin(), written.end()));

  // The names the panes' numbers give; a number met again (the second
  // stage counts its frames anew) takes the group's number as well.
  const GraphicsRecord* first = nullptr;
  for (const GraphicsRecord& r : v->index().group(1).records)
    if (r.number == 1) first = &r;
  ASSERT_NE(first, nullptr);
  const BString base((frames / "movie").c_str());
  EXPECT_EQ(written[0], std::string(frame_file_name(base, first->mode, first->value).c_str()) + ".png");
  const wxSize pane = panel->maximised_copy()->GetClientSize();
  std::set<std::string> pictures;
  for (const std::string& f : written) {
    EXPECT_EQ(fs::path(f).filename().string().rfind("movie", 0), 0u) << f;
    const std::string bytes = read_bytes(f);
    ASSERT_GE(bytes.size(), 8u) << f;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << f;
    wxImage image(wxString(f), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(image.IsOk()) << f;
    EXPECT_EQ(image.GetWidth(), 320) << f;
    EXPECT_EQ(image.GetHeight(), pane.y * 320 / pane.x) << f;
    pictures.insert(std::string(reinterpret_cast<const char*>(image.GetData()),
                                3 * image.GetWidth() * image.GetHeight()));
  }
  // The groups' contours differ (the first groups of the stages start alike).
  EXPECT_GE(pictures.size(), written.size() - 2);
  set_export_file_picker(nullptr);
  set_export_dialog_runner(nullptr);
}

// A frame that cannot be written is reported once, no frame is left half
// written, and the movie still plays to its end.
TEST_F(Viewer, ExportMovieReportsAFailedFrameOnce) {
  PageItem* tab = open(fixtures().timed);
  ASSERT_NE(tab, nullptr);
  ViewThread* v = view(tab);
  auto* panel = dynamic_cast<PDEPanel*>(view_page_of(tab)->plot_panel());
  panel->explode(1);
  ASSERT_TRUE(pump_gui_until([&] { return panel->maximised() == 1; }, 2000));
  const fs::path nowhere = fs::path(test_home()) / "no_such_folder";
  g_movie_path = (nowhere / "movie.png").string();
  set_export_file_picker(movie_file_picker);
  set_export_dialog_runner(movie_dialog_ok);
  export_settings().width = 320;
  movie_frame_delay = 0;
  BoxAnswers boxes;
  boxes.labels = {"OK"};
  boxes.arm();
  const int before = v->done_count.load();
  menu(1022);
  ASSERT_TRUE(pump_gui_until([&] { return v->done_count.load() > before && v->command_word.load() == kViewIdle; },
                             30000));
  pump_gui_for(30);
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].rfind("The export file could not be written:\n", 0), 0u) << boxes.messages[0];
  EXPECT_TRUE(v->frame_files().empty());
  EXPECT_FALSE(fs::exists(nowhere));
  EXPECT_GT(v->current_group(), 1) << "the movie played on";
  set_export_file_picker(nullptr);
  set_export_dialog_runner(nullptr);
}
