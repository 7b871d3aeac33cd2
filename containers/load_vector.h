// LoadVector: a list of deferred stores, replayed by apply.
//
// Each entry names a target address, the width and kind of the value to
// store there (type code 0 byte, 1 16-bit, 2 32-bit, 3 flag byte, 4 double;
// other codes are skipped) and the value. The script language records the
// assignments of SELECT options in such lists, with targets taken only from
// its own option table (never from script values), and the run stages
// replay them; the targets must outlive the list. The header is the
// container header's (entries 1..length, slot 0 unused and expected to hold
// no target); growth on append is capacity*9/8 + 8. Never a view.
#pragma once

#include <cstdint>
#include <cstdio>

struct LoadEntry {
  void* target;
  int32_t type;
  unsigned char value[8];  // a double, or the integer or byte in its first bytes
};

class LoadVector {
 public:
  static constexpr int32_t base_index = 1;
  static constexpr int32_t growth_divisor = 8;
  static constexpr int32_t growth_addend = 8;

  LoadEntry* data = nullptr;
  int32_t len = 0;
  int32_t capw = 0;  // capacity << 4 | flags
  const char* name = nullptr;
  int16_t thread = -1;

  LoadVector() = default;
  explicit LoadVector(const char* name_text) : name(name_text) {}
  // Releases; a corrupt slot 0 is reported (not thrown) and the storage is
  // still freed.
  ~LoadVector();
  LoadVector(const LoadVector&) = delete;
  LoadVector& operator=(const LoadVector&) = delete;

  int32_t capacity() const { return capw >> 4; }

  // Storage of max(length, limit) entries with every target cleared; any
  // thread may call it and becomes the recorded one. Flag bits are kept.
  void Create(int32_t length, int32_t limit);
  // Sets the length, growing to exactly max(length, limit) when smaller.
  void Resize(int32_t length, int32_t limit);
  // Frees the entries. Raises UNCLE "LoadVector zero store!" (and frees
  // nothing) when slot 0 holds a target.
  void release();
  void set_thread_index(int slot) { thread = static_cast<int16_t>(slot); }
  // Copy of other's entries 1..length.
  LoadVector& assign(const LoadVector& other);

  // Appends an entry with that target and type code; the value slot keeps
  // what it held. Returns the new length.
  int32_t push_entry(void* target, int32_t type);
  int32_t push_byte(void* target, int32_t value);   // type 0, low byte
  int32_t push_short(void* target, int32_t value);  // type 1, low 16 bits
  int32_t push_int(void* target, int32_t value);    // type 2
  int32_t push_flag(void* target, int32_t value);   // type 3, low byte
  int32_t push_double(void* target, double value);  // type 4

  // Performs the stores of entries 1..length in order (a later entry for
  // the same target wins); the list is unchanged.
  void apply() const;

  // "\n        %s\n", then per entry "%5u | %8p " and the value ("%8d " for
  // types 0 to 3, "%8g " for 4, nothing for other codes) and a newline.
  void print(FILE* file, const char* caption) const;
};
