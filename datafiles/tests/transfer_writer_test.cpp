// The transfer writer over small meshes built in code: the exact text of
// the header, topology and border blocks, and mesh and coefficient blocks
// read back by the transfer reader; the version-7, 1-D, valued-item,
// two-material and border cases; the failures to create and to write; and
// the problem control's mesh dump.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/text_test_support.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "containers/tests/test_support.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/data_export.h"
#include "datafiles/table_token.h"
#include "datafiles/transfer.h"
#include "datafiles/tests/writer_fixture.h"
#include "datafiles/transfer_format.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "geometry/edge.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/tests/test_meshes.h"
#include "plots/plot_kinds.h"
#include "plots/tests/recorded_services.h"

namespace {

// The text from the line that starts with `from` up to, not including,
// the next line that starts with `to` (to the end when there is none).
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t a = text.find("\n" + from);
  if (a == std::string::npos) return "";
  const size_t b = text.find("\n" + to, a + 1);
  return text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a);
}

bool has_line(const std::string& text, const std::string& start) {
  return text.find("\n" + start) != std::string::npos;
}

// Three segments over x = 0..3 (defined with the other meshes below).
void line3(CoreMesh& m);

class TransferWriter : public WriterFixture {
 public:
  void SetUp() override {
    EvaluatorFixture::SetUp();
    open_folder("xfr", "heat");
    problem_->ngrid = 1;
    problem_->grow2d = 0.25;
    problem_->grow3d = 0.5;
  }

  Domain& domain() { return *problem_->domain; }

  // A 2-D domain: the unit square's four joints and edges and one region
  // per entry of materials (its material), named "r1", "r2", ...
  void square_domain(const std::vector<int>& materials) {
    Domain& d = domain();
    d.dimension = 2;
    const double corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& c : corners) d.joints.add_joint(c, 0);
    for (int j = 1; j <= 4; ++j) d.edges.new_edge(j, j % 4 + 1, j == 1 ? "bottom" : "");
    int most = 0;
    for (size_t r = 0; r < materials.size(); ++r) {
      const int32_t n = d.regions.add_region(includereg, 0, 0);
      d.regions[n]->material = materials[r];
      d.regions[n]->name.assign_cstr(("r" + std::to_string(r + 1)).c_str());
      most = std::max(most, materials[r]);
    }
    d.materials = most;
    d.limits.extend_xyz(0, 0, 0);
    d.limits.extend_xyz(1, 1, 0);
  }

  // The problem's mesh of the given dimension and order, built by build.
  // A 1-D domain from x = 0 to 3 with one region of material 1, and the
  // mesh of three segments over it at the order.
  CompMesh& line_mesh(int order) {
    Domain& d = domain();
    d.dimension = 1;
    const double at[2][3] = {{0, 0, 0}, {3, 0, 0}};
    for (const auto& p : at) d.joints.add_joint(p, 0);
    d.regions[d.regions.add_region(includereg, 0, 0)]->material = 1;
    d.materials = 1;
    CompMesh& m = mesh(1, order, line3);
    for (int32_t c = 1; c <= 3; ++c) m.cellmat[c] = 1;
    return m;
  }

  CompMesh& mesh(int dim, int order, void (*build)(CoreMesh&), int gorder = 1) {
    problem_->dimensions = dim;
    mesh_ = std::make_unique<CompMesh>(problem_.get(), 0, 0);
    CompMesh& m = *mesh_;
    build(m);
    if (dim == 1) m.resolve_nabors1();
    if (dim == 2) {
      m.resolve_nabors2();
      m.build_side_lists(false);
    }
    if (dim == 3) {
      m.resolve_nabors3(0);
      m.build_side_lists(false);
      m.build_leg_lists(false);
    }
    m.set_basis(dim, order, gorder);
    m.build_coefficients(dim);
    m.domain = problem_->domain;
    problem_->mesh = &m;
    return m;
  }

  std::unique_ptr<DataExport> make_export(const char* file, int version = 8) {
    auto e = std::make_unique<DataExport>(16, &slot_);
    e->transferversion = static_cast<uint8_t>(version);
    e->noheader = 1;
    e->userfile.assign_cstr(file);
    return e;
  }

  // Writes the export and gives the file's text.
  std::string written(DataExport& e) {
    EXPECT_TRUE(e.transfer_export(&ev()));
    return get_file(e.exportname.c_str());
  }

  // The file read back by the transfer reader.
  std::unique_ptr<Transfer> read_back(const std::string& text) {
    auto t = std::make_unique<Transfer>(nullptr);
    t->file_name.assign_cstr("back.xfr");
    t->token = new TableToken;
    t->token->text()->read_string(text.c_str());
    EXPECT_TRUE(t->check_header());
    t->load_transfer();
    return t;
  }

  // Item label with its global tree and optional per-region trees.
  void add_item(DataExport& e, const char* label, const std::string& global,
                const std::vector<std::string>& by_region = {}) {
    e.exprnames.push_cstr(label);
    Tree* tree = classified(global);
    modifier_->classify_rhs(tree);
    e.expressions.push(tree);
    owned_.pop_back();  // the export owns it now
    const int32_t row = e.exprlists.push();
    for (const std::string& r : by_region) {
      e.exprlists[row].push(classified(r));
      owned_.pop_back();
    }
  }

};

