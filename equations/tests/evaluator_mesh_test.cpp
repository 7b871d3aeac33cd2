// Evaluator on a mesh: binding its element to a mesh, the current point
// placed in a loaded cell, rebinding to another mesh, and the stack order of
// mesh evaluators.
#include <gtest/gtest.h>

#include <string>

#include "equations/element.h"
#include "equations/tests/evaluator_fixture.h"
#include "mesh/model/tests/test_meshes.h"

namespace {

class EvaluatorMeshTest : public EvaluatorFixture {
 public:
  static void SetUpTestSuite() {
    build_basis_tables();
    build_quadrature_tables();
  }
  void SetUp() override {
    EvaluatorFixture::SetUp();
    build_square(square_);
    square_.resolve_nabors2();
    square_.build_side_lists(false);
    square_.cellreg[2] = 2;
    build_line(line_, 3);
    line_.resolve_nabors1();
  }
  // Loads cell into ev's element and places its locator at p.
  static void place(Evaluator* ev, CoreMesh& mesh, int cell, const DPoint3& p) {
    mesh.load_element(ev->element, cell);
    ev->element->locator.localize(p);
  }

  static void mesh_load(Evaluator* ev, int cell) {
    ev->element->mesh->load_element(ev->element, cell);
  }

  TestMesh square_;
  TestMesh line_;
};

// Only stored by the evaluator, never read through here.
SolutionSet* fake_set(void* storage) {
  return reinterpret_cast<SolutionSet*>(storage);
}

}  // namespace

// Evaluator::get_mesh_evaluator, the current point on the element's locator.
TEST_F(EvaluatorMeshTest, PointPlacedInACell) {
  alignas(16) unsigned char storage[16];
  Evaluator* ev = Evaluator::get_mesh_evaluator(&square_, fake_set(storage), -1, 2.5);
  EXPECT_EQ(ev->element->mesh, &square_);
  EXPECT_EQ(ev->solution, fake_set(storage));
  EXPECT_EQ(ev->time, 2.5);
  EXPECT_EQ(ev->current, &ev->element->locator);
  EXPECT_EQ(ev->space_dimension(), 2);
  EXPECT_EQ(eval_workspace_.stack.top, 1);

  struct Case {
    int cell;
    DPoint3 p;
    int region;
  } cases[] = {
      {1, {0.75, 0.25, 0}, 1},
      {2, {0.25, 0.6, 0}, 2},
      {2, {0, 1, 0}, 2},  // a vertex
  };
  Tree* x = classified("X");
  Tree* y = classified("Y");
  Tree* both = classified("10*X + Y");
  for (const Case& c : cases) {
    place(ev, square_, c.cell, c.p);
    EXPECT_FALSE(ev->element->locator.localize_failed);
    EXPECT_EQ(ev->cell(), c.cell);
    EXPECT_EQ(ev->region(), c.region);
    EXPECT_DOUBLE_EQ(ev->eval(x), c.p.x) << c.cell;
    EXPECT_DOUBLE_EQ(ev->eval(y), c.p.y) << c.cell;
    EXPECT_DOUBLE_EQ(ev->eval_root(both), 10 * c.p.x + c.p.y) << c.cell;
  }
  Evaluator::release_evaluator(ev);
  EXPECT_EQ(eval_workspace_.stack.top, 0);
}

// Evaluator::bind_mesh: a second mesh replaces the first; taking again does
// not rebind.
TEST_F(EvaluatorMeshTest, SecondMeshRebinds) {
  Evaluator* ev = Evaluator::get_mesh_evaluator(&square_, nullptr, -1, 0);
  place(ev, square_, 1, {0.5, 0.25, 0});
  ev->bind_mesh(&line_);
  EXPECT_EQ(ev->element->mesh, &line_);
  EXPECT_EQ(ev->space_dimension(), 1);
  place(ev, line_, 3, {2.5, 0, 0});
  EXPECT_EQ(ev->cell(), 3);
  EXPECT_DOUBLE_EQ(ev->eval(classified("X")), 2.5);
  EXPECT_DOUBLE_EQ(ev->element->locator.L[0] + ev->element->locator.L[1], 1.0);
  Evaluator::release_evaluator(ev);

  Evaluator* again = Evaluator::get_evaluator(-1);
  EXPECT_EQ(again, ev);
  EXPECT_EQ(again->element->mesh, &line_);
  EXPECT_DOUBLE_EQ(again->eval(classified("X")), 2.5);
  Evaluator::release_evaluator(again);

  // Rebinding the workspace (a new run) clears the point, not the mesh.
  eval_workspace_.bind(problem_->handle);
  EXPECT_EQ(ev->element->mesh, &line_);
  EXPECT_EQ(ev->cell(), 0);
  EXPECT_EQ(ev->eval(classified("X")), 0.0);
}

