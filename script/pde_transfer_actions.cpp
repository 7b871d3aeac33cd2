// TRANSFER, TRANSFERMESH, TRANSFERMESHTIME and RESTART: the file name of
// the statement, the reading of the file into a transfer input of the
// problem, and the names bound to the file's data fields.
#include <atomic>
#include <cstdio>
#include <exception>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/job_files.h"
#include "control/job_record.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_problem_link.h"
#include "script/pde_sym_table.h"
#include "script/pde_transfer.h"
#include "script/script_switches.h"

namespace {

TransferReaderHooks g_hooks;
std::atomic<bool> g_hooks_set{false};

const TransferReaderHooks& hooks() {
  if (!g_hooks_set.load(std::memory_order_acquire))
    UNCLE("Transfer files need the transfer reader, which is not registered");
  return g_hooks;
}

constexpr int kTermIdentifier = 2;
constexpr int kTermString = 5;

const char kTransferMeshTimeNotice[] =
    "\"TRANSFERMESHTIME\" is deprecated. \nConsider using the RESTART facility instead.\n"
    "TRANSFERMESHTIME will continue to be accepted for compatibility.\n(this warning will not be repeated)";

// The path of name as the job resolves script-relative files; false when
// no such file exists (path then holds the last place looked at).
bool resolve(PDEData* pd, const BString& name, BString& path) {
  if (pd->job) return pd->job->find_file(name.c_str(), path);
  // A problem without a job (tests, tools): the script folder alone.
  static const BString kNone;
  return job_files::find_file(name.c_str(), pd->script_folder, false, kNone, path);
}

bool consolidated_output(const PDEData* pd) {
  if (pd->job && pd->job->item()) return pd->job->item()->consolidate_output != 0;
  const Config* prefs = global_data().preferences;
  return prefs && prefs->consolidate_output && !global_data().no_consolidate;
}

// The default definition text of a string parameter; null for any other.
const BString* string_definition(PDEParserData* data, int32_t index) {
  const Tree* t = data->parameters()->get_param(index, 0);
  return t && t->op == TreeOp::treestring ? t->ref_string() : nullptr;
}

}  // namespace

void set_transfer_reader_hooks(const TransferReaderHooks& h) {
  g_hooks = h;
  g_hooks_set.store(h.append != nullptr, std::memory_order_release);
}

const TransferReaderHooks& transfer_reader_hooks() { return g_hooks; }

// ---- the reading ----

bool PDEParserData::transferer(PDEParserValue& v, const BString& path, Transfer** slot, int time_mark,
                               bool tolerant) {
  KX_TRACE_THREAD("PDEParserData::transferer", thread);
  const TransferReaderHooks& h = hooks();
  PDEData* pd = problem();
  Transfer* t = h.append(pd, path, v.where);
  if (have_window_services()) window_services().progress_start(pd->job ? pd->job->item() : nullptr, "Transfer", 10);
  if (slot) {
    if (*slot) raise_at(v.where, "Conflicting Mesh Transfers");
    h.mark_mesh(t, time_mark);
    *slot = t;
  }
  if (EditorSaveHook save = editor_save_hook()) save(path);
  auto give_up = [&] {
    if (slot) *slot = nullptr;
    return false;
  };
  // The text is copied: the exception is gone once its handler ends.
  BString message;
  try {
    if (!h.read(t, path)) return give_up();
    v.ival = h.number(t);
    return true;
  } catch (const RTException& e) {
    message.assign_cstr(e.message() && *e.message() ? e.message() : h.error_text(t));
  } catch (const std::exception&) {
    message.assign_cstr(h.error_text(t));
  }
  if (tolerant) {
    if (FILE* debug = current_thread_context(-1)->debug_file)
      std::fprintf(debug, "Abort Transfer: %s\n", message.c_str());
    return give_up();
  }
  // A damaged input never supplies the mesh, whoever catches the error.
  give_up();
  const TextLoc at = h.error_location(t);
  Parse_Error(at.file ? at : v.where, message.c_str(), nullptr, nullptr);
}

// ---- the statements ----

