// Loading::map_active_coefficients, map_master and build_pattern: which
// coefficients are unknowns of which variable, and where each unknown sits
// in the blocks of the master matrix.
#include "solvers/residual.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/runtime_hooks.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_thread.h"
#include "equations/element.h"
#include "equations/formulas.h"
#include "expr/tree.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/master_matrix.h"
#include "solvers/sparse_matrix.h"
#include "solvers/variable_list.h"

namespace {

// Null when the thread has no context or no open debug file, so each use tests it first.
FILE* debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context ? context->debug_file : nullptr;
}

// Gives each of the rows variables n bits, all cleared, so no mark of an earlier mapping stays
// behind.
void size_bits(BitVector2& bits, const char* name, int32_t rows, int32_t n) {
  bits.name = name;
  bits.Resize(rows, rows);
  for (int32_t v = 1; v <= rows; ++v) {
    bits[v].resize(n, n);
    bits[v].clear_all();
  }
}

// A coefficient outside the flag table counts as level 0.
int coefficient_level(const CompMesh& m, int32_t q) {
  return q >= 1 && q <= m.ucofflags.size() ? (m.ucofflags[q] & COEF_LEVEL_MASK) >> 8 : 0;
}

// The cell's coefficient list, through the mesh's element loader.
const LVector& cell_coefficients(CompMesh& m, Element& e, int32_t cell) {
  // The list returned lives in e. Loading the next cell into the same element replaces it, so a
  // caller must be done with one cell's list before it asks for another.
  m.load_element(&e, cell);
  return e.ecofix;
}

// The cells of a selection: a region number, a negated material number,
// or 0 for every live cell.
bool in_selection(const CompMesh& m, int32_t cell, int32_t selection) {
  if (selection == 0) return true;
  if (selection > 0) return m.cellreg[cell] == selection;
  return cell <= m.cellmat.size() && m.cellmat[cell] == -selection;
}

}  // namespace

