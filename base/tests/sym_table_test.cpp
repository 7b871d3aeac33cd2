// Symbol tables: AVL insertion with its exact balances and rotations, key
// order by hash, then name key, then name, duplicates, generated names whose
// string hashes collide, a randomised invariant check, the dump, nested
// scopes and the release and resize errors.
#include "base/sym_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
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

// True when (hash a, name a) orders before (hash b, name b) in a table.
bool orders_before(uint32_t ha, const BString& a, uint32_t hb, const BString& b) {
  if (ha != hb) return ha < hb;
  const uint32_t ka = SymNode::name_key(a);
  const uint32_t kb = SymNode::name_key(b);
  if (ka != kb) return ka < kb;
  return a.compare(b) < 0;
}

// Two names whose keys are equal: ties of hash and key fall to the names.
const char* const kKeyTwinShort = "k32728";
const char* const kKeyTwinLong = "k261234";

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

TEST(SymTable, EqualHashesAreToldApartByKeyThenName) {
  SymTable t;
  SymNode* ab = t.insert(new SymNode(BString("ab"), 5));
  SymNode* ba = t.insert(new SymNode(BString("ba"), 5));
  SymNode* z = t.insert(new SymNode(BString("z"), 5));
  EXPECT_EQ(t.find(BString("ab"), 5), ab);
  EXPECT_EQ(t.find(BString("ba"), 5), ba);
  EXPECT_EQ(t.find(BString("z"), 5), z);
  EXPECT_EQ(t.find(BString("zz"), 5), nullptr);
  EXPECT_EQ(t.find(BString("ab"), 6), nullptr);
  // One hash: the middle key is the root, the others its children.
  std::vector<SymNode*> by_key = {ab, ba, z};
  std::sort(by_key.begin(), by_key.end(),
            [](const SymNode* a, const SymNode* b) { return a->key < b->key; });
  EXPECT_EQ(t.root, by_key[1]);
  EXPECT_EQ(t.root->smaller, by_key[0]);
  EXPECT_EQ(t.root->greater, by_key[2]);

  // Hash and key equal: the name compare decides, shorter names first.
  ASSERT_EQ(SymNode::name_key(BString(kKeyTwinShort)), SymNode::name_key(BString(kKeyTwinLong)));
  SymTable twins;
  SymNode* longer = twins.insert(new SymNode(BString(kKeyTwinLong), 9));
  SymNode* shorter = twins.insert(new SymNode(BString(kKeyTwinShort), 9));
  EXPECT_NE(longer, shorter);
  EXPECT_EQ(twins.root, longer);
  EXPECT_EQ(longer->smaller, shorter);
  EXPECT_EQ(twins.find(BString(kKeyTwinShort), 9), shorter);
  EXPECT_EQ(twins.find(BString(kKeyTwinLong), 9), longer);
}

// Within one hash the nodes order by name key, then exactly as
// BString::compare says: by length, then byte by byte as unsigned
// characters, up to a NUL both hold (so such names share a key too).
TEST(SymTable, EqualHashesOrderByKeyThenTheNameCompare) {
  auto make = [](const std::string& text) {
    BString b(static_cast<int>(text.size()), 0);
    for (size_t i = 0; i < text.size(); ++i) b.set_at(static_cast<int>(i) + 1, text[i]);
    return b;
  };
  const std::vector<std::string> names = {
      "K1",   "K2",  "K10", "K9",   "k1",  "K1\xe9", "K1\x7f", "\xff", "\x01", "",
      "K100", "K99", "Ka",  "KA",   "K1_", "$x",     "a",      "b",    "ab",   "ba",
      std::string("a\0b", 3), std::string("a\0c", 3), std::string("a\x01" "c", 3),
      kKeyTwinLong, kKeyTwinShort};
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
    EXPECT_TRUE(orders_before(7, in_order[i - 1]->name, 7, in_order[i]->name)) << i;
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
  EXPECT_EQ(n.key, SymNode::name_key(name));
  EXPECT_STREQ(n.name.c_str(), "alpha");
}

