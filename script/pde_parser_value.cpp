#include "script/pde_parser_value.h"

#include <utility>

PDEParserValue::PDEParserValue() = default;

PDEParserValue::~PDEParserValue() {
  trees.release(false);
  treelists.release(false);
}

void PDEParserValue::move(PDEParserValue& from) {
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
  BString spare;
  spare.move_from(text);
  text.move_from(from.text);
  from.text.move_from(spare);
  if (from.text.length() > 0) from.text.resize(0, 0);
  rval = from.rval;
  ival = from.ival;
  ival2 = from.ival2;
  x = from.x;
  y = from.y;
  z = from.z;
  // The trees belong to whoever built them; only the lists move.
  // Token values seldom hold lists: nothing to hand over then.
  if (trees.trees || from.trees.trees) {
    trees.release(false);
    trees.take(from.trees);
  }
  if (treelists.rows || from.treelists.rows) {
    treelists.release(false);
    treelists.take(from.treelists);
  }
  if (numbers.data || from.numbers.data) numbers.move_assign(from.numbers);
  if (numbers2.data || from.numbers2.data) numbers2.move_assign(from.numbers2);
  from.symbol = 0;
  from.ch = 0;
  from.count = 0;
  from.where.clear();
  from.id = nullptr;
  from.tree = nullptr;
  from.tree2 = nullptr;
  from.rval = 0;
  from.ival = 0;
  from.ival2 = 0;
  from.x = from.y = from.z = 0;
}

void PDEParserValue::get_location(BString& out) {
  where.text(out);
  out.replace_char('\n', ' ');
  out.replace_char('\r', ' ');
}

void PDEParserValueStack::resize(int capacity) {
  if (capacity <= capacity_ && entries_) return;
  PDEParserValue* grown = new PDEParserValue[capacity + 1];
  if (entries_) {
    for (int i = 0; i <= capacity_; ++i) grown[i].move(entries_[i]);
    delete[] entries_;
  }
  entries_ = grown;
  capacity_ = capacity;
}

void PDEParserValueStack::release() {
  delete[] entries_;
  entries_ = nullptr;
  capacity_ = 0;
}
