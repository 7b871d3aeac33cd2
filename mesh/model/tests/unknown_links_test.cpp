// The unknown links of the computational mesh: for a steady, an eigenvalue
// and a time-dependent problem of two variables, every slot's name,
// variable, coefficient count and the vector of the solution set it points
// at; the internal errors when what a link would point at is missing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/comp_mesh_fixtures.h"
#include "solvers/solution_set.h"

namespace {

class UnknownLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    register_solution_set_parts();
    problem_ = std::make_unique<PDEData>(nullptr, nullptr, "links", "", 1, 0);
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 1, 1);
    PDEData& p = *problem_;
    p.mesh = mesh_.get();
    p.nvars = 2;
    p.variable_names.resize(3, 3);
    p.variable_names[1].assign_cstr("u");
    p.variable_names[2].assign_cstr("temp");
    p.variable_names[3].assign_cstr("g");  // a global variable: no slots
    p.vcofnum.resize(2, 0);
    p.vcofnum[1] = 1;
    p.vcofnum[2] = 3;
  }
  void TearDown() override {
    problem_->mesh = nullptr;  // the mesh is the test's
    problem_.reset();
    mesh_.reset();
  }

  // The run's sizing of the solution sets.
  void size_time_levels(bool with_derivatives = true) {
    static const char* const names[4] = {"uset", "usetn", "usetm", "usetl"};
    for (int l = 0; l < 4; ++l)
      p().solutions[l]->resize_named(2, 1, with_derivatives, &p().vcofnum, names[l]);
  }

  struct Slot {
    std::string id;
    DVector* target;
    int variable;
  };

  void expect_slots(const std::vector<Slot>& expected, const std::vector<int>& firstu) {
    const CompMesh& m = *mesh_;
    ASSERT_EQ(m.ucoflist.size(), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(m.ucofid.length(), static_cast<int>(expected.size()));
    ASSERT_EQ(m.ucofnum.size(), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(m.varno.size(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const int32_t s = static_cast<int32_t>(i) + 1;
      const Slot& e = expected[i];
      EXPECT_STREQ(m.ucofid[s].c_str(), e.id.c_str()) << "slot " << s;
      EXPECT_EQ(m.ucoflist[s], e.target) << "slot " << s << " " << e.id;
      EXPECT_EQ(m.varno[s], e.variable) << "slot " << s;
      EXPECT_EQ(m.ucofnum[s], e.variable == 1 ? 1 : 3) << "slot " << s;
    }
    ASSERT_EQ(m.firstu.size(), static_cast<int32_t>(firstu.size()));
    for (size_t v = 0; v < firstu.size(); ++v)
      EXPECT_EQ(m.firstu[static_cast<int32_t>(v) + 1], firstu[v]) << "variable " << v + 1;
  }

  PDEData& p() { return *problem_; }
  std::unique_ptr<PDEData> problem_;
  std::unique_ptr<CompMesh> mesh_;
};

// PDEData::ulinks, steady problem
TEST_F(UnknownLinks, SteadyProblemLinksTheCurrentSolution) {
  p().solutions[0]->resize_named(2, 1, false, &p().vcofnum, "uset");
  p().ulinks();
  SolutionSet& u = *p().solutions[0];
  expect_slots({{"u", &u.values[1], 1}, {"temp", &u.values[2], 2}}, {1, 2});
  EXPECT_EQ(mesh_->uav.size(), 0) << "uav is sized only for time-dependent problems";
}

// PDEData::ulinks, eigenvalue problem: modes outer, one set per mode
TEST_F(UnknownLinks, EigenvalueProblemLinksEveryModeSet) {
  p().modes = 2;
  p().eigenmodes->create(3);  // the subspace: more sets than modes
  p().eigenmodes->resize_all_named(2, 1, false, &p().vcofnum, "eigu");
  p().ulinks();
  SolutionSetList& e = *p().eigenmodes;
  expect_slots({{"u#1", &e[1].values[1], 1},
                {"temp#1", &e[1].values[2], 2},
                {"u#2", &e[2].values[1], 1},
                {"temp#2", &e[2].values[2], 2},
                {"u#3", &e[3].values[1], 1},
                {"temp#3", &e[3].values[2], 2}},
               {1, 2});
  EXPECT_EQ(mesh_->uav.size(), 0);
}

// PDEData::ulinks, time-dependent problem: six slots per variable, the
// variable's suffixed names in order, then the next variable's.
TEST_F(UnknownLinks, TimeDependentProblemLinksTheLevelsAndDerivatives) {
  p().time_dependent = 1;
  p().modes = 2;  // a time-dependent problem is linked by its levels all the same
  size_time_levels();
  p().ulinks();
  SolutionSet** s = p().solutions;
  std::vector<Slot> expected;
  const char* names[3] = {"", "u", "temp"};
  for (int v = 1; v <= 2; ++v) {
    const std::string n = names[v];
    expected.push_back({n + ".P", &s[0]->values[v], v});
    expected.push_back({n + ".N", &s[1]->values[v], v});
    expected.push_back({n + ".M", &s[2]->values[v], v});
    expected.push_back({n + ".L", &s[3]->values[v], v});
    expected.push_back({n + ".T", &s[0]->derivatives[v], v});
    expected.push_back({n + ".TN", &s[1]->derivatives[v], v});
  }
  ASSERT_EQ(expected.size(), 12u);
  expect_slots(expected, {1, 7});
  ASSERT_EQ(mesh_->uav.size(), 2);
  EXPECT_EQ(mesh_->uav[2], 0);

  // The links stay good when the levels are sized for the mesh: a value
  // written through a slot is the set's value.
  mesh_->meshdof = 6;
  mesh_->cofmax = 16;
  for (int l = 0; l < 4; ++l) s[l]->resize_vectors(6, 16);
  (*mesh_->ucoflist[11])[6] = 2.5;  // temp.T
  EXPECT_EQ(s[0]->derivatives[2][6], 2.5);
}

// PDEData::ulinks before CompMesh::build_coefficients, as the grid stage
// calls them: the numbering sizes the solution sets' own vectors, and the
// time levels are then already sized for the mesh.
TEST_F(UnknownLinks, TheCoefficientNumberingSizesTheLinkedSets) {
  p().time_dependent = 1;
  size_time_levels();
  build_grid(*mesh_, 3);  // 16 nodes
  mesh_->set_basis(2, 1, 1);
  p().ulinks();
  mesh_->build_coefficients(2);
  ASSERT_EQ(mesh_->meshdof, 16);
  SolutionSet** s = p().solutions;
  for (int l = 0; l < 4; ++l)
    for (int v = 1; v <= 2; ++v) EXPECT_EQ(s[l]->values[v].size(), 16) << l << " " << v;
  EXPECT_EQ(s[1]->derivatives[2].size(), 16) << "temp.TN";
  EXPECT_EQ(s[4]->values.size(), 0) << "the iteration copy is not linked";
}

// PDEData::ulinks refuses to link what is not there, and links nothing then.
TEST_F(UnknownLinks, MissingTargetsAreInternalErrors) {
  struct Case {
    const char* what;
    uint8_t time_dependent;
    int32_t modes;
    int sizing;  // 0 none, 1 without derivatives, 2 with
    bool no_mesh;
    const char* message;
  };
  const Case cases[] = {
      {"no mesh", 0, 0, 2, true, "Control::ulinks: no computational mesh"},
      {"steady set not sized", 0, 0, 0, false,
       "Control::ulinks: values of uset hold 0 of 2 variables"},
      {"time levels not sized", 1, 0, 0, false,
       "Control::ulinks: values of uset hold 0 of 2 variables"},
      {"time levels without derivatives", 1, 0, 1, false,
       "Control::ulinks: derivatives of uset hold 0 of 2 variables"},
      {"no eigenmode sets", 0, 2, 2, false, "Control::ulinks: no eigenmode sets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    p().time_dependent = c.time_dependent;
    p().modes = c.modes;
    if (c.sizing > 0) size_time_levels(c.sizing == 2);
    if (c.no_mesh) p().mesh = nullptr;
    try {
      p().ulinks();
      ADD_FAILURE() << "no error";
    } catch (const RTException& e) {
      EXPECT_EQ(e.category(), 1);
      EXPECT_STREQ(e.message(), c.message);
    }
    EXPECT_EQ(mesh_->ucoflist.size(), 0);
    EXPECT_EQ(mesh_->firstu.size(), 0);
  }
  // Fewer coefficient counts than variables.
  TearDown();
  SetUp();
  size_time_levels();
  p().vcofnum.resize(1, 0);
  EXPECT_THROW(p().ulinks(), RTException);
  EXPECT_EQ(mesh_->ucoflist.size(), 0);
}

}  // namespace
