// Table-driven LALR(1) parser engine shared by the script, preferences and
// table-file grammars.
//
// A subclass supplies the grammar as compressed tables (a ParserTables record,
// normally produced by script/grammar/lalr_gen.py), the tokens, the semantic
// values and the actions; the engine owns the symbol and state stacks and runs
// the shift/reduce loop. Order of calls: construct the subclass, which calls
// install_tables() (or overrides load_tables()); then parse() once per input.
// There is no error recovery: the first syntax error is reported through
// rpterror() and ends the parse.
//
// Numbering: symbol 0 is the empty symbol, 1 the end of input, then the other
// terminals 2..T, then the nonterminals T+1..S. States and productions count
// from 1. One parser object per parsing thread; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>

// Length of one record of the symbol-name table: a name of at most 40
// characters and its terminating zero.
inline constexpr int kParserSymbolNameSize = 41;

// Lookahead sets are 256-bit sets stored as eight 32-bit words; symbol n is a
// member when bit 31 - (n mod 32) of word n / 32 is set (most significant
// bit first). Only terminals below 256 can be members.
inline constexpr int kParserLookaheadWords = 8;
inline constexpr int kParserLookaheadBits = 32 * kParserLookaheadWords;

// One production: production p is record p - 1.
struct ParserProduction {
  uint16_t action;  // semantic action number; 0 passes the first value up
  uint16_t length;  // length of the right side, at least 1
  uint16_t lhs;     // left-side nonterminal
};

// One state: state s is record s - 1. Its action entries are the `entries`
// items of the action lists from `first_entry` (0-based) on; the first
// `reduce_entries` of them are shift-and-reduce entries, whose target is the
// production to reduce by after shifting the symbol (0 = accept); the others
// shift a terminal or take the goto of a nonterminal to the target state.
// When the lookahead has no entry and is a member of lookahead set
// `lookahead_set` (1-based, 0 = none), `default_production` is reduced without
// consuming it; otherwise the lookahead is a syntax error.
struct ParserState {
  uint16_t entries;
  uint16_t reduce_entries;
  uint16_t lookahead_set;
  uint16_t default_production;
  uint16_t first_entry;
};

struct ParserLookaheadSet {
  uint32_t words[kParserLookaheadWords];
};

// The table counts, in the order the engine keeps them.
enum ParserCount {
  kParserStates = 0,
  kParserProductions = 1,
  kParserGeneratorCount = 2,  // states + productions; read by nothing
  kParserNonterminals = 3,
  kParserActionEntries = 4,   // length of the two action lists
  kParserLookaheadSets = 5,
  kParserWordsPerSet = 6,     // words of a set that can hold a terminal
  kParserSemanticActions = 7, // highest action code
  kParserTerminals = 8,       // T, the number of the last terminal
  kParserSymbols = 9,         // S, the number of the last symbol
  kParserCountSize = 10
};

// A complete grammar's tables as a generator emits them. All arrays are
// constant, program-wide and shared by every parser of that grammar.
struct ParserTables {
  const char* name;                       // "PDE", "Config", "Table", ...
  int32_t counts[kParserCountSize];       // see ParserCount
  const char (*symbol_names)[kParserSymbolNameSize];  // S + 1 records
  const ParserProduction* productions;    // counts[kParserProductions] records
  const ParserState* states;              // counts[kParserStates] records
  const uint16_t* action_symbols;         // counts[kParserActionEntries]
  const uint16_t* action_targets;         // counts[kParserActionEntries]
  const ParserLookaheadSet* lookahead_sets;  // counts[kParserLookaheadSets]
};

// The end of a chain of silent one-symbol reductions (engine internal): the
// symbol it leaves on top, the last production reduced, and the code of
// that symbol in the state the chain began in.
struct ParserChain {
  uint16_t symbol;
  uint16_t production;
  uint16_t code;
};
struct ParserEntryIndex;
struct ParserFoldedIndex;

class Parser {
 public:
  // Name "empty", all counts, tables, stacks and indices 0.
  Parser();
  // Frees the engine's stacks if a parse left them allocated. The value stack
  // belongs to the subclass, which releases it in its own destructor.
  virtual ~Parser();

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses the whole input from state 1. Returns true when the input was
  // accepted, false after a syntax error was reported through rpterror()
  // (a subclass whose rpterror() throws never returns false). Both stacks
  // and the values are freed at either end. An exception thrown by
  // rpterror(), next_token() or an action leaves the stacks allocated: the
  // next parse re-uses them, or the caller calls free_stacks().
  bool parse();

  // One shift: the next stack entry, from the set-aside lookahead or from a
  // new token. Called by parse(); public for subclasses' drivers and tests.
  void push_token();

  // Frees both stacks and sets the capacity to 0 (after a parse that ended by
  // an exception). Does not touch the value stack.
  void free_stacks();

  // Installs a grammar's tables: name, counts and table pointers.
  void install_tables(const ParserTables& tables);

