// Boundary spacing: the cell size wanted at a point from the spacing
// realised on the border nodes (growing linearly with the distance from
// them), the mesh controls and the global spacing; the border boxes that
// let the 3-D front ask it cheaply; the controls' demand at one boundary
// node. Node images (set_nodeimage, is_nodeimage) are here too.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/rt_exception.h"
#include "base/service_thread_vector.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "expr/tree.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "geometry/domain_evaluation.h"
#include "mesh/model/core_mesh.h"

namespace {

// Below this many border boxes the hand-over costs more than it saves.
constexpr size_t kParallelBorderBoxes = 4096;

// The single-precision 1e37 that starts the nearest-distance searches.
const double kFar = static_cast<double>(1e37f);

double distance(const DPoint3& a, const DPoint3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void add_controls(std::vector<int32_t>& out, const NVector& controls) {
  for (int32_t i = 1; i <= controls.size(); ++i) {
    const int32_t k = controls[i];
    if (k != 0 && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
}


// The least value before a given list position: a tree of the border
// entries split at the median of the widest axis, each part keeping its
// bounding box, least list position and least scale. A part whose entries
// all come at or after the limit, or whose least scale plus the growth
// times the distance to its box already exceeds the least value found, is
// passed by: the ring search for this answer reaches across the whole grid
// when the best node comes early in the list.
class PrefixNearest {
 public:
  PrefixNearest(const LDVector& list, const DPoint3Vector& pos, double grow,
                const std::vector<int32_t>& entries)
      : list_(list), pos_(pos), grow_(grow), order_(entries) {
    if (!order_.empty()) build(0, static_cast<int32_t>(order_.size()));
  }

  // The entry q < limit of least scale + grow * distance from m below kFar,
  // the lowest q on a tie; 0 for none. value_of is the value the caller
  // compares, so the answer is the one its own scan would give.
  template <class Value>
  int32_t least_before(int32_t limit, const DPoint3& m, const Value& value_of) const {
    int32_t found = 0;
    double found_value = kFar;
    if (!parts_.empty()) search(0, limit, m, value_of, found, found_value);
    return found;
  }

 private:
  struct Part {
    double lo[3], hi[3];
    double least_scale;
    int32_t least_q;
    int32_t begin, end;     // entries in order_
    int32_t left = -1, right = -1;
  };
  static constexpr int32_t kLeaf = 8;

  static double coord(const DPoint3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

  int32_t build(int32_t begin, int32_t end) {
    const int32_t at = static_cast<int32_t>(parts_.size());
    parts_.push_back(Part{});
    Part part{};
    part.begin = begin;
    part.end = end;
    part.least_scale = 1e300;
    part.least_q = INT32_MAX;
    for (int a = 0; a < 3; ++a) {
      part.lo[a] = 1e300;
      part.hi[a] = -1e300;
    }
    for (int32_t e = begin; e < end; ++e) {
      const int32_t q = order_[e];
      const DPoint3& p = pos_[list_.index[q]];
      for (int a = 0; a < 3; ++a) {
        part.lo[a] = std::min(part.lo[a], coord(p, a));
        part.hi[a] = std::max(part.hi[a], coord(p, a));
      }
      part.least_scale = std::min(part.least_scale, list_.value[q]);
      part.least_q = std::min(part.least_q, q);
    }
    if (end - begin > kLeaf) {
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (part.hi[a] - part.lo[a] > part.hi[axis] - part.lo[axis]) axis = a;
      const int32_t mid = begin + (end - begin) / 2;
      std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                       [&](int32_t a, int32_t b) {
                         return coord(pos_[list_.index[a]], axis) < coord(pos_[list_.index[b]], axis);
                       });
      part.left = build(begin, mid);
      part.right = build(mid, end);
    }
    parts_[at] = part;
    return at;
  }

  // Never above the value of any entry in the part: each rounded step is
  // monotone in the distance it comes from.
  double lower_bound(const Part& part, const DPoint3& m) const {
    double sum = 0;
    for (int a = 0; a < 3; ++a) {
      const double x = coord(m, a);
      const double g = x < part.lo[a] ? part.lo[a] - x : x > part.hi[a] ? x - part.hi[a] : 0.0;
      sum += g * g;
    }
    return part.least_scale + grow_ * std::sqrt(sum);
  }

  template <class Value>
  void search(int32_t at, int32_t limit, const DPoint3& m, const Value& value_of, int32_t& found,
              double& found_value) const {
    const Part& part = parts_[at];
    if (part.least_q >= limit || lower_bound(part, m) > found_value) return;
    if (part.left < 0) {
      for (int32_t e = part.begin; e < part.end; ++e) {
        const int32_t q = order_[e];
        if (q >= limit) continue;
        const double w = value_of(q);
        if (w < found_value || (w == found_value && found != 0 && q < found)) {
          found_value = w;
          found = q;
        }
      }
      return;
    }
    int32_t first = part.left, second = part.right;
    if (lower_bound(parts_[second], m) < lower_bound(parts_[first], m)) std::swap(first, second);
    search(first, limit, m, value_of, found, found_value);
    search(second, limit, m, value_of, found, found_value);
  }

  const LDVector& list_;
  const DPoint3Vector& pos_;
  double grow_;
  std::vector<int32_t> order_;
  std::vector<Part> parts_;
};

// The border boxes without scanning the whole border list for every box:
// the nodes are bucketed by box and each box looks at rings of boxes
// around it until no farther node can matter. The answers are the whole
// scan's: a box's value is the least of gspace and every node's scale plus
// GROW3D times its distance; its items are the nodes inside it or below
// that value plus GROW3D times the box edge, the first node of least value
// (below 1e37) and the one that was least before it in list order. A node
// r rings away is at least (r - 1) box edges from the box's centre (a node
// outside the grid is clamped into a box no nearer). False (nothing done)
// for inputs the bounds do not cover: a negative or non-finite growth,
// scale or position; the caller then scans.
bool fill_border_boxes_by_rings(const LDVector& list, BoxGrid& grid, double d, double grow,
                                double gspace, const DPoint3Vector& pos, int32_t nnodes,
                                std::vector<double>& values, ServiceThreadVector* pool) {
  if (!(grow >= 0) || !std::isfinite(grow) || !(d > 0)) return false;
  const int32_t nx = grid.nx, ny = grid.ny, nz = grid.nz;
  const size_t boxes = static_cast<size_t>(nx) * ny * nz;
  auto flat = [&](int32_t i, int32_t j, int32_t k) {
    return (static_cast<size_t>(i - 1) * ny + (j - 1)) * nz + (k - 1);
  };
  auto index_of = [&](double x, double o, int32_t n) {
    const double t = std::floor((x - o) / d);
    if (t < 0) return 1;
    if (t >= n) return n;
    return static_cast<int32_t>(t) + 1;
  };
  // Bucket the valid entries (in list order within each box).
  std::vector<int32_t> first(boxes + 1, 0);
  std::vector<int32_t> where(static_cast<size_t>(list.size()) + 1, -1);
  double least_scale = 1e300;
  for (int32_t q = 1; q <= list.size(); ++q) {
    const int32_t node = list.index[q];
    if (node <= 0 || node > nnodes) continue;
    const DPoint3& p = pos[node];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) ||
        !std::isfinite(list.value[q]))
      return false;
    least_scale = std::min(least_scale, list.value[q]);
    const size_t b = flat(index_of(p.x, grid.origin[0], nx), index_of(p.y, grid.origin[1], ny),
                          index_of(p.z, grid.origin[2], nz));
    where[q] = static_cast<int32_t>(b);
    ++first[b + 1];
  }
  for (size_t b = 0; b < boxes; ++b) first[b + 1] += first[b];
  std::vector<int32_t> members(static_cast<size_t>(first[boxes]));
  {
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (int32_t q = 1; q <= list.size(); ++q)
      if (where[q] >= 0) members[fill[where[q]]++] = q;
  }
  const int32_t rings = std::max({nx, ny, nz});
  auto bound = [&](int32_t r) { return least_scale + grow * (r > 1 ? (r - 1) * d : 0.0); };
  // Calls visit(q) for every node in the boxes r rings from (i, j, k).
  auto ring = [&](int32_t i, int32_t j, int32_t k, int32_t r, auto&& visit) {
    for (int32_t a = std::max(1, i - r); a <= std::min(nx, i + r); ++a)
      for (int32_t b = std::max(1, j - r); b <= std::min(ny, j + r); ++b) {
        const bool side = std::abs(a - i) == r || std::abs(b - j) == r;
        for (int32_t c = std::max(1, k - r); c <= std::min(nz, k + r); ++c) {
          if (!side && std::abs(c - k) != r) {
            c = std::max(c, k + r - 1);  // skip to the far face of the ring
            continue;
          }
          const size_t box = flat(a, b, c);
          for (int32_t m = first[box]; m < first[box + 1]; ++m) visit(members[m]);
        }
      }
  };
  auto centre = [&](int32_t i, int32_t j, int32_t k) {
    return DPoint3{grid.origin[0] + (i - 0.5) * d, grid.origin[1] + (j - 0.5) * d,
                   grid.origin[2] + (k - 0.5) * d};
  };
  auto value_at = [&](int32_t q, const DPoint3& m) {
    return list.value[q] + grow * distance(m, pos[list.index[q]]);
  };
  // With no growth every node's value is its scale wherever the box is.
  int32_t still_best = 0, still_second = 0;
  if (grow == 0) {
    double b = kFar, s = kFar;
    for (int32_t q = 1; q <= list.size(); ++q) {
      if (where[q] < 0) continue;
      const double v = list.value[q] + 0.0;
      if (v < b) {
        s = b;
        still_second = still_best;
        b = v;
        still_best = q;
      }
    }
    (void)s;
  }
  const PrefixNearest before(list, pos, grow, grow > 0 ? members : std::vector<int32_t>{});
  // Each box reads only what is built above and writes only its own value
  // and items, so the boxes may be filled in any order.
  auto fill_box = [&](int32_t i, int32_t j, int32_t k, std::vector<int32_t>& items) {
    const DPoint3 m = centre(i, j, k);
    double v = gspace;
    if (grow == 0) {
      v = std::min(v, least_scale);
    } else {
      for (int32_t r = 0; r <= rings && bound(r) < v; ++r)
        ring(i, j, k, r, [&](int32_t q) { v = std::min(v, value_at(q, m)); });
    }
    values[flat(i, j, k)] = v;
    const double threshold = v + grow * d;
    items.clear();
    for (int32_t r = 0; r <= rings; ++r) {
      if (!(r <= 1 || bound(r) < threshold)) break;
      ring(i, j, k, r, [&](int32_t q) {
        const DPoint3& n = pos[list.index[q]];
        const double w = value_at(q, m);
        const bool inside = std::fabs(n.x - m.x) <= d / 2 && std::fabs(n.y - m.y) <= d / 2 &&
                            std::fabs(n.z - m.z) <= d / 2;
        if (inside || w < threshold) items.push_back(q);
      });
    }
    int32_t best = 0, second = 0;
    if (grow == 0) {
      best = still_best;
      second = still_second;
    } else {
      // The least of all (far from the border the rings would cross
      // the grid for it), then the least before it in list order; the
      // lowest number on a tie.
      const auto value_of = [&](int32_t q) { return value_at(q, m); };
      best = before.least_before(INT32_MAX, m, value_of);
      if (best > 0) second = before.least_before(best, m, value_of);
    }
    if (best) items.push_back(best);
    if (second) items.push_back(second);
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    LVector& box = grid.box(i, j, k);
    box.resize(0, 0);
    for (int32_t q : items) box.push(q);
  };
  // Boxes first..last of the grid in i, j, k order (1-based).
  auto fill_boxes = [&](int32_t first, int32_t last) {
    std::vector<int32_t> items;
    for (int32_t b = first - 1; b < last; ++b) {
      const int32_t k = b % nz + 1, j = b / nz % ny + 1, i = b / nz / ny + 1;
      fill_box(i, j, k, items);
    }
  };
  if (pool && pool->count() > 1 && boxes >= kParallelBorderBoxes && boxes <= INT32_MAX) {
    using Fill = decltype(fill_boxes);
    pool->parallel_service(
        [](void* data, int first, int last, int, int slot) {
          KX_TRACE_THREAD("CoreMesh::build_border_boxes:fill", slot);
          (*static_cast<Fill*>(data))(first, last);
        },
        &fill_boxes, static_cast<int>(boxes), "CoreMesh::build_border_boxes:fill");
  } else {
    fill_boxes(1, static_cast<int32_t>(boxes));
  }
  return true;
}
}  // namespace

CoreMesh::FormulaEvaluation CoreMesh::formula_evaluation(Evaluator& ev) {
  return [&ev](const Tree* formula, const DPoint3& at, int component) -> double {
    if (component == 0) {
      bool ok = true;
      return DomainEvaluation::value_at(ev, formula, at, ok);
    }
    DPoint3 v{0, 0, 0};
    // A gradient that cannot be evaluated there is no number to step by.
    if (!DomainEvaluation::vector_at(ev, formula, at, v)) return std::nan("");
    return component == 1 ? v.x : component == 2 ? v.y : v.z;
  };
}

double CoreMesh::control_size(int32_t k, const DPoint3& p, const FormulaEvaluation& ev) const {
  if (owner == nullptr || k < 1 || k > owner->mesh_control_values.size()) {
    char text[96];
    std::snprintf(text, sizeof text, "Mesh Control %d is not defined", k);
    Exec_Error(text);
  }
  double v = owner->mesh_control_values[k];
  const Tree* tree = owner->mesh_control_trees && k <= owner->mesh_control_trees->size()
                         ? (*owner->mesh_control_trees)[k]
                         : nullptr;
  if (v == 0.0) {
    // A constant 0 has no expression to evaluate: it is a size of 0.
    if (tree == nullptr || !ev) Parse_Error_noloc("Mesh Control Size is too small!", nullptr, nullptr);
    v = ev(tree, p, 0);
  }
  // A size that is 0, negative or not a number would stall every node
  // placement that divides by it.
  if (!(v > 1e-6 * gspace)) {
    if (tree) Parse_Error(tree->where, "Mesh Control Size is too small!", nullptr, nullptr);
    Parse_Error_noloc("Mesh Control Size is too small!", nullptr, nullptr);
  }
  return v;
}

double CoreMesh::bspace_feature(const DPoint3& p, const LDVector& border, const NVector& controls,
                                const FormulaEvaluation& ev, double* mean_distance) {
  KX_TRACE_THREAD("CoreMesh::bspace_feature", thread_slot);
  const double grow = owner ? owner->grow2d : 0.0;
  double s = gspace;
  NearestTwo nearest;
  for (int32_t q = 1; q <= border.size(); ++q) {
    const int32_t node = border.index[q];
    if (node <= 0 || node > nnodes) continue;
    const double d = distance(p, pos[node]);
    s = std::min(s, border.value[q] + grow * d);
    nearest.see(d);
  }
  if (mean_distance) *mean_distance = nearest.mean();
  for (int32_t i = 1; i <= controls.size(); ++i) s = std::min(s, control_size(controls[i], p, ev));
  return s;
}

double CoreMesh::boxed_bspace_feature(const DPoint3& p, const LDVector& border, BoxGrid& grid,
                                      const NVector& controls, const FormulaEvaluation& ev) {
  KX_TRACE_THREAD("CoreMesh::boxed_bspace_feature", thread_slot);
  if (grid.empty() || (owner && owner->dofullborder))
    return bspace_feature(p, border, controls, ev, nullptr);
  // A grid without reach gathers just the box p is in: read it directly,
  // as the front asks this for every step of every proposal.
  const LVector* box = nullptr;
  if (grid.reach == 0) {
    box = &grid.box_at(p);
  } else {
    grid.gather(p, true);
    if (grid.found.size() != 1) Exec_Error("Too Many Border Boxes");
    box = grid.found[0];
  }
  double s = boxed_border_spacing(p, border, *box);
  for (int32_t i = 1; i <= controls.size(); ++i) s = std::min(s, control_size(controls[i], p, ev));
  return s;
}

double CoreMesh::boxed_border_spacing(const DPoint3& p, const LDVector& border,
                                      const LVector& box) const {
  const double grow = owner ? owner->grow3d : 0.0;
  // With a growth that is not negative, an entry whose value is not below
  // the spacing so far cannot lower it: its distance is not needed.
  const bool rising = grow >= 0;
  double s = gspace;
  for (int32_t i = 1; i <= box.size(); ++i) {
    const int32_t q = box[i];
    if (q < 1 || q > border.size()) continue;
    const int32_t node = border.index[q];
    if (node <= 0 || node > nnodes) continue;
    const double v = border.value[q];
    if (rising && v >= s) continue;
    s = std::min(s, v + grow * distance(p, pos[node]));
  }
  return s;
}

double CoreMesh::build_border_boxes(int32_t region) {
  KX_TRACE_THREAD("CoreMesh::build_border_boxes", thread_slot);
  if (region < 1 || region > borders.size() || borders[region].size() == 0) return 0;
  const LDVector& list = borders[region];
  const bool timing = ms_timing();
  const uint32_t mark = timing ? GlobalData::elapsed_ms(0) : 0;
  double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  double sum = 0;
  int32_t used = 0;
  for (int32_t q = 1; q <= list.size(); ++q) {
    const int32_t node = list.index[q];
    if (node <= 0 || node > nnodes) continue;
    const double c[3] = {pos[node].x, pos[node].y, pos[node].z};
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(box[a], c[a]);
      box[a + 3] = std::max(box[a + 3], c[a]);
    }
    sum += list.value[q];
    ++used;
  }
  // Only dead entries: nothing to box, as for an empty list.
  if (used == 0) return 0;
  validborders = 0;
  if (domain && region <= domain->regions.count)
    std::copy(box, box + 6, domain->regions[region]->box);
  const double mean = sum / used;
  if (borderboxes.count < region) borderboxes.resize(borders.size(), borders.size());
  BoxGrid& grid = borderboxes[region];
  const double d = grid.size_for(box, 0, mean);
  const double grow = owner ? owner->grow3d : 0.0;
  auto centre = [&](int32_t i, int32_t j, int32_t k) {
    return DPoint3{grid.origin[0] + (i - 0.5) * d, grid.origin[1] + (j - 0.5) * d,
                   grid.origin[2] + (k - 0.5) * d};
  };
  // Box values first (the temporary three-level array of the build).
  std::vector<double> values(static_cast<size_t>(grid.nx) * grid.ny * grid.nz);
  auto at = [&](int32_t i, int32_t j, int32_t k) -> double& {
    return values[(static_cast<size_t>(i - 1) * grid.ny + (j - 1)) * grid.nz + (k - 1)];
  };
  if (fill_border_boxes_by_rings(list, grid, d, grow, gspace, pos, nnodes, values, mesh_workers())) {
    if (timing)
      std::fprintf(debug(), "borderboxes TIME = %d MS\n",
                   static_cast<int>(GlobalData::elapsed_ms(mark)));
    validborders = 1;
    return d;
  }
  for (int32_t i = 1; i <= grid.nx; ++i)
    for (int32_t j = 1; j <= grid.ny; ++j)
      for (int32_t k = 1; k <= grid.nz; ++k) {
        const DPoint3 m = centre(i, j, k);
        double v = gspace;
        for (int32_t q = 1; q <= list.size(); ++q) {
          const int32_t node = list.index[q];
          if (node <= 0 || node > nnodes) continue;
          v = std::min(v, list.value[q] + grow * distance(m, pos[node]));
        }
        at(i, j, k) = v;
      }
  std::vector<uint8_t> marked(static_cast<size_t>(list.size()) + 1);
  for (int32_t i = 1; i <= grid.nx; ++i)
    for (int32_t j = 1; j <= grid.ny; ++j)
      for (int32_t k = 1; k <= grid.nz; ++k) {
        const DPoint3 m = centre(i, j, k);
        const double threshold = at(i, j, k) + grow * d;
        std::fill(marked.begin(), marked.end(), 0);
        double best_value = kFar;
        int32_t best = 0, second = 0;
        for (int32_t q = 1; q <= list.size(); ++q) {
          const int32_t node = list.index[q];
          if (node <= 0 || node > nnodes) continue;
          const DPoint3& n = pos[node];
          const double v = list.value[q] + grow * distance(m, n);
          const bool inside = std::fabs(n.x - m.x) <= d / 2 && std::fabs(n.y - m.y) <= d / 2 &&
                              std::fabs(n.z - m.z) <= d / 2;
          if (inside || v < threshold) marked[q] = 1;
          if (v < best_value) {
            best_value = v;
            second = best;
            best = q;
          }
        }
        if (best) marked[best] = 1;
        if (second) marked[second] = 1;
        LVector& items = grid.box(i, j, k);
        items.resize(0, 0);
        for (int32_t q = 1; q <= list.size(); ++q)
          if (marked[q]) items.push(q);
      }
  if (timing) {
    std::fprintf(debug(), "borderboxes TIME = %d MS\n",
                 static_cast<int>(GlobalData::elapsed_ms(mark)));
  }
  validborders = 1;
  return d;
}

