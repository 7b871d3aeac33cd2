/*
 * Holds the working copy of one mesh cell and computes on it. bind_mesh sizes the arrays for a
 * mesh's bases; once the index lists name a cell, load_geometry copies its corners and bulges,
 * which the measures, centroid and local-to-global mapping read. Slices gather global dof values
 * through ecofix and scatter them back, and the power-basis methods turn node values into
 * coefficients with cached factored matrices. The rest manages a growable vector of elements, the
 * shared quadrature rules and the basis listings.
 */
#include "equations/element.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "containers/dcomplex_vector.h"
#include "containers/object_vectors.h"
#include "numerics/point_math.h"
#include "mesh/model/core_mesh.h"

namespace {

// A vector that already has the right length is left alone, old values included, so callers must
// not expect zeros.
void size_vector(DVector& v, int32_t n) {
  if (v.size() != n) v.resize(n, n);
}
void size_lvector(LVector& v, int32_t n) {
  if (v.size() != n) v.resize(n, n);
}
void size_points(DPoint3Vector& v, int32_t n) {
  if (v.size() != n) v.resize(n, n);
}

void print_element_listing(FILE* f, const Element* e) {
  e->print(f, "", false);
}

using pm::operator-;
using pm::cross;
using pm::norm;

}  // namespace

Element::Element() {
  orient.resize(6, 6);
  for (int i = 1; i <= 6; ++i) orient[i] = kEdgeFactor;
  // Installed once (a thread-safe static), so workers making elements at
  // the same time do not race on it.
  static const bool installed = (Locator::element_printer = &print_element_listing, true);
  (void)installed;
}

Element::~Element() = default;

// Call this before loading cells; mesh_ must not be null. The index lists are only sized here, not
// filled. A mesh without a basis gives zero for NCOF and NDIM.
char Element::bind_mesh(CoreMesh* mesh_) {
  mesh = mesh_;
  const CoreMeshData* m = mesh_;
  basis = m->basis;
  egbasis = m->gbasis;
  linear_basis = basis ? linear_basis_of(basis->Dim) : nullptr;
  NCOF = basis ? basis->Ndof : 0;
  ecofix.name = "ecofix";
  size_lvector(ecofix, NCOF);
  NDIM = basis ? basis->Dim : 0;
  nbulge = 0;
  // A curved triangle has one bulge per side and a tetrahedron one per leg. A one-dimensional cell
  // of higher order also sets CURVED but gets no bulges, so local_to_global maps it with the
  // linear basis.
  CURVED = egbasis && egbasis->Ord > 1 ? 1 : 0;
  if (CURVED) {
    nbulge = NDIM == 2 ? 3 : NDIM == 3 ? 6 : 0;
    bulge.name = "bulge";
    size_points(bulge, nbulge);
  }
  XDOF = egbasis ? egbasis->Ndof : 0;
  enodix.name = "enodix";
  esidix.name = "esidix";
  enabor.name = "enabor";
  size_lvector(enodix, NDIM + 1);
  size_lvector(esidix, NDIM + 1);
  size_lvector(enabor, NDIM + 1);
  if (NDIM == 3) {
    elegix.name = "elegix";
    size_lvector(elegix, 6);
  }
  pos.name = "pos";
  size_points(pos, NDIM + 1);
  xslice.name = "xslice";
  yslice.name = "yslice";
  zslice.name = "zslice";
  size_vector(xslice, XDOF);
  size_vector(yslice, XDOF);
  size_vector(zslice, XDOF);
  REGION = CELL = 0;
  SAREA = area = 0.0;
  locator.bind_element(this);
  bound = 1;
  // Forgetting the sources makes the next cache call reload, even for a vector at the same address
  // as before.
  cslices_source = nullptr;
  tslice_source = nullptr;
  AXIAL = m->coordsys == 7 ? 'x' : m->coordsys == 8 ? 'y' : 0;
  return AXIAL;
}

