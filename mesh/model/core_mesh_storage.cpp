// CoreMesh entity storage: chunked growth, creation, copies, deletion,
// expunge and prune, compression with remaps, the whole-core copy and the
// size report.
#include <algorithm>
#include <cmath>

#include "base/trace.h"
#include "equations/finder.h"
#include "mesh/model/core_mesh.h"
#include "mesh/model/entity_arrays.h"

namespace {

// Within capacity only len moves, so the entries this exposes hold whatever the storage held
// before; the caller has to write them. Past capacity the work goes to size_array.
template <class V>
void set_length(V& v, int32_t n) {
  if (n > v.capacity()) {
    size_array(v, v.name, n, n);
    return;
  }
  v.len = n;
}

// More rows for a matrix that keeps its columns: the flat storage moves in
// one block copy, and the rows past the kept ones that the old storage held
// are cleared, so that the matrix reads as a fresh copy of its first
// min(rows, I) rows would.
template <class M>
void grow_rows(M& m, int32_t rows, int32_t cap) {
  // Both numbers are read before Resize, which changes them. With I = 5, 8 rows held and rows = 6,
  // rows 1 to 5 are kept and rows 6 to 8 cleared.
  const int32_t kept = std::min(rows, m.I), held = m.row_capacity();
  m.Resize(rows, m.J, grown_storage(held, std::max(cap, rows)));
  for (int32_t i = kept + 1; i <= held; ++i) m.fill_row(i, 0);
}

// A matrix whose columns stay the same keeps its rows when it grows. A new column count, or a
// matrix without storage, goes through Reshape instead, and one with enough room only has its row
// count moved.
template <class M>
void size_matrix(M& m, const char* name, int32_t rows, int32_t cols, int32_t cap) {
  m.name = name;
  if (m.J != cols || m.row_capacity() < cap) {
    if (m.J == cols && m.row_capacity() > 0)
      grow_rows(m, rows, cap);
    else
      m.Reshape(rows, cols, std::max(cap, rows));
    return;
  }
  // Rows between the old count and the new may hold data from before an earlier shrink, so they
  // are cleared: going from I = 10 to rows = 12 clears 11 and 12. When rows is smaller the loop
  // does nothing.
  const int32_t old = m.I;
  m.I = rows;
  for (int32_t i = old + 1; i <= rows; ++i) m.fill_row(i, 0);
}

// Unlike size_matrix, the path within capacity clears nothing. It serves callers that fill the new
// row themselves, as new_cell does for nabor.
template <class M>
void set_rows(M& m, int32_t n) {
  if (n > m.row_capacity()) {
    if (m.row_capacity() > 0)
      grow_rows(m, n, n);
    else
      m.Reshape(n, m.J, n);
    return;
  }
  m.I = n;
}

template <class N>
void size_nested(N& v, const char* name, int32_t n, int32_t cap) {
  v.name = name;
  // The larger of cap and n is asked for, so a cap that lags behind the count cannot leave the
  // vector short.
  v.Resize(n, grown_storage(v.capacity(), std::max(cap, n)));
}

// Rounds want up to a whole number of chunks: 1001 with chunk 500 gives 1500 / 500 * 500 = 1500,
// while 1000 stays 1000. The sum is taken in 64 bits because want + chunk - 1 can pass the 32-bit
// range. The chunk must be positive.
int32_t chunked(int32_t want, int32_t chunk) {
  return static_cast<int32_t>((static_cast<int64_t>(want) + chunk - 1) / chunk * chunk);
}

// All but current are changed in place. The count is not allowed below current, so the more_
// methods do not shrink, and want is not allowed below count. Capacity is rounded with the chunk
// as it came in; a doubled chunk counts only from the next growth.
void grow_rule(int32_t& count, int32_t& want, int32_t current, int32_t& capacity, int32_t& chunk) {
  count = std::max(current, count);
  want = std::max(count, want);
  if (capacity < want) capacity = chunked(want, chunk);
  // Doubles once per call when capacity passes 32 chunks: with chunk 100, a capacity of 3200
  // leaves it alone and 3300 makes it 200. Large meshes thus grow in fewer, larger steps.
  if (32 * static_cast<int64_t>(chunk) < capacity) chunk *= 2;
}

}  // namespace

// ---- growth ----