double CoreMesh::border_feature(int32_t node, const FormulaEvaluation& ev) {
  KX_TRACE_THREAD("CoreMesh::border_feature", thread_slot);
  double s = gspace;
  const int kind = nodekind[node];
  if (kind == Interior) Exec_Error("Interior Node in Border_Feature!");
  std::vector<int32_t> controls;
  const int32_t id = nbdid[node];
  if (domain) {
    auto region = [&](int32_t r) {
      if (r >= 1 && r <= domain->regions.count) add_controls(controls, domain->regions[r]->spaces);
    };
    auto face = [&](int32_t f) {
      if (f >= 1 && f <= domain->faces.count) add_controls(controls, domain->faces[f]->fspaces);
    };
    auto edge = [&](int32_t e) {
      if (e >= 1 && e <= domain->edges.count) add_controls(controls, domain->edges[e]->spaces);
    };
    if (kind == Joint && id >= 1 && id <= domain->joints.count) {
      const class Joint& j = *domain->joints[id];
      for (int32_t i = 1; i <= j.regions.size(); ++i) region(j.regions[i]);
      for (int32_t i = 1; i <= j.edges.size(); ++i) edge(std::abs(j.edges[i]));
      // A joint lies on every face that meets there, as an edge node lies
      // on its edge's faces.
      for (int32_t i = 1; i <= j.faces.size(); ++i) face(j.faces[i]);
    } else if (kind == Edge && id >= 1 && id <= domain->edges.count) {
      const class Edge& e = *domain->edges[id];
      edge(id);
      for (int32_t i = 1; i <= e.regions.size(); ++i) region(e.regions[i]);
      for (int32_t i = 1; i <= e.faces.size(); ++i) face(std::abs(e.faces[i]));
    } else if (kind == Face && id >= 1 && id <= domain->faces.count) {
      const class Face& f = *domain->faces[id];
      face(id);
      if (f.left > 0) region(f.left);
      if (f.right > 0) region(f.right);
    }
  }
  for (int32_t k : controls) s = std::min(s, control_size(k, pos[node], ev));
  return s;
}

// ---- node images ----

void CoreMesh::set_nodeimage(int32_t a, int32_t b) {
  if (nodeimage.size() < nnodes) {
    const int32_t old = nodeimage.size();
    nodeimage.name = "nodeimage";
    nodeimage.resize(nnodes, maxnodes);
    for (int32_t i = old + 1; i <= nnodes; ++i) nodeimage[i] = 0;
    imaged = 1;
  }
  if (a >= 1 && a <= nodeimage.size()) nodeimage[a] = b;
  if (b >= 1 && b <= nodeimage.size()) nodeimage[b] = a;
}

bool CoreMesh::is_nodeimage(int32_t a, int32_t b) const {
  if (!imaged || a < 1 || b < 1 || a > nodeimage.size() || b > nodeimage.size()) return false;
  return nodeimage[a] == b && nodeimage[b] == a;
}
