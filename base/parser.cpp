#include "base/parser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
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
  silent_ = nullptr;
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
  const TraceLookupCache& cache = kx_lookup_cache;
  if (!trace_cache_answers(cache, -1)) return false;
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

void Parser::end_parse() {
  free_stacks();
  free_values();
  top = 0;
  reread = 0;
}

// The index with the chains of one set of silent productions folded in.
struct ParserFoldedIndex {
  const uint8_t* flags;
  const ParserProduction* productions;
  int32_t nproductions;
  uint64_t digest;
  int32_t chain_base;
  std::unique_ptr<uint16_t[]> codes;
  std::vector<ParserChain> chains;
};

// One action index, shared by every parser of the same tables. Kept for the
// life of the program: the tables it indexes are program-wide constants.
struct ParserEntryIndex {
  const ParserState* states;
  const uint16_t* action_symbols;
  const uint16_t* action_targets;
  const ParserLookaheadSet* lookahead_sets;
  int32_t nstates;
  int32_t width;
  int32_t entries;
  int32_t nsets;
  uint64_t fingerprint;
  int32_t shift_base;
  int32_t default_base;
  int32_t largest_production;
  std::unique_ptr<uint16_t[]> codes;
  std::vector<std::unique_ptr<ParserFoldedIndex>> folded;
};

namespace {

// FNV-1a over 64-bit words.
void mix_bytes(uint64_t& h, const void* data, size_t bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t word;
  for (; bytes >= sizeof word; bytes -= sizeof word, p += sizeof word) {
    std::memcpy(&word, p, sizeof word);
    h = (h ^ word) * 1099511628211ull;
  }
  word = 0;
  std::memcpy(&word, p, bytes);
  h = (h ^ word ^ (static_cast<uint64_t>(bytes) << 56)) * 1099511628211ull;
}

// The index codes depend on each state's row, on the symbols and targets
// of its entries and on the lookahead sets; a table set at the address of
// an earlier one is told apart by this digest of them (FNV-1a over 64-bit
// words).
uint64_t table_fingerprint(const ParserState* states, int nstates, const uint16_t* symbols,
                           const uint16_t* targets, int entries, const ParserLookaheadSet* sets,
                           int nsets) {
  uint64_t h = 1469598103934665603ull;
  mix_bytes(h, states, static_cast<size_t>(nstates) * sizeof(ParserState));
  mix_bytes(h, symbols, static_cast<size_t>(entries) * sizeof(uint16_t));
  mix_bytes(h, targets, static_cast<size_t>(entries) * sizeof(uint16_t));
  if (nsets > 0) mix_bytes(h, sets, static_cast<size_t>(nsets) * sizeof(ParserLookaheadSet));
  return h;
}

std::mutex& index_lock() {
  static std::mutex lock;
  return lock;
}

// Never freed: parsers on any thread may hold an index until the end.
std::vector<ParserEntryIndex*>& shared_indices() {
  static auto* list = new std::vector<ParserEntryIndex*>;
  return *list;
}

}  // namespace

void Parser::build_entry_index() {
  entry_index_ = nullptr;
  index_width_ = 0;
  chains_ = nullptr;
  chain_base_ = INT32_MAX;
  const int nstates = counts[kParserStates];
  const int width = counts[kParserSymbols] + 1;
  int entries = 0;
  // The sets a default reduction may consult: those its states name.
  int nsets = 0;
  for (int s = 0; s < nstates; ++s) {
    entries = std::max(entries, states[s].first_entry + states[s].entries);
    if (states[s].default_production != 0 && lookahead_sets != nullptr)
      nsets = std::max(nsets, static_cast<int>(states[s].lookahead_set));
  }
  const uint64_t fingerprint = table_fingerprint(states, std::max(nstates, 0), action_symbols,
                                                 action_targets, entries, lookahead_sets, nsets);
  std::lock_guard<std::mutex> hold(index_lock());
  ParserEntryIndex* index = nullptr;
  for (ParserEntryIndex* known : shared_indices()) {
    if (known->states == states && known->action_symbols == action_symbols &&
        known->action_targets == action_targets && known->lookahead_sets == lookahead_sets &&
        known->nstates == nstates && known->width == width && known->entries == entries &&
        known->nsets == nsets && known->fingerprint == fingerprint) {
      index = known;
      break;
    }
  }
  if (index == nullptr) index = make_entry_index(fingerprint, nsets, entries);
  shift_base_ = index->shift_base;
  default_base_ = index->default_base;
  entry_index_ = index->codes.get();
  index_width_ = entry_index_ ? width : 0;
  if (entry_index_ == nullptr || silent_ == nullptr) return;
  const ParserFoldedIndex* folded = fold_silent_chains(index);
  if (folded == nullptr) return;
  entry_index_ = folded->codes.get();
  chains_ = folded->chains.data();
  chain_base_ = folded->chain_base;
}

