// The graphics-file index over files Kestrix8n wrote: groups, labels and
// records of plain, staged and time-dependent runs, and copies of those
// files rewritten in the other byte order, with extra words, with another
// version tag, cut short or with damaged counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/bfile.h"
#include "base/rt_exception.h"
#include "batch/tests/graphics_file_copies.h"
#include "batch/tests/program_run_support.h"
#include "plots/graphics_index.h"

namespace {

using program_run::read_file;
using program_run::Result;
using program_run::write_file;
using graphics_file::Rewrite;
using graphics_file::Rewriter;
namespace fs = std::filesystem;

// Two plots and neither stages nor time: CONTOUR gives record 1 and ELEVATION record 2 of each
// group, numbers the plain test relies on.
const char* const kPlain =
    "TITLE 'plain'\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 1\n"
    "    START(0,0)\n    VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n"
    "  CONTOUR(u)\n  ELEVATION(u) FROM (0,0.5) TO (1,0.5)\nEND\n";
const char* const kStaged =
    "TITLE 'staged'\nSELECT\n  STAGES = 2\nVARIABLES\n  u\nEQUATIONS\n  u: div(grad(u)) + STAGE = 0\n"
    "BOUNDARIES\n  REGION 1\n    START(0,0)\n    VALUE(u) = 0\n"
    "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n  CONTOUR(u)\nEND\n";
// One plot at times 0, 0.25 and 0.5 in each of two stages, so a label must carry both, as in "1:
// 0.25". The damage test also uses this script and needs it to keep a single plot and at least
// three groups.
const char* const kTimeStaged =
    "TITLE 'timed'\nSELECT\n  STAGES = 2\nVARIABLES\n  u(threshold=1)\nINITIAL VALUES\n  u = 0\n"
    "EQUATIONS\n  u: dt(u) = div(grad(u)) + STAGE\nBOUNDARIES\n  REGION 1\n    START(0,0)\n"
    "    VALUE(u) = 0\n    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nTIME 0 TO 0.5\nPLOTS\n"
    "  FOR t = 0 BY 0.25 TO 0.5\n    CONTOUR(u)\nEND\n";

// The outcome of one indexing attempt. Tests check that error is empty before they rely on the
// index.
struct Indexed {
  GraphicsIndex index;
  std::string error;  // the message of a refused file
};

Indexed index_of(const fs::path& path, int program_version = 8) {
  Indexed r;
  BFile in;
  if (!in.open(1048576, path.c_str())) {
    r.error = "cannot open";
    return r;
  }
  // A refusal arrives as an RTException and is turned into text here, so one test can go through
  // many bad files. Any other exception still escapes and fails the test.
  try {
    r.index.build(in, GraphicsIndex::extension_version(path.extension().c_str()), program_version);
  } catch (const RTException& e) {
    // The "?" keeps a refusal without a message distinct from success, which is the empty string.
    r.error = e.message() ? e.message() : "?";
  }
  return r;
}

std::vector<std::string> labels_of(const GraphicsIndex& index) {
  std::vector<std::string> labels;
  for (const GraphicsGroup& g : index.groups) labels.emplace_back(g.label.c_str());
  return labels;
}

// Two indexes that name the same groups and records.
void expect_same(const GraphicsIndex& a, const GraphicsIndex& b) {
  // Offsets, lists_at and the swapped flag are left out on purpose: extra words move every later
  // position, and a copy in the other byte order differs in the flag.
  EXPECT_STREQ(a.version_text.c_str(), b.version_text.c_str());
  EXPECT_STREQ(a.header_text.c_str(), b.header_text.c_str());
  EXPECT_EQ(a.plot_count, b.plot_count);
  EXPECT_EQ(a.stage_count, b.stage_count);
  EXPECT_EQ(a.time_dependent, b.time_dependent);
  // The counts must agree before the loop, which uses a's count to reach into b. Groups are
  // numbered from 1, records within a group from 0.
  ASSERT_EQ(a.group_count(), b.group_count());
  for (int k = 1; k <= a.group_count(); ++k) {
    const GraphicsGroup &x = a.group(k), &y = b.group(k);
    EXPECT_EQ(x.nodes, y.nodes) << k;
    EXPECT_EQ(x.cells, y.cells) << k;
    EXPECT_EQ(x.step, y.step) << k;
    // Exact equality is right even for floating-point values, since a rewritten copy holds the
    // same bits, at most in reversed byte order.
    EXPECT_EQ(x.time, y.time) << k;
    EXPECT_EQ(x.rms_error, y.rms_error) << k;
    EXPECT_STREQ(x.label.c_str(), y.label.c_str()) << k;
    ASSERT_EQ(x.records.size(), y.records.size()) << k;
    for (size_t i = 0; i < x.records.size(); ++i) {
      EXPECT_EQ(x.records[i].number, y.records[i].number);
      EXPECT_EQ(x.records[i].kind, y.records[i].kind);
      EXPECT_STREQ(x.records[i].title.c_str(), y.records[i].title.c_str());
    }
  }
}

class GraphicsIndexRun : public program_run::ProgramRunTest {
 protected:
  GraphicsIndexRun() : ProgramRunTest("kestrix8n_pgindex") {}

