// CompMesh: construction, the storage overrides that keep the coefficient
// tables and the own per-entity containers in step with the entities, the
// element vectors of the refinement hooks, the periodic side barrier, the
// print columns, the modification stack, the size report and node merging.
// The domain's headers come first: the mesh's node kinds Joint, Edge and
// Face would hide the domain's classes of those names.
#include "geometry/domain_spec.h"
#include "mesh/model/comp_mesh.h"

#include <algorithm>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "mesh/model/entity_arrays.h"

namespace {

// Brings a record vector to length n and resets the entries past the old length to T{}. Going from
// 10 to 12 resets 11 and 12 and leaves 1 to 10 as they were. Returns early only if the length
// matches and the storage already holds cap.
template <class T>
void size_records(RecordVector<T>& v, const char* name, int32_t n, int32_t cap) {
  const int32_t old = v.length;
  if (old == n && v.capacity >= cap) return;
  v.resize_named(n, grown_storage(v.capacity, std::max(cap, n)), name);
  for (int32_t i = old + 1; i <= n; ++i) v[i] = T{};
}

// The bit counterpart of size_records: bits past the old length start cleared, older bits keep
// their value. The name is set even when nothing needs resizing.
void size_bits(BitVector& v, const char* name, int32_t n, int32_t cap) {
  v.name = name;
  const int32_t old = v.size();
  if (old == n && v.capacity() >= cap) return;
  v.resize(n, grown_storage(v.capacity(), std::max(cap, n)));
  for (int32_t i = old + 1; i <= n; ++i) v.clear(i);
}

// Length n for one new entry n (storage grows only when it must).
template <class V>
void extend_to(V& v, const char* name, int32_t n, int32_t cap) {
  size_array(v, name, n, std::max(cap, n));
}

void size_split_lists(NVector2& v, int32_t n, int32_t cap) {
  v.name = "splitnode";
  const int32_t old = v.size();
  if (old == n && v.capacity() >= cap) return;
  // One list more within the storage: only the length moves.
  if (n == old + 1 && v.capacity() >= std::max(cap, n)) {
    v.len = n;
    // The slot may still hold a list from earlier use, so its length is reset; its storage stays
    // for the next nodes.
    v[n].len = 0;
    return;
  }
  v.Resize(n, grown_storage(v.capacity(), std::max(cap, n)));
  for (int32_t i = old + 1; i <= n; ++i) v[i].len = 0;
}

}  // namespace

// ---- construction ----

CompMesh::CompMesh(PDEData* owner_, int scaled_, int sideimaged_) : CoreMesh(owner_) {
  KX_TRACE_THREAD("CompMesh::construct", thread_slot);
  meshkind = MESHKIND_COMP;
  scaled = scaled_ ? 1 : 0;
  sideimaged = sideimaged_ ? 1 : 0;
  curveall = curvegrid = imaged = 0;
  // Needs an owner to ask for the flag; a mesh without one keeps history at 0.
  history = owner_ && owner_->getdbflag("COMPRESS_HISTORY") != 0 ? 1 : 0;
  measure.name = "measure";
  splitelements.resize(4, 4);
}

CompMesh::~CompMesh() {
  KX_TRACE_THREAD_DTOR("CompMesh::destruct", thread_slot);
  // The value vectors belong to the solution sets: only the pointer array
  // goes with the mesh (the members' destructors release the rest).
  ucoflist.release();
}

// ---- owner services ----

void CompMesh::test_interrupt() {
  if (owner) owner->test_interrupt(current_thread_index(-1));
}

void CompMesh::pause_quit(const char* message, int flag) {
  if (owner) {
    owner->pause_quit(message, flag != 0);
    return;
  }
  // A mesh without a problem has nobody to ask: a stop stays a stop.
  if (flag == 0) Exec_Error(message ? message : "");
}

int CompMesh::owner_history_selection() const {
  return owner ? owner->getdbflag("COMPRESS_HISTORY") : 0;
}

// ---- growth ----

LVector2& CompMesh::coef_table(int kind) {
  // Kinds other than node, side and leg all select the cell table.
  switch (kind) {
    case ENTITY_NODE:
      return nodecoflist;
    case ENTITY_SIDE:
      return sidecoflist;
    case ENTITY_LEG:
      return legcoflist;
    default:
      return cellcoflist;
  }
}

