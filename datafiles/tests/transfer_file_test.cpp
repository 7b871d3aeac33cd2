// Whole transfer files read from their header to their end: valid files of
// every layout and version, damaged ones with the exact error each gives,
// the timing and debug lines, and the time slices of a cell.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/tests/log_capture.h"
#include "base/thread_context.h"
#include "control/pde_thread.h"
#include "datafiles/tests/transfer_test_support.h"
#include "equations/element.h"

namespace {

// The square file as a file before version 8 writes it: no edge shapes.
std::string square_before_v8(char digit) {
  // The digit takes the place of the 8 in the version word, so '7' gives "v700". The rest of the
  // text stays as version 8 has it, apart from the four edge rows below.
  std::string t = replaced(square_v8(), "v800", std::string("v") + digit + "00");
  t = replaced(t, " 1 1 1 2 0 0 0 1 0 0 0 \"bottom\"", " 1 1 1 2 0 0 0 1 0 0 \"bottom\"");
  // Edge 2 is the arc. It loses five values here: the shape 1, the centre 0.5 0.5 and the two
  // numbers after them. The other three edges lose a single 0.
  t = replaced(t, " 2 2 2 3 0 0 0 1 0 0 1 0.5 0.5 1 0 \"right\"", " 2 2 2 3 0 0 0 1 0 0 \"right\"");
  // This row ends in a number list where the other edges have a quoted name, so dropping the shape
  // must leave the parenthesis as the next token.
  t = replaced(t, " 3 3 3 4 0 0 0 1 0 0 0 ( 1 )", " 3 3 3 4 0 0 0 1 0 0 ( 1 )");
  t = replaced(t, " 4 4 4 1 0 0 0 1 0 0 0 \"left\"", " 4 4 4 1 0 0 0 1 0 0 \"left\"");
  return t;
}

// One-dimensional mesh without SIDES or LEGS blocks. The legend gives the cell columns: in "2 0 2
// 3 1 1" cell 2 has flags 0, nodes 2 and 3, region 1 and material 1. The last number of a node row
// is its coefficient, so node 2 takes coefficient 2, whose value is 0.25.
const char kLine[] =
    " Kestrix v800 Transfer File\n"
    " 1 DIMENSIONS\n x\n 1 BASIS line2\n 2 CELLDOF\n 1 XBASIS line2\n 1 MATERIALS\n 0 NGRID\n"
    " 3 MESHDOF\n 1 VARIABLES\n u\n"
    " 3 NODES {#,1pos,kind,nbdid,1cofs}\n 1 0.0 2 1 1\n 2 0.5 0 0 2\n 3 1.0 2 2 3\n"
    " 2 CELLS {#,flags,2nodes,reg,mat,0cof}\n 1 0 1 2 1 1\n 2 0 2 3 1 1\n"
    " 3 COEFFICIENTS 1\n 1 0.0\n 2 0.25\n 3 1.0\n"
    "0 ENDFILE\n";

// Two variables share one coefficient number: the row "3 3 30" gives coefficient 3 the value 3 for
// u and 30 for v. The cell row holds number and flags, then four nodes, four sides, six legs, four
// neighbours, region and material. Side 3 and legs 1 to 5 carry a different code from the rest, so
// the flag checks on side 4 and leg 6 have something to tell apart.
const char kTet[] =
    " Kestrix v800 Transfer File\n"
    " 3 DIMENSIONS\n x\n y\n z\n 8 BASIS tet4\n 4 CELLDOF\n 8 XBASIS tet4\n 1 MATERIALS\n 0 NGRID\n"
    " 4 MESHDOF\n 2 VARIABLES\n u\n v\n"
    " 4 NODES\n 1 0 0 0 2 1 1\n 2 1 0 0 2 1 2\n 3 0 1 0 2 1 3\n 4 0 0 1 2 1 4\n"
    " 4 SIDES 0 0\n 1 17 1\n 2 17 2\n 3 16 3\n 4 17 4\n"
    " 6 LEGS 0\n 1 32 1\n 2 32 1\n 3 32 1\n 4 32 1\n 5 32 1\n 6 33 1\n"
    " 1 CELLS\n 1 2 1 2 3 4 1 2 3 4 1 2 3 4 5 6 0 0 0 0 1 1\n"
    " 4 COEFFICIENTS 1\n 1 1 10\n 2 2 20\n 3 3 30\n 4 4 40\n"
    "0 ENDFILE\n";

// Quadratic triangle with curved sides: two bulge values and one
// coefficient per side.
const char kCurvedTriangle[] =
    " Kestrix v800 Transfer File\n"
    " 2 DIMENSIONS\n x\n y\n 5 BASIS tri6\n 6 CELLDOF\n 5 XBASIS tri6\n 1 MATERIALS\n 0 NGRID\n"
    " 6 MESHDOF\n 1 VARIABLES\n u\n"
    " 3 NODES\n 1 0 0 2 1 1\n 2 1 0 2 1 2\n 3 0 1 2 1 3\n"
    " 3 SIDES 0 0\n 1 16 1 0.0 0.1 4\n 2 16 1 0.0 0.0 5\n 3 16 1 0.2 0.0 6\n"
    " 1 CELLS\n 1 0 1 2 3 1 2 3 0 0 0 1 1\n"
    " 6 COEFFICIENTS 1\n 1 1\n 2 2\n 3 3\n 4 4\n 5 5\n 6 6\n"
    "0 ENDFILE\n";

// Reads the whole text as the callers do; the error raised, if any.
std::string read_whole(Transfer& t) {
  // Both steps run inside raised, so an error from the header and one from a later block come back
  // as the same kind of string. An empty string means the file was read without error.
  return raised(t, [&] {
    // check_header answers false for a version such as v900 without raising anything. Turning that
    // into an error here keeps load_transfer from running on a header that was not accepted.
    if (!t.check_header()) t.transfer_error("Version Error");
    t.load_transfer();
  });
}


}  // namespace

