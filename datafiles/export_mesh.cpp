// The mesh exports: Tecplot FEPOINT and AcuMesh (kind 14) and legacy ASCII
// VTK unstructured grids (kinds 17 and 18). Both write a linearised copy of
// the computational mesh with the items evaluated at its nodes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/ivector.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "datafiles/data_export.h"
#include "datafiles/export_support.h"
#include "equations/evaluator.h"
#include "geometry/domain.h"
#include "geometry/domain_entities.h"
#include "mesh/model/comp_mesh.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "solvers/basis.h"

namespace es = export_support;

namespace {

// The linearised copy of the problem's mesh, made over the export's plot
// domain (a transient one when the export has none) and freed with it.
class LinearMesh {
 public:
  // An export without a plot domain gets a temporary PlotBase made from the problem, whose only
  // work is to copy the mesh.
  LinearMesh(DataExport& e, CompMesh& m) {
    PlotBase* d = e.plotbase;
    if (!d) {
      own_ = std::make_unique<PlotBase>(e.problem);
      d = own_.get();
    }
    mesh_.reset(d->copy_pmesh(m, true));
    // The basis id tells linearize which elements it has to split or reduce; a mesh without a
    // basis is used as copied.
    if (m.basis) mesh_->linearize(static_cast<int>(m.basis->id));
  }
  PlotMesh& operator*() { return *mesh_; }
  PlotMesh* operator->() { return mesh_.get(); }

 private:
  // Declared before mesh_ and so destroyed after it: the copy is freed first, then the plot domain
  // that made it.
  std::unique_ptr<PlotBase> own_;
  std::unique_ptr<PlotMesh> mesh_;
};

// refpos takes precedence for the nodes it covers; a node past its end, or any node when it is
// empty, takes its place from pos. The result refers into m, so it holds only as long as the mesh
// does.
const DPoint3& node_position(const PlotMesh& m, int32_t n) {
  return n <= m.refpos.size() ? m.refpos[n] : m.pos[n];
}

// A text for a quoted field of the file: no double quote, no line break.
std::string plain_text(const char* text, char quote_to, size_t most) {
  // A null text counts as empty. Characters are replaced one for one, so the cut at most bytes
  // falls at the same place as it would in the input.
  std::string s = text ? text : "";
  for (char& c : s) {
    if (c == '"') c = quote_to;
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (s.size() > most) s.resize(most);
  return s;
}

// An array name readers take: one word.
std::string array_name(const char* label) {
  // "Heat flux" becomes "Heat_flux". An empty label becomes "value", because a blank name would
  // leave the SCALARS or VECTORS line one word short.
  std::string s = plain_text(label, '\'', 200);
  for (char& c : s)
    if (c == ' ' || c == '\t') c = '_';
  return s.empty() ? std::string("value") : s;
}

// The first cell of material k among the node's cells of the linear mesh,
// else the last of its cells.
int32_t cell_of_material(const PlotMesh& m, int32_t node, int32_t k) {
  // 0 means the node has no cells. The callers turn it into parent 0, which they refuse with an
  // error.
  if (node > m.nodecells.size() || m.nodecells[node].size() == 0) return 0;
  const LVector& cells = m.nodecells[node];
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t c = cells[i];
    if (c >= 1 && c <= m.ncells && m.cell_live(c) && m.cellmat[c] == k) return c;
  }
  // This cell is not tested for material, range or being live; the callers check its range before
  // they index refcell with it.
  return cells[cells.size()];
}

// A coordinate or value as single-precision text, clamped and cut off
// below limit in magnitude.
float single(double v, double limit) {
  // Clamping comes before the conversion because a double above about 3.4e38 does not fit a float.
  // With limit 1e-6, 3e-7 is written as 0 and -2e-6 is kept.
  v = es::clamp_value(v);
  if (std::fabs(v) < limit) v = 0;
  return static_cast<float>(v);
}

}  // namespace

// ---- Tecplot ----

