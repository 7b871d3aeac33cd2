/*
 * Turns the selector names of an integral record into the sets of regions, faces and edges it is
 * evaluated over. Each lookup scans the names for the first unused one of its own category and
 * marks it used, so the order in which a builder calls the lookups decides how a name shared by
 * two categories is read. A builder first sizes and clears the sets, then resolves the selectors,
 * walks the domain to mark what matches, and finally rejects names that no lookup claimed. The
 * results and the used marks all live in the record.
 */
#include "equations/selector_list.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "base/rt_exception.h"
#include "base/window_services.h"
#include "equations/fit_list.h"
#include "equations/job_log.h"
#include "expr/tree.h"
#include "geometry/domain.h"

namespace {

// The whole word must match, but case does not count, so "all" and "ALL" are the same selector.
bool is_word(const BString& name, const char* word) {
  return strcasecmp(name.c_str(), word) == 0;
}

const char* op_title(int32_t op) { return Tree::op_row(op).TrapName; }

// The question of an empty selection: "Continue" goes on, "Abort" stops
// with the question's text at the record's expression. A batch run does
// not ask: the run log gets the line and the run stops.
void empty_selection(const FitRecord& record, const char* format, int32_t op) {
  char text[160];
  std::snprintf(text, sizeof text, format, op_title(op));
  // Stopping is the default; only an answer from an interactive user can change it.
  bool abort = true;
  if (have_window_services() && !window_services().is_batch())
    abort = !window_services().askyesno(nullptr, "Error", text, true, 4);
  if (!abort) return;
  // Without a problem the line still comes out, since job_log_line then turns to the program log.
  PDEData* problem = record.problem ? *record.problem : nullptr;
  job_log_line(problem, text);
  // The expression gives the more exact position; the record's own place in the script is used
  // when there is no expression.
  if (record.main) Parse_Error_at_tree(record.main, text, nullptr, nullptr);
  Parse_Error(record.where, text, nullptr, nullptr);
}

// Does not return. The builders depend on this: after a failed check they go on without testing
// the value again.
[[noreturn]] void at_record(const FitRecord& record, const char* message) {
  Parse_Error(record.where, message, nullptr, nullptr);
}

void fresh_set(BitVector& set, int32_t n) {
  set.release();  // a record resolved again (a new analysis) starts over
  set.create(n, n);
  set.clear_all();
}

// Must run before any lookup, because it also clears the used marks; marks left from an earlier
// resolution would hide names from the lookups.
void size_sets(FitRecord& record, const Domain& domain) {
  fresh_set(record.regions, domain.regions.count + 1);
  fresh_set(record.faces, domain.faces.count + 1);
  fresh_set(record.edges, domain.edges.count + 1);
  fresh_set(record.halvings, domain.edges.count + 1);
  const int n = record.names.length();
  record.names_used.resize(n, n);
  for (int i = 1; i <= n; ++i) record.names_used[i] = 0;
}

// Searches the whole tree, taking at most three leaves per node; a null tree contains nothing.
bool contains_op(const Tree* t, int op) {
  if (t == nullptr) return false;
  if (t->op == op) return true;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (contains_op(t->leaf(k), op)) return true;
  return false;
}

// An empty selector name (an evaluation given no selector) selects
// nothing: a 2-D domain's one sheet is unnamed and must not match it.
bool unnamed(const BString& name) {
  return name.c_str()[0] == 0;
}

bool any_marked(const BitVector& set) { return set.count() > 0; }

// Returns null for numbers outside the table, so 0 may be passed for a side that has no region.
const Region* region_at(const Domain& domain, int32_t r) {
  return r >= 1 && r <= domain.regions.count ? domain.regions[r] : nullptr;
}

// A missing region does not count as void. Callers that need a real region on a side must
// therefore also test that its number is above 0.
bool is_void(const Domain& domain, int32_t r) {
  const Region* reg = region_at(domain, r);
  return reg != nullptr && (reg->void_flag != 0 || reg->kind == voidreg);
}

// The edge's marking without a region restriction: the edge, its first
// region (and the halving set when both sides are one region), or its
// second region when it has no first.
void mark_edge_free(FitRecord& record, const Edge& edge, int32_t e) {
  // With region 2 on the left and 5 on the right only region 2 is marked, so an interior edge is
  // taken from one side. With region 4 on both sides the edge also enters the halving set.
  record.edges.set(e);
  if (edge.left > 0) {
    record.regions.set(edge.left);
    if (edge.right == edge.left) record.halvings.set(e);
  } else if (edge.right > 0) {
    record.regions.set(edge.right);
  }
}

// The region may be known from the edge's own list or from either side, and any of these is
// enough.
bool edge_has_region(const Edge& edge, int32_t r) {
  for (int i = 1; i <= edge.regions.len; ++i)
    if (edge.regions[i] == r) return true;
  return edge.left == r || edge.right == r;
}

bool wall_on_path(const Face& wall, const Loop& path) {
  // A path without a base number matches no wall, so unset numbers cannot be paired with each
  // other.
  if (path.base <= 0) return false;
  for (int i = 1; i <= wall.bloops.len; ++i)
    if (wall.bloops[i] == path.base) return true;
  return false;
}

}  // namespace