void square(CoreMesh& m) {
  build_square(m);
}
void line3(CoreMesh& m) {
  build_line(m, 3);
}
void two_tets(CoreMesh& m) {
  build_two_tets(m);
}

}  // namespace

// DataExport::transfer_export: the file of a mesh without items, version 8.
TEST_F(TransferWriter, MeshFileHeaderTopologyAndEnd) {
  square_domain({1});
  mesh(2, 1, square);
  auto e = make_export("plain.xfr");
  const std::string text = written(*e);
  EXPECT_EQ(e->exportname.c_str(), folder_ + "plain.xfr");
  const std::string head =
      " Kestrix v800 Transfer File\n"
      " 2 DIMENSIONS\n X\n Y\n"
      " 4 BASIS tri3\n 3 CELLDOF\n 4 XBASIS tri3\n"
      " 1 MATERIALS\n 1 NGRID\n 5 FLAGS 0 0 256 512 0\n 4 MESHDOF\n"
      " 0 VARIABLES\n 0 MESHCONTROLS 4 0\n"
      " 4 JOINTS {#,image,node,sheet,alive,(spaces)}\n"
      " 1 0 0 0 1 ()\n 2 0 0 0 1 ()\n 3 0 0 0 1 ()\n 4 0 0 0 1 ()\n"
      " 4 EDGES "
      "{#,base,j1,j2,image,sheet,layer,alive,feature,jump,[shape,[ctrx,ctry,rotx,roty]],names,("
      "spaces)}\n"
      " 1 1 1 2 0 0 0 1 0 0 0 \"bottom\"  ()\n"
      " 2 2 2 3 0 0 0 1 0 0 0  ()\n"
      " 3 3 3 4 0 0 0 1 0 0 0  ()\n"
      " 4 4 4 1 0 0 0 1 0 0 0  ()\n"
      " 1 REGIONS {#,base,layer,mat,alive,name,(spaces)}\n"
      " 1 1 0 1 1 \"r1\" ()\n"
      " 4 NODES {#,2pos,kind,nbdid,1cofs}\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  const std::string tail = " 0 BORDERS\n0 ENDFILE\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_FALSE(has_line(text, " 0 COEFFICIENTS")) << "no items, no values";
}

// DataExport::write_transfer: the mesh blocks of each order read back as
// the mesh holds them, flag words included.
TEST_F(TransferWriter, MeshBlocksReadBackForEachOrder) {
  const struct {
    int order;
    int basis, celldof, meshdof;
  } cases[] = {{1, 4, 3, 4}, {2, 5, 6, 9}, {3, 7, 10, 16}};
  for (const auto& c : cases) {
    square_domain({1});
    CompMesh& m = mesh(2, c.order, square);
    m.cellmat[1] = m.cellmat[2] = 1;
    m.cellflags[2] |= CELL_BOUND | CELL_WARP;
    m.nodekind[2] = 1;
    m.nbdid[2] = 2;
    m.sidekind[1] = 2;
    m.sideflags[1] |= SIDE_JUMP | SIDE_WARP;
    m.sideflags[3] |= SIDE_PERIODIC;
    m.sbdid[1] = 1;
    auto e = make_export("order.xfr");
    auto t = read_back(written(*e));
    const TransferMeshBlocks& b = t->blocks;
    EXPECT_EQ(t->basis, c.basis) << c.order;
    EXPECT_EQ(t->celldof, c.celldof);
    EXPECT_EQ(t->meshdof, c.meshdof);
    EXPECT_EQ(t->meshdof, m.meshdof);
    ASSERT_EQ(b.pos.size(), m.nnodes);
    for (int32_t n = 1; n <= m.nnodes; ++n) {
      EXPECT_EQ(b.pos[n].x, m.pos[n].x);
      EXPECT_EQ(b.pos[n].y, m.pos[n].y);
      EXPECT_EQ(b.nodekind[n], m.nodekind[n]);
      EXPECT_EQ(b.nbdid[n], m.nbdid[n]);
      EXPECT_EQ(b.nodecofs[n][1], m.nodecoflist[1][n]);
    }
    ASSERT_EQ(b.sbdid.size(), m.nsides);
    for (int32_t s = 1; s <= m.nsides; ++s) {
      EXPECT_EQ(b.sidekind[s], m.sidekind[s]);
      EXPECT_EQ(b.sideflags[s], m.sideflags[s] & (SIDE_JUMP | SIDE_PERIODIC | SIDE_WARP)) << s;
      EXPECT_EQ(b.sbdid[s], m.sbdid[s]);
      for (int k = 1; k < m.sidecoflist.size() + 1; ++k)
        EXPECT_EQ(b.sidecofs[s][k], m.sidecoflist[k][s]);
    }
    ASSERT_EQ(b.cellreg.size(), m.ncells);
    for (int32_t cell = 1; cell <= m.ncells; ++cell) {
      EXPECT_EQ(b.cellflags[cell], m.cellflags[cell] & (CELL_BOUND | CELL_WARP));
      for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(b.cellnodes[cell][k], m.nodix(cell, k));
        EXPECT_EQ(b.cellsides[cell][k], m.sidix(cell, k));
        EXPECT_EQ(b.cellnabors[cell][k], m.nabor(cell, k));
      }
      EXPECT_EQ(b.cellreg[cell], m.cellreg[cell]);
      EXPECT_EQ(b.cellmat[cell], 1);
      for (int k = 1; k < m.cellcoflist.size() + 1; ++k)
        EXPECT_EQ(b.cellcofs[cell][k], m.cellcoflist[k][cell]);
    }
    EXPECT_EQ(t->xflags.size(), 5);
    EXPECT_EQ(t->xflags[3], 256);
    EXPECT_EQ(t->xflags[4], 512);
    TearDown();
    SetUp();
  }
}

