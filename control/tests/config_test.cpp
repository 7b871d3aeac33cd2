// The preferences file: what a file text reads into, what the record writes
// back, the corrupt-file report and rewrite, and quoting of texts that hold
// quotes. Each case is an input text and the text written back after it.
#include "control/config.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "control/global_data.h"
#include "control/tests/settings_services.h"

namespace {

const char* const kDefaults =
    "[CONSOLIDATE_OUTPUT] 1\n"
    "[THREADS] 4\n"
    "[DEFAULTORDER] 3\n"
    "[REMEMBERWINDOW] 1\n"
    "[WINDOW] 0 0 200 200\n"
    "[AUTOLOADMESH] 1\n"
    "[AUTOTRANSFER] 1\n"
    "[AUTOBACKUP] 1\n"
    "[RECENTFILES] 20\n";

// kDefaults with one line replaced (old line text -> new lines).
std::string defaults_with(const std::string& old_line, const std::string& new_lines) {
  std::string s = kDefaults;
  size_t at = s.find(old_line);
  if (at == std::string::npos) return "missing line " + old_line;
  s.replace(at, old_line.size(), new_lines);
  return s;
}

// A per-user folder of its own, set as GlobalData::user_folder for the test.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kx_config_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    folder_ += "/";
    saved_folder_.assign(global_data().user_folder);
    global_data().user_folder.assign_cstr(folder_.c_str());
    global_data().no_preferences = 0;
  }
  void TearDown() override {
    std::remove(path().c_str());
    rmdir(folder_.c_str());
    global_data().user_folder.assign(saved_folder_);
  }
  std::string path() const { return folder_ + "kestrix8.ini"; }
  void put(const std::string& text) {
    std::ofstream out(path(), std::ios::binary);
    out << text;
  }
  std::string get() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string folder_;
  BString saved_folder_;
};

std::string corrupt_box(const std::string& path, const char* code) {
  return std::string("2|Error|Preference File \"") + path + "\" is Corrupt (err=" + code +
         ").\nIt will be discarded.";
}

}  // namespace

