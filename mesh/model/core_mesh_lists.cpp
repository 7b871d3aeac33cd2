// CoreMesh side and leg lists built from the cells, the boundary tags of new
// sides, and the boundary queries on nodes.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/service_thread_vector.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "geometry/domain_spec.h"
#include "mesh/model/core_mesh.h"

namespace {

// The domain's face list of a boundary node's entity (joint, edge or face
// kind with its nbdid); nullptr for any other kind or a number the domain
// does not hold.
const LVector* entity_faces(const Domain& d, int kind, int32_t n) {
  if (kind == Joint && n >= 1 && n <= d.joints.count) return &d.joints[n]->faces;
  if (kind == Edge && n >= 1 && n <= d.edges.count) return &d.edges[n]->faces;
  return nullptr;
}

bool edge_curved(const Domain& d, int32_t e) {
  return e >= 1 && e <= d.edges.count && d.edges[e]->curved_in_plane();
}

bool face_curved(const Domain& d, int32_t f) {
  return f >= 1 && f <= d.faces.count && d.faces[f]->curved != 0;
}

// A node's (kind, number) names an entity the domain holds.
bool names_entity(const Domain& d, int kind, int32_t n) {
  if (n < 1) return false;
  switch (kind) {
    case Joint:
      return n <= d.joints.count;
    case Edge:
      return n <= d.edges.count;
    case Face:
      return n <= d.faces.count;
    default:
      return false;
  }
}

}  // namespace

void CoreMesh::build_side_lists(bool refs) {
  KX_TRACE_THREAD("CoreMesh::build_side_lists", thread_slot);
  nsides = 0;
  sidix.name = "sidix";
  if (sidix.I != ncells || sidix.J != nvert || sidix.row_capacity() < maxcells)
    sidix.Reshape(ncells, nvert, std::max(maxcells, ncells));
  if (refs) srefnode.len = 0;
  validsides = 1;
  validsiderefs = refs ? 1 : 0;
  // Side k of cell i is the one an earlier neighbour across it already
  // holds, else a new one (0).
  auto held_side = [this](int32_t i, int k) -> int32_t {
    const int32_t e = nabor(i, k);
    if (e <= 0 || e >= i) return 0;
    const int slot = find_nabor_slot(e, i);
    return slot ? sidix(e, slot) : 0;
  };
  // The numbers first, so the side rows are sized once; then the rows, in
  // the order single new sides would fill them.
  int32_t count = 0;
  std::vector<uint8_t> held(static_cast<size_t>(ncells) * nvert + 1, 0);
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i)) continue;
    for (int k = 1; k <= nvert; ++k) {
      const int32_t s = held_side(i, k);
      held[static_cast<size_t>(i - 1) * nvert + k] = s > 0;
      sidix(i, k) = s > 0 ? s : ++count;
    }
  }
  size_side_rows(count);
  if (refs && srefnode.size() < count) {
    const int32_t old = srefnode.size();
    srefnode.resize(count, std::max(count, maxsides));
    for (int32_t j = old + 1; j <= count; ++j) srefnode[j] = 0;
  }
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i)) continue;
    for (int k = 1; k <= nvert; ++k) {
      const int32_t s = sidix(i, k);
      if (held[static_cast<size_t>(i - 1) * nvert + k]) {
        add_sidecell(s, i);
        continue;
      }
      clear_side_row(s, i, 0);
      new_side_data(s);
      if (refs)
        srefnode[s] = nodix(i, ndim == 2   ? kTriSide[k][0]
                               : ndim == 1 ? kSegmentSide[k]
                                           : kTetFace[k][0]);
    }
    infer_sbdid(i);
  }
  changestamp += count;
}

