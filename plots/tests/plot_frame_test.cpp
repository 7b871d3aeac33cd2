// The shared frame of plots that needs no plot mesh: one quoting rule for
// names, the FORMAT language and its column line, table-file names, range
// widening, the picture exports and the graphics-file plot record read back
// field by field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "control/pde_data.h"
#include "drawing/drawing.h"
#include "drawing/page_list.h"
#include "plots/plot.h"
#include "plots/plot_kinds.h"
#include "plots/tests/recorded_services.h"

namespace {

std::string file_text(FILE* f) {
  std::rewind(f);
  std::string s;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  return s;
}

// Runs the drawing tasks on the calling thread and records the picture
// exports.
class PageServices : public RecordedServices {
 public:
  void drawing_page_task(int code, PageList* pages, const char*) override {
    if (code == PageList::kSwapTask) pages->swap_lists();
    lines.push_back("page " + std::to_string(code));
  }
  void drawing_write_task(Drawing* d, BFile* stream, int plot_number) override {
    d->write_lists(*stream, plot_number);
  }
  void drawing_export_task(Drawing*, int format, const BString& name, int packed) override {
    lines.push_back("export " + std::to_string(format) + " " + name.c_str() + " " +
                    std::to_string(packed));
  }
  void drawing_export_window(PlotWindow*, const BString& name, int format, int width, int pen) override {
    lines.push_back("bitmap " + std::to_string(format) + " " + name.c_str() + " " +
                    std::to_string(width) + " " + std::to_string(pen));
  }
};

class PlotFrame : public ::testing::Test {
 protected:
  PDEData* slot = nullptr;
  PDEData pde{nullptr, &slot, "heat", "/s/", 1, 0};
};

std::string point_line(Plot& plot, const char* fmt, std::vector<double> v, bool exterior = false) {
  DVector values;
  values.resize(static_cast<int32_t>(v.size()), static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) values[static_cast<int32_t>(i) + 1] = v[i];
  BString format;
  format.assign_cstr(fmt);
  FILE* f = std::tmpfile();
  plot.print_point(f, DPoint3{10, 20, 0}, DPoint3{1, 2, 3}, values, format, TextLoc{}, 0.5, 7, exterior);
  std::string s = file_text(f);
  std::fclose(f);
  return s;
}

}  // namespace

// Plot::quote_for, Plot::quoted_name: one rule, the text never changed.
TEST(PlotQuoteRule, OtherQuoteOnlyWhenTheTextHoldsThePreferredOne) {
  const struct {
    const char* text;
    char preferred, quote;
  } cases[] = {{"u", '"', '"'},        {"say \"hi\"", '"', '\''}, {"it's", '"', '"'},
               {"it's", '\'', '"'},    {"a\"b'c", '"', '"'},      {"a\"b'c", '\'', '\''},
               {"", '\'', '\''}};
  for (const auto& c : cases) EXPECT_EQ(Plot::quote_for(c.text, c.preferred), c.quote) << c.text;
  // Both quote kinds: quoted, every character kept (no quote rewritten).
  EXPECT_STREQ(Plot::quoted_name("a\"b'c"), "\"a\"b'c\"");
}

