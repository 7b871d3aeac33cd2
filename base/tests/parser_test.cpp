// Parser engine on hand-made tables: the shift/reduce loop, the set-aside
// lookahead of default reductions, stack growth, the bit order of lookahead
// sets, error reports and the stacks left behind by an exception.
#include "base/parser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/log_capture.h"
#include "base/thread_context.h"

namespace {

// Table-file grammar, tables written by hand.
// Symbols: 0 <empty>, 1 <eof>, 2 <ident>, 3 <integer>, 4 <string>,
// 5 <float>, 6 <plus>, 7 <minus>, 8 DATA; nonterminals 9 <table>,
// 10 <coordata>, 11 <coords>, 12 <data>, 13 <coord>, 14 <number>.
// Productions (action):
//  1 (1) <table> ::= <coordata> <eof>     8 (3) <coord> ::= <coord> <number>
//  2 (0) <coordata> ::= <coords> <data>   9 (4) <data> ::= DATA
//  3 (0) <coordata> ::= <coordata> <data> 10 (5) <data> ::= <data> <number>
//  4 (0) <coords> ::= <coord>             11 (6) <number> ::= <integer>
//  5 (0) <coords> ::= <coords> <coord>    12 (0) <number> ::= <float>
//  6 (2) <coord> ::= <ident> <integer>    13 (0) <number> ::= <plus> <number>
//  7 (2) <coord> ::= <string> <integer>   14 (7) <number> ::= <minus> <number>
enum { kEof = 1, kIdent = 2, kInteger = 3, kString = 4, kFloat = 5, kPlus = 6,
       kMinus = 7, kData = 8 };

const char kTableNames[15][kParserSymbolNameSize] = {
    "<empty>", "<eof>",   "<ident>",    "<integer>", "<string>",
    "<float>", "<plus>",  "<minus>",    "DATA",      "<table>",
    "<coordata>", "<coords>", "<data>", "<coord>",   "<number>"};

const ParserProduction kTableProductions[14] = {
    {1, 2, 9},  {0, 2, 10}, {0, 2, 10}, {0, 1, 11}, {0, 2, 11},
    {2, 2, 13}, {2, 2, 13}, {3, 2, 13}, {4, 1, 12}, {5, 2, 12},
    {6, 1, 14}, {0, 1, 14}, {0, 2, 14}, {7, 2, 14}};

const ParserState kTableStates[11] = {
    {6, 1, 0, 0, 0},  {1, 1, 0, 0, 6},  {1, 1, 0, 0, 7},  {3, 2, 0, 0, 8},
    {5, 1, 0, 0, 11}, {5, 3, 1, 4, 16}, {5, 3, 2, 3, 21}, {5, 3, 2, 2, 26},
    {5, 3, 1, 5, 31}, {5, 3, 0, 0, 36}, {5, 3, 0, 0, 41}};

const uint16_t kTableSymbols[46] = {
    9, 2, 4, 10, 11, 13,  // 1
    3,                    // 2
    3,                    // 3
    1, 8, 12,             // 4
    8, 2, 4, 12, 13,      // 5
    3, 5, 14, 6, 7,       // 6
    3, 5, 14, 6, 7,       // 7
    3, 5, 14, 6, 7,       // 8
    3, 5, 14, 6, 7,       // 9
    3, 5, 14, 6, 7,       // 10
    3, 5, 14, 6, 7};      // 11

const uint16_t kTableTargets[46] = {
    0, 2, 3, 4, 5, 6,    // 1
    6,                   // 2
    7,                   // 3
    1, 9, 7,             // 4
    9, 2, 3, 8, 9,       // 5
    11, 12, 8, 10, 11,   // 6
    11, 12, 10, 10, 11,  // 7
    11, 12, 10, 10, 11,  // 8
    11, 12, 8, 10, 11,   // 9
    11, 12, 13, 10, 11,  // 10
    11, 12, 14, 10, 11}; // 11

// A = {<ident>, <string>, DATA}, B = {<eof>, DATA}.
const ParserLookaheadSet kTableSets[2] = {{{0x28800000u}}, {{0x40800000u}}};

const ParserTables kTableTables = {
    "Table", {11, 14, 25, 6, 46, 2, 1, 7, 8, 14}, kTableNames,
    kTableProductions, kTableStates, kTableSymbols, kTableTargets, kTableSets};

struct Token {
  int symbol;
  int value;
};

struct ErrorReport {
  int state = 0;
  int symbol = 0;
  std::vector<int> expected;
  int terminals = 0;
};

// Feeds a fixed token list; values are plain integers. The actions keep the
// coordinate and data values, negate under a minus sign, and record every
// call the engine makes.
class ScriptedParser : public Parser {
 public:
  explicit ScriptedParser(const ParserTables* tables) : tables_(tables) {
    if (tables_) install_tables(*tables_);
  }

