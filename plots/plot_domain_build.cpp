// The builders of a plot domain that work on meshes: the copy of the part
// of a source mesh a plot needs, the vector sample grid, the cut-plane frame
// and its projections, node values of plotted expressions, GRID positions,
// matrix grids, and the region plot mesh of a 2-D problem.
//
// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "geometry/domain.h"

#include <algorithm>
#include <cmath>

#include "base/rt_exception.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/window_services.h"
#include "base/trace.h"
#include "equations/element.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "expr/metric.h"
#include "expr/tree.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "plots/plot.h"
#include "solvers/solution_set.h"
#include "plots/plot_base.h"
#include "plots/plot_mesh.h"
#include "plots/plot_support.h"

using namespace plot_support;

namespace {

double dot3(const double* a, const DPoint3& p) { return a[0] * p.x + a[1] * p.y + a[2] * p.z; }

// The tree of a per-region list for the evaluator's current region (the
// first entry when the list has one for every region).
const Tree* region_tree(const TreeVector& list, const Evaluator& ev) {
  // Without an element the region is 0. A region beyond the list, or with an empty entry, takes
  // the first entry, and an empty list gives null.
  const int32_t r = ev.element ? ev.element->REGION : 0;
  if (r >= 1 && r <= list.size() && list[r] != nullptr) return list[r];
  return list.size() >= 1 ? list[1] : nullptr;
}

const Tree* scalar_tree(const TreeVector& list, const Evaluator& ev) {
  const Tree* t = region_tree(list, ev);
  // A missing tree and one that is not scalar are reported alike, so the callers can evaluate the
  // result directly.
  if (t == nullptr || t->valclass != ValClass::Scalar)
    Parse_Error_at_tree(t, "Invalid Plot Data", nullptr, nullptr);
  return t;
}

}  // namespace

// ---- copy of the marked part of a source mesh ----

PlotMesh* PlotBase::copy_pmesh(CoreMesh& source, bool all) {
  // Copies the live, marked entities of the source, or the live ones regardless of marks when all
  // is set, and renumbers them densely. The four tables map source numbers to new ones, with 0 for
  // what was not copied. The caller owns the returned mesh.
  KX_TRACE("PlotBase::copy_pmesh");
  const int D = source.ndim;
  auto* m = new PlotMesh(problem_of(pdelink), D, this);
  m->domain = source.domain;
  m->set_cell_type(D, source.order, source.gorder);
  m->validsides = source.validsides;
  m->validlegs = source.validlegs;
  m->source_dim = D;
  LVector node_to{"nodemap"}, cell_to{"cellmap"}, side_to{"sidemap"}, leg_to{"legmap"};
  node_to.resize(source.nnodes, source.nnodes);
  cell_to.resize(source.ncells, source.ncells);
  node_to.fill(0);
  cell_to.fill(0);
  auto marked = [all](const BitVector& map, int32_t i) {
    // A map shorter than the source counts as unmarked beyond its end.
    return all || (i <= map.size() && map.test(i));
  };
  for (int32_t n = 1; n <= source.nnodes; ++n) {
    if ((n & 4095) == 0) interrupt_check(pdelink);
    if (!source.node_live(n) || !marked(nodemap, n)) continue;
    const int32_t k = m->new_node(source.pos[n], source.nbdid[n]);
    m->nodekind[k] = source.nodekind[n];
    m->nodeflags[k] = source.nodeflags[n];
    // refpos keeps the source position, which stays the place of evaluation when pos is later
    // moved into plot coordinates.
    m->refpos[k] = source.pos[n];
    node_to[n] = k;
  }
  for (int32_t c = 1; c <= source.ncells; ++c) {
    if ((c & 4095) == 0) interrupt_check(pdelink);
    if (!source.cell_live(c) || !marked(cellmap, c)) continue;
    const int32_t k = m->new_cell(source.cellreg[c]);
    m->cellmat[k] = source.cellmat[c];
    m->cellflags[k] = source.cellflags[c];
    for (int j = 1; j <= D + 1; ++j) {
      const int32_t n = node_to[source.nodix(c, j)];
      m->nodix(k, j) = n;
      if (n > 0) m->new_nodecell(n, k);
    }
    // The link back to the source cell is what lets build_contour_data and deform_plot_mesh load
    // the right element for a plot cell.
    m->refcell[k] = c;
    m->refsub[k] = 0;
    cell_to[c] = k;
  }
  // Neighbours need a second loop: a neighbour may have a higher number than the cell and has no
  // new number until the first loop has ended. Neighbours left out of the copy become 0, so the
  // cell is on the border there.
  for (int32_t k = 1; k <= m->ncells; ++k) {
    const int32_t c = m->refcell[k];
    for (int j = 1; j <= D + 1; ++j) {
      const int32_t e = source.nabor(c, j);
      if (e > 0)
        m->nabor(k, j) = cell_to[e];
      else if (e < 0 && D == 1)
        m->nabor(k, j) = -cell_to[-e];
      else
        m->nabor(k, j) = 0;
    }
  }
  // The cells at the corners of the box are translated to the copy's numbers; 0 stands for a
  // corner without a copied cell.
  for (int k = 1; k <= 4; ++k) pcorners[k] = ccorners[k] > 0 ? cell_to[ccorners[k]] : 0;
  if (source.validsides) {
    for (int32_t s = 1; s <= source.nsides; ++s) {
      if ((s & 4095) == 0) interrupt_check(pdelink);
      if (!source.side_live(s) || !marked(sidemap, s)) continue;
      int32_t a = source.sidecells(s, 1) > 0 ? cell_to[source.sidecells(s, 1)] : 0;
      int32_t b = source.sidecells(s, 2) > 0 ? cell_to[source.sidecells(s, 2)] : 0;
      // The copied cell is moved to first place: if the side lay between an uncopied cell and one
      // now numbered 4, the pair (0, 4) becomes (4, 0).
      if (a == 0) std::swap(a, b);
      const int32_t k = m->new_side(a, b);
      m->sidekind[k] = source.sidekind[s];
      m->sbdid[k] = source.sbdid[s];
      m->sideflags[k] = source.sideflags[s];
      // In 2-D the bulge vectors are indexed by side; in 3-D they are indexed by leg and are
      // copied with the legs below.
      if (D == 2 && m->curved && s <= source.bulge.size() && k <= m->bulge.size())
        m->bulge[k] = source.bulge[s];
      for (int32_t cell : {source.sidecells(s, 1), source.sidecells(s, 2)}) {
        if (cell <= 0 || cell_to[cell] == 0) continue;
        // The cell's own slot for this side is found by searching, then pointed at the new number,
        // so that cells and sides refer to each other.
        for (int j = 1; j <= D + 1; ++j)
          if (source.sidix(cell, j) == s) m->sidix(cell_to[cell], j) = k;
      }
    }
  }
  if (source.validlegs) {
    for (int32_t l = 1; l <= source.nlegs; ++l) {
      if ((l & 4095) == 0) interrupt_check(pdelink);
      if (!source.leg_live(l) || !marked(legmap, l)) continue;
      const int32_t k = m->new_leg(0, 0);
      const LVector& cells = source.legcells[l];
      // Any number of tetrahedra may meet at a leg, so its cells are added one at a time and those
      // outside the copy are dropped.
      for (int32_t i = 1; i <= cells.size(); ++i) {
        const int32_t cell = cells[i];
        if (cell <= 0 || cell_to[cell] == 0) continue;
        m->add_legcell(k, cell_to[cell]);
        for (int j = 1; j <= 6; ++j)
          if (source.legix(cell, j) == l) m->legix(cell_to[cell], j) = k;
      }
      m->legflags[k] = source.legflags[l];
      m->legkind[k] = source.legkind[l];
      m->lbdid[k] = source.lbdid[l];
      if (m->curved && l <= source.bulge.size() && k <= m->bulge.size()) m->bulge[k] = source.bulge[l];
    }
  }
  if (all) interrupt_check(pdelink);
  return m;
}

