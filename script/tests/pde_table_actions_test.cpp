// TABLE, TABLEDEF and TABULATE over whole scripts: the table records they
// make, the values they hold, the modifiers that reach them, and the
// context errors with their places (in the script or in the table file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/table.h"
#include "datafiles/table_script_link.h"
#include "numerics/linear_table.h"
#include "script/tests/script_actions.h"

namespace {

class TableActions : public ScriptActionsTest {
 protected:
  static void SetUpTestSuite() {
    ScriptActionsTest::SetUpTestSuite();
    register_table_file_parts();
  }

  TableList& tables() { return params().tables; }
  Table* table(int n) { return tables().table(n); }
  // The table a parameter's definition names (null when it names none).
  Table* table_of(const char* name) {
    IDRecord* s = symbol(name);
    if (!s) return nullptr;
    const Tree* d = params().record(s->value)->definition;
    if (!d || d->op != TreeOp::tableval) return nullptr;
    return table(d->index);
  }
  void fresh() {
    TearDown();
    SetUp();
  }
  // A script whose DEFINITIONS hold body (with a time range when the
  // tables make the problem time dependent).
  std::string definitions(const std::string& body, bool timed = false) {
    return "VARIABLES u\nDEFINITIONS\n" + body + "\nEQUATIONS u: div(grad(u)) = 0\n" +
           (timed ? "TIME 0 TO 1\n" : "") + "END";
  }
  static std::vector<double> values(const DVector& v) {
    std::vector<double> out;
    for (int i = 1; i <= v.size(); ++i) out.push_back(v[i]);
    return out;
  }
};

using Values = std::vector<double>;

// TABULATE over one, two and three coordinates: the values are the
// expression at the grid points, x varying fastest; every form of a
// coordinate range gives the same axis.
TEST_F(TableActions, TabulateEvaluatesOverTheGrid) {
  parse_ok(definitions("f = TABULATE VERSUS x(0, 1, 2) : x^2"));
  Table* t = table_of("F");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name.c_str(), "Internal");
  EXPECT_EQ(t->dimension, 1);
  EXPECT_EQ(t->keys[0], table_key_x);
  EXPECT_EQ(values(t->axes[1]), (Values{0, 1, 2}));
  EXPECT_EQ(values(t->data1), (Values{0, 1, 4}));
  ASSERT_NE(t->linear, nullptr);
  EXPECT_DOUBLE_EQ(t->linear->eval(1.5, 0, 0), 2.5);

  fresh();
  parse_ok(definitions("f = TABULATE VERSUS x(0, 1) VERSUS y(0, 0.5, 1) : x + 10*y"));
  t = table_of("F");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dimension, 2);
  EXPECT_EQ(t->keys[1], table_key_y);
  ASSERT_EQ(t->data2.size(), 3);
  EXPECT_EQ(values(t->data2[1]), (Values{0, 1}));
  EXPECT_EQ(values(t->data2[2]), (Values{5, 6}));
  EXPECT_EQ(values(t->data2[3]), (Values{10, 11}));

  fresh();
  parse_ok("COORDINATES CARTESIAN3\n" + definitions(
               "f = TABULATE FOR x(0, 1) VS y(0, 1) VERSUS z(0, 1, 2) : x + 10*y + 100*z"));
  t = table_of("F");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dimension, 3);
  EXPECT_EQ(t->keys[2], table_key_z);
  ASSERT_EQ(t->data3.size(), 3);
  EXPECT_EQ(values(t->data3[3][2]), (Values{210, 211}));
  EXPECT_EQ(values(t->data3[2][1]), (Values{100, 101}));

  struct Case {
    const char* body;
    Values axis;
    Values data;
  } cases[] = {
      {"f = TABULATE VERSUS x(0 BY 0.5 TO 1.5) : 2*x", {0, 0.5, 1, 1.5}, {0, 1, 2, 3}},
      {"xs = ARRAY(1, 2, 4)\nf = TABULATE VERSUS x(xs) : x - 1", {1, 2, 4}, {0, 1, 3}},
      {"a = 3\nf = TABULATE VERSUS x(0, a) : a*x", {0, 3}, {0, 9}},
      {"a = 2\nf = TABULATE VERSUS a(1, 2, 3) : a*a", {1, 2, 3}, {1, 4, 9}},
  };
  for (const Case& c : cases) {
    fresh();
    parse_ok(definitions(c.body));
    t = table_of("F");
    ASSERT_NE(t, nullptr) << c.body;
    EXPECT_EQ(values(t->axes[1]), c.axis) << c.body;
    EXPECT_EQ(values(t->data1), c.data) << c.body;
  }
  // A parameter as coordinate is keyed by its number.
  EXPECT_EQ(table_of("F")->keys[0], table_key_parameter0 + symbol("A")->value);
}

