// About: the borderless picture with the program's name, version and build
// over it. Start-up shows it as the splash above the main window; the
// About command shows the same object again. A click hides it. It is never
// modal and lives until the program ends.
//
// Main thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/font.h>

#include <cstdint>

class BString;
class wxDC;

class About : public wxDialog {
 public:
  // Builds the box centred on the parent's client size and shows it.
  explicit About(wxWindow* parent);
  ~About() override;

  void paint_evt(wxPaintEvent& event);
  void click_evt(wxMouseEvent& event);
  // The picture, the emblem and the five lines (the paint's drawing).
  void draw(wxDC& dc);

  // The five texts of the box, from the program-wide settings.
  static const BString* line_text(int line);
  // Top of each line for a picture this high.
  static int line_top(int line, int picture_height);

  int32_t frame_pos_x = 0, frame_pos_y = 0, frame_width = 0, frame_height = 0;
  int32_t picture_width = 0, picture_height = 0, emblem_width = 0, emblem_height = 0;
  wxBitmap* about_picture = nullptr;
  wxBitmap* about_emblem = nullptr;
  wxFont title_font, text_font;

 private:
  wxDECLARE_EVENT_TABLE();
};

// The fonts are built by the first paint of the program's first box.
extern bool about_fonts_pending;