// ---- vector sample grid ----

void PlotBase::vector_plot_mesh(PlotMesh& m, Evaluator& ev) {
  KX_TRACE("PlotBase::vector_plot_mesh");
  ev.bind_mesh(&m);
  if (m.finder) m.finder->build_finder(&m, "vector_plot_mesh");
  if (npointy == 0) npointy = npointx;
  const double w = fitbox.x1 - fitbox.x0, h = fitbox.y1 - fitbox.y0;
  double hx = npointx > 1 ? w / (npointx - 1) : w;
  double hy = npointy > 1 ? h / (npointy - 1) : h;
  // Without zoom the larger spacing serves both axes, so the lattice is square: a box of 10 by 4
  // with 11 points each way gives 1 and 0.4, and both become 1.
  if (!zoomed) hx = hy = std::max(hx, hy);
  vxspace = hx;
  vyspace = hy;
  // At least two intervals are used per axis, also for a box without extent in that direction.
  const int32_t nx = hx > 0 ? std::max(2, static_cast<int>(w / hx)) : 2;
  const int32_t ny = hy > 0 ? std::max(2, static_cast<int>(h / hy)) : 2;
  size_map(cellmap, m.ncells);
  size_map(nodemap, m.nnodes);
  vecpoints.resize(0, nx * ny);
  veccells.resize(0, nx * ny);
  const double cx = 0.5 * (fitbox.x0 + fitbox.x1), cy = 0.5 * (fitbox.y0 + fitbox.y1);
  Locator* loc = &ev.element->locator;
  for (int32_t i = 0; i <= nx; ++i)
    for (int32_t j = 0; j <= ny; ++j) {
      // The lattice is centred on the box, so what whole steps do not cover is shared equally
      // between both ends.
      const DPoint3 p{cx - hx * nx / 2 + i * hx, cy - hy * ny / 2 + j * hy, 0};
      const int32_t c = m.finder ? m.finder->find_cell(loc, p, 0, 0, 0, 0.001) : 0;
      // Points outside the mesh, such as those in holes, are dropped.
      if (c <= 0) continue;
      vecpoints.push(p);
      veccells.push(c);
      cellmap.set(c);
      for (int k = 1; k <= m.ndim + 1; ++k) nodemap.set(m.nodix(c, k));
    }
}

