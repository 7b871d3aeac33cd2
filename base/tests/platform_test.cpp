// Platform services that raise no signal: signal names, paths, file status,
// the key test, limits (in child processes, so the test process keeps its
// own), measures and the GLib log handler.
#include "base/platform.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// Sets or unsets HOME for one scope.
class HomeOverride {
 public:
  // The old value is copied into a std::string before setenv or unsetenv runs, because the pointer
  // from getenv may no longer be valid after the environment changes. A null value unsets HOME,
  // which is a different case from setting it to an empty text.
  explicit HomeOverride(const char* value) {
    const char* old = getenv("HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv("HOME", value, 1);
    else
      unsetenv("HOME");
  }
  // A HOME that was absent before is removed again, not set to an empty text, so later tests find
  // the environment as it was.
  ~HomeOverride() {
    if (had_)
      setenv("HOME", old_.c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  // Tells an unset HOME from one set to the empty text; old_ is empty in both cases.
  bool had_ = false;
  std::string old_;
};

// Platform::signal_name
TEST(Platform, SignalNames) {
  // The numbers are written out instead of the SIG names, so the table holds for Linux numbering.
  // The texts are compared exactly: 25 starts with a space and 27 ends with one. 64 and -3 probe
  // numbers outside the named range.
  const struct {
    int sig;
    const char* name;
  } cases[] = {
      {0, "Unknown Signal"},
      {1, "Unknown Signal"},
      {2, "Interrupt from keyboard"},
      {6, "Abort Error"},
      {7, "Memory Protection Fault"},
      {8, "Floating-Point Error"},
      {11, "Memory Protection Fault"},
      {13, "Broken pipe: write to pipe with no readers; see pipe(7)"},
      {16, "Unknown Signal"},
      {17, "Child stopped or terminated"},
      {24, "CPU time limit exceeded (4.2BSD); see setrlimit(2)"},
      {25, " File size limit exceeded (4.2BSD); see setrlimit(2)"},
      {27, "Profiling timer expired "},
      {28, "Unknown Signal"},
      {29, "Unknown Signal"},
      {30, "Power failure (System V)"},
      {31, "Unknown Signal"},
      {64, "Unknown Signal"},
      {-3, "Unknown Signal"},
  };
  for (const auto& c : cases) EXPECT_STREQ(Platform::signal_name(c.sig), c.name) << c.sig;
}

// Platform::home_dir, Platform::home_dir_length
TEST(Platform, HomeDirEndsWithOneSlash) {
  // A slash is added where it is missing and not doubled where it is there, so "/" stays "/". An
  // empty or unset HOME gives the empty text, not "/", which would point at the root folder.
  const struct {
    const char* home;
    const char* expect;
  } cases[] = {
      {"/home/user", "/home/user/"},
      {"/home/user/", "/home/user/"},
      {"/", "/"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    HomeOverride home(c.home);
    // home_dir is not told the buffer size, so the caller must provide room for a full path plus
    // the added slash and the terminating zero.
    char buffer[PATH_MAX + 2];
    Platform::home_dir(buffer);
    EXPECT_STREQ(buffer, c.expect) << (c.home ? c.home : "(unset)");
    EXPECT_EQ(Platform::home_dir_length(buffer), strlen(c.expect));
  }
}

// Platform::make_home_subdir
TEST(Platform, MakeHomeSubdirCreatesTheFolder) {
  // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char dir[] = "/tmp/kx_home_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  HomeOverride home(dir);
  char buffer[PATH_MAX + 2];
  Platform::make_home_subdir(buffer, "Kestrix8user");
  EXPECT_EQ(std::string(buffer), std::string(dir) + "/Kestrix8user/");
  struct stat st;
  ASSERT_EQ(stat(buffer, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // umask can't be read without setting it, so it is set to 0 and put back at once. The mask then
  // decides the expected mode: 022 leaves 0755, while 077 leaves 0700.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
  // An existing folder is fine.
  Platform::make_home_subdir(buffer, "Kestrix8user");
  EXPECT_EQ(std::string(buffer), std::string(dir) + "/Kestrix8user/");
  // rmdir takes empty folders, so the inner one has to go first.
  rmdir((std::string(dir) + "/Kestrix8user").c_str());
  rmdir(dir);
}

// Platform::current_dir, Platform::change_dir
TEST(Platform, CurrentDirFollowsChangeDir) {
  // The working directory belongs to the whole process, so it is kept here and restored at the end
  // for the tests that follow.
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  char dir[] = "/tmp/kx_cwd_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(Platform::change_dir(dir), 0);
  char buffer[PATH_MAX + 2];
  Platform::current_dir(buffer, sizeof buffer);
  // The system reports the working directory with symbolic links resolved. Where /tmp is a link,
  // the text differs from dir, so the comparison uses the resolved path.
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir, real), nullptr);
  EXPECT_EQ(std::string(buffer), std::string(real) + "/");
  EXPECT_EQ(Platform::current_dir_length(buffer, sizeof buffer), strlen(real) + 1);
  // Too small a buffer gives the empty text.
  char tiny[4];
  Platform::current_dir(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "");
  EXPECT_NE(Platform::change_dir("/no/such/folder/kx"), 0);
  // Going back comes before rmdir, so that the process is not left standing in a deleted folder.
  ASSERT_EQ(Platform::change_dir(saved), 0);
  rmdir(dir);
}

// Platform::exe_dir
TEST(Platform, ExeDirIsTheProgramsFolder) {
  char path[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  ASSERT_GT(n, 0);
  // readlink does not write a terminating zero. Asking for PATH_MAX bytes of a buffer one longer
  // leaves room for it.
  path[n] = 0;
  std::string expect(path);
  // Cuts after the last slash and keeps it: "/opt/app/prog" becomes "/opt/app/".
  expect.resize(expect.rfind('/') + 1);
  char buffer[PATH_MAX + 2];
  EXPECT_EQ(Platform::exe_dir(buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer), expect);
}

TEST(PlatformDeathTest, ExeDirTooLongEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two bytes hold one character and the terminator, too little for the program's folder. The exit
  // happens in a child process, and the expected text is matched against what the child wrote to
  // standard error.
  EXPECT_EXIT(
      {
        char buffer[2];
        Platform::exe_dir(buffer, sizeof buffer);
      },
      testing::ExitedWithCode(1), "Path too long. Truncated.\n");
}

// Platform::file_info, Platform::is_file
TEST(Platform, FileInfo) {
  char dir[] = "/tmp/kx_info_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/data.txt";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("12345", f);
  fclose(f);

  // Each variable starts with a value the first call must change, so an output that is left
  // unwritten fails the checks below.
  bool writable = false, folder = true;
  int64_t size = -1;
  ASSERT_TRUE(Platform::file_info(file.c_str(), &writable, &folder, &size));
  EXPECT_TRUE(writable);
  EXPECT_FALSE(folder);
  EXPECT_EQ(size, 5);
  EXPECT_TRUE(Platform::is_file(file.c_str()));

  chmod(file.c_str(), 0444);
  // writable is still true from the first call, so the false expected here has to come from this
  // one.
  ASSERT_TRUE(Platform::file_info(file.c_str(), &writable, &folder, &size));
  EXPECT_FALSE(writable);

  ASSERT_TRUE(Platform::file_info(dir, &writable, &folder, &size));
  EXPECT_TRUE(folder);
  EXPECT_FALSE(Platform::is_file(dir));

  std::string missing = std::string(dir) + "/missing";
  EXPECT_FALSE(Platform::file_info(missing.c_str(), &writable, &folder, &size));
  EXPECT_FALSE(Platform::is_file(missing.c_str()));
  remove(file.c_str());
  rmdir(dir);
}

// Platform::key_pressed
TEST(Platform, KeyPressedLeavesTheKeyToRead) {
  // Keeps a second descriptor for the real standard input, so that descriptor 0 can be pointed at
  // a pipe and put back afterwards.
  int saved = dup(STDIN_FILENO);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  // An end-of-file or error mark left on stdin by earlier reading could make getchar fail although
  // the pipe holds data.
  clearerr(stdin);

  // The pipe is empty but its write end is open, so this is the case of no input yet, not of end
  // of file.
  EXPECT_FALSE(Platform::key_pressed());
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(Platform::key_pressed());
  EXPECT_EQ(getchar(), 'x');
  // Standard input is blocking again.
  EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK, 0);

  dup2(saved, STDIN_FILENO);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  clearerr(stdin);
}

// Platform::set_cpu_limit (in a child: the limit stays with that process)
TEST(PlatformDeathTest, SetCpuLimitSetsTheSoftLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With an unlimited hard limit the soft limit becomes 5000. The child then lowers the pair to
  // 100 and 200, and the same request must give 200. Exit code 3 reports a mismatch to the parent.
  EXPECT_EXIT(
      {
        struct rlimit rl;
        getrlimit(RLIMIT_CPU, &rl);
        rlim_t hard = rl.rlim_max;
        Platform::set_cpu_limit(5000);
        getrlimit(RLIMIT_CPU, &rl);
        bool ok = rl.rlim_cur == (hard == RLIM_INFINITY || hard > 5000 ? 5000 : hard) &&
                  rl.rlim_max == hard;
        // A hard limit below the request caps the soft limit at it.
        rl.rlim_cur = 100;
        rl.rlim_max = 200;
        setrlimit(RLIMIT_CPU, &rl);
        Platform::set_cpu_limit(5000);
        getrlimit(RLIMIT_CPU, &rl);
        ok = ok && rl.rlim_cur == 200 && rl.rlim_max == 200;
        exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// Platform::raise_stack_limit
TEST(PlatformDeathTest, RaiseStackLimitOnlyRaises) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child starts from a soft limit of 1 MiB. A request for 8 MiB raises it; the later request
  // for 2 MiB is below the current value and must leave 8 MiB in place.
  EXPECT_EXIT(
      {
        struct rlimit rl;
        getrlimit(RLIMIT_STACK, &rl);
        rl.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_STACK, &rl);
        Platform::raise_stack_limit(8u << 20);
        getrlimit(RLIMIT_STACK, &rl);
        bool ok = rl.rlim_cur == (8u << 20);
        Platform::raise_stack_limit(2u << 20);
        getrlimit(RLIMIT_STACK, &rl);
        ok = ok && rl.rlim_cur == (8u << 20);
        exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// Platform::cpu_ms, Platform::cpu_ms_since, Platform::peak_memory_mb
TEST(Platform, MeasuresOfTheProcess) {
  int64_t start = Platform::cpu_ms();
  int64_t last = start;
  // volatile keeps the compiler from dropping the loop, which is there to use up processor time.
  volatile double sink = 0;
  for (int i = 0; i < 2000000; ++i) {
    sink = sink + i * 0.5;
    if (i % 1000 == 0) {
      int64_t now = Platform::cpu_ms();
      // Neighbouring samples may fall in the same millisecond, so equal values are accepted and a
      // step backwards is not.
      ASSERT_GE(now, last);
      last = now;
    }
  }
  EXPECT_GE(Platform::cpu_ms_since(start), 0);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in KiB. The whole-number division rounds down, so 51300 KiB counts as 50
  // MB.
  EXPECT_EQ(Platform::peak_memory_mb(), ru.ru_maxrss / 1024);
  EXPECT_GT(Platform::peak_memory_mb(), 0);
}

// Platform::os_version
TEST(Platform, OsVersionListsTheUnameFields) {
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  std::string expect = std::string(u.sysname) + "(" + u.nodename + ")  " + u.release + "  " +
                       u.version + "  " + u.machine;
  EXPECT_EQ(std::string(Platform::os_version()), expect);
}

// Two jobs open their logs at once: each header reads the text while the
// other asks for it (the thread sanitizer checks that nothing is written).
// Platform::os_version
TEST(Platform, OsVersionAskedByTwoJobsAtOnce) {
  // A separate copy taken before the threads start, so both compare against a text that no later
  // call can touch.
  const std::string expect = Platform::os_version();
  std::atomic<int> differing{0};
  auto body = [&] {
    for (int i = 0; i < 200; ++i)
      if (std::string(Platform::os_version()) != expect) ++differing;
  };
  std::thread a(body), b(body);
  a.join();
  b.join();
  EXPECT_EQ(differing.load(), 0);
}

// Platform::last_error, Platform::error_text
TEST(Platform, LastErrorAndItsText) {
  // errno is set directly before the call, since library calls in between could change it.
  errno = ENOENT;
  EXPECT_EQ(Platform::last_error(), ENOENT);
  EXPECT_STREQ(Platform::error_text(), strerror(ENOENT));
}

// Platform::glogfunc through platform::set_signals
TEST(Platform, GtkWarningsGoToTheLogWithEveryThreadsTrace) {
  // The handler has to be in place before g_log is called, or the messages would not reach the
  // log.
  platform::set_signals();
  LogCapture log;
  // The message is data: its percent signs must come out as written.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "widget lost 50%s%d");
  g_log("Gdk", G_LOG_LEVEL_CRITICAL, "%s", "display gone");
  std::string text = log.text();
  EXPECT_NE(text.find("GLib error widget lost 50%s%d\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GLib error display gone\n"), std::string::npos);
  // The expected lines are built with the same %p format, because the printed form of a pointer
  // depends on the C library.
  char line[120];
  snprintf(line, sizeof line, "Bconsole=%p  Stdout=%p\n", static_cast<void*>(log.file()),
           static_cast<void*>(stdout));
  EXPECT_NE(text.find(line), std::string::npos);
  ThreadContext* main = thread_context_at(0);
  snprintf(line, sizeof line, "Thread 0 TLS @%p (0) tb=%p\n", static_cast<void*>(main),
           static_cast<void*>(main->tb));
  EXPECT_NE(text.find(line), std::string::npos);
}

// Platform::glogfunc: every registered thread's debug file hears of it
TEST(Platform, GtkWarningReachesOtherThreadsDebugFiles) {
  platform::set_signals();
  FILE* debug = tmpfile();
  // ready and go hold the thread inside its traced function while the warning is logged. Without
  // them the warning could come before the thread has rendered its text or after it has ended.
  std::atomic<bool> go{false};
  std::atomic<bool> ready{false};
  std::string own_before, own_after;
  LambdaThread t(
      [&] {
        KX_TRACE("Watcher::wait");
        tbtable* tb = current_thread_context(-1)->tb;
        own_before = tb->traceback_text(10);
        ready = true;
        while (!go) sleep_ms(1);
        // Reads the buffer without rendering again, so a report that had written into this
        // thread's table would show as a difference from own_before.
        own_after = tb->text_buffer();
      },
      debug, nullptr);
  t.start();
  while (!ready) sleep_ms(1);
  {
    LogCapture log;
    g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "seen by all");
  }
  go = true;
  t.wait();
  // A stream that was written to must be flushed or repositioned before it is read.
  fflush(debug);
  rewind(debug);
  char buffer[200] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, debug);
  buffer[n] = 0;
  // Thread 0 is the thread that raised the warning, not the one that owns this debug file. The
  // comparison covers the whole content, so nothing else may have been written there.
  EXPECT_STREQ(buffer, "GLib error seen by all Thread 0\n");
  fclose(debug);
  // The report read the thread's table as a copy: the thread's own text
  // is still what it rendered.
  EXPECT_EQ(own_after, own_before);
}

}  // namespace