// Keeps all layers of a table at the same length, one entry per entity. A table without layers is
// left untouched, so this can run before the tables are built.
void CompMesh::grow_layers(LVector2& table, int32_t count, int32_t capacity) {
  for (int32_t k = 1; k <= table.size(); ++k) size_array(table[k], table.name, count, capacity);
}

void CompMesh::more_cells(int32_t count, int32_t want) {
  // The base class goes first because the sizes below come from ncells and maxcells as it leaves
  // them, not from the arguments. The other more_ methods follow the same order.
  CoreMesh::more_cells(count, want);
  const int32_t n = ncells, cap = maxcells;
  size_array(measure, "measure", n, cap);
  size_split_lists(splitnode, n, cap);
  grow_layers(cellcoflist, n, cap);
  // The refinement containers are kept in step only while refinedata is set. In 2-D a cell has a
  // reference area and two circle records, in 3-D one sphere; in 1-D only the two bit vectors
  // apply.
  if (refinedata) {
    size_bits(revalcells, "revalcells", n, cap);
    size_bits(relinkedcells, "relinkedcells", n, cap);
    if (ndim == 2) {
      size_array(refarea, "refarea", n, cap);
      size_records(circles, "circles", n, cap);
      size_records(xcircles, "xcircles", n, cap);
    } else if (ndim == 3) {
      size_records(spheres, "spheres", n, cap);
    }
  }
}

void CompMesh::more_nodes(int32_t count, int32_t want) {
  CoreMesh::more_nodes(count, want);
  const int32_t n = nnodes, cap = maxnodes;
  // Velocities exist only for a moving mesh.
  if (moving) size_array(nodevel, "nodevel", n, cap);
  grow_layers(nodecoflist, n, cap);
  if (refinedata && ndim == 3) {
    size_bits(revalnodes, "revalnodes", n, cap);
    size_bits(relinkednodes, "relinkednodes", n, cap);
  }
}

void CompMesh::more_sides(int32_t count, int32_t want) {
  CoreMesh::more_sides(count, want);
  const int32_t n = nsides, cap = maxsides;
  // Image numbers are stored only when the mesh was constructed with sideimaged.
  if (sideimaged) size_array(sideimage, "sideimage", n, cap);
  grow_layers(sidecoflist, n, cap);
}

void CompMesh::more_legs(int32_t count, int32_t want) {
  CoreMesh::more_legs(count, want);
  const int32_t n = nlegs, cap = maxlegs;
  grow_layers(legcoflist, n, cap);
  if (refinedata && ndim == 3) {
    size_bits(revallinks, "revallinks", n, cap);
    size_bits(relinkedlegs, "relinkedlegs", n, cap);
  }
}

// ---- creation ----

void CompMesh::new_entity_coefficients(int kind, int32_t e) {
  // Gives entity e one new coefficient in each layer of its table: with three layers, three calls
  // of new_coeff, each result stored at index e of its layer. The base class must have numbered e
  // already.
  LVector2& table = coef_table(kind);
  const int32_t cap = kind == ENTITY_NODE   ? maxnodes
                      : kind == ENTITY_SIDE ? maxsides
                      : kind == ENTITY_LEG  ? maxlegs
                                            : maxcells;
  for (int32_t k = 1; k <= table.size(); ++k) {
    LVector& layer = table[k];
    // Passing the layer's own capacity as a lower bound keeps the request from falling below the
    // storage it already has.
    extend_to(layer, table.name, e, std::max(cap, layer.capacity()));
    layer[e] = new_coeff(kind, static_cast<int>(k), e);
  }
}

int32_t CompMesh::new_cell(int32_t region) {
  // The base class chooses the number c; everything below only makes the own containers reach c
  // and gives that entry a neutral start value.
  const int32_t c = CoreMesh::new_cell(region);
  extend_to(measure, "measure", c, maxcells);
  measure[c] = 0;
  size_split_lists(splitnode, c, maxcells);
  splitnode[c].len = 0;
  // Before the tables are built (mesh generation) there is nothing to extend.
  if (cellcoflist.size() > 0) new_entity_coefficients(ENTITY_CELL, c);
  if (refinedata) {
    size_bits(revalcells, "revalcells", c, maxcells);
    size_bits(relinkedcells, "relinkedcells", c, maxcells);
    // size_bits clears only bits past the old length, so a bit that was already covered has to be
    // cleared here.
    revalcells.clear(c);
    relinkedcells.clear(c);
    if (ndim == 2) {
      extend_to(refarea, "refarea", c, maxcells);
      refarea[c] = 0;
      size_records(circles, "circles", c, maxcells);
      size_records(xcircles, "xcircles", c, maxcells);
      circles[c] = DCircle{};
      xcircles[c] = DCircle{};
    } else if (ndim == 3) {
      size_records(spheres, "spheres", c, maxcells);
      spheres[c] = DSphere{};
    }
  }
  return c;
}

