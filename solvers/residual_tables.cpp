// Residual::tabulate_bcs and its companions: which sides, legs and nodes of
// the computational mesh carry which boundary conditions, which
// coefficients are fixed by value conditions, tied across jump sides, paired
// by periodic definitions or held rigid.
#include "solvers/residual.h"

#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "equations/equation.h"
#include "equations/formulas.h"
#include "geometry/domain.h"
#include "mesh/model/comp_mesh.h"
#include "solvers/periodic.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"

// Turns the boundary conditions of the domain into tables over the computational mesh that the
// assembly can loop over. Sides, legs and joint nodes get lists with parallel maps of packed
// entries, made by bc_entry, while a TabulationWork gathers, per coefficient, the variables that a
// condition fixes or lets jump. Periodic pairs come after that, because a held value has to spread
// to its image, and only then are vbccofs and nonjumpcofs written. Rigid coefficients go last, and
// bcs_tabulated makes later calls return at once.
int32_t bc_entry(int32_t variable, int32_t index) {
  if (variable < 1 || variable > kBCVariableLimit || index < 1 || index > kBCIndexMask) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "BOUNDARY CONDITION TABLE: variable %d, condition %d beyond the packed map "
                  "(at most %d variables, %d conditions)",
                  variable, index, kBCVariableLimit, kBCIndexMask);
    Exec_Error(text);
  }
  // The variable sits above bit 16 and the condition index below it: variable 3 with condition 5
  // packs to 196613, and entry >> 16 gives 3 back. The range test above keeps either part from
  // spilling into the other.
  return variable << 16 | index;
}

// The first positive source wins: vorder, then the variable record's order, then its basis, then
// the problem's current_order. Only the later sources are clamped to 1..3, so a basis of 5 gives
// 3, while a positive vorder entry is returned as it stands.
int32_t variable_level(const PDEData& pde, int32_t v) {
  if (v >= 1 && v <= pde.vorder.size() && pde.vorder[v] > 0) return pde.vorder[v];
  const VariableRecord* rec =
      pde.variables && v >= 1 && v <= pde.variables->count() ? pde.variables->at(v) : nullptr;
  int32_t own = rec ? (rec->order > 0 ? rec->order : rec->basis) : 0;
  if (own <= 0) own = pde.current_order;
  return own < 1 ? 1 : (own > 3 ? 3 : own);
}

// A variable is rigid when its record has a positive move_coordinate. A number outside the
// variable list gives 0, so callers need no range test of their own.
int32_t variable_rigid_code(const PDEData& pde, int32_t v) {
  const VariableRecord* rec =
      pde.variables && v >= 1 && v <= pde.variables->count() ? pde.variables->at(v) : nullptr;
  return rec && rec->move_coordinate > 0 ? 1 : 0;
}