// Config::read_config then Config::write_config: file text in, text out.
TEST_F(ConfigFile, ReadAndWriteBack) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"defaults for an empty chapter list", "[THREADS] 4\n", kDefaults},
      {"window in lower case, clamped", "[window] -5 10 50 900\n",
       defaults_with("[WINDOW] 0 0 200 200\n", "[WINDOW] 0 10 200 900\n")},
      {"threads keep a negative value", "[THREADS] -2\n",
       defaults_with("[THREADS] 4\n", "[THREADS] -2\n")},
      {"a real number is truncated", "[Threads] 6.9\n",
       defaults_with("[THREADS] 4\n", "[THREADS] 6\n")},
      {"a number beyond 32 bits is held at the end", "[THREADS] 99999999999999999999999\n",
       defaults_with("[THREADS] 4\n", "[THREADS] 2147483647\n")},
      {"an order outside 1..3 is kept in the file", "[DEFAULTORDER] 7\n",
       defaults_with("[DEFAULTORDER] 3\n", "[DEFAULTORDER] 7\n")},
      {"flags other than 0 or 1 become 1", "[AUTOBACKUP] 7 [AUTOTRANSFER] 0\n",
       defaults_with("[AUTOTRANSFER] 1\n[AUTOBACKUP] 1\n", "[AUTOTRANSFER] 0\n[AUTOBACKUP] 1\n")},
      {"a zero-size editor font is ignored", "[EDITFONT] 0 400 0 \"Mono\"\n", kDefaults},
      {"unknown chapters with numbers and texts are skipped",
       "[PALETTE] 3 'x' -4\n[THREADS] 6\n[OTHER]\n",
       defaults_with("[THREADS] 4\n", "[THREADS] 6\n")},
      {"the colour table is read and never written", "[COLORS] 2 1 2 3 4 5 6\n[THREADS] 2\n",
       defaults_with("[THREADS] 4\n", "[THREADS] 2\n")},
      {"presence keys", "[atan2]\n[TRANSFERMESHTIME]\n",
       std::string("[ATAN2]\n[TRANSFERMESHTIME]\n") + kDefaults},
      {"flags take the first number; only positive ones are written", "[FLAGS] 5 6 7\n",
       std::string(kDefaults) + "[FLAGS] 5\n"},
      {"negative flags are not written", "[FLAGS] -3\n", kDefaults},
      {"editor colours", "[EDITCOLORS] 1 2 3  4 5 6  7 8 9  10 11 12  255 0 256\n",
       defaults_with("[THREADS] 4\n",
                     "[EDITCOLORS]\n  1 2 3\n  4 5 6\n  7 8 9\n  10 11 12\n  255 0 0\n"
                     "[THREADS] 4\n")},
      {"folder", "[DIR] \"/home/me/models\"\n",
       defaults_with("[AUTOLOADMESH] 1\n", "[DIR] \"/home/me/models\"\n[AUTOLOADMESH] 1\n")},
      {"recent files beyond the count, oldest first", "[RECENTFILES] 3 'a' 'b' 'c' 'd' 'e'\n",
       defaults_with("[RECENTFILES] 20\n",
                     "[RECENTFILES] 20\n\"a\"\n\"b\"\n\"c\"\n\"d\"\n\"e\"\n")},
      {"a recent file given twice moves to the newest place",
       "[RECENTFILES] 20 \"a\" \"b\" \"a\"\n",
       defaults_with("[RECENTFILES] 20\n", "[RECENTFILES] 20\n\"b\"\n\"a\"\n")},
      {"texts holding a double quote are written in single quotes",
       "[DIR] 'my \"x\" dir'\n[RECENTFILES] 20 'say \"hi\".pde' \"it's.pde\"\n",
       "[CONSOLIDATE_OUTPUT] 1\n[THREADS] 4\n[DEFAULTORDER] 3\n[REMEMBERWINDOW] 1\n"
       "[WINDOW] 0 0 200 200\n[DIR] 'my \"x\" dir'\n[AUTOLOADMESH] 1\n[AUTOTRANSFER] 1\n"
       "[AUTOBACKUP] 1\n[RECENTFILES] 20\n'say \"hi\".pde'\n\"it's.pde\"\n"},
  };
  for (const Case& c : cases) {
    SettingsServices services;
    put(c.input);
    Config config;
    config.read_config();
    EXPECT_EQ(config.file_read, 1) << c.name;
    EXPECT_TRUE(services.boxes.empty()) << c.name << ": " << services.boxes[0];
    config.write_config();
    EXPECT_EQ(get(), c.output) << c.name;
    // What was written reads back to the same text.
    Config again;
    again.read_config();
    again.write_config();
    EXPECT_EQ(get(), c.output) << c.name << " (second round)";
  }
}

// Config::read_config: a corrupt file is reported with its code and
// rewritten from what was read before the fault.
TEST_F(ConfigFile, CorruptFilesAreReportedAndRewritten) {
  struct Case {
    const char* name;
    std::string input;
    const char* code;
    std::string output;
  } cases[] = {
      {"an equals sign first", "=[THREADS] 9\n", "3d", kDefaults},
      {"a chapter without its value", "[THREADS]\n[DIR] \"/a\"\n", "ffff", kDefaults},
      {"values before the fault survive", "[THREADS] 7\n[DEFAULTORDER]\n[AUTOBACKUP] 0\n", "ffff",
       defaults_with("[THREADS] 4\n", "[THREADS] 7\n")},
      {"a value too many", "[THREADS] 7 8\n", "ffff",
       defaults_with("[THREADS] 4\n", "[THREADS] 7\n")},
      {"an unterminated quote", "[DIR] \"/a\n[THREADS] 2\n", "ffff", kDefaults},
      {"a key outside brackets", "THREADS 3\n", "ffff", kDefaults},
      {"an empty file", "", "ffff", kDefaults},
      {"a stray character", "[THREADS] 3\n[WINDOW] 1 2 3 4;\n", "3b",
       defaults_with("[THREADS] 4\n[DEFAULTORDER] 3\n[REMEMBERWINDOW] 1\n[WINDOW] 0 0 200 200\n",
                     "[THREADS] 3\n[DEFAULTORDER] 3\n[REMEMBERWINDOW] 1\n[WINDOW] 1 2 200 200\n")},
  };
  for (const Case& c : cases) {
    SettingsServices services;
    put(c.input);
    Config config;
    config.read_config();
    ASSERT_EQ(services.boxes.size(), 1u) << c.name;
    EXPECT_EQ(services.boxes[0], corrupt_box(path(), c.code)) << c.name;
    EXPECT_EQ(get(), c.output) << c.name;
  }
}

