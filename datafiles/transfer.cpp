// Transfer inputs: the list, the error, the token readers and the header
// check.
#include "datafiles/transfer.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer_format.h"
#include "equations/evaluator.h"
#include "datafiles/transfer_mesh.h"

// ---- list ----

Transfer* TransferList::new_transfer(PDEData* owner) {
  KX_TRACE("Transfer::new_transfer");
  // Slot 0 stays unused, so entries run from 1 to count. With count and capacity both 8, the array
  // is first remade for 16 entries and the new input lands in slot 9, which is also its
  // list_number.
  if (count >= capacity) resize_list(count, capacity + 8);
  Transfer* t = new Transfer(owner);
  items[++count] = t;
  t->list_number = count;
  return t;
}

// Inputs that no longer fit in the new array are deleted here, so pointers to them held elsewhere
// become invalid. Those that fit keep their number and address, as only the pointer array is
// replaced.
void TransferList::resize_list(int32_t new_count, int32_t new_capacity) {
  KX_TRACE("Transfer::resize_list");
  const int32_t slots = new_count > new_capacity ? new_count : new_capacity;
  // The trailing parentheses zero the array, so a slot without an input reads as null.
  Transfer** fresh = new Transfer*[static_cast<size_t>(slots) + 1]();
  for (int32_t n = 1; n <= count; ++n) {
    if (n <= slots)
      fresh[n] = items[n];
    else
      delete items[n];
  }
  delete[] items;
  items = fresh;
  capacity = slots;
  count = new_count;
}

void TransferList::release() {
  if (items)
    for (int32_t n = 1; n <= count; ++n) delete items[n];
  delete[] items;
  // Clearing the pointer and both counts lets release run again, as the destructor does, and lets
  // the list be filled anew.
  items = nullptr;
  count = capacity = 0;
}

namespace {

TransferList* make_transfer_list(ProblemHandle) { return new TransferList; }
void free_transfer_list(TransferList* list) { delete list; }

}  // namespace

void register_transfer_parts() {
  register_owned_part<TransferList>("TransferList", make_transfer_list, free_transfer_list);
  register_transfer_script_hooks();
  register_transfer_writers();
  register_restart_stage();
  register_export_writers();
  Evaluator::transfer_hook = transfer_value;
}

// ---- record ----


Transfer::Transfer(PDEData* owner) : problem(owner) {}

Transfer::~Transfer() {
  destroy_transfer_mesh(this);
  delete token;
}

// Text and position are stored before the throw, since control does not come back and the caller
// may read them from the record. A message beyond 1000 characters is cut off. Without a token the
// position is left as it was.
void Transfer::transfer_error(const char* detail) {
  char text[1001];
  std::snprintf(text, sizeof text, "Invalid Transfer File\n '%s':\n %s", file_name.c_str(), detail);
  error_text.assign_cstr(text);
  if (token && token->text()) token->text()->location(error_position);
  throw RTException(text, RTException::stop_exec);
}

int32_t Transfer::checked_count(int32_t n, const char* what) {
  if (n < 0 || n > kMaxCount) {
    char text[200];
    std::snprintf(text, sizeof text, "%s out of range: %d", what, n);
    transfer_error(text);
  }
  return n;
}

// Both ends are allowed. The 64-bit arguments let a caller pass a sum or product that would not
// fit in 32 bits.
void Transfer::check_index(int64_t n, int64_t lo, int64_t hi, const char* what) {
  if (n < lo || n > hi) {
    char text[200];
    std::snprintf(text, sizeof text, "%s out of range: %lld not in %lld to %lld", what, static_cast<long long>(n),
                  static_cast<long long>(lo), static_cast<long long>(hi));
    transfer_error(text);
  }
}

// ---- tokens ----

namespace {

// The next token that is not a comment; tokenizer faults are file faults.
int next_kind(Transfer& t) {
  for (;;) {
    const int kind = t.token->next_token();
    // Only an integer overflow is raised here. Other tokenizer errors are cleared, and the
    // returned kind is left for the caller to accept or refuse.
    if (t.token->error() == BToken::kErrOverflow) {
      t.token->clear_error();
      t.transfer_error("Integer out of range");
    }
    t.token->clear_error();
    if (kind != BToken::kComment) return kind;
  }
}

bool is_char(const Transfer& t, int kind, char c) { return kind == BToken::kChar && t.token->character() == c; }

}  // namespace

// A minus sign arrives as a token of its own and each one flips the sign, so "- 5" gives -5.
int32_t Transfer::get_integer() {
  int64_t sign = 1;
  for (;;) {
    const int kind = next_kind(*this);
    if (is_char(*this, kind, '-')) {
      sign = -sign;
      continue;
    }
    if (kind != BToken::kInteger) transfer_error("Integer expected");
    const int64_t v = token->integer();
    // The check is on the magnitude before the sign is applied, so the range is symmetric:
    // -2147483647 is accepted, -2147483648 is refused.
    if (v > INT32_MAX) transfer_error("Integer out of range");
    return static_cast<int32_t>(sign * v);
  }
}

double Transfer::get_number() {
  double sign = 1;
  for (;;) {
    const int kind = next_kind(*this);
    if (is_char(*this, kind, '-')) {
      sign = -sign;
      continue;
    }
    if (kind == BToken::kInteger) return sign * static_cast<double>(token->integer());
    if (kind == BToken::kReal) return sign * token->real();
    transfer_error("Number expected");
  }
}