// enodix must already name this cell's corners, and for a curved cell esidix (2-D) or elegix (3-D)
// its sides or legs.
void Element::load_geometry() {
  const CoreMeshData* m = mesh;
  XDOF = CURVED ? egbasis->Ndof : linear_basis->Ndof;
  for (int i = 1; i <= NDIM + 1; ++i) {
    const int32_t n = enodix[i];
    if (n <= 0) continue;
    const DPoint3& p = m->pos[n];
    pos[i] = p;
    xslice[i] = p.x;
    yslice[i] = p.y;
    zslice[i] = p.z;
  }
  // The higher entries are cleared first, so an entity with no stored bulge adds nothing instead
  // of the previous cell's bend.
  for (int i = NDIM + 2; i <= XDOF && i <= xslice.size(); ++i)
    xslice[i] = yslice[i] = zslice[i] = 0.0;
  if (CURVED && m->bulge.size() > 0) {
    for (int i = 1; i <= nbulge && i <= bulge.size(); ++i) {
      const int32_t entity = NDIM == 2 ? esidix[i] : elegix[i];
      if (entity <= 0 || entity > m->bulge.size()) continue;
      const DPoint3& b = m->bulge[entity];
      bulge[i] = b;
      // Bulges follow the corners in the slices: entries 4 to 6 for a triangle, 5 to 10 for a
      // tetrahedron.
      const int k = NDIM + 1 + i;
      if (k > xslice.size()) continue;
      xslice[k] = b.x;
      yslice[k] = b.y;
      zslice[k] = b.z;
    }
  }
  // The corners have changed, so the next centroid call must compute it again.
  centroid_valid = 0;
}

// Uses the corners alone, ignoring bulges. Length and triangle area are never negative, but the
// volume takes its sign from the corner order: corners at the origin and the x, y and z unit
// points, in that order, give 1/6.
double Element::straight_measure() {
  double m = 0.0;
  if (NDIM == 1) {
    m = norm(pos[2] - pos[1]);
  } else if (NDIM == 2) {
    m = 0.5 * norm(cross(pos[2] - pos[1], pos[3] - pos[1]));
  } else if (NDIM == 3) {
    const DPoint3 a = pos[2] - pos[1], b = pos[3] - pos[1], c = pos[4] - pos[1];
    const DPoint3 n = cross(a, b);
    m = (n.x * c.x + n.y * c.y + n.z * c.z) / 6.0;
  }
  SAREA = m;
  return m;
}

double Element::cell_area(int hint) {
  area = 0.0;
  const uint32_t id = egbasis ? egbasis->id : 0;
  switch (id) {
    case kLine2:
    case kLine3:
      area = norm(pos[2] - pos[1]);
      break;
    case kTri3:
      // When the larger of NDIM and hint is 2, the area is signed in the xy plane: corners (0,0),
      // (0,1), (1,0) run clockwise and give -0.5. A hint of 3 gives the unsigned area of a
      // triangle lying in space.
      if (std::max<int>(NDIM, hint) == 2)
        area = ((pos[2].x - pos[1].x) * (pos[3].y - pos[1].y) -
                (pos[2].y - pos[1].y) * (pos[3].x - pos[1].x)) *
               0.5;
      else
        area = 0.5 * norm(cross(pos[2] - pos[1], pos[3] - pos[1]));
      break;
    case kTet4:
      // This case also overwrites SAREA, which the other cases leave alone.
      area = straight_measure();
      break;
    case kTri6:
    case kTri9:
    case kTri10:
    case kTet10:
    case kTet20: {
      const QuadRule& rule = quadrature_table(0, static_cast<int>(id));
      if (rule.count == 0) return 0.0;
      // The rule's weights are fractions of the cell: each scales the
      // measure factor of the mapping at its point.
      // Each point but the last keeps a locator of the thread's, so the
      // geometry basis is split there once, not at every cell; the last is
      // the element's, where callers have always found it.
      thread_local std::vector<std::unique_ptr<Locator>> points;
      const size_t others = static_cast<size_t>(rule.count - 1);
      while (points.size() < others) points.push_back(std::make_unique<Locator>());
      double s = 0.0;
      for (int k = 1; k <= rule.count; ++k) {
        Locator& l = k < rule.count ? *points[static_cast<size_t>(k - 1)] : locator;
        // The thread's locators may still be bound to another element from an earlier call, so
        // they are bound again here. The element's own locator was bound in bind_mesh.
        if (k < rule.count) l.bind_element(this);
        l.set_local(rule.point(k).L);
        s += rule.weights[k] * l.measure;
      }
      area = s;
      break;
    }
    default: {
      char* msg = current_thread_context(-1)->message_buffer;
      std::snprintf(msg, ThreadContext::kMessageCapacity, "CELL_AREA: BAD egbasis=%p",
                    static_cast<const void*>(egbasis));
      Exec_Error(msg);
    }
  }
  return area;
}