// ---- lookups ----

int32_t SelectorList::next_region() {
  FitRecord& r = record_;
  for (int i = 1; i <= r.names.length(); ++i) {
    if (r.names_used[i] || unnamed(r.names[i])) continue;
    // ALL gives the same 0 as no region name at all, but it is marked used so that the final check
    // accepts it.
    if (is_word(r.names[i], "ALL")) {
      r.names_used[i] = 1;
      return 0;
    }
    const int32_t n = domain_.find_region_name(r.names[i].c_str());
    const Region* reg = region_at(domain_, n);
    // A name of a region of another kind stays unused, which leaves a feature's name for
    // next_boundary to claim.
    if (reg != nullptr && reg->kind == includereg) {
      r.names_used[i] = 1;
      return n;
    }
  }
  return 0;
}

// Returns 0 when no unused name is a layer. A name that is found is used up, so a further call
// moves on to the next one.
int32_t SelectorList::next_layer() {
  FitRecord& r = record_;
  for (int i = 1; i <= r.names.length(); ++i) {
    if (r.names_used[i] || unnamed(r.names[i])) continue;
    const int32_t n = domain_.find_layer_name(r.names[i].c_str());
    if (n > 0) {
      r.names_used[i] = 1;
      return n;
    }
  }
  return 0;
}

// Looks for the name among the domain's loops; 0 means that no path was named.
int32_t SelectorList::next_path() {
  FitRecord& r = record_;
  for (int i = 1; i <= r.names.length(); ++i) {
    if (r.names_used[i] || unnamed(r.names[i])) continue;
    const int32_t n = domain_.loops.find_loop_name(r.names[i].c_str());
    if (n > 0) {
      r.names_used[i] = 1;
      return n;
    }
  }
  return 0;
}

// Accepts the name of a feature region and gives its first loop. Loop numbers in a region can
// carry a sign, which is dropped here to obtain an index into the loop table.
int32_t SelectorList::next_boundary() {
  FitRecord& r = record_;
  for (int i = 1; i <= r.names.length(); ++i) {
    if (r.names_used[i] || unnamed(r.names[i])) continue;
    const int32_t n = domain_.find_region_name(r.names[i].c_str());
    const Region* reg = region_at(domain_, n);
    if (reg != nullptr && reg->kind == featurereg && reg->loops.len >= 1) {
      r.names_used[i] = 1;
      return std::abs(reg->loops[1]);
    }
  }
  return 0;
}

// Surfaces are looked up by sheet name, and 0 again means none.
int32_t SelectorList::next_surface() {
  FitRecord& r = record_;
  for (int i = 1; i <= r.names.length(); ++i) {
    if (r.names_used[i] || unnamed(r.names[i])) continue;
    const int32_t n = domain_.find_sheet_name(r.names[i].c_str());
    if (n > 0) {
      r.names_used[i] = 1;
      return n;
    }
  }
  return 0;
}

