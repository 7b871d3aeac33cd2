// Script text: character reading with its line-feed rules, pushback and
// locations, the listing echo, the sliding window, range extraction,
// writing back (including a device that stops taking bytes), include groups
// with their limits, and the location records.
#include "base/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/text_test_support.h"
#include "base/text_file_group.h"
#include "base/text_loc.h"

namespace {

// getc answers 0 at the end of the text, so the loop takes 0 as its stop and leaves the file fully
// read. A test that needs the characters again has to rewind or reset first.
std::string read_all_chars(TextFile& t) {
  std::string out;
  for (int c = t.getc(); c != 0; c = t.getc()) out.push_back(static_cast<char>(c));
  return out;
}

// Returns a copy of the exception, so a test can check category and message after the throw. If
// nothing is thrown, the failure is recorded without ending the test, and the empty exception lets
// the caller's checks run on. Exceptions of other types pass through.
template <typename F>
RTException catch_rt(F&& f) {
  try {
    f();
  } catch (const RTException& e) {
    return e;
  }
  ADD_FAILURE() << "no RTException";
  return RTException();
}

// Each line carries its own number, so numbered_lines(2) gives "line1\nline2\n" and a test can
// tell from a line's text which line it was handed.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line" + std::to_string(i) + "\n";
  return s;
}

// Reports that no bytes were taken, without setting an error code. The writer has to treat a count
// of 0 as failure instead of trying again for ever.
ssize_t refusing_write(int, const void*, size_t) {
  return 0;
}

void make_lines(BStringVector& v, std::initializer_list<const char*> texts) {
  for (const char* t : texts) v.push_cstr(t);
}

}  // namespace

// Each test gets its own fixture object and with it its own dir. path() writes the bytes first and
// returns the full name, so its result can go straight to read().
class TextFileTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  BString path(const std::string& name, const std::string& bytes) {
    put_file(dir.file(name), bytes);
    return BString(dir.file(name).c_str());
  }
};

TEST_F(TextFileTest, EmptyLinesInsideGiveNoLineFeedOfTheirOwn) {
  TextFile t;
  // The text splits into "a", "", "", "b" and trailing empty lines. The two empty lines between a
  // and b count as lines but add no line feeds to the characters read.
  ASSERT_TRUE(t.read(path("a.pde", "a\n\n\nb\n\n"), TextFile::kScriptLineLimit));
  EXPECT_EQ(t.lines().length(), 4);  // trailing empty lines dropped
  EXPECT_EQ(t.last_line(), 4);
  EXPECT_EQ(read_all_chars(t), "a\nb\n");
  // Reading on past the end keeps giving 0.
  EXPECT_EQ(t.getc(), 0);
}

TEST_F(TextFileTest, EmptyFirstLineYieldsItsLineFeed) {
  TextFile t;
  // An empty line at the very start does give its line feed, unlike those further in. The last
  // line has no line end in the file, yet one is read after "xy".
  ASSERT_TRUE(t.read(path("a.pde", "\nxy"), TextFile::kScriptLineLimit));
  EXPECT_EQ(read_all_chars(t), "\nxy\n");
}

TEST_F(TextFileTest, FileOfEmptyLinesIsEmpty) {
  TextFile t;
  // The "\r\n" line counts as empty too, so all the lines are trailing empty ones and none is
  // left.
  ASSERT_TRUE(t.read(path("e.pde", "\n\n\r\n"), TextFile::kScriptLineLimit));
  EXPECT_EQ(t.lines().length(), 0);
  EXPECT_EQ(t.next_line(), 0);
  EXPECT_EQ(t.getc(), 0);
}

TEST_F(TextFileTest, MissingFileReturnsFalse) {
  TextFile t;
  // A file that cannot be opened is an ordinary result here, not an exception; the reason is kept
  // in error_text().
  EXPECT_FALSE(t.read(BString(dir.file("none.pde").c_str()), TextFile::kScriptLineLimit));
  EXPECT_STREQ(t.error_text().c_str(), strerror(ENOENT));
}

