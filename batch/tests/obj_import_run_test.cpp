// Kestrix8n end to end on the starter script of a two-box OBJ file: the
// IMPORT reads the file, the grid stage builds regions, faces and surface
// fronts and then refuses the volume meshing; a missing file is reported.
#include <gtest/gtest.h>

#include <string>

#include "base/bstring_vector.h"
#include "batch/tests/program_run_support.h"
#include "datafiles/obj_import.h"
#include "datafiles/tests/obj_fixtures.h"

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

class ObjImportRun : public program_run::ProgramRunTest {};

TEST_F(ObjImportRun, StarterScriptReachesTheVolumeMeshing) {
  write_file(work_ / "boxes.obj", obj_fixtures::two_boxes());
  BStringVector objects, groups;
  ASSERT_EQ(ReadOBJ::scan_names(BString((work_ / "boxes.obj").c_str()), objects, groups), 0);
  ASSERT_EQ(ReadOBJ::write_script(BString((work_ / "boxes.pde").c_str()), BString("boxes"), objects,
                                  groups),
            0);
  const Result r = run({"boxes.pde"});
  EXPECT_TRUE(contains(r.output, "Meshing an OBJ import is not available in this build"))
      << r.output;
  EXPECT_FALSE(contains(r.output, "Read Error")) << r.output;
  EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;
}

TEST_F(ObjImportRun, MissingFile) {
  write_file(work_ / "none.pde",
             "TITLE 'none'\nCOORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u))=0\n"
             "BOUNDARIES IMPORT OBJ 'none.obj'\nEND\n");
  const Result r = run({"none.pde"});
  EXPECT_TRUE(contains(r.output, "Error reading OBJ file : none.obj")) << r.output;
  EXPECT_EQ(program_run::internal_error(r.output), "") << r.output;
}

}  // namespace
