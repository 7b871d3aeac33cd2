// IDRecord and PDESymTable: the symbol records of script names and the
// table of built-in functions, operators and constants.
//
// What the parser calls: PDESymTable::lookup (or SymTable::find with
// BString::hash of the upper-cased name) on the builder's symbols table and
// on each scope of the problem's symtab; the IDRecord constructors for an
// unknown name; IDRecord::set; the kind codes of SymKind; and, for the
// coordinate set-up, the static add_coordinate / add_operator forms that
// work on any scope table.
//
// Names are case-insensitive in scripts and the tables hold upper-case
// names: every insertion here upper-cases the name, and lookup upper-cases
// a copy of the name it is given. Keys are BString::hash of the name.
//
// An IDRecord never frees its data tree. A PDESymTable frees the value trees
// of the Literals it holds (add_builtin made them) when it is destroyed.
// Tables belong to the thread of the problem that owns them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/sym_table.h"

class Tree;

// Symbol kinds. Kind 15 is given to no record.
struct SymKind {
  enum Code : int32_t {
    Nullid = 0,
    Literal = 1,
    Coordinate = 2,
    Variable = 3,
    Global = 4,
    Parameter = 5,
    StagedParameter = 6,
    FunctionParameter = 7,
    FunctionArgument = 8,
    String = 9,
    Function = 10,
    Fit = 11,
    DifferentialOp = 12,
    DifferentialFunc = 13,
    ArrayName = 14,
    RepeatVariable = 16,
    SumVariable = 17,
    MatrixName = 18,
    VariableArray = 19,
    GlobalArray = 20,
    ComplexVariable = 21,
    VectorVariable = 22
  };
  static constexpr int kLast = 22;
};

// Argument-count bits of IDRecord::argmask.
struct ArgMask {
  static constexpr uint8_t One = 1;
  static constexpr uint8_t Two = 2;
  static constexpr uint8_t Three = 4;
  static constexpr uint8_t Four = 8;
  static constexpr uint8_t Empty = 16;  // a call with an empty argument list
};

class IDRecord : public SymNode {
 public:
  // Empty name, hash 0; all fields zero, data null.
  IDRecord();
  // A copy of name with the given hash (taken as given, no upper-casing).
  IDRecord(const BString& name, uint32_t hash);
  // A copy of name with hash = BString::hash(name).
  explicit IDRecord(const BString& name);
  ~IDRecord() override = default;

  // Zeroes data, value, size, rows, cols, kind and the attribute bytes.
  // Inline: the scanner clears a record for every undeclared name.
  void clear() {
    data = nullptr;
    value = 0;
    size = 0;
    rows = 0;
    cols = 0;
    kind = SymKind::Nullid;
    dc1 = dc2 = argmask = generic = attr3 = 0;
    comp[0] = comp[1] = comp[2] = 0;
  }
  // Stores the five fields.
  void set(int k, uint16_t v, uint8_t d1, uint8_t d2, Tree* d) {
    kind = k;
    value = v;
    dc1 = d1;
    dc2 = d2;
    data = d;
  }
  // "REPORT ID (%s) Kind=%d " then "(%s)" with the kind name (or
  // "(no kind)"), then "%d Size=%d\n" with value and size.
  void report(FILE* out) const;
  // The kind's name; "(no kind)" for kind 15 and for kinds outside 0-22.
  static const char* kind_name(int kind);

  // The symbol's definition, as a rule its Tree; not owned by the record.
  Tree* data = nullptr;
  // Operator code of a built-in, coordinate number of a Coordinate, or the
  // index of the variable, parameter, function or array the name stands for.
  uint16_t value = 0;
  uint16_t size = 0;  // components or entries
  uint16_t rows = 0;  // matrix rows
  uint16_t cols = 0;  // matrix columns
  int32_t kind = SymKind::Nullid;
  uint8_t dc1 = 0;  // derivative codes; argument count of a user function
  uint8_t dc2 = 0;
  uint8_t argmask = 0;  // ArgMask bits
  uint8_t generic = 0;  // 1: two or three arguments form one vector
  uint8_t attr3 = 0;
  // Variable numbers of the x, y and z components of a vector variable
  // (0 = none), slots 0-2 for components 1-3.
  uint8_t comp[3] = {0, 0, 0};
  // 1 while the record is one the scanner made for an undeclared name and
  // no table holds it; whatever enters it in a table clears it. Not touched
  // by clear().
  uint8_t loose = 0;
};

class PDESymTable : public SymTable {
 public:
  // Empty table and text; owner = the constructing thread.
  PDESymTable();
  // Releases the text, frees the Literals' value trees, deletes every node.
  ~PDESymTable() override;

  // The record named name (upper-cased copy) in this table, or null.
  IDRecord* lookup(const BString& name) const;
  IDRecord* lookup(const char* name) const;
  // The same in any table (a scope of the problem's stack).
  static IDRecord* lookup(const SymTable& table, const BString& name);

  // A new built-in operator record (data null). A name already in the table
  // raises Exec_Error "DUPLICATE OPERATOR NAME %s\n".
  IDRecord* add_operator(const char* name, int op, int dc1, int dc2, int argmask, int generic,
                         int attr3, int kind) {
    return add_operator(*this, name, op, dc1, dc2, argmask, generic, attr3, kind);
  }
  static IDRecord* add_operator(SymTable& table, const char* name, int op, int dc1, int dc2,
                                int argmask, int generic, int attr3, int kind);
  // A Literal whose data is a new realval tree holding value. A duplicate
  // raises Exec_Error "DUPLICATE BUILTIN NAME".
  IDRecord* add_builtin(const char* name, double value);
  // Enters name as coordinate number (low 8 bits): a new record, or an
  // existing Nullid one re-marked. A name already used with another kind is
  // a parse error "Coordinate name '%s' Conflicts with use of the name as a
  // %s".
  IDRecord* add_coordinate(const char* name, unsigned number) {
    return add_coordinate(*this, name, number);
  }
  static IDRecord* add_coordinate(SymTable& table, const char* name, unsigned number);
  // The 97 built-in functions and operators.
  void install_builtins();
  // PI.
  void install_constants();

  BString text;  // owned

 private:
  static void free_literal_trees(SymNode* node);
};
