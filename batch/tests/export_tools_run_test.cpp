// The data exports of Kestrix8n runs, each in a fresh HOME and folder, read
// by the programs users already have: the netCDF files by ncdump and
// python3-netCDF4, the VTK and VTKLIN files by meshio and VTK 9, and the
// Tecplot and AcuMesh files by a parser of the FEPOINT layout (no Tecplot
// reader is installable). The solutions lie in the element space, so every
// value read back can be checked against the exact solution at its point.
// A test whose reader is missing is skipped (scripts/install-deps.sh
// installs them). Last, an item that is not a number never costs the good
// file of an earlier run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/tool_test_support.h"
#include "batch/tests/program_run_support.h"

namespace {

namespace fs = std::filesystem;
using program_run::contains;
using program_run::count_of;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

bool have_program(const char* name) {
  return run_tool(std::string("command -v ") + name + " >/dev/null").status == 0;
}

bool have_modules(const char* modules) {
  return run_tool(std::string(kSystemPython) + " -c 'import " + modules + "'").status == 0;
}

// The "key=value" words of the reader's line that starts with `tag`.
std::map<std::string, std::string> fields(const std::string& output, const std::string& tag) {
  std::map<std::string, std::string> out;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(tag + " ", 0) != 0) continue;
    std::istringstream words(line.substr(tag.size() + 1));
    std::string w;
    while (words >> w) {
      const size_t eq = w.find('=');
      if (eq != std::string::npos) out[w.substr(0, eq)] = w.substr(eq + 1);
    }
  }
  return out;
}

double number(const std::map<std::string, std::string>& f, const std::string& key) {
  const auto it = f.find(key);
  return it == f.end() ? NAN : std::stod(it->second);
}

// An L-shaped plate warming at the same rate everywhere: u = x^2 + y^2 +
// 4t solves dt(u) = div(grad(u)) exactly in the quadratic space with any
// step. The square insert is a second material (m = 2) with the same
// equation. The exports run at t = 0.25, 0.5, 0.75 and 1.
const char kWarming[] =
    "TITLE 'warming plate'\n"
    "SELECT\n  ORDER = 2\n"
    "COORDINATES CARTESIAN2\n"
    "VARIABLES\n  u\n"
    "DEFINITIONS\n  m = 1\n"
    "INITIAL VALUES\n  u = x^2 + y^2\n"
    "EQUATIONS\n  u: dt(u) = div(grad(u))\n"
    "BOUNDARIES\n"
    "  REGION 'plate'\n"
    "    START(0,0) VALUE(u) = x^2 + y^2 + 4*t\n"
    "    LINE TO (1,0) TO (1,0.5) TO (0.5,0.5) TO (0.5,1) TO (0,1) TO CLOSE\n"
    "  REGION 'insert'\n"
    "    m = 2\n"
    "    START(0.15,0.15) LINE TO (0.35,0.15) TO (0.35,0.35) TO (0.15,0.35) TO CLOSE\n"
    "TIME 0 TO 1\n"
    "PLOTS\n"
    "  FOR t = 0.25 BY 0.25 TO 1\n"
    "    CDF(u, m) POINTS = (11, 6) FILE 'warm.cdf'\n"
    "    TECPLOT(u, m) FILE 'warm.tec'\n"
    "    ACUMESH(u, m) FILE 'warm.acu'\n"
    "  FOR t = 0.5 BY 0.5 TO 1\n"
    "    VTK(u, m) FILE 'warm.vtk'\n"
    "    VTKLIN(u, m) FILE 'warmlin.vtk'\n"
    "END\n";

