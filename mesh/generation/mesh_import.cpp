// Mesh import from a transfer input's mesh blocks.
#include "mesh/generation/mesh_import.h"

#include <cmath>
#include <cstdio>

#include <cstdarg>
#include <algorithm>
#include <memory>
#include <vector>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "datafiles/transfer.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"


// The debug file of the calling thread (the job's).
static FILE* thread_debug_file() {
  // Null when the thread has no context or its context has no open file; trace() then drops its
  // message, so callers need no test of their own.
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

namespace MeshImport {

namespace {

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// each call's arguments against its format string.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  FILE* f = thread_debug_file();
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
}

// The transferred counts of the blocks.
struct Counts {
  int32_t nodes, sides, legs, cells;
};

// Nodes are counted by their positions and cells by their region numbers; the other tables are
// measured against these counts in check_blocks. Without a side or leg block the count is 0, which
// makes the loops over that entity run zero times.
Counts counts_of(const Transfer& t) {
  const TransferMeshBlocks& b = t.blocks;
  return {b.pos.size(), b.has_sides ? b.sidekind.size() : 0, b.has_legs ? b.legkind.size() : 0,
          b.cellreg.size()};
}

// Reads a 1-based table of rows of varying length. A row or column outside the table reads as 0,
// so a short row from a file cannot index past its end. Callers therefore have to treat 0 as
// "absent" as well as a stored zero.
int32_t row_value(const LVector2& rows, int32_t r, int32_t k) {
  if (r < 1 || r > rows.size()) return 0;
  const LVector& row = rows[r];
  return k >= 1 && k <= row.size() ? row[k] : 0;
}

// Interrupt polls while the entity loops run.
struct Progress {
  CompMesh& mesh;
  int64_t count = 0;
  void step() {
    // The mask 4095 lets the poll through on every 4096th step: counts 4096, 8192 and so on. One
    // Progress serves the node, side, leg and cell loops, so its count runs on from one loop to
    // the next.
    if ((++count & 4095) == 0) mesh.test_interrupt();
  }
};

}  // namespace

// Common exit for a mesh that is turned down. With trap set the text goes to Parse_Error at the
// transfer's place in the script; otherwise it goes to the debug file and the result is false,
// which lets callers write "return abort_import(...)".
bool abort_import(CompMesh& m, const Transfer& t, const char* message, bool trap) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "%s\nTransferred mesh does not match local domain!\n(Boundary descriptions must "
                "match exactly.)",
                message);
  if (trap) Parse_Error(t.location, text, nullptr, nullptr);
  trace("MESH IMPORT ABORTED: %s\n", text);
  // Zero counts make the mesh read as empty, and the cleared flags mark sides, legs and their
  // reference nodes as not present. The entity tables themselves are not touched here.
  m.nnodes = m.ncells = m.nsides = m.nlegs = 0;
  m.validsides = m.validsiderefs = m.validlegs = m.validlegrefs = 0;
  return false;
}

// Compares the settings that shaped an automatic mesh with the local problem's. importmesh calls
// it for file versions 7 and 8 when automesh is on. It also has an effect on success: it can set
// the mesh's coordsys, which later decides whether nodes are tested against their edges.
bool check_automesh_header(CompMesh& m, const Transfer& t, bool trap) {
  KX_TRACE("MeshImport::check_automesh_header");
  const PDEData& pd = *m.owner;
  if (t.ngrid != pd.ngrid) return abort_import(m, t, "Different NGRID", trap);
  if (!(t.zcurvature == pd.zcurvature)) return abort_import(m, t, "Different ZCURVATURE", trap);
  const int32_t nf = t.xflags.size();
  // The factor is 1/1024: the two growth settings are stored multiplied by 1024, so a stored 1536
  // reads as 1.5. Being a power of two, the factor adds no rounding of its own, and the
  // comparisons below are exact.
  const double scale = 0.0009765625;
  // Each flag is compared only if the list is long enough to hold it, so a shorter list passes on
  // the entries it lacks.
  if (nf >= 1 && (t.xflags[1] > 0) != (pd.curvegrid != 0))
    return abort_import(m, t, "Different CURVEGRID", trap);
  if (nf >= 2 && (t.xflags[2] > 0) != (pd.curveall != 0))
    return abort_import(m, t, "Different CURVEALL", trap);
  if (nf >= 3 && t.xflags[3] * scale != pd.grow2d) return abort_import(m, t, "Different GRID2D", trap);
  if (nf >= 4 && t.xflags[4] * scale != pd.grow3d) return abort_import(m, t, "Different GRID3D", trap);
  if (nf >= 5) {
    const int32_t axial = m.domain ? m.domain->axial : 0;
    if (t.xflags[5] != axial) return abort_import(m, t, "Different AXIALEXTRUSION", trap);
    // Taken over before the nodes are imported, because the edge distance tests there apply only
    // when coordsys is 0.
    m.coordsys = static_cast<uint8_t>(t.xflags[5]);
  }
  const int32_t local = pd.mesh_control_values.size();
  const int32_t stored = t.meshcontrols.size();
  // Equal counts are required first, since the loop below uses one index for both lists.
  if (local != stored) {
    trace("Mesh controls (%d != %d)\n", local, stored);
    return abort_import(m, t, "Mesh Controls Differ", trap);
  }
  // A tag list shorter than the controls yields 0, the same value row_value gives for a missing
  // column, so an untagged control compares equal on both sides.
  auto tag = [](const NVector& v, int32_t k) { return k <= v.size() ? int32_t(v[k]) : 0; };
  for (int32_t k = 1; k <= local; ++k) {
    const double e = pd.mesh_control_values[k], f = t.meshcontrols[k];
    // A local control whose value is 0 offers no number to compare with the stored one, so the
    // import is refused, even if the stored value is 0 too.
    if (e == 0) return abort_import(m, t, "Dynamic Mesh Control not Importable", trap);
    // The tolerance is one ten-thousandth of the summed magnitudes. For e = 2 and f = 2.0003 the
    // difference 0.0003 is below 0.00040003 and passes; f = 2.0005 gives 0.0005 against 0.00040005
    // and fails.
    if (std::fabs(e - f) > (std::fabs(e) + std::fabs(f)) * 0.0001) {
      trace("Mesh control %d (%22.17e != %22.17e)\n", k, e, f);
      return abort_import(m, t, "Mesh Controls Differ", trap);
    }
    // A control with the right value must also act in the same place: region, loop, layer and
    // surface are compared in that order with columns 1 to 4 of the stored tags.
    const int32_t mine[4] = {tag(pd.mesh_control_regions, k), tag(pd.mesh_control_loops, k),
                             tag(pd.mesh_control_layers, k), tag(pd.mesh_control_surfaces, k)};
    const int32_t theirs[4] = {row_value(t.mctags, k, 1), row_value(t.mctags, k, 2),
                               row_value(t.mctags, k, 3), row_value(t.mctags, k, 4)};
    if (mine[0] != theirs[0] || mine[1] != theirs[1] || mine[2] != theirs[2] ||
        mine[3] != theirs[3]) {
      trace("Mesh control %d (%d != %d)||(%d != %d)||(%d != %d)||(%d != %d)\n", k, mine[0],
            theirs[0], mine[1], theirs[1], mine[2], theirs[2], mine[3], theirs[3]);
      return abort_import(m, t, "Mesh control locations Differ", trap);
    }
  }
  return true;
}

