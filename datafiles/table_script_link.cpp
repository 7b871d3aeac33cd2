/*
 * Gives the script builder access to the table reader and the modifiers through a set of function
 * pointers. A reader is opened, loaded with text, optionally given more targets and keys, read and
 * closed.
 */
#include "datafiles/table_script_link.h"

#include "base/bstring.h"
#include "base/text_file.h"
#include "base/text_loc.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "datafiles/table_reader.h"
#include "datafiles/table_token.h"
#include "equations/evaluator.h"
#include "script/pde_table_hooks.h"

namespace {

TableReader* open_reader(Table* target, PDEData* problem, TableList* tables, const TextLoc& where) {
  auto* reader = new TableReader(target);
  reader->problem = problem;
  reader->tables = tables;
  reader->location = where;
  // The first table is queued at once, so DATA block 1 fills it.
  reader->targets.push(target->number);
  return reader;
}

// On success the token owns the text; on failure the text is deleted and the token is unchanged.
bool load_text(TableReader* reader, const BString& path) {
  auto* text = new TextFile;
  text->set_buffer_size(TextFile::kTableBufferSize);
  if (!text->read(path, TextFile::kTableLineLimit)) {
    delete text;
    return false;
  }
  reader->token->set_text(text);
  return true;
}

void queue_table(TableReader* reader, int32_t n) { reader->targets.push(n); }

// Takes the first zero slot, so successive calls serve axes 1, 2 and 3; a fourth has no effect.
void override_key(TableReader* reader, int16_t key) {
  for (int16_t& slot : reader->override_keys) {
    if (slot == 0) {
      slot = key;
      return;
    }
  }
}

void read_file(TableReader* reader) { reader->read(); }

int32_t queued(const TableReader* reader) { return reader->targets.size(); }

int32_t queued_table(const TableReader* reader, int32_t k) { return reader->targets[k]; }

TextFile* close_reader(TableReader* reader) {
  // Released before the delete, which would otherwise free the text; the caller now owns it.
  TextFile* text = reader->token->release_text();
  delete reader;
  return text;
}

void apply_modifier(Table* table, uint32_t modifier, Tree* first, Tree* second, PDEData* problem) {
  table->apply_modifier(modifier, first, second, problem ? problem->evaluator : nullptr);
}

// Positional: the order must match the members of TableFileHooks.
const TableFileHooks kHooks = {open_reader, load_text,    queue_table,  override_key, read_file,
                               queued,      queued_table, close_reader, apply_modifier};

}  // namespace

void register_table_file_parts() { set_table_file_hooks(&kHooks); }
