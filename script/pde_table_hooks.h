// How the script builder reaches the table-file reader and the evaluation
// forms of a table. Both live in the data-file subsystem, above the script
// language, which registers these hooks at start-up
// (register_table_file_parts, datafiles/table_script_link.h). Without them
// a TABLE, TABLEDEF or TABULATE definition is an internal error.
#pragma once

#include <cstdint>

class BString;
class PDEData;
class Table;
class TableList;
class TableReader;
class TextFile;
class TextLoc;
class Tree;

struct TableFileHooks {
  // A reader that fills target first, bound to the problem and its table
  // list, with the definition's script location.
  TableReader* (*open)(Table* target, PDEData* problem, TableList* tables, const TextLoc& where);
  // The file at path becomes the reader's text; false when it cannot be
  // read.
  bool (*load)(TableReader* reader, const BString& path);
  // Queues table number n for the next DATA block.
  void (*queue)(TableReader* reader, int32_t n);
  // The key of the next axis whose key is not given yet; a fourth is
  // dropped.
  void (*override_key)(TableReader* reader, int16_t key);
  // Parses the whole file into the queued tables; a fault of the file is a
  // script error at its position in the file.
  void (*read)(TableReader* reader);
  // How many tables are queued, and the k-th of them (1-based).
  int32_t (*queued)(const TableReader* reader);
  int32_t (*queued_table)(const TableReader* reader, int32_t k);
  // Deletes the reader and hands back its text (null when it had none),
  // which the caller then owns.
  TextFile* (*close)(TableReader* reader);
  // Table::apply_modifier with the problem's evaluator; the table takes
  // the argument trees.
  void (*apply_modifier)(Table* table, uint32_t modifier, Tree* first, Tree* second,
                         PDEData* problem);
};

// Registered once at start-up, before any job thread runs; null removes
// them.
void set_table_file_hooks(const TableFileHooks* hooks);
// The registered hooks; an internal error when none are.
const TableFileHooks& table_file_hooks();
