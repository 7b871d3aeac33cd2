// Control: the run presets of a problem (every selector back to its
// default before a parse), the settings a BATCH list passes on, the run
// header and the axis aliases.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/btime.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "containers/dcol_matrix.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "control/run_presets.h"
#include "geometry/domain_spec.h"

namespace {

// The list is a local static, built on the first call, so a hook can be registered from another
// source file's static initialiser. Nothing locks it: registering or clearing must not overlap a
// preset_selectors call on another thread.
std::vector<PresetHook>& preset_hooks() {
  static std::vector<PresetHook> hooks;
  return hooks;
}

}  // namespace

// Null and already registered hooks are dropped without a message, so a repeated registration does
// not make a hook run twice. New ones go to the end, and preset_selectors runs them in that order.
void register_preset_hook(PresetHook hook) {
  auto& hooks = preset_hooks();
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void clear_preset_hooks() {
  preset_hooks().clear();
}

// With max_threads at 8, a request for 0 gives 1 and one for 12 gives 8. The inner max keeps the
// upper bound at 1 when max_threads is 0 or less, because std::clamp needs a lower bound that is
// not above the upper one.
int32_t PDEData::usable_workers(int32_t requested) {
  // A pool without workers would skip every parallel pass while the run
  // reports success.
  return std::clamp(requested, 1, std::max(1, global_data().max_threads));
}

// This is not a clamp: 1, 2 and 3 pass through, while 0 and 7 alike become 3.
int32_t PDEData::usable_order(int32_t requested) {
  return requested >= 1 && requested <= 3 ? requested : 3;
}

// Writes the defaults straight into the members, then lets the registered hooks add theirs. The
// preferences are checked before the first assignment because the order and automesh are read from
// them further down. clear_debug has no effect in this body; it is handed on to the hooks.
void PDEData::preset_selectors(bool clear_debug) {
  KX_TRACE_THREAD("Control::preset", thread_slot);
  const Config* prefs = global_data().preferences;
  if (!prefs) UNCLE("Control::preset: the preferences record has not been created");

  // 1. Flags, labels, moving variables.
  modes = 0;
  eigenvalue_problem = 0;
  run_flags = 0;
  time_dependent = 0;
  for (BString& label : axis_labels) label.assign_cstr("");
  movevar.name = "movevar";
  movevar.resize(3, 3);
  movevar.fill(0);

  // 2. Counters.
  stages = 0;
  cycle = 0;
  dimensions = 0;
  nvars = 0;
  subspace = 0;
  mesh_size_limit = 40000000;
  mesh_size_count = 10;

  // 3. From the preferences.
  order = default_order = prefs->order_in_use();

  // 4. Domain.
  if (domain) {
    domain->limits.init();
    domain->feature_induction = 5;
    domain->align_mesh = 0;
  }

  // 5. Symbol table; the grid stage's two slots.
  scopes.release(true);
  mesh_transfer = nullptr;
  mesh_import = nullptr;

  // 6. Selectors.
  initgridlimit = 5;
  gridlimit = 10;
  // With 0 here measure_ss has no grid spacing to derive a reference size from, so it scales no
  // cell's error down.
  ngrid = 0;
  historylimit = 100000;
  minthread = kMinThreadDefault;
  digits = 8;
  // An exponent, not the order of the norm: measure_ss passes 1 << enorm to PNorm, so 3 selects
  // order 8.
  enorm = 3;
  reconnect_passes = 3;
  relax2 = 3;
  relax3 = 6;
  // PDEData::resolve integrates the signed difference for 0, its absolute value for 1 and its
  // square for 2.
  resolvetype = 0;
  status_window = -1;
  featureplot = 255;
  deadtime = 30000;
  regrid = 1;

  contourgrid = 101;
  surfacegrid = 101;
  vectorgrid = 71;
  elevationgrid = 401;
  cdfgrid = 101;
  contours = 32;
  loglimit = 15;
  color_mode = 0;

  iterate = 0;
  linupdate = 5;
  newton = 40;
  eigiterate = 20;
  eqiterate = 20;
  torder = 2;
  directlimit = 20000;
  scaling = 11;
  tpower = 4;
  // With 0 the order of each variable picks its error measure; 1 makes build_measure use gradient
  // jumps for higher orders too.
  error_kind = 0;

  errlim = 0.002;
  // A negative limit leaves the ranges alone: get_urange takes the larger of xerrlim * mean and
  // the scale, and the product cannot exceed zero here.
  xerrlim = -1;
  terrlim = -1;
  fourth_errlim = -1;
  starttime = 0;
  endtime = 0;
  first_deltat = 0;
  dtcutlimit = 1e-9;
  restart_dtcut = 0.01;
  cutdt = 0.98;
  growdt = 1.02;
  activedt = 0.2;
  arcbreak = 0.6;
  areaweight = 1;
  spcutoff = 1e-15;
  deadshare = 0;
  gridarc = 0;
  aspect = 0;
  grow2d = 0;
  grow3d = 0;
  sidefactor = 1.25;
  error_weight = 1;
  // The share of a variable's scale below which partial_measure does not let the divisor of an
  // error fall.
  error_threshold = 0.3;
  tgrowth = 1.1220184543019633;
  oversplit = 0.2;
  volchange = 0.3;
  skewchange = 1;
  control2 = 1.4142135623730951;
  zcurvature = 1;
  bend_fraction = 0.25;
  cellscale = 1;
  purgetrigger = 1;
  inserttrigger = 1;
  splittrigger = 1;
  swaptrigger = 1;
  bulgescale = 0.1;
  bulgemin = 1e-6;
  splitbulge = 0.05;
  smoothdist = -1;
  history_window = 0;
  overshoot = -1;
  degradecg = -1;
  upfactor = 1;
  changelim = -1;
  changeclamp = 10;
  mergerr = -1;
  nrslope = 0.01;
  nrminstep = 0.019;
  rms_error = 1;
  max_error = 1;

  // A new on/off selector belongs in this list or the next, or needs its own assignment; otherwise
  // a second preset leaves it as the last run set it.
  for (uint8_t* flag :
       {&autohist,     &autostage,       &cse,           &curvegrid,      &check_dup_regions,
        &check_tables, &check_steperror, &check_ss,      &extrapolate,    &doplotthreads,
        &autotransfer, &reject_facelink, &renormalize,   &thermal_colors, &matrixlabels,
        &cellmerge,    &paintgrid,       &plotintegrate, &sheetlinks,     &stagger,
        &surftags,     &upwind,          &relax2_flag,   &relax3_flag,    &domulmul,
        &vtk_vectors,  &movejac,         &prefer_speed,  &scalerange,     &groupload,
        &proximity,    &preplot,         &forward_matrix})
    *flag = 1;
  nominmax = 0;
  for (uint8_t* flag : {&busymon,       &cdfdouble,          &dbmerge,      &curveall,
                        &fullbmatrix,   &individual_didcell, &moving,       &hardmonitor,
                        &equilibrate,   &firstparts,         &fixdt,        &nonlinear,
                        &nonsymmetric,  &force_rgg,          &notify_done,  &notips,
                        &painted,       &pauseplots,         &printmerge,   &stagegrid,
                        &startupregrid, &triginit,           &paintregions, &smoothinit,
                        &tmovej,        &ghost_boundaries,   &reinitialize, &dodivdiv,
                        &pointeqs,      &rematrix,           &nrupfit,      &prefer_stability,
                        &direct})
    *flag = 0;
  // The global no_mesh_load switch wins over the user's preference.
  automesh = global_data().no_mesh_load ? 0 : prefs->auto_load_mesh;

  // The solver strategy's own defaults as the problem holds them; the
  // records themselves are reset by the solvers' registered preset.
  cg_method = 7;
  precondition = 7;
  bandlu = 0;
  mkl = 1;
  direct_blimit = 50;

  // The hooks come last so that they see the finished defaults and may replace them.
  for (PresetHook hook : preset_hooks()) hook(*this, clear_debug);
}

// Copies the listed settings and leaves the rest, such as the time limits and the stage counters,
// as this problem holds them. It has to follow preset_selectors, which would put errlim, ngrid and
// others back to their defaults.
void PDEData::batch_presets(const PDEData& s) {
  KX_TRACE_THREAD("Control::batch_presets", thread_slot);
  // The thread count belongs to the job, so it is passed on only when both problems have one. It
  // is copied as it stands, without usable_workers.
  if (job && s.job) job->thread_count = s.job->thread_count;
  errlim = s.errlim;
  fourth_errlim = s.fourth_errlim;
  xerrlim = s.xerrlim;
  terrlim = s.terrlim;
  default_order = s.default_order;
  order = s.order;
  upwind = s.upwind;
  gridarc = s.gridarc;
  ngrid = s.ngrid;
  aspect = s.aspect;
  grow2d = s.grow2d;
  grow3d = s.grow3d;
  automesh = s.automesh;
  autotransfer = s.autotransfer;
  relax2_flag = s.relax2_flag;
  relax3_flag = s.relax3_flag;
  notips = s.notips;
  painted = s.painted;
  paintgrid = s.paintgrid;
  paintregions = s.paintregions;
  preplot = s.preplot;
  doplotthreads = s.doplotthreads;
  prefer_speed = s.prefer_speed;
  prefer_stability = s.prefer_stability;
  rematrix = s.rematrix;
  stagger = s.stagger;
  nrupfit = s.nrupfit;
  newton = s.newton;
  linupdate = s.linupdate;  // the integer after NEWTON
  error_threshold = s.error_threshold;
  error_weight = s.error_weight;
  cg_method = s.cg_method;
  precondition = s.precondition;
  cg_start = s.cg_start;
  overshoot = s.overshoot;
  degradecg = s.degradecg;
  iterate = s.iterate;
  upfactor = s.upfactor;
  torder = s.torder;
  enorm = s.enorm;
  forward_matrix = s.forward_matrix;
  contourgrid = s.contourgrid;
  surfacegrid = s.surfacegrid;
  vectorgrid = s.vectorgrid;
  elevationgrid = s.elevationgrid;
  contours = s.contours;
  color_mode = s.color_mode;
  loglimit = s.loglimit;
  direct = s.direct;
  directlimit = s.directlimit;
  fullbmatrix = s.fullbmatrix;
  // The rest of the solver strategy's selections, which the problem holds
  // until the solver stage takes them into its strategy record.
  mkl = s.mkl;
  bandlu = s.bandlu;
  blockprecon = s.blockprecon;
  direct_blimit = s.direct_blimit;
}

// The time text must be stamped before the join, which reads it as the last part of the header.
void PDEData::build_header() {
  KX_TRACE_THREAD("Control::build_header", thread_slot);
  BTime now;
  now.stamp_text(time_text);
  run_header.join(problem_name.c_str(), global_data().script_ext.c_str(), "  ", time_text.c_str());
}

// Fills only labels that are still empty, so a label given by the script is kept. The fourth
// label, index 3, takes coordinate 6, not 4. Where coordinate_name returns null the label stays
// empty. As preset_selectors clears the labels, this has to run after it.
void PDEData::aliases() {
  KX_TRACE_THREAD("Control::aliases", thread_slot);
  const int entries[4] = {1, 2, 3, 6};
  for (int k = 0; k < 4; ++k) {
    if (!axis_labels[k].empty()) continue;
    const BString* name = coordinate_name(entries[k]);
    if (name) axis_labels[k].assign(*name);
  }
}

namespace {
MeshCountHook g_mesh_count_hook = nullptr;

// Both counts are zeroed first, so a problem without a mesh reports 0 and needs no hook. With a
// mesh, a missing hook is an error and not a count of zero.
void mesh_counts(const CompMesh* mesh, int32_t& nodes, int32_t& cells) {
  nodes = cells = 0;
  if (!mesh) return;
  if (!g_mesh_count_hook) UNCLE("No mesh-count function is registered");
  g_mesh_count_hook(*mesh, nodes, cells);
}
}  // namespace

// There is one slot: a later call replaces the earlier hook, and null removes it.
void set_mesh_count_hook(MeshCountHook hook) {
  g_mesh_count_hook = hook;
}

MeshCountHook mesh_count_hook() {
  return g_mesh_count_hook;
}

// The hook delivers both counts together; this and mesh_cells each keep one. The locals need no
// initial value because mesh_counts sets them before anything else.
int32_t PDEData::mesh_nodes() const {
  int32_t nodes, cells;
  mesh_counts(mesh, nodes, cells);
  return nodes;
}

int32_t PDEData::mesh_cells() const {
  int32_t nodes, cells;
  mesh_counts(mesh, nodes, cells);
  return cells;
}
