// Plot set-up after a parse: pane and file numbers of monitors, plots and
// exports, the window calls in their order, the graphics-file header and
// group header bytes, and the eigenvalue list file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/tests/settings_services.h"
#include "datafiles/data_export.h"
#include "plots/plot.h"
#include "plots/plot_kinds.h"

namespace {

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string u16(int v) {
  return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)};
}

std::string u32(int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

std::string f64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

std::string counted(const std::string& text) {
  return u16(static_cast<int>(text.size())) + text;
}

class PlotSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    register_plot_records();
    char pattern[] = "/tmp/kx_plots_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = std::string(pattern) + "/";
    problem_.script_folder.assign_cstr(folder_.c_str());
    problem_.run_header.assign_cstr("heat.pde  10:11:12 12/27/26");
    problem_.stage = 1;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

  // Adds a plot of the kind with its title to the monitor or plot list.
  Plot* add(int32_t kind, const char* title, bool monitor, uint16_t mode = 0) {
    Plot* plot = kind >= 13 ? static_cast<Plot*>(new DataExport(kind, problem_.handle))
                            : new ContourPlot(kind, problem_.handle);
    plot->names.push_cstr(title);
    plot->mode = mode;
    uint16_t n = static_cast<uint16_t>(problem_.plots.push(plot));
    (monitor ? problem_.monitor_list : problem_.plot_numbers).push(n);
    return plot;
  }

  // Runs initialize_plots with a graphics file; returns the file's bytes.
  std::string run() {
    const std::string path = folder_ + "heat.pg8";
    BFile file;
    file.create(4096, path.c_str());
    problem_.graphics_file = &file;
    problem_.initialize_plots();
    file.close_write();
    problem_.graphics_file = nullptr;
    return bytes_of(path);
  }

  std::string header(int plots, int modes) {
    return counted("Kestrix 8.01") + counted("heat.pde  10:11:12 12/27/26") + u16(plots) +
           u16(modes) + u16(0) + u16(0) + u16(0);
  }

  SettingsServices services_;
  std::string folder_;
  PDEData* slot_ = nullptr;
  PDEData problem_{nullptr, &slot_, "heat", "", 1, 0};
};

}  // namespace

// PDEData::initialize_plots: an eigenvalue problem with two monitors and
// three plots.
TEST_F(PlotSetup, EigenvalueProblemNumbering) {
  problem_.modes = 4;
  Plot* m1 = add(6, "CONTOUR(u)", true, 1);
  Plot* m2 = add(6, "CONTOUR(v)", true, 2);
  Plot* p1 = add(6, "A", false, 1);
  Plot* p2 = add(6, "B", false, 0);
  Plot* p3 = add(6, "C", false, 3);
  EXPECT_EQ(run(), header(4, 4));
  EXPECT_EQ(m1->pane, 2);
  EXPECT_EQ(m2->pane, 3);
  EXPECT_EQ(m1->plotnumber, 0);
  EXPECT_EQ(m2->plotnumber, 0);
  EXPECT_EQ(p1->pane, 4);
  EXPECT_EQ(p3->pane, 6);
  EXPECT_EQ(p1->plotnumber, 2);
  EXPECT_EQ(p2->plotnumber, 3);
  EXPECT_EQ(p3->plotnumber, 4);
  EXPECT_EQ(problem_.pane_count, 5);
  ASSERT_EQ(problem_.monitor_panes.size(), 3);
  EXPECT_EQ(problem_.monitor_panes[1], 1);
  EXPECT_EQ(problem_.monitor_panes[3], 3);
  ASSERT_EQ(problem_.plot_panes.size(), 4);
  EXPECT_EQ(problem_.plot_panes[4], 6);
  EXPECT_EQ(
      services_.calls,
      (std::vector<std::string>{"progress Create Plot Panel 100", "panel 6 v8", "attach 1",
                                "caption 2 CONTOUR(u) #1", "attach 2", "caption 3 CONTOUR(v) #2",
                                "attach 3", "caption 4 A #1", "attach 4", "caption 5 B", "attach 5",
                                "caption 6 C #3", "attach 6", "status drawings", "side 0 1"}));
}

// HARDMONITOR gives monitors file numbers; in an eigenvalue problem it is
// refused with a box and switched off.
TEST_F(PlotSetup, HardMonitorNumbering) {
  problem_.hardmonitor = 1;
  Plot* m1 = add(6, "m1", true);
  Plot* m2 = add(6, "m2", true);
  Plot* p1 = add(6, "p1", false);
  EXPECT_EQ(run(), header(3, 0));
  EXPECT_EQ(m1->plotnumber, 1);
  EXPECT_EQ(m2->plotnumber, 2);
  EXPECT_EQ(p1->plotnumber, 3);
  EXPECT_EQ(p1->pane, 3);
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(PlotSetup, HardMonitorIsRefusedForEigenvalues) {
  problem_.hardmonitor = 1;
  problem_.modes = 2;
  Plot* m1 = add(6, "m1", true, 1);
  EXPECT_EQ(run(), header(1, 2));
  EXPECT_EQ(problem_.hardmonitor, 0);
  EXPECT_EQ(m1->plotnumber, 0);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0], "1||HARDMONITOR is not supported in Eigenvalue problems.");
}

