// Lock-guarded pools of work objects: DVectorPool, LVectorPool, matrixpool.
//
// Any thread borrows a work DVector, LVector or DMatrix of a requested size
// with get_work and gives it back with free_work. A pool is the record of
// the matching vector of separately stored objects (DVectorV, LVectorV,
// DMatrixV) plus one BMutex that guards every get_work and free_work; the
// pool owns all its objects, which keep their storage between borrowings
// and are never cleared (a borrower that needs zeros clears the object
// itself). Borrowing is a linear scan of the handed-out slots.
//
// An object is free from its give-back (free_work, which also sets its
// length or row count to 0) until it is borrowed again. The pool keeps that
// mark itself, under its lock, apart from the object's length, which the
// borrower changes without the lock: a borrower that asks for length 0, or
// shrinks its object to length 0, still has it to itself.
#pragma once

#include <cstdint>
#include <vector>

#include "base/locks.h"
#include "containers/object_vectors.h"

class DVectorPool : public DVectorV {
 public:
  // An empty pool (no slots).
  DVectorPool() { create(0, 0); }
  // length null slots with room for max(length, limit).
  DVectorPool(int32_t length, int32_t limit) { create(length, limit); }
  // Releases and deletes every object, then the slot array.
  ~DVectorPool() { free_vectors(true); }

  // A free DVector of the given length with capacity at least
  // max(length, limit); its old values stay where the new length covers
  // them.
  DVector* get_work(int32_t length, int32_t limit);
  // Gives v back (length 0, storage and values kept); an object that is
  // not in the pool changes nothing.
  void free_work(DVector& v);

  BMutex mutex;

 private:
  std::vector<uint8_t> borrowed_;  // by slot: lent out, until free_work
};

class LVectorPool : public LVectorV {
 public:
  LVectorPool() { create(0, 0); }
  LVectorPool(int32_t length, int32_t limit) { create(length, limit); }
  ~LVectorPool() { free_vectors(true); }

  LVector* get_work(int32_t length, int32_t limit);
  void free_work(LVector& v);

  BMutex mutex;

 private:
  std::vector<uint8_t> borrowed_;
};

class matrixpool : public DMatrixV {
 public:
  matrixpool() { create(0, 0); }
  matrixpool(int32_t length, int32_t limit) { create(length, limit); }
  ~matrixpool() { free_matrices(true); }

  // A free DMatrix of rows x columns. A free matrix with another column
  // count is reshaped (zeros only, since it has no rows); with the same
  // column count it keeps its storage and old values.
  DMatrix* get_work(int32_t rows, int32_t columns);
  // Gives M back by setting its row count to 0.
  void free_work(DMatrix& M);

  BMutex mutex;

 private:
  std::vector<uint8_t> borrowed_;
};
