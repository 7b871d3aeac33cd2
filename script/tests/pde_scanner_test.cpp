// The scanner over real script files: terminals and values of tokens, name
// classes, lexical errors at their line and column, and INCLUDE files
// (nesting, staged names, missing files and include cycles).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/btoken.h"
#include "base/text_file.h"
#include "script/pde_sym_table.h"
#include "script/pde_token.h"
#include "script/tests/one_char_token.h"
#include "script/tests/script_fixture.h"

namespace {

// Scripts are fed to the scanner through the fixture, and each token is compared by terminal
// number, value, record and location. open() gives the text, next() reads one token into value
// slot 1 and returns its terminal, and value() shows that slot. Records and scopes of problem_
// live on across open(), so tests declare names before or between readings, and readsymbol(1,
// true) classifies the slot's name again without moving on. The later LineWindow tests go one
// level down and run the tokenizer beside a character-by-character reader over equal files,
// comparing traces of both.
class PDEToken : public ScriptFixture {
 protected:
  // Every terminal up to and including <eof>.
  std::vector<int> terminals(const std::string& text) {
    open(text);
    std::vector<int> out;
    // The bound of 100 turns a scanner that never delivers terminal 1 into a failed comparison
    // instead of a hanging test.
    for (int i = 0; i < 100; ++i) {
      int t = next();
      out.push_back(t);
      if (t == 1) break;
    }
    return out;
  }
};

// One script text with the names of the terminals it must give; the list has to end with <eof>,
// because terminals() returns that one too.
struct TokenCase {
  const char* input;
  std::vector<const char*> symbols;  // up to <eof>
};

TEST_F(PDEToken, TerminalsOfInputs) {
  const TokenCase cases[] = {
      {"a<>b", {"<identifier>", "<neq>", "<identifier>", "<eof>"}},
      {"a/=b", {"<identifier>", "<neq>", "<identifier>", "<eof>"}},
      {"a**b", {"<identifier>", "<timestimes>", "<identifier>", "<eof>"}},
      {"2*+3", {"<integer>", "<timesplus>", "<integer>", "<eof>"}},
      {"a//b a/b a*b", {"<identifier>", "<divdiv>", "<identifier>", "<identifier>", "<divide>",
                        "<identifier>", "<identifier>", "<times>", "<identifier>", "<eof>"}},
      {"<= < >= > =", {"<leq>", "<ltn>", "<geq>", "<gtr>", "<equal>", "<eof>"}},
      {"$%&(),-.:;@[]^|~?\\", {"<dollar>", "<percent>", "<and>", "<(>", "<)>", "<comma>",
                              "<minus>", "<.>", "<:>", "<semicolon>", "<at>", "<[>", "<]>",
                              "<^>", "<or>", "<tilde>", "<character>", "<character>", "<eof>"}},
      {"title Title TITLE", {"TITLE", "TITLE", "TITLE", "<eof>"}},
      {"sin Grad integral", {"<func.ident>", "<func.ident>", "<func.ident>", "<eof>"}},
      {"pi", {"<identifier>", "<eof>"}},
      {"'text' \"more\" .5 1.5e3", {"<string>", "<string>", "<float>", "<float>", "<eof>"}},
      {"{ { } } x /* a /* b */ */ y ! z\nw", {"<identifier>", "<identifier>", "<identifier>",
                                            "<eof>"}},
      {"a { open to the end", {"<identifier>", "<eof>"}},
      {"# 5", {"<sharp>", "<integer>", "<eof>"}},
      {"#define", {"<character>", "<identifier>", "<eof>"}},
      {"!only a comment", {"<eof>"}},
  };
  for (const TokenCase& c : cases) {
    std::vector<int> want;
    // Expected terminals are written by name and looked up here, so the table does not depend on
    // the numbering of the grammar.
    for (const char* s : c.symbols) want.push_back(symbol_number(s));
    EXPECT_EQ(terminals(c.input), want) << c.input;
  }
}

TEST_F(PDEToken, NumbersAndTexts) {
  // The first two numbers lie on either side of the largest 32-bit signed integer: 2147483647 is
  // still an integer (terminal 3), one more is a float (terminal 6) held in rval. A doubled quote
  // is no escape, so 'It''s' is two strings, "It" and "s".
  open("2147483647 2147483648 0x1F 'It''s' 2.5");
  ASSERT_EQ(next(), 3);
  EXPECT_EQ(value().ival, 2147483647);
  ASSERT_EQ(next(), 6);
  EXPECT_EQ(value().rval, 2147483648.0);
  ASSERT_EQ(next(), 3);
  EXPECT_EQ(value().ival, 31);
  ASSERT_EQ(next(), 5);
  EXPECT_STREQ(value().text.c_str(), "It");
  ASSERT_EQ(next(), 5);
  EXPECT_STREQ(value().text.c_str(), "s");
  ASSERT_EQ(next(), 6);
  EXPECT_EQ(value().rval, 2.5);
  // The slot keeps the terminal that next() returned, which later re-reads of the slot must keep
  // in step.
  EXPECT_EQ(value().symbol, 6);
}

// Integers above the signed 64-bit range once wrapped into small integers.
TEST_F(PDEToken, LargeNumbersAreRealsOfTheirValue) {
  open("9999999999999999999 9223372036854775808 0xFFFFFFFFFFFFFFFF 9999999999999999999.5 "
       "1e300 1e-310");
  // Doubles are compared exactly, so each literal must round as the compiler rounds it.
  // 9223372036854775808 is 2^63, the first value a signed 64-bit integer cannot hold, and sixteen
  // hex F digits are 2^64 - 1, which rounds to 2^64. 1e-310 is below the normal range of a double
  // but still has a denormal value, so it is accepted.
  const double expected[] = {9999999999999999999.0, 9223372036854775808.0,
                             18446744073709551615.0, 9999999999999999999.5, 1e300, 1e-310};
  for (double v : expected) {
    ASSERT_EQ(next(), 6) << v;
    EXPECT_EQ(value().rval, v);
  }
  EXPECT_EQ(next(), 1);
}

TEST_F(PDEToken, LocationsCoverTwoCharacterOperators) {
  open("  ab <= c\n   'q'");
  ASSERT_EQ(next(), 2);
  EXPECT_EQ(value().where.start_line, 1);
  EXPECT_EQ(value().where.start_column, 3);
  EXPECT_EQ(value().where.end_column, 4);
  ASSERT_EQ(next(), symbol_number("<leq>"));
  EXPECT_EQ(value().where.start_column, 6);
  EXPECT_EQ(value().where.end_column, 7);
  // A joined operator keeps its first character in ch, not the second.
  EXPECT_EQ(value().ch, '<');
  // Skips the name c, which stands between the operator and the string.
  next();
  ASSERT_EQ(next(), 5);
  EXPECT_EQ(value().where.start_line, 2);
  EXPECT_EQ(value().where.start_column, 4);
  EXPECT_EQ(value().where.end_column, 6);
}

TEST_F(PDEToken, NamesAreUpperCaseAndOneRecord) {
  open("Temp TEMP temp");
  ASSERT_EQ(next(), 2);
  EXPECT_STREQ(value().text.c_str(), "TEMP");
  IDRecord* first = value().id;
  ASSERT_NE(first, nullptr);
  // A name found in no scope still gets a record, of kind Nullid, with a realzero placeholder tree
  // that carries the place of the name.
  EXPECT_EQ(first->kind, SymKind::Nullid);
  ASSERT_NE(first->data, nullptr);
  EXPECT_EQ(first->data->op, TreeOp::realzero);
  EXPECT_EQ(first->data->where.start_column, 1);
  // Declared by an action: the later spellings find the same record.
  IDRecord* declared = static_cast<IDRecord*>(problem_->scopes.scope(1)->insert(first));
  ASSERT_EQ(declared, first);
  first->kind = SymKind::Variable;
  // With the slot emptied, the next reading can only come by this record through the scope it was
  // inserted in.
  value().id = nullptr;
  ASSERT_EQ(next(), 2);
  EXPECT_EQ(value().id, first);
  ASSERT_EQ(next(), 2);
  EXPECT_EQ(value().id, first);
  Free_Tree(first->data);
}

// A name's value text, the token's own text and the record's name and hash
// are the upper-case spelling, read straight or pushed back after '#'.
TEST_F(PDEToken, NameTextsAndHashesInEverySpelling) {
  // A script text and the upper-case spelling that the value, the token and the record must all
  // show.
  struct Case {
    const char* input;
    const char* upper;
  } cases[] = {
      {"abc", "ABC"},          {"MiXeD_case_9", "MIXED_CASE_9"}, {"z", "Z"},
      {"u_nder_", "U_NDER_"},   {"a1b2c3", "A1B2C3"},             {"#lower_name", "LOWER_NAME"},
      {"#  Spaced", "SPACED"}, {"name_that_runs_on_for_a_while_yes", "NAME_THAT_RUNS_ON_FOR_A_WHILE_YES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    open(std::string(c.input) + "\n");
    int t = next();
    // A leading '#' makes the scanner look at the following name and put it back, so one
    // <character> comes first and the name is then read from pushed-back text.
    if (c.input[0] == '#') {
      ASSERT_EQ(t, symbol_number("<character>"));
      t = next();
    }
    ASSERT_EQ(t, 2);
    EXPECT_STREQ(value().text.c_str(), c.upper);
    EXPECT_STREQ(data_->token.name().c_str(), c.upper);
    ASSERT_NE(value().id, nullptr);
    EXPECT_STREQ(value().id->name.c_str(), c.upper);
    // Lookup goes by name and hash together, so the hash has to be that of the upper-case
    // spelling; hashing the text as typed would make "abc" and "ABC" miss each other.
    EXPECT_EQ(value().id->hash, BString(c.upper).hash());
    EXPECT_EQ(next(), 1);
  }
}

// Records of dropped undeclared names are made again for the next ones:
// each read carries its own name, hash, kind, placeholder tree and
// location, whatever the record held before; a record an action entered in
// a table is never handed out again.
TEST_F(PDEToken, UndeclaredNamesGetFreshRecords) {
  open("alpha beta\n  alpha gamma_long_name x\nentered next\nentered");
  struct Read {
    const char* name;
    int line;
    int column;
  };
  // ALPHA comes twice without being entered in between, so its second reading must show its own
  // position, 2:3, and not that of the first. GAMMA_LONG_NAME has 15 characters from column 9 to
  // 23, which puts X at 25.
  const Read reads[] = {{"ALPHA", 1, 1},  {"BETA", 1, 7}, {"ALPHA", 2, 3},
                        {"GAMMA_LONG_NAME", 2, 9}, {"X", 2, 25}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(next(), 2);
    IDRecord* record = value().id;
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name.c_str(), r.name);
    EXPECT_EQ(record->hash, BString(r.name).hash());
    EXPECT_EQ(record->kind, SymKind::Nullid);
    // These fields must be back at zero although the round before left 7, 3 and 2.5 on the record
    // it was given.
    EXPECT_EQ(record->value, 0);
    EXPECT_EQ(record->dc1, 0);
    EXPECT_EQ(record->smaller, nullptr);
    EXPECT_EQ(record->greater, nullptr);
    ASSERT_NE(record->data, nullptr);
    EXPECT_EQ(record->data->op, TreeOp::realzero);
    EXPECT_EQ(record->data->val, 0.0);
    EXPECT_EQ(record->data->where.start_line, r.line);
    EXPECT_EQ(record->data->where.start_column, r.column);
    // What an action may leave on a record it then drops.
    record->value = 7;
    record->dc1 = 3;
    record->data->val = 2.5;
  }
  // Entered by an action: found, never re-used for another name.
  ASSERT_EQ(next(), 2);
  // Entering the record hands it over to a scope; from here on the scanner must find it there and
  // may not recycle it.
  IDRecord* entered = data_->enter_symbol(value(), false);
  ASSERT_NE(entered, nullptr);
  // The record is entered by now, so this call must leave it intact: the name, the second reading
  // and the scope lookup below still rely on it.
  forget_unknown(value());
  ASSERT_EQ(next(), 2);
  EXPECT_NE(value().id, entered);
  EXPECT_STREQ(value().id->name.c_str(), "NEXT");
  EXPECT_STREQ(entered->name.c_str(), "ENTERED");
  ASSERT_EQ(next(), 2);
  EXPECT_EQ(value().id, entered);
  EXPECT_EQ(problem_->scopes.find(BString("ENTERED"), BString("ENTERED").hash()), entered);
}

// The terminal of a problem name follows its kind and its value class.
TEST_F(PDEToken, ProblemNamesByKind) {
  // The three Parameter rows differ in value class alone and give three different terminals, so
  // the kind by itself does not decide.
  struct Case {
    const char* name;
    int kind;
    int valclass;
    const char* terminal;
  } cases[] = {
      {"F", SymKind::FunctionParameter, ValClass::Scalar, "<ufunc.ident>"},
      {"P", SymKind::Parameter, ValClass::Point, "<point.ident>"},
      {"S", SymKind::Parameter, ValClass::String, "<string.ident>"},
      {"K", SymKind::Parameter, ValClass::Scalar, "<identifier>"},
      {"U", SymKind::Variable, ValClass::Scalar, "<identifier>"},
      {"D", SymKind::Function, ValClass::Scalar, "<func.ident>"},
  };
  std::string text;
  std::vector<Tree*> trees;
  for (const Case& c : cases) {
    // The value class is stored on the tree and the kind on the record, so both are filled in
    // before the record goes into scope 1.
    IDRecord* r = new IDRecord(BString(c.name));
    Tree* t = new Tree(TreeOp::realzero);
    t->valclass = static_cast<uint8_t>(c.valclass);
    trees.push_back(t);
    r->set(c.kind, 1, 0, 0, t);
    problem_->scopes.scope(1)->insert(r);
    text += std::string(c.name) + " ";
  }
  // Opened only after the declarations, since a name is classified at the moment it is read.
  open(text);
  for (const Case& c : cases) {
    EXPECT_EQ(next(), symbol_number(c.terminal)) << c.name;
    ASSERT_NE(value().id, nullptr);
    EXPECT_STREQ(value().id->name.c_str(), c.name);
  }
  // The trees are freed after the last reading, because classifying a name looks at the value
  // class of its record's tree.
  for (Tree*& t : trees) Free_Tree(t);
}

// A name the reduction just declared is classified again when re-read.
TEST_F(PDEToken, RereadFindsNewDeclaration) {
  open("g");
  ASSERT_EQ(next(), 2);
  // Kept to tell the scanner's own undeclared record from the declared one inserted below under
  // the same name.
  IDRecord* unknown = value().id;
  // Re-read while still undeclared: the same record, no second one.
  EXPECT_EQ(data_->readsymbol(1, true), 2);
  EXPECT_EQ(value().id, unknown);
  // A second record for the same name, made as a declaring action would make it; the slot still
  // points to the undeclared one until it is re-read.
  IDRecord* g = new IDRecord(BString("G"));
  g->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
  problem_->scopes.scope(1)->insert(g);
  // The undeclared record is dropped by the scanner itself (the leak check
  // of the sanitizer build sees it otherwise).
  EXPECT_EQ(data_->readsymbol(1, true), 41);
  EXPECT_EQ(value().id, g);
  EXPECT_EQ(value().symbol, 41);
}

TEST_F(PDEToken, ScopesAboveTheSearchBoundAreSkipped) {
  IDRecord* outer = new IDRecord(BString("A"));
  outer->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
  problem_->scopes.scope(1)->insert(outer);
  problem_->scopes.nest();
  // The search stops at scope 2, so the A declared in scope 1 stays invisible and the name reads
  // as a plain identifier. Lowering the bound to 1 and re-reading the same slot then finds it.
  data_->search_outermost = 2;
  open("a");
  EXPECT_EQ(next(), 2);
  EXPECT_NE(value().id, outer);
  data_->search_outermost = 1;
  EXPECT_EQ(data_->readsymbol(1, true), 41);
}

// Whatever happened between a name's reading and its re-reading, the
// re-read classifies it as a fresh reading would: a declaration in any
// searched scope is found, anything else leaves the scanner's record.
TEST_F(PDEToken, RereadFollowsWhatHappenedInBetween) {
  // What is done between two re-reads of the name g. kBoundLowered is the only one that also needs
  // preparation before the text is opened.
  enum Between { kNothing, kDeclared, kOtherDeclared, kDeclaredInNewScope, kBoundLowered,
                 kEntered, kTwiceReread };
  // terminal is what the last re-read must return: 2 for a name that is still undeclared or has
  // its own record entered, 41 for a FunctionParameter. same_record tells whether the slot keeps
  // its first record or must change to the declared one.
  struct Case {
    const char* what;
    Between between;
    int terminal;
    bool same_record;
  } cases[] = {
      {"nothing", kNothing, 2, true},
      {"declared in the scope", kDeclared, 41, false},
      {"another name declared", kOtherDeclared, 2, true},
      {"declared in a scope opened since", kDeclaredInNewScope, 41, false},
      {"search bound lowered to a declaring scope", kBoundLowered, 41, false},
      {"its own record entered", kEntered, 2, true},
      {"read again twice, then declared", kTwiceReread, 41, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Scopes and search bound outlive open(), so each round first goes back to one empty scope;
    // otherwise a G from an earlier row would be found at once.
    problem_->scopes.scope(1)->clear();
    while (problem_->scopes.depth() > 1) problem_->scopes.pop();
    data_->search_outermost = 1;
    // G is declared in scope 1 but hidden by a search bound of 2, so the first reading below
    // misses it as in the other rows.
    if (c.between == kBoundLowered) {
      IDRecord* g = new IDRecord(BString("G"));
      g->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
      problem_->scopes.scope(1)->insert(g);
      problem_->scopes.nest();
      data_->search_outermost = 2;
    }
    open("g");
    ASSERT_EQ(next(), 2);
    IDRecord* first = value().id;
    ASSERT_NE(first, nullptr);
    // A re-read with nothing changed must keep the record. It also means that each change below
    // comes after a re-read that found the name undeclared, so a result remembered from then must
    // not be used again.
    ASSERT_EQ(data_->readsymbol(1, true), 2);
    ASSERT_EQ(value().id, first);
    IDRecord* declared = nullptr;
    switch (c.between) {
      case kNothing:
        break;
      case kDeclared:
      case kTwiceReread:
        // Another fruitless re-read before the declaration: repeating it must not make the scanner
        // miss what is declared afterwards.
        if (c.between == kTwiceReread) {
          ASSERT_EQ(data_->readsymbol(1, true), 2);
        }
        declared = new IDRecord(BString("G"));
        declared->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
        problem_->scopes.scope(1)->insert(declared);
        break;
      case kOtherDeclared: {
        // H changes the same scope without declaring G, so the lookup of G must still come out
        // empty and keep the first record.
        IDRecord* h = new IDRecord(BString("H"));
        h->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
        problem_->scopes.scope(1)->insert(h);
        break;
      }
      case kDeclaredInNewScope:
        // The scope did not exist when the name was read, so the re-read has to take the current
        // depth into account and not the depth of the first reading.
        problem_->scopes.nest();
        declared = new IDRecord(BString("G"));
        declared->set(SymKind::FunctionParameter, 1, 1, 0, nullptr);
        problem_->scopes.scope(2)->insert(declared);
        break;
      case kBoundLowered:
        // No record is added here; moving the bound alone brings the G of scope 1 into reach. The
        // expected record is fetched from that scope directly.
        data_->search_outermost = 1;
        declared = static_cast<IDRecord*>(
            problem_->scopes.scope(1)->find(BString("G"), BString("G").hash()));
        break;
      case kEntered:
        // The slot's own record goes into the table, so a lookup that now succeeds must return the
        // very same pointer.
        ASSERT_EQ(data_->enter_symbol(value(), false), first);
        break;
    }
    EXPECT_EQ(data_->readsymbol(1, true), c.terminal);
    EXPECT_EQ(value().symbol, c.terminal);
    EXPECT_STREQ(value().text.c_str(), "G");
    EXPECT_EQ(value().id, c.same_record ? first : declared);
    // Lets go of a record that is still undeclared before the next round clears the scopes and
    // opens a new text.
    forget_unknown(value());
  }
}

// A record two values share, handed out again for another name after one
// of them dropped it: the other's re-read takes the record's new name and
// finds it undeclared, as a fresh search would.
TEST_F(PDEToken, RereadOfARecordHandedOutAgain) {
  open("g h");
  ASSERT_EQ(next(), 2);
  IDRecord* shared = value().id;
  // Slot 2 is set up by hand as a second holder of the record, as if a value had been copied while
  // the name was undeclared.
  PDEParserValue& other = data_->values[2];
  other.text.assign(value().text);
  other.id = shared;
  other.symbol = 2;
  ASSERT_EQ(next(), 2);  // drops slot 1's hold, then reads H
  // The record that G gave up is used for H, so slot 2 now has the text "G" beside a record named
  // H.
  ASSERT_EQ(value().id, shared);
  EXPECT_STREQ(shared->name.c_str(), "H");
  // The record's name wins over the slot's text: H is searched, not found, and the text follows
  // it.
  EXPECT_EQ(data_->readsymbol(2, true), 2);
  EXPECT_EQ(other.id, shared);
  EXPECT_STREQ(other.text.c_str(), "H");
  // Slot 2 gives up the pointer, leaving slot 1 as the one holder of the record.
  other.id = nullptr;
}

// Two-character operators with their second character in the line, past
// its end, after a comment or at the end of the text: terminals, ranges
// and the file's position after each token.
TEST_F(PDEToken, OperatorPairsAtLineEnds) {
  // The line and the first and last column of a token, counted from 1, with the end included.
  struct Token {
    const char* terminal;
    int line, start, end;
  };
  struct Case {
    const char* input;
    std::vector<Token> tokens;
  } cases[] = {
      {"a<=b", {{"<identifier>", 1, 1, 1}, {"<leq>", 1, 2, 3}, {"<identifier>", 1, 4, 4}}},
      {"a*\n*b", {{"<identifier>", 1, 1, 1}, {"<times>", 1, 2, 2}, {"<times>", 2, 1, 1},
                  {"<identifier>", 2, 2, 2}}},
      {"a<\n=b", {{"<identifier>", 1, 1, 1}, {"<ltn>", 1, 2, 2}, {"<equal>", 2, 1, 1},
                  {"<identifier>", 2, 2, 2}}},
      {"x>\n\n  =", {{"<identifier>", 1, 1, 1}, {"<gtr>", 1, 2, 2}, {"<equal>", 3, 3, 3}}},
      {"a/{c}/b", {{"<identifier>", 1, 1, 1}, {"<divide>", 1, 2, 2}, {"<divide>", 1, 6, 6},
                   {"<identifier>", 1, 7, 7}}},
      {"p**q //r", {{"<identifier>", 1, 1, 1}, {"<timestimes>", 1, 2, 3},
                    {"<identifier>", 1, 4, 4}, {"<divdiv>", 1, 6, 7}, {"<identifier>", 1, 8, 8}}},
      {"2*+3 <>", {{"<integer>", 1, 1, 1}, {"<timesplus>", 1, 2, 3}, {"<integer>", 1, 4, 4},
                   {"<neq>", 1, 6, 7}}},
      {"b >", {{"<identifier>", 1, 1, 1}, {"<gtr>", 1, 3, 3}}},
      {"*", {{"<times>", 1, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    open(c.input);
    for (const Token& t : c.tokens) {
      SCOPED_TRACE(t.terminal);
      ASSERT_EQ(next(), symbol_number(t.terminal));
      EXPECT_EQ(value().where.start_line, t.line);
      EXPECT_EQ(value().where.end_line, t.line);
      EXPECT_EQ(value().where.start_column, t.start);
      EXPECT_EQ(value().where.end_column, t.end);
      // The file stands just after the token for whoever reads next.
      EXPECT_EQ(data_->token.source()->line(), t.line);
      EXPECT_EQ(data_->token.source()->column(), t.end + 1);
    }
    EXPECT_EQ(next(), 1);
  }
}

// A script with the message it must stop on and the line and start column reported; the tests of
// include files use it as well.
struct ErrorCase {
  const char* input;
  const char* message;
  int line;
  int column;
};

TEST_F(PDEToken, LexicalErrorsAtTheirToken) {
  // Errors point to the start of the token, so "1e+" is reported at its digit and an open string
  // at its quote. Twenty decimal digits are refused, while the nineteen of 9999999999999999999 are
  // read as a real, and for hexadecimal seventeen digits are refused where sixteen pass. Reals
  // fail at both ends: 1e400 is too large and 1e-400 too small even for a denormal.
  const ErrorCase cases[] = {
      {"a\n  'abc", "Un-terminated String", 2, 3},
      {"x }", "Illegal Character", 1, 3},
      {"  1e+", "Illegal Character", 1, 3},
      {"\n\n 12345678901234567890", "Integer Overflow (>9 digits)", 3, 2},
      {"x 0x10000000000000001", "Integer Overflow (>9 digits)", 1, 3},
      {"  1e400", "Real Number Out of Range", 1, 3},
      {"a 9999999999999999999e299", "Real Number Out of Range", 1, 3},
      {"1e-400", "Real Number Out of Range", 1, 1},
  };
  for (const ErrorCase& c : cases) {
    open(c.input);
    // capture() runs the reading and returns what was raised. The loop lets the tokens before the
    // error pass, and ten rounds are more than any row needs.
    ScriptError e = capture([&] {
      for (int i = 0; i < 10; ++i)
        if (next() == 1) break;
    });
    EXPECT_TRUE(e.raised) << c.input;
    EXPECT_EQ(e.category, RTException::stop_parse) << c.input;
    EXPECT_EQ(e.message, c.message) << c.input;
    EXPECT_EQ(e.line, c.line) << c.input;
    EXPECT_EQ(e.start_column, c.column) << c.input;
  }
}

TEST_F(PDEToken, NameTooLongForItsRecord) {
  // The longest line a string holds, all of it one name.
  open(std::string(65519, 'a') + "\nb");
  ScriptError e = capture([&] { next(); });
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message, "Name too long: more than 65518 characters");
  EXPECT_EQ(e.line, 1);
  EXPECT_EQ(e.start_column, 1);
}

TEST_F(PDEToken, IncludeFilesAreReadInPlace) {
  // The open comment ends with its own file; if it ran on into part.pde, D would be lost.
  write("inner.pde", "c { a comment left open");
  write("part.pde", "b #include 'inner.pde' d");
  open("a #INCLUDE \"part.pde\" e\nf");
  std::vector<std::string> names;
  std::vector<std::string> files;
  while (next() == 2) {
    names.push_back(value().text.c_str());
    // The location names the file the token stands in, which has to switch back to part.pde for D
    // and to main.pde for E.
    files.push_back(std::filesystem::path(value().where.file->name().c_str()).filename());
  }
  // The loop also ends on any terminal other than an identifier, so this makes sure that it was
  // the end of the text.
  EXPECT_EQ(value().symbol, 1);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E", "F"}));
  EXPECT_EQ(files, (std::vector<std::string>{"main.pde", "part.pde", "inner.pde", "part.pde",
                                             "main.pde", "main.pde"}));
}

// Kept outside the test because the hook below is a lambda without captures and could not reach a
// local vector.
std::vector<std::string> saved_paths;

TEST_F(PDEToken, EditorCopyIsSavedBeforeEachOpeningAttempt) {
  PDEParserData::set_editor_save_hook([](const BString& path) {
    // A leading '/' tells a path joined with the script's folder from the name just as the script
    // gives it.
    saved_paths.push_back(std::filesystem::path(path.c_str()).filename().string() +
                          (path.c_str()[0] == '/' ? " in folder" : " as written"));
  });
  saved_paths.clear();
  write("inc.pde", "x");
  open("#include 'inc.pde' #include 'absent.pde'");
  ScriptError e = capture([&] {
    while (next() != 1) {
    }
  });
  // The hook is set for the class, not for one parser, so it is taken out again before later tests
  // open files.
  PDEParserData::set_editor_save_hook(nullptr);
  EXPECT_EQ(e.message, "Missing Include File\nabsent.pde");
  // inc.pde is found in the folder and needs one attempt. absent.pde is tried there, then as
  // written, and only then reported, with the hook called before each try.
  EXPECT_EQ(saved_paths, (std::vector<std::string>{"inc.pde in folder", "absent.pde in folder",
                                                   "absent.pde as written"}));
}

TEST_F(PDEToken, IncludeNameFromPartsAndStage) {
  problem_->stage = 2;
  IDRecord* s = new IDRecord(BString("BASE"));
  Tree* t = new Tree(TreeOp::treestring);
  BString base("pa");
  // The tree points at the local string and does not own it, so base has to stay alive until the
  // tree is freed.
  t->refname = &base;
  t->valclass = ValClass::String;
  s->set(SymKind::Parameter, 1, 0, 0, t);
  problem_->scopes.scope(1)->insert(s);
  IDRecord* n = new IDRecord(BString("N"));
  // A fractional parameter value is cut to its whole part in the name, so 3.7 gives "3".
  Tree* three = new Tree(3.7);
  n->set(SymKind::Parameter, 2, 0, 0, three);
  problem_->scopes.scope(1)->insert(n);
  write("part2", "inside");
  write("part3", "third");
  // The first name is put together as "pa" + "rt" + "2", the stage set above. In the second,
  // $undeclared and $'x' add nothing, so "part" + "3" remains.
  open("#include base + 'rt' + $stage after\n#include 'part' + $n + $undeclared + $'x' last");
  std::vector<std::string> names;
  while (next() == 2) names.push_back(value().text.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"INSIDE", "AFTER", "THIRD", "LAST"}));
  EXPECT_EQ(problem_->staged_include, 0);
  Free_Tree(t);
  Free_Tree(three);
}

TEST_F(PDEToken, IncludeErrors) {
  write("self.pde", "x #include 'self.pde'");
  // ping and pong include each other, so the cycle closes only at the second level, when pong asks
  // for ping while it is still open.
  write("ping.pde", "#include 'pong.pde'");
  write("pong.pde", "#include 'ping.pde'");
  write("alias.pde", "#include './alias.pde'");
  std::string dir = folder_.string() + "/";
  // K is declared but has no string value, which separates "String Identifier Required" from the
  // "Unknown Identifier" of a name that is not declared.
  IDRecord* k = new IDRecord(BString("K"));
  k->set(SymKind::Parameter, 1, 0, 0, nullptr);
  problem_->scopes.scope(1)->insert(k);
  // An error in a cycle is placed in the file that closes it: the 1:3 for self.pde is the
  // directive behind the x in that file. A bad name is reported at the name itself, column 10,
  // just behind "#include ".
  const ErrorCase cases[] = {
      {"\n  #include 'nowhere.pde'", "Missing Include File\nnowhere.pde", 2, 3},
      {"#include 'self.pde'", "Recursive Include File\nself.pde", 1, 3},
      {"#include 'ping.pde'", "Recursive Include File\nping.pde", 1, 1},
      // The same file under another spelling.
      {"#include 'alias.pde'", "Recursive Include File\n./alias.pde", 1, 1},
      {"#include main.pde", "Unknown Identifier", 1, 10},
      {"#include sin", "Unknown Identifier", 1, 10},
      {"#include k", "String Identifier Required", 1, 10},
  };
  for (const ErrorCase& c : cases) {
    open(c.input);
    ScriptError e = capture([&] {
      for (int i = 0; i < 10; ++i)
        if (next() == 1) break;
    });
    std::string message = e.message;
    // The cycles name the resolved path.
    if (message.rfind("Recursive", 0) == 0) message.replace(message.find(dir), dir.size(), "");
    EXPECT_EQ(e.category, RTException::stop_parse) << c.input;
    EXPECT_EQ(message, c.message) << c.input;
    EXPECT_EQ(e.line, c.line) << c.input;
    EXPECT_EQ(e.start_column, c.column) << c.input;
  }
}

// A line longer than a string holds lost its tail without a word, and a
// syntax error in that tail went unseen.
TEST_F(PDEToken, LineTooLongStopsAtItsLine) {
  // 7 + 65600 + 3 = 65610 characters, above the limit of 65519, with the illegal characters at the
  // very end where a cut line would hide them.
  const std::string long_line = "  k = 1" + std::string(65600, ' ') + "} ?";
  write("long.pde", "a\n" + long_line + "\n");
  // The long line is tried behind a good line, inside a comment, as the first line and in an
  // included file. A comment gives no exemption, and the error names the file that holds the line.
  struct Case {
    std::string script;
    int line;
    const char* file;
  } cases[] = {
      {"x y\n" + long_line + "\nz", 2, "main.pde"},
      {"{ a comment\n" + long_line + "\n} z", 2, "main.pde"},
      {long_line, 1, "main.pde"},
      {"x #include 'long.pde' y", 2, "long.pde"},
  };
  for (const Case& c : cases) {
    open(c.script);
    ScriptError e = capture([&] {
      for (int i = 0; i < 10; ++i)
        if (next() == 1) break;
    });
    EXPECT_EQ(e.category, RTException::stop_parse) << c.line;
    EXPECT_EQ(e.message, "Line too long: more than 65519 characters");
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.start_column, 1);
    EXPECT_EQ(std::filesystem::path(e.file).filename().string(), c.file);
  }
}

// Files that each include the next one twice once meant 2^n readings.
TEST_F(PDEToken, IncludeExpansionsAreCounted) {
  // Reading everything would open f20 2^19 = 524288 times, so the parse can end in reasonable time
  // only through the limit on includes.
  const int files = 20;
  for (int i = 1; i < files; ++i) {
    std::string next_file = "f" + std::to_string(i + 1) + ".pde";
    write("f" + std::to_string(i) + ".pde",
          "a\n#include '" + next_file + "'\n#include '" + next_file + "'\n");
  }
  write("f" + std::to_string(files) + ".pde", "b\n");
  open("#include 'f1.pde'");
  int names = 0;
  ScriptError e = capture([&] {
    while (next() == 2) ++names;
  });
  EXPECT_EQ(e.category, RTException::stop_parse);
  EXPECT_EQ(e.message.rfind("Too Many Include Files\n", 0), 0u) << e.message;
  EXPECT_NE(e.message.find(".pde"), std::string::npos);
  // Each include directive in these files begins its line, so whichever one hits the limit is
  // reported at column 1.
  EXPECT_EQ(e.start_column, 1);
  // A file gives one name per opening, so the names read stay within the number of files opened.
  EXPECT_LT(names, 2 * TextFileGroup::kMaxIncludes);
  EXPECT_EQ(data_->text.includes(), TextFileGroup::kMaxIncludes);

  // A fresh parse counts from 0 again.
  write("twice.pde", "#include 'f20.pde' #include 'f20.pde'");
  open("#include 'twice.pde' c");
  std::vector<std::string> seen;
  while (next() == 2) seen.push_back(value().text.c_str());
  // Including the same file twice in a row is no cycle, because the first copy is closed before
  // the second is opened.
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "B", "C"}));
}

