// Paths, file status, the console key test, limits and measures.
#include "base/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

// Leaves an empty text, one that already ends in a slash, or one without room for the slash and
// its zero as it is. "/tmp" (n = 4) gets its slash only when size is at least 6.
void end_with_slash(char* buffer, size_t size) {
  size_t n = strlen(buffer);
  if (n == 0 || buffer[n - 1] == '/') return;
  if (n + 1 < size) {
    buffer[n] = '/';
    buffer[n + 1] = 0;
  }
}

}  // namespace

int Platform::last_error() {
  return errno;
}

const char* Platform::error_text() {
  return strerror(errno);
}

void Platform::noop() {}

void Platform::current_dir(char* buffer, size_t size) {
  if (size == 0) return;
  // getcwd fails when the path and its zero don't fit, and the caller then sees an empty text. A
  // path that fits exactly is kept, but without the slash.
  if (getcwd(buffer, size) == nullptr) {
    buffer[0] = 0;
    return;
  }
  end_with_slash(buffer, size);
}

size_t Platform::current_dir_length(char* buffer, size_t size) {
  current_dir(buffer, size);
  // With size 0 nothing was written to the buffer, so its length must not be taken.
  return size ? strlen(buffer) : 0;
}

int Platform::exe_dir(char* buffer, size_t size) {
  char path[PATH_MAX + 1];
  // readlink adds no terminating zero; the array's extra byte leaves room for it even when n is
  // PATH_MAX.
  ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  if (n < 0) {
    fputs("Error resolving symlink /proc/self/exe.\n", stderr);
    exit(1);
  }
  path[n] = 0;
  char* cut = strrchr(path, '/');
  // Cuts after the last slash: "/opt/app/run" becomes "/opt/app/".
  if (cut != nullptr) cut[1] = 0;
  size_t len = strlen(path);
  // The folder keeps its slash, so it needs len + 1 characters.
  if (len + 1 > size) {
    fputs("Path too long. Truncated.\n", stderr);
    exit(1);
  }
  memcpy(buffer, path, len + 1);
  end_with_slash(buffer, size);
  return 1;
}

void Platform::home_dir(char* buffer) {
  const char* home = getenv("HOME");
  if (home == nullptr) {
    buffer[0] = 0;
    return;
  }
  size_t n = strlen(home);
  memcpy(buffer, home, n + 1);
  // The size passed is the caller's promised minimum, not a measured one; with n + 2 the slash
  // always fits.
  end_with_slash(buffer, n + 2);
}

size_t Platform::home_dir_length(char* buffer) {
  home_dir(buffer);
  return strlen(buffer);
}

void Platform::make_home_subdir(char* buffer, const char* name) {
  home_dir(buffer);
  size_t n = strlen(buffer);
  size_t m = strlen(name);
  memcpy(buffer + n, name, m + 1);
  // The result is not checked, so a folder that already exists is simply used. mkdir creates one
  // level only: the parent must exist.
  mkdir(buffer, 0755);
  end_with_slash(buffer, n + m + 2);
}

int Platform::change_dir(const char* path) {
  return chdir(path);
}

bool Platform::file_info(const char* path, bool* writable, bool* is_folder, int64_t* size) {
  struct stat st;
  // On failure the three outputs keep their old values. stat follows symbolic links, so the
  // results describe the target.
  if (stat(path, &st) != 0) return false;
  *writable = (st.st_mode & S_IWUSR) != 0;
  *is_folder = S_ISDIR(st.st_mode);
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool Platform::is_file(const char* path) {
  bool writable = false, folder = false;
  int64_t size = 0;
  // Anything that exists and is not a folder counts, devices and pipes included.
  return file_info(path, &writable, &folder, &size) && !folder;
}

bool Platform::key_pressed() {
  struct termios saved;
  bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    struct termios raw = saved;
    // Without ICANON a key arrives before Enter is pressed; without ECHO the test does not print
    // it.
    raw.c_lflag &= ~(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  int flags = fcntl(STDIN_FILENO, F_GETFL, 0);
  // Makes getchar return at once when no input is waiting; the old flags must come back, or later
  // reads would not wait.
  fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  int c = getchar();
  fcntl(STDIN_FILENO, F_SETFL, flags);
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (c != EOF) {
    // The key is only tested for: pushed back, it is what the next read of stdin gets.
    ungetc(c, stdin);
    return true;
  }
  // A non-blocking read that found nothing leaves the stream's error flag set.
  clearerr(stdin);
  return false;
}

void Platform::raise_stack_limit(uint32_t n) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_STACK, &rl) != 0) return;
  write_log("Stack size was %d\n", static_cast<int>(rl.rlim_cur));
  // Only ever raises the limit; an unlimited one compares above any n. A value over the hard limit
  // is refused and logged.
  if (rl.rlim_cur < n) {
    rl.rlim_cur = n;
    int result = setrlimit(RLIMIT_STACK, &rl);
    if (result != 0) write_log("setrlimit returned result = %d\n", result);
  }
}

void Platform::set_cpu_limit(uint32_t n) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_CPU, &rl) != 0) return;
  write_log("CPU limit was %d %d\n", static_cast<int>(rl.rlim_cur), static_cast<int>(rl.rlim_max));
  // The soft limit is the one that sends SIGXCPU (a run error); the hard
  // limit kills the process outright, and lowering only it below an
  // unlimited soft limit is refused by the kernel.
  rlim_t soft = n;
  // With a hard limit of 60, a request for 100 becomes 60.
  if (rl.rlim_max != RLIM_INFINITY && soft > rl.rlim_max) soft = rl.rlim_max;
  rl.rlim_cur = soft;
  int result = setrlimit(RLIMIT_CPU, &rl);
  if (result != 0) write_log("setrlimit returned result = %d\n", result);
}

// User plus system time of the whole process, all threads together. User 1.7 s and system 0.6 s
// give 1 * 1000 + 1300000 / 1000 = 2300.
int64_t Platform::cpu_ms() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (static_cast<int64_t>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000 +
         (static_cast<int64_t>(ru.ru_utime.tv_usec) + ru.ru_stime.tv_usec) / 1000;
}

int64_t Platform::cpu_ms_since(int64_t start) {
  return cpu_ms() - start;
}

int64_t Platform::peak_memory_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in kilobytes; the division rounds down to whole megabytes.
  return static_cast<int64_t>(ru.ru_maxrss) / 1024;
}

const char* Platform::os_version() {
  // Filled once, by whoever asks first (the program's start): every job's
  // log header prints it, and a job may open its log while another prints.
  static const struct OsText {
    char text[1024];
    // Runs as the initializer of a function-local static, so threads arriving together wait until
    // the text is complete.
    OsText() {
      struct utsname u;
      if (uname(&u) != 0)
        snprintf(text, sizeof text, "%s", "OS Version is unknown");
      else
        snprintf(text, sizeof text, "%s(%s)  %s  %s  %s", u.sysname, u.nodename, u.release,
                 u.version, u.machine);
    }
  } os_text;
  return os_text.text;
}
