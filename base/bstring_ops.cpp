// BString operations on the text: editing, comparison, search, hashes,
// integer conversions, printing and path splitting.
#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "base/bstring.h"

namespace {

// Callers add lengths as long, so the sum is cut here before it is narrowed. Append and insert
// then subtract length_ from the result, which leaves the number of characters that still fit: at
// 65510 characters, adding 20 leaves 9.
int clamp_length(long n) {
  if (n < 0) return 0;
  return n > BString::kMaxLength ? BString::kMaxLength : static_cast<int>(n);
}

inline uint32_t rotl1(uint32_t h) { return (h << 1) | (h >> 31); }

// The hash starts at 0, so empty text gives 0 whatever the step or seed. Bytes enter as unsigned
// values; a negative char would otherwise spread its sign over the upper bits.
template <class Step>
uint32_t hash_bytes(const char* text, int n, Step step) {
  uint32_t h = 0;
  for (int i = 0; i < n; ++i) h = step(h, static_cast<unsigned char>(text[i]));
  return h;
}

// The bit rotated out at the top returns at the bottom, so early characters of a long text still
// count. "ab" gives 0x61, then 0xC2 ^ 0x62 = 0xA0.
uint32_t rot_step(uint32_t h, uint32_t ch) { return rotl1(h) ^ ch; }
// Bits shifted out at the top are lost, so only the last 32 characters of a text affect the
// result.
uint32_t shift_step(uint32_t h, uint32_t ch) { return (h << 1) ^ ch; }

// Shared by all threads. Relaxed loads are enough because the number guards no other data.
constinit std::atomic<int> g_default_digits{8};

}  // namespace

// ---- assignment and editing ----

void BString::fill(char c) {
  if (text_ != nullptr) memset(text_, c, length_);
}

// Positions count from 1. The count is cut to what the source holds from there: 5 characters,
// position 4 and count 10 give 2. A position outside the text or a negative count gives an empty
// string.
void BString::assign_sub(const BString& source, int position, int count) {
  int n = source.length_ - position + 1;
  if (count < n) n = count;
  if (n < 0 || position < 1) n = 0;
  if (this == &source) {
    // The ranges may overlap within one buffer, hence memmove. No room is needed, since the part
    // is never longer than the whole.
    if (n > 0) memmove(text_, text_ + position - 1, static_cast<size_t>(n));
  } else {
    if (text_ == nullptr || limit_ <= n) resize(0, n);
    if (n > 0) memcpy(text_, source.text_ + position - 1, static_cast<size_t>(n));
  }
  if (text_ == nullptr) resize(0, 0);
  length_ = static_cast<uint16_t>(n);
  text_[n] = 0;
}

// Takes the line that starts at position (from 1) and returns where the next one starts. CR, LF
// and CR LF each end a line: in "ab\r\ncd", position 1 stores "ab" and returns 5. At the
// terminating zero the position does not move past it, so a reading loop must test for the end
// itself.
int BString::get_line(const char* text, int position) {
  if (text == nullptr) {
    assign_cstr("");
    return position;
  }
  const char* start = text + position - 1;
  int count = 0;
  while (start[count] != 0 && start[count] != '\n' && start[count] != '\r') ++count;
  // Only the stored text is cut to the maximum; the returned position still uses the full count,
  // so the rest of a long line is skipped rather than read as another line.
  int n = clamp_length(count);
  if (text_ == nullptr || limit_ <= n) resize(0, n);
  memcpy(text_, start, static_cast<size_t>(n));
  text_[n] = 0;
  length_ = static_cast<uint16_t>(n);
  char end = start[count];
  if (end == 0) return position + count;
  if (end == '\r' && start[count + 1] == '\n') return position + count + 2;
  return position + count + 1;
}

void BString::append(const BString& other) {
  if (other.length_ == 0) return;
  if (this == &other) {
    // Growing may move the storage that other also refers to, so the text is copied out first.
    std::string copy(other.c_str(), other.length_);
    append_cstr(copy.c_str());
    return;
  }
  int n = clamp_length(static_cast<long>(length_) + other.length_) - length_;
  if (text_ == nullptr || limit_ < length_ + n) resize(length_, length_ + n + 1);
  memcpy(text_ + length_, other.text_, static_cast<size_t>(n));
  length_ = static_cast<uint16_t>(length_ + n);
  text_[length_] = 0;
}