// Gives 1 for UPPER, -1 for LOWER and 0 for neither. UPPER ends the search at once, while after
// LOWER the scan goes on, so LOWER followed by UPPER gives 1 with both names used.
int SelectorList::side() {
  FitRecord& r = record_;
  int result = 0;
  for (int i = 1; i <= r.names.length(); ++i) {
    if (r.names_used[i]) continue;
    if (is_word(r.names[i], "UPPER")) {
      r.names_used[i] = 1;
      return 1;
    }
    if (is_word(r.names[i], "LOWER")) {
      r.names_used[i] = 1;
      result = -1;
    }
  }
  return result;
}

// Stops at the first non-empty name that no lookup has claimed. It has to follow all lookups of a
// builder, or valid names would be reported as undefined.
void SelectorList::check_all_used(const FitRecord& record) {
  for (int i = 1; i <= record.names.length(); ++i) {
    if (record.names[i].c_str()[0] == 0 || record.names_used[i]) continue;
    char text[200];
    std::snprintf(text, sizeof text, "The Selector \"%s\" is Undefined", record.names[i].c_str());
    at_record(record, text);
  }
}

// ---- builders ----

void SelectorList::find_regions(FitRecord& record, const Domain& domain, int32_t op) {
  size_sets(record, domain);
  SelectorList s(record, domain);
  // A region already resolved in the record takes precedence over the names; 0 stands for any
  // region.
  const int32_t b = record.selector_letter == 'R' && record.selector != 0 ? record.selector
                                                                          : s.next_region();
  if (domain.dimension < 3) {
    if (b > 0) {
      if (b <= domain.regions.count) record.regions.set(b);
    } else {
      for (int32_t r = 1; r <= domain.regions.count; ++r) record.regions.set(r);
    }
  } else {
    const int32_t k = record.selector_letter == 'L' ? record.selector : s.next_layer();
    for (int32_t r = 1; r <= domain.regions.count; ++r) {
      const Region* reg = domain.regions[r];
      if (reg == nullptr) continue;
      // Each of the two conditions is open when its number is 0. Base region 2 without a layer
      // marks that region in every layer; with layer 3 it marks the one region that has both.
      if ((b == 0 || reg->base == b) && (k == 0 || reg->layer == k)) record.regions.set(r);
    }
  }
  // A name that selects nothing would otherwise widen the selection to
  // every region without a word.
  check_all_used(record);
  if (!any_marked(record.regions)) empty_selection(record, "No Evaluation Regions Found for %s", op);
}

