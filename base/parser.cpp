#include "base/parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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

namespace {

// Whether push_token's guard would be served by the thread's lookup cache
// and push without growing its table: then a frame that calls nothing can
// skip the guard, as nothing could see its name, and only the lookup it
// would have made is counted. Otherwise (thread checks on, registry
// changed) the guard runs, with its checks and log lines.
inline bool trace_fast_path() {
  TraceLookupCache& cache = kx_lookup_cache;
  if (cache.generation != kx_registry_generation.load(std::memory_order_acquire)) return false;
  if (!cache.own) return true;
  ThreadContext* context = cache.context;
  if (context->tb == nullptr || context->tb->top.load(std::memory_order_relaxed) <= 0)
    return false;
  ++context->lookup_count;
  return true;
}

}  // namespace

void Parser::push_token() { shift_token(); }

// The body of push_token, inline so that the parse loop takes it without a
// call; the guard keeps push_token's name in the traceback of anything the
// scanner or the value hooks raise.
[[gnu::always_inline]] inline void Parser::shift_token() {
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
  if (top >= capacity) grow_stacks();
  state_stack[top] = static_cast<uint16_t>(state);
  symbol_stack[top] = static_cast<uint16_t>(next_token(top));
}

void Parser::grow_stacks() {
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

namespace {

// One action index, shared by every parser of the same tables. Kept for the
// life of the program: the tables it indexes are program-wide constants.
struct SharedEntryIndex {
  const ParserState* states;
  const uint16_t* action_symbols;
  const uint16_t* action_targets;
  int32_t nstates;
  int32_t width;
  int32_t entries;
  uint64_t fingerprint;
  int32_t shift_base;
  std::unique_ptr<uint16_t[]> codes;
};

// The index codes depend on each state's row and on the symbols and
// targets of its entries; a table set at the address of an earlier one is
// told apart by this digest of them (FNV-1a over 64-bit words).
uint64_t table_fingerprint(const ParserState* states, int nstates, const uint16_t* symbols,
                           const uint16_t* targets, int entries) {
  uint64_t h = 1469598103934665603ull;
  auto mix_bytes = [&h](const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t word;
    for (; bytes >= sizeof word; bytes -= sizeof word, p += sizeof word) {
      std::memcpy(&word, p, sizeof word);
      h = (h ^ word) * 1099511628211ull;
    }
    word = 0;
    std::memcpy(&word, p, bytes);
    h = (h ^ word ^ (static_cast<uint64_t>(bytes) << 56)) * 1099511628211ull;
  };
  mix_bytes(states, static_cast<size_t>(nstates) * sizeof(ParserState));
  mix_bytes(symbols, static_cast<size_t>(entries) * sizeof(uint16_t));
  mix_bytes(targets, static_cast<size_t>(entries) * sizeof(uint16_t));
  return h;
}

std::mutex& index_lock() {
  static std::mutex lock;
  return lock;
}

// Never freed: parsers on any thread may hold an index until the end.
std::vector<SharedEntryIndex*>& shared_indices() {
  static auto* list = new std::vector<SharedEntryIndex*>;
  return *list;
}

}  // namespace

void Parser::build_entry_index() {
  entry_index_ = nullptr;
  index_width_ = 0;
  const int nstates = counts[kParserStates];
  const int width = counts[kParserSymbols] + 1;
  int entries = 0;
  for (int s = 0; s < nstates; ++s)
    entries = std::max(entries, states[s].first_entry + states[s].entries);
  const uint64_t fingerprint =
      table_fingerprint(states, std::max(nstates, 0), action_symbols, action_targets, entries);
  std::lock_guard<std::mutex> hold(index_lock());
  for (const SharedEntryIndex* index : shared_indices()) {
    if (index->states == states && index->action_symbols == action_symbols &&
        index->action_targets == action_targets && index->nstates == nstates &&
        index->width == width && index->entries == entries &&
        index->fingerprint == fingerprint) {
      shift_base_ = index->shift_base;
      entry_index_ = index->codes.get();
      index_width_ = entry_index_ ? width : 0;
      return;
    }
  }
  // Codes need a shift base above every production number.
  int largest_production = 0;
  int largest_state = 0;
  for (int s = 0; s < nstates; ++s) {
    const ParserState& row = states[s];
    for (int k = 0; k < row.entries; ++k) {
      const int target = action_targets[row.first_entry + k];
      if (k < row.reduce_entries)
        largest_production = std::max(largest_production, target);
      else
        largest_state = std::max(largest_state, target);
    }
  }
  shift_base_ = largest_production + 2;
  auto* index = new SharedEntryIndex{states,  action_symbols, action_targets, nstates, width,
                                     entries, fingerprint,    shift_base_,    nullptr};
  shared_indices().push_back(index);
  // Codes that would not fit 16 bits: every lookup scans its row.
  if (nstates <= 0 || width <= 0 || shift_base_ + largest_state > 65535) return;
  const size_t size = static_cast<size_t>(nstates) * static_cast<size_t>(width);
  index->codes = std::make_unique<uint16_t[]>(size);
  for (int s = 0; s < nstates; ++s) {
    const ParserState& row = states[s];
    uint16_t* codes = index->codes.get() + static_cast<size_t>(s) * width;
    // Backwards, so the first of repeated symbols wins, as in a scan.
    for (int k = row.entries - 1; k >= 0; --k) {
      const int symbol = action_symbols[row.first_entry + k];
      if (symbol < width) codes[symbol] = static_cast<uint16_t>(entry_code(row, k));
    }
  }
  entry_index_ = index->codes.get();
  index_width_ = width;
}

inline int Parser::entry_code(const ParserState& row, int k) const {
  const int target = action_targets[row.first_entry + k];
  return k < row.reduce_entries ? target + 1 : shift_base_ + target;
}

inline int Parser::find_code(int s, int symbol) const {
  if (symbol >= 0 && symbol < index_width_) [[likely]] {
    return entry_index_[static_cast<size_t>(s) * index_width_ + symbol];
  }
  // No index, or outside the symbol range of the tables: only a scan can
  // tell.
  const ParserState& row = states[s];
  const uint16_t* symbols = action_symbols + row.first_entry;
  for (int k = 0; k < row.entries; ++k)
    if (symbols[k] == symbol) return entry_code(row, k);
  return 0;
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
    int symbol = symbol_stack[top];
    // A reduction leaves its left side on top in the state below it, as the
    // two stores above would: the next lookup needs neither.
    for (;;) {
      lookahead = symbol;
      const int code = find_code(state - 1, symbol);
      if (code >= shift_base_) {
        state = code - shift_base_;
        // A goto onto the lookahead set aside just above: it is the top
        // entry again, with nothing to move or read.
        if (reread == top + 1 && trace_fast_path()) {
          top = reread;
          reread = 0;
        } else {
          shift_token();
        }
        break;
      }
      int p;
      if (code > 0) {
        p = code - 1;
        if (p == 0) {
          end_parse();
          return true;
        }
      } else {
        // No entry: set the lookahead aside and reduce the default
        // production when the lookahead set allows it; it is offered again
        // at the next shift.
        reread = top;
        --top;
        const ParserState& row = states[state - 1];
        if (row.default_production == 0 || !in_lookahead_set(row.lookahead_set, symbol)) {
          rpterror(state, symbol, action_symbols + row.first_entry, row.entries,
                   counts[kParserTerminals]);
          end_parse();
          return false;
        }
        p = row.default_production;
      }
      reduce(p);
      symbol = symbol_stack[top];
    }
  }
}