// Names made by a script's loops ("a1", "a2", ... and "u_1_1", ...) share
// their string hashes in groups of hundreds. Every one is found, the table
// stays balanced and ordered, and each node keeps its string hash. Some
// nodes are named only after they were made, as recycled records are.
TEST(SymTable, GeneratedNamesSharingStringHashesAreAllFound) {
  std::vector<BString> names;
  for (int i = 1; i <= 100000; ++i) names.emplace_back(("a" + std::to_string(i)).c_str());
  for (int i = 1; i <= 100; ++i)
    for (int j = 1; j <= 100; ++j)
      names.emplace_back(("u_" + std::to_string(i) + "_" + std::to_string(j)).c_str());
  std::set<uint32_t> hashes;
  for (const BString& n : names) hashes.insert(n.hash());
  EXPECT_LT(hashes.size(), names.size() / 100);  // the fixture does collide

  SymTable t;
  std::vector<SymNode*> nodes;
  for (size_t i = 0; i < names.size(); ++i) {
    SymNode* node;
    if (i % 7 == 0) {
      node = new SymNode();
      node->name.assign(names[i]);
      node->hash = names[i].hash();
    } else {
      node = new SymNode(names[i]);
    }
    ASSERT_EQ(t.insert(node), node) << names[i].c_str();
    nodes.push_back(node);
  }
  std::vector<std::pair<uint32_t, std::string>> keys;
  int height = check_subtree(t.root, keys);
  ASSERT_EQ(keys.size(), names.size());
  for (size_t i = 1; i < keys.size(); ++i) {
    ASSERT_TRUE(orders_before(keys[i - 1].first, BString(keys[i - 1].second.c_str()), keys[i].first,
                              BString(keys[i].second.c_str())))
        << i;
  }
  EXPECT_LE(height, 24);  // AVL: below 1.44 log2(n + 2)
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(t.find(names[i], names[i].hash()), nodes[i]) << names[i].c_str();
    EXPECT_EQ(nodes[i]->hash, names[i].hash());
  }
  for (const char* absent : {"a0", "a100001", "u_0_1", "u_1_101", "u_101_1", "a", ""}) {
    BString n(absent);
    EXPECT_EQ(t.find(n, n.hash()), nullptr) << absent;
  }
  EXPECT_EQ(t.find(names[0], names[0].hash() + 1), nullptr);  // hash and name make the key
  EXPECT_EQ(t.insert(new SymNode(names[5])), nodes[5]);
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
    EXPECT_TRUE(
        orders_before(p.first, BString(p.second.c_str()), q.first, BString(q.second.c_str())))
        << i;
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

// The dump prints the string hash of each name, not the key that orders
// nodes of equal hash.
TEST(SymTable, DumpPrintsTheStringHashOfGeneratedNames) {
  SymTable t;
  const char* const names[] = {"a1", "a10", "a100", "a112", "a124", "a136", "u_1_2"};
  for (const char* n : names) t.insert(new SymNode(BString(n)));
  EXPECT_EQ(BString("a1").hash(), 0xf3u);
  EXPECT_EQ(BString("a100").hash(), BString("a136").hash());
  CapturedOutput out;
  SymTable::dump_node(t.root, out.file(), 0);
  std::string text = out.text();
  EXPECT_NE(text.find(" hash=      f3  ("), std::string::npos);
  for (const char* n : names) {
    char hash[32];
    snprintf(hash, sizeof hash, " hash=%8x  (", BString(n).hash());
    size_t at = text.find(std::string("|") + n + "\n");
    ASSERT_NE(at, std::string::npos) << n;
    size_t line = text.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    EXPECT_NE(text.substr(line, at - line).find(hash), std::string::npos) << n;
  }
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