// Compares the file's joint, edge, face and region tables with the local domain, entry by entry
// under the same numbers. The numbering has to agree because imported nodes, sides and cells carry
// these numbers as tags. It reads the mesh before check_blocks has run, so it must bound the node
// numbers it uses.
bool check_import_domain(CompMesh& m, const Transfer& t, bool trap) {
  KX_TRACE("MeshImport::check_import_domain");
  const Domain& d = *m.domain;
  const TransferMeshBlocks& b = t.blocks;
  const bool three = m.ndim == 3;

  if (t.jointdata.size() != d.joints.count)
    return abort_import(m, t, "Different Number of Joints", trap);
  for (int32_t i = 1; i <= d.joints.count; ++i) {
    const class Joint& J = *d.joints[i];
    const int32_t node = row_value(t.jointdata, i, 2);
    // A joint without a node in the file has no position to compare; its remaining columns are
    // skipped too.
    if (node == 0) continue;
    if (node < 0 || node > b.pos.size()) return abort_import(m, t, "Joint Lists Differ", trap);
    const DPoint3& P = b.pos[node];
    const double dx = P.x - J.pos[0], dy = P.y - J.pos[1], dz = P.z - J.pos[2];
    const double jn = std::sqrt(J.pos[0] * J.pos[0] + J.pos[1] * J.pos[1] + J.pos[2] * J.pos[2]);
    const double pn = std::sqrt(P.x * P.x + P.y * P.y + P.z * P.z);
    // The tolerance is relative to the distance from the origin: a joint at (1000, 0, 0) may be
    // off by 0.001, one at (1, 0, 0) by 0.000001.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > std::fmax(jn, pn) * 1e-6) {
      trace("Joint %d position differs :\n", i);
      trace("Import Joint(%g,%g,%g)\n", P.x, P.y, P.z);
      trace("Current Joint(%g,%g,%g)\n", J.pos[0], J.pos[1], J.pos[2]);
      return abort_import(m, t, "Joint Position Differs", trap);
    }
    const int32_t alive = row_value(t.jointdata, i, 4);
    // Only the first surface of the joint is compared, and only if the joint has one.
    const bool sheet_differs =
        J.surfaces.size() > 0 && int32_t(J.surfaces[1]) != row_value(t.jointdata, i, 3);
    if (sheet_differs || alive != (J.live ? 1 : 0)) {
      trace("Joint %d (%d:%d)\n", i, alive, J.live ? 1 : 0);
      return abort_import(m, t, "Joint Lists Differ", trap);
    }
  }

  if (t.edgedata.size() != d.edges.count)
    return abort_import(m, t, "Different Number of Edges", trap);
  for (int32_t i = 1; i <= d.edges.count; ++i) {
    const class Edge& e = *d.edges[i];
    auto v = [&](int k) { return row_value(t.edgedata, i, k); };
    // Sheet and layer are compared for 3-D meshes alone.
    if (three && (v(5) != e.sheet || v(6) != e.layer)) {
      trace("Edge %d sheet(%d:%d) layer(%d:%d)\n", i, v(5), e.sheet, v(6), e.layer);
      return abort_import(m, t, "Edge Layers Differ", trap);
    }
    // The order of the two joints matters: an edge stored in the opposite direction is a mismatch,
    // as its left and right regions would be exchanged.
    if (v(2) != e.joint1 || v(3) != e.joint2) {
      trace("Edge %d joint1(%d:%d) joint2(%d:%d)\n", i, v(2), e.joint1, v(3), e.joint2);
      return abort_import(m, t, "Edge Joints Differ", trap);
    }
    const int alive = (e.flags & 0x01) ? 1 : 0, feature = (e.flags & 0x02) ? 1 : 0,
              jump = (e.flags & 0x08) ? 1 : 0;
    if (v(7) != alive) {
      trace("Edge %d alive(%d:%d) \n", i, v(7), alive);
      return abort_import(m, t, "Edge Flags Differ", trap);
    }
    if (v(8) != feature) {
      trace("Edge %d featureedge(%d:%d) \n", i, v(8), feature);
      return abort_import(m, t, "Edge Jumps Differ", trap);
    }
    if (v(9) != jump) {
      trace("Edge %d jumpedge(%d:%d) \n", i, v(9), jump);
      return abort_import(m, t, "Edge Jumps Differ", trap);
    }
    // The shape column is read only from versions above 7; for an earlier file its absence would
    // read as 0 and could pass for a real difference.
    if (t.version > 7 && v(10) != e.shape) {
      trace("Edge %d shape(%d:%d) \n", i, v(10), e.shape);
      return abort_import(m, t, "Edge Shapes Differ", trap);
    }
  }

  // 1-D and 2-D files carry no face block.
  if (three || t.facedata.size() > 0) {
    if (t.facedata.size() != d.faces.count)
      return abort_import(m, t, "Different Number of Faces", trap);
  }

  if (t.regiondata.size() != d.regions.count)
    return abort_import(m, t, "Different Number of Regions", trap);
  for (int32_t i = 1; i <= d.regions.count; ++i) {
    const Region& r = *d.regions[i];
    auto v = [&](int k) { return row_value(t.regiondata, i, k); };
    // The file stores 1 for an included region while the domain holds a void flag, so the senses
    // are opposite: column 5 equal to 1 must go with void_flag 0. Regions of another kind skip
    // this test.
    const bool include_differs =
        r.kind == includereg && (v(5) == 1) != (r.void_flag == 0);
    if (v(2) != r.base || v(3) != r.layer || include_differs) {
      trace("Region %d basereg(%d:%d) layer(%d:%d) layervoid(%d:%d) include(%d:%d)\n", i, v(2),
            r.base, v(3), r.layer, v(5), r.void_flag, r.kind, 0);
      return abort_import(m, t, "Region Lists Differ", trap);
    }
  }
  return true;
}