// Works in one of three ways: on a named surface, on the side walls of a named path, or, with
// neither, on the outer boundary of the selected region or of the whole domain. Beside each face
// it marks the region from whose side the face is evaluated.
void SelectorList::find_faces(FitRecord& record, const Domain& domain, int32_t op) {
  size_sets(record, domain);
  SelectorList s(record, domain);
  int32_t k, b;
  // The letter tells which kind of selector the record already holds by number; the other kinds
  // are still looked up among the names.
  if (record.selector_letter == 'S') {
    k = record.selector;
    b = s.next_region();
  } else {
    k = s.next_surface();
    b = record.selector_letter == 'R' ? record.selector : s.next_region();
  }
  const int32_t m = s.next_layer();
  const int32_t d = s.next_path();
  const int t = s.side();

  auto base_of = [&](int32_t r) {
    const Region* reg = region_at(domain, r);
    return reg ? reg->base : 0;
  };
  auto layer_of = [&](int32_t r) {
    const Region* reg = region_at(domain, r);
    return reg ? reg->layer : 0;
  };
  auto mark_region = [&](int32_t r) {
    if (r > 0 && r <= domain.regions.count) record.regions.set(r);
  };

  for (int32_t f = 1; f <= domain.faces.count; ++f) {
    const Face* face = domain.faces[f];
    if (face == nullptr || !face->live) continue;
    // A side without a region is reduced to 0, which the tests below take as "nothing there".
    const int32_t lower = face->left > 0 ? face->left : 0;
    const int32_t upper = face->right > 0 ? face->right : 0;
    if (k > 0) {
      if (face->kind != face_surface || face->position != k) continue;
      // The base is read from the region below, or from the one above when there is none below.
      if (b > 0 && base_of(lower > 0 ? lower : upper) != b) continue;
      int32_t region = 0;
      // Layer m lies between surfaces m and m + 1. On surface 3, layer 3 is the region above and
      // layer 2 the one below; any other layer does not touch the surface and the face is skipped.
      if (m > 0) {
        if (face->position == m)
          region = upper;
        else if (face->position == m + 1)
          region = lower;
        else
          continue;
      } else if (lower == 0) {
        region = upper;
      } else if (is_void(domain, lower)) {
        // With a void below, the region above is preferred unless it is missing or void too.
        region = upper > 0 && !is_void(domain, upper) ? upper : lower;
      } else if (upper > 0 && !is_void(domain, upper)) {
        // With material on both sides the upper region is the default, and LOWER selects the
        // other.
        region = t == -1 ? lower : upper;
      } else {
        region = lower;
      }
      // The mesh's sides on a merged patch carry its merge target.
      record.faces.set(face->merge > 0 && face->merge <= domain.faces.count ? face->merge : f);
      mark_region(region);
    } else if (d == 0) {
      if (b > 0) {
        auto matches = [&](int32_t r) {
          return r > 0 && base_of(r) == b && (m == 0 || layer_of(r) == m);
        };
        const bool ml = matches(lower), mu = matches(upper);
        // Equal results mean that the face does not touch the selection or lies inside it. Between
        // two layers of the selected base the face is dropped when no layer is given; with layer 1
        // named only one side matches and the face is kept.
        if (ml == mu) continue;
        record.faces.set(f);
        mark_region(ml ? lower : upper);
      } else if (upper == 0 || is_void(domain, upper)) {
        // A void counts as outside, so a face between material and void belongs to the outer
        // boundary.
        record.faces.set(f);
        mark_region(lower);
      } else if (lower > 0 && !is_void(domain, lower)) {
        continue;  // interior
      } else {
        record.faces.set(f);
        mark_region(upper);
      }
    } else {
      // A path selects side walls only; the surfaces it bounds are not part of it.
      if (face->kind != face_sidewall) continue;
      // Each surface holds its own copy of a path, numbered on its own; a
      // wall knows the paths of its layer edge by their base numbers.
      const Loop* loop = d <= domain.loops.count ? domain.loops[d] : nullptr;
      if (loop == nullptr || !wall_on_path(*face, *loop)) continue;
      // For a wall the position is compared with the layer number, where for a surface above it
      // was the surface number.
      if (m > 0 && face->position != m) continue;
      record.faces.set(f);
      const int32_t r1 = lower, r2 = upper;
      // With a base given, the side that belongs to it is taken, or none. Otherwise a void side
      // gives way to the other, and of two remaining sides the higher number wins: 2 and 5 give 5,
      // and a missing side, being 0, loses to a real region.
      int32_t region;
      if (b > 0)
        region = base_of(r2) == b ? r2 : base_of(r1) == b ? r1 : 0;
      else if (is_void(domain, r1))
        region = r2;
      else if (is_void(domain, r2))
        region = r1;
      else
        region = r1 > r2 ? r1 : r2;
      mark_region(region);
    }
  }
  check_all_used(record);
  if (!any_marked(record.faces)) empty_selection(record, "No Evaluation Faces Found for %s", op);
  if (!any_marked(record.regions)) empty_selection(record, "No Evaluation Regions Found for %s", op);
}

