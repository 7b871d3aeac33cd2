// BitVector: the growable, 1-based set of flags packed 32 to a word, and
// the raw bit helpers on plain arrays of 32-bit words (parser lookahead
// sets, variable-set rows).
//
// Bit order, the one order of every operation here: bit i lies in word
// i >> 5 under the mask 0x80000000 >> (i & 31), so bit 0 is the most
// significant bit of word 0.
//
// The header has the container layout (data, length in bits, capacity word,
// name, thread) but no views and no thread ownership: any thread may create,
// resize and release it, and REF is carried along untested. Bad indices are
// not errors: test answers 0 beyond the length, set and clear grow;
// negative indices name no bit.
#pragma once

#include <cstdint>
#include <cstdio>

// bit_table[k] = 0x80000000 >> k; low_mask_table[k] = 0xFFFFFFFF >> k
// (bits k..31 in the bit order), low_mask_table[32] = 0.
extern const uint32_t bit_table[32];
extern const uint32_t low_mask_table[33];

class BitVector {
 public:
  uint32_t* data = nullptr;
  int32_t len = 0;   // in bits; valid bits 1..len
  int32_t capw = 0;  // capacity in bits << 4, REF in the low 4 bits
  const char* name = nullptr;
  int16_t thread = -1;

  BitVector() = default;
  BitVector(int32_t length, int32_t limit) { create(length, limit); }
  BitVector(const BitVector&) = delete;
  BitVector& operator=(const BitVector&) = delete;
  BitVector(BitVector&& x) noexcept;
  ~BitVector();

  int32_t size() const { return len; }
  int32_t capacity() const { return capw >> 4; }
  // Allocated words: capacity / 32 + 1, 0 without storage.
  int32_t words() const { return data ? capacity() / 32 + 1 : 0; }

  // Storage for bits 0..max(length, limit) in limit/32 + 1 zeroed words.
  void create(int32_t length, int32_t limit);
  // Grows to limit/32 + 1 words when the capacity is below the limit;
  // shrinking keeps the stored words.
  void resize(int32_t length, int32_t limit);
  void release();

  int test(int32_t i) const;
  // Beyond the length the vector first grows to exactly i bits.
  void set(int32_t i);
  void clear(int32_t i);
  void put(int32_t i, uint8_t flag);
  // Set (clear) each of the count int arguments that follow.
  void set_list(int count, ...);
  void clear_list(int count, ...);
  // The pattern into every allocated word (bit 0 and the bits beyond the
  // length included).
  void fill(uint32_t pattern);
  void clear_all() { fill(0); }
  // Bits from..to, to clipped to the length.
  void set_range(int32_t from, int32_t to);

  BitVector& assign(const BitVector& x);
  BitVector& move_assign(BitVector& x);

  // Word-wise over words 0..length/32 of this vector (whole words). Words
  // that x does not have count as 0. Nothing when x's length is 0 or less.
  void or_with(const BitVector& x);
  void and_with(const BitVector& x);
  // and_with; returns the or of the resulting words (nonzero: a bit remains).
  uint32_t and_any(const BitVector& x);
  void xor_with(const BitVector& x);
  // Removes x's bits.
  void and_not(const BitVector& x);
  // this = (not this) and x.
  void not_and(const BitVector& x);

  // Set bits in words 0..length/32; 0 when the length is 0 or less.
  int32_t count() const;
  // The smallest set bit j with i < j <= length, else none.
  int32_t next_set(int32_t i, int32_t none) const;

  void print_hex(FILE* file, const char* caption) const;
  void print_indices(FILE* file, const char* caption) const;

  // TRAP "Incompatible Length %d::%d in BitVector".
  [[noreturn]] static void length_error(int32_t first, int32_t second);

 private:
  template <class Op>
  uint32_t combine(const BitVector& x, Op op);
};

// ---- raw helpers on plain word arrays (no header, no checks; i >= 0) ----

inline uint32_t bit_test(const uint32_t* words, int32_t i) {
  return words[i >> 5] & (0x80000000u >> (i & 31));
}
inline void bit_set(uint32_t* words, int32_t i) {
  words[i >> 5] |= 0x80000000u >> (i & 31);
}
inline void bit_clear(uint32_t* words, int32_t i) {
  words[i >> 5] &= ~(0x80000000u >> (i & 31));
}
// Bits from..to of one word (bit 0 the most significant), moved down so
// that bit `to` becomes the least significant.
inline uint32_t bit_field(uint32_t word, int from, int to) {
  return (word & low_mask_table[from] & ~low_mask_table[to + 1]) >> (31 - to);
}
// The word with bits from..to set.
inline uint32_t bit_range_mask(int from, int to) {
  return low_mask_table[from] & ~low_mask_table[to + 1];
}
// The smallest set bit j with i < j <= n; 0 when there is none.
int32_t bit_next_set(const uint32_t* words, int32_t i, int32_t n);