// Bounds the numbers by which the blocks refer to one another before any entity is created. The
// import loops rely on this: they use the file's cell corners, sides, legs and neighbours as
// subscripts into the number maps without testing them again.
bool check_blocks(CompMesh& m, const Transfer& t, bool trap) {
  KX_TRACE("MeshImport::check_blocks");
  const Domain& d = *m.domain;
  const TransferMeshBlocks& b = t.blocks;
  const Counts n = counts_of(t);
  // Cells are simplices: 3 corners, neighbours and sides in 2-D, 4 in 3-D. A 3-D cell also has 6
  // legs.
  const int nv = m.ndim + 1;
  auto bad = [&](const char* what) { return abort_import(m, t, what, trap); };

  if (t.ndims != m.ndim) return bad("Different Dimension");
  if (b.nodekind.size() < n.nodes || b.nbdid.size() < n.nodes) return bad("Damaged Node List");
  for (int32_t i = 1; i <= n.nodes; ++i) {
    const int kind = b.nodekind[i];
    const int32_t id = b.nbdid[i];
    if (kind < 0 || kind > Pboundary) return bad("Illegal Node Kind");
    if (id < 0) return bad("Illegal Node Tag");
    // Face tags are bounded here; joint and edge tags are bounded in the node loop of importmesh,
    // where the domain entity is looked up.
    if (kind == Face && id > d.faces.count) return bad("Illegal Face Tag");
  }
  if (m.ndim > 1) {
    if (n.sides == 0 || b.sbdid.size() < n.sides) return bad("Damaged Side List");
    for (int32_t i = 1; i <= n.sides; ++i) {
      if (b.sidekind[i] > Pboundary) return bad("Illegal Side Kind");
      if (b.has_siderefs && i <= b.srefnode.size() &&
          (b.srefnode[i] < 0 || b.srefnode[i] > n.nodes))
        return bad("Side Reference Node out of range");
      if (b.has_sideimages && i <= b.sideimage.size() &&
          (b.sideimage[i] < 0 || b.sideimage[i] > n.sides))
        return bad("Side Image out of range");
    }
  }
  if (m.ndim > 2) {
    for (int32_t i = 1; i <= n.legs; ++i) {
      if (b.legkind[i] > Pboundary) return bad("Illegal Leg Kind");
      if (b.has_legrefs && i <= b.lrefnode.size() &&
          (b.lrefnode[i] < 0 || b.lrefnode[i] > n.nodes))
        return bad("Leg Reference Node out of range");
    }
  }
  if (b.cellnodes.size() < n.cells || b.cellnabors.size() < n.cells || b.cellmat.size() < n.cells)
    return bad("Damaged Cell List");
  // One mark per node, set when a cell names it. A node left at 0 belongs to no cell and is
  // refused as an orphan.
  BVector used{"used"};
  used.resize(n.nodes, n.nodes);
  for (int32_t i = 1; i <= n.nodes; ++i) used[i] = 0;
  for (int32_t c = 1; c <= n.cells; ++c) {
    for (int k = 1; k <= nv; ++k) {
      const int32_t v = row_value(b.cellnodes, c, k);
      if (v < 1 || v > n.nodes) return bad("Cell Node out of range");
      used[v] = 1;
      const int32_t nb = row_value(b.cellnabors, c, k);
      // Negative neighbours are legal, so the bound is on the magnitude. importmesh keeps the sign
      // when it translates the number.
      if (nb > n.cells || nb < -n.cells) return bad("Cell Neighbour out of range");
      if (m.ndim > 1) {
        const int32_t s = row_value(b.cellsides, c, k);
        if (s < 1 || s > n.sides) return bad("Cell Side out of range");
      }
    }
    if (m.ndim > 2) {
      for (int k = 1; k <= 6; ++k) {
        const int32_t l = row_value(b.celllegs, c, k);
        if (l < 1 || l > n.legs) return bad("Cell Leg out of range");
      }
    }
  }
  for (int32_t i = 1; i <= n.nodes; ++i)
    if (!used[i]) return bad("Orphan Node in Transferred Mesh");
  for (int32_t r = 1; r <= b.bordernodes.size(); ++r) {
    const LVector& row = b.bordernodes[r];
    for (int32_t k = 1; k <= row.size(); ++k)
      if (row[k] < 0 || row[k] > n.nodes) return bad("Border Node out of range");
  }
  return true;
}

