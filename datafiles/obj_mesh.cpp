/*
 * Builds a tetrahedral mesh from the imported triangles. Object names become domain regions and
 * group names domain faces; each region gets a surface front mesh, the fronts are graded and split
 * together where they touch, and each is then grown into tetrahedra inside one shared volume mesh.
 * The stages build on each other in the order build_regions, init_nodefronts, build_frontmeshes,
 * refine_frontmeshes, build_compmeshes, build_edges. Region k is object k and front k, and face g
 * is group g, so these numbers serve as common indexes. Points are matched with a tolerance of one
 * millionth of the domain's largest range.
 */
#include "datafiles/obj_mesh.h"

#include "geometry/domain_spec.h"  // before the mesh headers: their node kinds hide the domain's classes

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rt_exception.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "datafiles/obj_import.h"
#include "equations/bc_table.h"
#include "equations/formulas.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "mesh/generation/front_mesh.h"
#include "mesh/generation/node_front3d.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"
#include "script/pde_parser_data.h"
#include "script/pde_sym_table.h"

namespace {

JobRecord* page(const PDEData& pd) {
  return pd.job ? pd.job->page_item : nullptr;
}

// Returns a position counted from 1, or 0 when the name is not in the list. The first match wins
// when two names differ only in case.
int find_nocase(const BStringVector& names, const std::string& name) {
  const BString n(name.c_str());
  for (int i = 1; i <= names.length(); ++i)
    if (names[i].compare_nocase(n) == 0) return i;
  return 0;
}

// Meaningful after build_regions has extended the limits by the vertices; the matching tolerances
// are derived from it.
double domain_size(const Domain& d) {
  return d.limits.max_range;
}

// Points merged within tol per axis, found through a hash of boxes of that
// size (every point within tol lies in one of the 27 boxes around).
class PointMerge {
 public:
  // The box width equals the tolerance, so points closer than tol on an axis are at most one box
  // apart on it. A tolerance of 0 would lead to a division by zero, hence width 1 together with
  // the exact comparison in near.
  explicit PointMerge(double tol) : tol_(tol), h_(tol > 0 ? tol : 1) {}
  // The number stored for a point within tol of p, or 0.
  int32_t find(const DPoint3& p) const {
    const long long i = q(p.x), j = q(p.y), k = q(p.z);
    for (long long a = i - 1; a <= i + 1; ++a)
      for (long long b = j - 1; b <= j + 1; ++b)
        for (long long c = k - 1; c <= k + 1; ++c) {
          // Different boxes can share a key, so a hit is merely a candidate and near decides.
          // Among several points in one list that qualify, the one added first is returned.
          auto it = boxes_.find(key(a, b, c));
          if (it == boxes_.end()) continue;
          for (const auto& e : it->second)
            if (near(e.first, p)) return e.second;
        }
    return 0;
  }
  // Does not look for a point already stored; a caller that wants merging calls find first.
  void add(const DPoint3& p, int32_t n) { boxes_[key(q(p.x), q(p.y), q(p.z))].push_back({p, n}); }

