/*
 * Parses a table file and stores its axes and values in Table records. The parser pulls tokens
 * through next_token, which leaves each token's value in the reader, and do_action then calls the
 * reader's action that uses it. Coordinate headers collect axes in the reader; each DATA block
 * hands those axes to the next target table, sizes its storage and fills it value by value. Faults
 * end in table_error, which reports the current file position.
 */
#include "datafiles/table_reader.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "datafiles/table.h"
#include "datafiles/table_tables.h"
#include "datafiles/table_token.h"
#include "expr/metric.h"
#include "script/pde_sym_table.h"

namespace {

// Terminal numbers of the table grammar.
enum TableSymbol : int {
  // These numbers must agree with the grammar in table_parser_tables, because next_token returns
  // them to the engine.
  sym_eof = 1,
  sym_ident = 2,
  sym_integer = 3,
  sym_string = 4,
  sym_float = 5,
  sym_plus = 6,
  sym_minus = 7,
  sym_data = 8,
};

const char kRepairNotice[] = "\nPlease EXIT Kestrix to repair the file.";

}  // namespace

// ---- parser ----

TableParser::TableParser(TableReader* owner) : reader(owner) { install_tables(table_parser_tables); }

// Returns the next terminal and saves its value in the reader for the actions. Comments are
// skipped by going round the loop.
int TableParser::next_token(int /*i*/) {
  TableToken& token = *reader->token;
  for (;;) {
    int kind = token.next_token();
    if (token.error() == BToken::kErrOverflow) {
      // The error is cleared before raising, so it does not stay set in the token.
      token.clear_error();
      reader->table_error("Integer Overflow (>9 digits)");
    }
    if (token.error() != BToken::kErrNone) {
      // An unclosed string or a stray comment closer.
      token.clear_error();
      reader->table_error("Illegal Character");
    }
    switch (kind) {
      case BToken::kEnd:
        return sym_eof;
      case BToken::kName:
        reader->last_name.assign(token.name());
        // DATA is a keyword in any letter case; a coordinate of that name has to be quoted, which
        // returns sym_string instead.
        if (token.name().compare_nocase_cstr("DATA") == 0) return sym_data;
        return sym_ident;
      case BToken::kInteger:
        reader->last_integer = token.integer();
        return sym_integer;
      case BToken::kString:
        reader->last_name.assign(token.string());
        return sym_string;
      case BToken::kReal:
        reader->value = token.real();
        return sym_float;
      case BToken::kChar:
        if (token.character() == '+') return sym_plus;
        if (token.character() == '-') return sym_minus;
        reader->table_error("Illegal Character");
      case BToken::kComment:
        continue;
      default:
        reader->table_error("Illegal Character");
    }
  }
}

void TableParser::rpterror(int, int, const uint16_t*, int, int) { reader->table_error("Illegal Symbol"); }

// Maps the grammar's action codes to the reader; the codes must stay in step with the parser
// tables.
void TableParser::do_action(int action, int /*first*/, int /*extra*/) {
  switch (action) {
    case 0:
    case 1:
      break;
    case 2:
      reader->start_coordinate();
      break;
    case 3:
      reader->coordinate_value();
      break;
    case 4:
      reader->start_data();
      break;
    case 5:
      reader->data_value();
      break;
    case 6:
      // Copies the integer into value and leaves last_integer alone, as start_coordinate reads the
      // point count from there.
      reader->value = static_cast<double>(reader->last_integer);
      break;
    case 7:
      // Works on the number already in value, so the unsigned number must have been reduced first.
      reader->value = -reader->value;
      break;
    default:
      UNCLE("Illegal table grammar action");
  }
}

// ---- reader ----

TableReader::TableReader(Table* target) : table(target), parser(nullptr), token(new TableToken) {
  parser = new TableParser(this);
  axes.Create(3, 3);
}

TableReader::~TableReader() {
  delete parser;
  delete token;
}

// Resets the counters but not targets or override_keys, which the caller sets beforehand.
void TableReader::read() {
  KX_TRACE("TableReader::read");
  blocks = 0;
  axis = 0;
  current = nullptr;
  parser->parse();
}

void TableReader::table_error(const char* message) {
  TextLoc here;
  if (token->text()) token->text()->location(here);
  Parse_Error(here, message, nullptr, nullptr);
}

