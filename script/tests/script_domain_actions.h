// Whole scripts with a domain, parsed by the real parser: the domain's
// script hooks and curve functions are registered, and the test thread
// gets a workspace bound to the problem, as a job thread has (implicit
// curves and the domain build evaluate through it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "base/window_services.h"
#include "equations/curve_function.h"
#include "geometry/domain_fillet.h"
#include "script/tests/script_actions.h"

// Records the pauses and the progress phases instead of showing them.
class PauseRecorder : public WindowServices {
 public:
  struct Phase {
    std::string caption;
    int total;
    int steps;
  };
  void pause_quit(JobRecord*, const char*, const char* message) override {
    messages.push_back(message);
  }
  // The interactive program's views and pauses.
  bool is_batch() const override { return false; }
  void progress_start(JobRecord*, const char* caption, int total) override {
    phases.push_back(Phase{caption, total, 0});
  }
  void progress_increment(JobRecord*, int n) override {
    if (!phases.empty()) phases.back().steps += n;
  }
  std::vector<std::string> messages;
  std::vector<Phase> phases;
};

// The side panel's views a mesh road reports to, shown nowhere.
class QuietServices : public PauseRecorder {
 public:
  void node_status_reset(JobRecord*, int) override {}
  void node_status_push(JobRecord*, int, double) override {}
  void node_status_sync(JobRecord*) override {}
  void progress_idle(JobRecord*) override {}
  void progress_start_percent(JobRecord*, const char*, int) override {}
};

class ScriptDomainTest : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_domain_script_hooks();
    register_curve_function_setup();
  }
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

  ThreadContext* context_ = nullptr;
  EvalWorkspaceHead* saved_ = nullptr;
  std::unique_ptr<EvalWorkspace> workspace_;
};