TEST(TransferFile, SquareOfVersionEightReadsEveryBlock) {
  auto t = transfer_over(square_v8());
  ASSERT_EQ(read_whole(*t), "");
  EXPECT_EQ(t->version, 8);
  EXPECT_EQ(t->ndims, 2);
  EXPECT_EQ(t->celldof, 3);
  // The count comes from the line "5 FLAGS 0 0 0 0 0". The layout test below removes that line and
  // still expects the file to load.
  EXPECT_EQ(t->nflags, 5);
  EXPECT_DOUBLE_EQ(t->time, 1.5);
  EXPECT_DOUBLE_EQ(t->deltat, 0.25);
  ASSERT_EQ(t->nvars, 2);
  // The two variables are of different kinds: the first has values in the coefficient blocks,
  // while the second is no field variable and has its one value, 2.5, in gdata.
  EXPECT_EQ(t->isfieldvar[1], 1);
  EXPECT_EQ(t->isfieldvar[2], 0);
  EXPECT_DOUBLE_EQ(t->gdata[2], 2.5);
  EXPECT_STREQ(t->varnames[2].c_str(), "a+b");
  ASSERT_EQ(t->edgedata.size(), 4);
  // Column 10 is the tenth value after the edge number, the one that square_before_v8 removes.
  EXPECT_EQ(t->edgedata[2][10], 1) << "shape of the arc edge";
  ASSERT_EQ(t->arccentres.size(), 1);
  EXPECT_DOUBLE_EQ(t->arccentres[1].x, 0.5);
  // 40000 does not fit a signed 16-bit integer, so this fails if joint data is ever narrowed.
  EXPECT_EQ(t->jointdata[3][2], 40000);
  ASSERT_EQ(t->blocks.pos.size(), 4);
  EXPECT_DOUBLE_EQ(t->blocks.pos[3].y, 1.0);
  // Five sides for two triangles: the four edges of the square and the diagonal from node 1 to
  // node 3, which both cells list as side 5.
  EXPECT_EQ(t->blocks.sbdid.size(), 5);
  ASSERT_EQ(t->blocks.cellmat.size(), 2);
  EXPECT_EQ(t->blocks.cellmat[2], 2);
  EXPECT_EQ(t->blocks.cellnodes[2][3], 4);
  // Coefficients 1 and 3 were given under both materials.
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 1, 1), 1.0);
  // Coefficient 1 has one value per material, 1.0 and -1.0. Coefficient 2 was given once, so
  // asking for it under material 2 must fall back to that single value.
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 1, 2), -1.0);
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 2, 2), 2.0);
  EXPECT_DOUBLE_EQ(t->coefficient_value(1, 4, 2), 4.0);
  ASSERT_EQ(t->histdat.size(), 1);
  // The indices are history, curve, at-point and time, all counted from 1.
  EXPECT_DOUBLE_EQ(t->histdat[1][1][1][2], 6.0);
  ASSERT_EQ(t->blocks.borderscales.size(), 1);
  EXPECT_DOUBLE_EQ(t->blocks.borderscales[1][2], 0.25);
  EXPECT_EQ(t->token->text()->lines().length(), 0) << "the text is released after loading";
}

