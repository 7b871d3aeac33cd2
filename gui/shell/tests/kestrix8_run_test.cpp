// The real Kestrix8 from outside, each run with a fresh HOME on the test's
// X display: the frame by its title and rectangle, what it shows, the files
// it writes, how it ends, and the command line's file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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
// The frame once its place has settled: a loaded display maps the frame
// before the program has moved it to its rectangle.
bool wait_for_frame(XWindow& frame, int limit_ms = 20000) {
  XWindow last;
  for (int waited = 0; waited < limit_ms; waited += 100) {
    XWindow now;
    for (const XWindow& w : windows_named("Kestrix8")) {
      if (w.width > 100 && w.width * w.height > now.width * now.height) now = w;
    }
    if (!now.id.empty() && now.id == last.id && now.x == last.x && now.y == last.y &&
        now.width == last.width && now.height == last.height) {
      frame = now;
      return true;
    }
    last = now;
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
    ASSERT_TRUE(run.wait_started());
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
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
      // The start-up splash covers the middle until a click hides it.
      ASSERT_EQ(x_script("click " + std::to_string(frame.x + frame.width / 2) + " " +
                         std::to_string(frame.y + frame.height / 2)),
                0);
      pump_gui_for(300);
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
// text tab; a drawing or a mesh is converted as a dropped file is.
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
    ASSERT_TRUE(run.wait_started());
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
  // A drawing or a mesh goes the way of a dropped file: its script is
  // written beside it and opens in a tab of its name.
  const struct {
    const char* tag;
    const char* file;
    const char* text;
    bool asks_merge_distance;
  } imports[] = {
      {"drawing", "part.DXF", "0\nEOF\n", true},
      {"mesh", "shape.obj", "o shape\ng side\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
  };
  for (const auto& c : imports) {
    SCOPED_TRACE(c.tag);
    Kestrix8Run run(c.tag);
    write_text(run.work + c.file, c.text);
    run.start({c.file});
    XWindow frame;
    ASSERT_TRUE(wait_for_frame(frame));
    if (c.asks_merge_distance) {
      XWindow input;
      ASSERT_TRUE(wait_for_window("Input", input));
      pump_gui_for(300);
      ASSERT_EQ(x_script("keys " + input.id + " Return"), 0);
    }
    ASSERT_TRUE(run.wait_started());
    const std::string base = std::string(c.file).substr(0, std::string(c.file).find('.'));
    const std::string probe = read_text(run.probe);
    EXPECT_NE(probe.find("tab 0 \"" + base + "\" selected=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("\"PDEPage\""), std::string::npos);
    EXPECT_TRUE(fs::exists(run.work + base + ".pde"));
    EXPECT_NE(probe.find("item 1401 \"" + run.work + base + ".pde\""), std::string::npos);
    close_by_frame_button(frame);
    EXPECT_EQ(run.wait_exit(), 0);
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

// ---- file commands driven by keys ----

namespace {

// The first window titled title that appears, or fails.
bool dialog_named(const std::string& title, XWindow& found) {
  return wait_for_window(title, found, 20000);
}

// A message box of the program: the toolkit's own boxes carry no window
// name, only the program's class.
bool unnamed_box(XWindow& found) {
  for (int waited = 0; waited < 20000; waited += 100) {
    std::istringstream tree(output_of("xwininfo -root -children"));
    std::string line;
    while (std::getline(tree, line)) {
      if (line.find("(has no name): (\"Kestrix8\"") == std::string::npos) continue;
      std::istringstream head(line);
      head >> found.id;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool gone(const std::string& title) {
  for (int i = 0; i < 100; ++i) {
    if (windows_named(title).empty()) return true;
    pump_gui_for(100);
  }
  return false;
}

}  // namespace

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
// The status column's mesh pane goes by its own name.
std::vector<ShownPane> shown_panes(const std::string& probe, const char* name = "PlotPane") {
  const std::string pane_line = std::string("wxWindow \"") + name + "\"";
  std::vector<ShownPane> out;
  const size_t last = probe.rfind("\n== ");
  std::istringstream tree(probe.substr(last == std::string::npos ? 0 : last));
  std::string line;
  ShownPane* current = nullptr;
  int drawing_window = 0;
  while (std::getline(tree, line)) {
    if (line.find(pane_line) != std::string::npos) {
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

// Pixels that are not white (lines of any colour).
int inked_pixels(const wxImage& shot, const wxRect& area) {
  int n = 0;
  for (int y = area.y; y < area.GetBottom() && y < shot.GetHeight(); ++y)
    for (int x = area.x; x < area.GetRight() && x < shot.GetWidth(); ++x)
      n += shot.GetRed(x, y) < 200 || shot.GetGreen(x, y) < 200 || shot.GetBlue(x, y) < 200;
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

// A screenshot of the whole screen, as the toolkit's image.
wxImage screen_shot(const std::string& file) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
  wxImage image;
  if (x_script("shot root " + file) != 0) return image;
  image.LoadFile(wxString(file), wxBITMAP_TYPE_PNG);
  return image;
}

// The screen rectangle of the first window in the probe's last block
// named point whose line holds key.
bool probed_rect(const std::string& probe, const std::string& point, const std::string& key,
                 wxRect& rect) {
  const size_t block = probe.rfind("== " + point + "\n");
  if (block == std::string::npos) return false;
  const size_t end = probe.find("\n== ", block + 1);
  const std::string text = probe.substr(block, end == std::string::npos ? std::string::npos : end - block);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(key) == std::string::npos) continue;
    const size_t at = line.rfind(' ');
    const size_t before = line.rfind(' ', at - 1);
    int x = 0, y = 0, w = 0, h = 0;
    if (sscanf(line.c_str() + before + 1, "%d,%d %dx%d", &x, &y, &w, &h) != 4) return false;
    rect = wxRect(x, y, w, h);
    return true;
  }
  return false;
}

struct Rgb {
  unsigned char r, g, b;
};

// Pixels of the area whose colour is c exactly, or within tolerance.
int count_colour(const wxImage& image, const wxRect& area, Rgb c, int tolerance = 0) {
  int n = 0;
  for (int y = std::max(0, area.y); y < std::min(image.GetHeight(), area.GetBottom() + 1); ++y) {
    for (int x = std::max(0, area.x); x < std::min(image.GetWidth(), area.GetRight() + 1); ++x) {
      n += std::abs(image.GetRed(x, y) - c.r) <= tolerance &&
           std::abs(image.GetGreen(x, y) - c.g) <= tolerance &&
           std::abs(image.GetBlue(x, y) - c.b) <= tolerance;
    }
  }
  return n;
}

// The bands of pixel rows of the area that are not all white, top down.
std::vector<wxRect> text_bands(const wxImage& image, const wxRect& area) {
  std::vector<wxRect> bands;
  int start = -1;
  for (int y = area.y; y <= area.GetBottom() + 1; ++y) {
    bool ink = false;
    for (int x = area.x; y <= area.GetBottom() && x <= area.GetRight() && !ink; ++x) {
      ink = image.GetRed(x, y) != 255 || image.GetGreen(x, y) != 255 || image.GetBlue(x, y) != 255;
    }
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      bands.emplace_back(area.x, start, area.width, y - start);
      start = -1;
    }
  }
  return bands;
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
  EXPECT_EQ(captions,
            (std::set<std::string>{"deformed mesh", "mises", "sx", "displacement", "txy"}));
  // The run's mesh in the status column's mesh pane.
  const std::vector<ShownPane> mesh = shown_panes(read_text(run.probe), "Mesh");
  ASSERT_EQ(mesh.size(), 1u);
  EXPECT_EQ(mesh[0].caption, "Mesh");
  EXPECT_GE(mesh[0].data.width, 150);
  EXPECT_GT(inked_pixels(shot, mesh[0].data), 200);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// Ctrl+N asks for a name and writes the template to exactly that name, byte
// for byte, and opens it as a script job.
TEST(Kestrix8Program, CtrlNWritesTheTemplate) {
  Kestrix8Run run("newscript");
  run.start({"-T0"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  ASSERT_EQ(x_script("keys " + frame.id + " ctrl+n"), 0);
  XWindow dialog;
  ASSERT_TRUE(dialog_named("Create New File", dialog));
  pump_gui_for(500);
  // The name field completes as it is typed: Return once it has settled.
  ASSERT_EQ(x_script("keys " + dialog.id + " ctrl+a text:" + run.work + "fresh"), 0);
  pump_gui_for(1000);
  ASSERT_EQ(x_script("keys " + dialog.id + " Return"), 0);
  ASSERT_TRUE(gone("Create New File"));
  for (int i = 0; i < 50 && !fs::exists(run.work + "fresh"); ++i) pump_gui_for(100);
  const std::string written = read_text(run.work + "fresh");
  EXPECT_EQ(written,
            "{ Fill in the following sections (removing comment marks ! if necessary),\n"
            "  and delete those that are unused.}\n"
            "TITLE 'New Problem'     { the problem identification }\n"
            "COORDINATES cartesian2  { coordinate system, 1D,2D,3D, etc }\n"
            "VARIABLES        { system variables }\n"
            "  u              { choose your own names }\n"
            "! SELECT         { method controls }\n"
            "! DEFINITIONS    { parameter definitions }\n"
            "! INITIAL VALUES\n"
            "EQUATIONS        { PDE's, one for each variable }\n"
            "  div(grad(u))=0 { one possibility }\n"
            "! CONSTRAINTS    { Integral constraints }\n"
            "BOUNDARIES       { The domain definition }\n"
            "  REGION 1       { For each material region }\n"
            "    START(0,0)   { Walk the domain boundary }\n"
            "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
            "! TIME 0 TO 1    { if time dependent }\n"
            "MONITORS         { show progress }\n"
            "PLOTS            { save result displays }\n"
            "  CONTOUR(u)\n"
            "END\n");
  EXPECT_FALSE(fs::exists(run.work + "fresh.pde"));
  pump_gui_for(300);
  EXPECT_NE(read_text(run.probe).find("tab 0 \"fresh\" selected=1"), std::string::npos);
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
    gl = static_cast<int>(
        std::count_if(panes.begin(), panes.end(), [](const ShownPane& p) { return p.gl; }));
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

// Replace All from the Edit menu's Find, then Ctrl+S: exactly the matches
// change on disk.
TEST(Kestrix8Program, ReplaceAllThenSaveChangesExactlyTheMatches) {
  Kestrix8Run run("replaceall");
  const std::string before = "TITLE 'alpha'\n{ alpha beta alphabet }\nalpha = 1\nALPHA\n";
  write_text(run.work + "words.txt", before);
  run.start({"-T0", "words.txt"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  pump_gui_for(300);
  ASSERT_EQ(x_script("keys " + frame.id + " alt+e"), 0);
  pump_gui_for(300);
  ASSERT_EQ(x_script("keys " + frame.id + " f"), 0);
  XWindow find;
  ASSERT_TRUE(dialog_named("Find and Replace <words>", find));
  pump_gui_for(300);
  // Into the find text (its place at the dialog's top left), then the
  // replacement, whole words and case ticked, and Replace All.
  ASSERT_EQ(x_script("click " + std::to_string(find.x + 170) + " " + std::to_string(find.y + 22)), 0);
  pump_gui_for(300);
  ASSERT_EQ(x_script("keys " + find.id +
                     " text:alpha Tab text:omega Tab space Tab space Tab Tab Tab Tab Tab Return"),
            0);
  XWindow report;
  ASSERT_TRUE(unnamed_box(report));
  pump_gui_for(300);
  ASSERT_EQ(x_script("keys " + report.id + " Return"), 0);
  pump_gui_for(500);
  ASSERT_EQ(x_script("keys " + frame.id + " ctrl+s"), 0);
  for (int i = 0; i < 50 && read_text(run.work + "words.txt") == before; ++i) pump_gui_for(100);
  EXPECT_EQ(read_text(run.work + "words.txt"),
            "TITLE 'omega'\n{ omega beta alphabet }\nomega = 1\nALPHA\n");
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// An unattended run ends with status 1 when its script fails, as the batch
// program does, and 0 when it runs to its end.
TEST(Kestrix8Program, SilentRunStatusFollowsTheOutcome) {
  struct Case {
    const char* tag;
    const char* script;
    int status;
  } cases[] = {
      {"parse error",
       "TITLE 'bad'\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + nothing_known = 0\n"
       "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO CLOSE\nEND\n",
       1},
      {"good",
       "TITLE 'good'\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + 1 = 0\n"
       "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO CLOSE\nEND\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Kestrix8Run run(std::string("status_") + (c.status ? "bad" : "good"));
    write_text(run.work + "s.pde", c.script);
    run.start({"-S", "s"});
    EXPECT_EQ(run.wait_exit(60000), c.status);
  }
}

// Keys into the real program: text typed into the editor of s.pde, then
// Ctrl+W asks to save in a box titled "Kestrix"; Return (Yes) saves the
// typed text and closes the tab.
TEST(Kestrix8Program, TypedScriptIsOfferedForSavingOnClose) {
  Kestrix8Run run("typed");
  write_text(run.work + "s.pde", "TITLE 'typed'\n");
  run.start({"s.pde"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  pump_gui_for(500);
  ASSERT_EQ(x_script("keys " + frame.id + " text:abc Return"), 0);
  pump_gui_for(300);
  ASSERT_EQ(x_script("keys " + frame.id + " ctrl+w"), 0);
  XWindow box;
  ASSERT_TRUE(wait_for_window("Kestrix", box));
  EXPECT_EQ(read_text(run.work + "s.pde"), "TITLE 'typed'\n");
  ASSERT_EQ(x_script("keys " + box.id + " Return"), 0);
  for (int i = 0; i < 50 && !windows_named("Kestrix").empty(); ++i) pump_gui_for(100);
  EXPECT_TRUE(windows_named("Kestrix").empty());
  for (int i = 0; i < 50 && read_text(run.work + "s.pde").find("abc") == std::string::npos; ++i)
    pump_gui_for(100);
  EXPECT_NE(read_text(run.work + "s.pde").find("abc"), std::string::npos)
      << read_text(run.work + "s.pde");
  pump_gui_for(300);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
  // One question in all: the saved tab closed, the exit had nothing to ask.
  const std::string probe = read_text(run.probe);
  size_t boxes = 0;
  for (size_t at = probe.find("== box\n"); at != std::string::npos; at = probe.find("== box\n", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(probe.find("\"PageItem\"", probe.rfind("== exit")), std::string::npos);
}

// A shipped sample run from its tab: while it runs, status line 1 is drawn
// pure blue and the lines below black, and the history plots hold traces.
TEST(Kestrix8Program, RunningSampleShowsItsStatusColumn) {
  Kestrix8Run run("status_column");
  fs::copy_file(KX_BATCH_SAMPLES "/cooling_history.pde", run.work + "cooling_history.pde");
  run.start({"-R", "cooling_history"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  wxRect pad, nodes, errors;
  std::string probe;
  // The program may be writing the layout's block as it is read: wait for
  // all three of its lines.
  auto layout_read = [&] {
    return probed_rect(probe, "resizesidepanel", "\"StatusPad\"", pad) &&
           probed_rect(probe, "resizesidepanel", "\"groupBox\" \"Nodes/Cells\"", nodes) &&
           probed_rect(probe, "resizesidepanel", "\"groupBox\" \"log Error\"", errors);
  };
  for (int i = 0; i < 300; ++i) {
    probe = read_text(run.probe);
    if (layout_read()) break;
    pump_gui_for(100);
  }
  ASSERT_TRUE(layout_read()) << probe;
  const size_t relayout = probe.rfind("== resizesidepanel");

  // Shots until the column shows its lines and traces, the run going on.
  const Rgb blue{0, 0, 255}, black{0, 0, 0}, red2{238, 0, 0};
  bool seen = false, during_run = false;
  std::vector<wxRect> bands;
  wxImage shot;
  for (int i = 0; i < 40 && !seen; ++i) {
    pump_gui_for(250);
    shot = screen_shot(run.home + "/running.png");
    ASSERT_TRUE(shot.IsOk());
    bands = text_bands(shot, pad);
    seen = bands.size() >= 8 && count_colour(shot, nodes, red2, 60) > 0 &&
           count_colour(shot, errors, red2, 60) > 0;
    // At the run's end Run Script is enabled again.
    during_run = read_text(run.probe).find("\"Run Script\" enabled=1", relayout) == std::string::npos;
  }
  ASSERT_TRUE(seen) << bands.size() << " lines";
  EXPECT_TRUE(during_run);
  EXPECT_GT(count_colour(shot, bands[0], blue), 0);
  EXPECT_EQ(count_colour(shot, bands[0], black), 0);
  for (size_t i = 1; i < bands.size(); ++i) {
    EXPECT_GT(count_colour(shot, bands[i], black), 0) << "line " << i + 1;
    EXPECT_EQ(count_colour(shot, bands[i], blue), 0) << "line " << i + 1;
  }

  // The lines the column holds: the problem first, the mesh and error
  // lines below it (so drawn in black). Closing asks to interrupt a run
  // still going.
  close_by_frame_button(frame);
  XWindow box;
  ASSERT_TRUE(wait_for_window("Kestrix", box));
  ASSERT_EQ(x_script("keys " + box.id + " Return"), 0);
  EXPECT_EQ(run.wait_exit(60000), 0);
  // The question's box came with the column as it was then.
  const std::string final_probe = read_text(run.probe);
  const size_t box_block = final_probe.rfind("== box\n");
  ASSERT_NE(box_block, std::string::npos);
  const size_t pad_lines = final_probe.find("pad pitch=", box_block);
  ASSERT_NE(pad_lines, std::string::npos);
  std::istringstream listed(final_probe.substr(pad_lines));
  std::string entry;
  std::map<std::string, int> line_of;
  std::getline(listed, entry);
  while (std::getline(listed, entry)) {
    int n = 0;
    char label[200] = "";
    if (sscanf(entry.c_str(), " line %d \"%199[^\"]\"", &n, label) != 2) break;
    line_of.emplace(label, n);
  }
  EXPECT_EQ(line_of["cooling_history"], 1);
  for (const char* label : {"Nodes", "Cells", "RMS Xerr"}) EXPECT_GT(line_of[label], 1) << label;
}

// A coloured script on screen: keywords red3, strings mediumblue, comments
// darkgreen.
TEST(Kestrix8Program, ScriptShowsItsColours) {
  Kestrix8Run run("colours");
  write_text(run.work + "c.pde",
             "TITLE 'a string of some length'\n{ a comment of some length }\n"
             "VARIABLES u\nEQUATIONS u: div(grad(u)) = 0 ! another comment\nEND\n");
  run.start({"c.pde"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  // The notebook's area (the editor fills its tab once laid out).
  wxRect editor;
  ASSERT_TRUE(probed_rect(read_text(run.probe), "started", "\"notebook\"", editor));
  int keyword = 0, string = 0, comment = 0;
  for (int i = 0; i < 20 && (keyword == 0 || string == 0 || comment == 0); ++i) {
    pump_gui_for(250);
    const wxImage shot = screen_shot(run.home + "/colours.png");
    ASSERT_TRUE(shot.IsOk());
    keyword = count_colour(shot, editor, {205, 0, 0});
    string = count_colour(shot, editor, {0, 0, 205});
    comment = count_colour(shot, editor, {0, 100, 0});
  }
  EXPECT_GT(keyword, 0);
  EXPECT_GT(string, 0);
  EXPECT_GT(comment, 0);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// The start-up splash: centred over the window, the name, description,
// build and notice on their rows (the web address is empty), hidden by a
// click and shown again by Help > About.
TEST(Kestrix8Program, SplashShowsItsLinesOverTheWindowUntilClicked) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  Kestrix8Run run("splash");
  run.start({"-T0"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  pump_gui_for(700);
  const int sx = frame.x + (frame.width - 480) / 2, sy = frame.y + (frame.height - 200) / 2;
  auto shot = [&](const char* name) {
    const std::string file = run.home + "/" + name;
    EXPECT_EQ(x_script("shot root " + file), 0);
    return wxImage(wxString(file), wxBITMAP_TYPE_PNG);
  };
  const int tops[5] = {20, 100, 120, 140, 160};
  const int heights[5] = {36, 16, 16, 16, 16};
  wxImage splash = shot("splash.png");
  ASSERT_TRUE(splash.IsOk());
  for (int line = 0; line < 5; ++line) {
    // Right of the emblem (x 20..99 of the top rows).
    const int n = dark_pixels(splash, wxRect(sx + 100, sy + tops[line], 300, heights[line]));
    if (line < 4)
      EXPECT_GT(n, 20) << "line " << line;
    else
      EXPECT_EQ(n, 0) << "the empty web address";
  }
  EXPECT_EQ(dark_pixels(splash, wxRect(sx + 100, sy + 60, 300, 38)), 0);
  // The grey picture fills the box.
  EXPECT_GT(splash.GetRed(sx + 470, sy + 190), 150);

  ASSERT_EQ(x_script("click " + std::to_string(sx + 240) + " " + std::to_string(sy + 90)), 0);
  pump_gui_for(400);
  wxImage gone = shot("gone.png");
  EXPECT_LT(dark_pixels(gone, wxRect(sx + 100, sy + 100, 300, 16)), 5);

  ASSERT_EQ(x_script("keys " + frame.id + " alt+h a"), 0);
  pump_gui_for(500);
  wxImage again = shot("again.png");
  EXPECT_GT(dark_pixels(again, wxRect(sx + 100, sy + 100, 300, 16)), 20);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// A script's PNG and JPG picture clauses are written by the interactive
// program: the PNG is 2048 wide with the pane's aspect and shows the
// contour colours where the pane shows them; the JPEG is JFIF and not one
// colour.
TEST(Kestrix8Program, ScriptPictureClausesWriteBitmapsOfThePane) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
  Kestrix8Run run("pictures");
  std::string script = read_text(KX_BATCH_SAMPLES "/plate_with_hole.pde");
  const std::string clause = "CONTOUR(mises) PAINTED LEVELS = 50, 100, 150, 200";
  const size_t at = script.find(clause);
  ASSERT_NE(at, std::string::npos);
  script.insert(at + clause.size(), " PNG JPG(600)");
  {
    std::ofstream out(run.work + "plate_with_hole.pde");
    out << script;
  }
  run.start({"-R", "plate_with_hole"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  const std::string out = run.work + "plate_with_hole_output/";
  const std::string log = out + "plate_with_hole_log.txt";
  for (int i = 0; i < 600 && read_text(log).find("--DONE--") == std::string::npos; ++i)
    pump_gui_for(100);
  ASSERT_NE(read_text(log).find("--DONE--"), std::string::npos);
  EXPECT_EQ(read_text(log).find("does not write"), std::string::npos) << read_text(log);
  std::vector<ShownPane> panes;
  for (int i = 0; i < 50; ++i) {
    pump_gui_for(100);
    panes = shown_panes(read_text(run.probe));
    if (panes.size() >= 8) break;
  }
  pump_gui_for(500);
  const ShownPane* mises = nullptr;
  // The first "mises" pane is the contour (an elevation and a surface follow).
  for (const ShownPane& p : panes)
    if (p.caption == "mises" && !mises) mises = &p;
  ASSERT_NE(mises, nullptr);
  std::string png_file, jpg_file;
  for (const auto& f : fs::directory_iterator(out)) {
    if (f.path().extension() == ".png") png_file = f.path().string();
    if (f.path().extension() == ".jpg") jpg_file = f.path().string();
  }
  ASSERT_FALSE(png_file.empty());
  ASSERT_FALSE(jpg_file.empty());

  const std::string png = read_text(png_file);
  ASSERT_GT(png.size(), 24u);
  auto be32 = [&](size_t i) {
    return (uint32_t(uint8_t(png[i])) << 24) | (uint32_t(uint8_t(png[i + 1])) << 16) |
           (uint32_t(uint8_t(png[i + 2])) << 8) | uint32_t(uint8_t(png[i + 3]));
  };
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 2048u);
  EXPECT_EQ(be32(20), uint32_t(mises->pane.height * 2048 / mises->pane.width));

  // The export's data area (0.02..0.66 across, 0.06..0.91 down) against the
  // pane's data window on the screen, sampled on a grid.
  wxImage picture(wxString(png_file), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(picture.IsOk());
  const std::string shot_file = run.home + "/pictures.png";
  ASSERT_EQ(x_script("shot root " + shot_file), 0);
  wxImage shot(wxString(shot_file), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(shot.IsOk());
  Palette& palette = program_palette();
  std::set<uint32_t> spectrum;
  for (int i = Palette::kRed + 1; i <= 140 && i <= palette.size(); ++i)
    spectrum.insert(palette.color(i) & 0xFFFFFF);
  auto rgb = [](const wxImage& im, int x, int y) {
    return (uint32_t(im.GetRed(x, y)) << 16) | (uint32_t(im.GetGreen(x, y)) << 8) | im.GetBlue(x, y);
  };
  const int W = picture.GetWidth(), H = picture.GetHeight();
  const wxRect& d = mises->data;
  int coloured = 0, same = 0;
  for (int j = 1; j < 20; ++j)
    for (int i = 1; i < 20; ++i) {
      const int sx = d.x + d.width * i / 20, sy = d.y + d.height * j / 20;
      const uint32_t on_screen = rgb(shot, sx, sy);
      if (!spectrum.count(on_screen)) continue;
      ++coloured;
      const int ex = static_cast<int>(W * (0.02 + 0.64 * i / 20.0));
      const int ey = static_cast<int>(H * (0.06 + 0.85 * j / 20.0));
      same += rgb(picture, ex, ey) == on_screen;
    }
  EXPECT_GT(coloured, 40);
  EXPECT_GT(same, coloured * 7 / 10) << same << " of " << coloured;

  const std::string jpg = read_text(jpg_file);
  ASSERT_GT(jpg.size(), 20u);
  EXPECT_EQ(jpg.substr(6, 4), "JFIF");
  wxImage jpeg(wxString(jpg_file), wxBITMAP_TYPE_JPEG);
  ASSERT_TRUE(jpeg.IsOk());
  EXPECT_EQ(jpeg.GetWidth(), 600);
  std::set<uint32_t> colours;
  for (int y = 0; y < jpeg.GetHeight(); y += 9)
    for (int x = 0; x < jpeg.GetWidth(); x += 9) colours.insert(rgb(jpeg, x, y) >> 4 & 0x0F0F0F);
  EXPECT_GT(colours.size(), 5u);
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(), 0);
}

// Help > Preferences in the real program: the dialog opens, its Apply
// rewrites kestrix8.ini at once (-T0 writes nothing before), Close without
// changes ends it with no question.
TEST(Kestrix8Program, PreferencesApplyWritesThePreferencesFile) {
  Kestrix8Run run("prefs");
  run.start({"-T0"});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());
  pump_gui_for(300);
  EXPECT_FALSE(run.has_user_file("kestrix8.ini"));
  ASSERT_EQ(x_script("keys " + frame.id + " ctrl+shift+p"), 0);
  XWindow dialog;
  ASSERT_TRUE(wait_for_window("Kestrix Preferences Dialog", dialog));
  pump_gui_for(300);
  // The button row: Cancel on the left, Apply in the middle, Close on the right.
  const int row = dialog.y + dialog.height - 18;
  ASSERT_EQ(x_script("click " + std::to_string(dialog.x + dialog.width / 2) + " " + std::to_string(row)), 0);
  for (int i = 0; i < 30 && !run.has_user_file("kestrix8.ini"); ++i) pump_gui_for(100);
  ASSERT_TRUE(run.has_user_file("kestrix8.ini"));
  const std::string ini = read_text(run.user_file("kestrix8.ini"));
  EXPECT_NE(ini.find("[THREADS] "), std::string::npos) << ini;
  EXPECT_NE(ini.find("[DEFAULTORDER] "), std::string::npos) << ini;
  ASSERT_EQ(x_script("click " + std::to_string(dialog.x + dialog.width - 40) + " " + std::to_string(row)), 0);
  bool gone = false;
  for (int i = 0; i < 30 && !gone; ++i) {
    pump_gui_for(100);
    XWindow still;
    gone = !wait_for_window("Kestrix Preferences Dialog", still, 100);
  }
  EXPECT_TRUE(gone) << "Close without changes ends the dialog";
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

// ---- a view tab's mesh pane, movie pace and plot group selector ----
namespace {

// The viewer's log in the user folder (made new for each view tab).
std::string viewer_log(const Kestrix8Run& run, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(run.home + "/Kestrix8user", ec)) {
    const std::string file = e.path().filename().string();
    if (file.rfind(name + "_view_debug_", 0) == 0) return read_text(e.path().string());
  }
  return "";
}

// The movie frames the log records from offset on: when each was shown
// and how long the showing took (ms).
struct MovieFrame {
  long long at = 0, showing = 0;
};
std::vector<MovieFrame> movie_frames(const std::string& log, size_t from = 0) {
  std::vector<MovieFrame> frames;
  const std::string key = "Movie frame ";
  for (size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    int group = 0;
    MovieFrame f;
    if (std::sscanf(log.c_str() + at, "Movie frame %d at %lld ms, shown in %lld ms", &group, &f.at, &f.showing) == 3)
      frames.push_back(f);
  }
  return frames;
}

// Types keys into the dialog titled title until it has gone: one just
// mapped may not take keys yet (the keys must be safe to repeat).
bool answer_dialog(const std::string& title, const std::string& keys) {
  XWindow box;
  if (!wait_for_window(title, box, 10000)) return false;
  for (int i = 0; i < 20; ++i) {
    if (x_script("keys " + box.id + " " + keys) != 0) return false;
    pump_gui_for(500);
    bool gone = true;
    for (const XWindow& w : windows_named(title)) gone &= w.width <= 20;
    if (gone) return true;
  }
  return false;
}

}  // namespace

// A view tab from the keys: the run's initial mesh drawn in the status
// column's mesh pane; a movie's frames 500 ms apart, then as far apart as
// Frame Delay says; Select Frame opens the "Plot Group Selector".
TEST(Kestrix8Program, ViewTabShowsItsMeshPlaysMoviesAtTheFrameDelayAndOpensTheSelector) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const std::string pg8 = written_graphics_file(test_home() + "/view_movie");
  ASSERT_FALSE(pg8.empty());
  Kestrix8Run run("view_movie");
  run.start({pg8});
  XWindow frame;
  ASSERT_TRUE(wait_for_frame(frame));
  ASSERT_TRUE(run.wait_started());

  // The mesh's cells in their region colour and their black edges, at the
  // foot of the status column (the mesh pane's own place may be laid out
  // after the program last wrote its window tree).
  wxRect column, mesh;
  wxImage shot;
  for (int i = 0; i < 60; ++i) {
    pump_gui_for(250);
    if (!probed_rect(read_text(run.probe), "resizesidepanel", "\"SidePanel\"", column)) continue;
    mesh = wxRect(column.x, column.GetBottom() - 180, column.width, 180);
    shot = screen_shot(run.home + "/mesh.png");
    if (shot.IsOk() && palette_pixels(shot, mesh) > 500) break;
  }
  ASSERT_GE(column.width, 150) << read_text(run.probe);
  ASSERT_TRUE(shot.IsOk());
  EXPECT_GT(palette_pixels(shot, mesh), 500);
  EXPECT_GT(dark_pixels(shot, mesh), 200);

  // The pause between one frame shown and the next one asked for; the
  // showing itself takes its own time (much of it on a loaded machine).
  // Under the address sanitizer a group takes seconds to show (4 to 16 s
  // on a loaded machine), longer than the commands' pacing allows: the
  // movies are timed in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool timed_movies = false;
#else
  constexpr bool timed_movies = true;
#endif
  struct Pace {
    const char* delay;  // typed into Frame Delay; null: the default
    long long delay_ms;
  } paces[] = {{nullptr, 500}, {"1200", 1200}};
  size_t from = 0;
  for (const Pace& p : paces) {
    if (!timed_movies) break;
    SCOPED_TRACE(p.delay ? p.delay : "default");
    if (p.delay) {
      XWindow box;
      for (int i = 0; i < 5 && !wait_for_window("Movie Frame Delay", box, 3000); ++i)
        ASSERT_EQ(x_script("keys " + frame.id + " ctrl+shift+d"), 0);
      // The whole text is replaced each time it is typed.
      ASSERT_TRUE(answer_dialog("Movie Frame Delay", std::string("ctrl+a text:") + p.delay + " Return"));
    }
    // Restart, then Movie once the viewer is done with it (a command
    // stored while it shows a group is dropped when it goes idle); sent
    // again when a key was lost on the way (no frame within seconds, or a
    // movie that began at the last group).
    std::string log;
    size_t end = std::string::npos;
    for (int tries = 0; tries < 5 && end == std::string::npos; ++tries) {
      ASSERT_EQ(x_script("keys " + frame.id + " ctrl+shift+r"), 0);
      pump_gui_for(3000);
      ASSERT_EQ(x_script("keys " + frame.id + " ctrl+shift+m"), 0);
      size_t first = std::string::npos, ended = std::string::npos;
      for (int i = 0; i < 40 && first == std::string::npos && ended == std::string::npos; ++i) {
        pump_gui_for(100);
        log = viewer_log(run, "timed");
        first = log.find("Movie frame ", from);
        ended = log.find("Movie ends", from);
      }
      if (first == std::string::npos) {
        if (ended != std::string::npos) from = ended + 1;
        continue;
      }
      for (int i = 0; i < 600 && end == std::string::npos; ++i) {
        log = viewer_log(run, "timed");
        end = log.find("Movie ends at group 4", from);
        if (end == std::string::npos) pump_gui_for(100);
      }
      // Only the last movie counts: a slow display may have ended an
      // earlier one on the way.
      if (end != std::string::npos) {
        const size_t before = log.rfind("Movie ends", end - 1);
        if (before != std::string::npos && before >= from) from = before + 1;
      }
      // The file's four groups: three frames after the first (fewer when
      // the Restart was lost).
      if (end != std::string::npos && movie_frames(log.substr(0, end), from).size() != 3) {
        from = end + 1;
        end = std::string::npos;
      }
    }
    ASSERT_NE(end, std::string::npos) << log;
    const std::vector<MovieFrame> frames = movie_frames(log.substr(0, end), from);
    ASSERT_EQ(frames.size(), 3u) << log;
    for (size_t i = 1; i < frames.size(); ++i) {
      const long long pause = frames[i].at - frames[i].showing - frames[i - 1].at;
      EXPECT_GE(pause, p.delay_ms) << log;
      EXPECT_LT(pause, p.delay_ms + 1000) << log;
    }
    from = end + 1;
  }

  // The selector is made with the index and kept: it is open once mapped.
  auto selector_open = [] {
    for (const XWindow& w : windows_named("Plot Group Selector"))
      if (output_of("xwininfo -id " + w.id).find("IsViewable") != std::string::npos) return w.id;
    return std::string();
  };
  std::string selector;
  for (int i = 0; i < 100 && selector.empty(); ++i) {
    if (i % 30 == 0) {
      ASSERT_EQ(x_script("keys " + frame.id + " ctrl+shift+f"), 0);
    }
    pump_gui_for(100);
    selector = selector_open();
  }
  ASSERT_FALSE(selector.empty());
  // It has no button: its frame's close button ends it.
  for (int i = 0; i < 20 && !selector_open().empty(); ++i) {
    close_by_frame_button(XWindow{selector});
    pump_gui_for(500);
  }
  EXPECT_TRUE(selector_open().empty());
  close_by_frame_button(frame);
  EXPECT_EQ(run.wait_exit(60000), 0);
}
