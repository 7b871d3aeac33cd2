// Picture export: the dialog's size label and remembered choices, the file
// names, and real exports of a pane read back (PNG size and pixels, JPEG
// marker and content, EPS through ghostscript, SVG through rsvg-convert).
#include "gui/panes/export_dialog.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/window_services.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "drawing/palette.h"
#include "drawing/wplay_list.h"
#include "gui/panes/plot_pane.h"
#include "gui/panes/plot_panel.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/message_box.h"
#include "gui/testing/gui_test_support.h"
#include "numerics/rect.h"

namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, which
// is why callers check the size before indexing.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// PNG stores its integers with the high byte first: 00 00 05 00 reads as 1280. The casts through
// uint8_t stop a signed char from spreading its sign bit into the higher bytes. Four bytes from at
// must exist.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Setting a slider's value from code sends no scroll event, so one is built and processed by hand;
// the dialog has reacted by the time this returns.
void slide(ExportDialog& d, int value) {
  d.size_slider->SetValue(value);
  wxScrollEvent e(wxEVT_SCROLL_THUMBTRACK, ExportDialog::kSlider, value);
  e.SetEventObject(d.size_slider);
  d.GetEventHandler()->ProcessEvent(e);
}

// As with slide, the event is sent by hand after the button is set. A missing button ends only
// this helper, not the calling test, but still marks the test failed.
void choose(ExportDialog& d, int id) {
  auto* b = dynamic_cast<wxRadioButton*>(d.FindWindow(id));
  ASSERT_NE(b, nullptr) << id;
  b->SetValue(true);
  wxCommandEvent e(wxEVT_RADIOBUTTON, id);
  e.SetEventObject(b);
  d.GetEventHandler()->ProcessEvent(e);
}

TEST(ExportDialog, SizeLabelSliderAndRememberedChoices) {
  // The settings are global to the process, so the test starts from the defaults and puts them
  // back at the end.
  export_settings() = ExportSettings();
  // One slider step is 64 pixels of width, and the height is three quarters of that: 15 gives 960
  // x 720. The label pads the width to four places, hence the leading blanks, and leaves the
  // height unpadded.
  struct Case {
    int slider;
    const char* label;
  } cases[] = {{32, "2048 x 1536"}, {15, " 960 x 720"}, {1, "  64 x 48"}, {120, "7680 x 5760"}};
  {
    ExportDialog d(nullptr, "Graphic Export", 1.0);
    EXPECT_EQ(d.size_label->GetLabel(), "2048 x 1536");
    EXPECT_EQ(d.size_slider->GetValue(), 32);
    EXPECT_EQ(d.size_slider->GetMin(), 1);
    EXPECT_EQ(d.size_slider->GetMax(), 120);
    for (const Case& c : cases) {
      slide(d, c.slider);
      EXPECT_EQ(d.size_label->GetLabel(), c.label);
      EXPECT_EQ(export_settings().width, 64 * c.slider);
    }
    // These choices are the ones the second dialog must come up with after this one is destroyed:
    // 20 steps are 1280 x 960.
    slide(d, 20);
    choose(d, ExportDialog::kJpg);
    // The pen buttons have consecutive ids from kThin, so the offset 3 is also the pen number
    // expected in the settings.
    choose(d, ExportDialog::kThin + 3);
  }
  EXPECT_EQ(export_settings().format, kExportJpeg);
  EXPECT_STREQ(export_settings().extension, ".jpg");
  EXPECT_EQ(export_settings().pen, 3);
  ExportDialog again(nullptr, "Graphic Export", 1.0);
  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(again.FindWindow(ExportDialog::kJpg))->GetValue());
  EXPECT_FALSE(dynamic_cast<wxRadioButton*>(again.FindWindow(ExportDialog::kPng))->GetValue());
  EXPECT_TRUE(dynamic_cast<wxRadioButton*>(again.FindWindow(ExportDialog::kThin + 3))->GetValue());
  EXPECT_EQ(again.size_slider->GetValue(), 20);
  EXPECT_EQ(again.size_label->GetLabel(), "1280 x 960");
  // JPEG was covered by the first dialog; the remaining three formats must each set code and
  // extension together.
  struct Format {
    int id, code;
    const char* ext;
  } formats[] = {{ExportDialog::kPng, kExportPng, ".png"},
                 {ExportDialog::kEps, kExportEps, ".eps"},
                 {ExportDialog::kSvg, kExportSvg, ".svg"}};
  for (const Format& f : formats) {
    choose(again, f.id);
    EXPECT_EQ(export_settings().format, f.code);
    EXPECT_STREQ(export_settings().extension, f.ext);
  }
  export_settings() = ExportSettings();
}

