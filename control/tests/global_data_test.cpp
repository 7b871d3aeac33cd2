// The program settings: the command-line switch table with its modifiers and
// refusals, parameter lists, the viewer version, the identity texts and the
// time formats that every run-log line uses.
#include "control/global_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "base/thread_context.h"
#include "control/pde_thread.h"
#include "control/tests/settings_services.h"

namespace {

// The switch fields as one comparable text.
std::string switches(const GlobalData& g) {
  // The names and their order must match kNone, because the test compares whole strings. A field
  // added here has to be added there at the same place.
  char text[256];
  std::snprintf(text, sizeof text,
                "dxf=%d exit=%d named=%d run=%d view=%d min=%d nomesh=%d nocons=%d nopref=%d "
                "parse=%d silent=%d vv=%d fault=%d threads=%d tab=%d",
                g.dxf_mode, g.exit_when_done, g.file_named, g.run_at_start, g.view_mode,
                g.minimized, g.no_mesh_load, g.no_consolidate, g.no_preferences, g.parse_only,
                g.silent, g.view_version, g.fault_injection, g.thread_count, g.tab_width);
  return text;
}

// Takes the arguments by value because it puts the program name in front; get_params does not
// treat that first entry as a switch or file name. Returns what get_params returns, the length of
// the file name found.
int run(GlobalData& g, std::vector<const char*> args, BString& name) {
  args.insert(args.begin(), "Kestrix8");
  return g.get_params(name, static_cast<int>(args.size()), args.data());
}

// Restores the base runtime's flags that switches set.
struct FlagGuard {
  // These flags belong to the process, not to a GlobalData, so a new object does not clear them.
  // As a destructor this also runs when an ASSERT leaves the test early.
  ~FlagGuard() {
    set_log_flush_flag(false);
    set_ms_timing(false);
    set_thread_checking(false, false);
  }
};

// The expected text lists only the fields that differ from zero; with() fills in the rest. An
// empty text means that no field changes.
struct SwitchCase {
  std::vector<const char*> args;
  const char* expected;  // switches() after parsing
  int invalid_boxes;
};

const char* const kNone =
    "dxf=0 exit=0 named=0 run=0 view=0 min=0 nomesh=0 nocons=0 nopref=0 parse=0 silent=0 vv=0 "
    "fault=0 threads=0 tab=0";

// For "tab=3" the result is kNone with its last field changed from "tab=0" to "tab=3". An empty
// list skips the loop and returns kNone as it is.
std::string with(const char* field_values) {
  // kNone with the listed "name=value" pairs replaced.
  std::string s = kNone;
  std::string list = field_values;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    // The last pair has no space after it, so it ends with the list; pos then moves past the size
    // and the loop stops.
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(pos, end - pos);
    std::string key = item.substr(0, item.find('=') + 1);
    size_t at = s.find(key);
    // The key must start a field, at the beginning or after a space, so that it cannot match the
    // tail of a longer name. The npos test comes before s[at - 1], which would otherwise be read
    // out of range.
    if (at == 0 || (at != std::string::npos && s[at - 1] == ' ')) {
      // The last field, tab, has no space behind it, so the replacement then runs to the end of
      // the text.
      size_t stop = s.find(' ', at);
      s.replace(at, (stop == std::string::npos ? s.size() : stop) - at, item);
    }
    pos = end + 1;
  }
  return s;
}

}  // namespace

// GlobalData::get_params: every switch letter and modifier of the table.
TEST(GlobalData, SwitchTable) {
  FlagGuard guard;
  // The digits after -B are hexadecimal, so 1f gives 31. Later switches can undo earlier ones: -E
  // takes back the run and exit effects that -R or others set, leaving named=1, and -TM after -T8
  // leaves a thread count of 0. A wrong modifier raises a box after -N, but -Px and -Rx are
  // ignored silently. -U alone means 4.
  const SwitchCase cases[] = {
      {{"-B1f"}, "fault=31", 0},
      {{"-Bxyz"}, "", 0},
      {{"-B"}, "", 0},
      {{"-d"}, "dxf=1", 0},
      {{"-R", "-E"}, "named=1", 0},
      {{"-F"}, "", 0},
      {{"-m"}, "min=1", 0},
      {{"-N"}, "nomesh=1 nocons=1 nopref=1", 0},
      {{"-n"}, "nomesh=1 nocons=1 nopref=1", 0},
      {{"-NM"}, "nomesh=1", 0},
      {{"-nc"}, "nocons=1", 0},
      {{"-NI"}, "nopref=1", 0},
      {{"-Nz"}, "", 1},
      {{"-P"}, "parse=1", 0},
      {{"-Px"}, "", 0},
      {{"-PARAM", "a=1"}, "named=1", 0},
      {{"-Q"}, "min=1 run=1 exit=1", 0},
      {{"-R"}, "named=1 run=1", 0},
      {{"-Rx"}, "", 0},
      {{"-S"}, "min=1 run=1 exit=1 silent=1", 0},
      {{"-T8"}, "threads=8", 0},
      {{"-T8", "-TM"}, "", 0},
      {{"-TX"}, "", 0},
      {{"-Tq"}, "", 0},
      {{"-V"}, "view=1", 0},
      {{"-x"}, "exit=1", 0},
      {{"-U3"}, "tab=3", 0},
      {{"-U"}, "tab=4", 0},
      {{"-U0"}, "", 0},
      {{"-"}, "", 0},
      {{"-Z", "-Y"}, "", 2},
  };
  for (const SwitchCase& c : cases) {
    // Services and settings are new for each row, so neither boxes nor switch values carry over
    // from the row before.
    SettingsServices services;
    GlobalData g;
    BString name;
    run(g, c.args, name);
    std::string label = c.args[0];
    EXPECT_EQ(switches(g), with(c.expected)) << label;
    ASSERT_EQ(static_cast<int>(services.boxes.size()), c.invalid_boxes) << label;
    for (const std::string& box : services.boxes) EXPECT_EQ(box, "4|Kestrix|Invalid Switch");
  }
}