// Version 7 (and 6): no shape fields, no BORDERS; the reader takes both.
TEST_F(TransferWriter, OlderVersionsWithoutShapesOrBorders) {
  const struct {
    int version;
    const char* header;
  } cases[] = {{7, " Kestrix v700 Transfer File\n"}, {6, " Kestrix v600 Transfer File\n"}};
  for (const auto& c : cases) {
    square_domain({1});
    mesh(2, 1, square);
    auto e = make_export("old.xfr", c.version);
    const std::string text = written(*e);
    EXPECT_EQ(text.substr(0, 28), c.header);
    EXPECT_EQ(between(text, " 4 EDGES", " 1 REGIONS"),
              " 4 EDGES {#,base,j1,j2,image,sheet,layer,alive,feature,jump,names,(spaces)}\n"
              " 1 1 1 2 0 0 0 1 0 0 \"bottom\"  ()\n"
              " 2 2 2 3 0 0 0 1 0 0  ()\n"
              " 3 3 3 4 0 0 0 1 0 0  ()\n"
              " 4 4 4 1 0 0 0 1 0 0  ()\n");
    EXPECT_FALSE(has_line(text, " 0 BORDERS"));
    auto t = read_back(text);
    EXPECT_EQ(t->version, c.version);
    EXPECT_EQ(t->edgedata.size(), 4);
    EXPECT_EQ(t->blocks.cellreg.size(), 2);
    TearDown();
    SetUp();
  }
}

// A 1-D mesh: no SIDES or LEGS, cells of two nodes, region and material.
TEST_F(TransferWriter, LineMeshCellsCarryNodesRegionMaterialOnly) {
  line_mesh(1);
  auto e = make_export("line.xfr");
  const std::string text = written(*e);
  EXPECT_FALSE(has_line(text, " 0 SIDES") || text.find(" SIDES ") != std::string::npos);
  EXPECT_EQ(text.find(" LEGS "), std::string::npos);
  EXPECT_EQ(between(text, " 3 CELLS", " 0 BORDERS"),
            " 3 CELLS {#,flags(warp,bound),2nodes,0sides,0legs,0nabors,reg,mat,0cof}\n"
            " 1 0 1 2 1 1\n"
            " 2 0 2 3 1 1\n"
            " 3 0 3 4 1 1\n");
  auto t = read_back(text);
  EXPECT_EQ(t->ndims, 1);
  EXPECT_EQ(t->blocks.pos.size(), 4);
  EXPECT_EQ(t->blocks.pos[4].x, 3.0);
}

// Items that are constants are written with their value and give no
// COEFFICIENTS block.
TEST_F(TransferWriter, ValuedItemsCarryTheirValue) {
  square_domain({1});
  CompMesh& m = mesh(2, 1, square);
  m.cellmat[1] = m.cellmat[2] = 1;
  auto e = make_export("valued.xfr");
  add_item(*e, "a", "2.5");
  add_item(*e, "a*b", "3/4");
  const std::string text = written(*e);
  EXPECT_EQ(between(text, " 2 VARIABLES", " 0 MESHCONTROLS"),
            " 2 VARIABLES\n a =  2.5 \n \"a*b\" =  0.75 \n");
  EXPECT_EQ(text.find("COEFFICIENTS"), std::string::npos);
  auto t = read_back(text);
  ASSERT_EQ(t->nvars, 2);
  EXPECT_EQ(t->isfieldvar[1], 0);
  EXPECT_EQ(t->gdata[1], 2.5);
  EXPECT_STREQ(t->varnames[2].c_str(), "a*b");
  EXPECT_EQ(t->gdata[2], 0.75);
}