int32_t CompMesh::new_node(const DPoint3& p, int32_t bdid) {
  const int32_t n = CoreMesh::new_node(p, bdid);
  if (nodecoflist.size() > 0) new_entity_coefficients(ENTITY_NODE, n);
  if (moving) {
    extend_to(nodevel, "nodevel", n, maxnodes);
    nodevel[n] = DPoint3{0, 0, 0};
  }
  // Node marks are kept for 3-D refinement only, the same condition as in more_nodes; the two must
  // agree or the vectors fall out of step.
  if (refinedata && ndim == 3) {
    size_bits(revalnodes, "revalnodes", n, maxnodes);
    size_bits(relinkednodes, "relinkednodes", n, maxnodes);
    revalnodes.clear(n);
    relinkednodes.clear(n);
  }
  return n;
}

int32_t CompMesh::new_side(int32_t first, int32_t second) {
  const int32_t s = CoreMesh::new_side(first, second);
  new_side_data(s);
  return s;
}

// Works from the side number alone, so it can also complete a side that already exists in the base
// class.
void CompMesh::new_side_data(int32_t s) {
  if (sidecoflist.size() > 0) new_entity_coefficients(ENTITY_SIDE, s);
  if (sideimaged) {
    extend_to(sideimage, "sideimage", s, maxsides);
    sideimage[s] = 0;
  }
}

int32_t CompMesh::new_leg(int32_t first, int32_t second) {
  const int32_t l = CoreMesh::new_leg(first, second);
  if (legcoflist.size() > 0) new_entity_coefficients(ENTITY_LEG, l);
  // Same condition as in more_legs, so both ways of growing cover the same vectors.
  if (refinedata && ndim == 3) {
    size_bits(revallinks, "revallinks", l, maxlegs);
    size_bits(relinkedlegs, "relinkedlegs", l, maxlegs);
    revallinks.clear(l);
    relinkedlegs.clear(l);
  }
  return l;
}

// ---- deletion ----

void CompMesh::kill_entity_coefficients(int kind, int32_t e) {
  // Clears the index and flag entries of each coefficient that e owns. The numbers stay in the
  // layers; only what they refer to is cleared.
  LVector2& table = coef_table(kind);
  for (int32_t k = 1; k <= table.size(); ++k) {
    const LVector& layer = table[k];
    // A layer may be shorter than the entity number; it then has nothing to give up.
    if (e > layer.size()) continue;
    kill_coeff(layer[e]);
  }
}

void CompMesh::kill_coeff(int32_t q) {
  // 0 stands for no coefficient, which makes killing an emptied entry harmless. meshdof is not
  // lowered, so a killed number leaves a gap in the numbering.
  if (q <= 0 || q > meshdof) return;
  // Each array is tested by itself, since either may be shorter than meshdof.
  if (q <= ucofindex.size()) ucofindex[q] = 0;
  if (q <= ucofflags.size()) ucofflags[q] = 0;
}

void CompMesh::delete_cell(int32_t cell) {
  CoreMesh::delete_cell(cell);
  kill_entity_coefficients(ENTITY_CELL, cell);
  // Tests the capacity rather than the length, because a list emptied earlier can still hold
  // storage.
  if (cell <= splitnode.size() && splitnode[cell].capacity() > 0) splitnode[cell].release();
}

void CompMesh::delete_node(int32_t node) {
  CoreMesh::delete_node(node);
  kill_entity_coefficients(ENTITY_NODE, node);
}

void CompMesh::delete_side(int32_t side) {
  CoreMesh::delete_side(side);
  kill_entity_coefficients(ENTITY_SIDE, side);
}

void CompMesh::delete_leg(int32_t leg) {
  CoreMesh::delete_leg(leg);
  kill_entity_coefficients(ENTITY_LEG, leg);
}

// ---- copies ----

