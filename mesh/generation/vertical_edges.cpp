// The vertical edges of a layered domain: their spacing tables from the
// nodes at their ends and their mesh controls, the mixing of those tables
// with the edges around them, and the nodes placed along them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "mesh/model/comp_mesh.h"

namespace {

// As the tables of the plane edges.
constexpr int32_t kMaxSamples = 2000;
constexpr int32_t kMinSamples = 32;
// As the plane edges' layout: more cells than this is a spacing gone wrong.
constexpr double kMaxSegments = 1e7;

bool is_vertical(const class Edge& e) { return e.shape == edge_vline || e.shape == edge_arc3; }

double distance3(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t joint_node(const CompMesh& m, int32_t joint) {
  if (joint < 1 || joint > m.jnodelist.size() || m.jnodelist[joint].size() < 1) return 0;
  return m.jnodelist[joint][1];
}

int32_t table_size(const class Edge& e) {
  return std::min({e.feature_spacings.size(), e.feature_distances.size(), e.feature_points.size()});
}

// The periodic partner of vertical edge e: its master, or the edge whose
// master it is; 0 when it has none with a table to share.
int32_t vedge_partner(const Domain& d, int32_t e) {
  const class Edge& edge = *d.edges[e];
  auto usable = [&](int32_t k) {
    const class Edge& b = *d.edges[k];
    return k != e && (b.flags & edge_live) && is_vertical(b) && b.length > 0 && table_size(b) >= 2;
  };
  if (edge.pimage >= 1 && edge.pimage <= d.edges.count)
    return usable(edge.pimage) ? edge.pimage : 0;
  for (int32_t k = 1; k <= d.edges.count; ++k)
    if (d.edges[k]->pimage == e && usable(k)) return k;
  return 0;
}

// Mixing stops once no sample moves by more than a hundredth of the edge,
// which can leave a periodic pair's tables far enough apart to round to
// different cell counts. The pair is gridded from one table instead: the
// sample-wise minimum of both over the union of their sample heights, laid
// out on the master and copied to the image scaled by their lengths, so
// both edges get the same nodes whichever is gridded first.
void share_partner_table(Domain& d, int32_t e) {
  class Edge& edge = *d.edges[e];
  if (!(edge.length > 0) || table_size(edge) < 2) return;
  const int32_t p = vedge_partner(d, e);
  if (p == 0) return;
  class Edge& master = edge.pimage == p ? *d.edges[p] : edge;
  class Edge& image = edge.pimage == p ? edge : *d.edges[p];
  const double r = image.length / master.length;
  const int32_t nm = table_size(master), ni = table_size(image);
  std::vector<double> at;
  at.reserve(nm + ni);
  for (int32_t j = 1; j <= nm; ++j) at.push_back(master.feature_distances[j]);
  for (int32_t j = 1; j <= ni; ++j) at.push_back(image.feature_distances[j] / r);
  std::sort(at.begin(), at.end());
  // Heights that differ by rounding only are one sample.
  const double close = 1e-12 * master.length;
  std::vector<double> dist, spacing;
  for (double D : at) {
    D = std::clamp(D, 0.0, master.length);
    if (!dist.empty() && D - dist.back() <= close) continue;
    dist.push_back(D);
    spacing.push_back(
        std::fmin(master.feature_spacing(D, 1e300), image.feature_spacing(D * r, 1e300) / r));
  }
  master.feature_distances.resize(0, -1);
  master.feature_spacings.resize(0, -1);
  master.feature_points.resize(0, -1);
  image.feature_distances.resize(0, -1);
  image.feature_spacings.resize(0, -1);
  image.feature_points.resize(0, -1);
  for (size_t j = 0; j < dist.size(); ++j) {
    DPoint3 p3{0, 0, 0};
    master.point_at_distance3(p3, dist[j]);
    master.feature_distances.push(dist[j]);
    master.feature_spacings.push(spacing[j]);
    master.feature_points.push(p3);
    image.point_at_distance3(p3, dist[j] * r);
    image.feature_distances.push(dist[j] * r);
    image.feature_spacings.push(spacing[j] * r);
    image.feature_points.push(p3);
  }
}

}  // namespace

void DomainSpec::vedge_scale(CompMesh& mesh, int32_t e, double cap) {
  KX_TRACE("DomainSpec::vedge_scale");
  Domain& d = *mesh.domain;
  class Edge& edge = *d.edges[e];
  const double L = edge.length;
  edge.feature_spacings.resize(0, -1);
  edge.feature_distances.resize(0, -1);
  edge.feature_points.resize(0, -1);
  if (!(L > 0)) return;
  const int32_t a = joint_node(mesh, edge.joint1), b = joint_node(mesh, edge.joint2);
  if (a <= 0 || b <= 0 || a > mesh.nodescale.size() || b > mesh.nodescale.size())
    Exec_Error("Edge Joint has no Node");
  const double s1 = mesh.nodescale[a], s2 = mesh.nodescale[b];
  PDEData& pd = *mesh.owner;
  // On a regular grid the surfaces take no spacing from their short plan
  // edges: a vertical edge as fine as such an edge faces grid cells many
  // times its size across a narrow slot, and the front cannot fill it.
  if (pd.regular_mesh) cap = std::fmax(cap, std::fmin(s1, s2));
  // A spacing near 0 would overflow the count and ask for a huge table.
  const double ratio = L / std::fmin(s1, s2);
  const int32_t n =
      ratio < kMaxSamples ? std::max(kMinSamples, static_cast<int32_t>(ratio) + 1) : kMaxSamples;
  const double h = L / (n - 1);
  const double g = pd.grow2d;
  const int32_t controls = pd.mesh_control_values.size();
  DomainEvaluation::reset_binding(d);
  for (int32_t k = 1; k <= n; ++k) {
    const double D = (k - 1) * h;
    DPoint3 p{0, 0, 0};
    edge.point_at_distance3(p, D);
    double f = cap;
    for (int32_t i = 1; i <= edge.spaces.size(); ++i) {
      const int32_t c = edge.spaces[i];
      if (c < 1 || c > controls) continue;
      const Tree* tree = pd.mesh_control_trees && c <= pd.mesh_control_trees->size()
                             ? (*pd.mesh_control_trees)[c]
                             : nullptr;
      double size = pd.mesh_control_values[c];
      if (size == 0) {
        // A control of constant 0 with no expression sets no limit here.
        if (!tree) continue;
        bool ok = true;
        size = DomainEvaluation::value_at(DomainEvaluation::of(d), tree, p, ok);
      }
      // A size of 0 or below would hang the cell-count integral.
      if (!(size > 0)) {
        if (tree) Parse_Error_at_tree(tree, "Mesh Control Size is too small!", nullptr, nullptr);
        Parse_Error_noloc("Mesh Control Size is too small!", nullptr, nullptr);
      }
      f = std::fmin(f, size);
    }
    f = std::fmin(f, std::fmin(s1 + D * g, s2 + (L - D) * g));
    edge.feature_distances.push(D);
    edge.feature_points.push(p);
    edge.feature_spacings.push(f);
  }
}

double DomainSpec::mix_vedge_scale(CompMesh& mesh, int32_t e) {
  Domain& d = *mesh.domain;
  class Edge& edge = *d.edges[e];
  const int32_t n = table_size(edge);
  if (n == 0 || !(edge.length > 0)) return 0;
  PDEData& pd = *mesh.owner;
  const double g = pd.grow2d;
  const double W = pd.sidefactor * std::fmax(edge.feature_spacings[1], edge.feature_spacings[n]);
  const double L = edge.length;
  double change = 0;
  auto lower = [&](int32_t j, double u) {
    double& f = edge.feature_spacings[j];
    if (u < f) {
      change = std::fmax(change, (f - u) / L);
      f = u;
    }
  };
  for (int32_t k = 1; k <= d.edges.count; ++k) {
    if (k == e) continue;
    const class Edge& b = *d.edges[k];
    if (!(b.flags & edge_live)) continue;
    const bool related = is_vertical(b) ? b.layer == edge.layer
                                        : b.sheet == edge.layer || b.sheet == edge.layer + 1;
    if (!related) continue;
    // The grid, not a plan edge's spacing table, places a regular surface's
    // nodes.
    if (pd.regular_mesh && !is_vertical(b)) continue;
    if (b.pimage == e || edge.pimage == k) {
      // An empty partner table (an edge of length 0) sets no limit.
      for (int32_t j = 1; j <= n; ++j) lower(j, b.feature_spacing(edge.feature_distances[j], 1e300));
      continue;
    }
    if (!(edge.flags & edge_live)) continue;
    const int32_t nb = table_size(b);
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= nb; ++i)
        lower(j, std::fmin(g * distance3(edge.feature_points[j], b.feature_points[i]) +
                               b.feature_spacings[i],
                           W));
  }
  return change;
}

