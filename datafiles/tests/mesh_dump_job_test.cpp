// The mesh dump in a running job: the grid stage writes the initial mesh
// and the run log names the file; a dump that cannot be made logs nothing.
#include <gtest/gtest.h>

#include <string>

#include "control/tests/job_test_support.h"
#include "datafiles/transfer.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/comp_mesh_parts.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot.h"
#include "solvers/basis.h"

namespace {

class MeshDumpJob : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    build_basis_tables();
    register_plot_records();
    register_comp_mesh_parts();
    register_transfer_writers();
    std::ofstream(script()) << "TITLE 'dump'\n";
  }

  // Runs the job once with a grid stage that builds the unit square as
  // the problem's mesh and dumps it; returns the run log (log_name, in the
  // script's folder).
  std::string run_with_dump(const std::string& script_folder,
                            const char* log_name = "model_log.txt") {
    stages.gridgen = [script_folder](PDEData& p) {
      if (!script_folder.empty()) p.script_folder.assign_cstr(script_folder.c_str());
      p.dimensions = 2;
      p.coordinate_names.resize(3, 3);
      p.coordinate_names[1].assign_cstr("X");
      p.coordinate_names[2].assign_cstr("Y");
      CompMesh& m = *p.mesh;
      build_square(m);
      m.resolve_nabors2();
      m.build_side_lists(false);
      m.set_basis(2, 1, 1);
      m.build_coefficients(2);
      m.domain = p.domain;
      p.mesh_dump();
      return PDEGridded;
    };
    PDEThread* job = start_job();
    if (!job) return "";
    run(job);
    EXPECT_TRUE(pump_to_idle(2));
    const std::string log = read(file(log_name));
    EXPECT_TRUE(close_idle(job));
    return log;
  }
};

}  // namespace

// PDEData::mesh_dump in the grid stage.
TEST_F(MeshDumpJob, TheRunLogNamesTheWrittenFile) {
  const std::string log = run_with_dump("");
  const std::string path = file("model_initialmesh.xfr");
  EXPECT_NE(log.find("Mesh dump written to " + path), std::string::npos) << log;
  const std::string text = read(path);
  EXPECT_NE(text.find(" Kestrix v800 Transfer File\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 10), "0 ENDFILE\n");
}

TEST_F(MeshDumpJob, ADumpThatCannotBeMadeIsNotLogged) {
  const std::string log = run_with_dump(folder_ + "missing/");
  EXPECT_EQ(log.find("Mesh dump written"), std::string::npos) << log;
  const std::string pause = "pause_quit [model] Can't Open TRANSFER Output File " + folder_ +
                            "missing/model_initialmesh.xfr (fex=(nil))\n";
  EXPECT_TRUE(services.has(pause)) << "the writer's pause";
}

// With consolidated output the dump goes to the job's output folder,
// where the grid stage of a later run looks for it.
TEST_F(MeshDumpJob, ConsolidatedOutputHoldsTheDump) {
  JobStages s = job_stages();
  s.consolidate_output = [] { return true; };
  install_job_stages(s);
  const std::string log = run_with_dump("", "model_output/model_log.txt");
  const std::string path = file("model_output/model_initialmesh.xfr");
  EXPECT_NE(log.find("Mesh dump written to " + path), std::string::npos) << log;
  EXPECT_FALSE(read(path).empty());
}
