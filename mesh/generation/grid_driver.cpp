// The generation entries of the grid stage: 1-D gridding, the 2-D road
// (import or node front), the region mesher, the 3-D road and the OBJ
// road.
#include "mesh/generation/mesh_generation.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_drivers.h"
#include "datafiles/obj_import.h"
#include "datafiles/obj_mesh.h"
#include "equations/finder.h"
#include "equations/formulas.h"
#include "expr/tree_vector.h"
#include "geometry/domain.h"
#include "geometry/domain_evaluation.h"
#include "geometry/domain_spec.h"
#include "mesh/generation/mesh_import.h"
#include "mesh/generation/node_front2d.h"
#include "mesh/model/comp_mesh.h"


// The debug file of the calling thread (the job's).
static FILE* thread_debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

namespace {

CoreMesh::FormulaEvaluation evaluation_of(const PDEData& pd) {
  if (pd.evaluator) return CoreMesh::formula_evaluation(*pd.evaluator);
  return {};
}

void print_debug(FILE* f, const char* text) {
  if (f) std::fprintf(f, "%s", text);
}

// The mesh listing of the debug file is followed by the boundary-condition
// sets its side tags name.
void print_bc_table(FILE* f, const PDEData& pd) {
  if (f && pd.formulas) pd.formulas->bcs.print(f, pd);
}

// The side panel's nodes/cells plot: cleared, two traces, each starting at
// `start`.
void node_status_start(const PDEData& pd, double start) {
  if (!have_window_services()) return;
  WindowServices& ws = window_services();
  JobRecord* item = pd.job ? pd.job->item() : nullptr;
  ws.node_status_reset(item, 2);
  ws.node_status_push(item, 0, start);
  ws.node_status_push(item, 1, start);
  ws.node_status_sync(item);
}

// The node and cell counts of the new mesh on the nodes/cells plot.
void node_status_counts(const PDEData& pd, const CoreMesh& m) {
  if (!have_window_services()) return;
  WindowServices& ws = window_services();
  JobRecord* item = pd.job ? pd.job->item() : nullptr;
  ws.node_status_push(item, 0, m.nnodes);
  ws.node_status_push(item, 1, m.ncells);
  ws.node_status_sync(item);
}

// Maximises the status pane (pane 0) of the job's plot panel.
void explode_status_pane(const PDEData& pd) {
  if (have_window_services() && pd.plot_panel) window_services().drawing_explode(pd.plot_panel, 0);
}

// The mesh of the script's TRANSFERMESH, or of the automatic import of an
// earlier run's mesh; false when the stage must generate one (a failed
// automatic import is logged and forgotten). failure: the script error of
// a failed TRANSFERMESH.
bool import_initial_mesh(CompMesh& m, PDEData& pd, const char* failure) {
  if (pd.mesh_transfer) {
    // A mismatch has already been raised at the TRANSFERMESH statement.
    if (!MeshImport::importmesh(m, *pd.mesh_transfer, true)) Parse_Error_noloc(failure, nullptr, nullptr);
    explode_status_pane(pd);
    // The run log tells an imported mesh from a generated one.
    pd.mesh_imported = 1;
    return true;
  }
  if (!pd.mesh_import || !pd.automesh) return false;
  auto scratch = std::make_unique<CompMesh>(m.owner, m.scaled, m.sideimaged);
  scratch->domain = m.domain;
  scratch->copy_mesh(m, 0);
  if (!MeshImport::importmesh(*scratch, *pd.mesh_import, false)) {
    pd.log_line("Mesh Import Failed\n");
    pd.mesh_import = nullptr;
    return false;
  }
  m.copy_mesh(*scratch, 0);
  run_calls::status_mesh(pd, m, 0, nullptr, 0, 0, 0, 0, true);
  node_status_start(pd, 0);
  node_status_counts(pd, m);
  explode_status_pane(pd);
  pd.mesh_imported = 1;
  return true;
}

}  // namespace

