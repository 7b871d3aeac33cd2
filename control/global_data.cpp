/*
 * Builds the program's identity texts, turns the command line into the switch fields of one shared
 * settings object, formats times and runs the heap checks. The constructor measures the machine
 * precision and calls set_version, which derives the version and title texts from product_name and
 * a version string. The wide-character get_params converts its arguments and hands them to the
 * byte version, which does the parsing. Heap checks run directly on the GUI thread and go through
 * the task queue from other threads; heapcheck builds on heapsummary and throws when that fails.
 */
#include "control/global_data.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/btime.h"
#include "base/log.h"
#include "base/numeric_utils.h"
#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "control/pde_thread.h"
#include "control/task_list.h"

namespace {

// The version before the platform suffix; the one the constructor uses.
constexpr const char* kDefaultVersion = "8.01";

void set_text(BString& out, const char* text) {
  out.assign_cstr(text);
}

// Splits ms into hours (not wrapped), minutes, seconds and milliseconds.
struct Clock {
  // 3725042 ms splits into h 1, m 2, s 5 and ms 42; 90000000 ms gives h 25.
  long long h, m, s, ms;
  explicit Clock(long long t)
      : h(t / 3600000), m((t / 60000) % 60), s((t / 1000) % 60), ms(t % 1000) {}
};

}  // namespace

GlobalData::GlobalData() {
  epsilon = machine_epsilon();
  description.assign_cstr("Finite-element solution of partial differential equation systems");
  notice.assign_cstr("Check results against known solutions before relying on them.");
  // product_name already holds its in-class default here, and set_version puts it into both
  // titles.
  set_version(kDefaultVersion);
}

void GlobalData::set_version(const char* version_text) {
  version.assign_cstr(version_text);
  // The short title takes the bare text, while version gains the platform suffix below: "8.01"
  // gives "Kestrix 8.01" here and "8.01/L64" in version. The suffix must be appended before
  // version_line is joined, and version_line must be complete before title copies it.
  short_title.join(product_name.c_str(), " ", version_text);
  build_text.assign_cstr(" Linux64  ");
  version.append_cstr("/L64");
  // Time and date are those of compiling this source file, so rebuilding other files alone leaves
  // them unchanged.
  build_text.append_cstr(__TIME__);
  build_text.append_cstr("  ");
  build_text.append_cstr(__DATE__);
  version_line.join("Version ", version.c_str(), "  ", __TIME__);
  version_line.append_cstr(" ");
  version_line.append_cstr(__DATE__);
  title.join(product_name.c_str(), " ", version_line.c_str());
}

int64_t GlobalData::clock_ms() {
  // The leading :: picks the base runtime's function; without it the method would call itself.
  return ::clock_ms();
}

uint32_t GlobalData::elapsed_ms(uint32_t mark) {
  // Unsigned subtraction stays right across one wrap of the 32-bit clock: mark 4294967290 and a
  // clock of 10 give 16. Intervals of 2^32 ms (about 49.7 days) or more lose their high part.
  return static_cast<uint32_t>(static_cast<uint64_t>(clock_ms())) - mark;
}

void GlobalData::format_ms_short(BString& out, uint32_t ms) {
  char text[81];
  Clock c(ms);
  // 65000 ms gives "1:05" and 3600000 ms gives "1:00:00".
  if (ms < 3600000u)
    std::snprintf(text, sizeof text, "%lld:%02lld", c.m, c.s);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", c.h, c.m, c.s);
  set_text(out, text);
}

void GlobalData::format_ms_hms(BString& out, int64_t ms) {
  char text[81];
  Clock c(ms);
  // Both formats are 8 characters wide up to 99 hours, so columns line up: 65000 ms gives "
  // 1:05" and 3725000 ms gives " 1:02:05".
  if (ms < 3600000)
    std::snprintf(text, sizeof text, "%5lld:%02lld", c.m, c.s);
  else
    std::snprintf(text, sizeof text, "%2lld:%02lld:%02lld", c.h, c.m, c.s);
  set_text(out, text);
}

// A negative time is shown as 0, because the cast to unsigned would turn -1 into an enormous time.
void GlobalData::format_ms_msec(BString& out, int64_t ms) {
  // The base runtime's log lines use the same format.
  ::format_ms_msec(out, static_cast<uint64_t>(ms < 0 ? 0 : ms));
}

void GlobalData::print_time_field(FILE* file) {
  if (!file) return;
  BTime now;
  BString stamp;
  now.stamp_text(stamp);
  std::fprintf(file, " %s| ", stamp.c_str());
}

