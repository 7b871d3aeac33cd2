// CompMesh joint, edge and face lists: which mesh nodes, sides and legs lie
// on each domain joint, edge and face, built from the node, side and leg
// kinds and boundary ids; and the diagnostic print of an edge's chain.
#include <cstdlib>

#include "base/bstring.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/bit_vector.h"
#include "control/pde_data.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/bary_coords.h"

namespace {

// Outer length n with every inner list (up to the allocated capacity)
// emptied, storage kept; the list takes its name.
void start_list(LVector2& list, const char* name, int32_t n) {
  list.name = name;
  list.Resize(n, 0);
  list.clear_each();
}

// Outer length at least n; inner lists that come into use are emptied, so
// a list cut to length 0 earlier does not show its old contents again.
void open_list(LVector2& list, const char* name, int32_t n) {
  list.name = name;
  const int32_t old = list.size();
  // A list that is already long enough is left alone, so rebuilding one edge or side list keeps
  // the lists of the other edges.
  if (old >= n) return;
  list.Resize(n, 0);
  // Only the newly opened places are emptied: growing from 3 to 5 clears lists 4 and 5, and
  // growing from 0 clears them all.
  for (int32_t i = old + 1; i <= n; ++i) list[i].len = 0;
}

// The returned text belongs to s and lasts only until s is set again. Several values in one print
// call therefore need a separate BString each.
const char* text_of(BString& s, double v) {
  s.set_double(v);
  return s.c_str();
}

}  // namespace

// One joint can collect several nodes, which come out in rising node order because the nodes are
// scanned once from 1 to nnodes. Without a domain the list has length 0, which one_enodelist takes
// as nothing to do.
void CompMesh::build_jnodelist() {
  KX_TRACE_THREAD("CompMesh::build_jnodelist", thread_slot);
  const int32_t joints = domain ? domain->joints.count : 0;
  start_list(jnodelist, "jnodelist", joints);
  for (int32_t n = 1; n <= nnodes; ++n) {
    if (!node_live(n) || nodekind[n] != Joint) continue;
    const int32_t j = nbdid[n];
    if (j >= 1 && j <= joints) jnodelist[j].push(n);
  }
}

// Walks from a node of the edge's first joint, neighbour by neighbour along edge e, until it meets
// a node of the second joint. Success returns from inside the walk, so reaching the end of the
// function means that no start node got through. jnodelist must be built first; while it is empty
// the call returns without touching the chain.
void CompMesh::one_enodelist(int32_t e) {
  KX_TRACE_THREAD("CompMesh::one_enodelist", thread_slot);
  if (jnodelist.size() == 0 || domain == nullptr || e < 1 || e > domain->edges.count) return;
  open_list(enodelist, "enodelist", domain->edges.count);
  const class Edge& edge = *domain->edges[e];
  const int32_t j1 = edge.joint1, j2 = edge.joint2;
  LVector& chain = enodelist[e];
  // Emptied before the joints are checked, so an edge with unknown joints does not keep a chain
  // from an earlier build.
  chain.len = 0;
  const bool j1_known = j1 >= 1 && j1 <= jnodelist.size();
  const bool j2_known = j2 >= 1 && j2 <= jnodelist.size();
  if (j1_known && j2_known) {
    const LVector& starts = jnodelist[j1];
    const LVector& ends = jnodelist[j2];
    LVector nabors;
    for (int32_t i = 1; i <= starts.size(); ++i) {
      const int32_t s = starts[i];
      // A node compressed away leaves 0 in the joint list.
      if (s < 1 || s > nnodes) continue;
      // Each start node begins a fresh chain. When every start fails, the list is left holding the
      // partial chain of the last one tried.
      chain.len = 0;
      chain.push(s);
      int32_t previous = s, current = s;
      for (;;) {
        // The test comes after the push, so a finished chain includes its end node at the second
        // joint.
        if (ends.find(current) != 0) return;
        // A chain never holds more entries than the mesh has nodes; a longer
        // one is running round a loop of edge nodes that misses the joint.
        if (chain.size() >= nnodes) break;
        node_nabors(nabors, current);
        int32_t next = 0;
        for (int32_t k = 1; k <= nabors.size(); ++k) {
          const int32_t v = nabors[k];
          // Leaving out the previous node stops the walk from turning back. On the first step
          // previous and current are both the start node. The first neighbour that shares edge e
          // with the current node is taken.
          if (v != previous && v != current && common_edge(current, v) == e) {
            next = v;
            break;
          }
        }
        // A dead end gives up this start node only; the outer loop goes on to the next one.
        if (next == 0) break;
        chain.push(next);
        previous = current;
        current = next;
      }
    }
  }
  // The text is composed in the thread context's message buffer, cut to its capacity, and then
  // copied to the debug stream.
  char* msg = current_thread_context(-1)->message_buffer;
  std::snprintf(msg, ThreadContext::kMessageCapacity,
                "Failed to connect Edge Nodes on Edge %d Joints (%d,%d)!", e, j1, j2);
  std::fprintf(debug(), "%s\n", msg);
}