TEST_F(TextFileTest, ListingEchoesEveryLineReached) {
  CapturedOutput listing;
  TextFile t;
  // The listing is set before the read, so the first line is echoed as well. Numbers are
  // right-aligned in five columns.
  t.set_listing(listing.file());
  ASSERT_TRUE(t.read(path("l.pde", "one\ntwo\nthree\n"), TextFile::kScriptLineLimit));
  read_all_chars(t);
  EXPECT_EQ(listing.text(), "    1| one\n    2| two\n    3| three\n");
}

TEST_F(TextFileTest, PushbackIsReadFirstAndMovesTheLocation) {
  TextFile t;
  ASSERT_TRUE(t.read_string("abc\ndef"));
  EXPECT_EQ(t.getc(), 'a');
  EXPECT_EQ(t.getc(), 'b');
  TextLoc here;
  // location() gives the position of the next character to be read: after 'a' and 'b' that is
  // column 3. Pushing 'b' back moves it to column 2.
  t.location(here);
  EXPECT_EQ(here.start_column, 3);
  EXPECT_EQ(here.start_line, 1);
  t.ungetc('b');
  t.location(here);
  EXPECT_EQ(here.start_column, 2);
  EXPECT_EQ(here.end_column, 2);
  EXPECT_EQ(here.file, &t);
  // A pushed-back character need not be the one that was read. Pushback is last in, first out: 'x'
  // comes back before 'b', and then the line goes on with 'c'.
  t.ungetc('x');
  EXPECT_EQ(t.getc(), 'x');
  EXPECT_EQ(t.getc(), 'b');
  EXPECT_EQ(read_all_chars(t), "c\ndef\n");
}

TEST_F(TextFileTest, ReadStringSplitsAtEveryLineEnd) {
  TextFile t;
  // "\r\n" counts as one line end, and a lone '\r' or '\n' as one each, so this gives four lines.
  // The unended "d" still yields a line feed.
  ASSERT_TRUE(t.read_string("a\r\nb\rc\nd"));
  EXPECT_EQ(t.lines().length(), 4);
  EXPECT_EQ(read_all_chars(t), "a\nb\nc\nd\n");
  t.rewind();
  EXPECT_EQ(t.line(), 1);
  EXPECT_EQ(t.getc(), 'a');
}

// A line longer than a string holds keeps its head, and the text names the
// first such line, whether it was read from a file (also after the window
// slid) or from a string.
TEST_F(TextFileTest, FirstCutLineIsKept) {
  const std::string long_line(BString::kMaxLength + 10, 'q');
  // A line of exactly kMaxLength characters fits whole and must not be reported as cut; this
  // guards the boundary.
  const std::string exact(BString::kMaxLength, 'e');
  TextFile t;
  ASSERT_TRUE(t.read(path("t", "a\n" + exact + "\n" + long_line + "\nb\n" + long_line),
                     TextFile::kScriptLineLimit));
  EXPECT_EQ(t.first_cut_line(), 3);
  EXPECT_EQ(t.lines()[3].length(), BString::kMaxLength);
  EXPECT_EQ(t.lines()[4].length(), 1);

  std::string many;
  for (int i = 0; i < 30; ++i) many += "x\n";
  TextFile slid;
  ASSERT_TRUE(slid.read(path("s", many + long_line + "\n"), 10));
  EXPECT_EQ(slid.first_cut_line(), 0);
  while (slid.next_line() != 0) {
  }
  EXPECT_EQ(slid.first_cut_line(), 31);

  TextFile s;
  ASSERT_TRUE(s.read_string((exact + "\r\n" + long_line + "\n").c_str()));
  EXPECT_EQ(s.first_cut_line(), 2);
  // Reading again into the same object clears the cut line left by the read before it.
  ASSERT_TRUE(s.read_string((exact + "\n" + exact).c_str()));
  EXPECT_EQ(s.first_cut_line(), 0);
}

