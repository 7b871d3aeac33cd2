// The transfer file reader on texts written for the tests: header versions,
// the token readers, duplicated coefficients, histories and border scales,
// and the damaged forms of each with the exact error they give.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "datafiles/tests/transfer_test_support.h"

// Transfer::check_header
TEST(TransferHeader, VersionsFiveToEightAreRead) {
  // Versions outside 5 to 8 fail in two ways: 900 is turned down with false and no error, while
  // 400 and 000 raise one. A header that cannot be parsed, be it a small k, a missing v, a letter
  // for the digit or an empty text, also gives false. In all these cases version stays 0.
  struct Case {
    const char* text;
    bool accepted;
    int version;
    const char* detail;  // null: no error
  } cases[] = {
      {"{ comment\n block }\n Kestrix v800 Transfer File\n", true, 8, nullptr},
      {" Kestrix v700 Transfer File\n", true, 7, nullptr},
      {" Kestrix v600 Transfer File\n", true, 6, nullptr},
      {" Kestrix v500 Transfer File\n", true, 5, nullptr},
      {" Kestrix v900 Transfer File\n", false, 0, nullptr},
      {" Kestrix vX00 Transfer File\n", false, 0, nullptr},
      {" kestrix v800 Transfer File\n", false, 0, nullptr},
      {" Kestrix 800 Transfer File\n", false, 0, nullptr},
      {" Kestrix v\n", false, 0, nullptr},
      {"", false, 0, nullptr},
      {" Kestrix v400 Transfer File\n", false, 0, "Old file format no longer supported"},
      {" Kestrix v000 Transfer File\n", false, 0, "Old file format no longer supported"},
  };
  for (const Case& c : cases) {
    auto t = transfer_over(c.text);
    // When check_header raises, the assignment in the lambda never happens, so this starting value
    // is what the old versions are compared with.
    bool accepted = false;
    const std::string message = raised(*t, [&] { accepted = t->check_header(); });
    EXPECT_EQ(message, c.detail ? invalid(c.detail) : "") << c.text;
    EXPECT_EQ(accepted, c.accepted) << c.text;
    EXPECT_EQ(t->version, c.version) << c.text;
  }
}

// Transfer::get_integer, get_number, get_list, get_numbered_name
TEST(TransferTokens, ReadersAndTheirErrors) {
  // The readers consume this text from left to right, so the calls below must keep the order of
  // the tokens. An added or dropped call shifts everything after it.
  auto t = transfer_over("--5 -7 2.5e1 - 3 ( 1 40000 70000 ) 4 nodes 12345678901");
  // Two minus signs cancel out.
  EXPECT_EQ(t->get_integer(), 5);
  EXPECT_EQ(t->get_integer(), -7);
  EXPECT_DOUBLE_EQ(t->get_number(), 25.0);
  // The sign may stand apart from its digits: "- 3" is read as -3.
  EXPECT_DOUBLE_EQ(t->get_number(), -3.0);
  LVector list;
  t->get_list(list);
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[2], 40000) << "node numbers above 32767 are kept";
  EXPECT_EQ(list[3], 70000);
  // The number is returned and the name is left in block_name in capitals, so "nodes" in the text
  // becomes NODES.
  EXPECT_EQ(t->get_numbered_name(), 4);
  EXPECT_STREQ(t->block_name.c_str(), "NODES");
  // 12345678901 is above 2147483647, the largest 32-bit integer, and must raise an error instead
  // of wrapping round.
  EXPECT_EQ(raised(*t, [&] { t->get_integer(); }), invalid("Integer out of range"));

  // A real written as the escape character and its eight raw bytes.
  const double v = -1.25e-7;
  std::string text = "#";
  // The bytes are appended by length, not as a C string, and in the memory order of the machine
  // running the test.
  text.append(reinterpret_cast<const char*>(&v), sizeof v);
  text += " 1";
  // Raw bytes share the line with ordinary text, so a zero, line feed or carriage return among
  // them could end it early. This guards the choice of v: another value may need a different
  // exponent.
  ASSERT_EQ(text.find_first_of(std::string("\0\n\r", 3)), std::string::npos) << "bytes a text line can hold";
  t = transfer_over(text);
  // Compared for exact equality, since the bytes are copied and no decimal conversion can round
  // them.
  EXPECT_EQ(t->get_number(), v);
  // Reading the 1 afterwards shows that exactly eight bytes were taken after the escape character.
  EXPECT_EQ(t->get_integer(), 1);

  // The same text can suit one reader and not another, so the reader is part of the case. For
  // integers a leading plus and a decimal point are both refused, and a list may not hold negative
  // numbers or end without its parenthesis.
  struct Case {
    const char* text;
    int reader;  // 0 integer, 1 number, 2 list, 3 numbered name
    const char* detail;
  } cases[] = {
      {"+5", 0, "Integer expected"},
      {"x", 0, "Integer expected"},
      {"", 0, "Integer expected"},
      {"2.5", 0, "Integer expected"},
      {"x", 1, "Number expected"},
      {"", 1, "Number expected"},
      {"1 2", 2, "Parenthesized List expected"},
      {"( 1 -2 )", 2, "Parenthesized List expected"},
      {"( 1 2", 2, "Parenthesized List expected"},
      {"3 4", 3, "Bad Identifier"},
      {"3", 3, "Bad Identifier"},
  };
  for (const Case& c : cases) {
    t = transfer_over(c.text);
    const std::string message = raised(*t, [&] {
      LVector l;
      switch (c.reader) {
        case 0: t->get_integer(); break;
        case 1: t->get_number(); break;
        case 2: t->get_list(l); break;
        default: t->get_numbered_name(); break;
      }
    });
    EXPECT_EQ(message, invalid(c.detail)) << c.text;
  }
}