  void feed(std::vector<Token> tokens) {
    tokens_ = std::move(tokens);
    next_ = 0;
  }

  std::vector<Token> tokens_;
  size_t next_ = 0;
  int reads = 0;
  std::vector<int> values;
  std::vector<int> grows;
  std::vector<std::pair<int, int>> moves;
  std::vector<int> rereads;
  std::vector<std::vector<int>> actions;  // action, first, extra, production
  std::vector<int> coordinates;
  std::vector<int> data;
  std::vector<ErrorReport> errors;
  int frees = 0;
  int loads = 0;
  int throw_on_action = -1;
  bool load_installs = false;

 protected:
  int next_token(int i) override {
    ++reads;
    EXPECT_LT(i, static_cast<int>(values.size()));
    Token t = next_ < tokens_.size() ? tokens_[next_++] : Token{kEof, 0};
    values[i] = t.value;
    return t.symbol;
  }
  void rpterror(int s, int symbol, const uint16_t* expected, int n,
                int terminals) override {
    ErrorReport e;
    e.state = s;
    e.symbol = symbol;
    e.expected.assign(expected, expected + n);
    e.terminals = terminals;
    errors.push_back(e);
  }
  void grow_values(int new_capacity) override {
    grows.push_back(new_capacity);
    values.resize(new_capacity, 0);
  }
  void free_values() override {
    ++frees;
    values.clear();
  }
  void move_value(int to, int from) override {
    moves.emplace_back(to, from);
    values[to] = values[from];
    values[from] = 0;
  }
  void reset_value(int slot) override { values[slot] = 0; }
  void copy_location(int, int, int) override {}
  int reread_symbol(int i) override {
    rereads.push_back(i);
    return 0;
  }
  void do_action(int action, int first, int extra) override {
    actions.push_back({action, first, extra, current_production()});
    if (action == throw_on_action) throw RTException("action failed", 1);
    switch (action) {
      case 3: coordinates.push_back(values[first + 1]); break;
      case 5: data.push_back(values[first + 1]); break;
      case 7: values[first] = -values[first + 1]; break;
      default: break;
    }
  }
  int load_tables() override {
    ++loads;
    if (load_installs) install_tables(kTableTables);
    return 0;
  }

