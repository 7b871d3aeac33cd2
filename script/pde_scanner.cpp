// The scanner of descriptor scripts: PDEParserData::initialize, readsymbol
// and get_include_name.
#include "script/pde_parser_data.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/rt_exception.h"
#include "base/sym_table.h"
#include "base/text_file.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "script/pde_parser.h"
#include "script/pde_problem_link.h"
#include "script/pde_tables.h"

namespace {

// Terminal numbers of the grammar that the scanner produces.
enum Terminal : int {
  kTermEmpty = 0,
  kTermEof = 1,
  kTermIdentifier = 2,
  kTermInteger = 3,
  kTermCharacter = 4,
  kTermString = 5,
  kTermFloat = 6,
  kTermSharp = 8,
  kTermFuncIdent = 40,
  kTermUfuncIdent = 41,
  kTermPointIdent = 42,
  kTermStringIdent = 43
};

// The single characters with a terminal of their own.
struct SingleChar {
  char c;
  uint8_t terminal;
};
constexpr SingleChar kSingleChars[] = {
    {'!', 7},  {'$', 9},  {'%', 10}, {'&', 11}, {'(', 12}, {')', 13}, {'*', 14}, {'+', 15},
    {',', 16}, {'-', 17}, {'.', 18}, {'/', 19}, {':', 20}, {';', 21}, {'<', 22}, {'=', 23},
    {'>', 24}, {'@', 26}, {'[', 27}, {']', 29}, {'^', 30}, {'|', 31}, {'~', 32}};

// The characters that start a two-character operator.
constexpr bool starts_pair(int c) { return c == '*' || c == '/' || c == '<' || c == '>'; }
// Marks a pair starter in the table below.
constexpr uint8_t kPairStart = 0x80;

// The terminal of every character (kTermCharacter for the rest), with
// kPairStart for the starters of a pair, looked up once per token instead
// of a chain of comparisons.
struct SingleCharTerminals {
  uint8_t of[256];
  constexpr SingleCharTerminals() : of() {
    for (uint8_t& t : of) t = kTermCharacter;
    for (const SingleChar& s : kSingleChars) of[static_cast<unsigned char>(s.c)] = s.terminal;
    for (int c = 0; c < 256; ++c)
      if (starts_pair(c)) of[c] = static_cast<uint8_t>(of[c] | kPairStart);
  }
};
constexpr SingleCharTerminals kSingleCharTerminals;
static_assert([] {
  for (const SingleChar& s : kSingleChars)
    if ((s.terminal & kPairStart) != 0) return false;
  return true;
}());

int single_char_terminal(int c) { return kSingleCharTerminals.of[c & 255] & ~kPairStart; }

// The second character that completes a two-character operator, and the
// operator's terminal; 0 when c starts none.
int pair_terminal(int c, int c2) {
  switch (c) {
    case '*': return c2 == '*' ? 38 : c2 == '+' ? 37 : 0;
    case '/': return c2 == '=' ? 34 : c2 == '/' ? 39 : 0;
    case '<': return c2 == '=' ? 35 : c2 == '>' ? 34 : 0;
    case '>': return c2 == '=' ? 36 : 0;
    default: return 0;
  }
}

// A tokenizer error code as the parse error of the token.
[[gnu::noinline]] void raise_token_error(PDEToken& token, const TextLoc& where) {
  int code = token.error();
  token.clear_error();
  switch (code) {
    case BToken::kErrString:
      Parse_Error(where, "Un-terminated String", nullptr, nullptr);
    case BToken::kErrOverflow:
      Parse_Error(where, "Integer Overflow (>9 digits)", nullptr, nullptr);
    case BToken::kErrStray:
      Parse_Error(where, "Illegal Character", nullptr, nullptr);
    case BToken::kErrRange:
      Parse_Error(where, "Real Number Out of Range", nullptr, nullptr);
    default:
      break;  // an open block comment at the end of a file is no error
  }
}

void check_token_error(PDEToken& token, const TextLoc& where) {
  if (token.error() != 0) raise_token_error(token, where);
}

// A line whose tail the reader had to drop could hide anything (a comment
// closer, a syntax error): the script is refused once reading reaches it.
void check_cut_line(const PDEToken& token) {
  TextFile* file = token.source();
  if (!file) return;
  const int cut = file->first_cut_line();
  if (cut == 0 || file->line() < cut) return;
  TextLoc where;
  where.set(file, cut, 1, cut, BString::kMaxLength);
  char text[80];
  std::snprintf(text, sizeof text, "Line too long: more than %d characters", BString::kMaxLength);
  Parse_Error(where, text, nullptr, nullptr);
}

// BString::upper as the C locale (the program's) has it, without a
// library call per character; names hold only ASCII letters, digits and '_'.
void upper_ascii(BString& name) {
  char* p = name.data();
  if (!p) return;
  for (char* const end = p + name.length(); p != end; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
}

// The name token's text upper-cased in place (as upper_ascii) and copied
// into out (storage as BString::assign gives it); returns BString::hash of
// the upper-cased text. One pass instead of three.
uint32_t upper_copy_hash(BString& name, BString& out) {
  const int n = name.length();
  out.resize(n, n);
  const char* const end = name.data() + n;
  char* to = out.data();
  uint32_t hash = 0;
  for (char* p = name.data(); p != end; ++p, ++to) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') {
      c = static_cast<unsigned char>(c - ('a' - 'A'));
      *p = static_cast<char>(c);
    }
    *to = static_cast<char>(c);
    hash = ((hash << 1) | (hash >> 31)) ^ c;
  }
  return hash;
}

