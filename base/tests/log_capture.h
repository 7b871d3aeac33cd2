// Test helper: sends the log (and optionally a thread's debug file) to a
// temporary file and reads back what was written.
#pragma once

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/thread_context.h"

// The base runtime's static initialisers register the main thread; this
// only checks that they ran.
inline bool register_test_main_thread() { return is_current_thread(0); }

inline std::string read_whole(FILE* file) {
  fflush(file);
  long end = ftell(file);
  std::string text(static_cast<size_t>(end > 0 ? end : 0), '\0');
  rewind(file);
  size_t got = fread(text.data(), 1, text.size(), file);
  text.resize(got);
  fseek(file, 0, SEEK_END);
  return text;
}

// While alive, the log goes to a temporary file; the log file and its
// flush flag in force before are restored after.
class LogCapture {
 public:
  explicit LogCapture(bool flush = true)
      : saved_(log_file()), saved_flush_(log_flush_flag()), file_(tmpfile()) {
    register_test_main_thread();
    set_log_file(file_, flush);
  }
  ~LogCapture() {
    set_log_file(saved_, saved_flush_);
    fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  FILE* file() const { return file_; }
  std::string text() const { return read_whole(file_); }

 private:
  FILE* saved_;
  bool saved_flush_;
  FILE* file_;
};

// While alive, the calling thread's context writes its debug file to a
// temporary file.
class DebugCapture {
 public:
  DebugCapture() : file_(tmpfile()), context_(current_thread_context(-1)) {
    saved_ = context_->debug_file;
    context_->debug_file = file_;
  }
  ~DebugCapture() {
    context_->debug_file = saved_;
    fclose(file_);
  }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::string text() const { return read_whole(file_); }

 private:
  FILE* file_;
  ThreadContext* context_;
  FILE* saved_;
};
