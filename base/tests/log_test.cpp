// The log writer: the "[T %d] " prefix with the elapsed time in its short and
// long forms, flushing, a null log file, whole lines under concurrency, and
// a change of log file while lines are written.
#include "base/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/tests/log_capture.h"
#include "base/tests/text_test_support.h"

namespace {

std::atomic<int64_t> g_fake_now{0};
int64_t fake_clock() { return g_fake_now.load(); }

// Runs the body with a fixed clock and the start time at 1,000,000 ms.
class FakeClock {
 public:
  FakeClock() {
    set_clock_hook(fake_clock);
    g_fake_now = 1000000;
    reset_log_start();
  }
  ~FakeClock() { set_clock_hook(nullptr); }
  void advance_to(int64_t elapsed) { g_fake_now = 1000000 + elapsed; }
};

}  // namespace

TEST(Log, ElapsedTimeFormats) {
  struct Case {
    uint64_t ms;
    const char* text;
  } cases[] = {
      {0, "0:00.000"},
      {83500, "1:23.500"},
      {3599999, "59:59.999"},
      {3600000, "1:00:00.000"},
      {90061001, "25:01:01.001"},
  };
  BString out;
  for (const Case& c : cases) {
    format_ms_msec(out, c.ms);
    EXPECT_STREQ(out.c_str(), c.text) << c.ms;
  }
}

TEST(Log, LinePrefixWithSlotAndElapsedTime) {
  LogCapture log;
  FakeClock clock;
  clock.advance_to(83500);
  EXPECT_EQ(write_log("value %d of %s\n", 3, "%s"), 0);
  write_log_thread(7, "from seven\n");
  clock.advance_to(3600000);
  write_log_thread_noflush(1, "late");
  write_log_noflush(" tail\n");
  EXPECT_EQ(log.text(),
            "[T 0] 1:23.500 value 3 of %s\n"
            "[T 7] 1:23.500 from seven\n"
            "[T 1] 1:00:00.000 late[T 0] 1:00:00.000  tail\n");
}

TEST(Log, NullLogFileWritesNothing) {
  LogCapture log;
  set_log_file(nullptr, true);
  EXPECT_EQ(log_file(), nullptr);
  EXPECT_EQ(write_log("dropped\n"), 0);
  EXPECT_EQ(write_log_noflush("dropped\n"), 0);
  write_log_thread(3, "dropped\n");
  write_log_thread_noflush(3, "dropped\n");
  set_log_file(log.file(), false);
  EXPECT_EQ(log.text(), "");
}

TEST(Log, FlushFlagSelectsFlushingVariants) {
  // A pipe shows what reached the file descriptor: only flushed text.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE* writer = fdopen(fds[1], "w");
  ASSERT_NE(writer, nullptr);
  setvbuf(writer, nullptr, _IOFBF, 4096);
  set_log_file(writer, true);
  write_log_noflush("kept\n");
  char buf[256];
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  EXPECT_LT(read(fds[0], buf, sizeof buf), 1);  // still in the stream's buffer
  write_log("flushed\n");
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  buf[n] = 0;
  std::string text = buf;
  EXPECT_NE(text.find("kept\n"), std::string::npos);
  EXPECT_NE(text.find("flushed\n"), std::string::npos);
  set_log_file(stdout, false);
  fclose(writer);
  close(fds[0]);
}

TEST(Log, ConcurrentLinesStayWhole) {
  LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) write_log_thread(t + 1, "line %d of writer %d end\n", i, t + 1);
    });
  for (auto& th : threads) th.join();
  std::string text = log.text();
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    int slot = 0, i = 0, writer = 0;
    char tail[8] = {};
    ASSERT_EQ(sscanf(line.c_str(), "[T %d] %*s line %d of writer %d %3s", &slot, &i, &writer, tail),
              4)
        << line;
    EXPECT_EQ(slot, writer);
    EXPECT_STREQ(tail, "end");
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 800);
}

namespace {

// A log file whose writes wait at a gate, so a line can be held half
// written; it keeps what reached it.
class GatedFile {
 public:
  GatedFile() {
    cookie_io_functions_t io = {};
    io.write = &GatedFile::write;
    file_ = fopencookie(this, "w", io);
    setvbuf(file_, nullptr, _IONBF, 0);
  }
  ~GatedFile() { fclose(file_); }
  FILE* file() const { return file_; }
  void wait_entered() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(m_);
    return text_;
  }

 private:
  static ssize_t write(void* cookie, const char* buf, size_t n) {
    auto* g = static_cast<GatedFile*>(cookie);
    std::unique_lock<std::mutex> lock(g->m_);
    g->entered_ = true;
    g->cv_.notify_all();
    g->cv_.wait(lock, [&] { return g->open_; });
    g->text_.append(buf, n);
    return static_cast<ssize_t>(n);
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
  std::string text_;
  FILE* file_;
};

}  // namespace

// set_log_file while other threads write to the log
TEST(Log, SwapWaitsForTheTextBeingWritten) {
  // The late writer reaches the log while a line is held half written and
  // the swap is asked for.
  struct Case {
    const char* what;
    void (*late)();
    const char* mark;
  };
  const Case cases[] = {
      {"a log line", [] { write_log_thread(2, "late line\n"); }, "late line\n"},
      {"an exception's construction trace",
       [] { RTException failure("late failure", RTException::stop_exec); },
       "late failure\n"},
      {"the first line of TRAP",
       [] {
         try {
           TRAP("late trap");
         } catch (RTException&) {
         }
       },
       "TRAP: late trap\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GatedFile first;
    FILE* second = tmpfile();
    set_log_file(first.file(), true);
    std::thread holder([] { write_log_thread(1, "held line\n"); });
    first.wait_entered();  // the holder is inside its line
    std::thread late(c.late);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string at_swap;
    std::thread swapper([&] {
      set_log_file(second, true);
      at_swap = first.text();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.open();
    holder.join();
    late.join();
    swapper.join();
    set_log_file(stdout, false);
    // Once the swap has returned, the old file (which its owner may now
    // close) receives nothing more; the late text went whole to one file.
    const std::string old_text = first.text();
    EXPECT_EQ(old_text, at_swap);
    EXPECT_NE(old_text.find("held line\n"), std::string::npos) << old_text;
    const std::string new_text = read_whole(second);
    EXPECT_EQ((old_text.find(c.mark) != std::string::npos) +
                  (new_text.find(c.mark) != std::string::npos),
              1)
        << old_text << "|" << new_text;
    fclose(second);
  }
}

TEST(Log, OpenOrStdoutFallsBack) {
  EXPECT_EQ(open_or_stdout("/nonexistent-dir/x/log.txt"), stdout);
  ScratchDir dir("kx_log");
  std::string path = dir.file("open_test.txt");
  FILE* file = open_or_stdout(path.c_str());
  ASSERT_NE(file, stdout);
  fputs("x", file);
  close_file(file);
  close_file(nullptr);
  FILE* again = fopen(path.c_str(), "r");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(fgetc(again), 'x');
  fclose(again);
  remove(path.c_str());
}