namespace {

// The work tables of one tabulation; freed with it on every exit.
struct TabulationWork {
  // Scratch list, refilled with the coefficients of one side or leg at a time.
  LVector cofix{"cofix"};
  // One row per mesh coefficient, holding the variables whose value a condition fixes there. It
  // has to be complete before the periodic step reads it.
  VariableSetList valcoftag;
  // Created only when the problem has contact conditions, like the two image vectors; uses must
  // stay behind the same test.
  VariableSetList jumpcoftag;
  LVector cofimage{"cofimage"};
  LVector cofreimage{"cofreimage"};
  PairList pairs;
};

// An unknown coefficient reports level 0, which passes each level test, since variable_level gives
// at least 1 for a missing order.
int coefficient_level(const CompMesh& m, int32_t q) {
  return q >= 1 && q <= m.ucofflags.size() ? (m.ucofflags[q] & COEF_LEVEL_MASK) >> 8 : 0;
}

// Appends entry to the map row of item, opening a row (and listing item)
// on its first entry. Items come in order, so only the last row can be
// the item's.
void append_entry(LVector& list, LVector2& map, int32_t item, int32_t entry) {
  // The list and the map grow in step: row r of the map belongs to list[r]. With list {7}, another
  // entry for 7 joins row 1, while an entry for 9 opens row 2.
  const int32_t n = list.size();
  if (n > 0 && list[n] == item && map.size() == n) {
    map[n].push(entry);
    return;
  }
  list.push(item);
  const int32_t r = list.size();
  // Growing the capacity by a quarter plus 16 keeps reallocation rare: the first row asks for 17
  // and row 100 would ask for 141.
  map.Resize(r, r > map.capacity() ? r * 5 / 4 + 16 : map.capacity());
  map[r].resize(0, -1);
  map[r].push(entry);
}

// Both have to be emptied together, because append_entry recognises an open row by their equal
// sizes.
void reset_map(LVector& list, LVector2& map) {
  list.resize(0, -1);
  map.Resize(0, 0);
}

// The 16-bit condition index of the value map; past its width an internal
// error rather than a truncated record number.
uint16_t value_map_index(int32_t index) {
  // Index 0 is refused as well, because the value map is filled with 0 to mean that no value
  // condition applies.
  if (index < 1 || index > 0xFFFF) {
    char text[96];
    std::snprintf(text, sizeof text, "BOUNDARY CONDITION TABLE: condition %d beyond the value map",
                  index);
    Exec_Error(text);
  }
  return static_cast<uint16_t>(index);
}

// The periodic definition of boundary entity b when b is the image side of
// one (its definition number), else 0: only image entities are listed, so
// each pair is matched once and from the side its map carries onto.
int32_t periodic_definition(const Domain& d, int dim, int32_t b) {
  if (b < 1) return 0;
  // The dimension decides which table b indexes: edges in 2-D, faces in 3-D, joints in 1-D. An
  // entity that is no image, or has no object, gives 0.
  if (dim == 2 && b <= d.edges.count && d.edges[b])
    return d.edges[b]->pimage != 0 ? d.edges[b]->pimage_map : 0;
  if (dim == 3 && b <= d.faces.count && d.faces[b])
    return d.faces[b]->pimage != 0 ? d.faces[b]->pimage_map : 0;
  if (dim == 1 && b <= d.joints.count && d.joints[b])
    return d.joints[b]->pimage != 0 ? d.joints[b]->pimage_map : 0;
  return 0;
}

int var_code(const PDEData& p, int32_t v, int32_t r) {
  // Region 0, which stands for a missing neighbour cell, falls out here as not active.
  if (v < 1 || v > p.varactive.I || r < 1 || r > p.varactive.J) return 0;
  return p.varactive(v, r);
}

int side_slot_of(const CompMesh& m, int32_t cell, int32_t side) {
  for (int k = 1; k <= m.nvert && k <= m.sidix.J; ++k)
    if (m.sidix(cell, k) == side) return k;
  return 0;
}

[[noreturn]] void side_not_in_cell(int32_t side, int32_t cell) {
  char text[96];
  std::snprintf(text, sizeof text, "Residual::tabulate_bcs: side %d is not a side of its cell %d",
                side, cell);
  TRAP(text);
}

// A value condition on one unknown of a periodic pair fixes the pair: left
// alone, the image keeps only its own half of the equation and the whole
// solution shifts. An image that nothing else fixes becomes a value row
// following its partner (Periodic::value_links); the corners of a doubly
// periodic domain chain, so the pass repeats until nothing changes.
void link_held_images(PDEData& pde, VariableSetList& held) {
  Domain& d = *pde.domain;
  // The loop below only appends links, so those of an earlier tabulation must go first.
  for (int32_t p = 1; p <= d.periodics.count; ++p) d.periodics[p]->value_links.clear();
  // Each change adds a member to held and none is removed, so the loop ends. With pairs (2,3) then
  // (1,2) and only 1 held, the first pass holds 2, the second holds 3 and the third finds nothing
  // to do.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t p = 1; p <= d.periodics.count; ++p) {
      Periodic& per = *d.periodics[p];
      for (int32_t k = 1; k <= per.coefficient_pairs.count; ++k) {
        const int32_t a = per.coefficient_pairs[k].first, b = per.coefficient_pairs[k].second;
        if (a == b || a < 1 || b < 1 || a > held.rows || b > held.rows) continue;
        for (int32_t v = 1; v <= pde.nvars; ++v) {
          if (variable_rigid_code(pde, v) >= 1 || v > per.weights.size()) continue;
          // The image may carry a different variable; without an entry in image_vars it is the
          // same one.
          const int32_t u = v <= per.image_vars.size() && per.image_vars[v] > 0 ? per.image_vars[v] : v;
          const double x = per.weights[v];
          if (x == 0 || u > pde.nvars) continue;
          const bool ha = held.test(a, v), hb = held.test(b, u);
          // Both held means each has its own condition, and neither held leaves nothing to pass
          // on.
          if (ha == hb) continue;
          if (ha) {
            held.set(b, u);
            // A link reads: coefficient, variable, held coefficient, held variable, factor. The
            // image equals x times its partner, so the opposite direction below uses 1 / x. With x
            // = 2, a held value of 3 at a asks for 6 at b, and a held 6 at b asks for 3 at a.
            per.value_links.push_back({b, u, a, v, x});
          } else {
            held.set(a, v);
            per.value_links.push_back({a, v, b, u, 1 / x});
          }
          changed = true;
        }
      }
    }
  }
}

}  // namespace

