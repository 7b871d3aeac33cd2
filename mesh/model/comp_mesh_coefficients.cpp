// CompMesh: the element basis and the coefficient numbering. Numbers are
// handed out by new_coeff (one per layer of every live entity), recorded
// with their owner and flag word, loaded into elements in descriptor order,
// converted when the basis changes and interpolated onto new cells after a
// split.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/config.h"
#include "control/global_data.h"
#include "mesh/model/comp_mesh.h"
#include "mesh/model/entity_arrays.h"
#include "solvers/bary_coords.h"

namespace {

// Descriptor codes end at the first code that is zero or negative.
bool code_ends(uint16_t d) {
  return static_cast<int16_t>(d) <= 0;
}

// The selection-mask bit of the carrier of code d, or -1 for a skipped code.
int carrier_bit(uint16_t d) {
  const int idx = dof_entity(d);
  switch (dof_kind(d)) {
    case kDofNode:
      return idx - 1;
    case kDofSide:
      return idx + 3;
    case kDofLeg:
      return idx + 7;
    case kDofCell:
      return 14;
    default:
      return -1;
  }
}

int64_t chunks_of(int64_t n, int64_t chunk) {
  return (n + chunk - 1) / chunk;
}

}  // namespace

// ---- basis ----

void CompMesh::set_basis(int dim, int order_, int gorder_) {
  KX_TRACE_THREAD("CompMesh::set_basis", thread_slot);
  if (order_ == 0) {
    const Config* prefs = global_data().preferences;
    order_ = prefs ? prefs->order_in_use() : Config().order_in_use();
  }
  if (gorder_ <= 0) gorder_ = order_ < 3 ? order_ : 2;
  set_cell_type(dim, order_, gorder_);
  // set_cell_type has rebound the mesh's own element.
  for (int32_t i = 1; i <= splitelements.capacity; ++i)
    if (splitelements.slots[i]) splitelements.slots[i]->bind_mesh(this);
}

int CompMesh::descriptor_level(int kind, int layer) const {
  if (!basis || !basis->descriptors) return 0;
  for (const uint16_t* d = basis->descriptors; !code_ends(*d); ++d)
    if (dof_kind(*d) == kind && dof_slot(*d) == layer) return dof_order(*d);
  return 0;
}

// ---- numbering ----

void CompMesh::grow_coefficient_arrays(int32_t n) {
  while (n > cofmax) {
    // Whole chunks; a capacity beyond 32 chunks doubles the chunk for the
    // next growth.
    const int64_t grown = static_cast<int64_t>(cofchunk) * (chunks_of(cofmax, cofchunk) + 1);
    if (grown > INT32_MAX) UNCLE("CompMesh::new_coeff: too many coefficients");
    cofmax = static_cast<int32_t>(grown);
    if (grown > 32 * static_cast<int64_t>(cofchunk)) cofchunk *= 2;
  }
  // A vector whose storage is short of n is grown to the full capacity:
  // value vectors come from the solution sets, and a capacity rounded after
  // the chunk doubled can lie above what the arrays were given.
  for (int32_t s = 1; s <= ucoflist.size(); ++s)
    if (DVector* v = ucoflist[s]) size_array(*v, "ucof", n, cofmax);
  size_array(ucofflags, "ucofflags", n, cofmax);
  size_array(ucofindex, "ucofindex", n, cofmax);
}

int32_t CompMesh::new_coeff(int kind, int layer, int32_t owner_entity) {
  KX_TRACE_THREAD("CompMesh::new_coeff", thread_slot);
  const int32_t n = meshdof + 1;
  meshdof = n;
  grow_coefficient_arrays(n);
  for (int32_t s = 1; s <= ucoflist.size(); ++s)
    if (DVector* v = ucoflist[s]) (*v)[n] = 0.0;
  // A fresh number: the bits other code marks coefficients with start clear.
  ucofflags[n] = static_cast<int16_t>((kind & COEF_KIND_MASK) | ((layer & 3) << 6) |
                                      (descriptor_level(kind, layer) << 8));
  ucofindex[n] = owner_entity;
  return n;
}