 private:
  // The test works per axis, not by distance: with tol 1 the points (0,0,0) and (0.9,0.9,0.9) are
  // near although they are about 1.56 apart.
  bool near(const DPoint3& u, const DPoint3& v) const {
    if (tol_ <= 0) return u.x == v.x && u.y == v.y && u.z == v.z;
    return std::fabs(u.x - v.x) < tol_ && std::fabs(u.y - v.y) < tol_ &&
           std::fabs(u.z - v.z) < tol_;
  }
  long long q(double x) const {
    // Clamping keeps the cast defined, since converting a double beyond the range of long long is
    // undefined behaviour. floor gives the boxes around zero the same width as the others: a
    // quotient of -0.3 goes to box -1 and 0.3 to box 0.
    return static_cast<long long>(std::floor(std::clamp(x / h_, -1e15, 1e15)));
  }
  // The unsigned casts let negative box numbers and large products wrap in a defined way.
  static unsigned long long key(long long a, long long b, long long c) {
    return static_cast<unsigned long long>(a) * 73856093ULL ^
           static_cast<unsigned long long>(b) * 19349663ULL ^
           static_cast<unsigned long long>(c) * 83492791ULL;
  }
  double tol_, h_;
  std::unordered_map<unsigned long long, std::vector<std::pair<DPoint3, int32_t>>> boxes_;
};

double distance(const DPoint3& a, const DPoint3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// Keeps the order of insertion, on which build_compmesh depends when it takes the last face of a
// node.
void add_unique(std::vector<int32_t>& list, int32_t v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// The region's side of face f, recorded; a third region is fatal.
void give_region(Domain& dom, int32_t f, int32_t region) {
  class Face* face = dom.faces[f];
  const int side = face->add_region(region);
  if (side == 0) Fatal_Error("\nToo many regions on face!\n");
  Region* r = dom.regions[region];
  // The region lists its faces multiplied by the side, so a side of -1 on face 4 would be stored
  // as -4. The search before the push keeps repeated calls from adding a second entry.
  const int32_t signed_face = side * f;
  if (r && r->faces.find(signed_face) == 0) r->faces.push(signed_face);
}

// Whether the three corners of cell a of mesh m coincide with those of
// cell b of mesh n, in any order.
bool same_corners(const CoreMesh& m, int32_t a, const CoreMesh& n, int32_t b, double tol) {
  for (int i = 1; i <= 3; ++i) {
    const DPoint3& p = m.pos[m.nodix(a, i)];
    bool found = false;
    for (int j = 1; j <= 3 && !found; ++j) found = distance(p, n.pos[n.nodix(b, j)]) < tol;
    if (!found) return false;
  }
  return true;
}

// The live tetrahedron of another region than r with the three corners,
// and the slot of its side through them (0 when none).
std::pair<int32_t, int> earlier_side(const CompMesh& m, int32_t a, int32_t b, int32_t c,
                                     int32_t r) {
  // A tetrahedron that holds all three corners must be among the cells at a, so looking there is
  // enough.
  const LVector& cells = m.nodecells[a];
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t t = cells[i];
    if (t < 1 || t > m.ncells || !m.cell_live(t) || m.cellreg[t] == r) continue;
    // With three hits, other is the slot of the corner outside the triangle, and a side is
    // numbered by its opposite corner. A tetrahedron 7 3 9 5 tested against 3, 5 and 7 gives slot
    // 3.
    int other = 0, found = 0;
    for (int k = 1; k <= 4; ++k) {
      const int32_t n = m.nodix(t, k);
      if (n == a || n == b || n == c)
        ++found;
      else
        other = k;
    }
    if (found == 3 && other) return {t, other};
  }
  return {0, 0};
}

// Face 0, or a number outside the domain's list, counts as having no condition set.
int32_t face_bcset(const Domain& dom, int32_t f) {
  return f >= 1 && f <= dom.faces.count ? dom.faces[f]->bcset : 0;
}

// Grades and splits the fronts of all regions together. Where two regions touch, their fronts hold
// separate copies of the same triangles; matches links the copies, and a split on one side is
// repeated on the other so that the surfaces still coincide when the volumes are grown.
// build_cellmatches must run first, since the other steps read and maintain those links. The
// number of fronts is fixed at construction, so none may be added or removed while the object is
// in use.
class Refiner {
 public:
  Refiner(OBJData& d, double tol, double grow) : d_(d), tol_(tol), grow_(grow) {
    n_ = static_cast<int32_t>(d.fronts.size()) - 1;
  }

  void build_cellmatches() {
    d_.matches.assign(static_cast<size_t>(n_) + 1,
                      std::vector<std::vector<int32_t>>(static_cast<size_t>(n_) + 1));
    for (int32_t i = 1; i <= n_; ++i)
      for (int32_t j = 1; j <= n_; ++j) {
        if (i == j) continue;
        const FrontMesh& a = *d_.fronts[i];
        const FrontMesh& b = *d_.fronts[j];
        std::vector<int32_t>& m = d_.matches[i][j];
        m.assign(static_cast<size_t>(a.ncells) + 1, 0);
        // Looking up one corner in the other front and then testing the cells around it avoids
        // comparing every pair of triangles. A row is indexed by the cells of front i, so i to j
        // and j to i are filled separately.
        PointMerge nodes(tol_);
        for (int32_t n = b.nnodes; n >= 1; --n) nodes.add(b.pos[n], n);
        for (int32_t c = 1; c <= a.ncells; ++c) {
          const int32_t n1 = nodes.find(a.pos[a.nodix(c, 1)]);
          if (!n1) continue;
          const LVector& cells = b.nodecells[n1];
          for (int32_t k = 1; k <= cells.size() && !m[c]; ++k)
            if (same_corners(a, c, b, cells[k], tol_)) m[c] = cells[k];
        }
      }
  }

  // Where corners of matched cells coincide, the other mesh's node takes
  // the smaller scale.
  void copy_match_scales(int32_t i) {
    // Scales go from front i to the others and can only fall there; running this for every front
    // evens out both sides. Corners are paired by position because matched cells may list them in
    // a different order.
    FrontMesh& a = *d_.fronts[i];
    for (int32_t j = 1; j <= n_; ++j) {
      if (j == i) continue;
      FrontMesh& b = *d_.fronts[j];
      const std::vector<int32_t>& m = d_.matches[i][j];
      for (int32_t c = 1; c < static_cast<int32_t>(m.size()); ++c) {
        if (!m[c]) continue;
        for (int k = 1; k <= 3; ++k) {
          const int32_t p = a.nodix(c, k);
          for (int l = 1; l <= 3; ++l) {
            const int32_t q = b.nodix(m[c], l);
            if (distance(a.pos[p], b.pos[q]) < tol_)
              b.nodescale[q] = std::min(b.nodescale[q], a.nodescale[p]);
          }
        }
      }
    }
  }

  // Every scale relaxed to the least of scale j plus grow times the
  // distance to node j; whether anything changed. Node j can lower the
  // scale of node a only from within (scale a - least scale) / grow, so
  // each pass looks in boxes of the largest such reach; a pass that
  // changes nothing has tried every pair that could.
  bool induce_scales(int32_t i) {
    FrontMesh& m = *d_.fronts[i];
    // The negated comparison also leaves when the growth is not a number.
    if (!(grow_ > 0) || m.nnodes < 2) return false;
    bool changed = false;
    for (int pass = 0; pass < 99; ++pass) {
      double lo = m.nodescale[1], hi = m.nodescale[1];
      for (int32_t n = 2; n <= m.nnodes; ++n) {
        lo = std::min(lo, m.nodescale[n]);
        hi = std::max(hi, m.nodescale[n]);
      }
      // With scales from 0.1 to 1 and a growth of 0.25 the reach is 3.6. A node of scale 1 at
      // distance 2 from one of scale 0.1 is lowered to 0.1 + 0.25 * 2 = 0.6; at distance 4 the sum
      // is 1.1 and the node keeps its scale.
      const double reach = (hi - lo) / grow_;
      // Equal scales give a reach of 0. Nothing can be lowered then, and the box numbers below
      // would divide by zero.
      if (!(reach > 0) || !std::isfinite(reach)) break;
      auto cell = [reach](double x) {
        return static_cast<long long>(std::floor(std::clamp(x / reach, -1e15, 1e15)));
      };
      auto key = [](long long a, long long b, long long c) {
        return static_cast<unsigned long long>(a) * 73856093ULL ^
               static_cast<unsigned long long>(b) * 19349663ULL ^
               static_cast<unsigned long long>(c) * 83492791ULL;
      };
      std::unordered_map<unsigned long long, std::vector<int32_t>> boxes;
      for (int32_t n = 1; n <= m.nnodes; ++n)
        boxes[key(cell(m.pos[n].x), cell(m.pos[n].y), cell(m.pos[n].z))].push_back(n);
      bool any = false;
      for (int32_t a = 1; a <= m.nnodes; ++a) {
        // A node already at the least scale cannot be lowered by another one.
        if (!(m.nodescale[a] > lo)) continue;
        const long long x = cell(m.pos[a].x), y = cell(m.pos[a].y), z = cell(m.pos[a].z);
        for (long long p = x - 1; p <= x + 1; ++p)
          for (long long q = y - 1; q <= y + 1; ++q)
            for (long long r = z - 1; r <= z + 1; ++r) {
              auto it = boxes.find(key(p, q, r));
              if (it == boxes.end()) continue;
              for (int32_t b : it->second) {
                if (!(m.nodescale[b] < m.nodescale[a])) continue;
                const double s = m.nodescale[b] + grow_ * distance(m.pos[a], m.pos[b]);
                // The small relative margin keeps rounding differences from counting as a change
                // and causing further passes. A lowered value is used at once by the nodes that
                // follow in the same pass.
                if (s < m.nodescale[a] * (1 - 1e-12)) {
                  m.nodescale[a] = s;
                  any = true;
                }
              }
            }
      }
      if (!any) break;
      changed = true;
    }
    return changed;
  }

  void induced_scales() {
    for (int32_t i = 1; i <= n_; ++i) copy_match_scales(i);
    // A front lowered by its own grading hands the new scales to its matches, which may then need
    // grading again. The rounds end when no front changes, or after 99.
    for (int pass = 0; pass < 99; ++pass) {
      bool any = false;
      for (int32_t i = 1; i <= n_; ++i)
        if (induce_scales(i)) {
          copy_match_scales(i);
          any = true;
        }
      if (!any) break;
    }
  }

  // Splits cell c of front i across the leg opposite corner s, and the
  // matched cells of every other front across the same leg; true when
  // split.
  bool split_front_cell(int32_t i, int32_t c, int s) {
    FrontMesh& m = *d_.fronts[i];
    // b is the triangle across the leg, and below 1 where there is none. If b does not point back
    // to c the split is declined before anything has been changed.
    const int32_t b = m.nabor(c, s);
    const int sb = b >= 1 ? m.nabor_slot(b, c) : 0;
    if (b >= 1 && sb == 0) return false;
    // The leg's ends, for the matching meshes.
    const int32_t e1 = m.nodix(c, s == 1 ? 2 : 1), e2 = m.nodix(c, s == 3 ? 2 : 3);
    // Copied by value, because the split below adds nodes to the mesh. The ends are corners 2 and
    // 3 for s = 1, corners 1 and 3 for s = 2, and corners 1 and 2 for s = 3.
    const DPoint3 p1 = m.pos[e1], p2 = m.pos[e2];
    // The matches before the split, per other front.
    std::vector<std::pair<int32_t, int32_t>> before(static_cast<size_t>(n_) + 1, {0, 0});
    // Read before the split, which cuts c and b in half and so makes their match entries out of
    // date. first belongs to c and second to b.
    for (int32_t k = 1; k <= n_; ++k) {
      if (k == i) continue;
      const std::vector<int32_t>& mt = d_.matches[i][k];
      before[k].first = c < static_cast<int32_t>(mt.size()) ? mt[c] : 0;
      before[k].second = b >= 1 && b < static_cast<int32_t>(mt.size()) ? mt[b] : 0;
    }
    // dd receives the number of the other half of c, and g that of the other half of b.
    int32_t g = 0, dd = 0;
    const int32_t P = split(i, c, s, b, sb, &g, &dd);
    // The new node takes the mean of the two ends: 0.2 and 0.6 give 0.4. The value is copied to
    // the nodes made in the other fronts, so the grading agrees on both sides.
    m.nodescale[P] = 0.5 * (m.nodescale[e1] + m.nodescale[e2]);
    // A leg where three regions meet has matches in two other fronts.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> pieces{{i, {c, dd, b, g}}};
    for (int32_t j = 1; j <= n_; ++j) {
      const int32_t ma = before[j].first, mb = before[j].second;
      if (j == i || (!ma && !mb)) continue;
      FrontMesh& o = *d_.fronts[j];
      // Either match will do for finding the leg, since c and b both contain it.
      const int32_t first = ma ? ma : mb;
      const int so = o.match_cell_side2(first, p1, p2, tol_);
      if (so == 0) Fatal_Error("Three-way split error in OBJ refine frontmeshes");
      const int32_t across = o.nabor(first, so);
      // When both triangles have a match in front j, the two matches must be neighbours across
      // this same leg. Otherwise the fronts no longer agree there and one split could not serve
      // both, so the run ends.
      if (ma && mb && across != mb) Fatal_Error("Three-way split error in OBJ refine frontmeshes");
      const int sa = across >= 1 ? o.nabor_slot(across, first) : 0;
      int32_t og = 0, od = 0;
      const int32_t Q = split(j, first, so, across, sa, &og, &od);
      o.nodescale[Q] = m.nodescale[P];
      pieces.push_back({j, {first, od, across, og}});
    }
    // The pieces of the fronts split here matched again by their corners.
    for (const auto& [x, xs] : pieces)
      for (const auto& [y, ys] : pieces) {
        // Only the cells touched by this split are compared, at most four per front. Towards
        // fronts that were not split, the new cells keep the 0 given to them in split.
        if (x == y) continue;
        const FrontMesh& fx = *d_.fronts[x];
        const FrontMesh& fy = *d_.fronts[y];
        for (int32_t p : xs) {
          if (p < 1) continue;
          d_.matches[x][y][p] = 0;
          for (int32_t q : ys)
            if (q >= 1 && same_corners(fx, p, fy, q, tol_)) d_.matches[x][y][p] = q;
        }
      }
    return true;
  }

  void split_pass_loop() {
    for (int pass = 0; pass < 99; ++pass) {
      bool any = false;
      for (int32_t i = 1; i <= n_; ++i) {
        FrontMesh& m = *d_.fronts[i];
        // ncells is read again on each turn, so halves created here are examined in the same pass,
        // while c itself comes up again in the next one.
        for (int32_t c = 1; c <= m.ncells; ++c) {
          const int32_t n1 = m.nodix(c, 1), n2 = m.nodix(c, 2), n3 = m.nodix(c, 3);
          const double l12 = distance(m.pos[n1], m.pos[n2]);
          const double l13 = distance(m.pos[n1], m.pos[n3]);
          const double l23 = distance(m.pos[n2], m.pos[n3]);
          int s;
          double len;
          // s becomes the corner opposite the longest leg: lengths l12 = 5, l13 = 3 and l23 = 4
          // give s = 3 and len = 5.
          if (l13 < l23) {
            s = l12 > l23 ? 3 : 1;
            len = l12 > l23 ? l12 : l23;
          } else {
            s = l12 > l13 ? 3 : 2;
            len = l12 > l13 ? l12 : l13;
          }
          const double mean = (m.nodescale[n1] + m.nodescale[n2] + m.nodescale[n3]) / 3;
          // With a mean scale of 1 a leg of 1.6 is split and one of 1.5 stays. A declined split
          // leaves any unchanged, so it cannot keep the passes going by itself.
          if (len > 1.5 * mean && split_front_cell(i, c, s)) any = true;
        }
      }
      if (!any) break;
    }
  }

 private:
  // split_cell2 with the faces, node face lists and match rows carried.
  int32_t split(int32_t i, int32_t a, int s, int32_t b, int sb, int32_t* g, int32_t* dd) {
    FrontMesh& m = *d_.fronts[i];
    const int32_t P = CoreRefine::split_cell2(m, a, s, b, sb, g, dd);
    // The lists kept beside the mesh grow in the same step as the mesh, since they are indexed by
    // its cell and node numbers. Each new half inherits the domain face of the triangle it came
    // from.
    std::vector<int32_t>& faces = d_.cellfaces[i];
    faces.resize(static_cast<size_t>(m.ncells) + 1, 0);
    if (*dd >= 1) faces[*dd] = faces[a];
    if (*g >= 1 && b >= 1) faces[*g] = faces[b];
    auto& nf = d_.nodefaces[i];
    nf.resize(static_cast<size_t>(m.nnodes) + 1);
    // The new node lies on the faces of both triangles. On a leg between faces 2 and 5 it gets
    // both numbers, which later makes it an edge node in build_edges.
    add_unique(nf[P], faces[a]);
    if (b >= 1) add_unique(nf[P], faces[b]);
    for (int32_t k = 1; k <= n_; ++k) {
      if (k == i) continue;
      // New cells start without a match; split_front_cell then enters those among the fronts it
      // has split.
      d_.matches[i][k].resize(static_cast<size_t>(m.ncells) + 1, 0);
    }
    return P;
  }

  OBJData& d_;
  double tol_, grow_;
  int32_t n_ = 0;
};

}  // namespace

namespace ReadOBJ {

bool build_regions(OBJData& d, CompMesh& mesh) {
  if (!mesh.owner || !mesh.domain) TRAP("ReadOBJ::build_regions: mesh without problem or domain");
  PDEData& pd = *mesh.owner;
  Domain& dom = *mesh.domain;
  PDEParserData* parser = pd.parser_data;
  if (!parser || !pd.formulas) TRAP("ReadOBJ::build_regions: the script was not parsed");
  WindowServices& ws = window_services();
  // The vertices, quad centres included, go into the limits first, as later stages take their
  // tolerances from the domain's range.
  for (size_t v = 1; v < d.vertices.size(); ++v) dom.limits.extend_point(d.vertices[v]);
  dom.limits.update();
  dom.limits.adjust_fuzz();

  Parameter* params = parser->parameters();
  for (int32_t k = 1; k <= d.object_count(); ++k) {
    const std::string& name = d.objects[static_cast<size_t>(k)];
    // The region number has to equal the object number, because later stages use one index for
    // both. Any other number makes the import fail.
    if (dom.regions.add_region(includereg, 0, 0) != k) return false;
    Region* region = dom.regions[k];
    region->name.assign_cstr(name.c_str());
    region->location = d.location;
    // An imported object is a region of the script: it takes the problem's
    // RECONNECT switches as a region of the script's boundaries would.
    if (pd.reconnect_given) {
      region->insert = pd.reconnect_insert;
      region->purge = pd.reconnect_purge;
      region->split = pd.reconnect_split;
      region->swap = pd.reconnect_swap;
      region->recenter = pd.reconnect_recenter;
    }
    if (!name.empty()) {
      const int m = find_nocase(parser->material_names, name);
      if (m > 0) {
        const LVector& list = parser->material_params[m];
        // Each region gets its own copy of the definition trees. Objects named Steel and STEEL,
        // for example, are two regions that find the same material set.
        for (int32_t i = 1; i <= list.size(); ++i)
          params->set_definition(list[i], k, 0, copy_tree(parser->material_defs[m][i]));
      } else if (!parser->default_material_seen) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "OBJ mesh contains an object name \"%s\"\nthat does not correspond to a "
                      "defined Material Set name.\n\nContinue anyway?",
                      name.c_str());
        // A no ends the import with false. After a yes the check for undefined parameters below
        // still applies to this region.
        if (!ws.askyesno(page(pd), "Error", text, false, 3)) return false;
      }
    }
    const NVector& undefined = pd.undefined_parameters;
    for (int32_t i = 1; i <= undefined.size(); ++i) {
      const int32_t p = undefined[i];
      ParameterRecord* rec = params->record(p);
      if (!rec) continue;
      // Looked up after the material set was applied, so a missing tree or one with the undef
      // operator means that the parameter has no value in region k.
      const Tree* t = params->get_definition(p, k, 0);
      if (t && t->op != TreeOp::undef) continue;
      char text[400];
      std::snprintf(text, sizeof text,
                    "%s is undefined in material \"%s\"\nProvide a definition in that material or "
                    "a default material",
                    rec->symbol ? rec->symbol->name.c_str() : "?", name.c_str());
      ws.askok(page(pd), "Error", text, 2);
      return false;
    }
  }
  // Set once all regions exist; the later stages loop up to this count.
  d.nregions = d.object_count();
  if (d.group_count() == 0) return true;

