/*
 * Fills and searches the tables that map upper-case script names to symbol records. A row of the
 * built-in vocabulary goes from install_builtins to the static add_operator, which hashes the
 * name, refuses a duplicate and inserts a filled record; PI goes through add_builtin and gets a
 * value tree as well. Key and hash both come from the upper-cased name, so a search has to use the
 * same form, which the lookup overloads see to. The static forms take a SymTable as argument, so a
 * scope can be filled by the same code. Value trees live until the PDESymTable is destroyed and go
 * before the nodes that point to them.
 */
#include "script/pde_sym_table.h"

#include <cctype>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "expr/tree.h"

namespace {

// The upper-case form of a name, which is how the tables hold it.
BString upper_name(const char* name) {
  // A null name becomes the empty string, so the callers can hash and search the result without a
  // test of their own.
  BString text(name != nullptr ? name : "");
  text.upper();
  return text;
}

// One row of the built-in vocabulary.
struct Builtin {
  // The rows of kBuiltins are positional, so the field order here must match them. The byte-wide
  // fields also act as a check: a constant above 255 in a row is a narrowing conversion, which the
  // braces refuse.
  const char* name;
  uint8_t op;
  // Tells apart names that share one operator: GLOBALMIN_X, GLOBALMIN_Y and GLOBALMIN_Z are all
  // gminspot, with dc1 1, 2 and 3.
  uint8_t dc1;
  uint8_t dc2;
  uint8_t argmask;
  uint8_t generic;
  uint8_t attr3;
  uint8_t kind;
};

// Argument masks by allowed counts.
constexpr uint8_t k1 = 1;      // one argument
constexpr uint8_t k2 = 2;      // two
// Bit n - 1 allows n arguments, so masks add up: 1 + 2 = 3 allows one or two.
constexpr uint8_t k12 = 3;     // one or two
constexpr uint8_t k3 = 4;      // three
constexpr uint8_t k13 = 5;     // one or three
constexpr uint8_t k123 = 7;    // one to three
constexpr uint8_t k4 = 8;      // four
// 2 + 4 + 8: the bit for one argument is left out, so MAX of a single value does not match the
// mask.
constexpr uint8_t k234 = 14;   // two to four
constexpr uint8_t k1234 = 15;  // one to four
// 16 is ArgMask::Empty, not a count of five; 16 + 1 = 17.
constexpr uint8_t k01 = 17;    // an empty list or one argument

constexpr uint8_t kOp = SymKind::DifferentialOp;
constexpr uint8_t kFn = SymKind::Function;
constexpr uint8_t kFit = SymKind::Fit;

// Several names may share an operator, as CEILING and CEIL do, and each still gets its own record.
// The names themselves must differ, because add_operator raises an error on the second of two
// equal ones.
const Builtin kBuiltins[] = {
    // name, op, dc1, dc2, argmask, generic, attr3, kind
    {"DEL2", TreeOp::del2, 1, 1, k1, 0, 0, kOp},
    {"DIV", TreeOp::vdiv, 1, 0, k123, 1, 0, kOp},
    {"GRAD", TreeOp::grad, 1, 0, k1, 0, 0, kOp},
    {"CURL", TreeOp::vcurl, 1, 0, k123, 1, 0, kOp},

    {"ABS", TreeOp::abs, 0, 0, k1, 0, 1, kFn},
    {"ARCCOS", TreeOp::acosop, 0, 0, k1, 0, 1, kFn},
    {"ARCSIN", TreeOp::asinop, 0, 0, k1, 0, 1, kFn},
    {"ARCTAN", TreeOp::atanop, 0, 0, k1, 0, 1, kFn},
    {"COS", TreeOp::cosop, 0, 0, k1, 0, 1, kFn},
    {"EXP", TreeOp::expop, 0, 0, k1, 0, 1, kFn},
    {"LN", TreeOp::logop, 0, 0, k1, 0, 1, kFn},
    {"SIN", TreeOp::sinop, 0, 0, k1, 0, 1, kFn},
    {"SQRT", TreeOp::sqrt, 0, 0, k1, 0, 1, kFn},
    {"ROUND", TreeOp::round, 0, 0, k1, 0, 1, kFn},
    {"TAN", TreeOp::tanop, 0, 0, k1, 0, 1, kFn},
    {"COSH", TreeOp::coshop, 0, 0, k1, 0, 1, kFn},
    {"COTH", TreeOp::cothhop, 0, 0, k1, 0, 1, kFn},
    {"CSCH", TreeOp::cschop, 0, 0, k1, 0, 1, kFn},
    {"SECH", TreeOp::sechop, 0, 0, k1, 0, 1, kFn},
    {"SINH", TreeOp::sinhop, 0, 0, k1, 0, 1, kFn},
    {"TANH", TreeOp::tanhop, 0, 0, k1, 0, 1, kFn},
    {"ERF", TreeOp::erfop, 0, 0, k1, 0, 1, kFn},
    {"ERFC", TreeOp::erfcop, 0, 0, k1, 0, 1, kFn},
    {"LOG10", TreeOp::log10op, 0, 0, k1, 0, 1, kFn},
    {"SIGN", TreeOp::signop, 0, 0, k1, 0, 1, kFn},
    {"USTEP", TreeOp::ustepf, 0, 0, k1, 0, 1, kFn},

    {"ATAN2", TreeOp::atan2op, 0, 0, k2, 0, 1, kFn},
    {"ATAN2V6", TreeOp::atan2piop, 0, 0, k2, 0, 1, kFn},
    {"ATAN2PI", TreeOp::atan2piop, 0, 0, k2, 0, 1, kFn},
    {"BESSJ", TreeOp::besjop, 0, 0, k2, 0, 1, kFn},
    {"BESSY", TreeOp::besyop, 0, 0, k2, 0, 1, kFn},
    {"BESSI", TreeOp::besiop, 0, 0, k2, 0, 1, kFn},
    {"BESSK", TreeOp::beskop, 0, 0, k2, 0, 1, kFn},
    {"MOD", TreeOp::modop, 0, 0, k2, 0, 1, kFn},
    {"UPULSE", TreeOp::upulsef, 0, 0, k2, 0, 1, kFn},
    {"URAMP", TreeOp::urampf, 0, 0, k2, 0, 1, kFn},
    {"DOT", TreeOp::vdot, 0, 0, k2, 0, 1, kFn},
    {"CROSS", TreeOp::vcross, 0, 0, k2, 0, 1, kFn},

    {"MAX", TreeOp::maxop, 0, 0, k234, 0, 1, kFn},
    {"MIN", TreeOp::minop, 0, 0, k234, 0, 1, kFn},

    {"GAMMAF", TreeOp::gamma, 0, 0, k12, 0, 1, kFn},
    {"EXPINT", TreeOp::expint, 0, 0, k12, 0, 1, kFn},

    {"NORMAL", TreeOp::vncomp, 0, 0, k123, 1, 0, kFn},
    {"TANGENTIAL", TreeOp::vtcomp, 0, 0, k123, 1, 0, kFn},
    {"MAGNITUDE", TreeOp::vecleng, 0, 0, k123, 1, 0, kFn},

    {"FLOOR", TreeOp::floorop, 0, 0, k3, 0, 0, kFn},
    {"CEILING", TreeOp::ceilop, 0, 0, k3, 0, 0, kFn},
    {"CEIL", TreeOp::ceilop, 0, 0, k3, 0, 0, kFn},

    {"DIFF", TreeOp::deriv, 0, 0, k2, 0, 0, kFn},

    {"SWAGE", TreeOp::swageif, 0, 0, k4, 0, 0, kFn},
    {"RAMP", TreeOp::rampif, 0, 0, k4, 0, 0, kFn},

    {"PARTS", TreeOp::partfun, 0, 0, k1, 0, 0, kFn},
    {"PASSIVE", TreeOp::passive, 0, 0, k1, 0, 0, kFn},
    {"RANDOM", TreeOp::randomf, 0, 0, k1, 0, 0, kFn},
    {"REAL", TreeOp::realpart, 0, 0, k1, 0, 0, kFn},
    {"IMAG", TreeOp::imagpart, 0, 0, k1, 0, 0, kFn},
    {"CONJ", TreeOp::conjg, 0, 0, k1, 0, 0, kFn},
    {"TRANSPOSE", TreeOp::transposop, 0, 0, k1, 0, 0, kFn},
    {"INVERSE", TreeOp::invertop, 0, 0, k1, 0, 0, kFn},

    {"CARG", TreeOp::cargop, 0, 0, k12, 0, 0, kFn},
    {"CEXP", TreeOp::cexpop, 0, 0, k12, 0, 0, kFn},
    {"CLOG", TreeOp::clogop, 0, 0, k12, 0, 0, kFn},
    {"CABS", TreeOp::cabsop, 0, 0, k12, 0, 0, kFn},
    {"CSQRT", TreeOp::csqrtop, 0, 0, k12, 0, 0, kFn},

    {"TIME_ERROR", TreeOp::timerror, 0, 0, k01, 0, 0, kFn},
    {"SPACE_ERROR", TreeOp::errorval, 0, 0, k01, 0, 0, kFn},

    {"FIT", TreeOp::fitfun, 0, 0, k12, 0, 0, kFit},
    {"GLOBALMIN", TreeOp::globalmin, 0, 0, k123, 0, 0, kFit},
    {"GLOBALMAX", TreeOp::globalmax, 0, 0, k123, 0, 0, kFit},
    {"TIMEMIN", TreeOp::timemin, 0, 0, k1, 0, 0, kFit},
    {"TIMEMAX", TreeOp::timemax, 0, 0, k1, 0, 0, kFit},
    {"TIMEMIN_T", TreeOp::tminspot, 6, 0, k1, 0, 0, kFit},
    {"TIMEMAX_T", TreeOp::tmaxspot, 6, 0, k1, 0, 0, kFit},
    {"GLOBALMIN_X", TreeOp::gminspot, 1, 0, k123, 0, 0, kFit},
    {"GLOBALMIN_Y", TreeOp::gminspot, 2, 0, k123, 0, 0, kFit},
    {"GLOBALMIN_Z", TreeOp::gminspot, 3, 0, k123, 0, 0, kFit},
    {"GLOBALMAX_X", TreeOp::gmaxspot, 1, 0, k123, 0, 0, kFit},
    {"GLOBALMAX_Y", TreeOp::gmaxspot, 2, 0, k123, 0, 0, kFit},
    {"GLOBALMAX_Z", TreeOp::gmaxspot, 3, 0, k123, 0, 0, kFit},
    {"INTEGRAL", TreeOp::volint, 0, 0, k123, 0, 0, kFit},
    {"VINTEGRAL", TreeOp::volint, 0, 0, k123, 0, 0, kFit},
    {"VOL_INTEGRAL", TreeOp::volint, 0, 0, k123, 0, 0, kFit},
    {"AINTEGRAL", TreeOp::areaint, 0, 0, k123, 0, 0, kFit},
    {"AREA_INTEGRAL", TreeOp::areaint, 0, 0, k123, 0, 0, kFit},
    {"SINTEGRAL", TreeOp::surfint, 0, 0, k1234, 0, 0, kFit},
    {"SURF_INTEGRAL", TreeOp::surfint, 0, 0, k1234, 0, 0, kFit},
    {"BINTEGRAL", TreeOp::bdryint, 0, 0, k1234, 0, 0, kFit},
    {"LINE_INTEGRAL", TreeOp::bdryint, 0, 0, k1234, 0, 0, kFit},
    {"TINTEGRAL", TreeOp::timeint, 0, 0, k1, 0, 0, kFit},
    {"TIME_INTEGRAL", TreeOp::timeint, 0, 0, k1, 0, 0, kFit},
    {"JACOBIAN", TreeOp::jelem, 0, 0, k2, 0, 0, kFit},
    {"SAVE", TreeOp::SAVE, 0, 0, k12, 0, 0, kFit},
    {"LUMP", TreeOp::LUMP, 0, 0, k1, 0, 0, kFit},
    {"XBOUNDARY", TreeOp::bxposop, 0, 0, k123, 0, 0, kFit},
    {"YBOUNDARY", TreeOp::byposop, 0, 0, k123, 0, 0, kFit},
    {"ZBOUNDARY", TreeOp::bzposop, 0, 0, k13, 0, 0, kFit},
    {"EDGE_DISTANCE", TreeOp::Edgedistop, 0, 0, k01, 0, 0, kFit},
};

// A row added or removed stops the build until this count is changed as well, and with it the
// count stated in the header.
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 97, "the built-in vocabulary has 97 names");

}  // namespace