// ---- cut-plane frame ----

void PlotBase::infer_cutplane(Evaluator& ev) {
  // Derives the plane and the plot axes from the cut expression. project and project_box use
  // pmatrix, while unproject uses bmatrix and pcoef, so this has to run before any of them on a
  // cut plot.
  KX_TRACE("PlotBase::infer_cutplane");
  ev.current->x = ev.current->y = ev.current->z = 0;
  for (int k = 1; k <= 4; ++k) pcoef[k] = 0;
  if (cutplanetree == nullptr || cutplanenormal == nullptr || cutplanenormal->leaf(1) == nullptr)
    Exec_Error("Cut plane without its expression");
  // Everything is evaluated at the origin, so the expression's value there is the constant of the
  // plane equation. For 2z - 4 the normal is (0, 0, 2) and the constant -4; after division by the
  // length 2 the plane is z - 2 = 0 and d0 is 2.
  for (int k = 1; k <= 3; ++k) pcoef[k] = ev.eval(cutplanenormal->leaf(k));
  pcoef[4] = ev.eval(cutplanetree);
  const double L = std::sqrt(pcoef[1] * pcoef[1] + pcoef[2] * pcoef[2] + pcoef[3] * pcoef[3]);
  if (L == 0) Parse_Error_at_tree(cutplanetree, "ZERO GRADIENT", nullptr, nullptr);
  // With a unit normal, the plane equation gives true distances, which the cut compares with eps
  // and the plot spacing.
  for (int k = 1; k <= 4; ++k) pcoef[k] /= L;
  const double nx = pcoef[1], ny = pcoef[2], nz = pcoef[3];
  pcoef[4] = pcoef[4] * (nx * nx + ny * ny + nz * nz);
  cutplane.normal[0] = nx;
  cutplane.normal[1] = ny;
  cutplane.normal[2] = nz;
  cutplane.d0 = -pcoef[4];
  cutplane.valid = 1;
  if (std::fabs(nx) >= std::fabs(ny) && std::fabs(nx) >= std::fabs(nz)) {
    normaltag = 1;
  } else if (std::fabs(ny) > std::fabs(nz)) {
    normaltag = 2;
    // The sign of pcoef is turned but cutplane.normal keeps its own; both describe the same plane.
    // For the normal (0, 1, 0) the turned one gives the axes x to the right and z upward, where
    // the unturned one would point z down.
    for (int k = 1; k <= 4; ++k) pcoef[k] = -pcoef[k];
  } else {
    normaltag = 3;
  }
  const double n[3] = {pcoef[1], pcoef[2], pcoef[3]};
  // The horizontal axis is the y axis projected into the plane when x dominates the normal, and
  // the x axis otherwise. The chosen axis is not the dominant one, so its part along the normal is
  // at most 0.71 and the length below cannot vanish.
  double u[3];
  if (normaltag == 1) {
    u[0] = -ny * nx;
    u[1] = 1 - ny * ny;
    u[2] = -ny * nz;
  } else {
    u[0] = 1 - n[0] * n[0];
    u[1] = -n[0] * n[1];
    u[2] = -n[0] * n[2];
  }
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& c : u) c /= lu;
  // The vertical axis is the cross product of normal and horizontal axis, which makes the three a
  // right-handed frame.
  const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - u[2] * n[0], u[1] * n[0] - n[1] * u[0]};
  const double vn[3] = {v[1] * n[2] - v[2] * n[1], v[2] * n[0] - v[0] * n[2], v[0] * n[1] - v[1] * n[0]};
  const double F = u[0] * vn[0] + u[1] * vn[1] + u[2] * vn[2];
  for (int k = 0; k < 3; ++k) {
    // The first three numbers of pmatrix are the horizontal axis and the next three the vertical
    // one, counted from 1.
    pmatrix[1 + k] = u[k];
    pmatrix[4 + k] = v[k];
  }
  // bmatrix reverses the projection: its odd entries multiply the horizontal and its even entries
  // the vertical plot coordinate.
  bmatrix[1] = vn[0] / F;
  bmatrix[2] = v[0] / F;
  bmatrix[3] = vn[1] / F;
  bmatrix[4] = v[1] / F;
  bmatrix[5] = vn[2] / F;
  bmatrix[6] = v[2] / F;
}

// Sets x and y and leaves out.z as it was, so callers must not read z from the result. A mesh that
// is not 3-D passes x and y through.
void PlotBase::project(DPoint3& out, const DPoint3& p) const {
  if (refmesh != nullptr && refmesh->ndim == 3) {
    out.x = dot3(pmatrix + 1, p);
    out.y = dot3(pmatrix + 4, p);
  } else {
    out.x = p.x;
    out.y = p.y;
  }
}