TEST(ExportNames, FinalSuffixDecidesInAnyCase) {
  // Only a suffix at the very end counts: ".png" inside a folder name or before ".bak" stays. The
  // last row is a name that is nothing but the suffix, so stripping leaves an empty string.
  struct Case {
    const char* chosen;
    const char* stripped;
    const char* bitmap;  // what the bitmap writer makes of the stripped name
  } cases[] = {
      {"/w/plot_03.png", "/w/plot_03", "/w/plot_03.png"},
      {"/w/plot_03.PNG", "/w/plot_03", "/w/plot_03.png"},
      {"/w/plot_03", "/w/plot_03", "/w/plot_03.png"},
      {"/w/a.png.d/x.png", "/w/a.png.d/x", "/w/a.png.d/x.png"},
      {"/w/a.png.d/x", "/w/a.png.d/x", "/w/a.png.d/x.png"},
      {"/w/x.png.bak", "/w/x.png.bak", "/w/x.png.bak.png"},
      {".png", "", ".png"},
  };
  for (const Case& c : cases) {
    const BString stripped = strip_export_extension(c.chosen, ".png");
    EXPECT_STREQ(stripped.c_str(), c.stripped) << c.chosen;
    EXPECT_STREQ(bitmap_file_name(stripped, ".png").c_str(), c.bitmap) << c.chosen;
  }
  // A name that already ends in the extension, in whatever case, is kept as typed and does not
  // become x.JPG.jpg.
  EXPECT_STREQ(bitmap_file_name(BString("/w/x.JPG"), ".jpg").c_str(), "/w/x.JPG");

  // A nonzero mode wins over the sequence and is written with two digits; otherwise a nonzero
  // sequence gets at least three, so 7 gives "007" and 1234 keeps its four. With both zero the
  // name stays bare.
  struct Frame {
    int mode, sequence;
    const char* name;
  } frames[] = {{5, 0, "movie_05"},
                {0, 7, "movie_007"},
                {0, 0, "movie"},
                {12, 7, "movie_12"},
                {0, 1234, "movie_1234"}};
  for (const Frame& f : frames)
    EXPECT_STREQ(frame_file_name(BString("movie"), f.mode, f.sequence).c_str(), f.name);
}