// ---- IDRecord ----

IDRecord::IDRecord() = default;

// The hash is stored unchecked, so it must belong to n exactly as spelled; the callers here pass
// the one they have just searched with.
IDRecord::IDRecord(const BString& n, uint32_t h) : SymNode(n, h) {}

IDRecord::IDRecord(const BString& n) : SymNode(n) {}

// The kind code is the index into the array, so the null entry has to stay in slot 15 to keep
// RepeatVariable at 16. The returned text is a literal, which the caller may keep and must not
// free.
const char* IDRecord::kind_name(int k) {
  static const char* const names[SymKind::kLast + 1] = {"Nullid",
                                                        "Literal",
                                                        "Coordinate",
                                                        "Variable",
                                                        "Global",
                                                        "Parameter",
                                                        "StagedParameter",
                                                        "FunctionParameter",
                                                        "Function Argument",
                                                        "String",
                                                        "Function",
                                                        "Fit",
                                                        "DifferentialOp",
                                                        "DifferentialFunc",
                                                        "ArrayName",
                                                        nullptr,
                                                        "RepeatVariable",
                                                        "SumVariable",
                                                        "MatrixName",
                                                        "VariableArray",
                                                        "GlobalArray",
                                                        "ComplexVariable",
                                                        "VectorVariable"};
  // The range tests come first because names[k] may only be read for 0 to 22.
  if (k < 0 || k > SymKind::kLast || names[k] == nullptr) return "(no kind)";
  return names[k];
}

