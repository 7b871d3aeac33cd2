/*
 * Turns a script path into the names of a job's output, finds data files and writes the run log.
 * The free functions do the path and text work from their arguments, and the PDEThread methods
 * feed them the job's fields and store the results. setpdename must run first, because
 * open_logfile opens the log_name it sets and find_file searches the folders it sets. Until
 * open_logfile has set log_file, the log writers return without writing.
 */
#include "control/job_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "base/btime.h"
#include "base/locks.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/pde_thread.h"

namespace job_files {

namespace {

// True for anything stat can reach, folders included.
bool exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Strips spaces only, so tabs stay. Null or all-blank text gives an empty string.
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

bool make_folders(const BString& folder) {
  std::string path = folder.c_str();
  // Starts at 1 so that a leading "/" is not taken as an empty part. "/a/b" calls mkdir for "/a",
  // then "/a/b".
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      std::string part = path.substr(0, at);
      // The result is ignored because mkdir also fails for a folder that already exists; the stat
      // below decides the outcome.
      if (!part.empty()) mkdir(part.c_str(), 0777);
    }
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_names(const char* path, bool consolidated, Names& n) {
  const GlobalData& g = global_data();
  std::string p = trimmed(path);
  size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  // Searched in the file part only, so a dot in a folder name is not taken for an extension.
  // "/w/v1.2/a.b.pde" gives folder "/w/v1.2/", name "a.b" and ext ".pde".
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  std::string name = dot == std::string::npos ? file : file.substr(0, dot);
  if (folder.empty()) {
    char cwd[PATH_MAX + 2];
    Platform::current_dir(cwd, sizeof cwd);
    folder = cwd;
  }
  n.folder.assign_cstr(folder.c_str());
  n.name.assign_cstr(name.c_str());
  n.ext.assign_cstr(ext.c_str());
  n.output_dir.assign(n.folder);
  n.output_folder.assign_cstr("");
  if (consolidated) {
    // The names below are joined without separators, so the suffix has to supply the closing "/".
    n.output_folder.join(name.c_str(), g.output_folder_suffix.c_str());
    n.output_dir.append(n.output_folder);
    make_folders(n.output_dir);
  }
  n.script_path.join(folder.c_str(), name.c_str(), ext.c_str());
  n.graphics_name.join(n.output_dir.c_str(), name.c_str(), g.graphics_ext.c_str());
  n.log_name.join(n.output_dir.c_str(), name.c_str(), g.log_suffix.c_str());
  n.debug_name.join(n.output_dir.c_str(), name.c_str(), "_debug.txt");
}

bool find_file(const char* name, const BString& script_folder, bool consolidated,
               const BString& output_folder, BString& result) {
  const char* text = name ? name : "";
  if (std::strchr(text, '/') != nullptr) {
    if (exists(text)) {
      result.assign_cstr(text);
      return true;
    }
    // An absolute name that was not found is also tried here, appended to the script folder.
    result.join(script_folder.c_str(), text);
    return exists(result.c_str());
  }
  if (consolidated) {
    result.join(script_folder.c_str(), output_folder.c_str(), text);
    if (exists(result.c_str())) return true;
  }
  result.join(script_folder.c_str(), text);
  return exists(result.c_str());
}

void format_line(BString& out, int64_t wall_ms, int64_t cpu_ms, bool ms_timing, const char* text) {
  BString wall, cpu;
  GlobalData::format_ms_hms(wall, wall_ms);
  if (ms_timing)
    GlobalData::format_ms_msec(cpu, cpu_ms);
  else
    GlobalData::format_ms_hms(cpu, cpu_ms);
  out.join(" +", wall.c_str(), "| ", cpu.c_str(), "| ", text ? text : "");
}

// Each break character becomes its own blank, so "a\r\nb" gives "a", two blanks, "b" and the final
// line break. Null text gives just the line break.
void one_line(BString& out, const char* text) {
  out.assign_cstr(text ? text : "");
  out.replace_char('\n', ' ');
  out.replace_char('\r', ' ');
  out.push('\n');
}

void write_header(FILE* file, const char* title, const char* stamp, const char* os_text) {
  std::fprintf(file, "%s  Time:%s  %s\n", title, stamp, os_text);
  std::fputs("Format:\n +   wall | charged | \n", file);
  std::fputs(" +  clock |   CPU   | ...progress data...).\n", file);
}

void write_summary(FILE* file, const char* word, const char* stamp, const char* elapsed) {
  std::fprintf(file, "\n %s Time:%s  Elapsed Time:%s\n", word, stamp, elapsed);
}

FILE* open_log(const BString& log_name) {
  // Mode "w" empties a log left by an earlier run.
  FILE* file = std::fopen(log_name.c_str(), "w");
  if (file) return file;
  // errno is read before any other library call can overwrite it.
  if (errno == EACCES)
    Fatal_Error("Problem folder is not writable.\n Copy your script to a writable folder");
  char text[1200];
  std::snprintf(text, sizeof text, "Can't Open Log File %s", log_name.c_str());
  Fatal_Error(text);
}

}  // namespace job_files

// ---- the job thread's file operations ----

void PDEThread::setpdename(const char* path) {
  // A job without a page item is treated as not consolidated.
  const bool consolidated = page_item && page_item->consolidate_output;
  job_files::Names n;
  job_files::make_names(path, consolidated, n);
  script_folder.assign(n.folder);
  script_name.assign(n.name);
  script_ext.assign(n.ext);
  script_path.assign(n.script_path);
  graphics_name.assign(n.graphics_name);
  log_name.assign(n.log_name);
  if (page_item) page_item->output_folder.assign(n.output_folder);
}

void PDEThread::open_logfile() {
  // Only a log this job opened itself is closed; one borrowed from the parent stays open for its
  // other users.
  if (log_file && owns_log_) fclose(log_file);
  log_file = nullptr;
  owns_log_ = false;
  // A batch member writes into its parent's log. owns_log_ stays false, so a later call here will
  // not close that file.
  if (batch_member && parent) {
    log_file = parent->log_file;
    return;
  }
  log_file = job_files::open_log(log_name);
  owns_log_ = true;
  // log_summary subtracts this time to get the elapsed time.
  log_start_time.set_now(0);
  BString stamp;
  log_start_time.stamp_text(stamp);
  job_files::write_header(log_file, global_data().title.c_str(), stamp.c_str(),
                          Platform::os_version());
  context()->trace_file = log_file;
  fflush(log_file);
}

int PDEThread::log_elapsed_time(const char* text) {
  if (!log_file) return 0;
  // Formatted before the lock: nothing that can fault runs while it is held.
  BString line;
  job_files::format_line(line, GlobalData::clock_ms() - wall_start_ms,
                         Platform::cpu_ms_since(cpu_start_ms), ms_timing(), text);
  // Held over both the write and the flush, so lines from threads sharing this mutex do not mix.
  Locker lock(log_mutex, "log_elapsed_time", -1);
  fputs(line.c_str(), log_file);
  fflush(log_file);
  return 0;
}

void PDEThread::log_line(const char* text) {
  if (!log_file) return;
  BString line;
  // log_elapsed_time adds no line break, so one_line supplies it and keeps a multi-line message on
  // one stamped line.
  job_files::one_line(line, text);
  log_elapsed_time(line.c_str());
}

void PDEThread::log_summary(const char* word) {
  if (!log_file) return;
  summary_time.set_now(0);
  BString stamp;
  summary_time.stamp_text(stamp);
  BTime elapsed;
  // Subtracts from a copy, so summary_time keeps the time of day.
  elapsed.copy(summary_time);
  elapsed.subtract(log_start_time);
  BString duration;
  elapsed.duration_text(duration);
  job_files::write_summary(log_file, word, stamp.c_str(), duration.c_str());
  fflush(log_file);
}

bool PDEThread::find_file(const char* name, BString& result) {
  const bool consolidated = page_item && page_item->consolidate_output;
  // Used only when there is no page item; consolidated is then false, so the search never reads
  // it.
  static const BString kNone;
  return job_files::find_file(name, script_folder, consolidated,
                              page_item ? page_item->output_folder : kNone, result);
}

// Adds the workers' bytes to this thread's own count. With fold, the sum replaces that count and
// later calls start from it. The division rounds down: 2047 bytes report as 1.
int64_t PDEThread::memory_kib(bool fold) {
  int64_t total = context()->allocated_bytes;
  if (workers) total += workers->allocated_bytes(fold);
  if (fold) context()->allocated_bytes = total;
  return total / 1024;
}

int64_t PDEThread::memory_peak_mib() {
  // The process's peak resident size: the second per-thread counter counts
  // registry lookups, not bytes.
  return Platform::peak_memory_mb();
}