// Sorts the coefficients of each variable into active, inactive and explicit ones, first by the
// region of each cell and then by the explicit conditions on sides. Nothing is done when all
// coefficients are active or when the maps already stand.
int PDEData::map_active_coefficients() {
  KX_TRACE_THREAD("Loading::map_active_coefficients", thread_slot);
  if (all_active || maps_built) return 0;
  if (!mesh || !domain) TRAP("Loading::map_active_coefficients: the problem has no mesh or domain");
  tabulate_bcs(false);
  CompMesh& m = *mesh;
  const Domain& d = *domain;
  const int32_t nv = nvars, ncof = m.meshdof;
  size_bits(active_coefficients, "active_coefficients", nv, ncof);
  size_bits(inactive_coefficients, "inactive_coefficients", nv, ncof);
  size_bits(explicit_coefficients, "explicit_coefficients", nv, ncof);
  explicit_cell.name = "explicit_cell";
  explicit_cell.resize(m.ncells, m.ncells);
  explicit_cell.clear_all();
  // The trees are views of region and condition trees: never freed here.
  explicit_eq.release(false);
  explicit_eq.create(nv, nv);
  for (int32_t v = 1; v <= nv; ++v) explicit_eq[v].create(ncof, ncof);

  Element element;
  element.bind_mesh(&m);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if ((c & 4095) == 0) check_interrupt();
    if (!m.cell_live(c)) continue;
    const int32_t r = m.cellreg[c];
    // A cell whose region number is out of range gets no region; below, all its variables then
    // count as state 0.
    const Region* region = r >= 1 && r <= d.regions.count ? d.regions[r] : nullptr;
    const LVector& cofs = cell_coefficients(m, element, c);
    for (int32_t i = 1; i <= cofs.size(); ++i) {
      const int32_t j = cofs[i];
      if (j < 1 || j > ncof) continue;
      for (int32_t v = 1; v <= nv; ++v) {
        const int state = region && v <= region->varactive.size() ? region->varactive[v] : 0;
        // A coefficient shared by cells of different regions is met several times, and the
        // stronger state wins: explicit over active, active over inactive. If one cell gives state
        // 0, the next 1 and a third 2, the coefficient goes from inactive to active to explicit,
        // and any other order of the cells ends in the same set.
        switch (state) {
          case 1:
            if (!explicit_coefficients[v].test(j)) active_coefficients[v].set(j);
            inactive_coefficients[v].clear(j);
            break;
          case 2:
            explicit_cell.set(c);
            // When two explicit regions share a coefficient, the tree of the cell visited last is
            // the one kept.
            explicit_eq[v][j] = region->explicit_trees && v <= region->explicit_trees->size()
                                    ? (*region->explicit_trees)[v]
                                    : nullptr;
            explicit_coefficients[v].set(j);
            active_coefficients[v].clear(j);
            inactive_coefficients[v].clear(j);
            break;
          case 0:
            if (!active_coefficients[v].test(j) && !explicit_coefficients[v].test(j))
              inactive_coefficients[v].set(j);
            break;
          default:
            if (FILE* f = debug_file()) {
              const int kind = j <= m.ucofflags.size() ? m.ucofflags[j] & COEF_KIND_MASK : 0;
              static const char* const kinds[5] = {"NULLCOF", "ISNODECOF", "ISSIDECOF", "ISLEGCOF",
                                                   "ISCELLCOF"};
              std::fprintf(f, "Cell %d Var %d Cof %d %s MISLABELED %d\n", c, v, j,
                           kinds[kind >= 0 && kind <= 4 ? kind : 0], state);
            }
            break;
        }
      }
    }
  }

  // Sides with explicit conditions: their own coefficients and those of
  // their nodes follow the condition's formula.
  LVector side_cofs;
  // This loop must follow the one over the cells. Its trees then replace those the regions stored
  // for the same coefficients, so on a side the condition's formula wins over the region's.
  for (int32_t i = 1; i <= xbcsides.size(); ++i) {
    const int32_t s = xbcsides[i];
    int32_t cells[2] = {m.sidecells(s, 1), m.sidecells(s, 2)};
    for (int32_t c : cells)
      if (c > 0) explicit_cell.set(c);
    // A side may have a cell on one side only, so the first one present is used to reach the
    // side's coefficients.
    const int32_t c1 = cells[0] > 0 ? cells[0] : cells[1];
    if (c1 <= 0 || i > xbcsidemap.size()) continue;
    int k = 0;
    // Looks for the place of side s among the cell's own sides, because side_coefficients takes
    // that local number. A side not found in its cell is passed over.
    for (int q = 1; q <= m.nvert && k == 0; ++q)
      if (m.sidix(c1, q) == s) k = q;
    if (k == 0) continue;
    m.side_coefficients(side_cofs, c1, k);
    const LVector& nodes = m.coefnodes;
    for (int32_t e = 1; e <= xbcsidemap[i].size(); ++e) {
      // One table entry packs both the variable and the index of its condition record.
      const int32_t entry = xbcsidemap[i][e];
      const int32_t v = bc_entry_variable(entry);
      const BCRecord* rec = formulas ? formulas->bcs.record(bc_entry_index(entry)) : nullptr;
      if (v < 1 || v > nv || !rec) continue;
      auto make_explicit = [&](int32_t j) {
        if (j < 1 || j > ncof) return;
        explicit_coefficients[v].set(j);
        active_coefficients[v].clear(j);
        inactive_coefficients[v].clear(j);
        explicit_eq[v][j] = rec->tree;
      };
      for (int32_t q = 1; q <= side_cofs.size(); ++q) make_explicit(side_cofs[q]);
      for (int32_t q = 1; q <= nodes.size(); ++q) {
        // Of a node's coefficients, the one listed in nodecoflist[1] is made explicit along with
        // the side.
        const int32_t n = nodes[q];
        if (m.nodecoflist.size() >= 1 && n >= 1 && n <= m.nodecoflist[1].size())
          make_explicit(m.nodecoflist[1][n]);
      }
    }
  }

  // From here on a further call returns at the top, until maps_built is cleared.
  maps_built = 1;
  // The counts are taken last because the side loop can still withdraw coefficients from the
  // active sets.
  cofcount.resize(nv, nv);
  for (int32_t v = 1; v <= nv; ++v) {
    int32_t count = 0;
    for (int32_t j = 1; j <= ncof; ++j) count += active_coefficients[v].test(j);
    cofcount[v] = count;
  }
  return 0;
}

