// Small helpers shared by the thread tests: a BThread that runs a lambda,
// and a log file redirected into a temporary file for reading back.
#ifndef KX_BASE_TESTS_THREAD_TEST_SUPPORT_H
#define KX_BASE_TESTS_THREAD_TEST_SUPPORT_H

#include <cstdio>
#include <functional>
#include <string>

#include "base/bthread.h"
#include "base/log.h"

class LambdaThread : public BThread {
 public:
  explicit LambdaThread(std::function<void()> body, FILE* debug = nullptr, FILE* trace = nullptr)
      : BThread(debug, trace), body_(std::move(body)) {}
  ~LambdaThread() override { wait(); }
  void run() override { body_(); }

 private:
  std::function<void()> body_;
};

// Runs body on a new thread and waits for it.
inline void run_on_thread(std::function<void()> body) {
  LambdaThread t(std::move(body));
  t.start();
  t.wait();
}

// Sends the log to a temporary file while alive; text() reads what was
// written so far.
class LogCapture {
 public:
  LogCapture() : saved_(log_file()), saved_flush_(log_flush_flag()), file_(tmpfile()) {
    set_log_file(file_, true);
  }
  ~LogCapture() {
    set_log_file(saved_, saved_flush_);
    fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() {
    fflush(file_);
    long end = ftell(file_);
    std::string out(static_cast<size_t>(end), '\0');
    rewind(file_);
    size_t got = fread(out.data(), 1, out.size(), file_);
    out.resize(got);
    fseek(file_, 0, SEEK_END);
    return out;
  }
  FILE* file() const { return file_; }

 private:
  FILE* saved_;
  bool saved_flush_;
  FILE* file_;
};

#endif  // KX_BASE_TESTS_THREAD_TEST_SUPPORT_H
