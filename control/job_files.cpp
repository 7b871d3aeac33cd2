// The job's file names and its run log.
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "base/bstring.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/pde_thread.h"

namespace {

// "%5lld:%02lld" below an hour, else "%2lld:%02lld:%02lld".
void format_hms(char* out, size_t size, int64_t ms) {
  long long s = static_cast<long long>(ms / 1000);
  if (s < 3600) {
    snprintf(out, size, "%5lld:%02lld", s / 60, s % 60);
  } else {
    snprintf(out, size, "%2lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  }
}

// Creates every missing folder of path (mode 0777 under the umask).
void make_folders(const char* path) {
  BString part;
  for (const char* c = path; *c; ++c) {
    part.push(*c);
    if (*c == '/' && part.length() > 1) mkdir(part.c_str(), 0777);
  }
}

}  // namespace

void PDEThread::setpdename(const char* path) {
  BString given;
  given.assign_cstr(path);
  given.trim();
  split_path(given, script_folder, script_name, script_ext, '/');
  if (script_folder.length() == 0) {
    char cwd[4096];
    Platform::current_dir(cwd, sizeof cwd);
    script_folder.assign_cstr(cwd);
  }
  BString output_dir;
  output_dir.assign(script_folder);
  if (page_item && page_item->consolidate_output) {
    page_item->output_folder.assign(script_name);
    page_item->output_folder.append(global_data().output_folder_suffix);
    output_dir.append(page_item->output_folder);
    make_folders(output_dir.c_str());
  }
  script_path.join(script_folder.c_str(), script_name.c_str(), script_ext.c_str());
  graphics_name.join(output_dir.c_str(), script_name.c_str(), global_data().graphics_ext.c_str());
  log_name.join(output_dir.c_str(), script_name.c_str(), global_data().log_suffix.c_str());
}

void PDEThread::open_logfile() {
  if (log_file && owns_log_) fclose(log_file);
  log_file = nullptr;
  owns_log_ = false;
  if (batch_member && parent) {
    log_file = parent->log_file;
    return;
  }
  log_file = fopen(log_name.c_str(), "w");
  if (!log_file) {
    if (errno == EACCES)
      Fatal_Error("Problem folder is not writable.\n Copy your script to a writable folder");
    BString text;
    text.join("Can't Open Log File ", log_name.c_str(), "");
    Fatal_Error(text.c_str());
  }
  owns_log_ = true;
  log_start_time.set_now(0);
  BString stamp;
  log_start_time.stamp_text(stamp);
  GlobalData& g = global_data();
  fprintf(log_file, "%s  Time:%s  %s\n", g.title.c_str(), stamp.c_str(), Platform::os_version());
  fputs("Format:\n +   wall | charged | \n", log_file);
  fputs(" +  clock |   CPU   | ...progress data...).\n", log_file);
  context()->trace_file = log_file;
  fflush(log_file);
}

int PDEThread::log_elapsed_time(const char* text) {
  if (!log_file) return 0;
  Locker lock(log_mutex, "log_elapsed_time", -1);
  char wall[32];
  char cpu[48];
  format_hms(wall, sizeof wall, GlobalData::clock_ms() - wall_start_ms);
  int64_t cpu_ms = Platform::cpu_ms_since(cpu_start_ms);
  if (ms_timing()) {
    BString t;
    format_ms_msec(t, static_cast<uint64_t>(cpu_ms < 0 ? 0 : cpu_ms));
    snprintf(cpu, sizeof cpu, "%s", t.c_str());
  } else {
    format_hms(cpu, sizeof cpu, cpu_ms);
  }
  fprintf(log_file, " +%s| %s| %s", wall, cpu, text ? text : "");
  fflush(log_file);
  return 0;
}

void PDEThread::log_line(const char* text) {
  if (!log_file) return;
  BString line;
  line.assign_cstr(text ? text : "");
  line.replace_char('\n', ' ');
  line.push('\n');
  log_elapsed_time(line.c_str());
}

void PDEThread::log_summary(const char* word) {
  if (!log_file) return;
  summary_time.set_now(0);
  BString stamp;
  summary_time.stamp_text(stamp);
  BTime elapsed;
  elapsed.copy(summary_time);
  elapsed.subtract(log_start_time);
  BString duration;
  elapsed.duration_text(duration);
  fprintf(log_file, "\n %s Time:%s  Elapsed Time:%s\n", word, stamp.c_str(), duration.c_str());
  fflush(log_file);
}

bool PDEThread::find_file(const char* name, BString& result) {
  BString given;
  given.assign_cstr(name ? name : "");
  BString folder, base, ext;
  split_path(given, folder, base, ext, '/');
  if (folder.length() > 0) {
    if (Platform::is_file(given.c_str())) {
      result.assign(given);
      return true;
    }
    result.join(script_folder.c_str(), given.c_str(), "");
    return Platform::is_file(result.c_str());
  }
  if (page_item && page_item->consolidate_output) {
    result.join(script_folder.c_str(), page_item->output_folder.c_str(), given.c_str());
    if (Platform::is_file(result.c_str())) return true;
  }
  result.join(script_folder.c_str(), given.c_str(), "");
  return Platform::is_file(result.c_str());
}

int64_t PDEThread::memory_kib(bool fold) {
  int64_t total = context()->allocated_bytes;
  if (workers) total += workers->allocated_bytes(fold);
  if (fold) context()->allocated_bytes = total;
  return total / 1024;
}

int64_t PDEThread::memory_peak_mib() {
  int64_t total = static_cast<int64_t>(context()->lookup_count);
  if (workers) total += static_cast<int64_t>(workers->lookup_count());
  return total / 1048576;
}