// Plot::print_point
TEST_F(PlotFrame, FormatLinesOfOnePoint) {
  HistoryPlot plot(10, &slot);
  const struct {
    const char* fmt;
    std::vector<double> values;
    const char* line;
  } cases[] = {
      // Coordinates 15 wide with 12 digits, values trimmed after a blank.
      {"#x#b#y#b#1", {5}, "   1.0000000000\t   2.0000000000\t 5\n"},
      {"#r#i#e", {1, 2, 3}, " 1 2 3\n"},
      {"#R#1#E", {4, 5, 6}, " 4 4 4\n"},
      {"#1#,#2", {1.5, -2}, " 1.5, -2\n"},
      {"#r#i", {1, 2}, " 1 2\n"},  // an unclosed group runs to the end once per value
      {"#p#q#z#d#t", {}, "   10.000000000   20.000000000   3.0000000000   0.5000000000   7.0000000000\n"},
      {"#12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, " 12\n"},
      {"v=#w", {8}, "v= 8w\n"},  // an unknown code writes value 1, then itself
      {"a#nb", {}, "a\nb\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(point_line(plot, c.fmt, c.values), c.line) << c.fmt;
  EXPECT_EQ(point_line(plot, "", {}, true), "{ exterior:  }\n");
  EXPECT_EQ(point_line(plot, "#1", {3}, true), "{ exterior:  3 }\n");
}

TEST_F(PlotFrame, FormatValueBeyondTheValuesIsAScriptError) {
  HistoryPlot plot(10, &slot);
  for (const char* fmt : {"#4", "#i"}) {
    try {
      point_line(plot, fmt, {1, 2, 3});
      ADD_FAILURE() << fmt << " accepted";
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_STREQ(e.message(), "Illegal Argument Index");
    }
  }
}

// Plot::print_prototype, and the header's column line.
TEST_F(PlotFrame, ColumnLineNamesValuesAndAtPoints) {
  pde.dimensions = 2;
  HistoryPlot plot(10, &slot);
  plot.exprnames.push_cstr("u");
  plot.exprnames.push_cstr("v");
  auto line = [&](const char* fmt, int width) {
    BString format;
    format.assign_cstr(fmt);
    FILE* f = std::tmpfile();
    plot.print_prototype(f, format, TextLoc{}, width);
    std::string s = file_text(f);
    std::fclose(f);
    return s;
  };
  EXPECT_EQ(line("#x#b#y#b#r#i#e", 0), "<X> \t<Y> \t<u> <v> \n");
  EXPECT_EQ(line("#d #t #2", 0), "<Dist>  <Time>  <v> \n");
  // Two columns per value: columns 1, 2 are u, 3, 4 are v.
  EXPECT_EQ(line("#1#2#3#4", 1), "<u> <u> <v> <v> \n");
  EXPECT_THROW(line("#3", 0), RTException);
  // AT points: a name per point, with the point's coordinates.
  plot.exprnames.resize(1, 1);
  plot.atpoints.push(nullptr);
  plot.atpoints.push(nullptr);
  plot.points.push(DPoint3{1, 2, 0});
  plot.points.push(DPoint3{3.5, 4, 0});
  EXPECT_EQ(line("#r#i#e", 0), "<u(1,2)> <u(3.5,4)> \n");
  plot.atpoints.resize(0, 0);
  // The header carries the column line of the plot's FORMAT.
  plot.hasformat = 1;
  plot.format.assign_cstr("#x #1");
  FILE* f = std::tmpfile();
  plot.print_header(f, 0);
  const std::string text = file_text(f);
  std::fclose(f);
  EXPECT_NE(text.find("Output: u\n<X>  <u> \n}\n"), std::string::npos) << text;
}

// Plot::get_table_file
TEST_F(PlotFrame, TableFilesAreNamedWithTheListNumberAfterAnUnderscore) {
  char folder[] = "/tmp/kx_plotframe_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = std::string(folder) + "/";
  pde.script_folder.assign_cstr(dir.c_str());
  HistoryPlot plot(6, &slot);
  plot.kind = 6;
  plot.listindex = 7;
  FILE* f = plot.get_table_file(3);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(plot.exportname.c_str()), dir + "heat_07.tbl");
  std::remove(plot.exportname.c_str());
  pde.time_dependent = 1;
  f = plot.get_table_file(3);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(plot.exportname.c_str()), dir + "heat_07_3.tbl");
  std::remove(plot.exportname.c_str());
  // Merged: no time suffix, later frames appended.
  plot.merge = 1;
  for (int frame = 1; frame <= 2; ++frame) {
    plot.framecount = frame;
    f = plot.get_table_file(frame);
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%d;", frame);
    std::fclose(f);
  }
  EXPECT_EQ(std::string(plot.exportname.c_str()), dir + "heat_07.tbl");
  f = std::fopen(plot.exportname.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_text(f), "1;2;");
  std::fclose(f);
  std::remove(plot.exportname.c_str());
  rmdir(folder);
}

// Plot::ranger
TEST_F(PlotFrame, RangesWidenToTheDataAndToAResolvableWidth) {
  HistoryPlot plot(10, &slot);
  plot.kind = 6;
  // Narrow: mid-point +- 5e-5 of the larger magnitude, two levels.
  double r[4] = {1e300, 1.0, -1e300, 1.00000001};
  EXPECT_EQ(plot.ranger(r, 20), 2);
  const double mid = 0.5 * (1.0 + 1.00000001);
  EXPECT_DOUBLE_EQ(r[0], mid - 5e-5 * 1.00000001);
  EXPECT_DOUBLE_EQ(r[2], mid + 5e-5 * 1.00000001);
  // Requested bounds beyond the data are kept; the data widens them.
  double w[4] = {-1, 0, 2, 3};
  EXPECT_EQ(plot.ranger(w, 10), 10);
  EXPECT_EQ(w[0], -1);
  EXPECT_EQ(w[2], 3);
  // Fixed: untouched, however narrow.
  plot.fixedrange = 1;
  double f[4] = {1, 1, 1.0000000001, 1.0000000001};
  EXPECT_EQ(plot.ranger(f, 20), 20);
  EXPECT_EQ(f[0], 1);
  EXPECT_EQ(f[2], 1.0000000001);
  plot.fixedrange = 0;
  // Logarithmic value axis: floored loglimit decades below the maximum;
  // kinds 1 and 10 read the y bit, others the value bit.
  plot.loglimit = 15;
  const struct {
    int kind, logaxes;
    double minimum;
  } logs[] = {{6, 4, 1e-15}, {6, 2, 1e-20}, {1, 2, 1e-15}, {10, 4, 1e-20}};
  for (const auto& c : logs) {
    plot.kind = c.kind;
    plot.logaxes = static_cast<uint8_t>(c.logaxes);
    double l[4] = {1e300, 1e-20, -1e300, 1};
    plot.ranger(l, 10);
    EXPECT_DOUBLE_EQ(l[0], c.minimum) << c.kind << " " << c.logaxes;
  }
}

// Plot::check_bmp, Plot::empty_plot
TEST_F(PlotFrame, PicturesOfACountedDrawingAndTheEmptyPage) {
  PageServices services;
  HistoryPlot plot(6, &slot);
  plot.kind = 6;
  plot.listindex = 3;
  plot.framecount = 2;
  plot.pngsize = 2048;
  plot.check_bmp();
  // Only the PNG, named without extension; with no pane there is no window
  // to take a bitmap, so nothing is recorded for it.
  EXPECT_EQ(plot.exportname.c_str(), std::string("/s/heat_03"));
  EXPECT_TRUE(services.lines.empty());
  plot.epssize = 800;
  plot.epspen = 3;
  plot.svgsize = 600;
  plot.check_bmp();
  EXPECT_EQ(services.lines, (std::vector<std::string>{"export 2 /s/heat_03 " + std::to_string(800 * 256 + 3),
                                                      "export 3 /s/heat_03 " + std::to_string(600 * 256)}));
  services.lines.clear();
  // The message page is published: it is on the displayed side.
  plot.empty_plot(*plot.drawing);
  EXPECT_GT(plot.drawing->page_lists()->DataList->display_words(), 0);
}

// The batch program writes no bitmaps: a PNG or JPEG request is said in the
// log, once per plot and format, naming the picture left out; the vector
// formats are still written. The interactive form says nothing.
TEST_F(PlotFrame, BitmapPicturesInTheBatchProgramAreReportedOnce) {
  PageServices services;
  HistoryPlot plot(6, &slot);
  plot.kind = 6;
  plot.listindex = 3;
  plot.plotindex = 2;
  plot.names.push_cstr("Temperature");
  plot.pngsize = 2048;
  plot.jpgsize = 1024;
  plot.epssize = 800;
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "interactive");
    services.batch = batch;
    services.lines.clear();
    plot.bitmapnoted = 0;
    LogCapture log;
    for (int frame = 1; frame <= 2; ++frame) {
      plot.framecount = frame;
      plot.check_bmp();
    }
    EXPECT_EQ(services.lines, (std::vector<std::string>{"export 2 /s/heat_03 " + std::to_string(800 * 256),
                                                        "export 2 /s/heat_03 " + std::to_string(800 * 256)}));
    const std::string text = log.text();
    const std::string png =
        "WARNING: PLOT 2 'Temperature': the batch program does not write PNG pictures: /s/heat_03.png "
        "and this plot's later PNG pictures are left out\n";
    const std::string jpeg =
        "WARNING: PLOT 2 'Temperature': the batch program does not write JPEG pictures: /s/heat_03.jpg "
        "and this plot's later JPEG pictures are left out\n";
    const auto count = [&](const std::string& line) {
      int n = 0;
      for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(png), batch ? 1 : 0) << text;
    EXPECT_EQ(count(jpeg), batch ? 1 : 0) << text;
    if (!batch) {
      EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    }
  }
}

