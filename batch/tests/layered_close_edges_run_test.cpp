// Kestrix8n -S on a layered unit cube whose inner regions have edges a
// small fraction of a cell apart, with and without REGULAR_MESH, each in a
// fresh HOME and folder. Two nodes of one domain edge then lie closer than
// the tolerance box the 3-D front used to match the faces of a region's
// shell with, and the shell stayed open ("Incomplete Bounding Mesh"). The
// mesh read back must be sound and a linear field held on the outside must
// come back exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/tests/layered_mesh_checks.h"
#include "batch/tests/program_run_support.h"
#include "batch/tests/transfer_mesh_support.h"

namespace {

using program_run::table_rows;

// A coordinate as a script writes it.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// One layer over the unit square (region 1) holding `regions`, the field
// held at its exact value on the outside; linear cells hold it exactly.
// A domain periodic in x holds a field without x.
std::string script(int ngrid, bool regular, const std::string& regions, bool periodic = false) {
  const std::string held =
      std::string(" VALUE(u) = ") + (periodic ? "2*y + 3*z" : "x + 2*y + 3*z");
  const std::string outer = periodic ? " LINE TO (1,0) PERIODIC(x - 1, y) LINE TO (1,1)" + held +
                                           " LINE TO (0,1) LINE TO CLOSE\n"
                                     : " LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
  return "TITLE 'close'\nCOORDINATES CARTESIAN3\nSELECT NGRID = " + std::to_string(ngrid) +
         (regular ? " REGULAR_MESH" : "") +
         " ORDER=1 REGRID OFF\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION\n"
         "  SURFACE 's1' z = 0\n  LAYER 'l1'\n  SURFACE 's2' z = 1\nBOUNDARIES\n  SURFACE 1" +
         held + "\n  SURFACE 2" + held + "\n  REGION 1 START(0,0)" + held + outer + regions +
         "PLOTS\n  TABLE(u) POINTS = (6,6,6) FILE = 'u.tbl' FORMAT \"#x #y #z #1\"\nEND\n";
}

// The rectangle [x0, x1] x [y0, y1] as region n.
std::string box(int n, double x0, double y0, double x1, double y1) {
  auto at = [](double x, double y) { return "(" + num(x) + "," + num(y) + ")"; };
  return "  REGION " + std::to_string(n) + " START" + at(x0, y0) + " LINE TO " + at(x1, y0) +
         " TO " + at(x1, y1) + " TO " + at(x0, y1) + " TO CLOSE\n";
}

struct Case {
  const char* name;
  std::string text;
  size_t regions;
  bool periodic = false;
};

class LayeredCloseEdgesRun : public program_run::ProgramRunTest {
 protected:
  LayeredCloseEdgesRun() : ProgramRunTest("kestrix8n_layered_close_edges") {}

  void expect_meshed_and_solved(const Case& c) {
    SCOPED_TRACE(c.name);
    const auto read = layered_checks::sound_mesh(meshed_run(c.name, c.text), 1.0, c.regions);
    if (!read) return;
    const auto& [m, v] = *read;
    if (c.periodic) {
      EXPECT_EQ(v.own_image, 0);
      size_t linked = 0;
      for (const auto& cell : m.cells)
        for (int k = 0; k < 4; ++k) linked += cell.nabor[k] < 0;
      EXPECT_GT(linked, 0u) << "no cell across the periodic walls";
    }

    const auto rows = table_rows(output_file(c.name, "u.tbl"), 4);
    EXPECT_EQ(rows.size(), 216u);
    const double a = c.periodic ? 0 : 1;
    for (const auto& p : rows)
      EXPECT_NEAR(p[3], a * p[0] + 2 * p[1] + 3 * p[2], 1e-9)
          << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
  }
};

}  // namespace

// The grid takes a line at every region corner, so the surface cells
// between close edges are slivers while the sidewall columns beside them
// are a whole grid cell wide: a tenth of a column leg reached across the
// gap, and the second face of the shell took the node of the first. A
// periodic wall's copy finds its nodes on the image edges.
TEST_F(LayeredCloseEdgesRun, RegularMeshWithEdgesCloseTogether) {
  const Case cases[] = {
      // Two regions on the outer edge y = 0 whose sides are 0.04 apart.
      {"edges_on_rim", script(4, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.74, 0, 0.9, 0.5)), 3},
      // Two inner regions 0.045 apart.
      {"inner_edges", script(4, true, box(2, 0.3, 0.3, 0.7, 0.7) + box(3, 0.745, 0.3, 0.9, 0.7)),
       3},
      // Grid lines 0.04 apart cross the periodic walls: the wall at x = 0
      // is a copy of the one at x = 1, its nodes on the plane x = 0.
      {"periodic_walls",
       script(4, true, box(2, 0.3, 0.3, 0.6, 0.7) + box(3, 0.3, 0.74, 0.6, 0.9), true), 3, true},
  };
  for (const Case& c : cases) expect_meshed_and_solved(c);
}

