// PDESymTable and IDRecord: every built-in name with its operator, kind and
// argument mask, the constant PI, upper-case keys, duplicate and coordinate
// conflicts, and the record report.
#include "script/pde_sym_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "expr/tree.h"

namespace {

// These tests check the symbol table by the records it hands back: pointer equality shows that two
// spellings reach one record, and field values show how it was filled. The fixture installs
// operators and constants into a new table for its tests, while the plain TEST cases call the
// static forms of the same functions on scopes they build themselves. Error cases compare the
// whole exception text, then look at the old record to show that the refused call left it alone.
// The IDRecord cases need no table and work on records on the stack.
const std::string kInternalTail =
    "\nAn internal processing error has occurred.\n       Please contact Tallory Inc.";

// Recurses through both child links, with null counting as 0, so an empty tree gives 0. The total
// exposes extra records that looking up expected names could not reveal.
int count_nodes(const SymNode* n) {
  return n == nullptr ? 0 : 1 + count_nodes(n->smaller) + count_nodes(n->greater);
}

// Captures what report() writes to a FILE by giving it a memory stream in place of a real file.
std::string report_text(const IDRecord& r) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  r.report(f);
  // Closing comes before reading: open_memstream guarantees buffer and size only after a flush or
  // close. The buffer then belongs to the caller, so it is copied into text and freed.
  fclose(f);
  std::string text(buffer);
  free(buffer);
  return text;
}

// GoogleTest builds a new fixture object for each test, so names added by one test never reach
// another. Installing happens once per table, because a second install_builtins() on the same
// table throws.
class PDESymTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.install_builtins();
    table.install_constants();
  }
  PDESymTable table;
};

}  // namespace

