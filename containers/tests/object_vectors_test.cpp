// Vectors of separately stored objects: elements keep their addresses while
// the pointer array grows, extend creates empty objects, free_vectors owns
// them only on request, the block-diagonal solve, the pointer list
// operations and the prints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/bstring_vector.h"
#include "base/thread_context.h"
#include "containers/object_vectors.h"
#include "containers/tests/test_support.h"

namespace {

// Reads the byte counter of the calling thread's context. The tests take it before and after and
// compare only differences, so bytes already counted when a test starts do not matter.
int64_t counted_bytes() {
  return current_thread_context(-1)->allocated_bytes;
}

}  // namespace

TEST(DVectorV, ExtendCreatesEmptyObjects) {
  const int64_t before = counted_bytes();
  DVectorV v;
  v.create(0, 0);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.capacity(), 0);
  v.extend(1);
  EXPECT_EQ(v.capacity(), 8);  // 0 * 5 / 4 + max(1, 8)
  EXPECT_EQ(v.len, 0);
  EXPECT_EQ(v.data[0], nullptr);
  // The eight new slots all get objects although len stays 0: extend changes the capacity, and a
  // later resize makes the slots part of the list.
  for (int32_t i = 1; i <= 8; ++i) {
    ASSERT_NE(v.data[i], nullptr);
    EXPECT_EQ(v.data[i]->len, 0);
    EXPECT_EQ(v.data[i]->thread, -1);
  }
  // Nine pointers of 8 bytes, slot 0 included, make 72. The empty DVector objects themselves add
  // nothing to the counter.
  EXPECT_EQ(counted_bytes() - before, 9 * 8);

  DVectorV w;
  w.create(20, 20);
  w.extend(2);
  EXPECT_EQ(w.capacity(), 33);     // 25 + 8
  // extend fills only the slots it adds, here 21 to 33, so free_vectors must cope with the null
  // slots 1 to 20.
  EXPECT_EQ(w.data[20], nullptr);  // create leaves slots null
  EXPECT_NE(w.data[21], nullptr);
  w.free_vectors(true);

  // len is still 0, so every object to be deleted lies beyond the length.
  v.free_vectors(true);
  EXPECT_EQ(counted_bytes(), before);
}

TEST(DVectorV, ElementsKeepTheirAddresses) {
  DVectorV v;
  v.extend(3);
  v.resize(3, -1);
  DVector* second = v.data[2];
  second->push(4.5);
  v.resize(1, -1);  // the dropped slots keep their objects
  // 40 exceeds the capacity of 8, so the pointer array is reallocated. Unlike extend, resize
  // leaves the added slots null, as slot 40 shows.
  v.resize(40, -1);
  EXPECT_EQ(v.data[2], second);
  EXPECT_EQ(v.data[2]->data[1], 4.5);
  EXPECT_EQ(v.data[40], nullptr);
  v.free_vectors(true);

  // Plain release frees only the array: the object stays with its holder.
  DVectorV w;
  w.create(1, 1);
  DVector* held = new DVector();
  w.data[1] = held;
  w.release();
  EXPECT_EQ(w.data, nullptr);
  // Pushing after the release shows that the object is still alive; the test has to delete it
  // itself.
  held->push(1.0);
  EXPECT_EQ(held->len, 1);
  delete held;
}

TEST(DVectorV, FillAndCopyFromArray) {
  DVectorV v;
  v.extend(2);
  v.resize(2, -1);
  DVector source;
  source.push(1);
  source.push(2);
  v.fill(source);
  EXPECT_EQ(v.data[2]->len, 2);
  EXPECT_NE(v.data[2]->data, source.data);

  DVector a, b;
  a.push(7);
  // An ordinary zero-based array: objects[0] goes to slot 1. The contents are copied into v's own
  // objects, so free_vectors(true) below never deletes the stack vectors a and b, and listing a
  // twice does no harm.
  DVector* objects[] = {&a, &b, &a};
  v.copy_from_array(objects, 3);
  EXPECT_EQ(v.len, 3);
  EXPECT_EQ(v.data[3]->data[1], 7);
  EXPECT_EQ(v.data[2]->len, 0);
  v.free_vectors(true);
  EXPECT_EQ(v.data, nullptr);
}

TEST(DVectorV, ViewsRefuseResizeAndRelease) {
  DVector* slots[3] = {nullptr, nullptr, nullptr};
  DVectorV view;
  view.set_view(slots, 3);
  expect_rt_error([&] { view.resize(4, -1); }, 1, "Illegal DVectorV Reference Resize");
  expect_rt_error([&] { view.release(); }, 1, "Illegal DVectorV Reference Release");
  // The array belongs to the test's stack, so the view lets go of it before leaving scope.
  view.clear_view();
}