// A pane of 400 x 300 showing a filled red rectangle, a blue line and a
// header text.
class PaneExport : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_thread_bridge();
    install_plot_panel_tasks();
    install_export_task();
    // As the program's start-up does.
    wxInitAllImageHandlers();
    // The running number gives each test a folder of its own, so a file left by one cannot satisfy
    // another's check.
    folder = test_home() + "/export_" + std::to_string(++serial) + "/";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    frame = new wxFrame(nullptr, wxID_ANY, "export", wxPoint(0, 0), wxSize(600, 500));
    panel = new PDEPanel(frame);
    frame->Show();
    panel->createplotpanel(1, 8);
    panel->displayall();
    // Pending size and layout events are handled first; otherwise they could override the client
    // size set below, and the exports take their aspect from it.
    pump_gui_for(100);
    pane = panel->getplot(1);
    ASSERT_NE(pane, nullptr);
    pane->SetClientSize(400, 300);
    drawing.select_list(1);
    drawing.set_brush_color(Palette::kRed);
    drawing.set_pen_color(Palette::kRed);
    drawing.rect_fill(DRect2{0.1, 0.1, 0.9, 0.9});
    drawing.set_pen_color(Palette::kBlue);
    drawing.line(DPoint2{0, 0}, DPoint2{1, 1});
    // Drawing goes into the list being built. The swap publishes it, so it has to happen before
    // the pane can show or export the picture.
    drawing.page_lists()->swap_lists();
    pane->bind_pages(&drawing.pages);
    pump_gui_for(50);
  }
  void TearDown() override {
    // The picker, runner and job lookup are global hooks; left in place they would reach into the
    // next test.
    set_export_file_picker(nullptr);
    set_export_dialog_runner(nullptr);
    set_export_job_lookup(nullptr);
    // drawing is a member of the fixture and is destroyed after TearDown, so the pane lets go of
    // its pages first.
    pane->bind_pages(nullptr);
    frame->Destroy();
    // Destroy only schedules a top-level window for deletion; pumping the event loop lets it
    // really go.
    pump_gui_for(20);
    export_settings() = ExportSettings();
  }

  static int serial;
  std::string folder;
  wxFrame* frame = nullptr;
  PDEPanel* panel = nullptr;
  PlotPane* pane = nullptr;
  Drawing drawing;
};
// Static because GoogleTest builds a new fixture object for each test, and the count has to carry
// over.
int PaneExport::serial = 0;