// BString::compare(a, b) == 0 without the library call: names are short.
bool same_name(const BString& a, const BString& b) {
  const int n = a.length();
  if (n != b.length()) return false;
  const char* x = a.c_str();
  const char* y = b.c_str();
  for (int i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
    if (x[i] == 0) break;  // strncmp stops at a NUL both hold
  }
  return true;
}

// The next token, with the tokenizer's complaints and a cut line raised as
// parse errors at the token.
int next_checked_token(PDEToken& token, bool upper_name = true) {
  int kind = token.next_token();
  check_cut_line(token);
  if (upper_name && kind == BToken::kName) upper_ascii(token.name_text());
  check_token_error(token, token.where);
  return kind;
}

// The first problem name found from the innermost scope down to the
// outermost searched one.
IDRecord* find_problem_name(const symtab* scopes, int outermost, const BString& name,
                            uint32_t hash) {
  if (!scopes) return nullptr;
  if (outermost < 1) outermost = 1;
  for (int i = scopes->depth(); i >= outermost; --i) {
    SymNode* node = scopes->scope(i)->find(name, hash);
    if (node) return static_cast<IDRecord*>(node);
  }
  return nullptr;
}

// The terminal of a name the problem's scopes hold, by its kind.
int problem_name_terminal(const IDRecord* record) {
  if (record->kind >= SymKind::Function && record->kind <= SymKind::DifferentialFunc)
    return kTermFuncIdent;
  if (record->kind == SymKind::FunctionParameter) return kTermUfuncIdent;
  if (record->kind == SymKind::Parameter && record->data) {
    if (record->data->valclass == ValClass::Point) return kTermPointIdent;
    if (record->data->valclass == ValClass::String) return kTermStringIdent;
  }
  return kTermIdentifier;
}

// The value of a parameter whose definition is a constant.
bool constant_value(const Tree* tree, double& value) {
  if (!tree) return false;
  if (tree->op == TreeOp::realzero) {
    value = 0;
    return true;
  }
  if (tree->op == TreeOp::realval) {
    value = tree->val;
    return true;
  }
  return false;
}

// The text of a string parameter's definition; null when it has none.
const BString* string_value(const IDRecord* symbol) {
  if (!symbol || !symbol->data) return nullptr;
  const Tree* tree = symbol->data;
  if (tree->op != TreeOp::treestring) return nullptr;
  return tree->ref_string();
}

bool is_string_parameter(const IDRecord* symbol) {
  return symbol && symbol->kind == SymKind::Parameter && symbol->data &&
         symbol->data->valclass == ValClass::String;
}

std::atomic<PDEParserData::EditorSaveHook> registered_editor_save{nullptr};

}  // namespace

void PDEParserData::set_editor_save_hook(EditorSaveHook hook) { registered_editor_save = hook; }

PDEParserData::EditorSaveHook PDEParserData::editor_save_hook() { return registered_editor_save.load(); }

void PDEParserData::name_too_long(const TextLoc& where) {
  char text[120];
  std::snprintf(text, sizeof text, "Name too long: more than %d characters",
                kMaxNameLength - 1);
  Parse_Error(where, text, nullptr, nullptr);
}

void PDEParserData::check_name_length(const BString& name, const TextLoc& where) {
  // A text cut at the string limit could name another symbol or file.
  if (name.length() >= kMaxNameLength) name_too_long(where);
}