void CoreMesh::more_cells(int32_t count, int32_t want) {
  KX_TRACE_THREAD("CoreMesh::more_cells", thread_slot);
  // Must come first: it settles count and maxcells, which size every array below, so that they all
  // share one capacity.
  grow_rule(count, want, ncells, maxcells, cellchunk);
  // The rows to clear are found from the matrix's own I, not from ncells, which new_cell has
  // already raised when it calls here.
  size_matrix(nodix, "nodix", count, nvert, maxcells);
  size_matrix(nabor, "nabor", count, nvert, maxcells);
  size_array(cellflags, "cellflags", count, maxcells);
  size_array(cellreg, "cellreg", count, maxcells);
  size_array(cellmat, "cellmat", count, maxcells);
  // Optional tables grow only while their flag is set, so code must test the same flag before
  // indexing them by cell.
  if (validsides) size_matrix(sidix, "sidix", count, nvert, maxcells);
  if (tagged) size_matrix(sbdid_tags, "sbdid_tags", count, nvert, maxcells);
  // Six columns whatever nvert is; delete_cell and expunge walk the same six.
  if (validlegs) size_matrix(legix, "legix", count, 6, maxcells);
  if (history) size_nested(cell_history, "cell_history", count, maxcells);
  ncells = count;
}

void CoreMesh::more_nodes(int32_t count, int32_t want) {
  KX_TRACE_THREAD("CoreMesh::more_nodes", thread_slot);
  // Same scheme as more_cells: the shared capacity is settled first, then each array is brought to
  // it, and nnodes is set last.
  grow_rule(count, want, nnodes, maxnodes, nodechunk);
  size_array(pos, "pos", count, maxnodes);
  size_array(nodeflags, "nodeflags", count, maxnodes);
  size_array(nodekind, "nodekind", count, maxnodes);
  size_array(nbdid, "nbdid", count, maxnodes);
  size_nested(nodecells, "nodecells", count, maxnodes);
  if (scaled) size_array(nodescale, "nodescale", count, maxnodes);
  if (imaged) size_array(nodeimage, "nodeimage", count, maxnodes);
  if (history) size_nested(node_history, "node_history", count, maxnodes);
  nnodes = count;
}

void CoreMesh::more_sides(int32_t count, int32_t want) {
  KX_TRACE_THREAD("CoreMesh::more_sides", thread_slot);
  grow_rule(count, want, nsides, maxsides, sidechunk);
  size_matrix(sidecells, "sidecells", count, 2, maxsides);
  size_array(sideflags, "sideflags", count, maxsides);
  size_array(sidekind, "sidekind", count, maxsides);
  size_array(sbdid, "sbdid", count, maxsides);
  // In two dimensions bulge is indexed by side, while more_legs sizes it by leg. The ndim test
  // keeps this growth away from entries that belong to legs.
  if (ndim == 2 && curved) size_array(bulge, "bulge", count, maxsides);
  if (validsiderefs) size_array(srefnode, "srefnode", count, maxsides);
  nsides = count;
}

void CoreMesh::more_legs(int32_t count, int32_t want) {
  KX_TRACE_THREAD("CoreMesh::more_sides", thread_slot);
  grow_rule(count, want, nlegs, maxlegs, legchunk);
  size_nested(legcells, "legcells", count, maxlegs);
  size_array(legflags, "legflags", count, maxlegs);
  size_array(legkind, "legkind", count, maxlegs);
  size_array(lbdid, "lbdid", count, maxlegs);
  if (curved) size_array(bulge, "bulge", count, maxlegs);
  if (validlegrefs) size_array(lrefnode, "lrefnode", count, maxlegs);
  nlegs = count;
}

// ---- creation ----

// new_cell and new_node run once per entity made, so their trace guards are
// left to the growth they call, the only part that can fail.
int32_t CoreMesh::new_cell(int32_t region) {
  // Numbers start at 1 and are handed out at the end; the number of a dead cell is not reused
  // until cell_compress closes the gaps.
  const int32_t c = ncells + 1;
  ncells = c;
  if (c > maxcells) {
    // Asks for a whole chunk beyond the present capacity, so the arrays are not resized for each
    // cell. With maxcells = 1000 and cellchunk = 100, cell 1001 raises maxcells to 1100 and the
    // next 99 cells take the short path.
    more_cells(c, maxcells + cellchunk);
  } else {
    set_length(cellflags, c);
    set_length(cellreg, c);
    set_length(cellmat, c);
    set_rows(nodix, c);
    set_rows(nabor, c);
    if (validsides) set_rows(sidix, c);
    if (tagged) set_rows(sbdid_tags, c);
    if (validlegs) set_rows(legix, c);
  }
  // The short path can expose rows left by cells that a compression moved or dropped, so the links
  // are cleared here for both paths. The nodix row is not filled: the caller writes its nodes, as
  // split_cell_at_node2 does.
  nabor.fill_row(c, 0);
  if (validsides) sidix.fill_row(c, 0);
  if (tagged) sbdid_tags.fill_row(c, 0);
  if (validlegs) legix.fill_row(c, 0);
  cellflags[c] = CELL_LIVE;
  cellreg[c] = region;
  if (history) {
    size_nested(cell_history, "cell_history", c, maxcells);
  }
  // The new_ and delete_ methods and the four compressions raise changestamp, so equal readings
  // mean that none of them ran in between.
  ++changestamp;
  return c;
}