namespace {

// An input that has read a header of two variables (the first a field item,
// the second given with a value), four coefficients and three materials.
std::unique_ptr<Transfer> after_header(const std::string& text) {
  // Sets by hand what the block readers need from a header, so the texts can start directly at a
  // block.
  auto t = transfer_over(text);
  t->nvars = 2;
  t->isfieldvar.resize(2, 2);
  // With one field variable, a coefficient row in these tests is a number followed by a single
  // value.
  t->isfieldvar[1] = 1;
  t->gdata.resize(2, 2);
  t->xdata.Resize(2, 2);
  // These two limits show up in the expected messages: coefficient numbers run from 1 to 4 and
  // materials from 1 to 3.
  t->meshdof = 4;
  t->nmaterials = 3;
  return t;
}

}  // namespace

// Transfer::read_coefficients; coefficient_value
TEST(TransferCoefficients, DuplicatesKeepEachMaterialsValue) {
  // Coefficient 3 comes under materials 1, 3 and 2, in that order, so the lookup cannot rely on
  // blocks arriving sorted by material.
  auto t = after_header(
      " 3 COEFFICIENTS 1\n 1  1.5\n 3  30.0\n 4 4.0\n"
      " 1 COEFFICIENTS 3\n 3  33.0\n"
      " 1 COEFFICIENTS 2\n 3  32.0\n"
      "0 ENDFILE\n");
  // The first header is read by the caller: its count is passed to read_blocks and its name waits
  // in block_name. Both calls sit in the lambda so that an error in either is caught.
  ASSERT_EQ(raised(*t, [&] { t->read_blocks(t->get_numbered_name()); }), "");
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 1, 1), 1.5);
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 1, 3), 1.5) << "not duplicated: one value";
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 3, 1), 30.0);
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 3, 2), 32.0);
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 3, 3), 33.0);
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 2, 1), 0.0) << "never given";
  // Three values for one coefficient still make one entry in the list of duplicates.
  ASSERT_EQ(t->duplicates.size(), 1);
  EXPECT_EQ(t->duplicates[1], 3);
  EXPECT_TRUE(t->ucofflags[3] & Transfer::kDuplicated);
  EXPECT_FALSE(t->ucofflags[1] & Transfer::kDuplicated);
}

// Damaged coefficient blocks: every index checked against its size.
TEST(TransferCoefficients, DamagedBlocks) {
  // Indices are checked at both ends, with 0 refused as well as numbers above the limit. Where the
  // text ends early, the message names the token that was due: a coefficient number after a full
  // row, a value after the lone 2.
  struct Case {
    const char* text;
    const char* detail;
  } cases[] = {
      {" 1 COEFFICIENTS 1\n 5 1.0\n", "Coefficient number out of range: 5 not in 1 to 4"},
      {" 1 COEFFICIENTS 1\n 0 1.0\n", "Coefficient number out of range: 0 not in 1 to 4"},
      {" 1 COEFFICIENTS 1\n -2 1.0\n", "Coefficient number out of range: -2 not in 1 to 4"},
      {" 1 COEFFICIENTS 4\n 1 1.0\n", "Material number out of range: 4 not in 1 to 3"},
      {" 1 COEFFICIENTS 0\n 1 1.0\n", "Material number out of range: 0 not in 1 to 3"},
      {" -1 COEFFICIENTS 1\n", "Block count out of range: -1"},
      {" 2 COEFFICIENTS 1\n 1 1.0\n", "Integer expected"},
      {" 2 COEFFICIENTS 1\n 1 1.0\n 2", "Number expected"},
      {" 1 COEFFICIENTS 1\n 1 x\n", "Number expected"},
  };
  for (const Case& c : cases) {
    auto t = after_header(c.text);
    EXPECT_EQ(raised(*t, [&] { t->read_blocks(t->get_numbered_name()); }), invalid(c.detail)) << c.text;
  }
}

