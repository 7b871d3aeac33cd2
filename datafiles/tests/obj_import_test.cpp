// OBJ surface files: the names and faces the reader takes, the files it
// refuses, the starter script, the connectivity check, and the starter
// script of a two-box file parsed by the real parser with IMPORT OBJ, its
// regions and faces built and its surface fronts made and refined.
#include "datafiles/obj_import.h"

#include "geometry/domain_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/obj_mesh.h"
#include "datafiles/tests/obj_fixtures.h"
#include "equations/bc_table.h"
#include "expr/parameter.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/model/comp_mesh.h"
#include "script/tests/script_domain_actions.h"

using obj_fixtures::ObjWriter;
using obj_fixtures::two_boxes;

namespace {

class Services : public PauseRecorder {
 public:
  bool is_batch() const override { return true; }
  void askok(JobRecord*, const char* title, const char* text, int kind) override {
    shown.push_back(std::to_string(kind) + " [" + (title ? title : "") + "] " + text);
  }
  bool askyesno(JobRecord*, const char* title, const char* text, bool, int) override {
    shown.push_back(std::string("yesno [") + title + "] " + text);
    return answer;
  }
  std::vector<std::string> shown;
  bool answer = false;
};

double signed_volume(const FrontMesh& f) {
  double v = 0;
  for (int32_t c = 1; c <= f.ncells; ++c) {
    const DPoint3 &p = f.pos[f.nodix(c, 1)], &q = f.pos[f.nodix(c, 2)], &r = f.pos[f.nodix(c, 3)];
    v += (p.x * (q.y * r.z - q.z * r.y) - p.y * (q.x * r.z - q.z * r.x) +
          p.z * (q.x * r.y - q.y * r.x)) /
         6;
  }
  return v;
}

int open_sides(const FrontMesh& f) {
  int n = 0;
  for (int32_t c = 1; c <= f.ncells; ++c)
    for (int k = 1; k <= 3; ++k) n += f.nabor(c, k) < 1;
  return n;
}

class OBJImport : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_obj_import_parts();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    set_window_services(&services_);
  }
  void TearDown() override {
    mesh_.reset();
    if (problem_) problem_->parser_data = nullptr;
    set_window_services(nullptr);
    ScriptDomainTest::TearDown();
  }
  std::string path(const std::string& name) const { return folder_.string() + "/" + name; }
  // Reads the text as an OBJ file into a fresh record.
  std::unique_ptr<OBJData> read(const std::string& text, bool* ok = nullptr) {
    write("t.obj", text);
    auto d = std::make_unique<OBJData>(problem_.get());
    const bool done = ReadOBJ::read(*d, BString(path("t.obj").c_str()), nullptr, TextLoc());
    if (ok) *ok = done;
    return d;
  }
  std::string file(const std::string& name) {
    std::ifstream f(path(name));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The starter script of the OBJ text, written and parsed with the import.
  // Each edit replaces the first occurrence of its first text.
  void parse_starter(const std::string& obj,
                     const std::vector<std::pair<std::string, std::string>>& edits = {}) {
    write("boxes.obj", obj);
    BStringVector objects, groups;
    ASSERT_EQ(ReadOBJ::scan_names(BString(path("boxes.obj").c_str()), objects, groups), 0);
    ASSERT_EQ(ReadOBJ::write_script(BString(path("boxes.pde").c_str()), BString("boxes"), objects,
                                    groups),
              0);
    std::string script = file("boxes.pde");
    for (const auto& e : edits) {
      const size_t at = script.find(e.first);
      ASSERT_NE(at, std::string::npos) << e.first;
      script.replace(at, e.first.size(), e.second);
    }
    parse_ok(script);
    ASSERT_EQ(pd().obj_imported, 1);
    ASSERT_NE(pd().obj_import, nullptr);
    pd().parser_data = data_.get();
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 1, 1);
    mesh_->domain = pd().domain;
  }
  OBJData& obj() { return *pd().obj_import; }

  Services services_;
  std::unique_ptr<CompMesh> mesh_;
};