namespace {

enum class TransferForm { Plain, Mesh, MeshTime };

// The file name of a TRANSFER form: a string, or a string parameter (a
// staged one gives the value of the current stage and puts the mesh into
// every stage's grid).
void transfer_file_name(PDEParserData* data, PDEParserValue& v, TransferForm form, BString& name) {
  if (v.symbol == kTermIdentifier) {
    PDEData* pd = data->problem();
    const IDRecord* s = v.id;
    int32_t index = 0;
    if (s && s->kind == SymKind::StagedParameter) {
      pd->stagegrid = 1;
      const int stage = pde_problem::current_stage(pd);
      index = s->value + (stage > 0 ? stage - 1 : 0);
      // The values of one staged name are consecutive records of its symbol.
      const ParameterRecord* r = data->parameters()->record(index);
      if (!r || r->symbol != s) data->raise_at(v.where, "Not Enough STAGE Values.");
    } else if (s && s->kind == SymKind::Parameter) {
      index = s->value;
    }
    const BString* text = index > 0 ? string_definition(data, index) : nullptr;
    if (!text) data->raise_at(v.where, "A String value is required");
    name.assign(*text);
    return;
  }
  // Every form of a string term leaves its text in the value.
  if (v.symbol == kTermString || !v.text.empty()) {
    name.assign(v.text);
    return;
  }
  const char* format = form == TransferForm::Plain  ? "Transfer1 sees ILLEGAL %d\n"
                       : form == TransferForm::Mesh ? "TransferMesh1 sees ILLEGAL %d\n"
                                                    : "TransferMeshT sees ILLEGAL %d\n";
  char text[80];
  std::snprintf(text, sizeof text, format, v.symbol);
  data->raise_at(v.where, text);
}

// Resolves name and reads it with the mesh slot (or none); a file that is
// not there, or that cannot be read, is a parse error at the statement.
void load_named(PDEParserData* data, PDEParserValue& statement, const BString& name, bool mesh, int time_mark) {
  PDEData* pd = data->problem();
  BString path;
  if (!resolve(pd, name, path)) {
    BString message("Missing Transfer File: ");
    message.append(path);
    message.push('\n');
    data->raise_at(statement.where, message.c_str());
  }
  if (!data->transferer(statement, path, mesh ? &pd->mesh_transfer : nullptr, time_mark, false))
    data->raise_at(statement.where, "Error Opening Transfer File");
}

// Shows the deprecation of TRANSFERMESHTIME once per user (the preference
// keeps it from showing again); never without a preferences store.
void transfer_mesh_time_notice(PDEParserData* data, const TextLoc& where) {
  const GlobalData& g = global_data();
  if (g.no_preferences || g.silent) return;
  const NoticeFlags& flags = notice_flags();
  if (!flags.claim_transfer_mesh_time_notice || !flags.claim_transfer_mesh_time_notice()) return;
  data->raise_at(where, kTransferMeshTimeNotice);
}

void transfer_form(PDEParserData* data, PDEParserValue* args, TransferForm form) {
  PDEParserValue& statement = args[0];
  if (form == TransferForm::MeshTime) transfer_mesh_time_notice(data, statement.where);
  BString name;
  transfer_file_name(data, args[2], form, name);
  load_named(data, statement, name, form != TransferForm::Plain, form == TransferForm::MeshTime ? 1 : 0);
  if (form != TransferForm::Plain) data->problem()->automesh = 0;
}

void restart_form(PDEParserData* data, PDEParserValue& statement, const BString& name) {
  load_named(data, statement, name, true, 1);
  PDEData* pd = data->problem();
  hooks().mark_restart(pd->mesh_transfer);
  pd->mesh_import_restart = 1;
  pd->automesh = 0;
}

}  // namespace

void PDEParser::transfer(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::transfer", data->thread);
  transfer_form(data, args, TransferForm::Plain);
}

void PDEParser::transfer_mesh(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::transfer_mesh", data->thread);
  transfer_form(data, args, TransferForm::Mesh);
}

void PDEParser::transfer_mesh_time(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::transfer_mesh_time", data->thread);
  transfer_form(data, args, TransferForm::MeshTime);
}

void PDEParser::transfer_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::transfer_name", data->thread);
  PDEParserValue& name = args[2];
  if (!name.id) return;
  const TransferReaderHooks& h = hooks();
  // The statement's value holds its input's number (set by the file name).
  const int32_t number = args[0].ival;
  Transfer* input = h.input(data->problem(), number);
  if (!input) UNCLE("TRANSFER names without a transfer input");
  const int32_t n = h.bind_name(input);
  if (n > h.field_count(input)) data->raise_at(name.where, "No Data For This Name");
  Tree* leaf = new Tree(TreeOp::xferval, number);
  leaf->idat = n;
  leaf->where = name.where;
  define_numeric(name, leaf);
}

void PDEParser::transfer_done(PDEParserValue*) {}

void PDEParser::restart(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::restart", data->thread);
  PDEData* pd = data->problem();
  const GlobalData& g = global_data();
  BString name;
  if (consolidated_output(pd))
    name.join(pd->problem_name.c_str(), g.output_folder_suffix.c_str(), pd->problem_name.c_str(),
              g.restart_suffix.c_str());
  else
    name.join(pd->problem_name.c_str(), g.restart_suffix.c_str());
  restart_form(data, args[0], name);
}

void PDEParser::restart_file(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::restart_file", data->thread);
  restart_form(data, args[0], args[2].text);
}

void add_transfer_actions(PDEParser::ActionRoutine* r) {
  r[67] = &PDEParser::transfer_done;
  r[135] = &PDEParser::transfer;
  r[136] = &PDEParser::transfer_mesh;
  r[137] = &PDEParser::transfer_mesh_time;
  r[138] = &PDEParser::transfer_name;
  r[139] = &PDEParser::restart;
  r[140] = &PDEParser::restart_file;
}