// Copies n bytes as they are, zeros included. Unlike append_cstr it makes no copy of text lying in
// this string's own storage, so the caller must not pass such a pointer when growth may be needed.
void BString::append_bytes(const char* text, int n) {
  if (n <= 0) return;
  n = clamp_length(static_cast<long>(length_) + n) - length_;
  if (n <= 0) return;
  if (text_ == nullptr || limit_ < length_ + n) resize(length_, length_ + n + 1);
  memcpy(text_ + length_, text, static_cast<size_t>(n));
  length_ = static_cast<uint16_t>(length_ + n);
  text_[length_] = 0;
}

void BString::append_cstr(const char* text) {
  if (text == nullptr || *text == 0) return;
  std::string copy;
  if (text_ != nullptr && text >= text_ && text <= text_ + limit_) {
    copy.assign(text);  // part of our own storage, which may move
    text = copy.c_str();
  }
  int n = clamp_length(static_cast<long>(length_) + static_cast<long>(strlen(text))) - length_;
  if (text_ == nullptr || limit_ < length_ + n) resize(length_, length_ + n + 1);
  memcpy(text_ + length_, text, static_cast<size_t>(n));
  length_ = static_cast<uint16_t>(length_ + n);
  text_[length_] = 0;
}

// The first part replaces the present text before the others are read, so b to f must not point
// into this string. Null among b to f adds nothing.
void BString::join(const char* a, const char* b, const char* c, const char* d, const char* e,
                   const char* f) {
  assign_cstr(a);
  append_cstr(b);
  append_cstr(c);
  append_cstr(d);
  append_cstr(e);
  append_cstr(f);
}

void BString::push(char c) {
  // A full string keeps its 65519 characters: the 16-bit length never wraps.
  if (length_ >= kMaxLength) return;
  // Grows by 16 characters at a time, so that a run of pushes does not resize on each one.
  if (text_ == nullptr || length_ + 1 >= limit_) resize(length_, limit_ + 16);
  text_[length_] = c;
  ++length_;
  text_[length_] = 0;
}

// Returns the removed character as 0 to 255. An empty string gives 0, the same as a removed zero
// byte, so test the length where that matters.
unsigned BString::pop() {
  if (length_ == 0) return 0;
  --length_;
  unsigned c = static_cast<unsigned char>(text_[length_]);
  text_[length_] = 0;
  return c;
}

void BString::erase(int position, int count) {
  if (position < 1 || position > length_ || count <= 0) return;
  int available = length_ - position + 1;
  if (count > available) count = available;
  // The extra 1 moves the terminating zero along with the tail: erasing 3 characters at position 2
  // of "abcdef" moves "ef" and its zero, leaving "aef".
  memmove(text_ + position - 1, text_ + position - 1 + count,
          static_cast<size_t>(length_ - (position - 1) - count + 1));
  length_ = static_cast<uint16_t>(length_ - count);
}

void BString::remove_first(const char* pattern) {
  if (text_ == nullptr || pattern == nullptr || *pattern == 0) return;
  const char* p = strstr(text_, pattern);
  if (p != nullptr) erase(static_cast<int>(p - text_) + 1, static_cast<int>(strlen(pattern)));
}

// The position is brought into 1 to length_ + 1, the latter meaning the end. Near the maximum
// length the inserted text is cut, never the text already here.
void BString::insert(const BString& other, int position) {
  if (other.length_ == 0) return;
  // Copied before anything moves, so a string can be inserted into itself.
  std::string copy(other.c_str(), other.length_);
  if (position < 1) position = 1;
  if (position > length_ + 1) position = length_ + 1;
  int n = clamp_length(static_cast<long>(length_) + other.length_) - length_;
  if (n == 0) return;
  ensure_limit(length_ + n);
  memmove(text_ + position - 1 + n, text_ + position - 1,
          static_cast<size_t>(length_ - (position - 1) + 1));
  memcpy(text_ + position - 1, copy.data(), static_cast<size_t>(n));
  length_ = static_cast<uint16_t>(length_ + n);
}

// The length stays as it is, even where to is zero; functions that read up to the first zero then
// see a shorter text.
void BString::replace_char(char from, char to) {
  if (from == to || text_ == nullptr) return;
  for (int i = 0; i < length_; ++i)
    if (text_[i] == from) text_[i] = to;
}

// Removes blanks only, not tabs, and both loops stop at one character: a string of nothing but
// blanks becomes a single blank, not an empty string.
void BString::trim() {
  if (length_ == 0) return;
  while (length_ > 1 && text_[length_ - 1] == ' ') --length_;
  text_[length_] = 0;
  int lead = 0;
  while (lead < length_ - 1 && text_[lead] == ' ') ++lead;
  erase(1, lead);
}