TEST(DVectorV, Prints) {
  DVectorV v;
  v.extend(3);
  v.resize(3, -1);
  v.data[3]->push(2.0);
  v.data[3]->push(5.0);
  const std::string third = printed([&](FILE* f) { v.data[3]->print_labelled(f, "v[3]", 3, 4); });
  // Slots 1 and 2 hold empty vectors and print as one dot each; only slot 3 gets a label and
  // values.
  EXPECT_EQ(printed([&](FILE* f) { v.print_labelled(f, "v", 3, 4); }), "v(3)\n..\n" + third);

  std::string table = "v(3)";
  for (int32_t i = 1; i <= 3; ++i) {
    const std::string label = "v[" + std::to_string(i) + "]";
    table += printed([&](FILE* f) { v.data[i]->print_table(f, label.c_str(), 3, 4); });
  }
  EXPECT_EQ(printed([&](FILE* f) { v.print_table(f, "v", 3, 4); }), table);

  // Kept aside so that it can be put back before free_vectors; otherwise nothing would delete this
  // object. A null slot prints nothing, whereas the empty vector in slot 2 still prints, under the
  // empty label of its unset name.
  DVector* first = v.data[1];
  v.data[1] = nullptr;  // a null slot is skipped
  BStringVector names(3, 3);
  names[3].assign_cstr("w");
  const std::string hex = printed([&](FILE* f) { v.data[3]->print_hex(f, "w", 3, 4); });
  const std::string empty = printed([&](FILE* f) { v.data[2]->print_hex(f, "", 3, 4); });
  EXPECT_EQ(printed([&](FILE* f) { v.print_hex_named(f, "cap", names, 3, 4); }),
            "cap(3)\n" + empty + hex);
  EXPECT_EQ(printed([&](FILE* f) { v.print_header(f, "h", "!"); }).substr(0, 13), "h DVectorV(3,");
  v.data[1] = first;
  v.free_vectors(true);
}

// Blocks of 2 and 3 rows solve b[1..2] and b[3..5].
TEST(DMatrixV, BlockSolveByBlocks) {
  DMatrixV blocks;
  LVectorV pivots;
  blocks.extend(2);
  blocks.resize(2, -1);
  pivots.extend(2);
  pivots.resize(2, -1);
  // These references stay valid because the matrices are stored apart from the pointer array.
  DMatrix& a = *blocks.data[1];
  DMatrix& c = *blocks.data[2];
  a.Create(2, 2, 0);
  // A zero in the first pivot position forces a row interchange, so the solve is right only if it
  // applies the pivots of block 1.
  a(1, 1) = 0;
  a(1, 2) = 2;
  a(2, 1) = 1;
  a(2, 2) = 1;
  c.Create(3, 3, 0);
  const double cv[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 2, 5}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) c(i, j) = cv[i - 1][j - 1];
  // Right-hand sides from the solution x = (1, 2, 1, -1, 2).
  const double x[5] = {1, 2, 1, -1, 2};
  // Multiplying out gives b = (4, 3, 3, 0, 8).
  DVector b;
  b.push(a(1, 1) * x[0] + a(1, 2) * x[1]);
  b.push(a(2, 1) * x[0] + a(2, 2) * x[1]);
  for (int i = 1; i <= 3; ++i)
    b.push(cv[i - 1][0] * x[2] + cv[i - 1][1] * x[3] + cv[i - 1][2] * x[4]);
  // The solve overwrites its right-hand side, so the transposed case needs a copy taken now.
  DVector bt;
  for (int i = 1; i <= 5; ++i) bt.push(b[i]);

  // Each block must be factored, with its own pivot vector, before block_solve. The factors
  // replace the matrix entries, which is why later checks use cv and not c.
  ASSERT_EQ(a.lapack_factor(*pivots.data[1]), 0);
  ASSERT_EQ(c.lapack_factor(*pivots.data[2]), 0);
  EXPECT_EQ(blocks.block_solve(b, pivots, 'N'), 0);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(b[i], x[i - 1], 1e-12) << i;
  EXPECT_EQ(b.len, 5);
  EXPECT_EQ(b.ref(), 0);

  // The transposed factors solve a different system: compare with the
  // second block's transpose applied to the result.
  EXPECT_EQ(blocks.block_solve(bt, pivots, 'T'), 0);
  // Block 2 starts after the two rows of block 1, hence bt[2 + k]. Swapped subscripts of cv form
  // the transpose, and the products must give back 3, 0 and 8.
  for (int i = 1; i <= 3; ++i) {
    double s = 0;
    for (int k = 1; k <= 3; ++k) s += cv[k - 1][i - 1] * bt[2 + k];
    EXPECT_NEAR(s, cv[i - 1][0] * x[2] + cv[i - 1][1] * x[3] + cv[i - 1][2] * x[4], 1e-12);
  }

  const std::string out = printed([&](FILE* f) { blocks.print_blocks(f, "pre"); });
  EXPECT_EQ(out.rfind("pre\n", 0), 0u);
  EXPECT_EQ(out, "pre\n" + printed([&](FILE* f) { a.print_table(f, "Block 1", 10, 10); }) +
                     printed([&](FILE* f) { c.print_table(f, "Block 2", 10, 10); }));

  // The pointer is restored after the error check so that free_matrices still deletes the matrix.
  DMatrix* missing = blocks.data[2];
  blocks.data[2] = nullptr;
  expect_rt_error([&] { blocks.block_solve(b, pivots, 'N'); }, 1,
                  "DMatrixV::block_solve: block 2 of 2 missing");
  blocks.data[2] = missing;
  blocks.free_matrices(true);
  pivots.free_vectors(true);
}

