// A problem with a small symbol table (coordinates X and Y, the variable U,
// the parameter P, the function F) and a helper that reads a table file text
// into fresh tables of a list, for the table reader's and forms' tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "datafiles/table_reader.h"
#include "datafiles/table_token.h"
#include "expr/modifier.h"
#include "script/pde_sym_table.h"

struct TableOutcome {
  bool raised = false;
  int category = 0;
  std::string message;
  int line = 0;
  int column = 0;
};

class TableFileTest : public ::testing::Test {
 public:
  void SetUp() override {
    register_expression_parts();
    problem = std::make_unique<PDEData>(nullptr, nullptr, "test", "/tmp/", 0, 0);
    problem->coordinate_names.resize(10, 10);
    const char* names[] = {"", "X", "Y", "Z", "R", "PHI", "TIME"};
    for (int n = 1; n <= 6; ++n) problem->coordinate_names[n].assign_cstr(names[n]);
    SymTable* scope = problem->scopes.nest();
    add(scope, "X", SymKind::Coordinate, 1);
    add(scope, "Y", SymKind::Coordinate, 2);
    add(scope, "U", SymKind::Variable, 1);
    add(scope, "P", SymKind::Parameter, 3);
    add(scope, "F", SymKind::Function, 1);
  }

  // Reads text as the file "t.tbl" into `count` new tables; overrides are
  // the axis override keys. Keeps the list for the test to inspect.
  TableOutcome read(const std::string& text, int count = 1, std::vector<int16_t> overrides = {}) {
    TableOutcome out;
    list.destruct();
    Table* first = list.add_table("t.tbl");
    TableReader reader(first);
    reader.problem = problem.get();
    reader.tables = &list;
    reader.targets.push(first->number);
    for (int n = 2; n <= count; ++n) reader.targets.push(list.add_table("t.tbl")->number);
    for (size_t a = 0; a < overrides.size() && a < 3; ++a) reader.override_keys[a] = overrides[a];
    reader.token->text()->read_string(text.c_str());
    try {
      reader.read();
    } catch (const RTException& e) {
      out.raised = true;
      out.category = e.category();
      out.message = e.message() ? e.message() : "";
      if (const TextLoc* loc = e.location()) {
        out.line = loc->start_line;
        out.column = loc->start_column;
      }
    }
    return out;
  }

  std::unique_ptr<PDEData> problem;
  TableList list;

 private:
  static void add(SymTable* scope, const char* name, int kind, int value) {
    auto* id = new IDRecord(BString(name));
    id->kind = kind;
    id->value = static_cast<uint16_t>(value);
    scope->insert(id);
  }
};
