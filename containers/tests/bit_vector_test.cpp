// Bit vectors (most significant bit first) and the raw bit helpers: storage
// sizes, growth on set, masks of set_range, word-wise combinations, the
// next-set-bit search with its limits, counting and the print layouts.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/thread_context.h"
#include "containers/bit_vector.h"
#include "containers/tests/test_support.h"

namespace {
int64_t my_bytes() {
  return current_thread_context(-1)->allocated_bytes;
}
}  // namespace

// create, resize, release: words, capacity and counted bytes
TEST(BitVector, StorageSizes) {
  const int64_t before = my_bytes();
  struct Case {
    int length, limit, words, capacity;
  };
  // Bit 0 has storage too, so index n needs n / 32 + 1 words and the capacity is 32 * words - 1: a
  // limit of 100 falls in word 3, giving 4 words and 127. Length 31 still fits one word, 32 needs
  // a second.
  const Case cases[] = {
      {0, 100, 4, 127}, {0, 0, 0, 0}, {64, 64, 3, 95}, {31, 0, 1, 31}, {32, 0, 2, 63}};
  for (const Case& c : cases) {
    BitVector b;
    b.create(c.length, c.limit);
    EXPECT_EQ(b.words(), c.words) << c.length << "," << c.limit;
    EXPECT_EQ(b.capacity(), c.capacity);
    EXPECT_EQ(b.len, c.length);
    EXPECT_EQ(my_bytes() - before, 4 * c.words);
    b.release();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.len, 0);
    EXPECT_EQ(b.capacity(), 0);
  }
  EXPECT_EQ(my_bytes(), before);
}

// set, clear, test, resize
TEST(BitVector, SetGrowsToExactlyTheIndex) {
  BitVector b(40, 0);
  b.set(100);
  // The length stops at the index itself while storage rounds up to whole words, so 101 is inside
  // the capacity of 127 and still reads as 0.
  EXPECT_EQ(b.len, 100);
  EXPECT_EQ(b.capacity(), 127);
  EXPECT_EQ(b.test(100), 1);
  EXPECT_EQ(b.test(101), 0);
  EXPECT_EQ(b.test(99), 0);
  b.clear(100);
  EXPECT_EQ(b.test(100), 0);
  b.clear(200);
  EXPECT_EQ(b.len, 200);
  b.put(7, 1);
  EXPECT_EQ(b.test(7), 1);
  b.put(7, 0);
  EXPECT_EQ(b.test(7), 0);
  // The first argument is the number of indices that follow, not an index: bits 2, 33 and 64 make
  // a count of 3, and clearing 33 and 64 leaves bit 2.
  b.set_list(3, 2, 33, 64);
  EXPECT_EQ(b.count(), 3);
  b.clear_list(2, 33, 64);
  EXPECT_EQ(b.count(), 1);
  BitVector empty;
  EXPECT_EQ(empty.test(1), 0);
  EXPECT_EQ(empty.test(0), 0);
  EXPECT_EQ(empty.test(-3), 0);
  empty.set(-2);
  EXPECT_EQ(empty.data, nullptr) << "negative indices name no bit";
  empty.set(0);
  EXPECT_EQ(empty.len, 0);
  EXPECT_EQ(empty.data[0], 0x80000000u) << "bit 0 lives in storage";
}

// shrinking keeps the stored words
TEST(BitVector, ShrinkingKeepsBitsBeyondTheLength) {
  BitVector b(64, 0);
  b.set(40);
  // Bit 40 shares word 1 with bit 35. test stops at the length and answers 0, while count and
  // print_hex go by whole words and still see 0x80000000 >> 8 = 0x00800000.
  b.resize(35, 35);
  EXPECT_EQ(b.test(40), 0);
  EXPECT_EQ(b.count(), 1);
  EXPECT_NE(printed([&](FILE* f) { b.print_hex(f, "c"); }).find("00800000"), std::string::npos);
  b.resize(200, 0);
  EXPECT_EQ(b.test(40), 1) << "old words are copied on growth";
}