int32_t CoreMesh::new_node(const DPoint3& p, int32_t bdid) {
  const int32_t n = nnodes + 1;
  nnodes = n;
  if (n > maxnodes) {
    more_nodes(n, maxnodes + nodechunk);
  } else {
    set_length(pos, n);
    set_length(nodeflags, n);
    set_length(nodekind, n);
    set_length(nbdid, n);
    size_nested(nodecells, "nodecells", n, maxnodes);
  }
  pos[n] = p;
  nodecells[n].name = "nodecells";
  // The list may still hold the cells of an earlier node with this number. Setting len to 0
  // empties it.
  nodecells[n].len = 0;
  nodeflags[n] = NODE_LIVE;
  // The kind is Interior even when bdid is given. A caller making a border node has to set
  // nodekind itself, since border_feature raises an error for an Interior node.
  nodekind[n] = Interior;
  nbdid[n] = bdid;
  if (scaled) set_length(nodescale, n);
  if (imaged) {
    set_length(nodeimage, n);
    nodeimage[n] = 0;
  }
  if (history) size_nested(node_history, "node_history", n, maxnodes);
  ++changestamp;
  return n;
}

// Returns the first of the leading count nodes that agrees with p on each axis, or makes a new
// one. The test is a cube, not a sphere: at tolerance 0.1, offsets of 0.09 on all three axes match
// although the distance is about 0.156. The comparison is strict, so a tolerance of 0 matches
// nothing. Each call is a linear scan.
int32_t CoreMesh::make_node(const DPoint3& p, int32_t count, double tolerance) {
  KX_TRACE_THREAD("CoreMesh::make_node", thread_slot);
  // A count of 0 stands for all present nodes; in an empty mesh it stays 0 and the node is simply
  // made.
  if (count == 0) count = nnodes;
  for (int32_t i = 1; i <= count; ++i) {
    const DPoint3& q = pos[i];
    if (std::fabs(q.x - p.x) < tolerance && std::fabs(q.y - p.y) < tolerance &&
        std::fabs(q.z - p.z) < tolerance)
      return i;
  }
  return new_node(p, 0);
}

int32_t CoreMesh::new_side(int32_t first, int32_t second) {
  KX_TRACE_THREAD("CoreMesh::new_side", thread_slot);
  const int32_t s = nsides + 1;
  nsides = s;
  if (s > maxsides) {
    more_sides(s, maxsides + sidechunk);
  } else {
    set_rows(sidecells, s);
    set_length(sideflags, s);
    set_length(sidekind, s);
    set_length(sbdid, s);
  }
  // These lengths must be set before clear_side_row, which writes entry s of both arrays.
  if (ndim == 2) {
    if (curved) set_length(bulge, s);
    if (validsiderefs) set_length(srefnode, s);
  }
  clear_side_row(s, first, second);
  ++changestamp;
  return s;
}

// Writes row s alone and touches no counter or stamp, so rows opened in bulk by size_side_rows can
// be set up with it one by one, in any order.
void CoreMesh::clear_side_row(int32_t s, int32_t first, int32_t second) {
  if (ndim == 2) {
    if (curved) bulge[s] = DPoint3{0, 0, 0};
    if (validsiderefs) srefnode[s] = 0;
  }
  sidecells(s, 1) = first;
  sidecells(s, 2) = second;
  // Assigned rather than or-ed, so flags left by an earlier side with this number are dropped.
  sideflags[s] = SIDE_LIVE;
  sidekind[s] = Interior;
  sbdid[s] = 0;
}

// Opens count sides in one step and leaves maxsides and sidechunk as that many calls of new_side
// would. Within capacity the rows are not cleared.
void CoreMesh::size_side_rows(int32_t count) {
  KX_TRACE_THREAD("CoreMesh::size_side_rows", thread_slot);
  nsides = count;
  if (count > maxsides) {
    // The steps new_side takes one side at a time.
    int32_t cap = maxsides, chunk = sidechunk;
    // With cap = 100, chunk = 50 and count = 230 the capacity goes 150, 200, 250 and stops.
    // Jumping straight to count could round differently once the chunk has doubled on the way.
    while (count > cap) {
      int32_t c = cap + 1, want = cap + chunk;
      grow_rule(c, want, c, cap, chunk);
    }
    maxsides = cap;
    more_sides(count, cap);
    // more_sides runs grow_rule again on the old sidechunk and can double it once at most, whereas
    // the loop may have doubled it several times. The loop's result is therefore put back
    // afterwards.
    sidechunk = chunk;
    return;
  }
  set_rows(sidecells, count);
  set_length(sideflags, count);
  set_length(sidekind, count);
  set_length(sbdid, count);
  if (ndim == 2) {
    if (curved) set_length(bulge, count);
    if (validsiderefs) set_length(srefnode, count);
  }
}