// The returned reference is to a member that is recomputed after the next load_geometry, so copy
// the point if it must outlive the cell.
const DPoint3& Element::centroid() {
  if (!centroid_valid) {
    const int d = NDIM >= 1 && NDIM <= 3 ? NDIM : 0;
    local_to_global(centroid_xyz, centroid_coords[d].L);
    centroid_valid = 1;
  }
  return centroid_xyz;
}

// Sums corner and bulge coordinates weighted by the basis values, without moving the locator. With
// no basis the result is the origin. For a straight triangle (0,0), (3,0), (0,3), local values of
// 1/3 each give (1,1).
void Element::local_to_global(DPoint3& p, const double* local) {
  const BasisRecord* b = CURVED && bulge.size() > 0 ? egbasis : linear_basis;
  p = DPoint3{0, 0, 0};
  if (b == nullptr) return;
  basis_values_at(gvals, b, local, orient.data);
  const int32_t n = std::min(gvals.size(), xslice.size());
  for (int32_t i = 1; i <= n; ++i) {
    p.x += gvals[i] * xslice[i];
    p.y += gvals[i] * yslice[i];
    p.z += gvals[i] * zslice[i];
  }
}

// Moves the locator to the point as a side effect. A local coordinate of -5e-7 passes with
// tolerance 1e-6; with tolerance 0 a point exactly on the boundary fails. The negated comparison
// also rejects a NaN coordinate.
bool Element::contains_point(const DPoint3& point, double tolerance) {
  locator.localize(point);
  for (int i = 0; i <= NDIM; ++i)
    if (!(locator.L[i] > -tolerance)) return false;
  return true;
}

// ---- slices ----

void Element::load_tslice(const DVector& global, int n) {
  size_vector(tslice, NCOF);
  // Only the first n dofs are read: with NCOF 6 and n 3, entries 4 to 6 become 0.
  for (int i = 1; i <= NCOF; ++i) tslice[i] = i <= n ? global[ecofix[i]] : 0.0;
  tslice_source = &global;
}

// The test compares the vector's address alone. After a change of cell, or of values within the
// same vector, use load_tslice or clear tslice_source first.
void Element::cache_tslice(const DVector& global, int n) {
  if (tslice_source != &global) load_tslice(global, n);
}

// Overwrites rather than adds, and writes zeros to the cell's global dofs above n, matching what
// load_tslice puts in the slice.
void Element::store_tslice(DVector& global, int n) const {
  for (int i = 1; i <= NCOF; ++i) global[ecofix[i]] = i <= n ? tslice[i] : 0.0;
}

void Element::load_var_slices(const DVector2& set, const BVector& counts) {
  const int32_t nv = set.size();
  CSLICES.resize_each(nv, NCOF);
  for (int32_t v = 1; v <= nv; ++v) {
    const DVector& g = set[v];
    // A vector with at most one entry cannot be indexed by dof. store_var_slices skips the same
    // ones.
    if (g.size() <= 1) continue;
    const int n = counts[v];
    DVector& s = CSLICES[v];
    for (int i = 1; i <= NCOF; ++i) s[i] = i <= n ? g[ecofix[i]] : 0.0;
  }
  cslices_source = &set;
}

void Element::load_var_slices_v(const DVectorV& vectors, const BVector& counts) {
  const int32_t nv = vectors.size();
  CSLICES.resize_each(nv, NCOF);
  for (int32_t v = 1; v <= nv; ++v) {
    const DVector* g = vectors[v];
    if (g == nullptr) continue;
    // The count is capped at NCOF, and entries beyond it are not written here, unlike in
    // load_var_slices.
    const int n = std::min<int>(counts[v], NCOF);
    for (int i = 1; i <= n; ++i) CSLICES[v][i] = (*g)[ecofix[i]];
  }
  cslices_source = &vectors;
}