// Config::read_config: a missing file keeps the defaults without a box.
TEST_F(ConfigFile, MissingFileKeepsDefaults) {
  SettingsServices services;
  Config config;
  config.threads = 9;
  config.read_config();
  EXPECT_EQ(config.file_read, 0);
  EXPECT_EQ(config.threads, 4);
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_STREQ(config.path.c_str(), path().c_str());
  EXPECT_NE(access(path().c_str(), F_OK), 0) << "reading does not create the file";
}

// Config::read_config, write_config with -N / -NI: the file is not touched.
TEST_F(ConfigFile, NoPreferencesSwitchLeavesTheFileAlone) {
  SettingsServices services;
  put("[THREADS] 6\n");
  global_data().no_preferences = 1;
  Config config;
  config.read_config();
  EXPECT_EQ(config.threads, 4);
  config.threads = 2;
  config.write_config();
  global_data().no_preferences = 0;
  EXPECT_EQ(get(), "[THREADS] 6\n");
}

// Config::write_config: a folder that cannot hold the file.
TEST_F(ConfigFile, CreateFailureIsShownAndNothingElseChanges) {
  SettingsServices services;
  Config config;
  config.path.assign_cstr("/nonexistent-folder/kestrix8.ini");
  config.write_config();
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_EQ(services.boxes[0], "2||Create failed: /nonexistent-folder/kestrix8.ini\n");
}

// The editor font: applied when read, written back as the editor has it.
TEST_F(ConfigFile, EditorFontGoesToTheEditorAndBack) {
  SettingsServices services;
  put("[EDITFONT] 12 700 1 \"DejaVu Sans Mono\"\n");
  Config config;
  config.read_config();
  EXPECT_EQ(config.custom_font, 1);
  ASSERT_EQ(services.calls.size(), 1u);
  EXPECT_EQ(services.calls[0], "setfont DejaVu Sans Mono 12");
  services.font_size = 14;  // changed in the editor since
  config.write_config();
  EXPECT_EQ(get(),
            defaults_with("[CONSOLIDATE_OUTPUT] 1\n",
                          "[CONSOLIDATE_OUTPUT] 1\n[EDITFONT] 14 700 1 \"DejaVu Sans Mono\"\n"));
}

// Config::write_config: a text no quoting can carry is left out, not
// written as a line that would make the whole file corrupt.
TEST_F(ConfigFile, TextsWithBothQuotesAreLeftOut) {
  SettingsServices services;
  Config config;
  config.read_config();
  config.folder.assign_cstr("a'b\"c");
  config.push_recent_file(BString("ok.pde"));
  config.push_recent_file(BString("x'y\"z.pde"));
  config.write_config();
  EXPECT_EQ(get(), defaults_with("[RECENTFILES] 20\n", "[RECENTFILES] 20\n\"ok.pde\"\n"));
  Config again;
  again.read_config();
  EXPECT_TRUE(services.boxes.empty());
}