// Transfer::read_histories
TEST(TransferHistories, RecordsAndTheirData) {
  // The first line announces two records over three times. Record 1 has one curve at two points,
  // so 'u' is followed by two rows of three values. Record 2 has two curves and no points, and
  // each name is followed by one row.
  auto t = after_header(
      " 2 HISTORIES 3\n 0 0.5 1\n"
      " 1 HISTORY 2 -1e37 0 1 2 0 2\n 'x'\n 10 20\n 'a1'\n 'a2'\n 'u'\n 1 2 3\n 4 5 6\n"
      " 2 HISTORY 0 0 0 0 0 1 0\n 'v'\n 7 8 9\n 'w'\n 10 11 12\n"
      "0 ENDFILE\n");
  ASSERT_EQ(raised(*t, [&] { t->read_blocks(t->get_numbered_name()); }), "");
  ASSERT_EQ(t->histtimes.size(), 3);
  EXPECT_DOUBLE_EQ(t->histtimes[2], 0.5);
  EXPECT_DOUBLE_EQ(t->histparam1[1], -1e37);
  EXPECT_EQ(t->histstates[2], 1);
  EXPECT_STREQ(t->vstext[1].c_str(), "x");
  EXPECT_DOUBLE_EQ(t->histaxis[1][2], 20.0);
  // Record 2 goes straight from its header to the curve 'v', so its text stays empty.
  EXPECT_EQ(t->vstext[2].length(), 0);
  EXPECT_STREQ(t->attext[1][2].c_str(), "a2");
  EXPECT_STREQ(t->funtext[2][2].c_str(), "w");
  EXPECT_DOUBLE_EQ(t->histdat[1][1][2][3], 6.0) << "second at-point, third time";
  EXPECT_DOUBLE_EQ(t->histdat[2][2][1][1], 10.0) << "no at-points: one group";

  // In the last case neither count is negative, but 3000 curves times 2000 points make 6000000
  // groups. The product is refused even though there are no times to store.
  struct Case {
    const char* text;
    const char* detail;
  } cases[] = {
      {" 1 HISTORIES 2\n 0 1\n 1 HISTORX 0 0 0 0 0 0 0\n", "Expected HISTORY"},
      {" 1 HISTORIES -2\n", "History time count out of range: -2"},
      {" 1 HISTORIES 2\n 0 1\n 1 HISTORY -1 0 0 0 0 0 0\n", "History point count out of range: -1"},
      {" 1 HISTORIES 2\n 0 1\n 1 HISTORY 0 0 0 0 0 0 0\n 'u'\n 1", "Number expected"},
      {" 1 HISTORIES 2\n 0 1\n 1 HISTORY 1 0 0 0 0 0 0\n 7\n", "Name Expected"},
      {" 1 HISTORIES 0\n 3000 HISTORY 2000 0 0 0 0 0 0\n", "History data out of range: too many curves and points"},
  };
  for (const Case& c : cases) {
    t = after_header(c.text);
    EXPECT_EQ(raised(*t, [&] { t->read_blocks(t->get_numbered_name()); }), invalid(c.detail)) << c.text;
  }
}

// Transfer::read_borders: run-length coded scales, read while the next
// position is at most the count, so a final single position is read; a
// file whose writer left that position out still reads.
TEST(TransferBorders, ScalesOfEveryRunLayout) {
  // A negative start opens a range: "-1 3 1.0" fills positions 1 to 3, and the next position is
  // then 4. A number without a sign sets one position. Positions without an entry stay 0, as does
  // the range "-2 1 9.0", which ends before it starts and fills nothing.
  struct Case {
    const char* text;
    std::vector<std::vector<double>> scales;
  } cases[] = {
      // 1, 1, 1, 2, 3, 3
      {" 1 BORDERS\n 0 BNODES 1\n 6 BSCALE 1\n -1 3 1.0\n 4 2.0\n -5 6 3.0\n0 ENDFILE\n", {{1, 1, 1, 2, 3, 3}}},
      // 1, 1, 2 with the final single position written
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n -1 2 1.0\n 3 2.0\n0 ENDFILE\n", {{1, 1, 2}}},
      // the same without it, then a second border of one position without
      // any entry: both end at the next header
      {" 2 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n -1 2 1.0\n 0 BNODES 2\n 1 BSCALE 2\n0 ENDFILE\n",
       {{1, 1, 0}, {0}}},
      // a one-position border with its entry
      {" 1 BORDERS\n 0 BNODES 1\n 1 BSCALE 1\n 1 5.5\n0 ENDFILE\n", {{5.5}}},
      // an empty border, and a range whose end is below its start
      {" 2 BORDERS\n 0 BNODES 1\n 0 BSCALE 1\n 0 BNODES 2\n 2 BSCALE 2\n 1 4.0\n -2 1 9.0\n0 ENDFILE\n",
       {{}, {4, 0}}},
  };
  for (const Case& c : cases) {
    auto t = after_header(c.text);
    ASSERT_EQ(raised(*t, [&] { t->read_blocks(t->get_numbered_name()); }), "") << c.text;
    // The reading must have gone on to the end mark. Stopping inside a border could leave the
    // right scales and still lose the blocks behind it.
    EXPECT_STREQ(t->block_name.c_str(), "ENDFILE") << c.text;
    const DVector2& s = t->blocks.borderscales;
    ASSERT_EQ(s.size(), static_cast<int32_t>(c.scales.size())) << c.text;
    // The expected vectors count from 0 and the reader's arrays from 1, hence the added ones.
    for (size_t r = 0; r < c.scales.size(); ++r) {
      ASSERT_EQ(s[r + 1].size(), static_cast<int32_t>(c.scales[r].size())) << c.text;
      for (size_t p = 0; p < c.scales[r].size(); ++p) EXPECT_DOUBLE_EQ(s[r + 1][p + 1], c.scales[r][p]) << c.text;
    }
  }
}

