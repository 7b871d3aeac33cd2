// The integer ring (overwrite of the oldest value, both ends) and the list
// of deferred stores (widths, order of application, 9/8 + 8 growth, the
// slot-0 check).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/thread_context.h"
#include "containers/lclist.h"
#include "containers/load_vector.h"
#include "containers/tests/test_support.h"

// The tests drive two containers. The ring has a fixed capacity: push adds at the new end, pop
// takes the newest value, next takes the oldest, and a push into a full ring replaces the oldest.
// The store list only records target addresses and values, and nothing reaches a target until
// apply walks the entries in order. Targets must therefore still exist when apply runs. Expected
// counts and positions depend on the calls before them.
TEST(LClist, FullRingOverwritesTheOldest) {
  LClist ring;
  ring.allocate(3);
  ring.push2(1, 2);
  ring.push2(3, 4);
  EXPECT_EQ(ring.count(), 3);
  // Positions count from the oldest value left, not from the start of the storage: after 1 is
  // overwritten the ring reads 2, 3, 4.
  EXPECT_EQ(ring.find(2), 1);
  EXPECT_EQ(ring.find(4), 3);
  EXPECT_EQ(ring.find(1), 0);
  EXPECT_EQ(printed([&](FILE* f) { ring.print(f, "ring", 3); }), "\n        ring\n  2  3  4");
  EXPECT_EQ(ring.pop(), 4);
  EXPECT_EQ(ring.next(), 2);
  EXPECT_EQ(ring.next(), 3);
  EXPECT_EQ(ring.count(), 0);
  EXPECT_EQ(ring.next(), 0);
  EXPECT_EQ(ring.pop(), 0);
  // The 3 has been taken, so find must go by the live count and not by leftovers in the storage.
  EXPECT_EQ(ring.find(3), 0);
}

TEST(LClist, WrapsAtBothEnds) {
  LClist ring;
  ring.allocate(4);
  for (int v = 1; v <= 6; ++v) ring.push(v);  // holds 3..6, oldest at position 3
  EXPECT_EQ(ring.count(), 4);
  EXPECT_EQ(ring.pop(), 6);
  EXPECT_EQ(ring.pop(), 5);
  // The ring holds 3, 4 with two free slots: 7 and 8 fill them and 9 replaces 3, leaving 4, 7, 8,
  // 9.
  ring.push3(7, 8, 9);  // overwrites 3
  EXPECT_EQ(ring.next(), 4);
  EXPECT_EQ(ring.next(), 7);
  EXPECT_EQ(ring.count(), 2);

  LClist other;
  other.allocate(5);
  other.push(1);
  // append moves values rather than copying them: the source ends empty and other holds 1, 8, 9.
  other.append(ring);
  EXPECT_EQ(ring.count(), 0);
  EXPECT_EQ(other.count(), 3);
  EXPECT_EQ(other.find(9), 3);

  other.append(other);  // would never end if it took values from itself
  EXPECT_EQ(other.count(), 3);
  EXPECT_EQ(other.next(), 1);
  EXPECT_EQ(other.next(), 8);
  EXPECT_EQ(other.next(), 9);
}

TEST(LClist, ResetKeepsOrReplacesTheStorage) {
  LClist ring;
  ring.allocate(3);
  ring.push(5);
  int32_t* storage = ring.storage;
  ring.reset(3);
  EXPECT_EQ(ring.count(), 0);
  // An equal capacity reuses the same block, so the address must not change.
  EXPECT_EQ(ring.storage, storage);
  ring.reset(6);
  EXPECT_EQ(ring.capacity, 6);
  ring.free();
  EXPECT_EQ(ring.capacity, 0);
  EXPECT_EQ(ring.storage, nullptr);
}

TEST(LClist, PushWithoutStorageRaises) {
  LClist ring;
  ring.allocate(0);
  expect_rt_error([&] { ring.push(1); }, 1, "Illegal LClist Not Allocated");
}

