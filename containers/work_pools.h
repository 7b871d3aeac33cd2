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
// An object is free while its length (a matrix: its row count) is 0 and it
// is not reserved. A borrow of length (rows) 0 reserves its object until
// free_work gives it back, so two borrowers are never handed the same
// object; once such a borrower has filled the object, its length marks it
// in use as for any other borrow.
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
  std::vector<uint8_t> reserved_;  // by slot: borrowed with length 0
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
  std::vector<uint8_t> reserved_;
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
  std::vector<uint8_t> reserved_;
};
