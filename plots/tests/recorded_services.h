// Window services that record the status-pad lines, information boxes and
// pauses of the file writers as text lines; the batch program's form (no
// status pad) with `batch` set.
#pragma once

#include <string>
#include <vector>

#include "base/window_services.h"

class RecordedServices : public WindowServices {
 public:
  RecordedServices() { set_window_services(this); }
  ~RecordedServices() override { set_window_services(nullptr); }
  bool is_batch() const override { return batch; }
  // Rows are handed out from rows + 1 on.
  int report_text(JobRecord*, int, const char* label, const char* text, bool) override {
    lines.push_back(std::string("report ") + (label ? label : "") + "|" + (text ? text : ""));
    return ++rows;
  }
  void clear_report(JobRecord*, int row, bool) override {
    lines.push_back("clear " + std::to_string(row));
  }
  void askok(JobRecord*, const char*, const char* text, int kind) override {
    lines.push_back("askok " + std::to_string(kind) + " " + text);
  }
  void pause_quit(JobRecord*, const char*, const char* message) override {
    lines.push_back(std::string("pause ") + message);
  }
  bool batch = false;
  int rows = 4;
  std::vector<std::string> lines;
};