TEST_F(TextFileTest, SlidingWindowKeepsFivePrecedingLines) {
  TextFile t;
  t.set_buffer_size(TextFile::kTableBufferSize);
  ASSERT_TRUE(t.read(path("big.xfr", numbered_lines(25000)), TextFile::kTableLineLimit));
  EXPECT_TRUE(t.more());
  std::vector<int> offsets;
  BString s;
  int last_offset = 0;
  while (t.next_line() != 0) {
    // offset() is the number of file lines that lie before the window, so a change in it shows
    // that the window has just slid. Only then are the context lines at their fewest: five can be
    // extracted and the sixth back raises.
    if (t.offset() != last_offset) {
      last_offset = t.offset();
      offsets.push_back(last_offset);
      for (int back = 1; back <= 5; ++back) {
        t.extract_line(s, t.line() - back);
        EXPECT_EQ(std::string(s.c_str()), "line" + std::to_string(t.line() - back));
      }
      RTException e = catch_rt([&] { t.extract_line(s, t.line() - 6); });
      EXPECT_EQ(e.category(), RTException::stop_exec);
      EXPECT_STREQ(e.message(), "EXTRACT outside buffer.");
    }
    t.extract_line(s, t.line());
    // The walk may step onto a line past 25000, which must then be empty.
    ASSERT_EQ(std::string(s.c_str()), t.line() <= 25000 ? "line" + std::to_string(t.line()) : "");
  }
  EXPECT_EQ(offsets, (std::vector<int>{9995, 19990}));
  EXPECT_FALSE(t.more());
  EXPECT_LE(t.lines().capacity(), TextFile::kTableLineLimit);
}

// A line limit below the five context lines still reads the whole file.
TEST_F(TextFileTest, SmallWindowStillReadsEveryLine) {
  // Limits 1 to 3 cannot hold five context lines and the current one; 6 holds exactly that. The
  // window must still move forward at each slide, or lines would be repeated or the loop would not
  // end.
  for (int limit : {1, 2, 3, 6}) {
    TextFile t;
    ASSERT_TRUE(t.read(path("small.xfr", numbered_lines(12)), limit));
    std::vector<int> seen;
    do {
      BString s;
      t.extract_line(s, t.line());
      const std::string text = s.c_str();
      // substr(4) drops "line", so "line12" gives 12. Empty text is skipped because stoi would
      // throw on it.
      if (!text.empty()) seen.push_back(std::stoi(text.substr(4)));
    } while (t.next_line() != 0);
    std::vector<int> all(12);
    for (int i = 0; i < 12; ++i) all[i] = i + 1;
    EXPECT_EQ(seen, all) << "line limit " << limit;
    EXPECT_LE(t.lines().capacity(), limit);
  }
}

TEST_F(TextFileTest, PositionsOutsideTheWindowRaise) {
  TextFile t;
  ASSERT_TRUE(t.read_string("a\nb"));
  struct Case {
    const char* message;
    // The lambdas below capture nothing, so they convert to plain function pointers.
    void (*op)(TextFile&);
  };
  const Case cases[] = {
      {"SEEK outside buffer.", [](TextFile& f) { f.seek(0, 1); }},
      {"SEEK outside buffer.", [](TextFile& f) { f.seek(3, 1); }},
      {"EXTRACT outside buffer.",
       [](TextFile& f) {
         BString s;
         f.extract_line(s, 3);
       }},
      {"REPLACE outside buffer.", [](TextFile& f) { f.replace_line(0, BString("x")); }},
  };
  for (const Case& c : cases) {
    RTException e = catch_rt([&] { c.op(t); });
    EXPECT_EQ(e.category(), RTException::stop_exec);
    EXPECT_STREQ(e.message(), c.message);
  }
  // The refused calls leave the file usable: a seek inside the window still works.
  t.seek(2, 1);
  EXPECT_EQ(t.getc(), 'b');
  t.replace_line(1, BString("zz"));
  BString s;
  t.extract_line(s, 1);
  EXPECT_STREQ(s.c_str(), "zz");
}

