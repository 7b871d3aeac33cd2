// The real Kestrix8 from outside, each run with a fresh HOME on the test's
// X display: the frame by its title and rectangle, what it shows, the files
// it writes, how it ends, and the command line's file.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/tests/graphics_file_copies.h"
#include "drawing/palette.h"
#include "gui/testing/gui_test_support.h"

namespace fs = std::filesystem;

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

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

struct XWindow {
  std::string id;
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-level windows named title, from the root's tree.
std::vector<XWindow> windows_named(const std::string& title) {
  std::vector<XWindow> found;
  std::istringstream tree(output_of("xwininfo -root -tree"));
  std::string line;
  const std::string key = "\"" + title + "\":";
  while (std::getline(tree, line)) {
    const size_t at = line.find(key);
    if (at == std::string::npos) continue;
    XWindow w;
    std::istringstream head(line.substr(0, at));
    head >> w.id;
    // "... )  WxH+X+Y  +X+Y"
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream geometry(line.substr(close + 1));
    std::string size;
    geometry >> size;
    char sep;
    std::istringstream sz(size);
    sz >> w.width >> sep >> w.height >> w.x >> w.y;
    found.push_back(w);
  }
  return found;
}

// The program's frame: the largest window titled "Kestrix8".
bool wait_for_frame(XWindow& frame, int limit_ms = 20000) {
  for (int waited = 0; waited < limit_ms; waited += 100) {
    for (const XWindow& w : windows_named("Kestrix8")) {
      if (w.width > 100 && w.width * w.height > frame.width * frame.height) frame = w;
    }
    if (!frame.id.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool wait_for_window(const std::string& title, XWindow& found, int limit_ms = 20000) {
  for (int waited = 0; waited < limit_ms; waited += 100) {
    std::vector<XWindow> all = windows_named(title);
    for (const XWindow& w : all) {
      if (w.width > 20) {
        found = w;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int x_script(const std::string& args) {
  return system(("python3 " KX_X_SCRIPT " " + args + " >/dev/null 2>&1").c_str());
}

int distinct_colours(const XWindow& w, int x, int y, int width, int height) {
  const std::string out =
      output_of("python3 " KX_X_SCRIPT " colours " + w.id + " " + std::to_string(x) + " " +
                std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height));
  return out.empty() ? -1 : std::atoi(out.c_str());
}

void close_by_frame_button(const XWindow& w) {
  ASSERT_EQ(system(("python3 " KX_WM_DELETE " " + w.id).c_str()), 0);
}

// One run of the program in a folder of its own, with its own HOME.
class Kestrix8Run {
 public:
  explicit Kestrix8Run(const std::string& tag) {
    home = test_home() + "/" + tag + "_home";
    work = test_home() + "/" + tag + "_work/";
    fs::create_directories(home);
    fs::create_directories(work);
    probe = home + "/probe.txt";
  }
  ~Kestrix8Run() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void start(const std::vector<std::string>& args) {
    pid = fork();
    if (pid == 0) {
      if (chdir(work.c_str()) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      setenv("KX_UI_PROBE_FILE", probe.c_str(), 1);
      // The child's output would mix with the test's.
      freopen("/dev/null", "w", stdout);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(KX_GUI_PROGRAM));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KX_GUI_PROGRAM, argv.data());
      _exit(127);
    }
  }

  // The exit status, or -1 when the program is still running after the
  // limit (it is then killed).
  int wait_exit(int limit_ms = 20000) {
    for (int waited = 0; waited < limit_ms; waited += 50) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  // True once the start-up has ended (its window tree is written then).
  bool wait_started(int limit_ms = 20000) {
    for (int waited = 0; waited < limit_ms; waited += 50) {
      if (read_text(probe).find("== started\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

  std::string user_file(const char* name) const { return home + "/Kestrix8user/" + name; }
  bool has_user_file(const char* name) const { return fs::exists(user_file(name)); }

  pid_t pid = 0;
  std::string home, work, probe;
};

}  // namespace

// The frame at its first-start rectangle with the menu bar, the toolbar and
// an empty notebook; its files; the close button and File > Exit end the
// program the same way, with status 0 and the rectangle remembered.
TEST(Kestrix8Program, StartsShowsItsWindowAndEndsByEitherWay) {
  std::string ini[2];
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "close button" : "File > Exit");
    Kestrix8Run run(way == 0 ? "close" : "exit");
    run.start({"-T0"});
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    ASSERT_TRUE(run.wait_started());
    EXPECT_EQ(frame.width, 1220);
    EXPECT_EQ(frame.height, 954);
    EXPECT_EQ(frame.x, 30);
    EXPECT_EQ(frame.y, 30);
    pump_gui_for(500);
    EXPECT_NE(read_text(run.user_file("Kestrix8_debug.txt"))
                  .find("Create MAINWIN 1220 x 954 @(30,30) (debug=Off)\n"),
              std::string::npos);
    EXPECT_TRUE(run.has_user_file("K8console_debug.txt"));
    // -T0 writes nothing during start-up.
    EXPECT_FALSE(run.has_user_file("kestrix8.ini"));

    if (way == 0) {
      // Menu bar and toolbar show something; the empty notebook is one colour.
      EXPECT_GT(distinct_colours(frame, 0, 0, 400, 24), 2);
      EXPECT_GT(distinct_colours(frame, 0, 40, 30, 250), 2);
      EXPECT_EQ(distinct_colours(frame, 300, 300, 500, 400), 1);
      ASSERT_EQ(x_script("shot " + frame.id + " " + run.home + "/started.png"), 0);
      EXPECT_GT(fs::file_size(run.home + "/started.png"), 1000u);
      close_by_frame_button(frame);
    } else {
      ASSERT_EQ(x_script("keys " + frame.id + " alt+f"), 0);
      pump_gui_for(300);
      ASSERT_EQ(x_script("keys " + frame.id + " x"), 0);
    }
    EXPECT_EQ(run.wait_exit(), 0);
    ini[way] = read_text(run.user_file("kestrix8.ini"));
    EXPECT_NE(ini[way].find("[WINDOW] 30 30 1220 954\n"), std::string::npos) << ini[way];

    const std::string probe = read_text(run.probe);
    EXPECT_NE(probe.find("== started\n"), std::string::npos);
    EXPECT_NE(probe.find("MainWindow\" \"Kestrix8\" enabled=1 shown=1"), std::string::npos);
    EXPECT_NE(probe.find("menu 3 \"&Stop\" enabled=0"), std::string::npos);
    EXPECT_NE(probe.find("item 5006 \"E&xit\" enabled=1"), std::string::npos);
    EXPECT_NE(probe.find("tool 1001 \"Run Script\" enabled=0"), std::string::npos);
    EXPECT_EQ(probe.find("\"PageItem\""), std::string::npos);
  }
  EXPECT_EQ(ini[0], ini[1]);
}

// A thread count on the command line is saved at once.
TEST(Kestrix8Program, ThreadCountIsWrittenDuringStartUp) {
  Kestrix8Run run("threads");
  run.start({"-T8"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  ASSERT_TRUE(run.has_user_file("kestrix8.ini"));
  EXPECT_NE(read_text(run.user_file("kestrix8.ini")).find("[THREADS] 8\n"), std::string::npos);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// A missing file: logged and shown in an "Error" box; the program runs on
// without a tab, except in a silent run, which ends at once without a
// window, a loop or a preferences file.
TEST(Kestrix8Program, MissingFileIsReportedAndASilentRunEnds) {
  {
    Kestrix8Run run("silent");
    run.start({"-S", "-T0", "nosuch"});
    EXPECT_EQ(run.wait_exit(), 1);
    EXPECT_NE(read_text(run.user_file("K8console_debug.txt"))
                  .find("ERROR: File " + run.work + "nosuch.pde Does not exist!\n"),
              std::string::npos)
        << read_text(run.user_file("K8console_debug.txt"));
    EXPECT_FALSE(run.has_user_file("kestrix8.ini"));
    EXPECT_TRUE(windows_named("Kestrix8").empty());
  }
  {
    Kestrix8Run run("missing");
    run.start({"nosuch"});
    XWindow box;
    ASSERT_TRUE(wait_for_window("Error", box));
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    EXPECT_TRUE(run.running());
    EXPECT_NE(read_text(run.user_file("K8console_debug.txt"))
                  .find("ERROR: File " + run.work + "nosuch.pde Does not exist!\n"),
              std::string::npos);
    ASSERT_EQ(x_script("keys " + box.id + " Return"), 0);
    for (int i = 0; i < 50 && !windows_named("Error").empty(); ++i) pump_gui_for(100);
    EXPECT_TRUE(windows_named("Error").empty());
    pump_gui_for(300);
    close_by_frame_button(frame);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(read_text(run.probe).find("\"PageItem\""), std::string::npos);
  }
}

// The command line's file by its kind: a bare name completed with the
// current folder and ".pde" opens a script job; another existing file a
// text tab; a drawing goes the way of a dropped file, which says that its
// conversion is not available.
TEST(Kestrix8Program, CommandLineFileOpensByItsKind) {
  struct Case {
    const char* tag;
    const char* file;
    const char* arg;
    const char* expect;  // in the window tree at start-up
  } cases[] = {
      {"script", "job.pde", "job", "\"PageItem\" \"job\""},
      {"text", "notes.txt", "notes.txt", "\"PageItem\" \"notes\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Kestrix8Run run(c.tag);
    write_text(run.work + c.file, "TITLE 'a'\n");
    run.start({c.arg});
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    pump_gui_for(300);
    const std::string probe = read_text(run.probe);
    EXPECT_NE(probe.find(c.expect), std::string::npos) << probe;
    EXPECT_NE(probe.find("item 1401 \"" + run.work + c.file + "\""), std::string::npos);
    const bool script = std::string(c.tag) == "script";
    EXPECT_EQ(probe.find("\"PDEPage\"") != std::string::npos, script);
    // The tab's commands: Close is on; Run only for the script.
    EXPECT_NE(probe.find("item 1013 \"&Close\\tCtrl+W\" enabled=1"), std::string::npos);
    EXPECT_NE(probe.find(script ? "tool 1001 \"Run Script\" enabled=1"
                                : "tool 1001 \"Run Script\" enabled=0"),
              std::string::npos);
    close_by_frame_button(frame);
    EXPECT_EQ(run.wait_exit(), 0);
  }
  {
    Kestrix8Run run("drawing");
    write_text(run.work + "part.DXF", "0\nEOF\n");
    run.start({"part.DXF"});
    XWindow box;
    ASSERT_TRUE(wait_for_window("Kestrix", box));
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    ASSERT_EQ(x_script("keys " + box.id + " Return"), 0);
    for (int i = 0; i < 50 && !windows_named("Kestrix").empty(); ++i) pump_gui_for(100);
    pump_gui_for(300);
    EXPECT_EQ(read_text(run.probe).find("\"PageItem\""), std::string::npos);
    close_by_frame_button(frame);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(run.work + "part.pde"));
  }
}

// A silent run takes the script to its end without a window or a question
// and ends the program when its job has closed.
TEST(Kestrix8Program, SilentRunRunsTheScriptAndEnds) {
  Kestrix8Run run("silent_run");
  fs::copy_file(KX_BATCH_SAMPLES "/materials.pde", run.work + "materials.pde");
  run.start({"-S", "materials"});
  EXPECT_EQ(run.wait_exit(60000), 0);
  EXPECT_GT(fs::file_size(run.work + "materials_output/materials.pg8"), 0u);
  EXPECT_NE(read_text(run.work + "materials_output/materials_log.txt").find("--DONE--"),
            std::string::npos);
  EXPECT_NE(read_text(run.probe).find("MainWindow\" \"Kestrix8\" enabled=1 shown=0"),
            std::string::npos);
}

// ---- the plot panes of a run ----

namespace {

struct ShownPane {
  std::string caption;
  wxRect pane, data, header;
  bool gl = false;  // the data place shows the OpenGL canvas
};

wxRect rect_of(const std::string& line) {
  // "... shown=1 X,Y WxH"
  wxRect r;
  const size_t at = line.rfind(" shown=");
  if (at != std::string::npos)
    std::sscanf(line.c_str() + at, " shown=%*d %d,%d %dx%d", &r.x, &r.y, &r.width, &r.height);
  return r;
}

// The shown plot panes of the last window tree the program wrote, with
// their data and header windows (the first and third drawing window).
std::vector<ShownPane> shown_panes(const std::string& probe) {
  std::vector<ShownPane> out;
  const size_t last = probe.rfind("\n== ");
  std::istringstream tree(probe.substr(last == std::string::npos ? 0 : last));
  std::string line;
  ShownPane* current = nullptr;
  int drawing_window = 0;
  while (std::getline(tree, line)) {
    if (line.find("wxWindow \"PlotPane\"") != std::string::npos) {
      current = nullptr;
      if (line.find("shown=1") == std::string::npos) continue;
      out.push_back(ShownPane{"", rect_of(line), {}, {}, false});
      current = &out.back();
      drawing_window = 0;
    } else if (current && line.find("\"groupBox\"") != std::string::npos) {
      const size_t open = line.find("\"groupBox\" \"") + 12;
      current->caption = line.substr(open, line.find('"', open) - open);
    } else if (current && line.find("wxWindow \"panel\"") != std::string::npos) {
      ++drawing_window;
      if (drawing_window == 1) current->data = rect_of(line);
      if (drawing_window == 3) current->header = rect_of(line);
    } else if (current && line.find("\"GLCanvas\"") != std::string::npos &&
               line.find("shown=1") != std::string::npos) {
      current->data = rect_of(line);
      current->gl = true;
    }
  }
  return out;
}

// Pixels of the area showing a palette colour other than black, white and
// the gray ramp: the pens and the contour spectrum.
int palette_pixels(const wxImage& shot, const wxRect& area) {
  Palette& palette = program_palette();
  std::set<uint32_t> colours;
  for (int i = Palette::kRed + 1; i <= 140 && i <= palette.size(); ++i)
    colours.insert(palette.color(i) & 0xFFFFFF);
  int n = 0;
  for (int y = area.y; y < area.GetBottom() && y < shot.GetHeight(); ++y)
    for (int x = area.x; x < area.GetRight() && x < shot.GetWidth(); ++x) {
      const uint32_t rgb = (uint32_t(shot.GetRed(x, y)) << 16) |
                           (uint32_t(shot.GetGreen(x, y)) << 8) | shot.GetBlue(x, y);
      n += colours.count(rgb) ? 1 : 0;
    }
  return n;
}

// Pixels of a strong colour (an OpenGL picture's lit palette colours).
int coloured_pixels(const wxImage& shot, const wxRect& area) {
  int n = 0;
  for (int y = area.y; y < area.GetBottom() && y < shot.GetHeight(); ++y)
    for (int x = area.x; x < area.GetRight() && x < shot.GetWidth(); ++x) {
      const int r = shot.GetRed(x, y), g = shot.GetGreen(x, y), b = shot.GetBlue(x, y);
      n += std::max({r, g, b}) - std::min({r, g, b}) >= 100;
    }
  return n;
}

// Dark pixels (the caption's letters) in the area.
int dark_pixels(const wxImage& shot, const wxRect& area) {
  int n = 0;
  for (int y = area.y; y < area.GetBottom() && y < shot.GetHeight(); ++y)
    for (int x = area.x; x < area.GetRight() && x < shot.GetWidth(); ++x)
      n += shot.GetRed(x, y) < 100 && shot.GetGreen(x, y) < 100 && shot.GetBlue(x, y) < 100;
  return n;
}

}  // namespace

// A run of a shipped sample shows its plots in captioned panes: every shown
// pane has its plot's caption in its caption row and palette colours
// (contours, pens) in its data area.
TEST(Kestrix8Program, RunShowsItsPlotsInCaptionedPanes) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  Kestrix8Run run("panes");
  fs::copy_file(KX_BATCH_SAMPLES "/plate_with_hole.pde", run.work + "plate_with_hole.pde");
  run.start({"-R", "plate_with_hole"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  const std::string log = run.work + "plate_with_hole_output/plate_with_hole_log.txt";
  for (int i = 0; i < 600 && read_text(log).find("--DONE--") == std::string::npos; ++i)
    pump_gui_for(100);
  ASSERT_NE(read_text(log).find("--DONE--"), std::string::npos);
  std::vector<ShownPane> panes;
  for (int i = 0; i < 50; ++i) {
    pump_gui_for(100);
    panes = shown_panes(read_text(run.probe));
    if (panes.size() >= 8) break;
  }
  ASSERT_EQ(panes.size(), 8u) << "the script's eight plots";
  pump_gui_for(500);  // the last paints
  const std::string shot_file = run.home + "/panes.png";
  ASSERT_EQ(x_script("shot root " + shot_file), 0);
  wxImage shot(wxString(shot_file), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(shot.IsOk());
  std::set<std::string> captions;
  for (const ShownPane& p : panes) {
    SCOPED_TRACE(p.caption);
    captions.insert(p.caption);
    EXPECT_FALSE(p.caption.empty());
    EXPECT_GT(p.data.width, 50);
    EXPECT_GT(palette_pixels(shot, p.data), 30);
    EXPECT_GT(dark_pixels(shot, wxRect(p.pane.x, p.pane.y, p.pane.width, p.header.y - p.pane.y)),
              10);
  }
  EXPECT_EQ(captions, (std::set<std::string>{"deformed mesh", "mises", "sx", "displacement",
                                              "txy"}));
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// The OpenGL kinds of a shipped sample draw into their panes' canvases.
TEST(Kestrix8Program, OpenGLPlotsDrawIntoTheirCanvases) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  Kestrix8Run run("gl_panes");
  fs::copy_file(KX_BATCH_SAMPLES "/data_exports.pde", run.work + "data_exports.pde");
  run.start({"-R", "data_exports"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  const std::string log = run.work + "data_exports_output/data_exports_log.txt";
  for (int i = 0; i < 600 && read_text(log).find("--DONE--") == std::string::npos; ++i)
    pump_gui_for(100);
  ASSERT_NE(read_text(log).find("--DONE--"), std::string::npos);
  std::vector<ShownPane> panes;
  int gl = 0;
  for (int i = 0; i < 50 && gl < 3; ++i) {
    pump_gui_for(100);
    panes = shown_panes(read_text(run.probe));
    gl = static_cast<int>(std::count_if(panes.begin(), panes.end(),
                                        [](const ShownPane& p) { return p.gl; }));
  }
  ASSERT_EQ(gl, 3) << "GLCONTOUR, GLSURFACE and GLGRID";
  pump_gui_for(1000);  // the last paints
  const std::string shot_file = run.home + "/gl_panes.png";
  ASSERT_EQ(x_script("shot root " + shot_file), 0);
  wxImage shot(wxString(shot_file), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(shot.IsOk());
  int checked = 0;
  for (const ShownPane& p : panes) {
    if (!p.gl || p.caption != "temp") continue;  // the two views of temp
    SCOPED_TRACE(p.caption);
    ++checked;
    EXPECT_GT(coloured_pixels(shot, p.data), 30);
    EXPECT_GT(dark_pixels(shot, wxRect(p.pane.x, p.pane.y, p.pane.width, p.header.y - p.pane.y)),
              10);
  }
  EXPECT_EQ(checked, 2);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// ---- view tabs of stored graphics files ----
namespace {

// A staged, time-dependent run of Kestrix8n in folder: its graphics file.
std::string written_graphics_file(const std::string& folder) {
  fs::create_directories(folder + "/home");
  write_text(folder + "/timed.pde",
             "TITLE 'timed'\nSELECT\n  STAGES = 2\nVARIABLES\n  u(threshold=1)\nINITIAL VALUES\n  u = 0\n"
             "EQUATIONS\n  u: dt(u) = div(grad(u)) + STAGE*x\nBOUNDARIES\n  REGION 1\n    START(0,0)\n"
             "    VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nTIME 0 TO 0.1\nPLOTS\n"
             "  FOR t = 0.05 BY 0.05 TO 0.1\n    CONTOUR(u) PAINTED\nEND\n");
  const std::string command = "cd '" + folder + "' && HOME='" + folder + "/home' '" KX_BATCH_PROGRAM
                              "' -S timed.pde >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return "";
  return folder + "/timed_output/timed.pg8";
}

// The frame's picture right of the status column.
wxImage plot_side(const Kestrix8Run& run, const XWindow& frame, const char* name) {
  const std::string file = run.home + "/" + name + ".png";
  if (x_script("shot " + frame.id + " " + file) != 0) return wxImage();
  wxImage shot(wxString(file), wxBITMAP_TYPE_PNG);
  if (!shot.IsOk()) return shot;
  const int left = 280;
  return shot.GetSubImage(wxRect(left, 80, shot.GetWidth() - left, shot.GetHeight() - 80));
}

bool same_pixels(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

int picture_pixels(const wxImage& side) {
  return side.IsOk() ? palette_pixels(side, wxRect(0, 0, side.GetWidth(), side.GetHeight())) : 0;
}

// The plot side once it satisfies done (a loaded machine paints late);
// the last picture taken when it never does within 15 s.
wxImage plot_side_when(const Kestrix8Run& run, const XWindow& frame, const char* name,
                       const std::function<bool(const wxImage&)>& done) {
  wxImage side;
  for (int i = 0; i < 30; ++i) {
    pump_gui_for(500);
    side = plot_side(run, frame, name);
    if (side.IsOk() && done(side)) break;
  }
  return side;
}

}  // namespace

// A graphics file opens as a view tab: the first group's contour colours
// show in the plot side, Next (Ctrl+Shift+N) shows another picture, the
// same file in the other byte order shows the same pixels, and a file of
// another version tag is refused in an "Error" box.
TEST(Kestrix8Program, GraphicsFilesOpenAsViewTabs) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const std::string folder = test_home() + "/view_files";
  const std::string pg8 = written_graphics_file(folder);
  ASSERT_FALSE(pg8.empty());
  const std::string bytes = read_text(pg8);
  const std::string swapped = folder + "/swapped.pg8", tagged = folder + "/tag7.pg8";
  {
    std::ofstream(swapped, std::ios::binary) << graphics_file::Rewriter(bytes, {true, 0}).run();
    std::string seven = bytes;
    seven[2 + 8] = '7';
    std::ofstream(tagged, std::ios::binary) << seven;
  }

  wxImage first;
  {
    Kestrix8Run run("view");
    run.start({pg8});
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    ASSERT_TRUE(run.wait_started());
    first = plot_side_when(run, frame, "first", [](const wxImage& s) { return picture_pixels(s) > 500; });
    ASSERT_TRUE(first.IsOk());
    EXPECT_GT(picture_pixels(first), 500);
    // The picture as painted: taken again, it is the same.
    pump_gui_for(500);
    first = plot_side(run, frame, "first");
    ASSERT_EQ(x_script("keys " + frame.id + " ctrl+shift+n"), 0);
    const wxImage next = plot_side_when(run, frame, "next", [&](const wxImage& s) {
      return picture_pixels(s) > 500 && !same_pixels(first, s);
    });
    EXPECT_GT(picture_pixels(next), 500);
    EXPECT_FALSE(same_pixels(first, next)) << "Next shows the second group";
    close_by_frame_button(frame);
    EXPECT_EQ(run.wait_exit(), 0);
  }
  {
    Kestrix8Run run("view_swapped");
    run.start({swapped});
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    ASSERT_TRUE(run.wait_started());
    EXPECT_TRUE(same_pixels(first, plot_side_when(run, frame, "swapped",
                                                  [&](const wxImage& s) { return same_pixels(first, s); })));
    close_by_frame_button(frame);
    EXPECT_EQ(run.wait_exit(), 0);
  }
  {
    Kestrix8Run run("view_tag");
    run.start({tagged});
    XWindow frame, box;
    ASSERT_TRUE(wait_for_frame(frame));
    EXPECT_TRUE(wait_for_window("Error", box, 10000));
  }
}