void CompMesh::build_coefficients(int) {
  KX_TRACE_THREAD("CompMesh::build_coefficients", thread_slot);
  if (cofsbuilt) return;
  if (!basis) UNCLE("CompMesh::build_coefficients: no basis is set");
  meshdof = 0;
  // The numbers are handed out in the order new_coeff would give them, but
  // the arrays are sized once for the whole count: the capacity and chunk
  // follow the same growth steps as one new_coeff after another.
  auto live_count = [](int32_t count, int layers, auto live) {
    int64_t n = 0;
    for (int32_t e = 1; e <= count; ++e)
      if (live(e)) n += layers;
    return n;
  };
  auto node_is_live = [this](int32_t e) { return node_live(e); };
  auto cell_is_live = [this](int32_t e) { return cell_live(e); };
  auto side_is_live = [this](int32_t e) { return side_live(e); };
  auto leg_is_live = [this](int32_t e) { return leg_live(e); };
  const int64_t total = live_count(nnodes, basis->Nodec, node_is_live) +
                        live_count(ncells, basis->Cellc, cell_is_live) +
                        live_count(nsides, basis->Sidec, side_is_live) +
                        (nlegs > 0 ? live_count(nlegs, basis->Legc, leg_is_live) : 0);
  if (total > INT32_MAX) UNCLE("CompMesh::new_coeff: too many coefficients");
  // Growing clears the values past each vector's old length; only those
  // below it are left to clear at the end.
  std::vector<int32_t> old_lengths(static_cast<size_t>(ucoflist.size()) + 1, 0);
  for (int32_t s = 1; s <= ucoflist.size(); ++s)
    if (ucoflist[s]) old_lengths[s] = ucoflist[s]->size();
  if (total > 0) grow_coefficient_arrays(static_cast<int32_t>(total));
  auto build = [this](LVector2& table, int layers, int kind, int32_t count, int32_t cap,
                      auto live) {
    table.Resize(layers, layers);
    // The flags of a fresh number per layer (the bits other code marks
    // coefficients with start clear).
    std::vector<int16_t> flags(static_cast<size_t>(std::max(layers, 0)) + 1, 0);
    std::vector<int32_t*> columns(flags.size(), nullptr);
    for (int k = 1; k <= layers; ++k) {
      LVector& v = table[k];
      v.name = table.name;
      v.resize(count, std::max(cap, count));
      columns[k] = v.data;
      flags[k] = static_cast<int16_t>((kind & COEF_KIND_MASK) | ((k & 3) << 6) |
                                      (descriptor_level(kind, k) << 8));
    }
    // Every entry up to count is written: a number, or 0 for a dead entity.
    int16_t* flag_of = ucofflags.data;
    int32_t* owner_of = ucofindex.data;
    int32_t n = meshdof;
    for (int32_t e = 1; e <= count; ++e) {
      if (!live(e)) {
        for (int k = 1; k <= layers; ++k) columns[k][e] = 0;
        continue;
      }
      for (int k = 1; k <= layers; ++k) {
        ++n;
        flag_of[n] = flags[k];
        owner_of[n] = e;
        columns[k][e] = n;
      }
    }
    meshdof = n;
  };
  build(nodecoflist, basis->Nodec, ENTITY_NODE, nnodes, maxnodes, node_is_live);
  build(cellcoflist, basis->Cellc, ENTITY_CELL, ncells, maxcells, cell_is_live);
  build(sidecoflist, basis->Sidec, ENTITY_SIDE, nsides, maxsides, side_is_live);
  if (nlegs > 0) build(legcoflist, basis->Legc, ENTITY_LEG, nlegs, maxlegs, leg_is_live);
  cofmax = meshdof > 0 ? static_cast<int32_t>(cofchunk * chunks_of(meshdof, cofchunk)) : 0;
  for (int32_t s = 1; s <= ucoflist.size(); ++s) {
    DVector* v = ucoflist[s];
    if (!v) continue;
    v->name = "ucof";
    v->resize(meshdof, std::max(cofmax, v->capacity()));
    const int32_t stale = std::min(old_lengths[s], meshdof);
    for (int32_t q = 1; q <= stale; ++q) (*v)[q] = 0.0;
  }
  // The flag and owner arrays keep the same capacity as the value vectors,
  // so that later numbers below cofmax always have storage.
  size_array(ucofflags, "ucofflags", meshdof, cofmax);
  size_array(ucofindex, "ucofindex", meshdof, cofmax);
  cofsbuilt = 1;
}