// Numbers the unknowns block after block: interior, boundary, globals, constraints. With one
// variable, three active coefficients of which the second is tagged, one solved global and one
// constraint, coefficients 1 and 3 become unknowns 1 and 2, coefficient 2 becomes 3, the global 4
// and the constraint 5.
void PDEData::map_master() {
  KX_TRACE_THREAD("Loading::map_master", thread_slot);
  if (!mesh || !master) TRAP("Loading::map_master: the problem has no mesh or master matrix");
  const bool timing = ms_timing();
  const int64_t start = timing ? clock_ms() : 0;
  MasterMatrix& mm = *master;
  const CompMesh& m = *mesh;
  const int32_t nv = nvars, ncof = m.meshdof, ng = nglobals, nk = nconstraints;

  mm.clear_map();
  mm.system.owner = handle;
  mm.size_map(nv, ncof, ng + nk);
  const int32_t room = ncof + ng + nk;
  if (mm.unknown_column.capacity() < room) mm.unknown_column.resize(0, room);
  if (mm.unknown_row.capacity() < room) mm.unknown_row.resize(0, room);
  // clear_map leaves these two tables alone, so they are reset here. An entry that stays 0 marks a
  // global without an unknown.
  mm.global_index.resize(ng, ng);
  mm.global_index.fill(0);
  mm.constraint_index.resize(nk, nk);
  mm.constraint_index.fill(0);

  tabulate_bcs(false);
  BitVector2 vbc_tags{"VBCtags"};
  // A tag on variable v and coefficient j sends that unknown to block 'B'; an untagged one goes to
  // 'I'.
  size_bits(vbc_tags, "VBCtags", nv, ncof);
  if (vbccofs) {
    for (int32_t row = 1; row <= vbccofs->rows; ++row) {
      const int32_t j = vbccofs->keys[row];
      for (int32_t v = vbccofs->next_member(row, 0); v > 0; v = vbccofs->next_member(row, v))
        if (v <= nv) vbc_tags[v].set(j);
    }
  }

  // Coefficient-major: the unknowns of one coefficient lie together, which
  // the block partition relies on.
  const int32_t nsolve = active_vars.size();
  // Two passes are needed because an unknown counts as interior when its index is at most ni. Each
  // interior unknown must therefore be numbered before the first boundary one.
  for (int pass = 0; pass < 2; ++pass) {
    const char* block = pass == 0 ? "I" : "B";
    for (int32_t j = 1; j <= ncof; ++j) {
      const int level = coefficient_level(m, j);
      for (int32_t i = 1; i <= nsolve; ++i) {
        const int32_t v = active_vars[i];
        if (v < 1 || v > nv) continue;
        if (!all_active && !(v <= active_coefficients.size() && active_coefficients[v].test(j)))
          continue;
        // Tagged pairs pass in the second round and untagged ones in the first, so no pair is
        // mapped in both rounds.
        if ((vbc_tags[v].test(j) != 0) != (pass == 1)) continue;
        // A coefficient of a higher level than the variable is solved at gets no unknown. Its map
        // entry stays 0.
        if (level > variable_level(*this, v)) continue;
        mm.map_unknown(block, v, j);
      }
    }
  }
  for (int32_t g = 1; g <= ng; ++g) {
    const int32_t row = nv + g;
    bool solved = false;
    for (int32_t i = 1; i <= nsolve && !solved; ++i) solved = active_vars[i] == row;
    // A global gets an unknown if its row is among the active variables and its state is not 2.
    // For one left out, global_at answers 0.
    if (!solved || (g <= gvaractive.size() && gvaractive[g] == 2)) continue;
    mm.map_unknown("G", row, g);
  }
  for (int32_t k = 1; k <= nk; ++k) mm.map_unknown("K", nv + ng + k, k);
  // Has to wait until the last unknown is mapped, as the system, the vectors and the block offsets
  // are sized from the counts.
  mm.map_matrix();
  // The constant function 1 in the coefficients: 1 on the vertex functions
  // (the first layer of a node; they sum to 1), 0 on the higher ones (which
  // vanish at the vertices).
  mm.unit_coefficients.resize(ncof, -1);
  for (int32_t j = 1; j <= ncof; ++j) {
    const int16_t w = j <= m.ucofflags.size() ? m.ucofflags[j] : 0;
    mm.unit_coefficients[j] =
        (w & COEF_KIND_MASK) == ENTITY_NODE && ((w & COEF_LAYER_MASK) >> 6) <= 1 ? 1.0 : 0.0;
  }

  if (timing) {
    if (FILE* f = debug_file())
      std::fprintf(f, "Timing: Matrix Mapping=%d\n", static_cast<int>(clock_ms() - start));
  }
}