  fs::path written(const std::string& name, const char* script) {
    run_to_end(name, script);
    return work_ / (name + "_output") / (name + ".pg8");
  }
  // Writes the bytes beside the output folder, leaving the program's own file as it was. Reusing a
  // name replaces the earlier copy, and the extension matters because index_of derives the
  // expected version from it.
  fs::path copy_as(const std::string& file, const std::string& bytes) {
    const fs::path p = work_ / file;
    write_file(p, bytes);
    return p;
  }
};

TEST_F(GraphicsIndexRun, PlainFileGroupsAreNumberedAndTheirRecordsIndexed) {
  const fs::path path = written("plain", kPlain);
  Indexed r = index_of(path);
  ASSERT_EQ(r.error, "");
  const GraphicsIndex& x = r.index;
  EXPECT_EQ(std::string(x.version_text.c_str()).substr(0, 9), "Kestrix 8");
  EXPECT_EQ(x.plot_count, 2);
  EXPECT_FALSE(x.time_dependent);
  EXPECT_FALSE(x.staged);
  EXPECT_FALSE(x.swapped);
  ASSERT_GE(x.group_count(), 1);
  for (int k = 1; k <= x.group_count(); ++k) {
    // The right side is a std::string, so this compares characters and not pointers. In a plain
    // run the label is just the group's number.
    EXPECT_EQ(x.group(k).label.c_str(), std::to_string(k)) << k;
    EXPECT_GT(x.group(k).nodes, 0);
    ASSERT_EQ(x.group(k).records.size(), 2u) << k;
    EXPECT_EQ(x.group(k).records[0].number, 1);
    EXPECT_EQ(x.group(k).records[1].number, 2);
    if (k > 1) {
      EXPECT_GT(x.group(k).offset, x.group(k - 1).offset);
    }
  }
  // The loop above showed that every group holds plots 1 and 2, so a search upward from 1 gives
  // the first group and one downward from 99 gives the last.
  EXPECT_EQ(x.find_group(2, 1, 1, 0), 1);
  EXPECT_EQ(x.find_group(3, 1, 1, 1), 1) << "no group holds plot 3: the current one stays";
  EXPECT_EQ(x.find_group(1, 99, -1, 0), x.group_count());

  // A seek to a record's lists lands on the first list's start word.
  BFile in;
  ASSERT_TRUE(in.open(4096, path.c_str()));
  in.seek(x.group(1).records[1].lists_at);
  // A list starts with the word 0x0001002A, whose low half is 0x2A = 42. Its id follows: four
  // times the plot number plus the list's place, so the first list of plot 2 has id 4 * 2 + 0 = 8.
  EXPECT_EQ(in.read_int() & 0xFFFF, 42);
  EXPECT_EQ(in.read_int(), 4 * 2);
}

TEST_F(GraphicsIndexRun, StagedAndTimedGroupsAreLabelled) {
  Indexed staged = index_of(written("staged", kStaged));
  ASSERT_EQ(staged.error, "");
  EXPECT_TRUE(staged.index.staged);
  const std::vector<std::string> s = labels_of(staged.index);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front(), "Stage 1");
  EXPECT_EQ(s.back(), "Stage 2");

