// Running the users' own tools from tests (ncdump, the system Python with
// its reader modules): a command's exit status and its output, standard
// error included.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// The system interpreter: the one the Debian reader modules belong to (the
// python3 first on PATH may be another).
inline constexpr char kSystemPython[] = "/usr/bin/python3";

struct ToolRun {
  int status = -1;  // the exit status, -1 when the command did not exit
  std::string output;
};

inline ToolRun run_tool(const std::string& command) {
  ToolRun t;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return t;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) t.output.append(buffer, n);
  const int status = pclose(p);
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return t;
}