// DataExport::build_transfer_data: a coefficient of cells of materials 1
// and 2 is listed in both blocks with each material's value; the reader
// keeps both.
TEST_F(TransferWriter, CoefficientSharedByTwoMaterials) {
  square_domain({1, 2});
  CompMesh& m = mesh(2, 1, square);
  m.cellreg[2] = 2;
  m.cellmat[1] = 1;
  m.cellmat[2] = 2;
  ev().bind_mesh(&m);
  auto e = make_export("two.xfr");
  add_item(*e, "u", "X", {"X", "X+10"});
  const std::string text = written(*e);
  EXPECT_TRUE(has_line(text, " 3 COEFFICIENTS 1\n"));
  EXPECT_TRUE(has_line(text, " 3 COEFFICIENTS 2\n"));
  auto t = read_back(text);
  ASSERT_EQ(t->isfieldvar[1], 1);
  // Nodes 1 and 3 are in both cells, 2 only in cell 1, 4 only in cell 2.
  EXPECT_EQ(t->duplicates.size(), 2);
  for (int32_t node = 1; node <= 4; ++node) {
    const int32_t q = m.nodecoflist[1][node];
    const double x = m.pos[node].x;
    if (node != 4) {
      EXPECT_NEAR(t->coefficient_value(1, q, 1), x, 1e-9) << node;
    }
    if (node != 2) {
      EXPECT_NEAR(t->coefficient_value(1, q, 2), x + 10, 1e-9) << node;
    }
  }
}

// DataExport::write_border_scales: runs of equal values, the last run
// always written.
// The rows' integers are written as "%d" writes them, at every length and
// sign and at both ends of the range.
TEST(TransferRows, IntegersAsTheFormattedPrint) {
  const int32_t cases[] = {0,          1,          -1,         9,          10,         -10,
                           99,         100,        -100,       12345,      -99999,     1000000,
                           999999999,  1000000000, -999999999, -1000000000, 2147483647, -2147483647,
                           INT32_MIN,  INT32_MIN + 1, 65536,   -32768};
  for (int32_t v : cases) {
    char want[32], got[32];
    std::snprintf(want, sizeof want, "%d", static_cast<int>(v));
    const int n = transfer_format::decimal_text(got, v);
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)), want) << v;
  }
}

TEST(TransferBorderScales, RunsOfEqualValues) {
  const struct {
    std::vector<double> scales;
    double threshold;
    const char* text;
  } cases[] = {
      {{1, 1, 1, 2, 3, 3}, 0, " -1 3  1.000000\n 4  2.000000\n -5 6  3.000000\n"},
      {{1, 1, 2}, 0, " -1 2  1.000000\n 3  2.000000\n"},
      {{0.5}, 0, " 1  0.5000000\n"},
      {{}, 0, ""},
      {{1e-9, -1e-9, 4}, 1e-6, " -1 2  0.00000\n 3  4.000000\n"},
      {{1e40, 1e39}, 0, " -1 2  1.000000e+37\n"},
      {{0.1, 0.1000000001}, 0, " -1 2  0.1000000\n"},
  };
  for (const auto& c : cases) {
    DVector scales{"scales"};
    scales.resize(static_cast<int32_t>(c.scales.size()), static_cast<int32_t>(c.scales.size()));
    for (size_t i = 0; i < c.scales.size(); ++i) scales[static_cast<int32_t>(i) + 1] = c.scales[i];
    FILE* f = std::tmpfile();
    DataExport::write_border_scales(f, scales, c.threshold);
    std::rewind(f);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    EXPECT_EQ(text, c.text) << c.scales.size();
  }
}

// The BORDERS block: node lists of 20 a line, scales read back whole, and
// a border without nodes.
TEST_F(TransferWriter, BordersReadBack) {
  square_domain({1});
  CompMesh& m = mesh(2, 1, square);
  // The border scales are written, not the node scales.
  m.nodescale.resize(4, 4);
  m.nodescale.fill(9.0);
  const double scale[5] = {0, 1, 1, 2, 0.25};
  m.borders.Resize(3, 3);
  for (int32_t n : {1, 2, 3}) m.borders[1].push(n, scale[n]);
  m.borders[3].push(4, scale[4]);
  auto e = make_export("borders.xfr");
  const std::string text = written(*e);
  EXPECT_EQ(between(text, " 3 BORDERS", "0 ENDFILE"),
            " 3 BORDERS\n"
            " 3 BNODES 1\n 1 2 3\n 3 BSCALE 1\n -1 2  1.000000\n 3  2.000000\n"
            " 0 BNODES 2\n 0 BSCALE 2\n"
            " 1 BNODES 3\n 4\n 1 BSCALE 3\n 1  0.2500000\n");
  auto t = read_back(text);
  const TransferMeshBlocks& b = t->blocks;
  ASSERT_EQ(b.borderscales.size(), 3);
  ASSERT_EQ(b.borderscales[1].size(), 3);
  EXPECT_EQ(b.borderscales[1][3], 2.0) << "the last single position";
  EXPECT_EQ(b.bordernodes[2].size(), 0);
  ASSERT_EQ(b.borderscales[3].size(), 1);
  EXPECT_EQ(b.borderscales[3][1], 0.25) << "a border of one node";
}