// A folder gave a system error without location, a FIFO blocked the parse
// in open(2) and /dev/zero was read for ever.
TEST_F(PDEToken, OnlyRegularFilesAreRead) {
  std::filesystem::create_directory(folder_ / "sub");
  std::string fifo = (folder_ / "pipe").string();
  // Without the FIFO the second row would only test a file that does not exist, so the test stops
  // here if it cannot be made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Anything that is not a regular file is reported just like a missing one, at the place of its
  // directive.
  const ErrorCase cases[] = {
      {"#include 'sub'", "Missing Include File\nsub", 1, 1},
      {"x\n #include 'pipe'", "Missing Include File\npipe", 2, 2},
      {"#include '/dev/zero'", "Missing Include File\n/dev/zero", 1, 1},
  };
  for (const ErrorCase& c : cases) {
    open(c.input);
    ScriptError e = capture([&] {
      for (int i = 0; i < 10; ++i)
        if (next() == 1) break;
    });
    EXPECT_EQ(e.category, RTException::stop_parse) << c.input;
    EXPECT_EQ(e.message, c.message) << c.input;
    EXPECT_EQ(e.line, c.line) << c.input;
    EXPECT_EQ(e.start_column, c.column) << c.input;
  }
  // The main script is held to the same rule, but initialize() answers with false instead of
  // raising an error.
  for (const std::string& script : {(folder_ / "sub").string(), fifo, std::string("/dev/zero")})
    EXPECT_FALSE(data_->initialize(BString(script.c_str()), listing_)) << script;
}