// The constant LIST forms fill the table as given, row by row for a grid;
// the coordinate names are gone after the definition.
TEST_F(TableActions, ListAndGridForms) {
  parse_ok(definitions("f = TABULATE VERSUS x(0, 1, 2) : LIST(5, 6, 2 + 5)\ng = 1"));
  Table* t = table_of("F");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(values(t->data1), (Values{5, 6, 7}));

  fresh();
  parse_ok(definitions(
      "f = TABULATE VERSUS x(0, 1) VERSUS y(0, 1, 2) : LIST((1, 2), (3, 4), (5, 6))"));
  t = table_of("F");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->data2.size(), 3);
  EXPECT_EQ(values(t->data2[1]), (Values{1, 2}));
  EXPECT_EQ(values(t->data2[3]), (Values{5, 6}));
  EXPECT_DOUBLE_EQ(t->linear->eval(0.5, 1.5, 0), 4.5);

  // A range definition of an ARRAY uses the same coordinate clause.
  fresh();
  parse_ok(definitions("a = ARRAY VERSUS x(0, 1, 2) : x^2 + 1"));
  ParameterRecord* r = params().record(symbol("A")->value);
  ASSERT_EQ(r->elements.size(), 3);
  EXPECT_DOUBLE_EQ(r->elements[3]->val, 5.0);
}

// SMOOTH, BLOCK and SPLINE reach the table with their arguments; an
// argument that depends on the stage marks the table staged.
TEST_F(TableActions, ModifiersReachTheTable) {
  struct Case {
    const char* modifier;
    uint32_t kind;
    double first;  // value of the first argument tree, -1: none
    bool second;
  } cases[] = {
      {"SMOOTH(0.2)", table_smooth, 0.2, false},
      {"BLOCK", table_block, 0.1, false},
      {"BLOCK(0.3)", table_block, 0.3, false},
      {"SPLINE", table_spline, -1, false},
  };
  for (const Case& c : cases) {
    fresh();
    parse_ok(definitions(std::string("f = ") + c.modifier +
                         " TABULATE VERSUS x(0, 1, 2, 3) : LIST(0, 1, 0, 1)"));
    Table* t = table_of("F");
    ASSERT_NE(t, nullptr) << c.modifier;
    EXPECT_EQ(t->modifier, c.kind) << c.modifier;
    const Tree* arg = c.kind == table_block ? t->block : t->smooth1;
    if (c.first < 0) {
      EXPECT_EQ(arg, nullptr) << c.modifier;
    } else {
      ASSERT_NE(arg, nullptr) << c.modifier;
      EXPECT_DOUBLE_EQ(arg->val, c.first) << c.modifier;
    }
    EXPECT_EQ(t->spline, c.kind == table_spline ? 1 : 0) << c.modifier;
    EXPECT_EQ(t->spline1 != nullptr, c.kind == table_spline) << c.modifier;
    EXPECT_EQ(t->staged, 0) << c.modifier;
  }
  // BLOCK's staircase: the value of a node holds until the next one.
  EXPECT_EQ(table_of("F")->linear, nullptr);
  fresh();
  parse_ok(definitions("f = BLOCK TABULATE VERSUS x(0, 1, 2, 3) : LIST(0, 1, 0, 1)"));
  EXPECT_DOUBLE_EQ(table_of("F")->linear->eval(1.5, 0, 0), 1.0);

  fresh();
  parse_ok(definitions(
      "s = STAGED(0.1, 0.2)\nf = SMOOTH(s, 0.5) TABULATE VERSUS x(0, 1, 2) VERSUS y(0, 1, 2) : x*y"));
  Table* t = table_of("F");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->modifier, table_smooth);
  EXPECT_NE(t->smooth1, nullptr);
  ASSERT_NE(t->smooth2, nullptr);
  EXPECT_DOUBLE_EQ(t->smooth2->val, 0.5);
  EXPECT_EQ(t->staged, 1);
}