namespace {

// The earlier cell holding leg a-b of cell j and the slot of the leg in it:
// the first cell h < j on a's list with b among its corners, on b's list,
// whose slot holds a leg. The rows of live cells before j are numbered by
// the time j is reached; a dead cell keeps the row it had. 0 when none.
int32_t earlier_leg_cell(const CoreMesh& m, int32_t j, int32_t a, int32_t b, int& slot) {
  slot = 0;
  if (a == 0 || b == 0) return 0;
  // The leg test first, as it is cheaper than the search of b's list.
  const LVector& la = m.nodecells[a];
  const LVector& lb = m.nodecells[b];
  for (int32_t i = 1; i <= la.size(); ++i) {
    const int32_t h = la[i];
    if (h <= 0 || h >= j) continue;
    // Without b among its corners h has no leg to match.
    const int32_t* v = m.nodix.row(h);
    if (v[0] != b && v[1] != b && v[2] != b && v[3] != b) continue;
    const bool numbered = m.cell_live(h);
    int found = 0;
    for (int k = 1; k <= 6 && found == 0; ++k) {
      const int32_t p = m.nodix(h, kTetLeg[k][0]), q = m.nodix(h, kTetLeg[k][1]);
      if (((p == a && q == b) || (p == b && q == a)) && (numbered || m.legix(h, k) != 0)) found = k;
    }
    if (found != 0 && lb.find(h) != 0) {
      slot = found;
      return h;
    }
  }
  return 0;
}

// Below this many cells the hand-over costs more than the searches.
constexpr int32_t kParallelLegCells = 20000;

struct LegSearch {
  const CoreMesh* mesh = nullptr;
  std::vector<int32_t> cell;  // per cell and leg slot: the earlier cell, 0: none
  std::vector<uint8_t> slot;
};

void leg_search_worker(void* data, int first, int last, int, int worker_slot) {
  KX_TRACE_THREAD("CoreMesh::build_leg_lists:search", worker_slot);
  auto& job = *static_cast<LegSearch*>(data);
  const CoreMesh& m = *job.mesh;
  for (int32_t j = first; j <= last; ++j) {
    if (!m.cell_live(j)) continue;
    for (int l = 1; l <= 6; ++l) {
      int k = 0;
      const size_t at = static_cast<size_t>(j - 1) * 6 + static_cast<size_t>(l - 1);
      job.cell[at] = earlier_leg_cell(m, j, m.nodix(j, kTetLeg[l][0]), m.nodix(j, kTetLeg[l][1]), k);
      job.slot[at] = static_cast<uint8_t>(k);
    }
  }
}

}  // namespace

void CoreMesh::build_leg_lists(bool refs) {
  KX_TRACE_THREAD("CoreMesh::build_leg_lists", thread_slot);
  nlegs = 0;
  legix.name = "legix";
  if (legix.I != ncells || legix.J != 6 || legix.row_capacity() < maxcells)
    legix.Reshape(ncells, 6, std::max(maxcells, ncells));
  validlegs = 1;
  validlegrefs = refs ? 1 : 0;
  lrefnode.len = 0;
  // The searches read only the rows of dead cells, which the numbering
  // below leaves alone, so a large mesh has them made on the workers first.
  LegSearch ahead;
  ServiceThreadVector* pool = mesh_workers();
  if (pool && pool->count() > 1 && ncells >= kParallelLegCells) {
    ahead.mesh = this;
    ahead.cell.assign(static_cast<size_t>(ncells) * 6, 0);
    ahead.slot.assign(static_cast<size_t>(ncells) * 6, 0);
    pool->parallel_service(leg_search_worker, &ahead, ncells, "CoreMesh::build_leg_lists:search");
  }
  const bool searched = ahead.mesh != nullptr;
  for (int32_t j = 1; j <= ncells; ++j) {
    if (!cell_live(j)) continue;
    if (curveall) cellflags[j] |= CELL_WARP;
    for (int l = 1; l <= 6; ++l) {
      const int32_t a = nodix(j, kTetLeg[l][0]), b = nodix(j, kTetLeg[l][1]);
      int slot = 0;
      int32_t h = 0;
      if (searched) {
        const size_t at = static_cast<size_t>(j - 1) * 6 + static_cast<size_t>(l - 1);
        h = ahead.cell[at];
        slot = ahead.slot[at];
      } else {
        h = earlier_leg_cell(*this, j, a, b, slot);
      }
      const int32_t found = h > 0 ? legix(h, slot) : 0;
      if (found > 0) {
        legix(j, l) = found;
        legcells[found].push_unique(j);
        continue;
      }
      const int32_t leg = new_leg(j, 0);
      legix(j, l) = leg;
      if (refs) {
        if (lrefnode.size() < leg) {
          const int32_t old = lrefnode.size();
          lrefnode.resize(leg, std::max(leg, maxlegs));
          for (int32_t k = old + 1; k <= leg; ++k) lrefnode[k] = 0;
        }
        lrefnode[leg] = a;
      }
    }
  }
}

