// TableReader and TableParser: reading one table data file into the Table
// records a TABLE or TABLEDEF definition names.
//
// Order of calls (the definition's action does this): TableList::add_table;
// a TableReader on the new record (it makes its TableParser and TableToken);
// set location, tables and problem; give the token the file text; push the
// first table's number onto targets (and one more per further TABLEDEF
// name); optionally set override keys for axes 1, 2, 3; then read(). Then
// Table::apply_modifier on each target, and delete the reader, which frees
// its parser, token and text.
//
// A file is one to three coordinate headers (a name or quoted name, the
// point count, the values) followed by DATA blocks, one per target table,
// each listing the values over the whole grid with axis 1 varying fastest.
// Every fault of the file is a script error (category 100) at the current
// position of the file. Used by the parsing thread only.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "base/parser.h"
#include "base/text_loc.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"

class PDEData;
class Table;
class TableList;
class TableReader;
class TableToken;

// The LALR engine with the table-file grammar. Semantic values are not kept
// on the stack: the actions read the reader's current token values.
class TableParser : public Parser {
 public:
  explicit TableParser(TableReader* reader);

  TableReader* reader;

 protected:
  int next_token(int i) override;
  void rpterror(int state, int symbol, const uint16_t* expected, int n, int terminals) override;
  void grow_values(int) override {}
  void free_values() override {}
  void move_value(int, int) override {}
  void reset_value(int) override {}
  void copy_location(int, int, int) override {}
  int stack_increment() override { return 100; }
  void do_action(int action, int first, int extra) override;
};

class TableReader {
 public:
  // Most points of one axis, and most values of one table (axis products).
  static constexpr int64_t kMaxAxisPoints = 1 << 24;
  static constexpr int64_t kMaxTableValues = 1 << 24;

  // A reader for target (the definition's first table); its parser and an
  // empty token are made here.
  explicit TableReader(Table* target);
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Parses the whole file (data blocks counted from 0). Raises on any fault.
  void read();

  // Script error with message at the current position of the table file.
  [[noreturn]] void table_error(const char* message);

  // ---- actions (codes 2 to 7 of the grammar) ----
  void start_coordinate();
  void coordinate_value();
  void start_data();
  void data_value();

  Table* table;                 // the first target
  TableParser* parser;          // owned
  PDEData* problem = nullptr;   // resolves coordinate names
  TableList* tables = nullptr;
  LVector targets{"targets"};   // numbers of the tables successive DATA blocks fill
  int32_t blocks = 0;           // DATA blocks seen
  TableToken* token;            // owned, with its text
  int32_t i = 0, j = 0, k = 0;  // running data indices
  int32_t n1 = 0, n2 = 0, n3 = 0;
  int32_t nread = 0;            // values read for the current axis
  int32_t nannounced = 0;       // count announced for it
  int32_t axis = 0;             // current axis, 0 before the first header
  DVector2 axes{"axes"};        // 3 entries
  TextLoc location;             // the definition in the script
  int16_t override_keys[3] = {0, 0, 0};
  int16_t axis_keys[3] = {0, 0, 0};
  Table* current = nullptr;     // table of the open DATA block

  // The values of the last tokens, as the actions read them.
  BString last_name;            // the last name or quoted text
  int64_t last_integer = 0;
  double value = 0;             // the current number

 private:
  int16_t key_of_name(const BString& upper_name);
  [[noreturn]] void overflow();
  void check_axis_complete();
};