// Catches too few points, once the next header or DATA shows that the axis has ended;
// coordinate_value catches too many.
void TableReader::check_axis_complete() {
  if (nread == nannounced) return;
  BString text;
  text.assign_cstr("Wrong Number of Coordinate Points");
  text.append_cstr(kRepairNotice);
  table_error(text.c_str());
}

// Turns an upper-case name into an axis key. A name the script knows but that cannot index a table
// raises; an unknown one gives table_key_none, which start_coordinate accepts only if the axis has
// an override key.
int16_t TableReader::key_of_name(const BString& upper_name) {
  if (!problem || problem->scopes.depth() == 0) table_error("NO NAME TABLE SELECTED.");
  auto* id = dynamic_cast<IDRecord*>(problem->scopes.find(upper_name, upper_name.hash()));
  if (id) {
    switch (id->kind) {
      case SymKind::Coordinate:
        // Space coordinates 1-3 keep their number; the time coordinate
        // (name slot 6) is key 4. Other coordinate names index nothing.
        if (id->value >= 1 && id->value <= 3) return static_cast<int16_t>(id->value);
        if (id->value == 6) return table_key_time;
        break;
      case SymKind::Variable:
        // Variable keys must stay below table_key_parameter0, or they would read as parameter
        // keys.
        if (id->value + table_key_variable0 < table_key_parameter0)
          return static_cast<int16_t>(id->value + table_key_variable0);
        break;
      case SymKind::Parameter:
      case SymKind::StagedParameter:
        // Keys are stored as int16_t, so larger sums are refused rather than wrapped.
        if (id->value + table_key_parameter0 <= INT16_MAX)
          return static_cast<int16_t>(id->value + table_key_parameter0);
        break;
      default:
        break;
    }
    table_error("Unknown Dependency");
  }
  // The script's name of the time coordinate, else the default one.
  const BString* time_name = problem->coordinate_name(6);
  if ((!time_name || time_name->empty()) && problem->default_coordinate_names.length() >= 6)
    time_name = &problem->default_coordinate_names[6];
  // Reached only for a name not found in the scopes. Matching the time name makes the problem time
  // dependent, so an axis whose key is overridden skips this.
  if (override_keys[axis - 1] == 0 && time_name && !time_name->empty() &&
      time_name->compare_nocase(upper_name) == 0) {
    if (problem->metric) problem->metric->install_time_names(*problem->scopes.scope(1), problem->coordinate_names);
    problem->time_dependent = 1;
    return table_key_time;
  }
  return table_key_none;
}

void TableReader::start_coordinate() {
  KX_TRACE("TableReader::start_coordinate");
  // Must come before ++axis, while nread and nannounced still describe the previous axis.
  if (axis > 0) check_axis_complete();
  if (axis >= 3) table_error("Too Many Table Coordinates: a table has at most 3");
  ++axis;
  BString upper(last_name);
  upper.upper();
  int16_t key = key_of_name(upper);
  // One point spans no cell, so an axis needs at least two.
  if (last_integer <= 1) {
    char text[1200];
    std::snprintf(text, sizeof text, "Table <%s> Has NO DATA\nPlease EXIT Kestrix and repair it.",
                  table->name.c_str());
    table_error(text);
  }
  if (last_integer > kMaxAxisPoints) {
    char text[1200];
    std::snprintf(text, sizeof text, "Table <%s> Has Too Many Coordinate Points (%lld, at most %lld)%s",
                  table->name.c_str(), static_cast<long long>(last_integer),
                  static_cast<long long>(kMaxAxisPoints), kRepairNotice);
    table_error(text);
  }
  if (override_keys[axis - 1] != 0) key = override_keys[axis - 1];
  if (key == table_key_none) table_error("UNDEFINED NAME");
  axis_keys[axis - 1] = key;
  // The limit of 16777216 checked above keeps the count within int32_t.
  nannounced = static_cast<int32_t>(last_integer);
  (axis == 1 ? n1 : axis == 2 ? n2 : n3) = nannounced;
  // Grown as the values come, so a count the file does not back takes no
  // storage.
  axes[axis].resize(0, nannounced < 1024 ? nannounced : 1024);
  nread = 0;
}

void TableReader::coordinate_value() {
  if (++nread > nannounced) table_error("Too Many Coordinate Points");
  DVector& a = axes[axis];
  a.push(value);
  // Equal neighbours pass: 1, 2, 2, 3 is accepted and marks a jump at 2, while 1, 3, 2 is refused.
  if (nread > 1 && value < a[nread - 1]) table_error("Table coordinates must be monotonic increasing.");
}

