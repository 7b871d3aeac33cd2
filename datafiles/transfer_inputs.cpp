// A problem's transfer inputs as the script's transfer statements and the
// expression analyser reach them: the functions registered at start-up.
#include "base/text_file.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "expr/analysis_hooks.h"
#include "script/pde_transfer.h"

namespace {

Transfer* append(PDEData* problem, const BString& path, const TextLoc& where) {
  if (!problem->transfers) problem->transfers = new TransferList;
  Transfer* t = problem->transfers->new_transfer(problem);
  t->file_name.assign(path);
  t->location = where;
  return t;
}

Transfer* input(PDEData* problem, int32_t number) {
  return problem && problem->transfers ? problem->transfers->transfer(number) : nullptr;
}

int32_t number(const Transfer* t) { return t->list_number; }

void mark_mesh(Transfer* t, int time_mark) {
  t->supplies_mesh = 1;
  t->take_time = time_mark ? 1 : 0;
}

bool read(Transfer* t, const BString& path) {
  delete t->token;
  t->token = new TableToken;
  TextFile* text = t->token->text();
  text->set_buffer_size(TextFile::kTableBufferSize);
  t->token->set_escape('#');
  if (!text->read(path, TextFile::kTableLineLimit)) {
    delete t->token;
    t->token = nullptr;
    return false;
  }
  // On a fault the reader stays with the input: the error's location
  // points into its text.
  if (!t->check_header()) t->transfer_error("Version Error");
  t->load_transfer();
  delete t->token;
  t->token = nullptr;
  return true;
}

const char* error_text(const Transfer* t) { return t->error_text.c_str(); }
TextLoc error_location(const Transfer* t) { return t->error_position; }
int32_t field_count(const Transfer* t) { return t->nvars; }
int32_t bind_name(Transfer* t) { return ++t->bound_names; }
void mark_restart(Transfer* t) { t->restart = 1; }

// A field read from the file varies over the mesh; a value given in the
// header is a constant.
bool loads_field(PDEData* problem, int transfer, int field) {
  const Transfer* t = input(problem, transfer);
  return t && field >= 1 && field <= t->isfieldvar.size() && t->isfieldvar[field] != 0;
}

}  // namespace

void register_transfer_script_hooks() {
  TransferReaderHooks h;
  h.append = append;
  h.input = input;
  h.number = number;
  h.mark_mesh = mark_mesh;
  h.read = read;
  h.error_text = error_text;
  h.error_location = error_location;
  h.field_count = field_count;
  h.bind_name = bind_name;
  h.mark_restart = mark_restart;
  set_transfer_reader_hooks(h);
  AnalysisHooks::set_transfer_loads(loads_field);
}
