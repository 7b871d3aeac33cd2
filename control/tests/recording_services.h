// A window-services implementation for the problem-control tests: it records
// every box and plot-panel call as one text line and keeps an editor font.
#pragma once

#include <string>
#include <vector>

#include "base/bstring.h"
#include "base/window_services.h"

class RecordingServices : public WindowServices {
 public:
  RecordingServices() { set_window_services(this); }
  ~RecordingServices() override { set_window_services(nullptr); }

  bool is_batch() const override { return batch; }
  void error_box(const char* title, const char* text) override { add("error", title, text); }
  void warning_box(const char* title, const char* text) override { add("warning", title, text); }
  void info_box(const char* title, const char* text) override { add("info", title, text); }
  void ask_ok(const char* title, const char* text) override { add("askok", title, text); }
  void set_editor_font(const char* face, int size, int weight, int italic) override {
    font_face = face ? face : "";
    font_size = size;
    font_weight = weight;
    font_italic = italic;
    calls.push_back("setfont " + font_face + " " + std::to_string(size));
  }
  bool get_editor_font(int& size, int& weight, int& italic, BString& face) override {
    if (font_size <= 0) return false;
    size = font_size;
    weight = font_weight;
    italic = font_italic;
    face.assign_cstr(font_face.c_str());
    return true;
  }
  void create_plot_panel(PDEData&, int count, int version) override {
    calls.push_back("panel " + std::to_string(count) + " v" + std::to_string(version));
  }
  void set_pane_plot(PDEData&, int pane, Plot*) override {
    calls.push_back("attach " + std::to_string(pane));
  }
  void set_pane_caption(PDEData&, int pane, const char* caption) override {
    calls.push_back("caption " + std::to_string(pane) + " " + (caption ? caption : ""));
  }
  void create_status_drawings(PDEData&) override { calls.push_back("status drawings"); }
  void resize_side_panel(PDEData&, int status, int threads) override {
    calls.push_back("side " + std::to_string(status) + " " + std::to_string(threads));
  }
  void start_progress(PDEData&, const char* caption, int total) override {
    calls.push_back("progress " + std::string(caption ? caption : "") + " " +
                    std::to_string(total));
  }

  // Boxes as "kind|title|text".
  std::vector<std::string> boxes;
  std::vector<std::string> calls;
  bool batch = true;
  std::string font_face;
  int font_size = 0, font_weight = 0, font_italic = 0;

 private:
  void add(const char* kind, const char* title, const char* text) {
    boxes.push_back(std::string(kind) + "|" + (title ? title : "") + "|" + (text ? text : ""));
  }
};
