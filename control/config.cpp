/*
 * Keeps the user's preferences in memory and in a text file of bracketed keywords. read_config
 * sets the defaults and then lets the parser replace those the file names. write_config and
 * claim_notice both end in write_locked, which has write_file print the settings to a temporary
 * file and renames that over the real one. file_lock_ is held while parsing, while writing and
 * around the notice flags; write_locked takes no lock itself, so its caller must hold it. With
 * no_preferences set, the file is neither read nor written.
 */
#include "control/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/btoken.h"
#include "base/log.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/config_parser.h"
#include "control/global_data.h"

namespace {

FILE* thread_debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

// A line to the program log and to the calling thread's debug file.
void report(const char* text) {
  write_log_thread(current_thread_index(-1), "%s", text);
  FILE* debug = thread_debug_file();
  // When the debug file is the log itself, a second write would repeat the line there.
  if (debug && debug != log_file()) {
    std::fputs(text, debug);
    std::fflush(debug);
  }
}

// Writes text quoted so the reader gets it back: in double quotes, or in
// single quotes when it holds a double quote. False (nothing written) for a
// text that no quoting can carry: both quote kinds, or a control character
// (the reader ends a quoted text there).
bool write_quoted(FILE* file, const char* prefix, const BString& text) {
  const char* s = text.c_str();
  bool has_double = false, has_single = false;
  for (const char* p = s; *p; ++p) {
    // The cast keeps bytes from 128 up, as in UTF-8 names, from counting as negative where char is
    // signed and being refused.
    if (static_cast<unsigned char>(*p) < 32) return false;
    has_double |= *p == '"';
    has_single |= *p == '\'';
  }
  if (has_double && has_single) return false;
  // For example, a"b is written as 'a"b', while a'b and plain text get double quotes.
  const char quote = has_double ? '\'' : '"';
  std::fprintf(file, "%s%c%s%c\n", prefix, quote, s, quote);
  return true;
}

}  // namespace

Config::Config() {
  reset();
}

Config::~Config() = default;

// Leaves path and file_read alone; read_config clears path itself.
void Config::reset() {
  consolidate_output = 1;
  remember_window = 1;
  auto_load_mesh = 1;
  auto_transfer = 1;
  transfer_mesh_time = 0;
  auto_backup = 1;
  atan2 = 0;
  threads = 4;
  default_order = 3;
  folder.assign_cstr("");
  font_face.assign_cstr("");
  recent_files.resize(0, 0);
  font_size = font_weight = font_italic = 0;
  custom_font = 0;
  custom_colors = 0;
  std::memset(colors, 0, sizeof colors);
  window_x = window_y = window_width = window_height = 0;
  flags = 0;
}

const BString& Config::file_path() {
  // Built on first use and then kept, so a later change of user_folder shows only after
  // read_config has emptied path.
  if (path.empty()) path.join(global_data().user_folder.c_str(), kFileName);
  return path;
}

void Config::apply_command_line(const GlobalData& settings) {
  if (settings.no_consolidate) consolidate_output = 0;
  // A thread count from the command line is written to the file and so outlasts this run; a
  // consolidate_output cleared just above is saved with it.
  if (settings.thread_count > 0) {
    threads = settings.thread_count;
    write_config();
  }
}

// An order outside 1 to 3, such as 0 or 7, counts as 3 here; the stored value stays as it is and
// is what write_file prints.
int32_t Config::order_in_use() const {
  return default_order >= 1 && default_order <= 3 ? default_order : 3;
}

int32_t Config::workers_in_use() const {
  return threads >= 1 ? threads : 1;
}

bool Config::atan2_notice_shown() const {
  Locker guard(file_lock_, "Config::atan2_notice_shown", current_thread_index(-1));
  return atan2 != 0;
}

bool Config::transfer_mesh_time_notice_shown() const {
  Locker guard(file_lock_, "Config::transfer_mesh_time_notice_shown", current_thread_index(-1));
  return transfer_mesh_time != 0;
}

// The test and the mark under one hold of the lock: two jobs reaching the
// notice at once must not both show it.
bool Config::claim_notice(uint8_t& flag, const char* name) {
  Locker guard(file_lock_, name, current_thread_index(-1));
  if (flag) return false;
  flag = 1;
  // The flag is set first so that the file records it. The lock is already held, hence
  // write_locked and not write_config. The result is true even if the write fails.
  write_locked();
  return true;
}

bool Config::mark_atan2_notice_shown() {
  return claim_notice(atan2, "Config::mark_atan2_notice_shown");
}

bool Config::mark_transfer_mesh_time_notice_shown() {
  return claim_notice(transfer_mesh_time, "Config::mark_transfer_mesh_time_notice_shown");
}

