// The problem's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "plots/plot_mesh.h"

#include <algorithm>
#include <cmath>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/owned_part.h"
#include "plots/plot_setup.h"
#include "plots/plot_kinds_dispatch.h"
#include "equations/element.h"

namespace {

// Grows v to at least count entries (capacity cap) and sets its length.
template <class V>
void fit_length(V& v, int32_t count, int32_t cap) {
  // When the capacity suffices only the length changes, so entries that come into view this way
  // are not cleared here. new_cell and new_node write their own entries straight afterwards.
  if (v.capacity() < count) v.resize(count, std::max(count, cap));
  v.len = count;
}

}  // namespace

PlotMesh::PlotMesh(PDEData* problem, int dimension, PlotBase* domain)
    : CoreMesh(problem), plot_domain(domain) {
  owner = problem;
  // A mesh may be built without a problem; the debug flag then stays 0, and pause_quit falls back
  // to raising the error itself.
  const int32_t flag = problem ? problem->getdbflag("PLOTMESH") : 0;
  dbplotmesh = static_cast<uint8_t>(flag != 0 ? 1 : 0);
  // With dokmap at 0 the kmap and rmap vectors are never sized, so each access to them in this
  // class sits behind a test of dokmap.
  dokmap = 0;
  set_cell_type(dimension, 1, 1);
  meshkind = MESHKIND_PLOT;
  source_dim = dimension;
}

PlotMesh::~PlotMesh() {
  rmap.release();
  kmap.release();
  endflags.release();
}

// ---- plot arrays ----

void PlotMesh::size_node_arrays(int32_t cap) {
  fit_length(refpos, nnodes, cap);
  if (dokmap) {
    fit_length(kmap, nnodes, cap);
    fit_length(rmap, nnodes, cap);
  }
}

void PlotMesh::size_cell_arrays(int32_t cap) {
  fit_length(refcell, ncells, cap);
  fit_length(refsub, ncells, cap);
}

void PlotMesh::more_cells(int32_t count, int32_t want) {
  // The base call goes first because size_cell_arrays reads ncells and maxcells, which it may
  // raise. Passing maxcells lets the plot arrays grow in step with the mesh's own.
  CoreMesh::more_cells(count, want);
  size_cell_arrays(maxcells);
}

int32_t PlotMesh::new_cell(int32_t region) {
  const int32_t c = CoreMesh::new_cell(region);
  size_cell_arrays(maxcells);
  // Zero means no computational cell yet. The builder, or one of the split hooks below, has to
  // fill in the real source.
  refcell[c] = 0;
  refsub[c] = 0;
  return c;
}

void PlotMesh::copy_cell(int32_t to, int32_t from) {
  CoreMesh::copy_cell(to, from);
  refcell[to] = refcell[from];
  refsub[to] = refsub[from];
}

void PlotMesh::more_nodes(int32_t count, int32_t want) {
  CoreMesh::more_nodes(count, want);
  size_node_arrays(maxnodes);
}

int32_t PlotMesh::new_node(const DPoint3& p, int32_t bdid) {
  const int32_t n = CoreMesh::new_node(p, bdid);
  size_node_arrays(maxnodes);
  refpos[n] = p;
  if (dokmap) {
    kmap[n] = 0;
    rmap[n] = 0;
  }
  return n;
}

void PlotMesh::copy_node(int32_t to, int32_t from) {
  CoreMesh::copy_node(to, from);
  refpos[to] = refpos[from];
  if (dokmap) {
    kmap[to] = kmap[from];
    rmap[to] = rmap[from];
  }
}

void PlotMesh::inherit_children(const LVector2& children) {
  // children[p] lists the cells made from cell p, and p itself may be among them, as linearize1
  // does it; copying its entries onto itself is harmless.
  for (int32_t p = 1; p <= children.size() && p <= refcell.size(); ++p) {
    const LVector& kids = children[p];
    for (int32_t i = 1; i <= kids.size(); ++i) {
      const int32_t c = kids[i];
      if (c < 1 || c > ncells) continue;
      refcell[c] = refcell[p];
      refsub[c] = refsub[p];
      for (int k = 1; k <= nvert; ++k) {
        const int32_t n = nodix(c, k);
        // Every corner of a child is reset, the old vertices included, so pos must still hold
        // problem coordinates when this runs.
        if (n >= 1 && n <= nnodes) refpos[n] = pos[n];
      }
    }
  }
}

void PlotMesh::fill_split1(int32_t a, int32_t k) {
  refcell[k] = refcell[a];
  refsub[k] = refsub[a];
  const int32_t n = nodix(a, 2);  // the new node is the parent's second
  if (n >= 1) refpos[n] = pos[n];
}