  BCTable& bcs = pd.formulas->bcs;
  for (int32_t g = 1; g <= d.group_count(); ++g) {
    const std::string& name = d.groups[static_cast<size_t>(g)];
    // Face g has to be group g, because build_frontmeshes takes the position of a name in groups
    // as its face number.
    if (dom.faces.add_face(face_named) != g) return false;
    class Face* face = dom.faces[g];
    face->name.assign_cstr(name.c_str());
    if (pd.getdbflag("OBJIMPORT")) {
      // The group's mesh is drawn only where there is a status view.
      char text[200];
      std::snprintf(text, sizeof text, "OBJ Mesh Group %d : \"%s\"", g, name.c_str());
      ws.pause_quit(page(pd), "OBJ Group Mesh", text);
    }
    // Groups with a generated name are not expected in the script, so they get no condition set
    // and cause no question.
    if (name.empty() || name.find("Unnamed_Group_") != std::string::npos) continue;
    const int b = find_nocase(parser->bc_block_names, name);
    if (b == 0) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "OBJ mesh contains a group name \"%s\"\nthat does not correspond to a defined "
                    "BC Set name.\n\nContinue anyway?",
                    name.c_str());
      if (!ws.askyesno(page(pd), "Error", text, false, 3)) return false;
      continue;
    }
    // The conditions land in the parser's per-variable row of the import.
    parser->import_bcid.resize(pd.last_variable, pd.last_variable);
    // Cleared for each group, or conditions of the group before would carry over to variables that
    // this one does not mention.
    parser->import_bcid.fill(0);
    for (int32_t i = 1; i <= parser->bc_block_kinds[b].size(); ++i) {
      // The list of trees may be shorter than the list of kinds; such a condition is passed on
      // with a null tree.
      const Tree* t =
          parser->bc_block_trees[b].size() >= i ? parser->bc_block_trees[b][i] : nullptr;
      parser->applybc(parser->bc_block_kinds[b][i],
                      static_cast<IDRecord*>(parser->bc_block_vars[b][i]),
                      t ? copy_tree(t) : nullptr, d.location);
    }
    // build_compmesh compares these set numbers where two regions meet.
    face->bcset = bcs.find_or_add_set(parser->import_bcid);
  }
  dom.map_jumps3(*pd.formulas);
  return true;
}