// Both cache forms share CSLICES and cslices_source, so loading through one makes the other
// reload.
void Element::cache_var_slices(const DVector2& set, const BVector& counts) {
  if (cslices_source != &set) load_var_slices(set, counts);
}

void Element::cache_var_slices_v(const DVectorV& vectors, const BVector& counts) {
  if (cslices_source != &vectors) load_var_slices_v(vectors, counts);
}

void Element::store_var_slices(DVector2& set, const BVector& counts) const {
  const int32_t nv = std::min(set.size(), CSLICES.size());
  for (int32_t v = 1; v <= nv; ++v) {
    if (set[v].size() <= 1) continue;
    const int n = counts[v];
    for (int i = 1; i <= NCOF; ++i) set[v][ecofix[i]] = i <= n ? CSLICES[v][i] : 0.0;
  }
}

// Reads all NCOF dofs into the caller's vector, leaving the cached slices and their sources
// untouched.
void Element::gather_cslice(DVector& target, const DVector& global) const {
  size_vector(target, NCOF);
  target.name = "cslice";
  for (int i = 1; i <= NCOF; ++i) target[i] = global[ecofix[i]];
}

void Element::gather_complex_cslice(DVector& target, const DComplexVector& global, int part) const {
  size_vector(target, NCOF);
  target.name = "cslice";
  for (int i = 1; i <= NCOF; ++i) {
    const DComplex& c = global[ecofix[i]];
    target[i] = part == 1 ? c.re : c.im;
  }
}

void Element::clear_slices(DVector2& slices, int n) const {
  slices.resize_each(n, NCOF);
  for (int32_t v = 1; v <= n; ++v)
    for (int i = 1; i <= NCOF; ++i) slices[v][i] = 0.0;
}

void Element::gather_slices(DVector2& slices, const DVector2& vectors) const {
  slices.resize_each(vectors.size(), NCOF);
  for (int32_t v = 1; v <= vectors.size(); ++v)
    for (int i = 1; i <= NCOF; ++i) slices[v][i] = vectors[v][ecofix[i]];
}

void Element::gather_slices_v(DVector2& slices, const DVectorV& vectors) const {
  slices.resize_each(vectors.size(), NCOF);
  for (int32_t v = 1; v <= vectors.size(); ++v) {
    const DVector* g = vectors[v];
    // A null vector yields a row of zeros, so each row of the result is defined.
    for (int i = 1; i <= NCOF; ++i) slices[v][i] = g ? (*g)[ecofix[i]] : 0.0;
  }
}

// ---- power-basis conversion ----

// Basis values depend only on the local point and the edge orientation, so
// the cell's geometry (a Jacobian per node) is not needed here.
void Element::node_values(int dof, DVector& out) {
  locator.basis_values(out, (*basis->nodal)[dof].L, basis);
}

size_t Element::ConversionKeyHash::operator()(const ConversionKey& k) const {
  uint64_t h = reinterpret_cast<uintptr_t>(k.basis) * 0x9E3779B97F4A7C15ull;
  // The mask is widened to 64 bits before the shift, so the bit for dof 32 is kept when the
  // orientation flag takes the lowest place.
  h ^= (static_cast<uint64_t>(k.dofs) << 1 | (k.oriented ? 1 : 0)) + (h << 6) + (h >> 2);
  for (uint64_t o : k.orient) h ^= o + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return static_cast<size_t>(h);
}