TEST(LVectorV, PointerListOperations) {
  // Elements of one array have ascending addresses, which gives insert_sorted a known order p1,
  // p2, p3. The list only borrows them, so this test calls release and never free_vectors.
  LVector storage[4];
  LVector* p1 = &storage[1];
  LVector* p2 = &storage[2];
  LVector* p3 = &storage[3];
  LVectorV v;
  EXPECT_EQ(v.push_unique_nonnull(nullptr), 0);
  EXPECT_EQ(v.len, 0);
  EXPECT_EQ(v.push_unique_nonnull(p2), 1);
  // A pointer already present is not added again; its existing position is returned.
  EXPECT_EQ(v.push_unique_nonnull(p2), 1);
  v.insert_sorted(p3);
  v.insert_sorted(p1);  // ordered by address
  EXPECT_EQ(v.data[1], p1);
  EXPECT_EQ(v.data[3], p3);
  EXPECT_EQ(v.find(p3), 3);
  EXPECT_EQ(v.find(&storage[0]), 0);
  EXPECT_EQ(v.locate(p2, 0, 0), 2);
  int32_t hint = 0;
  EXPECT_EQ(v.locate_hint(p2, &hint), 2);

  // The list becomes p1, p2, p3, null, p1, and then p1, p2, p3, p1. remove_value drops just the
  // first p1, so pop still finds the other at the end.
  v.push2(nullptr, p1);
  v.remove_nulls();
  EXPECT_EQ(v.len, 4);
  v.remove_value(p1);
  EXPECT_EQ(v.data[1], p2);
  EXPECT_EQ(v.pop(), p1);
  EXPECT_EQ(v.pop_front(), p2);
  EXPECT_EQ(v.len, 1);
  v.release();
  EXPECT_EQ(v.pop(), nullptr);

  LVectorV x, y, both;
  x.push3(p1, p2, p3);
  y.push2(p3, p1);
  // The result follows the order of x, not that of y, which lists p3 first.
  EXPECT_EQ(both.intersect(x, y), 2);
  EXPECT_EQ(both.data[1], p1);
  EXPECT_EQ(both.data[2], p3);
}

TEST(LVectorV, FreeVectorsAndPrintBlocks) {
  const int64_t before = counted_bytes();
  LVectorV v;
  v.extend(2);
  v.resize(2, -1);
  v.data[1]->push(3);
  v.data[2]->push(4);
  // Built before free_vectors, while the elements still exist.
  const std::string expected =
      "caption\n" + printed([&](FILE* f) { v.data[1]->print_table(f, "Block 1", 7, 20); }) +
      printed([&](FILE* f) { v.data[2]->print_table(f, "Block 2", 7, 20); });
  EXPECT_EQ(printed([&](FILE* f) { v.print_blocks(f, "caption"); }), expected);
  v.free_vectors(true);
  EXPECT_EQ(counted_bytes(), before);
}

// remove_at shifts the pointers down and leaves the last one also beyond
// the length: free_vectors must delete that object once, not twice.
TEST(LVectorV, FreeVectorsDeletesSharedPointersOnce) {
  const int64_t before = counted_bytes();
  LVector* a = new LVector(2);
  LVectorV v;
  v.push3(a, new LVector(3), new LVector(4));
  v.remove_at(1);  // slots: b, c, c
  ASSERT_EQ(v.len, 2);
  EXPECT_EQ(v.data[2], v.data[3]);
  // This push writes slot 3, over the leftover c, so free_vectors meets b, c, b.
  v.push(v.data[1]);  // the same object twice within the length
  v.free_vectors(true);
  EXPECT_EQ(v.data, nullptr);
  // LVector(2) has slots 0 to 2 of 4 bytes each, 12 in all. remove_at took a out of the list
  // without deleting it, so the test frees it.
  EXPECT_EQ(counted_bytes() - before, 3 * 4);  // only a is left
  delete a;
  EXPECT_EQ(counted_bytes(), before);
}