// Every list is emptied first, and edges that are not live stay empty. The chains come from
// one_enodelist, so jnodelist has to be current before this call.
void CompMesh::build_enodelist() {
  KX_TRACE_THREAD("CompMesh::build_enodelist", thread_slot);
  const int32_t edges = domain ? domain->edges.count : 0;
  start_list(enodelist, "enodelist", edges);
  for (int32_t e = 1; e <= edges; ++e)
    if (domain->edges[e]->live_edge()) one_enodelist(e);
}

// Each face list starts with the nodes of its boundary chains and then spreads inwards through
// node neighbours. A face whose chains give no node therefore gets no interior nodes either.
void CompMesh::build_fnodelist() {
  KX_TRACE_THREAD("CompMesh::build_fnodelist", thread_slot);
  BitVector marks(nnodes, nnodes);
  // Chains are built here only when there are none. Existing ones are used as they stand, so after
  // a mesh change clear_edge_lists must run first to have them rebuilt.
  if (enodelist.size() == 0) build_enodelist();
  const int32_t faces = domain ? domain->faces.count : 0;
  start_list(fnodelist, "fnodelist", faces);
  LVector nabors;
  for (int32_t f = 1; f <= faces; ++f) {
    const class Face& face = *domain->faces[f];
    // The list of such a face stays empty, as start_list left it.
    if (face.merge > 0) continue;
    marks.clear_all();
    LVector& list = fnodelist[f];
    // Adds a node at most once per face. Neighbouring chains share their joint node: chains 4,7,9
    // and 9,2,4 give 4,7,9,2. The range check comes first because it guards the bit index.
    auto take = [&](int32_t n) {
      if (n < 1 || n > nnodes || marks.test(n)) return;
      marks.set(n);
      list.push(n);
    };
    for (int32_t i = 1; i <= face.loops.size(); ++i) {
      // Loop and edge entries can carry a sign; only the number matters here, as the order of the
      // nodes is not used.
      const int32_t l = std::abs(face.loops[i]);
      if (l < 1 || l > domain->loops.count) continue;
      const LVector& edges = domain->loops[l]->edges;
      for (int32_t k = 1; k <= edges.size(); ++k) {
        const int32_t e = std::abs(edges[k]);
        if (e < 1 || e > enodelist.size()) continue;
        const LVector& chain = enodelist[e];
        for (int32_t m = 1; m <= chain.size(); ++m) take(chain[m]);
      }
    }
    // The list grows while it is walked, so nodes reached only through
    // other interior nodes of the face are reached too.
    for (int32_t p = 1; p <= list.size(); ++p) {
      node_nabors(nabors, list[p]);
      for (int32_t k = 1; k <= nabors.size(); ++k) {
        const int32_t v = nabors[k];
        // The kind and id must both match, so the spread stops at the face's boundary and does not
        // leak into a neighbouring face.
        if (v >= 1 && v <= nnodes && nodekind[v] == Face && nbdid[v] == f) take(v);
      }
    }
  }
}

// A positive e0 rebuilds the sides of that edge and keeps the others; zero or a negative value
// rebuilds them all. The sides are derived from enodelist, which must be up to date.
void CompMesh::build_esidelist(int32_t e0) {
  KX_TRACE_THREAD("CompMesh::build_esidelist", thread_slot);
  const int32_t edges = domain ? domain->edges.count : 0;
  if (e0 <= 0)
    start_list(esidelist, "esidelist", edges);
  else
    open_list(esidelist, "esidelist", edges);
  if (e0 > edges) return;
  const int32_t first = e0 > 0 ? e0 : 1, last = e0 > 0 ? e0 : edges;
  for (int32_t e = first; e <= last; ++e) {
    LVector& sides = esidelist[e];
    sides.len = 0;
    // The list was emptied just above, so an edge without a chain, or a mesh without valid sides,
    // ends with no sides rather than old ones.
    if (e > enodelist.size() || !validsides) continue;
    const LVector& chain = enodelist[e];
    // Each pair of consecutive nodes names one side: chain 5,9,12 gives the pairs (5,9) and
    // (9,12). A chain of one node gives none. Pairs without a common cell or slot are skipped, so
    // position i in the result need not be the i-th pair.
    for (int32_t i = 1; i < chain.size(); ++i) {
      const int32_t u = chain[i], v = chain[i + 1];
      if (u < 1 || v < 1 || u > nnodes || v > nnodes) continue;
      const int32_t c = common_cell(u, v);
      const int k = c > 0 ? any_side_slot2(c, u, v) : 0;
      if (k > 0) sides.push(sidix(c, k));
    }
  }
}

void CompMesh::build_fsidelist() {
  KX_TRACE_THREAD("CompMesh::build_fsidelist", thread_slot);
  const int32_t faces = domain ? domain->faces.count : 0;
  start_list(fsidelist, "fsidelist", faces);
  for (int32_t s = 1; s <= nsides; ++s) {
    // A deleted side keeps its kind until compression; it lies on no face.
    if (!side_live(s) || sidekind[s] != Face) continue;
    const int32_t f = sbdid[s];
    if (f >= 1 && f <= faces) fsidelist[f].push(s);
  }
}