void DataExport::tecp_export(Evaluator* evaluator) {
  KX_TRACE("DataExport::tecp_export");
  PDEData& pde = es::problem_of(*this);
  const char* form = acumesh ? "AcuMesh" : "TecPlot";
  CompMesh& mesh = es::mesh_of(pde, form);
  const Domain& domain = es::domain_of(pde, form);
  const uint32_t start = ms_timing() ? GlobalData::elapsed_ms(0) : 0;
  LinearMesh lin(*this, mesh);
  PlotMesh& lm = *lin;
  FILE* debug = current_thread_context(-1)->debug_file;
  if (ms_timing() && debug)
    std::fprintf(debug, "Timing: TecPlot Linearize ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(0) - start));
  if (plotbase && evaluator) {
    plotbase->get_zoombox(*evaluator, pde.dimensions, domain.limits);
    // A zoom box without width in x counts as empty and gives way to the whole domain box.
    if (plotbase->zoombox.x1 - plotbase->zoombox.x0 <= 0) plotbase->zoombox = domain.limits.box;
  }
  print_file_name(acumesh ? ".acu" : ".tec", merge != 0, 0, framecount);
  const int status_row = report_filename();
  // Only the second and later frames of a merged export are appended; any other frame starts a
  // file with its own header.
  const bool append = framecount > 1 && merge;
  char message[80];
  std::snprintf(message, sizeof message, "Can't Open %s Output File", form);
  es::OutputFile out;
  FILE* f = es::open_output(*this, out, append, message);
  if (!f) {
    // open_output has already reported the failure, so only the status row is left to clear.
    clear_report(status_row);
    return;
  }
  // dim fixes the nodes per cell (dim + 1), the zone's element type and the number of coordinate
  // columns, so it follows the mesh that is written, and the problem only when the mesh gives no
  // usable dimension.
  const int dim = lm.ndim >= 1 && lm.ndim <= 3 ? lm.ndim : pde.dimensions;
  const int32_t items = exprnames.length();
  auto coordinate = [&](int a) {
    const BString* name = pde.coordinate_name(a);
    return plain_text(name ? name->c_str() : "", '\'', 200);
  };
  if (!append) {
    // Title Heat with items T and U gives "Heat : T, U". Appended frames skip this header, and
    // their zones rely on the VARIABLES line of the first frame for the meaning of the columns.
    std::string title = pde.title.c_str();
    title += " : ";
    for (int32_t i = 1; i <= items; ++i) {
      if (i > 1) title += ", ";
      title += exprnames[i].c_str();
    }
    std::fprintf(f, "TITLE=\"%s\"\n", plain_text(title.c_str(), '\'', 4000).c_str());
    std::fprintf(f, "VARIABLES=\"%s\"", coordinate(1).c_str());
    for (int a = 2; a <= dim; ++a) std::fprintf(f, ",\"%s\"", coordinate(a).c_str());
    for (int32_t i = 1; i <= items; ++i)
      std::fprintf(f, ",\"%s\"", plain_text(exprnames[i].c_str(), '\'', 4000).c_str());
    std::fputc('\n', f);
  }
  es::PointEvaluator points(*this, mesh, evaluator);
  // In the axisymmetric systems (radius y for code 5, x for code 6) the
  // items are evaluated no nearer the axis than the domain's coordinate
  // tolerance, as the plot meshes are, so that terms in 1/r stay what they
  // are near the axis; the file keeps the node's own position.
  const int system = dim == 2 && pde.metric ? pde.metric->system : 0;
  const int radial = system == 5 ? 2 : system == 6 ? 1 : 0;
  const double min_radius = domain.limits.fuzz;
  // newnode takes a mesh node to its number in the current zone, 0 when it has none yet; oldnode
  // is the way back. Both start afresh for each material because every zone numbers its nodes from
  // 1, so a node on an interface is written once in each zone that touches it.
  LVector newnode{"newnode"};
  newnode.resize(lm.nnodes, lm.nnodes);
  LVector oldnode{"oldnode"};
  NVector mreglist{"mreglist"};
  const bool surftags = acumesh && dim == 3 && pde.surftags;
  static const char* const shapes[4] = {"", "LINESEG", "TRIANGLE", "TETRAHEDRON"};
  for (int32_t k = 1; k <= domain.materials; ++k) {
    for (int32_t n = 1; n <= lm.nnodes; ++n) newnode[n] = 0;
    oldnode.resize(0, lm.nnodes);
    mreglist.resize(0, 8);
    int32_t cells = 0, nodes = 0;
    for (int32_t c = 1; c <= lm.ncells; ++c) {
      if (!lm.cell_live(c)) continue;
      // Such a cell would match no k and drop out of the file unnoticed, so it raises an error
      // instead.
      if (lm.cellmat[c] == 0) Exec_Error("Zero material index");
      if (lm.cellmat[c] != k) continue;
      ++cells;
      // mreglist collects the distinct nonzero regions of the zone in the order met; it serves
      // only to name the zone.
      const int32_t r = lm.cellreg[c];
      bool seen = r == 0;
      for (int32_t i = 1; i <= mreglist.size() && !seen; ++i) seen = mreglist[i] == r;
      if (!seen) mreglist.push(static_cast<int16_t>(r));
      // Nodes are numbered as the cells first reach them. Triangles 7, 3, 9 and 3, 9, 12 give 7
      // the number 1, 3 the number 2, 9 the number 3 and 12 the number 4, so N=4 and E=2.
      for (int j = 1; j <= dim + 1; ++j) {
        const int32_t node = lm.nodix(c, j);
        if (newnode[node] == 0) {
          newnode[node] = ++nodes;
          oldnode.push(node);
        }
      }
    }
    // A material without live cells writes no zone, so the zones in the file can be fewer than the
    // materials.
    if (nodes == 0) continue;
    // The zone is named after its regions' names (the last named one),
    // in 3-D with the region's layer when that is named.
    std::string zone, layer;
    for (int32_t i = 1; i <= mreglist.size(); ++i) {
      const int32_t r = mreglist[i];
      if (r < 1 || r > domain.regions.count) continue;
      const Region* region = domain.regions[r];
      // A region with a valid base goes by the base's name, while its layer is still its own.
      const int32_t b = region->base >= 1 && region->base <= domain.regions.count ? region->base : r;
      if (domain.regions[b]->name.length() == 0) continue;
      zone = domain.regions[b]->name.c_str();
      const int32_t l = region->layer;
      if (dim == 3 && l >= 1 && l <= domain.layernames.length() &&
          domain.layernames[l].length() > 0)
        layer = domain.layernames[l].c_str();
    }
    // Region name Core and layer name Top give "Core/Top"; material 3 without any named region
    // gives "MATERIAL 3".
    if (!zone.empty() && !layer.empty()) zone += "/" + layer;
    if (zone.empty()) zone = "MATERIAL " + std::to_string(k);
    std::fprintf(f, "ZONE N=%d E=%d ET=%s ", static_cast<int>(nodes), static_cast<int>(cells),
                 shapes[dim]);
    // The quote opened here is closed only after the time has been added, so a time-dependent zone
    // is titled like "Core TIME=0.5".
    std::fprintf(f, "F=FEPOINT T=\"%s", plain_text(zone.c_str(), '\'', 4000).c_str());
    if (pde.time_dependent) std::fprintf(f, " TIME=%g", pde.time);
    std::fputs("\"\n", f);
    // The strand is the material number, not a count of zones written, so a material keeps its
    // strand from frame to frame even when another has no zone.
    if (pde.time_dependent)
      std::fprintf(f, "SOLUTIONTIME=%g STRANDID=%d\n", pde.time, static_cast<int>(k));
    // Values in numbering order: the node's first cell of the zone holds
    // the point the items are evaluated at.
    for (int32_t n = 1; n <= nodes; ++n) {
      const int32_t node = oldnode[n];
      // The item may have a different expression or value on each side of an interface, so the
      // node has to be evaluated from a cell of this zone's own material.
      const int32_t c = cell_of_material(lm, node, k);
      DPoint3 p = node_position(lm, node);
      // refcell leads from the plot cell to the cell of the computational mesh, which is the one
      // PointEvaluator loads.
      const int32_t parent = c >= 1 && c <= lm.refcell.size() ? lm.refcell[c] : 0;
      for (int a = 0; a < dim; ++a) std::fprintf(f, "%g ", a == 0 ? p.x : a == 1 ? p.y : p.z);
      if (parent < 1) UNCLE("DataExport::tecp_export: a plot cell without its mesh cell");
      points.place(parent, p);
      if ((radial == 1 && p.x < min_radius) || (radial == 2 && p.y < min_radius)) {
        // Only the evaluation point moves; the cell stays the same and the position is already
        // written. With a tolerance of 1e-6 a node at radius 0 is evaluated at 1e-6. The later
        // place is the one that value uses.
        DPoint3 q = p;
        (radial == 1 ? q.x : q.y) = min_radius;
        points.place(parent, q);
      }
      const int32_t region = mesh.cellreg[parent];
      for (int32_t i = 1; i <= items; ++i)
        std::fprintf(f, "%g ", es::clamp_value(points.value(i, region)));
      std::fputc('\n', f);
    }
    // The same tests as in the counting pass keep the number of lines equal to E, and newnode
    // still holds this zone's numbering.
    for (int32_t c = 1; c <= lm.ncells; ++c) {
      if (!lm.cell_live(c) || lm.cellmat[c] != k) continue;
      for (int j = 1; j <= dim + 1; ++j)
        std::fprintf(f, " %d", static_cast<int>(newnode[lm.nodix(c, j)]));
      if (surftags) {
        // Per face the surface number of the domain surface it lies on.
        std::fputs(" : ", f);
        for (int j = 1; j <= 4; ++j) {
          // The lookup runs from the cell's side through sbdid to the domain's face. A missing
          // link, or a face of a kind other than 1, gives 0, so each cell line still carries four
          // tags.
          const int32_t side = c <= lm.sidix.I && j <= lm.sidix.J ? lm.sidix(c, j) : 0;
          const int32_t id = side >= 1 && side <= lm.sbdid.size() ? lm.sbdid[side] : 0;
          const class Face* face = id >= 1 && id <= domain.faces.count ? domain.faces[id] : nullptr;
          std::fprintf(f, " %d", face && face->kind == 1 ? static_cast<int>(face->position) : 0);
        }
      }
      std::fputc('\n', f);
    }
    pde.check_interrupt();
  }
  // Write errors may surface only when the buffer is flushed, so success is known only after
  // commit, and reason must be read after it.
  if (!out.commit()) es::report_failed(pde, exportname.c_str(), out.reason());
  clear_report(status_row);
  if (ms_timing() && debug)
    std::fprintf(debug, "Timing: TecPlot time ms=%d\n",
                 static_cast<int>(GlobalData::elapsed_ms(0) - start));
}

// ---- VTK ----

void DataExport::vtk_export(Evaluator* evaluator) { vtklin_export(evaluator); }

// A VTK point here is a pair of material and node. Legacy VTK matches data to points and cells
// purely by position, so the point loops must all run by material and then node, and the cell
// loops must all use the same test and order. A change to one of them has to be made in the others
// too.
void DataExport::vtklin_export(Evaluator* evaluator) {
  KX_TRACE("DataExport::vtklin_export");
  PDEData& pde = es::problem_of(*this);
  CompMesh& mesh = es::mesh_of(pde, "VTK");
  const Domain& domain = es::domain_of(pde, "VTK");
  LinearMesh lin(*this, mesh);
  PlotMesh& lm = *lin;
  const int dim = lm.ndim >= 1 && lm.ndim <= 3 ? lm.ndim : pde.dimensions;
  const int per_cell = dim + 1;
  // VTK's type codes for a line, a triangle and a tetrahedron, indexed by dimension.
  static const int cell_types[4] = {0, 3, 5, 10};
  const int cell_type = cell_types[dim];
  if (FILE* debug = current_thread_context(-1)->debug_file) {
    const BasisRecord* b = linear_basis_of(dim);
    std::fprintf(debug, "VTKLIN_EXPORT %s nodespercell=%d\n", b && b->name ? b->name : "",
                 per_cell);
  }
  print_file_name(".vtk", merge != 0, 0, framecount);
  const int status_row = report_filename();
  const bool append = framecount > 1 && merge;
  es::OutputFile out;
  FILE* f = es::open_output(*this, out, append, "Can't Open VTK Output File");
  if (!f) {
    clear_report(status_row);
    return;
  }
  if (!append) {
    std::fputs("# vtk DataFile Version 3.0\n", f);
    // Readers take one line of at most 256 characters here.
    const GlobalData& g = global_data();
    std::string line = g.version.c_str();
    line += " ";
    line += pde.script_folder.c_str();
    line += pde.problem_name.c_str();
    line += g.script_ext.c_str();
    line += " ";
    line += pde.title.c_str();
    // A line break in the problem's title would push the ASCII keyword off the line where readers
    // look for it; plain_text turns it into a blank.
    line = plain_text(line.c_str(), '\'', 254);
    std::fprintf(f, "%s\"\n", line.c_str());
    std::fputs("ASCII\n", f);
  }
  // Point numbers per material: a node on an interface is one point per
  // material around it.
  const int32_t materials = domain.materials;
  // nodemap[k][n] is the point number of node n in material k, from 1, with 0 for none. The extra
  // row and column let the 1-based indices be used directly.
  std::vector<std::vector<int32_t>> nodemap(static_cast<size_t>(materials) + 1,
                                            std::vector<int32_t>(static_cast<size_t>(lm.nnodes) + 1, 0));
  int32_t npoints = 0, ncells = 0;
  // The CELLS line needs the count before any cell is written, so the test here must agree with
  // the one in the later cell loops.
  for (int32_t c = 1; c <= lm.ncells; ++c)
    if (lm.cell_live(c) && lm.cellmat[c] >= 1 && lm.cellmat[c] <= materials) ++ncells;
  // Material 1's points come first, then material 2's, and so on. A node between the two gets a
  // number in each, which lets a value that jumps at the interface keep both sides.
  for (int32_t k = 1; k <= materials; ++k)
    for (int32_t n = 1; n <= lm.nnodes; ++n) {
      if (n > lm.nodecells.size()) continue;
      const LVector& cells = lm.nodecells[n];
      for (int32_t i = 1; i <= cells.size(); ++i) {
        const int32_t c = cells[i];
        if (c >= 1 && c <= lm.ncells && lm.cell_live(c) && lm.cellmat[c] == k) {
          nodemap[k][n] = ++npoints;
          // One cell of the material is enough; going on would number the same point again.
          break;
        }
      }
    }
  // Coordinates smaller than this are written as 0. An extent of 20 with a cutoff of 1e-6 gives
  // 2e-5.
  const double limit = es::reference_size(domain) * cutoff;
  std::fputs("DATASET UNSTRUCTURED_GRID\n", f);
  std::fprintf(f, "POINTS %d float\n", static_cast<int>(npoints));
  for (int32_t k = 1; k <= materials; ++k)
    for (int32_t n = 1; n <= lm.nnodes; ++n) {
      if (nodemap[k][n] == 0) continue;
      const DPoint3& p = node_position(lm, n);
      std::fprintf(f, " %g %g %g\n", single(p.x, limit), single(p.y, limit), single(p.z, limit));
    }
  // The second number counts the integers that follow: each cell line has its node count and its
  // nodes, so 10 triangles give 10 * 4 = 40.
  std::fprintf(f, "CELLS %d %d\n", static_cast<int>(ncells),
               static_cast<int>(ncells * (per_cell + 1)));
  for (int32_t c = 1; c <= lm.ncells; ++c) {
    if (!lm.cell_live(c) || lm.cellmat[c] < 1 || lm.cellmat[c] > materials) continue;
    std::fprintf(f, " %d", per_cell);
    // Each cell looks its nodes up under its own material. VTK counts points from 0, hence the
    // number less 1.
    for (int j = 1; j <= per_cell; ++j)
      std::fprintf(f, " %d", static_cast<int>(nodemap[lm.cellmat[c]][lm.nodix(c, j)] - 1));
    std::fputc('\n', f);
  }
  std::fprintf(f, "CELL_TYPES %d\n", static_cast<int>(ncells));
  for (int32_t i = 1; i <= ncells; ++i) {
    std::fprintf(f, " %d", cell_type);
    if (i % 10 == 0) std::fputc('\n', f);
  }
  std::fputc('\n', f);
  es::PointEvaluator points(*this, mesh, evaluator);
  const int32_t items = exprnames.length();
  std::fprintf(f, "POINT_DATA %d\n", static_cast<int>(npoints));
  for (int32_t i = 1; i <= items; ++i) {
    const std::string name = array_name(exprnames[i].c_str());
    // Region 0 selects the item's global expression, because one array has one type for the whole
    // mesh; the values below still use the expression of each cell's region.
    const Tree* global = es::item_tree(*this, i, 0);
    const bool vectors = pde.vtk_vectors && global->valclass == ValClass::Vector;
    if (vectors)
      std::fprintf(f, "VECTORS %s float\n", name.c_str());
    else
      std::fprintf(f, "SCALARS %s float\nLOOKUP_TABLE default\n", name.c_str());
    // Running maximum of the item's magnitude, raised by each value before that value is cut. Once
    // it has reached 500, a cutoff of 1e-6 writes magnitudes below 5e-4 as 0.
    double largest = 0;
    bool first = true;
    for (int32_t k = 1; k <= materials; ++k) {
      int written = 0;
      for (int32_t n = 1; n <= lm.nnodes; ++n) {
        if (nodemap[k][n] == 0) continue;
        const int32_t c = cell_of_material(lm, n, k);
        const int32_t parent = c >= 1 && c <= lm.refcell.size() ? lm.refcell[c] : 0;
        if (parent < 1) UNCLE("DataExport::vtklin_export: a plot cell without its mesh cell");
        points.place(parent, node_position(lm, n));
        const int32_t region = mesh.cellreg[parent];
        if (vectors) {
          // Reset for each point: vector_value leaves v alone when the region's own expression is
          // not a vector, and the zeros then keep the number of entries right.
          DPoint3 v{0, 0, 0};
          points.vector_value(i, region, v);
          const double size = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
          if (first || size > largest) largest = std::min(size, es::kHuge);
          first = false;
          const double below = largest * cutoff;
          std::fprintf(f, " %g %g %g  ", single(v.x, below), single(v.y, below),
                       single(v.z, below));
          if (++written % 5 == 0) std::fputc('\n', f);
        } else {
          const double v = points.value(i, region);
          if (first || std::fabs(v) > largest) largest = std::min(std::fabs(v), es::kHuge);
          first = false;
          std::fprintf(f, " %g", single(v, largest * cutoff));
          if (++written % 10 == 0) std::fputc('\n', f);
        }
      }
      std::fputc('\n', f);
    }
    pde.check_interrupt();
  }
  std::fprintf(f, "CELL_DATA %d\n", static_cast<int>(ncells));
  std::fputs("SCALARS material int\nLOOKUP_TABLE default\n", f);
  int32_t written = 0;
  for (int32_t c = 1; c <= lm.ncells; ++c) {
    // The same test as for CELLS, so that the nth material number belongs to the nth cell.
    if (!lm.cell_live(c) || lm.cellmat[c] < 1 || lm.cellmat[c] > materials) continue;
    std::fprintf(f, " %d", static_cast<int>(lm.cellmat[c]));
    if (++written % 10 == 0) std::fputc('\n', f);
  }
  std::fputc('\n', f);
  if (!out.commit()) es::report_failed(pde, exportname.c_str(), out.reason());
  clear_report(status_row);
}
