// The problem object's construction and destruction: the slot link, the
// initial values, the owned sub-objects (the prebuilt trees share a node and
// must be freed once; run under AddressSanitizer), registered parts.
#include "control/pde_data.h"

#include <gtest/gtest.h>

#include <array>

#include "control/global_data.h"
#include "control/owned_part.h"
#include "equations/formulas.h"
#include "expr/tree.h"

// PDEData::PDEData
TEST(PDEData, ConstructorLinksTheSlotAndSetsInitialValues) {
  PDEData* slot = nullptr;
  PDEData p(nullptr, &slot, "heat", "/scripts/", 2, 1);
  EXPECT_EQ(slot, &p);
  EXPECT_EQ(p.handle, &slot);
  EXPECT_STREQ(p.problem_name.c_str(), "heat");
  EXPECT_STREQ(p.script_folder.c_str(), "/scripts/");
  EXPECT_EQ(p.stage, 2);
  EXPECT_EQ(p.batch_member, 1);
  EXPECT_EQ(p.interrupt_code.load(), 0);
  EXPECT_EQ(p.refineobj, 1);
  EXPECT_EQ(p.tunnelobj, 1);
  EXPECT_EQ(p.paintgrid, 0);
  EXPECT_EQ(p.errlim, 0.0);
  EXPECT_EQ(p.xmaxerr.kind, 'x');
  EXPECT_EQ(p.tmaxerr.kind, 'x');
  ASSERT_EQ(p.default_coordinate_names.length(), 10);
  const char* expected[11] = {"", "X", "Y", "Z", "", "", "T", "", "", "", ""};
  for (int i = 1; i <= 10; ++i)
    EXPECT_STREQ(p.default_coordinate_names[i].c_str(), expected[i]) << i;
  ASSERT_NE(p.domain_spec, nullptr);
  EXPECT_EQ(p.domain, p.domain_spec);
  EXPECT_EQ(p.domain_spec->owner, &slot);
  ASSERT_NE(p.formulas, nullptr);
  EXPECT_EQ(p.formulas->problem, &slot);
  EXPECT_STREQ(p.vbcsidemap.name, "vbcsidemap");
  EXPECT_STREQ(p.pointbcnodes.name, "pointbcnodes");
  EXPECT_EQ(p.mesh, nullptr) << "no mesh functions registered";
}

// PDEData::PDEData without a job: the object's own slot is the handle.
TEST(PDEData, WithoutASlotTheHandleIsTheOwnSlot) {
  PDEData p(nullptr, nullptr, nullptr, nullptr, 1, 0);
  ASSERT_NE(p.handle, nullptr);
  EXPECT_EQ(*p.handle, &p);
  EXPECT_EQ(p.formulas->problem, p.handle);
}

// PDEData::~PDEData: the prebuilt trees T2 and T3 share T1.
TEST(PDEData, PrebuiltTreesShareOneNodeAndAreFreedOnce) {
  auto* p = new PDEData(nullptr, nullptr, "a", "", 1, 0);
  ASSERT_NE(p->prebuilt[1], nullptr);
  EXPECT_EQ(p->prebuilt[0]->leaf(1), p->prebuilt[1]);
  EXPECT_EQ(p->prebuilt[1]->leaf(1), p->prebuilt[3]);
  EXPECT_EQ(p->prebuilt[2]->leaf(1), p->prebuilt[3]);
  EXPECT_EQ(p->prebuilt[3]->op, 114);
  EXPECT_EQ(p->prebuilt[3]->leaf(1)->op, 30);
  EXPECT_EQ(p->prebuilt[0]->op, 115);
  p->tree_slots[1] = new Tree(2.0);
  p->halt_tree = new Tree(3.0);
  p->domain_spec->joints.add_joint(std::array<double, 3>{1, 2, 3}.data(), 0);
  p->formulas->bcs.new_record();
  delete p;  // AddressSanitizer reports a double free or a leak here
}

namespace {

int made = 0;
int freed = 0;
ProblemHandle seen = nullptr;

// Owned parts are opaque to the problem: an integer stands in for the
// object the registered functions would make.
Evaluator* make_probe(ProblemHandle h) {
  ++made;
  seen = h;
  return reinterpret_cast<Evaluator*>(new int(7));
}
void free_probe(Evaluator* e) {
  ++freed;
  delete reinterpret_cast<int*>(e);
}

}  // namespace

// Registered create and destroy functions of a higher-subsystem member.
TEST(PDEData, RegisteredPartsAreMadeWithTheHandleAndDestroyed) {
  register_owned_part<Evaluator>("Evaluator", make_probe, free_probe);
  made = freed = 0;
  {
    PDEData* slot = nullptr;
    PDEData p(nullptr, &slot, "a", "", 1, 0);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(seen, &slot);
    EXPECT_NE(p.evaluator, nullptr);
  }
  EXPECT_EQ(freed, 1);
  register_owned_part<Evaluator>("Evaluator", nullptr, nullptr);
}

// GlobalData::GlobalData
TEST(GlobalData, DefaultsOfTheProgram) {
  const GlobalData& g = global_data();
  EXPECT_EQ(&g, &global_data());
  EXPECT_EQ(g.major_version, 8);
  EXPECT_EQ(g.max_threads, 128);
  EXPECT_EQ(g.side_panel_width, 180);
  EXPECT_EQ(g.epsilon, 0x1p-52);
  EXPECT_STREQ(g.restart_suffix.c_str(), "_restart.xfr");
  EXPECT_STREQ(g.output_folder_suffix.c_str(), "_output/");
  EXPECT_STREQ(g.initial_mesh_suffix.c_str(), "_initialmesh.xfr");
  EXPECT_STREQ(g.script_ext.c_str(), ".pde");
  EXPECT_STREQ(g.short_title.c_str(), "Kestrix 8.01");
  EXPECT_EQ(g.short_title.c_str()[8], '8');
  EXPECT_STREQ(g.version.c_str(), "8.01/L64");
  EXPECT_EQ(g.silent, 0);
  EXPECT_EQ(g.running.load(), 0);
}
