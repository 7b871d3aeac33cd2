// The shipped sample data_exports.pde through Kestrix8n in a fresh HOME
// and folder: every plot of its PLOTS list, the OpenGL views included, is
// drawn and written to the graphics file, one record per plot, and the
// OpenGL records read back as sound vertex, triangle and line arrays over
// the final mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <array>
#include <cstring>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"
#include "drawing/draw_list.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

// A reader over the bytes of a graphics file (little-endian words).
class Reader {
 public:
  Reader(const std::string& bytes, size_t at) : b_(bytes), at_(at) {}
  bool has(size_t n) const { return at_ + n <= b_.size(); }
  uint16_t u16() {
    if (!has(2)) throw std::runtime_error("past the end");
    uint16_t v;
    std::memcpy(&v, b_.data() + at_, 2);
    at_ += 2;
    return v;
  }
  uint32_t u32() {
    if (!has(4)) throw std::runtime_error("past the end");
    uint32_t v;
    std::memcpy(&v, b_.data() + at_, 4);
    at_ += 4;
    return v;
  }
  std::string text(size_t n) {
    if (!has(n)) throw std::runtime_error("past the end");
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  const std::string& b_;
  size_t at_;
};

struct Op {
  uint32_t op;
  std::vector<uint32_t> words;
};

struct Record {
  int number = 0, kind = 0;
  std::string title;
  std::vector<Op> data;  // the DataList
};

// One display list: the start word, its id, the operations, 0.
std::vector<Op> read_list(Reader& in, int id) {
  if (in.u32() != 0x0001002Au) throw std::runtime_error("no list start");
  if (static_cast<int>(in.u32()) != id) throw std::runtime_error("wrong list id");
  std::vector<Op> ops;
  for (;;) {
    const uint32_t d = in.u32();
    if (d == 0) break;
    Op o{d & 0xFFFF, {}};
    uint32_t n = d >> 16;
    if (n == 0xFFFF) n = in.u32();
    for (uint32_t k = 0; k < n; ++k) o.words.push_back(in.u32());
    ops.push_back(std::move(o));
  }
  return ops;
}

// The n records of a group starting at `at`.
std::vector<Record> read_records(const std::string& bytes, size_t at, int n) {
  Reader in(bytes, at);
  std::vector<Record> out;
  for (int i = 0; i < n; ++i) {
    Record r;
    r.number = in.u16();
    in.u16();  // index
    in.u16();  // mode
    in.u16();  // frame count
    r.title = in.text(in.u16());
    if (in.u16() != 1) throw std::runtime_error("no kind word");
    r.kind = in.u16();
    r.data = read_list(in, 4 * r.number);
    for (int k = 1; k <= 3; ++k) read_list(in, 4 * r.number + k);
    out.push_back(std::move(r));
  }
  if (in.u16() != 0) throw std::runtime_error("no group end");
  return out;
}

struct GLArrays {
  std::vector<std::array<float, 4>> vertices;
  std::vector<std::array<uint32_t, 3>> triangles;
  std::vector<std::array<uint32_t, 2>> lines;
  int boxes = 0;
};

GLArrays gl_arrays(const Record& r) {
  GLArrays a;
  for (const Op& o : r.data) {
    if (o.op == DLglBoundBox) ++a.boxes;
    if (o.op == DLglColorIndexedVerts)
      for (size_t k = 0; k + 3 < o.words.size(); k += 4) {
        std::array<float, 4> v;
        std::memcpy(v.data(), &o.words[k], sizeof v);
        a.vertices.push_back(v);
      }
    if (o.op == DLglVertIndexedCells)
      for (size_t k = 0; k + 2 < o.words.size(); k += 3)
        a.triangles.push_back({o.words[k], o.words[k + 1], o.words[k + 2]});
    if (o.op == DLglVertIndexedLines)
      for (size_t k = 0; k + 1 < o.words.size(); k += 2)
        a.lines.push_back({o.words[k], o.words[k + 1]});
  }
  return a;
}

bool indices_valid(const GLArrays& a) {
  const uint32_t n = static_cast<uint32_t>(a.vertices.size());
  for (const auto& t : a.triangles)
    for (uint32_t k : t)
      if (k < 1 || k > n) return false;
  for (const auto& l : a.lines)
    for (uint32_t k : l)
      if (k < 1 || k > n) return false;
  return true;
}

class DataExportsRun : public program_run::ProgramRunTest {
 protected:
  DataExportsRun() : ProgramRunTest("kestrix8n_exports") {}
};

}  // namespace