void IDRecord::report(FILE* out) const {
  if (out == nullptr) return;
  fprintf(out, "REPORT ID (%s) Kind=%d ", name.c_str(), kind);
  const char* kind_text = kind_name(kind);
  // The fallback text brings its own brackets, and its first character gives it away: kind 15
  // prints "(no kind)", while kind 12 gets brackets added and prints "(DifferentialOp)".
  if (kind_text[0] == '(')
    fputs(kind_text, out);
  else
    fprintf(out, "(%s)", kind_text);
  // The value follows the closing bracket directly: coordinate 2 with size 0 ends the line as
  // "(Coordinate)2 Size=0".
  fprintf(out, "%d Size=%d\n", value, size);
}

// ---- PDESymTable ----

PDESymTable::PDESymTable() = default;

// The trees must go while the nodes still exist: clear() deletes the nodes, and a record's
// destructor leaves its data alone, so after clear() nothing would lead to the trees.
PDESymTable::~PDESymTable() {
  text.release();
  free_literal_trees(root);
  clear();
}

// Recurses into the smaller side and loops along the greater side, so the call depth grows only
// with the smaller links. The data pointers are not reset, so a second walk over the same nodes
// would free the trees twice. For the same reason two Literals must not share a tree.
void PDESymTable::free_literal_trees(SymNode* node) {
  while (node != nullptr) {
    free_literal_trees(node->smaller);
    IDRecord* record = dynamic_cast<IDRecord*>(node);
    // Only a Literal's tree belongs to the table. The data of other kinds is owned elsewhere and
    // must not be freed here.
    if (record != nullptr && record->kind == SymKind::Literal && record->data != nullptr) {
      Free_Tree(record->data);
    }
    node = node->greater;
  }
}

