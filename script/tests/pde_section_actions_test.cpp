// Section actions over whole scripts: variables of every form, equations and
// their sets, initial values, constraints, coordinates and time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "script/tests/script_actions.h"

namespace {

using SectionActions = ScriptActionsTest;

// A long variable list: each name keeps its number in the name list as
// the list grows, the globals after the others.
TEST_F(SectionActions, ManyVariablesKeepTheirNames) {
  // The list has to be long enough to grow while names are still being added, which a handful of
  // variables might not bring about. Names are written in lower case here and looked up in upper
  // case below, so the folding of case is covered too.
  const int n = 150;
  std::string script = "VARIABLES\n";
  for (int i = 1; i <= n; ++i) script += "  u" + std::to_string(i) + "\n";
  script += "GLOBAL VARIABLES g1 g2\nEND";
  parse_ok(script);
  // These stop the test on failure because the checks below index up to n + 2 and would read past
  // the end of a shorter list. 150 variables and two globals make 152 entries in both lists.
  ASSERT_EQ(vars().count(), n + 2);
  ASSERT_EQ(pd().variable_names.length(), n + 2);
  // Numbering starts at 1, so the loop includes n itself. The position in the name list and the
  // value held by the symbol must agree, since either may be used to get from a name to its
  // variable.
  for (int i = 1; i <= n; ++i) {
    const std::string name = "U" + std::to_string(i);
    EXPECT_STREQ(pd().variable_names[i].c_str(), name.c_str()) << i;
    EXPECT_EQ(symbol(name.c_str())->value, i) << i;
  }
  // Globals continue the numbering of the ordinary variables instead of starting their own, so G1
  // is 151 and G2 is 152.
  EXPECT_STREQ(pd().variable_names[n + 1].c_str(), "G1");
  EXPECT_STREQ(pd().variable_names[n + 2].c_str(), "G2");
}

// One declaration of each form in a single list, so that the numbers show how many variables each
// form takes and that the next form carries on from there.
TEST_F(SectionActions, VariablesOfEveryForm) {
  parse_ok(
      "VARIABLES\n"
      "  u (0.01)\n"
      "  w (THRESHOLD = 0.5, QUADRATIC)\n"
      "  c = COMPLEX(cr, ci)\n"
      "  v = VECTOR(vx, 0, vz)\n"
      "  a = ARRAY[3]\n"
      "GLOBAL VARIABLES g\n"
      "END");
  // Five declarations and one global give ten numbers: u is 1, w is 2, the complex pair 3 and 4,
  // the vector 5 and 6, the array elements 7 to 9 and g 10. The component written as 0 takes no
  // number. The total includes the global, while nvars does not, hence 9 and 1 below.
  ASSERT_EQ(vars().count(), 10);
  EXPECT_EQ(pd().nvars, 9);
  EXPECT_EQ(pd().nglobals, 1);
  // Names by number: the real part and the first component reuse the
  // declared variable's number.
  const char* expected[] = {"U", "W", "CR", "CI", "VX", "VZ", "A_1", "A_2", "A_3", "G"};
  // The name list is numbered from 1 and the C array from 0, hence the i - 1.
  for (int i = 1; i <= 10; ++i) EXPECT_STREQ(pd().variable_names[i].c_str(), expected[i - 1]) << i;
  EXPECT_EQ(vars().at(1)->has_threshold, 1);
  // A bare number in the parentheses after a name means the same as THRESHOLD = number; u uses the
  // short form and w the long one.
  EXPECT_DOUBLE_EQ(vars().at(1)->threshold, 0.01);
  EXPECT_DOUBLE_EQ(vars().at(2)->threshold, 0.5);
  EXPECT_EQ(vars().at(2)->basis, 2);
  EXPECT_EQ(symbol("C")->kind, SymKind::ComplexVariable);
  // The two halves of a complex variable refer to each other by number: 3 names 4 as its imaginary
  // half, and 4 names 3 as its real half. Renumbering one without the other would break the pair.
  EXPECT_EQ(vars().at(3)->imaginary_half, 4);
  EXPECT_EQ(vars().at(4)->real_half, 3);
  IDRecord* v = symbol("V");
  EXPECT_EQ(v->kind, SymKind::VectorVariable);
  // comp is indexed from 0 by direction and holds variable numbers, with 0 for a component that
  // was given as 0. That works as a marker because no variable has number 0.
  EXPECT_EQ(v->comp[0], 5);
  EXPECT_EQ(v->comp[1], 0);
  EXPECT_EQ(v->comp[2], 6);
  // The slot is the direction counted from 1, not the order of the numbers: VZ is only the second
  // component to get a variable but still sits in slot 3.
  EXPECT_EQ(vars().at(6)->vector_slot, 3);
  EXPECT_EQ(symbol("A")->kind, SymKind::VariableArray);
  EXPECT_EQ(symbol("A")->size, 3);
  // Elements get names of the form array_index and consecutive numbers. The array starts at 7, so
  // element 2 is 7 + 1 = 8.
  EXPECT_EQ(symbol("A_2")->value, 8);
  EXPECT_EQ(symbol("G")->kind, SymKind::Global);
  EXPECT_EQ(vars().at(10)->global, 1);
  EXPECT_EQ(pd().gvaractive.size(), 1);
}

// THEN closes one set of equations and opens the next, and each equation remembers the number of
// its set.
TEST_F(SectionActions, EquationsAndTheirSets) {
  parse_ok(
      "VARIABLES u v\n"
      "EQUATIONS\n"
      "  u: u = 1\n"
      "THEN\n"
      "  v: v = u\n"
      "END");
  ASSERT_EQ(equations().count(), 2);
  EXPECT_EQ(pd().nequations, 2);
  Equation* e1 = equations().at(1);
  EXPECT_EQ(e1->variable, 1);
  EXPECT_EQ(e1->group, 1);
  ASSERT_NE(e1->definition, nullptr);
  // An equation is kept as one tree, left side minus right side, so u = 1 becomes a subtraction
  // whose first leaf is the variable u.
  EXPECT_EQ(e1->definition->op, TreeOp::subop);
  EXPECT_EQ(e1->definition->leaf(1)->op, TreeOp::varble);
  EXPECT_EQ(equations().at(2)->group, 2);
  ASSERT_EQ(pd().equation_groups->count(), 2);
  EXPECT_EQ(pd().equation_groups->group(1)->type, 1);
  EXPECT_EQ(pd().equation_groups->group(2)->type, 2);
  EXPECT_EQ(pd().field_groups.size(), 2);
}

// Without the iteration brackets a second equation for u in a later set is refused with "This
// Variable already has an associated Equation", as ContextErrors checks. Inside them the same
// variable may be solved for again.
TEST_F(SectionActions, IterationBracketsAllowAFurtherEquation) {
  parse_ok(
      "VARIABLES u\n"
      "EQUATIONS\n"
      "  u: u = 1\n"
      "START_ITERATION\n"
      "THEN\n"
      "  u: u = 2\n"
      "END_ITERATION\n"
      "END");
  EXPECT_EQ(equations().count(), 2);
  EXPECT_EQ(pd().iterated_groups.size(), 2);
}

// An equation for a complex or vector variable is split into one scalar equation per part. Two
// written equations therefore become four, in the order of the variable numbers.
TEST_F(SectionActions, ComplexAndVectorEquations) {
  parse_ok(
      "VARIABLES c = COMPLEX(cr, ci) v = VECTOR(vx, vy)\n"
      "EQUATIONS\n"
      "  c: c = COMPLEX(1, 2)\n"
      "  v: v = VECTOR(1, 2)\n"
      "END");
  ASSERT_EQ(equations().count(), 4);
  EXPECT_EQ(equations().at(1)->variable, 1);
  // The split wraps the equation in an operator that picks one part. The real part belongs to
  // variable 1 and the imaginary part to variable 2, so the declared pair and the operators must
  // keep the same order.
  EXPECT_EQ(equations().at(1)->definition->op, TreeOp::realpart);
  EXPECT_EQ(equations().at(2)->variable, 2);
  EXPECT_EQ(equations().at(2)->definition->op, TreeOp::imagpart);
  EXPECT_EQ(equations().at(3)->definition->op, TreeOp::vxcomp);
  EXPECT_EQ(equations().at(4)->definition->op, TreeOp::vycomp);
  EXPECT_EQ(equations().at(4)->variable, 4);
}

// A value and a rate may both be given for the same variable. They go into two separate lists,
// each indexed by variable number, so dt(u) = 2 must not overwrite u = 1. The TIME section is
// needed here because dt(u) in an equation without a time range is an error.
TEST_F(SectionActions, InitialValuesAndRatesAreKeptApart) {
  parse_ok(
      "VARIABLES u v = VECTOR(vx, vy)\n"
      "INITIAL VALUES\n"
      "  u = 1\n"
      "  dt(u) = 2\n"
      "  v = VECTOR(3, 4)\n"
      "EQUATIONS\n"
      "  u: dt(u) = 1\n"
      "  v: v = VECTOR(0, 0)\n"
      "TIME 0 TO 1\n"
      "END");
  Formulas* f = pd().formulas;
  // Both lists are held by pointer, so they are checked before the lines below dereference them.
  ASSERT_NE(f->initial_values, nullptr);
  ASSERT_NE(f->initial_rates, nullptr);
  EXPECT_DOUBLE_EQ((*f->initial_values)[1]->val, 1.0);
  EXPECT_DOUBLE_EQ((*f->initial_rates)[1]->val, 2.0);
  EXPECT_EQ(vars().at(1)->initial_rate, 1);
  // A vector initial value is spread over its components as an equation is: v covers variables 2
  // and 3, and each entry picks its own component out of VECTOR(3, 4).
  EXPECT_EQ((*f->initial_values)[2]->op, TreeOp::vxcomp);
  EXPECT_EQ((*f->initial_values)[3]->op, TreeOp::vycomp);
  // One dt() in an equation marks three places: the problem, the equation and the variable.
  EXPECT_EQ(pd().time_dependent, 1);
  EXPECT_EQ(equations().at(1)->time_dependent, 1);
  EXPECT_EQ(vars().at(1)->time_dependent, 1);
}

TEST_F(SectionActions, CoordinatesAndTime) {
  parse_ok(
      "COORDINATES YCYLINDER('r', 'z')\n"
      "VARIABLES u\n"
      "EQUATIONS u: dt(u) = r\n"
      "TIME 0 TO 10 BY 0.01 HALT = 5 LIMIT = 7 CRITICAL = 1, 3, 2\n"
      "END");
  EXPECT_EQ(pd().dimensions, 2);
  // Names given in quotes are folded to upper case like any other name, so 'r' is stored as R and
  // the plain r in the equation finds it.
  EXPECT_STREQ(pd().coordinate_names[1].c_str(), "R");
  EXPECT_DOUBLE_EQ(pd().starttime, 0);
  EXPECT_DOUBLE_EQ(pd().endtime, 10);
  EXPECT_DOUBLE_EQ(pd().first_deltat, 0.01);
  EXPECT_DOUBLE_EQ(pd().halt_value, 5);
  EXPECT_DOUBLE_EQ(pd().limit_value, 7);
  // Critical times are indexed from 1 and size() counts only the times given. They stay in the
  // order written, so 1, 3, 2 is not sorted: entry 2 is 3 and entry 3 is 2.
  ASSERT_EQ(pd().critical_times.size(), 3);
  EXPECT_DOUBLE_EQ(pd().critical_times[2], 3);
  EXPECT_DOUBLE_EQ(pd().critical_times[3], 2);
  EXPECT_EQ(pd().time_range_given, 1);
}

TEST_F(SectionActions, ConstraintsNeedIntegrals) {
  ScriptError e = parse("VARIABLES u\nEQUATIONS u = 1\nCONSTRAINTS u = 1\nEND");
  EXPECT_EQ(e.message, "Only Integrals may be constrained");
  EXPECT_EQ(e.line, 3);
  EXPECT_EQ(e.start_column, 13);
}

TEST_F(SectionActions, ContextErrors) {
  // Each case gives a script, the exact message, and the line and column where the error starts.
  // Some mistakes show only later than their cause: a dt() without a time range is reported at
  // END, since a TIME section might still have followed. An array also reserves its element names,
  // so u_2 clashes with u = ARRAY[2] whichever of the two comes first.
  const ErrorCase cases[] = {
      {"VARIABLES u\nVARIABLES v\nEND", "This SECTION may not be duplicated", 2, 1},
      {"GLOBAL VARIABLES g\nEND", "Section Must follow VARIABLES", 1, 1},
      {"VARIABLES u u\nEND", "Name has already been defined", 1, 13},
      {"VARIABLES u (ELEMENTS)\nEND", "Illegal Qualifier", 1, 14},
      {"VARIABLES u = MOVE(k)\nEND", "Coordinate Name Required", 1, 20},
      {"VARIABLES u = ARRAY[2] u_2\nEND", "Name has already been defined", 1, 24},
      {"VARIABLES a_1 a = ARRAY[2]\nEND", "Name has already been defined", 1, 15},
      {"VARIABLES cr c = COMPLEX(cr, ci)\nEND", "Name has already been defined", 1, 26},
      {"VARIABLES u v\nEQUATIONS u = 1\nEND",
       "Each equation must identify its primary variable\n with the prefix 'variable_name :'", 2, 11},
      {"VARIABLES u\nEQUATIONS u = 1 u = 2\nEND", "Too Many Equations", 2, 17},
      {"VARIABLES u v\nEQUATIONS u: u = 1 THEN u: u = 2\nEND",
       "This Variable already has an associated Equation", 2, 25},
      {"VARIABLES u\nEQUATIONS THEN u: u = 1\nEND", "Empty Equation List", 2, 11},
      {"VARIABLES u v\nEQUATIONS u: u = 1\nEND", "Variable V is not associated with any Equation.",
       2, 11},
      {"VARIABLES u\nEQUATIONS u: u = 1 = 2\nEND",
       "Second Equal Sign\nDid you omit an equation tag?", 2, 20},
      {"VARIABLES u\nDEFINITIONS k = 1\nEQUATIONS k: u = 1\nEND",
       "The name of a VARIABLE is required", 3, 11},
      {"VARIABLES u\nINITIAL VALUES sin(u) = 1\nEND", "Illegal Function reference", 2, 16},
      {"VARIABLES u\nINITIAL VALUES u[1] = 1\nEND", "The name of a VARIABLE is required", 2, 16},
      {"VARIABLES u\nCOORDINATES CARTESIAN2\nEND", "SECTION OUT OF ORDER", 2, 13},
      {"COORDINATES CARTESIAN7\nEND", "BAD COORDINATE SPECIFIER", 1, 13},
      {"COORDINATES CARTESIAN2('x', 'X')\nEND", "Duplicate coordinate name", 1, 13},
      {"COORDINATES YCYLINDER('', 'Z')\nEND", "Empty coordinate name", 1, 13},
      {"COORDINATES CARTESIAN2 TIME('x')\nEND", "Duplicate time coordinate name", 1, 29},
      {"COORDINATES CARTESIAN2 k = 1\nEND", "This Feature is currently Unimplemented", 1, 28},
      {"TIME 0 TO 1\nTIME 0 TO 2\nEND", "TIME RANGE DUPLICATION", 2, 6},
      {"VARIABLES u\nEQUATIONS u: dt(u) = 1\nEND", "No Time Range Has been Specified", 3, 1},
  };
  expect_errors(cases);
}

TEST_F(SectionActions, ElevenEquationSetsAreRefused) {
  std::string script = "VARIABLES u\nEQUATIONS u: u = 1\n";
  // Each pass adds one more set. With the set opened by EQUATIONS that makes 1 + 9 = 10, the
  // largest number accepted.
  for (int i = 0; i < 9; ++i) script += "START_ITERATION THEN u: u = 1\n";
  parse_ok(script + "END");
  // The fixture is rebuilt by hand because the second script must not meet the sections of the
  // first. The script string itself still has no END, since the line above appended it to a
  // temporary copy.
  TearDown();
  SetUp();
  script += "THEN u: u = 1\nEND";
  ScriptError e = parse(script);
  EXPECT_EQ(e.message, "Too many equation sets");
  EXPECT_EQ(e.line, 12);
  EXPECT_EQ(e.start_column, 1);
}

// An action that a later part of the build brings stops the parse with its
// code and production.
// Every action code the grammar's productions name has its routine, so no
// valid script meets the "not available in this build" trap.
TEST_F(SectionActions, EveryActionOfTheGrammarIsBuilt) {
  std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/../../grammar/pde.grammar");
  ASSERT_TRUE(in.good());
  std::string line;
  std::set<int> codes;
  while (std::getline(in, line)) {
    // Production lines read "<number> (<action>): <lhs> ::= ...".
    int production = 0, action = 0;
    // Lines that do not begin with both numbers are skipped, and so are productions with action 0.
    // The set keeps one entry where several productions share an action code.
    if (std::sscanf(line.c_str(), "%d (%d):", &production, &action) == 2 && action > 0)
      codes.insert(action);
  }
  // This guards the loop below: if the format of the grammar file changed and no line matched, the
  // set would be empty and the test would pass without checking a single code.
  ASSERT_GT(codes.size(), 400u);
  for (int code : codes) EXPECT_NE(PDEParser::action_routine(code), nullptr) << code;
}

// The sample scripts parse to their end through every action.
TEST_F(SectionActions, SampleScriptsParseToTheirEnd) {
  for (const char* name : {"transient.pde", "plane_2d.pde", "eigenvalue.pde", "line_1d.pde",
                           "axisymmetric.pde", "extrusion_3d.pde"}) {
    // The fixture is already set up when the test body starts, so it is taken down first and then
    // set up afresh for each sample. The last setup is left for the test framework to take down.
    TearDown();
    SetUp();
    std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/" + name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    ScriptError e = parse(text.str());
    EXPECT_FALSE(e.raised) << name << ": " << e.message << " at " << e.line << ":" << e.start_column;
  }
}

}  // namespace