namespace MeshGeneration {

bool wants_side_images(const CompMesh& mesh) {
  const Domain* d = mesh.domain;
  if (!d) return false;
  return d->periodics.count > 0 || d->zperiodic != 0 || d->jump_edges.size() > 0 ||
         d->jump_faces.size() > 0;
}

int grid2d(CompMesh& m) {
  KX_TRACE("MeshGeneration::grid2d");
  if (!m.owner || !m.domain) TRAP("MeshGeneration::grid2d: mesh without problem or domain");
  PDEData& pd = *m.owner;
  Domain& d = *m.domain;

  m.set_basis(2, 1, 1);
  if (m.finder) m.finder->clear();
  m.gspace = d.nominal_spacing;
  m.sideimaged = wants_side_images(m) ? 1 : 0;

  const bool imported = import_initial_mesh(m, pd, "Mesh Import Failed\n");

  if (!imported) {
    const CoreMesh::FormulaEvaluation ev = evaluation_of(pd);
    // Every domain carries at least the plane z = 0 as its first surface;
    // only surfaces the script declares make it a surface domain.
    const bool surface = pd.domain_spec != nullptr && pd.domain_spec->has_sheets &&
                         d.sheetfuns != nullptr && d.sheetfuns->size() >= 1;
    if (surface) {
      d.sheet_fun_2d();
      m.maxdim = 3;
    }
    if (pd.moving) d.warp_edges();
    d.build_features(pd.ngrid, 0);
    m.assign_joint_nodes();
    m.grid_edges(0, ev);
    if (surface) {
      m.grid_surface(1);
    } else {
      const char* caption = pd.title.length() > 0 ? pd.title.c_str() : "";
      const int32_t relax = pd.relax2 != 0 ? pd.relax2 : 3;
      if (!m.newmesh2(caption, relax, 1, 0))
        Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);
    }
  }

  for (int32_t i = 1; i <= d.joints.count; ++i) d.joints[i]->number = i;

  FILE* f = thread_debug_file();
  if (f && (pd.print_grid || m.dbcompmesh)) {
    m.print_mesh(f, "FINAL", 0);
    print_bc_table(f, pd);
  } else if (f && pd.print_domain) {
    d.print_domain(f, "\nFINAL", "");
  }
  m.check_mesh("GRID2D", 319, 0);
  if (pd.domain_review) m.pause_quit("Final Mesh", 0);
  return PDEGridded;
}

int grid3d(CompMesh& m) {
  KX_TRACE("MeshGeneration::grid3d");
  if (!m.owner || !m.owner->domain_spec) TRAP("MeshGeneration::grid3d: mesh without problem or domain");
  const uint32_t start = GlobalData::elapsed_ms(0);
  PDEData& pd = *m.owner;
  DomainSpec& spec = *pd.domain_spec;
  if (spec.periodics.count > 0) {
    if (!DomainEvaluation::periodic_maps) TRAP("DomainEvaluation: periodic maps not registered");
    spec.get_periodic_transforms(
        3, DomainEvaluation::periodic_maps(DomainEvaluation::of(spec), spec.periodics));
  }
  // A new grid stage builds its 3-D domain anew.
  if (pd.domain3d && pd.domain3d != &spec) delete pd.domain3d;
  Domain* t = new Domain(pd.handle, nullptr);
  pd.domain3d = t;
  pd.domain = t;
  m.domain = t;
  spec.start_base_domain(*t);

  m.set_basis(3, 1, 1);
  spec.sheet_funs();
  int gorder = 1;
  // A curved wall in plan needs curved cells as much as a curved surface:
  // a cylinder would otherwise be solved inside its inscribed prism.
  if (m.curvegrid && (spec.curved_surfaces || m.curveall || spec.has_curved_edges())) gorder = 2;
  m.gorder = gorder;
  pd.geometric_order = gorder;
  m.set_basis(m.ndim, pd.current_order, gorder);

  spec.layer_surfaces();
  spec.build_3d_domain(*t);
  t->periodic_edges();
  m.sideimaged = wants_side_images(m) ? 1 : 0;
  m.jnodelist.Resize(t->joints.count, t->joints.count);
  m.enodelist.Resize(t->edges.count, t->edges.count);

  const bool imported = import_initial_mesh(m, pd, "Mesh Import Failed");
  // The face merges of pinch-outs are made while meshing.
  if (imported) spec.rejoin_pinched_faces(m);
  if (!imported) {
    if (pd.moving) t->warp_faces();
    if (!spec.newmesh3(m)) Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);
    if (pd.contact_conditions) m.split_jumps();
  }

  if (t->periodics.count > 0) {
    m.check_periodics();
    m.check_mesh("GRID_3D", 831, 0);
  } else {
    m.check_mesh("GRID_3D", 319, 0);
  }
  FILE* f = thread_debug_file();
  if (f && pd.print_grid) {
    m.print_mesh(f, "FINAL 3D", 0);
    print_bc_table(f, pd);
  }
  if (f && pd.print_domain) t->print_titled(f, "\nFINAL");
  if (pd.domain_review) m.pause_quit("Completed 3D Mesh", 1);
  if (f) std::fprintf(f, "\n3D MESH GENERATION TIME %d MS\n", static_cast<int>(GlobalData::elapsed_ms(start)));
  pd.check_interrupt();
  return PDEGridded;
}

}  // namespace MeshGeneration

