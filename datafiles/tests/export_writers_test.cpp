// The grid, mesh and netCDF exports over small meshes built in code: the
// TABLE grid and point forms, VTK points repeated per material with the
// values at the points, Tecplot zones per material and one header across
// productions, and netCDF headers parsed back byte by byte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/text_test_support.h"
#include "base/tests/tool_test_support.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "datafiles/cdf.h"
#include "datafiles/data_export.h"
#include "datafiles/transfer.h"
#include "datafiles/tests/writer_fixture.h"
#include "expr/metric.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_setup.h"
#include "plots/tests/recorded_services.h"

namespace {

// Caps the size of files this process may write while it lives; a write
// past the cap fails (SIGXFSZ ignored) as on a full disk.
struct FileSizeLimit {
  rlimit saved{};
  void (*handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t size) {
    getrlimit(RLIMIT_FSIZE, &saved);
    handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream s(text);
  double v;
  while (s >> v) out.push_back(v);
  return out;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void square(CoreMesh& m) { build_square(m); }
void line3(CoreMesh& m) { build_line(m, 3); }
void tets(CoreMesh& m) { build_two_tets(m); }

class ExportWriters : public WriterFixture {
 public:
  void SetUp() override {
    EvaluatorFixture::SetUp();
    register_export_writers();
    open_folder("exp", "heat");
    problem_->title.assign_cstr("Heat");
    for (const char* n : {"X", "Y", "Z", "R", "PHI", "T"}) problem_->coordinate_names.push_cstr(n);
  }

  // The unit square of two triangles, cell c of material materials[c-1]
  // and region c.
  CompMesh& square_mesh(const std::vector<int>& materials) {
    Domain& d = *problem_->domain;
    d.dimension = 2;
    for (size_t r = 0; r < materials.size(); ++r) {
      const int32_t n = d.regions.add_region(includereg, 0, 0);
      d.regions[n]->material = materials[r];
    }
    d.materials = std::max(materials[0], materials[1]);
    d.limits.extend_xyz(0, 0, 0);
    d.limits.extend_xyz(1, 1, 0);
    CompMesh& m = mesh(2, square);
    for (int32_t c = 1; c <= 2; ++c) {
      m.cellmat[c] = materials[static_cast<size_t>(c - 1)];
      m.cellreg[c] = c;
    }
    return m;
  }

  CompMesh& line_mesh() {
    Domain& d = *problem_->domain;
    d.dimension = 1;
    d.regions[d.regions.add_region(includereg, 0, 0)]->material = 1;
    d.materials = 1;
    d.limits.extend_xyz(0, 0, 0);
    d.limits.extend_xyz(3, 0, 0);
    CompMesh& m = mesh(1, line3);
    for (int32_t c = 1; c <= 3; ++c) m.cellmat[c] = 1;
    return m;
  }

  CompMesh& mesh(int dim, void (*build)(CoreMesh&)) {
    problem_->dimensions = dim;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build(m);
    if (dim == 1) m.resolve_nabors1();
    if (dim == 2) {
      m.resolve_nabors2();
      m.build_side_lists(false);
    }
    if (dim == 3) {
      m.resolve_nabors3(0);
      m.build_side_lists(false);
      m.build_leg_lists(false);
    }
    m.set_basis(dim, 1, 1);
    m.build_coefficients(dim);
    m.domain = problem_->domain;
    problem_->mesh = &m;
    ev().bind_mesh(&m);
    return m;
  }

  std::unique_ptr<DataExport> make_export(int kind, const char* file) {
    auto e = std::make_unique<DataExport>(kind, &slot_);
    e->noheader = 1;
    e->userfile.assign_cstr(file);
    return e;
  }

  void add_item(DataExport& e, const char* label, const std::string& global) {
    e.exprnames.push_cstr(label);
    Tree* tree = classified(global);
    modifier_->classify_rhs(tree);
    e.expressions.push(tree);
    owned_.pop_back();  // the export owns it now
    e.exprlists.push();
  }

};

// ---- TABLE ----

// The grid form: one axis line per dimension, five values to a line, a
// DATA block per item with one row per y and the values at the grid
// points; a point outside the mesh holds 0.
TEST_F(ExportWriters, TableGridFormWritesAxesAndRows) {
  square_mesh({1, 1});
  PlotBase box(&slot_);
  box.zoombox = DRect3{0, 0, 0, 2, 1, 0};  // x = 1.5 and 2 lie outside
  auto e = make_export(15, "grid.tbl");
  e->plotbase = &box;
  e->pointsx = 5;
  e->pointsy = 2;
  add_item(*e, "u", "X+10*Y");
  add_item(*e, "v", "1");
  e->table_export(&ev());
  const std::string text = get_file(e->exportname.c_str());
  EXPECT_EQ(e->exportname.c_str(), folder_ + "grid.tbl");
  const size_t data = text.find("\n DATA { u }\n");
  ASSERT_NE(data, std::string::npos) << text;
  EXPECT_EQ(text.find("\n X 5\n"), 0u) << text;
  const size_t y = text.find("\n Y 2\n");
  ASSERT_NE(y, std::string::npos);
  EXPECT_EQ(numbers(text.substr(5, y - 5)), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  EXPECT_EQ(numbers(text.substr(y + 6, data - y - 6)), (std::vector<double>{0, 1}));
  const size_t second = text.find("\n DATA { v }\n");
  ASSERT_NE(second, std::string::npos);
  const std::string u = text.substr(data + 13, second - data - 13);
  // Rows of five values, each row then an empty line.
  EXPECT_EQ(lines_of(u).size(), 4u) << u;
  const std::vector<double> got = numbers(u);
  const std::vector<double> want{0, 0.5, 1, 0, 0, 10, 10.5, 11, 0, 0};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
  EXPECT_EQ(numbers(text.substr(second + 12)), (std::vector<double>{1, 1, 1, 0, 0, 1, 1, 1, 0, 0}));
}

// A 1-D problem has one axis; a single point sits at the minimum with no
// step (no division by a zero count).
TEST_F(ExportWriters, TableOneDimensionAndSinglePoint) {
  line_mesh();
  const struct {
    int points;
    std::vector<double> axis, values;
  } cases[] = {{4, {0, 1, 2, 3}, {0, 2, 4, 6}}, {1, {0}, {0}}};
  for (const auto& c : cases) {
    auto e = make_export(15, "line.tbl");
    e->pointsx = static_cast<uint16_t>(c.points);
    add_item(*e, "w", "2*X");
    e->table_export(&ev());
    const std::string text = get_file(e->exportname.c_str());
    EXPECT_EQ(text.find("\n Y "), std::string::npos);
    const size_t data = text.find("\n DATA { w }\n");
    ASSERT_NE(data, std::string::npos) << text;
    const std::string head = " X " + std::to_string(c.points) + "\n";
    EXPECT_EQ(text.find(head), 1u) << text;
    EXPECT_EQ(numbers(text.substr(head.size() + 1, data - head.size() - 1)), c.axis);
    EXPECT_EQ(numbers(text.substr(data + 12)), c.values);
  }
}

// The point form (a FORMAT): one line per grid point, exterior points
// marked with DROPOUT and holding 0.
TEST_F(ExportWriters, TablePointFormMarksExteriorPoints) {
  square_mesh({1, 1});
  PlotBase box(&slot_);
  box.zoombox = DRect3{0, 0, 0, 2, 1, 0};
  auto e = make_export(15, "points.tbl");
  e->plotbase = &box;
  e->pointsx = 3;
  e->pointsy = 2;
  e->hasformat = 1;
  e->dropout = 1;
  e->format.assign_cstr("#1");
  add_item(*e, "u", "X+10*Y");
  e->table_export(&ev());
  const std::vector<std::string> lines = lines_of(get_file(e->exportname.c_str()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(numbers(lines[0]), std::vector<double>{0});
  EXPECT_EQ(numbers(lines[1]), std::vector<double>{1});
  EXPECT_EQ(lines[2].rfind("{ exterior: ", 0), 0u) << lines[2];
  EXPECT_EQ(numbers(lines[4]), std::vector<double>{11});
  EXPECT_EQ(lines[5].rfind("{ exterior: ", 0), 0u);
}

// ---- VTK ----

// Two materials sharing the diagonal: its two nodes become a point for
// each material; the point data are the item at each point and the cell
// data the materials.
TEST_F(ExportWriters, VtkRepeatsInterfacePointsPerMaterial) {
  square_mesh({1, 2});
  auto e = make_export(17, "two.vtk");
  add_item(*e, "u here", "X+10*Y");
  e->vtk_export(&ev());
  const std::string text = get_file(e->exportname.c_str());
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0], "# vtk DataFile Version 3.0");
  EXPECT_EQ(lines[1].back(), '"');
  EXPECT_EQ(lines[2], "ASCII");
  EXPECT_EQ(lines[3], "DATASET UNSTRUCTURED_GRID");
  EXPECT_EQ(lines[4], "POINTS 6 float");
  std::vector<std::vector<double>> points;
  for (int i = 0; i < 6; ++i) points.push_back(numbers(lines[5 + static_cast<size_t>(i)]));
  EXPECT_EQ(lines[11], "CELLS 2 8");
  const std::vector<double> c1 = numbers(lines[12]), c2 = numbers(lines[13]);
  ASSERT_EQ(c1.size(), 4u);
  ASSERT_EQ(c2.size(), 4u);
  EXPECT_EQ(c1[0], 3);
  // Material 2's cell uses points 3..5 only.
  for (int j = 1; j <= 3; ++j) {
    EXPECT_LT(c1[static_cast<size_t>(j)], 3);
    EXPECT_GE(c2[static_cast<size_t>(j)], 3);
  }
  EXPECT_EQ(lines[14], "CELL_TYPES 2");
  EXPECT_EQ(numbers(lines[15]), (std::vector<double>{5, 5}));
  EXPECT_EQ(lines[16], "POINT_DATA 6");
  EXPECT_EQ(lines[17], "SCALARS u_here float");
  EXPECT_EQ(lines[18], "LOOKUP_TABLE default");
  std::vector<double> values = numbers(lines[19]);
  const std::vector<double> more = numbers(lines[20]);
  values.insert(values.end(), more.begin(), more.end());
  ASSERT_EQ(values.size(), 6u);
  for (size_t p = 0; p < 6; ++p)
    EXPECT_NEAR(values[p], points[p][0] + 10 * points[p][1], 1e-5) << p;
  const size_t cell_data = text.find("CELL_DATA 2\nSCALARS material int\nLOOKUP_TABLE default\n");
  ASSERT_NE(cell_data, std::string::npos);
  EXPECT_EQ(numbers(text.substr(cell_data + 53)), (std::vector<double>{1, 2}));
}

// Values below the largest magnitude so far times the cut-off are written
// as 0, and values beyond the single-precision range are clamped.
TEST_F(ExportWriters, VtkCutsOffSmallValuesAndClampsLarge) {
  square_mesh({1, 1});
  auto e = make_export(18, "cut.vtk");
  e->cutoff = 1e-10;
  add_item(*e, "u", "(1-X)*(1-Y)+1e-20*(X+Y)");
  add_item(*e, "big", "1e300");
  e->vtklin_export(&ev());
  const std::string text = get_file(e->exportname.c_str());
  const size_t u = text.find("SCALARS u float\nLOOKUP_TABLE default\n");
  const size_t big = text.find("SCALARS big float\nLOOKUP_TABLE default\n");
  ASSERT_NE(u, std::string::npos) << text;
  ASSERT_NE(big, std::string::npos);
  const std::string body = text.substr(u + 36, big - u - 36);
  // Node 1 (the origin) is evaluated first: 1, then 1e-20 everywhere else.
  EXPECT_EQ(numbers(body), (std::vector<double>{1, 0, 0, 0})) << body;
  const std::vector<double> large = numbers(text.substr(big + 38, 60));
  ASSERT_GE(large.size(), 4u);
  EXPECT_NEAR(large[0], 1e37, 1e31);
}

// ---- Tecplot ----

// One zone per material, the shared nodes in both; FEPOINT lines of the
// coordinates and values, then the connectivity in zone numbers.
TEST_F(ExportWriters, TecplotZonePerMaterial) {
  square_mesh({1, 2});
  auto e = make_export(14, "zones.tec");
  e->merge = 1;
  add_item(*e, "u", "X+10*Y");
  e->framecount = 1;
  e->tecp_export(&ev());
  const std::vector<std::string> lines = lines_of(get_file(e->exportname.c_str()));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "TITLE=\"Heat : u\"");
  EXPECT_EQ(lines[1], "VARIABLES=\"X\",\"Y\",\"u\"");
  EXPECT_EQ(lines[2], "ZONE N=3 E=1 ET=TRIANGLE F=FEPOINT T=\"MATERIAL 1\"");
  for (size_t i = 3; i <= 5; ++i) {
    const std::vector<double> v = numbers(lines[i]);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[2], v[0] + 10 * v[1], 1e-9);
  }
  EXPECT_EQ(lines[6], " 1 2 3");
  EXPECT_EQ(lines[7], "ZONE N=3 E=1 ET=TRIANGLE F=FEPOINT T=\"MATERIAL 2\"");
  EXPECT_EQ(lines[11], " 1 2 3");
}

// A time-dependent one-file request written three times: one header and
// three sets of zones, each with its time and strand; a region name titles
// its zone; a material without cells writes no zone.
TEST_F(ExportWriters, TecplotAppendsProductionsUnderOneHeader) {
  square_mesh({1, 3});
  problem_->domain->regions[2]->name.assign_cstr("core");
  problem_->time_dependent = 1;
  auto e = make_export(14, "steps.tec");
  e->merge = 1;
  add_item(*e, "u", "X");
  for (int step = 1; step <= 3; ++step) {
    problem_->time = 0.5 * step;
    e->framecount = step;
    e->tecp_export(&ev());
  }
  const std::string text = get_file(e->exportname.c_str());
  EXPECT_EQ(count_of(text, "TITLE="), 1u);
  EXPECT_EQ(count_of(text, "VARIABLES="), 1u);
  EXPECT_EQ(count_of(text, "ZONE "), 6u);
  EXPECT_EQ(count_of(text, "T=\"MATERIAL 1 TIME=1\"\nSOLUTIONTIME=1 STRANDID=1\n"), 1u) << text;
  EXPECT_EQ(count_of(text, "T=\"core TIME=1.5\"\nSOLUTIONTIME=1.5 STRANDID=3\n"), 1u) << text;
  EXPECT_EQ(count_of(text, "STRANDID=2"), 0u);
}

// A one-file production is added at the end of the file as it stands
// (the same file, never a copy, so the cost is that of what is added),
// and a production whose write fails (a file size limit stands in for a
// full disk) leaves the file exactly as it was.
TEST_F(ExportWriters, TecplotAppendsInPlaceAndAFailedAppendKeepsTheFile) {
  RecordedServices services;
  services.batch = true;
  square_mesh({1, 2});
  problem_->time_dependent = 1;
  for (int acumesh : {0, 1}) {
    SCOPED_TRACE(acumesh);
    auto e = make_export(14, acumesh ? "steps.acu" : "steps.tec");
    e->merge = 1;
    e->acumesh = static_cast<uint8_t>(acumesh);
    add_item(*e, "u", "X");
    problem_->time = 0.5;
    e->framecount = 1;
    e->tecp_export(&ev());
    const std::string path = e->exportname.c_str();
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string first = get_file(path);
    problem_->time = 1;
    e->framecount = 2;
    e->tecp_export(&ev());
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "appended in place";
    const std::string both = get_file(path);
    ASSERT_GT(both.size(), first.size());
    EXPECT_EQ(both.substr(0, first.size()), first);

    services.lines.clear();
    {
      FileSizeLimit limit(both.size() + 20);
      problem_->time = 1.5;
      e->framecount = 3;
      e->tecp_export(&ev());
    }
    EXPECT_EQ(get_file(path), both) << "the failed production is cut off";
    ASSERT_EQ(services.lines.size(), 2u);
    EXPECT_EQ(services.lines[0], "askok 2 Export FILE " + path + " cannot be written: File too large");
  }
}

// In the two axisymmetric systems a node nearer the axis than the
// domain's coordinate tolerance is evaluated at that radius, so sin(r)/r
// is 1 there, while the file keeps the node on the axis; in a Cartesian
// system the node is evaluated where it is (0/0 gives 0).
TEST_F(ExportWriters, TecplotEvaluatesNoNearerTheAxisThanTheTolerance) {
  square_mesh({1, 1});
  problem_->domain->limits.fuzz = 1e-6;
  Metric metric;
  struct Lent {
    PDEData& p;
    Metric* saved;
    ~Lent() { p.metric = saved; }
  } lent{*problem_, problem_->metric};
  problem_->metric = &metric;
  const struct {
    int system;
    const char* item;
    int radial;  // the coordinate column that is the radius
    double on_axis;
  } cases[] = {
      {5, "sin(Y)/Y", 1, 1.0},
      {6, "sin(X)/X", 0, 1.0},
      {1, "sin(Y)/Y", 1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.system);
    metric.system = c.system;
    auto e = make_export(14, ("axis" + std::to_string(c.system) + ".tec").c_str());
    e->merge = 1;
    add_item(*e, "f", c.item);
    add_item(*e, "r", c.radial == 0 ? "X" : "Y");
    e->framecount = 1;
    e->tecp_export(&ev());
    const std::vector<std::string> lines = lines_of(get_file(e->exportname.c_str()));
    ASSERT_GE(lines.size(), 7u);
    int on_axis = 0;
    for (size_t i = 3; i <= 6; ++i) {
      const std::vector<double> v = numbers(lines[i]);
      ASSERT_EQ(v.size(), 4u) << lines[i];
      const double r = v[static_cast<size_t>(c.radial)];
      if (r == 0) {
        ++on_axis;
        EXPECT_NEAR(v[2], c.on_axis, 1e-9) << lines[i];
        EXPECT_EQ(v[3], c.system == 1 ? 0 : 1e-6) << lines[i];
      } else {
        EXPECT_NEAR(v[2], std::sin(r) / r, 1e-6) << lines[i];
        EXPECT_EQ(v[3], r) << lines[i];
      }
    }
    EXPECT_EQ(on_axis, 2);
  }
}

// A file that cannot be made pauses with the form's message and leaves
// nothing behind.
TEST_F(ExportWriters, UnwritableFolderPauses) {
  RecordedServices services;
  services.batch = true;
  global_data().silent = 0;
  square_mesh({1, 1});
  auto e = make_export(14, "missing/zones.acu");
  e->acumesh = 1;
  add_item(*e, "u", "X");
  e->tecp_export(&ev());
  EXPECT_NE(access(e->exportname.c_str(), F_OK), 0);
  EXPECT_NE(std::find(services.lines.begin(), services.lines.end(),
                      "pause Can't Open AcuMesh Output File"),
            services.lines.end());
}

// Files written beside their target and renamed into place take the mode
// the umask gives an ordinary file, like the logs and graphics files, not
// the temporary file's 0600.
TEST_F(ExportWriters, WrittenFilesTakeTheUmasksMode) {
  RecordedServices services;
  services.batch = true;
  square_mesh({1, 2});
  const struct {
    int kind;
    const char* file;
  } writers[] = {{15, "mode.tbl"}, {14, "mode.tec"}, {17, "mode.vtk"}, {16, "mode.xfr"}, {13, "mode.cdf"}};
  const mode_t saved = umask(022);
  for (mode_t mask : {022, 077, 002, 027}) {
    umask(mask);
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(w.file) + " umask " + std::to_string(mask));
      std::remove((folder_ + w.file).c_str());
      auto e = make_export(w.kind, w.file);
      e->pointsx = 5;
      add_item(*e, "u", "X+10*Y");
      e->framecount = 1;
      switch (w.kind) {
        case 13: e->cdf_export(&ev()); break;
        case 14: e->tecp_export(&ev()); break;
        case 15: e->table_export(&ev()); break;
        case 16: e->transfer_export(&ev()); break;
        default: e->vtklin_export(&ev()); break;
      }
      if (e->cdf) e->cdf->close();
      struct stat st {};
      ASSERT_EQ(stat((folder_ + w.file).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
  }
  umask(saved);
}

// A write that fails part-way (a file size limit stands in for a full
// disk) never replaces the good file at the name: each writer reports its
// failure and leaves no temporary file beside it.
TEST_F(ExportWriters, FailedWriteKeepsTheGoodFile) {
  RecordedServices services;
  services.batch = true;
  global_data().silent = 0;
  square_mesh({1, 2});
  const struct {
    int kind;
    const char* file;
    rlim_t size;  // the largest file that can be written
    const char* reason;
    const char* report;
  } cases[] = {
      {15, "limit.tbl", 100, "File too large", "askok 1 EXPORT FAILED."},
      {14, "limit.tec", 100, "File too large", "askok 1 EXPORT FAILED."},
      {17, "limit.vtk", 100, "File too large", "askok 1 EXPORT FAILED."},
      {16, "limit.xfr", 100, "File too large", "askok 1 EXPORT FAILED."},
      // The netCDF header alone, then the header with the coordinates
      // but not the values.
      {13, "limit.cdf", 100, "the header could not be written", "pause CDF Initialization Failure"},
      {13, "limit.cdf", 400, "the header could not be written", "pause CDF Header Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.size));
    put_file(folder_ + c.file, "a good file\n");
    auto e = make_export(c.kind, c.file);
    e->pointsx = 9;
    add_item(*e, "u", "X+10*Y");
    e->framecount = 1;
    services.lines.clear();
    {
      FileSizeLimit limit(c.size);
      switch (c.kind) {
        case 13: e->cdf_export(&ev()); break;
        case 14: e->tecp_export(&ev()); break;
        case 15: e->table_export(&ev()); break;
        case 16: e->transfer_export(&ev()); break;
        default: e->vtklin_export(&ev()); break;
      }
      if (e->cdf) e->cdf->close();
    }
    // The file and the reason first, in the form every mode shows.
    EXPECT_EQ(services.lines,
              (std::vector<std::string>{"askok 2 Export FILE " + folder_ + c.file +
                                            " cannot be written: " + c.reason,
                                        c.report}));
    EXPECT_EQ(get_file(folder_ + c.file), "a good file\n");
    const std::string listing = folder_ + c.file + ".*";
    EXPECT_NE(std::system(("ls " + listing + " >/dev/null 2>&1").c_str()), 0) << "a temporary file is left";
  }
}

// ---- netCDF ----

// A reader of the classic header, enough to check what the export defines.
struct CdfHeader {
  struct Attribute {
    std::string name;
    int type = 0;
    std::vector<double> values;
    std::string text;
  };
  struct Variable {
    std::string name;
    std::vector<int> dims;
    std::vector<Attribute> attributes;
    int type = 0, size = 0, offset = 0;
  };
  int records = 0;
  std::vector<std::pair<std::string, int>> dims;
  std::vector<Attribute> globals;
  std::vector<Variable> vars;
  size_t end = 0;

  explicit CdfHeader(const std::string& b) : bytes(b) {
    EXPECT_EQ(bytes.substr(0, 4), std::string("CDF\x01", 4));
    at = 4;
    records = u32();
    int tag = u32(), n = u32();
    EXPECT_TRUE(tag == 10 || (tag == 0 && n == 0));
    for (int i = 0; i < n; ++i) {
      std::string name = str();
      dims.emplace_back(name, u32());
    }
    globals = attributes();
    tag = u32();
    n = u32();
    for (int i = 0; i < n; ++i) {
      Variable v;
      v.name = str();
      const int nd = u32();
      for (int d = 0; d < nd; ++d) v.dims.push_back(u32());
      v.attributes = attributes();
      v.type = u32();
      v.size = u32();
      v.offset = u32();
      vars.push_back(v);
    }
    end = at;
  }
  const Variable* var(const std::string& name) const {
    for (const Variable& v : vars)
      if (v.name == name) return &v;
    return nullptr;
  }
  static const Attribute* attribute(const Variable& v, const std::string& name) {
    for (const Attribute& a : v.attributes)
      if (a.name == name) return &a;
    return nullptr;
  }
  float f32(size_t offset) const {
    const uint32_t u = be32(offset);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  double f64(size_t offset) const {
    const uint64_t u = (static_cast<uint64_t>(be32(offset)) << 32) | be32(offset + 4);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }

 private:
  uint32_t be32(size_t o) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes.at(o + static_cast<size_t>(i)));
    return v;
  }
  int u32() {
    const uint32_t v = be32(at);
    at += 4;
    return static_cast<int>(v);
  }
  std::string str() {
    const int n = u32();
    std::string s = bytes.substr(at, static_cast<size_t>(n));
    at += (static_cast<size_t>(n) + 3) / 4 * 4;
    return s;
  }
  std::vector<Attribute> attributes() {
    std::vector<Attribute> out;
    const int tag = u32(), n = u32();
    EXPECT_TRUE(tag == 12 || (tag == 0 && n == 0));
    for (int i = 0; i < n; ++i) {
      Attribute a;
      a.name = str();
      a.type = u32();
      const int count = u32();
      if (a.type == 2) {
        a.text = bytes.substr(at, static_cast<size_t>(count));
        at += (static_cast<size_t>(count) + 3) / 4 * 4;
      } else if (a.type == 6) {
        for (int k = 0; k < count; ++k, at += 8) a.values.push_back(f64(at));
      } else {
        for (int k = 0; k < count; ++k, at += 4) a.values.push_back(f32(at));
      }
      out.push_back(a);
    }
    return out;
  }
  const std::string& bytes;
  size_t at = 0;
};

// Names of 1, 4 and 5 characters take 8, 8 and 12 bytes; the header
// size is what is written, and the layout follows it.
TEST_F(ExportWriters, CdfWriterHeaderSizes) {
  const std::string path = folder_ + "sizes.cdf";
  CDF w;
  ASSERT_TRUE(w.create(path.c_str(), 4096));
  EXPECT_EQ(w.header_size(), 32);
  const int32_t d = w.add_dimension("x", 3);
  EXPECT_EQ(w.header_size(), 32 + 8 + 4);
  w.add_variable1("abcd", CDF::kFloat, static_cast<int16_t>(d));
  EXPECT_EQ(w.header_size(), 44 + 8 + 4 + 24);
  w.put_text_attribute(0, "abcde", "hi");
  EXPECT_EQ(w.header_size(), 80 + 12 + 4 + 8);
  ASSERT_TRUE(w.write_header(0));
  const double x[3] = {1, 2, 3};
  w.put_vector(CDF::kFloat, x, 3);
  ASSERT_TRUE(w.close());
  const std::string bytes = get_file(path);
  CdfHeader h(bytes);
  EXPECT_EQ(static_cast<int>(h.end), 104);
  ASSERT_EQ(h.vars.size(), 1u);
  EXPECT_EQ(h.vars[0].offset, 104);
  EXPECT_EQ(h.vars[0].size, 12);
  EXPECT_EQ(bytes.size(), 116u);
  EXPECT_EQ(h.f32(112), 3.0f);
  EXPECT_EQ(h.globals[0].text, "hi");
}

// A steady single-stage 2-D export: no record dimension, record count 0,
// the coordinates and values in x-major order, a point outside holding the
// missing value and left out of valid_range.
TEST_F(ExportWriters, CdfSteadyExport) {
  square_mesh({1, 1});
  PlotBase box(&slot_);
  box.zoombox = DRect3{0, 0, 0, 2, 1, 0};
  auto e = make_export(13, "steady.cdf");
  e->plotbase = &box;
  e->pointsx = 3;
  e->pointsy = 2;
  add_item(*e, "u", "X+10*Y");
  e->framecount = 1;
  e->cdf_export(&ev());
  ASSERT_NE(e->cdf, nullptr);
  e->cdf->close();
  const std::string bytes = get_file(folder_ + "steady.cdf");
  CdfHeader h(bytes);
  EXPECT_EQ(h.records, 0);
  ASSERT_EQ(h.dims.size(), 2u);
  EXPECT_EQ(h.dims[0], (std::pair<std::string, int>{"X", 3}));
  EXPECT_EQ(h.dims[1], (std::pair<std::string, int>{"Y", 2}));
  ASSERT_EQ(h.globals.size(), 1u);
  EXPECT_EQ(h.globals[0].name, "title");
  EXPECT_EQ(h.globals[0].text, "Heat");
  const CdfHeader::Variable* u = h.var("u");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->type, 5);
  EXPECT_EQ(u->dims, (std::vector<int>{0, 1}));
  const CdfHeader::Attribute* range = CdfHeader::attribute(*u, "valid_range");
  const CdfHeader::Attribute* missing = CdfHeader::attribute(*u, "missing_value");
  ASSERT_NE(range, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(range->type, 6);
  EXPECT_EQ(range->values, (std::vector<double>{0, 11}));
  EXPECT_EQ(missing->values[0], static_cast<double>(1e37f));
  const CdfHeader::Variable* x = h.var("X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->offset, static_cast<int>(h.end));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.f32(static_cast<size_t>(x->offset + 4 * i)), i);
  const float want[6] = {0, 10, 1, 11, 1e37f, 1e37f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(h.f32(static_cast<size_t>(u->offset + 4 * i)), want[i]) << i;
  EXPECT_EQ(bytes.size(), static_cast<size_t>(u->offset + 24));
}

// A time-dependent 2-D export written three times: the record dimension
// named after the time, the count 3, per record the time and the values;
// with CDFDOUBLE the variables are doubles.
TEST_F(ExportWriters, CdfTimeRecords) {
  square_mesh({1, 1});
  problem_->time_dependent = 1;
  problem_->cdfdouble = 1;
  auto e = make_export(13, "steps.cdf");
  e->pointsx = 2;
  add_item(*e, "u", "X");
  for (int step = 1; step <= 3; ++step) {
    problem_->time = step;
    e->framecount = step;
    e->cdf_export(&ev());
  }
  DataExport::close_cdf_exports(*problem_);  // not in the list: closes nothing
  e->cdf->close();
  const std::string bytes = get_file(folder_ + "steps.cdf");
  CdfHeader h(bytes);
  EXPECT_EQ(h.records, 3);
  ASSERT_EQ(h.dims.size(), 3u);
  EXPECT_EQ(h.dims[0], (std::pair<std::string, int>{"T", 0}));
  const CdfHeader::Variable* t = h.var("T");
  const CdfHeader::Variable* u = h.var("u");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->type, 6);
  EXPECT_EQ(u->dims, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(u->size, 32);
  const int record = t->size + u->size;
  EXPECT_EQ(u->offset, t->offset + t->size);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(h.f64(static_cast<size_t>(t->offset + r * record)), r + 1);
    // (x, y) = (0,0), (0,1), (1,0), (1,1).
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(h.f64(static_cast<size_t>(u->offset + r * record + 8 * i)), i / 2) << r;
  }
  EXPECT_EQ(bytes.size(), static_cast<size_t>(t->offset + 3 * record));
  EXPECT_EQ(CdfHeader::attribute(*u, "valid_range")->values, (std::vector<double>{0, 1}));
}

}  // namespace

namespace {

// A record whose second item is not a number somewhere is refused whole:
// the run error names the item, and the file keeps its earlier records
// with nothing of the refused one after them.
TEST_F(ExportWriters, CdfRefusedRecordLeavesTheEarlierOnes) {
  square_mesh({1, 1});
  problem_->time_dependent = 1;
  auto e = make_export(13, "refused.cdf");
  e->pointsx = 2;
  add_item(*e, "u", "X");
  add_item(*e, "v", "Y");
  problem_->time = 1;
  e->framecount = 1;
  e->cdf_export(&ev());
  const std::string big = "(1e300*(2+X))";
  Free_Tree(e->expressions[2]);
  e->expressions[2] = classified(big + "*" + big + " - " + big + "*" + big + "*(1+Y)");
  owned_.pop_back();
  modifier_->classify_rhs(e->expressions[2]);
  problem_->time = 2;
  e->framecount = 2;
  std::string message;
  try {
    e->cdf_export(&ev());
    ADD_FAILURE() << "a value that is not a number was written";
  } catch (const RTException& x) {
    message = x.message();
  }
  EXPECT_NE(message.find("Export of v: a value is not a number"), std::string::npos) << message;
  e->cdf->close();
  const std::string bytes = get_file(folder_ + "refused.cdf");
  CdfHeader h(bytes);
  EXPECT_EQ(h.records, 1);
  const CdfHeader::Variable* t = h.var("T");
  const CdfHeader::Variable* v = h.var("v");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(v->offset + v->size)) << "one whole record";
}

// Through DataExport::do_plot with the plot set-up: each production counts
// the call, a TECPLOT request appends to its first file and a VTK request
// of a time-dependent run writes a file per production.
TEST_F(ExportWriters, ProductionsThroughDoPlot) {
  register_plot_setup();
  square_mesh({1, 2});
  problem_->time_dependent = 1;
  PlotBase box(&slot_);
  box.pbinit(3, 0, TextLoc{});
  auto tec = make_export(14, "runs.tec");
  tec->merge = 1;
  tec->plotbase = &box;
  add_item(*tec, "u", "X");
  auto vtk = make_export(17, "runs.vtk");
  vtk->plotbase = &box;
  add_item(*vtk, "u", "X");
  std::vector<std::string> vtk_names;
  for (int step = 1; step <= 2; ++step) {
    problem_->time = step;
    problem_->cycle = step;
    tec->do_plot(true, &ev(), &ev());
    vtk->do_plot(true, &ev(), &ev());
    vtk_names.push_back(vtk->exportname.c_str());
  }
  EXPECT_EQ(tec->framecount, 2);
  EXPECT_EQ(count_of(get_file(tec->exportname.c_str()), "ZONE "), 4u);
  EXPECT_NE(vtk_names[0], vtk_names[1]);
  for (const std::string& name : vtk_names)
    EXPECT_EQ(get_file(name).rfind("# vtk DataFile Version 3.0\n", 0), 0u) << name;
}

}  // namespace

namespace {

// A value the transfer reader would refuse ends the export with a run
// error naming its item, and the file already there is left as it was,
// with no temporary file beside it.
TEST_F(ExportWriters, NonFiniteTransferValueKeepsTheOldFile) {
  square_mesh({1, 1});
  const std::string path = folder_ + "keep.xfr";
  {
    std::ofstream old(path);
    old << "old\n";
  }
  auto e = std::make_unique<DataExport>(16, &slot_);
  e->noheader = 1;
  e->userfile.assign_cstr("keep.xfr");
  add_item(*e, "flux", "1e300*1e300");
  std::string message;
  try {
    e->transfer_export(&ev());
    ADD_FAILURE() << "an infinite value was written";
  } catch (const RTException& x) {
    message = x.message();
  }
  EXPECT_NE(message.find("the value of flux is not finite"), std::string::npos) << message;
  EXPECT_EQ(get_file(path), "old\n");
  const std::string listing = folder_ + "keep.xfr.*";
  EXPECT_NE(std::system(("ls " + listing + " >/dev/null 2>&1").c_str()), 0);
}

}  // namespace

namespace {

// With VTK_VECTORS a vector item is written as VECTORS, three components
// per point, and a scalar item stays SCALARS.
TEST_F(ExportWriters, VtkVectorsWithTheSwitch) {
  square_mesh({1, 1});
  problem_->vtk_vectors = 1;
  auto e = make_export(18, "vec.vtk");
  add_item(*e, "q", "vector(X, 2*Y)");
  add_item(*e, "s", "X");
  e->vtklin_export(&ev());
  const std::string text = get_file(e->exportname.c_str());
  EXPECT_NE(text.find("SCALARS s float\nLOOKUP_TABLE default\n"), std::string::npos) << text;
  const size_t at = text.find("VECTORS q float\n");
  ASSERT_NE(at, std::string::npos) << text;
  const std::vector<std::string> lines = lines_of(text.substr(at));
  const std::vector<double> v = numbers(lines[1]);
  // The points in node order: (0,0), (1,0), (1,1), (0,1).
  EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0})) << lines[1];
}

}  // namespace