// Opens the next DATA block: block b fills targets[b], and the reader's own table serves only when
// no targets were queued. The axes are not reset, so successive blocks share one grid.
void TableReader::start_data() {
  KX_TRACE("TableReader::start_data");
  check_axis_complete();
  ++blocks;
  Table* target = blocks <= targets.size() && tables ? tables->table(targets[blocks]) : nullptr;
  if (blocks == 1 && !target && targets.size() == 0) target = table;
  if (!target) {
    char text[200];
    std::snprintf(text, sizeof text, "DATA Block %d Has No Table Name: the definition names %d%s", blocks,
                  targets.size(), kRepairNotice);
    table_error(text);
  }
  int64_t total = n1;
  if (axis >= 2) total *= n2;
  if (axis >= 3) total *= n3;
  if (total > kMaxTableValues) {
    char text[1200];
    std::snprintf(text, sizeof text, "Table <%s> Has Too Many Data Points (%lld, at most %lld)%s",
                  target->name.c_str(), static_cast<long long>(total),
                  static_cast<long long>(kMaxTableValues), kRepairNotice);
    table_error(text);
  }
  current = target;
  target->dimension = axis;
  // Unused axes get key 0, and empty vectors below, so nothing remains from an earlier shape.
  for (int a = 0; a < 3; ++a) target->keys[a] = a < axis ? axis_keys[a] : 0;
  for (int a = 1; a <= 3; ++a) {
    if (a <= axis)
      target->axes[a].assign(axes[a]);
    else
      target->axes[a].resize(0, 0);
  }
  i = j = k = 1;
  // data_value stores by index, so every row needs its full length beforehand.
  auto zeroed = [](DVector& v, int32_t n) {
    v.resize(n, n);
    for (int32_t q = 1; q <= n; ++q) v[q] = 0.0;
  };
  switch (axis) {
    case 1:
      zeroed(target->data1, n1);
      break;
    case 2:
      target->data2.Resize(n2, n2);
      for (int32_t b = 1; b <= n2; ++b) zeroed(target->data2[b], n1);
      break;
    default:
      // The last axis is outermost: data3[k][j][i] has n3 planes of n2 rows of n1 values.
      target->data3.Resize(n3, n3);
      for (int32_t c = 1; c <= n3; ++c) {
        target->data3[c].Resize(n2, n2);
        for (int32_t b = 1; b <= n2; ++b) zeroed(target->data3[c][b], n1);
      }
      break;
  }
}

// Names the first position past the grid: for n1 = 3 in a 1D table it reports [4] of [3]. The
// zero-dimension message covers a DATA block that came before any coordinate header.
void TableReader::overflow() {
  char text[300];
  switch (current ? current->dimension : 0) {
    case 1:
      std::snprintf(text, sizeof text, "Too many data points [%d] of [%d]%s", n1 + 1, n1, kRepairNotice);
      break;
    case 2:
      std::snprintf(text, sizeof text, "Too many data points [%d][%d] of [%d][%d]%s", n2 + 1, 1, n2, n1,
                    kRepairNotice);
      break;
    case 3:
      std::snprintf(text, sizeof text, "Too many data points [%d][%d][%d] of [%d][%d][%d]%s", n3 + 1, 1, 1,
                    n3, n2, n1, kRepairNotice);
      break;
    default:
      std::snprintf(text, sizeof text, "TABLE has zero dimension%s", kRepairNotice);
      break;
  }
  table_error(text);
}

// Carries the indices before storing rather than after, so an exactly full grid raises nothing.
// With n1 = n2 = 2 the values go to [1][1], [1][2], [2][1], [2][2]; a fifth carries i to 1 and j
// to 3, and overflows.
void TableReader::data_value() {
  if (!current || current->dimension < 1) overflow();
  const int dim = current->dimension;
  if (i > n1) {
    if (dim < 2) overflow();
    i = 1;
    ++j;
  }
  if (dim >= 2 && j > n2) {
    if (dim < 3) overflow();
    j = 1;
    ++k;
  }
  if (dim == 3 && k > n3) overflow();
  switch (dim) {
    case 1:
      current->data1[i] = value;
      break;
    case 2:
      current->data2[j][i] = value;
      break;
    default:
      current->data3[k][j][i] = value;
      break;
  }
  ++i;
}
