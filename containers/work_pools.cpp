#include "containers/work_pools.h"

namespace {

// How the borrowing steps see one kind of work object.
struct VectorKind {
  template <class V>
  static void set_free(V& v) {
    v.len = 0;
  }
  // A vector taken in the scan is resized when it is asked for a length or
  // is too small for the limit.
  template <class V>
  static void prepare_found(V& v, int32_t length, int32_t limit) {
    if (length != 0 || v.capacity() < limit) v.resize(length, limit);
  }
  // The appended slot's vector is resized when its length differs or it is
  // too small.
  template <class V>
  static void prepare_new(V& v, int32_t length, int32_t limit) {
    if (v.len != length || v.capacity() < limit) v.resize(length, limit);
  }
};

struct MatrixKind {
  static void set_free(DMatrix& m) { m.I = 0; }
  static void prepare_found(DMatrix& m, int32_t rows, int32_t columns) {
    if (rows != 0 || columns != m.J) m.Resize(rows, columns, 0);
  }
  static void prepare_new(DMatrix& m, int32_t rows, int32_t columns) {
    if (m.I != rows || m.J != columns) m.Resize(rows, columns, 0);
  }
};

// The borrowing steps shared by the three pools; the caller holds the lock.
// Whether a slot's object is lent out is kept in borrowed, by slot, never
// read from the object: its borrower changes the object's size without the
// lock, and may well shrink it to 0 while still using it.
template <class Kind, class Pool>
typename Pool::object_type* borrow(Pool& pool, std::vector<uint8_t>& borrowed, int32_t a,
                                   int32_t b) {
  using Object = typename Pool::object_type;
  Object* taken = nullptr;
  int32_t slot = 0;
  for (int32_t i = 1; i <= pool.len && taken == nullptr; ++i) {
    if (static_cast<size_t>(i) < borrowed.size() && borrowed[i] != 0) continue;
    Object*& p = pool.data[i];
    if (p == nullptr) p = new Object();
    taken = p;
    slot = i;
  }
  if (taken != nullptr) {
    Kind::prepare_found(*taken, a, b);
  } else {
    const int32_t n = pool.len + 1;
    if (pool.capacity() < n) pool.extend((pool.len + 1) / 2);
    pool.len = n;
    if (pool.data[n] == nullptr) pool.data[n] = new Object();
    taken = pool.data[n];
    slot = n;
    Kind::prepare_new(*taken, a, b);
  }
  if (borrowed.size() < static_cast<size_t>(pool.capacity()) + 1)
    borrowed.resize(static_cast<size_t>(pool.capacity()) + 1, 0);
  borrowed[slot] = 1;
  return taken;
}

template <class Kind, class Pool, class Object>
void give_back(Pool& pool, std::vector<uint8_t>& borrowed, Object& object) {
  for (int32_t i = 1; i <= pool.capacity(); ++i)
    if (pool.data[i] == &object) {
      Kind::set_free(object);
      if (static_cast<size_t>(i) < borrowed.size()) borrowed[i] = 0;
    }
}

}  // namespace

DVector* DVectorPool::get_work(int32_t length, int32_t limit) {
  Locker lock(mutex, "DVectorPool::get_work", -1);
  return borrow<VectorKind>(*this, borrowed_, length, limit);
}

void DVectorPool::free_work(DVector& v) {
  Locker lock(mutex, "DVectorPool::get_work", -1);
  give_back<VectorKind>(*this, borrowed_, v);
}

LVector* LVectorPool::get_work(int32_t length, int32_t limit) {
  Locker lock(mutex, "LVectorPool::get_work", -1);
  return borrow<VectorKind>(*this, borrowed_, length, limit);
}

void LVectorPool::free_work(LVector& v) {
  Locker lock(mutex, "LVectorPool::get_work", -1);
  give_back<VectorKind>(*this, borrowed_, v);
}

DMatrix* matrixpool::get_work(int32_t rows, int32_t columns) {
  Locker lock(mutex, "matrixpool::get_work", -1);
  return borrow<MatrixKind>(*this, borrowed_, rows, columns);
}

void matrixpool::free_work(DMatrix& M) {
  Locker lock(mutex, "matrixpool::get_work", -1);
  give_back<MatrixKind>(*this, borrowed_, M);
}