// Without REGULAR_MESH the spacing follows the gap, so the cells at close
// edges are small and the faces meet node for node.
TEST_F(LayeredCloseEdgesRun, FreeMeshWithEdgesCloseTogether) {
  const Case cases[] = {
      {"free_inner_edges",
       script(4, false, box(2, 0.3, 0.3, 0.7, 0.7) + box(3, 0.71, 0.3, 0.9, 0.7)), 3},
      // A strip 0.01 wide across the square.
      {"free_thin_strip", script(6, false, box(2, 0.7, 0, 0.71, 1)), 2},
      // A corner of a triangle 0.01 from the side of a square.
      {"free_corner_near_edge",
       script(8, false,
              box(2, 0.3, 0.3, 0.7, 0.7) +
                  "  REGION 3 START(0.71,0.5) LINE TO (0.9,0.4) TO (0.9,0.6) TO CLOSE\n"),
       3},
  };
  for (const Case& c : cases) expect_meshed_and_solved(c);
}

// A strip 0.01 wide across a domain periodic in x: the vertical edges on
// the two periodic walls start from joint spacings of their own, and their
// tables, mixed until they moved by a hundredth of the edge at most, used
// to round to different node counts ("Periodic vertical edge mismatch!").
TEST_F(LayeredCloseEdgesRun, FreePeriodicMeshWithStripAcross) {
  expect_meshed_and_solved(
      {"free_periodic_strip", script(10, false, box(2, 0.7, 0, 0.71, 1), true), 2, true});
}

// Narrow slots under REGULAR_MESH: the grid puts no line across a slot
// between region edges 0.005 to 0.035 apart, so its surface cells are a
// whole grid step long. Vertical edges as fine as the short edges at the
// slot's mouth (and spread from them to the edges around) gave the walls
// needles facing each other across the slot, and the front stalled there
// ("Mesh Construction Has Failed"). Now they follow the grid's spacing.
// A taco of a wall face and the thin surface strip at a slot's mouth has a
// diagonal several spacings long across the slot; splitting it put a node
// midway between the walls, the front stalled round it, and the 0.005
// slots at NGRID 6 and 8 (and 0.01 on the rim at NGRID 8) failed. Such a
// taco closes whole now.
TEST_F(LayeredCloseEdgesRun, RegularMeshWithNarrowSlots) {
  const Case cases[] = {
      // Slots open on the outer edge y = 0, 0.005 to 0.035 wide.
      {"slot_on_rim_005", script(4, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.705, 0, 0.9, 0.5)),
       3},
      {"slot_on_rim_01", script(4, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.71, 0, 0.9, 0.5)), 3},
      {"slot_on_rim_035",
       script(4, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.735, 0, 0.9, 0.5)), 3},
      {"slot_on_rim_01_ngrid6",
       script(6, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.71, 0, 0.9, 0.5)), 3},
      {"slot_on_rim_01_ngrid8",
       script(8, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.71, 0, 0.9, 0.5)), 3},
      {"slot_on_rim_005_ngrid6",
       script(6, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.705, 0, 0.9, 0.5)), 3},
      {"slot_on_rim_005_ngrid8",
       script(8, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.705, 0, 0.9, 0.5)), 3},
      {"slot_on_rim_002_ngrid6",
       script(6, true, box(2, 0.3, 0, 0.7, 0.5) + box(3, 0.702, 0, 0.9, 0.5)), 3},
      // A slot between two inner regions, open at both ends; one along x.
      {"inner_slot_01", script(4, true, box(2, 0.3, 0.3, 0.7, 0.7) + box(3, 0.71, 0.3, 0.9, 0.7)),
       3},
      {"inner_slot_along_x",
       script(4, true, box(2, 0, 0.3, 0.5, 0.7) + box(3, 0, 0.71, 0.5, 0.9)), 3},
      {"inner_slot_005_ngrid6",
       script(6, true, box(2, 0.3, 0.3, 0.7, 0.7) + box(3, 0.705, 0.3, 0.9, 0.7)), 3},
      {"inner_slot_005_ngrid8",
       script(8, true, box(2, 0.3, 0.3, 0.7, 0.7) + box(3, 0.705, 0.3, 0.9, 0.7)), 3},
      // A strip across the square, a region of its own.
      {"strip_005", script(4, true, box(2, 0.7, 0, 0.705, 1)), 2},
      {"strip_035", script(4, true, box(2, 0.7, 0, 0.735, 1)), 2},
      {"strip_002_ngrid8", script(8, true, box(2, 0.7, 0, 0.702, 1)), 2},
      {"strip_02_ngrid6", script(6, true, box(2, 0.7, 0, 0.72, 1)), 2},
      // A slot 0.01 wide across the inside of a domain periodic in x.
      {"periodic_slot",
       script(4, true, box(2, 0.3, 0.3, 0.6, 0.7) + box(3, 0.3, 0.71, 0.6, 0.9), true), 3, true},
  };
  for (const Case& c : cases) expect_meshed_and_solved(c);
}
