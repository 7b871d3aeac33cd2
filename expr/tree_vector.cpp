#include "expr/tree_vector.h"

#include <algorithm>

#include "base/rt_exception.h"
#include "expr/tree.h"

namespace {

[[noreturn]] void already_allocated() { Exec_Error("NEW treeVECTOR ALREADY ALLOCATED"); }

}  // namespace

// ---- TreeVector ----

TreeVector::~TreeVector() { delete[] trees; }

void TreeVector::create(int32_t n, int32_t lim) {
  if (limit != 0) already_allocated();
  limit = std::max(n, lim);
  trees = new Tree*[static_cast<size_t>(limit) + 1]();
  length = n;
}

void TreeVector::resize(int32_t n, int32_t lim) {
  lim = std::max(n, lim);
  if (lim > limit) {
    Tree** grown = new Tree*[static_cast<size_t>(lim) + 1]();
    if (trees) std::copy(trees, trees + limit + 1, grown);
    delete[] trees;
    trees = grown;
    limit = lim;
  }
  length = n;
}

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

void TreeVector::take(TreeVector& other) {
  if (&other == this) return;
  release(true);
  length = other.length;
  limit = other.limit;
  trees = other.trees;
  other.length = other.limit = 0;
  other.trees = nullptr;
}

// ---- TreeVector2 ----

TreeVector2::~TreeVector2() { delete[] rows; }

void TreeVector2::create(int32_t n, int32_t lim) {
  if (limit != 0) already_allocated();
  limit = std::max(n, lim);
  rows = new TreeVector[static_cast<size_t>(limit) + 1];
  length = n;
}

void TreeVector2::resize(int32_t n, int32_t lim) {
  lim = std::max(n, lim);
  if (lim > limit) {
    TreeVector* grown = new TreeVector[static_cast<size_t>(lim) + 1];
    for (int32_t i = 0; i <= limit && rows; ++i) grown[i].take(rows[i]);
    delete[] rows;
    rows = grown;
    limit = lim;
  }
  length = n;
}

int32_t TreeVector2::push() {
  if (length >= limit) resize(length, limit * 5 / 4 + 8);
  ++length;
  // A slot re-used after the length was lowered starts empty again; its
  // old trees are not freed here (a lowered length gave them away).
  rows[length].resize(0, 0);
  return length;
}

void TreeVector2::release(bool free_trees) {
  if (!rows) {
    length = limit = 0;
    return;
  }
  for (int32_t i = 0; i <= limit; ++i) rows[i].release(free_trees && i >= 1 && i <= length);
  delete[] rows;
  rows = nullptr;
  length = limit = 0;
}

void TreeVector2::copy(const TreeVector2& other) {
  if (&other == this) return;
  release(true);
  create(other.length, other.length);
  for (int32_t i = 1; i <= other.length; ++i) rows[i].copy(other.rows[i]);
}

void TreeVector2::take(TreeVector2& other) {
  if (&other == this) return;
  release(true);
  length = other.length;
  limit = other.limit;
  rows = other.rows;
  other.length = other.limit = 0;
  other.rows = nullptr;
}

// ---- TreeVector3 ----

TreeVector3::~TreeVector3() { delete[] rows; }

void TreeVector3::create(int32_t n, int32_t lim) {
  if (limit != 0) already_allocated();
  limit = std::max(n, lim);
  rows = new TreeVector2[static_cast<size_t>(limit) + 1];
  length = n;
}

void TreeVector3::resize(int32_t n, int32_t lim) {
  lim = std::max(n, lim);
  if (lim > limit) {
    TreeVector2* grown = new TreeVector2[static_cast<size_t>(lim) + 1];
    for (int32_t i = 0; i <= limit && rows; ++i) grown[i].take(rows[i]);
    delete[] rows;
    rows = grown;
    limit = lim;
  }
  length = n;
}

void TreeVector3::release(bool free_trees) {
  if (!rows) {
    length = limit = 0;
    return;
  }
  for (int32_t i = 0; i <= limit; ++i) rows[i].release(free_trees && i >= 1 && i <= length);
  delete[] rows;
  rows = nullptr;
  length = limit = 0;
}

void TreeVector3::take(TreeVector3& other) {
  if (&other == this) return;
  release(true);
  length = other.length;
  limit = other.limit;
  rows = other.rows;
  other.length = other.limit = 0;
  other.rows = nullptr;
}
