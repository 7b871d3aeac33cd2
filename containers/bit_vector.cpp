/*
 * Stores flags as whole 32-bit words on the heap and works on them a word at a time where it can.
 * Storage is sized through create and resize, which record the capacity in capw; words() derives
 * the allocated word count from it, and every loop bound and byte account rests on that. Setting
 * or clearing a bit past the length goes through resize, while test and the searches just find
 * nothing there. The set operations share one loop, combine, and both searches share next_set_in.
 * Several operations touch whole words, so bit 0 and bits past the length can take part.
 */
#include "containers/bit_vector.h"

#include <algorithm>
#include <cstdarg>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "containers/container_header.h"

const uint32_t bit_table[32] = {
    0x80000000u, 0x40000000u, 0x20000000u, 0x10000000u, 0x08000000u, 0x04000000u, 0x02000000u,
    0x01000000u, 0x00800000u, 0x00400000u, 0x00200000u, 0x00100000u, 0x00080000u, 0x00040000u,
    0x00020000u, 0x00010000u, 0x00008000u, 0x00004000u, 0x00002000u, 0x00001000u, 0x00000800u,
    0x00000400u, 0x00000200u, 0x00000100u, 0x00000080u, 0x00000040u, 0x00000020u, 0x00000010u,
    0x00000008u, 0x00000004u, 0x00000002u, 0x00000001u};

// The 33rd entry lets code index with k + 1 when k is 31: set_range ending on the last bit of a
// word reads entry 32, whose complement is a full mask.
const uint32_t low_mask_table[33] = {
    0xFFFFFFFFu, 0x7FFFFFFFu, 0x3FFFFFFFu, 0x1FFFFFFFu, 0x0FFFFFFFu, 0x07FFFFFFu, 0x03FFFFFFu,
    0x01FFFFFFu, 0x00FFFFFFu, 0x007FFFFFu, 0x003FFFFFu, 0x001FFFFFu, 0x000FFFFFu, 0x0007FFFFu,
    0x0003FFFFu, 0x0001FFFFu, 0x0000FFFFu, 0x00007FFFu, 0x00003FFFu, 0x00001FFFu, 0x00000FFFu,
    0x000007FFu, 0x000003FFu, 0x000001FFu, 0x000000FFu, 0x0000007Fu, 0x0000003Fu, 0x0000001Fu,
    0x0000000Fu, 0x00000007u, 0x00000003u, 0x00000001u, 0x00000000u};

namespace {
constexpr int64_t kWordBytes = 4;
}

BitVector::BitVector(BitVector&& x) noexcept
    : data(x.data), len(x.len), capw(x.capw), name(x.name), thread(x.thread) {
  // Without storage, x's destructor neither frees nor accounts for the words that now belong here.
  x.data = nullptr;
  x.len = 0;
  x.capw = 0;
}

BitVector::~BitVector() {
  if (data) {
    container_account(-1, "BitVector::release", -int64_t(words()) * kWordBytes);
    delete[] data;
  }
}

namespace {

// The largest bit count the capacity word holds beside REF.
constexpr int32_t kMaxBits = (INT32_MAX >> 4) - 31;

}  // namespace

// Overwrites data without freeing it, so the vector must hold no storage on entry.
void BitVector::create(int32_t length, int32_t limit) {
  KX_TRACE("BitVector::create");
  const int32_t lim = std::max(length, limit);
  // Capacity is rounded up to whole words before it is shifted, hence the 31 bits of slack in the
  // bound: a limit of 134217696 gives 4194304 words and capacity 134217727, which still fits in 31
  // bits after the shift by 4.
  if (lim > kMaxBits) container_size_error("BitVector::create", lim, kMaxBits);
  if (lim < 1) {
    data = nullptr;
    capw &= 0xF;
  } else {
    const int32_t w = lim / 32 + 1;
    data = new uint32_t[w]();
    container_account(-1, "BitVector::create", int64_t(w) * kWordBytes);
    // A limit of 32 needs two words, since bit 0 takes a place too; the capacity becomes 63. The
    // low 4 bits of capw are carried over.
    capw = ((32 * w - 1) << 4) | (capw & 0xF);
  }
  len = length;
}

