// Every sample script the repository ships is grammatical: the real
// tables, scanner and dispatcher reach its END. Sections whose actions are
// not built yet pass their values up unchecked; the whole run of each
// sample is the end-to-end test's. Together the samples use every keyword
// of the grammar, so that each section and command is parsed by at least
// one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "script/pde_tables.h"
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

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> sample_scripts() {
  std::vector<fs::path> samples;
  std::stringstream folders(KX_SAMPLE_FOLDERS);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".pde") samples.push_back(entry.path());
  }
  std::sort(samples.begin(), samples.end());
  return samples;
}

// The lines of one %section of the grammar file, without comments and
// blank lines.
std::vector<std::string> grammar_section(const std::string& grammar, const std::string& name) {
  std::vector<std::string> lines;
  std::stringstream in(grammar);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind('%', 0) == 0) {
      inside = line == name;
      continue;
    }
    if (inside && !line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// Keywords no shipped sample uses, each with its reason.
enum class Why {
  NotUsable,     // a valid script cannot use it in this build
  NoProduction,  // no production of the grammar takes it
};
struct Exempt {
  const char* keyword;
  Why why;
  const char* reason;
};
const Exempt kExemptKeywords[] = {
    {"TRANSFERMESHTIME", Why::NotUsable,
     "the first parse on a machine stops with its one-time deprecation notice"},
    {"IMPORT", Why::NotUsable,
     "BOUNDARIES IMPORT: an OBJ import is not meshed in this build, IMPORT FILE is refused"},
    {"OBJ", Why::NotUsable, "BOUNDARIES IMPORT OBJ: an OBJ import is not meshed in this build"},
    {"CONDITION", Why::NoProduction, "only the plural follows BOUNDARY"},
    {"DIR", Why::NoProduction, "kept for the symbol numbering"},
    {"DIRECTION", Why::NoProduction, "kept for the symbol numbering"},
    {"EQUATION", Why::NoProduction, "only the plural heads a section"},
    {"NEUMANN", Why::NoProduction, "the condition is spelled NATURAL"},
    {"SPLINETABLE", Why::NoProduction, "kept for the symbol numbering"},
    {"SPLINETABLEDEF", Why::NoProduction, "kept for the symbol numbering"},
    {"@GRIDSIZE", Why::NotUsable, "cannot be typed ('@' is a character of its own), never enabled"},
    {"<conic.seg>", Why::NotUsable, "never delivered: no name is spelled so"},
};

class SampleScripts : public ScriptFixture {
 protected:
  // The keywords of a script, as the scanner reads them.
  std::set<std::string> keywords_of(const std::string& text) {
    TearDown();
    SetUp();
    open(text);
    const int first_nonterminal = pde_parser_tables.counts[kParserTerminals] + 1;
    std::set<std::string> found;
    ScriptError e = capture([&] {
      for (int t = next(); t != 1; t = next())
        if (t >= kFirstKeyword && t < first_nonterminal)
          found.insert(pde_parser_tables.symbol_names[t]);
    });
    EXPECT_FALSE(e.raised) << e.message << " at line " << e.line;
    return found;
  }

  static constexpr int kFirstKeyword = 44;
};

TEST_F(SampleScripts, Grammatical) {
  std::vector<fs::path> samples = sample_scripts();
  ASSERT_FALSE(samples.empty());
  for (const fs::path& sample : samples) {
    SCOPED_TRACE(sample.string());
    std::string text = read_text(sample);
    TearDown();
    SetUp();
    enter_derivative_operators(*problem_->scopes.scope(1));
    open(text);
    // The BOUNDARIES action that records the section is not built yet.
    data_->boundaries_seen = 1;
    SyntaxParser syntax(data_.get());
    bool accepted = false;
    ScriptError e = capture([&] { accepted = syntax.parse(); });
    EXPECT_FALSE(e.raised) << e.category << " " << e.message << " at line " << e.line << " col " << e.start_column;
    EXPECT_TRUE(accepted);
  }
}

// Every keyword of the grammar appears in at least one sample, apart from
// the exempt ones; an exempt keyword a sample uses is taken off its list.
TEST_F(SampleScripts, EveryKeywordIsUsed) {
  const std::string grammar = read_text(KX_GRAMMAR_FILE);
  std::vector<std::string> keywords = grammar_section(grammar, "%keywords");
  ASSERT_FALSE(keywords.empty());
  for (size_t i = 0; i < keywords.size(); ++i) {
    const char* name = pde_parser_tables.symbol_names[kFirstKeyword + static_cast<int>(i)];
    ASSERT_EQ(keywords[i], name) << "the tables are older than the grammar";
  }

  // Every symbol on the right of a production.
  std::set<std::string> used_by_grammar;
  for (const std::string& line : grammar_section(grammar, "%productions")) {
    size_t at = line.find("::=");
    if (at == std::string::npos) continue;
    std::stringstream right(line.substr(at + 3));
    for (std::string symbol; right >> symbol;) used_by_grammar.insert(symbol);
  }
  std::map<std::string, const char*> exempt;
  for (const Exempt& e : kExemptKeywords) {
    exempt[e.keyword] = e.reason;
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), e.keyword), keywords.end())
        << e.keyword << " is no keyword of the grammar";
    if (e.why == Why::NoProduction) {
      EXPECT_EQ(used_by_grammar.count(e.keyword), 0u)
          << e.keyword << " is now taken by a production: take it off the list";
    }
  }

  std::map<std::string, std::string> first_use;  // keyword, sample
  for (const fs::path& sample : sample_scripts()) {
    SCOPED_TRACE(sample.string());
    for (const std::string& k : keywords_of(read_text(sample)))
      first_use.emplace(k, sample.filename().string());
  }
  std::vector<std::string> missing;
  for (const std::string& k : keywords) {
    auto listed = exempt.find(k);
    if (listed == exempt.end()) {
      if (!first_use.count(k)) missing.push_back(k);
    } else {
      EXPECT_EQ(first_use.count(k), 0u) << k << " is exempt (" << listed->second << ") but "
                                        << first_use[k] << " uses it: take it off the list";
    }
  }
  std::string names;
  for (const std::string& k : missing) names += " " + k;
  EXPECT_TRUE(missing.empty()) << "keywords no sample uses:" << names;
}

}  // namespace
