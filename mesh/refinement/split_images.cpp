// Split images on periodic boundaries: a split whose cells have faces on a
// periodic boundary is repeated on the image leg across each such face, and
// the new halves on both sides are linked (negated neighbours, paired
// sides). Around a corner of two periodic boundaries a leg has four images;
// the fourth is linked back to the first.
#include "mesh/refinement/comp_refine.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/refinement/core_refine.h"

namespace {

// The periodic map of the domain face under face f of a cell (the larger
// of its master and image maps), 0 when none.
int32_t face_map(const CompMesh& m, int32_t cell, int f) {
  if (!m.validsides || m.domain == nullptr) return 0;
  const int32_t side = m.sidix(cell, f);
  if (side <= 0) return 0;
  const int32_t id = m.sbdid[side];
  if (id < 1 || id > m.domain->faces.count) return 0;
  const auto& face = *m.domain->faces[id];
  return face.pmaster > face.pimage_map ? face.pmaster : face.pimage_map;
}

// Links cell a across face fa to cell b across face fb, both ways, with
// their sides paired.
void link_images(CompMesh& m, int32_t a, int fa, int32_t b, int fb) {
  m.nabor(a, fa) = -b;
  m.nabor(b, fb) = -a;
  if (!m.validsides || !m.sideimaged) return;
  const int32_t sa = m.sidix(a, fa), sb = m.sidix(b, fb);
  if (sa > 0 && sb > 0 && sa <= m.sideimage.size() && sb <= m.sideimage.size()) {
    m.sideimage[sa] = sb;
    m.sideimage[sb] = sa;
  }
}

// Raises the image-nesting counter for one level of the image split.
struct ImageNest {
  explicit ImageNest(CompMesh& m) : mesh(m) { ++mesh.imagenest; }
  ~ImageNest() { --mesh.imagenest; }
  CompMesh& mesh;
};

// Image levels of one split: a corner of two periodic boundaries has four.
constexpr int kImageLevels = 4;

}  // namespace

int CompRefine::find_image_nodes(CompMesh& m, int32_t l, int32_t p, int32_t& lp, int32_t& pp,
                                 int32_t a, int f, int32_t& map, int& direction) {
  KX_TRACE_THREAD("CompRefine::find_image_nodes", m.thread_slot);
  lp = pp = 0;
  map = 0;
  direction = 0;
  const int32_t v = m.nabor(a, f);
  if (v >= 0) return 0;
  const int32_t c = -v;
  const int cf = m.nabor_slot(c, -a);
  if (cf == 0) return 0;
  if ((map = face_map(m, a, f)) > 0)
    direction = 1;
  else if ((map = face_map(m, c, cf)) > 0)
    direction = -1;
  int32_t q[3];
  m.face_nodes3(q[0], q[1], q[2], c, cf);
  auto matches = [&](int32_t from, int32_t to) {
    if (map == 0) return m.image_match(m.pos[from], m.pos[to], 0);
    const bool forward = m.image_match(m.pos[from], m.pos[to], map);
    const bool backward = m.image_match(m.pos[to], m.pos[from], map);
    return direction > 0 ? forward || backward : backward || forward;
  };
  for (int32_t node : q) {
    if (lp == 0 && matches(l, node)) lp = node;
    if (pp == 0 && matches(p, node)) pp = node;
  }
  return lp > 0 && pp > 0 ? 1 : 0;
}

void CompRefine::match_split_images(CompMesh& m, BoundarySplitList& list, int32_t map) {
  KX_TRACE_THREAD("CompRefine::match_split_images", m.thread_slot);
  const BoundarySplit& I1 = list.image[1];
  const BoundarySplit& I2 = list.image[2];
  if (I1.count != I2.count) {
    list.print(m.debug(), 0, "UNMATCHABLE");
    Exec_Error("Unmatchable Split Image");
  }
  for (int k = 1; k <= I1.count; ++k) {
    if (face_map(m, I1.cellA[k], I1.sideA[k]) != map) continue;
    if (m.nodix(I1.cellB[k], 1) != I1.axis2) {
      list.print(m.debug(), 0, "BTRACE");
      Exec_Error("Btrace axis nodes disagree!");
    }
    for (int j = 1; j <= I2.count; ++j) {
      if (face_map(m, I2.cellA[j], I2.sideA[j]) != map) continue;
      if (m.nabor(I1.cellA[k], I1.sideA[k]) == -I2.cellA[j])
        link_images(m, I1.cellB[k], I1.sideB[k], I2.cellB[j], I2.sideB[j]);
    }
  }
}

void CompRefine_3d::subdivide_image3(CompMesh& m, CellEnvironment& env) {
  KX_TRACE_THREAD("CompRefine_3d::subdivide_image3", m.thread_slot);
  BoundarySplitList& list = m.splitimages;
  if (list.image[1].count == 0) return;
  ImageNest nest(m);
  BoundarySplit& I1 = list.image[1];
  const int32_t N1 = I1.axis1, N2 = I1.axis2;
  int32_t lp = 0, pp = 0, map = 0;
  int direction = 0;
  int found =
      CompRefine::find_image_nodes(m, N1, N2, lp, pp, I1.cellA[1], I1.sideA[1], map, direction);
  if (!found && I1.count > 1)
    found =
        CompRefine::find_image_nodes(m, N1, N2, lp, pp, I1.cellA[2], I1.sideA[2], map, direction);
  if (found) {
    I1.Pindex = static_cast<uint8_t>(map);
    if (m.imagenest > kImageLevels) return;
    list.insert_first(5);
    list.image[1].Pindex = list.image[2].Pindex;
    if (CoreRefine::split_leg3(m, lp, pp, env) == 0) {
      // The primary halves face old image cells: the mesh is no longer
      // periodic, which must not pass as a split.
      std::fprintf(m.debug(), "IMAGE LEG (%d,%d) OF (%d,%d) NOT SPLIT\n", lp, pp, N1, N2);
      list.print(m.debug(), 0, "UNMATCHABLE");
      Exec_Error("Unmatchable Split Image");
    }
    CompRefine::match_split_images(m, list, map);
    subdivide_image3(m, env);
    return;
  }
  if ((lp == N1 && pp == 0) || (lp == 0 && pp == N2)) {
    // The leg lies in a periodic face that is its own image: the new cells
    // at the two ends of the chain face each other.
    if (I1.count == 2 && m.nabor(I1.cellA[1], I1.sideA[1]) == -I1.cellA[2] &&
        m.nabor(I1.cellA[2], I1.sideA[2]) == -I1.cellA[1])
      link_images(m, I1.cellB[1], I1.sideB[1], I1.cellB[2], I1.sideB[2]);
    return;
  }
  if (m.imagenest == kImageLevels) {
    // Around a corner: the fourth image closes the cycle with the first.
    list.drop_first();
    CompRefine::match_split_images(m, list, list.image[4].Pindex);
  }
}
