/*
 * Turns the tokens of the preferences file into numbers and texts on the parser's value stack and
 * stores them in the record as the grammar's actions run. next_token fills one slot per token, the
 * base engine works on the slots through the overrides here, and do_action reads its operands at
 * fixed offsets from the first slot of a rule. The colour and minus rules leave their result in
 * that first slot for the enclosing rule to pick up. set_source must come before parsing, since
 * both pointers start out null.
 */
#include "control/config_parser.h"

#include <climits>
#include <cmath>

#include "base/btoken.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/config.h"
#include "control/config_tables.h"

namespace {

// Terminal numbers of config.grammar.
enum Terminal : int {
  kEof = 1,
  kIdent = 2,
  kInteger = 3,
  kString = 4,
  kOpen = 5,
  kClose = 6,
  kMinus = 7,
  // Key k of kKeys has terminal 8 + k, so THREADS, at index 6, is 14; the order of that table must
  // agree with the parser tables.
  kFirstKey = 8,
};

// The keys in terminal order, from kFirstKey on.
const char* const kKeys[] = {
    "ATAN2",
    "TRANSFERMESHTIME",
    "EDITFONT",
    "EDITCOLORS",
    "WINDOW",
    "DIR",
    "THREADS",
    "DEFAULTORDER",
    "CONSOLIDATE_OUTPUT",
    "AUTOLOADMESH",
    "AUTOTRANSFER",
    "AUTOBACKUP",
    "REMEMBERWINDOW",
    "FLAGS",
    "RECENTFILES",
    "COLORS",
};

int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// NaN is tested first because it fails both range comparisons, and converting an out-of-range
// double to an integer is undefined. 2.9 gives 2 and -2.9 gives -2.
int32_t truncate32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint8_t on(int32_t v) {
  return v != 0 ? 1 : 0;
}

}  // namespace

ConfigParser::ConfigParser() {
  install_tables(config_parser_tables);
}

// Called here rather than left to the base destructor, where a virtual call would no longer reach
// this class's free_values.
ConfigParser::~ConfigParser() {
  free_stacks();
}

void ConfigParser::set_source(BToken* reader, Config* target) {
  reader_ = reader;
  config_ = target;
}

int ConfigParser::next_token(int i) {
  KX_TRACE("ConfigParser::next_token");
  // Slots are reused, so number and text are both emptied before the token sets at most one of
  // them.
  values_[i] = 0;
  texts_[i].resize(0, 0);
  const int kind = reader_->next_token();
  if (reader_->error() == BToken::kErrString) throw ConfigParseError{kSyntaxError};
  switch (kind) {
    case BToken::kEnd:
      return kEof;
    case BToken::kName: {
      const BString& name = reader_->name();
      for (int k = 0; k < static_cast<int>(sizeof kKeys / sizeof kKeys[0]); ++k)
        if (name.compare_nocase_cstr(kKeys[k]) == 0) return kFirstKey + k;
      return kIdent;
    }
    case BToken::kInteger:
      // An integer of more than 19 digits has wrapped in the reader.
      values_[i] =
          reader_->error() == BToken::kErrOverflow ? INT32_MAX : clamp32(reader_->integer());
      // The clamp has already dealt with an overflow; once cleared, it cannot be taken for a fault
      // of a later token.
      reader_->clear_error();
      return kInteger;
    case BToken::kReal:
      values_[i] = truncate32(reader_->real());
      reader_->clear_error();
      return kInteger;
    case BToken::kString:
      texts_[i].assign(reader_->string());
      return kString;
    default:
      break;
  }
  const int c = reader_->character();
  if (c == '-') return kMinus;
  if (c == '[') return kOpen;
  if (c == ']') return kClose;
  throw ConfigParseError{c};
}

void ConfigParser::rpterror(int, int, const uint16_t*, int, int) {
  throw ConfigParseError{kSyntaxError};
}

void ConfigParser::grow_values(int new_capacity) {
  values_.resize(static_cast<size_t>(new_capacity) + 1, 0);
  texts_.resize(static_cast<size_t>(new_capacity) + 1);
}

void ConfigParser::free_values() {
  values_.clear();
  texts_.clear();
}

void ConfigParser::move_value(int to, int from) {
  values_[to] = values_[from];
  texts_[to].assign(texts_[from]);
}

void ConfigParser::reset_value(int slot) {
  values_[slot] = 0;
  texts_[slot].resize(0, 0);
}

void ConfigParser::editfont(int first) {
  const int32_t size = values_[first + 3];
  if (size <= 0) return;
  Config& c = *config_;
  c.custom_font = 1;
  c.font_face.assign(texts_[first + 6]);
  c.font_size = size;
  c.font_weight = values_[first + 4];
  c.font_italic = values_[first + 5];
  if (have_window_services())
    window_services().set_editor_font(c.font_face.c_str(), c.font_size, c.font_weight,
                                      c.font_italic);
}

void ConfigParser::do_action(int action, int first, int) {
  KX_TRACE("ConfigParser::do_action");
  Config& c = *config_;
  // Chapters "[" KEY "]" value...: the first value is slot first + 3.
  const int32_t v = values_[first + 3];
  switch (action) {
    case 0:
      break;
    case 1:
      c.atan2 = 1;
      break;
    case 2:
      c.transfer_mesh_time = 1;
      break;
    case 3:
      editfont(first);
      break;
    case 4:
      c.custom_colors = 1;
      for (int k = 0; k < 5; ++k) {
        const uint32_t rgb = static_cast<uint32_t>(values_[first + 3 + k]);
        c.colors[3 * k] = static_cast<uint8_t>(rgb & 255);
        c.colors[3 * k + 1] = static_cast<uint8_t>((rgb >> 8) & 255);
        c.colors[3 * k + 2] = static_cast<uint8_t>((rgb >> 16) & 255);
      }
      break;
    case 5:
      c.window_x = v < 0 ? 0 : v;
      c.window_y = values_[first + 4] < 0 ? 0 : values_[first + 4];
      c.window_width = values_[first + 5] < 200 ? 200 : values_[first + 5];
      c.window_height = values_[first + 6] < 200 ? 200 : values_[first + 6];
      break;
    case 6:
      c.folder.assign(texts_[first + 3]);
      break;
    case 7:
      c.threads = v;
      break;
    case 8:
      c.default_order = v;
      break;
    case 9:
      c.consolidate_output = on(v);
      break;
    case 10:
      c.auto_load_mesh = on(v);
      break;
    case 11:
      c.auto_transfer = on(v);
      break;
    case 12:
      c.auto_backup = on(v);
      break;
    case 13:
      c.remember_window = on(v);
      break;
    case 14:
      c.flags = v;
      break;
    case 15:
      // Each push makes its name the newest, so the last file listed ends up at the front of the
      // ring.
      c.push_recent_file(texts_[first + 1]);
      break;
    case 16: {
      // Packs a colour into one slot for action 4 to unpack: 255 128 0 gives 255 + 256 * 128 =
      // 33023, whose low byte is 255 and next byte 128. Unsigned arithmetic keeps large components
      // from overflowing a signed integer.
      const uint32_t rgb = static_cast<uint32_t>(values_[first]) +
                           256u * static_cast<uint32_t>(values_[first + 1]) +
                           65536u * static_cast<uint32_t>(values_[first + 2]);
      values_[first] = static_cast<int32_t>(rgb);
      break;
    }
    case 17:
      // The result replaces the minus sign's slot, so the enclosing rule finds a signed number
      // where a plain one would be.
      values_[first] = -values_[first + 1];  // integers are read without sign
      break;
    default:
      break;
  }
}
