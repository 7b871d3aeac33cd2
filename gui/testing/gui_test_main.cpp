// Entry of every test program that needs an X display. Each test runs in
// its own process (CTest runs one test a process), so the settings below
// hold per test: a fresh HOME, so that the program's per-user folder and
// preferences file start empty; the X11 backend (the input simulator needs
// it), software OpenGL and no accessibility bus. With DISPLAY unset a
// private Xvfb server is started for the process. Without an X server the
// program fails: it never skips.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/animate.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gui/testing/gui_test_support.h"

namespace {

std::string g_home;
pid_t g_server = 0;

void clean_up() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = 0;
  }
  if (!g_home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
  }
}

// Xvfb chooses a free display itself and writes its number to the pipe, so
// programs started side by side never race for one.
bool start_private_server() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  g_server = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 15000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return false;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

class GuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

const std::string& test_home() { return g_home; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_gui_home_XXXXXX";
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    return 1;
  }
  g_home = pattern;
  setenv("HOME", g_home.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  atexit(clean_up);

  const char* display = getenv("DISPLAY");
  if ((!display || !*display) && !start_private_server()) {
    fputs("These tests need an X server: DISPLAY is not set and Xvfb could not be started "
          "(Debian package xvfb).\n", stderr);
    return 1;
  }
  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    fprintf(stderr, "The toolkit could not open the X display %s.\n", getenv("DISPLAY"));
    return 1;
  }
  // Never cleaned up, as in the other test programs: the toolkit's clean-up
  // waits for threads that tests keep for the whole program.
  static wxGUIEventLoop* loop = new wxGUIEventLoop;
  wxEventLoopBase::SetActive(loop);
  int result = RUN_ALL_TESTS();
  fflush(stdout);
  // The image handlers the toolkit's start-up and the tests install are
  // freed by its clean-up, which is not run; their lists end with the
  // process's static data, before the leak check.
  wxImage::CleanUpHandlers();
  wxAnimation::CleanUpHandlers();
  return result;
}
