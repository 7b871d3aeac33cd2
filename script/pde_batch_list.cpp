// BATCH lists and IMPORT. A BATCH script lists other scripts; each name is
// resolved (script folder first, then as written, always with the script
// extension) and checked while the list is read, and the list goes to the
// job, which runs the members one after another once the parse is over.
// A list that would run itself again, directly or through its member
// lists, is refused, and lists nest at most kMaxBatchNesting deep.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/text_file_group.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "script/pde_loop_actions.h"
#include "script/pde_parser.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_problem_link.h"

namespace {

constexpr int kTermString = 5;

std::atomic<ObjReader> obj_reader{nullptr};

[[noreturn]] void script_error(const TextLoc& where, const char* message) {
  Parse_Error(where, message, nullptr, nullptr);
}

[[noreturn]] void script_error(const TextLoc& where, const char* message, const std::string& path) {
  std::string text = message;
  text += path;
  Parse_Error(where, text.c_str(), nullptr, nullptr);
}

// The job that reads the list; a BATCH list has nowhere to go without one.
PDEThread& list_job(PDEParserData& data) {
  PDEData* problem = data.problem();
  if (!problem || !problem->job) TRAP("A BATCH list is read by a job only");
  return *problem->job;
}

JobRecord* page_of(PDEParserData& data) {
  PDEData* problem = data.problem();
  return problem && problem->job ? problem->job->page_item : nullptr;
}

// folder + name + the script extension, for a path with "/" separators.
std::string script_path(const std::string& entry) {
  size_t slash = entry.rfind('/');
  std::string folder = slash == std::string::npos ? "" : entry.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return folder + name + global_data().script_ext.c_str();
}

// True when path names a file that can be opened for reading; a folder or
// another non-regular file of that name is a parse error at where.
bool can_read(const std::string& path, const TextLoc& where) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  if (!std::filesystem::is_regular_file(path, ec))
    script_error(where, "A BATCH member must be a script file\n", path);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool same_file(const std::string& a, const char* b) {
  std::error_code ec;
  return b && *b && std::filesystem::equivalent(a, b, ec);
}

// The member must not be the list being read, nor any list this one runs
// inside.
void check_not_running(PDEParserData& data, PDEThread& job, const std::string& member,
                       const TextLoc& where) {
  bool cycle = data.text.count() > 0 && same_file(member, data.text.file(1)->name().c_str());
  for (PDEThread* j = &job; j && !cycle; j = j->parent)
    cycle = same_file(member, j->script_path.c_str());
  if (cycle) script_error(where, "Recursive BATCH File\n", member);
}

// The checks of the newest entry of the list (its name value at where).
void check_member(PDEParserData& data, const TextLoc& where) {
  PDEThread& job = list_job(data);
  BStringVector& members = job.batch_members;
  const int n = members.length();
  if (n < 1) return;
  const std::string path = script_path(members[n].c_str());
  WindowServices& ws = window_services();
  ws.report_text(job.page_item, data.batch_status_line, nullptr, path.c_str(), false);
  const std::string folder = data.problem()->script_folder.c_str();
  std::string found;
  if (!folder.empty() && can_read(folder + path, where))
    found = folder + path;
  else if (can_read(path, where))
    found = path;
  if (found.empty()) {
    char message[300];
    std::snprintf(message, sizeof message, "Missing File:\n%.255s", path.c_str());
    members.erase_at(n);
    ++job.batch_missing;
    ws.pause_quit(job.page_item, data.problem()->problem_name.c_str(), message);
    return;
  }
  // A refused member never stays on the list.
  members[n].assign_cstr(found.c_str());
  try {
    check_not_running(data, job, found, where);
  } catch (...) {
    members.erase_at(n);
    throw;
  }
}

}  // namespace

void set_obj_reader(ObjReader reader) {
  obj_reader.store(reader);
}

void add_batch_actions(PDEParser::ActionRoutine* routines) {
  routines[4] = &PDEParser::batch_end;
  routines[8] = &PDEParser::batch_begin;
  routines[9] = &PDEParser::batch_file;
  routines[10] = &PDEParser::batch_file_sep;
  routines[11] = &PDEParser::batch_delay;
  routines[12] = &PDEParser::batch_name;
  routines[188] = &PDEParser::import_obj;
  routines[189] = &PDEParser::import_file;
}

void PDEParser::batch_begin(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::batch_begin", data->thread);
  PDEThread& job = list_job(*data);
  int outer = 0;
  for (PDEThread* j = job.parent; j; j = j->parent) ++outer;
  if (outer >= kMaxBatchNesting)
    script_error(args[0].where, "BATCH Lists Nested Too Deeply\n", job.script_path.c_str());
  job.batch_members.release();
  job.batch_missing = 0;
  job.batch_delay = 1;
  WindowServices& ws = window_services();
  ws.report_text(job.page_item, 0, "Check File:", "", false);
  data->batch_status_line = ws.report_text(job.page_item, 0, "", "", false);
  job.stop_batch.store(0);
}

void PDEParser::batch_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::batch_name", data->thread);
  PDEParserValue& v = args[0];
  if (v.symbol != kTermString) script_error(v.where, "Batch file name must be a string");
  PDEThread& job = list_job(*data);
  int n = job.batch_members.push(v.text);
  v.text.release();
  BString& entry = job.batch_members[n];
  for (int i = 1; i <= entry.length(); ++i)
    if (entry.at(i) == '\\') entry.set_at(i, '/');
}

void PDEParser::batch_file(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::batch_file", data->thread);
  check_member(*data, args[1].where);
}

void PDEParser::batch_file_sep(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::batch_file_sep", data->thread);
  check_member(*data, args[2].where);
}

void PDEParser::batch_delay(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::batch_delay", data->thread);
  double value = fold_number(*data, args[2]);
  int n = value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(value);
  if (!(value > 0) || n <= 0) n = 1;
  PDEData* problem = data->problem();
  if (problem->job) problem->job->batch_delay = n;
  problem->delay = n;
}

void PDEParser::batch_end(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::batch_end", data->thread);
  PDEThread& job = list_job(*data);
  // A loop left open would silently drop the rest of its body.
  if (pde_problem::repeat_depth(data->problem()) > 0)
    script_error(pde_problem::innermost_repeat_location(data->problem()), "Unclosed REPEAT loop");
  job.batch_list = 1;
  window_services().clear_report(job.page_item, std::max(1, data->batch_status_line - 1), false);
}

void PDEParser::import_obj(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::import_obj", data->thread);
  ObjReader reader = obj_reader.load();
  TextLoc where = args[0].where;
  where.extend_to(args[3].where);
  if (!reader) script_error(where, "BOUNDARIES IMPORT OBJ is not available in this build");
  PDEData* problem = data->problem();
  if (!problem->obj_import) problem->obj_import = create_owned_part<OBJData>(problem->handle);
  problem->automesh = 0;
  const BString name(args[3].text);
  bool ok = reader(problem, name, args[3].where);
  if (!ok) {
    BString path(problem->job ? problem->job->script_folder : problem->script_folder);
    path.append(name);
    ok = reader(problem, path, args[3].where);
  }
  if (ok) {
    data->boundaries_seen = 1;
    problem->obj_imported = 1;
    problem->reject_facelink = 0;
    return;
  }
  data->boundaries_seen = 0;
  problem->obj_imported = 0;
  BString message("Error reading OBJ file : ");
  message.append(name);
  window_services().askok(page_of(*data), "Read Error", message.c_str(), 2);
}

void PDEParser::import_file(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::import_file", data->thread);
  window_services().askok(page_of(*data), nullptr, "ImportFile not implemented", 1);
}