int32_t CoreMesh::new_leg(int32_t first, int32_t second) {
  KX_TRACE_THREAD("CoreMesh::new_leg", thread_slot);
  const int32_t l = nlegs + 1;
  nlegs = l;
  if (l > maxlegs) {
    more_legs(l, maxlegs + legchunk);
  } else {
    size_nested(legcells, "legcells", l, maxlegs);
    set_length(legflags, l);
    set_length(legkind, l);
    set_length(lbdid, l);
  }
  LVector& cells = legcells[l];
  cells.name = "legcells";
  // Emptied before the pushes, so that cells of an earlier leg with this number do not stay in the
  // list.
  cells.len = 0;
  // A value of 0 means no cell on that place, and push_unique keeps a cell given twice from being
  // listed twice.
  if (first > 0) cells.push_unique(first);
  if (second > 0) cells.push_unique(second);
  legflags[l] = LEG_LIVE;
  legkind[l] = Interior;
  lbdid[l] = 0;
  if (curved) {
    set_length(bulge, l);
    bulge[l] = DPoint3{0, 0, 0};
  }
  if (validlegrefs) {
    set_length(lrefnode, l);
    lrefnode[l] = 0;
  }
  ++changestamp;
  return l;
}

// ---- copies ----

void CoreMesh::copy_cell(int32_t to, int32_t from) {
  // Copies only the cell's own rows and leaves the source as it was. Nodes, neighbours, sides and
  // legs still refer to the old number; cell_compress corrects those references.
  KX_TRACE_THREAD("CoreMesh::copy_cell", thread_slot);
  cellflags[to] = cellflags[from];
  cellreg[to] = cellreg[from];
  cellmat[to] = cellmat[from];
  for (int k = 1; k <= nabor.J; ++k) nabor(to, k) = nabor(from, k);
  for (int k = 1; k <= nodix.J; ++k) nodix(to, k) = nodix(from, k);
  if (validsides)
    for (int k = 1; k <= sidix.J; ++k) sidix(to, k) = sidix(from, k);
  if (tagged)
    for (int k = 1; k <= sbdid_tags.J; ++k) sbdid_tags(to, k) = sbdid_tags(from, k);
  if (validlegs)
    for (int k = 1; k <= legix.J; ++k) legix(to, k) = legix(from, k);
  if (history) cell_history[to].assign(cell_history[from]);
}

void CoreMesh::copy_node(int32_t to, int32_t from) {
  KX_TRACE_THREAD("CoreMesh::copy_node", thread_slot);
  pos[to] = pos[from];
  nodeflags[to] = nodeflags[from];
  nodekind[to] = nodekind[from];
  nbdid[to] = nbdid[from];
  nodecells[to].assign(nodecells[from]);
  // The cell list is moved, not shared. With to equal to from this would empty the node's own
  // list, which is why node_compress copies only when i < j. History is not moved here;
  // node_compress does that.
  nodecells[from].len = 0;
  if (scaled) nodescale[to] = nodescale[from];
  if (imaged) nodeimage[to] = nodeimage[from];
}

void CoreMesh::copy_side(int32_t to, int32_t from) {
  KX_TRACE_THREAD("CoreMesh::copy_side", thread_slot);
  sideflags[to] = sideflags[from];
  sidecells(to, 1) = sidecells(from, 1);
  sidecells(to, 2) = sidecells(from, 2);
  // The source side gives up its cells, so the row left behind no longer claims them.
  sidecells(from, 1) = sidecells(from, 2) = 0;
  sidekind[to] = sidekind[from];
  sbdid[to] = sbdid[from];
  if (ndim == 2) {
    if (curved) {
      bulge[to] = bulge[from];
      bulge[from] = DPoint3{0, 0, 0};
    }
    if (validsiderefs) {
      srefnode[to] = srefnode[from];
      srefnode[from] = 0;
    }
  }
}