TEST(LoadVector, ApplyStoresEachWidthInListOrder) {
  unsigned char byte = 0, flag = 0;
  int16_t shorty = 0;
  int32_t word = 0;
  double real = 0;
  double untouched = 42.0;
  LoadVector list;
  // Values are cut to the width of the target when stored: 0x1ff leaves 0xff, and 0x12345 leaves
  // 0x2345 in the short.
  list.push_byte(&byte, 0x1ff);
  list.push_short(&shorty, 0x12345);
  list.push_int(&word, -7);
  list.push_flag(&flag, 1);
  list.push_double(&real, 2.5);
  list.push_double(&real, -0.25);  // the later entry for a target wins
  list.push_entry(&untouched, 7);  // unknown code: skipped
  list.push_entry(&untouched, -1);
  list.apply();
  EXPECT_EQ(byte, 0xff);
  EXPECT_EQ(shorty, 0x2345);
  EXPECT_EQ(word, -7);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(real, -0.25);
  EXPECT_EQ(untouched, 42.0);
  // The two entries with unknown codes still count; apply skips them but does not remove them.
  EXPECT_EQ(list.len, 8);

  real = 0;
  list.apply();  // the list is unchanged and can be applied again
  EXPECT_EQ(real, -0.25);
}

TEST(LoadVector, GrowsByNineEighthsPlusEight) {
  int32_t target = 0;
  LoadVector list;
  // The first push allocates room for 8. The ninth finds it full and grows to 8*9/8 + 8 = 17, and
  // the eighteenth grows again, with the division rounding down.
  const int expected[] = {8, 8, 8, 8, 8, 8, 8, 8, 17};
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(list.push_int(&target, n), n);
    EXPECT_EQ(list.capacity(), expected[n - 1]) << n;
  }
  for (int n = 10; n <= 18; ++n) list.push_int(&target, n);
  EXPECT_EQ(list.capacity(), 27);  // 17*9/8 + 8
  list.apply();
  EXPECT_EQ(target, 18);
}

TEST(LoadVector, PrintShowsTheValueOfKnownTypes) {
  int32_t word = 0;
  double real = 0;
  LoadVector list;
  list.push_int(&word, -3);
  list.push_double(&real, 1.5);
  list.push_entry(&word, 7);
  char line1[64], line2[64], line3[64];
  // Pointer text differs between platforms, so the expected lines are built with the same formats.
  // The third has no value column because code 7 is unknown.
  std::snprintf(line1, sizeof line1, "%5u | %8p %8d \n", 1u, static_cast<void*>(&word), -3);
  std::snprintf(line2, sizeof line2, "%5u | %8p %8g \n", 2u, static_cast<void*>(&real), 1.5);
  std::snprintf(line3, sizeof line3, "%5u | %8p \n", 3u, static_cast<void*>(&word));
  EXPECT_EQ(printed([&](FILE* f) { list.print(f, "stores"); }),
            std::string("\n        stores\n") + line1 + line2 + line3);
}

TEST(LoadVector, ReleaseRefusesATargetInSlotZero) {
  int32_t target = 0;
  LoadVector list;
  list.push_int(&target, 1);
  ThreadContext* context = current_thread_context(-1);
  const int64_t before = context->allocated_bytes;
  // Entries start at slot 1, and slot 0 must keep a null target. Setting it imitates a stray
  // write, which release reports before it frees anything; it must be cleared for the next release
  // to succeed.
  list.data[0].target = &target;
  expect_rt_error([&] { list.release(); }, 1, "LoadVector zero store!");
  EXPECT_EQ(list.capacity(), 8);  // nothing freed
  list.data[0].target = nullptr;
  list.release();
  EXPECT_EQ(list.capacity(), 0);
  // Capacity 8 is backed by nine entries, because slot 0 is allocated as well.
  EXPECT_EQ(before - context->allocated_bytes, 9 * static_cast<int64_t>(sizeof(LoadEntry)));

  {
    LoadVector corrupt;  // the destructor reports and still frees
    corrupt.push_int(&target, 1);
    corrupt.data[0].target = &target;
  }
  // Only the first list's nine entries are missing from the count, so the corrupt list gave back
  // all it had taken.
  EXPECT_EQ(context->allocated_bytes, before - 9 * static_cast<int64_t>(sizeof(LoadEntry)));
}

TEST(LoadVector, AssignCopiesTheEntries) {
  int32_t a = 0;
  LoadVector x, y;
  x.push_int(&a, 5);
  x.push_int(&a, 6);
  y.assign(x);
  EXPECT_EQ(y.len, 2);
  y.apply();
  EXPECT_EQ(a, 6);
  // Assigning a list to itself must not drop the entries before they are copied.
  y.assign(y);
  EXPECT_EQ(y.len, 2);
}