// GlobalData::get_params: the base runtime's flags set by -F, -TM, -TX, -TXX.
TEST(GlobalData, SwitchesSetTheRuntimeFlags) {
  FlagGuard guard;
  SettingsServices services;
  GlobalData g;
  BString name;
  // The lower-case form must work like -TM, and millisecond timing must not turn on thread
  // checking.
  run(g, {"-F", "-tm"}, name);
  EXPECT_TRUE(log_flush_flag());
  EXPECT_TRUE(ms_timing());
  EXPECT_FALSE(thread_checking());
  // Plain checking is tested before -Txx, since the strict flag has to be seen off first and on
  // afterwards.
  run(g, {"-TX"}, name);
  EXPECT_TRUE(thread_checking());
  EXPECT_FALSE(strict_thread_checking());
  run(g, {"-Txx"}, name);
  EXPECT_TRUE(strict_thread_checking());
}

// GlobalData::get_params: file names, the last one winning, and the viewer
// version of graphics-file names.
TEST(GlobalData, FileNamesAndViewerVersion) {
  SettingsServices services;
  // The extension is matched without regard to case, and the digit after ".pg" becomes the
  // version: "model.PG8" gives 8. Without a digit, as in "model.pgx", view mode is still on but
  // the version stays 0.
  struct Case {
    std::vector<const char*> args;
    const char* name;
    int view, version;
  } cases[] = {
      {{"a.pde", "b.pde"}, "b.pde", 0, 0},
      {{"model.PG8"}, "model.PG8", 1, 8},
      {{"run/plots.pg7", "-M"}, "run/plots.pg7", 1, 7},
      {{"model.pg"}, "model.pg", 1, 0},
      {{"model.pgx"}, "model.pgx", 1, 0},
  };
  for (const Case& c : cases) {
    GlobalData g;
    BString name;
    int n = run(g, c.args, name);
    EXPECT_STREQ(name.c_str(), c.name);
    EXPECT_EQ(n, static_cast<int>(std::string(c.name).size()));
    EXPECT_EQ(g.file_named, 1);
    EXPECT_EQ(g.view_mode, c.view) << c.name;
    EXPECT_EQ(g.view_version, c.version) << c.name;
  }
  GlobalData g;
  // The old text shows that get_params empties the name when no file is given. The temporary
  // vector in the call below lives until the full expression ends, so its data pointer stays valid
  // throughout.
  BString name("stale");
  EXPECT_EQ(g.get_params(name, 1, std::vector<const char*>{"Kestrix8"}.data()), 0);
  EXPECT_STREQ(name.c_str(), "");
  EXPECT_EQ(run(g, {"-S"}, name), 0);
}

// GlobalData::get_params: "-param" lists end at a switch, a "/" or a text
// without "="; the argument that ends the list is read normally.
TEST(GlobalData, ParameterOverrides) {
  SettingsServices services;
  {
    GlobalData g;
    BString name;
    // "model.pde" has no "=", so it ends the list and is then read as the file name. Both
    // parameter arrays count from 1.
    run(g, {"-param", "a=1", "b=2", "model.pde"}, name);
    ASSERT_EQ(g.param_texts.length(), 2);
    EXPECT_STREQ(g.param_texts[1].c_str(), "a=1");
    EXPECT_STREQ(g.param_texts[2].c_str(), "b=2");
    ASSERT_EQ(g.param_names.length(), 2);
    EXPECT_STREQ(g.param_names[1].c_str(), "a");
    EXPECT_STREQ(g.param_names[2].c_str(), "b");
    EXPECT_STREQ(name.c_str(), "model.pde");
  }
  {
    GlobalData g;
    BString name;
    run(g, {"-param", "a=1", "-S"}, name);
    EXPECT_EQ(g.param_texts.length(), 1);
    EXPECT_EQ(g.silent, 1);
  }
  {
    GlobalData g;
    BString name;
    // The name ends at the first "=", so "len=x=2" gives "len" and the text stays whole. "/opt=1"
    // contains "=" too, but its slash ends the list.
    run(g, {"-param", "len=x=2", "/opt=1", "m.pde"}, name);
    ASSERT_EQ(g.param_texts.length(), 1);
    EXPECT_STREQ(g.param_names[1].c_str(), "len");
    EXPECT_STREQ(g.param_texts[1].c_str(), "len=x=2");
    EXPECT_STREQ(name.c_str(), "m.pde") << "the later name wins over /opt=1";
  }
  {
    GlobalData g;
    BString name;
    // The list is the last argument here, so reading must stop at the argument count and leave it
    // empty.
    run(g, {"-param"}, name);
    EXPECT_EQ(g.param_texts.length(), 0);
  }
}