double GlobalData::machine_epsilon() {
  for (int i = 20; i <= 64; ++i) {
    // volatile makes each result be stored as a double, so extra register precision cannot hide
    // the rounding. On IEEE doubles the first b lost in the sum is 2^-53 (i = 53), and 2 * b gives
    // 2^-52.
    volatile double b = 1.0;
    for (int k = 0; k < i; ++k) b = b / 2;
    volatile double sum = b + 1.0;
    volatile double back = sum - 1.0;
    if (back != b) return 2 * b;
  }
  return 0;
}

// ---- heap checks ----

namespace {

void print_trace_chain(FILE* file) {
  ThreadContext* context = current_thread_context(-1);
  if (file && context && context->tb) context->tb->print_chain(file, 10);
}

}  // namespace

bool GlobalData::heapsummary(FILE* file, const char* text) {
  const char* what = text ? text : "";
  write_log("HeapSummary: %s\n", what);
  print_trace_chain(log_file());
  if (file) {
    std::fprintf(file, "HeapSummary: %s\n", what);
    print_trace_chain(file);
    // Flushed before the heap is examined, so the lines are out even if the check does not return.
    std::fflush(file);
  }
  if (current_thread_index(-1) == kGuiThreadSlot) return heap_check(file, what);
  // ok starts at 0, so a task that does not set it counts as a failed check. It lives on this
  // stack and is read right after the call, which therefore has to wait for the task.
  uint8_t ok = 0;
  task_list().call(kTaskHeapCheck, file, 0, const_cast<char*>(what), 0, &ok, "heapsummary");
  return ok != 0;
}

void GlobalData::heapdump(FILE* file, const char* text, bool detailed) {
  const char* what = text ? text : "";
  write_log("HeapDump: %s\n", what);
  print_trace_chain(file);
  if (current_thread_index(-1) == kGuiThreadSlot) {
    gHeapDump(file, what, detailed);
    return;
  }
  task_list().call(kTaskHeapDump, file, detailed ? 1 : 0, const_cast<char*>(what), 0, nullptr,
                   "heapdump");
}

void GlobalData::heapcheck(FILE* file, const char* text) {
  if (heapsummary(file, text)) return;
  window_services().askok(nullptr, nullptr, "Heap Error", 1);
  write_log("Heap Error\n");
  // The thrown value is a plain int, so a handler for RTException does not catch it; it takes one
  // for int or a catch-all.
  throw static_cast<int>(RTException::stop_quit);
}

// ---- command line ----

namespace {

// Value of the hexadecimal digits at the start of text (0 when none).
int32_t leading_hex(const char* text) {
  // Unsigned arithmetic lets more than eight digits wrap, keeping the low 32 bits. "1F" gives 31.
  uint32_t value = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text) {
    int c = std::tolower(static_cast<unsigned char>(*text));
    value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return static_cast<int32_t>(value);
}

// Value of the decimal digits at the start of text, or -1 when the text does
// not start with a digit. Stops growing at INT_MAX.
int32_t leading_decimal(const char* text) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return -1;
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    // Clamping after each digit also keeps the 64-bit value from overflowing, however long the
    // digit string is.
    if (value > INT_MAX) value = INT_MAX;
  }
  return static_cast<int32_t>(value);
}

bool is_param_text(const char* arg) {
  // A leading '-' or '/' ends the list after -param, so a following switch or absolute path is not
  // taken as a parameter even if it contains '='.
  return arg[0] != '-' && arg[0] != '/' && std::strchr(arg, '=') != nullptr;
}

}  // namespace

