// The mesh rows read straight from their lines: each number the scan takes
// has the token readers' value to the bit, every form it leaves to them
// reads as before, and a damaged row gives its error where it always did.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "datafiles/tests/transfer_test_support.h"
#include "datafiles/transfer_rows.h"

namespace {

using transfer_rows::RowScan;

// The token readers' outcome for text: the value's bits, or the error.
struct Old {
  bool ok = false;
  double value = 0;
  int32_t integer = 0;
  std::string error;
};

Old old_number(const std::string& text) {
  auto t = transfer_over(text);
  Old o;
  o.error = raised(*t, [&] { o.value = t->get_number(); });
  o.ok = o.error.empty();
  return o;
}

Old old_integer(const std::string& text) {
  auto t = transfer_over(text);
  Old o;
  o.error = raised(*t, [&] { o.integer = t->get_integer(); });
  o.ok = o.error.empty();
  return o;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string read_whole(Transfer& t) {
  return raised(t, [&] {
    if (!t.check_header()) t.transfer_error("Version Error");
    t.load_transfer();
  });
}

}  // namespace

TEST(TransferRows, NumbersMatchTheTokenReaders) {
  // taken: whether the scan must take the text (the forms the writer uses
  // must not all fall back); whatever it takes must equal the old reading.
  struct Case {
    const char* text;
    bool number_taken, integer_taken;
  } cases[] = {
      {"0", true, true},
      {"7", true, true},
      {"-7", true, true},
      {"007", true, true},
      {"-0", true, true},
      {"2147483647", true, true},
      {"-2147483647", true, true},
      {"2147483648", true, false},  // out of range as an integer
      {"-2147483648", true, false},
      {"123456789012345678", true, false},
      {"1234567890123456789", false, false},   // 19 digits: left to the tokenizer
      {"12345678901234567890", false, false},  // overflows there
      {"0.5", true, false},
      {"-0.5", true, false},
      {"-0.0", true, false},
      {"0.0", true, false},
      {"1.00000000000", true, false},
      {"0.999980417826", true, false},
      {"0.00625811184693", true, false},
      {"6.12323399574e-17", true, false},
      {"-1.83697019872e-16", true, false},
      {"1.22464679915E+16", true, false},
      {"123.456e2", true, false},
      {"1e5", true, false},
      {"1E-05", true, false},
      {"0e999", true, false},
      {"0.000000000000000001", true, false},
      {"0.1234567890123456789", false, false},  // more digits than kept exactly
      {"9.99999999999999999e-10", true, false},
      {"2.5e-290", true, false},
      {"2.5e-300", false, false},  // beyond the power table: rounded from its text
      {"1e-320", false, false},    // below the normal range
      {"4.9406564584124654e-324", false, false},
      {"1.7976931348623157e308", false, false},
      {"1e400", false, false},
      {"1e2999", false, false},
      {"5.", false, false},
      {".5", false, false},
      {"-.5", false, false},
      {"0x1F", false, false},
      {"1e", false, false},
      {"1e+", false, false},
      {"1.5x", false, false},
      {"12a", false, false},
      {"--5", false, false},
      {"- 5", false, false},
      {"+5", false, false},
      {"-", false, false},
      {"", false, false},
      {"inf", false, false},
      {"-inf", false, false},
      {"Infinity", false, false},
      {"nan", false, false},
      {"NaN", false, false},
      {"{1} 2", false, false},
      {"! 2", false, false},
      {"'2'", false, false},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    double v = 0;
    RowScan n(text.data(), static_cast<int>(text.size()));
    const bool number = n.number(v);
    EXPECT_EQ(number, c.number_taken) << text;
    const Old on = old_number(text);
    if (number) {
      ASSERT_TRUE(on.ok) << text << ": " << on.error;
      EXPECT_TRUE(same_bits(v, on.value)) << text << ": " << v << " against " << on.value;
    }
    int32_t i = 0;
    RowScan s(text.data(), static_cast<int>(text.size()));
    const bool integer = s.integer(i);
    EXPECT_EQ(integer, c.integer_taken) << text;
    const Old oi = old_integer(text);
    if (integer) {
      ASSERT_TRUE(oi.ok) << text << ": " << oi.error;
      EXPECT_EQ(i, oi.integer) << text;
    }
  }

  // Several on a line, with the blanks the tokenizer knows; the rest of the
  // line is the caller's.
  const std::string line = " 12\t-3.5e1 \v7\f 4 tail";
  RowScan s(line.data(), static_cast<int>(line.size()));
  int32_t a = 0, d = 0, e = 0;
  double b = 0;
  EXPECT_TRUE(s.integer(a) && s.number(b) && s.integer(d) && s.integer(e));
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -35.0);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(e, 4);
  int32_t more = 0;
  EXPECT_FALSE(s.integer(more));
}