// Exports take neither a pane nor a file number.
TEST_F(PlotSetup, ExportsGetNoPane) {
  Plot* p1 = add(6, "p1", false);
  Plot* e1 = add(13, "cdf", false);
  Plot* e2 = add(18, "vtk", false);
  Plot* p2 = add(6, "p2", false);
  problem_.time_dependent = 1;
  problem_.stages = 3;
  EXPECT_EQ(run(), counted("Kestrix 8.01") + counted("heat.pde  10:11:12 12/27/26") + u16(2) +
                       u16(0) + u16(1) + u16(3) + u16(0));
  EXPECT_EQ(p1->pane, 1);
  EXPECT_EQ(p2->pane, 2);
  EXPECT_EQ(p2->plotnumber, 2);
  EXPECT_EQ(e1->pane, 0);
  EXPECT_EQ(e2->plotnumber, 0);
  EXPECT_EQ(problem_.pane_count, 2);
}

// In stage 2 and later neither the panel nor the header is made again.
TEST_F(PlotSetup, LaterStagesKeepPanelAndHeader) {
  add(6, "p1", false);
  problem_.stage = 2;
  EXPECT_EQ(run(), "");
  EXPECT_EQ(services_.calls,
            (std::vector<std::string>{"caption 1 p1", "attach 1", "status drawings", "side 0 1"}));
}

// PDEData::put_group: ten fields in order; before any stage the stage is 0.
TEST_F(PlotSetup, GroupHeader) {
  const std::string path = folder_ + "g.pg8";
  BFile file;
  file.create(256, path.c_str());
  problem_.graphics_file = &file;
  problem_.rms_error = 0.25;
  problem_.time0 = problem_.time = 1.5;  // a time run keeps the two equal
  problem_.time_dependent = 1;
  problem_.cycle = 17;
  problem_.grid_number = 3;
  problem_.stage = 2;
  problem_.put_group(5);
  problem_.stages = 4;
  problem_.put_group(1);
  file.close_write();
  problem_.graphics_file = nullptr;
  const std::string group = u32(0) + u32(0) + f64(0.25) + f64(1.5) + u32(17) + u32(0);
  EXPECT_EQ(bytes_of(path),
            group + u16(0) + u16(3) + u16(5) + u16(0) + group + u16(2) + u16(3) + u16(1) + u16(0));
}

// Stage counts and stage numbers beyond the 16-bit fields (an optimising
// run counts 268435455 stages) are held at the largest value, never
// wrapped: a wrapped 65536 would read as an unstaged file.
TEST_F(PlotSetup, StageFieldsHoldAtTheirLargestValue) {
  struct Case {
    int32_t stages, stage;
    int header, group;
  } cases[] = {
      {0, 5, 0, 0},
      {3, 2, 3, 2},
      {65535, 65535, 65535, 65535},
      {65536, 65536, 65535, 65535},
      {268435455, 70000, 65535, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stages);
    problem_.stages = c.stages;
    problem_.stage = 1;
    const std::string bytes = run();
    EXPECT_EQ(bytes.substr(bytes.size() - 4), u16(c.header) + u16(0));

    const std::string path = folder_ + "g.pg8";
    BFile file;
    file.create(256, path.c_str());
    problem_.graphics_file = &file;
    problem_.stage = c.stage;
    problem_.put_group(1);
    file.close_write();
    problem_.graphics_file = nullptr;
    const std::string group = bytes_of(path);
    EXPECT_EQ(group.substr(group.size() - 8, 2), u16(c.group));
  }
}

// PDEData::eig_write: file names by stage, the output folder, the lines.
TEST_F(PlotSetup, EigenvalueList) {
  problem_.modes = 2;
  problem_.digits = 4;
  problem_.eigenvalues_real.resize(2, 2);
  problem_.eigenvalues_real[1] = 1.5;
  problem_.eigenvalues_real[2] = 20.25;
  problem_.eig_write(0, BString());
  BString one, two;
  one.format_double(1.5, 4, true, true);
  two.format_double(20.25, 4, true, true);
  EXPECT_EQ(bytes_of(folder_ + "heat_eigen.txt"),
            "heat.pde  10:11:12 12/27/26\n\nEIGENVALUES\n   1: " + std::string(one.c_str()) +
                "\n   2: " + two.c_str() + "\n");
  mkdir((folder_ + "heat_output").c_str(), 0755);
  problem_.complex_eigenvalues = 1;
  problem_.eigenvalues_imag.resize(2, 2);
  problem_.eigenvalues_imag[1] = -1.5;
  problem_.eig_write(2, BString("heat_output/"));
  BString mone;
  mone.format_double(-1.5, 4, true, true);
  BString zero;
  zero.format_double(0, 4, true, true);
  EXPECT_EQ(bytes_of(folder_ + "heat_output/heat_eigen_2.txt"),
            "heat.pde  10:11:12 12/27/26\n\nEIGENVALUES\n   1: (" + std::string(one.c_str()) + "," +
                mone.c_str() + ")\n   2: (" + two.c_str() + "," + zero.c_str() + ")\n");
  problem_.script_folder.assign_cstr("/nonexistent-folder/");
  try {
    problem_.eig_write(0, BString());
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_NE(std::string(e.message()).find("Can't open Eigenvalue File"), std::string::npos);
  }
}