// Returns 0 on every path. A file that can't be opened leaves the defaults in force and isn't
// created here.
int Config::read_config() {
  KX_TRACE("Config::read_config");
  if (global_data().no_preferences) return 0;
  ConfigParser parser;
  ReadToken reader('0');
  parser.set_source(&reader, this);
  reset();
  path.assign_cstr("");
  const BString& name = file_path();
  if (!reader.open(name.c_str())) {
    char text[kErrorTextCapacity];
    std::snprintf(text, sizeof text, "Can't Open %s\n", name.c_str());
    report(text);
    return 0;
  }
  file_read = 1;
  {
    // The inner block ends this hold before write_config below takes the same lock.
    Locker guard(file_lock_, "Config::read_config", current_thread_index(-1));
    try {
      parser.parse();
      return 0;
    } catch (const ConfigParseError& e) {
      parser.free_stacks();
      char text[kErrorTextCapacity];
      std::snprintf(text, sizeof text,
                    "Preference File \"%s\" is Corrupt (err=%x).\nIt will be discarded.",
                    name.c_str(), static_cast<unsigned>(e.code));
      char line[kErrorTextCapacity + 2];
      std::snprintf(line, sizeof line, "%s\n", text);
      report(line);
      if (have_window_services()) window_services().askok(nullptr, "Error", text, 2);
    }
  }
  write_config();
  return 0;
}

void Config::write_file(FILE* f) {
  if (atan2) std::fputs("[ATAN2]\n", f);
  if (transfer_mesh_time) std::fputs("[TRANSFERMESHTIME]\n", f);
  std::fprintf(f, "[CONSOLIDATE_OUTPUT] %d\n", consolidate_output);
  if (custom_font) {
    // The editor's font as it is now; the batch program has only the stored one.
    int size = font_size, weight = font_weight, italic = font_italic;
    // Works on copies, so asking the window for its current font leaves the stored font fields
    // unchanged.
    BString face;
    face.assign(font_face);
    if (have_window_services()) window_services().get_editor_font(size, weight, italic, face);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[EDITFONT] %d %d %d ", size, weight, italic);
    // The prefix goes through write_quoted too, so a face name that can't be quoted drops the
    // whole line, not just the name.
    write_quoted(f, prefix, face);
  }
  if (custom_colors) {
    std::fputs("[EDITCOLORS]\n", f);
    for (int k = 0; k < 5; ++k)
      std::fprintf(f, "  %d %d %d\n", colors[3 * k], colors[3 * k + 1], colors[3 * k + 2]);
  }
  std::fprintf(f, "[THREADS] %d\n", threads);
  std::fprintf(f, "[DEFAULTORDER] %d\n", default_order);
  std::fprintf(f, "[REMEMBERWINDOW] %d\n", remember_window);
  // Limits apply only to what is printed: x = -8 is written as 0 and a width of 150 as 200, while
  // the fields keep their values.
  std::fprintf(f, "[WINDOW] %d %d %d %d\n", window_x < 0 ? 0 : window_x,
               window_y < 0 ? 0 : window_y, window_width < 200 ? 200 : window_width,
               window_height < 200 ? 200 : window_height);
  if (!folder.empty()) write_quoted(f, "[DIR] ", folder);
  std::fprintf(f, "[AUTOLOADMESH] %d\n", auto_load_mesh);
  std::fprintf(f, "[AUTOTRANSFER] %d\n", auto_transfer);
  std::fprintf(f, "[AUTOBACKUP] %d\n", auto_backup);
  std::fprintf(f, "[RECENTFILES] %d\n", recent_files.ring_size());
  // Entries go out from the highest index down to 1, and a name that can't be quoted leaves no
  // line.
  for (int n = recent_files.length(); n >= 1; --n) write_quoted(f, "", recent_files.get(n));
  if (flags > 0) std::fprintf(f, "[FLAGS] %d\n", flags);
}

int Config::write_config() {
  KX_TRACE("Config::write_config");
  Locker guard(file_lock_, "Config::write_config", current_thread_index(-1));
  write_locked();
  return 0;
}

void Config::write_locked() {
  if (global_data().no_preferences) return;
  const BString& name = file_path();
  // A temporary file beside the real one, renamed over it when complete.
  BString temp;
  temp.join(name.c_str(), ".XXXXXX");
  FILE* file = nullptr;
  // mkstemp replaces the six X's inside temp, so temp afterwards holds the real name for the
  // rename or unlink.
  int fd = mkstemp(temp.data());
  if (fd >= 0) {
    // mkstemp creates the file readable by its owner only; this lets others read it.
    fchmod(fd, 0644);
    file = fdopen(fd, "w");
    if (!file) close(fd);
  }
  bool ok = file != nullptr;
  if (ok) {
    write_file(file);
    ok = std::ferror(file) == 0;
    // Buffered data may fail to reach the disk only at closing, so that result counts too. fclose
    // stands before ok so that the file is closed even after a write error.
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), name.c_str()) == 0;
  }
  if (!ok) {
    // fd stays nonnegative even after fdopen failed and it was closed, so the temporary file is
    // removed in that case too. The previous preference file remains untouched.
    if (fd >= 0) unlink(temp.c_str());
    char text[120];
    std::snprintf(text, sizeof text, "Create failed: %s\n", name.c_str());
    if (have_window_services()) window_services().askok(nullptr, nullptr, text, 2);
    write_log("%s", text);
  }
}
