// The file services of plots and exports: labels as data files carry them,
// file names by problem kind and request, the header comment, the status
// report and the failure to open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "plots/plot.h"
#include "plots/plot_kinds.h"
#include "plots/tests/recorded_services.h"

namespace {

// Returns the whole stream whatever its position; C also requires the rewind between writing and
// reading one stream. The caller still has to close it.
std::string file_text(FILE* f) {
  std::rewind(f);
  std::string s;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
  return s;
}

class PlotFiles : public ::testing::Test {
 protected:
  // Must stay ahead of pde, which takes its address: in the other order this nullptr initialiser
  // would run after pde's constructor and wipe anything stored here.
  PDEData* slot = nullptr;
  PDEData pde{nullptr, &slot, "heat", "/s/", 1, 0};
};

}  // namespace

// Plot::quoted_name
TEST(PlotQuotedName, QuotesWhatIsNotAPlainName) {
  // Letters, digits and underscores pass bare unless a digit comes first. An empty name gets no
  // quotes.
  const struct {
    const char* name;
    const char* quoted;
  } cases[] = {
      {"Temp", "Temp"},
      {"_u1", "_u1"},
      {"U+V", "\"U+V\""},
      {"grad(u).X", "\"grad(u).X\""},
      {"u/2", "\"u/2\""},
      {"u^2", "\"u^2\""},
      {"flux x", "\"flux x\""},
      {"2u", "\"2u\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's", "\"it's\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(Plot::quoted_name(c.name), c.quoted) << c.name;
  // EXPECT_STREQ tells null from empty, so a null name has to yield a real, empty string.
  EXPECT_STREQ(Plot::quoted_name(nullptr), "");
}

// Plot::print_file_name
TEST_F(PlotFiles, NamesByProblemKindAndRequest) {
  struct Case {
    const char* what;
    int modes, stages, stage, time_dependent;
    int kind, mode;
    const char* userfile;
    const char* ext;
    bool single;
    // Place of the list number: 1 appends it to the extension (.p07), 2 puts it after an
    // underscore (_07), 0 leaves it out.
    int form;
    const char* expected;
  };
  // With modes set the suffixes are spelled out, so mode 2 at stage 2 gives _mode2_stage2, while a
  // staged run without modes gives a bare _2. A userfile replaces stem, list number and extension,
  // yet takes the time suffix ahead of its own extension: /out/res.txt becomes /out/res_3.txt.
  const Case cases[] = {
      {"steady, list number in the extension", 0, 0, 1, 0, 6, 0, "", ".p", false, 1, "/s/heat.p07"},
      {"steady table file", 0, 0, 1, 0, 15, 0, "", ".tbl", false, 2, "/s/heat_07.tbl"},
      {"no list number", 0, 0, 1, 0, 16, 0, "", ".xfr", false, 0, "/s/heat.xfr"},
      {"third export in time", 0, 0, 1, 1, 15, 0, "", ".tbl", false, 2, "/s/heat_07_3.tbl"},
      {"merged: no suffix", 0, 0, 1, 1, 15, 0, "", ".tbl", true, 2, "/s/heat_07.tbl"},
      {"staged", 0, 3, 2, 0, 6, 0, "", ".p", false, 1, "/s/heat_2.p07"},
      {"eigenmode", 2, 0, 1, 0, 6, 1, "", ".p", false, 1, "/s/heat_mode1.p07"},
      {"eigenmode of a staged run", 2, 2, 2, 0, 6, 2, "", ".p", false, 1,
       "/s/heat_mode2_stage2.p07"},
      {"summary page: no mode", 2, 0, 1, 0, 11, 1, "", ".p", false, 1, "/s/heat.p07"},
      {"absolute FILE folder", 0, 0, 1, 1, 15, 0, "/out/res.txt", ".tbl", false, 2,
       "/out/res_3.txt"},
      {"relative FILE folder", 0, 0, 1, 0, 15, 0, "sub/res.dat", ".tbl", false, 2,
       "/s/sub/res.dat"},
      {"FILE without folder or extension", 0, 0, 1, 0, 16, 0, "dump", ".xfr", false, 0, "/s/dump"},
      {"FILE of a kind-19 export", 0, 0, 1, 1, 19, 0, "heat_initialmesh.xfr", ".xfr", true, 0,
       "/s/heat_initialmesh.xfr"},
  };
  for (const Case& c : cases) {
    pde.modes = c.modes;
    pde.stages = c.stages;
    pde.stage = c.stage;
    pde.time_dependent = static_cast<uint8_t>(c.time_dependent);
    // A new plot per row keeps names from carrying over; pde is shared, so each row sets all four
    // of its fields.
    HistoryPlot plot(10, &slot);
    plot.kind = c.kind;
    plot.mode = static_cast<uint16_t>(c.mode);
    plot.listindex = 7;
    plot.userfile.assign_cstr(c.userfile);
    plot.print_file_name(c.ext, c.single, c.form, 3);
    EXPECT_STREQ(plot.exportname.c_str(), c.expected) << c.what;
  }
}

// Plot::print_header
TEST_F(PlotFiles, HeaderNamesTheRunAndTheItems) {
  pde.title.assign_cstr("Heat flow");
  pde.run_header.assign_cstr("heat.pde  12:00:00 1/2/26");
  HistoryPlot plot(10, &slot);
  plot.exprnames.push_cstr("u");
  plot.exprnames.push_cstr("U+V");
  const std::string top =
      "{\n" + std::string(global_data().title.c_str()) +
      "\nFile: heat.pde  12:00:00 1/2/26\nTitle: Heat flow\nOutput: u, \"U+V\"\n";
  // At most one line is written, in the order mode, stage, time. The second row sets all three and
  // gets just the mode; in the last, a single stage does not count as staged, so the time is
  // shown.
  const struct {
    int mode, stages, time_dependent;
    const char* line;
  } cases[] = {
      {0, 0, 0, ""}, {2, 3, 1, " Mode 2\n"}, {0, 3, 1, " Stage 1\n"}, {0, 1, 1, " Time 0.5\n"}};
  // A time run keeps time equal to the stepper's time0.
  pde.time0 = pde.time = 0.5;
  for (const auto& c : cases) {
    plot.mode = static_cast<uint16_t>(c.mode);
    pde.stages = c.stages;
    pde.time_dependent = static_cast<uint8_t>(c.time_dependent);
    FILE* f = std::tmpfile();
    plot.print_header(f, 0);
    EXPECT_EQ(file_text(f), top + c.line + "}\n") << c.line;
    std::fclose(f);
  }
  // The last row left a time run in place, so the empty file comes from noheader alone; even the
  // braces go.
  plot.noheader = 1;
  FILE* f = std::tmpfile();
  plot.print_header(f, 0);
  EXPECT_EQ(file_text(f), "");
  std::fclose(f);
}

// Plot::report_filename, Plot::clear_report
TEST_F(PlotFiles, ReportsTheNameWithoutItsFolderExceptInBatch) {
  RecordedServices services;
  HistoryPlot plot(10, &slot);
  plot.exportname.assign_cstr("/s/sub/heat_07.tbl");
  // The returned row is what clear_report needs to undo the message; in batch it is 0, and
  // clearing 0 records nothing.
  const int row = plot.report_filename();
  plot.clear_report(row);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{"report Writing:|", "report |heat_07.tbl", "clear 5"}));
  services.lines.clear();
  services.batch = true;
  EXPECT_EQ(plot.report_filename(), 0);
  plot.clear_report(0);
  EXPECT_TRUE(services.lines.empty());
}

