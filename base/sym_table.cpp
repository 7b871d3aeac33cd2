#include "base/sym_table.h"

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"

namespace {

// Sign of BString::compare(name, b's name): shorter first, then strncmp.
inline int name_compare(const BString& name, const SymNode* b) {
  const int n = name.length();
  if (n != b->name.length()) return n - b->name.length();
  const unsigned char* x = reinterpret_cast<const unsigned char*>(name.c_str());
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b->name.c_str());
  for (int i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    if (x[i] == 0) break;  // strncmp stops at a NUL both hold
  }
  return 0;
}

// Negative when (name, hash, key) orders before b: hash first (unsigned),
// then the name key, then the name.
inline int key_compare(const BString& name, uint32_t hash, uint32_t key, const SymNode* b) {
  if (hash != b->hash) return hash < b->hash ? -1 : 1;
  if (key != b->key) return key < b->key ? -1 : 1;
  return name_compare(name, b);
}

constexpr int kScopeGrowth = 10;
// The scope count and capacity are 16-bit fields.
constexpr int kMaxScopes = 65535 - kScopeGrowth;

}  // namespace

// ---- SymNode ----

SymNode::SymNode() : key(name_key(name)) {}

SymNode::SymNode(const BString& n, uint32_t h) : name(n), hash(h), key(name_key(n)) {}

SymNode::SymNode(const BString& n) : name(n), hash(n.hash()), key(name_key(n)) {}

uint32_t SymNode::name_key(const BString& name) {
  // FNV-1a over the characters the name compare looks at: up to the length
  // or a NUL, so names the compare calls equal share a key.
  uint32_t k = 2166136261u;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name.c_str());
  for (int i = 0, n = name.length(); i < n && p[i] != 0; ++i) {
    k ^= p[i];
    k *= 16777619u;
  }
  return k;
}

SymNode::~SymNode() {
  name.release();
}

// ---- SymTable ----

SymTable::SymTable() : owner(static_cast<int16_t>(current_thread_index(-1))) {}

SymTable::~SymTable() {
  root = free_subtree(root);
}

SymNode* SymTable::find(const BString& name, uint32_t hash) const {
  SymNode* p = root;
  // Down by the hash alone until a node shares it; most lookups end there,
  // at their own name, without computing the key.
  while (p && hash != p->hash) p = hash < p->hash ? p->smaller : p->greater;
  if (!p) return nullptr;
  if (name_compare(name, p) == 0) return p;
  // Hash and key as one integer, so that a step inside a group of equal
  // hashes is one comparison as well.
  const uint64_t want = (uint64_t{hash} << 32) | SymNode::name_key(name);
  while (p) {
    const uint64_t have = (uint64_t{p->hash} << 32) | p->key;
    if (want == have) {
      const int c = name_compare(name, p);
      if (c == 0) return p;
      p = c < 0 ? p->smaller : p->greater;
    } else {
      p = want < have ? p->smaller : p->greater;
    }
  }
  return nullptr;
}

std::atomic<uint64_t> SymTable::insertions_{0};

