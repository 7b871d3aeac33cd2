// Work pools and per-thread matrix workspaces: which object a borrow
// returns, what it still holds, that a lent-out object stays lent out
// whatever its length, across threads too, and the workspace life cycle.
#include "containers/work_pools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "base/tests/thread_test_support.h"
#include "base/thread_context.h"
#include "containers/matrix_work.h"

TEST(DVectorPool, BorrowsTheFirstFreeSlot) {
  DVectorPool pool;
  DVector* a = pool.get_work(3, 0);
  DVector* b = pool.get_work(3, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->len, 3);
  pool.free_work(*a);
  EXPECT_EQ(a->len, 0);
  EXPECT_EQ(pool.get_work(2, 0), a);

  DVector stranger(4);
  pool.free_work(stranger);  // not in the pool: nothing changes
  EXPECT_EQ(stranger.len, 4);
}

TEST(DVectorPool, PoolWithNullSlotsHandsOutSlotOneFirst) {
  DVectorPool pool(20, 0);
  EXPECT_EQ(pool.len, 20);
  DVector* v = pool.get_work(5, 10);
  EXPECT_EQ(pool.data[1], v);
  EXPECT_EQ(v->len, 5);
  EXPECT_GE(v->capacity(), 10);
  EXPECT_EQ(pool.len, 20);
}

TEST(DVectorPool, ABorrowedVectorKeepsItsOldValues) {
  DVectorPool pool;
  DVector* v = pool.get_work(4, 0);
  for (int i = 1; i <= 4; ++i) (*v)[i] = 10.0 * i;
  pool.free_work(*v);
  DVector* again = pool.get_work(2, 0);
  ASSERT_EQ(again, v);
  EXPECT_EQ((*again)[1], 10.0);
  EXPECT_EQ((*again)[2], 20.0);
  DVector* grown = pool.get_work(6, 0);  // a new slot: storage grows zeroed
  EXPECT_EQ((*grown)[6], 0.0);
}

TEST(DVectorPool, GrowthExtendsTheSlotArray) {
  DVectorPool pool;
  std::set<DVector*> seen;
  for (int n = 1; n <= 9; ++n) seen.insert(pool.get_work(1, 0));
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_EQ(pool.len, 9);
  EXPECT_EQ(pool.capacity(), 18);  // 8*5/4 + max((8 + 1)/2, 8)
}

TEST(DVectorPool, ZeroLengthBorrowReservesItsObject) {
  DVectorPool pool;
  DVector* a = pool.get_work(0, 4);
  DVector* b = pool.get_work(0, 4);
  EXPECT_NE(a, b);  // a counts as in use although its length is 0
  a->push(1.0);
  b->push(2.0);
  EXPECT_EQ((*a)[1], 1.0);
  EXPECT_EQ((*b)[1], 2.0);
  pool.free_work(*a);
  EXPECT_EQ(pool.get_work(0, 0), a);
}

// DVectorPool::get_work, LVectorPool::get_work, matrixpool::get_work
TEST(WorkPools, AnObjectShrunkToNothingStaysLentOut) {
  // Its borrower still holds it: the next borrow must get another object.
  DVectorPool dpool;
  DVector* d = dpool.get_work(3, 0);
  d->resize(0, -1);
  DVector* d2 = dpool.get_work(2, 0);
  EXPECT_NE(d2, d);
  dpool.free_work(*d);
  EXPECT_EQ(dpool.get_work(1, 0), d);

  LVectorPool lpool;
  LVector* l = lpool.get_work(4, 0);
  l->resize(0, -1);
  EXPECT_NE(lpool.get_work(1, 0), l);
  lpool.free_work(*l);
  EXPECT_EQ(lpool.get_work(1, 0), l);

  matrixpool mpool;
  DMatrix* m = mpool.get_work(2, 2);
  m->I = 0;  // emptied by its borrower
  EXPECT_NE(mpool.get_work(1, 2), m);
  mpool.free_work(*m);
  EXPECT_EQ(mpool.get_work(1, 2), m);
}