void CoreMesh::copy_leg(int32_t to, int32_t from) {
  KX_TRACE_THREAD("CoreMesh::copy_leg", thread_slot);
  legflags[to] = legflags[from];
  legcells[to].assign(legcells[from]);
  // As for a node, the list moves and the source is emptied, so to and from must differ.
  legcells[from].len = 0;
  legkind[to] = legkind[from];
  lbdid[to] = lbdid[from];
  if (curved) {
    bulge[to] = bulge[from];
    bulge[from] = DPoint3{0, 0, 0};
  }
  if (validlegrefs) {
    lrefnode[to] = lrefnode[from];
    lrefnode[from] = 0;
  }
}

// ---- deletion ----

void CoreMesh::delete_node(int32_t node) {
  KX_TRACE_THREAD("CoreMesh::delete_node", thread_slot);
  // The node is only marked: its number, position and any nodix entries naming it stay until
  // node_compress. The count goes up on each call, even for a node already dead.
  ++deadnodes;
  nodeflags[node] &= static_cast<uint8_t>(~NODE_LIVE);
  ++changestamp;
}

void CoreMesh::delete_side(int32_t side) {
  KX_TRACE_THREAD("CoreMesh::delete_side", thread_slot);
  ++deadsides;
  sideflags[side] &= static_cast<uint8_t>(~SIDE_LIVE);
  ++changestamp;
}

void CoreMesh::delete_leg(int32_t leg) {
  KX_TRACE_THREAD("CoreMesh::delete_leg", thread_slot);
  ++deadlegs;
  legflags[leg] &= static_cast<uint8_t>(~LEG_LIVE);
  ++changestamp;
}

void CoreMesh::delete_cell(int32_t cell) {
  KX_TRACE_THREAD("CoreMesh::delete_cell", thread_slot);
  // Detaches the cell from neighbours, sides and legs, but not from its nodes' cell lists. Since
  // nodix is zeroed here, those lists have to be corrected beforehand, as expunge and
  // cell_compress do.
  ++deadcells;
  for (int k = 1; k <= nvert; ++k) {
    nodix(cell, k) = 0;
    const int32_t n = nabor(cell, k);
    // Only positive links are patched; negative ones are periodic links and are left in place.
    if (n > 0) {
      try_patch_nabor(n, cell, 0);
      nabor(cell, k) = 0;
    }
  }
  cellreg[cell] = 0;
  cellmat[cell] = 0;
  cellflags[cell] = 0;
  if (validsides)
    for (int k = 1; k <= nvert; ++k) fix_sidecell(sidix(cell, k), cell, 0);
  if (validlegs)
    for (int k = 1; k <= 6; ++k) {
      const int32_t l = legix(cell, k);
      if (l > 0) legcells[l].remove_swap(cell);
    }
  ++changestamp;
}

void CoreMesh::expunge(int32_t cell) {
  KX_TRACE_THREAD("CoreMesh::expunge", thread_slot);
  // Removes the cell together with whatever only it used. For two triangles sharing a side,
  // expunging one deletes its unshared node and, with validsides, its two unshared sides. This has
  // to run before delete_cell, which wipes the node numbers read here.
  for (int k = 1; k <= nvert; ++k) {
    const int32_t n = nodix(cell, k);
    if (n <= 0) continue;
    nodecells[n].remove_value(cell);
    if (nodecells[n].size() == 0) delete_node(n);
  }
  if (validsides)
    for (int k = 1; k <= nvert; ++k) {
      const int32_t s = sidix(cell, k);
      if (s <= 0) continue;
      fix_sidecell(s, cell, 0);
      // Only the first place is tested, so a side still in use must have its remaining cell there;
      // cell_compress keeps the same rule.
      if (sidecells(s, 1) == 0) delete_side(s);
    }
  if (ndim == 3 && validlegs)
    for (int k = 1; k <= 6; ++k) {
      const int32_t l = legix(cell, k);
      if (l <= 0) continue;
      fix_legcell(l, cell, 0);
      if (legcells[l].size() == 0) delete_leg(l);
    }
  delete_cell(cell);
}

void CoreMesh::prune_mesh(int32_t cells, int32_t sides, int32_t legs) {
  KX_TRACE_THREAD("CoreMesh::prune_mesh", thread_slot);
  // Deletes everything numbered above the given counts, highest first: with ncells = 103 and cells
  // = 100 it takes 103, 102, 101. Nodes are not pruned, and ncells itself drops only at
  // compression.
  for (int32_t c = ncells; c > cells; --c) delete_cell(c);
  for (int32_t s = nsides; s > sides; --s) delete_side(s);
  for (int32_t l = nlegs; l > legs; --l) delete_leg(l);
}

// ---- compression ----

