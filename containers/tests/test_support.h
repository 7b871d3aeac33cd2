// Helpers of the tests of the containers and the subsystems above them:
// capture of printed text, and the check that a statement raises an
// RTException of a category with an exact message.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/log.h"
#include "base/tests/log_capture.h"
#include "base/rt_exception.h"

// Runs print(file) on a memory stream and returns what it wrote.
// The stream is closed and freed also when print throws.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

inline std::string printed(const std::function<void(FILE*)>& print) {
  MemoryStream stream;
  print(stream.file());
  return stream.text();
}

inline void expect_rt_error(const std::function<void()>& statement, int category,
                            const std::string& message) {
  try {
    statement();
    ADD_FAILURE() << "no RTException; expected \"" << message << "\"";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), category);
    EXPECT_EQ(std::string(e.message() ? e.message() : ""), message);
  }
}