void CompMesh::convert_table(int kind, int new_layers, const LVector2& saved,
                             const DVectorV& old_values, int32_t count) {
  LVector2& table = coef_table(kind);
  table.Resize(new_layers, new_layers);
  const int32_t cap = kind == ENTITY_NODE   ? maxnodes
                      : kind == ENTITY_SIDE ? maxsides
                      : kind == ENTITY_LEG  ? maxlegs
                                            : maxcells;
  for (int k = 1; k <= new_layers; ++k) {
    LVector& v = table[k];
    v.name = table.name;
    v.resize(count, std::max(cap, count));
    for (int32_t e = 1; e <= count; ++e) v[e] = 0;
  }
  const int shared = std::min(new_layers, saved.size());
  for (int32_t e = 1; e <= count; ++e) {
    const bool live = kind == ENTITY_NODE   ? node_live(e)
                      : kind == ENTITY_SIDE ? side_live(e)
                      : kind == ENTITY_LEG  ? leg_live(e)
                                            : cell_live(e);
    if (!live) continue;
    for (int k = 1; k <= new_layers; ++k) table[k][e] = new_coeff(kind, k, e);
    for (int k = 1; k <= shared; ++k) {
      if (e > saved[k].size()) continue;
      const int32_t q_old = saved[k][e];
      const int32_t q_new = table[k][e];
      for (int32_t s = 1; s <= ucoflist.size(); ++s) {
        DVector* v = ucoflist[s];
        const DVector* x = s <= old_values.size() ? old_values[s] : nullptr;
        if (!v || !x || q_old <= 0 || q_old > x->size()) continue;
        (*v)[q_new] = (*x)[q_old];
      }
    }
  }
}

void CompMesh::convert_coefficients(const BasisRecord* old_basis, const BasisRecord* new_basis) {
  KX_TRACE_THREAD("CompMesh::convert_coefficients", thread_slot);
  if (!new_basis) UNCLE("CompMesh::convert_coefficients: no new basis");
  (void)old_basis;
  // The tables hold the old layer counts themselves, so what carries over
  // is read from them; the old values come from copies, since new numbers
  // overwrite the live vectors while later old numbers are still unread.
  LVector2 xnodecof{"xnodecof"}, xcellcof{"xcellcof"}, xsidecof{"xsidecof"}, xlegcof{"xlegcof"};
  xnodecof.assign(nodecoflist);
  xcellcof.assign(cellcoflist);
  xsidecof.assign(sidecoflist);
  xlegcof.assign(legcoflist);
  DVectorV xcof{"xcof"};
  xcof.resize(ucoflist.size(), ucoflist.size());
  for (int32_t s = 1; s <= ucoflist.size(); ++s) {
    xcof[s] = nullptr;
    if (ucoflist[s]) {
      xcof[s] = new DVector("xcof");
      xcof[s]->assign(*ucoflist[s]);
    }
  }
  try {
    meshdof = 0;
    convert_table(ENTITY_NODE, new_basis->Nodec, xnodecof, xcof, nnodes);
    convert_table(ENTITY_CELL, new_basis->Cellc, xcellcof, xcof, ncells);
    convert_table(ENTITY_SIDE, new_basis->Sidec, xsidecof, xcof, nsides);
    if (nlegs > 0) convert_table(ENTITY_LEG, new_basis->Legc, xlegcof, xcof, nlegs);
  } catch (...) {
    xcof.free_vectors(true);
    throw;
  }
  xcof.free_vectors(true);
}