// Config::write_config goes through a temporary file: no partial file and
// no temporary left behind.
TEST_F(ConfigFile, WriteLeavesOnlyTheFile) {
  SettingsServices services;
  Config config;
  config.write_config();
  config.write_config();
  std::string names;
  DIR* dir = opendir(folder_.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names += std::string(entry->d_name) + " ";
  closedir(dir);
  EXPECT_EQ(names, "kestrix8.ini ");
  EXPECT_EQ(get(), kDefaults);
}

// The settings read from the preferences as the run uses them.
TEST(Config, ValuesInUse) {
  Config config;
  struct Case {
    int32_t order, threads, order_used, workers_used;
  } cases[] = {{1, 1, 1, 1}, {3, 128, 3, 128}, {0, 0, 3, 1}, {4, -2, 3, 1}, {-1, 7, 3, 7}};
  for (const Case& c : cases) {
    config.default_order = c.order;
    config.threads = c.threads;
    EXPECT_EQ(config.order_in_use(), c.order_used) << c.order;
    EXPECT_EQ(config.workers_in_use(), c.workers_used) << c.threads;
  }
}

// The one-time notices of ATAN2 and TRANSFERMESHTIME: marking writes once.
TEST_F(ConfigFile, OneTimeNoticesAreRemembered) {
  SettingsServices services;
  Config config;
  config.read_config();
  EXPECT_FALSE(config.atan2_notice_shown());
  config.mark_atan2_notice_shown();
  EXPECT_EQ(get(), std::string("[ATAN2]\n") + kDefaults);
  config.mark_transfer_mesh_time_notice_shown();
  Config again;
  again.read_config();
  EXPECT_TRUE(again.atan2_notice_shown());
  EXPECT_TRUE(again.transfer_mesh_time_notice_shown());
}

// Two jobs reach the ATAN2 notice at once while a third writes the file:
// exactly one claim succeeds (one notice between them) and the key is
// written. Config::mark_atan2_notice_shown
TEST_F(ConfigFile, OneTimeNoticeClaimedOnceByJobsAtOnce) {
  SettingsServices services;
  Config config;
  config.read_config();
  std::atomic<int> claims{0};
  auto job = [&] {
    for (int i = 0; i < 20; ++i) {
      if (config.mark_atan2_notice_shown()) ++claims;
      if (config.mark_transfer_mesh_time_notice_shown()) ++claims;
    }
  };
  std::thread a(job), b(job);
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) config.write_config();
  });
  a.join();
  b.join();
  writer.join();
  EXPECT_EQ(claims.load(), 2);
  EXPECT_TRUE(config.atan2_notice_shown());
  EXPECT_EQ(get(), std::string("[ATAN2]\n[TRANSFERMESHTIME]\n") + kDefaults);
}

// Config::apply_command_line: -T8 stores 8 and writes the file; -TM and -NC
// write nothing, -NC clears consolidation in memory.
TEST_F(ConfigFile, CommandLineSwitchesReachThePreferences) {
  SettingsServices services;
  Config config;
  config.read_config();
  GlobalData settings;
  settings.no_consolidate = 1;
  config.apply_command_line(settings);
  EXPECT_EQ(config.consolidate_output, 0);
  EXPECT_NE(access(path().c_str(), F_OK), 0);
  settings.thread_count = 8;
  config.apply_command_line(settings);
  EXPECT_EQ(get(), defaults_with("[CONSOLIDATE_OUTPUT] 1\n[THREADS] 4\n",
                                 "[CONSOLIDATE_OUTPUT] 0\n[THREADS] 8\n"));
}

// Config::read_config over arbitrary bytes: never a crash; the file is
// either read or reported once and rewritten, and what is written reads
// back without a report.
TEST_F(ConfigFile, ArbitraryBytesAreReadOrReplaced) {
  const std::string pieces[] = {"[", "]", "THREADS", "WINDOW", "DIR", "RECENTFILES", "EDITFONT",
                                "EDITCOLORS", "COLORS", "FLAGS", "X", "-", "7", "2.5", "\"a b\"",
                                "'q\"'", "\"", "\n", " ", "=", "\t", "99999999999999999999",
                                "\xc3\xa9", "ATAN2"};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(next() % 30);
    for (int k = 0; k < n; ++k) text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
    {
      SettingsServices services;
      put(text);
      Config config;
      ASSERT_NO_THROW(config.read_config()) << text;
      EXPECT_LE(services.boxes.size(), 1u) << text;
      config.write_config();
    }
    SettingsServices services;
    Config again;
    again.read_config();
    EXPECT_TRUE(services.boxes.empty()) << "input:\n" << text << "\nwritten:\n" << get();
  }
}
