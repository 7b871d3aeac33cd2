// The evaluator fixture's problem writing into a scratch folder of its own,
// made fresh for each test and removed with all it holds after it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "control/pde_data.h"
#include "datafiles/transfer.h"
#include "equations/element.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot.h"

class WriterFixture : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }

 protected:
  // The folder /tmp/kx_<stem>_XXXXXX; the problem is called name.
  void open_folder(const char* stem, const char* name) {
    register_transfer_writers();
    register_plot_records();
    std::string pattern = std::string("/tmp/kx_") + stem + "_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    slot_ = problem_.get();
    problem_->script_folder.assign_cstr(folder_.c_str());
    problem_->problem_name.assign_cstr(name);
  }

  void TearDown() override {
    problem_->mesh = nullptr;
    mesh_.reset();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    EvaluatorFixture::TearDown();
  }

  std::string folder_;
  PDEData* slot_ = nullptr;
  std::unique_ptr<CompMesh> mesh_;
};
