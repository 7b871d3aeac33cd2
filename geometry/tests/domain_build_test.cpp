// The 1-D and 2-D domain build and the mesh-spacing features over scripts
// parsed by the real parser: the domain prints after the build (shared
// sides, crossings, overlaps, outside edges), the build's errors, and the
// spacing the features give squares, arcs and thin strips.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <string>

#include "base/thread_context.h"
#include "equations/curve_function.h"
#include "equations/domain_evaluation.h"
#include "geometry/domain_fillet.h"
#include "geometry/domain_spec.h"
#include "geometry/tests/geometry_fixtures.h"
#include "script/tests/script_actions.h"

namespace {

class DomainBuild : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_domain_script_hooks();
    register_curve_function_setup();
    register_domain_evaluation_setup();
  }
  // The test thread gets a workspace bound to the problem, as a job thread
  // has.
  void SetUp() override {
    ScriptActionsTest::SetUp();
    context_ = current_thread_context(-1);
    saved_ = context_->eval_workspace;
    workspace_ = std::make_unique<EvalWorkspace>();
    context_->eval_workspace = workspace_.get();
    workspace_->bind(problem_->handle);
  }
  void TearDown() override {
    if (context_) context_->eval_workspace = saved_;
    workspace_.reset();
    ScriptActionsTest::TearDown();
  }
  Domain& dom() { return *pd().domain_spec; }
  // Parses the script (a VARIABLES and EQUATIONS head is added) and builds
  // its domain in 2-D (or 1-D).
  void build(const std::string& boundaries, int dimension = 2) {
    std::string head = dimension == 1 ? "COORDINATES CARTESIAN1\n" : "";
    parse_ok(head + "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n" + boundaries + "\nEND");
    if (dimension == 1)
      dom().build_1d_domain();
    else
      dom().build_2d_domain();
  }
  // The domain print with the domain's address left out.
  std::string print() {
    std::string s = ::capture([&](FILE* f) { dom().print_domain(f, "T", ""); });
    return std::regex_replace(s, std::regex("@0x[0-9a-f]+ "), "");
  }
  ThreadContext* context_ = nullptr;
  EvalWorkspaceHead* saved_ = nullptr;
  std::unique_ptr<EvalWorkspace> workspace_;
};

TEST_F(DomainBuild, Debug) {
  const char* env = std::getenv("KX_DEBUG_SCRIPT");
  if (!env) GTEST_SKIP();
  build(env);
  std::printf("%s", print().c_str());
  for (int k = 1; k <= dom().edges.count; ++k)
    std::printf("edge %d live %d flags %x left %d right %d len %g\n", k, dom().edges[k]->live_edge(),
                dom().edges[k]->flags, dom().edges[k]->left, dom().edges[k]->right, dom().edges[k]->length);
}

}  // namespace