void CompMesh::move_entity_coefficients(int kind, int32_t to, int32_t from) {
  // Moves the coefficient numbers instead of duplicating them, so that each has one owner. If
  // layer[9] is 40 and entity 9 goes to 5, layer[5] becomes 40 and layer[9] becomes 0; deleting 9
  // afterwards then kills nothing. `to` must differ from `from`, or the number is lost. What `to`
  // held before is overwritten without being killed.
  LVector2& table = coef_table(kind);
  for (int32_t k = 1; k <= table.size(); ++k) {
    LVector& layer = table[k];
    if (from > layer.size() || to > layer.size()) continue;
    layer[to] = layer[from];
    layer[from] = 0;
  }
}

void CompMesh::copy_cell(int32_t to, int32_t from) {
  CoreMesh::copy_cell(to, from);
  move_entity_coefficients(ENTITY_CELL, to, from);
  // Both numbers are checked against each container, as some may not reach the cell yet. The
  // measure and split list are copied and remain at `from` too.
  if (from <= measure.size() && to <= measure.size()) measure[to] = measure[from];
  if (from <= splitnode.size() && to <= splitnode.size()) splitnode[to].assign(splitnode[from]);
  if (refinedata) {
    if (ndim == 2) {
      if (from <= refarea.size() && to <= refarea.size()) {
        refarea[to] = refarea[from];
        // Unlike the measure, the reference area is moved, and the old cell is left with 0.
        refarea[from] = 0;
      }
      if (from <= circles.length && to <= circles.length) circles[to] = circles[from];
    } else if (ndim == 3) {
      if (from <= spheres.length && to <= spheres.length) spheres[to] = spheres[from];
    }
  }
}

void CompMesh::copy_node(int32_t to, int32_t from) {
  CoreMesh::copy_node(to, from);
  move_entity_coefficients(ENTITY_NODE, to, from);
  // The velocity is copied, while the coefficients above are moved.
  if (moving && from <= nodevel.size() && to <= nodevel.size()) nodevel[to] = nodevel[from];
}

void CompMesh::copy_side(int32_t to, int32_t from) {
  CoreMesh::copy_side(to, from);
  move_entity_coefficients(ENTITY_SIDE, to, from);
  if (sideimaged && from <= sideimage.size() && to <= sideimage.size())
    sideimage[to] = sideimage[from];
}

void CompMesh::copy_leg(int32_t to, int32_t from) {
  CoreMesh::copy_leg(to, from);
  move_entity_coefficients(ENTITY_LEG, to, from);
}

// ---- element vectors ----

void CompMesh::add_element(int32_t cell, ElementVector& elements) {
  const int32_t n = elements.length + 1;
  // Grows by a single place when full; a caller that adds many elements should reserve first, as
  // load_elements does.
  elements.resize(n, std::max(n, elements.capacity));
  Element* e = elements[n];
  // The element is tied to this mesh before load_element fills it for the cell.
  e->bind_mesh(this);
  load_element(e, cell);
  // Without value vectors there are no variable values to load, and the element keeps just what
  // load_element gave it.
  if (ucoflist.size() > 0) e->load_var_slices_v(ucoflist, ucofnum);
}

void CompMesh::add_elements(const LVector& cells, ElementVector& elements) {
  for (int32_t i = 1; i <= cells.size(); ++i) add_element(cells[i], elements);
}

void CompMesh::load_elements(const LVector& cells, ElementVector& elements) {
  // Length 0 discards the earlier contents, and room for all cells is requested at once so
  // add_element need not enlarge the vector each time.
  elements.resize(0, cells.size());
  add_elements(cells, elements);
}

void CompMesh::load_element1(int32_t cell, ElementVector& elements) {
  elements.resize(0, 1);
  add_element(cell, elements);
}

void CompMesh::load_element2(int32_t cell1, int32_t cell2, ElementVector& elements) {
  // The order matters to the reader of the vector: cell1 becomes element 1, cell2 element 2.
  elements.resize(0, 2);
  add_element(cell1, elements);
  add_element(cell2, elements);
}

// ---- periodic barrier ----