TEST_F(PDESymTableTest, EveryBuiltinWithItsAttributes) {
  // One expected record. The initialisers below are positional, so a field added or moved here
  // shifts the meaning of each row.
  struct Row {
    const char* name;
    // op is compared with the record's value field, the others with the fields of the same name.
    // Names that share an operator may differ only in dc1: GLOBALMIN_X, GLOBALMIN_Y and
    // GLOBALMIN_Z are all gminspot, with dc1 1, 2 and 3.
    int op, kind, argmask, dc1, dc2, generic, attr3;
  };
  const int Op = SymKind::DifferentialOp, Fn = SymKind::Function, Fit = SymKind::Fit;
  // Row order is free, since each row is looked up by name. Aliases have rows of their own because
  // each is a separate record: CEIL and CEILING both carry ceilop, and three names carry volint.
  const Row rows[] = {
      {"DEL2", TreeOp::del2, Op, 1, 1, 1, 0, 0},
      {"DIV", TreeOp::vdiv, Op, 7, 1, 0, 1, 0},
      {"GRAD", TreeOp::grad, Op, 1, 1, 0, 0, 0},
      {"CURL", TreeOp::vcurl, Op, 7, 1, 0, 1, 0},
      {"ABS", TreeOp::abs, Fn, 1, 0, 0, 0, 1},
      {"ARCCOS", TreeOp::acosop, Fn, 1, 0, 0, 0, 1},
      {"ARCSIN", TreeOp::asinop, Fn, 1, 0, 0, 0, 1},
      {"ARCTAN", TreeOp::atanop, Fn, 1, 0, 0, 0, 1},
      {"COS", TreeOp::cosop, Fn, 1, 0, 0, 0, 1},
      {"EXP", TreeOp::expop, Fn, 1, 0, 0, 0, 1},
      {"LN", TreeOp::logop, Fn, 1, 0, 0, 0, 1},
      {"SIN", TreeOp::sinop, Fn, 1, 0, 0, 0, 1},
      {"SQRT", TreeOp::sqrt, Fn, 1, 0, 0, 0, 1},
      {"ROUND", TreeOp::round, Fn, 1, 0, 0, 0, 1},
      {"TAN", TreeOp::tanop, Fn, 1, 0, 0, 0, 1},
      {"COSH", TreeOp::coshop, Fn, 1, 0, 0, 0, 1},
      {"COTH", TreeOp::cothhop, Fn, 1, 0, 0, 0, 1},
      {"CSCH", TreeOp::cschop, Fn, 1, 0, 0, 0, 1},
      {"SECH", TreeOp::sechop, Fn, 1, 0, 0, 0, 1},
      {"SINH", TreeOp::sinhop, Fn, 1, 0, 0, 0, 1},
      {"TANH", TreeOp::tanhop, Fn, 1, 0, 0, 0, 1},
      {"ERF", TreeOp::erfop, Fn, 1, 0, 0, 0, 1},
      {"ERFC", TreeOp::erfcop, Fn, 1, 0, 0, 0, 1},
      {"LOG10", TreeOp::log10op, Fn, 1, 0, 0, 0, 1},
      {"SIGN", TreeOp::signop, Fn, 1, 0, 0, 0, 1},
      {"USTEP", TreeOp::ustepf, Fn, 1, 0, 0, 0, 1},
      {"ATAN2", TreeOp::atan2op, Fn, 2, 0, 0, 0, 1},
      {"ATAN2V6", TreeOp::atan2piop, Fn, 2, 0, 0, 0, 1},
      {"ATAN2PI", TreeOp::atan2piop, Fn, 2, 0, 0, 0, 1},
      {"BESSJ", TreeOp::besjop, Fn, 2, 0, 0, 0, 1},
      {"BESSY", TreeOp::besyop, Fn, 2, 0, 0, 0, 1},
      {"BESSI", TreeOp::besiop, Fn, 2, 0, 0, 0, 1},
      {"BESSK", TreeOp::beskop, Fn, 2, 0, 0, 0, 1},
      {"MOD", TreeOp::modop, Fn, 2, 0, 0, 0, 1},
      {"UPULSE", TreeOp::upulsef, Fn, 2, 0, 0, 0, 1},
      {"URAMP", TreeOp::urampf, Fn, 2, 0, 0, 0, 1},
      {"DOT", TreeOp::vdot, Fn, 2, 0, 0, 0, 1},
      {"CROSS", TreeOp::vcross, Fn, 2, 0, 0, 0, 1},
      {"MAX", TreeOp::maxop, Fn, 14, 0, 0, 0, 1},
      {"MIN", TreeOp::minop, Fn, 14, 0, 0, 0, 1},
      {"GAMMAF", TreeOp::gamma, Fn, 3, 0, 0, 0, 1},
      {"EXPINT", TreeOp::expint, Fn, 3, 0, 0, 0, 1},
      {"NORMAL", TreeOp::vncomp, Fn, 7, 0, 0, 1, 0},
      {"TANGENTIAL", TreeOp::vtcomp, Fn, 7, 0, 0, 1, 0},
      {"MAGNITUDE", TreeOp::vecleng, Fn, 7, 0, 0, 1, 0},
      {"FLOOR", TreeOp::floorop, Fn, 4, 0, 0, 0, 0},
      {"CEILING", TreeOp::ceilop, Fn, 4, 0, 0, 0, 0},
      {"CEIL", TreeOp::ceilop, Fn, 4, 0, 0, 0, 0},
      {"DIFF", TreeOp::deriv, Fn, 2, 0, 0, 0, 0},
      {"SWAGE", TreeOp::swageif, Fn, 8, 0, 0, 0, 0},
      {"RAMP", TreeOp::rampif, Fn, 8, 0, 0, 0, 0},
      {"PARTS", TreeOp::partfun, Fn, 1, 0, 0, 0, 0},
      {"PASSIVE", TreeOp::passive, Fn, 1, 0, 0, 0, 0},
      {"RANDOM", TreeOp::randomf, Fn, 1, 0, 0, 0, 0},
      {"REAL", TreeOp::realpart, Fn, 1, 0, 0, 0, 0},
      {"IMAG", TreeOp::imagpart, Fn, 1, 0, 0, 0, 0},
      {"CONJ", TreeOp::conjg, Fn, 1, 0, 0, 0, 0},
      {"TRANSPOSE", TreeOp::transposop, Fn, 1, 0, 0, 0, 0},
      {"INVERSE", TreeOp::invertop, Fn, 1, 0, 0, 0, 0},
      {"CARG", TreeOp::cargop, Fn, 3, 0, 0, 0, 0},
      {"CEXP", TreeOp::cexpop, Fn, 3, 0, 0, 0, 0},
      {"CLOG", TreeOp::clogop, Fn, 3, 0, 0, 0, 0},
      {"CABS", TreeOp::cabsop, Fn, 3, 0, 0, 0, 0},
      {"CSQRT", TreeOp::csqrtop, Fn, 3, 0, 0, 0, 0},
      {"TIME_ERROR", TreeOp::timerror, Fn, 17, 0, 0, 0, 0},
      {"SPACE_ERROR", TreeOp::errorval, Fn, 17, 0, 0, 0, 0},
      {"FIT", TreeOp::fitfun, Fit, 3, 0, 0, 0, 0},
      {"GLOBALMIN", TreeOp::globalmin, Fit, 7, 0, 0, 0, 0},
      {"GLOBALMAX", TreeOp::globalmax, Fit, 7, 0, 0, 0, 0},
      {"TIMEMIN", TreeOp::timemin, Fit, 1, 0, 0, 0, 0},
      {"TIMEMAX", TreeOp::timemax, Fit, 1, 0, 0, 0, 0},
      {"TIMEMIN_T", TreeOp::tminspot, Fit, 1, 6, 0, 0, 0},
      {"TIMEMAX_T", TreeOp::tmaxspot, Fit, 1, 6, 0, 0, 0},
      {"GLOBALMIN_X", TreeOp::gminspot, Fit, 7, 1, 0, 0, 0},
      {"GLOBALMIN_Y", TreeOp::gminspot, Fit, 7, 2, 0, 0, 0},
      {"GLOBALMIN_Z", TreeOp::gminspot, Fit, 7, 3, 0, 0, 0},
      {"GLOBALMAX_X", TreeOp::gmaxspot, Fit, 7, 1, 0, 0, 0},
      {"GLOBALMAX_Y", TreeOp::gmaxspot, Fit, 7, 2, 0, 0, 0},
      {"GLOBALMAX_Z", TreeOp::gmaxspot, Fit, 7, 3, 0, 0, 0},
      {"INTEGRAL", TreeOp::volint, Fit, 7, 0, 0, 0, 0},
      {"VINTEGRAL", TreeOp::volint, Fit, 7, 0, 0, 0, 0},
      {"VOL_INTEGRAL", TreeOp::volint, Fit, 7, 0, 0, 0, 0},
      {"AINTEGRAL", TreeOp::areaint, Fit, 7, 0, 0, 0, 0},
      {"AREA_INTEGRAL", TreeOp::areaint, Fit, 7, 0, 0, 0, 0},
      {"SINTEGRAL", TreeOp::surfint, Fit, 15, 0, 0, 0, 0},
      {"SURF_INTEGRAL", TreeOp::surfint, Fit, 15, 0, 0, 0, 0},
      {"BINTEGRAL", TreeOp::bdryint, Fit, 15, 0, 0, 0, 0},
      {"LINE_INTEGRAL", TreeOp::bdryint, Fit, 15, 0, 0, 0, 0},
      {"TINTEGRAL", TreeOp::timeint, Fit, 1, 0, 0, 0, 0},
      {"TIME_INTEGRAL", TreeOp::timeint, Fit, 1, 0, 0, 0, 0},
      {"JACOBIAN", TreeOp::jelem, Fit, 2, 0, 0, 0, 0},
      {"SAVE", TreeOp::SAVE, Fit, 3, 0, 0, 0, 0},
      {"LUMP", TreeOp::LUMP, Fit, 1, 0, 0, 0, 0},
      {"XBOUNDARY", TreeOp::bxposop, Fit, 7, 0, 0, 0, 0},
      {"YBOUNDARY", TreeOp::byposop, Fit, 7, 0, 0, 0, 0},
      {"ZBOUNDARY", TreeOp::bzposop, Fit, 5, 0, 0, 0, 0},
      {"EDGE_DISTANCE", TreeOp::Edgedistop, Fit, 17, 0, 0, 0, 0},
  };
  // A new built-in needs a row here, this count raised, and the node count at the end of the test
  // raised too, which is one higher for PI.
  ASSERT_EQ(sizeof rows / sizeof rows[0], 97u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IDRecord* id = table.lookup(r.name);
    // A fatal assertion, because the checks after it dereference id.
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id->name.c_str(), r.name);
    EXPECT_EQ(id->value, r.op);
    EXPECT_EQ(id->kind, r.kind);
    EXPECT_EQ(id->argmask, r.argmask);
    EXPECT_EQ(id->dc1, r.dc1);
    EXPECT_EQ(id->dc2, r.dc2);
    EXPECT_EQ(id->generic, r.generic);
    EXPECT_EQ(id->attr3, r.attr3);
    // Operators carry no value tree; a constant such as PI does, which the next test checks.
    EXPECT_EQ(id->data, nullptr);
    // The key is the hash of the upper-case name, as the scanner computes it.
    EXPECT_EQ(table.find(id->name, id->name.hash()), id);
  }
  // 97 operators and PI, nothing else.
  EXPECT_EQ(count_nodes(table.root), 98);
}