// Table files: found beside the script, axes keyed by the file's names or
// by the names the definition gives, and one table per TABLEDEF name.
TEST_F(TableActions, TableFilesFillTheirTables) {
  write("data.tbl", "x 3 0 1 2\ndata 5 6 7\n");
  parse_ok(definitions("k = TABLE('data.tbl')"));
  Table* t = table_of("K");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->name.c_str(), "data.tbl");
  EXPECT_EQ(t->keys[0], table_key_x);
  EXPECT_EQ(values(t->data1), (Values{5, 6, 7}));
  EXPECT_NE(t->linear, nullptr);

  // Overrides fill the axes in turn; a fourth name is dropped.
  fresh();
  write("cube.tbl", "a 2 0 1 b 2 0 1 c 2 0 1 data 1 2 3 4 5 6 7 8");
  parse_ok("COORDINATES CARTESIAN3\n" + definitions("k = TABLE('cube.tbl', z, u, x, t)", true));
  t = table_of("K");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->keys[0], table_key_z);
  EXPECT_EQ(t->keys[1], table_key_variable0 + 1);
  EXPECT_EQ(t->keys[2], table_key_x);

  // A table over time is keyed as time, from the file or from an override.
  for (const char* body : {"k = TABLE('time.tbl')", "k = TABLE('other.tbl', t)"}) {
    fresh();
    write("time.tbl", "t 2 0 1 data 3 4");
    write("other.tbl", "w 2 0 1 data 3 4");
    parse_ok(definitions(body, true));
    ASSERT_NE(table_of("K"), nullptr) << body;
    EXPECT_EQ(table_of("K")->keys[0], table_key_time) << body;
    EXPECT_EQ(pd().time_dependent, 1) << body;
  }

  fresh();
  write("m.tbl", "x 2 0 1 data 1 2 data 3 4 data 5 6");
  parse_ok(definitions("TABLEDEF('m.tbl', ta, tb, tc)\nk = ta + tb + tc"));
  EXPECT_EQ(tables().count, 3);
  const char* names[] = {"TA", "TB", "TC"};
  for (int n = 1; n <= 3; ++n) {
    Table* d = table_of(names[n - 1]);
    ASSERT_NE(d, nullptr) << names[n - 1];
    EXPECT_EQ(d->number, n);
    EXPECT_STREQ(d->name.c_str(), "m.tbl");
    EXPECT_DOUBLE_EQ(d->data1[2], 2.0 * n);
  }

  fresh();
  write("m.tbl", "x 3 0 1 2 data 1 2 1 data 3 4 3");
  write("data.tbl", "x 3 0 1 2\ndata 5 6 7\n");
  parse_ok(definitions("SPLINE TABLEDEF('m.tbl', ta, tb)\nk = SMOOTH(0.1) TABLE('data.tbl')"));
  EXPECT_EQ(table_of("TA")->modifier, table_spline);
  EXPECT_EQ(table_of("TB")->modifier, table_spline);
  EXPECT_NE(table_of("TB")->spline1, nullptr);
  EXPECT_EQ(table_of("K")->modifier, table_smooth);
}

// Time as a TABULATE coordinate is keyed as time, not as a variable.
TEST_F(TableActions, TabulateOverTime) {
  parse_ok(definitions("f = TABULATE VERSUS t(0, 1, 2) : 2*t", true));
  Table* t = table_of("F");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->keys[0], table_key_time);
  EXPECT_EQ(values(t->data1), (Values{0, 2, 4}));
  EXPECT_EQ(pd().time_dependent, 1);
  // A body that begins with the time name, over another coordinate: the
  // scanner's record of the name goes with the body (the sanitizer build
  // checks that it is freed).
  fresh();
  parse_ok(definitions("g = TABULATE VERSUS x(0, 1) : t*x", true));
  ASSERT_NE(table_of("G"), nullptr);
  EXPECT_EQ(pd().time_dependent, 1);
}