void PlotBase::unproject(DPoint3& out, const DPoint3& p) const {
  if (refmesh == nullptr || refmesh->ndim != 3) {
    out = DPoint3{p.x, p.y, 0};
    return;
  }
  // The axes alone give a point in the parallel plane through the origin, which is then moved
  // along the normal by its distance. For the plane z = 2, plot point (3, 4) gives (3, 4, 0), the
  // distance is -2, and the result is (3, 4, 2).
  const DPoint3 q{bmatrix[1] * p.x + bmatrix[2] * p.y, bmatrix[3] * p.x + bmatrix[4] * p.y,
                  bmatrix[5] * p.x + bmatrix[6] * p.y};
  const double r = dot3(pcoef + 1, q) + pcoef[4];
  out = DPoint3{q.x - r * pcoef[1], q.y - r * pcoef[2], q.z - r * pcoef[3]};
}

void PlotBase::project_corner(double x, double y, double z) {
  const DPoint3 p{x, y, z};
  const double s = dot3(pmatrix + 1, p), t = dot3(pmatrix + 4, p);
  zoombox.x0 = std::min(zoombox.x0, s);
  zoombox.x1 = std::max(zoombox.x1, s);
  zoombox.y0 = std::min(zoombox.y0, t);
  zoombox.y1 = std::max(zoombox.y1, t);
}

void PlotBase::project_box(const DRect3& b) {
  // The box starts inverted so that the first corner sets it. The projection is linear, so the
  // extremes lie at corners, but which ones depends on the axes; hence all eight are tried.
  zoombox.x0 = zoombox.y0 = 1e37;
  zoombox.x1 = zoombox.y1 = -1e37;
  for (double x : {b.x0, b.x1})
    for (double y : {b.y0, b.y1})
      for (double z : {b.z0, b.z1}) project_corner(x, y, z);
}

// ---- node values, GRID positions, matrix grids ----

bool PlotBase::build_contour_data(DVector& values, DRect2& range, const TreeVector& list, Evaluator& ev,
                                  bool surface_weights, bool keep_range) {
  KX_TRACE("PlotBase::build_contour_data");
  PDEData* pd = problem_of(pdelink);
  // The cell links in the plot mesh are used as numbers in this mesh, so it has to be the one the
  // plot mesh was built from.
  CoreMesh* mesh = pd ? static_cast<CoreMesh*>(pd->mesh) : refmesh;
  if (!keep_range) {
    range.y0 = 1e37;
    range.y1 = -1e37;
  }
  auto widen = [&](double v) {
    range.y1 = std::max(range.y1, v);
    range.y0 = std::min(range.y0, v);
  };
  if (matrixgrid) {
    DMatrix& M = ev.take_matrix();
    bool made = false;
    try {
      const Tree* t = list.size() >= 1 ? list[1] : nullptr;
      if (t == nullptr) Parse_Error_at_tree(t, "Invalid Plot Data", nullptr, nullptr);
      Matrices::eval_matrix(ev, M, t);
      const int32_t rows = M.I, columns = M.J;
      if (rows >= 2 && columns >= 2) {
        values.resize(rows * columns, rows * columns);
        for (int32_t r = 1; r <= rows; ++r)
          for (int32_t j = 1; j <= columns; ++j) {
            // Row by row, the same order in which build_matrixgrid numbers its nodes: with 3
            // columns, row 2 column 1 is value 4 and node 4.
            values[(r - 1) * columns + j] = M(r, j);
            widen(M(r, j));
          }
        build_matrixgrid(*mesh, rows, columns, ev);
        made = true;
      }
    } catch (...) {
      // The matrix taken from the evaluator is handed back on failure as well, before the
      // exception goes on.
      ev.give_matrix();
      throw;
    }
    ev.give_matrix();
    return made;
  }
  PlotMesh& m = *pmesh;
  values.resize(m.nnodes, m.nnodes);
  if (surface_weights) surfweight.resize(m.nnodes, m.nnodes);
  BitVector visited;
  size_map(visited, m.nnodes);
  const int k = m.nvert;
  for (int32_t i = 1; i <= m.ncells; ++i) {
    if ((i & 4095) == 0) interrupt_check(pdelink);
    const int32_t s = i <= m.refcell.size() ? m.refcell[i] : 0;
    if (s == 0) Exec_Error("Invalid Plot Cell Map");
    mesh->load_element(ev.element, s);
    ev.current = &ev.element->locator;
    DPoint3 centre{0, 0, 0};
    for (int j = 1; j <= k; ++j) {
      const DPoint3& r = m.refpos[m.nodix(i, j)];
      // Corners are weighted by 0.001 so that the evaluation point below is drawn slightly into
      // the cell. An x of 0 in a triangle whose other corners are at 1 becomes 0.002 / 1.003,
      // about 0.002.
      centre.x += 0.001 * r.x;
      centre.y += 0.001 * r.y;
      centre.z += 0.001 * r.z;
    }
    const double w = 1.0 / (1.0 + 0.001 * k);
    for (int j = 1; j <= k; ++j) {
      const int32_t n = m.nodix(i, j);
      // A node shared by several cells is evaluated once, in the first cell that reaches it, with
      // that cell's region and expression.
      if (n <= 0 || visited.test(n)) continue;
      const DPoint3& r = m.refpos[n];
      const DPoint3 q{(r.x + centre.x) * w, (r.y + centre.y) * w, (r.z + centre.z) * w};
      ev.current->localize(q);
      if (oncutplane)
        ev.current->set_normal_xyz(cutplane.normal[0], cutplane.normal[1], cutplane.normal[2]);
      if (surface_weights && onsurface > 0) {
        int side = 0;
        // Looks for the face of the source tetrahedron that belongs to the plotted surface; its
        // normal gives the weight.
        for (int f = 1; f <= 4; ++f) {
          const int32_t face = mesh->validsides ? mesh->sidix(s, f) : 0;
          if (face > 0 && plotfaces.find(static_cast<uint16_t>(mesh->sbdid[face])) != 0) side = f;
        }
        if (side < 1 || side > 4) Exec_Error("Bad Evaluation Side");
        Locator& l = *ev.current;
        l.side = static_cast<uint8_t>(side);
        l.normal_valid = 0;
        if (!l.side_normal()) l.nx = l.ny = l.nz = 0;
        const double all = l.nx * l.nx + l.ny * l.ny + l.nz * l.nz;
        // The ratio of surface area to its area seen along z: a unit normal (0, 0.6, 0.8) gives
        // 1.25. A face nearly parallel to z, or one without a usable normal, gets 1e6 instead of a
        // division by zero.
        surfweight[n] = l.nz * l.nz > 1e-6 * all ? std::sqrt(all / (l.nz * l.nz)) : 1e6;
        // The side is cleared again so that the plotted expression is evaluated at an interior
        // point, not on a face.
        l.side = 0;
        l.normal_valid = 0;
      }
      const Tree* t = scalar_tree(list, ev);
      const double v = ev.eval_root(t);
      values[n] = v;
      widen(v);
      if ((n & 4095) == 0) interrupt_check(pdelink);
      visited.set(n);
    }
  }
  return true;
}

