// Control: the parse stage of a run (state PDEDefined): the run presets
// with the job's settings, the parse of the script into the problem, the
// stage-selector ids, and the next state; the solver-options line; the
// installation of the stages this file serves into the job thread's table.
#include <cstdio>
#include <exception>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/config.h"
#include "control/control_stages.h"
#include "control/global_data.h"
#include "control/job_record.h"
#include "control/job_stages.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_sym_table.h"

void PDEData::preset() {
  KX_TRACE_THREAD("Control::preset", thread_slot);
  // The BATCH list's problem, for a member job.
  const PDEData* list = batch_member && job && job->parent ? job->parent->problem : nullptr;
  const bool keep_debug = list && list->keepdb;
  preset_selectors(!keep_debug);
  // A re-parse of a script that is no longer a BATCH list must not run
  // members; the BATCH action sets it again.
  if (job) job->batch_list = 0;
  // At least one worker; the preference keeps what the file holds.
  if (job) job->thread_count = usable_workers(global_data().preferences->threads);
  if (list) batch_presets(*list);
}

uint16_t PDEData::find_magic(const char* name) {
  KX_TRACE_THREAD("Control::find_magic", thread_slot);
  try {
    BString key(name ? name : "");
    const uint32_t hash = key.hash();
    SymNode* node = nullptr;
    if (scopes.depth() >= 1) node = scopes.scope(1)->find(key, hash);
    if (!node && parser_data) node = parser_data->symbols.find(key, hash);
    return node ? static_cast<IDRecord*>(node)->value : 0;
  } catch (...) {
    if (have_window_services()) window_services().askok(job_item(), nullptr, "find_magic crash", 1);
    return 0;
  }
}

int32_t PDEData::parse_file() {
  KX_TRACE_THREAD("Control::parse_file", thread_slot);
  // 1. The builder and its parser live as long as the problem.
  if (!parser_data) parser_data = create_owned_part<PDEParserData>(handle);
  if (!parser) parser = create_owned_part<PDEParser>(handle);
  if (!parser_data || !parser) UNCLE("Control::parse_file: the script parser is not registered");

  // 2. Open the script.
  BString path;
  if (job)
    path.assign(job->script_path);
  else
    path.join(script_folder.c_str(), problem_name.c_str(), global_data().script_ext.c_str());
  if (!parser_data->initialize(path, nullptr)) {
    if (!dialogs_suppressed()) {
      BString text;
      text.join("Can't Open File: ", path.c_str());
      window_services().askok(job_item(), "ERROR", text.c_str(), 2);
    }
    return PDEClose;
  }

  // 3. Selectors to their defaults.
  preset();

  // 4. Parse; script errors leave here as category-100 exceptions.
  ThreadContext* context = current_thread_context(-1);
  FILE* listing = context ? context->debug_file : nullptr;
  scopes.nest();
  parser_data->text.reset(listing);
  parser_data->eof_check = 1;
  parser->parse();
  return PDEParsed;
}

int32_t PDEData::do_parse() {
  KX_TRACE_THREAD("Control::do_parse", thread_slot);
  build_header();
  if (stage <= 1 && job && job->log_file) {
    std::fprintf(job->log_file, "\nSTART %s%s\n", script_folder.c_str(), run_header.c_str());
    if (log_flush_flag()) std::fflush(job->log_file);
  }
  int32_t state = parse_file();

  errlim_id = find_magic("ERRLIM");
  xerrlim_id = find_magic("XERRLIM");
  terrlim_id = find_magic("TERRLIM");
  order_id = find_magic("ORDER");
  regrid_id = find_magic("REGRID");
  cell_limit_id = find_magic("CELL_LIMIT");

  return finish_parse(state);
}

int32_t PDEData::finish_parse(int32_t state) {
  // A script that could not be opened closes the job whatever else holds.
  if (state == PDEClose) return state;
  if (job && job->batch_list) return PDEBatchrun;
  if (global_data().parse_only) return PDEDone;
  if (state == PDEParsed) {
    aliases();
    initialize_plots();
    if (stage <= 1 && job && job->thread_count > global_data().max_threads)
      job->thread_count = global_data().max_threads;
  }
  return state;
}

void PDEData::log_options() {
  KX_TRACE_THREAD("Control::log_options", thread_slot);
  static const char* const kOrderNames[4] = {"Null", "Linear", "Quadratic", "Cubic"};
  const int32_t workers = job_workers();
  ThreadContext* context = current_thread_context(-1);
  if (context && context->debug_file)
    std::fprintf(context->debug_file, "LOG Threads=%d Order=%d Speed=%d Stability=%d\n", workers,
                 order, prefer_speed, prefer_stability);
  BString line;
  char part[128];
  // Orders are checked where they are set; the table is still never read
  // outside its range.
  std::snprintf(part, sizeof part, " %d Threads  %s ", workers,
                order >= 0 && order <= 3 ? kOrderNames[order] : "Illegal");
  line.append_cstr(part);
  if (nvars <= 0) {
    line.append_cstr("No Variables!");
  } else {
    line.append_cstr("(");
    for (int v = 1; v <= nvars; ++v) {
      std::snprintf(part, sizeof part, v > 1 ? ",%d" : "%d",
                    v <= vorder.size() ? static_cast<int>(vorder[v]) : 0);
      line.append_cstr(part);
    }
    line.append_cstr(") ");
  }
  if (time_dependent && (prefer_speed || prefer_stability))
    line.append_cstr(prefer_speed ? " speed " : " stability ");
  if (direct) {
    line.append_cstr(" Direct ");
    if (mkl) line.append_cstr("MKL");
  }
  line.append_cstr("\n");
  log_line(line.c_str());
}

namespace {

int parse_stage(PDEData& problem) {
  return problem.do_parse();
}

bool consolidate_preference() {
  const Config* prefs = global_data().preferences;
  return prefs && prefs->consolidate_output;
}

bool auto_transfer_preference() {
  const Config* prefs = global_data().preferences;
  return prefs && prefs->auto_transfer;
}

}  // namespace

void install_control_stages() {
  JobStages stages = job_stages();
  stages.do_parse = parse_stage;
  stages.consolidate_output = consolidate_preference;
  stages.auto_transfer = auto_transfer_preference;
  install_job_stages(stages);
}