int GlobalData::get_params(BString& name, int argc, const char* const* argv) {
  name.assign_cstr("");
  if (argc < 2) return 0;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a] ? argv[a] : "";
    if (arg[0] != '-') {
      name.assign_cstr(arg);
      file_named = 1;
      BString lower(arg);
      lower.lower();
      // Positions count from 1, and 0 means not found. In "plot.pg8" the match is at 5, so the
      // version digit is character 8.
      int at = lower.find_cstr(".pg");
      if (at != 0) {
        view_mode = 1;
        // The digit after ".pg"; a name without one has version 0.
        char c = at + 3 <= lower.length() ? lower.at(at + 3) : '\0';
        view_version =
            std::isdigit(static_cast<unsigned char>(c)) ? static_cast<int16_t>(c - '0') : 0;
      }
      continue;
    }
    if (arg[1] == '\0') continue;  // a lone "-"
    const int letter = std::toupper(static_cast<unsigned char>(arg[1]));
    const char* mod = arg + 2;
    const int m1 = std::toupper(static_cast<unsigned char>(mod[0]));
    bool invalid = false;
    switch (letter) {
      case 'B':
        fault_injection = leading_hex(mod);
        break;
      case 'D':
        dxf_mode = 1;
        break;
      case 'E':
        run_at_start = 0;
        break;
      case 'F':
        set_log_flush_flag(true);
        break;
      case 'M':
        minimized = 1;
        break;
      case 'N':
        if (m1 == '\0') {
          no_mesh_load = no_consolidate = no_preferences = 1;
        } else if (m1 == 'M') {
          no_mesh_load = 1;
        } else if (m1 == 'C') {
          no_consolidate = 1;
        } else if (m1 == 'I') {
          no_preferences = 1;
        } else {
          invalid = true;
        }
        break;
      case 'P':
        if (m1 == '\0') {
          parse_only = 1;
        } else if (std::strcmp(arg, "-param") == 0) {
          // -param is matched in full and in lower case. In "-param n=4 run.pde" the loop takes
          // n=4 and stops at run.pde, which the outer loop then reads as the file name.
          while (a + 1 < argc && argv[a + 1] && is_param_text(argv[a + 1])) {
            ++a;
            const char* text = argv[a];
            param_texts.push_cstr(text);
            BString pname(text);
            // is_param_text has ensured that there is an '='. Texts and names are pushed in pairs,
            // so equal indices belong together.
            pname.erase(pname.find_cstr("="), pname.length());
            param_names.push(pname);
          }
        }
        break;
      case 'Q':
        minimized = run_at_start = exit_when_done = 1;
        break;
      case 'R':
        if (m1 == '\0') file_named = run_at_start = 1;
        break;
      case 'S':
        minimized = run_at_start = exit_when_done = silent = 1;
        break;
      case 'T': {
        // Each form of -T clears the count first, so the order of switches matters: -TM -T4 ends
        // with 4, -T4 -TM with 0.
        thread_count = 0;
        // The second character is read only when there is a first, so the read stays within the
        // argument.
        const int m2 = std::toupper(static_cast<unsigned char>(m1 ? mod[1] : 0));
        if (m1 == 'M') {
          set_ms_timing(true);
        } else if (m1 == 'X' && m2 == 'X') {
          set_thread_checking(true, true);
        } else if (m1 == 'X') {
          set_thread_checking(true, strict_thread_checking());
        } else {
          int32_t n = leading_decimal(mod);
          if (n >= 0) thread_count = n;
        }
        break;
      }
      case 'U': {
        // The editor's tab expansion width: -U<n>, or 4 for -U alone.
        const int32_t n = leading_decimal(mod);
        tab_width = n >= 0 ? n : 4;
        break;
      }
      case 'V':
        view_mode = 1;
        break;
      case 'X':
        exit_when_done = 1;
        break;
      default:
        invalid = true;
        break;
    }
    if (invalid) window_services().askok(nullptr, product_name.c_str(), "Invalid Switch", 4);
  }
  return name.length();
}

int GlobalData::get_params(BString& name, int argc, const wchar_t* const* argv) {
  // Sized up front and not resized later, so the c_str() pointers collected in args stay valid
  // through the call below.
  std::vector<std::string> texts(argc > 0 ? static_cast<size_t>(argc) : 0);
  std::vector<const char*> args(texts.size());
  for (int a = 0; a < argc; ++a) {
    const wchar_t* w = argv[a] ? argv[a] : L"";
    std::mbstate_t state{};
    const wchar_t* src = w;
    // With a null target the call just counts the bytes, without the terminator. The second call
    // writes exactly that many, and the string supplies its own terminator.
    size_t n = std::wcsrtombs(nullptr, &src, 0, &state);
    if (n == static_cast<size_t>(-1)) {
      // Not representable in the current encoding: one byte per character.
      for (; *w; ++w) texts[a].push_back(static_cast<char>(*w & 0xFF));
    } else {
      texts[a].resize(n);
      src = w;
      state = std::mbstate_t{};
      std::wcsrtombs(texts[a].data(), &src, n, &state);
    }
    args[a] = texts[a].c_str();
  }
  return get_params(name, argc, args.data());
}

GlobalData& global_data() {
  static GlobalData data;
  return data;
}