namespace {

// A 3-D mesh of two tetrahedra of two materials sharing a face: Tecplot
// tetrahedron zones, VTK tetrahedra over points repeated on the face, and
// a TABLE with three axes.
TEST_F(ExportWriters, ThreeDimensionalExports) {
  Domain& d = *problem_->domain;
  d.dimension = 3;
  for (int r = 1; r <= 2; ++r) d.regions[d.regions.add_region(includereg, 0, 0)]->material = r;
  d.materials = 2;
  d.limits.extend_xyz(0, 0, -1);
  d.limits.extend_xyz(1, 1, 1);
  CompMesh& m = mesh(3, tets);
  for (int32_t c = 1; c <= 2; ++c) m.cellmat[c] = m.cellreg[c] = c;
  d.regions[2]->name.assign_cstr("core");
  d.regions[2]->layer = 1;
  d.layernames.push_cstr("top");

  auto tec = make_export(14, "solid.tec");
  add_item(*tec, "u", "X+Y+Z");
  tec->tecp_export(&ev());
  const std::string t = get_file(tec->exportname.c_str());
  EXPECT_EQ(count_of(t, "ZONE N=4 E=1 ET=TETRAHEDRON "), 2u) << t;
  EXPECT_NE(t.find("F=FEPOINT T=\"MATERIAL 1\"\n"), std::string::npos);
  EXPECT_NE(t.find("F=FEPOINT T=\"core/top\"\n"), std::string::npos);
  EXPECT_NE(t.find("VARIABLES=\"X\",\"Y\",\"Z\",\"u\"\n"), std::string::npos);

  // The AcuMesh form with SURFTAGS: per face the surface number of its
  // domain surface.
  problem_->surftags = 1;
  const int32_t surface = d.faces.add_face(1);
  d.faces[surface]->position = 7;
  for (int32_t side = 1; side <= m.nsides; ++side) m.sbdid[side] = side <= 4 ? surface : 0;
  auto acu = make_export(14, "solid.acu");
  acu->acumesh = 1;
  add_item(*acu, "u", "X");
  acu->tecp_export(&ev());
  const std::string a = get_file(acu->exportname.c_str());
  EXPECT_EQ(count_of(a, " : "), 2u + 1u) << a;  // the title's, then one per cell
  EXPECT_NE(a.find(" :  7"), std::string::npos) << a;
  problem_->surftags = 0;

  auto vtk = make_export(17, "solid.vtk");
  add_item(*vtk, "u", "X+Y+Z");
  vtk->vtk_export(&ev());
  const std::string v = get_file(vtk->exportname.c_str());
  EXPECT_NE(v.find("POINTS 8 float\n"), std::string::npos) << v;
  EXPECT_NE(v.find("CELLS 2 10\n"), std::string::npos);
  EXPECT_NE(v.find("CELL_TYPES 2\n 10 10\n"), std::string::npos);

  auto table = make_export(15, "solid.tbl");
  table->pointsx = 2;
  add_item(*table, "u", "X+Y+Z");
  table->table_export(&ev());
  const std::string b = get_file(table->exportname.c_str());
  EXPECT_NE(b.find("\n X 2\n"), std::string::npos) << b;
  EXPECT_NE(b.find("\n Y 2\n"), std::string::npos);
  EXPECT_NE(b.find("\n Z 2\n"), std::string::npos);
  const size_t data = b.find("\n DATA { u }\n");
  ASSERT_NE(data, std::string::npos);
  // Eight grid points, z outermost: (0,0,-1) and (0,0,1) lie outside.
  EXPECT_EQ(numbers(b.substr(data + 13)).size(), 8u);
}

namespace {

// The 3-D files of the two-tetrahedra mesh read by the users' tools:
// ncdump finds a classic file with X, Y and Z dimensions and no record
// dimension, netCDF4 the values X+Y+Z inside the mesh and the rest
// missing, and meshio and VTK 9 two tetrahedra with X+Y+Z at their
// points. Skipped without the tools.
TEST_F(ExportWriters, ThreeDimensionalFilesReadByTheUsersTools) {
  if (run_tool("command -v ncdump").status != 0 ||
      run_tool(std::string(kSystemPython) + " -c 'import numpy, netCDF4, meshio, vtk'").status != 0)
    GTEST_SKIP() << "ncdump, python3-netcdf4, python3-meshio or python3-vtk9 is not installed";
  Domain& d = *problem_->domain;
  d.dimension = 3;
  for (int r = 1; r <= 2; ++r) d.regions[d.regions.add_region(includereg, 0, 0)]->material = r;
  d.materials = 2;
  d.limits.extend_xyz(0, 0, -1);
  d.limits.extend_xyz(1, 1, 1);
  CompMesh& m = mesh(3, tets);
  for (int32_t c = 1; c <= 2; ++c) m.cellmat[c] = m.cellreg[c] = c;

  auto cdf = make_export(13, "solid.cdf");
  cdf->pointsx = 3;
  cdf->pointsy = 3;
  cdf->pointsz = 5;
  add_item(*cdf, "u", "X+Y+Z");
  cdf->framecount = 1;
  cdf->cdf_export(&ev());
  ASSERT_NE(cdf->cdf, nullptr);
  cdf->cdf->close();
  const std::string path = folder_ + "solid.cdf";
  EXPECT_EQ(run_tool("ncdump -k '" + path + "'").output, "classic\n");
  const std::string head = run_tool("ncdump -h '" + path + "'").output;
  for (const char* line : {"\tX = 3 ;\n", "\tY = 3 ;\n", "\tZ = 5 ;\n", "\tfloat u(X, Y, Z) ;\n",
                           "\t\tu:valid_range = ", "\t\tu:missing_value = "})
    EXPECT_NE(head.find(line), std::string::npos) << line << head;
  EXPECT_EQ(head.find("UNLIMITED"), std::string::npos) << head;
  const std::string read_cdf =
      "import sys, numpy as np, netCDF4\n"
      "ds = netCDF4.Dataset(sys.argv[1])\n"
      "u = ds.variables['u']\n"
      "X, Y, Z = np.meshgrid(ds['X'][:], ds['Y'][:], ds['Z'][:], indexing='ij')\n"
      "v = np.ma.masked_array(u[:])\n"
      "inside = ~np.ma.getmaskarray(v)\n"
      "print('inside=%d err=%.3g' % (inside.sum(), np.abs(v.filled(0) - (X + Y + Z))[inside].max()))\n";
  put_file(folder_ + "read_cdf.py", read_cdf);
  const auto c = run_tool(std::string(kSystemPython) + " '" + folder_ + "read_cdf.py' '" + path + "'");
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_EQ(c.output.find("Warning"), std::string::npos) << c.output;
  int inside = 0;
  double err = 1;
  ASSERT_EQ(std::sscanf(c.output.c_str(), "inside=%d err=%lf", &inside, &err), 2) << c.output;
  EXPECT_GT(inside, 0) << c.output;
  EXPECT_LT(inside, 45) << "points off the two tetrahedra are missing: " << c.output;
  EXPECT_LT(err, 1e-6) << c.output;

  for (int kind : {17, 18}) {
    SCOPED_TRACE(kind);
    auto vtk = make_export(kind, kind == 17 ? "solid.vtk" : "solidlin.vtk");
    add_item(*vtk, "u", "X+Y+Z");
    vtk->vtklin_export(&ev());
    const std::string read_vtk =
        "import sys, numpy as np, meshio, vtk\n"
        "from vtk.util.numpy_support import vtk_to_numpy\n"
        "m = meshio.read(sys.argv[1])\n"
        "p = m.points\n"
        "e1 = np.abs(np.ravel(m.point_data['u']) - p.sum(axis=1)).max()\n"
        "r = vtk.vtkUnstructuredGridReader()\n"
        "r.SetFileName(sys.argv[1])\n"
        "r.Update()\n"
        "g = r.GetOutput()\n"
        "q = vtk_to_numpy(g.GetPoints().GetData())\n"
        "e2 = np.abs(vtk_to_numpy(g.GetPointData().GetArray('u')) - q.sum(axis=1)).max()\n"
        "mat = vtk_to_numpy(g.GetCellData().GetArray('material'))\n"
        "print('tetra=%d points=%d types=%s material=%s err=%.3g' % (len(m.cells_dict['tetra']),"
        " len(q), ','.join(str(g.GetCellType(i)) for i in range(g.GetNumberOfCells())),"
        " ','.join(str(k) for k in mat), max(e1, e2)))\n";
    put_file(folder_ + "read_vtk.py", read_vtk);
    const auto v = run_tool(std::string(kSystemPython) + " '" + folder_ + "read_vtk.py' '" + vtk->exportname.c_str() + "'");
    ASSERT_EQ(v.status, 0) << v.output;
    EXPECT_EQ(v.output.find("tetra=2 points=8 types=10,10 material=1,2 err="), 0u) << v.output;
    const size_t at = v.output.find("err=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::stod(v.output.substr(at + 4)), 1e-6) << v.output;
  }
}

}  // namespace

}  // namespace