// Accepts a bare or a quoted name. Anything else is put back for the next reader and out is left
// unchanged, so callers can use this to test for an optional name.
bool Transfer::get_name(BString& out) {
  const int kind = next_kind(*this);
  if (kind == BToken::kName) {
    out.assign(token->name());
    return true;
  }
  if (kind == BToken::kString) {
    out.assign(token->string());
    return true;
  }
  token->unget_token();
  return false;
}

// "()" gives an empty list. A minus sign is a character token and so an error here, which keeps
// negative entries out. The end of the file is refused too, so an unclosed list cannot loop
// forever.
void Transfer::get_list(LVector& out) {
  out.resize(0, 0);
  if (!is_char(*this, next_kind(*this), '(')) transfer_error("Parenthesized List expected");
  for (;;) {
    const int kind = next_kind(*this);
    if (is_char(*this, kind, ')')) return;
    if (kind != BToken::kInteger || token->integer() > INT32_MAX) transfer_error("Parenthesized List expected");
    out.push(static_cast<int32_t>(token->integer()));
  }
}

int32_t Transfer::get_numbered_name() {
  // The border reader may already have consumed this header. Its count is then handed out once,
  // with block_name still holding the name, and no token is read.
  if (pending_header) {
    pending_header = 0;
    return pending_count;
  }
  const int32_t n = get_integer();
  if (next_kind(*this) != BToken::kName) transfer_error("Bad Identifier");
  block_name.assign(token->name());
  block_name.upper();
  return n;
}

void Transfer::skip_line() { token->skip_line(); }

int Transfer::next_token_kind() { return next_kind(*this); }

// ---- header ----

bool Transfer::check_header() {
  KX_TRACE("Transfer::check_header");
  version = 0;
  if (next_kind(*this) != BToken::kName || token->name().compare_cstr(transfer_format::kProduct) != 0) return false;
  if (next_kind(*this) != BToken::kName || token->name().length() < 2 || token->name().c_str()[0] != 'v')
    return false;
  // Only the digit after the "v" counts: "v800" gives 8. The unsigned cast makes bytes above 127
  // compare as larger than '8', so they return false instead of raising the old-format error.
  const int digit = static_cast<unsigned char>(token->name().c_str()[1]);
  if (digit < '0' + transfer_format::kOldestVersion) transfer_error("Old file format no longer supported");
  if (digit > '0' + transfer_format::kNewestVersion) return false;
  version = digit - '0';
  return true;
}

// ---- numbers that read back exactly ----

namespace {

// The value the transfer reader takes from text (a sign, then a number).
bool read_number_text(const char* text, double& out) {
  TableToken token;
  if (!token.text()->read_string(text)) return false;
  double sign = 1;
  int kind = token.next_token();
  if (kind == BToken::kChar && token.character() == '-') {
    sign = -1;
    kind = token.next_token();
  }
  if (kind == BToken::kInteger) {
    out = sign * static_cast<double>(token.integer());
  } else if (kind == BToken::kReal) {
    out = sign * token.real();
  } else {
    return false;
  }
  // The number must be the whole text. Trailing characters would mean the tokenizer split it
  // differently from how it was printed.
  return token.next_token() == BToken::kEnd;
}

bool reads_back(const char* text, double v) {
  double got;
  return read_number_text(text, got) && got == v;
}

}  // namespace

void exact_number_text(double v, char* out, size_t room) {
  // Zero and non-finite values skip the search: zero needs none, and a NaN would never compare
  // equal to what was read.
  if (!std::isfinite(v) || v == 0) {
    std::snprintf(out, room, "%.17g", v);
    return;
  }
  // The shortest text that works wins: 0.1 is tried as "0.1" at 15 digits before longer forms.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(out, room, "%.*g", digits, v);
    if (reads_back(out, v)) return;
  }
  // The 17-digit neighbours of the nearest text: one of them lands on v.
  char text[64];
  // One digit before the point and 16 after give a 17-digit integer mantissa: 0.1 prints as
  // 1.0000000000000001e-01, so mantissa is 10000000000000001 and exponent -1. The sign is dropped
  // here and put back in the candidate.
  std::snprintf(text, sizeof text, "%.16e", std::fabs(v));
  const char* e = std::strchr(text, 'e');
  if (!e) return;
  const int exponent = std::atoi(e + 1);
  long long mantissa = 0;
  for (const char* p = text; p < e; ++p)
    if (*p >= '0' && *p <= '9') mantissa = mantissa * 10 + (*p - '0');
  // Tries the nearest neighbours first, one below and one above per step, up to 64 units of the
  // last digit away.
  for (long long step = 1; step <= 64; ++step) {
    for (long long m : {mantissa - step, mantissa + step}) {
      // A mantissa outside 17 digits would no longer have exactly one digit before the point, so
      // the exponent would not fit it.
      if (m < 10000000000000000LL || m > 99999999999999999LL) continue;
      char candidate[64];
      std::snprintf(candidate, sizeof candidate, "%s%lld.%016llde%d", v < 0 ? "-" : "",
                    m / 10000000000000000LL, m % 10000000000000000LL, exponent);
      if (reads_back(candidate, v)) {
        std::snprintf(out, room, "%s", candidate);
        return;
      }
    }
  }
  std::snprintf(out, room, "%.17g", v);
}
