// For the length of a mesh generation test: the coordinate names and the
// pause recorder of the geometry tests (TestServices), and the thread's
// debug file in a temporary file whose text the test can read.
#pragma once

#include <cstdio>
#include <string>

#include "base/thread_context.h"
#include "geometry/tests/test_services.h"

class DebugCapture {
 public:
  explicit DebugCapture(ThreadContext& context)
      : context_(context), file_(std::tmpfile()), saved_(context.debug_file) {
    context_.debug_file = file_;
  }
  ~DebugCapture() {
    context_.debug_file = saved_;
    if (file_) std::fclose(file_);
  }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::FILE* file() const { return file_; }
  std::string text() const {
    if (!file_) return "";
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string s(end > 0 ? static_cast<size_t>(end) : 0, '\0');
    std::rewind(file_);
    const size_t got = s.empty() ? 0 : std::fread(s.data(), 1, s.size(), file_);
    s.resize(got);
    return s;
  }

 private:
  ThreadContext& context_;
  std::FILE* file_;
  std::FILE* saved_;
};