// Fills the tables in one go and needs mesh, domain and equations in place. With value_map false,
// cofvbc is left untouched. The done flag is set only as the last step, so an error or interrupt
// on the way leaves it clear and the next call starts over from the resets.
void PDEData::tabulate_bcs(bool value_map) {
  KX_TRACE_THREAD("Residual::tabulate_bcs", thread_slot);
  if (bcs_tabulated) return;
  if (!mesh || !domain || !formulas)
    TRAP("Residual::tabulate_bcs: the problem has no mesh, domain or equations");
  CompMesh& m = *mesh;
  const Domain& d = *domain;
  const Formulas* f = formulas;
  const int32_t ncof = m.meshdof;
  const int32_t nv = nvars;
  const int dim = m.ndim;
  const bool jumps = contact_conditions != 0;

  TabulationWork w;
  w.valcoftag.create(ncof, nv, ncof);
  if (jumps) {
    w.jumpcoftag.create(ncof, nv, ncof);
    w.cofimage.resize(ncof, ncof);
    w.cofimage.fill(0);
    w.cofreimage.resize(ncof, ncof);
    w.cofreimage.fill(0);
  }
  reset_map(nbcsides, nbcsidemap);
  reset_map(vbcsides, vbcsidemap);
  reset_map(xbcsides, xbcsidemap);
  reset_map(nbclegs, nbclegmap);
  reset_map(vbclegs, vbclegmap);
  reset_map(pointbcnodes, pointbcmap);
  pbcsides.resize(0, -1);
  if (value_map) {
    cofvbc.Resize(nv, nv);
    for (int32_t v = 1; v <= nv; ++v) {
      cofvbc[v].resize(ncof, ncof);
      cofvbc[v].fill(0);
    }
  }
  // Clears bits 1 to 4 of each node and, on the next line, bits 1 to 5 of each side; bit 0 and the
  // higher bits stay. The passes below only add flags, so stale ones would otherwise survive.
  for (int32_t n = 1; n <= m.nnodes; ++n) m.nodeflags[n] &= static_cast<uint8_t>(~0x1Eu);
  for (int32_t s = 1; s <= m.nsides; ++s) m.sideflags[s] &= static_cast<uint8_t>(~0x3Eu);

  // ---- sides ----
  for (int32_t s = 1; s <= m.nsides; ++s) {
    // Polls for an interrupt once in 4096 sides, which keeps the cost of the test small.
    if ((s & 4095) == 0) check_interrupt();
    if (!m.side_live(s) || s > m.sbdid.size()) continue;
    const int32_t b = m.sbdid[s];
    if (b <= 0) continue;
    int32_t c1 = m.sidecells(s, 1), c2 = m.sidecells(s, 2);
    // Makes c1 the real cell: cells (0, 12) become c1 = 12 and c2 = 0. A side without a positive
    // cell is skipped.
    if (c1 <= 0) std::swap(c1, c2);
    if (c1 <= 0) continue;
    // A negative second cell is the far cell of a periodic or jump side,
    // whose own side is listed by itself.
    if (c2 < 0) c2 = 0;
    m.cellflags[c1] |= CELL_BOUND;
    if (c2) m.cellflags[c2] |= CELL_BOUND;
    const int k = side_slot_of(m, c1, s);
    if (k == 0) side_not_in_cell(s, c1);
    // Loaded once per side and shared by all variables in the loop below.
    m.side_coefficients(w.cofix, c1, k);

    const int32_t image = m.sideimaged && s <= m.sideimage.size() ? m.sideimage[s] : 0;
    // Only the image side enters pbcsides, so a pair is listed once, yet both sides get the
    // periodic flag.
    if (image > 0 && periodic_definition(d, dim, b) > 0) {
      pbcsides.push(s);
      m.sideflags[s] |= SIDE_PERIODIC;
      m.sideflags[image] |= SIDE_PERIODIC;
    }

    const int32_t r1 = m.cellreg[c1], r2 = c2 ? m.cellreg[c2] : 0;
    for (int32_t v = 1; v <= nv; ++v) {
      // One adjoining region with activity code 1 is enough; an interface side counts even when
      // the variable is missing on its other side.
      if (var_code(*this, v, r1) != 1 && !(c2 && var_code(*this, v, r2) == 1)) continue;
      const int32_t index = d.find_surf_bc(b, v, f);
      const BCRecord* rec = f->bcs.record(index);
      if (!rec) continue;
      m.cellflags[c1] |= CELL_BC;
      if (c2) m.cellflags[c2] |= CELL_BC;
      const int32_t entry = bc_entry(v, index);
      const int32_t kind = rec->kind;
      // All value kinds hold their coefficients through valcoftag, but only bc_val sets the side
      // flag and enters the value map.
      if (bc_value_type(kind)) {
        append_entry(vbcsides, vbcsidemap, s, entry);
        if (kind == bc_val) m.sideflags[s] |= SIDE_VALUE;
        const int32_t level = variable_level(*this, v);
        for (int32_t i = 1; i <= w.cofix.size(); ++i) {
          const int32_t q = w.cofix[i];
          // Coefficients above the variable's own level are not part of its solution and stay
          // unmarked: a level 1 variable skips the level 2 coefficients of the side.
          if (q < 1 || q > ncof || coefficient_level(m, q) > level) continue;
          if (kind == bc_val && value_map) cofvbc[v][q] = value_map_index(index);
          w.valcoftag.set(q, v);
        }
      } else if (kind == bc_expl) {
        append_entry(xbcsides, xbcsidemap, s, entry);
        m.sideflags[s] |= SIDE_XBC;
      } else {
        // Kinds other than natural and jump land in this list too; sideNBC_residual filters them
        // out by kind when it reads the entries.
        append_entry(nbcsides, nbcsidemap, s, entry);
        if (kind == bc_nat) m.sideflags[s] |= SIDE_NATURAL;
        if (kind == bc_jmp) {
          m.sideflags[s] |= SIDE_JUMP;
          m.cellflags[c1] |= CELL_JUMP;
          if (c2) m.cellflags[c2] |= CELL_JUMP;
          // Each pair once, from the lower-numbered side of the two.
          if (jumps && image > s) {
            m.find_images(w.pairs, s, image, 0);
            for (int32_t i = 1; i <= w.pairs.count; ++i) {
              const int32_t a = w.pairs[i].first, c = w.pairs[i].second;
              if (a < 1 || a > ncof || c < 1 || c > ncof) continue;
              // Only the coefficient on the lower-numbered side is tagged, so the pair later
              // becomes one row of nonjumpcofs.
              w.jumpcoftag.set(a, v);
              w.cofimage[a] = c;
              w.cofreimage[c] = a;
            }
          }
        }
      }
    }
  }

  // ---- legs (3-D): conditions of domain edges that no face of the edge
  // already carries ----
  if (dim == 3 && m.validlegs) {
    for (int32_t l = 1; l <= m.nlegs; ++l) {
      if ((l & 4095) == 0) check_interrupt();
      if (!m.leg_live(l) || l > m.lbdid.size() || m.legkind[l] != Edge) continue;
      const int32_t e = m.lbdid[l];
      if (e <= 0 || e > d.edges.count || l > m.legcells.size() || m.legcells[l].size() < 1)
        continue;
      // The leg's first listed cell is enough here, since it serves only to find the leg's slot
      // and from that its coefficients.
      const int32_t cell = m.legcells[l][1];
      if (cell <= 0) continue;
      int slot = 0;
      for (int j = 1; j <= m.legix.J && slot == 0; ++j)
        if (m.legix(cell, j) == l) slot = j;
      if (slot == 0) continue;
      m.leg_coefficients(w.cofix, cell, slot);
      // The word class is needed because Edge is also the leg kind tested above, and that name
      // would otherwise hide the type.
      const class Edge& edge = *d.edges[e];
      for (int32_t v = 1; v <= nv; ++v) {
        const int32_t index = d.find_edge_bc(e, v, f);
        const BCRecord* rec = f->bcs.record(index);
        if (!rec) continue;
        bool on_face = false;
        for (int32_t i = 1; i <= edge.faces.size() && !on_face; ++i)
          on_face = d.find_face_bc(edge.faces[i], v, f) == index;
        // The side pass has already tabulated this very condition through the face; listing it
        // again on the leg would apply it twice.
        if (on_face) continue;
        const int32_t entry = bc_entry(v, index);
        if (bc_value_type(rec->kind)) {
          append_entry(vbclegs, vbclegmap, l, entry);
          m.legflags[l] |= rec->kind == bc_val ? LEG_VALUE : LEG_OTHER_VALUE;
          for (int32_t i = 1; i <= w.cofix.size(); ++i) {
            const int32_t q = w.cofix[i];
            if (q < 1 || q > ncof) continue;
            if (rec->kind == bc_val && value_map) cofvbc[v][q] = value_map_index(index);
            w.valcoftag.set(q, v);
          }
        } else if (rec->kind == bc_nat || rec->kind == bc_jmp) {
          append_entry(nbclegs, nbclegmap, l, entry);
          m.legflags[l] |= rec->kind == bc_nat ? LEG_NATURAL : LEG_JUMP;
        }
      }
    }
  }

  // ---- nodes on joints: point conditions (1-D: periodic joints too) ----
  for (int32_t n = 1; n <= m.nnodes; ++n) {
    if (!m.node_live(n) || m.nodekind[n] != Joint) continue;
    const int32_t j = m.nbdid[n];
    if (j < 1 || j > d.joints.count) continue;
    // In 1-D, pbcsides holds node numbers instead of sides, and tabulate_periodic_bcs reads it
    // accordingly.
    if (dim == 1 && periodic_definition(d, 1, j) > 0) pbcsides.push(n);
    // The node's coefficient in the first layer, or 0 when it has none, in which case nothing is
    // marked as held below.
    const int32_t q =
        m.nodecoflist.size() >= 1 && n <= m.nodecoflist[1].size() ? m.nodecoflist[1][n] : 0;
    for (int32_t v = 1; v <= nv; ++v) {
      const int32_t index = d.find_joint_bc(j, v, f);
      const BCRecord* rec = f->bcs.record(index);
      if (!rec) continue;
      const int32_t kind = rec->kind;
      // Other kinds found at a joint are left out of the point table.
      if (kind != bc_jmp && kind != bc_vpt && kind != bc_lpt && kind != bc_velpt) continue;
      append_entry(pointbcnodes, pointbcmap, n, bc_entry(v, index));
      if ((kind == bc_vpt || kind == bc_velpt) && q >= 1 && q <= ncof) {
        w.valcoftag.set(q, v);
        if (value_map) cofvbc[v][q] = value_map_index(index);
      }
      if (kind == bc_jmp) m.nodeflags[n] |= NODE_JUMP_POINT;
    }
  }

  // ---- cells under constraints ----
  if (nconstraints > 0 && f->equations) {
    for (int32_t c = 1; c <= m.ncells; ++c) {
      if (!m.cell_live(c)) continue;
      const int32_t r = m.cellreg[c];
      for (int32_t k = 1; k <= nconstraints && k <= constraints.size(); ++k) {
        const int32_t eq = constraints[k];
        if (eq < 1 || eq > f->equations->count()) continue;
        const Equation& con = *f->equations->at(eq);
        // A constraint over a volume region marks each live cell of that region, while one over a
        // boundary marks only cells of its region with a side on a listed boundary.
        if (r >= 1 && con.flag_vregions.test(r)) {
          m.cellflags[c] |= CELL_CONST;
        } else if (r >= 1 && con.flag_sregions.test(r)) {
          for (int s = 1; s <= m.nvert; ++s) {
            const int32_t side = m.sidix(c, s);
            const int32_t b = side > 0 && side <= m.sbdid.size() ? m.sbdid[side] : 0;
            if (b > 0 && (con.flag_faces.test(b) || con.flag_edges.test(b))) {
              m.cellflags[c] |= CELL_CONST;
              break;
            }
          }
        }
      }
    }
  }

  // ---- periodic pairs; a value held on one side holds its image too ----
  if (pbcsides.size() > 0) {
    // The side and joint passes must be done by now, as they fill pbcsides and the held set. The
    // link step adds members to that set, so it must also come before vbccofs is copied from it.
    tabulate_periodic_bcs();
    link_held_images(*this, w.valcoftag);
  }

  // ---- the coefficient sets ----
  if (!vbccofs) vbccofs = new VariableSetList();
  vbccofs->resize_named(0, nv, "vbccofs");
  for (int32_t q = 1; q <= ncof; ++q) {
    // Only coefficients with a held variable get a row, which keeps vbccofs compact and in
    // ascending coefficient order.
    if (!w.valcoftag.any(q)) continue;
    const int32_t row = vbccofs->add_row(q);
    for (int32_t v = w.valcoftag.next_member(q, 0); v > 0; v = w.valcoftag.next_member(q, v))
      vbccofs->set(row, v);
  }
  if (!nonjumpcofs) nonjumpcofs = new VariableSetList();
  nonjumpcofs->resize_named(0, nv, "nonjumpcofs");
  nonjumpimages.resize(0, -1);
  if (jumps) {
    // Each jump coefficient lists the variables that do not jump there and so must stay equal
    // across the contact. With three variables of which only 2 jumps at coefficient 40, imaged by
    // 95, row 40 holds 1 and 3 and the image entry is 95.
    for (int32_t a = 1; a <= ncof; ++a) {
      if (!w.jumpcoftag.any(a)) continue;
      const int32_t row = nonjumpcofs->add_row(a);
      for (int32_t v = 1; v <= nv; ++v)
        if (!w.jumpcoftag.test(a, v)) nonjumpcofs->set(row, v);
      // Pushed even when the row has no members, because noncontact_rhs pairs rows and images by
      // position.
      nonjumpimages.push(w.cofimage[a]);
    }
  }

  // Nothing else marks a problem whose mesh-motion variables are held
  // rigid, so the variables' rigid codes set the flag here too.
  for (int32_t v = 1; v <= nv && !rigid_coefficients; ++v)
    if (variable_rigid_code(*this, v) != 0) rigid_coefficients = 1;
  if (rigid_coefficients) tabulate_rigid_coefs();
  bcs_tabulated = 1;
}