void init_nodefronts(OBJData& d, CompMesh& mesh) {
  // Removes the fronts, matches and face lists of an earlier call, so the stage can be run again.
  // nregions must already be set by build_regions.
  d.clear_fronts();
  PDEData* pd = mesh.owner;
  for (int32_t k = 1; k <= d.nregions; ++k) {
    auto* f = new FrontMesh(pd, 1, pd ? pd->reject_facelink : 0, 1.75, 0);
    d.fronts.push_back(f);
    f->parentmesh = &mesh;
    f->frontdomain = mesh.domain;
    f->region = k;
    f->scaled = 1;
    f->set_cell_type(2, 1, 1);
    f->maxdim = 3;
    // The three lists are extended in step, so that index k means the same region in all of them.
    // Each inner list starts with its unused entry 0.
    d.cellfaces.emplace_back(1, 0);
    d.nodefaces.emplace_back(1);
  }
}

void build_frontmeshes(OBJData& d, CompMesh& mesh) {
  Domain& dom = *mesh.domain;
  const double tol = 1e-6 * domain_size(dom);
  for (int32_t k = 1; k <= d.nregions; ++k) {
    FrontMesh& f = *d.fronts[static_cast<size_t>(k)];
    std::vector<int32_t>& cellfaces = d.cellfaces[static_cast<size_t>(k)];
    std::vector<std::vector<int32_t>>& nodefaces = d.nodefaces[static_cast<size_t>(k)];
    const std::string& object = d.objects[static_cast<size_t>(k)];
    // Remembers the front node of each vertex, so repeated use of a vertex skips the search. merge
    // covers the other case, different vertices at the same position, as in files that repeat
    // points for each group.
    std::vector<int32_t> node_of(d.vertices.size(), 0);
    PointMerge merge(tol);
    for (int32_t g = 1; g <= d.face_group_count(); ++g) {
      // A region collects all face groups that carry its object name into one front. Groups of the
      // same name share one domain face, even across objects.
      if (d.objnames[static_cast<size_t>(g)] != object) continue;
      const auto at =
          std::find(d.groups.begin() + 1, d.groups.end(), d.groupnames[static_cast<size_t>(g)]);
      // The name is certain to be found, because read entered every group name into groups.
      const int32_t face = static_cast<int32_t>(at - d.groups.begin());
      give_region(dom, face, k);
      for (const LPoint3& t : d.facelists[static_cast<size_t>(g)]) {
        int32_t n[3];
        // Vertices 4 5 6 are passed on as 4 6 5, which reverses the winding.
        const int32_t v[3] = {t.x, t.z, t.y};  // turned to face into the region
        for (int i = 0; i < 3; ++i) {
          int32_t& node = node_of[static_cast<size_t>(v[i])];
          if (!node) {
            node = merge.find(d.vertices[static_cast<size_t>(v[i])]);
            if (!node) {
              node = f.new_node(d.vertices[static_cast<size_t>(v[i])], k);
              merge.add(d.vertices[static_cast<size_t>(v[i])], node);
            }
          }
          n[i] = node;
        }
        // A triangle that merging flattened to a leg has no place in a front.
        if (n[0] == n[1] || n[1] == n[2] || n[0] == n[2]) continue;
        const int32_t c = f.make_triangle(n[0], n[1], n[2], k);
        cellfaces.resize(static_cast<size_t>(c) + 1, 0);
        cellfaces[static_cast<size_t>(c)] = face;
        nodefaces.resize(static_cast<size_t>(f.nnodes) + 1);
        for (int32_t node : n) add_unique(nodefaces[static_cast<size_t>(node)], face);
      }
    }
    // Brings both lists to full length even if the last triangles were dropped, since the Refiner
    // indexes them by any cell or node of the front.
    cellfaces.resize(static_cast<size_t>(f.ncells) + 1, 0);
    nodefaces.resize(static_cast<size_t>(f.nnodes) + 1);
    f.node_resize();
    f.cell_resize();
    f.resolve_nabors2();
    set_initial_scales(d, k);
  }
}

