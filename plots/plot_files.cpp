// The file services of plots and data exports: names, opening, the status
// report and the header comment.
#include <cctype>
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

namespace {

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
  const JobRecord* item = pde.job ? pde.job->item() : nullptr;
  return item && item->consolidate_output ? &item->output_folder : nullptr;
}

}  // namespace

const char* Plot::quoted_name(const char* name) {
  char* buffer = current_thread_context(-1)->message_buffer;
  const size_t size = ThreadContext::kMessageCapacity;
  if (!name) name = "";
  if (!name[0] || plain_name(name)) {
    std::snprintf(buffer, size, "%s", name);
    return buffer;
  }
  // A name holding both quote characters cannot be quoted whole; its double
  // quotes become single ones so the label still reads back as one token.
  const bool has_double = std::strchr(name, '"') != nullptr;
  const bool has_single = std::strchr(name, '\'') != nullptr;
  const char quote = has_double && !has_single ? '\'' : '"';
  size_t n = 0;
  buffer[n++] = quote;
  for (const char* p = name; *p && n + 2 < size; ++p)
    buffer[n++] = (*p == '"' && quote == '"') ? '\'' : *p;
  buffer[n++] = quote;
  buffer[n] = 0;
  return buffer;
}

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
    if (!folder.empty() && folder.c_str()[0] == '/') {
      exportname.assign(folder);
    } else if (!folder.empty()) {
      exportname.append(folder);
    } else if (outdir) {
      exportname.append(*outdir);
    }
    exportname.append(name);
    extension.assign(file_ext);
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", static_cast<int>(listindex));
    if (number[0] == ' ') number[0] = '0';
    if (outdir) exportname.append(*outdir);
    exportname.append(pde->problem_name);
    if (form == 1) {
      extension.append_cstr(number);
    } else if (form >= 2) {
      exportname.append_cstr("_");
      exportname.append_cstr(number);
    }
  }
  if (!single) {
    char suffix[48] = "";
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
  print_file_name(".p", merge || kind == 10, 1, n);
  FILE* file = std::fopen(exportname.c_str(), framecount > 1 && merge ? "a" : "w");
  if (!file) {
    char text[1200];
    std::snprintf(text, sizeof text, "Can't open Export FILE %s\n", exportname.c_str());
    if (FILE* debug = current_thread_context(-1)->debug_file) std::fputs(text, debug);
    if (PDEData* pde = problem ? *problem : nullptr) pde->pause_quit(text, true);
  }
  return file;
}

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
  if (!have_window_services() || window_services().is_batch()) return;
  const PDEData* pde = problem ? *problem : nullptr;
  window_services().clear_report(pde && pde->job ? pde->job->item() : nullptr, row, false);
}

void Plot::print_header(FILE* file, int /*width*/) const {
  if (!file || noheader) return;
  // The FORMAT column line is written by the FORMAT writers, which this
  // build does not have; a header without it would misdescribe the file.
  if (hasformat) UNCLE("Plot::print_header: FORMAT column lines are not available in this build");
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
  if (mode > 0) {
    std::fprintf(file, " Mode %d\n", static_cast<int>(mode));
  } else if (pde && pde->stages > 1) {
    std::fprintf(file, " Stage %d\n", static_cast<int>(pde->stage));
  } else if (pde && pde->time_dependent) {
    std::fprintf(file, " Time %g\n", pde->time);
  }
  std::fputs("}\n", file);
}