// Names close their groups: Box/top, then side without an object; faces
// before any name form Unnamed_Group_1; a quadrilateral adds its centre
// and four triangles; o names join their words.
TEST_F(OBJImport, FaceGroupsAndNames) {
  bool ok = false;
  auto d = read(
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "f 1 2 3\n"
      "o Box\ng top\nf 1/7/2 2/1 3\nf 1 3 4 0\n"
      "g side\nf 1 2 3 4\n"
      "o two words\nvt 0 0\nvn 0 0 1\nf 1 2 3\n",
      &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(d->groupnames,
            (std::vector<std::string>{"", "Unnamed_Group_1", "top", "side", "Unnamed_Group_2"}));
  EXPECT_EQ(d->objnames, (std::vector<std::string>{"", "", "Box", "", "twowords"}));
  EXPECT_EQ(d->groups,
            (std::vector<std::string>{"", "Unnamed_Group_1", "top", "side", "Unnamed_Group_2"}));
  EXPECT_EQ(d->objects, (std::vector<std::string>{"", "", "Box", "twowords"}));
  ASSERT_EQ(d->facelists.size(), 5u);
  EXPECT_EQ(d->facelists[2].size(), 2u);
  ASSERT_EQ(d->facelists[3].size(), 4u);
  ASSERT_EQ(d->vertices.size(), 6u);
  EXPECT_DOUBLE_EQ(d->vertices[5].x, 0.5);
  EXPECT_DOUBLE_EQ(d->vertices[5].y, 0.5);
  const LPoint3 t = d->facelists[3][1];
  EXPECT_EQ(std::make_tuple(t.x, t.y, t.z), std::make_tuple(2, 3, 5));
}

// Files the reader cannot take: read is false, the scan 1 (except for an o
// line without a name, which ends the scan with nothing added).
TEST_F(OBJImport, UnreadableFiles) {
  const struct {
    const char* text;
    int scan;
  } cases[] = {
      {"v 0 0 0\n\nf 1 1 1\n", 1},   {"v 0 0\n", 0}, {"v 0 0 0\nf 1 1\n", 1}, {"v 0 0 0\ng\n", 1},
      {"g a\nf 1 1 1\no\ng b\n", 0},
  };
  for (const auto& c : cases) {
    bool ok = true;
    read(c.text, &ok);
    EXPECT_FALSE(ok) << c.text;
    BStringVector objects, groups;
    EXPECT_EQ(ReadOBJ::scan_names(BString(path("t.obj").c_str()), objects, groups), c.scan)
        << c.text;
    EXPECT_EQ(groups.length(), 0) << c.text;
  }
  auto d = std::make_unique<OBJData>(problem_.get());
  EXPECT_FALSE(ReadOBJ::read(*d, BString(path("absent.obj").c_str()), nullptr, TextLoc()));
  BStringVector objects, groups;
  EXPECT_EQ(ReadOBJ::scan_names(BString(folder_.string().c_str()), objects, groups), 1);
}

// Face numbers outside the vertices, overlong lines and names end the run.
TEST_F(OBJImport, RefusedFiles) {
  const std::string name(128, 'n');
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"v 0 0 0\nf 1 1 0\n", "OBJ face definition uses illegal vertex index\n"},
      {"v 0 0 0\nf 1 1 -1\n", "OBJ face definition uses illegal vertex index\n"},
      {"v 0 0 0\nf 1 1 2\n", "OBJ face definition uses illegal vertex index\n"},
      {"v 0 0 0\nf 1 1 1 99999999999\n", "OBJ face definition uses illegal vertex index\n"},
      {"v 0 0 0\n# " + std::string(1100, 'x') + "\n",
       "OBJ file line 2 is longer than 1024 characters\n"},
      {"v 0 0 0\ng " + name + "\n", "OBJ name on line 2 is longer than 127 characters\n"},
  };
  for (const auto& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << c.text.substr(0, 40);
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), 1);
      EXPECT_EQ(std::string(e.message()), std::string("Error: \n") + c.message + "\nRun Halted.");
    }
  }
}