// Plot::write_pgx: the record read back field by field.
TEST_F(PlotFrame, GraphicsFileRecordReadsBack) {
  PageServices services;
  char path[] = "/tmp/kx_pgx_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    int modes, mode;
    const char* title;
    const char* stored;
  };
  const Case cases[] = {{2, 3, "Temp", "Temp #3"}, {0, 0, "Temp", "Temp"}, {0, 0, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    pde.modes = c.modes;
    ContourPlot plot(6, &slot);
    plot.plotnumber = 5;
    plot.plotindex = 4;
    plot.mode = static_cast<uint16_t>(c.mode);
    plot.framecount = 70000;  // kept to 16 bits
    plot.names.push_cstr(c.title);
    plot.drawing->select_list(1);
    plot.drawing->set_world_xy(false, 0, 0, 1, 1);
    plot.drawing->line_xy(0, 0, 1, 1);
    plot.drawing->swap_redraw();
    BFile out;
    ASSERT_TRUE(out.create(4096, path));
    pde.graphics_file = &out;
    plot.write_pgx();
    out.close_write();
    pde.graphics_file = nullptr;
    BFile in;
    ASSERT_TRUE(in.open(4096, path));
    EXPECT_EQ(in.read_ushort(), 5);
    EXPECT_EQ(in.read_ushort(), 4);
    EXPECT_EQ(in.read_ushort(), c.mode);
    EXPECT_EQ(in.read_ushort(), 70000 & 0xFFFF);
    BString title;
    in.read_bstring(title);
    EXPECT_STREQ(title.c_str(), c.stored);
    EXPECT_EQ(in.read_ushort(), 1);
    EXPECT_EQ(in.read_ushort(), 6);
    DrawList lists[4];
    for (int k = 0; k < 4; ++k) DrawList::read_list(&lists[k], in, 4 * 5 + k);
    EXPECT_GT(lists[0].load_blocks(), 0);
    EXPECT_EQ(in.read_ushort(), 0);  // nothing after the record
    EXPECT_TRUE(in.at_eof());
    in.close_read();
  }
  std::remove(path);
}