// GlobalData::get_params over wide arguments.
TEST(GlobalData, WideArguments) {
  SettingsServices services;
  GlobalData g;
  BString name;
  const wchar_t* args[] = {L"Kestrix8", L"-T3", L"-param", L"k=2", L"heat.pde"};
  // The result 8 is the length of "heat.pde" in characters.
  EXPECT_EQ(g.get_params(name, 5, args), 8);
  EXPECT_STREQ(name.c_str(), "heat.pde");
  EXPECT_EQ(g.thread_count, 3);
  EXPECT_STREQ(g.param_names[1].c_str(), "k");
}

// GlobalData::GlobalData and GlobalData::set_version: identity texts.
TEST(GlobalData, IdentityTexts) {
  GlobalData g;
  EXPECT_STREQ(g.short_title.c_str(), "Kestrix 8.01");
  // at() counts from 1: "Kestrix" takes positions 1 to 7 and the space 8, so position 9 is index 8
  // counted from zero.
  EXPECT_EQ(g.short_title.at(9), '8') << "index 8 holds the major version digit";
  EXPECT_STREQ(g.version.c_str(), "8.01/L64");
  std::string line = g.version_line.c_str();
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the line open.
  EXPECT_EQ(line.rfind("Version 8.01/L64  ", 0), 0u) << line;
  EXPECT_EQ(std::string(g.title.c_str()), "Kestrix " + line);
  EXPECT_EQ(std::string(g.build_text.c_str()).rfind(" Linux64  ", 0), 0u);
  EXPECT_EQ(g.major_version, 8);
  EXPECT_EQ(g.max_threads, 128);
  EXPECT_EQ(g.side_panel_width, 180);
  EXPECT_STREQ(g.initial_mesh_suffix.c_str(), "_initialmesh.xfr");
  EXPECT_STREQ(g.output_folder_suffix.c_str(), "_output/");
  EXPECT_STREQ(g.graphics_ext.c_str(), ".pg8");
  EXPECT_DOUBLE_EQ(g.epsilon, 2.220446049250313e-16);
  // The texts built from the version must all follow a new one, not just the version itself.
  g.set_version("8.01n");
  EXPECT_STREQ(g.short_title.c_str(), "Kestrix 8.01n");
  EXPECT_STREQ(g.version.c_str(), "8.01n/L64");
  EXPECT_EQ(std::string(g.title.c_str()).rfind("Kestrix Version 8.01n/L64  ", 0), 0u);
}

// GlobalData::format_ms_short, format_ms_hms, format_ms_msec.
TEST(GlobalData, TimeFormats) {
  // 90061007 ms is 25 h, 1 min, 1 s and 7 ms; hours run on past 24 instead of turning into days.
  // Fractions are cut off, not rounded, so 3599999 stays 59:59. The hms form is padded on the left
  // to 8 characters.
  struct Case {
    int64_t ms;
    const char *short_form, *hms, *msec;
  } cases[] = {
      {0, "0:00", "    0:00", "0:00.000"},
      {61001, "1:01", "    1:01", "1:01.001"},
      {3599999, "59:59", "   59:59", "59:59.999"},
      {3600000, "1:00:00", " 1:00:00", "1:00:00.000"},
      {90061007, "25:01:01", "25:01:01", "25:01:01.007"},
  };
  for (const Case& c : cases) {
    BString s, h, m;
    GlobalData::format_ms_short(s, static_cast<uint32_t>(c.ms));
    GlobalData::format_ms_hms(h, c.ms);
    GlobalData::format_ms_msec(m, c.ms);
    EXPECT_STREQ(s.c_str(), c.short_form) << c.ms;
    EXPECT_STREQ(h.c_str(), c.hms) << c.ms;
    EXPECT_STREQ(m.c_str(), c.msec) << c.ms;
  }
  // The inner call gives the clock reading measured from 0; used as the start, it makes the outer
  // call return the time between the two calls, which must be under a second.
  EXPECT_EQ(GlobalData::elapsed_ms(GlobalData::elapsed_ms(0)) < 1000u, true);
}

// GlobalData::heapsummary and heapcheck on the main thread: the lines in the
// file and a sound heap.
TEST(GlobalData, HeapSummaryOnTheMainThread) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(GlobalData::heapsummary(f, "after setup"));
  GlobalData::heapcheck(f, "again");
  // C requires a repositioning call between writing to a stream and reading from it.
  std::rewind(f);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "HeapSummary: after setup\n");
  std::fclose(f);
}
