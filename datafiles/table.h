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

  // Record n (1..count), or null outside that range.
  Table* table(int32_t n) const { return n >= 1 && n <= count ? items[n] : nullptr; }
  // The first table of that name (case-sensitive, as file names are), or 0.
  int32_t find_table(const char* name) const;

  int32_t count = 0;
  int32_t capacity = 0;
  Table** items = nullptr;  // capacity + 1 slots; slot 0 unused
};
