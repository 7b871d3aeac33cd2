// The problem's header first: the mesh's node kinds Joint, Edge and Face
// would hide the domain's classes of those names.
#include "control/pde_data.h"
#include "mesh/model/core_mesh.h"

#include <algorithm>

#include "base/thread_context.h"
#include "base/trace.h"
#include "equations/element.h"
#include "equations/finder.h"

// Sets up and tears down the state a mesh holds, fits it to a dimension and polynomial order, and
// reports tangling. Construction leaves the basis records null, so set_cell_type has to run before
// they are used; it may run again, since tables are reshaped only where size or capacity no longer
// fits.
CoreMesh::CoreMesh(PDEData* owner_) {
  owner = owner_;
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  // The owner's debug view (the interactive program's panel sets it).
  debugmesh = owner ? owner->debug_mesh : nullptr;
  element = new Element();
  finder = new Finder();
  finder->mesh = this;
}

CoreMesh::~CoreMesh() {
  KX_TRACE_THREAD_DTOR("CoreMesh::destruct", thread_slot);
  delete element;
  element = nullptr;
  delete finder;
  finder = nullptr;
  borderboxes.release();
}

// Falls back to stdout when the thread has no context or no debug file, so callers can print
// unconditionally.
FILE* CoreMesh::debug() const {
  ThreadContext* c = current_thread_context(-1);
  return c && c->debug_file ? c->debug_file : stdout;
}

void CoreMesh::set_cell_type(int ndim_, int order_, int gorder_) {
  // Order 0 asks for a default capped at quadratic; a moving 2-D or 3-D mesh overrides even an
  // explicit choice. Cubic cells with gorder_ 1 on a moving mesh get 2, so curved is set.
  if (gorder_ == 0 || (ndim_ > 1 && moving)) gorder_ = std::min(order_, 2);
  basis = basis_for(ndim_, order_);
  gbasis = basis_for(ndim_, gorder_);
  lbasis = linear_basis_of(ndim_);
  order = order_;
  gorder = gorder_;
  ndim = ndim_;
  nvert = ndim_ + 1;
  nbasis = basis->Ndof;
  ngbasis = gbasis->Ndof;
  static const int legs[4] = {0, 0, 3, 6};
  legspercell = legs[ndim_];
  maxdim = std::max(maxdim, ndim_);
  curved = gorder_ > 1;
  nodecell_limit = nvert * nvert * nvert * nvert;
  if (nodix.I != ncells || nodix.J != nvert || nodix.row_capacity() < maxcells)
    nodix.Reshape(ncells, nvert, maxcells);
  if (nabor.I != ncells || nabor.J != nvert || nabor.row_capacity() < maxcells)
    nabor.Reshape(ncells, nvert, maxcells);
  if (curved || (ndim_ > 1 && moving)) {
    // Bulges are numbered by side in 2-D but by leg in 3-D.
    if (ndim_ == 2 && (bulge.size() != nsides || bulge.capacity() < maxsides))
      bulge.resize(nsides, maxsides);
    if (ndim_ == 3 && (bulge.size() != nlegs || bulge.capacity() < maxlegs))
      bulge.resize(nlegs, maxlegs);
  }
  element->bind_mesh(this);
  ++changestamp;
}

const char* CoreMesh::tangle_error(const char* text, const DPoint3& p) {
  ThreadContext* c = current_thread_context(-1);
  // The returned text lives in this thread's shared buffer, so a later message written there
  // replaces it.
  char* msg = c->message_buffer;
  std::snprintf(msg, ThreadContext::kMessageCapacity, "%s\nMesh is tangled near (%g,%g,%g)!",
                text ? text : "", p.x, p.y, p.z);
  FILE* f = debug();
  std::fprintf(f, "%s\n", msg);
  if (c->tb) c->tb->dump_depth(f, 10);
  trapping = 0;
  pause_quit(msg, 0);
  return msg;
}
