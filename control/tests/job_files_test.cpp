// Job file names and the run log: where a job's output goes (with and
// without a consolidated output folder), how data files a script names are
// found, and the exact text of run-log lines, header and summary.
#include "control/job_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/rt_exception.h"

namespace {

// Gives each test its own new folder under /tmp and removes it with everything in it afterwards,
// so tests can't see each other's files.
class JobFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, and root_ can be
    // copied only after the call.
    char pattern[] = "/tmp/kx_jobfiles_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
  // An ofstream creates no folders and a failed open goes unnoticed here, so the subfolder has to
  // be made first, as FindFile does.
  void touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }
  // False for a missing path as well as for a plain file.
  bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string root_;
};

// Takes a plain function pointer, so only lambdas without captures can be passed.
std::string text_of(void (*write)(FILE*)) {
  FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string s;
  // c is an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  std::fclose(f);
  return s;
}

}  // namespace

// job_files::make_names (PDEThread::setpdename).
TEST_F(JobFolder, NamesWithAndWithoutConsolidatedOutput) {
  job_files::Names n;
  const std::string run = root_ + "/run/";
  mkdir(run.c_str(), 0755);
  // The blanks around the path must be dropped. The other names are then put together as folder +
  // output_folder + name + suffix, where output_folder is relative and both folder parts end in a
  // slash.
  job_files::make_names(("  " + run + "model.pde ").c_str(), true, n);
  EXPECT_EQ(std::string(n.folder.c_str()), run);
  EXPECT_STREQ(n.name.c_str(), "model");
  EXPECT_STREQ(n.ext.c_str(), ".pde");
  EXPECT_EQ(std::string(n.script_path.c_str()), run + "model.pde");
  EXPECT_STREQ(n.output_folder.c_str(), "model_output/");
  EXPECT_EQ(std::string(n.log_name.c_str()), run + "model_output/model_log.txt");
  EXPECT_EQ(std::string(n.graphics_name.c_str()), run + "model_output/model.pg8");
  EXPECT_EQ(std::string(n.debug_name.c_str()), run + "model_output/model_debug.txt");
  EXPECT_TRUE(is_folder(run + "model_output"));

  // Reuses n, so the output folder left by the first call must be emptied. Only the last dot
  // starts the extension, and a colon in a folder name is an ordinary character.
  job_files::make_names((root_ + "/a:b/deep/heat.v2.pde").c_str(), false, n);
  EXPECT_EQ(std::string(n.folder.c_str()), root_ + "/a:b/deep/");
  EXPECT_STREQ(n.name.c_str(), "heat.v2");
  EXPECT_STREQ(n.output_folder.c_str(), "");
  EXPECT_EQ(std::string(n.log_name.c_str()), root_ + "/a:b/deep/heat.v2_log.txt");
  EXPECT_FALSE(is_folder(root_ + "/a:b")) << "nothing is created without consolidation";

  job_files::make_names((root_ + "/x/y/noext").c_str(), true, n);
  EXPECT_STREQ(n.ext.c_str(), "");
  EXPECT_TRUE(is_folder(root_ + "/x/y/noext_output")) << "missing parents are created";
}

// job_files::make_names: a path without a folder is in the working folder.
TEST_F(JobFolder, BareScriptNameUsesTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working folder belongs to the whole process, so it is set back at the end, before TearDown
  // removes root_.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  job_files::Names n;
  job_files::make_names("model.pde", false, n);
  EXPECT_EQ(std::string(n.folder.c_str()), root_ + "/");
  EXPECT_EQ(std::string(n.log_name.c_str()), root_ + "/model_log.txt");
  FILE* log = job_files::open_log(n.log_name);
  ASSERT_NE(log, nullptr);
  std::fclose(log);
  EXPECT_EQ(access((root_ + "/model_log.txt").c_str(), F_OK), 0);
  ASSERT_EQ(chdir(cwd), 0);
}