void PlotMesh::fix_split2(int32_t a, int, int32_t b, int, int32_t g, int32_t d) {
  refcell[d] = refcell[a];
  refsub[d] = refsub[a];
  // Cell a was split into a and d, and its neighbour b into b and g. Either of b and g is below 1
  // when there is no such cell, and then only d inherits.
  if (b >= 1 && g >= 1) {
    refcell[g] = refcell[b];
    refsub[g] = refsub[b];
  }
  // The split node is the newest.
  if (nnodes >= 1) refpos[nnodes] = pos[nnodes];
}

void PlotMesh::fix_split3(int32_t cell, int, int, uint32_t, int32_t added, uint32_t, int) {
  // Just the cell arrays are carried over here, since new_node already sets a node's refpos to its
  // position.
  if (cell >= 1 && added >= 1 && added <= ncells) {
    refcell[added] = refcell[cell];
    refsub[added] = refsub[cell];
  }
}

int PlotMesh::plot_cell_compress() {
  const int changed = CoreMesh::cell_compress(0, 0);
  // The cut must follow the base compression, which sets the new ncells. The minimum keeps the
  // length from growing over entries that were never written.
  refcell.len = std::min(refcell.len, ncells);
  refsub.len = std::min(refsub.len, ncells);
  return changed;
}

int PlotMesh::plot_node_compress() {
  const int changed = CoreMesh::node_compress(0, 0);
  refpos.len = std::min(refpos.len, nnodes);
  if (dokmap) {
    kmap.len = std::min(kmap.len, nnodes);
    rmap.len = std::min(rmap.len, nnodes);
  }
  return changed;
}

int32_t PlotMesh::common_boundary2(int32_t a, int32_t b) const {
  // Kind 0 marks a node on no boundary, and its id must not be compared: two such nodes with equal
  // ids would otherwise seem to share one.
  if (nodekind[a] == 0 || nodekind[b] == 0) return 0;
  return nbdid[a] == nbdid[b] ? nbdid[a] : 0;
}

int32_t PlotMesh::common_boundary3(int32_t a, int32_t b, int32_t c) const {
  if (nodekind[a] == 0 || nodekind[b] == 0 || nodekind[c] == 0) return 0;
  return nbdid[a] == nbdid[b] && nbdid[b] == nbdid[c] ? nbdid[a] : 0;
}

// ---- element ----

void PlotMesh::load_element(Element* e, int32_t cell) {
  // Rebinding is done only when the element last served another mesh or another basis, and it must
  // come before the load.
  if (e->mesh != this || e->basis != basis) e->bind_mesh(this);
  CoreMesh::load_element(e, cell);
  // Plot values live at the nodes.
  e->ecofix.resize(e->enodix.size(), e->enodix.size());
  // Coefficient i of the element is simply its node number, so a vector of nodal plot values can
  // be used directly as a coefficient vector.
  for (int32_t i = 1; i <= e->enodix.size(); ++i) e->ecofix[i] = e->enodix[i];
  e->cslices_source = nullptr;
  e->tslice_source = nullptr;
}

void PlotMesh::pause_quit(const char* message, int flag) {
  if (owner) {
    owner->pause_quit(message, flag != 0);
    return;
  }
  // Without an owner a zero flag raises the error, while a nonzero flag returns silently.
  if (flag == 0) Exec_Error(message ? message : "");
}

// ---- integrals ----

