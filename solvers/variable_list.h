// Variable lists: VariableRecord (one declared variable of the script, field
// or global, in declaration order), VariableList (owns the records; the
// record's number is the variable's row in every per-variable structure)
// and VariableSetList (a bit matrix: rows keyed by an integer, each row a
// set of variables).
//
// The parser appends the records; the equation analysis and the time
// integration fill their later fields. One thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"

class IDRecord;
class Tree;

class VariableRecord {
 public:
  // Name (a copy of the symbol's), symbol, location and kind; error weight
  // 1, everything else clear.
  VariableRecord(IDRecord* symbol, const TextLoc& where, int32_t kind);
  ~VariableRecord();
  VariableRecord(const VariableRecord&) = delete;
  VariableRecord& operator=(const VariableRecord&) = delete;

  BString name;
  IDRecord* symbol = nullptr;  // not owned
  TextLoc where;
  int32_t kind = 0;  // 1 field variable, 2 global variable
  uint8_t time_dependent = 0;
  uint8_t global = 0;
  uint8_t field = 0;
  uint8_t has_threshold = 0;
  uint8_t initial_rate = 0;  // an initial time derivative was given
  int32_t move_coordinate = 0;  // 1-3: the coordinate this variable moves
  uint8_t velocity_condition = 0;  // a VELOCITY (or time-derivative) condition names it
  int32_t order = 0;            // ORDER qualifier
  int32_t basis = 0;            // 1 linear, 2 quadratic, 3 cubic; 0 not given
  double range = 0;
  double threshold = 0;
  double error_weight = 1.0;
  double last_time_error = 0;
  Tree* error_tree = nullptr;  // not owned
  DVector work;
  // Cross references of complex and vector variables (0: none).
  uint8_t complex_half = 0;
  int32_t real_half = 0;
  int32_t imaginary_half = 0;
  int32_t vector_slot = 0;  // 1-3: component of a vector variable
  uint8_t error_estimate = 0;  // SPACE_ERROR(v) was used
  // The spatial error measure's record of the variable: mean absolute
  // value, minimum and maximum of its node values (range is the scale), and
  // the mark of a variable the measure leaves out.
  double mean = 0;
  double minimum = 0;
  double maximum = 0;
  uint8_t no_error = 0;
};

class VariableList {
 public:
  VariableList() = default;
  ~VariableList() { release(); }
  VariableList(const VariableList&) = delete;
  VariableList& operator=(const VariableList&) = delete;

  // Appends a record; returns its number. The pointer array grows by 32.
  int32_t add_variable(IDRecord* symbol, const TextLoc& where, int32_t kind);
  // Record number (1..count); TRAP outside.
  VariableRecord* at(int32_t number) const;
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  void release();

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  VariableRecord** records_ = nullptr;  // 1-based
};

class VariableSetList {
 public:
  VariableSetList() = default;
  VariableSetList(int32_t rows, int32_t n, int32_t capacity) { create(rows, n, capacity); }
  VariableSetList(int32_t rows, int32_t n, const char* name_text) : name(name_text) {
    create(rows, n, 0);
  }
  ~VariableSetList();
  VariableSetList(const VariableSetList&) = delete;
  VariableSetList& operator=(const VariableSetList&) = delete;

  void create(int32_t rows, int32_t n, int32_t capacity);
  void resize(int32_t rows, int32_t n, int32_t capacity);
  void resize_named(int32_t rows, int32_t n, const char* name_text);
  // "Bad call to VariableSetList::set" outside 0..rows, 0..n.
  void set(int32_t row, int32_t variable);
  bool test(int32_t row, int32_t variable) const;
  // The next member after v (v = 0: the first); 0 when none.
  int32_t next_member(int32_t row, int32_t v) const;
  bool any(int32_t row) const;
  int32_t add_row(int32_t key);
  int32_t find_or_add_row(int32_t key);
  void identity_keys();
  // Rows in k columns; the caption line carries the debug level given.
  void print(FILE* file, const char* caption, int columns, int debug_level) const;

  int32_t rows = 0;
  int32_t row_capacity = 0;
  int32_t nvars = 0;
  const char* name = nullptr;  // not owned
  LVector keys;
  LMatrix bits;

 private:
  int32_t words() const { return nvars / 32 + 1; }
};

// Registers how a problem creates and destroys its variable list.
void register_variable_records();
