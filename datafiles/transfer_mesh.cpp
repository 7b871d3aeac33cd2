// The transfer reader's use of the element bases: basis sizes for the
// header checks and the mesh rows, the input's mesh blocks after reading,
// and the time slices of a cell.
#include "datafiles/transfer_mesh.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "base/rt_exception.h"

#include "datafiles/transfer.h"
#include "equations/finder.h"
#include "mesh/model/comp_mesh.h"
#include "equations/element.h"
#include "solvers/basis.h"

TransferBasis transfer_basis(int32_t id) {
  // Numbers outside the table name no basis (the file then fails its tag check).
  const BasisRecord* r = basis_record(id >= 0 && id < kBasisCount ? static_cast<uint32_t>(id) : 0);
  TransferBasis b;
  b.name = r->name;
  b.dim = r->Dim;
  b.order = r->Ord;
  b.ndof = r->Ndof;
  b.nodec = r->Nodec;
  b.sidec = r->Sidec;
  b.legc = r->Legc;
  b.cellc = r->Cellc;
  return b;
}

namespace {

// The coefficient table of one entity kind takes the file's numbers; the
// flag and owner words move with them.
void take_file_numbers(Transfer& t, CompMesh& m, LVector2& table, const LVector2& file,
                       IVector& flags, LVector& owners) {
  for (int32_t k = 1; k <= table.size(); ++k) {
    LVector& row = table[k];
    for (int32_t e = 1; e <= row.size(); ++e) {
      const int32_t fresh = row[e];
      if (fresh <= 0) continue;
      const int32_t q = e <= file.size() && k <= file[e].size() ? file[e][k] : 0;
      if (q < 1 || q > m.meshdof) t.transfer_error("Coefficient number out of range");
      flags[q] = m.ucofflags[fresh];
      owners[q] = e;
      row[e] = q;
    }
  }
}

}  // namespace

