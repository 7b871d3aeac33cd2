// Helpers shared by the text-family tests: a scratch folder removed at the
// end, whole-file reads and writes, and captured stdio output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Makes a unique folder under /tmp for one test and removes it with its contents at the end.
// Copying is deleted because two owners would remove the same folder.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "kx_text") {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    char* p = mkdtemp(pattern.data());
    // When mkdtemp fails, path_ falls back to /tmp itself, and made_ then keeps the destructor
    // from deleting that shared directory.
    made_ = p != nullptr;
    path_ = p ? p : "/tmp";
  }
  ~ScratchDir() {
    std::error_code ec;
    if (made_) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool made() const { return made_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

inline void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string get_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects what is written to file() as a string.
class CapturedOutput {
 public:
  CapturedOutput() : file_(open_memstream(&buffer_, &size_)) {}
  ~CapturedOutput() {
    if (file_) fclose(file_);
    free(buffer_);
  }
  FILE* file() const { return file_; }
  std::string text() {
    // open_memstream brings the pointer and size up to date only on a flush or close.
    fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  // Declared last, so buffer_ and size_ already hold their initial values when open_memstream gets
  // their addresses.
  FILE* file_;
};