// Values read back with every digit the format keeps: 7 significant
// digits for border scales, 12 for positions, whatever their magnitude.
// DataExport::write_border_scales, the NODES block
TEST_F(TransferWriter, ValuesKeepTheirSignificantDigits) {
  square_domain({1});
  CompMesh& m = mesh(2, 1, square);
  const double scale[5] = {0, 1.234567e-05, 0.5000015, 9876543, 2.000001e+30};
  m.borders.Resize(1, 1);
  for (int32_t n : {1, 2, 3, 4}) m.borders[1].push(n, scale[n]);
  m.pos[2].x = 0.500000000015;
  m.pos[3].y = 1.23456789012e-7;
  auto e = make_export("digits.xfr");
  const std::string text = written(*e);
  auto t = read_back(text);
  const TransferMeshBlocks& b = t->blocks;
  ASSERT_EQ(b.borderscales.size(), 1);
  ASSERT_EQ(b.borderscales[1].size(), 4);
  for (int32_t n = 1; n <= 4; ++n)
    EXPECT_NEAR(b.borderscales[1][n], scale[n], std::fabs(scale[n]) * 1e-9) << text;
  ASSERT_GE(b.pos.size(), 3);
  EXPECT_NEAR(b.pos[2].x, 0.500000000015, 1e-15) << text;
  EXPECT_NEAR(b.pos[3].y, 1.23456789012e-7, 1e-20) << text;
}

// A border of more than 20 nodes breaks its node line after the 20th.
TEST_F(TransferWriter, LongBorderNodeLines) {
  square_domain({1});
  CompMesh& m = mesh(2, 1, square);
  m.borders.Resize(1, 1);
  for (int i = 0; i < 21; ++i) m.borders[1].push(1 + i % 4, 0.5);
  auto e = make_export("long.xfr");
  const std::string text = written(*e);
  EXPECT_EQ(between(text, " 21 BNODES 1", " 21 BSCALE 1"),
            " 21 BNODES 1\n 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4\n 1\n");
}

// DataExport::transfer_histories, write_history: the problem's history
// times (a time history keeps no abscissa of its own), parameters, AT
// texts and each curve's samples per point, and a VERSUS history's axis
// values, read back by the reader.
TEST_F(TransferWriter, HistoriesReadBack) {
  square_domain({1});
  mesh(2, 1, square);
  auto* h = new HistoryPlot(10, &slot_);
  h->sampling = 'T';
  h->exprnames.push_cstr("u");
  h->atnames.push_cstr("(0.5,0.5)");
  h->atnames.push_cstr("(1,1)");
  h->window = 2;
  h->nsamples = 3;
  for (double t : {0.0, 0.5, 1.0}) problem_->history_times.push(t);
  h->samples.Resize(1, 1);
  h->samples[1].Resize(2, 2);
  for (int p = 1; p <= 2; ++p)
    for (int s = 1; s <= 3; ++s) h->samples[1][p].push(10.0 * p + s);
  problem_->history_list.push(static_cast<uint16_t>(problem_->plots.push(h)));
  auto* v = new HistoryPlot(10, &slot_);
  v->sampling = 'T';
  v->versus = 1;
  v->axistitle.assign_cstr("q");
  v->exprnames.push_cstr("w");
  v->nsamples = 3;
  v->samples.Resize(1, 1);
  v->samples[1].Resize(1, 1);
  for (int s = 1; s <= 3; ++s) {
    v->abscissa.push(4.0 + s);
    v->samples[1][1].push(-s);
  }
  problem_->history_list.push(static_cast<uint16_t>(problem_->plots.push(v)));
  auto e = make_export("hist.xfr");
  const std::string text = written(*e);
  EXPECT_EQ(between(text, " 2 HISTORIES", " 0 BORDERS"),
            " 2 HISTORIES 3\n"
            "  0.0000000000  0.500000000000  1.00000000000\n"
            " 1 HISTORY 2 -1e+37 2 0 0 3 0\n"
            "'(0.5,0.5)'\n'(1,1)'\n'u'\n"
            "  11.0000000000  12.0000000000  13.0000000000\n"
            "  21.0000000000  22.0000000000  23.0000000000\n"
            " 1 HISTORY 0 -1e+37 0 0 0 3 3\n"
            "'q'\n"
            "  5.00000000000  6.00000000000  7.00000000000\n"
            "'w'\n"
            " -1.00000000000 -2.00000000000 -3.00000000000\n");
  auto t = read_back(text);
  ASSERT_EQ(t->histtimes.size(), 3);
  EXPECT_EQ(t->histtimes[2], 0.5);
  EXPECT_EQ(t->histparam2[1], 2.0);
  EXPECT_EQ(t->histstates[1], 3);
  EXPECT_STREQ(t->attext[1][2].c_str(), "(1,1)");
  EXPECT_EQ(t->histdat[1][1][2][3], 23.0);
  ASSERT_EQ(t->histaxis.size(), 2);
  ASSERT_EQ(t->histaxis[2].size(), 3);
  EXPECT_EQ(t->histaxis[2][3], 7.0);
  EXPECT_EQ(t->histdat[2][1][1][2], -2.0);
}

