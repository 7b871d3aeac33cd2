// The time levels sized for the mesh: which vectors of which level take the
// mesh's coefficient count and the global count, which are left alone, and
// what a regrid keeps.
#include <gtest/gtest.h>

#include <memory>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/solution_set.h"

namespace {

class TimeLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    register_solution_set_parts();
    problem_ = std::make_unique<PDEData>(nullptr, nullptr, "levels", "", 1, 0);
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 1, 1);
    p().mesh = mesh_.get();
    p().nvars = 2;
    p().nglobals = 1;
    p().vcofnum.resize(2, 0);
    static const char* const names[4] = {"uset", "usetn", "usetm", "usetl"};
    for (int l = 0; l < 4; ++l) p().solutions[l]->resize_named(2, 1, true, &p().vcofnum, names[l]);
  }
  void TearDown() override {
    p().mesh = nullptr;  // the mesh is the test's
    problem_.reset();
    mesh_.reset();
  }
  PDEData& p() { return *problem_; }
  std::unique_ptr<PDEData> problem_;
  std::unique_ptr<CompMesh> mesh_;
};

// PDEData::size_time
TEST_F(TimeLevels, SizesValuesOfEveryLevelAndDerivativesOfTheFirst) {
  mesh_->meshdof = 7;
  mesh_->cofmax = 16;
  p().solutions[1]->gderivatives.resize(4, 0);
  p().size_time();
  for (int l = 0; l < 4; ++l) {
    SolutionSet& s = *p().solutions[l];
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.values.size(), 2);
    for (int v = 1; v <= 2; ++v) {
      EXPECT_EQ(s.values[v].size(), 7);
      EXPECT_GE(s.values[v].capacity(), 16);
    }
    EXPECT_EQ(s.gvalues.size(), 1);
  }
  SolutionSet& uset = *p().solutions[0];
  EXPECT_EQ(uset.derivatives[2].size(), 7);
  EXPECT_GE(uset.derivatives[2].capacity(), 16);
  EXPECT_EQ(uset.gderivatives.size(), 1);
  // The other levels' derivatives take their sizes from the copies that
  // shift the levels; sizing leaves them alone.
  EXPECT_EQ(p().solutions[1]->derivatives[1].size(), 0);
  EXPECT_EQ(p().solutions[1]->gderivatives.size(), 4);
  EXPECT_EQ(p().solutions[4]->values.size(), 0) << "the iteration copy is not a time level";
}

// PDEData::size_time after a regrid: the refined values stay, the vectors
// only change length.
TEST_F(TimeLevels, ResizingKeepsTheValuesAndTheStorage) {
  mesh_->meshdof = 5;
  mesh_->cofmax = 16;
  p().size_time();
  DVector& u = p().solutions[2]->values[1];
  u[5] = 4.5;
  const double* storage = u.data;
  mesh_->meshdof = 9;
  p().size_time();
  EXPECT_EQ(u.size(), 9);
  EXPECT_EQ(u[5], 4.5);
  EXPECT_EQ(u.data, storage) << "within the capacity nothing moves";
  p().nglobals = 0;
  p().size_time();
  EXPECT_EQ(p().solutions[3]->gvalues.size(), 0);
}

TEST_F(TimeLevels, WithoutAMeshIsAnInternalError) {
  p().mesh = nullptr;
  try {
    p().size_time();
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "TimeSolve::size_time: no computational mesh");
  }
}

}  // namespace
