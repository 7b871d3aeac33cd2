// Every sample script the repository ships is grammatical: the real
// tables, scanner and dispatcher reach its END. Sections whose actions are
// not built yet pass their values up unchecked; the whole run of each
// sample is the end-to-end test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script/pde_sym_table.h"
#include "script/tests/script_fixture.h"
#include "script/tests/syntax_parser.h"

namespace fs = std::filesystem;

namespace {

// The derivative operators that the coordinate set-up enters when it runs;
// the syntax pass runs no action, so the test enters those the samples use.
void enter_derivative_operators(SymTable& scope) {
  for (const char* name : {"DX", "DY", "DZ", "DR", "DXX", "DYY", "DZZ", "DRR", "DT"})
    PDESymTable::add_operator(scope, name, TreeOp::deriv, 1, 0, 1, 0, 0, SymKind::DifferentialOp);
}

class SampleScripts : public ScriptFixture {};

TEST_F(SampleScripts, Grammatical) {
  std::vector<fs::path> samples;
  std::stringstream folders(KX_SAMPLE_FOLDERS);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".pde") samples.push_back(entry.path());
  }
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty());
  for (const fs::path& sample : samples) {
    SCOPED_TRACE(sample.string());
    std::ifstream in(sample, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TearDown();
    SetUp();
    enter_derivative_operators(*problem_->scopes.scope(1));
    open(text.str());
    // The BOUNDARIES action that records the section is not built yet.
    data_->boundaries_seen = 1;
    SyntaxParser syntax(data_.get());
    bool accepted = false;
    ScriptError e = capture([&] { accepted = syntax.parse(); });
    EXPECT_FALSE(e.raised) << e.category << " " << e.message << " at line " << e.line << " col " << e.start_column;
    EXPECT_TRUE(accepted);
  }
}

}  // namespace