 private:
  const ParserTables* tables_;
};

std::vector<Token> header_and_data(int minus_signs) {
  std::vector<Token> t = {{kIdent, 0}, {kInteger, 2}};
  for (int i = 0; i < minus_signs; ++i) t.push_back({kMinus, 0});
  t.push_back({kInteger, 7});
  t.push_back({kString, 0});
  t.push_back({kInteger, 1});
  t.push_back({kFloat, 0});
  t.push_back({kData, 0});
  t.push_back({kInteger, 5});
  t.push_back({kMinus, 0});
  t.push_back({kMinus, 0});
  t.push_back({kInteger, 3});
  t.push_back({kEof, 0});
  return t;
}

// Parser::parse, Parser::push_token: a whole sentence, with values passed
// by position and every token read exactly once.
TEST(Parser, AcceptsSentenceReadingEachTokenOnce) {
  ScriptedParser p(&kTableTables);
  p.feed(header_and_data(1));
  EXPECT_TRUE(p.parse());
  EXPECT_TRUE(p.errors.empty());
  EXPECT_EQ(p.reads, static_cast<int>(p.tokens_.size()));
  EXPECT_EQ(p.coordinates, (std::vector<int>{-7, 0}));
  EXPECT_EQ(p.data, (std::vector<int>{5, 3}));
  // The last reduction is production 1 over two entries from slot 1.
  ASSERT_FALSE(p.actions.empty());
  EXPECT_EQ(p.actions.back(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(p.frees, 1);
  EXPECT_EQ(p.stack_capacity(), 0);
  EXPECT_EQ(p.stack_top(), 0);
}

// The lookahead that triggers a default reduction is set aside and comes
// back after the goto: moved (with the reread hook) when the reduction
// shortened the stack, left in place after a one-symbol reduction.
TEST(Parser, SetAsideLookaheadReturnsAfterGoto) {
  ScriptedParser p(&kTableTables);
  p.feed({{kIdent, 0}, {kInteger, 1}, {kIdent, 0}, {kInteger, 2},
          {kData, 0}, {kInteger, 9}, {kEof, 0}});
  EXPECT_TRUE(p.parse());
  EXPECT_EQ(p.reads, 7);
  // "x 1" is <coord> at 1 and the second name reduces production 4 in place.
  // "y 2" is <coord> at 2; DATA at 3 reduces production 5 to slot 1 and
  // moves to 2; so does <eof> after the data, reducing production 2.
  EXPECT_EQ(p.moves, (std::vector<std::pair<int, int>>{{2, 3}, {2, 3}}));
  EXPECT_EQ(p.rereads, (std::vector<int>{2, 2}));
  EXPECT_EQ(p.data, (std::vector<int>{9}));
  std::vector<int> productions;
  for (const auto& a : p.actions) productions.push_back(a[3]);
  EXPECT_EQ(productions, (std::vector<int>{6, 4, 6, 5, 9, 11, 10, 2, 1}));
}

// Parser::push_token: whatever path a shift takes, the scanner is called
// under push_token's traceback entry, the trace stack ends as it began, and
// the thread's lookups are those of a guard on every shift: the same count
// as with thread checks on, where each guard looks the thread up in full.
class TracingParser : public ScriptedParser {
 public:
  using ScriptedParser::ScriptedParser;
  std::vector<std::string> chains;

 protected:
  int next_token(int i) override {
    chains.emplace_back(main_thread_context()->tb->chain_text(2));
    return ScriptedParser::next_token(i);
  }
};

TEST(Parser, ShiftsKeepTheirTraceAndLookups) {
  ASSERT_TRUE(register_test_main_thread());
  LogCapture log;
  ThreadContext* main = main_thread_context();
  const std::vector<std::vector<Token>> inputs = {
      header_and_data(0),
      header_and_data(3),
      {{kIdent, 0}, {kInteger, 1}, {kIdent, 0}, {kInteger, 2},
       {kData, 0}, {kInteger, 9}, {kEof, 0}},
      {{kIdent, 0}, {kInteger, 1}, {kData, 0}, {kData, 0}, {kEof, 0}},
      {{kIdent, 0}, {kIdent, 0}, {kEof, 0}},  // syntax error
  };
  for (size_t n = 0; n < inputs.size(); ++n) {
    SCOPED_TRACE(n);
    uint64_t counted[2];
    std::vector<std::string> chains[2];
    bool accepted[2];
    for (int checking = 0; checking < 2; ++checking) {
      set_thread_checking(checking == 1, false);
      TracingParser p(&kTableTables);
      p.feed(inputs[n]);
      const int depth = main->tb->depth();
      const uint64_t before = main->lookup_count;
      accepted[checking] = p.parse();
      counted[checking] = main->lookup_count - before;
      chains[checking] = p.chains;
      EXPECT_EQ(main->tb->depth(), depth);
    }
    set_thread_checking(false, false);
    EXPECT_EQ(accepted[0], accepted[1]);
    EXPECT_EQ(counted[0], counted[1]);
    EXPECT_EQ(chains[0], chains[1]);
    for (const std::string& chain : chains[0])
      EXPECT_EQ(chain, "<-Parser::push_token <-Parser::parse ");
  }
  EXPECT_EQ(log.text().find("Mismatch"), std::string::npos);
}

// Parser::push_token: stacks grow by the increment, to 100 at the first
// shift and to 200 when the top reaches 100, keeping every pending value.
TEST(Parser, StacksGrowByIncrementKeepingValues) {
  ScriptedParser p(&kTableTables);
  p.feed(header_and_data(150));
  EXPECT_TRUE(p.parse());
  EXPECT_EQ(p.grows, (std::vector<int>{100, 200}));
  EXPECT_EQ(p.coordinates, (std::vector<int>{7, 0}));
}

// Syntax errors: rpterror gets the state, the symbol, the state's listed
// symbols and T; parse returns false and frees the stacks.
TEST(Parser, SyntaxErrorReportsStateAndExpectedSymbols) {
  struct Case {
    const char* what;
    std::vector<Token> tokens;
    int state;
    int symbol;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"empty input", {{kEof, 0}}, 1, kEof, {9, 2, 4, 10, 11, 13}},
      {"name without count", {{kIdent, 0}, {kFloat, 0}}, 2, kFloat, {3}},
      {"data before coordinates", {{kData, 0}}, 1, kData,
       {9, 2, 4, 10, 11, 13}},
      // <eof> is not in the set of the state's default reduction.
      {"end after header", {{kIdent, 0}, {kInteger, 1}, {kEof, 0}}, 6, kEof,
       {3, 5, 14, 6, 7}},
      // A default reduction runs first; the error is found in the state
      // reached after it.
      {"second name without count",
       {{kIdent, 0}, {kInteger, 1}, {kIdent, 0}, {kFloat, 0}}, 2, kFloat,
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedParser p(&kTableTables);
    p.feed(c.tokens);
    EXPECT_FALSE(p.parse());
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].state, c.state);
    EXPECT_EQ(p.errors[0].symbol, c.symbol);
    EXPECT_EQ(p.errors[0].expected, c.expected);
    EXPECT_EQ(p.errors[0].terminals, 8);
    EXPECT_EQ(p.frees, 1);
    EXPECT_EQ(p.stack_capacity(), 0);
  }
}

// Symbol n is in a lookahead set when bit 31 - (n mod 32) of word n / 32 is
// set: a first word 0x44000000 holds exactly symbols 1 and 5.
TEST(Parser, LookaheadSetBitOrderIsMostSignificantFirst) {
  // <s> ::= <a> <eof> | <a> t5;  <a> ::= t2 | t2 t3 ; terminals 1..7.
  static const char names[10][kParserSymbolNameSize] = {
      "<empty>", "<eof>", "t2", "t3", "t4", "t5", "t6", "t7", "<s>", "<a>"};
  static const ParserProduction prods[4] = {
      {1, 2, 8}, {2, 2, 8}, {3, 1, 9}, {4, 2, 9}};
  static const ParserState st[3] = {
      {3, 1, 0, 0, 0}, {1, 1, 1, 3, 3}, {2, 2, 0, 0, 4}};
  static const uint16_t syms[6] = {8, 2, 9, 3, 1, 5};
  static const uint16_t targets[6] = {0, 2, 3, 4, 1, 2};
  static const ParserLookaheadSet sets[1] = {{{0x44000000u}}};
  static const ParserTables tiny = {"Tiny", {3, 4, 7, 2, 6, 1, 1, 4, 7, 9},
                                    names, prods, st, syms, targets, sets};
  for (int x = 0; x <= 7; ++x) {
    SCOPED_TRACE(x);
    ScriptedParser p(&tiny);
    p.feed({{2, 0}, {x, 0}, {kEof, 0}});
    bool accepted = p.parse();
    EXPECT_EQ(accepted, x == 1 || x == 3 || x == 5);
    if (x == 1 || x == 5) {
      EXPECT_EQ(p.reads, 2);
    }
    if (!accepted) {
      ASSERT_EQ(p.errors.size(), 1u);
      EXPECT_EQ(p.errors[0].state, 2);
      EXPECT_EQ(p.errors[0].symbol, x);
    }
  }
}

// The lookup index is made once per table set and shared: parsers on
// several threads at once, one parser switching grammars between parses,
// tables changed in place (same addresses, other contents) and token
// numbers beyond the tables all get the answers a scan of the rows gives.
TEST(Parser, SharedIndexFollowsTheInstalledTables) {
  static const char names[10][kParserSymbolNameSize] = {
      "<empty>", "<eof>", "t2", "t3", "t4", "t5", "t6", "t7", "<s>", "<a>"};
  static const ParserProduction prods[4] = {{1, 2, 8}, {2, 2, 8}, {3, 1, 9}, {4, 2, 9}};
  static const ParserState st[3] = {{3, 1, 0, 0, 0}, {1, 1, 1, 3, 3}, {2, 2, 0, 0, 4}};
  static uint16_t syms[6] = {8, 2, 9, 3, 1, 5};
  static const uint16_t targets[6] = {0, 2, 3, 4, 1, 2};
  static const ParserLookaheadSet sets[1] = {{{0x44000000u}}};
  static const ParserTables tiny = {"Tiny", {3, 4, 7, 2, 6, 1, 1, 4, 7, 9},
                                    names, prods, st, syms, targets, sets};

  auto table_sentence = [](ScriptedParser& p) {
    p.coordinates.clear();
    p.data.clear();
    p.feed(header_and_data(1));
    return p.parse() && p.coordinates == std::vector<int>{-7, 0} &&
           p.data == std::vector<int>{5, 3};
  };
  auto tiny_accepts = [](ScriptedParser& p, int x) {
    p.errors.clear();
    p.feed({{2, 0}, {x, 0}, {kEof, 0}});
    return p.parse();
  };

  {
    SCOPED_TRACE("one parser, two grammars in turn");
    ScriptedParser p(&kTableTables);
    for (int round = 0; round < 3; ++round) {
      p.install_tables(kTableTables);
      EXPECT_TRUE(table_sentence(p));
      p.install_tables(tiny);
      EXPECT_TRUE(tiny_accepts(p, 5));
      EXPECT_FALSE(tiny_accepts(p, 4));
    }
  }
  {
    SCOPED_TRACE("token numbers beyond the tables");
    ScriptedParser p(&tiny);
    for (int x : {10, 50, 255, 300, 65535}) {
      EXPECT_FALSE(tiny_accepts(p, x)) << x;
      ASSERT_EQ(p.errors.size(), 1u);
      EXPECT_EQ(p.errors[0].state, 2);
      EXPECT_EQ(p.errors[0].symbol, x);
    }
  }
  {
    SCOPED_TRACE("threads parsing at once");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        ScriptedParser p(t % 2 ? &kTableTables : &tiny);
        for (int i = 0; i < 40; ++i) {
          p.install_tables((t + i) % 2 ? kTableTables : tiny);
          const bool ok = (t + i) % 2 ? table_sentence(p) : tiny_accepts(p, 1) && !tiny_accepts(p, 6);
          if (!ok) ++failures;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
  }
  {
    SCOPED_TRACE("tables changed in place");
    ScriptedParser p(&tiny);
    EXPECT_TRUE(tiny_accepts(p, 5));
    // State 3 now takes t3 where it took t5: t5 after <a> is an error.
    syms[5] = 3;
    EXPECT_FALSE(tiny_accepts(p, 5));
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_EQ(p.errors[0].state, 3);
    syms[5] = 5;
    EXPECT_TRUE(tiny_accepts(p, 5));
  }
}

// Parser::free_stacks: an exception from an action leaves the stacks
// allocated; the next parse re-uses them, or free_stacks releases them.
TEST(Parser, ExceptionFromActionLeavesStacksForReuse) {
  ScriptedParser p(&kTableTables);
  p.throw_on_action = 3;
  p.feed(header_and_data(0));
  try {
    p.parse();
    FAIL() << "the action's exception did not pass through parse";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_STREQ(e.message(), "action failed");
  }
  EXPECT_EQ(p.stack_capacity(), 100);
  EXPECT_EQ(p.frees, 0);

  p.throw_on_action = -1;
  p.coordinates.clear();
  p.data.clear();
  p.feed(header_and_data(0));
  EXPECT_TRUE(p.parse());
  EXPECT_EQ(p.coordinates, (std::vector<int>{7, 0}));
  EXPECT_EQ(p.grows, (std::vector<int>{100}));

  p.throw_on_action = 5;
  p.feed(header_and_data(0));
  EXPECT_THROW(p.parse(), RTException);
  p.free_stacks();
  EXPECT_EQ(p.stack_capacity(), 0);
  p.throw_on_action = -1;
  p.feed(header_and_data(0));
  EXPECT_TRUE(p.parse());
}

// Parser::load_tables is asked for the tables when none are set; without
// them the parse stops with an internal error instead of reading nothing.
TEST(Parser, LoadsTablesOnDemandOrStops) {
  ScriptedParser loaded(nullptr);
  loaded.load_installs = true;
  loaded.feed(header_and_data(0));
  EXPECT_TRUE(loaded.parse());
  EXPECT_EQ(loaded.loads, 1);
  EXPECT_STREQ(loaded.grammar_name(), "Table");
  loaded.feed(header_and_data(0));
  EXPECT_TRUE(loaded.parse());
  EXPECT_EQ(loaded.loads, 1);

  ScriptedParser none(nullptr);
  EXPECT_STREQ(none.grammar_name(), "empty");
  try {
    none.parse();
    FAIL() << "parse without tables did not raise";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(), "Parser empty has no tables");
  }
  EXPECT_EQ(none.loads, 1);
  EXPECT_EQ(none.reads, 0);
}

}  // namespace
