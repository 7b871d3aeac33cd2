/*
 * Storage side of the parser's value stack: handing lists from one value to another, turning a
 * location into label text, and growing the array. Growth moves every old entry through the
 * value's own move, which calls move_lists when either side holds a list.
 */
#include "script/pde_parser_value.h"

#include <utility>

PDEParserValue::PDEParserValue() = default;

PDEParserValue::~PDEParserValue() {
  trees.release(false);
  treelists.release(false);
}

void PDEParserValue::move_lists(PDEParserValue& from) {
  // The trees belong to whoever built them; only the lists move.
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
}

void PDEParserValue::get_location(BString& out) {
  where.text(out);
  out.replace_char('\n', ' ');
  out.replace_char('\r', ' ');
}

void PDEParserValueStack::resize(int capacity) {
  // The entries_ test lets a first resize(0) allocate, since capacity_ already starts at 0.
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
