// Periodic boundaries: affine transforms from each definition's map, the
// pairing of joints, edges and faces with their images, the ordering that
// puts every image after its master, and the spacing exchange across
// paired edges.
#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "geometry/domain.h"

namespace {

// Turns periodic map definitions into affine transforms and uses them to find which joints, edges
// and faces are images of which others. get_periodic_transforms has to run first, because the
// other steps read the forward and backward transforms. periodic_faces calls periodic_edges, which
// calls periodic_joints: edges are matched through joint pairs, faces through edge pairs. Pair
// lists sit in each Periodic, the master-first orders of joints and edges in the periodics list,
// and the links back to the master in the images. mix_periodics reads the edge pairs afterwards to
// even out feature spacings.
constexpr const char* kReview = "\nClick 'Controls|Domain Review' to examine domain.";

double dist(const DPoint3& a, const DPoint3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

DPoint3 pos_of(const Joint& j) {
  return {j.pos[0], j.pos[1], j.pos[2]};
}

// Appends, until a pass adds nothing, the second member of every pair
// whose first member is already ordered; reached(master, image,
// definition) is told each addition.
template <class Pairs, class Reached>
void propagate(const PeriodicList& list, NVector& order, Pairs pairs_of, Reached reached) {
  // Repeated passes are needed because a chain can run against the list order. With pair (2,3)
  // under definition 1 and (1,2) under definition 2, starting from 1, the first pass adds 2, the
  // second adds 3, and the third adds nothing and ends the loop.
  for (bool added = true; added;) {
    added = false;
    for (int32_t m = 1; m <= list.count; ++m) {
      const PairList& pairs = pairs_of(*list[m]);
      for (int32_t i = 1; i <= pairs.count; ++i) {
        const int32_t a = pairs[i].first, b = pairs[i].second;
        // Skipping a second member that is already ordered lets the first master to reach it win,
        // and makes cyclic maps terminate, since a number is pushed at most once.
        if (b == 0 || !order.find(uint16_t(a)) || order.find(uint16_t(b))) continue;
        order.push(uint16_t(b));
        reached(a, b, m);
        added = true;
      }
    }
  }
}

}  // namespace

// Samples each map at the origin and at unit points: the origin's value is the translation, and
// each unit point's value minus it is one matrix column. For (x,y) => (-y,x) the columns come out
// as (0,1) and (-1,0). The result is exact only for affine maps, since nothing between the sample
// points is looked at.
void Domain::get_periodic_transforms(int d, const PeriodicMap& map) {
  KX_TRACE_THREAD("Domain::get_periodic_transforms", thread);
  for (int32_t m = 1; m <= periodics.count; ++m) {
    Periodic& p = *periodics[m];
    double(&a)[3][4] = p.forward.m;
    // Identity defaults for the entries that a lower dimension leaves unsampled; without them the
    // 3x3 part would be singular in 1D and 2D and the inverse below would fail.
    a[0][1] = a[0][2] = a[1][0] = a[1][2] = a[2][0] = a[2][1] = 0;
    a[1][1] = a[2][2] = 1;
    a[1][3] = a[2][3] = 0;
    DPoint3 r;
    const int components = map(m, DPoint3{0, 0, 0}, r);
    const double b[3] = {r.x, r.y, r.z};
    a[0][3] = b[0];
    if (d >= 2) a[1][3] = b[1];
    if (d == 3) a[2][3] = b[2];
    map(m, DPoint3{1, 0, 0}, r);
    a[0][0] = r.x - b[0];
    if (d >= 2) a[1][0] = r.y - b[1];
    if (d == 3) a[2][0] = r.z - b[2];
    map(m, DPoint3{0, 1, 0}, r);
    a[0][1] = r.x - b[0];
    if (d >= 2) a[1][1] = r.y - b[1];
    if (d == 3) a[2][1] = r.z - b[2];
    // A 3D map giving fewer than three components keeps the default third column (0,0,1), so z
    // adds nothing to x or y.
    if (d == 3 && components >= 3) {
      map(m, DPoint3{0, 0, 1}, r);
      a[0][2] = r.x - b[0];
      a[1][2] = r.y - b[1];
      a[2][2] = r.z - b[2];
    }
    // The inverse is needed by mix_periodics to carry image points back to the master side. The
    // error points at the script expression when there is one.
    if (!DTransform::inverse(p.backward, p.forward)) {
      const char* text =
          "Periodic Boundary Transformation is Singular\nTransformations must be invertible";
      if (p.map) Parse_Error_at_tree(p.map, text, nullptr, nullptr);
      Parse_Error_noloc(text, nullptr, nullptr);
    }
  }
}

// Linear search for the lowest-numbered joint closer than limits.fuzz to the mapped position, or 0
// if there is none. image is filled in either case, and the caller prints it when the search
// fails.
int32_t Domain::periodic_joint(int32_t j, int32_t m, DPoint3& image) const {
  periodics[m]->forward.apply(image, pos_of(*joints[j]));
  for (int32_t k = 1; k <= joints.count; ++k)
    if (dist(pos_of(*joints[k]), image) < limits.fuzz) return k;
  return 0;
}

// Rebuilds the joint pairs, the joint order and the master links from scratch, so it can be called
// again after joints change. A joint that is a fixed point of its map pairs with itself; it then
// counts as both master and image and does not start a chain.
void Domain::periodic_joints() {
  KX_TRACE_THREAD("Domain::periodic_joints", thread);
  NVector as_image, as_master;
  as_image.resize(joints.count, -1);
  as_master.resize(joints.count, -1);
  as_image.fill(0);
  as_master.fill(0);
  for (int32_t m = 1; m <= periodics.count; ++m) periodics[m]->joint_pairs.clear();
  NVector& order = periodics.joint_order;
  order.resize(0, -1);
  if (joints.count == 0) return;
  for (int32_t i = 1; i <= joints.count; ++i) {
    const Joint& ji = *joints[i];
    for (int slot = 1; slot <= dimension && slot <= 3; ++slot) {
      const int32_t m = ji.periodic_map(slot);
      if (m <= 0 || m > periodics.count) continue;
      DPoint3 image;
      const int32_t k = periodic_joint(i, m, image);
      if (k == 0) {
        char text[255];
        std::snprintf(text, sizeof text, "No Matching Periodic point (%g,%g,%g)=>(%g,%g,%g)",
                      ji.pos[0], ji.pos[1], ji.pos[2], image.x, image.y, image.z);
        show_error_view(DPoint2{ji.pos[0], ji.pos[1]}, "X", text);
        // k is used as an index right after this, so the code counts on Parse_Error not returning.
        Parse_Error(ji.location, text, nullptr, nullptr);
      }
      periodics[m]->joint_pairs.add_pair(i, k);
      ++as_image[k];
      ++as_master[i];
    }
  }
  // Old links must go before propagation, which writes only to the joints it reaches.
  for (int32_t i = 1; i <= joints.count; ++i) {
    joints[i]->pimage = joints[i]->pimage_map = 0;
  }
  // Chains start at joints that are masters and nobody's image. In a doubly periodic box with x
  // pairs (1,2),(3,4) under definition 1 and y pairs (1,3),(2,4) under definition 2, only joint 1
  // qualifies; the order becomes 1,2,3,4 and joint 4 gets pimage 2 with pimage_map 2.
  for (int32_t i = 1; i <= joints.count; ++i)
    if (as_master[i] && !as_image[i]) order.push(uint16_t(i));
  propagate(
      periodics, order, [](const Periodic& p) -> const PairList& { return p.joint_pairs; },
      [&](int32_t a, int32_t b, int32_t m) {
        joints[b]->pimage = a;
        joints[b]->pimage_map = m;
      });
}

// Finds an edge's image by looking up the images of its two end joints and then searching for an
// edge that joins them. This is why the joint pairs are rebuilt first.
void Domain::periodic_edges() {
  KX_TRACE_THREAD("Domain::periodic_edges", thread);
  periodic_joints();
  NVector as_image, as_master;
  as_image.resize(edges.count, -1);
  as_master.resize(edges.count, -1);
  as_image.fill(0);
  as_master.fill(0);
  for (int32_t m = 1; m <= periodics.count; ++m) periodics[m]->edge_pairs.clear();
  NVector& order = periodics.edge_order;
  order.resize(0, -1);
  if (edges.count == 0) return;
  if (dimension >= 2) {
    for (int32_t i = 1; i <= edges.count; ++i) {
      const Edge& ei = *edges[i];
      for (int slot = 1; slot <= dimension - 1 && slot <= 2; ++slot) {
        const int32_t m = ei.maps[slot - 1];
        if (m <= 0 || m > periodics.count) continue;
        const Periodic& p = *periodics[m];
        const int32_t f = p.joint_pairs.find_second(ei.joint1);
        const int32_t g = p.joint_pairs.find_second(ei.joint2);
        if (!f || !g) {
          const int32_t missing = f ? ei.joint2 : ei.joint1;
          char text[120];
          std::snprintf(text, sizeof text, "No Periodic Image of point %d", missing);
          const Joint& jm = *joints[missing];
          show_error_view(DPoint2{jm.pos[0], jm.pos[1]}, "X", "No Periodic Image of point");
          Parse_Error(ei.location, "Periodic Boundaries Don't Match\n", text, nullptr);
        }
        int32_t found = 0;
        for (int32_t k = 1; k <= edges.count && !found; ++k) {
          const Edge& ek = *edges[k];
          // Either end order is accepted, so an image may run opposite to its master; the pair
          // list does not record the direction.
          if (!((ek.joint1 == f && ek.joint2 == g) || (ek.joint1 == g && ek.joint2 == f))) continue;
          // An edge with a region on both sides cannot be an outer boundary, so it is refused as
          // an image unless the domain is zperiodic.
          if (!zperiodic && ek.left && ek.right) {
            DPoint2 half;
            ek.point_at_distance(half, 0.5 * ek.length);
            show_error_view(half, "X", "Periodic Image is an interior edge.");
            Parse_Error(ek.location, "Periodic Image is an interior edge.", nullptr, nullptr);
          }
          // In 3D several edges can join the same two joints, so the mapped midpoint must also
          // agree; a mismatch just moves on to the next candidate.
          if (dimension == 3) {
            DPoint3 mi;
            p.forward.apply(mi, DPoint3{ei.mid[0], ei.mid[1], ei.mid[2]});
            if (dist(mi, DPoint3{ek.mid[0], ek.mid[1], ek.mid[2]}) > limits.fuzz) continue;
          }
          if (ek.shape != ei.shape) continue;
          if (ei.shape == edge_arc || ei.shape == edge_erc) {
            DPoint3 ci;
            const DPoint3 c{ei.arc.cx, ei.arc.cy, ei.arc.cz};
            p.forward.apply(ci, c);
            // Arcs with matching ends can still bulge differently. Unlike the tests above, a
            // centre mismatch is an error and does not continue the search.
            if (dist(ci, DPoint3{ek.arc.cx, ek.arc.cy, ek.arc.cz}) > limits.fuzz) {
              write_log("ARC CENTER (%g,%g,%g) MAPS TO (%g,%g,%g) IMAGE CENTER IS (%g,%g,%g)\n",
                        c.x, c.y, c.z, ci.x, ci.y, ci.z, ek.arc.cx, ek.arc.cy, ek.arc.cz);
              Parse_Error(ei.location, "Periodic Arc Centers Don't Match", kReview, nullptr);
            }
          }
          found = k;
        }
        if (!found)
          Parse_Error(ei.location, "Periodic Boundaries Don't Match\n",
                      "No Matching Periodic Boundary.", nullptr);
        periodics[m]->edge_pairs.add_pair(i, found);
        ++as_image[found];
        ++as_master[i];
      }
    }
  }
  for (int32_t i = 1; i <= edges.count; ++i) edges[i]->pimage = edges[i]->pimage_map = 0;
  for (int32_t i = 1; i <= edges.count; ++i)
    if (as_master[i] && !as_image[i]) order.push(uint16_t(i));
  propagate(
      periodics, order, [](const Periodic& p) -> const PairList& { return p.edge_pairs; },
      [&](int32_t a, int32_t b, int32_t m) {
        edges[b]->pimage = a;
        edges[b]->pimage_map = m;
        // Set on edges reached as images; the masters that start the chains do not get it here.
        edges[b]->flags |= edge_periodic;
      });
}

// Matches a face by mapping the edges of its loops and looking for a face built from exactly those
// images. No master-first order is made for faces, only pairs and links.
void Domain::periodic_faces() {
  KX_TRACE_THREAD("Domain::periodic_faces", thread);
  periodic_edges();
  for (int32_t m = 1; m <= periodics.count; ++m) periodics[m]->face_pairs.clear();
  for (int32_t i = 1; i <= faces.count; ++i) {
    const Face& fi = *faces[i];
    const int32_t m = fi.pmaster;
    if (m <= 0 || m > periodics.count) continue;
    const Periodic& p = *periodics[m];
    LVector2 images;
    images.Resize(fi.loops.size(), -1);
    static const TextLoc nowhere;
    // Remembers the last edge visited so that a failed match can be reported at a script position;
    // the empty location covers a face without edges.
    const TextLoc* last = &nowhere;
    for (int32_t r = 1; r <= fi.loops.size(); ++r) {
      const Loop& loop = *loops[fi.loops[r]];
      for (int32_t e = 1; e <= loop.edges.size(); ++e) {
        const int32_t edge = std::abs(loop.edges[e]);
        last = &edges[edge]->location;
        const int32_t image = p.edge_pairs.find_second(edge);
        if (!image)
          Parse_Error(edges[edge]->location, "Periodic Boundaries Don't Match\n",
                      "No Matching Face.", kReview);
        images[r].push(image);
      }
    }
    int32_t match = 0;
    for (int32_t j = 1; j <= faces.count && !match; ++j) {
      const Face& fj = *faces[j];
      if (fj.loops.size() != fi.loops.size()) continue;
      bool ok = true;
      // Loops are compared by position, loop r against loop r, but the edges within a loop may
      // come in any order or direction: equal counts plus membership of each unsigned edge number
      // decide.
      for (int32_t r = 1; r <= fj.loops.size() && ok; ++r) {
        const Loop& loop = *loops[fj.loops[r]];
        if (loop.edges.size() != images[r].size()) ok = false;
        for (int32_t e = 1; e <= loop.edges.size() && ok; ++e)
          ok = images[r].find(std::abs(loop.edges[e])) != 0;
      }
      if (ok) match = j;
    }
    if (!match)
      Parse_Error(*last, "Periodic Boundaries Don't Match\n", "No Matching Face.", kReview);
    periodics[m]->face_pairs.add_pair(i, match);
    faces[match]->pimage = i;
    faces[match]->pimage_map = m;
  }
}

// Lowers the feature spacings on paired edges so that both sides ask for similar density. Values
// only go down, and definitions with mixing set are passed over.
void Domain::mix_periodics() {
  KX_TRACE_THREAD("Domain::mix_periodics", thread);
  for (int32_t m = 1; m <= periodics.count; ++m) {
    const Periodic& p = *periodics[m];
    if (p.mixing) continue;
    for (int32_t i = 1; i <= p.edge_pairs.count; ++i) {
      const int32_t ia = p.edge_pairs[i].first, ib = p.edge_pairs[i].second;
      if (ia < 1 || ib < 1 || ia > edges.count || ib > edges.count) continue;
      Edge& a = *edges[ia];
      Edge& b = *edges[ib];
      if (!a.live_edge()) continue;
      // Each side asks, at its own feature points, for no more than the
      // other side gives at the mapped point; an empty table sets no limit.
      auto lower = [](Edge& self, const Edge& other, const DTransform& t) {
        for (int32_t k = 1; k <= self.feature_points.size() && k <= self.feature_spacings.size();
             ++k) {
          DPoint3 q;
          t.apply(q, self.feature_points[k]);
          const double s =
              other.feature_spacing_at_point(DPoint2{q.x, q.y}, self.feature_spacings[k]);
          if (s < self.feature_spacings[k]) self.feature_spacings[k] = s;
        }
      };
      // The second call sees the values the first has lowered. With 0.2 on a and 0.1 on b at
      // matching points, a drops to 0.1 and b then stays at 0.1.
      lower(a, b, p.forward);
      lower(b, a, p.backward);
    }
  }
}