namespace {

TEST_F(SectionActions, DefaultNamesAndTimeRanges) {
  parse_ok(
      "SELECT ERRLIM = 0.002\n"
      "VARIABLES u a = ARRAY[2]\n"
      "DEFINITIONS k = ENDTIME + VERSION\n"
      "EQUATIONS u: dt(u) = 1 a[1]: a_1 = 1 a[2]: a_2 = 2\n"
      "TIME 0 TO 4\n"
      "END");
  // An array element can serve as an equation tag: a[1] and a[2] resolve to A_1 and A_2, which
  // follow u as variables 2 and 3.
  EXPECT_EQ(equations().at(2)->variable, 2);
  EXPECT_EQ(equations().at(3)->variable, 3);
  // ENDTIME was used before the TIME section: the value so far.
  IDRecord* end = symbol("ENDTIME");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->kind, SymKind::Parameter);
  TearDown();
  SetUp();
  // ENDTIME in a SELECT at the head of the script is no time range.
  ScriptError e = parse("SELECT ENDTIME = 5\nVARIABLES u\nEQUATIONS u: dt(u) = 1\nEND");
  EXPECT_EQ(e.message, "No Time Range Has been Specified");
  const ErrorCase cases[] = {
      {"VARIABLES a = ARRAY[2]\nEQUATIONS a[3]: a_1 = 1\nEND", "Undefined Name", 2, 11},
      {"VARIABLES u a = ARRAY[2]\nEQUATIONS a[u]: a_1 = 1\nEND", "A Constant value is required",
       2, 13},
      {"VARIABLES u\nEQUATIONS u: dt(u) = STARTTIME\nEND", "No Time Range Has been Specified", 2,
       22},
      {"VARIABLES u\nDEFINITIONS dt = 1\nEQUATIONS u: u = T\nTIME 0 TO 1\nEND",
       "Attempting to redefine a built-in function name.", 2, 13},
  };
  // These cases fail for different reasons: an index beyond the array, an index that is not a
  // constant, a use of STARTTIME with no time range, and a definition that takes the name of a
  // built-in function.
  for (const ErrorCase& c : cases) {
    TearDown();
    SetUp();
    ScriptError err = parse(c.script);
    EXPECT_EQ(err.message, c.message) << c.script;
    EXPECT_EQ(err.line, c.line) << c.script;
    EXPECT_EQ(err.start_column, c.column) << c.script;
  }
}