namespace {

// Whether upper() would leave the name as it is (a name read from a script
// usually is), so that it can be looked up without a copy.
bool already_upper(const BString& name) {
  // The test has to agree with BString::upper: if it passed a name that upper() would change,
  // lookup would search under a key that no insertion uses.
  const char* text = name.c_str();
  for (int i = 0; i < name.length(); ++i) {
    // toupper is defined only for unsigned char values and EOF, so a char with the high bit set
    // must not reach it as a negative number.
    const int c = static_cast<unsigned char>(text[i]);
    if (toupper(c) != c) return false;
  }
  // An empty name ends up here too, since it has nothing to convert.
  return true;
}

}  // namespace

// "SIN" is searched as it stands, while "Sin" is copied and upper-cased first; both reach the same
// record. The result is null when the name is absent and also when the node found is not an
// IDRecord.
IDRecord* PDESymTable::lookup(const SymTable& table, const BString& name) {
  if (already_upper(name)) return dynamic_cast<IDRecord*>(table.find(name, name.hash()));
  BString key(name);
  key.upper();
  return dynamic_cast<IDRecord*>(table.find(key, key.hash()));
}

// Searches this table alone, with no fallback to an outer scope.
IDRecord* PDESymTable::lookup(const BString& name) const {
  return lookup(*this, name);
}