void PlotBase::gridmap(DPoint3& out, const DPoint3& p, int32_t s, const TreeVector& xlist,
                       const TreeVector& ylist, Evaluator& ev) {
  thread_slot = ev.thread;
  // out is cleared before p is read, so the two must be different objects; callers map into a
  // separate point.
  out = DPoint3{0, 0, 0};
  CoreMesh* mesh = refmesh;
  if (mesh == nullptr) Exec_Error("GRID plot without its mesh");
  // The evaluator is left positioned in cell s, so a caller that had another element loaded must
  // load it again.
  mesh->load_element(ev.element, s);
  ev.current = &ev.element->locator;
  DPoint3 q;
  unproject(q, p);
  ev.current->localize(q);
  out.x = ev.eval_root(scalar_tree(xlist, ev));
  out.y = ev.eval_root(scalar_tree(ylist, ev));
}

void PlotBase::build_matrixgrid(CoreMesh& mesh, int32_t rows, int32_t columns, Evaluator& ev) {
  KX_TRACE("PlotBase::build_matrixgrid");
  refmesh = &mesh;
  delete pmesh;
  pmesh = new PlotMesh(problem_of(pdelink), 2, this);
  PlotMesh& m = *pmesh;
  // An axis given by an expression takes its values from there; without one the indices 1 to count
  // are used and the label is set to the default name.
  auto axis = [&](DVector& index, Tree* tree, int32_t count, BString& label, const char* name) {
    if (tree != nullptr) {
      arrays::eval_array(ev, index, tree);
    } else {
      index.resize(count, count);
      for (int32_t i = 1; i <= count; ++i) index[i] = i;
      label.assign_cstr(name);
    }
  };
  axis(gridindex1, xtree, rows, axlabel, "Index 1");
  axis(gridindex2, ytree, columns, aylabel, "Index 2");
  const int32_t N1 = gridindex1.size(), N2 = gridindex2.size();
  zoombox.x0 = 1e300;
  zoombox.x1 = -1e300;
  zoombox.y0 = 1e300;
  zoombox.y1 = -1e300;
  for (int32_t i = 1; i <= N1; ++i) {
    zoombox.x0 = std::min(zoombox.x0, gridindex1[i]);
    zoombox.x1 = std::max(zoombox.x1, gridindex1[i]);
  }
  for (int32_t j = 1; j <= N2; ++j) {
    zoombox.y0 = std::min(zoombox.y0, gridindex2[j]);
    zoombox.y1 = std::max(zoombox.y1, gridindex2[j]);
  }
  zoombox.z0 = zoombox.z1 = 0;
  for (int32_t i = 1; i <= N1; ++i)
    for (int32_t j = 1; j <= N2; ++j) {
      // Nodes are numbered row by row, so node (i, j) is (i - 1) * N2 + j and g - N2 is the one
      // above it in the previous row.
      const int32_t g = m.new_node(DPoint3{gridindex1[i], gridindex2[j], 0}, 0);
      if (i < 2) continue;
      // From the second row on, a node closes up to two triangles with the row before. With N2 =
      // 3, node 4 makes (1, 4, 2) and node 5 makes (4, 5, 2) and (2, 5, 3), so the square 1-2-5-4
      // is filled by the first two.
      if (j > 1) m.make_triangle(g - 1, g, g - N2, 1);
      if (j < N2) m.make_triangle(g - N2, g, g - N2 + 1, 1);
    }
  for (int32_t n = 1; n <= m.nnodes; ++n) m.refpos[n] = m.pos[n];
  // Neighbours are worked out last, when the triangles around each node are complete.
  for (int32_t n = 1; n <= m.nnodes; ++n) m.naborize2(n);
}