double PlotMesh::integrate(const DVector& values, const DVector& weights) const {
  const bool weighted = weights.size() > 0;
  // Nodes beyond the end of a vector count as 0, so a short vector lowers the integral instead of
  // being read out of range.
  auto value = [&](int32_t n) { return n >= 1 && n <= values.size() ? values[n] : 0.0; };
  auto weight = [&](int32_t n) { return n >= 1 && n <= weights.size() ? weights[n] : 0.0; };
  double total = 0;
  if (ndim == 1) {
    // Two-point Gauss rule, each row holding the weights of the two end nodes at one point. It is
    // exact up to cubics, hence for the product of two linear fields.
    static const double g[2][2] = {{0.21132486540518713, 0.7886751345948129},
                                   {0.7886751345948129, 0.21132486540518713}};
    for (int32_t c = 1; c <= ncells; ++c) {
      const int32_t a = nodix(c, 1), b = nodix(c, 2);
      if (a < 1 || b < 1) continue;
      double sum = 0;
      for (const auto& w : g) {
        double u = w[0] * value(a) + w[1] * value(b);
        if (weighted) u *= w[0] * weight(a) + w[1] * weight(b);
        sum += u;
      }
      // Lengths come from refpos, not pos, so moving the drawn nodes leaves the integral
      // unchanged.
      const DPoint3& p = refpos[a];
      const DPoint3& q = refpos[b];
      const double length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) +
                                      (q.z - p.z) * (q.z - p.z));
      // Each point carries half the length. For length 2 and end values 1 and 3 the points sum to
      // 4, giving 0.5 * 2 * 4 = 4.
      total += 0.5 * length * sum;
    }
    return total;
  }
  if (ndim == 2) {
    // Three interior points of equal weight, exact for quadratics. Nodal values 3, 0, 0 give 2 +
    // 0.5 + 0.5 = 3, so a triangle of area 2 adds 2 * 3 / 3 = 2.
    static const double g[3][3] = {
        {2.0 / 3, 1.0 / 6, 1.0 / 6}, {1.0 / 6, 2.0 / 3, 1.0 / 6}, {1.0 / 6, 1.0 / 6, 2.0 / 3}};
    for (int32_t c = 1; c <= ncells; ++c) {
      const int32_t n[3] = {nodix(c, 1), nodix(c, 2), nodix(c, 3)};
      if (n[0] < 1 || n[1] < 1 || n[2] < 1) continue;
      double sum = 0;
      for (const auto& w : g) {
        double u = w[0] * value(n[0]) + w[1] * value(n[1]) + w[2] * value(n[2]);
        if (weighted) u *= w[0] * weight(n[0]) + w[1] * weight(n[1]) + w[2] * weight(n[2]);
        sum += u;
      }
      const DPoint3& a = refpos[n[0]];
      const DPoint3& b = refpos[n[1]];
      const DPoint3& d = refpos[n[2]];
      const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const double vx = d.x - a.x, vy = d.y - a.y, vz = d.z - a.z;
      // Half the length of the cross product is the area, which also holds for triangles tilted in
      // space.
      const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
      const double area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
      total += area * sum / 3.0;
    }
    return total;
  }
  return 0;
}

// ---- listings ----

void PlotMesh::mesh_summary(FILE* f, const char* text) {
  CoreMesh::mesh_summary(f, text);
  std::fprintf(f, "REFPOS[%d] REFCELL[%d] DOKMAP=%d KMAP[%d] RMAP[%d]\n", refpos.size(),
               refcell.size(), dokmap, kmap.size(), rmap.size());
}

void PlotMesh::print_cell_extra(FILE* f, int32_t cell) {
  // Cell 0 asks for the column heading instead of a row.
  if (cell == 0) {
    std::fputs("| RefC.S ", f);
    return;
  }
  std::fprintf(f, " | %3d.%1d", cell <= refcell.size() ? refcell[cell] : 0,
               cell <= refsub.size() ? refsub[cell] : 0);
}

int PlotMesh::print_node_extra(FILE* f, int32_t node) {
  // The clamp keeps the padding width below from going negative when source_dim is 0.
  const int dims = std::clamp(source_dim, 1, 3);
  if (node == 0) {
    std::fprintf(f, "|   Ref Pos  %*s", 11 * dims - 11, "");
    // The result is the number of characters printed, the same for heading and row: two dimensions
    // give 24, that is 13 for the first column and 11 for the second.
    return 11 * dims + 2;
  }
  const DPoint3 p = node <= refpos.size() ? refpos[node] : DPoint3{0, 0, 0};
  BString s;
  s.set_double(p.x);
  std::fprintf(f, "| %10s ", s.c_str());
  if (dims >= 2) {
    s.set_double(p.y);
    std::fprintf(f, "%10s ", s.c_str());
  }
  if (dims >= 3) {
    s.set_double(p.z);
    std::fprintf(f, "%10s ", s.c_str());
  }
  return 2 + 11 * dims;
}

void PlotMesh::report_push(int32_t cell, const DPoint3& point, int index, const DVector& values) {
  FILE* f = debug();
  std::fprintf(f, "Push point %d (%g,%g)\n", index, point.x, point.y);
  print_cell(f, cell);
  for (int k = 1; k <= 3; ++k) print_node(f, nodix(cell, k));
  auto at = [&](int k) {
    const int32_t n = nodix(cell, k);
    return n >= 1 && n <= values.size() ? values[n] : 0.0;
  };
  std::fprintf(f, "U=%g,%g,%g\n", at(1), at(2), at(3));
}

void register_plot_mesh_parts() {
  register_owned_part<PlotMesh>("PlotMesh", nullptr, [](PlotMesh* m) { delete m; });
  register_plot_setup();
  register_plot_kinds();
}
