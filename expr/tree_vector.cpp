#include "expr/tree_vector.h"

#include <algorithm>

#include "base/rt_exception.h"
#include "expr/tree.h"

namespace {

[[noreturn]] void already_allocated() { Exec_Error("NEW treeVECTOR ALREADY ALLOCATED"); }

// The three levels share their storage handling; `slots` names the array
// member (trees or rows). Growing moves each slot: tree pointers are
// copied, contained lists are taken over.
void move_slot(Tree*& to, Tree*& from) { to = from; }
template <class Row>
void move_slot(Row& to, Row& from) {
  to.take(from);
}

template <class V, class T>
void create_slots(V& v, T* V::*slots, int32_t n, int32_t lim) {
  if (v.limit != 0) already_allocated();
  v.limit = std::max(n, lim);
  v.*slots = new T[static_cast<size_t>(v.limit) + 1]();
  v.length = n;
}

template <class V, class T>
void resize_slots(V& v, T* V::*slots, int32_t n, int32_t lim) {
  lim = std::max(n, lim);
  if (lim > v.limit) {
    T* grown = new T[static_cast<size_t>(lim) + 1]();
    T* old = v.*slots;
    if (old)
      for (int32_t i = 0; i <= v.limit; ++i) move_slot(grown[i], old[i]);
    delete[] old;
    v.*slots = grown;
    v.limit = lim;
  }
  v.length = n;
}

// Releases own trees, then takes the other's storage; other left empty.
template <class V, class T>
void take_slots(V& v, T* V::*slots, V& other) {
  if (&other == &v) return;
  v.release(true);
  v.length = other.length;
  v.limit = other.limit;
  v.*slots = other.*slots;
  other.length = other.limit = 0;
  other.*slots = nullptr;
}

// Every contained list 0..limit is released (its trees freed only for
// positions 1..length when asked), then the array.
template <class V, class Row>
void release_rows(V& v, Row* V::*slots, bool free_trees) {
  Row* rows = v.*slots;
  if (rows) {
    for (int32_t i = 0; i <= v.limit; ++i) rows[i].release(free_trees && i >= 1 && i <= v.length);
    delete[] rows;
    v.*slots = nullptr;
  }
  v.length = v.limit = 0;
}

}  // namespace

// ---- TreeVector ----

TreeVector::~TreeVector() { delete[] trees; }

void TreeVector::create(int32_t n, int32_t lim) { create_slots(*this, &TreeVector::trees, n, lim); }

void TreeVector::resize(int32_t n, int32_t lim) { resize_slots(*this, &TreeVector::trees, n, lim); }

void TreeVector::replace(int32_t i, Tree* tree) {
  if (i < 1 || i > length) return;
  Free_Tree(trees[i]);
  trees[i] = tree;
}

int32_t TreeVector::push(Tree* tree) {
  if (length >= limit) {
    resize(length, limit + 10);
    hint = nullptr;
  }
  trees[++length] = tree;
  return length;
}

void TreeVector::release(bool free_trees) {
  if (!trees) {
    length = limit = 0;
    return;
  }
  if (free_trees)
    for (int32_t i = 1; i <= length; ++i) Free_Tree(trees[i]);
  delete[] trees;
  trees = nullptr;
  length = limit = 0;
}

void TreeVector::copy(const TreeVector& other) {
  if (&other == this) return;
  release(true);
  create(other.length, other.length);
  for (int32_t i = 1; i <= other.length; ++i) trees[i] = copy_tree(other.trees[i]);
}

void TreeVector::take(TreeVector& other) { take_slots(*this, &TreeVector::trees, other); }

// ---- TreeVector2 ----

TreeVector2::~TreeVector2() { delete[] rows; }

void TreeVector2::create(int32_t n, int32_t lim) {
  create_slots(*this, &TreeVector2::rows, n, lim);
}

void TreeVector2::resize(int32_t n, int32_t lim) {
  resize_slots(*this, &TreeVector2::rows, n, lim);
}

int32_t TreeVector2::push() {
  if (length >= limit) resize(length, limit * 5 / 4 + 8);
  ++length;
  // A slot re-used after the length was lowered starts empty again; its
  // old trees are not freed here (a lowered length gave them away).
  rows[length].resize(0, 0);
  return length;
}

void TreeVector2::release(bool free_trees) { release_rows(*this, &TreeVector2::rows, free_trees); }

void TreeVector2::copy(const TreeVector2& other) {
  if (&other == this) return;
  release(true);
  create(other.length, other.length);
  for (int32_t i = 1; i <= other.length; ++i) rows[i].copy(other.rows[i]);
}

void TreeVector2::take(TreeVector2& other) { take_slots(*this, &TreeVector2::rows, other); }

// ---- TreeVector3 ----

TreeVector3::~TreeVector3() { delete[] rows; }

void TreeVector3::create(int32_t n, int32_t lim) {
  create_slots(*this, &TreeVector3::rows, n, lim);
}

void TreeVector3::resize(int32_t n, int32_t lim) {
  resize_slots(*this, &TreeVector3::rows, n, lim);
}

void TreeVector3::release(bool free_trees) { release_rows(*this, &TreeVector3::rows, free_trees); }

void TreeVector3::take(TreeVector3& other) { take_slots(*this, &TreeVector3::rows, other); }