// raw helpers
TEST(BitVector, RawHelpersUseMostSignificantBitFirst) {
  uint32_t words[3] = {0, 0, 0};
  bit_set(words, 0);
  EXPECT_EQ(words[0], 0x80000000u);
  bit_set(words, 33);
  EXPECT_EQ(words[1], 0x40000000u);
  EXPECT_TRUE(bit_test(words, 33));
  EXPECT_FALSE(bit_test(words, 32));
  bit_clear(words, 0);
  EXPECT_EQ(words[0], 0u);
  // Both ends are counted from the top and included, and the field comes back shifted down: bits 8
  // to 11 of 0x00F00000 read as 15.
  EXPECT_EQ(bit_field(0xF0000000u, 0, 3), 15u);
  EXPECT_EQ(bit_field(0x00F00000u, 8, 11), 15u);
  EXPECT_EQ(bit_range_mask(28, 31), 15u);
  EXPECT_EQ(bit_range_mask(0, 31), 0xFFFFFFFFu);
  // The search starts after the given index and 0 means nothing found, so a set bit 0 cannot be
  // reported.
  EXPECT_EQ(bit_next_set(words, 0, 95), 33);
  EXPECT_EQ(bit_next_set(words, 33, 95), 0);
  EXPECT_EQ(bit_next_set(words, 0, 32), 0) << "limit below the bit";
  EXPECT_EQ(bit_table[31], 1u);
  EXPECT_EQ(low_mask_table[32], 0u);
}

// next_set
TEST(BitVector, NextSetRespectsTheLength) {
  BitVector empty;
  EXPECT_EQ(empty.next_set(0, -7), -7);
  BitVector b(64, 0);
  b.set(32);
  EXPECT_EQ(b.next_set(31, 0), 32);
  EXPECT_EQ(b.next_set(0, 0), 32);
  EXPECT_EQ(b.next_set(32, -1), -1);
  // Bit 32 is still stored after this but lies past length 31, so the search returns its second
  // argument.
  b.resize(31, 31);
  EXPECT_EQ(b.next_set(0, 0), 0);
  BitVector c(300, 0);
  c.set(5);
  c.set(290);
  EXPECT_EQ(c.next_set(5, 0), 290) << "zero words are skipped";
  // Indices 289 and 290 share word 9, so the length has to cut inside the last word and not merely
  // at a word boundary.
  c.resize(289, 0);
  EXPECT_EQ(c.next_set(5, 0), 0);
}

// set_range masks
TEST(BitVector, SetRange) {
  struct Case {
    int from, to, first_set, last_set;
  };
  // The pairs cover a range across two partial words, a single bit, one whole word, two whole
  // words, and an end beyond the length, which is cut at 100 rather than growing the vector.
  const Case cases[] = {
      {5, 40, 5, 40}, {3, 3, 3, 3}, {0, 31, 0, 31}, {32, 95, 32, 95}, {10, 500, 10, 100}};
  for (const Case& c : cases) {
    BitVector b(100, 0);
    b.set_range(c.from, c.to);
    // The raw helper reads all 128 stored bits; test would answer 0 past length 100 and hide a
    // stray bit.
    for (int i = 0; i <= 127; ++i) {
      const bool expected = i >= c.first_set && i <= c.last_set;
      EXPECT_EQ(bit_test(b.data, i) != 0, expected) << c.from << ".." << c.to << " bit " << i;
    }
  }
}

// fill, clear_all, count
TEST(BitVector, FillAndCount) {
  BitVector b(10, 0);
  b.fill(0xFFFFFFFFu);
  // fill writes whole words, so length 10 counts 32 bits; length 70 takes 3 words of 16 ones each,
  // hence 48 further down.
  EXPECT_EQ(b.count(), 32);
  b.clear_all();
  EXPECT_EQ(b.count(), 0);
  BitVector none;
  none.fill(0xFFFFFFFFu);
  EXPECT_EQ(none.count(), 0);
  BitVector d(70, 0);
  d.fill(0x0F0F0F0Fu);
  EXPECT_EQ(d.count(), 48);
}

