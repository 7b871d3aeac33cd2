// Pictures of real runs: the shipped samples run by the batch program,
// their graphics files read back list by list with the stream reader, and
// replayed onto a memory DC and, for the OpenGL plots, into the canvas.
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "batch/tests/program_run_support.h"
#include "drawing/draw_list.h"
#include "drawing/palette.h"
#include "drawing/wplay_list.h"
#include "gui/panes/gl_canvas.h"
#include "gui/panes/wplay_gl.h"
#include "gui/panes/wplay_screen.h"
#include "gui/testing/gui_test_support.h"
#include "numerics/bounds.h"

namespace {

using program_run::read_file;
using program_run::write_file;

struct ReadList {
  int id;
  std::unique_ptr<DrawList> list;
  bool gl = false;  // holds a bound box: an OpenGL plot
};

class SampleLists : public program_run::ProgramRunTest {
 protected:
  SampleLists() : ProgramRunTest("kx_replay_samples") {}

  // Runs the sample and reads every display list of its graphics file.
  std::vector<ReadList> lists_of(const std::string& name) {
    write_file(work_ / (name + ".pde"), read_file(KX_BATCH_SAMPLES "/" + name + ".pde"));
    program_run::Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string path = (work_ / (name + "_output") / (name + ".pg8")).string();
    const std::string bytes = read_file(path);
    std::vector<ReadList> out;
    BFile file;
    if (!file.open(1 << 16, path.c_str())) {
      ADD_FAILURE() << "no graphics file " << path;
      return out;
    }
    // Each list starts with its DLstartplot word and its id.
    const std::string start("\x2A\x00\x01\x00", 4);
    for (size_t at = bytes.find(start); at != std::string::npos && at + 8 <= bytes.size();
         at = bytes.find(start, at)) {
      int32_t id;
      std::memcpy(&id, bytes.data() + at + 4, 4);
      ReadList r{id, std::make_unique<DrawList>()};
      file.seek(static_cast<int64_t>(at));
      DrawList::read_list(r.list.get(), file, id);
      r.list->swap();
      DBounds box;
      box.init();
      const double before = box.box.x0;
      WPlayList::get_bound_box(r.list.get(), box);
      r.gl = box.box.x0 != before;
      at = static_cast<size_t>(file.tell());
      out.push_back(std::move(r));
    }
    file.close_read();
    return out;
  }
};

// The distinct colours of the palette's spectrum in the picture.
int spectrum_colours(const wxImage& img) {
  const Palette& p = program_palette();
  std::set<uint32_t> spectrum, seen;
  for (int32_t i = 1; i <= p.spectrum.len; ++i)
    spectrum.insert(p.color(p.spectrum.data[i]) & 0xFFFFFF);
  const unsigned char* d = img.GetData();
  for (int i = 0; i < img.GetWidth() * img.GetHeight(); ++i) {
    const uint32_t c = (uint32_t(d[3 * i]) << 16) | (uint32_t(d[3 * i + 1]) << 8) | d[3 * i + 2];
    if (spectrum.count(c)) seen.insert(c);
  }
  return static_cast<int>(seen.size());
}

// A list replayed onto a white 800 x 600 memory DC, the shapes set in the
// target's own pixels or all drawn by the toolkit.
wxImage replayed(DrawList* list, DcReplayTarget::Mode mode) {
  wxBitmap bitmap(800, 600, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    WPlayList s = WPlayList::screen_init(800, 600, 1);
    DcReplayTarget target(dc, mode);
    EXPECT_NO_THROW(s.replay_to(list, target, true));
  }
  return bitmap.ConvertToImage();
}

TEST_F(SampleLists, PlateWithHoleListsReplayAndContoursShowThePalette) {
  const std::vector<ReadList> lists = lists_of("plate_with_hole");
  ASSERT_GE(lists.size(), 8u);
  int best = 0;
  for (const ReadList& r : lists) {
    SCOPED_TRACE(r.id);
    const wxImage own = replayed(r.list.get(), DcReplayTarget::Mode::kOwnPixels);
    if (r.id % 4 == 0) best = std::max(best, spectrum_colours(own));
    // The own pixels are the toolkit's, to the pixel.
    const wxImage toolkit = replayed(r.list.get(), DcReplayTarget::Mode::kToolkit);
    EXPECT_EQ(std::memcmp(own.GetData(), toolkit.GetData(), 3 * 800 * 600), 0);
  }
  // A contour plot's bands are painted in palette colours, exactly.
  EXPECT_GE(best, 8);
}

class SampleOwner : public wxPanel, public GLCanvasOwner {
 public:
  explicit SampleOwner(wxWindow* parent) : wxPanel(parent) {}
  DrawList* list = nullptr;
  DrawList* gl_data_list() override { return list; }
  int gl_pen_width() override { return 1; }
  void gl_menu(wxMouseEvent&) override {}
  void gl_click(wxMouseEvent&) override {}
};

TEST_F(SampleLists, DataExportsOpenGLPlotsDrawInTheCanvas) {
  const std::vector<ReadList> lists = lists_of("data_exports");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "samples", wxPoint(0, 0), wxSize(320, 320));
  auto* owner = new SampleOwner(frame);
  auto* canvas = new GLCanvas(owner, wxID_ANY);
  canvas->SetSize(0, 0, 300, 300);
  frame->Show();
  ASSERT_TRUE(pump_gui_until([&] { return canvas->IsShownOnScreen(); }));
  int gl_lists = 0;
  for (const ReadList& r : lists) {
    if (!r.gl) continue;
    SCOPED_TRACE(r.id);
    ++gl_lists;
    owner->list = r.list.get();
    const wxImage img = canvas->snapshot();
    int drawn = 0;
    const unsigned char* d = img.GetData();
    for (int i = 0; i < 300 * 300; ++i)
      drawn += d[3 * i] != 255 || d[3 * i + 1] != 255 || d[3 * i + 2] != 255;
    // The grid view's flat mesh is seen nearly edge on from the first view.
    EXPECT_GT(drawn, 500);
  }
  // GLCONTOUR, GLSURFACE and GLGRID.
  EXPECT_EQ(gl_lists, 3);
  frame->Destroy();
  pump_gui_for(50);
}

}  // namespace