TEST_F(TextFileTest, ExtractRangeGivesTheWholeRangeText) {
  TextFile t;
  ASSERT_TRUE(t.read_string("x = a +\n    b*c\nend"));
  struct Case {
    int start_line, start_column, end_line, end_column;
    const char* text;
  };
  const Case cases[] = {
      {1, 5, 1, 7, "a +"},          {1, 5, 1, 9, "a + "},   // end beyond the line: one blank
      {1, 5, 2, 7, "a +     b*c"},                          // one blank for the line end
      {1, 7, 3, 2, "+     b*c en"}, {2, 5, 9, 1, "b*c e"},  // end line clipped to the last line
  };
  for (const Case& c : cases) {
    TextLoc loc;
    loc.set(&t, c.start_line, c.start_column, c.end_line, c.end_column);
    BString out;
    loc.text(out);
    EXPECT_STREQ(out.c_str(), c.text) << c.start_line << "," << c.start_column;
  }
  TextLoc clipped;
  clipped.set(&t, 2, 5, 9, 1);
  BString out;
  // extract_range writes the clipped end line back into the location it is given, so callers see
  // the range that was really used.
  t.extract_range(out, clipped);
  EXPECT_EQ(clipped.end_line, 3);
}

TEST_F(TextFileTest, WriteFileWritesEveryLine) {
  TextFile t;
  ASSERT_TRUE(t.read_string("first\nsecond"));
  // The change is made to the lines in memory, and the file appears only on writing. Each line is
  // written with a line feed, including the last, which had none in the source string.
  t.replace_line(2, BString("changed"));
  BString out(dir.file("out.pde").c_str());
  EXPECT_TRUE(t.write_file_as(out));
  EXPECT_EQ(get_file(dir.file("out.pde")), "first\nchanged\n");
  TextFile back;
  ASSERT_TRUE(back.read(out, TextFile::kScriptLineLimit));
  EXPECT_EQ(read_all_chars(back), "first\nchanged\n");
}

TEST_F(TextFileTest, WriteFileReportsADeviceThatStopped) {
  TextFile t;
  ASSERT_TRUE(t.read_string("some\nlines\nto\nsave"));
  // The write function is shared by the whole program, so the previous one is put back straight
  // after the call; otherwise later writes would be refused too.
  BFile::WriteFunction previous = BFile::set_write_function(refusing_write);
  bool saved = t.write_file_as(BString(dir.file("lost.pde").c_str()));
  BFile::set_write_function(previous);
  EXPECT_FALSE(saved);
  // The text can still be saved once the device takes bytes again.
  EXPECT_TRUE(t.write_file());
  EXPECT_EQ(get_file(dir.file("lost.pde")), "some\nlines\nto\nsave\n");
}

TEST_F(TextFileTest, WriteFileToAMissingFolderRaisesCreate) {
  TextFile t;
  ASSERT_TRUE(t.read_string("x"));
  // The folder "no" is never made. A file that cannot be created raises, whereas a write that
  // stops part-way returns false.
  const std::string where = dir.file("no/x.pde");
  RTException e = catch_rt([&] { t.write_file_as(BString(where.c_str())); });
  EXPECT_EQ(e.category(), RTException::sys_err);
  EXPECT_EQ(std::string(e.message()), "Create: " + where + "\n" + strerror(ENOENT));
}

TEST_F(TextFileTest, MarkStartAndEndFollowTheLastCharacterRead) {
  TextFile t;
  ASSERT_TRUE(t.read_string("  name rest"));
  t.getc();
  t.getc();
  t.getc();  // 'n'
  TextLoc loc;
  loc.file = &t;
  // The marks use the last character read, not the next one as location() does. Three reads put
  // the start on 'n' at column 3; four more reach column 7, and pushing the blank back brings the
  // end to column 6.
  loc.mark_start();
  for (int i = 0; i < 4; ++i) t.getc();  // "ame "
  t.ungetc(' ');
  loc.mark_end();
  EXPECT_EQ(loc.start_column, 3);
  EXPECT_EQ(loc.end_column, 6);
  BString out;
  loc.text(out);
  EXPECT_STREQ(out.c_str(), "name");
}