// Every version the reader accepts, and files of one to three dimensions.
TEST(TransferFile, ValidFilesOfEachLayoutReadToTheirEnd) {
  struct Case {
    const char* name;
    std::string text;
    int version, dims, nodes, cells, sides, legs;
  } cases[] = {
      {"v700 square", square_before_v8('7'), 7, 2, 4, 2, 5, 0},
      {"v600 square", square_before_v8('6'), 6, 2, 4, 2, 5, 0},
      {"v500 square", square_before_v8('5'), 5, 2, 4, 2, 5, 0},
      {"no FLAGS line", replaced(square_v8(), " 5 FLAGS 0 0 0 0 0\n", ""), 8, 2, 4, 2, 5, 0},
      {"line", kLine, 8, 1, 3, 2, 0, 0},
      {"tetrahedron", kTet, 8, 3, 4, 1, 4, 6},
      {"curved triangle", kCurvedTriangle, 8, 2, 3, 1, 3, 0},
  };
  // The name is attached to each check because the cases share these lines, and a failure would
  // not otherwise show which layout broke.
  for (const Case& c : cases) {
    auto t = transfer_over(c.text);
    ASSERT_EQ(read_whole(*t), "") << c.name;
    EXPECT_EQ(t->version, c.version) << c.name;
    EXPECT_EQ(t->ndims, c.dims) << c.name;
    EXPECT_EQ(t->blocks.pos.size(), c.nodes) << c.name;
    EXPECT_EQ(t->blocks.cellmat.size(), c.cells) << c.name;
    EXPECT_EQ(t->blocks.sbdid.size(), c.sides) << c.name;
    EXPECT_EQ(t->blocks.lbdid.size(), c.legs) << c.name;
    if (c.version < 8) {
      // Older files have no shape column, so the reader must leave 0 there instead of taking the
      // name or list that follows as a shape.
      for (int32_t e = 1; e <= t->edgedata.size(); ++e) EXPECT_EQ(t->edgedata[e][10], 0) << c.name;
      EXPECT_EQ(t->arccentres.size(), 0) << c.name;
    }
  }
  auto tet = transfer_over(kTet);
  ASSERT_EQ(read_whole(*tet), "");
  EXPECT_EQ(tet->blocks.celllegs[1][6], 6);
  // Leg 6 is written with code 33 where legs 1 to 5 have 32, and side 4 with 17 where side 3 has
  // 16.
  EXPECT_EQ(tet->blocks.legflags[6], 0x40);
  EXPECT_EQ(tet->blocks.sideflags[4], 0x40);
  EXPECT_EQ(tet->blocks.sidekind[4], 1);
  EXPECT_DOUBLE_EQ(tet->coefficient_value(2, 3, 1), 30.0);
  EXPECT_DOUBLE_EQ(tet->blocks.pos[4].z, 1.0);

  auto curved = transfer_over(kCurvedTriangle);
  ASSERT_EQ(read_whole(*curved), "");
  // The row "1 16 1 0.0 0.1 4" ends in the bulge (0.0, 0.1) and coefficient 4. Sides 1 to 3 own
  // coefficients 4 to 6, which with the three at the nodes make up the six of MESHDOF.
  EXPECT_DOUBLE_EQ(curved->blocks.sidebulge[1].y, 0.1);
  EXPECT_DOUBLE_EQ(curved->blocks.sidebulge[3].x, 0.2);
  EXPECT_EQ(curved->blocks.sidecofs[3][1], 6);
  EXPECT_DOUBLE_EQ(curved->coefficient_value(1, 5, 1), 5.0);

  auto line = transfer_over(kLine);
  ASSERT_EQ(read_whole(*line), "");
  EXPECT_DOUBLE_EQ(line->coefficient_value(1, 2, 1), 0.25);
}