void BString::upper() {
  // The cast matters: toupper is undefined for negative values other than EOF, which a plain char
  // above 127 may be.
  for (int i = 0; i < length_; ++i)
    text_[i] = static_cast<char>(toupper(static_cast<unsigned char>(text_[i])));
}

void BString::lower() {
  for (int i = 0; i < length_; ++i)
    text_[i] = static_cast<char>(tolower(static_cast<unsigned char>(text_[i])));
}

void cstring_upper(char* text) {
  if (text == nullptr) return;
  for (; *text; ++text) *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

void cstring_lower(char* text) {
  if (text == nullptr) return;
  for (; *text; ++text) *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

// ---- comparison and search ----

int BString::compare(const BString& other) const {
  // Length decides before content, so "b" sorts before "aa". This is quick for equality tests but
  // is not alphabetical order, and differs from compare_cstr.
  if (length_ != other.length_) return length_ - other.length_;
  return strncmp(c_str(), other.c_str(), length_);
}

int BString::compare_nocase(const BString& other) const {
  if (length_ != other.length_) return length_ - other.length_;
  return strcasecmp(c_str(), other.c_str());
}

// Plain strcmp order, with null taken as empty text.
int BString::compare_cstr(const char* text) const {
  return strcmp(c_str(), text != nullptr ? text : "");
}

int BString::compare_nocase_cstr(const char* text) const {
  return strcasecmp(c_str(), text != nullptr ? text : "");
}

// Positions count from 1 so that 0 can mean not found. Null or empty text is found at 1, even in
// an empty string.
int BString::find_cstr(const char* text) const {
  if (text == nullptr || *text == 0) return 1;
  const char* p = strstr(c_str(), text);
  return p != nullptr ? static_cast<int>(p - c_str()) + 1 : 0;
}

int BString::find(const BString& other) const { return find_cstr(other.c_str()); }

// Compares by length rather than up to a zero, so zero bytes inside either text take part, unlike
// in find.
int BString::find_nocase(const BString& other) const {
  int m = other.length_;
  if (m > length_) return 0;
  if (m == 0) return 1;
  for (int i = 0; i + m <= length_; ++i) {
    int k = 0;
    while (k < m && toupper(static_cast<unsigned char>(text_[i + k])) ==
                        toupper(static_cast<unsigned char>(other.text_[k])))
      ++k;
    if (k == m) return i + 1;
  }
  return 0;
}

// ---- hashes ----

uint32_t BString::hash() const { return hash_bytes(c_str(), length_, rot_step); }

// The seed enters at each character, not at the start; seed 0 gives the same value as hash().
uint32_t BString::hash_seeded(uint32_t seed) const {
  return hash_bytes(c_str(), length_, [seed](uint32_t h, uint32_t ch) { return rotl1(h) ^ ch ^ seed; });
}

uint32_t BString::hash_shift() const {
  uint32_t h = hash_bytes(c_str(), length_, shift_step);
  // Folds the upper half into the lower, so a table index taken from the low bits depends on both.
  return h ^ (h >> 16);
}

uint32_t BString::hash_shift_seeded(uint32_t seed) const {
  uint32_t h =
      hash_bytes(c_str(), length_, [seed](uint32_t acc, uint32_t ch) { return (acc << 1) ^ seed ^ ch; });
  return h ^ (h >> 16);
}

// Agrees with BString::hash for the same text as long as it holds no zero byte, so either can look
// up what the other stored. Null hashes like empty text.
uint32_t hash_cstr(const char* text) {
  return text != nullptr ? hash_bytes(text, static_cast<int>(strlen(text)), rot_step) : 0;
}

uint32_t hash_seeded_cstr(const char* text, uint32_t seed) {
  if (text == nullptr) return 0;
  return hash_bytes(text, static_cast<int>(strlen(text)),
                    [seed](uint32_t h, uint32_t ch) { return rotl1(h) ^ ch ^ seed; });
}

uint32_t hash_shift_cstr(const char* text) {
  if (text == nullptr) return 0;
  uint32_t h = hash_bytes(text, static_cast<int>(strlen(text)), shift_step);
  return h ^ (h >> 16);
}

uint32_t hash_shift_seeded_cstr(const char* text, uint32_t seed) {
  if (text == nullptr) return 0;
  uint32_t h = hash_bytes(text, static_cast<int>(strlen(text)),
                          [seed](uint32_t acc, uint32_t ch) { return (acc << 1) ^ seed ^ ch; });
  return h ^ (h >> 16);
}

// ---- numbers to text ----

void BString::set_double(double value) {
  // With 8 digits, 1.5 becomes " 1.500000": the sign place, then 8 characters. A digit count
  // outside 1 to 18 is taken as 18 by the formatter.
  format_double(value, g_default_digits.load(std::memory_order_relaxed), false, false);
}

// Drops trailing zeros, and a point left bare in fixed form: 1.5 gives " 1.5" and 2 gives " 2".
void BString::set_double_trimmed(double value) {
  format_double(value, g_default_digits.load(std::memory_order_relaxed), true, false);
}

// Returns the previous count so that a caller can put it back. The setting affects the whole
// process, not one string.
int BString::set_default_digits(int count) { return g_default_digits.exchange(count); }

// The buffer holds 24 characters and the zero, so width should stay within 24. A negative width
// aligns to the left.
void BString::set_int_width(int value, int width) {
  char text[25];
  snprintf(text, sizeof text, "%*d", width, value);
  assign_cstr(text);
}

void BString::set_int(int value) {
  char text[25];
  snprintf(text, sizeof text, "%d", value);
  assign_cstr(text);
}

// The width is also the precision, which pads with zeros instead of blanks: 255 at width 4 gives
// "00ff". A value with more digits is shown in full.
void BString::set_hex_width(unsigned value, int width) {
  char text[25];
  snprintf(text, sizeof text, "%*.*x", width, width, value);
  assign_cstr(text);
}

void BString::set_hex(unsigned value) {
  char text[25];
  snprintf(text, sizeof text, "%x", value);
  assign_cstr(text);
}

// ---- printing ----

void BString::print(FILE* file, const char* prefix, const char* suffix) const {
  if (prefix != nullptr) fputs(prefix, file);
  if (length_ > 0) fputs(c_str(), file);
  if (suffix != nullptr) fputs(suffix, file);
}

void BString::print_line(FILE* file) const {
  if (length_ > 0)
    fprintf(file, "%s\n", c_str());
  else
    fputc('\n', file);
}

// Pads on the right; text longer than width is printed whole.
void BString::print_padded(FILE* file, int width, const char* suffix) const {
  fputs(c_str(), file);
  for (int i = length_; i < width; ++i) fputc(' ', file);
  if (suffix != nullptr) fputs(suffix, file);
}

void BString::describe(FILE* file, const char* prefix, const char* suffix) const {
  if (prefix != nullptr) fputs(prefix, file);
  // Length, room and storage address, for tracing how a string is held.
  fprintf(file, "(%d,%d,%p)", length_, limit_, static_cast<const void*>(text_));
  if (length_ > 0) fputs(c_str(), file);
  fputs(suffix != nullptr ? suffix : "\n", file);
}

// Aligned to the right; the text's own sign place counts towards width, and longer text is not
// cut.
void fprint_double(FILE* file, int digits, int width, double value) {
  BString text;
  text.format_double(value, digits, false, false);
  fprintf(file, "%*s", width, text.c_str());
}

void fprint_double_line(FILE* file, int digits, int width, double value) {
  BString text;
  text.format_double(value, digits, false, false);
  fprintf(file, "%*s\n", width, text.c_str());
}

// ---- paths ----

void split_path(const BString& path, BString& directory, BString& name, BString& extension,
                char separator) {
  // Working on a copy lets an output be the same string as path.
  std::string copy(path.c_str(), static_cast<size_t>(path.length()));
  while (!copy.empty() && copy.back() == ' ') copy.pop_back();

  std::string ext;
  // The last dot starts the extension, which keeps it, but a separator met first ends the search:
  // with '/', "a.b/c" has no extension, while "dir/f.tar.gz" gives "dir/", "f.tar" and ".gz".
  for (size_t i = copy.size(); i-- > 0;) {
    if (copy[i] == separator) break;
    if (copy[i] == '.') {
      ext = copy.substr(i);
      copy.resize(i);
      break;
    }
  }
  size_t cut = 0;
  // A colon also ends the directory, so "c:f.txt" splits into "c:", "f" and ".txt". Joined again,
  // the three parts give the path without its trailing blanks.
  for (size_t i = copy.size(); i-- > 0;) {
    if (copy[i] == separator || copy[i] == ':') {
      cut = i + 1;
      break;
    }
  }
  directory.assign_cstr(copy.substr(0, cut).c_str());
  name.assign_cstr(copy.substr(cut).c_str());
  extension.assign_cstr(ext.c_str());
}