// ---- locations ----

TEST(TextLoc, SetSaturatesAndExtendStaysInItsFile) {
  TextFile a, b;
  TextLoc loc;
  // Lines above 65535 are held at 65535 and a negative column becomes 0, so values out of range do
  // not wrap round.
  loc.set(&a, 70000, 3, 70001, -4);
  EXPECT_EQ(loc.start_line, 65535);
  EXPECT_EQ(loc.end_column, 0);
  TextLoc other;
  other.set(&b, 1, 1, 9, 9);
  // other lies in file b, so this call changes nothing. Once both are in the same file the end is
  // simply taken over, even though 9 is less than 65535.
  loc.extend_to(other);
  EXPECT_EQ(loc.end_line, 65535);
  other.file = &a;
  loc.extend_to(other);
  EXPECT_EQ(loc.end_line, 9);
  TextLoc start;
  start.set_start(other);
  EXPECT_EQ(start.file, &a);
  EXPECT_EQ(start.start_line, 1);
  EXPECT_EQ(start.end_line, 0);
  start.clear();
  EXPECT_EQ(start.file, nullptr);
}

TEST(TextLocVector, PushGrowsByEightAndCreateRefusesStorage) {
  TextLocVector v;
  TextLoc loc;
  for (int i = 1; i <= 9; ++i) {
    loc.start_line = static_cast<uint16_t>(i);
    // push() returns the 1-based index of the new element. The ninth push finds the eight places
    // full and grows the storage to 16, with the earlier elements kept.
    EXPECT_EQ(v.push(loc), i);
    EXPECT_EQ(v.capacity(), i <= 8 ? 8 : 16);
  }
  EXPECT_EQ(v[9].start_line, 9);
  EXPECT_EQ(v[1].start_line, 1);
  // create() refuses a vector that already has storage; release() is what gives the storage up.
  RTException e = catch_rt([&] { v.create(1, 1); });
  EXPECT_EQ(e.category(), RTException::stop_exec);
  EXPECT_STREQ(e.message(), "VECTOR NOT EMPTY");
  // Shrinking lowers the count and keeps the 16 places.
  v.resize(3, 0);
  EXPECT_EQ(v.count(), 3);
  EXPECT_EQ(v.capacity(), 16);
  v.release();
  EXPECT_EQ(v.capacity(), 0);
}

TEST(TextLocVector, ReportPrintsPositionsAndName) {
  TextFile t;
  t.set_name(BString("run.pde"));
  TextLoc loc;
  loc.set(&t, 3, 5, 3, 9);
  CapturedOutput out;
  TextLocVector::report(loc, out.file());
  char expected[128];
  snprintf(expected, sizeof expected, "TextFile=%p (L3,C5) to (L3,C9) run.pde\n",
           static_cast<void*>(&t));
  EXPECT_EQ(out.text(), expected);
  CapturedOutput none;
  // A location without a file prints only the null pointer, with no positions or name.
  TextLocVector::report(TextLoc(), none.file());
  EXPECT_EQ(none.text(), "TextFile=(nil)\n");
}

// ---- include groups ----

class TextFileGroupTest : public ::testing::Test {
 protected:
  // v ends with this call while the tests read the lines later, so the group has to hold the text
  // itself.
  TextFileGroup group;
  // Nests a text held in memory under name.
  bool nest(const char* name, std::initializer_list<const char*> lines) {
    BStringVector v;
    make_lines(v, lines);
    return group.nest_file(BString(name), &v);
  }
  std::string current_name() const { return group.current_file()->name().c_str(); }
};