TEST_F(PDESymTableTest, PiIsALiteralWithAValueTree) {
  IDRecord* pi = table.lookup("PI");
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->kind, SymKind::Literal);
  EXPECT_EQ(pi->value, 0);
  EXPECT_EQ(pi->dc1, 0);
  ASSERT_NE(pi->data, nullptr);
  EXPECT_EQ(pi->data->op, TreeOp::realval);
  // Exact comparison without a tolerance: the stored double must be the very one this literal
  // yields.
  EXPECT_EQ(pi->data->val, 3.141592653589793);
}

TEST_F(PDESymTableTest, NamesAreHeldInUpperCase) {
  // Lookups fold case; the stored key is the upper-case name.
  EXPECT_EQ(table.lookup("sin"), table.lookup("SIN"));
  EXPECT_EQ(table.lookup("Globalmax_Y"), table.lookup("GLOBALMAX_Y"));
  // find() uses the key and hash exactly as given, without folding. The same spelling that
  // lookup() resolves to SIN therefore gives null here.
  BString lower("sin");
  EXPECT_EQ(table.find(lower, lower.hash()), nullptr);

  // The name is folded before it is stored, and the returned pointer is the record in the table,
  // so later lookups give the same address.
  IDRecord* op = table.add_operator("dxy", TreeOp::deriv, 1, 2, 0, 0, 0, SymKind::DifferentialOp);
  EXPECT_STREQ(op->name.c_str(), "DXY");
  EXPECT_EQ(table.lookup("DXY"), op);
  IDRecord* x = table.add_coordinate("x", 1);
  EXPECT_STREQ(x->name.c_str(), "X");
  EXPECT_EQ(table.lookup("X"), x);
  EXPECT_EQ(table.lookup("NOSUCHNAME"), nullptr);
}