void build_transfer_mesh(Transfer* t) {
  destroy_transfer_mesh(t);
  const TransferMeshBlocks& b = t->blocks;
  const int32_t nodes = b.pos.size();
  const int32_t cells = b.cellreg.size();
  // A file without mesh blocks gives no mesh (nothing to evaluate on).
  if (nodes == 0 || cells == 0) return;
  const int ndim = t->ndims;
  const BasisRecord* basis = basis_record(t->basis >= 0 && t->basis < kBasisCount ? t->basis : 0);
  const BasisRecord* xbasis =
      basis_record(t->xbasis >= 0 && t->xbasis < kBasisCount ? t->xbasis : 0);
  auto m = std::make_unique<CompMesh>(t->problem, 0, b.has_sideimages ? 1 : 0);
  m->set_cell_type(ndim, basis->Ord, xbasis->Ord);
  m->set_basis(ndim, basis->Ord, xbasis->Ord);
  const int32_t sides = b.has_sides ? b.sidekind.size() : 0;
  const int32_t legs = b.has_legs ? b.legkind.size() : 0;
  // The switches size the side and leg links of the cells.
  m->validsides = ndim > 1 && sides > 0;
  m->validsiderefs = ndim == 2 && b.has_siderefs;
  m->validlegs = ndim > 2 && legs > 0;
  m->validlegrefs = ndim == 3 && b.has_legrefs;
  // Room for each entity table at once: growing it chunk by chunk copies
  // the tables again at every chunk.
  m->more_nodes(m->nnodes, m->nnodes + nodes);
  for (int32_t i = 1; i <= nodes; ++i) {
    const int32_t q = m->new_node(b.pos[i], 0);
    m->nodekind[q] = b.nodekind[i];
    m->nbdid[q] = b.nbdid[i];
  }
  if (sides > 0) m->more_sides(m->nsides, m->nsides + sides);
  for (int32_t i = 1; i <= sides; ++i) {
    const int32_t s = m->new_side(0, 0);
    m->sidekind[s] = b.sidekind[i];
    m->sbdid[s] = b.sbdid[i];
    if (i <= b.sideflags.size()) m->sideflags[s] |= b.sideflags[i] & (SIDE_WARP | SIDE_JUMP | SIDE_PERIODIC);
    if (b.has_siderefs && i <= b.srefnode.size()) m->srefnode[s] = b.srefnode[i];
    if (i <= b.sidebulge.size() && s <= m->bulge.size()) m->bulge[s] = b.sidebulge[i];
  }
  if (b.has_sideimages) {
    if (m->sideimage.size() < sides) m->sideimage.resize(sides, sides);
    for (int32_t i = 1; i <= sides && i <= b.sideimage.size(); ++i) m->sideimage[i] = b.sideimage[i];
  }
  if (legs > 0) m->more_legs(m->nlegs, m->nlegs + legs);
  for (int32_t i = 1; i <= legs; ++i) {
    const int32_t l = m->new_leg(0, 0);
    m->legkind[l] = b.legkind[i];
    m->lbdid[l] = i <= b.lbdid.size() ? b.lbdid[i] : 0;
    if (i <= b.legflags.size() && (b.legflags[i] & LEG_WARP)) m->legflags[l] |= LEG_WARP;
    if (b.has_legrefs && i <= b.lrefnode.size()) m->lrefnode[l] = b.lrefnode[i];
    if (i <= b.legbulge.size() && l <= m->bulge.size()) m->bulge[l] = b.legbulge[i];
  }
  const int nv = ndim + 1;
  m->more_cells(m->ncells, m->ncells + cells);
  for (int32_t i = 1; i <= cells; ++i) {
    const int32_t c = m->new_cell(b.cellreg[i]);
    m->cellreg[c] = b.cellreg[i];
    m->cellmat[c] = i <= b.cellmat.size() ? b.cellmat[i] : 0;
    const int32_t bits = i <= b.cellflags.size() ? b.cellflags[i] : 0;
    m->cellflags[c] |= CELL_LIVE | (bits & (CELL_WARP | CELL_BOUND));
    if (bits & CELL_WARP) m->curved = 1;
    for (int k = 1; k <= nv; ++k) {
      const int32_t n = b.cellnodes[i][k];
      m->nodix(c, k) = n;
      m->new_nodecell(n, c);
      if (ndim > 1 && i <= b.cellsides.size() && k <= b.cellsides[i].size()) {
        m->sidix(c, k) = b.cellsides[i][k];
        m->add_sidecell(b.cellsides[i][k], c);
      }
      if (i <= b.cellnabors.size() && k <= b.cellnabors[i].size()) m->nabor(c, k) = b.cellnabors[i][k];
    }
    if (ndim > 2) {
      for (int k = 1; k <= 6 && i <= b.celllegs.size() && k <= b.celllegs[i].size(); ++k) {
        m->legix(c, k) = b.celllegs[i][k];
        m->add_legcell(b.celllegs[i][k], c);
      }
    }
  }
  // Links derived from the file that do not agree (a neighbour that does not
  // name the cell back, 1-D cells that are not a chain) stop the mesh
  // routines with an internal error: for a file that is damaged input, not
  // a fault of the program.
  auto links_must_agree = [t](auto&& step) {
    std::string broken;
    try {
      step();
    } catch (const RTException& e) {
      if (e.category() != RTException::stop_exec) throw;
      broken = e.message() ? e.message() : "";
    }
    if (!broken.empty()) {
      const std::string detail = "The mesh links do not agree: " + broken;
      t->transfer_error(detail.c_str());
    }
  };
  if (ndim == 1) links_must_agree([&] { m->resolve_nabors1(); });
  // The point search walks from cell to cell by these links: one that is
  // not returned would send it astray, and the mesh check only logs it.
  for (int32_t c = 1; ndim > 1 && c <= cells; ++c) {
    for (int k = 1; k <= nv; ++k) {
      const int32_t n = m->nabor(c, k);
      if (n <= 0) continue;
      bool back = false;
      for (int j = 1; j <= nv && !back; ++j) back = m->nabor(n, j) == c;
      if (back) continue;
      char detail[160];
      std::snprintf(detail, sizeof detail,
                    "The mesh links do not agree: cell %d names cell %d as its neighbour, which does "
                    "not name it back",
                    c, n);
      t->transfer_error(detail);
    }
  }
  m->validnabors = 1;

  // The coefficient numbers are the file's: the values were read by them.
  m->build_coefficients(ndim);
  const int32_t fresh_count = m->meshdof;
  m->meshdof = std::max(t->meshdof, fresh_count);
  IVector flags{"ucofflags"};
  LVector owners{"ucofindex"};
  flags.resize(m->meshdof, m->meshdof);
  owners.resize(m->meshdof, m->meshdof);
  for (int32_t q = 1; q <= m->meshdof; ++q) {
    flags[q] = 0;
    owners[q] = 0;
  }
  take_file_numbers(*t, *m, m->nodecoflist, b.nodecofs, flags, owners);
  take_file_numbers(*t, *m, m->cellcoflist, b.cellcofs, flags, owners);
  take_file_numbers(*t, *m, m->sidecoflist, b.sidecofs, flags, owners);
  take_file_numbers(*t, *m, m->legcoflist, b.legcofs, flags, owners);
  for (int32_t q = 1; q <= m->meshdof; ++q) {
    m->ucofflags[q] = flags[q];
    m->ucofindex[q] = owners[q];
  }

  // Every index was checked against its block while reading; the mesh check
  // reports what is left (flags that disagree) and the mesh is kept.
  links_must_agree([&] { m->check_mesh("LOAD_TRANSFER", 319, 0); });
  // The cell search serves only the evaluation of transferred fields: the
  // input that brings a problem its mesh and no field (the rerun's initial
  // mesh) needs none.
  bool fields = false;
  for (int32_t v = 1; v <= t->nvars && v <= t->isfieldvar.size(); ++v)
    fields = fields || t->isfieldvar[v] != 0;
  const bool searched = fields || !t->problem || !t->supplies_mesh;
  if (m->finder && searched) m->finder->build_finder(m.get(), "Transferer");
  t->mesh = m.release();
  t->element = t->mesh->element;
}

void destroy_transfer_mesh(Transfer* t) noexcept {
  if (!t) return;
  t->element = nullptr;
  delete t->mesh;
  t->mesh = nullptr;
}

void Transfer::fill_tslice(Element* e, int32_t v, int32_t cell) {
  if (!e) return;
  const int32_t n = e->NCOF;
  e->tslice.resize(n, n);
  const int32_t material =
      cell >= 1 && cell <= blocks.cellmat.size() ? blocks.cellmat[cell] : 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t q = i <= e->ecofix.size() ? e->ecofix[i] : 0;
    e->tslice[i] = coefficient_value(v, q, material);
  }
  e->tslice_source = nullptr;
}