bool PDEParserData::initialize(const BString& script_name, FILE* listing) {
  KX_TRACE_THREAD("PDEParserData::initialize", thread);
  // What an earlier parse that an error ended left on the stack.
  discard_stack_unknowns();
  close_table_reader();
  failed_table_texts.clear();
  const char (*names)[kParserSymbolNameSize] = pde_parser_tables.symbol_names;
  const int last_terminal = pde_parser_tables.counts[kParserTerminals];
  int k = 2;
  while (k <= last_terminal && !(names[k][0] >= 'A' && names[k][0] <= 'Z')) ++k;
  keyword_base = k - 1;
  int count = last_terminal - keyword_base;
  keyword_hashes.resize(count, count);
  for (int i = 1; i <= count; ++i) keyword_hashes[i] = hash_cstr(names[keyword_base + i]);
  size_t slots = 16;
  while (slots < 2 * static_cast<size_t>(count)) slots <<= 1;
  keyword_slots.assign(slots, 0);
  for (int i = 1; i <= count; ++i) {
    size_t at = keyword_hashes[i] & (slots - 1);
    while (keyword_slots[at] != 0) at = (at + 1) & (slots - 1);
    keyword_slots[at] = static_cast<uint16_t>(i);
  }

  pushed = 0;
  // The old files go; the tokenizer must not keep reading from them.
  token.set_source(nullptr, nullptr);
  token.clear_error();
  token.restore_comment_state(0);
  text.destruct();
  if (!text.nest_file(script_name)) return false;
  FILE* echo = listing;
  if (!echo && kx_trace.context()) echo = kx_trace.context()->debug_file;
  token.set_source(text.current_file(), echo);
  return true;
}

int PDEParserData::reclassify_name(PDEParserValue& v) {
  const BString& name = v.text;
  check_name_length(name, v.where);
  // Read again with the record this scanner made for the very name
  // (readsymbol made the text the record's name): it is neither a keyword
  // nor a built-in (both fixed while a script is read), only a declaration
  // since can have changed what it stands for.
  if (v.id && v.id->loose && v.id->kind == SymKind::Nullid) {
    // No table took a name since the scopes missed this one, and the same
    // scopes are searched: they miss it again.
    if (v.id == missed_record && missed_insertions == SymTable::insertions() &&
        missed_outermost == search_outermost)
      return kTermIdentifier;
    if (IDRecord* record = find_problem_name(scopes, search_outermost, name, v.id->hash)) {
      v.id = record;
      return problem_name_terminal(record);
    }
    note_missed(v.id);
    return kTermIdentifier;
  }
  return classify_name(v, name.hash());
}

int PDEParserData::classify_name(PDEParserValue& v, uint32_t hash) {
  const BString& name = v.text;
  check_name_length(name, v.where);
  const char (*names)[kParserSymbolNameSize] = pde_parser_tables.symbol_names;
  if (!keyword_slots.empty()) {
    const size_t mask = keyword_slots.size() - 1;
    for (size_t at = hash & mask; keyword_slots[at] != 0; at = (at + 1) & mask) {
      const int i = keyword_slots[at];
      if (keyword_hashes[i] == hash && name.compare_cstr(names[keyword_base + i]) == 0) return keyword_base + i;
    }
  }
  if (SymNode* node = symbols.find(name, hash)) {
    IDRecord* record = static_cast<IDRecord*>(node);
    v.id = record;
    return record->kind >= SymKind::Function && record->kind <= SymKind::DifferentialFunc
               ? kTermFuncIdent
               : kTermIdentifier;
  }
  // Taken before the search: an insertion during it would only make the
  // note stale early.
  const uint64_t insertions = SymTable::insertions();
  if (IDRecord* record = find_problem_name(scopes, search_outermost, name, hash)) {
    v.id = record;
    return problem_name_terminal(record);
  }
  // On a re-read, a record nobody has entered anywhere stays the same one
  // (a second record for the same name would be lost).
  if (v.id && v.id->kind == SymKind::Nullid && v.id->name.compare(name) == 0)
    return kTermIdentifier;
  v.id = unknown_record(name, hash, v.where);
  note_missed(v.id, insertions);
  return kTermIdentifier;
}

int PDEParserData::single_character(PDEParserValue& v, int c) {
  // Only these start a two-character operator: no look-ahead for the rest.
  if (!starts_pair(c)) return single_char_terminal(c);
  int c2;
  if (token.peek(c2)) {
    const int pair = pair_terminal(c, c2);
    if (pair == 0) return single_char_terminal(c);
    token.take_peeked();
    if (v.where.end_column < 65535) ++v.where.end_column;
    return pair;
  }
  c2 = token.getc();
  int pair = pair_terminal(c, c2);
  if (pair != 0) {
    if (v.where.end_column < 65535) ++v.where.end_column;
    return pair;
  }
  token.ungetc(c2);
  return single_char_terminal(c);
}