// ---- elements ----

bool CompMesh::code_reversed(uint16_t d, int32_t cell) const {
  const int idx = dof_entity(d);
  if (dof_kind(d) == kDofSide) {
    if (!(ndim == 2 && validsiderefs) || idx < 1 || idx > 3) return false;
    const int32_t side = sidix(cell, idx);
    return side > 0 && nodix(cell, kTriSide[idx][0]) != srefnode[side];
  }
  if (dof_kind(d) == kDofLeg) {
    if (!(ndim == 3 && validlegrefs) || idx < 1 || idx > 6) return false;
    const int32_t leg = legix(cell, idx);
    return leg > 0 && nodix(cell, kTetLeg[idx][0]) != lrefnode[leg];
  }
  Exec_Error("Bad alternate coefficient type");
}

void CompMesh::load_element(Element* e, int32_t cell) {
  if (e->mesh != this || e->basis != basis) e->bind_mesh(this);
  CoreMesh::load_element(e, cell);
  if (cell <= 0) return;
  if (e->orient.size() < 6) e->orient.resize(6, 6);
  for (int k = 1; k <= 6; ++k) e->orient[k] = kOrientFactor;
  if (ndim == 2 && validsiderefs) {
    for (int k = 1; k <= 3; ++k) {
      const int32_t side = sidix(cell, k);
      if (side > 0 && nodix(cell, kTriSide[k][0]) != srefnode[side]) e->orient[k] = -kOrientFactor;
    }
  } else if (ndim == 3 && validlegrefs) {
    for (int k = 1; k <= 6; ++k) {
      const int32_t leg = legix(cell, k);
      if (leg > 0 && nodix(cell, kTetLeg[k][0]) != lrefnode[leg]) e->orient[k] = -kOrientFactor;
    }
  }
  if (nodecoflist.size() > 0 && basis && basis->descriptors) {
    // A code whose layer or carrier the tables do not hold counts as a
    // mismatch too (tables of another basis), not as an index fault.
    int filled = 0;
    bool fits = true;
    for (const uint16_t* p = basis->descriptors; !code_ends(*p) && fits; ++p) {
      const uint16_t d = *p;
      const int idx = dof_entity(d), layer = dof_slot(d);
      const LVector2* table = nullptr;
      int32_t entity = 0;
      switch (dof_kind(d)) {
        case kDofNode:
          table = &nodecoflist;
          entity = idx >= 1 && idx <= nodix.J ? nodix(cell, idx) : 0;
          break;
        case kDofSide:
          table = &sidecoflist;
          entity = validsides && idx >= 1 && idx <= sidix.J ? sidix(cell, idx) : 0;
          break;
        case kDofLeg:
          table = &legcoflist;
          entity = validlegs && idx >= 1 && idx <= legix.J ? legix(cell, idx) : 0;
          break;
        case kDofCell:
          table = &cellcoflist;
          entity = cell;
          break;
        default:
          continue;
      }
      if (layer < 1 || layer > table->size() || entity <= 0 || entity > (*table)[layer].size() ||
          filled >= e->NCOF) {
        fits = false;
        break;
      }
      e->ecofix[++filled] = (*table)[layer][entity];
    }
    if (!fits || filled != e->NCOF) Exec_Error("Coefficient list mismatch");
  }
  e->cslices_source = nullptr;
  e->tslice_source = nullptr;
}

const BasisPoint& CompMesh::coef_descriptor(int a, int32_t cell, const BasisRecord* b,
                                            int* reversed) const {
  if (!b) b = basis;
  if (reversed) *reversed = 0;
  const uint16_t d = b->descriptors[a - 1];
  if (nodecoflist.size() > 0 && dof_oriented(d) && code_reversed(d, cell)) {
    if (reversed) *reversed = 1;
    return (*b->mirrored)[a];
  }
  return (*b->nodal)[a];
}

