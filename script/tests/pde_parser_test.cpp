// The script parser over real scripts: syntax-error texts and locations,
// the internal error of an action not in this build, the end-of-script
// checks, stack growth and the value stack.
//
// Most semantic actions come later; SyntaxParser runs the real tables,
// scanner and dispatcher but lets the reductions whose routines are not
// built pass their first value up, so that whole scripts reach END.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script/pde_sym_table.h"
#include "script/tests/script_fixture.h"
#include "script/tests/syntax_parser.h"

namespace {

class PDEParserTest : public ScriptFixture {
 protected:
  ScriptError run(const std::string& text, bool syntax_only) {
    open(text);
    SyntaxParser syntax(data_.get());
    PDEParser* p = syntax_only ? static_cast<PDEParser*>(&syntax) : parser_.get();
    if (!syntax_only) data_->parser = parser_.get();
    ScriptError e = capture([&] { accepted = p->parse(); });
    capacity = p->stack_capacity();
    return e;
  }
  bool accepted = false;
  int capacity = 0;
};

// The text of a sample script of the data folder.
std::string sample(const std::string& name) {
  std::ifstream in(std::string(KX_SCRIPT_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line of the first line that holds only END.
int end_line(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line == "END") return n;
  return 0;
}

// The derivative operators that the coordinate set-up enters before the
// first section that uses them; a syntax pass runs no action, so the tests
// enter them, for every coordinate name the samples use.
void enter_derivative_operators(SymTable& scope) {
  for (const char* name : {"DX", "DY", "DZ", "DR", "DXX", "DYY", "DZZ", "DRR", "DT"})
    PDESymTable::add_operator(scope, name, TreeOp::deriv, 1, 0, 1, 0, 0, SymKind::DifferentialOp);
}

struct SyntaxCase {
  const char* script;
  const char* message;
  int line;
  int column;
};

// Errors met before the first reduction that has an action run through the
// real parser; the others through the syntax pass, which lets the missing
// actions through. Each stops at the offending token: message, line, column
// and file.
TEST_F(PDEParserTest, SyntaxErrorTexts) {
  IDRecord* f = new IDRecord(BString("F"));
  f->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
  problem_->scopes.scope(1)->insert(f);
  data_->boundaries_seen = 1;
  write("outer.pde", "DEFINITIONS\n  k = 1\n  #include 'absent.pde'\n  m = 2\n");
  write("middle.pde", "! reads the outer part\n#include 'outer.pde'\n");
  struct Case {
    const char* script;
    bool syntax_only;
    const char* message;
    int line;
    int column;
    const char* file;
  } cases[] = {
      {"\n [x]", false,
       "Illegal symbol encountered in input:  <[>\nVersion 6 and later do not allow brackets "
       "in place of parens.",
       2, 2, "main.pde"},
      {"  sin(x)", false, "The built-in function SIN cannot be used here.", 1, 3, "main.pde"},
      {"f(x)", false, "The user-defined function F cannot be used here.", 1, 1, "main.pde"},
      // Lexical errors reach the parser from its token source.
      {"TITLE 'heat\nEND", false, "Un-terminated String", 1, 7, "main.pde"},
      {"TITLE 'a'\nDEFINITIONS\n  k = 2 }", true, "Illegal Character", 3, 9, "main.pde"},
      {"DEFINITIONS\n  k = 2.5e+ * 3", true, "Illegal Character", 2, 7, "main.pde"},
      {"DEFINITIONS\n  n = 123456789012345678901", true, "Integer Overflow (>9 digits)", 2, 7,
       "main.pde"},
      {"DEFINITIONS\n  n = 0x10000000000000001", true, "Integer Overflow (>9 digits)", 2, 7,
       "main.pde"},
      {"DEFINITIONS\n  n = 2 * 1e400", true, "Real Number Out of Range", 2, 11, "main.pde"},
      {"TITLE 'a' ?", false,
       "Kestrix grammar does not allow '<character>' in this location.\nAllowable symbols "
       "are:\n<plus>\n",
       1, 11, "main.pde"},
      // A section keyword that does not exist is a name where a section must
      // start; a reserved keyword is refused wherever it stands.
      {"TITLE 'a'\nPARAMETERS\n  k = 1\nEND", true,
       "Kestrix grammar does not allow '<identifier>' in this location.\nSome of the 63 "
       "allowable symbols are:\n<eof>\nCONSTRAINTS\nDEFINITIONS\nEQUATIONS\nEXTRUSION\n",
       2, 1, "main.pde"},
      {"TITLE 'a'\nEQUATION\n  u: div(grad(u)) = 0\nEND", true,
       "Kestrix grammar does not allow 'EQUATION' in this location.\nAllowable symbols "
       "are:\n<plus>\n",
       2, 1, "main.pde"},
      // The end of the text without END, just after its last character.
      {"TITLE 'a'\nVARIABLES\n  u\n", true, "Unexpected End of File", 3, 4, "main.pde"},
      // After END only a section keyword, END, a name, a real number, "." or
      // an integer may follow.
      {"TITLE 'a'\nEND 'done'", true,
       "Kestrix grammar does not allow '<string>' in this location.\nAllowable symbols "
       "are:\n<integer>\n",
       2, 5, "main.pde"},
      {"TITLE 'a'\nEND = 1", true,
       "Kestrix grammar does not allow '<equal>' in this location.\nAllowable symbols "
       "are:\n<integer>\n",
       2, 5, "main.pde"},
      {"TITLE 'a'\nEND 3 (", true,
       "Kestrix grammar does not allow '<(>' in this location.\nSome of the 6 allowable "
       "symbols are:\n<eof>\n<identifier>\n<float>\n<.>\nEND\n",
       2, 7, "main.pde"},
      // A missing include inside an include names the directive in the file
      // that holds it.
      {"TITLE 'a'\n  #include 'middle.pde'\nEND", true, "Missing Include File\nabsent.pde", 3,
       3, "outer.pde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptError e = run(c.script, c.syntax_only);
    EXPECT_EQ(e.category, RTException::stop_parse);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.start_column, c.column);
    EXPECT_EQ(std::filesystem::path(e.file).filename().string(), c.file);
  }
}

// The allowable-symbol lists come from the state's entries: at most five,
// terminals only (nonterminals among the first five are left out), with the
// count when there are more than five.
TEST_F(PDEParserTest, AllowableSymbolLists) {
  const SyntaxCase cases[] = {
      {"COORDINATES cartesian2\nTIME 0 TO 1",
       "Kestrix grammar does not allow '<integer>' in this location.\nAllowable symbols "
       "are:\n<(>\n",
       2, 6},
      {"COORDINATES 5",
       "Kestrix grammar does not allow '<integer>' in this location.\nAllowable symbols "
       "are:\n<identifier>\n",
       1, 13},
      {"TITLE 5",
       "Kestrix grammar does not allow '<integer>' in this location.\nSome of the 9 allowable "
       "symbols are:\n<string>\n<string.ident>\nCURRENT_DIRECTORY\n",
       1, 7},
      {"  END",
       "Kestrix grammar does not allow 'END' in this location.\nSome of the 64 allowable "
       "symbols are:\nBATCH\nCONSTRAINTS\nDEFINITIONS\nEQUATIONS\nEXTRUSION\n",
       1, 3},
  };
  for (const SyntaxCase& c : cases) {
    ScriptError e = run(c.script, true);
    EXPECT_EQ(e.category, RTException::stop_parse) << c.script;
    EXPECT_EQ(e.message, c.message) << c.script;
    EXPECT_EQ(e.line, c.line) << c.script;
    EXPECT_EQ(e.start_column, c.column) << c.script;
  }
}

// Realistic scripts of each kind reach END and are accepted by the real
// scanner, tables and dispatcher.
TEST_F(PDEParserTest, SampleScriptsAreAccepted) {
  enter_derivative_operators(*problem_->scopes.scope(1));
  for (const char* name : {"plane_2d.pde", "axisymmetric.pde", "extrusion_3d.pde",
                           "transient.pde", "eigenvalue.pde", "line_1d.pde"}) {
    SCOPED_TRACE(name);
    const std::string text = sample(name);
    // The BOUNDARIES action, which the syntax pass skips, sets it.
    data_->boundaries_seen = 1;
    problem_->end_location = TextLoc();
    accepted = false;
    ScriptError e = run(text, true);
    EXPECT_FALSE(e.raised) << e.message << " at line " << e.line << " column "
                           << e.start_column;
    EXPECT_TRUE(accepted);
    ASSERT_GT(end_line(text), 0);
    EXPECT_EQ(problem_->end_location.start_line, end_line(text));
  }
}

TEST_F(PDEParserTest, EndOfScriptChecks) {
  struct Case {
    const char* script;
    bool time_dependent;
    bool boundaries;
    const char* message;
    int line;
    int column;
  } cases[] = {
      {"TITLE 'a'\n  END", false, false, "No BOUNDARIES Specified", 2, 3},
      {"TITLE 'a'\nEND", true, true, "No Time Range Has been Specified", 2, 1},
      {"TITLE 'a'\nEND", true, false, "No Time Range Has been Specified", 2, 1},
      {"TITLE 'a'\n", false, true, "Unexpected End of File", 1, 10},
      {"TITLE 'a' END (", false, true,
       "Kestrix grammar does not allow '<(>' in this location.\nAllowable symbols "
       "are:\n<integer>\n",
       1, 15},
  };
  for (const Case& c : cases) {
    problem_->time_dependent = c.time_dependent;
    data_->boundaries_seen = c.boundaries;
    ScriptError e = run(c.script, true);
    EXPECT_EQ(e.category, RTException::stop_parse) << c.script;
    EXPECT_EQ(e.message, c.message) << c.script;
    EXPECT_EQ(e.line, c.line) << c.script;
    EXPECT_EQ(e.start_column, c.column) << c.script;
  }
}

TEST_F(PDEParserTest, AcceptedAtEndWithoutReadingFurther) {
  data_->boundaries_seen = 1;
  struct Case {
    const char* script;
    int end_line;
  } cases[] = {
      {"TITLE 'a'\nEND", 2},
      {"TITLE 'a'\nEND 5", 2},
      {"TITLE 'a'\n\nEND junk ] ]", 3},
      {"TITLE 'a' END TITLE ]", 1},
  };
  for (const Case& c : cases) {
    problem_->end_location = TextLoc();
    ScriptError e = run(c.script, true);
    EXPECT_FALSE(e.raised) << c.script << ": " << e.message;
    EXPECT_TRUE(accepted) << c.script;
    EXPECT_EQ(problem_->end_location.start_line, c.end_line) << c.script;
  }
  data_->eof_check = 0;
  open("TITLE 'a'");
  SyntaxParser syntax(data_.get());
  data_->eof_check = 0;
  EXPECT_TRUE(syntax.parse());
}

// A failed parse leaves the stacks allocated; the next one re-uses them.
TEST_F(PDEParserTest, ParsesAgainAfterAnError) {
  data_->boundaries_seen = 1;
  ScriptError first = run("TITLE 'a' ]", true);
  EXPECT_EQ(first.category, RTException::stop_parse);
  EXPECT_GT(capacity, 0);
  ScriptError second = run("TITLE 'b'\nEND", true);
  EXPECT_FALSE(second.raised) << second.message;
  EXPECT_TRUE(accepted);
  EXPECT_EQ(capacity, 0);
}

TEST_F(PDEParserTest, DeepScriptGrowsTheStacks) {
  std::string script = "DEFINITIONS a = " + std::string(300, '(') + "1" +
                       std::string(300, ')') + "\nEND";
  ScriptError e = run(script, true);
  EXPECT_EQ(e.message, "No BOUNDARIES Specified");
  EXPECT_EQ(e.line, 2);
  EXPECT_GE(capacity, 400);
  EXPECT_EQ(capacity % PDEParser::kStackIncrement, 0);
}

// An action's $1 receives the result and the whole production's range;
// $2.. are reset for re-use.
TEST_F(PDEParserTest, ActionResultAndLocation) {
  open("END 7");
  data_->values.resize(4);
  ASSERT_EQ(data_->readsymbol(1, false), symbol_number("END"));
  ASSERT_EQ(data_->readsymbol(2, false), 3);
  data_->values[2].numbers.push(1.5);
  SyntaxParser p(data_.get());
  p.do_action(6, 1, 1);
  EXPECT_EQ(data_->values[1].ival, 7);
  EXPECT_EQ(data_->values[1].where.start_column, 1);
  EXPECT_EQ(data_->values[1].where.end_column, 5);
  EXPECT_EQ(problem_->end_location.start_column, 1);
  EXPECT_EQ(problem_->end_location.end_column, 3);
  EXPECT_EQ(data_->values[2].symbol, 0);
  EXPECT_EQ(data_->values[2].numbers.size(), 0);
  EXPECT_GE(data_->values[2].numbers.capacity(), 1);
  // Code 0 passes $1 up untouched.
  data_->values[2].where = data_->values[1].where;
  data_->values[2].where.end_column = 40;
  p.do_action(0, 1, 1);
  EXPECT_EQ(data_->values[1].where.end_column, 5);
}

TEST(PDEParserValueStack, GrowingKeepsEveryValue) {
  PDEParserValueStack stack;
  stack.resize(3);
  for (int i = 0; i <= 3; ++i) {
    stack[i].ival = 10 + i;
    stack[i].text.assign_cstr("v");
    stack[i].numbers.push(i + 0.5);
    stack[i].numbers2.push(-i);
  }
  stack.resize(203);
  ASSERT_EQ(stack.capacity(), 203);
  for (int i = 0; i <= 3; ++i) {
    EXPECT_EQ(stack[i].ival, 10 + i);
    EXPECT_STREQ(stack[i].text.c_str(), "v");
    ASSERT_EQ(stack[i].numbers.size(), 1);
    EXPECT_EQ(stack[i].numbers[1], i + 0.5);
    EXPECT_EQ(stack[i].numbers2[1], -i);
  }
  EXPECT_EQ(stack[203].numbers.size(), 0);
}

TEST(PDEParserValue, MoveLeavesTheSourceEmpty) {
  PDEParserValue a, b;
  a.symbol = 5;
  a.text.assign_cstr("abc");
  a.numbers.push(2.0);
  a.ival = 4;
  b.text.assign_cstr("old");
  b.move(a);
  EXPECT_EQ(b.symbol, 5);
  EXPECT_STREQ(b.text.c_str(), "abc");
  EXPECT_EQ(b.numbers.size(), 1);
  EXPECT_EQ(b.ival, 4);
  EXPECT_EQ(a.symbol, 0);
  EXPECT_EQ(a.text.length(), 0);
  EXPECT_EQ(a.numbers.size(), 0);
  EXPECT_EQ(a.ival, 0);
  b.reset();
  EXPECT_EQ(b.text.length(), 0);
  EXPECT_GT(b.text.limit(), 0);
  EXPECT_EQ(b.numbers.size(), 0);
}

using PDEParserDataTest = ScriptFixture;

TEST_F(PDEParserDataTest, ConstructedReady) {
  EXPECT_EQ(data_->parser, parser_.get());
  EXPECT_EQ(data_->scopes, &problem_->scopes);
  EXPECT_EQ(data_->degrees, 1);
  EXPECT_EQ(data_->component_ops[1], TreeOp::vxcomp);
  EXPECT_EQ(data_->component_ops[3], TreeOp::vzcomp);
  ASSERT_NE(data_->symbols.lookup("PI"), nullptr);
  EXPECT_EQ(data_->symbols.lookup("PI")->kind, SymKind::Literal);
  open("x");
  EXPECT_EQ(data_->keyword_base, 43);
  EXPECT_EQ(data_->keyword_hashes.size(), 194);
}

// A script that cannot be opened leaves nothing of an earlier parse to read.
TEST_F(PDEParserDataTest, MissingScriptIsNotOpened) {
  open("a b c");
  ASSERT_EQ(next(), 2);
  EXPECT_FALSE(data_->initialize(BString((folder_ / "nowhere.pde").c_str()), listing_));
  EXPECT_EQ(next(), 1);
}

// A name of any length is reported within the message buffer.
TEST_F(PDEParserDataTest, UndefinedNameMessages) {
  open(std::string(600, 'q') + "\n  zz");
  ASSERT_EQ(next(), 2);
  ScriptError e = capture([&] { data_->undefined_name(value()); });
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "Undefined Name: " + std::string(255 - 16, 'Q'));
  EXPECT_EQ(e.line, 1);
  ASSERT_EQ(next(), 2);
  e = capture([&] { data_->undefined_name(value().id, value().where); });
  EXPECT_EQ(e.message, "Undefined Name: ZZ\n");
  EXPECT_EQ(e.line, 2);
  EXPECT_EQ(e.start_column, 3);
  e = capture([&] { data_->undefined_name(nullptr, value().where); });
  EXPECT_EQ(e.message, "Undefined Name: \n");
}

}  // namespace