// The value of "$P" is written with "%d": 1e300 or NaN has no such text.
TEST_F(PDEToken, IncludeParameterOutOfRange) {
  // The limits are those of a 32-bit int: -3e9 is below -2147483648, 1e300 is far above the range,
  // and NaN has to be caught apart because it compares false with either limit.
  struct Case {
    const char* name;
    double value;
  } cases[] = {{"HUGE", 1e300}, {"LOW", -3e9}, {"NAN", std::nan("")}};
  std::vector<Tree*> trees;
  for (const Case& c : cases) {
    IDRecord* p = new IDRecord(BString(c.name));
    trees.push_back(new Tree(c.value));
    p->set(SymKind::Parameter, 1, 0, 0, trees.back());
    problem_->scopes.scope(1)->insert(p);
  }
  for (const Case& c : cases) {
    open(std::string("#include 'part' + $") + c.name);
    // The name is put together while the first token is being looked for, so a single reading is
    // enough to raise the error.
    ScriptError e = capture([&] { next(); });
    EXPECT_EQ(e.category, RTException::stop_parse) << c.name;
    EXPECT_EQ(e.message, std::string("Include Parameter Out of Range\n") + c.name);
    EXPECT_EQ(e.line, 1);
    // "#include 'part' + $" has 19 characters, so column 20 is the parameter's name and not the
    // '$' before it.
    EXPECT_EQ(e.start_column, 20);
  }
  for (Tree* t : trees) Free_Tree(t);
}

