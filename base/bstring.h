// BString: the system's counted, zero-terminated text with a 16-bit length
// and a 16-bit storage limit. Positions are 1-based; 0 means "not found".
//
// Storage: a request of n characters gets the smallest multiple of 16 bytes
// strictly greater than n, zero-filled, limit = storage - 1; at most 65520
// bytes (65519 characters). Storage never shrinks. Requests beyond 65519
// characters are clamped: the text is cut to 65519 characters, never wrapped.
// A string with limit 0 has no storage and reads as "".
// A BString belongs to one thread at a time; no operation throws.
#pragma once

#include <cstdint>
#include <cstdio>

class BString {
 public:
  static constexpr int kMaxLength = 65519;

  constexpr BString() noexcept {}
  // Empty, then allocate(length, limit).
  BString(int length, int limit);
  explicit BString(const char* text);
  BString(const BString& other);
  BString& operator=(const BString& other) {
    if (this != &other) assign(other);
    return *this;
  }
  ~BString() { release(); }

  // --- storage ---
  // New zero-filled storage for max(length, limit); used on fresh objects.
  void allocate(int length, int limit);
  // Sets the length, growing to hold max(length, want) when limit <= want.
  // Inline when the storage already holds both (every name the scanner
  // copies in).
  BString& resize(int length, int want) {
    if (text_ != nullptr && static_cast<unsigned>(length) < limit_ && want < limit_) {
      length_ = static_cast<uint16_t>(length);
      text_[length] = 0;
      return *this;
    }
    return resize_storage(length, want);
  }
  // Frees the storage; a limit without storage is logged as a bad release.
  void release() noexcept;
  void assign(const BString& other);
  // A null text makes the string empty.
  void assign_cstr(const char* text);
  // Takes other's storage; other is left empty without storage.
  void move_from(BString& other);
  // Trades texts and storage with other (nothing allocated or freed).
  void swap(BString& other) noexcept {
    const uint16_t length = length_, limit = limit_;
    char* text = text_;
    length_ = other.length_;
    limit_ = other.limit_;
    text_ = other.text_;
    other.length_ = length;
    other.limit_ = limit;
    other.text_ = text;
  }

  // --- access ---
  int length() const { return length_; }
  int limit() const { return limit_; }
  bool empty() const { return length_ == 0; }
  // The text; "" when there is no storage.
  const char* c_str() const { return text_ != nullptr ? text_ : ""; }
  // The storage (null when none).
  char* data() { return text_; }
  const char* data() const { return text_; }
  // The character at 1-based pos (1..length).
  char at(int pos) const { return text_[pos - 1]; }
  void set_at(int pos, char c) { text_[pos - 1] = c; }

  // --- assignment and editing ---
  void fill(char c);
  void assign_sub(const BString& source, int position, int count);
  // Copies from position up to the next line end; returns the position of
  // the next line (or of the terminating NUL).
  int get_line(const char* text, int position);
  void append(const BString& other);
  void append_cstr(const char* text);
  // Appends n bytes from text (not part of this string's storage); the
  // length stops at kMaxLength as with push.
  void append_bytes(const char* text, int n);
  // a and b must not be null; c..f are skipped when null.
  void join(const char* a, const char* b, const char* c = nullptr, const char* d = nullptr,
            const char* e = nullptr, const char* f = nullptr);
  void push(char c);
  // Removes and returns the last character; 0 on an empty string.
  unsigned pop();
  void erase(int position, int count);
  void remove_first(const char* pattern);
  // Inserts before position (length + 1 appends).
  void insert(const BString& other, int position);
  void replace_char(char from, char to);
  // Removes trailing then leading blanks, never below one character.
  void trim();
  void upper();
  void lower();

  // --- comparison and search ---
  // Shorter orders first; equal lengths by strncmp / strcasecmp.
  int compare(const BString& other) const;
  int compare_nocase(const BString& other) const;
  int compare_cstr(const char* text) const;
  int compare_nocase_cstr(const char* text) const;
  int find(const BString& other) const;
  int find_cstr(const char* text) const;
  int find_nocase(const BString& other) const;

  // --- hashes (h rotated or shifted left by 1, XOR each unsigned byte) ---
  uint32_t hash() const;
  uint32_t hash_seeded(uint32_t seed) const;
  uint32_t hash_shift() const;
  uint32_t hash_shift_seeded(uint32_t seed) const;

  // --- numbers to text (each replaces the contents) ---
  // The system's number format: a sign character (blank or '-'), then the
  // number in d = digits characters (0 or less, or above 18: 18), fixed or
  // exponent form.
  void format_double(double value, int digits, bool trim, bool append_exponent);
  void set_double(double value);
  void set_double_trimmed(double value);
  // Sets the process-wide default digit count; returns the previous one.
  static int set_default_digits(int count);
  void set_int_width(int value, int width);
  void set_int(int value);
  void set_hex_width(unsigned value, int width);
  void set_hex(unsigned value);

  // --- printing ---
  void print(FILE* file, const char* prefix, const char* suffix) const;
  void print_line(FILE* file) const;
  void print_padded(FILE* file, int width, const char* suffix) const;
  void describe(FILE* file, const char* prefix, const char* suffix) const;

 private:
  // Grows to hold want characters (storage rule); keeps the contents.
  void ensure_limit(int want);
  // resize when the storage may have to grow.
  BString& resize_storage(int length, int want);

  uint16_t length_ = 0;
  uint16_t limit_ = 0;
  char* text_ = nullptr;
};

uint32_t hash_cstr(const char* text);
uint32_t hash_seeded_cstr(const char* text, uint32_t seed);
uint32_t hash_shift_cstr(const char* text);
uint32_t hash_shift_seeded_cstr(const char* text, uint32_t seed);

void cstring_upper(char* text);
void cstring_lower(char* text);

// "%*s" (and "%*s\n") of format_double(value, digits, no trim, no exponent).
void fprint_double(FILE* file, int digits, int width, double value);
void fprint_double_line(FILE* file, int digits, int width, double value);

// Splits path (trailing blanks removed) into directory (up to and including
// the last separator or ':'), name and extension (from the last '.' after the
// last separator, point included).
void split_path(const BString& path, BString& directory, BString& name, BString& extension,
                char separator);