TEST_F(PDESymTableTest, DuplicatesAreInternalErrors) {
  try {
    // The clash is found on the folded name: "sin" meets the installed SIN, and the message shows
    // the upper-case form.
    table.add_operator("sin", TreeOp::sinop, 0, 0, 1, 0, 1, SymKind::Function);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    // This message ends in a newline and the tail begins with one, so a blank line separates them.
    // The BUILTIN message below has no newline of its own and no name.
    EXPECT_EQ(std::string(e.message()), "Error: DUPLICATE OPERATOR NAME SIN\n" + kInternalTail);
  }
  try {
    table.add_builtin("Pi", 3.0);
    ADD_FAILURE() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_EQ(std::string(e.message()), "Error: DUPLICATE BUILTIN NAME" + kInternalTail);
  }
  // The refused 3.0 has not replaced the value stored by install_constants().
  EXPECT_EQ(table.lookup("PI")->data->val, 3.141592653589793);
  // A second install meets its own names.
  EXPECT_THROW(table.install_builtins(), RTException);
}

TEST(PDESymTable, CoordinatesInAnyScope) {
  symtab scopes;
  SymTable* global = scopes.nest();
  IDRecord* r = PDESymTable::add_coordinate(*global, "R", 4);
  EXPECT_EQ(r->kind, SymKind::Coordinate);
  EXPECT_EQ(r->value, 4);
  EXPECT_EQ(r->data, nullptr);
  // The coordinate number is kept in 8 bits.
  IDRecord* wide = PDESymTable::add_coordinate(*global, "W", 0x106);
  // 0x106 is 262, or 256 + 6, so the low eight bits leave 6.
  EXPECT_EQ(wide->value, 6);

  // A name the scanner met before anything declared it is re-marked.
  Tree* zero = new Tree(TreeOp::realzero);
  IDRecord* unknown = new IDRecord(BString("PHI"));
  // The nonzero numbers and the tree are there so that the checks below can see them being reset.
  unknown->set(SymKind::Nullid, 0, 3, 4, zero);
  global->insert(unknown);
  // The record is changed in place and not replaced, so pointers taken before the declaration stay
  // valid.
  EXPECT_EQ(PDESymTable::add_coordinate(*global, "phi", 5), unknown);
  EXPECT_EQ(unknown->kind, SymKind::Coordinate);
  EXPECT_EQ(unknown->value, 5);
  EXPECT_EQ(unknown->dc1, 0);
  EXPECT_EQ(unknown->dc2, 0);
  EXPECT_EQ(unknown->data, nullptr);
  // add_coordinate() drops its pointer to the tree without freeing it, so the tree is still the
  // test's to free.
  Free_Tree(zero);

  // Operators go into plain scopes the same way.
  IDRecord* dr = PDESymTable::add_operator(*global, "DR", TreeOp::deriv, 4, 0, 0, 0, 0,
                                           SymKind::DifferentialOp);
  EXPECT_EQ(PDESymTable::lookup(*global, BString("dr")), dr);
  // A search that starts from the scope stack reaches the record added directly to the global
  // scope.
  EXPECT_EQ(scopes.find(dr->name, dr->name.hash()), dr);
}

