#include "base/parser.h"

#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/trace.h"

Parser::Parser()
    : name("empty"),
      counts{},
      symbol_names(nullptr),
      productions(nullptr),
      states(nullptr),
      action_symbols(nullptr),
      action_targets(nullptr),
      lookahead_sets(nullptr),
      top(0),
      reread(0),
      symbol_stack(nullptr),
      state_stack(nullptr),
      capacity(0),
      production(0),
      lookahead(0),
      state(0) {}

Parser::~Parser() {
  delete[] symbol_stack;
  delete[] state_stack;
}

void Parser::install_tables(const ParserTables& tables) {
  name = tables.name;
  std::memcpy(counts, tables.counts, sizeof counts);
  symbol_names = tables.symbol_names;
  productions = tables.productions;
  states = tables.states;
  action_symbols = tables.action_symbols;
  action_targets = tables.action_targets;
  lookahead_sets = tables.lookahead_sets;
}

const char* Parser::symbol_name(int symbol) const {
  if (!symbol_names || symbol < 0 || symbol > counts[kParserSymbols])
    return "";
  return symbol_names[symbol];
}

int Parser::stack_increment() { return 100; }

int Parser::reread_symbol(int) { return 0; }

int Parser::load_tables() { return 0; }

void Parser::free_stacks() {
  KX_TRACE("Parser::free_stacks");
  delete[] symbol_stack;
  delete[] state_stack;
  symbol_stack = nullptr;
  state_stack = nullptr;
  capacity = 0;
}

void Parser::push_token() {
  KX_TRACE("Parser::push_token");
  ++top;
  if (reread > 0) {
    if (reread != top) {
      symbol_stack[top] = symbol_stack[reread];
      state_stack[top] = state_stack[reread];
      move_value(top, reread);
      reread_symbol(top);
    }
    reread = 0;
    return;
  }
  if (top >= capacity) {
    int grown = capacity + stack_increment();
    uint16_t* symbols = new uint16_t[grown];
    uint16_t* states_below = new uint16_t[grown];
    if (capacity > 0) {
      std::memcpy(symbols, symbol_stack, capacity * sizeof(uint16_t));
      std::memcpy(states_below, state_stack, capacity * sizeof(uint16_t));
    }
    delete[] symbol_stack;
    delete[] state_stack;
    symbol_stack = symbols;
    state_stack = states_below;
    capacity = grown;
    grow_values(capacity);
  }
  state_stack[top] = static_cast<uint16_t>(state);
  symbol_stack[top] = static_cast<uint16_t>(next_token(top));
}

// The sets hold 256 bits; a symbol beyond them (a nonterminal, or a
// subclass's token number out of range) is never a member, rather than a
// read past the set.
bool Parser::in_lookahead_set(int set, int symbol) const {
  if (set <= 0 || symbol < 0 || symbol >= kParserLookaheadBits) return false;
  const uint32_t* words = lookahead_sets[set - 1].words;
  return (words[symbol >> 5] & (0x80000000u >> (symbol & 31))) != 0;
}

void Parser::reduce(int p) {
  production = p;
  const ParserProduction& rule = productions[p - 1];
  int extra = rule.length - 1;
  top -= extra;
  do_action(rule.action, top, extra);
  state = state_stack[top];
  symbol_stack[top] = rule.lhs;
}

void Parser::end_parse() {
  free_stacks();
  free_values();
  top = 0;
  reread = 0;
}

bool Parser::parse() {
  KX_TRACE("Parser::parse");
  state = 1;
  top = 0;
  reread = 0;
  production = 0;
  if (!states) load_tables();
  if (!states) {
    char text[120];
    std::snprintf(text, sizeof text, "Parser %s has no tables", name);
    TRAP(text);
  }
  push_token();
  for (;;) {
    // Look up the top entry in the current state.
    state_stack[top] = static_cast<uint16_t>(state);
    lookahead = symbol_stack[top];
    const ParserState& row = states[state - 1];
    const uint16_t* symbols = action_symbols + row.first_entry;
    int found = -1;
    for (int k = 0; k < row.entries; ++k) {
      if (symbols[k] == lookahead) {
        found = k;
        break;
      }
    }
    if (found >= 0 && found < row.reduce_entries) {
      int p = action_targets[row.first_entry + found];
      if (p == 0) {
        end_parse();
        return true;
      }
      reduce(p);
      continue;
    }
    if (found >= 0) {
      state = action_targets[row.first_entry + found];
      push_token();
      continue;
    }
    // No entry: set the lookahead aside and reduce the default production
    // when the lookahead set allows it; it is offered again at the next shift.
    reread = top;
    --top;
    if (row.default_production > 0 &&
        in_lookahead_set(row.lookahead_set, lookahead)) {
      reduce(row.default_production);
      continue;
    }
    rpterror(state, lookahead, symbols, row.entries, counts[kParserTerminals]);
    end_parse();
    return false;
  }
}