double CompMesh::side_barrier(int32_t cell, int k) {
  // Returns the periodic map number of the boundary that side k of the cell lies on, as a double,
  // or 0 if there is none. The tests run before sidix is read, because the side table can be used
  // only while validsides holds and both indices are in range.
  if (!domain || !validsides || cell <= 0 || cell > ncells || k < 1 || k > sidix.J) return 0.0;
  const int32_t side = sidix(cell, k);
  if (side <= 0 || side > sbdid.size()) return 0.0;
  const int32_t b = sbdid[side];
  // Only a positive boundary number can index the domain's lists; other sides have no periodic
  // partner.
  if (b <= 0) return 0.0;
  int32_t image = 0, map = 0;
  // The boundary entity depends on the dimension: an edge in 2-D, a face in 3-D, a joint in 1-D. A
  // number past the list, or an empty slot in it, leaves image at 0.
  if (ndim == 2 && b <= domain->edges.count && domain->edges[b]) {
    image = domain->edges[b]->pimage;
    map = domain->edges[b]->pimage_map;
  } else if (ndim == 3 && b <= domain->faces.count && domain->faces[b]) {
    image = domain->faces[b]->pimage;
    map = domain->faces[b]->pimage_map;
  } else if (ndim == 1 && b <= domain->joints.count && domain->joints[b]) {
    image = domain->joints[b]->pimage;
    map = domain->joints[b]->pimage_map;
  }
  // The image decides, not the map: a map number stored without an image still yields 0.
  return image != 0 ? static_cast<double>(map) : 0.0;
}

// ---- print columns ----

void CompMesh::print_cell_extra(FILE* f, int32_t cell) {
  const int32_t layers = cellcoflist.size();
  // Cell 0 asks for the column headings, other numbers for a row. The other print hooks use the
  // same convention.
  if (cell == 0) {
    // Each layer takes seven characters and the heading text fills the first seven, so three
    // layers need 14 blanks.
    if (layers > 0) std::fprintf(f, "| Coef %*s", static_cast<int>(7 * layers - 7), "");
    if (refarea.size() > 0) std::fputs("|  RefArea   ", f);
    return;
  }
  if (layers > 0) {
    std::fputc('|', f);
    // A layer that does not reach this cell prints 0, which keeps the columns aligned.
    for (int32_t k = 1; k <= layers; ++k)
      std::fprintf(f, "%7d", cell <= cellcoflist[k].size() ? cellcoflist[k][cell] : 0);
  }
  if (refarea.size() > 0) {
    BString s;
    s.set_double(cell <= refarea.size() ? refarea[cell] : 0.0);
    std::fprintf(f, " | %10s", s.c_str());
  }
}

int CompMesh::print_node_extra(FILE* f, int32_t node) {
  const int32_t layers = nodecoflist.size();
  if (node == 0) {
    if (nodeimage.size() > 0) std::fputs("|  image ", f);
    if (layers > 0) std::fprintf(f, "| Coef %*s", static_cast<int>(7 * layers - 7), "");
    return 0;
  }
  // Adds up the characters written, so the caller can tell how wide the row became; the heading
  // call returns 0 instead.
  int printed = 0;
  if (node <= nodeimage.size()) printed += std::fprintf(f, "| %7d", nodeimage[node]);
  if (layers > 0) {
    printed += std::fprintf(f, "|");
    for (int32_t k = 1; k <= layers; ++k)
      printed += std::fprintf(f, "%7d", node <= nodecoflist[k].size() ? nodecoflist[k][node] : 0);
  }
  return printed;
}

void CompMesh::print_side_extra(FILE* f, int32_t side) {
  const int32_t layers = sidecoflist.size();
  if (side == 0) {
    if (sideimage.size() > 0) std::fputs("| image ", f);
    if (layers > 0) std::fprintf(f, "| Coef %*s", static_cast<int>(7 * layers - 7), "");
    return;
  }
  // Sides beyond the end of sideimage get no image column.
  if (side <= sideimage.size()) std::fprintf(f, "| %5d ", sideimage[side]);
  if (layers > 0) {
    std::fputc('|', f);
    for (int32_t k = 1; k <= layers; ++k)
      std::fprintf(f, "%7d", side <= sidecoflist[k].size() ? sidecoflist[k][side] : 0);
  }
}

void CompMesh::print_leg_extra(FILE* f, int32_t leg) {
  const int32_t layers = legcoflist.size();
  if (layers == 0) return;
  if (leg == 0) {
    // One layer would give a width of -1, which printf takes as left-justified in a field of one
    // and prints a blank; the max turns it into 0.
    std::fprintf(f, "|  Coef %*s", static_cast<int>(std::max(7 * layers - 8, 0)), "");
    return;
  }
  std::fputc('|', f);
  for (int32_t k = 1; k <= layers; ++k)
    std::fprintf(f, "%7d ", leg <= legcoflist[k].size() ? legcoflist[k][leg] : 0);
}