// Without a history time point no HISTORIES block is written, whatever
// the plots hold.
TEST_F(TransferWriter, NoHistoryTimesWriteNoHistories) {
  square_domain({1});
  mesh(2, 1, square);
  auto* h = new HistoryPlot(10, &slot_);
  h->exprnames.push_cstr("u");
  problem_->history_list.push(static_cast<uint16_t>(problem_->plots.push(h)));
  auto e = make_export("none.xfr");
  const std::string text = written(*e);
  EXPECT_EQ(text.find("HISTOR"), std::string::npos) << text;
}

// Quoted names: the other quote when a name holds the preferred one, the
// text unchanged either way; a name holding both cannot be read back, so
// the export fails instead of writing a changed name.
TEST_F(TransferWriter, QuotedNamesReadBackUnchanged) {
  RecordedServices services;
  services.batch = true;
  square_domain({1});
  mesh(2, 1, square);
  auto* h = new HistoryPlot(10, &slot_);
  h->exprnames.push_cstr("u's");
  h->atnames.push_cstr("say \"hi\"");
  h->window = 2;
  h->nsamples = 1;
  problem_->history_times.push(0.0);
  h->samples.Resize(1, 1);
  h->samples[1].Resize(1, 1);
  h->samples[1][1].push(1.0);
  problem_->history_list.push(static_cast<uint16_t>(problem_->plots.push(h)));
  auto e = make_export("quotes.xfr");
  const std::string text = written(*e);
  EXPECT_NE(text.find("'say \"hi\"'\n\"u's\"\n"), std::string::npos) << text;
  auto t = read_back(text);
  EXPECT_STREQ(t->attext[1][1].c_str(), "say \"hi\"");
  h->exprnames[1].assign_cstr("a\"b'c");
  auto both = make_export("both.xfr");
  EXPECT_FALSE(both->transfer_export(&ev()));
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{"askok 2 Export FILE " + folder_ +
                                          "both.xfr cannot be written: a name holds both quote "
                                          "characters",
                                      "askok 1 EXPORT FAILED."}));
}

// The failures: each first names the file and the reason (the warning
// that reaches the console in every mode); a file that cannot be made
// then pauses, a write error shows "EXPORT FAILED."; an evaluation failure
// passes on with the file closed.
TEST_F(TransferWriter, FailuresAreReportedNeverSilent) {
  RecordedServices services;
  services.batch = true;
  global_data().silent = 0;
  square_domain({1});
  CompMesh& m = mesh(2, 1, square);
  m.cellmat[1] = m.cellmat[2] = 1;

  auto missing = make_export("no/such/folder/x.xfr");
  EXPECT_FALSE(missing->transfer_export(&ev()));
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{"askok 2 Export FILE " + folder_ +
                                          "no/such/folder/x.xfr cannot be written: No such file "
                                          "or directory",
                                      "pause Can't Open TRANSFER Output File " + folder_ +
                                          "no/such/folder/x.xfr (fex=(nil))\n"}));

  services.lines.clear();
  auto full = make_export("/dev/full");
  EXPECT_FALSE(full->transfer_export(&ev()));
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{
                "askok 2 Export FILE /dev/full cannot be written: No space left on device",
                "askok 1 EXPORT FAILED."}));
  EXPECT_EQ(full->stream, nullptr);

  services.lines.clear();
  m.delete_cell(2);
  auto uncompressed = make_export("dead.xfr");
  const Raised dead = capture([&] { uncompressed->transfer_export(&ev()); });
  EXPECT_EQ(dead.category, 1);
  EXPECT_NE(
      dead.message.find("the mesh holds deleted entities (0 nodes, 1 cells, 0 sides, 0 legs)"),
      std::string::npos)
      << dead.message;
  EXPECT_EQ(access((folder_ + "dead.xfr").c_str(), F_OK), -1) << "nothing written";
  square_domain({1});
  CompMesh& fresh = mesh(2, 1, square);
  fresh.cellmat[1] = fresh.cellmat[2] = 1;

  services.lines.clear();
  auto failing = make_export("fails.xfr");
  add_item(*failing, "v", "u");  // a field that needs a solution
  EXPECT_THROW(failing->transfer_export(&ev()), RTException);
  EXPECT_EQ(failing->stream, nullptr) << "closed";
  EXPECT_TRUE(services.lines.empty());
}

// PDEData::mesh_dump: "<problem>_initialmesh.xfr" beside the script, with
// its header comment, no items, readable by the reader.
TEST_F(TransferWriter, MeshDumpWritesTheInitialMesh) {
  square_domain({1});
  mesh(2, 2, square);
  problem_->title.assign_cstr("Dump");
  const std::string path = folder_ + "heat_initialmesh.xfr";
  problem_->mesh_dump();
  const std::string text = get_file(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.substr(0, 2), "{\n");
  EXPECT_TRUE(has_line(text, "Title: Dump\n"));
  EXPECT_TRUE(has_line(text, " 0 VARIABLES\n"));
  EXPECT_EQ(text.find("COEFFICIENTS"), std::string::npos);
  auto t = read_back(text);
  EXPECT_EQ(t->nvars, 0);
  EXPECT_EQ(t->meshdof, 9);
  EXPECT_EQ(t->blocks.cellreg.size(), 2);
}