// Damaged forms of the square file: the header checks against the basis
// table, the topology and mesh rows, and truncated text.
TEST(TransferFile, DamagedFilesGiveTheirMessage) {
  // One replacement is made in the valid text, and the first check it breaks decides the message.
  // That is why the tet4 case also changes CELLDOF to 4: number, tag and cell size then agree with
  // each other, and the dimension is left as the mismatch.
  struct Case {
    const char* from;
    const char* to;
    const char* detail;
  } cases[] = {
      {"v800", "v900", "Version Error"},
      {"4 BASIS tri3", "4 BASIS tri6", "BASIS Tag mismatch"},
      {"4 BASIS tri3", "99 BASIS tri3", "BASIS Tag mismatch"},
      {"4 BASIS tri3", "-1 BASIS tri3", "BASIS Tag mismatch"},
      {"4 BASIS tri3\n 3 CELLDOF", "8 BASIS tet4\n 4 CELLDOF", "Inconsistent Basis Dimension"},
      {"3 CELLDOF", "6 CELLDOF", "Inconsistent Basis designation"},
      {"4 XBASIS tri3", "4 XBASIS tri6", "XBASIS Tag mismatch"},
      {"2 DIMENSIONS", "2 DIMENSION", "Expected DIMENSIONS"},
      {"4 MESHDOF", "-4 MESHDOF", "MESHDOF out of range: -4"},
      {"2 MATERIALS", "2 MATERIAL", "Expected MATERIALS"},
      {" 2 0 2 0 1 ( 1 )\n 3 0 40000", " 3 0 2 0 1 ( 1 )\n 3 0 40000", "JOINT Mislabelled"},
      {" 2 2 2 3 0 0 0 1 0 0 1", " 3 2 2 3 0 0 0 1 0 0 1", "EDGE Mislabelled"},
      {" 2  1.00000000000  0.00000000000 2 1 2", " 3  1.00000000000  0.00000000000 2 1 2",
       "Node Misnumbered"},
      {" 2  1.00000000000  0.00000000000 2 1 2", " 2  1.00000000000  zero 2 1 2", "Number expected"},
      {" 2  1.00000000000  0.00000000000 2 1 2", " 2  1.00000000000  0.00000000000 2 1 5",
       "Coefficient number out of range: 5 not in 0 to 4"},
      {" 2 16 2\n", " 3 16 2\n", "Side Misnumbered"},
      {" 1 1 1 2 3 2 5 1", " 1 1 1 0 3 2 5 1", "Illegal Zero node link"},
      {" 1 1 1 2 3 2 5 1", " 1 1 1 9 3 2 5 1", "Node number out of range: 9 not in 1 to 4"},
      {" 1 1 1 2 3 2 5 1", " 1 1 1 2 3 2 0 1", "Illegal Zero side link"},
      {" 1 1 1 2 3 2 5 1", " 1 1 1 2 3 2 6 1", "Side number out of range: 6 not in 1 to 5"},
      {" 2 1 1 3 4 3 4 5 0 0 1 2 2", " 3 1 1 3 4 3 4 5 0 0 1 2 2", "Cell Misnumbered"},
      {" 2 1 1 3 4 3 4 5 0 0 1 2 2", " 2 1 1 3 4 3 4 5 0 0 1 2 3", "Material number out of range: 3 not in 0 to 2"},
      {" 2 1 1 3 4 3 4 5 0 0 1 2 2", " 2 1 1 3 4 3 4 5 0 3 1 2 2", "Neighbour cell out of range: 3 not in -67108864 to 2"},
      {" 3  3.00000000000 \n 4  4.00000000000", " 3  3.00000000000 \n 5  4.00000000000",
       "Coefficient number out of range: 5 not in 1 to 4"},
      {" 1 HISTORY 1", " 1 HISTORIES 1", "Expected HISTORY"},
      {" 2 BNODES 1", " 2 BNODES 2", "Bad Border Region Number"},
      {" 2 BNODES 1\n 1 2", " 2 BNODES 1\n 1 7", "Border node number out of range: 7 not in 1 to 4"},
      // One corrupt coordinate, far outside the box of the joints and the arc.
      {" 3  1.00000000000  1.00000000000 2 2 3", " 3  1.00000000000  1e299 2 2 3",
       "Node 3 position out of range: far outside the domain's joints"},
      {" 3  1.00000000000  1.00000000000 2 2 3", " 3  -3e6  1.00000000000 2 2 3",
       "Node 3 position out of range: far outside the domain's joints"},
  };
  const std::string square = square_v8();
  for (const Case& c : cases) {
    auto t = transfer_over(replaced(square, c.from, c.to));
    EXPECT_EQ(read_whole(*t), invalid(c.detail)) << c.from << " -> " << c.to;
  }
  // A node well out, as a curve between joints may take it, still reads.
  {
    // Together with the two cases above this brackets the limit for a unit square: a coordinate of
    // 1000 passes, while -3e6 and 1e299 are refused.
    auto t = transfer_over(replaced(square, " 3  1.00000000000  1.00000000000 2 2 3",
                                    " 3  1.00000000000  1000 2 2 3"));
    EXPECT_EQ(read_whole(*t), "");
  }
  // Cut short in each block: the next value is missing.
  struct Cut {
    const char* after;
    const char* detail;
  } cuts[] = {
      {" 4 NODES {#,2pos,kind,nbdid,1cofs}\n 1  0.00000000000", "Number expected"},
      {" 3 3 3 4 0 0 0 1 0 0 0 ( 1", "Parenthesized List expected"},
      {" 2 CELLS {#,flags(warp,bound),3nodes,3sides,0legs,3nabors,reg,mat,0cof}\n 1 1 1 2 3",
       "Integer expected"},
      {" 3 COEFFICIENTS 1\n", "Integer expected"},
      {" 2 BSCALE 1\n 1  0.5000000\n", "Integer expected"},
      {"0 ENDFILE", ""},
  };
  for (const Cut& c : cuts) {
    const size_t at = square.find(c.after);
    // Without this stop a missing marker would go unnoticed: npos plus the marker's length wraps
    // round to a small number, and the test would read a short prefix of the file.
    ASSERT_NE(at, std::string::npos) << c.after;
    // The cut keeps the marker itself, so the value that would come straight after it is the first
    // one missing.
    auto t = transfer_over(square.substr(0, at + std::string(c.after).size()));
    // The ENDFILE case has an empty detail: a file that stops right after that word, without a
    // line end, is complete.
    EXPECT_EQ(read_whole(*t), *c.detail ? invalid(c.detail) : "") << c.after;
  }
}