// This form needs a BString for the hash anyway, so it makes the upper-case copy without testing
// first. A null name is looked up as the empty name.
IDRecord* PDESymTable::lookup(const char* name) const {
  BString key = upper_name(name);
  return dynamic_cast<IDRecord*>(find(key, key.hash()));
}

// The duplicate test comes before the record is allocated, so the error leaves nothing behind. The
// insertion comes last, so that the table receives a record whose fields are set.
IDRecord* PDESymTable::add_operator(SymTable& table, const char* name, int op, int dc1, int dc2,
                                    int argmask, int generic, int attr3, int kind) {
  KX_TRACE("PDESymTable::add_operator");
  BString key = upper_name(name);
  const uint32_t hash = key.hash();
  if (table.find(key, hash) != nullptr) {
    // Room for 80 characters: after the 24 of the fixed text a name of up to 55 fits with its
    // newline, and a longer one is cut.
    char text[81];
    snprintf(text, sizeof text, "DUPLICATE OPERATOR NAME %s\n", key.c_str());
    Exec_Error(text);
  }
  IDRecord* record = new IDRecord(key, hash);
  // Only the low byte is kept, so operator codes must lie in 0 to 255; 300 would be stored as 44.
  record->value = static_cast<uint16_t>(op & 0xFF);
  record->dc1 = static_cast<uint8_t>(dc1);
  record->dc2 = static_cast<uint8_t>(dc2);
  record->argmask = static_cast<uint8_t>(argmask);
  record->generic = static_cast<uint8_t>(generic);
  record->attr3 = static_cast<uint8_t>(attr3);
  record->kind = kind;
  table.insert(record);
  return record;
}

IDRecord* PDESymTable::add_builtin(const char* name, double value) {
  KX_TRACE("PDESymTable::add_builtin");
  BString key = upper_name(name);
  const uint32_t hash = key.hash();
  // Constants share the table with functions and operators, so a constant cannot reuse a
  // function's name either.
  if (find(key, hash) != nullptr) Exec_Error("DUPLICATE BUILTIN NAME");
  IDRecord* record = new IDRecord(key, hash);
  // The Literal kind is what makes free_literal_trees release this tree. Giving the record another
  // kind later would leave the tree without an owner.
  record->set(SymKind::Literal, 0, 0, 0, new Tree(value));
  insert(record);
  return record;
}

// An absent name gets a new record, and a Nullid record is reused in place, so pointers to it stay
// good and see the new kind. A record of another kind is a conflict, even when it is already a
// Coordinate: entering the same name twice is reported.
IDRecord* PDESymTable::add_coordinate(SymTable& table, const char* name, unsigned number) {
  KX_TRACE("PDESymTable::add_coordinate");
  BString key = upper_name(name);
  const uint32_t hash = key.hash();
  // The raw node is kept beside the cast because a null record alone could mean either an absent
  // name or a node of another class. Without the test below, the second case would insert another
  // node under the same key.
  SymNode* found = table.find(key, hash);
  IDRecord* record = dynamic_cast<IDRecord*>(found);
  if (found != nullptr && record == nullptr)
    UNCLE("PDESymTable::add_coordinate: a scope holds a node that is no symbol record");
  if (record == nullptr) {
    record = new IDRecord(key, hash);
    table.insert(record);
  } else if (record->kind != SymKind::Nullid) {
    // The message shows the whole name; only an absurdly long one is cut.
    char text[1024];
    snprintf(text, sizeof text, "Coordinate name '%s' Conflicts with use of the name as a %s",
             key.c_str(), IDRecord::kind_name(record->kind));
    Parse_Error_noloc(text, nullptr, nullptr);
  }
  // set() leaves size, argmask, generic and loose as they are, and it overwrites data without
  // freeing it.
  record->set(SymKind::Coordinate, static_cast<uint16_t>(number & 0xFF), 0, 0, nullptr);
  return record;
}

// To be run once for each table: a second run stops at the first row, "DEL2", as a duplicate.
void PDESymTable::install_builtins() {
  KX_TRACE("PDESymTable::install_builtins");
  for (const Builtin& b : kBuiltins)
    add_operator(b.name, b.op, b.dc1, b.dc2, b.argmask, b.generic, b.attr3, b.kind);
}

// May run before or after install_builtins, since PI is not in that vocabulary, but a second run
// raises the duplicate error.
void PDESymTable::install_constants() {
  KX_TRACE("PDESymTable::install_constants");
  add_builtin("PI", 3.141592653589793);
}