// The netCDF reader: the dimensions, the record coordinate, the item's
// valid_range against the values read, the masked (missing) points and
// the largest difference from the exact value, written as a python
// expression of the grid X, Y, Z and the record coordinate R.
const char kReadCdf[] = R"(import sys
import numpy as np
import netCDF4
path, item, exact = sys.argv[1], sys.argv[2], sys.argv[3]
ds = netCDF4.Dataset(path)
dims = ','.join('%s:%d%s' % (n, len(d), '*' if d.isunlimited() else '') for n, d in ds.dimensions.items())
print('cdf model=%s dims=%s' % (ds.data_model, dims))
var = ds.variables[item]
names = list(var.dimensions)
grid = [np.asarray(ds.variables[n][:]) if n in ds.variables else np.zeros(1) for n in names]
record = ds.dimensions[names[0]].isunlimited()
values = np.ma.masked_array(var[:])
if not record:
    values = values[np.newaxis, ...]
    grid = [np.zeros(1)] + grid
while len(grid) < 4:
    grid.append(np.zeros(1))
    values = values[..., np.newaxis]
R, X, Y, Z = np.meshgrid(*grid, indexing='ij')
want = eval(exact)
mask = np.ma.getmaskarray(values)
diff = np.abs(values.filled(0) - want)[~mask]
lo, hi = var.valid_range
print('cdf records=%s masked=%d err=%.3g range=%.9g,%.9g seen=%.9g,%.9g missing=%g' % (
    ','.join('%g' % r for r in grid[0]) if record else '-', mask.sum(),
    diff.max() if diff.size else -1, lo, hi, values.min(), values.max(), var.missing_value))
for r in range(values.shape[0]):
    print('cdf-mask record=%d points=%s' % (r + 1, ';'.join(
        '%g,%g' % (X[r].flat[k], Y[r].flat[k]) for k in np.flatnonzero(mask[r]))))
)";

// The VTK reader, twice: meshio, then VTK's own legacy reader. Per file the
// point and cell counts, the cell types, the time the values belong to
// (u - x^2 - y^2 = 4t), the largest difference from the exact values, the
// points whose m is not their cell's material, the points repeated, and
// the material-2 cells whose centroid is outside the insert.
const char kReadVtk[] = R"(import sys
import numpy as np
def report(tag, path, pts, tri, types, u, m, mat):
    u, m, mat = np.ravel(u), np.ravel(m), np.ravel(mat)
    r2 = pts[:, 0]**2 + pts[:, 1]**2
    t = float(np.median(u - r2)) / 4
    err = float(np.max(np.abs(u - r2 - 4 * t)))
    wrong = int(np.sum(m[tri] != mat[:, None]))
    repeated = len(pts) - len(np.unique(np.round(pts, 5), axis=0))
    c = pts[tri].mean(axis=1)
    inside = (c[:, 0] > 0.15) & (c[:, 0] < 0.35) & (c[:, 1] > 0.15) & (c[:, 1] < 0.35)
    print('%s file=%s points=%d cells=%d types=%s t=%.6g err=%.3g wrong=%d repeated=%d misplaced=%d' % (
        tag, path.split('/')[-1], len(pts), len(tri), ','.join(str(x) for x in sorted(set(types))),
        t, err, wrong, repeated, int(np.sum(inside != (mat == 2)))))
for path in sys.argv[1:]:
    import meshio
    mesh = meshio.read(path)
    tri = mesh.cells_dict['triangle']
    report('meshio', path, mesh.points, tri, [5] * len(tri), mesh.point_data['u'],
           mesh.point_data['m'], mesh.cell_data_dict['material']['triangle'])
    import vtk
    from vtk.util.numpy_support import vtk_to_numpy
    reader = vtk.vtkUnstructuredGridReader()
    reader.SetFileName(path)
    reader.ReadAllScalarsOn()
    reader.Update()
    g = reader.GetOutput()
    cells = vtk_to_numpy(g.GetCells().GetConnectivityArray()).reshape(-1, 3)
    types = [g.GetCellType(i) for i in range(g.GetNumberOfCells())]
    report('vtk', path, vtk_to_numpy(g.GetPoints().GetData()), cells, types,
           vtk_to_numpy(g.GetPointData().GetArray('u')), vtk_to_numpy(g.GetPointData().GetArray('m')),
           vtk_to_numpy(g.GetCellData().GetArray('material')))
)";

class ExportToolsRun : public program_run::ProgramRunTest {
 protected:
  ExportToolsRun() : ProgramRunTest("kestrix8n_tools") {}

