// The file services of plots and data exports: names, opening, the status
// report and the header comment.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "plots/plot.h"
#include "plots/plot_support.h"

namespace {

// A letter or underscore followed by letters, digits or underscores: temp_1 is plain, 2x and dx(u)
// are not. The casts to unsigned char are needed because the ctype functions are undefined for
// negative values other than EOF.
bool plain_name(const char* name) {
  if (!name[0]) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (!std::isalpha(first) && first != '_') return false;
  for (const char* p = name + 1; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

// The job's output folder when output is consolidated, else null.
const BString* output_folder(const PDEData& pde) {
  // The result points into the job record and is not a copy.
  const JobRecord* item = pde.job ? pde.job->item() : nullptr;
  return item && item->consolidate_output ? &item->output_folder : nullptr;
}

// Opens the plot's exportname: appending to a merged file after its first
// frame, else afresh. A failure goes to the debug file and the problem's
// pause, and gives null.
FILE* open_export(Plot& plot) {
  FILE* file = std::fopen(plot.exportname.c_str(), plot.framecount > 1 && plot.merge ? "a" : "w");
  if (!file) {
    char text[1200];
    std::snprintf(text, sizeof text, "Can't open Export FILE %s\n", plot.exportname.c_str());
    const int error = errno;
    if (FILE* debug = current_thread_context(-1)->debug_file) std::fputs(text, debug);
    // problem is a pointer to the problem's pointer, and either may be null; both are tested
    // before use.
    if (PDEData* pde = plot.problem ? *plot.problem : nullptr) {
      pde->report_unwritable(plot.exportname.c_str(), std::strerror(error));
      pde->pause_quit(text, true);
    }
  }
  return file;
}

}  // namespace

// Changes to the other quote only if that helps: a text holding double quotes but no single ones
// gets single quotes. A text with both kinds keeps the preferred one.
char Plot::quote_for(const char* text, char preferred) {
  const char other = preferred == '"' ? '\'' : '"';
  if (!text) return preferred;
  return std::strchr(text, preferred) && !std::strchr(text, other) ? other : preferred;
}

// The result lies in the thread's message buffer, so the next call on the same thread overwrites
// it; print or copy it first, as print_header does name by name. An empty name comes back empty,
// without quotes.
const char* Plot::quoted_name(const char* name) {
  char* buffer = current_thread_context(-1)->message_buffer;
  const size_t size = ThreadContext::kMessageCapacity;
  if (!name) name = "";
  if (!name[0] || plain_name(name)) {
    std::snprintf(buffer, size, "%s", name);
    return buffer;
  }
  const char quote = quote_for(name, '"');
  std::snprintf(buffer, size, "%c%s%c", quote, name, quote);
  return buffer;
}

// Builds exportname as folder, name, number, run suffix and extension. For a problem named heat,
// listindex 3, form 2, n = 5 in a time-dependent run without modes or stages, ".tbl" gives
// heat_03_5.tbl after the folder.
void Plot::print_file_name(const char* ext, bool single, int form, int32_t n) {
  KX_TRACE("Plot::print_file_name");
  const PDEData* pde = problem ? *problem : nullptr;
  if (!pde) UNCLE("Plot::print_file_name: the plot has no problem");
  const BString* outdir = output_folder(*pde);
  BString extension;
  extension.assign_cstr(ext ? ext : "");
  exportname.assign(pde->script_folder);
  if (!userfile.empty()) {
    BString folder, name, file_ext;
    split_path(userfile, folder, name, file_ext, '/');
    // An absolute user folder replaces the script folder and a relative one is added to it. The
    // job's output folder is used just when the user's name has no folder.
    if (!folder.empty() && folder.c_str()[0] == '/') {
      exportname.assign(folder);
    } else if (!folder.empty()) {
      exportname.append(folder);
    } else if (outdir) {
      exportname.append(*outdir);
    }
    exportname.append(name);
    // The user's extension replaces ext even when it is empty, and a user's file gets no list
    // number.
    extension.assign(file_ext);
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", static_cast<int>(listindex));
    // Pads to two digits: 3 becomes 03, while 12 and 123 stay as they are.
    if (number[0] == ' ') number[0] = '0';
    if (outdir) exportname.append(*outdir);
    exportname.append(pde->problem_name);
    // Form 1 puts the number in the extension, as in .p03; form 2 and above put it in the name, as
    // in _03.
    if (form == 1) {
      extension.append_cstr(number);
    } else if (form >= 2) {
      exportname.append_cstr("_");
      exportname.append_cstr(number);
    }
  }
  if (!single) {
    char suffix[48] = "";
    // Modes come before stages, and stages before time. Kind 11 covers all modes on one page, so
    // its suffix stays empty and the append adds nothing.
    if (pde->modes > 0) {
      if (kind != 11) std::snprintf(suffix, sizeof suffix, "_mode%d", static_cast<int>(mode));
      exportname.append_cstr(suffix);
      if (pde->stages > 0) {
        std::snprintf(suffix, sizeof suffix, "_stage%d", static_cast<int>(pde->stage));
        exportname.append_cstr(suffix);
      }
    } else if (pde->stages > 1) {
      std::snprintf(suffix, sizeof suffix, "_%d", static_cast<int>(pde->stage));
      exportname.append_cstr(suffix);
    } else if (pde->time_dependent) {
      std::snprintf(suffix, sizeof suffix, "_%d", static_cast<int>(n));
      exportname.append_cstr(suffix);
    }
  }
  if (!extension.empty()) exportname.append(extension);
}

FILE* Plot::get_print_file(int32_t n) {
  KX_TRACE("Plot::get_print_file");
  // A merged file collects its frames under one name, so it gets no run suffix; kind 10 is treated
  // the same way.
  print_file_name(".p", merge || kind == 10, 1, n);
  return open_export(*this);
}

// Returns the row of the "Writing:" line, which clear_report needs to remove the report, or 0 when
// nothing was shown. The name is shown without its folder.
int Plot::report_filename() const {
  if (!have_window_services() || window_services().is_batch()) return 0;
  const PDEData* pde = problem ? *problem : nullptr;
  JobRecord* item = pde && pde->job ? pde->job->item() : nullptr;
  BString folder, name, ext;
  split_path(exportname, folder, name, ext, '/');
  name.append(ext);
  WindowServices& ws = window_services();
  const int row = ws.report_text(item, 0, "Writing:", "", false);
  ws.report_text(item, 0, "", name.c_str(), false);
  return row;
}

void Plot::clear_report(int row) const {
  // The same test as in report_filename, so the 0 returned when there is no window or in batch is
  // not used as a row.
  if (!have_window_services() || window_services().is_batch()) return;
  const PDEData* pde = problem ? *problem : nullptr;
  window_services().clear_report(pde && pde->job ? pde->job->item() : nullptr, row, false);
}

FILE* Plot::get_table_file(int32_t n) {
  KX_TRACE("Plot::get_table_file");
  print_file_name(".tbl", merge != 0, 2, n);
  return open_export(*this);
}

// Writes the header as one comment in braces. width matters just for the column line of a plot
// with a FORMAT.
void Plot::print_header(FILE* file, int width) const {
  if (!file || noheader) return;
  const PDEData* pde = problem ? *problem : nullptr;
  std::fputs("{\n", file);
  std::fprintf(file, "%s\n", global_data().title.c_str());
  std::fprintf(file, "File: %s\n", pde ? pde->run_header.c_str() : "");
  std::fprintf(file, "Title: %s\n", pde ? pde->title.c_str() : "");
  std::fputs("Output: ", file);
  for (int32_t i = 1; i <= exprnames.length(); ++i) {
    if (i > 1) std::fputs(", ", file);
    std::fputs(quoted_name(exprnames[i].c_str()), file);
  }
  std::fputc('\n', file);
  // At most one of these lines is written: a plot of a mode names its mode even in a staged or
  // time-dependent run.
  if (mode > 0) {
    std::fprintf(file, " Mode %d\n", static_cast<int>(mode));
  } else if (pde && pde->stages > 1) {
    std::fprintf(file, " Stage %d\n", static_cast<int>(pde->stage));
  } else if (pde && pde->time_dependent) {
    std::fprintf(file, " Time %g\n", pde->time);
  }
  // The column line only reads the plot; print_prototype is not const
  // because it shares the FORMAT walker with print_point.
  if (hasformat) const_cast<Plot*>(this)->print_prototype(file, format, formatloc, width);
  std::fputs("}\n", file);
}
