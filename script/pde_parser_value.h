// PDEParserValue: one entry of the script parser's value stack, and
// PDEParserValueStack, the stack itself (the builder's `values`).
//
// The scanner fills the value of each token; an action receives the values
// of a production's right side by position and leaves its result in the
// first. A value owns its text and its four lists, never the symbol record
// or the trees its pointers name. reset() keeps the storage of the text and
// of the lists so that later tokens do not allocate; move() hands every
// member over and leaves the source empty. Used by the parsing thread only.
#ifndef KX_SCRIPT_PDE_PARSER_VALUE_H
#define KX_SCRIPT_PDE_PARSER_VALUE_H

#include <cstdint>

#include "base/bstring.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "expr/tree_vector.h"

class IDRecord;
class Tree;

class PDEParserValue {
 public:
  // Every field empty or zero, the location empty.
  PDEParserValue();
  // Releases the text and the lists (the trees in them are not freed).
  ~PDEParserValue();
  PDEParserValue(const PDEParserValue&) = delete;
  PDEParserValue& operator=(const PDEParserValue&) = delete;

  // Zeroes the scalars, the location and the pointers, and the lengths of
  // the text and of the four lists; their storage stays for re-use.
  // Inline: the scanner resets a value for every token.
  void reset() {
    symbol = 0;
    ch = 0;
    count = 0;
    where = TextLoc();
    id = nullptr;
    tree = nullptr;
    tree2 = nullptr;
    if (text.length() > 0) text.resize(0, 0);
    rval = 0;
    ival = 0;
    ival2 = 0;
    x = y = z = 0;
    // A shorter length never reallocates: setting it is the resize.
    trees.length = 0;
    treelists.length = 0;
    numbers.len = 0;
    numbers2.len = 0;
  }
  // Takes every member of from (pointers, text, lists); from is left empty.
  // What this value owned before is released first. Inline: the parser
  // moves every set-aside lookahead; a value that holds lists takes the
  // call.
  void move(PDEParserValue& from) {
    if (&from == this) return;
    symbol = from.symbol;
    ch = from.ch;
    count = from.count;
    where = from.where;
    id = from.id;
    tree = from.tree;
    tree2 = from.tree2;
    // The texts trade storage: the source is left empty but keeps an array
    // for its next token, so moves and resets never free and allocate again.
    text.swap(from.text);
    if (from.text.length() > 0) from.text.resize(0, 0);
    rval = from.rval;
    ival = from.ival;
    ival2 = from.ival2;
    x = from.x;
    y = from.y;
    z = from.z;
    // Token values seldom hold lists: nothing to hand over then.
    if (trees.trees || from.trees.trees || treelists.rows || from.treelists.rows ||
        numbers.data || from.numbers.data || numbers2.data || from.numbers2.data)
      move_lists(from);
    from.symbol = 0;
    from.ch = 0;
    from.count = 0;
    from.where = TextLoc();
    from.id = nullptr;
    from.tree = nullptr;
    from.tree2 = nullptr;
    from.rval = 0;
    from.ival = 0;
    from.ival2 = 0;
    from.x = from.y = from.z = 0;
  }
  // Copies the location of other.
  void copy_location(const PDEParserValue& other) { where = other.where; }
  // The script text of the location range, line breaks turned into blanks
  // (labels of plots, reports and exports).
  void get_location(BString& out);

  int32_t symbol = 0;     // terminal of the token that made the value
  char ch = 0;            // character of a single-character token
  uint8_t count = 0;      // components of a point, or a copied item size
  TextLoc where;          // script range of the value
  IDRecord* id = nullptr; // symbol of a name; not owned
  Tree* tree = nullptr;   // not owned
  Tree* tree2 = nullptr;  // not owned
  BString text;           // string literal, keyword or name text; owned
  double rval = 0;        // real literal (and integers beyond 32 bits)
  int32_t ival = 0;       // integer literal; 1 for ON, 0 for OFF
  int32_t ival2 = 0;      // a second integer for the actions
  double x = 0, y = 0, z = 0;  // a point
  TreeVector trees;       // owned list; its trees are not
  TreeVector2 treelists;  // owned lists; their trees are not
  DVector numbers;
  DVector numbers2;

 private:
  // The list part of move: the lists that either side holds.
  void move_lists(PDEParserValue& from);
};

// Entries 0 .. capacity, one per stack position.
class PDEParserValueStack {
 public:
  PDEParserValueStack() = default;
  ~PDEParserValueStack() { release(); }
  PDEParserValueStack(const PDEParserValueStack&) = delete;
  PDEParserValueStack& operator=(const PDEParserValueStack&) = delete;

  // Grows to capacity + 1 entries, moving the old entries over whole; a
  // smaller capacity keeps the stack as it is.
  void resize(int capacity);
  // Destroys every entry and frees the array; capacity 0.
  void release();

  int capacity() const { return capacity_; }
  // The entries exist (after the first resize, until release).
  bool allocated() const { return entries_ != nullptr; }
  // Entry at stack position i, 0 <= i <= capacity (unchecked).
  PDEParserValue& operator[](int i) { return entries_[i]; }

 private:
  PDEParserValue* entries_ = nullptr;
  int capacity_ = 0;
};

#endif  // KX_SCRIPT_PDE_PARSER_VALUE_H