void CompMesh::build_fleglist() {
  KX_TRACE_THREAD("CompMesh::build_fleglist", thread_slot);
  const int32_t faces = domain ? domain->faces.count : 0;
  start_list(fleglist, "fleglist", faces);
  for (int32_t g = 1; g <= nlegs; ++g) {
    if (!leg_live(g)) continue;
    const int32_t id = lbdid[g];
    if (legkind[g] == Face) {
      if (id >= 1 && id <= faces) fleglist[id].push(g);
    } else if (legkind[g] == Edge && id >= 1 && id <= domain->edges.count) {
      // A leg on a domain edge belongs to every face that meets there, so it is pushed once per
      // entry: faces 3 and -5 put it in lists 3 and 5.
      const LVector& on = domain->edges[id]->faces;
      for (int32_t i = 1; i <= on.size(); ++i) {
        const int32_t f = std::abs(on[i]);
        if (f >= 1 && f <= faces) fleglist[f].push(g);
      }
    }
  }
}

// Length 0 is what makes build_fnodelist build the chains again. The face node and edge side lists
// go too, since both are derived from the chains.
void CompMesh::clear_edge_lists() {
  enodelist.Resize(0, 0);
  fnodelist.Resize(0, 0);
  esidelist.Resize(0, 0);
}

void CompMesh::print_edgenodes(FILE* f, int32_t e, const char* title) {
  KX_TRACE_THREAD("CompMesh::print_edgenodes", thread_slot);
  // An edge number out of range gives a null edge; the header then shows joints (0,0) and the
  // print goes on.
  const class Edge* edge =
      domain && e >= 1 && e <= domain->edges.count ? domain->edges[e] : nullptr;
  std::fprintf(f, "\n%s Edge%5d joints(%d,%d)", title ? title : "", e, edge ? edge->joint1 : 0,
               edge ? edge->joint2 : 0);
  if (edge)
    for (int32_t i = 1; i <= edge->names.length(); ++i)
      std::fprintf(f, "'%s' ", edge->names[i].c_str());
  if (edge && !edge->live_edge()) {
    std::fprintf(f, "DEAD)\n");
    return;
  }
  const int32_t count = e >= 1 && e <= enodelist.size() ? enodelist[e].size() : 0;
  std::fprintf(f, ", %d Boundary Nodes\n", count);
  // Falls back to the plain axis letter when there is no owner or its name for the coordinate is
  // empty.
  auto name = [this](int n, const char* fallback) {
    const BString* s = owner ? owner->coordinate_name(n) : nullptr;
    return s && s->length() > 0 ? s->c_str() : fallback;
  };
  BString a, b, c;
  for (int32_t j = 1; j <= count; ++j) {
    const int32_t n = enodelist[e][j];
    // Bad entries are printed and skipped before anything is indexed with them, so a damaged chain
    // can still be listed to its end.
    if (n == 0) {
      std::fprintf(f, "%6d | %7d | <<<<<<<<<<<<<<<< BAD ENTRY! n == 0\n", j, 0);
      continue;
    }
    if (n < 0 || n > nnodes) {
      std::fprintf(f, "%6d | %7d | <<<<<<<<<<<<<<<< BAD ENTRY! n > nnodes\n", j, n);
      continue;
    }
    const DPoint3& p = pos[n];
    std::fprintf(f, "%6d | %7d | ", j, n);
    std::fprintf(f, "(%s,%s,%s)=", name(1, "X"), name(2, "Y"), name(3, "Z"));
    std::fprintf(f, "(%s,%s,%s) ", text_of(a, p.x), text_of(b, p.y), text_of(c, p.z));
    if (coordsys) {
      double rc[2];
      cylinder_coords(rc, p, coordsys == 7 ? 'x' : 'y');
      std::fprintf(f, "(%s,%s)", name(4, "R"), name(5, "PHI"));
      std::fprintf(f, "=(%s,%s) ", text_of(a, rc[0]), text_of(b, rc[1]));
    }
    const int kind = nodekind[n];
    const int32_t id = nbdid[n];
    int32_t bcset = 0;
    // For a joint node the boundary id counts joints; for other kinds it is looked up among the
    // edges here. An id outside its table leaves the set at 0.
    if (kind == Joint && domain && id >= 1 && id <= domain->joints.count)
      bcset = domain->joints[id]->bcset;
    else if (kind != Joint && domain && id >= 1 && id <= domain->edges.count)
      bcset = domain->edges[id]->bcset;
    // Kinds beyond Pboundary print as a question mark, so the name table is not read past that
    // entry.
    std::fprintf(f, " | %6s%4d | BCSET%3d", kind <= Pboundary ? kNodeKindNames[kind] : "?", id,
                 bcset);
    if (scaled && n <= nodescale.size()) std::fprintf(f, " | Scale %g", nodescale[n]);
    std::fputc('\n', f);
  }
}
