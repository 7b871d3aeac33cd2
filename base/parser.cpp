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
  delete[] entry_index_;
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

void Parser::build_entry_index() {
  index_width_ = 0;
  const int nstates = counts[kParserStates];
  const int width = counts[kParserSymbols] + 1;
  if (nstates <= 0 || width <= 0) return;
  for (int s = 0; s < nstates; ++s)
    if (states[s].entries >= 65535) return;  // positions would not fit: scan
  const size_t size = static_cast<size_t>(nstates) * static_cast<size_t>(width);
  if (size > index_size_) {
    delete[] entry_index_;
    entry_index_ = new uint16_t[size];
    index_size_ = size;
  }
  std::memset(entry_index_, 0, size * sizeof(uint16_t));
  for (int s = 0; s < nstates; ++s) {
    const ParserState& row = states[s];
    uint16_t* slots = entry_index_ + static_cast<size_t>(s) * width;
    // Backwards, so the first of repeated symbols wins, as in a scan.
    for (int k = row.entries - 1; k >= 0; --k) {
      const int symbol = action_symbols[row.first_entry + k];
      if (symbol < width) slots[symbol] = static_cast<uint16_t>(k + 1);
    }
  }
  index_width_ = width;
}

inline int Parser::find_entry(int s, int symbol) const {
  if (symbol >= 0 && symbol < index_width_) [[likely]] {
    return static_cast<int>(entry_index_[static_cast<size_t>(s) * index_width_ + symbol]) - 1;
  }
  // Outside the symbol range of the tables: only a scan can tell.
  const ParserState& row = states[s];
  const uint16_t* symbols = action_symbols + row.first_entry;
  for (int k = 0; k < row.entries; ++k)
    if (symbols[k] == symbol) return k;
  return -1;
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
  build_entry_index();
  push_token();
  for (;;) {
    // Look up the top entry in the current state.
    state_stack[top] = static_cast<uint16_t>(state);
    lookahead = symbol_stack[top];
    const ParserState& row = states[state - 1];
    const uint16_t* symbols = action_symbols + row.first_entry;
    const int found = find_entry(state - 1, lookahead);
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