  // Runs name.pde to its end; the output folder.
  fs::path solve(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
    return work_ / (name + "_output");
  }

  ToolRun python(const char* script, const std::vector<std::string>& args) {
    const fs::path file = root_ / "reader.py";
    write_file(file, script);
    std::string command = std::string(kSystemPython) + " " + quoted(file);
    for (const std::string& a : args) command += " '" + a + "'";
    return run_tool(command);
  }
};

}  // namespace

// The time run's netCDF file: classic, with the time as its record
// dimension (four records), x and y, and valid_range and missing_value on
// each item; netCDF4 reads the exact values on the plate, masks the points
// off the L as missing, and finds them inside valid_range.
TEST_F(ExportToolsRun, TimeRunCdfReadByNetcdfTools) {
  if (!have_program("ncdump")) GTEST_SKIP() << "ncdump is not installed (netcdf-bin)";
  const fs::path out = solve("warm", kWarming);
  const fs::path cdf = out / "warm.cdf";
  ASSERT_TRUE(fs::exists(cdf));

  const ToolRun kind = run_tool("ncdump -k " + quoted(cdf));
  EXPECT_EQ(kind.status, 0) << kind.output;
  EXPECT_EQ(kind.output, "classic\n");
  const ToolRun head = run_tool("ncdump -h " + quoted(cdf));
  EXPECT_EQ(head.status, 0) << head.output;
  for (const char* line : {"\tT = UNLIMITED ; // (4 currently)\n", "\tX = 11 ;\n", "\tY = 6 ;\n",
                           "\tfloat u(T, X, Y) ;\n", "\tfloat m(T, X, Y) ;\n", "\t\tu:valid_range = ",
                           "\t\tu:missing_value = ", "\t\tm:valid_range = ", ":title = \"warming plate\""})
    EXPECT_TRUE(contains(head.output, line)) << line << "\n" << head.output;
  const ToolRun data = run_tool("ncdump -v T " + quoted(cdf));
  EXPECT_TRUE(contains(data.output, " T = 0.25, 0.5, 0.75, 1 ;")) << data.output;

  if (!have_modules("numpy, netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
  const ToolRun u = python(kReadCdf, {cdf.string(), "u", "X**2 + Y**2 + 4*R"});
  ASSERT_EQ(u.status, 0) << u.output;
  const auto f = fields(u.output, "cdf");
  EXPECT_EQ(f.at("model"), "NETCDF3_CLASSIC");
  EXPECT_EQ(f.at("dims"), "T:4*,X:11,Y:6");
  EXPECT_EQ(f.at("records"), "0.25,0.5,0.75,1");
  // Off the L: x and y both past 0.5, 5 by 3 points per record.
  EXPECT_EQ(f.at("masked"), "60") << u.output;
  for (int r = 1; r <= 4; ++r)
    EXPECT_TRUE(contains(u.output, "cdf-mask record=" + std::to_string(r) +
                                       " points=0.6,0.6;0.6,0.8;0.6,1;0.7,0.6;"))
        << u.output;
  EXPECT_LT(number(f, "err"), 2e-5) << u.output;
  EXPECT_GE(number(f, "err"), 0) << u.output;
  EXPECT_NEAR(number(f, "missing"), 1e37, 1e31) << u.output;
  // The range is that of the values written: at t = 0.25 the corner
  // (0, 0) holds 1, at t = 1 the corner (0.5, 1) holds 5.25.
  EXPECT_NEAR(number(f, "range"), 1.0, 1e-5) << u.output;
  EXPECT_EQ(f.at("range"), f.at("seen")) << u.output;
  EXPECT_FALSE(contains(u.output, "valid_range not used")) << u.output;
  EXPECT_NEAR(std::stod(f.at("range").substr(f.at("range").find(',') + 1)), 5.25, 1e-5);

  const ToolRun m = python(kReadCdf, {cdf.string(), "m",
                                   "1 + ((X > 0.15) & (X < 0.35) & (Y > 0.15) & (Y < 0.35))"});
  ASSERT_EQ(m.status, 0) << m.output;
  const auto fm = fields(m.output, "cdf");
  EXPECT_EQ(number(fm, "err"), 0) << m.output;
  EXPECT_EQ(fm.at("range"), "1,2") << m.output;
}

// The record dimension follows the problem: Stage in a staged run, Mode
// in an eigenvalue run; the staged values read back are the exact ones,
// and valid_range is one readers take in the variable's type. (The 3-D
// grid is read back in the writers' own tests: the batch program has no
// 3-D mesher yet.)
TEST_F(ExportToolsRun, RecordDimensionOfEachProblemKind) {
  if (!have_program("ncdump")) GTEST_SKIP() << "ncdump is not installed (netcdf-bin)";
  if (!have_modules("numpy, netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
  const std::string square =
      "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = %s\n"
      "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  auto boundary = [&](const std::string& value) {
    std::string b = square;
    b.replace(b.find("%s"), 2, value);
    return b;
  };
  const struct {
    const char* name;
    std::string script;
    const char* header;  // a line of ncdump -h
    const char* dims;
    const char* records;
    const char* exact;   // empty: not checked
  } cases[] = {
      {"staged",
       "TITLE 'staged'\nSELECT\n  STAGES = 2\n  ORDER = 2\nVARIABLES\n  u\n"
       "DEFINITIONS\n  s = STAGE\nEQUATIONS\n  u: div(grad(u)) = 4*s\n" +
           boundary("s*(x^2 + y^2)") + "PLOTS\n  CDF(u) POINTS = (5, 3) FILE 'staged.cdf'\nEND\n",
       "\tStage = UNLIMITED ; // (2 currently)\n", "Stage:2*,X:5,Y:3", "1,2", "R*(X**2 + Y**2)"},
      {"modes",
       "TITLE 'modes'\nSELECT\n  MODES = 2\nVARIABLES\n  u\n"
       "EQUATIONS\n  u: div(grad(u)) + LAMBDA*u = 0\n" +
           boundary("0") + "PLOTS\n  CDF(u) POINTS = (5, 5) FILE 'modes.cdf'\nEND\n",
       "\tMode = UNLIMITED ; // (2 currently)\n", "Mode:2*,X:5,Y:5", "1,2", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cdf = solve(c.name, c.script) / (std::string(c.name) + ".cdf");
    const ToolRun kind = run_tool("ncdump -k " + quoted(cdf));
    EXPECT_EQ(kind.output, "classic\n");
    const ToolRun head = run_tool("ncdump -h " + quoted(cdf));
    EXPECT_TRUE(contains(head.output, c.header)) << head.output;
    EXPECT_TRUE(contains(head.output, "\t\tu:valid_range = ")) << head.output;
    EXPECT_TRUE(contains(head.output, "\t\tu:missing_value = ")) << head.output;
    const ToolRun u = python(kReadCdf, {cdf.string(), "u", *c.exact ? c.exact : "0*X"});
    ASSERT_EQ(u.status, 0) << u.output;
    const auto f = fields(u.output, "cdf");
    EXPECT_EQ(f.at("model"), "NETCDF3_CLASSIC");
    EXPECT_EQ(f.at("dims"), c.dims);
    EXPECT_EQ(f.at("records"), c.records);
    EXPECT_EQ(f.at("masked"), "0");
    EXPECT_EQ(f.at("range"), f.at("seen")) << u.output;
    EXPECT_FALSE(contains(u.output, "valid_range not used")) << u.output;
    if (*c.exact) {
      EXPECT_LT(number(f, "err"), 2e-5) << u.output;
    } else {
      EXPECT_GT(number(f, "err"), 0) << "the modes are not zero: " << u.output;
    }
  }
}

// The VTK and VTKLIN files of the time run, one per production: meshio and
// VTK 9 read triangles whose point data are the exact values of their
// time, the points repeated along the insert's edges so that every point
// carries its own material's m, and the material as cell data.
TEST_F(ExportToolsRun, VtkFilesReadByMeshioAndVtk) {
  if (!have_modules("numpy, meshio, vtk")) GTEST_SKIP() << "python3-meshio or python3-vtk9 is not installed";
  const fs::path out = solve("warm", kWarming);
  std::vector<std::string> files;
  for (const char* name : {"warm_1.vtk", "warm_2.vtk", "warmlin_1.vtk", "warmlin_2.vtk"}) {
    EXPECT_TRUE(fs::exists(out / name)) << name;
    files.push_back((out / name).string());
  }
  EXPECT_FALSE(fs::exists(out / "warm_3.vtk"));
  const ToolRun read = python(kReadVtk, files);
  ASSERT_EQ(read.status, 0) << read.output;
  EXPECT_FALSE(contains(read.output, "ERROR")) << read.output;
  std::istringstream lines(read.output);
  std::string line;
  int reports = 0;
  std::map<std::string, std::string> first;
  while (std::getline(lines, line)) {
    const std::string tag = line.substr(0, line.find(' '));
    if (tag != "meshio" && tag != "vtk") continue;
    SCOPED_TRACE(line);
    ++reports;
    std::map<std::string, std::string> f;
    std::istringstream words(line);
    std::string w;
    while (words >> w)
      if (w.find('=') != std::string::npos) f[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
    const std::string& file = f["file"];
    // The first production is at t = 0.5, the second at t = 1.
    EXPECT_NEAR(std::stod(f["t"]), file.find("_1.") != std::string::npos ? 0.5 : 1.0, 1e-5);
    EXPECT_LT(std::stod(f["err"]), 2e-5);
    EXPECT_EQ(f["types"], "5");
    EXPECT_EQ(f["wrong"], "0");
    EXPECT_EQ(f["misplaced"], "0");
    EXPECT_GT(std::stoi(f["repeated"]), 4) << "the insert's edge points, once per material";
    EXPECT_GT(std::stoi(f["cells"]), 10);
    // Both readers see the same grid.
    if (first.count(file)) {
      EXPECT_EQ(first[file], f["points"] + " " + f["cells"]);
    } else {
      first[file] = f["points"] + " " + f["cells"];
    }
  }
  EXPECT_EQ(reports, 8) << read.output;
}

namespace {

struct TecZone {
  std::string header, title;
  double solution_time = NAN;
  int strand = 0;
  std::vector<std::vector<double>> nodes;
  std::vector<std::vector<int>> cells;
};

// A parser of the FEPOINT layout the exports write: the header lines and
// then zones, each of N node lines and E connectivity lines.
struct TecFile {
  std::vector<std::string> head;
  std::vector<TecZone> zones;
  std::string fault;

  explicit TecFile(const std::string& text, int values_per_node) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("ZONE ", 0) != 0) {
        if (!zones.empty()) {
          fault = "a line outside a zone: " + line;
          return;
        }
        head.push_back(line);
        continue;
      }
      TecZone z;
      z.header = line;
      int n = 0, e = 0;
      if (std::sscanf(line.c_str(), "ZONE N=%d E=%d", &n, &e) != 2) {
        fault = "a zone without counts: " + line;
        return;
      }
      const size_t t = line.find("T=\"");
      if (t != std::string::npos) z.title = line.substr(t + 3, line.rfind('"') - t - 3);
      if (!std::getline(in, line)) break;
      if (std::sscanf(line.c_str(), "SOLUTIONTIME=%lf STRANDID=%d", &z.solution_time, &z.strand) != 2) {
        fault = "no SOLUTIONTIME line: " + line;
        return;
      }
      for (int i = 0; i < n && std::getline(in, line); ++i) {
        std::istringstream words(line);
        std::vector<double> v;
        double x;
        while (words >> x) v.push_back(x);
        if (static_cast<int>(v.size()) != values_per_node) {
          fault = "a node line of " + std::to_string(v.size()) + " values: " + line;
          return;
        }
        z.nodes.push_back(v);
      }
      for (int i = 0; i < e && std::getline(in, line); ++i) {
        std::istringstream words(line);
        std::vector<int> c;
        int k;
        while (words >> k) c.push_back(k);
        z.cells.push_back(c);
      }
      if (static_cast<int>(z.nodes.size()) != n || static_cast<int>(z.cells.size()) != e) {
        fault = "a zone cut short: " + z.header;
        return;
      }
      zones.push_back(std::move(z));
    }
  }
};

}  // namespace

// The Tecplot and AcuMesh files of the time run: one header for the four
// productions, then per production one zone per material, named after its
// region, with the production's SOLUTIONTIME and the material as STRANDID;
// the nodes hold the exact values, every node is used by the zone's
// triangles, and the insert's edge nodes stand in both zones.
TEST_F(ExportToolsRun, TecplotZonesPerMaterialAndProduction) {
  const fs::path out = solve("warm", kWarming);
  for (const char* name : {"warm.tec", "warm.acu"}) {
    SCOPED_TRACE(name);
    const std::string text = read_file(out / name);
    ASSERT_FALSE(text.empty());
    const TecFile tec(text, 4);
    ASSERT_EQ(tec.fault, "") << text.substr(0, 2000);
    EXPECT_EQ(tec.head, (std::vector<std::string>{"TITLE=\"warming plate : u, m\"",
                                                  "VARIABLES=\"X\",\"Y\",\"u\",\"m\""}));
    EXPECT_EQ(count_of(text, "TITLE="), 1);
    ASSERT_EQ(tec.zones.size(), 8u);
    for (size_t i = 0; i < tec.zones.size(); ++i) {
      const TecZone& z = tec.zones[i];
      SCOPED_TRACE(z.header);
      const double t = 0.25 * static_cast<double>(i / 2 + 1);
      const int k = static_cast<int>(i % 2) + 1;
      EXPECT_DOUBLE_EQ(z.solution_time, t);
      EXPECT_EQ(z.strand, k);
      char title[64];
      std::snprintf(title, sizeof title, "%s TIME=%g", k == 1 ? "plate" : "insert", t);
      EXPECT_EQ(z.title, title);
      EXPECT_TRUE(contains(z.header, " ET=TRIANGLE F=FEPOINT ")) << z.header;
      double worst = 0;
      for (const auto& v : z.nodes) {
        worst = std::max(worst, std::fabs(v[2] - (v[0] * v[0] + v[1] * v[1] + 4 * t)));
        EXPECT_EQ(v[3], k);
      }
      EXPECT_LT(worst, 2e-5);
      std::set<int> used;
      for (const auto& c : z.cells) {
        ASSERT_EQ(c.size(), 3u);
        for (int n : c) {
          EXPECT_GE(n, 1);
          EXPECT_LE(n, static_cast<int>(z.nodes.size()));
          used.insert(n);
        }
      }
      EXPECT_EQ(used.size(), z.nodes.size());
    }
    // The insert's edge: its nodes are in both zones of a production.
    std::set<std::pair<double, double>> plate;
    for (const auto& v : tec.zones[0].nodes) plate.insert({v[0], v[1]});
    int shared = 0;
    for (const auto& v : tec.zones[1].nodes) shared += plate.count({v[0], v[1]}) ? 1 : 0;
    EXPECT_GE(shared, 8);
  }
}

// An item that is not a number at some point ends the run with a run
// error naming it, before the export's file is made: the good file of an
// earlier run at the same name is left as it was, and no temporary file
// is left beside it. (Infinities are clamped by the grid and mesh exports;
// the transfer writer refuses them too, since its reader would.)
TEST_F(ExportToolsRun, RefusedValueLeavesTheGoodFileAlone) {
  const struct {
    const char* request;
    const char* file;
    const char* message;
  } cases[] = {
      {"CDF(u, bad)", "bad.cdf", "Export of bad: a value is not a number"},
      {"TECPLOT(u, bad)", "bad.tec", "Export of bad: a value is not a number"},
      {"ACUMESH(u, bad)", "bad.acu", "Export of bad: a value is not a number"},
      {"VTK(u, bad)", "bad.vtk", "Export of bad: a value is not a number"},
      {"VTKLIN(u, bad)", "bad.vtk", "Export of bad: a value is not a number"},
      {"TABLE(u, bad)", "bad.tbl", "Export of bad: a value is not a number"},
      {"TRANSFER(u, bad)", "bad.xfr", "Transfer export: the value of bad is not finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const fs::path out = work_ / "bad_output";
    std::error_code ignored;
    fs::remove_all(out, ignored);
    fs::create_directories(out);
    write_file(out / c.file, "a good file\n");
    write_file(work_ / "bad.pde",
               std::string("TITLE 'bad values'\nVARIABLES\n  u\n"
                           "DEFINITIONS\n  big = 1e300*(2 + x)\n  bad = big*big - big*big*(1 + y)\n"
                           "EQUATIONS\n  u: div(grad(u)) = 4\n"
                           "BOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = x^2 + y^2\n"
                           "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                           "PLOTS\n  ") +
                   c.request + " FILE '" + c.file + "'\nEND\n");
    Result r = run({"-S", "bad.pde"});
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    EXPECT_TRUE(contains(r.output, "Run Halted.")) << r.output;
    EXPECT_FALSE(contains(r.output, "internal processing error")) << r.output;
    EXPECT_EQ(read_file(out / c.file), "a good file\n");
    int beside = 0;
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().filename().string().rfind(c.file, 0) == 0) ++beside;
    EXPECT_EQ(beside, 1) << "a temporary file is left beside " << c.file;
  }
}

// With VTK_VECTORS a vector item is written as VECTORS besides its
// components: meshio and VTK 9 read it as a three-component array, the
// gradient of u = x^2 + y^2 at every point.
TEST_F(ExportToolsRun, VtkVectorsReadAsVectors) {
  if (!have_modules("numpy, meshio, vtk")) GTEST_SKIP() << "python3-meshio or python3-vtk9 is not installed";
  const fs::path out = solve(
      "bowl",
      "TITLE 'bowl'\nSELECT\n  ORDER = 2\n  VTK_VECTORS = ON\nVARIABLES\n  u\n"
      "DEFINITIONS\n  g = grad(u)\nEQUATIONS\n  u: div(grad(u)) = 4\n"
      "BOUNDARIES\n  REGION 1\n    START(-1,-1) VALUE(u) = x^2 + y^2\n"
      "    LINE TO (1,-1) TO (1,1) TO (-1,1) TO CLOSE\n"
      "PLOTS\n  VTK(u, g) FILE 'bowl.vtk'\nEND\n");
  const char read[] = R"(import sys
import numpy as np
import meshio, vtk
from vtk.util.numpy_support import vtk_to_numpy
want = lambda p: np.stack([2 * p[:, 0], 2 * p[:, 1], 0 * p[:, 0]], axis=1)
m = meshio.read(sys.argv[1])
g = np.asarray(m.point_data['g'])
print('meshio shape=%s err=%.3g' % ('x'.join(str(n) for n in g.shape), np.abs(g - want(m.points)).max()))
r = vtk.vtkUnstructuredGridReader()
r.SetFileName(sys.argv[1])
r.ReadAllVectorsOn()
r.ReadAllScalarsOn()
r.Update()
d = r.GetOutput()
v = vtk_to_numpy(d.GetPointData().GetArray('g'))
p = vtk_to_numpy(d.GetPoints().GetData())
print('vtk shape=%s err=%.3g' % ('x'.join(str(n) for n in v.shape), np.abs(v - want(p)).max()))
)";
  const ToolRun t = python(read, {(out / "bowl.vtk").string()});
  ASSERT_EQ(t.status, 0) << t.output;
  for (const char* tag : {"meshio", "vtk"}) {
    SCOPED_TRACE(tag);
    const auto f = fields(t.output, tag);
    ASSERT_EQ(f.count("shape"), 1u) << t.output;
    EXPECT_EQ(f.at("shape").substr(f.at("shape").find('x')), "x3") << t.output;
    EXPECT_LT(number(f, "err"), 1e-4) << t.output;
  }
}
