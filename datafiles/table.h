// Table and TableList: the data tables of a problem (TABLE, TABLEDEF,
// TABULATE and tabulated surfaces). The records and the list operations live
// here; reading table files and building the interpolation forms come with
// the table reader.
//
// Order of use: the builder calls TableList::add_table for each table a
// definition names, the reader fills dimension, axes and data, and the
// finish step sets the modifier and its forms.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/text_loc.h"
#include "containers/dvector.h"
#include "containers/nested_vectors.h"

class Tree;
class DLinearTable;
class SplineTable;
class Evaluator;

// Table keys: what a table axis is indexed by.
enum TableKey : int16_t {
  table_key_none = 0,
  table_key_x = 1,
  table_key_y = 2,
  table_key_z = 3,
  table_key_time = 4,
  table_key_variable0 = 4,     // variable v has key v + 4 (5..99)
  table_key_parameter0 = 100,  // parameter p has key p + 100
};

// Table modifiers.
enum TableModifier : uint32_t {
  table_plain = 0,
  table_smooth = 1,
  table_block = 2,
  table_spline = 4,
};

class Table {
 public:
  // An empty record: numbers, flags, keys and modifier 0, no forms, three
  // empty axes.
  Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // Frees the spline forms when the spline flag is set, otherwise the linear
  // form, then the argument trees, data, axes and name.
  ~Table();

  // Empties a record whose contents moved elsewhere; frees nothing.
  void clear();

  // ---- evaluation forms ----
  // Defined with the table reader (target kx_datafiles): callable from the
  // data-file subsystem and above only.
  //
  // Stores the modifier and prepares the form it asks for: 0 plain linear,
  // 1 SMOOTH (first and second argument), 2 BLOCK (first argument), 4 a
  // cubic spline. The record takes ownership of the argument trees.
  // Another modifier raises "Illegal table modifier" at the first argument.
  void apply_modifier(uint32_t modifier, Tree* first, Tree* second, Evaluator* evaluator);
  // The linear form gets copies of the axes and data of the dimension.
  void setup_linear();
  // SMOOTH with the arguments' current values.
  void smooth(Evaluator* evaluator);
  // Smoothing with the values s1 (axis 1) and s2 (axis 2): v - s1^2 v_xx -
  // s2^2 v_yy = f by over-relaxed sweeps, end values fixed.
  void smooth_values(double s1, double s2);
  // One sweep along one axis over v (data f, nodes x, weight w), i = 2..n-1;
  // returns the sum of squared changes.
  static double smooth_sweep1d(DVector& v, const DVector& f, const DVector& x, double w);
  // One sweep over the linear form's 2-D values with weights a and b.
  double smooth_sweep2d(double a, double b);
  // BLOCK with the argument's current value.
  void block_table(Evaluator* evaluator);
  // The staircase of a 1-D table with ramps of relative width p.
  void block_values(double p);
  // The spline forms: a cubic curve (1-D) or surface (2-D).
  void setup_spline();

  int32_t number = 0;     // 1-based index in its list
  int32_t dimension = 0;  // 1..3; 0 until data are read
  uint8_t spline = 0;     // set exactly when modifier is table_spline
  uint8_t staged = 0;     // a modifier argument depends on the stage
  int16_t keys[3] = {0, 0, 0};
  BString name;           // file name as written, "Internal" for TABULATE
  TextLoc location;
  DVector2 axes;          // 3 entries, each 1-based and non-decreasing
  DVector data1;          // 1-D values, one per point of axis 1
  DVector2 data2;         // [axis 2][axis 1]
  DVector3 data3;         // [axis 3][axis 2][axis 1]
  DLinearTable* linear = nullptr;   // owned; every modifier but spline
  SplineTable* spline1 = nullptr;   // owned; spline through data1
  SplineTable* spline2 = nullptr;   // owned; spline surface over data2
  uint32_t modifier = table_plain;
  Tree* smooth1 = nullptr;  // owned first smoothing argument
  Tree* smooth2 = nullptr;  // owned second smoothing argument
  Tree* block = nullptr;    // owned BLOCK argument

 private:
  void free_contents();
};

// The problem's tables, 1-based. Records are held by owned pointer so that a
// record keeps its address when later tables are added (readers, tabulated
// surfaces and the TABLE range error keep record pointers).
class TableList {
 public:
  TableList() = default;
  TableList(const TableList&) = delete;
  TableList& operator=(const TableList&) = delete;
  ~TableList() { destruct(); }

  // Appends a record numbered count + 1 named name (growing by 16 records
  // when full) and returns it; the list keeps ownership.
  Table* add_table(const char* name);
  // Sets capacity (at least count) and then count; new records are empty.
  void resize(int32_t count, int32_t capacity);
  // Destroys every record and frees the array; count and capacity 0.
  void destruct();

  // Rebuilds every staged SMOOTH or BLOCK table with the arguments' values
  // of the new stage. Defined with the table reader (kx_datafiles).
  void restage(Evaluator* evaluator);

  // Record n (1..count), or null outside that range.
  Table* table(int32_t n) const { return n >= 1 && n <= count ? items[n] : nullptr; }
  // The first table of that name (case-sensitive, as file names are), or 0.
  int32_t find_table(const char* name) const;

  int32_t count = 0;
  int32_t capacity = 0;
  Table** items = nullptr;  // capacity + 1 slots; slot 0 unused
};