// the word-wise operations
TEST(BitVector, WordWiseOperations) {
  auto make = [](std::initializer_list<int> bits) {
    BitVector b(64, 0);
    for (int i : bits) b.set(i);
    return b;
  };
  struct Case {
    const char* name;
    std::function<void(BitVector&, const BitVector&)> op;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"or", [](BitVector& a, const BitVector& x) { a.or_with(x); }, {1, 2, 3, 40}},
      {"and", [](BitVector& a, const BitVector& x) { a.and_with(x); }, {2}},
      {"xor", [](BitVector& a, const BitVector& x) { a.xor_with(x); }, {1, 3, 40}},
      {"and_not", [](BitVector& a, const BitVector& x) { a.and_not(x); }, {1, 40}},
  };
  for (const Case& c : cases) {
    BitVector a = make({1, 2, 40});
    const BitVector x = make({2, 3});
    c.op(a, x);
    std::vector<int> got;
    // 0 both starts the walk and ends it, which works because none of the operands holds bit 0.
    for (int j = a.next_set(0, 0); j != 0; j = a.next_set(j, 0)) got.push_back(j);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  BitVector a = make({1, 2});
  EXPECT_NE(a.and_any(make({2})), 0u);
  EXPECT_EQ(a.and_any(make({3})), 0u);
  // Here the receiver is the one complemented, the reverse of and_not: {1, 5} without {1} leaves
  // 5.
  BitVector n = make({1});
  n.not_and(make({1, 5}));
  EXPECT_EQ(n.test(5), 1);
  EXPECT_EQ(n.test(1), 0);
  BitVector keep = make({4});
  keep.and_with(BitVector());
  EXPECT_EQ(keep.test(4), 1) << "an empty operand changes nothing";
  BitVector wide(300, 0);
  wide.set(290);
  wide.or_with(make({7}));
  EXPECT_EQ(wide.test(290), 1) << "words the operand lacks count as 0";
  EXPECT_EQ(wide.test(7), 1);
}

// assign, move_assign
TEST(BitVector, AssignAndMove) {
  BitVector x(70, 0);
  x.set(3);
  x.set(69);
  BitVector v(200, 0);
  v.set(150);
  v.assign(x);
  EXPECT_EQ(v.len, 70);
  EXPECT_EQ(v.test(69), 1);
  EXPECT_EQ(v.count(), 2);
  // Lengthening uncovers word 4, where bit 150 stood before the assignment; a leftover word would
  // bring it back.
  v.resize(200, 0);
  EXPECT_EQ(v.test(150), 0) << "words beyond the copy are zeroed";
  BitVector t;
  t.move_assign(x);
  EXPECT_EQ(t.test(3), 1);
  EXPECT_EQ(x.data, nullptr);
  EXPECT_EQ(x.len, 0);
  EXPECT_EQ(x.capw, 0);
  BitVector from_empty(10, 0);
  from_empty.set(2);
  from_empty.assign(BitVector());
  EXPECT_EQ(from_empty.len, 0);
  EXPECT_EQ(from_empty.count(), 0);
}

// print_hex, print_indices
TEST(BitVector, PrintLayouts) {
  BitVector b(330, 0);
  b.set(1);
  const std::string hex = printed([&](FILE* f) { b.print_hex(f, "bits"); });
  // Length 330 takes 11 words, ten to a row, and each row starts with the index of its first bit,
  // 10 * 32 = 320 for the second.
  EXPECT_EQ(hex,
            "    1 bits\n    0 |  40000000 00000000 00000000 00000000 00000000 00000000 00000000 "
            "00000000 00000000 00000000\n  320 |  00000000\n");
  BitVector c(20, 0);
  c.set_range(1, 11);
  EXPECT_EQ(printed([&](FILE* f) { c.print_indices(f, "on"); }),
            " on        1       2       3       4       5       6       7       8       9      "
            "10\n      11\n");
  EXPECT_EQ(printed([](FILE* f) { BitVector().print_hex(f, "e"); }), "    0 e\n");
  expect_rt_error([] { BitVector::length_error(3, 4); }, 1,
                  "Incompatible Length 3::4 in BitVector");
}