  Indexed timed = index_of(written("timed", kTimeStaged));
  ASSERT_EQ(timed.error, "");
  EXPECT_TRUE(timed.index.time_dependent);
  EXPECT_TRUE(timed.index.staged);
  const std::vector<std::string> t = labels_of(timed.index);
  // Only the first label's position is checked; these two are searched for, so the test does not
  // depend on how many groups lie between.
  EXPECT_NE(std::find(t.begin(), t.end(), "1: 0.25"), t.end()) << testing::PrintToString(t);
  EXPECT_NE(std::find(t.begin(), t.end(), "2: 0.25"), t.end()) << testing::PrintToString(t);
  EXPECT_EQ(t.front(), "1: 0");
}

TEST_F(GraphicsIndexRun, CopiesInTheOtherByteOrderAndWithExtraWordsIndexTheSame) {
  const fs::path path = written("timed", kTimeStaged);
  const std::string bytes = read_file(path);
  Indexed original = index_of(path);
  ASSERT_EQ(original.error, "");

  // Swapping reverses the bytes of each number but leaves the characters of texts alone, so titles
  // and labels must still match.
  Indexed swapped = index_of(copy_as("swapped.pg8", Rewriter(bytes, {true, 0}).run()));
  ASSERT_EQ(swapped.error, "");
  EXPECT_TRUE(swapped.index.swapped);
  expect_same(original.index, swapped.index);

  // Each count of extra words grows by 3 and the new words follow the existing ones. A record that
  // had one word, its kind, now has four with the kind still first.
  Indexed extra = index_of(copy_as("extra.pg8", Rewriter(bytes, {false, 3}).run()));
  ASSERT_EQ(extra.error, "");
  expect_same(original.index, extra.index);
  Indexed both = index_of(copy_as("both.pg8", Rewriter(bytes, {true, 2}).run()));
  ASSERT_EQ(both.error, "");
  expect_same(original.index, both.index);
}

TEST_F(GraphicsIndexRun, OtherVersionsAndEmptyFilesAreRefused) {
  const std::string bytes = read_file(written("plain", kPlain));
  std::string seven = bytes;
  // The first text starts with a 2-byte length, and "Kestrix " takes 8 characters, so the version
  // digit is byte 10. The check stops the test if that layout changes, before a wrong byte is
  // overwritten.
  ASSERT_EQ(seven[2 + 8], '8');
  seven[2 + 8] = '7';
  // The tag is compared with the extension first, then with the program's version 8: a 7 inside
  // .pg8 is a mismatch, while a 7 inside .pg7 agrees and is refused as another version. The last
  // two rows end inside the file header, one of them within the first length word.
  struct Case {
    const char* file;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"tag7.pg8", seven, "Internal version tag (7) does not match file extension (8)."},
      {"tag7.pg7", seven,
       "Kestrix version 8 cannot display graphic files from other versions.\nUse Kestrix version 7 to view "
       "this file.\n"},
      {"tag8.pg7", bytes, "Internal version tag (8) does not match file extension (7)."},
      {"one.pg8", bytes.substr(0, 1), "Empty View File."},
      {"header.pg8", bytes.substr(0, 20), "Empty View File."},
  };
  for (const Case& c : cases) {
    Indexed r = index_of(copy_as(c.file, c.bytes));
    EXPECT_EQ(r.error, c.error) << c.file;
    EXPECT_EQ(r.index.group_count(), 0) << c.file;
  }
}