TEST_F(DataExportsRun, EveryPlotIsWrittenWithSoundOpenGLArrays) {
  write_file(work_ / "data_exports.pde", read_file(KX_BATCH_SAMPLES "/data_exports.pde"));
  Result r = run({"-S", "data_exports.pde"});
  EXPECT_FALSE(contains(r.output, "plotting is not available")) << r.output;
  if (r.status == 0) {
    EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  }

  const auto out = work_ / "data_exports_output";
  const std::string log = read_file(out / "data_exports_log.txt");
  std::smatch m;
  int cells = 0;
  for (auto it = log.cbegin(); std::regex_search(it, log.cend(), m, std::regex("Cells=([0-9]+)"));
       it = m.suffix().first)
    cells = std::stoi(m[1].str());
  ASSERT_GT(cells, 0) << log;

  // The final group: its header's record count just before the first record.
  const std::string pg8 = read_file(out / "data_exports.pg8");
  const std::string head =
      std::string("\x01\x00\x01\x00\x00\x00\x01\x00\x04\x00temp\x01\x00\x06\x00", 18);
  const size_t first = pg8.find(head);
  ASSERT_NE(first, std::string::npos);
  ASSERT_GE(first, 4u);
  const int count =
      static_cast<unsigned char>(pg8[first - 4]) | static_cast<unsigned char>(pg8[first - 3]) << 8;
  std::vector<Record> records;
  try {
    records = read_records(pg8, first, count);
  } catch (const std::exception& e) {
    FAIL() << "the group does not read back: " << e.what();
  }
  // CONTOUR, GLCONTOUR, GLSURFACE, GLGRID, CONTOUR ON REGIONS, ELEVATION
  // and the CONTOUR export; the data exports write files of their own.
  std::vector<int> kinds;
  for (const Record& rec : records) kinds.push_back(rec.kind);
  EXPECT_EQ(kinds, (std::vector<int>{6, 21, 22, 20, 6, 1, 6}));

  std::map<int, GLArrays> gl;
  for (const Record& rec : records)
    if (rec.kind >= 20) gl[rec.kind] = gl_arrays(rec);
  ASSERT_EQ(gl.size(), 3u);
  for (auto& [kind, a] : gl) {
    EXPECT_EQ(a.boxes, 1) << kind;
    EXPECT_FALSE(a.vertices.empty()) << kind;
    EXPECT_TRUE(indices_valid(a)) << kind;
    for (const auto& v : a.vertices)
      for (float x : v) ASSERT_TRUE(std::isfinite(x)) << kind;
  }
  // The contour and mesh views show every cell of the 2-D mesh as four
  // triangles; the contour view lies flat, the mesh view stands at GLGRID's
  // third coordinate, the temperature (never below the boundary's 20).
  EXPECT_EQ(gl[21].triangles.size(), 4u * cells);
  EXPECT_EQ(gl[20].triangles.size(), 4u * cells);
  EXPECT_FALSE(gl[21].lines.empty());
  float zmin = 1e30f, zmax = -1e30f;
  for (const auto& v : gl[21].vertices) EXPECT_EQ(v[2], 0.0f);
  for (const auto& v : gl[20].vertices) {
    zmin = std::min(zmin, v[2]);
    zmax = std::max(zmax, v[2]);
  }
  EXPECT_NEAR(zmin, 20.0f, 0.05f);
  EXPECT_GT(zmax, 21.0f);

  // The CONTOUR export of the first plot is there too.
  EXPECT_TRUE(contains(read_file(out / "temp_grid.txt"), "temp"));
  // TRANSFER6 and TRANSFER7 write their versions' headers.
  EXPECT_TRUE(contains(read_file(out / "plate.xfr"), " Kestrix v600 Transfer File\n"));
  EXPECT_TRUE(contains(read_file(out / "plate7.xfr"), " Kestrix v700 Transfer File\n"));
  // The VTK and VTKLIN exports go to files of their own: neither replaces
  // the other.
  const std::string fields = read_file(out / "plate.vtk"), linear = read_file(out / "plate_linear.vtk");
  EXPECT_TRUE(contains(fields, "\nSCALARS temp float\n"));
  EXPECT_TRUE(contains(fields, "\nSCALARS k float\n"));
  EXPECT_TRUE(contains(linear, "\nSCALARS temp float\n"));
  EXPECT_FALSE(contains(linear, "\nSCALARS k float\n"));
}

// Exports aimed at a folder that does not exist: in every mode, silent
// included, each names its file and the reason on the console and in the
// run log, no file appears, and the exit status is not 0.
TEST_F(DataExportsRun, UnwritableExportsFailTheRunInEveryMode) {
  namespace fs = std::filesystem;
  write_file(work_ / "lost.pde",
             "TITLE 'lost'\nCOORDINATES CARTESIAN2\nVARIABLES\n  u\nEQUATIONS\n"
             "  u: div(grad(u)) + 4 = 0\nBOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0\n"
             "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n"
             "  CDF(u) FILE 'nowhere/a.cdf'\n  TECPLOT(u) FILE 'nowhere/b.plt'\n"
             "  VTK(u) FILE 'nowhere/c.vtk'\n  TABLE(u) FILE 'nowhere/d.tbl'\n"
             "  TRANSFER(u) FILE 'nowhere/e.xfr'\n  CONTOUR(u) EXPORT FILE 'nowhere/f.txt'\nEND\n");
  const char* files[] = {"a.cdf", "b.plt", "c.vtk", "d.tbl", "e.xfr", "f.txt"};
  const struct {
    const char* name;
    std::vector<std::string> args;
  } modes[] = {{"silent", {"-S", "lost.pde"}}, {"quiet", {"-Q", "lost.pde"}}, {"plain", {"lost.pde"}}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    fs::remove_all(work_ / "lost_output");
    // Every question is answered so that the run goes on.
    std::string answers;
    for (int i = 0; i < 40; ++i) answers += "y\n";
    Result r = run(m.args, answers);
    EXPECT_NE(r.status, 0) << r.output;
    const std::string log = read_file(work_ / "lost_output" / "lost_log.txt");
    for (const char* f : files) {
      SCOPED_TRACE(f);
      const std::string line = std::string("nowhere/") + f + " cannot be written: No such file or directory";
      EXPECT_TRUE(contains(r.output, line)) << r.output;
      EXPECT_TRUE(contains(log, line)) << log;
    }
    EXPECT_FALSE(fs::exists(work_ / "nowhere"));
    EXPECT_FALSE(fs::exists(work_ / "lost_output" / "nowhere"));
  }
}