double set_initial_scales(OBJData& d, int32_t region) {
  FrontMesh& f = *d.fronts[static_cast<size_t>(region)];
  double largest = 0;
  LVector list;
  for (int32_t n = 1; n <= f.nnodes; ++n) {
    f.node_nabors(list, n);
    double sum = 0;
    for (int32_t i = 1; i <= list.size(); ++i) {
      const double l = distance(f.pos[n], f.pos[list[i]]);
      sum += l * l;
    }
    // The root mean square of the distances to the connected nodes, which gives long legs more
    // weight than a plain mean: 3 and 4 give sqrt(25 / 2), about 3.54. A node without neighbours
    // gets 0.
    f.nodescale[n] = list.size() > 0 ? std::sqrt(sum / list.size()) : 0;
    largest = std::max(largest, f.nodescale[n]);
  }
  // Resizing to region + 1 cuts off entries of higher regions, so the regions have to be handled
  // in ascending order, as build_frontmeshes does.
  d.largest_scale.resize(static_cast<size_t>(region) + 1, 0);
  // Describes the front before refinement, which does not update it. build_compmesh takes it as
  // the spacing when the node front has no positive one.
  d.largest_scale[static_cast<size_t>(region)] = largest;
  return largest;
}

void refine_frontmeshes(OBJData& d, CompMesh& mesh) {
  PDEData* pd = mesh.owner;
  const double tol = 1e-6 * domain_size(*mesh.domain);
  // A grow3d that is missing or not positive is replaced by 0.25, so a scale may rise by at most a
  // quarter of the distance between nodes.
  Refiner r(d, tol, pd && pd->grow3d > 0 ? pd->grow3d : 0.25);
  // The matches come first because grading passes scales through them, and grading comes before
  // splitting because the split test reads the graded scales.
  r.build_cellmatches();
  r.induced_scales();
  r.split_pass_loop();
  for (size_t k = 1; k < d.fronts.size(); ++k) {
    d.fronts[k]->node_resize();
    d.fronts[k]->cell_resize();
  }
}

