// Symbol tables: AVL insertion with its exact balances and rotations, key
// order by hash then name, duplicates, a randomised invariant check, nested
// scopes and the release and resize errors.
#include "base/sym_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/rt_exception.h"
#include "base/tests/text_test_support.h"

namespace {

int g_deleted = 0;

// A derived record, to see that the table deletes nodes whole.
class CountedNode : public SymNode {
 public:
  CountedNode(const char* name, uint32_t hash) : SymNode(BString(name), hash) {}
  ~CountedNode() override { ++g_deleted; }
};

template <typename F>
RTException catch_rt(F&& f) {
  try {
    f();
  } catch (const RTException& e) {
    return e;
  }
  ADD_FAILURE() << "no RTException";
  return RTException();
}

// Height of the subtree; checks the balance field and the key order.
int check_subtree(const SymNode* n, std::vector<std::pair<uint32_t, std::string>>& keys) {
  if (!n) return 0;
  int hs = check_subtree(n->smaller, keys);
  keys.emplace_back(n->hash, n->name.c_str());
  int hg = check_subtree(n->greater, keys);
  uint8_t want = hs == hg  ? SymNode::kEven
                 : hs > hg ? SymNode::kSmallerHigh
                           : SymNode::kGreaterHigh;
  EXPECT_LE(std::abs(hs - hg), 1);
  EXPECT_EQ(n->balance, want) << n->name.c_str();
  return 1 + std::max(hs, hg);
}

}  // namespace

TEST(SymTable, DuplicateKeyReturnsTheFirstNodeAndDeletesTheNew) {
  g_deleted = 0;
  {
    SymTable t;
    SymNode* first = t.insert(new CountedNode("x", 7));
    EXPECT_EQ(t.insert(new CountedNode("x", 7)), first);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(t.find(BString("x"), 7), first);
  }
  EXPECT_EQ(g_deleted, 2);
}

TEST(SymTable, AscendingHashesRotateOnce) {
  SymTable t;
  SymNode* a = t.insert(new SymNode(BString("a"), 1));
  SymNode* b = t.insert(new SymNode(BString("b"), 2));
  SymNode* c = t.insert(new SymNode(BString("c"), 3));
  EXPECT_EQ(t.root, b);
  EXPECT_EQ(b->smaller, a);
  EXPECT_EQ(b->greater, c);
  for (SymNode* n : {a, b, c}) EXPECT_EQ(n->balance, SymNode::kEven);
}

TEST(SymTable, ZigZagHashesRotateTwice) {
  SymTable t;
  SymNode* n10 = t.insert(new SymNode(BString("p"), 10));
  SymNode* n30 = t.insert(new SymNode(BString("q"), 30));
  SymNode* n20 = t.insert(new SymNode(BString("r"), 20));
  EXPECT_EQ(t.root, n20);
  EXPECT_EQ(n20->smaller, n10);
  EXPECT_EQ(n20->greater, n30);
  for (SymNode* n : {n10, n20, n30}) EXPECT_EQ(n->balance, SymNode::kEven);
}

TEST(SymTable, EqualHashesAreTellApartByName) {
  SymTable t;
  SymNode* ab = t.insert(new SymNode(BString("ab"), 5));
  SymNode* ba = t.insert(new SymNode(BString("ba"), 5));
  SymNode* z = t.insert(new SymNode(BString("z"), 5));
  EXPECT_EQ(t.find(BString("ab"), 5), ab);
  EXPECT_EQ(t.find(BString("ba"), 5), ba);
  EXPECT_EQ(t.find(BString("z"), 5), z);
  EXPECT_EQ(t.find(BString("zz"), 5), nullptr);
  EXPECT_EQ(t.find(BString("ab"), 6), nullptr);
  EXPECT_EQ(t.root, ab);
  EXPECT_EQ(ab->smaller, z);  // shorter names order first
  EXPECT_EQ(ab->greater, ba);
}

// Within one hash the names order exactly as BString::compare says: by
// length, then byte by byte as unsigned characters, up to a NUL both hold.
TEST(SymTable, EqualHashesOrderAsTheNameCompare) {
  auto make = [](const std::string& text) {
    BString b(static_cast<int>(text.size()), 0);
    for (size_t i = 0; i < text.size(); ++i) b.set_at(static_cast<int>(i) + 1, text[i]);
    return b;
  };
  const std::vector<std::string> names = {
      "K1",   "K2",  "K10", "K9",   "k1",  "K1\xe9", "K1\x7f", "\xff", "\x01", "",
      "K100", "K99", "Ka",  "KA",   "K1_", "$x",     "a",      "b",    "ab",   "ba",
      std::string("a\0b", 3), std::string("a\0c", 3), std::string("a\x01" "c", 3)};
  SymTable t;
  std::vector<SymNode*> held;
  for (const auto& n : names) held.push_back(t.insert(new SymNode(make(n), 7)));
  std::vector<std::pair<uint32_t, std::string>> keys;
  check_subtree(t.root, keys);
  std::vector<const SymNode*> in_order;
  auto walk = [&](auto&& self, const SymNode* n) -> void {
    if (!n) return;
    self(self, n->smaller);
    in_order.push_back(n);
    self(self, n->greater);
  };
  walk(walk, t.root);
  for (size_t i = 1; i < in_order.size(); ++i)
    EXPECT_LT(in_order[i - 1]->name.compare(in_order[i]->name), 0) << i;
  for (size_t i = 0; i < names.size(); ++i) {
    SymNode* found = t.find(make(names[i]), 7);
    EXPECT_EQ(found, held[i]) << i;
    // Names the compare calls equal share one node.
    for (size_t j = 0; j < i; ++j) {
      if (make(names[i]).compare(make(names[j])) == 0) {
        EXPECT_EQ(held[i], held[j]) << i;
      }
    }
  }
  EXPECT_EQ(held[21], held[20]);  // "a", NUL, then anything: one name
  EXPECT_NE(held[22], held[20]);
  EXPECT_EQ(t.find(make("K3"), 7), nullptr);
  EXPECT_EQ(t.find(make(std::string("a\x02", 2)), 7), nullptr);
}