void BitVector::resize(int32_t length, int32_t limit) {
  KX_TRACE("BitVector::resize");
  const int32_t lim = std::max(length, limit);
  if (lim > kMaxBits) container_size_error("BitVector::resize", lim, kMaxBits);
  if (data == nullptr) {
    create(length, lim);
    return;
  }
  // Within the capacity only the length changes, so bits left from a longer length become visible
  // again when the vector grows back.
  if (capacity() < lim) {
    const int32_t old_words = words();
    const int32_t w = lim / 32 + 1;
    // Allocated before the old array is freed, so a throwing new leaves the vector as it was.
    uint32_t* p = new uint32_t[w];
    std::copy(data, data + old_words, p);
    std::fill(p + old_words, p + w, 0u);
    delete[] data;
    data = p;
    // Only the difference is booked; growing from 1 word to 3 adds 8 bytes, and the later release
    // takes off all 12.
    container_account(-1, "BitVector::resize", int64_t(w - old_words) * kWordBytes);
    capw = ((32 * w - 1) << 4) | (capw & 0xF);
  }
  len = length;
}

void BitVector::release() {
  KX_TRACE("BitVector::release");
  if (data) {
    // Must come before data is nulled, because words() answers 0 without storage.
    container_account(-1, "BitVector::release", -int64_t(words()) * kWordBytes);
    delete[] data;
  }
  data = nullptr;
  len = 0;
  capw &= 0xF;
}

// Bit 0 exists in storage (fill sets it) and is reachable; negative
// indices name no bit: test answers 0, set and clear do nothing.
int BitVector::test(int32_t i) const {
  if (i < 0 || i > len || data == nullptr) return 0;
  return bit_test(data, i) ? 1 : 0;
}

void BitVector::set(int32_t i) {
  if (i < 0) return;
  // Growth has no reserve beyond the word rounding: setting bits 1, 2, 3 and so on reallocates at
  // 32, 64, 96.
  if (i > len) resize(i, i);
  if (data == nullptr) resize(len, 1);  // bit 0 of a vector without storage
  bit_set(data, i);
}

void BitVector::clear(int32_t i) {
  if (i < 0) return;
  // Clearing past the length also lengthens the vector.
  if (i > len) resize(i, i);
  if (data == nullptr) resize(len, 1);
  bit_clear(data, i);
}

void BitVector::put(int32_t i, uint8_t flag) {
  if (flag)
    set(i);
  else
    clear(i);
}

void BitVector::set_list(int count, ...) {
  va_list args;
  va_start(args, count);
  for (int k = 0; k < count; ++k) set(va_arg(args, int));
  va_end(args);
}

void BitVector::clear_list(int count, ...) {
  va_list args;
  va_start(args, count);
  for (int k = 0; k < count; ++k) clear(va_arg(args, int));
  va_end(args);
}

void BitVector::fill(uint32_t pattern) {
  const int32_t w = words();
  for (int32_t k = 0; k < w; ++k) data[k] = pattern;
}

void BitVector::set_range(int32_t from, int32_t to) {
  to = std::min(to, len);
  if (from < 0) from = 0;
  if (from > to || data == nullptr) return;
  const int32_t wf = from >> 5, wt = to >> 5;
  // For bits 3..5, head is 0x1FFFFFFF and tail 0xFC000000; their overlap 0x1C000000 is exactly
  // those three bits. Across several words, each mask applies to its own end word.
  const uint32_t head = low_mask_table[from & 31];
  const uint32_t tail = ~low_mask_table[(to & 31) + 1];
  if (wf == wt) {
    data[wf] |= head & tail;
    return;
  }
  data[wf] |= head;
  for (int32_t k = wf + 1; k < wt; ++k) data[k] = 0xFFFFFFFFu;
  data[wt] |= tail;
}

BitVector& BitVector::assign(const BitVector& x) {
  if (&x == this) return *this;
  // The capacity never shrinks here, and name and thread stay this vector's own.
  if (len != x.len) resize(x.len, x.capacity());
  const int32_t mine = words();
  const int32_t copied = x.data ? std::min(len / 32 + 1, std::min(mine, x.words())) : 0;
  for (int32_t k = 0; k < copied; ++k) data[k] = x.data[k];
  // Clears leftovers from earlier, longer contents that a later resize could expose.
  for (int32_t k = copied; k < mine; ++k) data[k] = 0;
  return *this;
}

BitVector& BitVector::move_assign(BitVector& x) {
  if (&x == this) return *this;
  release();
  data = x.data;
  len = x.len;
  capw = x.capw;
  x.data = nullptr;
  x.len = 0;
  x.capw = 0;
  return *this;
}