TEST_F(GraphicsIndexRun, DamagedFilesEndTheIndexOrAreRefused) {
  const fs::path path = written("timed", kTimeStaged);
  const std::string bytes = read_file(path);
  const GraphicsIndex whole = index_of(path).index;
  const int n = whole.group_count();
  // Group 3 is used below to find the closing word of group 2, and group 2 must have a successor
  // for the results to show that indexing stopped early.
  ASSERT_GE(n, 3);
  const GraphicsGroup& last = whole.group(n);

  // Cut anywhere inside the last group: the groups before it stay.
  for (int64_t cut : {last.offset + 3, last.offset + 41, last.records[0].lists_at + 30,
                      static_cast<int64_t>(bytes.size()) - 1}) {
    // The cuts fall inside the node count, between the two bytes of the first record's number,
    // inside the display lists and inside the closing word. Even with one byte missing, the last
    // group is dropped whole and no error is raised.
    Indexed r = index_of(copy_as("cut.pg8", bytes.substr(0, static_cast<size_t>(cut))));
    EXPECT_EQ(r.error, "") << cut;
    EXPECT_EQ(r.index.group_count(), n - 1) << cut;
  }

  // Both helpers change a fresh copy of the bytes, so each row below carries only its own damage.
  auto poke16 = [&](int64_t at, uint16_t v) {
    std::string b = bytes;
    std::memcpy(&b[static_cast<size_t>(at)], &v, 2);
    return b;
  };
  // With both set, the following word is replaced too, as needed for an operation whose length
  // sits in a second word.
  auto poke32 = [&](int64_t at, uint32_t v, uint32_t next = 0, bool both = false) {
    std::string b = bytes;
    std::memcpy(&b[static_cast<size_t>(at)], &v, 4);
    if (both) std::memcpy(&b[static_cast<size_t>(at) + 4], &next, 4);
    return b;
  };
  const GraphicsGroup& g2 = whole.group(2);
  // The group header's fields take 4+4+8+8+4+4+2+2 = 36 bytes, then come the plot count at 36 and
  // the extra-word count at 38, which puts the first record at 40.
  const int64_t record = g2.offset + 40;  // the first record's number
  // The list's start word and id fill the 8 bytes before it. An operation's upper half is its
  // payload length in words, and 0xFFFF there means the next word holds the length. A length of
  // 0xFFFFFFFF words is about 16 GiB, which would wrap in 32-bit byte arithmetic.
  const int64_t op = g2.records[0].lists_at + 8;  // the first list's first op word
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
    // Compared only when error is empty; rows that expect a refusal leave it at 0.
    int groups;
  } cases[] = {
      {"more plots than the header", poke16(g2.offset + 36, 9), "CORRUPTED PLOTFILE", 0},
      {"plot number 0", poke16(record, 0), "CORRUPTED PLOTFILE", 0},
      {"plot number past the panes", poke16(record, 2), "CORRUPTED PLOTFILE", 0},
      {"a list of another plot", poke32(g2.records[0].lists_at + 4, 99), "CORRUPTED PLOTFILE", 0},
      {"4 G payload words", poke32(op, 0xFFFF0001u, 0xFFFFFFFFu, true), "", 1},
      {"a payload past the end", poke32(op, 0xFFFF0001u, 0x01000000u, true), "", 1},
      {"extra words past the end", poke16(last.offset + 38, 0xFFFF).substr(0, static_cast<size_t>(last.offset) + 140), "",
       n - 1},
      {"a nonzero closing word", poke16(whole.group(3).offset - 2, 5), "", 1},
  };
  // Numbers that contradict the header or the record refuse the whole file. Lengths that run past
  // the end, or a wrong closing word, only end the index: damage in group 2 leaves 1 group, damage
  // in the last leaves n - 1.
  for (const Case& c : cases) {
    Indexed r = index_of(copy_as("bad.pg8", c.bytes));
    if (*c.error) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    } else {
      EXPECT_EQ(r.error, "") << c.what;
      EXPECT_EQ(r.index.group_count(), c.groups) << c.what;
    }
  }
}

}  // namespace