// ---- region plot meshes ----

void PlotBase::include_cell(CoreMesh& mesh, int32_t cell) {
  cellmap.set(cell);
  for (int k = 1; k <= mesh.ndim + 1; ++k) {
    nodemap.set(mesh.nodix(cell, k));
    if (mesh.validsides && mesh.sidix(cell, k) > 0) sidemap.set(mesh.sidix(cell, k));
  }
}

// Adds the cells under the box's four corners and records them from index 1, counterclockwise from
// the lower left. A cell can cover a corner while its own corners and centroid lie outside the
// box, and would otherwise be missed.
void PlotBase::include_box(CoreMesh& mesh, Locator* loc, int32_t* corners, const DRect2& box) {
  const DPoint3 at[4] = {{box.x0, box.y0, 0}, {box.x1, box.y0, 0}, {box.x1, box.y1, 0}, {box.x0, box.y1, 0}};
  for (int k = 0; k < 4; ++k) {
    const int32_t c = mesh.finder ? mesh.finder->find_cell(loc, at[k], 0, 0, 0, 0.001) : 0;
    if (c > 0) include_cell(mesh, c);
    corners[k + 1] = c;
  }
}

void PlotBase::map_2dplot_cells(CoreMesh& mesh, Evaluator& ev) {
  KX_TRACE("PlotBase::map_2dplot_cells");
  size_map(nodemap, mesh.nnodes);
  size_map(cellmap, mesh.ncells);
  size_map(sidemap, mesh.nsides);
  // A region list decides alone; the box is not consulted in that case.
  if (OnRegion.size() > 0) {
    for (int32_t c = 1; c <= mesh.ncells; ++c)
      if (OnRegion.find(static_cast<uint16_t>(mesh.cellreg[c])) != 0) include_cell(mesh, c);
  } else if (zoomed || frameclip) {
    const TreeVector* gx = nullptr;
    const TreeVector* gy = nullptr;
    if (gridform) {
      if (plotlink == nullptr || plotlink->exprlists.size() < 2)
        Exec_Error("GRID plot without its coordinate expressions");
      gx = &plotlink->exprlists[1];
      gy = &plotlink->exprlists[2];
    }
    // Cells are judged by where they appear in the plot, so on GRID plots a point is mapped before
    // it is compared with the box.
    auto mapped = [&](const DPoint3& p, int32_t c) {
      if (!gridform) return p;
      DPoint3 q;
      gridmap(q, p, c, *gx, *gy, ev);
      return q;
    };
    for (int32_t c = 1; c <= mesh.ncells; ++c) {
      if ((c & 4095) == 0) interrupt_check(pdelink);
      if (!mesh.cell_live(c)) continue;
      bool in = false;
      for (int k = 1; k <= 3 && !in; ++k) {
        const DPoint3 p = mapped(mesh.pos[mesh.nodix(c, k)], c);
        in = keepbox.contains_xy(p.x, p.y);
      }
      if (!in) {
        // The cell's centroid, for cells larger than the box.
        mesh.load_element(ev.element, c);
        ev.element->locator.to_centroid();
        const Locator& l = ev.element->locator;
        const DPoint3 p = mapped(DPoint3{l.x, l.y, l.z}, c);
        in = keepbox.contains_xy(p.x, p.y);
      }
      if (in) include_cell(mesh, c);
    }
    // The finder is built over the whole source mesh because the corner cells may be ones the loop
    // has not marked.
    if (mesh.finder) mesh.finder->build_finder(&mesh, "map_2dplot_cells");
    include_box(mesh, &ev.element->locator, ccorners, keepbox);
  } else {
    for (int32_t c = 1; c <= mesh.ncells; ++c)
      if (mesh.cell_live(c)) include_cell(mesh, c);
  }
  interrupt_check(pdelink);
}

void PlotBase::refine_2d_plotmesh(PlotMesh& m, double h) {
  KX_TRACE("PlotBase::refine_2d_plotmesh");
  // The limit is the area of a right triangle with both legs h: for h = 0.1 it is 0.005, and
  // larger triangles are split.
  const double limit = 0.5 * h * h;
  for (int pass = 0; pass < 10; ++pass) {
    int refined = 0;
    // Cells made during a pass are looked at in the next one. The loop ends when a pass splits
    // nothing, or after ten.
    const int32_t cells = m.ncells;
    for (int32_t c = 1; c <= cells; ++c) {
      if ((c & 4095) == 0) interrupt_check(pdelink);
      if (!m.cell_live(c)) continue;
      const DPoint3& a = m.pos[m.nodix(c, 1)];
      const DPoint3& b = m.pos[m.nodix(c, 2)];
      const DPoint3& d = m.pos[m.nodix(c, 3)];
      const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const double vx = d.x - a.x, vy = d.y - a.y, vz = d.z - a.z;
      const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
      if (0.5 * std::sqrt(cx * cx + cy * cy + cz * cz) <= limit) continue;
      CoreRefine::refine_cell(m, c);
      ++refined;
    }
    if (refined == 0) break;
  }
}