// PDEData::mesh_dump where the file cannot be made: the writer's pause
// names the initial-mesh file, and no file appears.
TEST_F(TransferWriter, MeshDumpThatCannotBeWrittenIsReported) {
  RecordedServices services;
  services.batch = true;
  global_data().silent = 0;
  square_domain({1});
  mesh(2, 1, square);
  problem_->script_folder.assign_cstr((folder_ + "missing/").c_str());
  problem_->mesh_dump();
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{"askok 2 Export FILE " + folder_ +
                                          "missing/heat_initialmesh.xfr cannot be written: No "
                                          "such file or directory",
                                      "pause Can't Open TRANSFER Output File " + folder_ +
                                          "missing/heat_initialmesh.xfr (fex=(nil))\n"}));
}

// A 3-D mesh: FACES, LEGS and cells of four nodes, four sides, six legs
// and four neighbours, read back as the mesh holds them.
TEST_F(TransferWriter, SolidMeshWithFacesAndLegs) {
  Domain& d = domain();
  d.dimension = 3;
  const int32_t f = d.faces.add_face(face_named);
  d.faces[f]->name.assign_cstr("lid");
  d.faces[f]->left = 1;
  d.regions[d.regions.add_region(includereg, 0, 0)]->material = 1;
  d.materials = 1;
  CompMesh& m = mesh(3, 2, two_tets);
  m.cellmat[1] = m.cellmat[2] = 1;
  m.legkind[3] = 2;
  m.legflags[3] |= LEG_WARP | LEG_JUMP;
  auto e = make_export("solid.xfr");
  const std::string text = written(*e);
  EXPECT_EQ(between(text, " 1 FACES", " 1 REGIONS"),
            " 1 FACES {#,base,lreg,rreg,image,shape,layer,alive,jump,name,(spaces)}\n"
            " 1 0 1 0 0 3 0 1 0 \"lid\" ()\n");
  auto t = read_back(text);
  const TransferMeshBlocks& b = t->blocks;
  EXPECT_EQ(t->ndims, 3);
  ASSERT_EQ(b.lbdid.size(), m.nlegs);
  EXPECT_EQ(b.legkind[3], 2);
  EXPECT_EQ(b.legflags[3], LEG_WARP) << "the leg's jump bit is not carried";
  for (int32_t l = 1; l <= m.nlegs; ++l) EXPECT_EQ(b.legcofs[l][1], m.legcoflist[1][l]);
  ASSERT_EQ(b.cellreg.size(), 2);
  for (int32_t c = 1; c <= 2; ++c) {
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(b.cellnodes[c][k], m.nodix(c, k));
      EXPECT_EQ(b.cellsides[c][k], m.sidix(c, k));
      EXPECT_EQ(b.cellnabors[c][k], m.nabor(c, k));
    }
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(b.celllegs[c][k], m.legix(c, k));
  }
  EXPECT_STREQ(t->facenames[1].c_str(), "lid");
}

// Curved cells: the geometry basis names the curved one and every side
// carries its two bulge values; the time, the time step, the mesh controls
// and an arc edge's centre and rotation read back.
TEST_F(TransferWriter, CurvedCellsTimeControlsAndArcs) {
  square_domain({1});
  class Edge& arc = *domain().edges[2];  // "class": the mesh names a node kind Edge
  arc.shape = 1;
  arc.arc.cx = 0.5;
  arc.arc.cy = -2;
  arc.arc.tilt_cos = 1;
  arc.arc.tilt_sin = 0;
  CompMesh& m = mesh(2, 2, square, 2);
  m.curved = 1;
  m.cellmat[1] = m.cellmat[2] = 1;
  m.bulge[1] = DPoint3{0.125, -0.25, 0};
  problem_->time_dependent = 1;
  problem_->time = 0.75;
  problem_->deltat = 0.01;
  problem_->zcurvature = 2;
  problem_->mesh_control_values.push(0.05);
  problem_->mesh_control_regions.push(1);
  problem_->mesh_control_loops.push(0);
  problem_->mesh_control_layers.push(0);
  problem_->mesh_control_surfaces.push(0);
  auto e = make_export("curved.xfr");
  const std::string text = written(*e);
  EXPECT_TRUE(has_line(text, " 5 XBASIS tri6\n"));
  EXPECT_TRUE(has_line(text, " TIME = 0.75\n DELTAT = 0.01\n"));
  EXPECT_TRUE(has_line(text, " 1 MESHCONTROLS 4 2\n 1 0 0 0  0.05\n"));
  EXPECT_TRUE(has_line(text, " 2 2 2 3 0 0 0 1 0 0 1 0.5 -2 1 0  ()\n"));
  auto t = read_back(text);
  EXPECT_EQ(t->xbasis, 5);
  EXPECT_EQ(t->time, 0.75);
  EXPECT_EQ(t->deltat, 0.01);
  ASSERT_EQ(t->meshcontrols.size(), 1);
  EXPECT_EQ(t->meshcontrols[1], 0.05);
  EXPECT_EQ(t->mctags[1][1], 1);
  ASSERT_EQ(t->arccentres.size(), 1);
  EXPECT_EQ(t->arccentres[1].y, -2.0);
  ASSERT_EQ(t->blocks.sidebulge.size(), m.nsides);
  EXPECT_EQ(t->blocks.sidebulge[1].x, 0.125);
  EXPECT_EQ(t->blocks.sidebulge[1].y, -0.25);
  EXPECT_EQ(t->blocks.sidebulge[2].x, 0.0);
}
// The time and time step read back bit for bit (a restart goes on from
// them): sums of steps, thirds, tiny and huge values, negative times.
TEST_F(TransferWriter, TimeAndStepReadBackExactly) {
  square_domain({1});
  CompMesh& m = mesh(2, 1, square);
  m.cellmat[1] = m.cellmat[2] = 1;
  problem_->time_dependent = 1;
  double sum = 0;
  for (int i = 0; i < 7; ++i) sum += 0.05;
  const double cases[][2] = {{sum, 0.1 / 3},          {0.35000000000000003, 1e-5 * 7},
                             {1.0 / 3, 2.0 / 3},      {123456.78901234567, 9.87654321e-12},
                             {-0.7 * 3, 1e-300 / 7},  {6.02214076e23 / 7, 0.1 + 0.2},
                             {5.0, 2.5e-3},           {2.2250738585072014e-308, 1.7976931348623157e308}};
  int k = 0;
  for (const auto& c : cases) {
    problem_->time = c[0];
    problem_->deltat = c[1];
    auto e = make_export(("time" + std::to_string(++k) + ".xfr").c_str());
    const std::string text = written(*e);
    auto t = read_back(text);
    EXPECT_EQ(t->time, c[0]) << text.substr(0, 400);
    EXPECT_EQ(t->deltat, c[1]) << text.substr(0, 400);
  }
  // Exactly representable values keep their short form.
  problem_->time = 0.75;
  problem_->deltat = 0.01;
  auto plain = make_export("plain.xfr");
  EXPECT_TRUE(has_line(written(*plain), " TIME = 0.75\n DELTAT = 0.01\n"));
}