// Fills c's values from c.list and factors its matrix. A pivot that
// vanishes against the matrix's own scale means two listed dofs cannot be
// told apart, and the solve would give meaningless coefficients.
void Element::build_conversion(Conversion& c) {
  // Row i of values holds all NCOF basis functions at the node of the i-th listed dof. The matrix
  // takes only the listed columns; the full rows stay, because the solvers subtract what the
  // unlisted dofs contribute.
  const int32_t m = c.list.size();
  c.values.resize_each(m, NCOF);
  for (int32_t i = 1; i <= m; ++i) node_values(c.list[i], c.values[i]);
  DMatrix& a = c.lu;
  if (a.I != m || a.J != m) a.Reshape(m, m, m);
  for (int32_t i = 1; i <= m; ++i)
    for (int32_t j = 1; j <= m; ++j) a(i, j) = c.values[i][c.list[j]];
  double big = 0.0;
  for (int32_t i = 1; i <= m; ++i)
    for (int32_t j = 1; j <= m; ++j) big = std::max(big, std::fabs(a(i, j)));
  DVector scale;
  const double parity = a.lu_decompose(scale, c.pivots);
  bool singular = parity == 0.0 || big == 0.0;
  for (int32_t i = 1; i <= m && !singular; ++i) {
    const double d = a(i, i);
    // The isfinite test is needed because a NaN pivot would slip through the size comparison. With
    // a largest entry of 1, a pivot of 1e-13 counts as vanished.
    if (!std::isfinite(d) || std::fabs(d) <= 1e-12 * big) singular = true;
  }
  if (singular) Exec_Error("Power basis conversion matrix is singular");
}

// A null dofs means all of 1..NCOF. Use the returned reference before the next call, which may
// refill the scratch record or empty the table.
const Element::Conversion& Element::prepare_conversion(const LVector* dofs) {
  const int32_t m = dofs ? dofs->size() : NCOF;
  ConversionKey key;
  key.basis = basis;
  bool keyed = true;
  for (int32_t i = 1; i <= m && keyed; ++i) {
    const int32_t d = dofs ? (*dofs)[i] : i;
    const int32_t before = i > 1 ? (dofs ? (*dofs)[i - 1] : i - 1) : 0;
    // The mask records neither order nor repeats, so only strictly ascending lists within 1..32
    // get a key. The list {1, 3} gives mask 5, while {3, 1} is built in the scratch record each
    // time.
    keyed = d > before && d <= 32;
    if (keyed) key.dofs |= 1u << (d - 1);
  }
  const double* factors = locator.edge_factors;
  key.oriented = factors != nullptr;
  if (factors)
    for (int k = 0; k < 6; ++k) std::memcpy(&key.orient[k], &factors[k + 1], sizeof(double));

  auto fill_list = [&](Conversion& c) {
    size_lvector(c.list, m);
    for (int32_t i = 1; i <= m; ++i) c.list[i] = dofs ? (*dofs)[i] : i;
  };
  if (!keyed) {
    fill_list(pb_scratch);
    build_conversion(pb_scratch);
    return pb_scratch;
  }
  // The variables of one cell, and often the next cell, share the matrix.
  if (pb_last && key == pb_last_key) return *pb_last;
  auto found = pb_table.find(key);
  if (found == pb_table.end()) {
    auto c = std::make_unique<Conversion>();
    fill_list(*c);
    // Built before it is entered, so a singular matrix leaves no entry behind.
    build_conversion(*c);
    // Roughly the stored numbers: m rows of NCOF values, the m by m matrix and m more. Ten dofs
    // out of ten count as 210, so 2496 such conversions fit under the bound of 524288.
    const int64_t size = static_cast<int64_t>(m) * (NCOF + m + 1);
    // A bound on what one element keeps: a 3-D mesh of cubic cells can
    // show many edge-sign patterns.
    constexpr int64_t kMaxStored = int64_t{1} << 19;
    if (pb_stored + size > kMaxStored) {
      // This also destroys the record pb_last points to; the pointer is replaced below.
      pb_table.clear();
      pb_stored = 0;
    }
    pb_stored += size;
    found = pb_table.emplace(key, std::move(c)).first;
  }
  pb_last_key = key;
  pb_last = found->second.get();
  return *pb_last;
}