TEST_F(PDEToken, EmptyIncludeNameIsTerminalZero) {
  open("#include '' x");
  // Terminal 0 is not the end of the text, which is 1; no file is opened and reading goes on
  // behind the directive with x.
  EXPECT_EQ(next(), 0);
  EXPECT_EQ(next(), 2);
}

TEST_F(PDEToken, PreludeIsReadFirst) {
  open("c");
  // Each prelude goes in front of what is there already, so the one given last is read first. The
  // blanks at their ends keep the names from running together.
  data_->text_prelude(BString("b "));
  data_->text_prelude(BString("a "));
  std::vector<std::string> names;
  while (next() == 2) names.push_back(value().text.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
}

}  // namespace

namespace {

// A token with its values and positions, and the file's position after it.
std::string describe_token(const BToken& t, int kind, const TextLoc& where, const TextFile& f) {
  char buf[400];
  // Seventeen significant digits tell any two different finite doubles apart, so readers that
  // round differently give different lines. The pushback text is included, which shows characters
  // that one reader has put back and the other has not.
  std::snprintf(buf, sizeof buf, "k%d c%d i%lld r%.17g e%d d%d n[%s] s[%s] @%d:%d-%d:%d f%d:%d p[%s]",
                kind, t.character(), static_cast<long long>(t.integer()), t.real(), t.error(),
                t.comment_depth(), t.name().c_str(), t.string().c_str(), where.start_line,
                where.start_column, where.end_line, where.end_column, f.line(), f.column(),
                f.pushback().c_str());
  return buf;
}

// What is done between two tokens, to both readers alike.
enum class Between { kNothing, kPeek, kGiveBackText, kSeekBack };

// Reads a text to its end and describes each token, doing the same thing after each one, so that
// two readers can be compared line by line. where has to be the reader's own location, since it is
// read again after each token.
std::vector<std::string> token_trace(BToken& t, TextLoc& where, TextFile& f, Between between) {
  std::vector<std::string> out;
  bool sought = false;
  // Stops a reader that never reaches the end; the traces then show where the two part.
  for (int i = 0; i < 400; ++i) {
    const int kind = t.next_token();
    out.push_back(describe_token(t, kind, where, f));
    // Cleared after the token is described, so that an error shows up in the trace but does not
    // stick to the following token.
    t.clear_error();
    // Nothing is done after the end token, so no text is pushed back behind the end and a text
    // with fewer than six tokens is never moved by kSeekBack.
    if (kind == BToken::kEnd) break;
    switch (between) {
      case Between::kNothing:
        break;
      case Between::kPeek: {  // the scanner's look for a second character
        const int c = t.getc();
        t.ungetc(c);
        break;
      }
      case Between::kGiveBackText:  // text pushed in front of the rest
        if (i % 3 == 0) {
          // The character given back last is read first, so 'y' goes before 'x' to be read as
          // "xy". It may join what follows, as in front of a name.
          t.ungetc('y');
          t.ungetc('x');
        }
        break;
      case Between::kSeekBack:  // a loop reading its body again
        if (!sought && i == 5) {
          // Moves the file under the reader after the sixth token, so anything the reader still
          // holds of its current line must be dropped.
          f.seek(1, 2);
          sought = true;
        }
        break;
    }
  }
  return out;
}

// Adds nothing to the fixture; it gives the tokenizer tests a suite name of their own.
class LineWindow : public ScriptFixture {};

}  // namespace