int CoreMesh::mesh_compress(int mask, int report) {
  int changed = node_compress(mask, report);
  // Cells must go before sides and legs: cell_compress deletes sides and legs left without a cell,
  // and the two calls after it then close those gaps.
  changed |= cell_compress(mask, report);
  if (validsides) changed |= side_compress(mask, report);
  if (validlegs) changed |= leg_compress(mask, report);
  clear_owner_mesh_state();
  return changed;
}

int CoreMesh::node_compress(int, int) {
  const int keep = history ? owner_history_selection() : 0;
  noderemap.name = "noderemap";
  size_array(noderemap, "noderemap", nnodes, nnodes);
  int changed = 0;
  int32_t i = 0;
  // Live nodes slide down in order. With node 2 of 4 dead, noderemap becomes 1, 0, 2, 3. As i does
  // not pass j, a copy overwrites only a slot already dealt with.
  for (int32_t j = 1; j <= nnodes; ++j) {
    noderemap[j] = 0;
    if (node_live(j)) {
      noderemap[j] = ++i;
      if (i < j) {
        copy_node(i, j);
        // Reports that numbers moved, not that nodes went: if only the last node is dead, nnodes
        // drops but the result stays 0.
        changed = keep ? keep : 1;
      }
      if (keep && history && node_history.size() > 0) {
        if (i < j) node_history[i].assign(node_history[j]);
        // Appends the number the node had before this pass, so its history lists its earlier
        // numbers in order.
        node_history[i].push(j);
      }
    } else {
      delete_node(j);
    }
  }
  nnodes = i;
  // The dead are gone: a count left over would mark a compressed mesh as
  // holding deleted nodes (the mesh writers refuse such a mesh).
  deadnodes = 0;
  pos.len = i;
  nodeflags.len = i;
  nodekind.len = i;
  nodecells.len = i;
  nbdid.len = i;
  for (int32_t c = 1; c <= ncells; ++c)
    for (int k = 1; k <= nodix.J; ++k) {
      // Cells still hold old numbers; the remap turns a reference to a dead node into 0.
      const int32_t e = nodix(c, k);
      if (e > 0) nodix(c, k) = noderemap[e];
    }
  nodix.I = ncells;
  auto remap = [this](LVector& v) {
    for (int32_t s = 1; s <= v.size(); ++s)
      if (v[s] > 0 && v[s] <= noderemap.size()) v[s] = noderemap[v[s]];
  };
  if (validsides && validsiderefs) remap(srefnode);
  if (validlegs && validlegrefs) remap(lrefnode);
  ++changestamp;
  return changed;
}

int CoreMesh::cell_compress(int, int) {
  const int keep = history ? owner_history_selection() : 0;
  size_array(cellremap, "cellremap", ncells, ncells);
  int changed = 0;
  if (ncells > 0) {
    const int32_t old = ncells;
    int32_t i = 0;
    for (int32_t j = 1; j <= old; ++j) {
      if (cell_live(j)) {
        cellremap[j] = ++i;
        if (i < j) {
          copy_cell(i, j);
          for (int k = 1; k <= nvert; ++k) {
            const int32_t n = nodix(i, k);
            // The node's list names the cell by its old number j and has to follow it to i. Node
            // numbers were copied unchanged, so row i gives the right nodes.
            if (n > 0) patch_nodecell(n, j, i);
          }
          changed = keep ? keep : 1;
        }
        if (keep && history && cell_history.size() > 0) {
          if (i < j) cell_history[i].assign(cell_history[j]);
          cell_history[i].push(j);
        }
      } else {
        cellremap[j] = 0;
        // Has to precede delete_cell, which zeroes the nodix row these numbers come from.
        for (int k = 1; k <= nvert; ++k) {
          const int32_t n = nodix(j, k);
          if (n > 0) nodecells[n].remove_value(j);
        }
        delete_cell(j);
      }
    }
    for (int32_t c = i + 1; c <= old; ++c) cellflags[c] &= static_cast<uint16_t>(~CELL_LIVE);
    ncells = i;
    for (int32_t c = 1; c <= ncells; ++c)
      for (int k = 1; k <= nabor.J; ++k) {
        // Done after the pass because a neighbour with a higher number has no new one until then.
        // Links to dead cells become 0. The sign of a periodic link is kept: -7 with cellremap[7]
        // = 5 becomes -5.
        const int32_t e = nabor(c, k);
        if (e > 0)
          nabor(c, k) = cellremap[e];
        else if (e < 0)
          nabor(c, k) = -cellremap[-e];
      }
  }
  nodix.I = ncells;
  nabor.I = ncells;
  cellflags.len = ncells;
  cellmat.len = ncells;
  cellreg.len = ncells;
  deadcells = 0;
  // The finder was built on the old cell numbers, so it must not be used as it stands.
  if (finder) finder->mark_unbuilt();
  if (validsides)
    for (int32_t s = 1; s <= nsides; ++s) {
      if (!side_live(s)) continue;
      for (int k = 1; k <= 2; ++k) {
        const int32_t e = sidecells(s, k);
        if (e > 0) sidecells(s, k) = e <= cellremap.size() ? cellremap[e] : 0;
      }
      // Keeps a lone cell in the first place: (0, 8) becomes (8, 0). The test below can then tell
      // from that place alone that no cell is left.
      if (sidecells(s, 1) == 0) {
        sidecells(s, 1) = sidecells(s, 2);
        sidecells(s, 2) = 0;
      }
      if (sidecells(s, 1) == 0) delete_side(s);
    }
  if (tagged) sbdid_tags.I = ncells;
  if (validlegs)
    for (int32_t l = 1; l <= nlegs; ++l) {
      if (!leg_live(l)) continue;
      LVector& v = legcells[l];
      for (int32_t e = 1; e <= v.size(); ++e)
        v[e] = v[e] > 0 && v[e] <= cellremap.size() ? cellremap[v[e]] : 0;
      // Cells that are gone were mapped to 0 above; dropping the zeros lets an empty list show
      // that the leg has no cells left.
      v.remove_zeros();
      if (v.size() == 0) delete_leg(l);
    }
  ++changestamp;
  return changed;
}