// Names that are not identifiers become identifiers the same way in the
// scan and in the read, and the change is reported.
TEST_F(OBJImport, NamesAreSanitised) {
  const std::string text = "v 0 0 0\no it's' \ng top.face\"\nf 1 1 1\n";
  bool ok = false;
  auto d = read(text, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(d->objects[1], "it_s_");
  EXPECT_EQ(d->groups[1], "top_face_");
  BStringVector objects, groups;
  ASSERT_EQ(ReadOBJ::scan_names(BString(path("t.obj").c_str()), objects, groups), 0);
  EXPECT_STREQ(objects[1].c_str(), "it_s_");
  EXPECT_STREQ(groups[1].c_str(), "top_face_");
  ASSERT_FALSE(services_.shown.empty());
  EXPECT_NE(services_.shown.back().find("top.face\" -> top_face_"), std::string::npos)
      << services_.shown.back();
}

TEST_F(OBJImport, StarterScript) {
  write("part.obj", "v 0 0 0\nf 1 1 1\no Box\ng top\nf 1 1 1\ng side\nf 1 1 1\n");
  BStringVector objects, groups;
  ASSERT_EQ(ReadOBJ::scan_names(BString(path("part.obj").c_str()), objects, groups), 0);
  ASSERT_EQ(
      ReadOBJ::write_script(BString(path("part.pde").c_str()), BString("part"), objects, groups),
      0);
  EXPECT_EQ(file("part.pde"),
            "Title \"Import OBJ mesh 'part.obj'\"\n\n"
            "Coordinates Cartesian3\n\n"
            "Variables U\n\n"
            "Materials\n"
            "  '' : k = 1\n"
            "  'Box' : k = 2\n"
            "  'Default' : k = 0.1\n\n"
            "Boundary Conditions\n"
            "  'Unnamed_Group_1' : nobc(u) ! this group was not named explicitly in the OBJ file\n"
            "  'top' : value(u) = 2\n"
            "  'side' : value(u) = 3\n"
            "  'Default' : nobc(u)\n\n"
            "Equations\n  u: div(k*grad(u))=0\n\n"
            "Boundaries\n  Import OBJ 'part.obj'\n\n"
            "Plots\n  grid(x,y,z)\n  contour(u) on x=0\n\n"
            "End\n");
  // A quote in the base name is refused and nothing is written.
  EXPECT_EQ(ReadOBJ::write_script(BString(path("q.pde").c_str()), BString("it's"), objects, groups),
            1);
  EXPECT_FALSE(std::filesystem::exists(path("q.pde")));
  EXPECT_EQ(
      ReadOBJ::write_script(BString(path("nofolder/q.pde").c_str()), BString("q"), objects, groups),
      1);
}

// A leg on three triangles of one group is refused, with the triangles in
// the debug file; the same leg shared by two groups is not.
TEST_F(OBJImport, Connectivity) {
  const std::string v = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 0 -1 0\n";
  ThreadContext* context = current_thread_context(-1);
  FILE* saved = context->debug_file;
  FILE* debug = std::tmpfile();
  context->debug_file = debug;
  bool ok = false;
  auto bad = read(v + "g fin\nf 1 2 3\nf 2 1 4\nf 1 2 5\n", &ok);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ReadOBJ::validate_import(*bad));
  auto good = read(v + "g a\nf 1 2 3\nf 2 1 4\ng b\nf 1 2 5\n", &ok);
  EXPECT_TRUE(ReadOBJ::validate_import(*good));
  context->debug_file = saved;
  std::rewind(debug);
  char line[200];
  std::string text;
  while (std::fgets(line, sizeof line, debug)) text += line;
  std::fclose(debug);
  EXPECT_EQ(text.find("OBJ file error - XYcells found 3 faces sharing a leg :\n"
                      "          v 1 (0,0,0)\n          v 2 (1,0,0)\n          v 3 (0,1,0)\n"),
            0u)
      << text;
}

// The imported objects are regions of the script: RECONNECT in the script
// gives them its switches (the run's reconnection tables are built from
// the regions'); without RECONNECT they have none.
TEST_F(OBJImport, RegionsTakeTheReconnectSwitches) {
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(parse_starter(
        two_boxes(), given ? std::vector<std::pair<std::string, std::string>>{
                                 {"Coordinates", "Select reconnect(swap, split)\nCoordinates"}}
                           : std::vector<std::pair<std::string, std::string>>{}));
    ASSERT_TRUE(ReadOBJ::build_regions(obj(), *mesh_));
    Domain& dom = *pd().domain;
    ASSERT_EQ(dom.regions.count, 2);
    for (int r = 1; r <= 2; ++r) {
      EXPECT_EQ(dom.regions[r]->swap, given) << r;
      EXPECT_EQ(dom.regions[r]->split, given) << r;
      EXPECT_EQ(dom.regions[r]->purge, 0) << r;
    }
  }
}