void DomainSpec::grid_vedge(CompMesh& mesh, int32_t e) {
  KX_TRACE("DomainSpec::grid_vedge");
  Domain& d = *mesh.domain;
  class Edge& edge = *d.edges[e];
  if (!(edge.length > 0)) return;
  share_partner_table(d, e);
  const int32_t n = table_size(edge);
  const DVector& fd = edge.feature_distances;
  const DVector& fs = edge.feature_spacings;
  if (mesh.enodelist.size() < e) mesh.enodelist.Resize(d.edges.count, d.edges.count);
  LVector& row = mesh.enodelist[e];
  if (n >= 2) {
    DVector sumn{"sumn"};
    sumn.resize(n, -1);
    sumn[1] = 0;
    for (int32_t i = 2; i <= n; ++i) sumn[i] = sumn[i - 1] + (fd[i] - fd[i - 1]) / (0.5 * (fs[i] + fs[i - 1]));
    const double T = sumn[n];
    if (!std::isfinite(T) || T > kMaxSegments)
      Parse_Error(edge.location, "Mesh Spacing is too small on this boundary.", nullptr, nullptr);
    const int32_t N = std::max(1, static_cast<int32_t>(0.5 + T));
    const double q = T / N;
    DVector dist{"dist"}, scal{"scal"};
    dist.resize(N + 1, -1);
    scal.resize(N + 1, -1);
    int32_t i = 1;
    for (int32_t m = 0; m <= N; ++m) {
      const double target = m * q;
      while (i < n - 1 && !(sumn[i + 1] > target)) ++i;
      const double span = sumn[i + 1] - sumn[i];
      const double t = span > 0 ? (target - sumn[i]) / span : 0;
      dist[m + 1] = fd[i] + t * (fd[i + 1] - fd[i]);
      scal[m + 1] = fs[i] + t * (fs[i + 1] - fs[i]);
    }
    scal[1] = std::fmin(scal[1], dist[2] - dist[1]);
    for (int32_t m = 2; m <= N; ++m) scal[m] = std::fmin(scal[m], 0.5 * (dist[m + 1] - dist[m - 1]));
    scal[N + 1] = std::fmin(scal[N + 1], dist[N + 1] - dist[N]);
    for (int32_t m = 2; N > 1 && m <= N; ++m) {
      DPoint3 p{0, 0, 0};
      edge.point_at_distance3(p, dist[m]);
      const int32_t node = mesh.new_node(p, 0);
      mesh.set_node_scale(node, scal[m]);
      mesh.nodekind[node] = NodeKind::Edge;
      mesh.nbdid[node] = e;
      row.push(node);
    }
  }
  mesh.order_bnodes(e, row);
}