// Finds coefficients for the listed dofs so that the expansion takes the given values at their
// nodes, holding the other coefficients in tslice fixed. values must not be tslice itself, whose
// listed entries are cleared before values is read.
void Element::power_basis_subset(const DVector& values, const LVector& dofs) {
  const int32_t m = dofs.size();
  if (m == 0) return;
  const int32_t len = values.size();
  // Only the added entries are zeroed, because the old ones may be coefficients the solve has to
  // keep.
  if (tslice.size() != len) {
    const int32_t old = tslice.size();
    tslice.resize(len, len);
    for (int32_t i = old + 1; i <= len; ++i) tslice[i] = 0.0;
  }
  for (int32_t i = 1; i <= m; ++i) tslice[dofs[i]] = 0.0;
  const Conversion& c = prepare_conversion(&dofs);
  size_vector(rhs, m);
  for (int32_t i = 1; i <= m; ++i) {
    const DVector& row = c.values[i];
    // The listed entries are 0 by now, so the sum removes only the fixed part: a node value of 5
    // with 2 from the other dofs leaves 3 to solve for.
    double s = values[dofs[i]];
    for (int l = 1; l <= NCOF && l <= len; ++l) s -= row[l] * tslice[l];
    rhs[i] = s;
  }
  size_vector(pb_solution, m);
  c.lu.lu_solve(pb_solution, rhs, c.pivots);
  for (int32_t j = 1; j <= m; ++j) tslice[dofs[j]] = pb_solution[j];
}

// Does the solve of power_basis_subset for each slice in CSLICES. The matrix depends on the cell
// and not on the slice, so one factorization serves them all.
void Element::power_basis_slices(const DVector2& values, const LVector& dofs) {
  const int32_t m = dofs.size();
  if (m == 0) return;
  const Conversion& conv = prepare_conversion(&dofs);
  const int32_t ns = values.size();
  if (CSLICES.size() != ns) CSLICES.resize_each(ns, NCOF);
  size_vector(rhs, m);
  size_vector(pb_solution, m);
  for (int32_t s = 1; s <= ns; ++s) {
    DVector& c = CSLICES[s];
    if (c.size() < NCOF) {
      const int32_t old = c.size();
      c.resize(NCOF, NCOF);
      for (int32_t l = old + 1; l <= NCOF; ++l) c[l] = 0.0;
    }
    for (int32_t i = 1; i <= m; ++i) c[dofs[i]] = 0.0;
    for (int32_t i = 1; i <= m; ++i) {
      const DVector& row = conv.values[i];
      double v = values[s][dofs[i]];
      for (int l = 1; l <= NCOF; ++l) v -= row[l] * c[l];
      rhs[i] = v;
    }
    conv.lu.lu_solve(pb_solution, rhs, conv.pivots);
    for (int32_t j = 1; j <= m; ++j) c[dofs[j]] = pb_solution[j];
  }
}

// With every dof listed there is no fixed part, so the node values are the right-hand side. values
// needs at least NCOF entries and must not be tslice, which is cleared first. The returned
// reference is to tslice, which later calls overwrite.
DVector& Element::power_basis_slice(const DVector& values) {
  const int n = NCOF;
  const Conversion& c = prepare_conversion(nullptr);
  size_vector(tslice, values.size());
  for (int32_t i = 1; i <= tslice.size(); ++i) tslice[i] = 0.0;
  size_vector(rhs, n);
  for (int i = 1; i <= n; ++i) rhs[i] = values[i];
  size_vector(pb_solution, n);
  c.lu.lu_solve(pb_solution, rhs, c.pivots);
  for (int i = 1; i <= n && i <= tslice.size(); ++i) tslice[i] = pb_solution[i];
  return tslice;
}

// ---- listing ----

void Element::print(FILE* f, const char* label, bool with_slices) const {
  // The null and size tests here and below let an element be listed before it is bound to a mesh.
  std::fprintf(
      f, "%s ELEMENT %s CELL %d REGION %d NCOF=%d XDOF=%d NDIM=%d CURVED=%d SAREA=%g AXIAL=%c\n",
      label ? label : "", basis ? basis->name : "", CELL, REGION, NCOF, XDOF, NDIM, CURVED, SAREA,
      AXIAL ? AXIAL : '0');
  for (int i = 1; i <= NDIM + 1 && i <= pos.size(); ++i)
    std::fprintf(f, "[%d] Node %d (%g,%g,%g)\n", i, i <= enodix.size() ? enodix[i] : 0, pos[i].x,
                 pos[i].y, pos[i].z);
  if (CURVED) {
    if (NDIM == 2)
      for (int i = 1; i <= 3 && i <= bulge.size(); ++i)
        std::fprintf(f, "[%d] Side %d bulge(%g,%g,%g)\n", i, i <= esidix.size() ? esidix[i] : 0,
                     bulge[i].x, bulge[i].y, bulge[i].z);
    if (NDIM == 3)
      for (int i = 1; i <= 6 && i <= bulge.size(); ++i)
        std::fprintf(f, "[%d] Leg %d bulge(%g,%g,%g)\n", i, i <= elegix.size() ? elegix[i] : 0,
                     bulge[i].x, bulge[i].y, bulge[i].z);
  }
  enabor.print_labelled(f, "NAB", 7, 20);
  enodix.print_labelled(f, "NOD", 7, 20);
  esidix.print_labelled(f, "SID", 7, 20);
  elegix.print_labelled(f, "LEG", 7, 20);
  ecofix.print_labelled(f, "COF", 7, 20);
  if (with_slices) CSLICES.print_table(f, "CSLICES", 12, 10);
}

