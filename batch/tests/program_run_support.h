// The built Kestrix8n run as a child in a fresh HOME and working folder,
// for the end-to-end tests: whole-file reads and writes and a fixture
// that runs the program with a time limit. The test target defines
// KX_BATCH_PROGRAM as the program's path.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace program_run {

namespace fs = std::filesystem;

// Runs under the sanitizers are several times slower. The plain limit is
// kept under CTest's own so that a hang is still reported here, with the
// program's output, while a long sample on a loaded machine still ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kTimeLimitSeconds = 400;
#else
constexpr int kTimeLimitSeconds = 240;
#endif

struct Result {
  int status = -1;  // exit code; -1 when it did not exit normally
  std::string output;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// How many times part stands in text (overlaps counted).
inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What an internal error leaves in the console output or the debug file:
// the line that shows it, empty when there is none.
inline std::string internal_error(const std::string& text) {
  for (const char* mark : {"An internal processing error", "\nUNCLE: ", "\nTRAP: ", " SIGNAL "}) {
    size_t at = text.find(mark);
    if (at == std::string::npos) continue;
    if (text[at] == '\n') ++at;
    const size_t start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, text.find('\n', at) - from);
  }
  return "";
}

// The rows of a TABLE export (after its "}" line) as numbers.
inline std::vector<std::vector<double>> table_rows(const std::string& table, int columns) {
  std::vector<std::vector<double>> rows;
  const size_t head = table.find("}\n");
  if (head == std::string::npos) return rows;
  std::istringstream in(table.substr(head + 2));
  std::vector<double> row(static_cast<size_t>(columns));
  for (;;) {
    for (double& v : row)
      if (!(in >> v)) return rows;
    rows.push_back(row);
  }
}

// A fresh HOME and a fresh working folder for one run, below a scratch
// folder named from `prefix` and removed at the end.
class ProgramRunTest : public testing::Test {
 protected:
  explicit ProgramRunTest(const char* prefix = "kestrix8n") : prefix_(prefix) {}

  void SetUp() override {
    std::string base = testing::TempDir() + prefix_ + "_XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    root_ = base;
    home_ = root_ / "home";
    work_ = root_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs the program with args in the working folder; standard input is
  // the given text (empty: the input is at its end at once); standard
  // output and error are collected together. With a watched file, the run
  // is ended as soon as that file holds watch_text (it has done what the
  // test looks at); its status is then -2.
  Result run(const std::vector<std::string>& args, const std::string& input = "",
             const fs::path& watch = {}, const std::string& watch_text = {}) {
    fs::path in_path = root_ / "stdin.txt";
    fs::path out_path = root_ / "stdout.txt";
    write_file(in_path, input);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(work_.c_str()) != 0) _exit(120);
      setenv("HOME", home_.c_str(), 1);
      int in = open(in_path.c_str(), O_RDONLY);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(121);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv;
      std::string program = KX_BATCH_PROGRAM;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(122);
    }
    Result r;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimitSeconds);
    int status = 0;
    bool watched = false;
    int polls = 0;
    for (;;) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (!watch.empty() && ++polls % 20 == 0 &&
          read_file(watch).find(watch_text) != std::string::npos) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        watched = true;
        break;
      }
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end within " << kTimeLimitSeconds << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (watched) r.status = -2;
    r.output = read_file(out_path);
    return r;
  }

  // Writes <name>.pde and runs it silently; expects it to end well.
  Result run_to_end(const std::string& name, const std::string& text) {
    write_file(work_ / (name + ".pde"), text);
    Result r = run({"-S", name + ".pde"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n--DONE-- "), std::string::npos) << r.output;
    return r;
  }

  // The text of a file the run of <name>.pde wrote into its output folder.
  std::string output_file(const std::string& name, const std::string& file) const {
    return read_file(work_ / (name + "_output") / file);
  }

  // Runs <name>.pde to its end, with no error line and no internal fault,
  // and returns the text of the initial-mesh file it wrote.
  std::string meshed_run(const std::string& name, const std::string& text) {
    const Result r = run_to_end(name, text);
    EXPECT_FALSE(contains(r.output, "*****")) << r.output;
    EXPECT_EQ(internal_error(r.output), "") << r.output;
    return output_file(name, name + "_initialmesh.xfr");
  }

  // Runs <name>.pde to its end and returns the rows of its TABLE export
  // `table` (in the run's output folder); leaves the run log in *log.
  std::vector<std::vector<double>> solve_table(const std::string& name, const std::string& text,
                                               const std::string& table, int columns,
                                               std::string* log = nullptr) {
    const Result r = run_to_end(name, text);
    EXPECT_FALSE(contains(r.output, "*****")) << r.output;
    const fs::path out = work_ / (name + "_output");
    if (log) *log = read_file(out / (name + "_log.txt"));
    const std::string exported = read_file(out / table);
    auto rows = table_rows(exported, columns);
    EXPECT_FALSE(rows.empty()) << r.output << exported;
    return rows;
  }

  std::string prefix_;
  fs::path root_, home_, work_;
};

}  // namespace program_run