// Every kind of token, at line ends, over empty lines and across lines,
// with look-ahead, text given back and the file moved between tokens: the
// same tokens, values, errors, positions and file positions as reading
// one character at a time.
TEST_F(LineWindow, ReadsAsOneCharacterAtATime) {
  // The texts gather at the borders of the number and comment rules: digit counts around 9 and 19,
  // exponents near 299 and 308, incomplete forms such as "6e" and "7e+", and comment signs cut by
  // a line end. Errors are welcome here, since the trace records them and reading goes on.
  const char* texts[] = {
      "TITLE 'generated'\nDEFINITIONS\n  k1 = 1.5*sin(x1) + (y - 2)^2 / 3  { note 1 }\nEND",
      "a\n\n\nb  \n\t c_1 d2e3",
      "12 0x1F 0XAB 007 1..2 3.e5 4.5E-3 6e 7e+ .5 . .x 1.5.6 99999999999999999999",
      "123456789012345678901234567890 0x123456789ABCDEF01 1e400 1e-400 2.5e-320",
      "'open\n\"two\" 'it''s' \"a'b\"",
      "{ nested { deeper } still\n over lines } x /* c /* d */ */ y */ z",
      "a ! to the end\nb !\n!\nc",
      "<=>=<>/=**//*+ ( ) [ ] , ; : @ # $ % & | ~ ^ ? \\ -",
      "x{\n\n}y/*\n*/z",
      "   \n  \n  last",
      "ab",
      "x\r\ny\rz",
      "a{ open comment to the end\nof the text",
      "end 'open string",
      "123456789012345678 1234567890123456789 12345678901234567890\n9\n77",
      "9223372036854775807 9223372036854775808 99999999999999999999+1 1234567890123456789012;",
      "5. 5e 5E3 7x 8X1 0 00 09 1a b2",
      "0.05 12.000 3.14159265358979323 0.12345678901234567 7.5e2 1.5E 2.5)*1.25\n9.75",
      "123456789.123456789 12345678901234567.5 1.000000000000000001 0.0 00.5 10.5.5",
      "9.8765432101234567 4.12345678901234567 3.7 2.0000000000000002 7.450580596923828125;",
      "name_at_the_end\nnext_one(42)\n42",
      "1e5 2E-3 3e+7 4.5e12 6.25E-300 7e299 8e300 9e-299 1e-300 1.5e-310 2e308 0e5 0.0e-2",
      "1e1000 1e+1234 5.5e-1000 1.5e 2.5e+ 3.5e- 4e+x 5E-y 6ex 7.e3 8.5E3.5 9e3e4 1e03 1e003",
      "0.5 0.25e1 00.75 0x1F 00x2 0X 0e 0.e1 05 0.000001 0.0000000000000001 1234567.0e-7",
      "12345678901234567e2 1.2345678901234567e-5 99999999999999999.9e1 4e0 4.0e0 4.5e-0",
      "1.5e3\n2e\n3e+\n4e-2\n5.5",
      "12345678901234567e299 99999e299 1.5e299 123456789012.5e299 1e299 0.1e-299 1.5e-299",
      "123456789 1234567890 999999999+1 1000000000; 12ab 5_ 7. 8.. 9e 42\n43",
      "a/\n*b/*c*/ d/ /e //f */ g*/ _h ( /", "x/*\n", "/**/ /*/ * / ** _ __a",
      "{c}{}{ a/b*c }{/}{*}{ x{y} }q{ }} {{}\n}", "{ unclosed\n} ! a ! b {\t\nq !\n{ \"s\" }",
  };
  for (const char* text : texts) {
    for (Between between :
         {Between::kNothing, Between::kPeek, Between::kGiveBackText, Between::kSeekBack}) {
      // Each reader gets a file of its own, because reading, pushing back and seeking all change
      // the file's state.
      TextFile fa, fb;
      ASSERT_TRUE(fa.read_string(text));
      ASSERT_TRUE(fb.read_string(text));
      ::PDEToken windowed;
      // The leading :: in the declaration above picks the tokenizer class, as the test fixture in
      // the unnamed namespace bears the same name.
      windowed.set_source(&fa, nullptr);
      OneAtATime plain(fb);
      const std::vector<std::string> got = token_trace(windowed, windowed.where, fa, between);
      const std::vector<std::string> want = token_trace(plain, plain.where, fb, between);
      EXPECT_EQ(got, want) << text << " / mode " << static_cast<int>(between);
    }
  }
}

// A file longer than its window slides while it is read: the lines lent to
// the tokenizer move, and the tokens stay those of one-at-a-time reading.
TEST_F(LineWindow, AcrossASlidingFile) {
  std::string text;
  // Forty lines of a name, '=' and a number make about 120 tokens, well below the 400 at which a
  // trace would be cut.
  for (int i = 1; i <= 40; ++i)
    text += "v" + std::to_string(i) + " = " + std::to_string(i) + ".25 { c }\n";
  const std::string path = write("long.pde", text);
  TextFile fa, fb;
  ASSERT_TRUE(fa.read(BString(path.c_str()), 8));
  ASSERT_TRUE(fb.read(BString(path.c_str()), 8));
  // Part of the file must still be unread here; with the whole text in the window nothing would
  // slide and the comparison would show nothing new.
  ASSERT_TRUE(fa.more());
  ::PDEToken windowed;
  windowed.set_source(&fa, nullptr);
  OneAtATime plain(fb);
  // Peeking after each token also looks past the line ends, where the window may have to move
  // while a token has only just been read.
  EXPECT_EQ(token_trace(windowed, windowed.where, fa, Between::kPeek),
            token_trace(plain, plain.where, fb, Between::kPeek));
}
