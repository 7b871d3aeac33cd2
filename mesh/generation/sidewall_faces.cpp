// The sidewall faces of a layered domain meshed as vertical columns: the
// face's bottom row, top row and the rows of its two vertical edges, with
// a column spread between each inner bottom node and the top node above it,
// zipped into triangles strip by strip.
#include <algorithm>
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "geometry/domain_spec.h"
#include "mesh/model/comp_mesh.h"

namespace {

bool is_vertical(const class Edge& e) { return e.shape == edge_vline || e.shape == edge_arc3; }

}  // namespace

int32_t DomainSpec::table_face(class Face& f, CompMesh& mesh, int32_t k) {
  KX_TRACE("DomainSpec::table_face");
  Domain& t = *mesh.domain;
  if (!f.mesh) {
    auto* fm = new CompMesh(mesh.owner, 0, 0);
    fm->domain = mesh.domain;
    fm->set_basis(2, 1, 1);
    f.mesh = fm;
  }
  auto* face_mesh = dynamic_cast<CompMesh*>(f.mesh);
  if (!face_mesh) Exec_Error("DomainSpec::table_face: the face mesh is not a computational mesh");
  CompMesh& fm = *face_mesh;
  const double fuzz = limits.fuzz;
  LVector bottom{"bottomedge"}, top{"topedge"}, down{"downedge"}, up{"upedge"};
  // Joint nodes are shared by the edges that meet there: each list holds a
  // node once, or the strips would get triangles of no area.
  auto front = [](LVector& list, int32_t q) {
    if (list.find(q) == 0) list.insert_at(1, q);
  };
  for (int32_t i = 1; i <= f.loops.size(); ++i) {
    const int32_t l = f.loops[i];
    if (l < 1 || l > t.loops.count) continue;
    const LVector& edges = t.loops[l]->edges;
    for (int32_t x = 1; x <= edges.size(); ++x) {
      const int32_t se = edges[x], e = std::abs(se);
      if (e < 1 || e > t.edges.count || e > mesh.enodelist.size()) continue;
      const class Edge& edge = *t.edges[e];
      const LVector& row = mesh.enodelist[e];
      const int32_t n = row.size();
      for (int32_t y = 1; y <= n; ++y) {
        const int32_t node = row[se < 0 ? n + 1 - y : y];
        const int32_t q = fm.make_node(mesh.pos[node], 0, fuzz);
        fm.set_node_scale(q, node <= mesh.nodescale.size() ? mesh.nodescale[node] : 0);
        fm.nodekind[q] = mesh.nodekind[node];
        fm.nbdid[q] = mesh.nbdid[node];
        if (is_vertical(edge)) {
          if (se < 0)
            front(down, q);
          else
            up.push_unique(q);
        } else if (edge.sheet == k) {
          bottom.push_unique(q);
        } else if (edge.sheet > k) {
          front(top, q);
        }
      }
    }
  }
  if (bottom.size() == 0) return 1;
  if (down.size() == 0) down.push(bottom[1]);
  if (up.size() == 0) up.push(bottom[bottom.size()]);
  if (bottom[1] != down[1] && have_window_services())
    window_services().askok(nullptr, nullptr, "SIDEWALL LOOP IS NOT CLOSED!", 1);

  LVector left{"leftcol"}, right{"rightcol"};
  left.copy_from_array(&down[1], down.size());
  DVector dist{"dist"}, scal{"scal"};
  for (int32_t i = 2; i <= bottom.size(); ++i) {
    const int32_t b = bottom[i];
    right.resize(0, -1);
    if (i == bottom.size() || i > top.size()) {
      right.copy_from_array(&up[1], up.size());
    } else {
      const int32_t tn = top[i];
      const DPoint3 pb = fm.pos[b], pt = fm.pos[tn];
      const double hb = fm.nodescale[b];
      const double length = pt.z - pb.z;
      CoreMesh::spreadout(dist, scal, hb, std::fmax(hb, length), fm.nodescale[tn], 1, length, 1.2);
      right.push(b);
      for (int32_t m = 2; m < dist.size(); ++m) {
        const int32_t q = fm.make_node(DPoint3{pb.x, pb.y, pb.z + dist[m]}, 0, fuzz);
        fm.set_node_scale(q, scal[m]);
        right.push(q);
      }
      right.push(tn);
    }
    // The strict test: at equal heights the right column advances.
    int32_t l = 1, r = 1;
    while (l < left.size() || r < right.size()) {
      const double zl = l < left.size() ? fm.pos[left[l + 1]].z : 1e37;
      const double zr = r < right.size() ? fm.pos[right[r + 1]].z : 1e37;
      if (zl < zr) {
        fm.make_triangle(left[l], right[r], left[l + 1], 1);
        ++l;
      } else {
        fm.make_triangle(left[l], right[r], right[r + 1], 1);
        ++r;
      }
    }
    left.copy_from_array(&right[1], right.size());
  }
  fm.resolve_nabors2();
  fm.check_mesh("MONITOR 4b TableFace 3D_DOMAIN", 9);
  return 1;
}
