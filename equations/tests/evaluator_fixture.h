// The expression fixture with the evaluator registered: the problem owns
// its evaluator, and the test thread has a real workspace with its stack of
// ten, bound to the problem.
#pragma once

#include <string>
#include <vector>

#include "control/global_data.h"
#include "equations/evaluator.h"
#include "equations/job_log.h"
#include "expr/tests/expr_fixture.h"

class EvaluatorFixture : public ExprFixture {
 public:
  void SetUp() override {
    register_evaluation_parts();
    ExprFixture::SetUp();
    context_->eval_workspace = &eval_workspace_;
    eval_workspace_.bind(problem_->handle);
    lines().clear();
    set_job_log_writer([](PDEData*, const char* line) { lines().push_back(line); });
    global_data().silent = 1;
  }
  void TearDown() override {
    set_job_log_writer(nullptr);
    global_data().silent = 0;
    ExprFixture::TearDown();
  }

  Evaluator& ev() { return *problem_->evaluator; }

  // The tree of text with its value classes set.
  Tree* classified(const std::string& text) {
    Tree* t = own(read(text));
    modifier_->classify_value(t, 0);
    return t;
  }
  double value(const std::string& text) { return ev().eval(classified(text)); }

  // Lines written to the job log.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> written;
    return written;
  }

  EvalWorkspace eval_workspace_;
};
