// The generated descriptor-script tables run by the Parser engine on token
// numbers fed directly: the end-of-script rules, BATCH lists, operator
// grouping and the shift resolution of conflicts, as scripts will see them.
#include "script/pde_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/parser.h"

namespace {

int sym(const char* name) {
  for (int s = 0; s <= pde_parser_tables.counts[kParserSymbols]; ++s)
    if (std::strcmp(pde_parser_tables.symbol_names[s], name) == 0) return s;
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

std::vector<int> syms(const std::vector<const char*>& names) {
  std::vector<int> out;
  for (const char* n : names) out.push_back(sym(n));
  return out;
}

// Feeds token numbers; records the productions reduced and the syntax error.
class TokenParser : public Parser {
 public:
  TokenParser() { install_tables(pde_parser_tables); }

  bool run(const std::vector<int>& tokens) {
    tokens_ = tokens;
    next_ = 0;
    reads = 0;
    productions.clear();
    error_state = error_symbol = 0;
    expected.clear();
    return parse();
  }

  int reads = 0;
  std::vector<int> productions;
  int error_state = 0;
  int error_symbol = 0;
  std::vector<int> expected;

 protected:
  int next_token(int) override {
    ++reads;
    return next_ < tokens_.size() ? tokens_[next_++] : 1;
  }
  void rpterror(int state, int symbol, const uint16_t* list, int n,
                int terminals) override {
    error_state = state;
    error_symbol = symbol;
    for (int k = 0; k < n; ++k)
      if (list[k] <= terminals) expected.push_back(list[k]);
  }
  void grow_values(int) override {}
  void free_values() override {}
  void move_value(int, int) override {}
  void reset_value(int) override {}
  void copy_location(int, int, int) override {}
  void do_action(int, int, int) override {
    productions.push_back(current_production());
  }

 private:
  std::vector<int> tokens_;
  size_t next_ = 0;
};

int position(const std::vector<int>& v, int x, int from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i] == x) return static_cast<int>(i);
  return -1;
}

// Table counts and record limits the engine relies on.
TEST(PdeParserTables, CountsFitTheEngineFormat) {
  const ParserTables& t = pde_parser_tables;
  EXPECT_STREQ(t.name, "PDE");
  EXPECT_EQ(t.counts[kParserTerminals], 236);
  EXPECT_EQ(t.counts[kParserSymbols], 462);
  EXPECT_EQ(t.counts[kParserNonterminals], 226);
  EXPECT_EQ(t.counts[kParserProductions], 827);
  EXPECT_EQ(t.counts[kParserSemanticActions], 485);
  EXPECT_EQ(t.counts[kParserWordsPerSet], 8);
  EXPECT_EQ(t.counts[kParserGeneratorCount],
            t.counts[kParserStates] + t.counts[kParserProductions]);
  EXPECT_STREQ(t.symbol_names[0], "<empty>");
  EXPECT_STREQ(t.symbol_names[237], "<descriptor>");
  EXPECT_STREQ(t.symbol_names[43], "<string.ident>");
  EXPECT_STREQ(t.symbol_names[44], "ACUMESH");
  EXPECT_STREQ(t.symbol_names[236], "TODEGREES");
  EXPECT_STREQ(t.symbol_names[462], "<vs.var>");
  int entries = 0;
  for (int s = 0; s < t.counts[kParserStates]; ++s) {
    const ParserState& st = t.states[s];
    EXPECT_EQ(st.first_entry, entries) << "state " << s + 1;
    EXPECT_LE(st.reduce_entries, st.entries);
    EXPECT_EQ(st.lookahead_set == 0, st.default_production == 0);
    entries += st.entries;
  }
  EXPECT_EQ(entries, t.counts[kParserActionEntries]);
  // Production 1: <descriptor> ::= <paragraphs> <end_key>, action 1.
  EXPECT_EQ(t.productions[0].action, 1);
  EXPECT_EQ(t.productions[0].length, 2);
  EXPECT_EQ(t.productions[0].lhs, 237);
}

