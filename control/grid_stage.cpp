// The grid stage of a run and the run set-up it shares with the later
// stages: staged selectors, per-variable orders, quadrature rules and the
// dimension-dependent defaults with the solution sets.
#include "control/grid_stage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/load_vector.h"
#include "control/global_data.h"
#include "control/job_stages.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "equations/evaluator.h"
#include "equations/finder.h"
#include "equations/job_log.h"
#include "geometry/domain.h"
#include "mesh/generation/mesh_generation.h"
#include "mesh/model/comp_mesh.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "solvers/quad_rule.h"
#include "solvers/solution_set.h"
#include "solvers/variable_list.h"


// The debug file of the calling thread (the job's).
static FILE* thread_debug_file() {
  ThreadContext* c = current_thread_context(-1);
  return c ? c->debug_file : nullptr;
}

namespace {

// Coefficients per cell and basis ids by dimension and order (1-based).
constexpr int kCofnum[4][4] = {{0, 0, 0, 0}, {0, 2, 3, 4}, {0, 3, 6, 10}, {0, 4, 10, 20}};
constexpr int kBasisId[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 4, 5, 7}, {0, 8, 9, 10}};
// Quadrature point counts: cells by dimension, sides by dimension - 1.
constexpr int kCellQ[4][4] = {{0, 0, 0, 0}, {0, 5, 5, 5}, {0, 4, 7, 13}, {0, 5, 15, 15}};
constexpr int kSideQ[3][4] = {{0, 2, 3, 5}, {0, 3, 3, 4}, {0, 4, 7, 7}};

int clamp_order(int order) { return order < 1 ? 1 : order > 3 ? 3 : order; }
int clamp_dim(int dim) { return dim < 1 ? 1 : dim > 3 ? 3 : dim; }

int gridgen_stage(PDEData& problem) { return problem.do_gridgen(); }
int runjob_stage(PDEData& problem) { return problem.do_runjob(); }

// The evaluator's and the selections' lines go to the job's run log, where
// the user of a batch run looks for why it stopped; a problem without a job
// thread has none, so they go to the program log.
void job_log_writer(PDEData* problem, const char* line) {
  if (problem->job) {
    problem->log_line(line);
    return;
  }
  const size_t n = std::strlen(line);
  write_log(n > 0 && line[n - 1] == '\n' ? "%s" : "%s\n", line);
}

}  // namespace

int32_t PDEData::check_select_override() {
  KX_TRACE_THREAD("Control::check_select_override", thread_slot);
  auto param = [&](int32_t id, const Tree** tree) {
    return evaluator->eval_param(id, tree);
  };
  const bool can = evaluator != nullptr;
  if (can && errlim_id > 0) errlim = param(errlim_id, nullptr);
  xerrlim = can && xerrlim_id > 0 ? param(xerrlim_id, nullptr) : errlim;
  if (!(xerrlim > 0)) xerrlim = errlim;
  terrlim = can && terrlim_id > 0 ? param(terrlim_id, nullptr) : errlim;
  if (!(terrlim > 0)) terrlim = errlim;
  if (can && order_id > 0) {
    const Tree* tree = nullptr;
    const double v = param(order_id, &tree);
    // A staged order must be one of the orders the bases have.
    if (v != std::floor(v) || v < 1 || v > 3) {
      if (tree) Parse_Error_at_tree(tree, "Illegal Polynomial Order", nullptr, nullptr);
      Parse_Error_noloc("Illegal Polynomial Order", nullptr, nullptr);
    }
    current_order = static_cast<int32_t>(v);
  } else {
    current_order = order;
  }
  if (current_order < 1 || current_order > 3) current_order = usable_order(current_order);
  if (can && regrid_id > 0)
    regrid_allowed = param(regrid_id, nullptr) > 0 ? 1 : 0;
  else
    regrid_allowed = regrid > 0 ? 1 : 0;
  if (can && cell_limit_id > 0) cell_limit = static_cast<int32_t>(param(cell_limit_id, nullptr));
  return 0;
}