void PDEParserData::open_include(const BString& name, const TextLoc& where) {
  namespace fs = std::filesystem;
  BString candidates[2];
  int n = 0;
  const BString& folder = pde_problem::script_folder(problem());
  if (!folder.empty()) {
    candidates[n].assign(folder);
    candidates[n].append(name);
    check_name_length(candidates[n], where);
    ++n;
  }
  candidates[n++].assign(name);
  FILE* listing = token.source() ? token.source()->listing() : nullptr;
  for (int i = 0; i < n; ++i) {
    const BString& path = candidates[i];
    if (EditorSaveHook save = registered_editor_save.load()) save(path);
    // The same file under another spelling would be read again without end
    // as well; compare with the files being read now.
    std::error_code ec;
    if (fs::exists(path.c_str(), ec)) {
      TextFile* reading[TextFileGroup::kMaxDepth + 1];
      int count = 0;
      if (text.current_file()) reading[count++] = text.current_file();
      for (int d = 1; d < text.depth(); ++d) reading[count++] = text.file(text.return_slot(d));
      for (int j = 0; j < count; ++j) {
        if (fs::equivalent(path.c_str(), reading[j]->name().c_str(), ec)) {
          BString message;
          message.join("Recursive Include File\n", path.c_str());
          Parse_Error(where, message.c_str(), nullptr, nullptr);
        }
      }
    }
    if (text.nest_file(path)) {
      token.set_source(text.current_file(), listing);
      return;
    }
    if (text.refusal() != TextFileGroup::kMissing) {
      BString message;
      text.refusal_message(message, path);
      Parse_Error(where, message.c_str(), nullptr, nullptr);
    }
  }
  BString message;
  message.join("Missing Include File\n", name.c_str());
  Parse_Error(where, message.c_str(), nullptr, nullptr);
}

int PDEParserData::directive(PDEParserValue& v, bool& again) {
  again = false;
  int kind = next_checked_token(token);
  if (kind == BToken::kName) {
    if (token.name().compare_cstr("INCLUDE") == 0) {
      BString name;
      if (!get_include_name(name)) return kTermEmpty;
      TextLoc where = v.where;
      where.extend_to(token.where);
      open_include(name, where);
      again = true;
      return kTermEmpty;
    }
    pushed = 1;
    pushed_terminal = kind;
    pushed_where = token.where;
    return kTermCharacter;
  }
  pushed = 1;
  pushed_terminal = kind;
  pushed_where = token.where;
  return kTermSharp;
}

int PDEParserData::readsymbol(int position, bool reread) {
  KX_TRACE_THREAD("PDEParserData::readsymbol", thread);
  PDEParserValue& v = values[position];
  int terminal = kTermEmpty;
  if (reread) {
    v.symbol = kTermIdentifier;
    IDRecord* before = v.id;
    // The text came with the value and names the record already; copy only
    // when it does not.
    if (before && !same_name(v.text, before->name)) v.text.assign(before->name);
    terminal = reclassify_name(v);
    // The undeclared record of the first reading is dropped when the name
    // now stands for another record.
    if (before && before != v.id) {
      IDRecord* now = v.id;
      v.id = before;
      discard_unknown(v);
      v.id = now;
    }
    v.symbol = terminal;
    return terminal;
  }
  for (;;) {
    int kind;
    uint32_t name_hash = 0;
    bool name_from_push = false;
    if (pushed) {
      pushed = 0;
      name_from_push = true;
      v.reset();
      v.where = pushed_where;
      kind = pushed_terminal;
    } else {
      v.reset();
      // next_checked_token, with a name upper-cased, copied into the value
      // and hashed in one pass.
      kind = token.next_token();
      check_cut_line(token);
      if (kind == BToken::kName) name_hash = upper_copy_hash(token.name_text(), v.text);
      check_token_error(token, token.where);
      v.where = token.where;
    }
    switch (kind) {
      case BToken::kEnd:
        if (text.pop_file()) {
          TextFile* file = text.current_file();
          token.set_source(file, file ? file->listing() : nullptr);
          continue;
        }
        terminal = kTermEof;
        break;
      case BToken::kName:
        // A pushed name was never read by this loop: copied here.
        if (name_from_push) name_hash = upper_copy_hash(token.name_text(), v.text);
        terminal = classify_name(v, name_hash);
        break;
      case BToken::kInteger:
        if (token.integer() <= 2147483647) {
          v.ival = static_cast<int32_t>(token.integer());
          terminal = kTermInteger;
        } else {
          v.rval = static_cast<double>(token.integer());
          terminal = kTermFloat;
        }
        break;
      case BToken::kChar: {
        int c = token.character();
        v.ch = static_cast<char>(c);
        if (c == '#') {
          bool again;
          terminal = directive(v, again);
          if (again) continue;
        } else {
          const int entry = kSingleCharTerminals.of[c & 255];
          terminal = (entry & kPairStart) != 0 ? single_character(v, c) : entry;
        }
        break;
      }
      case BToken::kString:
        v.text.assign(token.string());
        terminal = kTermString;
        break;
      case BToken::kReal:
        v.rval = token.real();
        terminal = kTermFloat;
        break;
      case BToken::kComment:
        continue;
      default:
        terminal = kTermEmpty;
        break;
    }
    break;
  }
  v.symbol = terminal;
  return terminal;
}