// Nested mesh evaluators keep their own elements and the stack order; a
// failed take leaves the stack as it was.
TEST_F(EvaluatorMeshTest, NestedTakesKeepTheStackOrder) {
  Evaluator* outer = Evaluator::get_mesh_evaluator(&square_, nullptr, -1, 1.0);
  place(outer, square_, 2, {0.2, 0.7, 0});
  Evaluator* inner = Evaluator::get_mesh_evaluator(&line_, nullptr, -1, 3.0);
  EXPECT_NE(inner, outer);
  EXPECT_NE(inner->element, outer->element);
  EXPECT_EQ(eval_workspace_.stack.top, 2);
  place(inner, line_, 1, {0.4, 0, 0});
  Tree* x = classified("X");
  EXPECT_DOUBLE_EQ(inner->eval(x), 0.4);
  EXPECT_DOUBLE_EQ(outer->eval(x), 0.2);
  EXPECT_EQ(outer->time, 1.0);
  EXPECT_EQ(inner->time, 3.0);

  Raised r = capture([&] { Evaluator::release_evaluator(outer); });
  EXPECT_EQ(r.category, 1);
  EXPECT_EQ(r.message.rfind("Error: Illegal Release of Evaluator\n", 0), 0u) << r.message;
  EXPECT_EQ(eval_workspace_.stack.top, 2);

  r = capture([] { Evaluator::get_mesh_evaluator(nullptr, nullptr, -1, 0); });
  EXPECT_EQ(r.category, 1);
  EXPECT_NE(r.message.find("no mesh"), std::string::npos) << r.message;
  EXPECT_EQ(eval_workspace_.stack.top, 2);

  Evaluator* more[8];
  for (Evaluator*& m : more) m = Evaluator::get_evaluator(-1);
  r = capture([&] { Evaluator::get_mesh_evaluator(&square_, nullptr, -1, 0); });
  EXPECT_EQ(r.message.rfind("Error: Too many Evaluators\n", 0), 0u) << r.message;
  EXPECT_EQ(eval_workspace_.stack.top, 10);
  for (int i = 7; i >= 0; --i) Evaluator::release_evaluator(more[i]);

  Evaluator::release_evaluator(inner);
  Evaluator::release_evaluator(outer);
  EXPECT_EQ(eval_workspace_.stack.top, 0);
  EXPECT_DOUBLE_EQ(outer->eval(x), 0.2);  // giving back keeps the point
}

