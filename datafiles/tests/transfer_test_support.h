// A transfer input over a text given in the test, and the outcome of a
// reading step: the exact text of the transfer error when one is raised.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/rt_exception.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"

inline std::unique_ptr<Transfer> transfer_over(const std::string& text) {
  auto t = std::make_unique<Transfer>(nullptr);
  t->file_name.assign_cstr("f.xfr");
  t->token = new TableToken;
  t->token->set_escape('#');
  t->token->text()->read_string(text.c_str());
  return t;
}

// The transfer error text of detail.
inline std::string invalid(const std::string& detail) {
  return "Invalid Transfer File\n 'f.xfr':\n " + detail;
}

// "" when f raised nothing, else the message raised (which must also be the
// input's kept error text).
template <class F>
std::string raised(Transfer& t, F&& f) {
  try {
    f();
  } catch (const RTException& e) {
    std::string message = e.message() ? e.message() : "";
    EXPECT_EQ(message, t.error_text.c_str());
    EXPECT_EQ(e.category(), RTException::stop_exec);
    return message;
  }
  return "";
}

// The stored version-8 square mesh (tests run from datafiles/tests).
inline std::string square_v8() {
  std::ifstream in("data/square_v8.xfr");
  EXPECT_TRUE(in) << "run from datafiles/tests";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// text with its first `from` replaced by `to` (which must be there).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}