// Once per cell when the side lists are built: no trace guard.
void CoreMesh::infer_sbdid(int32_t cell) {
  if (domain == nullptr) return;
  if (ndim == 1) {
    for (int slot : {2, 1}) {
      const int32_t n = nodix(cell, slot);
      if (n <= 0 || nodekind[n] != Joint) continue;
      const int32_t s = sidix(cell, slot == 2 ? 1 : 2);
      sidekind[s] = Joint;
      sbdid[s] = nbdid[n];
      cellflags[cell] |= CELL_BOUND;
    }
  } else if (ndim == 2) {
    // Only a side between two joint or edge nodes can lie on an edge: most
    // cells have at most one such node and no side to look up.
    auto on_lines = [this](int32_t n) {
      return n > 0 && (nodekind[n] == Joint || nodekind[n] == Edge);
    };
    const int32_t* v = nodix.row(cell);
    if (on_lines(v[0]) + on_lines(v[1]) + on_lines(v[2]) < 2) return;
    for (int k = 1; k <= 3; ++k) {
      const int32_t e = common_edge(nodix(cell, kTriSide[k][0]), nodix(cell, kTriSide[k][1]));
      if (e <= 0) continue;
      const int32_t s = sidix(cell, k);
      const int32_t other = nabor(cell, k);
      sidekind[s] = Edge;
      sbdid[s] = e;
      cellflags[cell] |= CELL_BOUND;
      if (other > 0) cellflags[other] |= CELL_BOUND;
      if ((curveall || (curved && edge_curved(*domain, e))) && gbasis && gbasis->id != kTri3 &&
          order > 1) {
        sideflags[s] |= SIDE_WARP;
        cellflags[cell] |= CELL_WARP;
        if (other > 0) cellflags[other] |= CELL_WARP;
      }
    }
  } else if (ndim == 3) {
    for (int k = 1; k <= 4; ++k) {
      const int32_t s = sidix(cell, k);
      if (sbdid_tags.I > 0) sbdid[s] = sbdid_tags(cell, k);
      if (sbdid[s] <= 0) continue;
      cellflags[cell] |= CELL_BOUND;
      sidekind[s] = Face;
      if ((curveall || (curved && gbasis && gbasis->id != kTet4)) && order > 1 &&
          face_curved(*domain, sbdid[s])) {
        sideflags[s] |= SIDE_WARP;
        cellflags[cell] |= CELL_WARP;
      }
    }
  }
}

bool CoreMesh::cell_in_region(int32_t cell, int32_t id) const {
  if (!cell_live(cell)) return false;
  if (id == 0) return true;
  if (id > 0) return cellreg[cell] == id;
  return cellmat[cell] == -id;
}

int32_t CoreMesh::common_edge(int32_t a, int32_t b) const {
  if (a <= 0 || b <= 0) return 0;
  if (domain == nullptr)
    return nodekind[a] == Edge && nodekind[b] == Edge && nbdid[a] == nbdid[b] ? nbdid[a] : 0;
  const int ka = nodekind[a], kb = nodekind[b];
  if ((ka != Joint && ka != Edge) || (kb != Joint && kb != Edge)) return 0;
  if (!names_entity(*domain, ka, nbdid[a]) || !names_entity(*domain, kb, nbdid[b])) return 0;
  return domain->shared_edge(ka, nbdid[a], kb, nbdid[b]);
}

int32_t CoreMesh::common_face(int32_t a, int32_t b) const {
  if (domain == nullptr || a <= 0 || b <= 0) return 0;
  const int ka = nodekind[a], kb = nodekind[b];
  if (!names_entity(*domain, ka, nbdid[a]) || !names_entity(*domain, kb, nbdid[b])) return 0;
  return domain->shared_face(ka, nbdid[a], kb, nbdid[b]);
}

int32_t CoreMesh::common_face_of_list(const LVector& nodes) const {
  if (domain == nullptr) return 0;
  int32_t candidate = 0;
  for (int32_t i = 1; i <= nodes.size(); ++i) {
    const int32_t n = nodes[i];
    if (n <= 0 || nodekind[n] == Interior) return 0;
    if (nodekind[n] == Face) candidate = nbdid[n];
  }
  if (candidate <= 0) return 0;
  for (int32_t i = 1; i <= nodes.size(); ++i) {
    const int32_t n = nodes[i];
    const int kind = nodekind[n];
    if (kind == Face) {
      if (nbdid[n] != candidate) return 0;
    } else if (kind == Joint || kind == Edge) {
      const LVector* faces = entity_faces(*domain, kind, nbdid[n]);
      if (faces == nullptr || faces->find(candidate) == 0) return 0;
    }
  }
  return candidate;
}