// The two-box file through its starter script: regions A and B with their
// materials, faces per group with their BC sets (in any letter case), one
// closed front per region facing inward, the shared face bounded by both.
TEST_F(OBJImport, RegionsFacesAndFronts) {
  ASSERT_NO_FATAL_FAILURE(parse_starter(
      two_boxes("sHARED"), {{"  'sHARED' : value(u) = 2", "  'shared' : value(u) = 7"}}));
  OBJData& d = obj();
  ASSERT_TRUE(ReadOBJ::build_regions(d, *mesh_));
  Domain& dom = *pd().domain;
  ASSERT_EQ(dom.regions.count, 2);
  EXPECT_STREQ(dom.regions[1]->name.c_str(), "A");
  EXPECT_STREQ(dom.regions[2]->name.c_str(), "B");
  ASSERT_EQ(dom.faces.count, 3);
  EXPECT_STREQ(dom.faces[2]->name.c_str(), "sHARED");
  for (int f = 1; f <= 3; ++f) EXPECT_GT(dom.faces[f]->bcset, 0) << f;
  EXPECT_NE(dom.faces[1]->bcset, dom.faces[2]->bcset);
  EXPECT_NE(dom.faces[2]->bcset, dom.faces[3]->bcset);
  EXPECT_TRUE(services_.shown.empty());
  EXPECT_TRUE(ReadOBJ::validate_import(d));

  ReadOBJ::init_nodefronts(d, *mesh_);
  ReadOBJ::build_frontmeshes(d, *mesh_);
  ASSERT_EQ(d.fronts.size(), 3u);
  const FrontMesh& a = *d.fronts[1];
  const FrontMesh& b = *d.fronts[2];
  EXPECT_EQ(a.ncells, 24);
  EXPECT_EQ(a.nnodes, 14);
  EXPECT_EQ(open_sides(a), 0);
  EXPECT_EQ(open_sides(b), 0);
  EXPECT_NEAR(signed_volume(a), -1, 1e-12);
  EXPECT_NEAR(signed_volume(b), -2, 1e-12);
  EXPECT_NE(dom.faces[2]->left, 0);
  EXPECT_NE(dom.faces[2]->right, 0);
  EXPECT_NE(dom.faces[2]->left, dom.faces[2]->right);
  // Nodes on the shared face's rim lie on both faces of their box.
  int rims = 0;
  for (size_t n = 1; n < d.nodefaces[1].size(); ++n) rims += d.nodefaces[1][n].size() == 2;
  EXPECT_EQ(rims, 4);
  EXPECT_GT(d.largest_scale[1], 0);
}

// With the OBJ debug switch the run pauses at every group and after every
// region's volume mesh.
TEST_F(OBJImport, GroupPausesUnderTheDebugSwitch) {
  ASSERT_NO_FATAL_FAILURE(
      parse_starter(two_boxes(), {{"Coordinates", "Select debug(objimport)\nCoordinates"}}));
  ASSERT_EQ(mesh_->build_obj_mesh(), PDEGridded);
  EXPECT_EQ(services_.messages, (std::vector<std::string>{"OBJ Mesh Group 1 : \"outer_a\"",
                                                          "OBJ Mesh Group 2 : \"Shared\"",
                                                          "OBJ Mesh Group 3 : \"outer_b\"",
                                                          "Final Mesh Object 1 : \"A\"",
                                                          "Final Mesh Object 2 : \"B\""}));
}

// REFINEOBJ: legs longer than 1.5 mean scales are split, the shared face
// stays matched cell for cell between the fronts, which stay closed and
// enclose the same volumes. Off, the OBJ triangles stay the front.
TEST_F(OBJImport, RefinedFronts) {
  ASSERT_NO_FATAL_FAILURE(parse_starter(two_boxes()));
  OBJData& d = obj();
  ASSERT_TRUE(ReadOBJ::build_regions(d, *mesh_));
  ReadOBJ::init_nodefronts(d, *mesh_);
  ReadOBJ::build_frontmeshes(d, *mesh_);
  const int32_t before = d.fronts[2]->ncells;
  pd().grow3d = 0.25;
  ReadOBJ::refine_frontmeshes(d, *mesh_);
  const FrontMesh& a = *d.fronts[1];
  const FrontMesh& b = *d.fronts[2];
  EXPECT_GT(b.ncells, before);
  EXPECT_EQ(open_sides(a), 0);
  EXPECT_EQ(open_sides(b), 0);
  EXPECT_NEAR(signed_volume(a), -1, 1e-9);
  EXPECT_NEAR(signed_volume(b), -2, 1e-9);
  int shared_a = 0, shared_b = 0;
  for (int32_t c = 1; c <= a.ncells; ++c)
    if (d.cellfaces[1][c] == 2) {
      ++shared_a;
      const int32_t m = d.matches[1][2][c];
      ASSERT_GT(m, 0) << c;
      EXPECT_EQ(d.matches[2][1][m], c);
      EXPECT_EQ(d.cellfaces[2][m], 2);
    }
  for (int32_t c = 1; c <= b.ncells; ++c) shared_b += d.cellfaces[2][c] == 2;
  EXPECT_EQ(shared_a, shared_b);
  for (int32_t c = 1; c <= b.ncells; ++c) {
    double longest = 0, mean = 0;
    for (int k = 1; k <= 3; ++k) {
      const DPoint3& p = b.pos[b.nodix(c, k)];
      const DPoint3& q = b.pos[b.nodix(c, k % 3 + 1)];
      longest = std::max(longest, std::hypot(p.x - q.x, p.y - q.y, p.z - q.z));
      mean += b.nodescale[b.nodix(c, k)] / 3;
    }
    EXPECT_LE(longest, 1.5 * mean + 1e-9) << c;
  }
}

