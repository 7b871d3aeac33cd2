// The problem object's small services that the whole engine calls: the
// interrupt poll, the pause point, the status clock, the TABLE range error,
// log forwarding, the DEBUG flag lookup and font names.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/platform.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "containers/dcomplex.h"
#include "expr/expr_evaluator.h"
#include "expr/tree.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/table.h"

// Gives a problem object its small services: stopping on request, showing elapsed times, pausing
// or quitting, writing log lines, raising TABLE range errors and looking up flags. Output goes
// through the job record and the window services, and several methods do nothing when job is null.
// Stop requests arrive in the job's control word, which test_interrupt turns into exceptions.
// TABLE errors take two steps: set_table_error stores the details under table_error_lock, and
// check_table_error later takes them over and raises them.
const char* const kFontFamilies[9] = {"Arial",    "Times", "Courier", "Helvetica",  "Serif",
                                      "Sanserif", "Arial", "Times",   "Courier New"};
const int kFontFamilyIndex[7] = {0, 1, 2, 0, 1, 0, 6};

namespace {

// The names namedfont searches: the first three families.
constexpr int kNamedFontCount = 3;

// Minutes and seconds below an hour ("%5lld:%02lld"), else hours too.
void format_hms(char* out, size_t size, int64_t ms) {
  // Whole seconds, with the milliseconds cut off: 65000 ms gives "    1:05" and 3725000 ms gives "
  // 1:02:05".
  long long s = static_cast<long long>(ms / 1000);
  if (s < 3600) {
    snprintf(out, size, "%5lld:%02lld", s / 60, s % 60);
  } else {
    snprintf(out, size, "%2lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  }
}

}  // namespace

int MaxErr::update(int32_t kind_char, int32_t a_index, int32_t b_index, bool log_flag, double x) {
  x = std::fabs(x);
  // Written as a negated comparison so that a NaN is refused along with ties and smaller values;
  // the first of two equal errors keeps its place.
  if (!(x > value)) return 0;
  kind = kind_char;
  a = a_index;
  b = b_index;
  value = x;
  if (log_flag) {
    FILE* f = current_thread_context(-1)->debug_file;
    if (f) fprintf(f, "-- reset Maxerr=%g %c %d %d\n", value, static_cast<char>(kind), a, b);
  }
  return 1;
}

// Turns a stop request in the job's control word into an exception that unwinds the solver. The
// console poll comes first, so a request it leaves in the word is seen in this same call. Storing
// kControlTaken before the throw replaces the request, so the word no longer asks for a stop while
// the stack unwinds.
void PDEData::test_interrupt(int slot_hint) {
  if (!job) return;
  KX_TRACE_THREAD("PDEData::test_interrupt", slot_hint);
  WindowServices& ws = window_services();
  if (ws.is_batch()) ws.console_interrupt_poll(this);
  int word = poll_control(job->control);
  if (word == kControlClose) {
    job->control.store(kControlTaken);
    throw RTException(RTException::stop_close, nullptr, nullptr);
  }
  if (word == kControlDone) {
    job->control.store(kControlTaken);
    throw RTException(RTException::stop_now, nullptr, nullptr);
  }
}

void PDEData::check_interrupt() {
  show_times(elapsed_row, false);
  test_interrupt(current_thread_index(-1));
}

void PDEData::console_tick() {
  WindowServices& ws = window_services();
  if (ws.is_batch()) ws.console_tick(*this);
}

bool PDEData::dialogs_suppressed() const {
  return batch_member || global_data().silent;
}

// With dialogs allowed, the window decides what happens and may_continue is not consulted. With
// dialogs suppressed nobody can answer, so a message that may be continued is dropped without a
// log entry, and any other is logged and ends the run through stop_exec.
void PDEData::pause_quit(const char* message, bool may_continue) {
  KX_TRACE_THREAD("PDEData::pause_quit", thread_slot);
  if (!dialogs_suppressed()) {
    window_services().pause_quit(job ? job->item() : nullptr, problem_name.c_str(), message);
    return;
  }
  if (may_continue) return;
  log_elapsed_time(message);
  throw RTException(message, RTException::stop_exec);
}

void PDEData::report_unwritable(const char* file, const char* reason) {
  char text[1400];
  // Longer text is cut to fit the buffer; an empty or null reason becomes "write error".
  std::snprintf(text, sizeof text, "Export FILE %s cannot be written: %s", file ? file : "",
                reason && reason[0] ? reason : "write error");
  if (FILE* debug = current_thread_context(-1)->debug_file) std::fprintf(debug, "%s\n", text);
  log_line(text);
  if (job) job->export_failed.store(1);
  // The warning form reaches the console in every mode, silent included.
  window_services().askok(job ? job->item() : nullptr, "Export", text, 2);
}

void PDEData::show_times(int row, bool locked) {
  if (!job) return;
  int64_t cpu = Platform::cpu_ms() - job->cpu_start_ms;
  int64_t elapsed = GlobalData::clock_ms() - job->wall_start_ms;
  // An existing row is redrawn only when the clock has moved past the last shown millisecond,
  // which spares the window when polls come quickly. Row 0 skips this test because it asks for the
  // two rows to be created.
  if (row != 0 && elapsed <= job->elapsed_wall_ms.load()) return;
  job->elapsed_wall_ms.store(elapsed);
  job->elapsed_cpu_ms.store(cpu);
  char wall_text[32];
  char cpu_text[32];
  format_hms(wall_text, sizeof wall_text, elapsed);
  format_hms(cpu_text, sizeof cpu_text, cpu);
  WindowServices& ws = window_services();
  if (row == 0) {
    // The row number returned here is kept so that check_interrupt can update the same line later.
    // CPU time is reported straight after it because updates look for it at row + 1.
    elapsed_row = ws.report_text(job->item(), 0, "Elapsed Time", wall_text, locked);
    ws.report_text(job->item(), 0, "CPU Time", cpu_text, locked);
  } else {
    ws.report_text(job->item(), row, nullptr, wall_text, locked);
    ws.report_text(job->item(), row + 1, nullptr, cpu_text, locked);
  }
}

// There is one slot for the error, so a later call overwrites an earlier one that has not been
// raised yet. A pending value of 0 or less is stored but check_table_error ignores it. A null
// point is recorded as three zeros.
void PDEData::set_table_error(int32_t pending, const double point[3], Table* table, Tree* node) {
  Locker locker(table_error_lock, "set_table_error", -1);
  table_error_pending = pending;
  table_error_table = table;
  table_error_node = node;
  for (int i = 0; i < 3; ++i) table_error_point[i] = point ? point[i] : 0;
}

void PDEData::check_table_error(const char* place) {
  // Workers record the error under the lock; it is taken over under the
  // same lock, and raised after letting go of it.
  double p[3];
  Table* table = nullptr;
  Tree* node = nullptr;
  {
    Locker locker(table_error_lock, "set_table_error", -1);
    if (table_error_pending <= 0) return;
    // Cleared in the same locked section that copies the details, so one recorded error is raised
    // once even if two threads check together.
    table_error_pending = 0;
    table = table_error_table;
    node = table_error_node;
    for (int i = 0; i < 3; ++i) p[i] = table_error_point[i];
  }
  KX_TRACE_THREAD(place ? place : "PDEData::check_table_error", thread_slot);
  char point_line[200] = "";
  // The dimension picks how many coordinates are printed: 2 with the point 3.5, -1 gives "Point
  // (3.5,-1)". A missing table or another dimension leaves point_line empty, and the message then
  // has no point sentence.
  int dimension = table ? table->dimension : 0;
  switch (dimension) {
    case 1:
      snprintf(point_line, sizeof point_line, "\n\nPoint (%g) is outside defined table range.\n",
               p[0]);
      break;
    case 2:
      snprintf(point_line, sizeof point_line, "\n\nPoint (%g,%g) is outside defined table range.\n",
               p[0], p[1]);
      break;
    case 3:
      snprintf(point_line, sizeof point_line,
               "\n\nPoint (%g,%g,%g) is outside defined table range.\n", p[0], p[1], p[2]);
      break;
    default:
      break;
  }
  BString message;
  message.assign_cstr("Bad TABLE reference ");
  message.append_cstr("\nin file ");
  if (table) message.append(table->name);
  message.append_cstr(point_line);
  BTime now(0);
  BString line;
  now.stamp_text(line);
  // The time stamp goes into the log copy alone; the error raised at the tree node carries the
  // bare message.
  line.append_cstr(" ");
  line.append(message);
  log_line(line.c_str());
  Parse_Error_at_tree(node, message.c_str(), nullptr, nullptr);
}

void PDEData::clear_table_error() {
  Locker locker(table_error_lock, "set_table_error", -1);
  table_error_pending = 0;
  table_error_table = nullptr;
  table_error_node = nullptr;
  table_error_point[0] = table_error_point[1] = table_error_point[2] = 0;
}

void PDEData::log_line(const char* text) {
  if (job) job->log_line(text);
}

int PDEData::log_elapsed_time(const char* text) {
  return job ? job->log_elapsed_time(text) : 0;
}

// Counting comes before the check for repeats, so three identical unconverged faults add 3 to the
// counters but print one line. The job's counter is raised besides the problem's own because the
// job outlives a problem that delete_problem removes.
void PDEData::report_solve_fault(const char* text, bool unconverged) {
  const std::string message = text ? text : "";
  if (unconverged) ++solve_faults;
  if (job) {
    if (unconverged) ++job->solve_faults;
    // A retried step or a repeated pass would print the same text again.
    std::vector<std::string>& seen = job->solve_fault_texts;
    for (const std::string& s : seen)
      if (s == message) return;
    // After 64 different texts new ones are no longer remembered, so they are still printed, but
    // at every repeat.
    if (seen.size() < 64) seen.push_back(message);
  }
  std::string line = "***** " + message + "\n";
  log_elapsed_time(line.c_str());
  if (job && job->log_file) std::fflush(job->log_file);
  WindowServices& ws = window_services();
  if (ws.is_batch()) {
    // The console ticks leave the line open.
    ws.console_text(("\n" + line).c_str());
  } else if (job) {
    ws.report_text(job->item(), 0, message.c_str(), "", false);
  }
}

int32_t PDEData::run_solve_faults() const {
  // The job's total covers the problems it has run since it was constructed; the problem's own
  // count serves when there is no job.
  return job ? job->solve_faults : solve_faults;
}

void PDEData::log_gridstep(int32_t nodes, int32_t cells, int32_t dofs) {
  BString rms;
  BString max;
  rms.set_double(rms_error);
  max.set_double(max_error);
  char line[300];
  snprintf(line, sizeof line,
           "GRID %d Nodes=%d Cells=%d DOF=%d RMS ERR=%s MAX ERR=%s MEM(KiB)=%d\n", grid_number,
           nodes, cells, dofs, rms.c_str(), max.c_str(),
           job ? static_cast<int>(job->memory_kib(false)) : 0);
  log_elapsed_time(line);
  console_tick();
}

// Writes the non-empty sets on the current log line without ending it: the sets {3,4}, {} and {7}
// give "(3,4)(7)". Both list levels count from 1.
void PDEData::log_cg_counts(const char* name, const LVector2& counts) {
  if (counts.len == 0 || !job || !job->log_file) return;
  FILE* f = job->log_file;
  fprintf(f, " %s=", name ? name : "");
  for (int32_t i = 1; i <= counts.len; ++i) {
    const LVector& set = counts[i];
    if (set.len == 0) continue;
    fprintf(f, "(%d", set[1]);
    for (int32_t k = 2; k <= set.len; ++k) fprintf(f, ",%d", set[k]);
    fputs(")", f);
  }
}

void PDEData::show_bcmap(FILE* file, const LVector& sides, const LVector2& map, const char* name) {
  if (!file) return;
  fprintf(file, "%s[%d]: [index] (var,ibx)..\n", name ? name : "", sides.len);
  for (int32_t i = 1; i <= sides.len; ++i) {
    fprintf(file, " %d [%d] ", i, sides[i]);
    if (i <= map.len) {
      const LVector& pairs = map[i];
      for (int32_t k = 1; k <= pairs.len; ++k) {
        // Each entry packs two numbers: the variable in the upper 16 bits and ibx in the lowest
        // 12. 0x00020005 prints as (2,5). The unsigned cast keeps the shift from dragging a sign
        // bit down, and bits 12 to 15 are not shown.
        uint32_t word = static_cast<uint32_t>(pairs[k]);
        fprintf(file, "(%d,%d)", static_cast<int>(word >> 16), static_cast<int>(word & 0xfff));
      }
    }
    fputc('\n', file);
  }
}

void PDEData::print_matrix_flags(FILE* file) {
  if (!file) return;
  fputs("Flags = ", file);
  if (new_matrix) fputs(" newMatrix", file);
  if (forward_matrix) fputs(" forwardMatrix", file);
  fputc('\n', file);
}

// Looks v up in active_vars and returns the entry at the same 1-based position of
// active_var_indices. The search stops at the shorter of nactive and the list length, so a count
// ahead of its list reads nothing past the end. 0 stands for a variable that was not found or has
// no index entry.
int16_t PDEData::active_var_index(int32_t v) const {
  int32_t n = nactive;
  if (n > active_vars.len) n = active_vars.len;
  for (int32_t i = 1; i <= n; ++i) {
    if (active_vars[i] == v) {
      return i <= active_var_indices.len ? static_cast<int16_t>(active_var_indices[i]) : 0;
    }
  }
  return 0;
}

void PDEData::format_value(BString& out, const Tree* tree, ExprEvaluator& ev) const {
  out.assign_cstr("");
  BString number;
  if (tree->valclass == static_cast<uint8_t>(ValClass::Complex)) {
    DComplex z{0.0, 0.0};
    ev.eval_complex_root(z, tree);
    out.append_cstr("(");
    number.format_double(z.re, digits, false, false);
    out.append(number);
    out.append_cstr(",");
    number.format_double(z.im, digits, false, false);
    out.append(number);
    out.append_cstr(")");
    return;
  }
  number.format_double(ev.eval_root(tree), digits, false, false);
  out.append(number);
}

// The scan runs to the end, so the last applicable entry wins. A restriction of 0 applies in every
// cycle, another value in that cycle alone: with X=1 unrestricted followed by X=5 restricted to
// cycle 3, the result is 5 in cycle 3 and 1 elsewhere. Unknown names give 0, so a flag set to 0
// looks the same as one not given.
int32_t PDEData::getdbflag(const char* name) const {
  if (!name) return 0;
  int32_t value = 0;
  int32_t n = debug_names.length();
  for (int32_t i = 1; i <= n; ++i) {
    if (debug_names[i].compare_nocase_cstr(name) != 0) continue;
    int32_t restriction = i <= debug_restrictions.len ? debug_restrictions[i] : 0;
    if (restriction != 0 && restriction != cycle) continue;
    value = i <= debug_values.len ? debug_values[i] : 0;
  }
  return value;
}

void PDEData::namedfont(const char* name) {
  if (!name) return;
  BString given;
  given.assign_cstr(name);
  // Case is ignored, and the position found, 0 to 2, becomes the font number. An unmatched name,
  // "Helvetica" included, leaves the current font as it was.
  for (int i = 0; i < kNamedFontCount; ++i) {
    if (given.compare_nocase_cstr(kFontFamilies[i]) == 0) {
      font = i;
      return;
    }
  }
}
