// Table::apply_modifier and TableList::restage with the evaluator: the
// arguments of SMOOTH and BLOCK are expressions evaluated for the stage.
#include "datafiles/table.h"
#include "equations/tests/evaluator_fixture.h"
#include "numerics/linear_table.h"

class TableArguments : public EvaluatorFixture {
 public:
  // A 1-D table over 0, 1, 2, 4 with values 10, 20, 30, 40.
  Table* table() {
    Table* t = list.add_table("t.tbl");
    t->dimension = 1;
    t->keys[0] = table_key_x;
    t->axes[1].resize(4, 4);
    t->data1.resize(4, 4);
    const double x[] = {0, 1, 2, 4}, f[] = {10, 20, 30, 40};
    for (int n = 1; n <= 4; ++n) {
      t->axes[1][n] = x[n - 1];
      t->data1[n] = f[n - 1];
    }
    return t;
  }
  TableList list;
};

// SMOOTH and BLOCK take the values of their argument expressions.
TEST_F(TableArguments, ArgumentsAreEvaluated) {
  Table* smoothed = table();
  Table* reference = table();
  smoothed->apply_modifier(table_smooth, read("0.5 + 0.3"), nullptr, &ev());
  reference->smooth_values(0.8, 0);
  for (int n = 1; n <= 4; ++n) EXPECT_DOUBLE_EQ(smoothed->linear->values1[n], reference->linear->values1[n]);
  EXPECT_NE(smoothed->linear->values1[2], smoothed->data1[2]);

  Table* blocked = table();
  blocked->apply_modifier(table_block, read("2 * 0.1"), nullptr, &ev());
  EXPECT_EQ(blocked->modifier, table_block);
  EXPECT_DOUBLE_EQ(blocked->linear->x_axis[2], 1 - 0.1);
  EXPECT_DOUBLE_EQ(blocked->linear->eval(1.5, 0, 0), 20.0);
}

// A staged table is rebuilt with the argument's value of the new stage.
TEST_F(TableArguments, RestageUsesTheNewValue) {
  // S is 0 in stage 1 and 1 in stage 2.
  const int s = define("S", "0", SymKind::StagedParameter);
  define("S2", "1", SymKind::StagedParameter);
  Table* t = table();
  Table* reference = table();
  t->apply_modifier(table_smooth, at(new Tree(TreeOp::stageparam, s), 1), nullptr, &ev());
  t->staged = 1;
  EXPECT_DOUBLE_EQ(t->linear->values1[2], 20.0) << "stage 1: plain";
  problem_->stage = 2;
  list.restage(&ev());
  reference->smooth_values(1.0, 0);
  EXPECT_NE(t->linear->values1[2], 20.0);
  EXPECT_DOUBLE_EQ(t->linear->values1[2], reference->linear->values1[2]) << "smoothed with stage 2's value";
}