// MOVE(x) ties a variable to a coordinate, and the link is kept both ways: variable 2 names
// coordinate 1, and the entry of coordinate 1 names variable 2.
TEST_F(SectionActions, MovingMeshVariables) {
  parse_ok(
      "VARIABLES u xm = MOVE(x)\n"
      "EQUATIONS u: div(grad(xm)) = 0 xm: div(grad(xm)) = 0\n"
      "END");
  EXPECT_EQ(pd().moving_mesh, 1);
  EXPECT_EQ(vars().at(2)->move_coordinate, 1);
  EXPECT_EQ(pd().movevar[1], 2);
  // The gradient of the mesh variable in its own equation becomes its
  // velocity; in the other equation it stays.
  const Tree* own = equations().at(2)->definition->leaf(1);
  ASSERT_EQ(own->op, TreeOp::vdiv);
  EXPECT_EQ(own->leaf(1)->leaf(1)->op, TreeOp::deriv);
  // 6 is the number of the time coordinate, the same slot in which NamedTimeCoordinate finds TAU,
  // so this node is a derivative by time.
  EXPECT_EQ(own->leaf(1)->leaf(1)->dc1, 6);
  const Tree* other = equations().at(1)->definition->leaf(1);
  EXPECT_EQ(other->leaf(1)->leaf(1)->op, TreeOp::varble);
  // The rewritten equation has a time term; the other has none.
  EXPECT_EQ(equations().at(2)->time_dependent, 1);
  EXPECT_EQ(vars().at(2)->time_dependent, 1);
  EXPECT_EQ(equations().at(1)->time_dependent, 0);
}

