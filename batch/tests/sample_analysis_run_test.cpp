// Every shipped sample script that reaches the analysis stage analyses
// without an error: the built program runs it silently, and the job's
// debug file ends the analysis with its list of unused parameters. A
// sample that stops before the analysis must stop with one of the known
// messages of a stage that is not part of this build yet (or of an input
// it cannot use), so that an analysis failure is never mistaken for one.
#include <gtest/gtest.h>

#include <algorithm>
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

// The last thing the analysis writes, whatever the DEBUG switches.
const char kAnalysed[] = "\n==UNUSED== PARAMETER DEFINITIONS:\n";

// Stops that come before the analysis.
const char* const kStopsBeforeAnalysis[] = {
    "Run stage Control::do_optimize is not available in this build",
    // The transfer inputs of the script tests are made for other domains.
    "Boundary descriptions must match exactly",
};

std::vector<fs::path> sample_scripts() {
  std::vector<fs::path> found;
  std::stringstream folders(KX_SAMPLE_FOLDERS);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".pde") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class SampleAnalysis : public program_run::ProgramRunTest {
 protected:
  SampleAnalysis() : ProgramRunTest("kestrix8n_analysis") {}
};

TEST_F(SampleAnalysis, EverySampleThatReachesTheAnalysisCompletesIt) {
  const std::vector<fs::path> samples = sample_scripts();
  ASSERT_FALSE(samples.empty());
  int analysed = 0;
  for (const fs::path& sample : samples) {
    SCOPED_TRACE(sample.string());
    const std::string text = read_file(sample);
    // A BATCH list runs the other samples, each checked on its own.
    if (contains(text, "\nBATCH")) continue;
    fs::path copy = work_ / sample.parent_path().filename();
    if (!fs::exists(copy)) fs::copy(sample.parent_path(), copy, fs::copy_options::recursive);
    const std::string stem = sample.stem().string();
    const fs::path debug_file = copy / (stem + "_output") / (stem + "_debug.txt");
    // The solve that follows the analysis is not this test's business.
    const Result r = run({"-S", (copy / sample.filename()).string()}, "", debug_file, kAnalysed);
    const std::string debug = read_file(debug_file);
    if (contains(debug, kAnalysed)) {
      ++analysed;
      continue;
    }
    bool known = false;
    for (const char* stop : kStopsBeforeAnalysis) known = known || contains(r.output, stop);
    EXPECT_TRUE(known) << "the analysis did not complete:\n" << r.output;
  }
  // Most samples are plane or line problems that the build meshes.
  EXPECT_GE(analysed, 10);
}

}  // namespace