// The whole file of a quadratic line mesh: every block of a 1-D file,
// a region without a name, interior cell coefficients.
TEST_F(TransferWriter, WholeFileOfAQuadraticLine) {
  line_mesh(2);
  auto e = make_export("line.xfr");
  EXPECT_EQ(
      written(*e),
      " Kestrix v800 Transfer File\n"
      " 1 DIMENSIONS\n X\n"
      " 2 BASIS line3\n 3 CELLDOF\n 1 XBASIS line2\n"
      " 1 MATERIALS\n 1 NGRID\n 5 FLAGS 0 0 256 512 0\n 7 MESHDOF\n"
      " 0 VARIABLES\n 0 MESHCONTROLS 4 0\n"
      " 2 JOINTS {#,image,node,sheet,alive,(spaces)}\n"
      " 1 0 0 0 1 ()\n 2 0 0 0 1 ()\n"
      " 0 EDGES "
      "{#,base,j1,j2,image,sheet,layer,alive,feature,jump,[shape,[ctrx,ctry,rotx,roty]],names,"
      "(spaces)}\n"
      " 1 REGIONS {#,base,layer,mat,alive,name,(spaces)}\n"
      " 1 1 0 1 1 \"\" ()\n"
      " 4 NODES {#,1pos,kind,nbdid,1cofs}\n"
      " 1  0.0000000000  0 0 1\n"
      " 2  1.00000000000  0 0 2\n"
      " 3  2.00000000000  0 0 3\n"
      " 4  3.00000000000  0 0 4\n"
      " 3 CELLS {#,flags(warp,bound),2nodes,0sides,0legs,0nabors,reg,mat,1cof}\n"
      " 1 0 1 2 1 1 5\n"
      " 2 0 2 3 1 1 6\n"
      " 3 0 3 4 1 1 7\n"
      " 0 BORDERS\n"
      "0 ENDFILE\n");
}

// The interactive program shows "Writing:" with the file's name while the
// file is written and clears it after; with -TM each part's time goes to
// the debug file.
TEST_F(TransferWriter, StatusLinesAndTimings) {
  RecordedServices services;
  services.rows = 6;
  square_domain({1});
  mesh(2, 1, square);
  auto e = make_export("timed.xfr");
  set_ms_timing(true);
  ThreadContext* context = current_thread_context(-1);
  MemoryStream debug;
  FILE* saved = context->debug_file;
  context->debug_file = debug.file();
  const bool ok = e->transfer_export(&ev());
  context->debug_file = saved;
  set_ms_timing(false);
  EXPECT_TRUE(ok);
  EXPECT_EQ(services.lines,
            (std::vector<std::string>{"report Writing:|", "report |timed.xfr", "clear 7"}));
  std::string order;
  std::stringstream lines(debug.text());
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find("Timing: ");
    const size_t time = line.find(" Time= ");
    if (at != std::string::npos && time != std::string::npos)
      order += line.substr(at + 8, time - at - 8) + ";";
  }
  EXPECT_EQ(order, "Domain Data;Node Data;Side Data;Cell Data;Total Export;");
}