namespace {

// Signed area in the x-y plane, positive for corners in counterclockwise order; z is ignored.
// Corners (0,0), (2,0), (0,1) give 1, and exchanging the last two gives -1.
double triangle_area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

// Every region's cells must cover the polygon of its boundary nodes (which
// the node import has put on their edges) once: cells folded over one
// another, or a hole, change the sum of the cells' unsigned areas.
bool check_region_areas(CompMesh& m, const Transfer& t, bool trap) {
  const Domain& d = *m.domain;
  const int32_t nr = d.regions.count;
  std::vector<double> cells(static_cast<size_t>(nr) + 1, 0.0), bounds(cells);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    const int32_t r = m.cellreg[c];
    if (r < 1 || r > nr) continue;
    cells[r] += std::fabs(triangle_area(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                        m.pos[m.nodix(c, 3)]));
  }
  for (int32_t e = 1; e <= d.edges.count && e <= m.enodelist.size(); ++e) {
    const class Edge& edge = *d.edges[e];
    // An edge with the same region on both sides would add and subtract the same amount, so it is
    // passed over.
    if (!edge.live_edge() || edge.left == edge.right) continue;
    const LVector& row = m.enodelist[e];
    double twice = 0;
    for (int32_t k = 1; k < row.size(); ++k) {
      const DPoint3& a = m.pos[row[k]];
      const DPoint3& b = m.pos[row[k + 1]];
      // Shoelace sum along the edge, in node order. For a counterclockwise unit square the four
      // sides give 0, 1, 1 and 0: twice the area of 1. An edge alone gives a number that depends
      // on the origin; only the sum around a closed boundary is an area.
      twice += a.x * b.y - b.x * a.y;
    }
    if (edge.left >= 1 && edge.left <= nr) bounds[edge.left] += twice / 2;
    // The region on the right sees the edge run the other way round its boundary, hence the
    // opposite sign. The total may still come out negative, so its magnitude is compared.
    if (edge.right >= 1 && edge.right <= nr) bounds[edge.right] -= twice / 2;
  }
  for (int32_t r = 1; r <= nr; ++r) {
    const double a = cells[r], b = std::fabs(bounds[r]);
    if (a == 0 && b == 0) continue;
    // Relative to the larger area, and written as a negated test so that an area that is not a
    // number fails instead of passing.
    if (!(std::fabs(a - b) <= 1e-6 * std::max(a, b))) {
      trace("Region %d cell area %.9g, boundary area %.9g\n", r, a, b);
      return abort_import(m, t, "Region Areas Differ", trap);
    }
  }
  return true;
}

}  // namespace

