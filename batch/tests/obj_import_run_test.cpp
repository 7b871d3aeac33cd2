// Kestrix8n end to end on the starter script of a two-box OBJ file: the
// IMPORT reads the file, the grid stage meshes both boxes into tetrahedra
// (checked in the initial mesh the run writes) and the steady solve runs
// to its end; a missing file is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/bstring_vector.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_reader.h"
#include "datafiles/obj_import.h"
#include "datafiles/tests/obj_fixtures.h"
#include "mesh/model/core_mesh.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;
using transfer_reader::read_transfer_mesh;
using transfer_reader::TransferMesh;

class ObjImportRun : public program_run::ProgramRunTest {};

// The OBJ vertices and quadrilateral centres of the file.
std::vector<DPoint3> obj_points(const std::string& text) {
  std::vector<DPoint3> v{DPoint3{0, 0, 0}}, out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream r(line);
    std::string w;
    r >> w;
    if (w == "v") {
      DPoint3 p{0, 0, 0};
      r >> p.x >> p.y >> p.z;
      v.push_back(p);
      out.push_back(p);
    } else if (w == "f") {
      DPoint3 c{0, 0, 0};
      int count = 0;
      while (r >> w) {
        const DPoint3& p = v[static_cast<size_t>(std::stoi(w))];
        c = DPoint3{c.x + p.x, c.y + p.y, c.z + p.z};
        ++count;
      }
      out.push_back(DPoint3{c.x / count, c.y / count, c.z / count});
    }
  }
  return out;
}

// The two boxes (A = [0,1], B = [1,3] in x; faces outer_a 1, Shared 2,
// outer_b 3) from the starter script to the end of the steady solve, with
// the surface fronts refined and without (then the OBJ triangles are the
// boundary cells). The initial mesh of the run: positive tetrahedra,
// region volumes 1 and 2, every side without a neighbour on the box
// surface and tagged by the group of its plane, every side at x = 1 inside
// and tagged Shared.
class ObjImportVolumeRun : public ObjImportRun, public testing::WithParamInterface<bool> {};

TEST_P(ObjImportVolumeRun, TwoBoxesToTheEnd) {
  const bool refine = GetParam();
  const std::string obj = obj_fixtures::two_boxes();
  write_file(work_ / "boxes.obj", obj);
  BStringVector objects, groups;
  ASSERT_EQ(ReadOBJ::scan_names(BString((work_ / "boxes.obj").c_str()), objects, groups), 0);
  ASSERT_EQ(ReadOBJ::write_script(BString((work_ / "boxes.pde").c_str()), BString("boxes"), objects,
                                  groups),
            0);
  if (!refine) {
    std::string script = read_file(work_ / "boxes.pde");
    script.replace(script.find("Coordinates"), 0, "Select refineobj = off\n\n");
    write_file(work_ / "boxes.pde", script);
  }
  const Result r = run({"-S", "boxes.pde"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "\n--DONE-- ")) << r.output;
  EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;

  const TransferMesh m =
      read_transfer_mesh(read_file(work_ / "boxes_output" / "boxes_initialmesh.xfr"));
  ASSERT_GT(m.cells.size(), 0u);
  const std::vector<DPoint3> points = obj_points(obj);
  double volume[3] = {0, 0, 0};
  int nonpositive = 0, boundary = 0, mistagged = 0, off_surface = 0, shared_open = 0;
  int off_obj = 0;
  for (const TransferMesh::Cell& c : m.cells) {
    const double w = signed_tet_volume(m.pos[c.node[0]], m.pos[c.node[1]], m.pos[c.node[2]],
                                       m.pos[c.node[3]]);
    if (!(w > 0)) ++nonpositive;
    if (c.region >= 1 && c.region <= 2) volume[c.region] += w;
    for (int s = 0; s < 4; ++s) {
      DPoint3 mid{0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        if (k == s) continue;
        const DPoint3& p = m.pos[c.node[k]];
        mid = DPoint3{mid.x + p.x / 3, mid.y + p.y / 3, mid.z + p.z / 3};
      }
      const int tag = m.sbdid[c.side[s]];
      if (std::fabs(mid.x - 1) < 1e-9) {
        shared_open += c.nabor[s] <= 0;
        mistagged += tag != 2;
        continue;
      }
      if (c.nabor[s] > 0) continue;
      ++boundary;
      off_surface += !(std::fabs(mid.x) < 1e-9 || std::fabs(mid.x - 3) < 1e-9 ||
                       std::fabs(mid.y) < 1e-9 || std::fabs(mid.y - 1) < 1e-9 ||
                       std::fabs(mid.z) < 1e-9 || std::fabs(mid.z - 1) < 1e-9);
      mistagged += tag != (mid.x < 1 ? 1 : 3);
      for (int k = 0; k < 4; ++k) {
        if (k == s) continue;
        const DPoint3& p = m.pos[c.node[k]];
        bool found = false;
        for (const DPoint3& q : points)
          found = found || (std::fabs(p.x - q.x) < 1e-9 && std::fabs(p.y - q.y) < 1e-9 &&
                            std::fabs(p.z - q.z) < 1e-9);
        off_obj += !found;
      }
    }
  }
  EXPECT_EQ(nonpositive, 0);
  EXPECT_NEAR(volume[1], 1, 1e-9);
  EXPECT_NEAR(volume[2], 2, 1e-9);
  EXPECT_EQ(off_surface, 0);
  EXPECT_EQ(mistagged, 0);
  EXPECT_EQ(shared_open, 0);
  if (refine) {
    EXPECT_GT(boundary, 40);
  } else {
    EXPECT_EQ(boundary, 40);
    EXPECT_EQ(off_obj, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RefineObj, ObjImportVolumeRun, testing::Bool());

TEST_F(ObjImportRun, MissingFile) {
  write_file(work_ / "none.pde",
             "TITLE 'none'\nCOORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u))=0\n"
             "BOUNDARIES IMPORT OBJ 'none.obj'\nEND\n");
  const Result r = run({"none.pde"});
  EXPECT_TRUE(contains(r.output, "Error reading OBJ file : none.obj")) << r.output;
  EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;
}

}  // namespace