// A lookup folds the key to upper case whatever its case: a record held
// under a name that is not upper case is never found, an upper-case one is
// found from every spelling.
TEST(PDESymTable, LookupFoldsEveryKey) {
  symtab scopes;
  SymTable* global = scopes.nest();
  // Covers a name that is a prefix of another (K1, K10), characters without case, and a byte
  // outside ASCII, which folding leaves as it is: "a\xe9" finds "A\xe9".
  const char* held[] = {"K1", "K10", "ALPHA_2", "$X", "X$Y", "A\xe9", "abc", "Mixed", ""};
  std::vector<IDRecord*> records;
  for (const char* name : held) {
    IDRecord* r = new IDRecord(BString(name));
    // insert() returns the record it was given when the name is new. Stopping on anything else
    // keeps records in step with held, whose indexes the cases use.
    ASSERT_EQ(global->insert(r), r) << name;
    records.push_back(r);
  }
  struct Case {
    const char* key;
    int found;  // index into held, -1 for none
  };
  // "abc" is held, yet looking it up gives null: the key becomes "ABC", and no record has that
  // name.
  const Case cases[] = {{"K1", 0},    {"k1", 0},      {"K10", 1},   {"k10", 1},     {"K100", -1},
                        {"alpha_2", 2}, {"Alpha_2", 2}, {"ALPHA_2", 2}, {"$x", 3},      {"x$y", 4},
                        {"X$Y", 4},   {"a\xe9", 5},   {"A\xe9", 5},  {"abc", -1},    {"ABC", -1},
                        {"Mixed", -1}, {"MIXED", -1},  {"", 8}};
  for (const Case& c : cases) {
    IDRecord* want = c.found >= 0 ? records[c.found] : nullptr;
    EXPECT_EQ(PDESymTable::lookup(*global, BString(c.key)), want) << c.key;
  }
}