// An object without its material set and without a DEFAULT set: the
// question, No fails the step; Yes goes on to the parameter the object
// then lacks.
TEST_F(OBJImport, ObjectWithoutMaterial) {
  for (bool answer : {false, true}) {
    TearDown();
    SetUp();
    services_.answer = answer;
    services_.shown.clear();
    ObjWriter w;
    w.faces("A", "all", 0, 1, {"-x", "+x", "-y", "+y", "-z", "+z"});
    ASSERT_NO_FATAL_FAILURE(parse_starter(
        w.text(), {{"  'A' : k = 1\n", "  'Z' : k = 1\n"}, {"  'Default' : k = 0.1\n", ""}}));
    EXPECT_FALSE(ReadOBJ::build_regions(obj(), *mesh_));
    ASSERT_EQ(services_.shown.size(), answer ? 2u : 1u) << services_.shown.back();
    EXPECT_EQ(services_.shown[0],
              "yesno [Error] OBJ mesh contains an object name \"A\"\nthat does not correspond to "
              "a defined Material Set name.\n\nContinue anyway?");
    if (answer) {
      EXPECT_EQ(services_.shown[1],
                "2 [Error] K is undefined in material \"A\"\nProvide a definition in that "
                "material or a default material");
    }
  }
}

// A small scale spreads through the front at the growth rate: after the
// refinement no original node's scale exceeds the small one plus GROW3D
// times its distance, and the cells about it are split finer.
TEST_F(OBJImport, SmallScalesSpread) {
  ASSERT_NO_FATAL_FAILURE(parse_starter(two_boxes()));
  OBJData& d = obj();
  ASSERT_TRUE(ReadOBJ::build_regions(d, *mesh_));
  ReadOBJ::init_nodefronts(d, *mesh_);
  ReadOBJ::build_frontmeshes(d, *mesh_);
  FrontMesh& b = *d.fronts[2];
  const int32_t originals = b.nnodes;
  int32_t seed = 0;
  for (int32_t n = 1; n <= b.nnodes; ++n)
    if (b.pos[n].x == 3 && b.pos[n].y == 0 && b.pos[n].z == 0) seed = n;
  ASSERT_GT(seed, 0);
  const DPoint3 at = b.pos[seed];
  b.nodescale[seed] = 0.01;
  pd().grow3d = 0.25;
  ReadOBJ::refine_frontmeshes(d, *mesh_);
  for (int32_t n = 1; n <= originals; ++n) {
    const DPoint3& p = b.pos[n];
    const double reach = std::hypot(p.x - at.x, p.y - at.y, p.z - at.z);
    EXPECT_LE(b.nodescale[n], 0.01 + 0.25 * reach + 1e-12) << n;
  }
  int near = 0;
  for (int32_t n = originals + 1; n <= b.nnodes; ++n)
    near += std::hypot(b.pos[n].x - at.x, b.pos[n].y - at.y, b.pos[n].z - at.z) < 0.1;
  EXPECT_GT(near, 3);
  EXPECT_EQ(open_sides(b), 0);
}

