// GlobalData: the program-wide settings (command-line switches, version
// texts, suffixes, folders, links to the program-wide objects) and the time
// formats every log line uses. One object, reached through global_data();
// made before the entry point runs and never copied.
//
// Order of calls: the program's start-up calls set_version once when its
// version differs from "8.01" (the batch program's "8.01n"), then
// get_params once with the command line, then acts on the switch fields;
// afterwards only stop_batch, running and the object pointers change. The
// fields are written on the main thread; the time operations may be called
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "control/pde_data_fwd.h"

class PageStack;

class GlobalData {
 public:
  // Values of the program's defaults: versions, suffixes, texts.
  GlobalData();
  GlobalData(const GlobalData&) = delete;
  GlobalData& operator=(const GlobalData&) = delete;

  // Rebuilds the identity texts for the version (short_title, build_text,
  // version, version_line, title); the constructor uses "8.01".
  void set_version(const char* version_text);

  // Reads the command line into the switch fields. Arguments are byte
  // strings in the program's multibyte encoding; argv[0] is the program.
  // The file name found (the last one given) goes to name; returns its
  // length, 0 when there is none. An unassigned switch letter shows
  // "Invalid Switch" in an error box (window services) and is skipped.
  // Main thread, once at start-up.
  int get_params(BString& name, int argc, const char* const* argv);
  // The same over wide-character arguments, each converted with the
  // current multibyte conversion (ASCII letters stay one byte each).
  int get_params(BString& name, int argc, const wchar_t* const* argv);

  // Wall clock in ms (the base runtime's clock).
  static int64_t clock_ms();
  // Low 32 bits of clock_ms() - mark; with mark 0 the clock itself.
  static uint32_t elapsed_ms(uint32_t mark);
  // "%lld:%02lld" minutes:seconds below one hour, else
  // "%lld:%02lld:%02lld"; at most 80 characters into out.
  static void format_ms_short(BString& out, uint32_t ms);
  // "%5lld:%02lld" below one hour, else "%2lld:%02lld:%02lld".
  static void format_ms_hms(BString& out, int64_t ms);
  // "%lld:%02lld.%03lld" below one hour, else "%lld:%02lld:%02lld.%03lld".
  static void format_ms_msec(BString& out, int64_t ms);
  // Writes " %s| " with the local date and time "%02d:%02d:%02d %d/%d/%02d".
  static void print_time_field(FILE* file);
  // 2^-52 on IEEE doubles: the smallest e with 1 + e != 1 found by halving.
  static double machine_epsilon();

  // Heap checks (debugging aids), from any thread: the heap itself is
  // examined on the main thread (through the task queue from elsewhere).
  // heapsummary writes "HeapSummary: %s\n" and the caller's trace chain
  // to the log and to file, then checks the heap; true when it is sound.
  static bool heapsummary(FILE* file, const char* text);
  // "HeapDump: %s\n" to the log, the trace chain to file, then the dump.
  static void heapdump(FILE* file, const char* text, bool detailed);
  // heapsummary; a failed check shows "Heap Error", logs it and throws the
  // bare stop code 255.
  static void heapcheck(FILE* file, const char* text);
  // Called once right after the signal handlers are installed; nothing to
  // do on this platform.
  static void startup_hook() {}

  uint8_t dxf_mode = 0;
  uint8_t exit_when_done = 0;
  uint8_t file_named = 0;
  uint8_t run_at_start = 0;
  uint8_t view_mode = 0;
  std::atomic<uint8_t> stop_batch{0};
  std::atomic<uint8_t> running{0};
  uint8_t minimized = 0;
  uint8_t no_mesh_load = 0;
  uint8_t no_consolidate = 0;
  uint8_t no_preferences = 0;
  uint8_t parse_only = 0;
  uint8_t silent = 0;
  int16_t major_version = 8;
  int16_t view_version = 0;
  int32_t fault_injection = 0;
  int32_t side_panel_width = 180;
  int32_t thread_count = 0;
  int32_t max_threads = 128;
  int32_t tab_width = 0;  // -U<n>; 4 for -U alone
  double epsilon = 0;
  BString initial_mesh_suffix{"_initialmesh.xfr"};
  BString restart_suffix{"_restart.xfr"};
  BString output_folder_suffix{"_output/"};
  BString os_text;
  void* main_window = nullptr;  // set by the interactive start-up
  PageStack* notebook = nullptr;
  void* about_box = nullptr;
  Config* preferences = nullptr;
  BStringVector param_texts;  // name=value texts after -param
  BStringVector param_names;
  BString product_name{"Kestrix"};
  BString build_text;
  BString version;
  BString title;
  BString short_title;
  BString version_line;
  BString description;
  BString notice;
  BString web_address;
  BString script_ext{".pde"};
  BString dxf_ext{".dxf"};
  BString log_suffix{"_log.txt"};
  BString graphics_ext{".pg8"};
  BString install_folder;
  BString user_folder;
};

// The program's settings (a function-local static).
GlobalData& global_data();
