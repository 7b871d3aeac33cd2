// The ring triangulation table and the choice of the best cut of a ring.
#include "mesh/refinement/ring_cut.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/trace.h"
#include "mesh/model/core_mesh.h"

namespace {

constexpr int kMaxRing = 10;
constexpr int kListSize = 21;  // as the record is made (ring_cut_record.cpp)

using Tri = std::array<int, 3>;  // (first, middle, last) ring positions
using Triangulation = std::vector<Tri>;

uint16_t code(const Tri& t) {
  return static_cast<uint16_t>(t[0] << 8 | t[1] << 4 | t[2]);
}

// Whether the triangulation has the ear (u-1, u, u+1) of the n-gon, that
// is the diagonal joining u's two ring neighbours.
bool has_ear(const Triangulation& tr, int n, int u) {
  const int a = u == 1 ? n : u - 1;
  const int b = u == n ? 1 : u + 1;
  for (const Tri& t : tr)
    for (int i = 0; i < 3; ++i) {
      const int p = t[i], q = t[(i + 1) % 3];
      if ((p == a && q == b) || (p == b && q == a)) return true;
    }
  return false;
}

// Rows n = 3..10. The first three sizes are written out; every larger
// table lists each triangulation under the first of its ears (vertex 1,
// 2, ..., n - 2), the ear first, then a triangulation of the remaining
// (n - 1)-gon from the table below in its order, renumbered onto the
// remaining positions.
std::vector<std::vector<Triangulation>> build_table() {
  std::vector<std::vector<Triangulation>> table(kMaxRing + 1);
  table[3] = {{{3, 1, 2}}};
  table[4] = {{{4, 1, 2}, {2, 3, 4}}, {{1, 2, 3}, {3, 4, 1}}};
  table[5] = {{{5, 1, 2}, {5, 2, 3}, {3, 4, 5}},
              {{5, 1, 2}, {2, 3, 4}, {4, 5, 2}},
              {{1, 2, 3}, {1, 3, 4}, {4, 5, 1}},
              {{1, 2, 3}, {3, 4, 5}, {5, 1, 3}},
              {{2, 3, 4}, {4, 5, 1}, {1, 2, 4}}};
  for (int n = 6; n <= kMaxRing; ++n) {
    for (int v = 1; v <= n - 2; ++v) {
      const Tri ear{v == 1 ? n : v - 1, v, v + 1};
      // The remaining positions in ring order, starting after v.
      std::vector<int> rest;
      for (int k = 1; k < n; ++k) rest.push_back((v + k - 1) % n + 1);
      for (const Triangulation& sub : table[n - 1]) {
        Triangulation tr{ear};
        for (const Tri& t : sub) tr.push_back({rest[t[0] - 1], rest[t[1] - 1], rest[t[2] - 1]});
        bool earlier = false;
        for (int u = 1; u < v && !earlier; ++u) earlier = has_ear(tr, n, u);
        if (!earlier) table[n].push_back(tr);
      }
    }
  }
  return table;
}

const std::vector<std::vector<Triangulation>>& table() {
  static const std::vector<std::vector<Triangulation>> t = build_table();
  return t;
}

double distance(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double cross2(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

}  // namespace

int RingCut::triangulation_count(int n) {
  if (n < 3 || n > kMaxRing) return 0;
  return static_cast<int>(table()[n].size());
}

uint16_t RingCut::triangle(int n, int t, int k) {
  return code(table()[n][static_cast<size_t>(t - 1)][static_cast<size_t>(k - 1)]);
}

double RingCut::least_quality(const CoreMesh& mesh, const LVector& ring) {
  const int n = ring.size();
  if (n < 4 || n > 9) return 0;
  // least[i][j]: the least sum of squared diagonals of the sub-polygon
  // i..j, its chord (i, j) included unless it is a ring side.
  long double least[10][10] = {};
  for (int span = 2; span < n; ++span)
    for (int i = 1; i + span <= n; ++i) {
      const int j = i + span;
      long double best = least[i][i + 1] + least[i + 1][j];
      for (int k = i + 2; k < j; ++k) best = std::min(best, least[i][k] + least[k][j]);
      if (!(i == 1 && j == n)) {
        const long double d = distance(mesh.pos[ring[i]], mesh.pos[ring[j]]);
        best += d * d;
      }
      least[i][j] = best;
    }
  // cut_ring sums the same squares in another order: the margin covers it.
  return std::sqrt(static_cast<double>(least[1][n] / (n - 3))) * (1 - 1e-9);
}

int RingCut::cut_ring(const CoreMesh& mesh, int32_t apex, const LVector& ring, int dim,
                      LVector& forbidden, bool force) {
  // Any thread: the mesh is only read.
  KX_TRACE("RingCut::cut_ring");
  const int n = ring.size();
  if (dim == 0) dim = mesh.ndim;
  cutnodes.Resize(0, 3, kListSize);
  quality = 1e300;
  linked.resize(0, kListSize);
  nlink1.resize(0, kListSize);
  nlink2.resize(0, kListSize);
  if (n < 3 || n > 9) return 0;
  const DPoint3* P[10];
  for (int i = 1; i <= n; ++i) P[i] = &mesh.pos[ring[i]];

  // Ring pairs already joined by a leg must be diagonals of the cut.
  if (dim == 3) {
    for (int i = 1; i <= n; ++i)
      for (int j = i + 2; j <= n; ++j) {
        if (i == 1 && j == n) continue;
        if (mesh.common_cells(comcells, ring[i], ring[j]) < 1) continue;
        if (j == i + 2 && mesh.tet_volume(ring[j], ring[i + 1], ring[i], apex) <= 0) continue;
        if (i == 1 && j == n - 1 && mesh.tet_volume(ring[n], ring[j], ring[i], apex) <= 0) continue;
        linked.push(i * 256 + j);
        forbidden.remove_value(i * 256 + j);
        forbidden.remove_value(j * 256 + i);
      }
  }
  const int links = linked.size();
  gotlink.resize(links, kListSize);

  // In 2-D the areas carry the ring's orientation, so a triangle turned
  // against the ring (possible only for a non-convex ring) is negative.
  double orientation = 1;
  if (dim != 3) {
    double area = 0;
    for (int i = 1; i <= n; ++i) {
      const DPoint3& a = *P[i];
      const DPoint3& b = *P[i == n ? 1 : i + 1];
      area += a.x * b.y - b.x * a.y;
    }
    orientation = area > 0 ? 1 : (area < 0 ? -1 : 0);
  }

  const std::vector<Triangulation>& rows = table()[n];
  double best = 1e300, spread = 1e300;
  int chosen = -1;
  for (size_t t = 0; t < rows.size(); ++t) {
    const Triangulation& tr = rows[t];
    for (int k = 1; k <= links; ++k) gotlink[k] = 0;
    bool rejected = false;
    double e = 0, l = 0;
    long double sum = 0, last = 0;
    for (size_t k = 0; k < tr.size(); ++k) {
      const int o = tr[k][0], m = tr[k][1], q = tr[k][2];
      const int32_t c1 = o * 256 + q, c2 = q * 256 + o;
      bool is_link = false;
      for (int h = 1; h <= links; ++h)
        if (linked[h] == c1 || linked[h] == c2) {
          gotlink[h] = 1;
          is_link = true;
        }
      if (!is_link && (forbidden.find(c1) > 0 || forbidden.find(c2) > 0)) {
        rejected = true;
        break;
      }
      const double u = dim == 3 ? mesh.tet_volume(ring[o], ring[q], ring[m], apex)
                                : orientation * cross2(*P[o], *P[m], *P[q]);
      if (k == 0) {
        e = l = u;
      } else {
        e = std::min(e, u);
        l = std::max(l, u);
      }
      const double d = distance(*P[o], *P[q]);
      sum += static_cast<long double>(d) * d;
      last = static_cast<long double>(d) * d;
    }
    if (rejected) continue;
    const double rms = n >= 4 ? std::sqrt(static_cast<double>((sum - last) / (n - 3))) : 0.0;
    bool acceptable = true;
    for (int k = 1; k <= links; ++k)
      if (gotlink[k] == 0) acceptable = false;
    if (!force && !(e > 0 && e > 0.1 * l)) acceptable = false;
    if (!acceptable) continue;
    if (rms < 0.999 * best || (rms < 1.001 * best && (l - e) < 0.999 * spread)) {
      best = rms;
      spread = l - e;
      chosen = static_cast<int>(t);
    }
  }
  if (chosen < 0) return 0;

  const Triangulation& tr = rows[static_cast<size_t>(chosen)];
  const int count = static_cast<int>(tr.size());
  cutnodes.Resize(count, 3, kListSize);
  cutdist.resize(count, kListSize);
  longest = 0;
  for (int k = 1; k <= count; ++k) {
    const Tri& t = tr[static_cast<size_t>(k - 1)];
    cutnodes(k, 1) = ring[t[0]];
    cutnodes(k, 2) = ring[t[1]];
    cutnodes(k, 3) = ring[t[2]];
    cutdist[k] = distance(*P[t[0]], *P[t[2]]);
    longest = std::max(longest, cutdist[k]);
  }
  for (int h = 1; h <= links; ++h) {
    nlink1.push(ring[linked[h] >> 8]);
    nlink2.push(ring[linked[h] & 0xFF]);
  }
  quality = best;
  return count;
}