bool build_compmesh(OBJData& d, CompMesh& mesh, int32_t k) {
  if (!mesh.owner || !mesh.domain) TRAP("ReadOBJ::build_compmesh: mesh without problem or domain");
  PDEData& pd = *mesh.owner;
  Domain& dom = *mesh.domain;
  FrontMesh* fm = d.fronts[static_cast<size_t>(k)];
  if (!fm) TRAP("ReadOBJ::build_compmesh: the region has no front");
  if (fm->nvert != 3) Fatal_Error("\nFront mesh has incorrect node count!\n");
  const double tol = 1e-6 * domain_size(dom);
  std::vector<int32_t>& cellfaces = d.cellfaces[static_cast<size_t>(k)];
  std::vector<std::vector<int32_t>>& nodefaces = d.nodefaces[static_cast<size_t>(k)];
  cellfaces.resize(static_cast<size_t>(fm->ncells) + 1, 0);
  nodefaces.resize(static_cast<size_t>(fm->nnodes) + 1);

  // Only boundary nodes of earlier regions can be shared with this one.
  const int32_t C0 = mesh.nnodes;
  PointMerge merge(tol);
  for (int32_t n = C0; n >= 1; --n)
    if (mesh.node_live(n) && mesh.nodekind[n] != Interior) merge.add(mesh.pos[n], n);

  auto front = std::make_unique<NodeFront3d>(&pd, &mesh, &dom, 1, 0.0, 0.0);
  if (!(front->globalspacing > 0)) front->globalspacing = d.largest_scale[static_cast<size_t>(k)];
  // The front takes over the region's surface front, handed back below.
  delete front->frontmesh;
  front->frontmesh = fm;
  // Returns the surface front on every way out, exceptions included. The object is declared after
  // front and so destroyed before it; clearing the pointer then leaves the mesh with OBJData
  // alone.
  struct HandBack {
    OBJData& d;
    NodeFront3d& f;
    int32_t k;
    ~HandBack() {
      d.fronts[static_cast<size_t>(k)] = f.frontmesh;
      f.frontmesh = nullptr;
    }
  } hand_back{d, *front, k};
  // The record holds null while the mesh is lent out, so the mesh has one owner at a time.
  d.fronts[static_cast<size_t>(k)] = nullptr;

  if (fm->parent.size() < fm->nnodes) fm->parent.resize(fm->nnodes, std::max(fm->maxnodes, fm->nnodes));
  front->objlinks.Resize(fm->nnodes, fm->nnodes);
  // Each front node adds at most one mesh node, which gives this size; the loop still extends the
  // list if a number lies beyond it.
  front->bordernodes.resize(C0 + fm->nnodes, C0 + fm->nnodes);
  for (int32_t n = 1; n <= fm->nnodes; ++n) {
    front->objlinks[n].len = 0;
    if (!fm->node_live(n)) continue;
    const std::vector<int32_t>& faces = nodefaces[static_cast<size_t>(n)];
    // A node within the tolerance of an earlier region's boundary node reuses it, which is what
    // joins the volumes of touching regions. New nodes are entered as well, so front nodes that
    // coincide lead to one mesh node.
    int32_t P = merge.find(fm->pos[n]);
    if (!P) {
      P = mesh.new_node(fm->pos[n], 0);
      merge.add(fm->pos[n], P);
    }
    // nbdid has room for one face, so the last one recorded is used. The full list goes to
    // meshfaces, from which build_edges re-marks nodes that lie on several faces.
    const int32_t face = faces.empty() ? 0 : faces.back();
    mesh.nodekind[P] = Face;
    mesh.nbdid[P] = face;
    if (mesh.nodescale.size() < P) mesh.nodescale.resize(P, std::max(mesh.maxnodes, P));
    // A shared node takes the scale of the region now being built in place of its earlier one.
    mesh.nodescale[P] = fm->nodescale[n];
    d.meshfaces.resize(static_cast<size_t>(mesh.nnodes) + 1);
    for (int32_t f : faces) add_unique(d.meshfaces[static_cast<size_t>(P)], f);
    if (front->bordernodes.size() < P) front->bordernodes.resize(P, P);
    front->bordernodes.set(P);
    fm->parent[n] = P;
    fm->nodekind[n] = Face;
    fm->nbdid[n] = face;
    for (int32_t f : faces) front->objlinks[n].push(f);
  }

  // Cells on the sides of earlier tetrahedra: the face of the side that
  // carries boundary conditions wins, and both regions are recorded on it.
  if (fm->facebdid.size() < fm->ncells) fm->facebdid.resize(fm->ncells, std::max(fm->maxcells, fm->ncells));
  for (int32_t c = 1; c <= fm->ncells; ++c) {
    if (!fm->cell_live(c)) continue;
    // A reference, so a face exchanged below is stored in the OBJ record too.
    int32_t& ff = cellfaces[static_cast<size_t>(c)];
    const int32_t a = fm->parent[fm->nodix(c, 1)], b = fm->parent[fm->nodix(c, 2)],
                  e = fm->parent[fm->nodix(c, 3)];
    // A triangle can lie on an earlier tetrahedron only if all three of its corners existed before
    // this region.
    if (k > 1 && a <= C0 && b <= C0 && e <= C0) {
      const auto [t, side] = earlier_side(mesh, a, b, e, k);
      if (t) {
        const int32_t fe = mesh.sbdid_tags(t, side);
        // If fe is 3 with condition set 2 and ff is 7 without a set, this cell takes face 3; the
        // other way round the tetrahedron's side takes face 7. Two different sets cannot both hold
        // on one surface and end the run. With equal sets, or none, both faces stay and each gets
        // the other region.
        const int32_t be = face_bcset(dom, fe), bf = face_bcset(dom, ff);
        if (be && !bf) {
          ff = fe;
          give_region(dom, fe, k);
        } else if (bf && !be) {
          mesh.sbdid_tags(t, side) = static_cast<uint16_t>(ff);
          give_region(dom, ff, mesh.cellreg[t]);
        } else if (bf && be && bf != be) {
          Fatal_Error("\nConflicting boundary conditions!\n");
        } else {
          if (fe >= 1) give_region(dom, fe, k);
          if (ff >= 1) give_region(dom, ff, mesh.cellreg[t]);
        }
      }
    }
    fm->facebdid[c] = ff;
  }

  front->bifurcate(false);
  fm->resolve_nabors2();
  const bool closed = front->growfront3("OBJ", k, 0);
  // Comes before the test of closed, so this step is done for region k even when its front did not
  // close.
  mesh.resolve_nabors3(k);
  if (!closed) return false;
  run_calls::status_mesh(pd, mesh, 3, "OBJ Mesh Object", k, 0, 0, 0, true);
  if (pd.getdbflag("OBJIMPORT")) {
    char text[200];
    std::snprintf(text, sizeof text, "Final Mesh Object %d : \"%s\"", k,
                  d.objects[static_cast<size_t>(k)].c_str());
    window_services().pause_quit(page(pd), "OBJ Mesh Object", text);
  }
  return true;
}