// Plot::get_print_file
TEST_F(PlotFiles, AFileThatCannotBeMadeIsPausedOnAndGivesNone) {
  RecordedServices services;
  pde.script_folder.assign_cstr("/nonexistent-kx-folder/");
  HistoryPlot plot(6, &slot);
  plot.kind = 6;
  plot.listindex = 2;
  // The question comes before the pause, and the caller then gets null. Kind 6 with list number 2
  // gives the extension .p02.
  EXPECT_EQ(plot.get_print_file(1), nullptr);
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{"askok 2 Export FILE /nonexistent-kx-folder/heat.p02 cannot "
                                      "be written: No such file or directory",
                                      "pause Can't open Export FILE /nonexistent-kx-folder/heat.p02\n"}));
}

// Plot::get_print_file: a merged plot appends its later frames.
TEST_F(PlotFiles, MergedFramesAppend) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char folder[] = "/tmp/kx_plotfiles_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  pde.script_folder.assign_cstr((std::string(folder) + "/").c_str());
  HistoryPlot plot(6, &slot);
  plot.kind = 6;
  plot.merge = 1;
  for (int frame = 1; frame <= 2; ++frame) {
    plot.framecount = frame;
    FILE* f = plot.get_print_file(frame);
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "frame %d\n", frame);
    // Closing after each frame means the second one reopens the file, so the text of frame 1
    // survives only if that open appends.
    std::fclose(f);
  }
  FILE* f = std::fopen(plot.exportname.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_text(f), "frame 1\nframe 2\n");
  std::fclose(f);
  // rmdir removes only an empty folder, so the file goes first.
  std::remove(plot.exportname.c_str());
  rmdir(folder);
}
