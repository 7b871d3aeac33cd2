// FrontMesh records: construction, the storage overrides that keep the
// parents with their nodes, and the sizing of the front arrays.
#include "control/pde_data.h"  // before the mesh headers: their node kinds hide the domain's classes
#include "mesh/generation/front_mesh.h"

#include <algorithm>

#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "mesh/model/entity_arrays.h"

// The base part takes the owner, and only nearcells gets its two entries here; the per-node and
// per-cell arrays wait for node_resize and cell_resize, though parent already grows with new_node.
// The thread slot is read once, so later traces report the constructing thread.
FrontMesh::FrontMesh(PDEData* owner_, uint8_t boxed_, uint8_t facecheck_, double tacomax_,
                     double tacomin_)
    : CoreMesh(owner_) {
  nearcells.Resize(2, 2);
  front_thread_slot = static_cast<int16_t>(current_thread_index(-1));
  clearance = 0.5;
  minhit = 1.0;
  tacomax = tacomax_;
  tacomin = tacomin_;
  boxed = boxed_;
  facecheck = facecheck_;
  debugflag = owner_ ? owner_->getdbflag("FRONTMESH") : 0;
  meshkind = MESHKIND_FRONT;
}

FrontMesh::~FrontMesh() = default;

int FrontMesh::print_node_extra(FILE* f, int32_t node) {
  if (node == 0)
    std::fputs("| Parent ", f);
  else
    std::fprintf(f, "| %7d", node <= parent.size() ? parent[node] : 0);
  // Both branches print nine characters: the header text, or "| " and a number padded to seven.
  return 9;
}

void FrontMesh::more_nodes(int32_t count, int32_t want) {
  CoreMesh::more_nodes(count, want);
  // Sized after the base call, which may have changed nnodes and maxnodes.
  size_array(parent, "parent", nnodes, maxnodes);
}

int32_t FrontMesh::new_node(const DPoint3& p, int32_t bdid) {
  const int32_t n = CoreMesh::new_node(p, bdid);
  size_array(parent, "parent", nnodes, maxnodes);
  // 0 means no parent yet; the caller must set one before the node takes part in building cells.
  parent[n] = 0;
  return n;
}

void FrontMesh::copy_node(int32_t to, int32_t from) {
  CoreMesh::copy_node(to, from);
  // The bounds test lets the base copy nodes while parent is still shorter than the node table.
  if (from <= parent.size() && to <= parent.size()) parent[to] = parent[from];
}

void FrontMesh::test_interrupt() {
  if (owner) owner->test_interrupt(current_thread_index(-1));
}

void FrontMesh::pause_quit(const char* message, int flag) {
  if (owner) {
    owner->pause_quit(message, flag != 0);
    return;
  }
  // Without an owner only flag 0 raises the error; with any other flag the call returns silently.
  if (flag == 0) Exec_Error(message ? message : "");
}

void FrontMesh::node_resize() {
  KX_TRACE_THREAD("FrontMesh::node_resize", front_thread_slot);
  const int32_t n = nnodes, cap = maxnodes;
  size_array(parent, "parent", n, cap);
  size_array(protodir, "protodir", n, cap);
  size_array(protopos, "protopos", n, cap);
  size_array(protoscale, "protoscale", n, cap);
  const int32_t old = nearset.size();
  if (old != n || nearset.capacity() < cap) {
    nearset.name = "nearset";
    nearset.Resize(n, grown_storage(nearset.capacity(), std::max(cap, n)));
    // Entries past the old size must start as empty lists; when the front shrinks the loop does
    // not run.
    for (int32_t i = old + 1; i <= n; ++i) nearset[i].len = 0;
  }
  size_array(solidang, "solidang", n, cap);
  size_array(linkable, "linkable", n, cap);
  if (boxed) size_array(nodeboxloc, "nodeboxloc", 3 * n, 3 * cap);
}

void FrontMesh::cell_resize() {
  KX_TRACE_THREAD("FrontMesh::cell_resize", front_thread_slot);
  const int32_t m = ncells, cap = std::max(maxcells, ncells), k = ndim + 1;
  if (faceplane.length != m || faceplane.capacity < cap) {
    faceplane.resize(m, grown_storage(faceplane.capacity, cap));
  }
  size_array(facebdid, "facebdid", m, cap);
  if (tacoangle.J != k || tacoangle.row_capacity() < cap) {
    // Rows are cells and columns the slots 1 to ndim + 1. The old row capacity guides growth only
    // while the column count stays the same; if it changes, plain cap is asked for.
    tacoangle.Reshape(m, k, tacoangle.J == k ? grown_storage(tacoangle.row_capacity(), cap) : cap);
  } else {
    tacoangle.I = m;
  }
  if (tacoflag.J != k || tacoflag.row_capacity() < cap) {
    tacoflag.Reshape(m, k, tacoflag.J == k ? grown_storage(tacoflag.row_capacity(), cap) : cap);
  } else {
    tacoflag.I = m;
  }
}

void FrontMesh::build_boxes(const double* bounds6, int32_t count, double edge) {
  KX_TRACE_THREAD("FrontMesh::build_boxes", front_thread_slot);
  // Set so that later node_resize calls keep nodeboxloc in step with the nodes.
  boxed = 1;
  nodeboxes.size_for(bounds6, count, edge);
  size_array(nodeboxloc, "nodeboxloc", 3 * nnodes, 3 * std::max(maxnodes, nnodes));
  for (int32_t n = 1; n <= nnodes; ++n) {
    const int32_t key = nodeboxes.insert(n, pos[n]);
    // The box key is split low byte first: node 2 owns entries 4 to 6, and key 0x030201 is stored
    // there as 1, 2, 3.
    nodeboxloc[3 * n - 2] = static_cast<uint8_t>(key & 0xff);
    nodeboxloc[3 * n - 1] = static_cast<uint8_t>((key >> 8) & 0xff);
    nodeboxloc[3 * n] = static_cast<uint8_t>((key >> 16) & 0xff);
  }
}

void FrontMesh::face_data(int32_t cell) {
  KX_TRACE_THREAD("FrontMesh::face_data", front_thread_slot);
  // Out-of-range or dead cells, and cells beyond the sized planes, are passed over silently, so
  // cell_resize must run before new cells get their planes.
  if (cell < 1 || cell > ncells || !cell_live(cell) || cell > faceplane.length) return;
  faceplane[cell] = DPlane(pos[nodix(cell, 1)], pos[nodix(cell, 2)], pos[nodix(cell, 3)]);
}

void FrontMesh::nodal_face_data(int32_t node) {
  KX_TRACE_THREAD("FrontMesh::nodal_face_data", front_thread_slot);
  if (!node_live(node)) return;
  const LVector& cells = nodecells[node];
  for (int32_t i = 1; i <= cells.size(); ++i) face_data(cells[i]);
}