SymNode* SymTable::insert(SymNode* q) {
  insertions_.fetch_add(1, std::memory_order_relaxed);
  q->smaller = nullptr;
  q->greater = nullptr;
  q->balance = SymNode::kEven;
  // The name may have been set after the node was made.
  q->key = SymNode::name_key(q->name);
  if (!root) {
    root = q;
    return q;
  }
  // One pass down, remembering the last unbalanced node s and its parent.
  SymNode* s_parent = nullptr;
  SymNode* s = root;
  SymNode* p = root;
  for (;;) {
    int c = key_compare(q->name, q->hash, q->key, p);
    if (c == 0) {
      delete q;
      return p;
    }
    SymNode* next = c < 0 ? p->smaller : p->greater;
    if (!next) {
      if (c < 0)
        p->smaller = q;
      else
        p->greater = q;
      break;
    }
    if (next->balance != SymNode::kEven) {
      s_parent = p;
      s = next;
    }
    p = next;
  }
  const uint8_t side =
      key_compare(q->name, q->hash, q->key, s) < 0 ? SymNode::kSmallerHigh : SymNode::kGreaterHigh;
  const uint8_t other =
      side == SymNode::kSmallerHigh ? SymNode::kGreaterHigh : SymNode::kSmallerHigh;
  SymNode* r = side == SymNode::kSmallerHigh ? s->smaller : s->greater;
  for (SymNode* n = r; n != q;) {
    if (key_compare(q->name, q->hash, q->key, n) < 0) {
      n->balance = SymNode::kSmallerHigh;
      n = n->smaller;
    } else {
      n->balance = SymNode::kGreaterHigh;
      n = n->greater;
    }
  }
  if (s->balance == SymNode::kEven) {
    s->balance = side;
    return q;
  }
  if (s->balance == other) {
    s->balance = SymNode::kEven;
    return q;
  }
  SymNode* top;
  if (r->balance == side) {
    if (side == SymNode::kSmallerHigh) {
      s->smaller = r->greater;
      r->greater = s;
    } else {
      s->greater = r->smaller;
      r->smaller = s;
    }
    s->balance = SymNode::kEven;
    r->balance = SymNode::kEven;
    top = r;
  } else {
    SymNode* m;
    if (side == SymNode::kSmallerHigh) {
      m = r->greater;
      r->greater = m->smaller;
      m->smaller = r;
      s->smaller = m->greater;
      m->greater = s;
    } else {
      m = r->smaller;
      r->smaller = m->greater;
      m->greater = r;
      s->greater = m->smaller;
      m->smaller = s;
    }
    s->balance = m->balance == side ? other : SymNode::kEven;
    r->balance = m->balance == other ? side : SymNode::kEven;
    m->balance = SymNode::kEven;
    top = m;
  }
  if (!s_parent)
    root = top;
  else if (s_parent->smaller == s)
    s_parent->smaller = top;
  else
    s_parent->greater = top;
  return q;
}

SymNode* SymTable::clear() {
  root = free_subtree(root);
  return root;
}

void SymTable::free_nodes(SymNode* node) {
  if (node->smaller) free_nodes(node->smaller);
  if (node->greater) free_nodes(node->greater);
  delete node;
}

SymNode* SymTable::free_subtree(SymNode* node) {
  if (node) free_nodes(node);
  return nullptr;
}

void SymTable::dump_node(const SymNode* node, FILE* out, int depth) {
  if (!node) return;
  fprintf(out, "%8p hash=%8x  (%8p,%8p)%3d%2d  %8p|%s\n", static_cast<const void*>(node),
          node->hash, static_cast<const void*>(node->smaller),
          static_cast<const void*>(node->greater), depth, node->balance,
          static_cast<const void*>(node->name.c_str()), node->name.c_str());
  dump_node(node->smaller, out, depth + 1);
  dump_node(node->greater, out, depth + 1);
}

// ---- symtab ----

symtab::symtab() : owner_(static_cast<int16_t>(current_thread_index(-1))) {}

symtab::~symtab() {
  for (int i = depth_; i >= 1; --i) delete scopes_[i];
  delete[] scopes_;
}

SymTable* symtab::nest() {
  KX_TRACE_THREAD("symtab::nest", owner_);
  if (depth_ >= capacity_) {
    if (capacity_ > kMaxScopes) UNCLE("Scopes Nested Too Deeply");
    int grown = capacity_ + kScopeGrowth;
    SymTable** a = new SymTable*[grown + 1]();
    for (int i = 1; i <= depth_; ++i) a[i] = scopes_[i];
    delete[] scopes_;
    scopes_ = a;
    capacity_ = static_cast<uint16_t>(grown);
  }
  SymTable* t = new SymTable();
  scopes_[++depth_] = t;
  return t;
}

SymTable* symtab::pop() {
  if (depth_ == 0) return nullptr;
  delete scopes_[depth_];
  scopes_[depth_] = nullptr;
  --depth_;
  return depth_ > 0 ? scopes_[depth_] : nullptr;
}

SymNode* symtab::find(const BString& name, uint32_t hash) const {
  for (int i = depth_; i >= 1; --i)
    if (SymNode* n = scopes_[i]->find(name, hash)) return n;
  return nullptr;
}

void symtab::release(bool free_nodes) {
  KX_TRACE_THREAD("symtab::release", owner_);
  if (!free_nodes) TRAP("SymTable release no-subfree is not implemented");
  for (int i = depth_; i >= 1; --i) delete scopes_[i];
  delete[] scopes_;
  scopes_ = nullptr;
  depth_ = 0;
  capacity_ = 0;
}

void symtab::resize() {
  KX_TRACE_THREAD("symtab::resize", owner_);
  throw RTException("RESIZE SymTableNest", RTException::stop_exec);
}