  // Read-only views of the engine state, for subclasses and tests.
  const char* grammar_name() const { return name; }
  int count(ParserCount which) const { return counts[which]; }
  int stack_top() const { return top; }
  int stack_capacity() const { return capacity; }
  int current_state() const { return state; }
  int current_lookahead() const { return lookahead; }
  int current_production() const { return production; }
  int stack_symbol(int i) const { return symbol_stack[i]; }
  int stack_state(int i) const { return state_stack[i]; }
  const char* symbol_name(int symbol) const;

 protected:
  // Read the next token, store its value in value slot i, return its
  // terminal number (1 at the end of input).
  virtual int next_token(int i) = 0;
  // Report a syntax error in `state` on `symbol`; `expected` lists the
  // state's `n` action symbols (entries not above `terminals` are the
  // expected terminals). May throw.
  virtual void rpterror(int state, int symbol, const uint16_t* expected, int n,
                        int terminals) = 0;
  // Make the value stack hold `new_capacity` entries (slots
  // 0..new_capacity - 1), keeping the values.
  virtual void grow_values(int new_capacity) = 0;
  // Release the value stack.
  virtual void free_values() = 0;
  // Move the value of slot `from` to slot `to`.
  virtual void move_value(int to, int from) = 0;
  // Reset a value; for the subclasses' actions, not called by the engine.
  virtual void reset_value(int slot) = 0;
  // Extend the source location of the value at `first` to cover the values
  // up to `last`, after action `action`; for the subclasses' action
  // dispatchers, not called by the engine.
  virtual void copy_location(int action, int first, int last) = 0;
  // Entries added each time the stacks grow.
  virtual int stack_increment();
  // Hook after a set-aside lookahead was moved to stack index i (a name may
  // have been declared by the reduction just made). The engine keeps the
  // terminal number it already has; the result is not used.
  virtual int reread_symbol(int i);
  // Perform semantic action `action`: the right side's values are in slots
  // first .. first + extra, and the left side's value must be left in slot
  // `first`. Action 0 does nothing.
  virtual void do_action(int action, int first, int extra) = 0;
  // Called when no state table is set at the start of a parse.
  virtual int load_tables();

  // Productions whose do_action call does nothing in this subclass: flags
  // indexed by production number (1 .. productions; nonzero = nothing to
  // do), or null. The engine reduces such a production without the call;
  // everything else about the reduction (production, stacks, states) is
  // as with it. The flags must outlive the parser's parses; install_tables
  // clears them, since they describe one table set. The engine keeps an
  // index for each flag array it meets for the life of the program, so a
  // subclass keeps one array (a static) rather than one per parser.
  void set_silent_productions(const uint8_t* flags) { silent_ = flags; }

  const char* name;
  int32_t counts[kParserCountSize];
  const char (*symbol_names)[kParserSymbolNameSize];
  const ParserProduction* productions;
  const ParserState* states;
  const uint16_t* action_symbols;
  const uint16_t* action_targets;
  const ParserLookaheadSet* lookahead_sets;
  int32_t top;
  int32_t reread;
  uint16_t* symbol_stack;
  uint16_t* state_stack;
  int32_t capacity;
  int32_t production;
  int32_t lookahead;
  int32_t state;

 private:
  // push_token without the call.
  void shift_token();
  // Grows both stacks and the values by stack_increment() entries.
  void grow_stacks();
  bool in_lookahead_set(int set, int symbol) const;
  void end_parse();
  // What state `s` does with `symbol`, as a scan of its row and its
  // lookahead set say: 0 a syntax error; 1 + p for a shift-and-reduce
  // entry of production p (1: accept); shift_base_ + t for a shift or goto
  // to state t; default_base_ + p when there is no entry and the default
  // production p is reduced without consuming the symbol; from chain_base_
  // on, a chain of silent reductions (ParserChain). The parse reads
  // it from the index that build_entry_index finds; scan_code gives it from
  // the tables, for symbols the index does not hold.
  int scan_code(int s, int symbol) const;
  // The code of entry k (0-based) of a row.
  int entry_code(const ParserState& row, int k) const;
  // Finds the index of the installed tables: for each state and symbol,
  // its code. Looked up at the start of every parse (tables may be
  // replaced between parses); made once per table set and shared by the
  // parsers of every thread.
  void build_entry_index();
  ParserEntryIndex* make_entry_index(uint64_t fingerprint, int nsets, int entries);
  // The index of the silent productions' chains over index (made once per
  // flag set); null when it cannot be made.
  const ParserFoldedIndex* fold_silent_chains(ParserEntryIndex* index);
  const uint16_t* entry_index_ = nullptr;
  int32_t index_width_ = 0;   // symbols per state row of the index; 0: scan
  int32_t shift_base_ = 2;    // above every production number of the tables
  int32_t default_base_ = 3;  // above every shift code of the tables
  // Codes from chain_base_ on name chains_[code - chain_base_].
  int32_t chain_base_ = INT32_MAX;
  const ParserChain* chains_ = nullptr;
  const uint8_t* silent_ = nullptr;
};