ParserEntryIndex* Parser::make_entry_index(uint64_t fingerprint, int nsets, int entries) {
  const int nstates = counts[kParserStates];
  const int width = counts[kParserSymbols] + 1;
  // Codes need a shift base above every production number and a default
  // base above every shift code.
  int largest_production = 0;
  int largest_state = 0;
  for (int s = 0; s < nstates; ++s) {
    const ParserState& row = states[s];
    largest_production = std::max(largest_production, static_cast<int>(row.default_production));
    for (int k = 0; k < row.entries; ++k) {
      const int target = action_targets[row.first_entry + k];
      if (k < row.reduce_entries)
        largest_production = std::max(largest_production, target);
      else
        largest_state = std::max(largest_state, target);
    }
  }
  shift_base_ = largest_production + 2;
  default_base_ = shift_base_ + largest_state + 1;
  auto* index = new ParserEntryIndex{states,      action_symbols, action_targets, lookahead_sets,
                                     nstates,     width,          entries,        nsets,
                                     fingerprint, shift_base_,    default_base_,  largest_production,
                                     nullptr,     {}};
  shared_indices().push_back(index);
  // Codes that would not fit 16 bits: every lookup scans its row.
  if (nstates <= 0 || width <= 0 || default_base_ + largest_production > 65535) return index;
  const size_t size = static_cast<size_t>(nstates) * static_cast<size_t>(width);
  index->codes = std::make_unique<uint16_t[]>(size);
  for (int s = 0; s < nstates; ++s) {
    const ParserState& row = states[s];
    uint16_t* codes = index->codes.get() + static_cast<size_t>(s) * width;
    // The default reduction where the symbol has no entry of its own.
    if (row.default_production != 0 && row.lookahead_set > 0 && lookahead_sets != nullptr) {
      const uint32_t* words = lookahead_sets[row.lookahead_set - 1].words;
      const uint16_t code = static_cast<uint16_t>(default_base_ + row.default_production);
      for (int w = 0; w < kParserLookaheadWords; ++w) {
        // Bit 31 - (n mod 32) of word n / 32 holds symbol n.
        for (uint32_t bits = words[w]; bits != 0; bits &= bits - 1) {
          const int symbol = 32 * w + 31 - std::countr_zero(bits);
          if (symbol < width) codes[symbol] = code;
        }
      }
    }
    // Backwards, so the first of repeated symbols wins, as in a scan.
    for (int k = row.entries - 1; k >= 0; --k) {
      const int symbol = action_symbols[row.first_entry + k];
      if (symbol < width) codes[symbol] = static_cast<uint16_t>(entry_code(row, k));
    }
  }
  return index;
}

// A shift-and-reduce of a silent one-symbol production leaves the state as
// it was and only renames the top symbol, so what follows depends on the
// state and the new symbol alone: the index entry can give the end of the
// whole chain of such reductions at once.
const ParserFoldedIndex* Parser::fold_silent_chains(ParserEntryIndex* index) {
  const int nproductions = counts[kParserProductions];
  uint64_t digest = 1469598103934665603ull;
  mix_bytes(digest, silent_, static_cast<size_t>(std::max(nproductions, 0)) + 1);
  mix_bytes(digest, productions, static_cast<size_t>(std::max(nproductions, 0)) * sizeof(ParserProduction));
  for (const auto& known : index->folded)
    if (known->flags == silent_ && known->productions == productions &&
        known->nproductions == nproductions && known->digest == digest)
      return known->codes ? known.get() : nullptr;
  auto folded = std::make_unique<ParserFoldedIndex>();
  folded->flags = silent_;
  folded->productions = productions;
  folded->nproductions = nproductions;
  folded->digest = digest;
  folded->chain_base = index->default_base + index->largest_production + 1;
  ParserFoldedIndex* result = folded.get();
  index->folded.push_back(std::move(folded));
  const int nstates = index->nstates;
  const int width = index->width;
  const int shift_base = index->shift_base;
  const uint16_t* base = index->codes.get();
  // The production a code shifts and reduces when it is silent and of one
  // symbol; 0 otherwise.
  auto silent_unit = [&](int code) {
    const int p = code - 1;
    if (code < 2 || code >= shift_base || p > nproductions) return 0;
    return silent_[p] != 0 && productions[p - 1].length == 1 ? p : 0;
  };
  const size_t size = static_cast<size_t>(nstates) * static_cast<size_t>(width);
  std::unique_ptr<uint16_t[]> codes(new uint16_t[size]);
  std::memcpy(codes.get(), base, size * sizeof(uint16_t));
  for (int s = 0; s < nstates; ++s) {
    const ParserState& row = states[s];
    const uint16_t* from = base + static_cast<size_t>(s) * width;
    for (int k = 0; k < row.reduce_entries && k < row.entries; ++k) {
      const int x = action_symbols[row.first_entry + k];
      if (x >= width) continue;
      int p = silent_unit(from[x]);
      if (p == 0) continue;
      // Follow the renames; a chain that does not end (a cycle of one-symbol
      // productions) is left to the loop.
      int symbol = 0;
      int code = 0;
      int steps = 0;
      for (;;) {
        symbol = productions[p - 1].lhs;
        code = symbol < width ? from[symbol] : 0;
        const int next = symbol < width ? silent_unit(code) : 0;
        if (next == 0) break;
        p = next;
        if (++steps > 64) break;
      }
      if (steps > 64 || symbol >= width) continue;
      const size_t n = result->chains.size();
      if (static_cast<size_t>(result->chain_base) + n > 65535) break;
      result->chains.push_back({static_cast<uint16_t>(symbol), static_cast<uint16_t>(p),
                                static_cast<uint16_t>(code)});
      codes[static_cast<size_t>(s) * width + x] = static_cast<uint16_t>(result->chain_base + n);
    }
  }
  result->codes = std::move(codes);
  return result;
}

