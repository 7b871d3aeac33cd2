// Window services for the settings, preferences and plot set-up tests: every
// box and plot-panel call is recorded as one text line, and an editor font
// is kept. Single-threaded: the tests call everything on their own thread.
#pragma once

#include <string>
#include <vector>

#include "base/bstring.h"
#include "base/window_services.h"

class SettingsServices : public WindowServices {
 public:
  SettingsServices() { set_window_services(this); }
  ~SettingsServices() override { set_window_services(nullptr); }

  bool is_batch() const override { return true; }
  // Boxes as "kind|title|text"; a null title as "".
  void askok(JobRecord*, const char* title, const char* text, int kind) override {
    boxes.push_back(std::to_string(kind) + "|" + (title ? title : "") + "|" + (text ? text : ""));
  }
  void progress_start(JobRecord*, const char* caption, int total) override {
    calls.push_back("progress " + std::string(caption ? caption : "") + " " +
                    std::to_string(total));
  }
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

  std::vector<std::string> boxes;
  std::vector<std::string> calls;
  std::string font_face;
  int font_size = 0, font_weight = 0, font_italic = 0;
};