int CompMesh::grid1d() {
  if (!owner || !domain) TRAP("CompMesh::grid1d: mesh without problem or domain");
  PDEData& pd = *owner;
  node_status_start(pd, 1);
  domain->build_features(pd.ngrid, 0);
  assign_joint_nodes();
  grid_edges(0, evaluation_of(pd));
  oned_cells();
  node_status_counts(pd, *this);
  return PDEGridded;
}

int CompMesh::build_obj_mesh() {
  if (!owner || !domain) TRAP("CompMesh::build_obj_mesh: mesh without problem or domain");
  PDEData& pd = *owner;
  OBJData* data = pd.obj_import;
  if (!data) TRAP("CompMesh::build_obj_mesh: the problem has no OBJ import");
  // Regions and faces are added to the domain once; a second pass over the
  // same import keeps them and meshes again from an empty mesh.
  if (data->nregions == 0) {
    if (!ReadOBJ::build_regions(*data, *this))
      Fatal_Error("\nFailed to construct regions from OBJ file data\n");
  } else if (nnodes > 0 || ncells > 0) {
    CompMesh empty(owner, 1, sideimaged);
    empty.domain = domain;
    empty.set_cell_type(3, 1, 1);
    copy_mesh(empty, 0);
  }
  if (!ReadOBJ::validate_import(*data)) Fatal_Error("\nFatal error in OBJ data connectivity\n");
  tagged = 1;
  scaled = 1;
  set_cell_type(3, 1, 1);
  ReadOBJ::init_nodefronts(*data, *this);
  ReadOBJ::build_frontmeshes(*data, *this);
  if (pd.refineobj) ReadOBJ::refine_frontmeshes(*data, *this);
  if (!ReadOBJ::build_compmeshes(*data, *this))
    Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);
  run_calls::status_mesh(pd, *this, 3, "OBJ Build Mesh", 0, 0, 0, 0, true);
  ReadOBJ::build_edges(*data, *this);
  set_basis(ndim, pd.current_order, pd.geometric_order);
  build_side_lists(false);
  build_leg_lists(pd.current_order > 2);
  MeshGeneration::tag_legs(*this);
  if (pd.contact_conditions) split_jumps();

  // Every variable is active in every region.
  const int32_t nv = pd.nvars, nr = data->nregions;
  pd.varactive.Release();  // a second pass over the import makes it again
  pd.varactive.Create(nv, nr, nv);
  pd.varactive.name = "varactive";
  for (int32_t r = 1; r <= nr; ++r) {
    Region* region = domain->regions[r];
    if (region) region->varactive.resize(nv, nv);
    for (int32_t v = 1; v <= nv; ++v) {
      pd.varactive(v, r) = 1;
      if (region) region->varactive[v] = 1;
    }
  }
  FILE* f = thread_debug_file();
  if (f && (pd.print_grid || dbcompmesh)) {
    print_mesh(f, "FINAL", 0);
    print_bc_table(f, pd);
  }
  return PDEGridded;
}