inline int Parser::entry_code(const ParserState& row, int k) const {
  const int target = action_targets[row.first_entry + k];
  return k < row.reduce_entries ? target + 1 : shift_base_ + target;
}

int Parser::scan_code(int s, int symbol) const {
  const ParserState& row = states[s - 1];
  const uint16_t* symbols = action_symbols + row.first_entry;
  for (int k = 0; k < row.entries; ++k)
    if (symbols[k] == symbol) return entry_code(row, k);
  if (row.default_production != 0 && in_lookahead_set(row.lookahead_set, symbol))
    return default_base_ + row.default_production;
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
  // The loop keeps the top, the state, the set-aside position and the
  // lookahead in locals and stores them in the members before every call
  // that may look at them (the subclass's hooks, the shift). The index and
  // the tables stay as they were when the parse began.
  int at = top;
  int now = state;
  int aside = reread;
  int symbol;
  const auto publish = [&] {
    top = at;
    state = now;
    reread = aside;
    lookahead = symbol;
  };
  const unsigned width = static_cast<unsigned>(index_width_);
  // Row s of the index starts at rows + s * width (states count from 1).
  const uint16_t* const rows = entry_index_ != nullptr ? entry_index_ - width : nullptr;
  const int shift_base = shift_base_;
  const int default_base = default_base_;
  const int chain_base = chain_base_;
  const ParserChain* const chains = chains_;
  const ParserProduction* const rules = productions;
  const uint8_t* const silent = silent_;
  for (;;) {
    // Look up the top entry in the current state.
    state_stack[at] = static_cast<uint16_t>(now);
    symbol = symbol_stack[at];
    // A reduction leaves its left side on top in the state below it, as the
    // two stores above would: the next lookup needs neither.
    for (;;) {
      int code = static_cast<unsigned>(symbol) < width
                     ? rows[static_cast<unsigned>(now) * width + static_cast<unsigned>(symbol)]
                     : scan_code(now, symbol);
    dispatch:
      int p;
      if (code >= shift_base) {
        if (code >= chain_base) {
          // Silent one-symbol reductions that only rename the top symbol:
          // the chain's end, and what the state does with the last name.
          const ParserChain& chain = chains[code - chain_base];
          production = chain.production;
          symbol = chain.symbol;
          symbol_stack[at] = static_cast<uint16_t>(symbol);
          code = chain.code;
          goto dispatch;
        }
        if (code < default_base) {
          now = code - shift_base;
          // A goto onto the lookahead set aside just above: it is the top
          // entry again, with nothing to move or read.
          if (aside == at + 1 && trace_fast_path()) {
            at = aside;
            aside = 0;
          } else {
            publish();
            shift_token();
            at = top;
            aside = reread;
          }
          break;
        }
        // No entry, and the lookahead set allows the default production:
        // the lookahead is set aside and offered again at the next shift.
        p = code - default_base;
        aside = at;
        --at;
      } else if (code > 0) {
        p = code - 1;
        if (p == 0) {
          publish();
          end_parse();
          return true;
        }
      } else {
        aside = at;
        --at;
        publish();
        const ParserState& row = states[now - 1];
        rpterror(now, symbol, action_symbols + row.first_entry, row.entries,
                 counts[kParserTerminals]);
        end_parse();
        return false;
      }
      // Reduce p: its last right-side symbol is at the top.
      production = p;
      const ParserProduction& rule = rules[p - 1];
      const int extra = rule.length - 1;
      at -= extra;
      if (silent == nullptr || silent[p] == 0) {
        publish();
        do_action(rule.action, at, extra);
        at = top;
        aside = reread;
      }
      now = state_stack[at];
      symbol = rule.lhs;
      symbol_stack[at] = static_cast<uint16_t>(symbol);
    }
  }
}