void PDEParserData::include_parameter_part(IDRecord* symbol, const TextLoc& where,
                                           BString& part) {
  PDEData* pd = problem();
  const bool staged = symbol->kind == SymKind::StagedParameter;
  if (staged) pde_problem::mark_staged_include(pd);
  Parameter* table = pd && pd->formulas ? pd->formulas->parameters : nullptr;
  // The record holding the value in use: a staged name's values are
  // consecutive records, the current stage's counted from its first.
  int32_t index = symbol->value;
  if (staged) {
    const int stage = pde_problem::current_stage(pd);
    index += stage > 0 ? stage - 1 : 0;
    const ParameterRecord* r = table ? table->record(index) : nullptr;
    if (!r || r->symbol != symbol) Parse_Error(where, "Not Enough STAGE Values.", nullptr, nullptr);
  }
  const Tree* definition = table && table->record(index) ? table->get_param(index, 0) : symbol->data;
  if (definition && definition->op == TreeOp::treestring) {
    if (const BString* s = definition->ref_string()) part.append(*s);
    return;
  }
  double value = 0;
  if (!constant_value(definition, value)) {
    // A computed value: the evaluator gives it as it would in the run.
    Tree leaf(staged ? TreeOp::stageparam : TreeOp::param, symbol->value, symbol);
    leaf.where = where;
    if (!if_constant(&leaf, value)) Parse_Error(where, "A Constant value is required", nullptr, nullptr);
  }
  // Written with "%d": a value outside that range has no such text.
  const double whole = std::trunc(value);
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) {
    BString message;
    message.join("Include Parameter Out of Range\n", symbol->name.c_str());
    Parse_Error(where, message.c_str(), nullptr, nullptr);
  }
  part.set_int(static_cast<int>(whole));
}

bool PDEParserData::get_include_name(BString& name) {
  KX_TRACE_THREAD("PDEParserData::get_include_name", thread);
  name.resize(0, 0);
  PDEData* pd = problem();
  for (;;) {
    int kind = next_checked_token(token);
    BString part;
    if (kind == BToken::kString) {
      part.assign(token.string());
    } else if (kind == BToken::kName) {
      const BString& id = token.name();
      IDRecord* symbol = find_problem_name(scopes, 1, id, id.hash());
      if (!symbol) Parse_Error(token.where, "Unknown Identifier", nullptr, nullptr);
      const BString* value = is_string_parameter(symbol) ? string_value(symbol) : nullptr;
      if (!value) Parse_Error(token.where, "String Identifier Required", nullptr, nullptr);
      part.assign(*value);
    } else if (kind == BToken::kChar && token.character() == '$') {
      int next = next_checked_token(token);
      if (next == BToken::kName) {
        const BString& id = token.name();
        IDRecord* symbol = find_problem_name(scopes, 1, id, id.hash());
        if (id.compare_cstr("STAGE") == 0) {
          part.set_int(pde_problem::current_stage(pd));
        } else if (symbol && (symbol->kind == SymKind::Parameter ||
                              symbol->kind == SymKind::StagedParameter)) {
          include_parameter_part(symbol, token.where, part);
        }
      }
    }
    if (name.length() + part.length() >= kMaxNameLength) name_too_long(token.where);
    name.append(part);
    int c;
    do {
      c = token.getc();
    } while (c == ' ' || c == '\t');
    if (c != '+') {
      token.ungetc(c);
      break;
    }
  }
  return !name.empty();
}