int CoreMesh::side_compress(int, int) {
  KX_TRACE_THREAD("CoreMesh::side_compress", thread_slot);
  const int keep = history ? owner_history_selection() : 0;
  size_array(sideremap, "sideremap", nsides, nsides);
  int changed = 0;
  int32_t i = 0;
  for (int32_t j = 1; j <= nsides; ++j) {
    sideremap[j] = 0;
    if (side_live(j)) {
      sideremap[j] = ++i;
      if (i < j) {
        copy_side(i, j);
        changed = keep ? keep : 1;
      }
    } else {
      delete_side(j);
    }
  }
  nsides = i;
  deadsides = 0;
  sidecells.I = i;
  sideflags.len = i;
  sidekind.len = i;
  sbdid.len = i;
  if (ndim == 2) {
    // The minimum only shortens: an array with fewer entries than there are sides is not stretched
    // over unset storage.
    if (curved) bulge.len = std::min(bulge.len, i);
    if (validsiderefs) srefnode.len = std::min(srefnode.len, i);
  }
  // The cells were already packed by cell_compress when called through mesh_compress, so rows 1 to
  // ncells are the live ones; only their side numbers need changing.
  for (int32_t c = 1; c <= ncells; ++c)
    for (int k = 1; k <= sidix.J; ++k) {
      const int32_t e = sidix(c, k);
      if (e > 0) sidix(c, k) = sideremap[e];
    }
  sidix.I = ncells;
  ++changestamp;
  return changed;
}

int CoreMesh::leg_compress(int, int) {
  // Without legs nothing is touched, not even legremap or changestamp.
  if (nlegs == 0) return 0;
  const int keep = history ? owner_history_selection() : 0;
  size_array(legremap, "legremap", nlegs, nlegs);
  int changed = 0;
  int32_t i = 0;
  for (int32_t j = 1; j <= nlegs; ++j) {
    legremap[j] = 0;
    if (leg_live(j)) {
      legremap[j] = ++i;
      if (i < j) {
        copy_leg(i, j);
        changed = keep ? keep : 1;
      }
    } else {
      delete_leg(j);
    }
  }
  nlegs = i;
  deadlegs = 0;
  legflags.len = i;
  legcells.len = i;
  legkind.len = i;
  lbdid.len = i;
  if (curved) bulge.len = std::min(bulge.len, i);
  if (validlegrefs) lrefnode.len = std::min(lrefnode.len, i);
  for (int32_t c = 1; c <= ncells; ++c)
    for (int k = 1; k <= legix.J; ++k) {
      const int32_t e = legix(c, k);
      if (e > 0) legix(c, k) = legremap[e];
    }
  legix.I = ncells;
  ++changestamp;
  return changed;
}

// ---- whole-core copy ----