// An unknown block name ends the reading, keeping what was read, with a
// line in the debug file; -TM writes a timing line per block.
TEST(TransferFile, DebugAndTimingLines) {
  {
    DebugCapture debug;
    auto t = transfer_over(replaced(square_v8(), "5 SIDES", "5 SIDESX"));
    ASSERT_EQ(read_whole(*t), "");
    EXPECT_EQ(t->blocks.pos.size(), 4);
    // SIDESX stands after the nodes and before the cells. The nodes are therefore kept, while the
    // intact CELLS block behind it is never reached.
    EXPECT_EQ(t->blocks.sbdid.size(), 0);
    EXPECT_EQ(t->blocks.cellmat.size(), 0);
    EXPECT_EQ(debug.text(), "Illegal Data Block Header SIDESX\n");
  }
  {
    DebugCapture debug;
    set_ms_timing(true);
    auto t = transfer_over(square_v8());
    const std::string error = read_whole(*t);
    // The switch outlives the Transfer, so it goes off before the first assertion. A failing
    // ASSERT returns from the test at once and would leave timing on for the block below and for
    // later tests.
    set_ms_timing(false);
    ASSERT_EQ(error, "");
    const std::string text = debug.text();
    for (const char* block : {"Read Domain", "Node Data", "SIDE Data", "Cell Data", "Coefficient Data",
                              "History Data", "Border Scale Data", "Total Transfer"})
      EXPECT_NE(text.find(std::string("Timing: ") + block + " Time= "), std::string::npos) << block;
    // A timing line belongs to a block that was read, so a block absent from the file must not
    // leave one.
    EXPECT_EQ(text.find("LEG Data"), std::string::npos) << "no LEGS block in the file";
  }
  {
    DebugCapture debug;
    auto t = transfer_over(square_v8());
    ASSERT_EQ(read_whole(*t), "");
    EXPECT_EQ(debug.text(), "") << "no timing lines without -TM";
  }
}

// Transfer::fill_tslice: per slot the value at the element's coefficient
// number, a duplicated coefficient taking the value of the cell's material.
TEST(TransferFile, TimeSlicesTakeTheCellsMaterial) {
  auto t = transfer_over(square_v8());
  ASSERT_EQ(read_whole(*t), "");
  Element e;
  e.NCOF = 3;
  struct Case {
    int cell;
    int cofs[3];
    double values[3];
  } cases[] = {
      {1, {1, 2, 3}, {1.0, 2.0, 3.0}},
      {2, {1, 3, 4}, {-1.0, 3.0, 4.0}},
      {0, {1, 3, 4}, {1.0, 3.0, 4.0}},  // no cell: the first material's values
  };
  for (const Case& c : cases) {
    // One element serves all the cases and push appends, so the list is emptied first. Otherwise
    // the second case would start with the numbers of the first.
    e.ecofix.resize(0, 0);
    for (int q : c.cofs) e.ecofix.push(q);
    // Cell 2 is of material 2, so its slots for coefficients 1, 3 and 4 become -1, 3 and 4. Cell 0
    // with the same coefficients gives 1, 3 and 4.
    t->fill_tslice(&e, 1, c.cell);
    ASSERT_EQ(e.tslice.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(e.tslice[i + 1], c.values[i]) << "cell " << c.cell << " slot " << i + 1;
  }
}