int CompMesh::select_dofs(LVector& list, uint32_t mask, int level) const {
  list.len = 0;
  if (!basis || !basis->descriptors) return 0;
  int a = 0;
  for (const uint16_t* p = basis->descriptors; !code_ends(*p); ++p) {
    ++a;
    const int bit = carrier_bit(*p);
    if (bit < 0 || dof_order(*p) > level) continue;
    if (mask & (1u << bit)) list.push(a);
  }
  return list.size();
}

void CompMesh::side_coefficients(LVector& list, int32_t cell, int k) {
  list.len = 0;
  coefnodes.len = 0;
  if (ndim == 1) {
    // The side of a segment is its vertex opposite k.
    coefnodes.push(nodix(cell, kSegmentSide[k]));
  } else {
    side_nodes(coefnodes, cell, k);
  }
  for (int32_t i = 1; i <= coefnodes.size(); ++i)
    for (int32_t l = 1; l <= nodecoflist.size(); ++l) list.push(nodecoflist[l][coefnodes[i]]);
  const int32_t side = validsides ? sidix(cell, k) : 0;
  if (side > 0)
    for (int32_t l = 1; l <= sidecoflist.size(); ++l) list.push(sidecoflist[l][side]);
  if (ndim == 3 && validlegs) {
    side_legs(coeflegs, cell, k);
    for (int32_t i = 1; i <= coeflegs.size(); ++i)
      for (int32_t l = 1; l <= legcoflist.size(); ++l) list.push(legcoflist[l][coeflegs[i]]);
  }
}

void CompMesh::leg_coefficients(LVector& list, int32_t cell, int k) {
  list.len = 0;
  int32_t a = 0, b = 0;
  cell_leg_nodes3(a, b, cell, k);
  for (const int32_t n : {a, b})
    for (int32_t l = 1; l <= nodecoflist.size(); ++l) list.push(nodecoflist[l][n]);
  const int32_t leg = validlegs ? legix(cell, k) : 0;
  if (leg > 0)
    for (int32_t l = 1; l <= legcoflist.size(); ++l) list.push(legcoflist[l][leg]);
}

// ---- interpolation after a split ----

int CompMesh::interpolate_split(const LVector& cells, const LVector& masks, DVector& measures,
                                ElementVector& elements, int which) {
  KX_TRACE_THREAD("CompMesh::interpolate_split", thread_slot);
  const int32_t slots = ucoflist.size();
  vslices.name = "vslices";
  vslices.resize_each(slots, nbasis);
  measures.name = "Alist";
  measures.resize(cells.size(), cells.size());
  const int32_t first = which > 0 ? which : 1;
  const int32_t last = which > 0 ? std::min(which, elements.length) : elements.length;
  int result = 1;
  Element* e = element;
  for (int32_t i = 1; i <= cells.size(); ++i) {
    const int32_t cell = cells[i];
    select_dofs(selectlist, static_cast<uint32_t>(i <= masks.size() ? masks[i] : 0), 3);
    load_element(e, cell);
    measures[i] = e->straight_measure();
    if (selectlist.size() == 0) continue;
    e->load_var_slices_v(ucoflist, ucofnum);
    for (int32_t j = 1; j <= selectlist.size(); ++j) {
      const int a = selectlist[j];
      // The point the conversion below evaluates the basis at: a value
      // taken elsewhere (the mirrored point of a reversed cubic side or
      // leg) would be read as the value there.
      DPoint3 p{0, 0, 0};
      e->local_to_global(p, (*basis->nodal)[a].L);
      Element* chosen = nullptr;
      Element* nearest = nullptr;
      double best = 0;
      for (int32_t c = first; c <= last; ++c) {
        Element* old = elements[c];
        double value = 0;
        if (old->locator.inside_margin(p, 0.001, &value)) {
          chosen = old;
          break;
        }
        const double m = min_coord(old->locator.L, old->NDIM);
        if (!nearest || m > best) {
          nearest = old;
          best = m;
        }
      }
      if (!chosen) {
        if (!nearest) {
          // Nothing to interpolate from: the point keeps its value.
          result = 0;
          for (int32_t s = 1; s <= slots; ++s)
            vslices[s][a] = a <= e->CSLICES[s].size() ? e->CSLICES[s][a] : 0.0;
          continue;
        }
        chosen = nearest;
        if (best < -0.1) result = 0;
      }
      chosen->locator.localize(p);
      for (int32_t s = 1; s <= slots; ++s)
        vslices[s][a] = chosen->locator.interpolate(chosen->CSLICES[s]);
    }
    e->power_basis_slices(vslices, selectlist);
    // The cell's slices back into the value vectors through its list.
    for (int32_t s = 1; s <= slots && s <= e->CSLICES.size(); ++s) {
      DVector* v = ucoflist[s];
      if (!v) continue;
      const int n = s <= ucofnum.size() ? ucofnum[s] : e->NCOF;
      for (int l = 1; l <= e->NCOF; ++l) (*v)[e->ecofix[l]] = l <= n ? e->CSLICES[s][l] : 0.0;
    }
  }
  return result;
}