// Only a record still marked Nullid was re-marked in the earlier test; the kinds listed here
// refuse, including Coordinate itself, so declaring a coordinate twice is an error.
TEST(PDESymTable, CoordinateNameConflicts) {
  struct Case {
    int kind;
    const char* kind_name;
  };
  const Case cases[] = {{SymKind::Variable, "Variable"},
                        {SymKind::Parameter, "Parameter"},
                        {SymKind::FunctionArgument, "Function Argument"},
                        {SymKind::Coordinate, "Coordinate"},
                        {SymKind::Function, "Function"}};
  for (const Case& c : cases) {
    // A new scope for each kind, so that every case starts with a single U.
    SymTable scope;
    IDRecord* u = new IDRecord(BString("U"));
    u->kind = c.kind;
    // Differs from the 1 requested below, so an overwrite before the throw would show in the last
    // check.
    u->value = 2;
    scope.insert(u);
    try {
      PDESymTable::add_coordinate(scope, "u", 1);
      ADD_FAILURE() << "no error for " << c.kind_name;
    } catch (const RTException& e) {
      // Unlike the duplicate operator, this is reported as a stop_parse error, without the
      // internal-error tail.
      EXPECT_EQ(e.category(), RTException::stop_parse);
      EXPECT_EQ(
          std::string(e.message()),
          std::string("Coordinate name 'U' Conflicts with use of the name as a ") + c.kind_name);
    }
    EXPECT_EQ(u->kind, c.kind);
    EXPECT_EQ(u->value, 2);
  }
}

TEST(IDRecord, ConstructClearSetAndReport) {
  // A hash passed in is stored unchecked; with the name alone, the constructor computes it, as
  // hashed shows.
  IDRecord r(BString("F"), 1234u);
  EXPECT_EQ(r.hash, 1234u);
  EXPECT_EQ(r.kind, SymKind::Nullid);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.comp[2], 0);
  IDRecord hashed(BString("ABC"));
  EXPECT_EQ(hashed.hash, BString("ABC").hash());

  // The tree lives on the stack, so neither set() nor clear() may take ownership of it: clear()
  // just nulls the pointer.
  Tree t(2.0);
  r.set(SymKind::FunctionParameter, 3, 2, 0, &t);
  r.size = 4;
  r.argmask = 2;
  r.comp[0] = 9;
  // The number straight after the parenthesis is value, printed with no space before it.
  EXPECT_EQ(report_text(r), "REPORT ID (F) Kind=7 (FunctionParameter)3 Size=4\n");
  r.kind = SymKind::RepeatVariable;
  EXPECT_EQ(report_text(r), "REPORT ID (F) Kind=16 (RepeatVariable)3 Size=4\n");
  r.kind = 30;
  // A kind without a name still prints its number. kind_name() already returns "(no kind)" with
  // parentheses, and the report shows just one pair.
  EXPECT_EQ(report_text(r), "REPORT ID (F) Kind=30 (no kind)3 Size=4\n");

  r.clear();
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.size, 0);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.argmask, 0);
  EXPECT_EQ(r.comp[0], 0);
  // clear() resets the attributes but keeps the name, so the record can still be identified.
  EXPECT_STREQ(r.name.c_str(), "F");
}

// The named kinds have a gap at 15 and end at 22. The gap, the first number past the end and a
// negative number all give the fallback text, so any int may be passed from a damaged or unset
// record.
TEST(IDRecord, KindNames) {
  EXPECT_STREQ(IDRecord::kind_name(0), "Nullid");
  EXPECT_STREQ(IDRecord::kind_name(8), "Function Argument");
  EXPECT_STREQ(IDRecord::kind_name(13), "DifferentialFunc");
  EXPECT_STREQ(IDRecord::kind_name(14), "ArrayName");
  EXPECT_STREQ(IDRecord::kind_name(15), "(no kind)");
  EXPECT_STREQ(IDRecord::kind_name(22), "VectorVariable");
  EXPECT_STREQ(IDRecord::kind_name(23), "(no kind)");
  EXPECT_STREQ(IDRecord::kind_name(-1), "(no kind)");
}