int32_t PDEData::order_selection() {
  KX_TRACE_THREAD("Control::order_selection", thread_slot);
  mixed_order = 0;
  if (nvars <= 0) return current_order;
  vorder.resize(nvars, nvars);
  vcofnum.resize(nvars, nvars);
  vbasisid.resize(nvars, nvars);
  const int dim = clamp_dim(dimensions);
  int32_t largest = 0;
  for (int32_t i = 1; i <= nvars; ++i) {
    const VariableRecord* rec =
        variables && i <= variables->count() ? variables->at(i) : nullptr;
    int own = 0;
    if (rec) own = rec->order > 0 ? rec->order : rec->basis;
    const int o = clamp_order(own > 0 ? own : current_order);
    vorder[i] = static_cast<uint8_t>(o);
    vcofnum[i] = static_cast<uint8_t>(kCofnum[dim][o]);
    vbasisid[i] = static_cast<uint8_t>(kBasisId[dim][o]);
    if (o > largest) largest = o;
    int effective = o;
    if (rec && rec->move_coordinate > 0 && effective > 2) effective = 2;
    if (effective > current_order) effective = current_order;
    if (effective < current_order) mixed_order = 1;
  }
  return largest;
}

void PDEData::set_quadratures() {
  KX_TRACE_THREAD("Control::set_quadratures", thread_slot);
  const int dim = clamp_dim(dimensions);
  const int o = clamp_order(current_order);
  for (int k = 0; k < 3; ++k)
    if (!quadratures[k]) quadratures[k] = new QuadRule();
  quadratures[0]->ensure_rule(dim, kCellQ[dim][o]);
  quadratures[1]->ensure_rule(dim - 1, kSideQ[dim - 1][o]);
  if (dim == 3) quadratures[2]->ensure_rule(1, kSideQ[1][o]);
}

bool PDEData::sizes() {
  KX_TRACE_THREAD("Control::sizes", thread_slot);
  check_select_override();
  if (aspect == 0) aspect = 2;
  if (grow3d == 0) grow3d = 0.25;
  if (grow2d == 0) grow2d = dimensions == 3 ? grow3d : 0.25;
  if (gridarc == 0) gridarc = 25;
  if (ngrid == 0) ngrid = dimensions == 1 ? 100 : dimensions == 2 ? 20 : 12;
  if (mergerr < 0) mergerr = 0.01;
  if (domain) nregions = domain->regions.count;

  // Curved cells need a curved boundary to follow: a curved surface, a
  // curved edge of a plane domain, or every cell curved. Without them a
  // disk at order 2 would be solved on its inscribed polygon.
  geometric_order = 1;
  if (curvegrid && (curveall || (domain && (domain->curved_surfaces ||
                                            (dimensions >= 2 && domain->has_curved_edges())))))
    geometric_order = 2;
  if (mesh) mesh->set_basis(dimensions, current_order, geometric_order);
  // Merging undoes recorded splits only: without the history a merge
  // never finds a split to undo.
  if (mesh) mesh->splithistory = cellmerge != 0 ? 1 : 0;

  SolutionSet* uset = solutions[0];
  if (time_dependent) {
    static const char* const kNames[4] = {"uset", "usetn", "usetm", "usetl"};
    for (int l = 0; l < 4; ++l)
      if (solutions[l]) solutions[l]->resize_named(nvars, nglobals, true, &vcofnum, kNames[l]);
    if (changelim < 0) changelim = 0.5;
  } else if (modes > 0) {
    const int32_t size = subspace > 0 ? subspace : std::min(2 * modes, modes + 8);
    subspace = size;
    eigenvalues_real.resize(size, size);
    eigenvalues_imag.resize(size, size);
    if (eigenmodes) {
      eigenmodes->create(size);
      eigenmodes->resize_all_named(nvars, nglobals, false, &vcofnum, "eigu");
    }
    if (changelim < 0) changelim = 2;
  } else {
    if (uset) uset->resize_named(nvars, nglobals, false, &vcofnum, "uset");
    if (changelim < 0) changelim = 2;
  }
  if (endtime == 0) endtime = latest_plot_time;
  if (!(overshoot > 0)) overshoot = modes > 0 ? 0.000001 : 0.0001;
  if (degradecg < 0) degradecg = 100;
  return true;
}