// Three regions meet along the leg x = 1, z = 1: A and B side by side
// under C. Refinement splits legs along it, and every shared face stays
// matched cell for cell between its two fronts.
TEST_F(OBJImport, RefinedFrontsWhereThreeRegionsMeet) {
  const double L = 4;  // the long y extent makes the legs along y split
  ObjWriter w;
  w.faces("A", "outer_a", 0, 1, {"-x", "-y", "+y", "-z"}, 0, 1, L);
  w.faces("A", "ab", 0, 1, {"+x"}, 0, 1, L);
  w.faces("A", "ac", 0, 1, {"+z"}, 0, 1, L);
  w.faces("B", "ab", 1, 3, {"-x"}, 0, 1, L);
  w.faces("B", "outer_b", 1, 3, {"+x", "-y", "+y", "-z"}, 0, 1, L);
  w.faces("B", "bc", 1, 3, {"+z"}, 0, 1, L);
  w.faces("C", "ac", 0, 1, {"-z"}, 1, 2, L);
  w.faces("C", "outer_c", 0, 1, {"-x", "-y", "+y", "+z"}, 1, 2, L);
  w.faces("C", "bc", 1, 3, {"-z"}, 1, 2, L);
  w.faces("C", "outer_c", 1, 3, {"+x", "-y", "+y", "+z"}, 1, 2, L);
  ASSERT_NO_FATAL_FAILURE(parse_starter(w.text()));
  OBJData& d = obj();
  ASSERT_TRUE(ReadOBJ::build_regions(d, *mesh_));
  ASSERT_TRUE(ReadOBJ::validate_import(d));
  ReadOBJ::init_nodefronts(d, *mesh_);
  ReadOBJ::build_frontmeshes(d, *mesh_);
  const int32_t before = d.fronts[1]->ncells;
  pd().grow3d = 0.25;
  ReadOBJ::refine_frontmeshes(d, *mesh_);
  EXPECT_GT(d.fronts[1]->ncells, before);
  const double volumes[4] = {0, L, 2 * L, 3 * L};
  for (int i = 1; i <= 3; ++i) {
    const FrontMesh& f = *d.fronts[i];
    EXPECT_EQ(open_sides(f), 0) << i;
    EXPECT_NEAR(signed_volume(f), -volumes[i], 1e-9) << i;
  }
  // Faces: 1 outer_a, 2 ab, 3 ac, 4 outer_b, 5 bc, 6 outer_c.
  const int shared[3][3] = {{1, 2, 2}, {1, 3, 3}, {2, 3, 5}};
  for (const auto& sf : shared)
    for (int side = 0; side < 2; ++side) {
      const int i = side ? sf[1] : sf[0], j = side ? sf[0] : sf[1];
      int on_i = 0, on_j = 0;
      for (int32_t c = 1; c <= d.fronts[i]->ncells; ++c)
        if (d.cellfaces[i][c] == sf[2]) {
          ++on_i;
          const int32_t m = d.matches[i][j][c];
          ASSERT_GT(m, 0) << i << " " << j << " cell " << c;
          EXPECT_EQ(d.matches[j][i][m], c);
        }
      for (int32_t c = 1; c <= d.fronts[j]->ncells; ++c) on_j += d.cellfaces[j][c] == sf[2];
      EXPECT_EQ(on_i, on_j) << "face " << sf[2];
    }
}

// A group without a set: the question, and No fails the step.
TEST_F(OBJImport, RegionFailures) {
  ObjWriter w;
  w.faces("A", "nowhere", 0, 1, {"-x", "+x", "-y", "+y", "-z", "+z"});
  ASSERT_NO_FATAL_FAILURE(parse_starter(w.text()));
  // The set of the group is removed from the script's sets by renaming it.
  data_->bc_block_names[1].assign_cstr("gone");
  EXPECT_FALSE(ReadOBJ::build_regions(obj(), *mesh_));
  ASSERT_FALSE(services_.shown.empty());
  EXPECT_EQ(services_.shown.back(),
            "yesno [Error] OBJ mesh contains a group name \"nowhere\"\nthat does not correspond to "
            "a defined BC Set name.\n\nContinue anyway?");
}

TEST_F(OBJImport, ThirdRegionOnAFace) {
  ObjWriter w;
  w.faces("A", "wall", 0, 1, {"+x"});
  w.faces("B", "wall", 1, 2, {"-x"});
  w.faces("C", "wall", 1, 2, {"-x"});
  ASSERT_NO_FATAL_FAILURE(parse_starter(w.text()));
  ASSERT_TRUE(ReadOBJ::build_regions(obj(), *mesh_));
  ReadOBJ::init_nodefronts(obj(), *mesh_);
  try {
    ReadOBJ::build_frontmeshes(obj(), *mesh_);
    ADD_FAILURE() << "three regions on one face";
  } catch (const RTException& e) {
    EXPECT_EQ(std::string(e.message()), "Error: \n\nToo many regions on face!\n\nRun Halted.");
  }
}

// What the volume mesh of the two boxes (A = [0,1], B = [1,3] in x) must
// be: positive tetrahedra, region volumes 1 and 2, every face without a
// neighbour on the box surface and tagged by the group of its plane
// (outer_a 1, Shared 2, outer_b 3), the faces at x = 1 inside and tagged
// Shared, and a mesh that passes the check.
struct BoxMesh {
  int32_t cells = 0, nonpositive = 0, boundary = 0, mistagged = 0, off_surface = 0;
  int32_t shared_inside = 0, shared_open = 0;
  double volume[3] = {0, 0, 0};
  std::string check;
};