// job_files::find_file (PDEThread::find_file).
TEST_F(JobFolder, FindFile) {
  const std::string folder = root_ + "/";
  mkdir((root_ + "/data").c_str(), 0755);
  mkdir((root_ + "/m_output").c_str(), 0755);
  touch("data/t.tbl");
  // plain.tbl exists both beside the script and in the output folder, which shows which one wins;
  // only_here.tbl shows the fallback to the script's folder.
  touch("plain.tbl");
  touch("m_output/plain.tbl");
  touch("only_here.tbl");
  BString sf(folder.c_str()), out("m_output/"), result;
  struct Case {
    std::string name;
    bool consolidated;
    bool found;
    // Checked for failed lookups too: the result then still holds the path beside the script.
    std::string path;
  } cases[] = {
      {"data/t.tbl", false, true, folder + "data/t.tbl"},
      {folder + "plain.tbl", false, true, folder + "plain.tbl"},
      {"data/none.tbl", false, false, folder + "data/none.tbl"},
      {"plain.tbl", true, true, folder + "m_output/plain.tbl"},
      {"plain.tbl", false, true, folder + "plain.tbl"},
      {"only_here.tbl", true, true, folder + "only_here.tbl"},
      {"none.tbl", true, false, folder + "none.tbl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job_files::find_file(c.name.c_str(), sf, c.consolidated, out, result), c.found)
        << c.name;
    EXPECT_EQ(std::string(result.c_str()), c.path) << c.name;
  }
}

// job_files::open_log: a log in a folder that does not exist.
TEST_F(JobFolder, LogInAMissingFolder) {
  // Caught by hand because both the category and the text are checked; FAIL returns from the test
  // and throws nothing.
  try {
    job_files::open_log(BString((root_ + "/missing/m_log.txt").c_str()));
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_NE(std::string(e.message()).find("Can't Open Log File " + root_ + "/missing/m_log.txt"),
              std::string::npos)
        << e.message();
  }
}

// job_files::open_log: a folder the user may not write into.
TEST_F(JobFolder, LogInAReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  const std::string locked = root_ + "/locked";
  // Mode 0555 lets the folder be entered but no file be created in it. TearDown can still remove
  // it, since it stays empty and its parent is writable.
  mkdir(locked.c_str(), 0555);
  try {
    job_files::open_log(BString((locked + "/m_log.txt").c_str()));
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), 1);
    EXPECT_NE(std::string(e.message())
                  .find("Problem folder is not writable.\n Copy your script to a writable folder"),
              std::string::npos)
        << e.message();
  }
}

// job_files::format_line and one_line (PDEThread::log_elapsed_time, log_line).
TEST(JobFiles, RunLogLines) {
  struct Case {
    // Both times are in milliseconds, and ms adds the fraction to the CPU column only. Fractions
    // are cut, not rounded: 1500 gives 0:01. Hours appear when needed: 3723004 is 1 h 2 min 3 s 4
    // ms, so 1:02:03.004.
    int64_t wall, cpu;
    bool ms;
    const char* line;
  } cases[] = {
      {61000, 1500, false, " +    1:01|     0:01| step\n"},
      {61000, 1500, true, " +    1:01| 0:01.500| step\n"},
      {3600000, 3723004, false, " + 1:00:00|  1:02:03| step\n"},
      {3600000, 3723004, true, " + 1:00:00| 1:02:03.004| step\n"},
  };
  for (const Case& c : cases) {
    BString out;
    // The newline comes from the text passed in; format_line adds none.
    job_files::format_line(out, c.wall, c.cpu, c.ms, "step\n");
    EXPECT_STREQ(out.c_str(), c.line);
  }
  BString line;
  // Inner newlines become blanks and one newline ends the line.
  job_files::one_line(line, "Grid 2:\nnodes 40\ncells 60");
  EXPECT_STREQ(line.c_str(), "Grid 2: nodes 40 cells 60\n");
  // A null text still gives a line, and it replaces what the earlier call left in the string.
  job_files::one_line(line, nullptr);
  EXPECT_STREQ(line.c_str(), "\n");
}

// job_files::write_header and write_summary.
TEST(JobFiles, RunLogHeaderAndSummary) {
  EXPECT_EQ(text_of([](FILE* f) {
              job_files::write_header(f, "Kestrix Version 8.01/L64  10:00:00 Jan  1 2027",
                                      "09:08:07 12/27/26", "Linux(6.1)  x");
            }),
            "Kestrix Version 8.01/L64  10:00:00 Jan  1 2027  Time:09:08:07 12/27/26  "
            "Linux(6.1)  x\nFormat:\n +   wall | charged | \n"
            " +  clock |   CPU   | ...progress data...).\n");
  // The elapsed time arrives as finished text, so 26 hours is printed unchanged.
  EXPECT_EQ(text_of([](FILE* f) {
              job_files::write_summary(f, "Problem", "09:08:07 12/27/26", "26:00:05");
            }),
            "\n Problem Time:09:08:07 12/27/26  Elapsed Time:26:00:05\n");
}