// Collects, for each periodic definition, the coefficient pairs its sides or joints match up, then
// adjusts the current solution to them. It depends on pbcsides being filled.
void PDEData::tabulate_periodic_bcs() {
  KX_TRACE_THREAD("Residual::tabulate_periodic_bcs", thread_slot);
  if (!mesh || !domain) return;
  Domain& d = *domain;
  if (d.periodics.count == 0 || pbcsides.size() == 0) return;
  CompMesh& m = *mesh;
  const int dim = m.ndim;
  for (int32_t p = 1; p <= d.periodics.count; ++p) d.periodics[p]->coefficient_pairs.clear();

  if (dim >= 2) {
    PairList pairs;
    for (int32_t i = 1; i <= pbcsides.size(); ++i) {
      const int32_t s = pbcsides[i];
      const int32_t image = s <= m.sideimage.size() ? m.sideimage[s] : 0;
      const int32_t def = periodic_definition(d, dim, m.sbdid[s]);
      if (image <= 0 || def < 1 || def > d.periodics.count) continue;
      // The scratch list serves one side; its pairs are added to the definition's own list, which
      // gathers those of all its sides.
      m.find_images(pairs, s, image, def);
      PairList& to = d.periodics[def]->coefficient_pairs;
      for (int32_t k = 1; k <= pairs.count; ++k) to.add_pair(pairs[k].first, pairs[k].second);
    }
  } else {
    for (int32_t i = 1; i <= pbcsides.size(); ++i) {
      const int32_t n = pbcsides[i];
      const int32_t j = m.nbdid[n];
      const int32_t def = periodic_definition(d, 1, j);
      if (def < 1 || def > d.periodics.count) continue;
      Periodic& per = *d.periodics[def];
      per.tolerance = 10 * d.limits.fuzz;
      const int32_t partner_joint = d.joints[j]->pimage;
      if (partner_joint < 1 || partner_joint > m.jnodelist.size() ||
          m.jnodelist[partner_joint].size() < 1)
        continue;
      // A joint in 1-D is met by its first listed node, and each coefficient layer then gives one
      // pair for the two nodes.
      const int32_t partner = m.jnodelist[partner_joint][1];
      for (int32_t L = 1; L <= m.nodecoflist.size(); ++L) {
        const LVector& layer = m.nodecoflist[L];
        if (n <= layer.size() && partner <= layer.size())
          per.coefficient_pairs.add_pair(layer[n], layer[partner]);
      }
    }
  }

  // The current solution starts periodic: each pair takes the mean of its
  // two values (the image's through its factor).
  SolutionSet* u = solutions[0];
  // The pair lists are complete at this point, so a problem without a current solution only skips
  // the averaging.
  if (!u) return;
  for (int32_t p = 1; p <= d.periodics.count; ++p) {
    const Periodic& per = *d.periodics[p];
    for (int32_t k = 1; k <= per.coefficient_pairs.count; ++k) {
      const int32_t a = per.coefficient_pairs[k].first, b = per.coefficient_pairs[k].second;
      for (int32_t v = 1; v <= nvars && v <= u->values.size(); ++v) {
        if (variable_rigid_code(*this, v) >= 1 || v > per.weights.size()) continue;
        const double x = per.weights[v];
        DVector& values = u->values[v];
        if (x == 0 || a < 1 || b < 1 || a > values.size() || b > values.size()) continue;
        const double mean = (values[b] * x + values[a]) / 2;
        values[a] = mean;
        values[b] = mean * x;
      }
    }
  }
}

