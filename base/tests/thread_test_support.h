// Small helpers shared by the thread tests: a BThread that runs a lambda,
// and a log file redirected into a temporary file for reading back.
#ifndef KX_BASE_TESTS_THREAD_TEST_SUPPORT_H
#define KX_BASE_TESTS_THREAD_TEST_SUPPORT_H

#include <cstdio>
#include <functional>
#include <string>

#include "base/bthread.h"
#include "base/log.h"
#include "base/tests/log_capture.h"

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

#endif  // KX_BASE_TESTS_THREAD_TEST_SUPPORT_H