void PlotBase::off_axis2(int code) {
  if (pmesh == nullptr) return;
  // Without a domain the distance is 0, and the band tests below then move nothing.
  const double eps = refmesh && refmesh->domain ? refmesh->domain->limits.fuzz : 0;
  PlotMesh& m = *pmesh;
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    DPoint3& p = m.pos[n];
    switch (code) {
      case 5:
        // Codes 5 and 6 clamp from below, so a negative coordinate also becomes eps. Codes 7 and 8
        // move just the values within eps of zero, and a coordinate of -0.2 stays.
        p.y = std::max(p.y, eps);
        break;
      case 6:
        p.x = std::max(p.x, eps);
        break;
      case 7:
        if (std::fabs(p.y) < eps) p.y = eps;
        if (std::fabs(p.z) < eps) p.z = eps;
        break;
      case 8:
        if (std::fabs(p.x) < eps) p.x = eps;
        if (std::fabs(p.z) < eps) p.z = eps;
        break;
      default:
        break;
    }
  }
}

void PlotBase::pmesh_from_cmesh(CoreMesh& mesh, Evaluator& ev) {
  KX_TRACE("PlotBase::pmesh_from_cmesh");
  map_2dplot_cells(mesh, ev);
  delete pmesh;
  pmesh = nullptr;
  pmesh = copy_pmesh(mesh, false);
  splittable = 1;
  PlotMesh& m = *pmesh;
  if (npointx > 0) {
    const int order = mesh.basis ? mesh.basis->Ord : 1;
    // The spacing is the root of the box area over the point count, times the basis order. A box
    // of 4 by 1 with 40 points and order 2 gives 2 * 2 / 40 = 0.1.
    const double h = order * std::sqrt((keepbox.x1 - keepbox.x0) * (keepbox.y1 - keepbox.y0)) / npointx;
    refine_2d_plotmesh(m, h);
  }
  m.linearize(mesh.basis ? static_cast<int>(mesh.basis->id) : 0);
  if (zoomed || frameclip) m.trimbox(keepbox, false);
  m.mesh_compress(0, 0);
  m.refcell.len = std::min(m.refcell.len, m.ncells);
  m.refsub.len = std::min(m.refsub.len, m.ncells);
  m.refpos.len = std::min(m.refpos.len, m.nnodes);
  // A boundary side with the same region on both sides is marked as a feature. This runs after the
  // compression, on the final cells and neighbours.
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if (!m.cell_live(c)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int32_t s = m.validsides ? m.sidix(c, k) : 0;
      const int32_t e = m.nabor(c, k);
      if (s > 0 && m.sbdid[s] > 0 && e > 0 && m.cellreg[e] == m.cellreg[c])
        m.sideflags[s] |= SIDE_FEATURE;
    }
  }
  m.replicate2(&mesh);
  interrupt_check(pdelink);
}

// ---- deformed plot meshes ----

void PlotBase::deform_plot_mesh(CoreMesh& mesh, Evaluator& ev) {
  KX_TRACE("PlotBase::deform_plot_mesh");
  PlotMesh& m = *pmesh;
  PDEData* pd = problem_of(pdelink);
  DRect2 moved{1e300, 1e300, -1e300, -1e300};
  const int mode = plotlink ? plotlink->mode : 0;
  if (mode != 0) {
    // Modes count from 1, and mode 0 stands for the current solution at the current time.
    if (pd == nullptr || pd->eigenmodes == nullptr || mode > pd->eigenmodes->count)
      Exec_Error("ON GRID plot of a mode that was not computed");
    ev.set_solution(&(*pd->eigenmodes)[mode], 0);
  } else if (pd != nullptr) {
    ev.set_solution(pd->solutions[0], pd->time0);
  }
  BitVector visited;
  size_map(visited, m.nnodes);
  for (int32_t i = 1; i <= m.ncells; ++i) {
    if ((i & 4095) == 0) interrupt_check(pdelink);
    const int32_t s = i <= m.refcell.size() ? m.refcell[i] : 0;
    if (s == 0) Exec_Error("Invalid Plot Cell Map");
    mesh.load_element(ev.element, s);
    ev.current = &ev.element->locator;
    for (int k = 1; k <= 3; ++k) {
      const int32_t n = m.nodix(i, k);
      // A node must be moved just once: on a second visit its position would already be the moved
      // one and the zoom test below would use it.
      if (n <= 0 || visited.test(n)) continue;
      ev.current->localize(m.refpos[n]);
      // The position before the move decides whether the node counts for the new box, so it is
      // saved before being overwritten.
      const double x0 = m.pos[n].x, y0 = m.pos[n].y;
      m.pos[n].x = ev.eval_root(gonxtree);
      if (gonytree) m.pos[n].y = ev.eval_root(gonytree);
      if (x0 >= zoombox.x0 && x0 <= zoombox.x1 && y0 >= zoombox.y0 && y0 <= zoombox.y1)
        moved.extend(DPoint2{m.pos[n].x, m.pos[n].y});
      if ((n & 4095) == 0) interrupt_check(pdelink);
      visited.set(n);
    }
  }
  // The plot box becomes the extent of the moved nodes that were inside the old one; nodes from
  // the margin around it do not widen it.
  zoombox.x0 = moved.x0;
  zoombox.y0 = moved.y0;
  zoombox.x1 = moved.x1;
  zoombox.y1 = moved.y1;
  keepbox = moved;
}