int32_t PDEData::do_gridgen() {
  KX_TRACE_THREAD("Control::do_gridgen", thread_slot);
  if (!mesh || !domain) TRAP("Control::do_gridgen: the problem has no mesh or domain");
  CompMesh& m = *mesh;
  m.owner = this;
  m.domain = domain;
  m.dbrefine = static_cast<uint8_t>(getdbflag("REFINE"));
  m.dbcompmesh = static_cast<uint8_t>(getdbflag("COMPMESH"));
  m.dbcoefficients = static_cast<uint8_t>(getdbflag("COEFFICIENTS"));
  // A mesh that moves keeps node velocities and curved sides.
  m.moving = moving_mesh;
  m.set_basis(dimensions, 1, 1);
  overrides[0].apply();
  overrides[1].apply();
  check_select_override();
  (void)order_selection();
  if (curvegrid && current_order < 2) curvegrid = 0;
  m.curvegrid = curvegrid;
  curveall = curveall && current_order > 1 ? 1 : 0;
  m.curveall = curveall;
  sizes();

  // The initial mesh a former run of the script left; with STAGEGRID, or
  // when there is none, the domain is meshed anew.
  {
    BString name;
    name.join(problem_name.c_str(), global_data().initial_mesh_suffix.c_str());
    BString path;
    if (automesh && !stagegrid && job && parser_data && job->find_file(name.c_str(), path)) {
      PDEParserValue v;
      parser_data->transferer(v, path, &mesh_import, 0, true);
    } else if (FILE* f = thread_debug_file()) {
      std::fprintf(f, "NO AUTOREAD\n");
    }
  }

  mesh_imported = 0;
  int32_t next = PDEGridded;
  try {
    switch (dimensions) {
      case 2:
        domain->phoney_sheets();
        domain->build_2d_domain();
        next = MeshGeneration::grid2d(m);
        m.build_jnodelist();
        m.build_enodelist();
        break;
      case 3:
        next = obj_imported ? m.build_obj_mesh() : MeshGeneration::grid3d(m);
        m.build_jnodelist();
        m.build_enodelist();
        break;
      case 1:
        domain->phoney_sheets();
        domain->build_1d_domain();
        next = m.grid1d();
        break;
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "ILLEGAL DIMENSION %d", dimensions);
        Exec_Error(text);
      }
    }
  } catch (const RTException& e) {
    if (FILE* f = thread_debug_file()) {
      char line[160];
      std::snprintf(line, sizeof line, "do_gridgen Catches RTException (%d,%p,%p) (dbf=%p)\n",
                    e.category(), static_cast<const void*>(e.message()),
                    static_cast<const void*>(e.text()), static_cast<void*>(f));
      std::fputs(line, f);
    }
    autotransfer = 0;
    throw;
  } catch (...) {
    autotransfer = 0;
    throw;
  }
  log_line(mesh_imported ? "Mesh Import Complete\n" : "Mesh Generation Complete\n");

  m.compute_bounds();
  if (m.finder) m.finder->build_finder(&m, "Initial");
  ulinks();
  m.build_coefficients(dimensions);
  if (!mesh_transfer && !mesh_import) mesh_dump();
  return next;
}

int32_t PDEData::do_runjob() {
  KX_TRACE_THREAD("Control::do_runjob", thread_slot);
  if (!mesh || !domain || !formulas) TRAP("Control::do_runjob: the problem is not gridded");
  CompMesh& m = *mesh;
  domain->sort_materials(*formulas);
  for (int32_t c = 1; c <= m.ncells; ++c) {
    const int32_t r = m.cellreg[c];
    m.cellmat[c] = r >= 1 && r <= domain->matmap.size() ? domain->matmap[r] : 0;
  }
  const int32_t previous = current_order;
  check_select_override();
  current_order = order_selection();
  if (current_order != previous) {
    const BasisRecord* old_basis = m.basis;
    m.set_basis(dimensions, current_order, geometric_order);
    if (stage >= 2 && m.cofsbuilt) m.convert_coefficients(old_basis, m.basis);
  }
  if (error_kind == 0) error_kind = current_order >= 3 ? 2 : 1;
  build_reconnect_tables();
  set_quadratures();
  initial_val(starttime);
  return run_driver();
}

void install_grid_stages() {
  register_owned_part<QuadRule>("QuadRule", nullptr, [](QuadRule* q) { delete q; });
  // The script reads XERRLIM and TERRLIM as the stage fixes them.
  PDEParserData::select_override_hook = [](PDEData* problem) {
    if (problem) problem->check_select_override();
  };
  JobStages stages = job_stages();
  stages.do_gridgen = gridgen_stage;
  stages.do_runjob = runjob_stage;
  install_job_stages(stages);
  install_run_end_stages();
  set_job_log_writer(job_log_writer);
}