TEST_F(TextFileGroupTest, NestedIncludesReturnInOrder) {
  ASSERT_TRUE(nest("main.pde", {"m1", "m2"}));
  // The first file nested is the main file, and it counts as level 1. reset(nullptr) starts it
  // without a listing.
  group.reset(nullptr);
  EXPECT_EQ(group.depth(), 1);
  EXPECT_EQ(group.current_file()->getc(), 'm');
  ASSERT_TRUE(nest("a.pde", {"a1"}));
  ASSERT_TRUE(nest("b.pde", {"b1"}));
  EXPECT_EQ(group.depth(), 3);
  EXPECT_EQ(group.current_file()->getc(), 'b');
  ASSERT_TRUE(group.pop_file());
  EXPECT_EQ(current_name(), "a.pde");
  ASSERT_TRUE(group.pop_file());
  EXPECT_EQ(current_name(), "main.pde");
  // The 'm' of "m1" was read before the includes, so reading goes on with '1'. The main file
  // itself cannot be popped.
  EXPECT_EQ(group.current_file()->getc(), '1');  // where the include left it
  EXPECT_FALSE(group.pop_file());
}

TEST_F(TextFileGroupTest, IncludingAgainReusesTheFileFromItsFirstLine) {
  ASSERT_TRUE(nest("main.pde", {"main"}));
  group.reset(nullptr);
  ASSERT_TRUE(nest("inc.pde", {"xy"}));
  TextFile* first = group.current_file();
  EXPECT_EQ(first->getc(), 'x');
  ASSERT_TRUE(group.pop_file());
  // No lines are passed this time: the name is already held, so the same TextFile is used again,
  // rewound, and the count stays at 2.
  ASSERT_TRUE(group.nest_file(BString("inc.pde")));
  EXPECT_EQ(group.current_file(), first);
  EXPECT_EQ(group.count(), 2);
  EXPECT_EQ(group.current_file()->getc(), 'x');
}

TEST_F(TextFileGroupTest, FailedIncludeLeavesTheGroupUnchanged) {
  ASSERT_TRUE(nest("main.pde", {"main"}));
  group.reset(nullptr);
  EXPECT_FALSE(group.nest_file(BString("/nonexistent/inc.pde")));
  EXPECT_EQ(group.refusal(), TextFileGroup::kMissing);
  EXPECT_EQ(group.depth(), 1);
  EXPECT_EQ(group.count(), 1);
  EXPECT_EQ(current_name(), "main.pde");
  BString msg;
  group.refusal_message(msg, BString("inc.pde"));
  EXPECT_STREQ(msg.c_str(), "Missing Include File\ninc.pde");
}

TEST_F(TextFileGroupTest, IncludeCycleIsRefused) {
  ASSERT_TRUE(nest("main.pde", {"main"}));
  group.reset(nullptr);
  ASSERT_TRUE(nest("a.pde", {"a"}));
  // Both an outer level and the current file itself are refused, so the check covers the open
  // levels and not just the top one.
  for (const char* name : {"main.pde", "a.pde"}) {
    EXPECT_FALSE(group.nest_file(BString(name)));
    EXPECT_EQ(group.refusal(), TextFileGroup::kCycle);
    EXPECT_EQ(group.depth(), 2);
    EXPECT_EQ(current_name(), "a.pde");
  }
  BString msg;
  group.refusal_message(msg, BString("main.pde"));
  EXPECT_STREQ(msg.c_str(), "Recursive Include File\nmain.pde");
}