template <class Op>
uint32_t BitVector::combine(const BitVector& x, Op op) {
  // An x of length 0 leaves this vector unchanged, even for and_with, and the result is 0.
  if (x.len <= 0 || len < 0 || data == nullptr) return 0;
  const int32_t last = std::min(len / 32, words() - 1);
  const int32_t theirs = x.words();
  uint32_t any = 0;
  for (int32_t k = 0; k <= last; ++k) {
    data[k] = op(data[k], k < theirs ? x.data[k] : 0u);
    any |= data[k];
  }
  return any;
}

void BitVector::or_with(const BitVector& x) {
  combine(x, [](uint32_t a, uint32_t b) { return a | b; });
}
void BitVector::and_with(const BitVector& x) {
  combine(x, [](uint32_t a, uint32_t b) { return a & b; });
}
uint32_t BitVector::and_any(const BitVector& x) {
  return combine(x, [](uint32_t a, uint32_t b) { return a & b; });
}
void BitVector::xor_with(const BitVector& x) {
  combine(x, [](uint32_t a, uint32_t b) { return a ^ b; });
}
void BitVector::and_not(const BitVector& x) {
  combine(x, [](uint32_t a, uint32_t b) { return a & ~b; });
}
void BitVector::not_and(const BitVector& x) {
  combine(x, [](uint32_t a, uint32_t b) { return ~a & b; });
}

int32_t BitVector::count() const {
  if (len <= 0 || data == nullptr) return 0;
  int32_t total = 0;
  const int32_t last = len / 32;
  // Bits past the length in the last word count too: with length 10, fill(0xFFFFFFFF) makes this
  // 32.
  for (int32_t k = 0; k <= last; ++k) total += __builtin_popcount(data[k]);
  return total;
}

namespace {

// Whole zero words are skipped 32 bits at a time; the limit is checked bit
// by bit only in the partial first word and inside nonzero words.
int32_t next_set_in(const uint32_t* words, int32_t i, int32_t limit, int32_t none) {
  // Starting from -1 makes j 0, so bit 0 is found as well; from 0 the search begins at bit 1.
  int32_t j = i + 1;
  while (j % 32 != 0) {
    if (j > limit) return none;
    if (bit_test(words, j)) return j;
    ++j;
  }
  // Here j is a multiple of 32 and stays equal to 32 * w at the top of each pass.
  for (int32_t w = j / 32; w <= limit / 32; ++w) {
    const uint32_t word = words[w];
    if (word == 0) {
      j += 32;
      continue;
    }
    for (int b = 0; b < 32; ++b) {
      if (j > limit) return none;
      if (word & bit_table[b]) return j;
      ++j;
    }
  }
  return none;
}

}  // namespace

int32_t BitVector::next_set(int32_t i, int32_t none) const {
  if (data == nullptr || i < -1) return none;
  return next_set_in(data, i, len, none);
}

int32_t bit_next_set(const uint32_t* words, int32_t i, int32_t n) {
  // With i at least 0 a found index is at least 1, so 0 is free to mean none.
  return next_set_in(words, i, n, 0);
}

void BitVector::print_hex(FILE* file, const char* caption) const {
  std::fprintf(file, "    %d %s\n", count(), caption ? caption : "");
  if (len <= 0 || data == nullptr) return;
  const int32_t last = len / 32;
  for (int32_t row = 0; row <= last; row += 10) {
    std::fprintf(file, "%5u | ", static_cast<unsigned>(row * 32));
    for (int32_t k = row; k <= std::min(last, row + 9); ++k) std::fprintf(file, " %08x", data[k]);
    std::fputc('\n', file);
  }
}

void BitVector::print_indices(FILE* file, const char* caption) const {
  std::fprintf(file, " %s ", caption ? caption : "");
  int shown = 0;
  // Starts after bit 0, which is therefore not listed, and 0 can end the loop.
  for (int32_t j = next_set(0, 0); j != 0; j = next_set(j, 0)) {
    std::fprintf(file, " %7d", j);
    if (++shown % 10 == 0) std::fputc('\n', file);
  }
  std::fputc('\n', file);
}

void BitVector::length_error(int32_t first, int32_t second) {
  char text[96];
  std::snprintf(text, sizeof text, "Incompatible Length %d::%d in BitVector", first, second);
  TRAP(text);
}
