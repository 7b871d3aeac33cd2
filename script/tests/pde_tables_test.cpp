// The generated descriptor-script tables run by the Parser engine on token
// numbers fed directly: the end-of-script rules, BATCH lists, operator
// grouping and the shift resolution of conflicts, as scripts will see them.
#include "script/pde_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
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
  EXPECT_EQ(t.counts[kParserTerminals], 237);
  EXPECT_EQ(t.counts[kParserSymbols], 463);
  EXPECT_EQ(t.counts[kParserNonterminals], 226);
  EXPECT_EQ(t.counts[kParserProductions], 829);
  EXPECT_EQ(t.counts[kParserSemanticActions], 485);
  EXPECT_EQ(t.counts[kParserWordsPerSet], 8);
  EXPECT_EQ(t.counts[kParserGeneratorCount],
            t.counts[kParserStates] + t.counts[kParserProductions]);
  EXPECT_STREQ(t.symbol_names[0], "<empty>");
  EXPECT_STREQ(t.symbol_names[238], "<descriptor>");
  EXPECT_STREQ(t.symbol_names[43], "<string.ident>");
  EXPECT_STREQ(t.symbol_names[44], "ACUMESH");
  EXPECT_STREQ(t.symbol_names[236], "TODEGREES");
  EXPECT_STREQ(t.symbol_names[237], "TRANSFER7");
  EXPECT_STREQ(t.symbol_names[463], "<vs.var>");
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
  EXPECT_EQ(t.productions[0].lhs, 238);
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
  for (int s = 44; s <= 237; ++s) {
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

// What a parse asks of its subclass, in order: reads (R, with the state,
// the lookahead and the last production reduced), moves (M) and
// re-reads (Q) of a set-aside lookahead, the actions of productions not
// flagged silent (D) with the engine state they see and the symbol of
// their first right-side entry, the syntax error (E)
// and the accept (A).
struct ParseEvent {
  char kind;
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
  bool operator==(const ParseEvent& o) const {
    return std::tie(kind, a, b, c, d, e, f, g) ==
           std::tie(o.kind, o.a, o.b, o.c, o.d, o.e, o.f, o.g);
  }
};

std::ostream& operator<<(std::ostream& out, const ParseEvent& v) {
  return out << v.kind << "(" << v.a << "," << v.b << "," << v.c << "," << v.d << "," << v.e
             << "," << v.f << "," << v.g << ")";
}

// Which productions a subclass calls silent (action code, right-side
// length): the script parser's (code 0 over one symbol), and every one of
// one symbol (as a syntax pass may).
using SilentRule = bool (*)(int action, int length);
bool script_silent(int action, int length) { return action == 0 && length == 1; }
bool unit_silent(int, int length) { return length == 1; }

bool silent_production(SilentRule silent, int p) {
  const ParserProduction& rule = pde_parser_tables.productions[p - 1];
  return silent(rule.action, rule.length);
}

// The action of the tables for symbol x in state s, as a scan of the row
// and the lookahead set give it: {0, 0} an error, {1, t} a shift or goto
// to t, {2, p} a shift-and-reduce of p (0: accept), {3, p} the default
// reduction of p with x set aside.
std::pair<int, int> row_action(int s, int x) {
  const ParserTables& t = pde_parser_tables;
  const ParserState& row = t.states[s - 1];
  for (int k = 0; k < row.entries; ++k) {
    if (t.action_symbols[row.first_entry + k] != x) continue;
    const int target = t.action_targets[row.first_entry + k];
    return {k < row.reduce_entries ? 2 : 1, target};
  }
  const bool member = row.lookahead_set > 0 && x >= 0 && x < kParserLookaheadBits &&
                      (t.lookahead_sets[row.lookahead_set - 1].words[x >> 5] &
                       (0x80000000u >> (x & 31))) != 0;
  if (row.default_production != 0 && member) return {3, row.default_production};
  return {0, 0};
}

// The driver loop as the tables describe it: one row scan per lookup,
// every reduction through the action step (logged unless silent). Tokens
// come from next(fits), where fits(x) tells whether x read now would be
// shifted (or accepted) rather than end in a syntax error.
template <class Next>
bool model_parse(Next next, SilentRule silent, std::vector<ParseEvent>& log) {
  const ParserTables& t = pde_parser_tables;
  std::vector<int> symbols(2), states(2);
  int state = 1, top = 0, reread = 0, production = 0;
  // The token about to be read at top, tried on copies of the stacks.
  auto fits = [&](int x) {
    std::vector<int> sy(symbols.begin(), symbols.begin() + top + 1);
    std::vector<int> st(states.begin(), states.begin() + top + 1);
    int s = state, tp = top;
    bool on_top = true;  // sy[tp] is the token
    bool aside = false;  // the token waits for the goto of a reduction
    sy[tp] = x;
    for (;;) {
      const auto [kind, target] = row_action(s, sy[tp]);
      if (kind == 0) return false;
      if (kind == 2 && target == 0) return true;
      if (on_top) {
        if (kind != 3) return true;  // shifted, or consumed by its reduction
        aside = true;
        on_top = false;
        --tp;
      } else if (kind == 1) {
        // The goto of a left side; the set-aside token comes back on top.
        s = target;
        if (!aside) return true;
        ++tp;
        sy.resize(tp + 1);
        st.resize(tp + 1);
        sy[tp] = x;
        st[tp] = s;
        aside = false;
        on_top = true;
        continue;
      } else if (kind == 3) {
        return false;
      }
      const ParserProduction& rule = t.productions[target - 1];
      tp -= rule.length - 1;
      s = st[tp];
      sy[tp] = rule.lhs;
    }
  };
  // x: the symbol looked up last (-1 before the first read).
  auto push = [&](int x) {
    ++top;
    if (reread > 0) {
      if (reread != top) {
        symbols[top] = symbols[reread];
        states[top] = states[reread];
        log.push_back({'M', top, reread, state, x});
        log.push_back({'Q', top});
      }
      reread = 0;
      return;
    }
    if (top >= static_cast<int>(symbols.size())) {
      symbols.resize(top + 1);
      states.resize(top + 1);
    }
    states[top] = state;
    log.push_back({'R', top, state, x, production});
    symbols[top] = next(fits);
  };
  auto reduce = [&](int p, int x) {
    const ParserProduction& rule = t.productions[p - 1];
    top -= rule.length - 1;
    production = p;
    if (!silent_production(silent, p))
      log.push_back({'D', rule.action, top, rule.length - 1, p, state, x, symbols[top]});
    state = states[top];
    symbols[top] = rule.lhs;
  };
  push(-1);
  for (;;) {
    states[top] = state;
    const int x = symbols[top];
    const auto [kind, target] = row_action(state, x);
    if (kind == 1) {
      state = target;
      push(x);
    } else if (kind == 2 && target == 0) {
      log.push_back({'A', state, x});
      return true;
    } else if (kind == 2) {
      reduce(target, x);
    } else {
      reread = top;
      --top;
      if (kind == 0) {
        log.push_back({'E', state, x, t.states[state - 1].entries, reread});
        return false;
      }
      reduce(target, x);
    }
  }
}

// The engine with the productions of a rule flagged silent, logging the
// same events.
class LoggingParser : public Parser {
 public:
  explicit LoggingParser(SilentRule silent)
      : flags_(pde_parser_tables.counts[kParserProductions] + 1, 0) {
    install_tables(pde_parser_tables);
    for (size_t p = 1; p < flags_.size(); ++p)
      flags_[p] = silent_production(silent, static_cast<int>(p));
    set_silent_productions(flags_.data());
  }

  bool run(const std::vector<int>& tokens) {
    tokens_ = tokens;
    next_ = 0;
    log.clear();
    const bool accepted = parse();
    if (accepted) log.push_back({'A', current_state(), current_lookahead()});
    return accepted;
  }

  std::vector<ParseEvent> log;

 protected:
  int next_token(int i) override {
    EXPECT_EQ(i, stack_top());
    log.push_back({'R', i, current_state(), next_ == 0 ? -1 : current_lookahead(),
                   current_production()});
    return next_ < tokens_.size() ? tokens_[next_++] : 1;
  }
  void rpterror(int state_number, int symbol, const uint16_t*, int n, int) override {
    log.push_back({'E', state_number, symbol, n, reread});
  }
  void grow_values(int) override {}
  void free_values() override {}
  void move_value(int to, int from) override {
    EXPECT_EQ(to, stack_top());
    log.push_back({'M', to, from, current_state(), current_lookahead()});
  }
  int reread_symbol(int i) override {
    log.push_back({'Q', i});
    return 0;
  }
  void reset_value(int) override {}
  void copy_location(int, int, int) override {}
  void do_action(int action, int first, int extra) override {
    EXPECT_EQ(first, stack_top());
    log.push_back({'D', action, first, extra, current_production(), current_state(),
                   current_lookahead(), stack_symbol(first)});
  }

 private:
  std::vector<uint8_t> flags_;
  std::vector<int> tokens_;
  size_t next_ = 0;
};

// Parser::parse over the script tables, with the script parser's silent
// productions and with every one-symbol production silent (the chains of
// renames the index folds): token streams that mostly follow the grammar
// (each token one the parse takes), with strays, nonterminal numbers and
// numbers beyond the tables mixed in, give the model's reads, moves,
// actions, errors and accepts in the same order.
TEST(PdeParserTables, EngineFollowsTheTablesAsARowScanWould) {
  const ParserTables& t = pde_parser_tables;
  const int terminals = t.counts[kParserTerminals];
  const int symbols = t.counts[kParserSymbols];
  std::mt19937 rng(2026);
  LoggingParser script_engine(script_silent);
  LoggingParser unit_engine(unit_silent);
  int accepted = 0, rejected = 0, moved = 0;
  std::vector<int> order;
  for (int x = 1; x <= terminals; ++x) order.push_back(x);
  for (int round = 0; round < 400; ++round) {
    const SilentRule rule = round % 2 ? script_silent : unit_silent;
    LoggingParser& engine = round % 2 ? script_engine : unit_engine;
    const int limit = 5 + static_cast<int>(rng() % 300);
    const unsigned strays = 3 + rng() % 8;
    std::vector<int> tokens;
    auto next = [&](auto& fits) {
      int token = 1;
      const int n = static_cast<int>(tokens.size());
      // Past the limit the end of input comes as soon as it fits.
      if (n < limit + 60 && (n < limit || !fits(1))) {
        // Strays in `strays` tokens per mille, none in every fourth
        // stream and none past the limit; otherwise a terminal that the
        // parse takes.
        const unsigned pick = round % 4 == 0 || n >= limit ? 1000 : rng() % 1000;
        if (pick < 2) {
          token = terminals + 1 + static_cast<int>(rng() % (symbols - terminals));
        } else if (pick < 3) {
          token = rng() % 2 ? 1000 : 65535;
        } else if (pick < strays) {
          token = static_cast<int>(rng() % (terminals + 1));
        } else {
          // The terminals in a random order: the first the parse takes
          // (the end of input fits only where a script may end).
          std::shuffle(order.begin(), order.end(), rng);
          for (int x : order) {
            if (fits(x)) {
              token = x;
              break;
            }
          }
        }
      }
      tokens.push_back(token);
      return token;
    };
    std::vector<ParseEvent> expected;
    const bool model_accepts = model_parse(next, rule, expected);
    SCOPED_TRACE(round);
    EXPECT_EQ(engine.run(tokens), model_accepts);
    EXPECT_EQ(engine.log, expected);
    (model_accepts ? accepted : rejected) += 1;
    for (const ParseEvent& e : expected) moved += e.kind == 'M';
  }
  // The streams reach both ends and the set-aside moves.
  EXPECT_GT(accepted, 20);
  EXPECT_GT(rejected, 20);
  EXPECT_GT(moved, 100);
}

}  // namespace