// Damaged border blocks.
TEST(TransferBorders, DamagedBlocks) {
  // No nodes have been read here, so the allowed range for a border node is the empty "1 to 0".
  // For a range it is the end that gets reported: "-9 9" gives 9. A text that stops after BSCALE
  // is an error, unlike a following header, which may stand in for the last position.
  struct Case {
    const char* text;
    const char* detail;
  } cases[] = {
      {" 1 BORDERS\n 0 BNODES 2\n", "Bad Border Region Number"},
      {" 1 BORDERS\n 0 BNODES 1\n 2 BSCALE 3\n", "Bad Border Region Number"},
      {" 1 BORDERS\n 1 BNODES 1\n 1\n", "Border node number out of range: 1 not in 1 to 0"},
      {" 1 BORDERS\n -3 BNODES 1\n", "Border node count out of range: -3"},
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n -1 7 1.0\n", "Border scale position out of range: 7 not in 1 to 3"},
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n 4 1.0\n", "Border scale position out of range: 4 not in 1 to 3"},
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n -9 9 1.0\n", "Border scale position out of range: 9 not in 1 to 3"},
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n 0 1.0\n", "Border scale position out of range: 0 not in 1 to 3"},
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n -1 2", "Number expected"},
      {" 1 BORDERS\n 0 BNODES 1\n 3 BSCALE 1\n", "Integer expected"},
  };
  for (const Case& c : cases) {
    auto t = after_header(c.text);
    EXPECT_EQ(raised(*t, [&] { t->read_blocks(t->get_numbered_name()); }), invalid(c.detail)) << c.text;
  }
}

// TransferList::new_transfer, resize_list, release
TEST(TransferList, GrowsByEightAndOwnsItsInputs) {
  TransferList list;
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(list.new_transfer(nullptr)->list_number, n);
  // The ninth input no longer fits the first eight places, so the capacity goes to 16.
  EXPECT_EQ(list.capacity, 16);
  Transfer* third = list.transfer(3);
  list.resize_list(9, 40);
  // Growing may move the table but not the inputs: a pointer taken earlier must still be the third
  // entry.
  EXPECT_EQ(list.transfer(3), third);
  // Number 10 is within the enlarged table but above the nine inputs made, and gives null.
  EXPECT_EQ(list.transfer(10), nullptr);
  list.release();
  EXPECT_EQ(list.count, 0);
  // After the release even a number that was valid before gives null. The pointer in third is not
  // used again from here on.
  EXPECT_EQ(list.transfer(1), nullptr);
}

// The stored two-triangle file of version 8: its header is accepted, and
// it reads to the end of its domain header lines through the same token
// readers the blocks use.
TEST(TransferHeader, StoredFileOfVersionEight) {
  std::ifstream in("data/square_v8.xfr");
  // The path is relative, so the result depends on the working directory. Stopping here keeps a
  // missing file from looking like a rejected header.
  ASSERT_TRUE(in) << "run from datafiles/tests";
  std::stringstream text;
  text << in.rdbuf();
  auto t = transfer_over(text.str());
  ASSERT_TRUE(t->check_header());
  EXPECT_EQ(t->version, 8);
  // check_header does not move past the line it accepted, so the rest is skipped before the first
  // numbered name can be read.
  t->skip_line();
  EXPECT_EQ(t->get_numbered_name(), 2);
  EXPECT_STREQ(t->block_name.c_str(), "DIMENSIONS");
}
