// Vectors of separately stored objects: DVectorV, LVectorV and DMatrixV
// hold pointers to DVector, LVector and DMatrix objects allocated on their
// own, so an element keeps its address while the outer array grows (the
// work pools, the diagonal blocks and pivots of the block preconditioners,
// lists of LVectors in the mesh code).
//
// The record is the container header (container_header.h) over an array of
// object pointers, element 0 always null; (capacity + 1) pointers are
// counted. The vector owns its pointer array only: release frees the array
// and leaves the objects to whoever else holds them; free_vectors /
// free_matrices with the flag set release and delete the objects too.
// extend fills new slots with new empty objects (thread index -1); create
// and resize leave new slots null. A slot may be null: the prints skip null
// slots (print_labelled shows one as an empty element, a dot), the copies
// give a null slot a new object before assigning, and block_solve refuses.
// Used by one thread at a time, or under the lock of a pool embedding it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "containers/container_header.h"
#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

class BStringVector;
class LVectorV;

template <class Derived, class T>
class ObjectVector : public Vector<Derived, T*> {
  using Base = Vector<Derived, T*>;

 public:
  using object_type = T;
  using Base::Base;
  ObjectVector(ObjectVector&&) noexcept = default;

  // Room for at least n more slots: capacity * 5 / 4 + max(n, 8) when that
  // is more; every slot past the old capacity gets a new empty object. The
  // length does not change.
  void extend(int32_t n) {
    const int32_t old_cap = this->capacity();
    const int32_t cap = old_cap * 5 / 4 + std::max(n, int32_t(8));
    if (cap <= old_cap) return;
    this->resize(this->len, cap);
    for (int32_t i = old_cap + 1; i <= cap; ++i) this->data[i] = new T();
  }

  // Every element 1..length becomes a copy of v.
  void fill(const T& v) {
    for (int32_t i = 1; i <= this->len; ++i) object_at(i).assign(v);
  }

  // Length n (no limit), element i a copy of *objects[i - 1].
  void copy_from_array(T* const* objects, int32_t n) {
    if (this->len != n) this->resize(n, -1);
    for (int32_t i = 1; i <= n; ++i) object_at(i).assign(*objects[i - 1]);
  }

 protected:
  // With the flag: release and delete every object in slots 1..capacity
  // and null the slots; then release the array. An object found in several
  // slots (remove_at and the pops leave a copy of the pointer beyond the
  // length) is deleted once.
  void free_objects(bool flag) {
    if (flag) {
      const int32_t cap = this->capacity();
      for (int32_t i = 1; i <= cap; ++i) {
        T* p = this->data[i];
        if (p == nullptr) continue;
        for (int32_t k = i; k <= cap; ++k)
          if (this->data[k] == p) this->data[k] = nullptr;
        if constexpr (requires { p->Release(); })
          p->Release();
        else
          p->release();
        delete p;
      }
    }
    this->release();
  }

  // Element i, created empty first when its slot is null.
  T& object_at(int32_t i) {
    if (this->data[i] == nullptr) this->data[i] = new T();
    return *this->data[i];
  }
};

// ---- DVectorV ----

class DVectorV : public ObjectVector<DVectorV, DVector> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DVectorV);
  using ObjectVector::ObjectVector;

  void free_vectors(bool flag) { free_objects(flag); }

  // "%s DVectorV(%d,%d,%p)%s".
  void print_header(FILE* file, const char* caption, const char* tail) const;
  // "%s(%d)" without a line end, then each present element's table under
  // "caption[i]"; a and b pass to DVector::print_table.
  void print_table(FILE* file, const char* caption, int a, int b) const;
  void print_table_named(FILE* file, const char* caption, const BStringVector& names, int a,
                         int b) const;
  // Elements of length 0 (and null slots) print as a run of dots closed by
  // a line end; the others with the labelled print under "caption[i]".
  void print_labelled(FILE* file, const char* caption, int a, int b) const;
  void print_labelled_named(FILE* file, const char* caption, const BStringVector& names, int a,
                            int b) const;
  void print_hex(FILE* file, const char* caption, int a, int b) const;
  void print_hex_named(FILE* file, const char* caption, const BStringVector& names, int a,
                       int b) const;
};

// ---- DMatrixV ----

class DMatrixV : public ObjectVector<DMatrixV, DMatrix> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(DMatrixV);
  using ObjectVector::ObjectVector;

  void free_matrices(bool flag) { free_objects(flag); }

  // Solves the block-diagonal system in place in b, block i factored by
  // DMatrix::lapack_factor into *pivots[i]; b holds the sum of the blocks'
  // row counts. trans 'N' or 'T'. Returns the largest of 0 and the blocks'
  // info codes. A missing block or pivot list raises UNCLE.
  int block_solve(DVector& b, const LVectorV& pivots, char trans) const;

  // "%s\n", then each block's table "Block %d" (10 digits, 10 columns).
  void print_blocks(FILE* file, const char* caption) const;
};

// ---- LVectorV ----

// Besides the storage, the list operations of LVector on the element
// pointers as opaque values: compared by identity, ordered as unsigned
// numbers, null in place of zero.
class LVectorV : public ObjectVector<LVectorV, LVector> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(LVectorV);
  using ObjectVector::ObjectVector;
  using P = LVector*;

  void free_vectors(bool flag) { free_objects(flag); }

  int32_t push2(P a, P b);
  int32_t push3(P a, P b, P c);
  int32_t push4(P a, P b, P c, P d);
  int32_t push5(P a, P b, P c, P d, P e);
  void append(const LVectorV& x);
  // The last (first) element taken off; null when empty.
  P pop();
  P pop_front();
  // Null is not pushed (0); a present pointer gives its index.
  int32_t push_unique_nonnull(P p);
  void push_unique_nonnull2(P a, P b);
  void push_unique_nonnull3(P a, P b, P c);
  void append_unique_nonnull(const LVectorV& x);
  // 0 when absent.
  int32_t find(P p) const;
  int32_t find_from(P p, int32_t start) const;
  void remove_swap(P p);
  void remove_value(P p);
  void remove_at(int32_t index);
  void drop_front(int32_t index);
  void remove_nulls();
  int32_t intersect(const LVectorV& x, const LVectorV& y);
  void insert_sorted(P p);
  void insert_sorted_all(const LVectorV& x);
  void insert_at(int32_t index, P p);
  // Bisection on ascending addresses (see LVector::locate).
  int32_t locate(P p, int32_t lo, int32_t hi) const;
  int32_t locate_hint(P p, int32_t* hint) const;

  // "%s\n", then each LVector's table "Block %d" (width 7, 20 per row).
  void print_blocks(FILE* file, const char* caption) const;
};