void CoreMesh::copy_core(const CoreMesh& o) {
  // Owner, domain and gbasis are pointers, so both cores refer to the same objects afterwards; the
  // entity arrays below are assigned one by one.
  domain = o.domain;
  owner = o.owner;
  debugmesh = o.debugmesh;
  basis = o.basis;
  gbasis = o.gbasis;
  lbasis = o.lbasis;
  nnodes = o.nnodes;
  ncells = o.ncells;
  nsides = o.nsides;
  nlegs = o.nlegs;
  nvert = o.nvert;
  nbasis = o.nbasis;
  ngbasis = o.ngbasis;
  ndim = o.ndim;
  maxdim = o.maxdim;
  order = o.order;
  gorder = o.gorder;
  maxnodes = o.maxnodes;
  maxcells = o.maxcells;
  maxsides = o.maxsides;
  maxlegs = o.maxlegs;
  nodechunk = o.nodechunk;
  cellchunk = o.cellchunk;
  sidechunk = o.sidechunk;
  legchunk = o.legchunk;
  deadcells = o.deadcells;
  deadnodes = o.deadnodes;
  for (int i = 0; i < 6; ++i) bounds[i] = o.bounds[i];
  curvegrid = o.curvegrid;
  curved = o.curved;
  moving = o.moving;
  scaled = o.scaled;
  validnabors = o.validnabors;
  validsides = o.validsides;
  validsiderefs = o.validsiderefs;
  validlegs = o.validlegs;
  validlegrefs = o.validlegrefs;
  coordsys = o.coordsys;
  gspace = o.gspace;
  nodix.assign(o.nodix);
  nabor.assign(o.nabor);
  cellflags.assign(o.cellflags);
  cellreg.assign(o.cellreg);
  cellmat.assign(o.cellmat);
  pos.assign(o.pos);
  nodeflags.assign(o.nodeflags);
  nodekind.assign(o.nodekind);
  nbdid.assign(o.nbdid);
  nodecells.assign(o.nodecells);
  nodescale.assign(o.nodescale);
  sidix.assign(o.sidix);
  sidecells.assign(o.sidecells);
  sideflags.assign(o.sideflags);
  sidekind.assign(o.sidekind);
  sbdid.assign(o.sbdid);
  srefnode.assign(o.srefnode);
  legix.assign(o.legix);
  legcells.assign(o.legcells);
  legflags.assign(o.legflags);
  legkind.assign(o.legkind);
  lbdid.assign(o.lbdid);
  lrefnode.assign(o.lrefnode);
  bulge.assign(o.bulge);
  borders.assign(o.borders);
  // Only the number of grids is matched; their boxes are not copied. build_border_boxes fills them
  // for each region, and boxed_bspace_feature uses the full scan while a grid is empty.
  borderboxes.resize(o.borderboxes.count, o.borderboxes.capacity);
  // The stamp is raised rather than taken from the source, so this core's own sequence continues
  // and the copy shows as a change.
  ++changestamp;
}

// ---- size report ----

void CoreMesh::mesh_summary(FILE* f, const char* text) {
  std::fprintf(f,
               " %s  MESH_SUMMARY(%p)   g%s(%dd) validsides=%d validlegs=%d validsiderefs=%d "
               "validlegrefs=%d\n",
               text ? text : "", static_cast<void*>(this), gbasis ? gbasis->name : "", ndim,
               validsides ? 1 : 0, validlegs ? 1 : 0, validsiderefs ? 1 : 0, validlegrefs ? 1 : 0);
  // These counts include dead entities that have not yet been compressed away.
  std::fprintf(f, " CELLS=%d NODES=%d SIDES=%d LEGS=%d\n", ncells, nnodes, nsides, nlegs);
  nodix.print_header(f, "NODIX", "\n");
  nabor.print_header(f, "NABOR", "\n");
  cellflags.print_header(f, "CELLFLAGS", "\n");
  cellreg.print_header(f, "CELLREG", "\n");
  cellmat.print_header(f, "CELLMAT", "\n");
  splitnode.print_header(f, "SPLITNODE", "\n");
  sidix.print_header(f, "SIDIX", "\n");
  legix.print_header(f, "LEGIX", "\n");
  pos.print_header(f, "POS", "\n");
  nodeflags.print_header(f, "NODEFLAGS", "\n");
  nodekind.print_header(f, "NODEKIND", "\n");
  nbdid.print_header(f, "NBDID", "\n");
  nodecells.print_header(f, "NODECELLS", "\n");
  sidecells.print_header(f, "SIDECELLS", "\n");
  sideflags.print_header(f, "SIDEFLAGS", "\n");
  sidekind.print_header(f, "SIDEKIND", "\n");
  sbdid.print_header(f, "SBDID", "\n");
  legcells.print_header(f, "LEGCELLS", "\n");
  legflags.print_header(f, "LEGFLAGS", "\n");
  legkind.print_header(f, "LEGKIND", "\n");
  lbdid.print_header(f, "LBDID", "\n");
  srefnode.print_header(f, "SREFNODE", "\n");
  lrefnode.print_header(f, "LREFNODE", "\n");
  bulge.print_header(f, "BULGE", "\n");
}