TEST_F(PaneExport, PngHasThePaneAspectAndItsPicture) {
  ASSERT_EQ(pane->GetClientSize(), wxSize(400, 300));
  // Only the width is given; the height follows from the 400 x 300 pane: 1280 * 300 / 400 = 960.
  ASSERT_TRUE(export_pane(pane, BString((folder + "plot").c_str()), kExportPng, 1280, 0));
  const std::string png = read_bytes(folder + "plot.png");
  // 33 bytes are the 8-byte signature plus the complete IHDR chunk of 25, which covers all header
  // reads below.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // IHDR's data starts at byte 16: four bytes of width, then four of height.
  EXPECT_EQ(be32(png, 16), 1280u);
  EXPECT_EQ(be32(png, 20), 960u);
  wxImage img(wxString(folder + "plot.png"), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(img.IsOk());
  // The data area is (0.02, 0.09)-(0.66, 0.94) of the page: its middle is
  // the red rectangle; the labels' column to the right stays white.
  const uint32_t red = program_palette().color(Palette::kRed) & 0xFFFFFF;
  // The probe lies halfway across the data area and about a quarter of the way up: (0.34 - 0.02) /
  // 0.64 = 0.5 and (0.3 - 0.09) / 0.85 = 0.25. That is inside the rectangle but well off the blue
  // diagonal, which would give another colour.
  const int cx = static_cast<int>(0.34 * 1280), cy = static_cast<int>((1 - 0.3) * 960);
  // Packs the pixel as red, green, blue from the high byte down, to match the low 24 bits of the
  // palette colour.
  const uint32_t at = (uint32_t(img.GetRed(cx, cy)) << 16) | (uint32_t(img.GetGreen(cx, cy)) << 8) |
                      img.GetBlue(cx, cy);
  EXPECT_EQ(at, red);
  EXPECT_EQ(img.GetRed(1200, 480), 255);
  EXPECT_EQ(img.GetGreen(1200, 480), 255);
  // A corner of the header strip, where nothing was drawn.
  EXPECT_EQ(img.GetRed(5, 5), 255);
}

TEST_F(PaneExport, JpegEpsAndSvgAreReadableByOtherTools) {
  ASSERT_TRUE(export_pane(pane, BString((folder + "plot").c_str()), kExportJpeg, 640, 2));
  const std::string jpg = read_bytes(folder + "plot.jpg");
  ASSERT_GT(jpg.size(), 20u);
  // FF D8 opens a JPEG. The JFIF tag follows at byte 6, after that marker, the APP0 marker and a
  // two-byte length.
  EXPECT_EQ(uint8_t(jpg[0]), 0xFF);
  EXPECT_EQ(uint8_t(jpg[1]), 0xD8);
  EXPECT_EQ(jpg.substr(6, 4), "JFIF");
  wxImage img(wxString(folder + "plot.jpg"), wxBITMAP_TYPE_JPEG);
  ASSERT_TRUE(img.IsOk());
  EXPECT_EQ(img.GetWidth(), 640);
  EXPECT_EQ(img.GetHeight(), 480);
  // JPEG is lossy, so exact colours cannot be compared. Red and green are cut into steps of 32
  // along the middle row: white gives 7 * 32 + 7 = 231 and pure red 224. More than one value means
  // there is a picture.
  std::set<int> reds;
  for (int x = 0; x < 640; x += 8)
    reds.insert(img.GetRed(x, 240) / 32 * 32 + img.GetGreen(x, 240) / 32);
  EXPECT_GT(reds.size(), 1u) << "one colour";

  ASSERT_TRUE(export_pane(pane, BString((folder + "plot").c_str()), kExportEps, 800, 0));
  // The nullpage device interprets the whole file but writes no output, so the exit status alone
  // tells whether the PostScript is valid.
  EXPECT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + folder +
                         "plot.eps' > /dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_TRUE(export_pane(pane, BString((folder + "plot").c_str()), kExportSvg, 800, 0));
  // The SVG is turned into a PNG by an outside renderer, so the test does not depend on the
  // program reading its own output.
  ASSERT_EQ(
      std::system(("rsvg-convert -o '" + folder + "svg.png' '" + folder + "plot.svg'").c_str()), 0);
  wxImage svg(wxString(folder + "svg.png"), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(svg.IsOk());
  std::set<uint32_t> colours;
  // Every seventh pixel in both directions is enough to meet the background and the large shapes.
  for (int y = 0; y < svg.GetHeight(); y += 7)
    for (int x = 0; x < svg.GetWidth(); x += 7)
      colours.insert((uint32_t(svg.GetRed(x, y)) << 16) | (uint32_t(svg.GetGreen(x, y)) << 8) |
                     svg.GetBlue(x, y));
  EXPECT_GT(colours.size(), 2u) << "blank SVG picture";
}

// Notes the writers' failure boxes.
struct BoxServices : WindowServices {
  // Messages are appended, so a comparison with one exact text also shows that no second box was
  // raised.
  void drawing_ask_ok(const char*, const char* message) override { said += message; }
  std::string said;
};

TEST_F(PaneExport, RefusedAndFailedExportsSaySo) {
  BoxServices services;
  set_window_services(&services);
  // A width of zero is turned down and must not leave a file behind either.
  EXPECT_FALSE(export_pane(pane, BString((folder + "zero").c_str()), kExportPng, 0, 0));
  EXPECT_FALSE(std::ifstream(folder + "zero.png").good());
  EXPECT_FALSE(export_pane(pane, BString((folder + "none/at/all").c_str()), kExportPng, 256, 0));
  EXPECT_FALSE(export_pane(pane, BString((folder + "none/at/all").c_str()), kExportSvg, 256, 0));
  // Three exports failed, yet only the SVG writer spoke through this service; the two PNG refusals
  // show up in the return value alone.
  EXPECT_EQ(services.said, "SVG file create failed!");
  // services is local to the test, so the global pointer to it is cleared before it goes out of
  // scope.
  set_window_services(nullptr);
  // A bitmap state of no size is refused without a toolkit error.
  WPlayList empty = WPlayList::screen_init(0, 0, 0);
  EXPECT_FALSE(
      exportbitmap(empty, BString((folder + "empty").c_str()), kExportPng, drawing.pages, nullptr));
  // With its pages unbound the pane has nothing to draw, and the export is refused before a file
  // appears.
  pane->bind_pages(nullptr);
  EXPECT_FALSE(export_pane(pane, BString((folder + "nopage").c_str()), kExportPng, 256, 0));
  EXPECT_FALSE(std::ifstream(folder + "nopage.png").good());
}

TEST_F(PaneExport, JobThreadRequestIsWrittenOnTheMainThread) {
  bool written = false;
  std::atomic<bool> done{false};
  const BString name((folder + "threaded").c_str());
  // The export is carried out on the main thread while the job thread waits for it. The main
  // thread therefore has to pump events until done is set; joining straight away would leave both
  // waiting for each other.
  std::thread job([&] {
    // written is a plain bool: it is set before the atomic done and read only after the join, so
    // the two threads never touch it at once.
    written = export_pane(pane, name, kExportPng, 320, 1);
    done = true;
  });
  EXPECT_TRUE(pump_gui_until([&] { return done.load(); }, 10000));
  job.join();
  EXPECT_TRUE(written);
  const std::string png = read_bytes(folder + "threaded.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(be32(png, 16), 320u);
  EXPECT_EQ(be32(png, 20), 240u);
}

wxString g_offered_folder, g_offered_name, g_offered_wildcard, g_answer;
// Stands in for the file dialog: it notes what was offered and returns g_answer, where an empty
// string means the user cancelled.
wxString stub_picker(wxWindow*, const wxString& folder, const wxString& name,
                     const wxString& wildcard) {
  g_offered_folder = folder;
  g_offered_name = name;
  g_offered_wildcard = wildcard;
  return g_answer;
}
bool g_gl_formats_enabled = true;
// Plays a user who moves the slider to 10, a width of 640, and accepts with 1. It also notes
// whether the SVG button was enabled.
int stub_runner(ExportDialog& d) {
  g_gl_formats_enabled = d.FindWindow(ExportDialog::kSvg)->IsEnabled();
  d.size_slider->SetValue(10);
  wxScrollEvent e(wxEVT_SCROLL_CHANGED, ExportDialog::kSlider, 10);
  d.GetEventHandler()->ProcessEvent(e);
  return 1;
}

TEST_F(PaneExport, ExportCommandNamesTheFileAfterTheJobOrNoName) {
  pane->file_number = 3;
  set_export_file_picker(stub_picker);
  set_export_dialog_runner(stub_runner);
  // The upper-case suffix checks that stripping and re-adding work together: chosen.PNG is cut to
  // chosen and written as chosen.png.
  g_answer = wxString(folder + "chosen.PNG");
  gexport(pane);
  // No job lookup is installed yet, so the name falls back to NoName, followed by file number 3 in
  // two digits.
  EXPECT_EQ(g_offered_name, "NoName_03");
  EXPECT_EQ(g_offered_wildcard, "*.png");
  EXPECT_TRUE(g_gl_formats_enabled);
  const std::string png = read_bytes(folder + "chosen.png");
  ASSERT_GT(png.size(), 24u) << "the typed .PNG was cut and .png written";
  EXPECT_EQ(be32(png, 16), 640u);

  // From here on the pane appears to belong to a job, and both the offered folder and the name
  // must come from this lookup.
  set_export_job_lookup([](wxWindow*, BString& f, BString& n) {
    f.assign_cstr("/jobs/heat_output/");
    n.assign_cstr("heat");
    return true;
  });
  g_answer = wxString();  // cancelled: nothing written
  gexport(pane);
  EXPECT_EQ(g_offered_folder, "/jobs/heat_output/");
  EXPECT_EQ(g_offered_name, "heat_03");

  // A file that cannot be written is said, not passed over.
  wxString said;
  // The hook answers in place of a modal box, which would otherwise stop the test until someone
  // clicked it.
  set_message_box_hook([&said](const MessageBoxRequest& r) {
    said = r.caption + ": " + r.message;
    return wxOK;
  });
  g_answer = wxString(folder + "no/such/folder/x.png");
  gexport(pane);
  set_message_box_hook(nullptr);
  // The message names the file without its extension, since the suffix had been stripped before
  // the writer was called.
  EXPECT_EQ(said, "Graphic Export: The export file could not be written:\n" + folder +
                      "no/such/folder/x");
}

}  // namespace

namespace {

// The box of the pixels that are not white.
wxRect ink_box(const wxImage& im) {
  // The box starts inside out, so the first inked pixel sets all four edges. x1 stays -1 if there
  // is none, and the result is then an empty rectangle.
  int x0 = im.GetWidth(), y0 = im.GetHeight(), x1 = -1, y1 = -1;
  // A pixel counts as ink when any channel is below 200, which leaves out the palest edge pixels.
  // The edges are inclusive: columns 10 to 19 give a width of 10.
  for (int y = 0; y < im.GetHeight(); ++y)
    for (int x = 0; x < im.GetWidth(); ++x)
      if (im.GetRed(x, y) < 200 || im.GetGreen(x, y) < 200 || im.GetBlue(x, y) < 200) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return x1 < 0 ? wxRect() : wxRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// An OpenGL pane: its canvas picture stretched over the data area, 64 % x
// 85 % of the bitmap from (2 %, 6 %), whatever the canvas's own aspect;
// its dialog offers only the bitmap formats.
TEST_F(PaneExport, OpenGLPaneExportsItsCanvasStretchedOverTheDataArea) {
  Drawing gl;
  gl.select_list(1);
  DRect3 box{0, 0, 0, 1, 1, 0};
  gl.gl_bound_box(box);
  SPoint4Vector v;
  v.resize(0, 3);
  // The fourth component of each point carries its pen colour, so all three corners are red.
  const float red = static_cast<float>(program_palette().pen(Palette::kRed));
  for (SPoint4 p : {SPoint4{0, 0, 0, red}, SPoint4{1, 0, 0, red}, SPoint4{0.5f, 1, 0, red}})
    v.push(p);
  LPoint3Vector cells;
  cells.resize(0, 1);
  // Corner numbers are 1-based: 1, 2, 3 name the three points pushed above.
  cells.push(LPoint3{1, 2, 3});
  gl.gl_triangles(v, cells);
  gl.pages->swap_lists();
  pane->bind_pages(&gl.pages);
  pane->usegl(true);
  // The canvas needs its paint events handled before a snapshot can contain the triangle.
  pump_gui_for(200);
  ASSERT_TRUE(pane->gl_in_use());
  // The snapshot is the reference: its ink box, scaled and shifted, must turn up in the exported
  // file.
  const wxImage canvas = pane->gl_canvas->snapshot();
  ASSERT_TRUE(canvas.IsOk());
  const wxRect drawn = ink_box(canvas);
  ASSERT_FALSE(drawn.IsEmpty()) << "the canvas drew nothing";

  ASSERT_TRUE(export_pane(pane, BString((folder + "gl").c_str()), kExportPng, 1000, 0));
  wxImage img(wxString(folder + "gl.png"), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(img.IsOk());
  const int W = img.GetWidth(), H = img.GetHeight();
  // At a width of 1000 the data area is 640 wide and starts at x = 20. The two factors differ
  // whenever the canvas has another aspect than the area, which is the stretching under test.
  const double sx = 0.64 * W / canvas.GetWidth(), sy = 0.85 * H / canvas.GetHeight();
  const wxRect got = ink_box(img);
  // A few pixels of tolerance absorb the rounding and the blurred edges of the rescaled picture.
  EXPECT_NEAR(got.x, W / 50 + drawn.x * sx, 3);
  EXPECT_NEAR(got.y, 6 * H / 100 + drawn.y * sy, 3);
  EXPECT_NEAR(got.width, drawn.width * sx, 4);
  EXPECT_NEAR(got.height, drawn.height * sy, 4);

  set_export_dialog_runner([](ExportDialog& d) {
    EXPECT_FALSE(d.FindWindow(ExportDialog::kSvg)->IsEnabled());
    EXPECT_FALSE(d.FindWindow(ExportDialog::kEps)->IsEnabled());
    EXPECT_TRUE(d.FindWindow(ExportDialog::kPng)->IsEnabled());
    EXPECT_TRUE(d.FindWindow(ExportDialog::kJpg)->IsEnabled());
    return 0;
  });
  gexport(pane);
  // gl is local to this test and gone before TearDown runs, so the pane must leave OpenGL mode and
  // drop its pages here.
  pane->usegl(false);
  pane->bind_pages(nullptr);
}

}  // namespace
