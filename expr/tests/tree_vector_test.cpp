// Tree lists: allocation rules, growth steps and the ownership of the trees
// they hold (replace and release free them, take moves them).
#include "expr/tree_vector.h"

#include <gtest/gtest.h>

#include <string>

#include "base/rt_exception.h"
#include "expr/tree.h"

namespace {

TEST(TreeVector, CreateTwiceIsAnInternalError) {
  TreeVector v;
  v.create(2, 4);
  EXPECT_EQ(v.size(), 2);
  EXPECT_EQ(v.limit, 4);
  EXPECT_EQ(v[1], nullptr);
  try {
    v.create(1, 1);
    FAIL() << "no error";
  } catch (const RTException& e) {
    EXPECT_EQ(e.category(), RTException::stop_exec);
    // Exec_Error frames the text as an internal processing error.
    EXPECT_EQ(std::string(e.message()).rfind("Error: NEW treeVECTOR ALREADY ALLOCATED\n", 0), 0u)
        << e.message();
  }
  v.release(true);
  v.create(1, 1);
  EXPECT_EQ(v.limit, 1);
  v.release(true);
}

TEST(TreeVector, GrowthSteps) {
  TreeVector v;
  v.create(0, 0);
  v.push(new Tree(1.0));
  EXPECT_EQ(v.limit, 10);
  TreeVector2 w;
  w.create(8, 8);
  EXPECT_EQ(w.push(), 9);
  EXPECT_EQ(w.limit, 18);
  v.release(true);
  w.release(true);
}

TEST(TreeVector, ReplaceAndTakeKeepOwnership) {
  TreeVector v;
  v.push(new Tree(1.0));
  v.push(new Tree(2.0));
  Tree* outside = new Tree(3.0);
  v.replace(3, outside);  // beyond the length: neither stored nor freed
  EXPECT_EQ(v.size(), 2);
  v.replace(2, outside);
  EXPECT_EQ(v[2]->val, 3.0);
  TreeVector w;
  w.take(v);
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.trees, nullptr);
  ASSERT_EQ(w.size(), 2);
  EXPECT_EQ(w[1]->val, 1.0);
  TreeVector c;
  c.copy(w);
  ASSERT_EQ(c.size(), 2);
  EXPECT_NE(c[1], w[1]);
  EXPECT_TRUE(equal_trees(c[1], w[1]));
  c.release(true);
  w.release(true);
}

TEST(TreeVector, NestedListsMoveWhenGrowing) {
  TreeVector2 w;
  w.push();
  w[1].push(new Tree(5.0));
  for (int i = 0; i < 20; ++i) w.push();
  ASSERT_EQ(w[1].size(), 1);
  EXPECT_EQ(w[1][1]->val, 5.0);
  TreeVector3 x;
  x.resize(1, 1);
  x[1].take(w);
  x.resize(30, 30);
  ASSERT_EQ(x[1].size(), 21);
  EXPECT_EQ(x[1][1][1]->val, 5.0);
  x.release(true);
}

}  // namespace