TEST_F(SectionActions, KeywordsCanBeSwitchedOff) {
  // A keyword switched off is read as a name; switched on again it is a
  // keyword.
  auto run = [&](bool off) {
    // The script is opened and parsed in separate steps because the keyword has to be switched off
    // after the fixture has its text and before the first word is read.
    open("DEFINITIONS halt = 1\nEND");
    data_->boundaries_seen = 1;
    if (off) data_->disable_name(BString("halt"));
    return capture([&] { parser_->parse(); });
  };
  ScriptError e = run(true);
  EXPECT_FALSE(e.raised) << e.message;
  EXPECT_EQ(symbol("HALT")->kind, SymKind::Parameter);
  TearDown();
  SetUp();
  // The same word stands twice so that the switch can change between two reads. Names are matched
  // without regard to case: it is disabled as halt and enabled as HALT.
  open("halt halt");
  data_->disable_name(BString("halt"));
  EXPECT_EQ(next(), 2);  // <identifier>
  data_->enable_name(BString("HALT"));
  EXPECT_NE(next(), 2);  // the keyword again
  forget_unknown(value());
  TearDown();
  SetUp();
  e = run(false);
  EXPECT_TRUE(e.raised);
  data_->free_pending_trees();
}

}  // namespace

namespace {

// Renaming time also renames its derivative: with the coordinate called tau, the equation uses
// dtau() where it would otherwise use dt(), and it is marked time dependent in the same way.
TEST_F(SectionActions, NamedTimeCoordinate) {
  parse_ok(
      "COORDINATES CARTESIAN1 TIME('tau')\n"
      "VARIABLES u\n"
      "EQUATIONS u: dtau(u) = tau\n"
      "TIME 0 TO 1\n"
      "END");
  EXPECT_EQ(pd().time_dependent, 1);
  // Time has the fixed number 6 whatever the number of space dimensions, here one, so the name
  // does not move up to slot 2.
  EXPECT_STREQ(pd().coordinate_names[6].c_str(), "TAU");
  EXPECT_EQ(symbol("TAU")->kind, SymKind::Coordinate);
  EXPECT_EQ(equations().at(1)->time_dependent, 1);
}

}  // namespace