void CompMesh::grid_surface(int32_t surface) {
  KX_TRACE("CompMesh::grid_surface");
  if (!owner || !domain) TRAP("CompMesh::grid_surface: mesh without problem or domain");
  PDEData& pd = *owner;
  Domain& d = *domain;
  char title[256];
  if (d.name.length() > 0)
    std::snprintf(title, sizeof title, "Surface %d '%s' Mesh", surface, d.name.c_str());
  else
    std::snprintf(title, sizeof title, "Surface %d Mesh", surface);
  // A surface the front could not close is never used: the 3-D road would
  // build its layers on a broken mesh.
  if (!newmesh2(title, 1, 0, surface)) Parse_Error_noloc("Mesh Generation Failed", nullptr, nullptr);
  for (int32_t n = 1; n <= nnodes; ++n) {
    if (!(nodeflags[n] & 0x01)) continue;
    d.limits.extend_point(pos[n]);
  }
  d.limits.update();
  run_calls::status_mesh(pd, *this, 3, title, d.regions.count, 0, 0, 0, true);
  if (pd.domain_review || dbcompmesh) {
    const size_t len = std::strlen(title);
    if (len + 1 < sizeof title) {
      title[len] = '\n';
      title[len + 1] = 0;
    }
    char line[80];
    std::snprintf(line, sizeof line, "GRID_SURFACE Domainonly=%d db=%d\n", pd.domain_review,
                  dbcompmesh);
    print_debug(thread_debug_file(), line);
    pause_quit(title, 1);
  }
}

bool CompMesh::newmesh2(const char* caption, int32_t relax_kind, char relax_flag,
                        int32_t surface) {
  KX_TRACE("CompMesh::newmesh2");
  if (!owner || !domain) TRAP("CompMesh::newmesh2: mesh without problem or domain");
  PDEData& pd = *owner;
  Domain& d = *domain;
  scaled = 1;
  if (d.regular_mesh && d.tab_linear) {
    tablemesh(caption, surface);
  } else {
    auto front = std::make_unique<NodeFront2d>(owner, this, domain, 1e36, 4);
    front->formulas = evaluation_of(pd);
    if (d.curved_surfaces) front->evaluator = pd.evaluator;
    if (!front->meshgen(caption, surface)) {
      print_debug(thread_debug_file(), "\n\nMESHGEN FAILED!!\n");
      return false;
    }
    for (int32_t c = 1; c <= ncells; ++c) {
      const int32_t r = cellreg[c];
      cellmat[c] = r >= 1 && r <= d.matmap.size() ? d.matmap[r] : 0;
    }
    (void)relax_flag;
    if (pd.relax2_flag) front->relax_hooks(relax_kind);
    check_mesh("AFTER RELAX_HOOKS", 9, dbcompmesh);
    FILE* f = thread_debug_file();
    if (f && (pd.print_grid || dbcompmesh > 1)) {
      print_mesh(f, "RELAXED", 0);
      print_bc_table(f, pd);
    }
  }
  if (dbcompmesh) run_calls::status_mesh(pd, *this, 0, caption, 0, 0, 0, 0, true);
  if (imaged) {
    nodeimage.resize(0, 0);
    imaged = 0;
  }
  set_basis(2, pd.current_order, pd.geometric_order);
  build_side_lists(pd.dimensions == 2 && pd.current_order > 2);
  if (gbasis && gbasis->id == kTri3) {
    curved = 0;
  } else if (curved) {
    midsides2();
  }
  if (d.periodics.count > 0) map_2d_periodics();
  if (pd.contact_conditions) split_jumps();
  build_jnodelist();
  build_enodelist();
  // A staged run shows its mesh again only when each stage regrids.
  if (surface == 0 && (pd.stage <= 1 || pd.stagegrid)) {
    run_calls::status_mesh(pd, *this, 0, caption, 0, 0, 0, 0, true);
    explode_status_pane(pd);
  }
  return true;
}