// The context errors of the definitions, each at its place in the script.
TEST_F(TableActions, ContextErrors) {
  write("data.tbl", "x 3 0 1 2\ndata 5 6 7\n");
  write("one.tbl", "x 2 0 1 data 1 2");
  const ErrorCase cases[] = {
      {"DEFINITIONS\nk = TABLE(name)\nEND", "File Name Expected", 2, 11},
      {"DEFINITIONS\nTABLEDEF(name, a)\nEND", "File Name Expected", 2, 10},
      {"DEFINITIONS\na = ARRAY(1, 2)\nk = TABLE('data.tbl', a)\nEND", "Bad dependency selector", 3, 23},
      {"DEFINITIONS\nk = TABLE('data.tbl', q)\nEND", "Bad dependency selector", 2, 23},
      {"DEFINITIONS\nf = TABULATE VERSUS x(0, 1, 1) : x^2\nEND",
       "Table Coordinates must be ascending", 2, 21},
      {"DEFINITIONS\nf = TABULATE VERSUS x(1) : x^2\nEND",
       "A table coordinate needs at least two values", 2, 21},
      {"DEFINITIONS\nf = TABULATE VERSUS x(0, 1) VERSUS x(0, 1) : x\nEND",
       "Duplicate Table Coordinate Name", 2, 36},
      {"DEFINITIONS\nf = TABULATE VERSUS q(0, 1) : q\nEND",
       "Surrogate TABLE coordinates must be known names\n(In order that value may later be "
       "computed.)",
       2, 21},
      {"COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS\n"
       "f = TABULATE VERSUS x(0, 1) VERSUS y(0, 1) VERSUS z(0, 1) VERSUS u(0, 1) : x\nEND",
       "Too Many Table Coordinates: a table has at most 3", 4, 66},
      {"DEFINITIONS\nf = TABULATE VERSUS x(0, 1, 2) : LIST(1, 2, 3, 4)\nEND",
       "Wrong number of entries.", 2, 39},
      {"DEFINITIONS\nf = TABULATE VERSUS x(0, 1) VERSUS y(0, 1) : LIST((1, 2), (3, 4), (5, 6))\nEND",
       "Wrong number of entries.", 2, 51},
      {"DEFINITIONS\nf = TABULATE VERSUS x(0, 1) : LIST((1, 2))\nEND",
       "Data dimensionality does not match declaration.", 2, 36},
      {"DEFINITIONS\nf = TABULATE VERSUS x(0, 1) VERSUS y(0, 1) : LIST(1, 2)\nEND",
       "Data dimensionality does not match declaration.", 2, 51},
      {"VARIABLES u\nDEFINITIONS\nf = TABULATE VERSUS x(0, 1) : LIST(1, u)\nEND",
       "A Constant value is required", 3, 36},
      {"VARIABLES u\nDEFINITIONS\nf = TABULATE VERSUS x(0, u) : x\nEND",
       "A Constant value is required", 3, 23},
      {"DEFINITIONS\nk = 2\nf = TABULATE VERSUS x(k) : x\nEND", "A Constant value is required",
       3, 23},
      {"DEFINITIONS\nTABLEDEF('one.tbl', ta, tb)\nEND",
       "Table <one.tbl> Has NO DATA\nPlease EXIT Kestrix and repair it.", 2, 1},
      {"DEFINITIONS\nk = BLOCK TABULATE VERSUS x(0, 1) VERSUS y(0, 1) : x\nEND",
       "Only 1D Tables can be BLOCKed", 2, 11},
      // The token after a definition is read while its coordinates are
      // still declared: it may be one of them.
      {"DEFINITIONS\np = 2\nf = TABULATE VERSUS p(0, 1) : p^2\np = 3\nEND",
       "Name has already been defined", 4, 1},
      {"DEFINITIONS\np = 2\na = ARRAY VERSUS p(0, 1) : p^2\np = 3\nEND",
       "Name has already been defined", 4, 1},
  };
  for (const ErrorCase& c : cases) {
    fresh();
    write("data.tbl", "x 3 0 1 2\ndata 5 6 7\n");
    write("one.tbl", "x 2 0 1 data 1 2");
    expect_error(parse(c.script), c);
  }
}

// A missing file names the path looked for last; a fault in a table file
// is reported at its place in that file, whose text outlives the reader.
TEST_F(TableActions, TableFileFaults) {
  ScriptError e = parse("DEFINITIONS\nk = TABLE('nothere.tbl')\nEND");
  EXPECT_EQ(e.message, "Missing TABLE File " + folder_.string() + "/nothere.tbl");
  EXPECT_EQ(e.line, 2);
  EXPECT_EQ(e.start_column, 11);

  struct Case {
    const char* file;
    const char* message;
    int line;
    int column;
  } cases[] = {
      {"x 3 0 1\ndata 5 6 7", "Wrong Number of Coordinate Points\nPlease EXIT Kestrix to repair the file.",
       2, 5},
      {"x 2 0 1\ndata 5 6\n  7", "Too many data points [3] of [2]\nPlease EXIT Kestrix to repair the file.",
       3, 4},
      {"x 2 0 1\ndata 5 ?", "Illegal Character", 2, 9},
  };
  for (const Case& c : cases) {
    fresh();
    std::string path = write("bad.tbl", c.file);
    ScriptError f = parse("DEFINITIONS\nk = TABLE('bad.tbl')\nEND");
    EXPECT_EQ(f.message, c.message) << c.file;
    EXPECT_EQ(f.file, path) << c.file;
    EXPECT_EQ(f.line, c.line) << c.file;
    EXPECT_EQ(f.start_column, c.column) << c.file;
  }
}

}  // namespace
