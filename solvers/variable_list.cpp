/*
 * Keeps the script's variables as numbered records, and sets of those variables as rows of bits.
 * Records and rows both count from 1, and a variable's number is its bit position in a set, so 0
 * is free to mean that no member is left. A set list gets its width from create or resize before
 * set is used; add_row then adds rows on demand. The registration at the end tells a problem how
 * to make and destroy both lists.
 */
#include "solvers/variable_list.h"

#include <algorithm>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "script/pde_sym_table.h"

VariableRecord::VariableRecord(IDRecord* sym, const TextLoc& loc, int32_t k)
    : symbol(sym), where(loc), kind(k) {
  if (sym) name.assign(sym->name);
}

VariableRecord::~VariableRecord() {
  work.release();
  name.release();
}

int32_t VariableList::add_variable(IDRecord* symbol, const TextLoc& where, int32_t kind) {
  KX_TRACE("VariableList::add_variable");
  int32_t n = count_ + 1;
  // Slot 0 is unused, so the array has one pointer more than the capacity: the first call
  // allocates 33 for records 1 to 32, and the 33rd record moves the pointers to an array of 65.
  // The records themselves stay put, so pointers from at() survive growth.
  if (n > capacity_) {
    VariableRecord** grown = new VariableRecord*[capacity_ + 33]();
    for (int32_t i = 1; i <= count_; ++i) grown[i] = records_[i];
    delete[] records_;
    records_ = grown;
    capacity_ += 32;
  }
  VariableRecord* r = new VariableRecord(symbol, where, kind);
  records_[n] = r;
  count_ = n;
  if (kind == 2) r->global = 1;
  if (kind == 1) r->field = 1;
  return n;
}

VariableRecord* VariableList::at(int32_t number) const {
  if (number < 1 || number > count_) {
    char text[80];
    std::snprintf(text, sizeof text, "Variable %d of %d", number, count_);
    TRAP(text);
  }
  return records_[number];
}

// Pointers obtained from at() die here. The zeroed counts let the list be filled again or released
// twice.
void VariableList::release() {
  for (int32_t i = 1; i <= count_; ++i) delete records_[i];
  delete[] records_;
  records_ = nullptr;
  count_ = capacity_ = 0;
}

VariableSetList::~VariableSetList() {
  keys.release();
  bits.Release();
  rows = row_capacity = nvars = 0;
}

void VariableSetList::create(int32_t r, int32_t n, int32_t m) {
  row_capacity = std::max(r, m);
  keys.create(r, row_capacity);
  bits.Release();
  // With n = 32, variable 32 falls in word 2, hence the extra word.
  bits.Create(r, n / 32 + 1, row_capacity);
  rows = r;
  nvars = n;
}

void VariableSetList::resize(int32_t r, int32_t n, int32_t m) {
  row_capacity = std::max(r, m);
  if (keys.size() != r || keys.capacity() < row_capacity) keys.resize(r, row_capacity);
  int32_t w = n / 32 + 1;
  if (bits.I != r || bits.J != w || bits.row_capacity() < row_capacity) bits.Resize(r, w, row_capacity);
  rows = r;
  nvars = n;
}

void VariableSetList::resize_named(int32_t r, int32_t n, const char* name_text) {
  name = name_text;
  resize(r, n, 0);
}

void VariableSetList::set(int32_t row, int32_t variable) {
  if (row < 0 || row > rows || variable < 0 || variable > nvars || row == 0)
    Exec_Error("Bad call to VariableSetList::set");
  // Variable 37 goes to word 2 with mask 0x04000000, five places below the top bit. test() repeats
  // this mapping, so the two must change together.
  bits(row, variable / 32 + 1) |= int32_t(uint32_t(0x80000000u) >> (variable % 32));
}

bool VariableSetList::test(int32_t row, int32_t variable) const {
  return (uint32_t(bits(row, variable / 32 + 1)) & (uint32_t(0x80000000u) >> (variable % 32))) != 0;
}

int32_t VariableSetList::next_member(int32_t row, int32_t v) const {
  for (int32_t u = v + 1; u <= nvars; ++u)
    if (test(row, u)) return u;
  return 0;
}

bool VariableSetList::any(int32_t row) const {
  for (int32_t w = 1; w <= words(); ++w)
    if (bits(row, w) != 0) return true;
  return false;
}

int32_t VariableSetList::add_row(int32_t key) {
  if (rows >= row_capacity) {
    // A full list of 8 rows asks for 8 * 5 / 4 + 8 = 18; the added 8 makes an empty list grow too.
    resize(rows, nvars, row_capacity * 5 / 4 + 8);
    row_capacity = keys.capacity();
  }
  int32_t r = rows + 1;
  keys.resize(r, row_capacity);
  bits.Resize(r, words(), row_capacity);
  keys[r] = key;
  for (int32_t w = 1; w <= words(); ++w) bits(r, w) = 0;
  rows = r;
  return r;
}

int32_t VariableSetList::find_or_add_row(int32_t key) {
  // The search is linear, and the first row wins if add_row was given the same key twice.
  for (int32_t r = 1; r <= rows; ++r)
    if (keys[r] == key) return r;
  return add_row(key);
}

void VariableSetList::identity_keys() {
  for (int32_t r = 1; r <= rows; ++r) {
    keys[r] = r;
    for (int32_t w = 1; w <= words(); ++w) bits(r, w) = 0;
  }
}

void VariableSetList::print(FILE* file, const char* caption, int k, int debug_level) const {
  std::fprintf(file, "%s DB=%d\n", caption, debug_level);
  if (k < 1) k = 1;
  // Rows run down the columns: 7 rows with k = 3 give m = 3 lines, holding rows 1 4 7, then 2 5,
  // then 3 6.
  int32_t m = (rows + k - 1) / k;
  for (int32_t i = 1; i <= m; ++i) {
    int64_t key_sum = 0;
    for (int32_t r = i; r <= rows; r += m) key_sum += keys[r];
    // A line whose keys sum to zero or less is left out, members included.
    if (key_sum <= 0) continue;
    for (int32_t r = i, c = 0; r <= rows; r += m, ++c) {
      if (c > 0) std::fprintf(file, "|");
      std::fprintf(file, " %6d (", keys[r]);
      int members = 0;
      for (int32_t v = next_member(r, 0); v != 0; v = next_member(r, v)) {
        std::fprintf(file, " %d", v);
        ++members;
      }
      std::fprintf(file, ")");
      for (int32_t j = members; j < nvars; ++j) std::fprintf(file, "  ");
      std::fprintf(file, "\t");
    }
    std::fprintf(file, "\n");
  }
}

void register_variable_records() {
  register_owned_part<VariableList>(
      "VariableList", [](ProblemHandle) { return new VariableList(); },
      [](VariableList* l) { delete l; });
  register_owned_part<VariableSetList>(
      "VariableSetList", [](ProblemHandle) { return new VariableSetList(); },
      [](VariableSetList* l) { delete l; });
}
