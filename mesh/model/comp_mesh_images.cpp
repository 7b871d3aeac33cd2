// Periodic and jump images: the boundary cells of every periodic edge pair
// (2-D) or face pair (3-D) linked across the pair through negated
// neighbours and side images, the check of those links, and the pairing of
// a side's coefficients with its image side's for assembly.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/bit_vector.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"
#include "solvers/periodic.h"

namespace {

// Because this cannot return, the mapping code below may use cells and slots straight after
// testing them, with no branch for the failed case.
[[noreturn]] void image_list_mismatch() { Exec_Error("IMAGE LIST MISMATCH"); }

[[noreturn]] void face_mismatch() {
  Exec_Error("Periodic Face meshes don't match. Try a larger NGRID.");
}

double distance(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Decides whether q is the image of p. Map 0 applies no transform, so the two points must lie
// closer than fuzz; a periodic number first carries p through that map's forward transform and
// allows ten times as much. With fuzz 1e-6, a gap of 5e-6 fails under map 0 and passes under map
// 1. Without a domain fuzz is 0, and the strict comparison then rejects even equal points.
bool CompMesh::image_match(const DPoint3& p, const DPoint3& q, int32_t map,
                           double* tolerance) const {
  KX_TRACE_THREAD("CompMesh::image_match", thread_slot);
  const double fuzz = domain ? domain->limits.fuzz : 0.0;
  if (map == 0 || domain == nullptr || map > domain->periodics.count) {
    if (tolerance) *tolerance = fuzz;
    return map == 0 && distance(p, q) < fuzz;
  }
  DPoint3 t;
  domain->periodics[map]->forward.apply(t, p);
  if (tolerance) *tolerance = 10 * fuzz;
  return distance(t, q) < 10 * fuzz;
}

bool CompMesh::image_match(int32_t a, int32_t b, int32_t map) const {
  return image_match(pos[a], pos[b], map, nullptr);
}

// Lists, layer by layer, which coefficient of side a goes with which of side b; the entry from a
// comes first in each pair. Vertices are matched by position, so the result does not depend on how
// either cell numbers its nodes.
void CompMesh::find_images(PairList& out, int32_t a, int32_t b, int32_t map) {
  KX_TRACE_THREAD("CompMesh::find_images", thread_slot);
  out.clear();
  // A layer is indexed by node number, and one too short to hold both nodes contributes no pair.
  auto node_pairs = [&](int32_t u, int32_t v) {
    for (int32_t L = 1; L <= nodecoflist.size(); ++L) {
      const LVector& layer = nodecoflist[L];
      if (u <= layer.size() && v <= layer.size()) out.add_pair(layer[u], layer[v]);
    }
  };
  if (ndim == 1) {
    const int32_t ca = sidecells(a, 1), cb = sidecells(b, 1);
    const int32_t u = nodix(ca, 1), t = nodix(ca, 2), o = nodix(cb, 1), w = nodix(cb, 2);
    // The two cells meet the boundary at opposite ends: either the second node of ca goes with the
    // first of cb, or the first of ca with the second of cb.
    if (image_match(o, t, map)) {
      node_pairs(t, o);
    } else if (image_match(u, w, map)) {
      node_pairs(u, w);
    } else {
      Exec_Error("Failed Periodic/Jump Image Match");
    }
    return;
  }
  for (int32_t L = 1; L <= sidecoflist.size(); ++L) {
    const LVector& layer = sidecoflist[L];
    if (a <= layer.size() && b <= layer.size()) out.add_pair(layer[a], layer[b]);
  }
  if (ndim == 2) {
    const int32_t ca = sidecells(a, 1), cb = sidecells(b, 1);
    const int ka = nabor_side_slot(ca, a), kb = nabor_side_slot(cb, b);
    int32_t g1, g2, h1, h2;
    cell_side_nodes2(g1, g2, ca, ka);
    cell_side_nodes2(h1, h2, cb, kb);
    // The two cells run along the paired side in opposite directions, so the end of one is tested
    // against the start of the other. The inner test with swapped arguments decides just whether
    // the mesh is printed; both paths stop with the error.
    if (!image_match(h2, g1, map)) {
      if (!image_match(g1, h2, map)) print_mesh(debug(), "Failed Periodic/Jump Image Match", 0);
      Exec_Error("Failed Periodic/Jump Image Match");
    }
    node_pairs(g1, h2);
    node_pairs(g2, h1);
    return;
  }
  const int32_t ca = sidecells(a, 1), cb = sidecells(b, 1);
  const int ka = nabor_side_slot(ca, a), kb = nabor_side_slot(cb, b);
  int32_t A[3], B[3], LA[3], LB[3];
  face_nodes3(A[0], A[1], A[2], ca, ka);
  face_nodes3(B[0], B[1], B[2], cb, kb);
  face_legs3(LA[0], LA[1], LA[2], ca, ka);
  face_legs3(LB[0], LB[1], LB[2], cb, kb);
  bool found = false;
  // Turns face b until its last vertex images the first vertex of face a. With B = (7, 8, 9) and 8
  // the image of A[0], the first pass finds 9, turns B into (9, 7, 8), and the second pass
  // matches. A[1] must then go with 7 and A[2] with 9, which the test after the loop confirms.
  for (int r = 0; r < 3 && !found; ++r) {
    if (image_match(B[2], A[0], map)) {
      found = true;
      break;
    }
    // (b1, b2, b3) becomes (b3, b1, b2), legs with their vertices.
    int32_t t = B[2];
    B[2] = B[1];
    B[1] = B[0];
    B[0] = t;
    t = LB[2];
    LB[2] = LB[1];
    LB[1] = LB[0];
    LB[0] = t;
  }
  if (!found || !image_match(B[1], A[1], map) || !image_match(B[0], A[2], map))
    Exec_Error("Failed Periodic/Jump Image Match");
  node_pairs(A[0], B[2]);
  node_pairs(A[1], B[1]);
  node_pairs(A[2], B[0]);
  for (int32_t L = 1; L <= legcoflist.size(); ++L) {
    const LVector& layer = legcoflist[L];
    // Legs were turned together with their vertices, so the rule that pairs A[i] with B[2 - i]
    // also pairs the legs. An entry below 1 names no leg and is skipped.
    for (int i = 0; i < 3; ++i) {
      const int32_t la = LA[i], lb = LB[2 - i];
      if (la >= 1 && lb >= 1 && la <= layer.size() && lb <= layer.size())
        out.add_pair(layer[la], layer[lb]);
    }
  }
}

// Returns the slot, 1 to ndim + 1, in which the cell holds the side, or 0 if it does not hold it;
// match_3d_images tests for that 0 before using the slot.
int CompMesh::nabor_side_slot(int32_t cell, int32_t side) const {
  for (int k = 1; k <= ndim + 1; ++k)
    if (sidix(cell, k) == side) return k;
  return 0;
}

// ---- 2-D edge pairs ----

void CompMesh::map_2d_periodics() {
  // Walks each edge pair node by node and links the cells on both sides. It reads enodelist as it
  // stands, so those lists must be current before the call, whereas map_3d_periodics builds its
  // own.
  KX_TRACE_THREAD("CompMesh::map_2d_periodics", thread_slot);
  if (domain == nullptr) return;
  if (!sideimaged) {
    sideimaged = 1;
    size_array(sideimage, "sideimage", nsides, maxsides);
  }
  for (int32_t m = 1; m <= domain->periodics.count; ++m) {
    Periodic& per = *domain->periodics[m];
    if (per.state) continue;
    per.tolerance = domain->limits.fuzz;
    for (int32_t k = 1; k <= per.edge_pairs.count; ++k) {
      const int32_t S = per.edge_pairs[k].first, E = per.edge_pairs[k].second;
      if (E < 1 || E > domain->edges.count || !domain->edges[E]->live_edge()) continue;
      // A dead image edge was passed over above, but a live image edge with a dead source has
      // nothing to link to, so it is fatal.
      if (S < 1 || S > domain->edges.count || !domain->edges[S]->live_edge()) {
        char* text = current_thread_context(-1)->message_buffer;
        std::snprintf(text, ThreadContext::kMessageCapacity, "Edge %d Images Dead Edge %d", E, S);
        Exec_Error(text);
      }
      const class Edge& image = *domain->edges[E];
      const class Edge& source = *domain->edges[S];
      // The edges run opposite ways when the start joint of one is the image of the end joint of
      // the other.
      const bool reversed = domain->joints[image.joint1]->pimage == source.joint2 ||
                            domain->joints[image.joint2]->pimage == source.joint1;
      const LVector& c = enodelist[E];
      const LVector& p = enodelist[S];
      if (c.size() != p.size()) {
        std::fprintf(debug(), "IMAGE EDGES %d AND %d HAVE DIFFERENT NODE COUNTS (%d,%d)\n", E, S,
                     c.size(), p.size());
        image_list_mismatch();
      }
      const int32_t n = c.size();
      // With n = 5 and reversed edges, segment 1 pairs c[1], c[2] with p[5], p[4], and segment 4
      // pairs c[4], c[5] with p[2], p[1].
      for (int32_t seg = 1; seg <= n - 1; ++seg) {
        const int32_t a1 = c[seg], a2 = c[seg + 1];
        const int32_t b1 = reversed ? p[n - seg + 1] : p[seg];
        const int32_t b2 = reversed ? p[n - seg] : p[seg + 1];
        if (!per.image_match(pos[b1], pos[a1], false)) image_list_mismatch();
        const int32_t ci = common_cell(a1, a2), cs = common_cell(b1, b2);
        if (ci <= 0 || cs <= 0) image_list_mismatch();
        // The two cells see the segment in opposite directions, so if one is asked for a1 to a2
        // the other is asked for b2 to b1. When the first direction is not found, both are turned
        // together.
        int si = side_slot2(ci, a1, a2), ss = side_slot2(cs, b2, b1);
        if (si == 0) {
          si = side_slot2(ci, a2, a1);
          ss = side_slot2(cs, b1, b2);
        }
        if (si == 0 || ss == 0) image_list_mismatch();
        // The minus sign marks a neighbour reached across the pair. Both cells must carry it,
        // since check_periodics looks for the return link.
        nabor(ci, si) = -cs;
        nabor(cs, ss) = -ci;
        const int32_t Si = sidix(ci, si), Ss = sidix(cs, ss);
        if (Si > 0 && Ss > 0) {
          sideimage[Si] = Ss;
          sideimage[Ss] = Si;
          add_sidecell(Si, -cs);
          add_sidecell(Ss, -ci);
          if (validsiderefs) {
            // a1 and b1 are images of each other, so both sides take their reference from the same
            // end.
            srefnode[Si] = a1;
            srefnode[Ss] = b1;
          }
        }
      }
      // The loop tests the first node of each segment, which leaves the last node of the edge to
      // be tested here.
      if (n >= 1 && !per.image_match(pos[p[reversed ? 1 : n]], pos[c[n]], false))
        image_list_mismatch();
    }
  }
}

// ---- 3-D face pairs ----

bool CompMesh::match_3d_images(int32_t A, int32_t B, int32_t m, bool link, BitVector* done) {
  // Tries to match source side A, carried through map m, with side B. With link set it stores the
  // connection and returns true; without it, it changes nothing and reports whether the stored
  // connection is already right. False for a mere mismatch lets map_3d_periodics go on to the next
  // candidate.
  KX_TRACE_THREAD("CompMesh::match_3d_images", thread_slot);
  if (domain == nullptr || m <= 0 || m > domain->periodics.count) return false;
  const Periodic& per = *domain->periodics[m];
  const int32_t ca = sidecells(A, 1), cb = sidecells(B, 1);
  if (ca <= 0 || cb <= 0) return false;
  const int fa = nabor_side_slot(ca, A), fb = nabor_side_slot(cb, B);
  if (fa == 0 || fb == 0) return false;
  int32_t a[3], b[3], la[3] = {0, 0, 0}, lb[3] = {0, 0, 0};
  face_nodes3(a[0], a[1], a[2], ca, fa);
  face_nodes3(b[0], b[1], b[2], cb, fb);
  if (validlegs) {
    face_legs3(la[0], la[1], la[2], ca, fa);
    face_legs3(lb[0], lb[1], lb[2], cb, fb);
  }
  DPoint3 t[3];
  for (int i = 0; i < 3; ++i) per.forward.apply(t[i], pos[a[i]]);
  // The B vertex matched with each A vertex, for the three rotations.
  static const int kOrders[3][3] = {{2, 1, 0}, {1, 0, 2}, {0, 2, 1}};
  // The three orders all reverse the winding, since the paired cells see the face from opposite
  // sides. Order {1, 0, 2} pairs a[0] with b[1], a[1] with b[0] and a[2] with b[2].
  for (const auto& order : kOrders) {
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) all = distance(t[i], pos[b[order[i]]]) < per.tolerance;
    if (!all) continue;
    if (!link)
      return nabor(cb, fb) == -ca && nabor(ca, fa) == -cb && sideimage[B] == A &&
             sideimage[A] == B;
    nabor(cb, fb) = -ca;
    nabor(ca, fa) = -cb;
    sideimage[B] = A;
    sideimage[A] = B;
    if (validlegrefs && validlegs) {
      // A leg belongs to several faces, so the first face to reach it fixes its reference node and
      // the bit in done keeps later faces from changing it.
      auto set_ref = [&](int32_t leg, int32_t node) {
        if (leg <= 0 || (done && done->test(leg))) return;
        lrefnode[leg] = node;
        if (done) done->set(leg);
      };
      // The references of paired legs must be images of each other. With order {1, 0, 2} and i =
      // 0, leg la[0] takes a[1], and lb[1] takes b[0], the vertex matched with a[1].
      for (int i = 0; i < 3; ++i) {
        set_ref(la[i], a[(i + 1) % 3]);
        set_ref(lb[order[i]], b[order[(i + 1) % 3]]);
      }
    }
    return true;
  }
  return false;
}

// Checks one stored pair by finding which of the two sides lies on an image face; the other is
// then the source and goes first, because the map runs from source to image. If neither face has
// an image map, as can happen on a contact jump, there is no transform to test and the pair
// passes.
bool CompMesh::match_3d_side(int32_t i, int32_t c) {
  KX_TRACE_THREAD("CompMesh::match_3d_side", thread_slot);
  auto face_of = [&](int32_t side) -> int32_t {
    const int32_t f = sbdid[side];
    if (f == 0) {
      std::fprintf(debug(), "Periodic Side %d is not on a Face!\n", side);
      print_side(debug(), side);
    }
    return f;
  };
  const int32_t fi = face_of(i);
  if (fi == 0) return false;
  if (domain && fi >= 1 && fi <= domain->faces.count && domain->faces[fi]->pimage > 0)
    return match_3d_images(c, i, domain->faces[fi]->pimage_map, false, nullptr);
  const int32_t fc = face_of(c);
  if (fc == 0) return false;
  if (domain && fc >= 1 && fc <= domain->faces.count && domain->faces[fc]->pimage > 0)
    return match_3d_images(i, c, domain->faces[fc]->pimage_map, false, nullptr);
  return true;
}

void CompMesh::map_3d_periodics() {
  KX_TRACE_THREAD("CompMesh::map_3d_periodics", thread_slot);
  if (domain == nullptr) return;
  build_enodelist();
  build_fnodelist();
  build_fsidelist();
  if (!sideimaged) {
    sideimaged = 1;
    size_array(sideimage, "sideimage", nsides, maxsides);
  }
  // One set of marks serves all the periodics, so a leg lying on faces of two different maps still
  // gets its reference once.
  BitVector done;
  BitVector* marks = nullptr;
  if (validlegrefs) {
    done.resize(nlegs, nlegs);
    done.clear_all();
    marks = &done;
  }
  for (int32_t m = 1; m <= domain->periodics.count; ++m) {
    Periodic& per = *domain->periodics[m];
    // Has to be set before the matching below, which compares transformed vertices against this
    // value.
    per.tolerance = 10 * domain->limits.fuzz;
    for (int32_t k = 1; k <= per.face_pairs.count; ++k) {
      const int32_t F = per.face_pairs[k].first, G = per.face_pairs[k].second;
      if (F < 1 || G < 1 || F > fsidelist.size() || G > fsidelist.size()) face_mismatch();
      const LVector& fs = fsidelist[F];
      const LVector& gs = fsidelist[G];
      if (fs.size() != gs.size()) {
        std::fprintf(debug(), "IMAGE FACES %d AND %d HAVE DIFFERENT SIDE COUNTS (%d,%d)\n", G, F,
                     gs.size(), fs.size());
        face_mismatch();
      }
      // Each source side is tried against the image sides until one matches; match_3d_images links
      // it at that moment, so the search stops there.
      for (int32_t i = 1; i <= fs.size(); ++i) {
        bool matched = false;
        for (int32_t j = 1; j <= gs.size() && !matched; ++j)
          matched = match_3d_images(fs[i], gs[j], m, true, marks);
        if (!matched) face_mismatch();
      }
    }
  }
}

// ---- the check ----

const char* CompMesh::check_periodics() {
  KX_TRACE_THREAD("CompMesh::check_periodics", thread_slot);
  trapping = 1;
  if (!sideimaged || domain == nullptr || domain->periodics.count == 0) return nullptr;
  for (int32_t i = 1; i <= nsides && i <= sideimage.size(); ++i) {
    const int32_t c = sideimage[i];
    if (c <= 0) continue;
    // Images must point at each other: if side 12 names 40, side 40 must name 12. The range test
    // comes first because it protects the lookup after it.
    if (c > sideimage.size() || sideimage[c] != i || (ndim == 3 && !match_3d_side(i, c)))
      return bad_side_image(i, c);
  }
  for (int32_t i = 1; i <= ncells; ++i) {
    if (!cell_live(i)) continue;
    for (int k = 1; k <= ndim + 1; ++k) {
      const int32_t v = nabor(i, k);
      if (v >= 0) continue;
      const int32_t a = -v;
      // A negated neighbour needs its counterpart: if cell 5 holds -9, one of the slots of cell 9
      // must hold -5.
      if (a > ncells || nabor_slot(a, -i) == 0) return bad_cell_image(i, v);
    }
  }
  return nullptr;
}
