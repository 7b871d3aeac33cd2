// A problem object with its builder and parser over script files written
// into a fresh temporary folder, for the scanner and parser tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/text_loc.h"
#include "control/pde_data.h"
#include "expr/tree.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_tables.h"

// The number of a grammar symbol by its name ("TITLE", "<identifier>").
inline int symbol_number(const char* name) {
  for (int s = 0; s <= pde_parser_tables.counts[kParserSymbols]; ++s)
    if (std::strcmp(pde_parser_tables.symbol_names[s], name) == 0) return s;
  ADD_FAILURE() << "no symbol " << name;
  return -1;
}

// Deletes the record the scanner made for a name nobody declared (no
// action of these tests takes it over).
inline void forget_unknown_name(PDEParserData& data, PDEParserValue& v) {
  data.discard_unknown(v);
}

// What a failed parse raised.
struct ScriptError {
  bool raised = false;
  int category = 0;
  std::string message;
  int line = 0;
  int start_column = 0;
  int end_column = 0;
  std::string file;
};

class ScriptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("kx_script_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(folder_);
    listing_ = std::fopen("/dev/null", "w");
    std::string dir = folder_.string() + "/";
    problem_ = std::make_unique<PDEData>(nullptr, nullptr, "test", dir.c_str(), 0, 0);
    problem_->scopes.nest();
    data_ = std::make_unique<PDEParserData>(problem_->handle);
    parser_ = std::make_unique<PDEParser>(data_.get());
  }

  void TearDown() override {
    if (data_ && data_->values.capacity() > 0)
      for (int i = 0; i <= data_->values.capacity(); ++i) forget_unknown(data_->values[i]);
    parser_.reset();
    data_.reset();
    problem_.reset();
    if (listing_) std::fclose(listing_);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Writes a file into the temporary folder and returns its path.
  std::string write(const std::string& name, const std::string& text) {
    std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Opens the script (written as main.pde) for reading.
  void open(const std::string& text) {
    std::string path = write("main.pde", text);
    ASSERT_TRUE(data_->initialize(BString(path.c_str()), listing_));
    data_->eof_check = 1;
    data_->values.resize(4);
  }

  // The next terminal, read into value slot 1.
  int next() {
    forget_unknown(data_->values[1]);
    return data_->readsymbol(1, false);
  }
  PDEParserValue& value() { return data_->values[1]; }

  void forget_unknown(PDEParserValue& v) { forget_unknown_name(*data_, v); }

  // Runs f and reports the RTException it raised.
  template <class F>
  static ScriptError capture(F&& f) {
    ScriptError e;
    try {
      f();
    } catch (const RTException& x) {
      e.raised = true;
      e.category = x.category();
      e.message = x.message() ? x.message() : "";
      if (const TextLoc* loc = x.location()) {
        e.line = loc->start_line;
        e.start_column = loc->start_column;
        e.end_column = loc->end_column;
        if (loc->file) e.file = loc->file->name().c_str();
      }
    }
    return e;
  }

  std::filesystem::path folder_;
  FILE* listing_ = nullptr;
  std::unique_ptr<PDEData> problem_;
  std::unique_ptr<PDEParserData> data_;
  std::unique_ptr<PDEParser> parser_;
};