// ---- validation ----

bool PlotBase::validate_plotmesh(CompMesh& mesh, Evaluator& ev) {
  KX_TRACE_THREAD("PlotBase::validate_plotmesh", ev.thread);
  if (pvalid || matrixgrid) return true;
  delete pmesh;
  pmesh = nullptr;
  bool valid = false;
  try {
    signal_guard("PlotBase::validate_plotmesh", [&] {
      refmesh = &mesh;
      PDEData* pd = mesh.owner;
      if (pd != nullptr) pdelink = pd->handle;
      // The plane comes first because the zoom box of a cut plot is found by projecting onto its
      // axes.
      if (oncutplane) infer_cutplane(ev);
      const Domain* dom = pd ? pd->domain : mesh.domain;
      if (framed) {
        zoombox = framebox;
        frameclip = 0;
        if (dom != nullptr) {
          const DRect3& b = dom->limits.box;
          const double domain_diag = std::hypot(b.x1 - b.x0, b.y1 - b.y0);
          const double frame_diag = std::hypot(framebox.x1 - framebox.x0, framebox.y1 - framebox.y0);
          // Clipping is switched on when the domain's diagonal exceeds the frame's: a domain of 3
          // by 4 (5) in a frame of 6 by 8 (10) is not clipped.
          frameclip = domain_diag > frame_diag ? 1 : 0;
        }
      } else if (fullgrid) {
        if (dom != nullptr) {
          zoombox = dom->limits.box;
        }
      } else if (zoomed && !zoomfit) {
        const DBounds none;
        get_zoombox(ev, pd ? pd->dimensions : mesh.ndim, dom ? static_cast<const DBounds&>(dom->limits) : none);
      } else if (oncutplane) {
        mesh.compute_bounds();
        project_box(DRect3{mesh.bounds[0], mesh.bounds[1], mesh.bounds[2], mesh.bounds[3], mesh.bounds[4],
                           mesh.bounds[5]});
      }
      fitbox = DRect2{1e300, 1e300, -1e300, -1e300};
      const double wx = 0.05 * (zoombox.x1 - zoombox.x0), wy = 0.05 * (zoombox.y1 - zoombox.y0);
      // The keep box adds a margin of 5 percent on each side, so 0..10 becomes -0.5..10.5 and
      // cells just past the edge are still there to draw.
      keepbox = DRect2{zoombox.x0 - wx, zoombox.y0 - wy, zoombox.x1 + wx, zoombox.y1 + wy};
      switch (mesh.ndim) {
        case 2:
          pmesh_from_cmesh(mesh, ev);
          break;
        case 3:
          if (oncutplane)
            pmesh_from_cut(mesh, ev);
          else if (onsurface >= 1)
            pmesh_from_surface(mesh, ev);
          else
            Exec_Error("no plot surface selector");
          break;
        case 1:
          Parse_Error(textloc, "This Plot Form is not supported in 1D", nullptr, nullptr);
        default:
          break;
      }
      if (pmesh != nullptr && gonxtree != nullptr && (mesh.ndim == 2 || mesh.ndim == 3))
        deform_plot_mesh(mesh, ev);
      if (pmesh != nullptr && pmesh->nnodes >= 1) {
        // The steps here depend on their order: nodes are moved off the axis before fitbox is
        // measured, and the vector lattice is laid over the finished fitbox.
        pvalid = 1;
        if (pd && pd->metric && pd->metric->family == 2) off_axis2(pd->metric->system);
        if (pd) fix_labels(pd->dimensions, pd->coordinate_names);
        for (int32_t n = 1; n <= pmesh->nnodes; ++n) fitbox.extend(DPoint2{pmesh->pos[n].x, pmesh->pos[n].y});
        if (vectors) vector_plot_mesh(*pmesh, ev);
        valid = true;
      } else {
        pvalid = 0;
      }
    });
  } catch (const RTException& e) {
    const char* text = e.message() ? e.message() : "";
    // The message goes to the thread's debug file, or to stderr without one, and to the problem's
    // log. The exception is then thrown on, with pvalid still unset so that a later call builds
    // again.
    ThreadContext* tc = current_thread_context(ev.thread);
    FILE* f = tc && tc->debug_file ? tc->debug_file : stderr;
    std::fprintf(f, "ValidatePlotMesh catches Exception\n%s\n", text);
    if (PDEData* pd = problem_of(pdelink)) {
      char line[1200];
      std::snprintf(line, sizeof line, "ValidatePlotMesh catches Exception\n%s\n", text);
      pd->log_line(line);
    }
    // Progress is counted for a failed plot too, so the step total still adds up.
    progress_step();
    throw;
  }
  progress_step();
  return valid;
}

void PlotBase::progress_step() {
  PDEData* pd = problem_of(pdelink);
  // Does nothing without a problem or without window services, as in a run with no display.
  if (pd && have_window_services()) window_services().progress_increment(pd->job_item(), 1);
}