namespace {

// The action codes of SELECT, COORDINATES, VARIABLES, DEFINITIONS, ARRAY
// and MATRIX, INITIAL VALUES, EQUATIONS, CONSTRAINTS, RESOLVE, FRONT, TIME,
// the expressions and the calls: none may stop a script as missing.
TEST_F(SectionActions, EveryActionOfTheseSectionsIsBuilt) {
  // This list is written by hand and needs no grammar file, unlike EveryActionOfTheGrammarIsBuilt.
  // The codes follow the sections, not numerical order, so a new code can go beside its relatives.
  const int codes[] = {
      20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  33,  34,  35,  36,  37,  38,  39,  40,
      41,  42,  43,  44,  45,  46,  402, 410, 411, 420, 398, 399, 403, 404, 405, 406, 407, 408,
      409, 412, 413, 414, 415, 416, 417, 418, 419, 421, 422, 423, 424, 429, 430, 431, 432, 434,
      457, 462, 463, 464, 465, 466, 467, 469, 470, 471, 472, 473, 474, 475, 476, 477, 478, 435,
      436, 437, 439, 440, 441, 442, 443, 444, 445, 446, 447, 448, 449, 451, 460, 461, 66,  70,
      71,  72,  74,  76,  77,  78,  79,  80,  81,  82,  91,  93,  94,  95,  96,  97,  98,  99,
      208, 73,  75,  100, 101, 102, 103, 104, 105, 106, 113, 107, 108, 109, 110, 111, 112, 114,
      115, 116, 117, 118, 119, 425, 426, 427, 428, 433, 15,  53,  54,  55,  56,  57,  58,  59,
      60,  61,  62,  63,  64,  65,  1,   2,   3,   5,   6,   16,  19,  143, 144, 145, 146, 147,
      149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166,
      167, 168, 169, 170, 171, 47,  48,  49,  50,  51,  52,  291, 292, 293, 294, 295, 296, 297,
      298};
  for (int code : codes) EXPECT_NE(PDEParser::action_routine(code), nullptr) << code;
}

}  // namespace

namespace {

TEST_F(SectionActions, TimeDerivativesInStagedProblems) {
  // Neither equation follows a THEN, so both belong to set 1. Stages together with a dt() set a
  // problem-wide mark in addition to the mark on each equation.
  parse_ok(
      "SELECT STAGES = 2\n"
      "VARIABLES u v\n"
      "EQUATIONS u: dt(u) = 1 v: dt(v) = u\n"
      "TIME 0 TO 1\n"
      "END");
  EXPECT_EQ(pd().staged_time_dependence, 1);
  EXPECT_EQ(equations().at(2)->time_dependent, 1);
  EXPECT_EQ(pd().equation_groups->group(1)->tdep[2], 1);
}

}  // namespace