// The file is first checked against the problem, the domain and itself. Then nodes, sides, legs
// and cells are created in that order, since each refers to those before it, and neighbours,
// borders, node lists and spacings follow. A false result means the mesh was not accepted; with
// trap set, a mismatch is reported as a script error.
bool importmesh(CompMesh& m, const Transfer& t, bool trap) {
  KX_TRACE("MeshImport::importmesh");
  if (!m.owner || !m.domain) TRAP("MeshImport::importmesh: mesh without problem or domain");
  PDEData& pd = *m.owner;
  Domain& d = *m.domain;
  const uint32_t start = GlobalData::elapsed_ms(0);
  const TransferMeshBlocks& b = t.blocks;
  const int32_t ndim = t.ndims >= 1 && t.ndims <= 3 ? t.ndims : pd.dimensions;
  m.set_basis(pd.dimensions, pd.current_order, pd.geometric_order);
  m.sideimaged = t.has_periodic_or_jump ? 1 : 0;
  const Counts n = counts_of(t);

  // These flags state what the local dimension and order need, not what the file holds. Missing
  // side reference nodes are filled in further down.
  m.validsides = m.ndim > 1;
  if (m.ndim == 2) {
    m.validsiderefs = m.order > 2;
    m.validlegs = 0;
  } else {
    m.validlegs = m.ndim > 2;
    m.validsiderefs = 0;
  }
  m.validlegrefs = m.ndim == 3 && m.order > 2;

  trace("IMPORTMESH(%s) \n", t.file_name.c_str());
  trace("Trap=%d NDIM=%d NB=%d NAB=%d NODES=%d CELLS=%d SIDES=%d LEGS=%d imaging=%d time(%d)=%g\n",
        trap ? 1 : 0, ndim, ndim + 1, m.ndim + 1, n.nodes, n.cells, n.sides, n.legs,
        int(m.sideimaged), int(t.time_taken), t.time);
  if (n.nodes == 0) {
    trace("ABORT IMPORT, NODES=0\n");
    return false;
  }
  // The settings are compared before the domain, and the domain before the blocks. No entity has
  // been created while these checks run.
  if ((t.version == 7 || t.version == 8) && pd.automesh && !check_automesh_header(m, t, trap)) {
    trace("ABORT IMPORT, CHECK_AUTOMESH_HEADER FAILED\n");
    return false;
  }
  if (!check_import_domain(m, t, trap)) {
    trace("ABORT IMPORT, CHECK_IMPORT_DOMAIN FAILED\n");
    return false;
  }
  if (!check_blocks(m, t, trap)) {
    trace("ABORT IMPORT, MESH BLOCKS DAMAGED\n");
    return false;
  }

  // Each map turns a number in the file into the number the mesh gave the new entity. Every
  // reference between entities has to go through its map, as nothing here assumes that the two
  // numberings agree.
  LVector nodemap{"nodemap"}, sidemap{"sidemap"}, legmap{"legmap"}, cellmap{"cellmap"};
  nodemap.resize(n.nodes, n.nodes);
  sidemap.resize(n.sides, n.sides);
  legmap.resize(n.legs, n.legs);
  cellmap.resize(n.cells, n.cells);
  m.jnodelist.Resize(d.joints.count, d.joints.count);
  // An empty list marks a joint that has no node yet; the node loop then records the first one it
  // meets.
  for (int32_t j = 1; j <= d.joints.count; ++j) m.jnodelist[j].resize(0, 0);
  Progress progress{m};

  // Nodes.
  const double fuzz = d.limits.fuzz;
  // Nodes on curves were placed by the curve's own sampling and projection,
  // which the nearest-point search repeats only to about 1e-5 of the curve's
  // size: an edge node may be off its edge by a thousandth of the base
  // spacing, far less than moves any result.
  const double on_edge =
      std::max(fuzz, 1e-3 * (pd.ngrid > 0 ? d.limits.max_range / pd.ngrid : d.limits.max_range));
  // Room for each entity table at once: growing it chunk by chunk copies
  // the tables again at every chunk.
  m.more_nodes(m.nnodes, m.nnodes + n.nodes);
  for (int32_t i = 1; i <= n.nodes; ++i) {
    progress.step();
    const int32_t q = m.new_node(b.pos[i], 0);
    nodemap[i] = q;
    m.nodekind[q] = b.nodekind[i];
    m.nbdid[q] = b.nbdid[i];
    const int kind = b.nodekind[i];
    const int32_t j = b.nbdid[i];
    if (kind == Joint) {
      if (j < 1 || j > d.joints.count) {
        abort_import(m, t, "Different Number of Joints", trap);
        trace("ABORT IMPORT, IMPORT_NODES FAILED\n");
        return false;
      }
      const class Joint& J = *d.joints[j];
      const DPoint3 jp{J.pos[0], J.pos[1], J.pos[2]};
      const DPoint3& p = m.pos[q];
      const double dist = std::sqrt((p.x - jp.x) * (p.x - jp.x) + (p.y - jp.y) * (p.y - jp.y) +
                                    (p.z - jp.z) * (p.z - jp.z));
      // With a moving mesh the nodes may have left the domain's original joint positions, so the
      // distance is not tested.
      if (!pd.moving && dist > fuzz) {
        trace("Joint %d (%g,%g,%g) Node %d (%g,%g,%g)  distance=%g > fuzz(%g)\n", j, jp.x, jp.y,
              jp.z, q, p.x, p.y, p.z, dist, fuzz);
        abort_import(m, t, "Joint Positions Don't Match", trap);
        trace("ABORT IMPORT, IMPORT_NODES FAILED\n");
        return false;
      }
      // Several nodes can carry the same joint number; the first is kept here.
      if (m.jnodelist[j].size() == 0) m.jnodelist[j].push(q);
      if (m.coordsys == 0 && !pd.moving) {
        // The local joint must also lie on each edge it lists, within fuzz. This tests the
        // domain's own geometry, with the joint's position and not the node's.
        for (int32_t k = 1; k <= J.edges.size(); ++k) {
          const int32_t e = J.edges[k];
          if (e < 1 || e > d.edges.count) continue;
          DPoint3 closest{0, 0, 0};
          const double de = d.edges[e]->distance_to_point(jp, closest, fuzz);
          if (de > fuzz) {
            trace("Joint %d (%g,%g,%g) Edge %d closest=(%g,%g,%g) distance=%g > fuzz(%g)\n", j,
                  jp.x, jp.y, jp.z, e, closest.x, closest.y, closest.z, de, fuzz);
            abort_import(m, t, "Edge Layout Differs", trap);
            trace("ABORT IMPORT, IMPORT_NODES FAILED\n");
            return false;
          }
        }
      }
    } else if (kind == Edge && j > d.edges.count) {
      abort_import(m, t, "Illegal Edge Tag", trap);
      trace("ABORT IMPORT, IMPORT_NODES FAILED\n");
      return false;
    } else if (kind == Edge && j >= 1 && m.ndim == 2 && m.coordsys == 0 && !pd.moving &&
               d.edges[j]->shape != edge_implicit) {
      // A boundary node off its edge leaves the mesh short of the domain
      // (or past it) while every count still matches. (The nearest point of
      // a curve given by its equation is only found to a part of the
      // spacing, so such edges are left to the area check.)
      const DPoint3& p = m.pos[q];
      DPoint3 closest{0, 0, 0};
      const double de = d.edges[j]->distance_to_point(DPoint3{p.x, p.y, 0}, closest, fuzz);
      // The negated test also refuses a distance that is not a number. With max_range 10 and ngrid
      // 20 the base spacing is 0.5 and the tolerance 0.0005, unless fuzz is larger; it was fixed
      // before the loop, so extending the limits does not change it.
      if (!(de <= on_edge)) {
        trace("Edge %d Node %d (%g,%g,%g) closest=(%g,%g,%g) distance=%g > tolerance(%g)\n", j,
              q, p.x, p.y, p.z, closest.x, closest.y, closest.z, de, on_edge);
        abort_import(m, t, "Edge Layout Differs", trap);
        trace("ABORT IMPORT, IMPORT_NODES FAILED\n");
        return false;
      }
    }
    d.limits.extend_point(m.pos[q]);
  }
  // Must come before the base spacing is worked out below, which reads max_range from these
  // limits.
  d.limits.update();

  // Sides and legs.
  const bool siderefs = m.validsiderefs && b.has_siderefs;
  const bool images = m.sideimaged && b.has_sideimages && t.version >= 7;
  if (n.sides > 0) m.more_sides(m.nsides, m.nsides + n.sides);
  for (int32_t i = 1; i <= n.sides; ++i) {
    progress.step();
    const int32_t s = m.new_side(0, 0);
    sidemap[i] = s;
    m.sidekind[s] = b.sidekind[i];
    m.sbdid[s] = b.sbdid[i];
    const uint8_t bits = i <= b.sideflags.size() ? b.sideflags[i] : 0;
    // Only these three bits are taken from the file; the rest of the new side's flags stay as
    // new_side left them.
    m.sideflags[s] |= bits & (SIDE_WARP | SIDE_JUMP | SIDE_PERIODIC);
    if (siderefs && i <= b.srefnode.size() && b.srefnode[i] > 0)
      m.srefnode[s] = nodemap[b.srefnode[i]];
  }
  // A second pass is needed because an image may name a later side: if side 1 has image 5,
  // sidemap[5] is not filled until the first loop has passed it.
  if (images) {
    // Images name transferred sides: they go through the side map too.
    if (m.sideimage.size() < m.nsides) m.sideimage.resize(m.nsides, m.nsides);
    for (int32_t i = 1; i <= n.sides && i <= b.sideimage.size(); ++i) {
      const int32_t v = b.sideimage[i];
      m.sideimage[sidemap[i]] = v > 0 ? sidemap[v] : 0;
    }
  }
  const bool legrefs = m.validlegrefs && b.has_legrefs;
  if (n.legs > 0) m.more_legs(m.nlegs, m.nlegs + n.legs);
  for (int32_t i = 1; i <= n.legs; ++i) {
    progress.step();
    const int32_t l = m.new_leg(0, 0);
    legmap[i] = l;
    m.legkind[l] = b.legkind[i];
    m.lbdid[l] = i <= b.lbdid.size() ? b.lbdid[i] : 0;
    if (i <= b.legflags.size() && (b.legflags[i] & LEG_WARP)) m.legflags[l] |= LEG_WARP;
    if (legrefs && i <= b.lrefnode.size() && b.lrefnode[i] > 0)
      m.lrefnode[l] = nodemap[b.lrefnode[i]];
  }

  // Cells.
  const int nv = m.ndim + 1;
  m.more_cells(m.ncells, m.ncells + n.cells);
  for (int32_t i = 1; i <= n.cells; ++i) {
    progress.step();
    const int32_t r = b.cellreg[i];
    // A cell may lie only in an existing region of the included kind. The test comes before the
    // region number is used to create the cell.
    if (r < 1 || r > d.regions.count || d.regions[r]->kind != includereg) {
      abort_import(m, t, "Different Number of Regions", trap);
      trace("ABORT IMPORT, IMPORT_CELLS FAILED\n");
      return false;
    }
    const int32_t q = m.new_cell(r);
    cellmap[i] = q;
    m.cellreg[q] = r;
    m.cellmat[q] = b.cellmat[i];
    const int32_t bits = i <= b.cellflags.size() ? b.cellflags[i] : 0;
    // One curved cell is enough to make the whole mesh curved and to raise the problem's geometric
    // order to 2.
    if (bits & CELL_WARP) {
      m.cellflags[q] |= CELL_WARP;
      m.curved = 1;
      pd.geometric_order = 2;
    }
    if (bits & CELL_BOUND) m.cellflags[q] |= CELL_BOUND;
    m.cellflags[q] |= CELL_LIVE;
    // Besides the cell's own corners and sides, the reverse lists from node, side and leg to cell
    // are built here. The node scales at the end take a node's region from the first cell in its
    // list.
    for (int k = 1; k <= nv; ++k) {
      const int32_t node = nodemap[row_value(b.cellnodes, i, k)];
      m.nodix(q, k) = node;
      m.new_nodecell(node, q);
      if (m.ndim > 1) {
        const int32_t s = sidemap[row_value(b.cellsides, i, k)];
        m.sidix(q, k) = s;
        m.add_sidecell(s, q);
      }
    }
    if (m.ndim > 2) {
      for (int k = 1; k <= 6; ++k) {
        const int32_t l = legmap[row_value(b.celllegs, i, k)];
        m.legix(q, k) = l;
        m.add_legcell(l, q);
      }
    }
  }
  // Waits until the cells are all numbered, since a neighbour can come later in the file. The sign
  // survives: with cellmap[7] = 12, a stored -7 becomes -12, and 0 remains 0.
  for (int32_t i = 1; i <= n.cells; ++i) {
    for (int k = 1; k <= nv; ++k) {
      const int32_t v = row_value(b.cellnabors, i, k);
      m.nabor(cellmap[i], k) = v >= 0 ? (v > 0 ? cellmap[v] : 0) : -cellmap[-v];
    }
  }
  m.validnabors = 1;

  // Bulges of curved sides (2-D) and legs (3-D).
  if (m.ndim == 2) {
    // The bulge table is indexed by side in 2-D and by leg in 3-D. Entries past its present size
    // are dropped, so a mesh without room for bulges takes none.
    for (int32_t i = 1; i <= n.sides && i <= b.sidebulge.size(); ++i)
      if (sidemap[i] <= m.bulge.size()) m.bulge[sidemap[i]] = b.sidebulge[i];
  } else if (m.ndim == 3) {
    for (int32_t i = 1; i <= n.legs && i <= b.legbulge.size(); ++i)
      if (legmap[i] <= m.bulge.size()) m.bulge[legmap[i]] = b.legbulge[i];
  }

  // A file written with straight cells (as every file was before curved
  // boundary cells became the default) read where the cells are curved:
  // its sides on curved edges take their bulges from the domain, or the
  // run would stay on the polygon the file's boundary nodes span.
  if (m.ndim == 2 && m.curved && !pd.moving) {
    bool warped = false;
    for (int32_t c = 1; c <= m.ncells && !warped; ++c) warped = (m.cellflags[c] & CELL_WARP) != 0;
    // Runs only if no cell is warped; a single warped cell means the file brought its own
    // curvature, which is then kept.
    if (!warped) m.curve_boundary_sides2();
  }

  // Spacing of the imported domain.
  const double base = pd.ngrid > 0 ? d.limits.max_range / pd.ngrid : d.limits.max_range;
  // The base spacing is the domain's largest extent divided by ngrid, or the whole extent if ngrid
  // is not positive. min_spacing starts from it and is lowered below by short edges.
  d.nominal_spacing = base;
  d.min_spacing = base;
  m.gspace = base;

  // Border scales.
  const int32_t nb = b.bordernodes.size();
  if (nb <= 0) {
    trace("ABORT IMPORT, IMPORT_BSCALE FAILED\n");
    return false;
  }
  // The border lists are indexed by region number, so their count must equal the number of
  // regions. This failure goes to Exec_Error whatever trap says.
  if (nb != d.regions.count) Exec_Error("Incompatible region count");
  m.borders.name = "borders";
  m.borders.Resize(nb, nb);
  for (int32_t r = 1; r <= nb; ++r) {
    const LVector& nodes = b.bordernodes[r];
    LDVector& list = m.borders[r];
    list.len = 0;
    for (int32_t k = 1; k <= nodes.size(); ++k) {
      const double scale = r <= b.borderscales.size() && k <= b.borderscales[r].size()
                               ? b.borderscales[r][k]
                               : 0.0;
      list.push(nodes[k] > 0 ? nodemap[nodes[k]] : 0, scale);
    }
  }
  m.validborders = 1;

  // Reference nodes the file does not carry but the local order needs.
  if (m.validsiderefs && !b.has_siderefs) {
    for (int32_t c = 1; c <= m.ncells; ++c) {
      for (int k = 1; k <= 3; ++k) {
        const int32_t s = m.sidix(c, k);
        // A side shared by two cells gets its reference node from the first cell that reaches it,
        // and the second leaves it alone, so both cells use the same one.
        if (s < 1 || m.srefnode[s] != 0) continue;
        int32_t a = 0, e = 0;
        m.cell_side_nodes2(a, e, c, k);
        m.srefnode[s] = a;
      }
    }
  }

  // Both node lists are needed next: the area check walks the edge lists, and the search for the
  // smallest feature reads the joint lists.
  m.build_jnodelist();
  m.build_enodelist();
  if (m.ndim == 2 && !pd.moving && !check_region_areas(m, t, trap)) {
    trace("ABORT IMPORT, CHECK_REGION_AREAS FAILED\n");
    return false;
  }
  if (d.periodics.count > 0 && m.ndim == 2) m.map_2d_periodics();
  if (m.ndim == 3 && d.periodics.count > 0) m.map_3d_periodics();

  // The problem's time, first step and histories are taken after the last check that can return
  // false, so a mesh refused by these checks leaves them unchanged.
  if (t.time_taken) pd.time = t.time;
  if (t.deltat_taken) pd.first_deltat = t.deltat * pd.restart_dtcut;
  if (t.histdat.size() > 0) import_histories(pd, t);

  // The smallest feature: no longer than any live edge's end-joint distance.
  for (int32_t e = 1; e <= d.edges.count; ++e) {
    const class Edge& edge = *d.edges[e];
    if (!(edge.flags & 0x01)) continue;
    const int32_t j1 = edge.joint1, j2 = edge.joint2;
    // Edges without two joints, or with a joint that has no node in the mesh, have no distance to
    // offer and are skipped.
    if (j1 < 1 || j2 < 1 || j1 > m.jnodelist.size() || j2 > m.jnodelist.size()) continue;
    if (m.jnodelist[j1].size() == 0 || m.jnodelist[j2].size() == 0) continue;
    const DPoint3& p = m.pos[m.jnodelist[j1][1]];
    const DPoint3& q = m.pos[m.jnodelist[j2][1]];
    const double dist =
        std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    if (dist < d.min_spacing) d.min_spacing = dist;
  }

  // Node scales from the border lists and the region's mesh controls.
  const CoreMesh::FormulaEvaluation ev =
      pd.evaluator ? CoreMesh::formula_evaluation(*pd.evaluator) : CoreMesh::FormulaEvaluation{};
  if (m.nodescale.size() < m.nnodes) m.nodescale.resize(m.nnodes, m.nnodes);
  const double grow = pd.grow2d;
  // One sorted scan per region, built when the first node of that region asks for it and shared by
  // the rest, so each border list is sorted at most once.
  std::vector<std::unique_ptr<BorderSpacing>> scans(static_cast<size_t>(m.borders.size()) + 1);
  for (int32_t q = 1; q <= m.nnodes; ++q) {
    if (m.nodecells[q].size() == 0) continue;
    // A node on the border between regions takes its scale from the region of its first cell
    // alone.
    const int32_t r = m.cellreg[m.nodecells[q][1]];
    if (r < 1 || r > m.borders.size()) continue;
    const NVector& controls = d.regions[r]->spaces;
    // True for a negative growth and for one that is not a number. BorderSpacing stops early on
    // the assumption that distance never lowers a spacing, so these cases go to bspace_feature
    // instead.
    if (!(grow >= 0)) {
      m.nodescale[q] = m.bspace_feature(m.pos[q], m.borders[r], controls, ev);
      continue;
    }
    std::unique_ptr<BorderSpacing>& scan = scans[static_cast<size_t>(r)];
    if (!scan) scan = std::make_unique<BorderSpacing>(m, m.borders[r]);
    // Starts from the base spacing, so the scale never exceeds it. The region's mesh controls can
    // then only lower the result.
    double s = scan->at(m.pos[q], m.gspace, grow);
    for (int32_t k = 1; k <= controls.size(); ++k) s = std::min(s, m.control_size(controls[k], m.pos[q], ev));
    m.nodescale[q] = s;
  }

  m.check_mesh("IMPORTED", 23, 0);
  trace("Import Mesh Time=%d ms\n", int(GlobalData::elapsed_ms(start)));
  return true;
}