void SelectorList::find_edges_2d(FitRecord& record, const Domain& domain, int32_t op) {
  (void)op;
  size_sets(record, domain);
  SelectorList s(record, domain);
  // The lookup serves as the test here: a name that is a surface's makes the selection illegal in
  // 2-D.
  if (record.selector_letter == 'S' || s.next_surface() > 0)
    at_record(record, "Surface specification is legal only in 3D");
  if (record.selector_letter == 'L' || s.next_layer() > 0)
    at_record(record, "Layer specification is legal only in 3D");
  const int32_t r = record.selector_letter == 'R' ? record.selector : s.next_region();
  int32_t p = s.next_path();
  // A feature's name is tried after the path names, so a path of the same name is found first.
  if (p == 0) p = s.next_boundary();
  const Loop* loop = p > 0 && p <= domain.loops.count ? domain.loops[p] : nullptr;
  // Emptied first so that nothing remains from an earlier resolution; without a path it stays
  // empty.
  record.orientation.resize(0, 0);
  if (loop != nullptr) {
    record.orientation.resize(loop->edges.len, loop->edges.len);
    // Keeps the signed edge numbers in loop order, while the edge set takes their magnitude: an
    // entry of -7 marks edge 7.
    for (int i = 1; i <= loop->edges.len; ++i) record.orientation[i] = loop->edges[i];
  }
  if (r > 0 && r <= domain.regions.count) record.regions.set(r);
  auto visit = [&](int32_t e) {
    if (e < 1 || e > domain.edges.count) return;
    const Edge* edge = domain.edges[e];
    if (edge == nullptr) return;
    // With a region given, only edges that touch it are marked and the region set stays as filled
    // above; without one, each edge brings its own region.
    if (r > 0) {
      if (edge_has_region(*edge, r)) record.edges.set(e);
    } else {
      mark_edge_free(record, *edge, e);
    }
  };
  if (loop != nullptr)
    for (int i = 1; i <= loop->edges.len; ++i) visit(std::abs(loop->edges[i]));
  else
    for (int32_t e = 1; e <= domain.edges.count; ++e) visit(e);
  check_all_used(record);
}

void SelectorList::find_edges_3d(FitRecord& record, const Domain& domain, int32_t op) {
  (void)op;
  size_sets(record, domain);
  SelectorList s(record, domain);
  int32_t a = s.next_path();
  if (a == 0) a = s.next_boundary();
  // A path or feature is required here, whereas in 2-D a missing one means all edges.
  if (a == 0) at_record(record, "No Boundary Specified for Boundary integral");
  const int32_t k = record.selector_letter == 'S' ? record.selector : s.next_surface();
  const Loop* loop = a <= domain.loops.count ? domain.loops[a] : nullptr;
  // When sheet k has no loop of that name, the loop found first stays in use.
  if (k > 0 && loop != nullptr) {
    // The surface's replica of the path: the loop of that name on sheet k.
    for (int32_t l = 1; l <= domain.loops.count; ++l) {
      const Loop* other = domain.loops[l];
      if (other != nullptr && other->sheet == k &&
          strcasecmp(other->name.c_str(), loop->name.c_str()) == 0) {
        loop = other;
        break;
      }
    }
  }
  record.orientation.resize(0, 0);
  // The directions are recorded only if the expression contains this operator; otherwise the list
  // stays empty.
  if (loop != nullptr && record.main != nullptr && contains_op(record.main, TreeOp::vtcomp)) {
    record.orientation.resize(loop->edges.len, loop->edges.len);
    for (int i = 1; i <= loop->edges.len; ++i) record.orientation[i] = loop->edges[i];
  }
  if (record.selector_letter == 'L' || s.next_layer() > 0)
    at_record(record, "Boundary Integral does not accept a Layer specification");
  int32_t e = s.next_region();
  if (e > 0 && k > 0) {
    int32_t found = 0;
    // A region name gives only the base region, so the actual one next to surface k is looked for:
    // the layer above first, then the one below. For surface 3 these are layers 3 and 2.
    for (int32_t layer : {k, k - 1}) {
      for (int32_t r = 1; r <= domain.regions.count && found == 0; ++r) {
        const Region* reg = domain.regions[r];
        if (reg != nullptr && reg->base == e && reg->layer == layer) found = r;
      }
      if (found) break;
    }
    // Neither layer beside the surface contains the named region, so the selection cannot be met.
    if (found == 0) at_record(record, "Can't find requested Region");
    e = found;
  }
  if (e > 0 && e <= domain.regions.count) record.regions.set(e);
  if (loop != nullptr) {
    for (int i = 1; i <= loop->edges.len; ++i) {
      const int32_t n = std::abs(loop->edges[i]);
      if (n < 1 || n > domain.edges.count || domain.edges[n] == nullptr) continue;
      const Edge& edge = *domain.edges[n];
      // As in 2-D, a given region restricts the path to the edges that touch it; otherwise each
      // edge marks its own region.
      if (e > 0) {
        if (edge_has_region(edge, e)) record.edges.set(n);
      } else {
        mark_edge_free(record, edge, n);
      }
    }
  }
  check_all_used(record);
}