// ---- element vector ----

void ElementVector::resize(int32_t length_, int32_t capacity_) {
  // Storage only grows: a shorter length keeps the spare elements for reuse. Growing from 4 to 6
  // moves the four pointers and makes elements 5 and 6, so the addresses of existing elements stay
  // valid. Slot 0 stays null.
  const int32_t cap = std::max(length_, capacity_);
  if (cap > capacity) {
    Element** p = new Element*[static_cast<size_t>(cap) + 1]();
    for (int32_t i = 1; i <= capacity; ++i) p[i] = slots[i];
    for (int32_t i = capacity + 1; i <= cap; ++i) p[i] = new Element();
    delete[] slots;
    slots = p;
    capacity = cap;
  }
  length = length_;
}

void ElementVector::release() {
  // Runs to capacity, not length, since the spare elements are owned too.
  for (int32_t i = 1; i <= capacity; ++i) delete slots[i];
  delete[] slots;
  slots = nullptr;
  length = capacity = 0;
}

// ---- quadrature table ----

namespace {

// 11 x 11 rules, built once by whoever asks first (start-up, or a worker
// before it): a thread-safe static, so no reader sees a rule half made and
// no two threads build it.
QuadRule* quad_table() {
  static QuadRule* const table = [] {
    auto* t = new QuadRule[kBasisCount * kBasisCount];
    static const int rules[kBasisCount][2] = {{0, 0}, {1, 2}, {1, 3}, {1, 5}, {2, 3}, {2, 4},
                                              {2, 4}, {2, 4}, {3, 5}, {3, 5}, {3, 5}};
    // Only row 0 gets rules, and its id 0 is left out; the other entries keep their default state.
    for (int id = 1; id < kBasisCount; ++id) t[id].set_rule(rules[id][0], rules[id][1]);
    return t;
  }();
  return table;
}

}  // namespace

void build_quadrature_tables() { quad_table(); }

// row and id must each lie in 0..kBasisCount - 1.
QuadRule& quadrature_table(int row, int id) { return quad_table()[row * kBasisCount + id]; }

// ---- descriptor listings ----

void print_dof_descriptor(FILE* f, uint16_t d) {
  static const char letters[8] = {'.', 'N', 'S', 'L', 'C', '.', '.', '.'};
  // The trailing A or blank keeps both forms equally wide.
  std::fprintf(f, dof_oriented(d) ? "(%c%d,s%d,o%d)A" : "(%c%d,s%d,o%d) ", letters[dof_kind(d)],
               dof_entity(d), dof_slot(d), dof_order(d));
}

void print_basis(FILE* f, const char* label, const BasisRecord* b) {
  std::fprintf(f, "%s BASIS %d %s\n", label ? label : "", static_cast<int>(b->id), b->name);
  std::fprintf(f, "Dim=%d Ord=%d Nlin=%d Ndof=%d Nodec=%d Sidec=%d Legc=%d Cellc=%d\n", b->Dim,
               b->Ord, b->Nlin, b->Ndof, b->Nodec, b->Sidec, b->Legc, b->Cellc);
  // The list ends at the first zero descriptor. Printed positions count from 0, unlike the 1-based
  // dof numbers.
  for (int i = 0; b->descriptors[i] >= 1; ++i) {
    std::fprintf(f, "%d ", i);
    print_dof_descriptor(f, b->descriptors[i]);
    std::fputc('\n', f);
  }
  std::fputc('\n', f);
}