// Prepares a border list for repeated queries by sorting it with the smallest spacing first.
// Leaving out values that are not numbers also matters for the sort, whose comparison would
// otherwise not be a consistent ordering.
BorderSpacing::BorderSpacing(const CoreMesh& m, const LDVector& border) {
  entries_.reserve(static_cast<size_t>(border.size()) + 1);
  for (int32_t q = 1; q <= border.size(); ++q) {
    const int32_t node = border.index[q];
    // A spacing that is not a number never lowers the minimum.
    if (node <= 0 || node > m.nnodes || std::isnan(border.value[q])) continue;
    // Takes the node's position at this moment; the scan does not follow nodes that move later.
    entries_.push_back({border.value[q], m.pos[node]});
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.value < b.value; });
  // Ends every scan.
  entries_.push_back({HUGE_VAL, DPoint3{0, 0, 0}});
}

double BorderSpacing::at(const DPoint3& p, double s, double grow) const {
  // With a growth that is not negative an entry whose spacing is not below
  // the result so far cannot lower it, nor can any after it.
  for (const Entry& e : entries_) {
    if (!(e.value < s)) break;
    const double dx = p.x - e.pos.x, dy = p.y - e.pos.y, dz = p.z - e.pos.z;
    s = std::min(s, e.value + grow * std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  return s;
}

}  // namespace MeshImport