BoxMesh box_mesh_of(CompMesh& m) {
  BoxMesh b;
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    ++b.cells;
    const double w = m.cell_volume3(c);
    if (!(w > 0)) ++b.nonpositive;
    if (m.cellreg[c] >= 1 && m.cellreg[c] <= 2) b.volume[m.cellreg[c]] += w;
    for (int s = 1; s <= 4; ++s) {
      DPoint3 mid{0, 0, 0};
      for (int k = 1; k <= 4; ++k) {
        if (k == s) continue;
        const DPoint3& p = m.pos[m.nodix(c, k)];
        mid = DPoint3{mid.x + p.x / 3, mid.y + p.y / 3, mid.z + p.z / 3};
      }
      const bool at_shared = std::fabs(mid.x - 1) < 1e-9;
      const int tag = m.sbdid_tags(c, s);
      if (at_shared) {
        (m.nabor(c, s) > 0 ? b.shared_inside : b.shared_open) += 1;
        if (tag != 2) ++b.mistagged;
        continue;
      }
      if (m.nabor(c, s) > 0) continue;
      ++b.boundary;
      const bool on_box = std::fabs(mid.x) < 1e-9 || std::fabs(mid.x - 3) < 1e-9 ||
                          std::fabs(mid.y) < 1e-9 || std::fabs(mid.y - 1) < 1e-9 ||
                          std::fabs(mid.z) < 1e-9 || std::fabs(mid.z - 1) < 1e-9;
      if (!on_box) ++b.off_surface;
      if (tag != (mid.x < 1 ? 1 : 3)) ++b.mistagged;
    }
  }
  const char* fault = m.check_mesh("OBJ", 319, 0);
  b.check = fault ? fault : "";
  return b;
}

// The OBJ road end to end on the two boxes, with the surface fronts refined
// and without: the volume mesh keeps the invariants above; unrefined, its
// boundary cells are the OBJ triangles themselves (every corner an OBJ
// vertex or quad centre, four per outer quadrilateral). Nodes on two or
// more groups become edge nodes of a domain edge with those faces, and
// every variable is active in both regions.
class OBJMeshRoad : public OBJImport, public testing::WithParamInterface<bool> {};

