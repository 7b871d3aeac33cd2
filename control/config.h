// Config: the user's preferences, kept in the text file "kestrix8.ini" of the
// per-user folder (GlobalData::user_folder). One record for the whole
// program, reached through GlobalData::preferences.
//
// Order of calls: the start-up creates it (defaults) and calls read_config;
// write_config runs at start-up after -T, when a preference changes (the
// preferences dialog, a script's one-time notices) and at exit. With the
// switch -N or -NI neither reads nor writes touch the file.
//
// Reading parses the file with ConfigParser; every read starts from the
// defaults, so a key the file lacks keeps its default. A corrupt file is
// reported ("Preference File ... is Corrupt") and rewritten from what was
// read before the fault. Writing takes the record's lock, writes a
// temporary file in the same folder and renames it into place, so two
// writers or a crash never leave a half-written file. A text holding a
// double quote is written in single quotes; a text that holds both quote
// kinds or a control character cannot be written and is left out.
//
// The fields are plain; the lock guards the file and the two notice keys.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/locks.h"
#include "control/pde_data_fwd.h"

class Config {
 public:
  // Capacity of the recent-file ring; also the count written after
  // [RECENTFILES].
  static constexpr int kRecentFiles = 20;
  // Name of the file in the per-user folder.
  static constexpr const char* kFileName = "kestrix8.ini";

  Config();
  ~Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // Every field of the file back to its default; the ring emptied. The
  // file-read flag, the path and the last preferences tab stay.
  void reset();
  // Reads the file (nothing with no_preferences). Returns 0.
  int read_config();
  // Writes the file (nothing with no_preferences). Returns 0.
  int write_config();

  // What the start-up does with the switches after read_config: -N / -NC
  // clear CONSOLIDATE_OUTPUT in memory (saved with the next write); a
  // positive -T count becomes THREADS and the file is written.
  void apply_command_line(const GlobalData& settings);

  // The path read and written: user folder + "kestrix8.ini".
  const BString& file_path();

  // The DEFAULTORDER preference as a polynomial order: values outside 1..3
  // give 3 (the file keeps what it holds).
  int32_t order_in_use() const;
  // The THREADS preference as a worker count: at least 1 (the file keeps
  // what it holds).
  int32_t workers_in_use() const;

  // One-time notices of the script language: the ATAN2 and
  // TRANSFERMESHTIME keys record that the notice was shown. mark_* sets
  // the key and writes the file when it was not set, and returns whether
  // it did: the caller that gets true shows the notice, once per program
  // however many jobs reach it at once. Any thread.
  bool atan2_notice_shown() const;
  bool mark_atan2_notice_shown();
  bool transfer_mesh_time_notice_shown() const;
  bool mark_transfer_mesh_time_notice_shown();

  // Makes name the newest recent file.
  void push_recent_file(const BString& name) { recent_files.push_recent(name, false); }

  // ---- fields (defaults in reset) ----
  uint8_t file_read = 0;                                    // the file was opened for reading
  uint8_t consolidate_output = 1;                           // CONSOLIDATE_OUTPUT
  uint8_t remember_window = 1;                              // REMEMBERWINDOW
  uint8_t auto_load_mesh = 1;                               // AUTOLOADMESH
  uint8_t auto_transfer = 1;                                // AUTOTRANSFER
  uint8_t transfer_mesh_time = 0;                           // TRANSFERMESHTIME
  uint8_t auto_backup = 1;                                  // AUTOBACKUP
  uint8_t atan2 = 0;                                        // ATAN2
  int32_t threads = 4;                                      // THREADS, as read (no lower bound)
  int32_t default_order = 3;                                // DEFAULTORDER, as read
  BString path;                                             // of the file; empty until read_config
  BString folder;                                           // DIR
  BString font_face;                                        // EDITFONT
  BStringList recent_files{kRecentFiles, 0, kRecentFiles};  // newest first
  int32_t font_size = 0, font_weight = 0, font_italic = 0;  // EDITFONT
  uint8_t custom_font = 0;                                  // EDITFONT given
  uint8_t custom_colors = 0;                                // EDITCOLORS given
  // Five colours of red, green, blue: normal text, keyword, string,
  // comment, selection.
  uint8_t colors[15] = {};
  int32_t window_x = 0, window_y = 0, window_width = 0, window_height = 0;  // WINDOW
  int32_t flags = 0;                                                        // FLAGS
  // The tab the preferences dialog showed last; never written to the file.
  int32_t last_tab = 0;

 private:
  void write_file(FILE* file);
  // write_config with the lock already held.
  void write_locked();
  bool claim_notice(uint8_t& flag, const char* name);

  // Guards the file, and the notice keys, which jobs test and set.
  mutable BMutex file_lock_;
};
