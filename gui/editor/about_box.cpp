/*
 * Paints a splash box from pictures computed in memory, with no image file behind them. The
 * constructor turns two generated XPM tables into bitmaps, takes the box's size from the first and
 * shows it; each paint then moves the box back over the parent's current position and draws
 * picture, emblem and five centred text lines. The texts come from the global settings at draw
 * time, so a changed setting shows at the next paint.
 */
#include "gui/editor/about_box.h"

#include <wx/dc.h>
#include <wx/dcclient.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/global_data.h"

bool about_fonts_pending = true;

namespace {

// The pictures are XPM tables made on first use: a grey wash for the
// background and a ringed disc on a transparent ground for the emblem.
struct XpmTable {
  std::vector<std::string> rows;
  std::vector<const char*> lines;
  // Call once, after the last row is added: lines points into the strings of rows, and another
  // push_back could move them. Returning the table keeps the pointers good, since moving a vector
  // leaves its elements where they are.
  void seal() {
    for (const std::string& r : rows) lines.push_back(r.c_str());
  }
};

const XpmTable& about_picture_xpm() {
  static XpmTable table = [] {
    XpmTable t;
    constexpr int kW = 480, kH = 200, kColours = 55;
    // Width, height, number of colours and characters per pixel; these must agree with the
    // constants above and the rows below.
    t.rows.push_back("480 200 55 1");
    auto code = [](int k) {
      // One character per colour: 0 to 25 give A to Z, 26 to 51 give a to z, 52 to 54 give 0 to 2.
      return static_cast<char>(k < 26 ? 'A' + k : k < 52 ? 'a' + k - 26 : '0' + k - 52);
    };
    for (int k = 0; k < kColours; ++k) {
      // An even ramp from 156 at k = 0 to 255 at k = 54; k = 27 gives 156 + 49 = 205.
      const int v = 0x9c + (0xff - 0x9c) * k / (kColours - 1);
      char line[32];
      std::snprintf(line, sizeof line, "%c c #%02x%02x%02x", code(k), v, v, v);
      t.rows.push_back(line);
    }
    for (int y = 0; y < kH; ++y) {
      std::string row(kW, ' ');
      for (int x = 0; x < kW; ++x) {
        // Darkens towards the lower right: the top left pixel has k = 54 (white), the bottom right
        // one 54 - 19 - 33 = 2 (grey 159).
        int k = kColours - 1 - (x * 20 / kW) - (y * 34 / kH);
        row[static_cast<size_t>(x)] = code(k < 0 ? 0 : k);
      }
      t.rows.push_back(row);
    }
    t.seal();
    return t;
  }();
  return table;
}

const XpmTable& about_emblem_xpm() {
  static XpmTable table = [] {
    XpmTable t;
    constexpr int kSize = 80, kRings = 8;
    t.rows.push_back("80 80 9 2");
    // Two characters per pixel here, so the first two blanks are the code of the transparent
    // colour and the third separates.
    t.rows.push_back("   c None");
    for (int k = 0; k < kRings; ++k) {
      char line[32];
      std::snprintf(line, sizeof line, "r%d c #%02x%02x%02x", k, 20 + 25 * k, 60 + 20 * k,
                    160 + 10 * k);
      t.rows.push_back(line);
    }
    for (int y = 0; y < kSize; ++y) {
      std::string row;
      for (int x = 0; x < kSize; ++x) {
        // Doubled distances from the centre, which lies between pixels 39 and 40: x runs from -79
        // to 79 in odd steps, so the disc is symmetric without fractions.
        const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
        const int r2 = dx * dx + dy * dy;
        if (r2 >= kSize * kSize) {
          row += "  ";
        } else {
          // Here r2 is below 6400, so the quotient stays within 0 to 7: the centre gets ring 7,
          // the lightest, and the rim ring 0. Dividing the squared radius gives rings of equal
          // area, thinner towards the rim.
          const int ring =
              kRings - 1 - static_cast<int>(static_cast<long>(r2) * kRings / (kSize * kSize));
          row += 'r';
          row += static_cast<char>('0' + ring);
        }
      }
      t.rows.push_back(row);
    }
    t.seal();
    return t;
  }();
  return table;
}

wxFont about_font(int pixels) {
  wxFont font(10, wxFONTFAMILY_ROMAN, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_BOLD, false, wxEmptyString,
              wxFONTENCODING_DEFAULT);
  // Replaces the 10 points given above; a width of 0 leaves the width to follow from the height.
  font.SetPixelSize(wxSize(0, pixels));
  return font;
}

}  // namespace

wxBEGIN_EVENT_TABLE(About, wxDialog) EVT_PAINT(About::paint_evt) EVT_LEFT_DOWN(About::click_evt)
    wxEND_EVENT_TABLE()

        About::About(wxWindow* parent) {
  Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE,
         "dialog");
  parent->GetClientSize(&frame_width, &frame_height);
  about_picture = new wxBitmap(about_picture_xpm().lines.data());
  picture_width = about_picture->GetWidth();
  picture_height = about_picture->GetHeight();
  frame_pos_x = (frame_width - picture_width) / 2;
  frame_pos_y = (frame_height - picture_height) / 2;
  SetSize(frame_pos_x, frame_pos_y, picture_width, picture_height, wxSIZE_AUTO);
  about_emblem = new wxBitmap(about_emblem_xpm().lines.data());
  emblem_width = about_emblem->GetWidth();
  emblem_height = about_emblem->GetHeight();
  Show(true);
}

About::~About() {
  delete about_picture;
  delete about_emblem;
}

const BString* About::line_text(int line) {
  const GlobalData& g = global_data();
  const BString* texts[5] = {&g.short_title, &g.description, &g.build_text, &g.notice,
                             &g.web_address};
  return line >= 0 && line < 5 ? texts[line] : nullptr;
}

int About::line_top(int line, int height) {
  static const int kPercent[5] = {10, 50, 60, 70, 80};
  // For the 200 high picture the tops are 20, 100, 120, 140 and 160.
  return line >= 0 && line < 5 ? kPercent[line] * height / 100 : 0;
}

void About::paint_evt(wxPaintEvent&) {
  if (wxWindow* frame = GetParent()) {
    frame->GetPosition(&frame_pos_x, &frame_pos_y);
    frame->GetSize(&frame_width, &frame_height);
    Move(frame_pos_x + (frame_width - picture_width) / 2,
         frame_pos_y + (frame_height - picture_height) / 2);
  }
  wxPaintDC dc(this);
  draw(dc);
}

void About::draw(wxDC& dc) {
  const int cx = picture_width / 2 + 10;
  if (about_fonts_pending) {
    title_font = about_font(36);
    text_font = about_font(16);
    about_fonts_pending = false;
  }
  dc.DrawBitmap(*about_picture, 0, 0, true);
  dc.DrawBitmap(*about_emblem, 20, 14, true);
  for (int line = 0; line < 5; ++line) {
    if (line == 0) dc.SetFont(title_font);
    if (line == 1) dc.SetFont(text_font);
    const BString* s = line_text(line);
    // A text without storage draws as an empty line.
    const wxString text = s && s->data() ? wxString(s->data(), wxConvLibc) : wxString();
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(text, &w, &h);
    dc.DrawText(text, cx - w / 2, line_top(line, picture_height));
  }
}

void About::click_evt(wxMouseEvent&) {
  Show(false);
}