// Builds the sparsity pattern of the selected cells in a compact numbering. list leads from the
// new number to the coefficient and map leads back, with 0 for a coefficient outside the
// selection.
void PDEData::build_pattern(SparseMatrix& matrix, LVector& list, LVector& map, int32_t selection) {
  KX_TRACE_THREAD("Loading::build_pattern", thread_slot);
  if (!mesh) TRAP("Loading::build_pattern: the problem has no mesh");
  CompMesh& m = *mesh;
  // The coefficients must be numbered before meshdof is read.
  m.build_coefficients(m.ndim);
  const int32_t ncof = m.meshdof;
  list.resize(0, -1);
  map.resize(ncof, ncof);
  map.fill(0);
  Element element;
  element.bind_mesh(&m);
  if (selection != 0) {
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c) || !in_selection(m, c, selection)) continue;
      const LVector& cofs = cell_coefficients(m, element, c);
      for (int32_t i = 1; i <= cofs.size(); ++i) {
        const int32_t j = cofs[i];
        // A map entry that is not 0 also says that the coefficient was met before. Cells with
        // coefficients {4, 7} and {7, 2} give the list {4, 7, 2}, with map[7] = 2 set by the first
        // cell.
        if (j < 1 || j > ncof || map[j] != 0) continue;
        list.push(j);
        map[j] = list.size();
      }
    }
  } else {
    // With every live cell selected the numbering is the identity. A coefficient that no live cell
    // uses keeps its number and has an empty row.
    list.resize(ncof, ncof);
    for (int32_t j = 1; j <= ncof; ++j) list[j] = map[j] = j;
  }
  const int32_t n = list.size();
  matrix.resize1(n, n);
  matrix.clear_rows();
  for (int32_t c = 1; c <= m.ncells; ++c) {
    if ((c & 4095) == 0) show_times(elapsed_row, false);
    if (!m.cell_live(c) || !in_selection(m, c, selection)) continue;
    const LVector& cofs = cell_coefficients(m, element, c);
    for (int32_t a = 1; a <= cofs.size(); ++a) {
      const int32_t ra = cofs[a] >= 1 && cofs[a] <= ncof ? map[cofs[a]] : 0;
      if (ra == 0) continue;
      for (int32_t b = 1; b <= cofs.size(); ++b) {
        const int32_t cb = cofs[b] >= 1 && cofs[b] <= ncof ? map[cofs[b]] : 0;
        // The zero is added on purpose, to make the entry and leave its value at 0. Every pair of
        // a cell's coefficients is visited in both orders, so the pattern is symmetric.
        if (cb != 0) matrix.add_element(ra, cb, 0, 0.0);
      }
    }
  }
}
