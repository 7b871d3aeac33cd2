// Symbol tables: SymNode (a named entry), SymTable (an AVL tree of nodes
// keyed by hash, then name) and symtab (a stack of tables for nested
// scopes).
//
// Key order: a node is smaller when its hash is below (unsigned); at equal
// hashes when its name key is below; at equal keys too when BString::compare
// of the names is negative. A node is the same key when hash and name are
// equal (the name key follows from the name). The string hash gives
// generated names (a1, a2, ... u_1_1, ...) only a few hundred values per
// hundred thousand names; the name key, a well-spread hash, keeps the
// comparisons inside such a group integer ones. Lookups compute it only
// when they meet a node of their hash that is not their name. The hash is
// the value printed and passed around; the key stays inside the table.
//
// Derived records (the script's symbol records) derive from SymNode; a table
// deletes its nodes through the virtual destructor, so they are destroyed
// whole. A table owns its nodes; a symtab owns its scope tables. Tables and
// stacks belong to the thread that parses.
#ifndef KX_BASE_SYM_TABLE_H
#define KX_BASE_SYM_TABLE_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/bstring.h"

class SymNode {
 public:
  // Balance values: both subtrees equally high, the smaller one higher, the
  // greater one higher.
  static constexpr uint8_t kEven = 0;
  static constexpr uint8_t kSmallerHigh = 1;
  static constexpr uint8_t kGreaterHigh = 2;

  // Empty name, hash 0.
  SymNode();
  // A copy of the name with the given hash.
  SymNode(const BString& name, uint32_t hash);
  // A copy of the name with hash = BString::hash(name).
  explicit SymNode(const BString& name);
  virtual ~SymNode();
  SymNode(const SymNode&) = delete;
  SymNode& operator=(const SymNode&) = delete;

  SymNode* greater = nullptr;
  SymNode* smaller = nullptr;
  BString name;
  uint32_t hash = 0;
  uint8_t balance = kEven;
  // Orders nodes of equal hash before their names are compared. Set from
  // the name by the constructors and again by SymTable::insert (a recycled
  // node may be renamed before it is inserted); never printed.
  uint32_t key = 0;

  // The key of a name: a well-spread hash of the characters up to the
  // length or a NUL (names the compare calls equal share it).
  static uint32_t name_key(const BString& name);
};

class SymTable {
 public:
  // Empty; owner = the calling thread's registry slot.
  SymTable();
  // Deletes every node.
  virtual ~SymTable();
  SymTable(const SymTable&) = delete;
  SymTable& operator=(const SymTable&) = delete;

  // The node with that key, or null.
  SymNode* find(const BString& name, uint32_t hash) const;
  // Inserts node (AVL, one pass down) and returns it; when the key is
  // already present, deletes node and returns the one in the table.
  SymNode* insert(SymNode* node);
  // Calls of insert so far, on any table of any thread. Only an insertion
  // adds a node (removals, clears and new scopes cannot), so a name that a
  // lookup missed stays missing while this count stands.
  static uint64_t insertions() { return insertions_.load(std::memory_order_relaxed); }
  // Deletes every node; returns the empty root (null).
  SymNode* clear();
  // Deletes node and both its subtrees, subtrees first.
  static void free_nodes(SymNode* node);
  // free_nodes when not null; returns null.
  static SymNode* free_subtree(SymNode* node);
  // One line per node, preorder: "%8p hash=%8x  (%8p,%8p)%3d%2d  %8p|%s\n"
  // (node, hash, smaller, greater, depth, balance, name address, name).
  static void dump_node(const SymNode* node, FILE* out, int depth);

  SymNode* root = nullptr;
  int16_t owner = 0;

 private:
  static std::atomic<uint64_t> insertions_;
};

// Stack of nested scopes: scope(1) is the outermost, scope(depth()) the
// innermost; find searches from the innermost outward.
class symtab {
 public:
  // No scopes; owner = the calling thread's registry slot.
  symtab();
  // Deletes every scope with its nodes.
  ~symtab();
  symtab(const symtab&) = delete;
  symtab& operator=(const symtab&) = delete;

  // Opens a new empty innermost scope (the array grows by 10 slots when
  // full) and returns it.
  SymTable* nest();
  // Deletes the innermost scope with its nodes; returns the new innermost
  // scope, null when none remains (or when there was none).
  SymTable* pop();
  // The first hit from the innermost scope outward, else null.
  SymNode* find(const BString& name, uint32_t hash) const;
  // With free_nodes true deletes every scope and the array; false raises
  // TRAP "SymTable release no-subfree is not implemented".
  void release(bool free_nodes);
  // Always raises "RESIZE SymTableNest" (category 1): the array grows only
  // inside nest.
  void resize();

  int depth() const { return depth_; }
  int capacity() const { return capacity_; }
  // Scope i, 1 <= i <= depth.
  SymTable* scope(int i) const { return scopes_[i]; }
  int16_t owner() const { return owner_; }

 private:
  uint16_t depth_ = 0;
  uint16_t capacity_ = 0;
  SymTable** scopes_ = nullptr;
  int16_t owner_ = 0;
};

#endif  // KX_BASE_SYM_TABLE_H