// ---- modification stack ----

void CompMesh::push_mod(int32_t cell, int side, int32_t node1, int32_t node2) {
  // The four vectors form one stack, with an entry at the same index in each, so they must be
  // pushed and popped together. The side number is stored in a byte.
  modcells.push(cell);
  modsides.push(static_cast<uint8_t>(side));
  modnodes1.push(node1);
  modnodes2.push(node2);
}

void CompMesh::pop_mod(int32_t& cell, int& side, int32_t& node1, int32_t& node2) {
  // Takes the newest entry, the last index of all four vectors. An empty stack is an error here;
  // next_mod is the call for a caller that does not know whether anything is left.
  const int32_t n = modcells.size();
  if (n == 0) UNCLE("CompMesh::pop_mod: the modification stack is empty");
  cell = modcells[n];
  side = modsides[n];
  node1 = modnodes1[n];
  node2 = modnodes2[n];
  // Lowering the lengths removes the entry and leaves the storage for later pushes.
  modcells.len = modsides.len = modnodes1.len = modnodes2.len = n - 1;
}

int32_t CompMesh::next_mod(int32_t& cell, int& side, int32_t& node1, int32_t& node2) {
  // Returns the number of entries before the pop, so it can drive a loop: three entries give 3, 2,
  // 1 and then 0. At 0 the output arguments are left unchanged.
  const int32_t n = modcells.size();
  if (n > 0) pop_mod(cell, side, node1, node2);
  return n;
}

void CompMesh::clear_modlist() {
  modcells.len = modsides.len = modnodes1.len = modnodes2.len = 0;
}

void CompMesh::print_modlist() {
  FILE* f = debug();
  std::fputs("\nMODLIST\n", f);
  for (int32_t i = 1; i <= modcells.size(); ++i)
    std::fprintf(f, "CELL %d SIDE %d NODES (%d,%d)\n", modcells[i], modsides[i], modnodes1[i],
                 modnodes2[i]);
}

// ---- reports and settings ----

void CompMesh::print_sizes(const char* title) {
  FILE* f = debug();
  // Pairs in brackets are the count in use and the maximum. KINDEX shows the size of nbdid, and
  // SCALE that of nodescale.
  std::fprintf(f,
               "SIZES(%s): NODES(%d,%d) NCELLS(%d,%d) POS(%d) NODEFLAGS(%d) NODEKIND(%d) "
               "KINDEX(%d) CELLFLAGS(%d) CELLREG(%d) \n",
               title ? title : "", nnodes, maxnodes, ncells, maxcells, pos.size(), nodeflags.size(),
               nodekind.size(), nbdid.size(), cellflags.size(), cellreg.size());
  std::fprintf(f, "      NODIX(%d) NABOR(%d) SIDIX(%d) LEGIX(%d)\n", nodix.I, nabor.I, sidix.I,
               legix.I);
  std::fprintf(f, "      sideimage(%d) SCALE(%d) CELLMAT(%d) SPLITNODE(%d) MEASURE(%d) \n",
               sideimage.size(), nodescale.size(), cellmat.size(), splitnode.size(),
               measure.size());
}

void CompMesh::reset_refinement_settings() {
  // Later growth and creation calls skip the refinement containers once this is 0; the containers
  // themselves are not emptied here.
  refinedata = 0;
  dbrefine = 0;
  klist.len = 0;
  flist.len = 0;
  clear_modlist();
}

// ---- node merging ----

int32_t CoreMesh::merge_nodes(int32_t a, int32_t b, LVector& cells, LVector& shared) {
  // collapse_node is given an Interior node as its second argument, so the two are swapped when
  // only a is interior. If neither is, nothing changes and 0 is returned. With a = 12 interior and
  // b = 30 on the boundary the result is 30, so the caller must go on with the returned number,
  // not with a.
  if (nodekind[b] != Interior) {
    if (nodekind[a] != Interior) return 0;
    std::swap(a, b);
  }
  collapse_node(a, b, cells, shared);
  return a;
}

int32_t CoreMesh::merge_nodes2(int32_t a, int32_t b, int32_t first, int32_t second, LVector& list) {
  // The same choice as in merge_nodes: 0 means that neither node was Interior and no merge took
  // place.
  if (nodekind[b] != Interior) {
    if (nodekind[a] != Interior) return 0;
    std::swap(a, b);
  }
  collapse_node2(a, b, first, second, list);
  return a;
}