bool build_compmeshes(OBJData& d, CompMesh& mesh) {
  if (mesh.borders.size() < d.nregions) {
    const int32_t old = mesh.borders.size();
    mesh.borders.Resize(d.nregions, d.nregions);
    // The added border lists are emptied by their length, while those already present keep their
    // contents.
    for (int32_t i = old + 1; i <= d.nregions; ++i) mesh.borders[i].len = 0;
  }
  if (mesh.borderboxes.count < d.nregions) mesh.borderboxes.resize(d.nregions, d.nregions);
  // The ascending order matters, because each region looks for shared nodes and sides among the
  // regions before it. The first failure ends the loop, and what was built so far stays in the
  // mesh.
  for (int32_t k = 1; k <= d.nregions; ++k)
    if (!build_compmesh(d, mesh, k)) return false;
  mesh.resolve_nabors3(0);
  return true;
}

void build_edges(OBJData& d, CompMesh& mesh) {
  Domain& dom = *mesh.domain;
  d.meshfaces.resize(static_cast<size_t>(mesh.nnodes) + 1);
  for (int32_t n = 1; n <= mesh.nnodes; ++n) {
    // A copy, so that sorting does not disturb the order in meshfaces. Nodes on fewer than two
    // faces keep the kind they already have.
    std::vector<int32_t> faces = d.meshfaces[static_cast<size_t>(n)];
    if (faces.size() < 2 || !mesh.node_live(n)) continue;
    std::sort(faces.begin(), faces.end());
    int32_t edge = 0;
    for (int32_t e = 1; e <= dom.edges.count && !edge; ++e) {
      const LVector& list = dom.edges[e]->faces;
      // An edge is identified by its exact set of faces. faces holds no repeats, so equal length
      // with every face found means equal sets: a node on faces 2 and 5 does not match an edge of
      // 2, 3 and 5.
      if (list.size() != static_cast<int32_t>(faces.size())) continue;
      bool all = true;
      for (int32_t f : faces) all = all && list.find(f) != 0;
      if (all) edge = e;
    }
    if (!edge) {
      edge = dom.edges.new_edge(0, 0, "");
      class Edge& x = *dom.edges[edge];
      for (int32_t f : faces) {
        x.faces.push(f);
        const class Face& face = *dom.faces[f];
        // The edge collects the regions on both sides of its faces. The second region of a shared
        // face may not be recorded until build_compmeshes has run, so this stage has to come after
        // it.
        for (int32_t r : {face.left, face.right})
          if (r >= 1) x.regions.push_unique(r);
      }
    }
    mesh.nodekind[n] = Edge;
    mesh.nbdid[n] = edge;
  }
}

}  // namespace ReadOBJ
