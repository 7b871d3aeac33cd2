// A fixture that parses whole scripts with the real parser: the parts of
// the problem object are registered, the coordinates are not installed
// before the first section asks for them, and BOUNDARIES are taken as
// given unless a test says otherwise.
#pragma once

#include <cstddef>
#include <string>

#include "datafiles/data_export.h"
#include "equations/equation.h"
#include "equations/evaluator.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/parameter.h"
#include "plots/plot.h"
#include "script/tests/script_fixture.h"
#include "solvers/variable_list.h"

// One script and the parse error it must stop with.
struct ErrorCase {
  const char* script;
  const char* message;
  int line;
  int column;
};

class ScriptActionsTest : public ScriptFixture {
 protected:
  static void SetUpTestSuite() {
    register_expression_parts();
    register_evaluation_parts();
    register_equation_records();
    register_variable_records();
    register_plot_records();
    register_data_export_records();
  }

  // Parses the script; what it raised (raised false when it parsed).
  ScriptError parse(const std::string& text, bool boundaries = true) {
    open(text);
    data_->boundaries_seen = boundaries ? 1 : 0;
    ScriptError e = capture([&] { accepted_ = parser_->parse(); });
    if (e.raised) data_->free_pending_trees();
    return e;
  }

  // The script must parse.
  void parse_ok(const std::string& text) {
    ScriptError e = parse(text);
    ASSERT_FALSE(e.raised) << e.message << " at " << e.line << ":" << e.start_column;
  }

  // The parse stopped with the case's message at its line and column.
  static void expect_error(const ScriptError& e, const ErrorCase& c) {
    EXPECT_TRUE(e.raised) << c.script;
    EXPECT_EQ(e.category, RTException::stop_parse) << c.script << "\n" << e.message;
    EXPECT_EQ(e.message, c.message) << c.script;
    EXPECT_EQ(e.line, c.line) << c.script;
    EXPECT_EQ(e.start_column, c.column) << c.script;
  }
  // Each script, parsed afresh, stops as its case says.
  template <size_t N>
  void expect_errors(const ErrorCase (&cases)[N]) {
    for (const ErrorCase& c : cases) {
      TearDown();
      SetUp();
      expect_error(parse(c.script), c);
    }
  }

  PDEData& pd() { return *problem_; }
  IDRecord* symbol(const char* name) {
    SymNode* n = problem_->scopes.find(BString(name), BString(name).hash());
    return static_cast<IDRecord*>(n);
  }
  Parameter& params() { return *problem_->formulas->parameters; }
  EquationList& equations() { return *problem_->formulas->equations; }
  VariableList& vars() { return *problem_->variables; }
  FitList& fits() { return *problem_->formulas->fits; }

  bool accepted_ = false;
};