TEST_F(TextFileGroupTest, NestingDepthIsLimited) {
  ASSERT_TRUE(nest("main.pde", {"main"}));
  group.reset(nullptr);
  // The main file is level 1, so the loop starts at 2. The names differ, which keeps the cycle
  // check out of the way.
  for (int i = 2; i <= TextFileGroup::kMaxDepth; ++i)
    ASSERT_TRUE(nest(("f" + std::to_string(i)).c_str(), {"x"})) << i;
  EXPECT_EQ(group.depth(), 100);
  EXPECT_FALSE(nest("one_more", {"x"}));
  // The group now also holds as many files as it may, yet the refusal given is the one for depth.
  EXPECT_EQ(group.refusal(), TextFileGroup::kTooDeep);
  EXPECT_EQ(group.depth(), 100);
  BString msg;
  group.refusal_message(msg, BString("one_more"));
  EXPECT_STREQ(msg.c_str(), "Include Files Nested Too Deeply\none_more");
  for (int i = 99; i >= 1; --i) ASSERT_TRUE(group.pop_file());
  EXPECT_FALSE(group.pop_file());
}

TEST_F(TextFileGroupTest, FileCountIsLimited) {
  ASSERT_TRUE(nest("main.pde", {"main"}));
  group.reset(nullptr);
  for (int i = 2; i <= TextFileGroup::kMaxFiles; ++i) {
    ASSERT_TRUE(nest(("f" + std::to_string(i)).c_str(), {"x"})) << i;
    // Popping each file keeps the depth at 2 or less, so only the number of files held grows.
    ASSERT_TRUE(group.pop_file());
  }
  EXPECT_EQ(group.count(), 100);
  EXPECT_FALSE(nest("f101", {"x"}));
  EXPECT_EQ(group.refusal(), TextFileGroup::kTooManyFiles);
  EXPECT_EQ(group.count(), 100);
  EXPECT_TRUE(group.nest_file(BString("f50")));  // files already held still nest
  BString msg;
  // The nest of f50 succeeded in between, so a fresh refusal is made before its message is asked
  // for.
  EXPECT_FALSE(nest("f101", {"x"}));
  group.refusal_message(msg, BString("f101"));
  EXPECT_STREQ(msg.c_str(), "Too Many Include Files\nf101");
}

// Files that include the next one twice would be read 2^n times: entering
// include levels stops at the limit, and a reset counts from 0 again.
TEST_F(TextFileGroupTest, IncludeExpansionsAreLimited) {
  ASSERT_TRUE(nest("main.pde", {"m"}));
  group.reset(nullptr);
  // One file is entered and left over and over, so neither depth nor file count nears its limit.
  // The nest of main.pde came before the reset and is not counted.
  for (int i = 0; i < TextFileGroup::kMaxIncludes; ++i) {
    ASSERT_TRUE(nest("inc.pde", {"i"})) << i;
    ASSERT_TRUE(group.pop_file());
  }
  EXPECT_EQ(group.includes(), TextFileGroup::kMaxIncludes);
  // At this limit even a file already held is refused, and other.pde is not added, so the count
  // stays at 2.
  EXPECT_FALSE(nest("inc.pde", {"i"}));
  EXPECT_FALSE(nest("other.pde", {"o"}));
  EXPECT_EQ(group.refusal(), TextFileGroup::kTooManyFiles);
  BString message;
  group.refusal_message(message, BString("other.pde"));
  EXPECT_STREQ(message.c_str(), "Too Many Include Files\nother.pde");
  EXPECT_EQ(group.depth(), 1);
  EXPECT_EQ(group.count(), 2);
  group.reset(nullptr);
  EXPECT_TRUE(nest("inc.pde", {"i"}));
}

TEST_F(TextFileGroupTest, ResetRewindsAndListsTheMainFileFromLineOne) {
  ScratchDir dir;
  put_file(dir.file("main.pde"), "alpha\nbeta\n");
  ASSERT_TRUE(group.nest_file(BString(dir.file("main.pde").c_str())));
  read_all_chars(*group.current_file());
  CapturedOutput listing;
  group.reset(listing.file());
  EXPECT_EQ(read_all_chars(*group.current_file()), "alpha\nbeta\n");
  EXPECT_EQ(listing.text(), "    1| alpha\n    2| beta\n");
  group.destruct();
  EXPECT_EQ(group.count(), 0);
  EXPECT_EQ(group.current_file(), nullptr);
}

