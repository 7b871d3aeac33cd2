// DXF drawings written by hand, converted into starter scripts, and every
// written script read by the real parser with its domain built.
#include "datafiles/dxf_converter.h"

#include "geometry/domain_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "script/tests/script_domain_actions.h"

namespace {

// Records the warnings the converter shows.
class WarningRecorder : public PauseRecorder {
 public:
  void askok(JobRecord*, const char* title, const char* text, int kind) override {
    warnings.push_back(std::to_string(kind) + " [" + (title ? title : "") + "] " + text);
  }
  std::vector<std::string> warnings;
};

// A drawing as groups: code line, value line.
class Dxf {
 public:
  Dxf& g(int code, const std::string& value) {
    text_ += "  " + std::to_string(code) + "\n" + value + "\n";
    return *this;
  }
  Dxf& g(int code, double value) {
    std::ostringstream s;
    s.precision(17);
    s << value;
    return g(code, s.str());
  }
  Dxf& point(int code, double x, double y) { return g(code, x).g(code + 10, y); }
  Dxf& point3(int code, double x, double y) { return point(code, x, y).g(code + 20, 0.0); }
  Dxf& layers(std::initializer_list<const char*> names) {
    g(0, "SECTION").g(2, "TABLES").g(0, "TABLE").g(2, "LAYER").g(70, std::to_string(names.size()));
    for (const char* n : names) g(0, "LAYER").g(2, n).g(70, "0").g(62, "7").g(6, "CONTINUOUS");
    return g(0, "ENDTAB").g(0, "ENDSEC");
  }
  Dxf& entities() { return g(0, "SECTION").g(2, "ENTITIES"); }
  Dxf& end() { return g(0, "ENDSEC").g(0, "EOF"); }
  Dxf& text(const char* layer, double x, double y, const char* t, double h = 0.1) {
    return g(0, "TEXT").g(8, layer).point3(10, x, y).g(40, h).g(1, t);
  }
  Dxf& line(const char* layer, double x1, double y1, double x2, double y2) {
    return g(0, "LINE").g(8, layer).point3(10, x1, y1).point3(11, x2, y2);
  }
  // A closed LWPOLYLINE; bulges[i] belongs to vertex i (0 when missing).
  Dxf& lwpoly(const char* layer, std::vector<std::pair<double, double>> pts,
              std::vector<double> bulges = {}, bool closed = true) {
    g(0, "LWPOLYLINE").g(100, "AcDbEntity").g(8, layer).g(100, "AcDbPolyline");
    g(90, std::to_string(pts.size())).g(70, closed ? "1" : "0");
    for (size_t i = 0; i < pts.size(); ++i) {
      point(10, pts[i].first, pts[i].second);
      if (i < bulges.size() && bulges[i] != 0) g(42, bulges[i]);
    }
    return *this;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// The layer-0 header lines of a script that parses.
Dxf& header_texts(Dxf& d, double top) {
  return d.text("0", 0, top, "TITLE 'drawing'")
      .text("0", 0, top - 0.5, "VARIABLES u")
      .text("0", 0, top - 1, "DEFINITIONS k=1")
      .text("0", 0, top - 1.5, "EQUATIONS div(k*grad(u))=0");
}

class DXFConvert : public ScriptDomainTest {
 protected:
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&services_);
  }
  void TearDown() override {
    set_window_services(nullptr);
    ScriptDomainTest::TearDown();
  }
  std::string folder() const { return folder_.string() + "/"; }
  // Writes name.dxf and converts it into name.pde; the result code.
  int convert(const std::string& name, const std::string& dxf) {
    write(name + ".dxf", dxf);
    conv_ = DXFConverter();
    conv_.set_file_names(BString(name.c_str()), BString(folder().c_str()), BString("pde"));
    return conv_.convert();
  }
  std::string script(const std::string& name) {
    std::ifstream f(folder() + name + ".pde");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The written script parses and its domain builds.
  void parse_and_build(const std::string& name) {
    parse_ok(script(name));
    pd().domain_spec->build_2d_domain();
  }
  WarningRecorder services_;
  DXFConverter conv_;
};

TEST_F(DXFConvert, FileNames) {
  DXFConverter c;
  c.set_file_names(BString("part"), BString("/d/"), BString("pde"));
  EXPECT_EQ(c.input_path(), "/d/part.dxf");
  EXPECT_EQ(c.output_path(), "/d/part.pde");
  c.set_file_names(BString("part"), BString("/d/"), BString(".k8"));
  EXPECT_EQ(c.output_path(), "/d/part.k8");
}

// A closed square on layer A: region 1 named A, a start, three lines to
// points and a line to close; header texts from the top, the trailer from
// PLOTS on.
TEST_F(DXFConvert, ClosedSquareOnLayer) {
  Dxf d;
  d.layers({"0", "A"}).entities();
  header_texts(d, 5);
  d.lwpoly("A", {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  d.text("0", 0, -2, "PLOTS").text("0", 0, -2.5, "  contour(u)").text("A", 3, 3, "k=2");
  d.end();
  ASSERT_EQ(convert("square", d.str()), 0);
  EXPECT_EQ(script("square"),
            "TITLE 'drawing'\n"
            "VARIABLES u\n"
            "DEFINITIONS k=1\n"
            "EQUATIONS div(k*grad(u))=0\n"
            "SELECT MERGEDIST=0.00075\n"
            "BOUNDARIES\n"
            "  REGION 1 'A'\n"
            "    k=2\n"
            "    start(0,0)\n"
            "    line to (1,0)\n"
            "    line to (1,1)\n"
            "    line to (0,1)\n"
            "    line to close\n"
            "PLOTS\n"
            "  contour(u)\n"
            "END\n");
  EXPECT_TRUE(services_.warnings.empty());
  parse_and_build("square");
}

// Bulge 1 is a half circle (centre at the chord's middle); a CIRCLE is one
// arc of 360 degrees from its point at angle 0.
TEST_F(DXFConvert, BulgesAndCircles) {
  Dxf d;
  d.layers({"0", "A", "B"}).entities();
  header_texts(d, 9);
  d.lwpoly("A", {{0, 0}, {2, 0}}, {1, 1});
  d.g(0, "CIRCLE").g(8, "B").point3(10, 5, 5).g(40, 1.5);
  d.end();
  ASSERT_EQ(convert("arcs", d.str()), 0);
  const std::string s = script("arcs");
  EXPECT_NE(s.find("  REGION 1 'A'\n"
                   "    start(0,0)\n"
                   "    arc(center=1,0) to (2,0)\n"
                   "    arc(center=1,0) to (0,0)\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("  REGION 2 'B'\n"
                   "    start(6.5,5)\n"
                   "    arc(center=5,5) angle=360\n"),
            std::string::npos)
      << s;
  parse_and_build("arcs");
}

// LINEs meeting end to end form one path, a backward one turned round;
// layer 0 gets its region from its LINEs alone; a layer missing from the
// table is never written.
TEST_F(DXFConvert, LinesJoinIntoPaths) {
  Dxf d;
  d.layers({"0"}).entities();
  header_texts(d, 5);
  d.line("0", 0, 0, 1, 0).line("0", 1, 1, 1, 0.00001).line("0", 1, 1, 0, 1).line("0", 0, 1, 0, 0);
  d.line("ghost", 7, 7, 8, 8);
  d.end();
  ASSERT_EQ(convert("lines", d.str()), 0);
  const std::string s = script("lines");
  EXPECT_NE(s.find("BOUNDARIES\n"
                   "  REGION 1 '0'\n"
                   "    start(0,0)\n"
                   "    line to (1,0)\n"
                   "    line to (1,1)\n"
                   "    line to (0,1)\n"
                   "    line to (0,0)\n"
                   "END\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("(8,8)"), std::string::npos);
  parse_and_build("lines");
}

// A VALUE text goes just before its segment, a POINT text near a
// segment's end just after it.
TEST_F(DXFConvert, ConditionAndPointTexts) {
  Dxf d;
  d.layers({"0", "A"}).entities();
  header_texts(d, 6);
  d.lwpoly("A", {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  d.text("A", 2.05, 1, "VALUE(u)=1", 0.2).text("A", 1.95, 1.95, "POINT VALUE(u)=3", 0.2);
  d.end();
  ASSERT_EQ(convert("bc", d.str()), 0);
  const std::string s = script("bc");
  EXPECT_NE(s.find("    line to (2,0)\n"
                   "    VALUE(u)=1\n"
                   "    line to (2,2)\n"
                   "    POINT VALUE(u)=3\n"
                   "    line to (0,2)\n"),
            std::string::npos)
      << s;
  parse_and_build("bc");
}

// MTEXT paragraphs become one line each, in order; an ELLIPSE whose end
// parameter lies below its start runs through parameter 0.
TEST_F(DXFConvert, MtextAndEllipseThroughZero) {
  Dxf d;
  d.layers({"0", "E"}).entities();
  d.g(0, "MTEXT").g(8, "0").point3(10, 0, 9).g(40, 0.1);
  d.g(3, "TITLE 'm'\\PVARIABLES u\\P").g(1, "EQUATIONS div(grad(u))=0");
  d.g(0, "ELLIPSE").g(8, "E").point3(10, 0, 0).point3(11, 2, 0).g(40, 0.5);
  d.g(41, 3 * M_PI / 2).g(42, M_PI / 2);
  d.line("E", 0, 1, 0, -1);
  d.end();
  ASSERT_EQ(convert("ell", d.str()), 0);
  const std::string s = script("ell");
  EXPECT_EQ(s.rfind("TITLE 'm'\nVARIABLES u\nEQUATIONS div(grad(u))=0\nSELECT", 0), 0u) << s;
  // Half an ellipse in two pieces from (0,-1) over (2,0) to (0,1).
  int pieces = 0;
  for (size_t p = s.find("arc(center=0,0) to"); p != std::string::npos;
       p = s.find("arc(center=0,0) to", p + 1))
    ++pieces;
  EXPECT_EQ(pieces, 2) << s;
  EXPECT_NE(s.find(",1)\n    line to (0,-1)\nEND\n"), std::string::npos) << s;
  parse_and_build("ell");
}

// A POLYLINE's VERTEX records with a bulge, closed; a second path on the
// layer joins where it starts at the first one's end; the merge question's
// answer is kept within 1e-6 and 0.01 of the extent.
TEST_F(DXFConvert, PolylineVerticesAndMergeQuestion) {
  Dxf d;
  d.layers({"0", "P"}).entities();
  header_texts(d, 9);
  d.g(0, "POLYLINE").g(8, "P").g(66, "1").point3(10, 0, 0).g(70, "1");
  d.g(0, "VERTEX").g(8, "P").point3(10, 0, 0);
  d.g(0, "VERTEX").g(8, "P").point3(10, 4, 0).g(42, 1.0);
  d.g(0, "VERTEX").g(8, "P").point3(10, 4, 2);
  d.g(0, "VERTEX").g(8, "P").point3(10, 0, 2);
  d.g(0, "SEQEND");
  d.end();
  write("poly.dxf", d.str());
  std::vector<double> asked;
  for (double answer : {1e-9, 5.0}) {
    conv_ = DXFConverter();
    conv_.set_file_names(BString("poly"), BString(folder().c_str()), BString("pde"));
    conv_.ask_merge_distance = [&](double& distance) {
      asked.push_back(distance);
      distance = answer;
      return true;
    };
    ASSERT_EQ(conv_.convert(), 0);
    EXPECT_NEAR(conv_.merge_distance(), answer < 1 ? 1e-6 * conv_.extent() : 0.01 * conv_.extent(),
                1e-12);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NEAR(asked[0], 9e-4, 1e-12);
  EXPECT_NE(script("poly").find("  REGION 1 'P'\n"
                                "    start(0,0)\n"
                                "    line to (4,0)\n"
                                "    arc(center=4,1) to (4,2)\n"
                                "    line to (0,2)\n"
                                "    line to close\n"),
            std::string::npos)
      << script("poly");
  parse_and_build("poly");
}

// Drawing errors: the warning with the line, what was read before is
// written, the result is a failure. Groups that do not parse are errors,
// never stale values.
TEST_F(DXFConvert, DrawingErrors) {
  const struct {
    const char* name;
    std::string tail;
    const char* message;
  } cases[] = {
      {"noy", Dxf().g(0, "LINE").g(8, "A").g(10, 1.0).g(30, 0.0).str(), "Invalid Y-coord code"},
      {"badcode", Dxf().g(0, "LINE").str() + "x1\n1\n", "Invalid Group Code"},
      {"badreal", Dxf().g(0, "LINE").g(10, "1.5abc").str(), "Invalid Group Value"},
      {"badint", Dxf().g(0, "LWPOLYLINE").g(90, "99999999999").str(), "Invalid Group Value"},
  };
  for (const auto& c : cases) {
    services_.warnings.clear();
    Dxf d;
    d.layers({"0", "A"}).entities().lwpoly("A", {{0, 0}, {1, 0}, {1, 1}});
    std::string text = d.str() + c.tail;
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_NE(convert(c.name, text + Dxf().end().str()), 0) << c.name;
    ASSERT_EQ(services_.warnings.size(), 1u) << c.name;
    const std::string& w = services_.warnings[0];
    EXPECT_EQ(w.substr(0, w.find('\n')), std::string("2 [DXF ERROR] ") + c.message) << c.name;
    const int at = std::stoi(w.substr(w.find("at line ") + 8));
    EXPECT_GE(at, lines - 2) << c.name;
    EXPECT_LE(at, lines + 2) << c.name;
    EXPECT_NE(script(c.name).find("    line to close\n"), std::string::npos) << c.name;
  }
  services_.warnings.clear();
  EXPECT_NE(convert("nosec", Dxf().g(0, "SECTION").g(5, "x").str()), 0);
  ASSERT_EQ(services_.warnings.size(), 1u);
  EXPECT_EQ(services_.warnings[0], "2 [DXF ERROR] Illegal Group ID\nat line 4");
}

// Over 8000 segments: the rest is dropped with a drawing error; over 8000
// texts the conversion ends (category 1) and an existing script stays.
TEST_F(DXFConvert, Overflows) {
  Dxf d;
  d.layers({"0", "A"}).entities();
  for (int i = 0; i < 8001; ++i) d.line("A", i, 0, i + 1, 0);
  d.end();
  EXPECT_NE(convert("many", d.str()), 0);
  ASSERT_EQ(services_.warnings.size(), 1u);
  EXPECT_EQ(services_.warnings[0].substr(0, 40), "2 [DXF ERROR] DXF Line buffer overflow!\n");
  EXPECT_EQ(conv_.segments().size(), 8001u);
  EXPECT_NE(script("many").find("line to (8000,0)\n"), std::string::npos);
  EXPECT_EQ(script("many").find("(8001,0)"), std::string::npos);

  write("texts.pde", "my edited script\n");
  Dxf t;
  t.layers({"0"}).entities();
  for (int i = 0; i < 8001; ++i) t.text("0", 0, i, "x");
  t.end();
  try {
    convert("texts", t.str());
    ADD_FAILURE() << "no overflow";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "DXF conversion buffer overflow");
  }
  EXPECT_EQ(script("texts"), "my edited script\n");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_))
    files += entry.path().filename().string().rfind("texts.pde", 0) == 0;
  EXPECT_EQ(files, 1);
}

// A drawing that cannot be opened or a script that cannot be written is a
// failure and touches nothing.
TEST_F(DXFConvert, FileFailures) {
  DXFConverter c;
  c.set_file_names(BString("absent"), BString(folder().c_str()), BString("pde"));
  EXPECT_NE(c.convert(), 0);
  ASSERT_EQ(services_.warnings.size(), 1u);
  EXPECT_EQ(services_.warnings[0], "2 [Can't open file] " + folder() + "absent.dxf");
  EXPECT_FALSE(std::filesystem::exists(folder() + "absent.pde"));

  services_.warnings.clear();
  std::filesystem::create_directories(folder_ / "sub.pde");
  EXPECT_NE(convert("sub", Dxf().layers({"0"}).end().str()), 0);
  ASSERT_EQ(services_.warnings.size(), 1u);
  EXPECT_EQ(services_.warnings[0].substr(0, 30), "2 [Can't Open PDE Output File]");
}

// An LWPOLYLINE count beyond 16 bits that does not match the points read:
// the segments follow the points read.
TEST_F(DXFConvert, LongPolylines) {
  Dxf d;
  d.layers({"0", "A"}).entities();
  d.g(0, "LWPOLYLINE").g(8, "A").g(90, "40000").g(70, "1");
  d.point(10, 0, 0).point(10, 1, 0).point(10, 1, 1);
  d.end();
  ASSERT_EQ(convert("count", d.str()), 0);
  EXPECT_EQ(conv_.segments().size(), 4u);
  EXPECT_NE(script("count").find("    line to (1,1)\n    line to close\n"), std::string::npos);
  EXPECT_GT(conv_.merge_distance(), 0);  // the box grew by points without z
}

}  // namespace