TEST(SymTable, NameConstructorUsesTheStringHash) {
  BString name("alpha");
  SymNode n(name);
  EXPECT_EQ(n.hash, name.hash());
  EXPECT_STREQ(n.name.c_str(), "alpha");
}

TEST(SymTable, RandomInsertionsStayBalancedAndOrdered) {
  std::mt19937 rng(12345);
  SymTable t;
  std::vector<std::pair<uint32_t, std::string>> inserted;
  for (int i = 0; i < 2000; ++i) {
    uint32_t hash = rng() % 500;  // many equal hashes
    std::string name = "n" + std::to_string(rng() % 50);
    SymNode* n = t.insert(new SymNode(BString(name.c_str()), hash));
    EXPECT_EQ(n->hash, hash);
    inserted.emplace_back(hash, name);
  }
  std::vector<std::pair<uint32_t, std::string>> keys;
  int height = check_subtree(t.root, keys);
  for (size_t i = 1; i < keys.size(); ++i) {
    const auto& p = keys[i - 1];
    const auto& q = keys[i];
    bool ordered =
        p.first < q.first ||
        (p.first == q.first && BString(p.second.c_str()).compare(BString(q.second.c_str())) < 0);
    EXPECT_TRUE(ordered) << i;
  }
  std::sort(inserted.begin(), inserted.end());
  inserted.erase(std::unique(inserted.begin(), inserted.end()), inserted.end());
  EXPECT_EQ(keys.size(), inserted.size());
  EXPECT_LE(height, 15);  // AVL: below 1.44 log2(n + 2)
  for (const auto& k : inserted) EXPECT_NE(t.find(BString(k.second.c_str()), k.first), nullptr);
  EXPECT_EQ(t.clear(), nullptr);
  EXPECT_EQ(t.root, nullptr);
}

TEST(SymTable, DumpPrintsOneLinePerNodeInPreorder) {
  SymTable t;
  t.insert(new SymNode(BString("b"), 2));
  t.insert(new SymNode(BString("a"), 1));
  t.insert(new SymNode(BString("c"), 3));
  CapturedOutput out;
  SymTable::dump_node(t.root, out.file(), 0);
  std::string text = out.text();
  char first[160];
  snprintf(first, sizeof first, "%8p hash=%8x  (%8p,%8p)%3d%2d  %8p|%s\n",
           static_cast<void*>(t.root), 2u, static_cast<void*>(t.root->smaller),
           static_cast<void*>(t.root->greater), 0, 0,
           static_cast<const void*>(t.root->name.c_str()), "b");
  EXPECT_EQ(text.substr(0, strlen(first)), first);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find("  1 0  "), std::string::npos);  // children at depth 1
  EXPECT_LT(text.find("|a\n"), text.find("|c\n"));
}

TEST(symtab, InnermostDefinitionWins) {
  symtab scopes;
  BString x("x");
  SymNode* outer = scopes.nest()->insert(new SymNode(x));
  SymNode* inner = scopes.nest()->insert(new SymNode(x));
  EXPECT_EQ(scopes.find(x, x.hash()), inner);
  EXPECT_EQ(scopes.pop(), scopes.scope(1));
  EXPECT_EQ(scopes.find(x, x.hash()), outer);
  EXPECT_EQ(scopes.pop(), nullptr);
  EXPECT_EQ(scopes.find(x, x.hash()), nullptr);
  EXPECT_EQ(scopes.pop(), nullptr);
  EXPECT_EQ(scopes.depth(), 0);
}

TEST(symtab, EleventhNestGrowsTheArrayByTen) {
  symtab scopes;
  for (int i = 1; i <= 10; ++i) scopes.nest();
  EXPECT_EQ(scopes.capacity(), 10);
  SymTable* first = scopes.scope(1);
  scopes.nest();
  EXPECT_EQ(scopes.capacity(), 20);
  EXPECT_EQ(scopes.depth(), 11);
  EXPECT_EQ(scopes.scope(1), first);
  scopes.release(true);
  EXPECT_EQ(scopes.depth(), 0);
  EXPECT_EQ(scopes.capacity(), 0);
}

TEST(symtab, ReleaseWithoutFreeingAndResizeRaise) {
  symtab scopes;
  scopes.nest();
  RTException e = catch_rt([&] { scopes.release(false); });
  EXPECT_EQ(e.category(), RTException::stop_exec);
  EXPECT_STREQ(e.message(), "SymTable release no-subfree is not implemented");
  EXPECT_EQ(scopes.depth(), 1);
  e = catch_rt([&] { scopes.resize(); });
  EXPECT_EQ(e.category(), RTException::stop_exec);
  EXPECT_STREQ(e.message(), "RESIZE SymTableNest");
}