TEST(DVectorPool, ConcurrentBorrowersNeverShareAnObject) {
  DVectorPool pool;
  constexpr int kThreads = 4, kRounds = 300;
  std::atomic<int> clashes{0};
  std::vector<std::unique_ptr<LambdaThread>> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.push_back(std::make_unique<LambdaThread>([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const bool empty = r % 2 == 0;
        DVector* v = pool.get_work(empty ? 0 : 3, 8);
        // A zero-length borrower appends, the others overwrite; nobody else
        // may see the value while it is borrowed.
        if (empty)
          v->push(double(t));
        else
          (*v)[1] = double(t);
        const int32_t n = empty ? 1 : 3;
        for (int k = 0; k < 20; ++k)
          if ((*v)[1] != double(t) || v->len != n) clashes++;
        pool.free_work(*v);
      }
    }));
  for (auto& th : threads) th->start();
  for (auto& th : threads) th->wait();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_LE(pool.len, kThreads);
}

TEST(LVectorPool, BorrowsAndGivesBack) {
  LVectorPool pool;
  LVector* a = pool.get_work(2, 5);
  EXPECT_EQ(a->len, 2);
  EXPECT_GE(a->capacity(), 5);
  LVector* b = pool.get_work(0, 0);
  EXPECT_NE(a, b);
  pool.free_work(*a);
  EXPECT_EQ(pool.get_work(1, 0), a);
}

TEST(matrixpool, ReshapesOrKeepsTheStorage) {
  matrixpool pool;
  DMatrix* m = pool.get_work(2, 3);
  EXPECT_EQ(m->I, 2);
  EXPECT_EQ(m->J, 3);
  m->fill(7.0);
  pool.free_work(*m);
  EXPECT_EQ(m->I, 0);

  DMatrix* same = pool.get_work(2, 3);  // same column count: old values
  ASSERT_EQ(same, m);
  EXPECT_EQ((*same)(2, 3), 7.0);
  pool.free_work(*same);

  DMatrix* other = pool.get_work(2, 2);  // another column count: zeros only
  ASSERT_EQ(other, m);
  EXPECT_EQ(other->J, 2);
  EXPECT_EQ((*other)(1, 1), 0.0);
  EXPECT_EQ((*other)(2, 2), 0.0);

  DMatrix* second = pool.get_work(0, 4);
  DMatrix* third = pool.get_work(0, 4);
  EXPECT_NE(second, other);
  EXPECT_NE(second, third);  // zero-row borrows are reserved too
}

TEST(MatrixWork, CreatedOnFirstUseAndReleased) {
  ThreadContext* context = current_thread_context(-1);
  release_current_matrix_work();  // without a workspace: nothing
  EXPECT_EQ(context->matrix_workspace, nullptr);
  const int64_t start = context->allocated_bytes;
  MatrixWork& w = current_matrix_work();
  EXPECT_EQ(context->matrix_workspace, &w);
  EXPECT_EQ(&matrix_work_of(*context), &w);
  EXPECT_EQ(w.dv1.capacity(), 0);
  EXPECT_EQ(w.dv1.thread, -1);
  EXPECT_EQ(w.dm3.Lim, 0);
  EXPECT_EQ(context->allocated_bytes, start);  // members start empty
  w.dv5.create(3, 3);
  w.lv2.create(2, 2);
  w.dm2.Create(2, 2, 0);
  release_current_matrix_work();
  EXPECT_EQ(context->matrix_workspace, nullptr);
  EXPECT_EQ(context->allocated_bytes, start);
  MatrixWork& again = current_matrix_work();
  EXPECT_EQ(again.dv5.capacity(), 0);
  EXPECT_EQ(context->matrix_work(), &again);
  context->release_matrix_work();
  EXPECT_EQ(context->matrix_workspace, nullptr);
  context->release_matrix_work();  // twice: nothing
}

TEST(MatrixWork, EachThreadHasItsOwn) {
  MatrixWork* main_work = &current_matrix_work();
  MatrixWork* other = nullptr;
  bool released = false;
  run_on_thread([&] {
    other = &current_matrix_work();
    other->dv1.create(4, 4);
    release_current_matrix_work();
    released = current_thread_context(-1)->matrix_workspace == nullptr;
  });
  EXPECT_NE(other, main_work);
  EXPECT_TRUE(released);
  EXPECT_EQ(&current_matrix_work(), main_work);
  release_current_matrix_work();
}