int32_t CoreMesh::common_face3(int32_t a, int32_t b, int32_t c, int32_t cell) const {
  if (domain == nullptr || a <= 0 || b <= 0 || c <= 0) return 0;
  const int32_t nodes[3] = {a, b, c};
  for (int32_t n : nodes)
    if (nodekind[n] == Interior) return 0;
  Domain& d = *domain;
  LVector& candidates = d.common_faces;
  LVector& scratch = d.common_scratch;
  const int32_t region = cell > 0 ? cellreg[cell] : 0;
  auto region_faces = [&](int32_t r) -> const LVector* {
    return r >= 1 && r <= d.regions.count ? &d.regions[r]->faces : nullptr;
  };

  // Across a region boundary the two regions' common faces decide.
  int slot = cell > 0 ? find_face_slot3(cell, a, b, c) : 0;
  if (cell > 0 && slot == 0) slot = find_face_slot3(cell, c, b, a);
  if (slot != 0) {
    const int32_t other = nabor(cell, slot);
    const LVector* mine = region_faces(region);
    const LVector* theirs = other > 0 ? region_faces(cellreg[other]) : nullptr;
    if (mine && theirs && cellreg[other] != region) {
      candidates.resize(0, -1);
      for (int32_t i = 1; i <= mine->size(); ++i)
        if (theirs->find_abs((*mine)[i]) != 0) candidates.push_unique(std::abs((*mine)[i]));
      if (candidates.size() == 1) return candidates[1];
    }
  }

  // The faces every node lies on.
  candidates.resize(0, -1);
  bool started = false;
  for (int32_t n : nodes) {
    const int kind = nodekind[n];
    scratch.resize(0, -1);
    if (kind == Face) {
      if (started && candidates.find(nbdid[n]) == 0) return 0;
      scratch.push(nbdid[n]);
    } else if (const LVector* faces = entity_faces(d, kind, nbdid[n])) {
      scratch.append_unique_nonzero(*faces);
    } else if (kind == Joint || kind == Edge) {
      return 0;  // a boundary number the domain does not hold
    } else {
      continue;  // exterior and periodic-boundary nodes say nothing
    }
    if (!started) {
      candidates.resize(0, -1);
      candidates.append_unique_nonzero(scratch);
      started = true;
    } else {
      LVector kept;
      kept.intersect(candidates, scratch);
      candidates.resize(0, -1);
      candidates.append_unique_nonzero(kept);
    }
  }

  // Only faces with the cell's region on one side.
  scratch.resize(0, -1);
  for (int32_t i = 1; i <= candidates.size(); ++i) {
    const int32_t f = candidates[i];
    if (f >= 1 && f <= d.faces.count && (d.faces[f]->left == region || d.faces[f]->right == region))
      scratch.push(f);
  }
  if (scratch.size() == 0) return 0;
  if (scratch.size() == 1) return scratch[1];

  // Several surface faces of one extrusion surface: the surface's own
  // domain tells which base region the face lies over.
  const DomainSpec* spec = owner ? owner->domain_spec : nullptr;
  if (spec == nullptr) spec = dynamic_cast<const DomainSpec*>(domain);
  if (spec && spec->sheetdomains.count > 0) {
    int32_t surface = 0;
    bool one_surface = true;
    for (int32_t i = 1; i <= scratch.size() && one_surface; ++i) {
      const class Face& f = *d.faces[scratch[i]];
      if (f.kind != face_surface || (surface != 0 && f.position != surface)) one_surface = false;
      surface = f.position;
    }
    const Domain* plane = one_surface && surface >= 1 && surface <= spec->sheetdomains.count
                              ? spec->sheetdomains[surface]
                              : nullptr;
    for (int i = 0; plane && i < 3; ++i) {
      if (nodekind[nodes[i]] != Joint) continue;
      const DPoint3& p = pos[nodes[(i + 1) % 3]];
      const DPoint3& q = pos[nodes[(i + 2) % 3]];
      const int32_t r = plane->find_region(DPoint2{(p.x + q.x) / 2, (p.y + q.y) / 2});
      if (r <= 0) break;
      for (int32_t k = 1; k <= scratch.size(); ++k)
        if (d.faces[scratch[k]]->base == plane->regions[r]->base) return scratch[k];
    }
  }
  std::fprintf(debug(), "Ambiguous Common_Face (%d,%d,%d)", a, b, c);
  return -1;
}