// Rows the scan leaves to the token readers (a comment, a sign apart from
// its digits, a hexadecimal link, a row over two lines, a number rounded from
// its text) give the same blocks as the plain rows.
TEST(TransferRows, RowsOfOtherFormsReadAsThePlainOnes) {
  const std::string square = square_v8();
  auto plain = transfer_over(square);
  ASSERT_EQ(read_whole(*plain), "");

  std::string odd = replaced(square, " 2  1.00000000000  0.00000000000 2 1 2",
                             " 2  1.00000000000 {x} 0.00000000000 2 1 2");
  odd = replaced(odd, " 4  0.00000000000  1.00000000000 2 4 4", " 4  0.0  .1e1 2 4 0x4");
  odd = replaced(odd, " 2 16 2\n", " 2 16 - -2\n");
  odd = replaced(odd, " 4 16 4\n", " 4 16 4 ! and what follows a row is passed over\n");
  odd = replaced(odd, " 2 1 1 3 4 3 4 5 0 0 1 2 2", " 2 1 1 3 4\n 3 4 5 0 0 1 2 2");
  auto t = transfer_over(odd);
  ASSERT_EQ(read_whole(*t), "");

  const TransferMeshBlocks& p = plain->blocks;
  const TransferMeshBlocks& b = t->blocks;
  ASSERT_EQ(b.pos.size(), p.pos.size());
  for (int32_t n = 1; n <= p.pos.size(); ++n) {
    EXPECT_TRUE(same_bits(b.pos[n].x, p.pos[n].x) && same_bits(b.pos[n].y, p.pos[n].y))
        << "node " << n;
    EXPECT_EQ(b.nodekind[n], p.nodekind[n]);
    EXPECT_EQ(b.nbdid[n], p.nbdid[n]);
    EXPECT_EQ(b.nodecofs[n][1], p.nodecofs[n][1]);
  }
  ASSERT_EQ(b.sbdid.size(), p.sbdid.size());
  for (int32_t s = 1; s <= p.sbdid.size(); ++s) {
    EXPECT_EQ(b.sidekind[s], p.sidekind[s]) << "side " << s;
    EXPECT_EQ(b.sbdid[s], p.sbdid[s]) << "side " << s;
    EXPECT_EQ(b.sideflags[s], p.sideflags[s]) << "side " << s;
  }
  ASSERT_EQ(b.cellreg.size(), p.cellreg.size());
  for (int32_t c = 1; c <= p.cellreg.size(); ++c) {
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(b.cellnodes[c][k], p.cellnodes[c][k]) << "cell " << c;
      EXPECT_EQ(b.cellsides[c][k], p.cellsides[c][k]) << "cell " << c;
      EXPECT_EQ(b.cellnabors[c][k], p.cellnabors[c][k]) << "cell " << c;
    }
    EXPECT_EQ(b.cellreg[c], p.cellreg[c]);
    EXPECT_EQ(b.cellmat[c], p.cellmat[c]);
    EXPECT_EQ(b.cellflags[c], p.cellflags[c]);
  }
}

// A damaged row is read by the token readers from its start: the error is
// raised at the offending number, as it always was, and nothing of the row
// is kept beside what they keep.
TEST(TransferRows, DamagedRowsStopAtTheOffendingNumber) {
  const std::string square = square_v8();
  struct Case {
    const char* from;
    const char* to;
    const char* detail;
    const char* at;  // the text just before the error position
  } cases[] = {
      {" 1 1 1 2 3 2 5 1", " 1 1 1 9 3 2 5 1", "Node number out of range: 9 not in 1 to 4",
       " 1 1 1 9"},
      {" 2 1 1 3 4 3 4 5 0 0 1 2 2", " 2 1 1 3 4 3 4 5 0 3 1 2 2",
       "Neighbour cell out of range: 3 not in -67108864 to 2", " 2 1 1 3 4 3 4 5 0 3"},
      {" 3 16 3\n", " 3 4096 3\n", "Side kind out of range: 256 not in 0 to 255", " 3 4096"},
      {" 2  1.00000000000  0.00000000000 2 1 2", " 2  1.00000000000  0.00000000000 2 1 2.5",
       "Integer expected", " 2  1.00000000000  0.00000000000 2 1 2.5"},
  };
  for (const Case& c : cases) {
    const std::string text = replaced(square, c.from, c.to);
    auto t = transfer_over(text);
    EXPECT_EQ(read_whole(*t), invalid(c.detail)) << c.to;
    // The line and column the error names.
    const size_t row = text.find(c.to);
    ASSERT_NE(row, std::string::npos);
    int line = 1;
    for (size_t k = 0; k < row; ++k) line += text[k] == '\n';
    const size_t newline = text.rfind('\n', row);
    const size_t column =
        row + std::strlen(c.at) - (newline == std::string::npos ? 0 : newline + 1) + 1;
    EXPECT_EQ(t->error_position.start_line, line) << c.to;
    EXPECT_EQ(t->error_position.start_column, column) << c.to;
  }
}

// A count far beyond what the file holds sizes the tables by the text, not
// by the count, and the reading ends with the error it always gave.
TEST(TransferRows, DamagedCountsMakeNoHugeTables) {
  const std::string square = square_v8();
  struct Case {
    const char* from;
    const char* to;
    const char* detail;
  } cases[] = {
      {" 4 NODES", " 60000000 NODES", "Number expected"},
      {" 5 SIDES 0 0", " 60000000 SIDES 0 0", "Side Misnumbered"},
      {" 2 CELLS", " 60000000 CELLS", "Integer expected"},
  };
  for (const Case& c : cases) {
    auto t = transfer_over(replaced(square, c.from, c.to));
    EXPECT_EQ(read_whole(*t), invalid(c.detail)) << c.to;
    const TransferMeshBlocks& b = t->blocks;
    EXPECT_LT(b.pos.capacity(), 2000) << c.to;
    EXPECT_LT(b.nodecofs.capacity(), 2000) << c.to;
    EXPECT_LT(b.sbdid.capacity(), 2000) << c.to;
    EXPECT_LT(b.sidecofs.capacity(), 2000) << c.to;
    EXPECT_LT(b.cellnodes.capacity(), 2000) << c.to;
    EXPECT_LT(b.cellcofs.capacity(), 2000) << c.to;
  }
}
