// The built Kestrix8n on small scripts, each run in a fresh HOME and a
// fresh folder: its console output, the files it leaves and its exit code.
//
// Cases marked `pending` cannot pass until the script language's actions
// are built: for now they check that the run stops with the message given
// there. When such a case starts to fail because that message is gone,
// clear its `pending` text: the full expectation then applies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "batch/tests/program_run_support.h"

namespace fs = std::filesystem;

namespace {

using program_run::contains;
using program_run::read_file;
using program_run::Result;
using program_run::write_file;

class ProgramRun : public program_run::ProgramRunTest {
 protected:
  fs::path user_folder() const { return home_ / "Kestrix8user"; }
};

TEST_F(ProgramRun, NoArgumentExitsAndWritesNothing) {
  Result r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_FALSE(fs::exists(user_folder()));
}

// A name that exists neither as given nor with ".pde": the halt line with
// the completed path, the files of start-up and exit, exit code 1.
TEST_F(ProgramRun, MissingScript) {
  Result r = run({"nothere"});
  EXPECT_EQ(r.status, 1);
  std::string path = (work_ / "nothere.pde").string();
  EXPECT_EQ(r.output, "Halt: Error: File " + path + " Does not exist!\n");
  EXPECT_TRUE(fs::exists(user_folder() / "Kestrix8_debug.txt"));
  EXPECT_TRUE(contains(read_file(user_folder() / "K8console_debug.txt"),
                       "ERROR: File " + path + " Does not exist!"));
  EXPECT_TRUE(fs::exists(user_folder() / "kestrix8.ini"));
}

// A script error: the START line, the message with its line and column on
// the console, the place in the job's debug file, the job closed, exit 1.
TEST_F(ProgramRun, SyntaxError) {
  write_file(work_ / "broken.pde", "! a script with nothing before its end\nEND\n");
  Result r = run({"broken"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.output, "START  broken\n")) << r.output;
  EXPECT_TRUE(contains(r.output,
                       "***** Line 2 Col 1: Kestrix grammar does not allow 'END' in this location."))
      << r.output;
  std::string debug = read_file(work_ / "broken_output" / "broken_debug.txt");
  EXPECT_TRUE(contains(debug, "Parse_Error at Line 2 Cols 1-3")) << debug;
  EXPECT_TRUE(contains(debug, "Line 2 Col 1: Kestrix grammar does not allow 'END'")) << debug;
  EXPECT_TRUE(fs::exists(work_ / "broken_output" / "broken_log.txt"));
}

// An error inside an include file or a table file names that file in the
// printed line (it once said only "Line L Col C", the script's own form).
TEST_F(ProgramRun, ErrorsInOtherFilesNameTheFile) {
  write_file(work_ / "part.inc", "  k = 1\n  m = )\n");
  write_file(work_ / "bad.tbl", "x 3  1 2\ndata 5 6 7\n");
  struct Case {
    const char* script;
    std::string place;
  } cases[] = {
      {"DEFINITIONS\n#include 'part.inc'\nEND\n",
       "***** Line 2 Col 7 in file " + (work_ / "part.inc").string() + ": "},
      {"DEFINITIONS\n k = TABLE('bad.tbl')\nEND\n",
       "***** Line 2 Col 5 in file " + (work_ / "bad.tbl").string() + ": "},
      {"DEFINITIONS\n  m = )\nEND\n", "***** Line 2 Col 7: "},
  };
  for (const Case& c : cases) {
    write_file(work_ / "other.pde", c.script);
    Result r = run({"other"});
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_TRUE(contains(r.output, c.place)) << c.script << "\n" << r.output;
  }
}

// A switch letter nobody knows is reported and the rest of the line is
// still read.
TEST_F(ProgramRun, InvalidSwitch) {
  Result r = run({"-Z", "nothere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "Halt: Kestrix: Invalid Switch\nHalt: Error: File " +
                          (work_ / "nothere.pde").string() + " Does not exist!\n");
}

// -E: no job is made and the program ends at once, writing its
// preferences; -T6 and -NC reach the preferences file.
TEST_F(ProgramRun, NoRunAndPreferenceSwitches) {
  write_file(work_ / "model.pde", "TITLE 'x'\nEND\n");
  Result r = run({"-E", "-T6", "-NC", "model"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  std::string prefs = read_file(user_folder() / "kestrix8.ini");
  EXPECT_TRUE(contains(prefs, "[THREADS] 6\n")) << prefs;
  EXPECT_TRUE(contains(prefs, "[CONSOLIDATE_OUTPUT] 0\n")) << prefs;
  EXPECT_FALSE(fs::exists(work_ / "model_output"));
}

// With -S nothing is asked and nothing is read: the error closes the job
// without a question, whatever waits on standard input.
TEST_F(ProgramRun, SilentRunReadsNoInput) {
  write_file(work_ / "broken.pde", "END\n");
  Result r = run({"-S", "broken"}, "q\ny\ny\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(contains(r.output, "Terminate")) << r.output;
  EXPECT_TRUE(contains(r.output, "***** Line 1 Col 1:")) << r.output;
}

// A run error under -S: the job closes without a halt line or a question,
// and the reason is still printed. A domain review pause cannot be
// answered in a silent run and ends it with the region's caption.
TEST_F(ProgramRun, SilentRunErrorIsPrinted) {
  write_file(work_ / "model.pde",
             "TITLE 'model'\nCOORDINATES CARTESIAN2\nVARIABLES\n  u\nSELECT ngrid=8\nDEBUG(DOMAIN)\nEQUATIONS\n"
             "  u: div(grad(u)) = 0\nBOUNDARIES\n  REGION 1\n    START(0,0) VALUE(u) = 0\n"
             "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
  Result r = run({"-S", "model"}, "y\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.output, "START  model\n***** Region 1")) << r.output;
  EXPECT_FALSE(contains(r.output, "Halt:")) << r.output;
  EXPECT_FALSE(contains(r.output, "Continue")) << r.output;
  EXPECT_TRUE(contains(read_file(work_ / "model_output" / "model_log.txt"), "***** ")) << "run log";
}

struct ScriptCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  int status;
  std::vector<std::string> lines;  // in this order in the output
  const char* pending;             // the current stop message, or null
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ProgramScripts : public ProgramRun, public testing::WithParamInterface<ScriptCase> {};

TEST_P(ProgramScripts, Run) {
  const ScriptCase& c = GetParam();
  for (const auto& [name, text] : c.files) write_file(work_ / name, text);
  Result r = run(c.args);
  if (c.pending) {
    EXPECT_TRUE(contains(r.output, c.pending))
        << "the run no longer stops with \"" << c.pending
        << "\": clear the case's pending text\n"
        << r.output;
    EXPECT_EQ(r.status, 1);
    return;
  }
  EXPECT_EQ(r.status, c.status) << r.output;
  size_t at = 0;
  for (const std::string& line : c.lines) {
    size_t found = r.output.find(line, at);
    EXPECT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order\n"
                                        << r.output;
    if (found != std::string::npos) at = found + line.size();
  }
  EXPECT_FALSE(contains(r.output, "*****")) << r.output;
  EXPECT_FALSE(contains(r.output, "Halt:")) << r.output;
}

// A small complete script.
const std::string kValid =
    "TITLE 'valid'\n"
    "COORDINATES CARTESIAN1\n"
    "VARIABLES\n  u\n"
    "EQUATIONS\n  u: dxx(u) = 0\n"
    "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
    "    LINE TO (1) POINT VALUE(u) = 1\n"
    "END\n";

// kValid with more plots than the interactive program has panes for.
std::string many_plots(int count) {
  std::string text = kValid.substr(0, kValid.rfind("END\n")) + "PLOTS\n";
  for (int i = 0; i < count; ++i) text += "  ELEVATION(u) FROM (0) TO (1)\n";
  return text + "END\n";
}

INSTANTIATE_TEST_SUITE_P(
    Kestrix8n, ProgramScripts,
    testing::Values(
        // -P: the parse is the whole run.
        ScriptCase{"ParseOnly",
                   {"-P", "valid"},
                   {{"valid.pde", kValid}},
                   0,
                   {"START  valid\n"},
                   nullptr},
        // A BATCH list runs its members one after the other.
        ScriptCase{"BatchList",
                   {"-P", "list.pde"},
                   {{"list.pde", "BATCH 'a' 'b'\nEND\n"}, {"a.pde", kValid}, {"b.pde", kValid}},
                   0,
                   {"START  list\n", "--START-- ", "a.pde\n", "--START-- ", "b.pde\n"},
                   nullptr},
        // A missing member is left out (silently with -S, which answers
        // the pause), and the list did not run all it named: status 1,
        // whether some members ran or none.
        ScriptCase{"BatchListWithAMissingMember",
                   {"-S", "-P", "list.pde"},
                   {{"list.pde", "BATCH 'a' 'gone'\nEND\n"}, {"a.pde", kValid}},
                   1,
                   {"START  list\n", "--START-- ", "a.pde\n"},
                   nullptr},
        ScriptCase{"BatchListOfMissingMembers",
                   {"-S", "-P", "list.pde"},
                   {{"list.pde", "BATCH 'gone1' 'gone2'\nEND\n"}},
                   1,
                   {"START  list\n"},
                   nullptr},
        // The batch program makes no plot panes: no limit on the plots.
        ScriptCase{"TwoThousandPlots",
                   {"-P", "many"},
                   {{"many.pde", many_plots(2001)}},
                   0,
                   {"START  many\n"},
                   nullptr}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// Every sample script the repository ships parses to its end with -P. The
// samples that cannot yet are listed with the message they stop at.
struct Pending {
  const char* file;
  const char* message;
};
// Samples that cannot parse yet, each with the message it stops at now: the
// test fails when one of them parses, so that its mark is cleared.
const Pending kPendingSamples[] = {
    {nullptr, nullptr},
};

std::vector<fs::path> sample_scripts() {
  std::vector<fs::path> found;
  std::stringstream folders(KX_SAMPLE_FOLDERS);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".pde") found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST_F(ProgramRun, EverySampleParsesToItsEnd) {
  std::vector<fs::path> samples = sample_scripts();
  ASSERT_FALSE(samples.empty());
  for (const fs::path& sample : samples) {
    SCOPED_TRACE(sample.string());
    // Each sample runs in a copy of its folder, so the output folders stay
    // out of the source tree.
    fs::path copy = work_ / sample.parent_path().filename();
    if (!fs::exists(copy)) fs::copy(sample.parent_path(), copy, fs::copy_options::recursive);
    Result r = run({"-P", (copy / sample.filename()).string()});
    const char* pending = nullptr;
    for (const Pending& p : kPendingSamples) {
      if (p.file != nullptr && sample.filename() == p.file) pending = p.message;
    }
    if (pending) {
      EXPECT_TRUE(contains(r.output, pending))
          << "no longer stops with \"" << pending << "\": take it off the pending list\n"
          << r.output;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(contains(r.output, "*****")) << r.output;
    EXPECT_FALSE(contains(r.output, "not available in this build")) << r.output;
  }
}

}  // namespace