TEST_P(OBJMeshRoad, TwoBoxes) {
  const bool refine = GetParam();
  {
    ASSERT_NO_FATAL_FAILURE(parse_starter(two_boxes()));
    pd().refineobj = refine ? 1 : 0;
    EXPECT_EQ(mesh_->build_obj_mesh(), PDEGridded);
    EXPECT_EQ(mesh_->tagged, 1);
    const BoxMesh b = box_mesh_of(*mesh_);
    EXPECT_GT(b.cells, 0);
    EXPECT_EQ(b.nonpositive, 0);
    EXPECT_NEAR(b.volume[1], 1, 1e-9);
    EXPECT_NEAR(b.volume[2], 2, 1e-9);
    EXPECT_EQ(b.off_surface, 0);
    EXPECT_EQ(b.mistagged, 0);
    EXPECT_EQ(b.shared_open, 0);
    EXPECT_GT(b.shared_inside, 0);
    EXPECT_EQ(b.check, "");
    if (refine) {
      EXPECT_GT(b.boundary, 40);
    } else {
      EXPECT_EQ(b.boundary, 40);
      EXPECT_EQ(b.shared_inside, 2 * 4);
      const OBJData& d = obj();
      for (int32_t c = 1; c <= mesh_->ncells; ++c)
        for (int s = 1; s <= 4 && mesh_->cell_live(c); ++s) {
          if (mesh_->nabor(c, s) > 0) continue;
          for (int k = 1; k <= 4; ++k) {
            if (k == s) continue;
            const DPoint3& p = mesh_->pos[mesh_->nodix(c, k)];
            bool vertex = false;
            for (size_t v = 1; v < d.vertices.size() && !vertex; ++v)
              vertex = d.vertices[v].x == p.x && d.vertices[v].y == p.y && d.vertices[v].z == p.z;
            EXPECT_TRUE(vertex) << "cell " << c << " side " << s;
          }
        }
    }
    const Domain& dom = *pd().domain;
    int32_t edge_nodes = 0;
    for (int32_t n = 1; n <= mesh_->nnodes; ++n) {
      if (mesh_->nodekind[n] != Edge) continue;
      ++edge_nodes;
      const int32_t e = mesh_->nbdid[n];
      ASSERT_TRUE(e >= 1 && e <= dom.edges.count) << n;
      const std::vector<int32_t>& faces = obj().meshfaces[n];
      EXPECT_EQ(dom.edges[e]->faces.size(), static_cast<int32_t>(faces.size())) << n;
      for (int32_t f : faces) EXPECT_NE(dom.edges[e]->faces.find(f), 0) << n;
    }
    // The rim of x = 1 (and at least its four corners) lies on all three faces.
    EXPECT_GE(edge_nodes, 4);
    ASSERT_EQ(pd().varactive.J, 2);
    for (int32_t v = 1; v <= pd().varactive.I; ++v)
      for (int32_t r = 1; r <= 2; ++r) EXPECT_EQ(pd().varactive(v, r), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(RefineObj, OBJMeshRoad, testing::Bool());

// The same import meshed twice on one problem: the regions and faces are
// not added again and the second mesh is the first.
TEST_F(OBJImport, MeshRoadTwice) {
  ASSERT_NO_FATAL_FAILURE(parse_starter(two_boxes()));
  ASSERT_EQ(mesh_->build_obj_mesh(), PDEGridded);
  const int32_t cells = mesh_->ncells, nodes = mesh_->nnodes;
  ASSERT_EQ(mesh_->build_obj_mesh(), PDEGridded);
  EXPECT_EQ(pd().domain->regions.count, 2);
  EXPECT_EQ(pd().domain->faces.count, 3);
  EXPECT_EQ(mesh_->ncells, cells);
  EXPECT_EQ(mesh_->nnodes, nodes);
  const BoxMesh b = box_mesh_of(*mesh_);
  EXPECT_NEAR(b.volume[1] + b.volume[2], 3, 1e-9);
  EXPECT_EQ(b.mistagged, 0);
}

// Box B's side of x = 1 in a group of its own: with conditions of its own
// that differ from A's side the run ends; without a set of its own (the
// question answered yes) B's cells take A's face, which then bounds both
// regions.
class OBJSharedSides : public OBJImport, public testing::WithParamInterface<bool> {};

TEST_P(OBJSharedSides, InTwoGroups) {
  const bool own_set = GetParam();
  ObjWriter w;
  w.faces("A", "outer_a", 0, 1, {"-x", "-y", "+y", "-z", "+z"});
  w.faces("A", "wall_a", 0, 1, {"+x"});
  w.faces("B", "wall_b", 1, 3, {"-x"});
  w.faces("B", "outer_b", 1, 3, {"+x", "-y", "+y", "-z", "+z"});
  ASSERT_NO_FATAL_FAILURE(parse_starter(w.text()));
  if (!own_set) {
    data_->bc_block_names[3].assign_cstr("gone");
    services_.answer = true;
  }
  try {
    mesh_->build_obj_mesh();
    EXPECT_FALSE(own_set) << "no conflict reported";
  } catch (const RTException& e) {
    EXPECT_TRUE(own_set) << e.message();
    EXPECT_EQ(std::string(e.message()),
              "Error: \n\nConflicting boundary conditions!\n\nRun Halted.");
  }
  if (!own_set) {
    const Domain& dom = *pd().domain;
    EXPECT_NE(dom.faces[2]->left, 0);
    EXPECT_NE(dom.faces[2]->right, 0);
    int32_t wall_a = 0, wall_b = 0;
    for (int32_t c = 1; c <= mesh_->ncells; ++c)
      for (int s = 1; s <= 4 && mesh_->cell_live(c); ++s) {
        wall_a += mesh_->sbdid_tags(c, s) == 2;
        wall_b += mesh_->sbdid_tags(c, s) == 3;
      }
    EXPECT_GT(wall_a, 0);
    EXPECT_EQ(wall_b, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(OwnSet, OBJSharedSides, testing::Bool());

// A surface given inward cannot be closed by the front: the run ends with
// the generation failure and the problem records it.
TEST_F(OBJImport, UnclosableFrontEndsTheRun) {
  const std::string text =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\no T\ng skin\nf 1 2 3\nf 1 4 2\nf 2 4 3\nf 3 4 1\n";
  ASSERT_NO_FATAL_FAILURE(parse_starter(text));
  pd().refineobj = 0;
  try {
    mesh_->build_obj_mesh();
    ADD_FAILURE() << "no failure";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_parse);
    EXPECT_STREQ(e.message(), "Mesh Generation Failed");
  }
  EXPECT_EQ(pd().grid_failure, 1);
}

TEST_F(OBJImport, MeshRoadRefusesBadConnectivity) {
  ObjWriter w;
  w.faces("A", "g1", 0, 1, {"-x", "+x", "-y", "+y", "-z", "+z"});
  std::string text = w.text() + "f 1 2 3\n";
  ASSERT_NO_FATAL_FAILURE(parse_starter(text));
  try {
    mesh_->build_obj_mesh();
    ADD_FAILURE() << "no refusal";
  } catch (const RTException& e) {
    EXPECT_EQ(std::string(e.message()),
              "Error: \n\nFatal error in OBJ data connectivity\n\nRun Halted.");
  }
}

}  // namespace