// ScopedEvaluator: taken like get_mesh_evaluator, given back however its
// scope ends; a failed take gives nothing back. A worker's unbound
// workspace is bound to the job's problem first.
TEST_F(EvaluatorMeshTest, ScopedEvaluatorGivesBackOnEveryWayOut) {
  alignas(16) unsigned char storage[16];
  {
    ScopedEvaluator outer(&square_, fake_set(storage), -1, 2.5);
    EXPECT_EQ(outer->element->mesh, &square_);
    EXPECT_EQ(outer->solution, fake_set(storage));
    EXPECT_EQ(outer->time, 2.5);
    Raised r = capture([&] {
      ScopedEvaluator inner(&line_, nullptr, -1, 0);
      EXPECT_EQ(eval_workspace_.stack.top, 2);
      EXPECT_NE(inner.get(), outer.get());
      Exec_Error("raised while held");
    });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(eval_workspace_.stack.top, 1);
    r = capture([] { ScopedEvaluator none(nullptr, nullptr, -1, 0); });
    EXPECT_NE(r.message.find("no mesh"), std::string::npos) << r.message;
    EXPECT_EQ(eval_workspace_.stack.top, 1);
  }
  EXPECT_EQ(eval_workspace_.stack.top, 0);

  // Given back while a plain take above it is still out: the error, not a
  // crash, both with and without a failure already on its way out.
  Evaluator* held = nullptr;
  Evaluator* above = nullptr;
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    Raised r = capture([&] {
      ScopedEvaluator scoped(&square_, nullptr, -1, 0);
      held = scoped.get();
      above = Evaluator::get_evaluator(-1);
      if (failing) Exec_Error("raised while held");
    });
    EXPECT_EQ(r.message.rfind(failing ? "Error: raised while held\n" : "Error: Illegal Release of Evaluator\n", 0), 0u)
        << r.message;
    EXPECT_EQ(eval_workspace_.stack.top, 2);
    Evaluator::release_evaluator(above);
    Evaluator::release_evaluator(held);
    EXPECT_EQ(eval_workspace_.stack.top, 0);
  }

  eval_workspace_.bind(nullptr);
  {
    ScopedEvaluator worker(&square_, nullptr, -1, 0, problem_.get());
    EXPECT_EQ(eval_workspace_.problem, problem_->handle);
    EXPECT_EQ(worker->problem(), problem_.get());
    EXPECT_EQ(eval_workspace_.stack.top, 1);
  }
  EXPECT_EQ(eval_workspace_.stack.top, 0);
}

// The axis radius of an axisymmetric mesh follows the current point, placed
// in a cell or given directly.
TEST_F(EvaluatorMeshTest, AxisRadiusOnAnAxisymmetricMesh) {
  square_.coordsys = 8;  // symmetric about the y axis
  Evaluator* ev = Evaluator::get_mesh_evaluator(&square_, nullptr, -1, 0);
  Tree* radius = own(new Tree(int(TreeOp::coordop), 4));
  place(ev, square_, 1, {0.75, 0.25, 0});
  EXPECT_DOUBLE_EQ(ev->eval(radius), 0.75);
  ev->set_point(0.4, 0.9, 0);
  EXPECT_DOUBLE_EQ(ev->eval(radius), 0.4);
  ev->bind_mesh(&line_);  // plane again
  ev->set_point(0.4, 0.9, 0);
  EXPECT_EQ(ev->eval(radius), 0.0);
  Evaluator::release_evaluator(ev);
}

// eval_root_p3 places the point in the loaded cell (its coordinates and the
// cell's region are the point's) and, with no cell, evaluates at the bare
// point; the axis radius follows the point either way.
TEST_F(EvaluatorMeshTest, RootAtAPointPlacedInTheCell) {
  Evaluator* ev = Evaluator::get_mesh_evaluator(&square_, nullptr, -1, 0);
  Tree* f = classified("10*X + Y");
  mesh_load(ev, 2);
  EXPECT_DOUBLE_EQ(ev->eval_root_p3(f, {0.25, 0.6, 0}), 3.1);
  const Locator& loc = ev->element->locator;
  EXPECT_FALSE(loc.localize_failed);
  EXPECT_NEAR(loc.L[0] + loc.L[1] + loc.L[2], 1.0, 1e-15);
  DPoint3 back;
  ev->element->local_to_global(back, loc.L);
  EXPECT_NEAR(back.x, 0.25, 1e-14);
  EXPECT_NEAR(back.y, 0.6, 1e-14);
  EXPECT_EQ(ev->region(), 2);
  EXPECT_EQ(ev->context, nullptr);

  square_.coordsys = 8;  // symmetric about the y axis
  ev->bind_mesh(&square_);
  mesh_load(ev, 1);
  Tree* radius = own(new Tree(int(TreeOp::coordop), 4));
  EXPECT_DOUBLE_EQ(ev->eval_root_p3(radius, {0.75, 0.25, 0}), 0.75);
  ev->set_cell(0);
  EXPECT_DOUBLE_EQ(ev->eval_root_p3(classified("X + 10*Y + 100*Z"), {1, 2, 3}), 321);
  EXPECT_DOUBLE_EQ(ev->eval_root_p3(radius, {0.5, 2, 0}), 0.5);
  Evaluator::release_evaluator(ev);
}
