// A layered script meshed by MeshGeneration::grid3d with or without the
// run's workers, as the program's start-up and presets have it: the mesh
// road's and the refinement's parts registered, quiet window services,
// RELAX3 on.
#pragma once

#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <memory>
#include <string>

#include "base/service_thread_vector.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/generation/tests/mesh_test_services.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/refinement_parts.h"
#include "script/tests/script_domain_actions.h"

class LayeredScriptMesh : public ScriptDomainTest {
 protected:
  static void SetUpTestSuite() {
    ScriptDomainTest::SetUpTestSuite();
    register_mesh_road_parts();
    // The leg removal of the scans.
    register_refinement_parts();
  }
  void SetUp() override {
    ScriptDomainTest::SetUp();
    services_scope_ = std::make_unique<TestServices>(services_);
  }
  void TearDown() override {
    pd().mesh_pool = nullptr;
    mesh_.reset();
    services_scope_.reset();
    ScriptDomainTest::TearDown();
  }
  // script meshed on pool (null: none) into mesh_; the thrown text ("" when none).
  std::string mesh_script(const char* script, ServiceThreadVector* pool) {
    parse_ok(script);
    pd().relax3_flag = 1;
    pd().mesh_pool = pool;
    mesh_ = std::make_unique<CompMesh>(nullptr, 1, 0);
    mesh_->owner = problem_.get();
    mesh_->domain = pd().domain_spec;
    mesh_->set_basis(3, 1, 1);
    return raised([&] { MeshGeneration::grid3d(*mesh_); });
  }

  QuietServices services_;
  std::unique_ptr<TestServices> services_scope_;
  std::unique_ptr<CompMesh> mesh_;
};
