// TreeVector, TreeVector2, TreeVector3: 1-based growable lists of
// expression trees, of tree lists and of lists of tree lists.
//
// Unlike the general containers they own the trees they hold: replace and
// release(true) free them with Free_Tree. Slot 0 is never used; empty slots
// hold null. A list belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

class Tree;

class TreeVector {
 public:
  TreeVector() = default;
  // Frees the array, not the trees (the owner releases with true first).
  ~TreeVector();
  TreeVector(const TreeVector&) = delete;
  TreeVector& operator=(const TreeVector&) = delete;

  // limit := max(length, limit); every slot null. A vector that already
  // has storage raises "NEW treeVECTOR ALREADY ALLOCATED".
  void create(int32_t length, int32_t limit);
  // limit := max(length, limit); a larger limit moves the trees into a new
  // array (new slots null); then the length is set. Shrinking frees nothing.
  void resize(int32_t length, int32_t limit);
  // Frees the tree in slot i (1 <= i <= length) and stores tree; beyond
  // the length nothing happens (tree is neither stored nor freed).
  void replace(int32_t i, Tree* tree);
  // Appends (the limit grows by 10 when full); returns the new length.
  int32_t push(Tree* tree);
  // With free_trees frees the trees 1..length; then the array. Length and
  // limit 0.
  void release(bool free_trees);
  // Releases its own trees, then deep copies the other's.
  void copy(const TreeVector& other);
  // Releases its own trees, takes the other's storage; other left empty.
  void take(TreeVector& other);

  // print_tree of each element titled "%s[%d]" (name, position). Defined in
  // the analysis target (tree_print.cpp) with the tree printers.
  void print(FILE* file, const char* name) const;

  int32_t size() const { return length; }
  Tree*& operator[](int32_t i) { return trees[i]; }
  Tree* operator[](int32_t i) const { return trees[i]; }

  int32_t length = 0;
  int32_t limit = 0;
  Tree** trees = nullptr;
  void* hint = nullptr;  // cleared whenever push grows the array
};

class TreeVector2 {
 public:
  TreeVector2() = default;
  ~TreeVector2();
  TreeVector2(const TreeVector2&) = delete;
  TreeVector2& operator=(const TreeVector2&) = delete;

  void create(int32_t length, int32_t limit);
  // Moves the contained lists into a larger array when needed.
  void resize(int32_t length, int32_t limit);
  // Appends an empty list (limit * 5 / 4 + 8 when full); the new length.
  int32_t push();
  void release(bool free_trees);
  void copy(const TreeVector2& other);
  void take(TreeVector2& other);

  // "%s(%d)\n" (name, length), then per row "%s[%d]" as its name, "%s(%d)\n"
  // with that name and the row's length, and the row's print.
  void print(FILE* file, const char* name) const;

  int32_t size() const { return length; }
  TreeVector& operator[](int32_t i) { return rows[i]; }
  const TreeVector& operator[](int32_t i) const { return rows[i]; }

  int32_t length = 0;
  int32_t limit = 0;
  TreeVector* rows = nullptr;
};

class TreeVector3 {
 public:
  TreeVector3() = default;
  ~TreeVector3();
  TreeVector3(const TreeVector3&) = delete;
  TreeVector3& operator=(const TreeVector3&) = delete;

  void create(int32_t length, int32_t limit);
  void resize(int32_t length, int32_t limit);
  void release(bool free_trees);
  void take(TreeVector3& other);

  // Per element "%s[%d]" as its name, "%s : %d\n" with that name and the
  // element's length, then the element's print.
  void print(FILE* file, const char* name) const;

  int32_t size() const { return length; }
  TreeVector2& operator[](int32_t i) { return rows[i]; }

  int32_t length = 0;
  int32_t limit = 0;
  TreeVector2* rows = nullptr;
};