void CompMesh::store_coef_values(DVectorV& vectors, int32_t q, const DVector& values) const {
  for (int32_t s = 1; s <= vectors.size() && s <= values.size(); ++s) {
    DVector* v = vectors[s];
    if (v && q >= 1 && q <= v->size()) (*v)[q] = values[s];
  }
}

// ---- diagnostics ----

void CompMesh::print_coefficients(FILE* f) {
  KX_TRACE_THREAD("CompMesh::print_coefficients", thread_slot);
  nodecoflist.print_labelled(f, "NODECOF", 7, 10);
  cellcoflist.print_labelled(f, "CELLCOF", 7, 10);
  sidecoflist.print_labelled(f, "SIDECOF", 7, 10);
  legcoflist.print_labelled(f, "LEGCOF", 7, 10);
  std::fprintf(f, "\n %d COEFFICIENTS\n", meshdof);
  for (int32_t q = 1; q <= meshdof; ++q) {
    const int16_t w = q <= ucofflags.size() ? ucofflags[q] : 0;
    const int kind = w & COEF_KIND_MASK;
    std::fprintf(f, " %6d: %s%c %6d.%d  ", q, kind <= ENTITY_CELL ? kEntityKindNames[kind] : "?",
                 w <= 0 ? '*' : ' ', q <= ucofindex.size() ? ucofindex[q] : 0, (w >> 6) & 3);
    if (q % 5 == 0) std::fputc('\n', f);
  }
  std::fputc('\n', f);
}

void CompMesh::dof_name(char* out, size_t size, uint16_t d) {
  static const char letters[5] = {'?', 'N', 'S', 'L', 'C'};
  const int kind = dof_kind(d);
  std::snprintf(out, size, "%c%d%c", kind <= 4 ? letters[kind] : '?', dof_entity(d),
                dof_slot(d) == 1 ? 'a' : 'b');
}

void CompMesh::print_dof_mask(FILE* f, uint32_t mask, int level) const {
  LVector list;
  select_dofs(list, mask, level);
  std::string line;
  char name[16];
  for (int32_t i = 1; i <= list.size(); ++i) {
    dof_name(name, sizeof name, basis->descriptors[list[i] - 1]);
    line += name;
    line += ' ';
  }
  std::fprintf(f, "%s\n", line.c_str());
}

void CompMesh::print_cell_dof_masks(FILE* f, const LVector& cells, const LVector& masks,
                                    int level) const {
  for (int32_t i = 1; i <= cells.size(); ++i) {
    std::fprintf(f, "Cell %d ", cells[i]);
    print_dof_mask(f, static_cast<uint32_t>(i <= masks.size() ? masks[i] : 0), level);
  }
  std::fflush(f);
}

void CompMesh::dof_mask_names(BStringVector& names, uint32_t mask, int level) const {
  names.release();
  LVector list;
  select_dofs(list, mask, level);
  char name[16];
  for (int32_t i = 1; i <= list.size(); ++i) {
    dof_name(name, sizeof name, basis->descriptors[list[i] - 1]);
    names.push_cstr(name);
  }
}