// After END exactly one more token is read (two after END <integer>):
// junk tokens are consumed, a token that starts a new script is accepted
// unread-on, anything else is a syntax error.
TEST(PdeParserTables, EndOfScriptRules) {
  const std::vector<int> title = syms({"TITLE", "<string>"});
  struct Case {
    const char* what;
    std::vector<const char*> tail;
    bool accepted;
    int last_production;
    int reads;  // tokens read in all
  };
  const Case cases[] = {
      {"END <eof>", {"END", "<eof>"}, true, 2, 4},
      {"END name", {"END", "<identifier>", "<comma>"}, true, 2, 4},
      {"END real", {"END", "<float>", "<comma>"}, true, 2, 4},
      {"END .", {"END", "<.>", "<comma>"}, true, 2, 4},
      {"END END", {"END", "END", "<comma>"}, true, 2, 4},
      {"END integer name", {"END", "<integer>", "<identifier>", "<comma>"},
       true, 2, 5},
      {"END integer PLOTS", {"END", "<integer>", "PLOTS", "<comma>"}, true, 1,
       5},
      {"no END", {"<eof>"}, true, 3, 3},
      {"END comma", {"END", "<comma>"}, false, 0, 4},
      {"END string", {"END", "<string>"}, false, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> tokens = title;
    for (const char* n : c.tail) tokens.push_back(sym(n));
    TokenParser p;
    EXPECT_EQ(p.run(tokens), c.accepted);
    EXPECT_EQ(p.reads, c.reads);
    if (c.accepted) {
      ASSERT_FALSE(p.productions.empty());
      EXPECT_EQ(p.productions.back(), c.last_production);
    } else {
      EXPECT_EQ(p.error_symbol, tokens[3]);
    }
  }
}

// The 28 keywords that can start a script end the one before at END
// without being consumed; END n behaves the same.
TEST(PdeParserTables, SectionKeywordAfterEndAcceptsWithoutConsuming) {
  const char* starters[] = {
      "ANTIPERIODIC", "BATCH",     "BOUNDARIES", "BOUNDARY",  "CONSTRAINTS",
      "COORDINATES",  "DEFINITIONS", "EQUATIONS", "EULERIAN", "EXTRUSION",
      "FRONT",        "GLOBAL",    "HISTORIES",  "INITIAL",   "LAGRANGIAN",
      "MATERIALS",    "MAXIMIZE",  "MINIMIZE",   "MONITORS",  "PERIODIC",
      "PLOTS",        "RESOLVE",   "SELECT",     "SURFACE",   "TIME",
      "TITLE",        "VARIABLES", "ROTATION"};
  for (const char* k : starters) {
    SCOPED_TRACE(k);
    TokenParser p;
    EXPECT_TRUE(p.run({sym("TITLE"), sym("<string>"), sym("END"), sym(k),
                       sym("<comma>")}));
    EXPECT_EQ(p.reads, 4);
    EXPECT_EQ(p.productions.back(), 1);
  }
  // Any other keyword there is an error.
  int accepted = 0;
  for (int s = 44; s <= 236; ++s) {
    TokenParser p;
    if (p.run({sym("TITLE"), sym("<string>"), sym("END"), s})) ++accepted;
  }
  EXPECT_EQ(accepted, 28 + 1);  // the starters and END itself (junk)
}

// A BATCH list ends at END, the last token read, or at the end of text.
TEST(PdeParserTables, BatchListEndsAtEnd) {
  TokenParser p;
  EXPECT_TRUE(p.run(syms({"BATCH", "<string>", "<comma>", "<string>", "END",
                          "<identifier>"})));
  EXPECT_EQ(p.reads, 5);
  EXPECT_EQ(p.productions.back(), 5);
  EXPECT_TRUE(p.run(syms({"BATCH", "<string>", "<eof>"})));
  EXPECT_EQ(p.productions.back(), 4);
}

// a^b^c groups as (a^b)^c, and -a^2 negates a^2.
TEST(PdeParserTables, PowerGroupsLeftAndSignAppliesToTerm) {
  TokenParser p;
  // COORDINATES cart x = a ^ b ^ c END
  ASSERT_TRUE(p.run(syms({"COORDINATES", "<identifier>", "<identifier>",
                          "<equal>", "<identifier>", "<^>", "<identifier>",
                          "<^>", "<identifier>", "END", "<eof>"})));
  int first_power = position(p.productions, 736);
  ASSERT_GE(first_power, 0);
  // The first ^ is reduced before the third name is reduced to a primary.
  int names = 0, third_name = -1;
  for (size_t i = 0; i < p.productions.size(); ++i)
    if (p.productions[i] == 740 && ++names == 3) third_name = i;
  EXPECT_LT(first_power, third_name);
  EXPECT_GE(position(p.productions, 736, first_power + 1), 0);

  ASSERT_TRUE(p.run(syms({"COORDINATES", "<identifier>", "<identifier>",
                          "<equal>", "<minus>", "<identifier>", "<^>",
                          "<integer>", "END", "<eof>"})));
  int power = position(p.productions, 736);
  int sign = position(p.productions, 726);
  ASSERT_GE(power, 0);
  EXPECT_GT(sign, power);
}

// Conflicts resolved by shift: COORDINATES directly followed by TIME reads
// TIME as the coordinates' TIME ( name ); and an expression continues over
// + and - instead of ending the equation.
TEST(PdeParserTables, ShiftWinsConflicts) {
  TokenParser p;
  EXPECT_FALSE(p.run(syms({"COORDINATES", "<identifier>", "TIME",
                           "<integer>", "TO", "<integer>"})));
  EXPECT_EQ(p.error_symbol, sym("<integer>"));
  EXPECT_EQ(p.expected, syms({"<(>"}));

  // EQUATIONS u: a = b + c - 1 is one equation.
  EXPECT_TRUE(p.run(syms({"EQUATIONS", "<identifier>", "<:>", "<identifier>",
                          "<equal>", "<identifier>", "<plus>", "<identifier>",
                          "<minus>", "<integer>", "END", "<eof>"})));
  EXPECT_GE(position(p.productions, 685), 0);
  EXPECT_GE(position(p.productions, 686), 0);
  int equations = 0;
  for (int q : p.productions) equations += q == 264 || q == 265;
  EXPECT_EQ(equations, 1);
}

// Empty input and tokens no production takes stop in state 1.
TEST(PdeParserTables, ErrorsInFirstState) {
  for (const char* t : {"<eof>", "<character>", "<empty>", "NEUMANN"}) {
    SCOPED_TRACE(t);
    TokenParser p;
    EXPECT_FALSE(p.run({sym(t)}));
    EXPECT_EQ(p.error_state, 1);
    EXPECT_EQ(p.error_symbol, sym(t));
    EXPECT_FALSE(p.expected.empty());
  }
}

}  // namespace
