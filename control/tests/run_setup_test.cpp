// The run set-up the grid and run stages share, on parsed scripts: the
// per-variable orders and their tables, the quadrature rules of the order,
// and the dimension-dependent defaults with the eigenvalue subspace.
#include <gtest/gtest.h>

#include <string>

#include "control/pde_data.h"
#include "solvers/quad_rule.h"
#include "solvers/variable_list.h"
#include "script/tests/script_actions.h"

namespace {

class RunSetup : public ScriptActionsTest {};

const char kSquare[] =
    "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND";

TEST_F(RunSetup, VariableOrdersAndTheirTables) {
  parse_ok(std::string("SELECT ORDER=2\nVARIABLES\n  u\n  w (CUBIC)\n  s (LINEAR)\n"
                       "EQUATIONS\n  u: div(grad(u)) = 0\n  w: div(grad(w)) = 0\n"
                       "  s: div(grad(s)) = 0\n") +
           kSquare);
  pd().check_select_override();
  EXPECT_EQ(pd().current_order, 2);
  // The largest order asked for, before the caps.
  EXPECT_EQ(pd().order_selection(), 3);
  const struct {
    int v, order, cofnum, basis;
  } expected[] = {{1, 2, 6, 5}, {2, 3, 10, 7}, {3, 1, 3, 4}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.v);
    EXPECT_EQ(pd().vorder[e.v], e.order);
    EXPECT_EQ(pd().vcofnum[e.v], e.cofnum);
    EXPECT_EQ(pd().vbasisid[e.v], e.basis);
  }
  // The linear variable runs below the problem's order.
  EXPECT_EQ(pd().mixed_order, 1);
}

TEST_F(RunSetup, QuadratureRulesFollowTheOrder) {
  const struct {
    const char* order;
    int cell, side;
  } cases[] = {{"1", 4, 3}, {"2", 7, 3}, {"3", 13, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    TearDown();
    SetUp();
    parse_ok(std::string("SELECT ORDER=") + c.order +
             "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n" + kSquare);
    pd().check_select_override();
    pd().set_quadratures();
    ASSERT_NE(pd().quadratures[0], nullptr);
    EXPECT_EQ(pd().quadratures[0]->selector, 2);
    EXPECT_EQ(pd().quadratures[0]->count, c.cell);
    EXPECT_EQ(pd().quadratures[1]->selector, 1);
    EXPECT_EQ(pd().quadratures[1]->count, c.side);
    for (auto*& q : pd().quadratures) {
      delete q;
      q = nullptr;
    }
  }
}

TEST_F(RunSetup, SizesFillTheDefaultsAndTheSubspace) {
  parse_ok(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + kSquare);
  pd().ngrid = 0;
  pd().gridarc = pd().aspect = pd().grow2d = pd().grow3d = 0;
  EXPECT_TRUE(pd().sizes());
  EXPECT_EQ(pd().ngrid, 20);
  EXPECT_EQ(pd().gridarc, 25);
  EXPECT_EQ(pd().aspect, 2);
  EXPECT_EQ(pd().grow2d, 0.25);
  const struct {
    int modes, subspace;
  } cases[] = {{5, 10}, {20, 28}};
  for (const auto& c : cases) {
    pd().modes = c.modes;
    pd().subspace = 0;
    pd().sizes();
    EXPECT_EQ(pd().subspace, c.subspace) << c.modes;
  }
}

}  // namespace

namespace {

// XERRLIM and TERRLIM follow ERRLIM unless given a positive value of their
// own.
TEST_F(RunSetup, SpatialAndTemporalLimitsFollowErrlim) {
  parse_ok(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + kSquare);
  pd().errlim_id = pd().xerrlim_id = pd().terrlim_id = 0;
  pd().errlim = 0.01;
  pd().xerrlim = -1;
  pd().terrlim = 0;
  pd().check_select_override();
  EXPECT_EQ(pd().xerrlim, 0.01);
  EXPECT_EQ(pd().terrlim, 0.01);
}

}  // namespace

// The run start turns the regions' reconnection switches into one table
// per kind and their union, and each kind's switch into "some region
// allows it"; without RECONNECT every table is empty.
TEST_F(RunSetup, ReconnectTablesFromTheRegions) {
  parse_ok(
      "VARIABLES u\nSELECT RECONNECT(SWAP)\nEQUATIONS div(grad(u)) = 0\n"
      "BOUNDARIES\n"
      "  REGION 1 RECONNECT(PURGE) START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
      "  REGION 2 RECONNECT(OFF) START(2,0) LINE TO (3,0) TO (3,1) TO CLOSE\n"
      "END");
  PDEData& p = pd();
  p.reconnect_recenter = p.reconnect_split = 1;  // nobody allows these
  p.build_reconnect_tables();
  const struct {
    const BVector& table;
    uint8_t in1, in2;
    uint8_t PDEData::*on;
    uint8_t switched;
  } cases[] = {{p.swaplegs, 1, 0, &PDEData::reconnect_swap, 1},
               {p.purgenodes, 1, 0, &PDEData::reconnect_purge, 1},
               {p.splitlegs, 0, 0, &PDEData::reconnect_split, 0},
               {p.insertnodes, 0, 0, &PDEData::reconnect_insert, 0},
               {p.recenternodes, 0, 0, &PDEData::reconnect_recenter, 0},
               {p.anyreconnect, 1, 0, nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table.name);
    ASSERT_EQ(c.table.size(), 2);
    EXPECT_EQ(c.table[1], c.in1);
    EXPECT_EQ(c.table[2], c.in2);
    if (c.on) {
      EXPECT_EQ(p.*c.on, c.switched);
    }
  }

  TearDown();
  SetUp();
  parse_ok(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + kSquare);
  pd().build_reconnect_tables();
  EXPECT_EQ(pd().anyreconnect.size(), 0);
  EXPECT_EQ(pd().reconnect_swap, 0);
}