// Lists the coefficients beyond the straight, linear shape for variables that are held rigid.
// clear_rigid later zeroes them.
void PDEData::tabulate_rigid_coefs() {
  KX_TRACE_THREAD("Residual::tabulate_rigid_coefs", thread_slot);
  if (!mesh) TRAP("Residual::tabulate_rigid_coefs: the problem has no mesh");
  const CompMesh& m = *mesh;
  const int32_t nv = nvars;
  if (!rigidcofs) rigidcofs = new VariableSetList();
  rigidcofs->name = "rigidcofs";
  rigidcofs->resize(0, nv, 100);
  LVector held;
  for (int32_t n = 1; n <= m.meshdof && n <= m.ucofflags.size(); ++n) {
    const int32_t flags = m.ucofflags[n] & 0xFFFF;
    if (flags == 0 || !(flags & 0x200)) continue;
    const int32_t entity = n <= m.ucofindex.size() ? m.ucofindex[n] : 0;
    const int kind = flags & COEF_KIND_MASK;
    // With all level bits set, the coefficient is held whatever entity carries it; otherwise the
    // entity and its shape decide.
    bool above_linear = (flags & COEF_LEVEL_MASK) == COEF_LEVEL_MASK;
    if (!above_linear) {
      // Level 2: the functions a straight mesh entity carries beyond its
      // vertices; a curved side or leg keeps its own.
      const bool straight_side = kind == ENTITY_SIDE && entity >= 1 &&
                                 entity <= m.sideflags.size() && !(m.sideflags[entity] & SIDE_WARP);
      const bool straight_leg = kind == ENTITY_LEG && entity >= 1 && entity <= m.legflags.size() &&
                                !(m.legflags[entity] & LEG_WARP);
      // In 1-D all remaining coefficients qualify; in 2-D those of cells and straight sides; in
      // 3-D those of cells, sides of either shape and straight legs.
      switch (m.ndim) {
        case 1:
          above_linear = true;
          break;
        case 2:
          above_linear = kind == ENTITY_CELL || straight_side;
          break;
        default:
          above_linear = kind == ENTITY_SIDE || kind == ENTITY_CELL || straight_leg;
          break;
      }
    }
    if (!above_linear) continue;
    held.resize(0, -1);
    for (int32_t v = 1; v <= nv; ++v)
      if (variable_rigid_code(*this, v) != 0) held.push(v);
    // Without a rigid variable no row is opened, so rigidcofs holds no empty rows.
    if (held.size() == 0) continue;
    const int32_t row = rigidcofs->add_row(n);
    for (int32_t i = 1; i <= held.size(); ++i) rigidcofs->set(row, held[i]);
  }
}
