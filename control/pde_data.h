// PDEData: the problem object of one run. The job thread creates it in state
// PDEDefined, the script parser fills its problem description, the run
// stages grid, analyse, solve and plot it, and the job thread deletes it
// before the next run. Members are grouped by role, in declaration order.
//
// This header holds the data model, the constructor and destructor and the
// list of owned sub-objects. Members whose types belong to higher
// subsystems are owned pointers to forward-declared types, made and
// destroyed through the functions their subsystems register
// (control/owned_part.h); a slot nobody registered stays null. The run
// stages and the service methods come with the problem-control subsystem.
//
// Never copied or moved: sub-objects reach it through the problem handle.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/bfile.h"
#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/locks.h"
#include "base/sym_table.h"
#include "base/text_loc.h"
#include "containers/bit_vector.h"
#include "containers/dcol_matrix.h"
#include "containers/dvector.h"
#include "containers/int_matrix.h"
#include "containers/ivector.h"
#include "containers/load_vector.h"
#include "containers/nested_vectors.h"
#include "containers/object_vectors.h"
#include "containers/pvector.h"
#include "containers/work_pools.h"
#include "control/pde_data_fwd.h"
#include "expr/tree_vector.h"
#include "geometry/domain_spec.h"
#include "plots/plot_list.h"

class ExprEvaluator;

class CoreMesh;
class Tree;
class TreeVector;
class Table;
class FitList;
class Metric;
class VariableList;
class VariableSetList;
class SolutionSet;
class SolutionSetList;
class EquationGroupList;
class SparseCGStrategy;
class QuadRule;
class MasterMatrix;
class FSparseMatrix;
class SparseCG;
class SparseMatrix;
struct ResidualContext;
class Evaluator;
class CompMesh;
class OBJData;
class Formulas;
class PDEParserData;
class PDEParser;
class FDrawing;
class DebugMesh;
class ViewPoint;
class TransferList;
class Transfer;
class ServiceThreadVector;
class PDEPage;
class PDEPanel;
class SidePanel;
class StatusRecord;
struct CouplingShared;  // the assembly's records (solvers/coupling.h)
struct CouplingWork;

// Largest-error record: where the largest absolute value was seen.
struct MaxErr {
  int32_t kind = 'x';  // kind character
  int32_t b = 0;
  int32_t a = 0;
  double value = 0;

  // Keeps |x| with kind, a and b when it is larger than the stored value;
  // with log_flag writes "-- reset Maxerr=%g %c %d %d\n" to the calling
  // thread's debug file. 1 when the record changed, else 0.
  int update(int32_t kind_char, int32_t a_index, int32_t b_index, bool log_flag, double x);
};

// The font-family table of the plots and picture writers, and the map of
// font indices 0..6 onto it.
extern const char* const kFontFamilies[9];
extern const int kFontFamilyIndex[7];

class PDEData {
 public:
  // Builds an empty problem of the job thread: links the thread's problem
  // slot to the new object, stores names, stage and batch-member flag,
  // creates the domain, Formulas and the registered sub-objects, names the
  // boundary-condition maps and fills the default coordinate names.
  // job may be null (a problem without a job thread: tests and tools); the
  // handle is then the object's own slot.
  PDEData(PDEThread* job, PDEData** problem_slot, const char* script_name,
          const char* script_folder, int32_t stage, uint8_t batch_member);
  PDEData(const PDEData&) = delete;
  PDEData& operator=(const PDEData&) = delete;
  // Deletes the owned sub-objects and trees, then releases the containers.
  ~PDEData();

  // Entry n of the coordinate-name list (1..size), or null.
  const BString* coordinate_name(int n) const;

  // ---- services (control/pde_data_services.cpp) ----
  // Polls the job thread's control word: holds while paused; 2 raises
  // "TEST_STOP INTERRUPT" (category 1); 3 and 4 store 5 and raise category
  // 101 and 108. Without a job thread it returns at once. Any thread.
  void test_interrupt(int slot_hint);
  // The periodic hook of long loops: show_times on the stored row, then
  // test_interrupt.
  void check_interrupt();
  // The console progress tick of the batch program (advances
  // console_ticks there); nothing in the interactive program.
  void console_tick();
  // No dialog is shown for this problem: a BATCH member or a silent run (-S).
  bool dialogs_suppressed() const;
  // A pause point: the box (Continue / Edit, Edit raises category 255); a
  // BATCH member or a silent run raises the message as category 1 unless
  // may_continue is set, which returns at once.
  void pause_quit(const char* message, bool may_continue);
  // An output file that cannot be written: in every mode, silent included,
  // the file and the reason go to the console and the run log (and the
  // debug file), and the job is marked so that the run's exit status says
  // it did not give all it was asked for.
  void report_unwritable(const char* file, const char* reason);
  // Elapsed wall and CPU time of the job in the status rows "Elapsed Time"
  // and "CPU Time" (row 0 appends them).
  void show_times(int row, bool locked);
  // The TABLE range error: recorded where a lookup fails (any thread, under
  // "set_table_error"), raised as a script error at the reference by
  // check_table_error, which does nothing when none is pending.
  void set_table_error(int32_t pending, const double point[3], Table* table, Tree* node);
  void check_table_error(const char* place = nullptr);
  void clear_table_error();
  // Forward to the job thread's run log (nothing without a job thread).
  void log_line(const char* text);
  int log_elapsed_time(const char* text);
  // A solve that did not reach its answer (a singular factor, a capped or
  // failed linear solve, an unconverged iteration, a non-finite value): the
  // text goes to the run log and the console (the status panel in the
  // interactive program), each distinct text once per run. With unconverged
  // the run's result is marked not converged (a fault the driver still
  // mends, a capped solve inside a converging iteration or a retried time
  // step, is reported without it). The run still ends with its plots and
  // exports.
  void report_solve_fault(const char* text, bool unconverged = true);
  // The solve faults of the run so far (of the job thread, across stages).
  int32_t run_solve_faults() const;
  // "GRID %d Nodes=%d Cells=%d DOF=%d RMS ERR=%s MAX ERR=%s MEM(KiB)=%d\n"
  // for the given mesh counts.
  void log_gridstep(int32_t nodes, int32_t cells, int32_t dofs);
  // " %s=" with name, then "(%d,%d..)" per non-empty count list, to the run
  // log; nothing when counts is empty.
  void log_cg_counts(const char* name, const LVector2& counts);
  // Prints a boundary-condition side map.
  void show_bcmap(FILE* file, const LVector& sides, const LVector2& map, const char* name);
  // "Flags = " with " newMatrix" and " forwardMatrix" when set.
  void print_matrix_flags(FILE* file);
  // The entry of the parallel list at v's place in the active-variable
  // list; 0 when v is absent.
  int16_t active_var_index(int32_t v) const;
  // The value of a tree as text: "(re,im)" for a complex-valued tree, else
  // the number; DIGITS significant digits. Evaluated with `ev` at its
  // current point.
  void format_value(BString& out, const Tree* tree, ExprEvaluator& ev) const;
  // The value of the last DEBUG flag of that name (case ignored) whose
  // restriction is 0 or the current cycle; 0 when none.
  int32_t getdbflag(const char* name) const;
  // FONT by name: Arial 0, Times 1, Courier 2 (case ignored); any other
  // name leaves the font unchanged.
  void namedfont(const char* name);

  // ---- 1. Identity and texts ----
  int16_t thread_slot = -1;
  uint16_t run_flags = 0;         // cleared by the run presets
  uint8_t batch_member = 0;       // the job is a member of a BATCH run
  std::atomic<int32_t> interrupt_code{0};  // 0, or the requested stop category
  BString script_folder;
  BString problem_name;           // script name without extension
  BString run_header;
  BString time_text;
  BString axis_labels[4];         // X, Y, Z, T aliases

  // ---- 2. Links (not owned) ----
  PDEThread* job = nullptr;
  ProblemHandle handle = nullptr;  // address of the job thread's problem slot
  PDEPage* page = nullptr;
  PDEPage* other_page = nullptr;
  PDEPanel* plot_panel = nullptr;
  SidePanel* side_panel = nullptr;
  StatusRecord* status_record = nullptr;
  void* progress = nullptr;        // the job's progress object (window services)

  // ---- 3. Run counters ----
  int32_t stages = 0;              // STAGES
  int32_t cycle = 0;
  int32_t stage = 0;               // current stage, 1-based
  int32_t subspace = 0;            // SUBSPACE
  int32_t dimensions = 0;          // 1..3
  int32_t nvars = 0;
  int32_t grid_number = 0;
  int32_t modes = 0;               // MODES
  // The current problem time, at which plots, exports and measures
  // evaluate; a time run keeps it equal to time0.
  double time = 0;
  // The last spatial error measures (rmsxerr "RMS Xerr", maxxerr "Max Xerr").
  double rms_error = 0;
  double max_error = 0;
  int32_t node_limit = 0;
  int32_t cell_limit = 0;          // CELLLIMIT, CELL_LIMIT: only lowered
  int32_t dof_limit = 0;
  int32_t mesh_size_limit = 0;
  int32_t mesh_size_count = 0;
  int32_t console_ticks = 0;       // batch console ticks

  // ---- 4. Selectors (one per SELECT item; defaults from the run presets) ----
  // Integer selectors (32-bit).
  int32_t font = 0, bandlu = 0, blockprecon = 0, cdfgrid = 0, contourgrid = 0, contours = 0,
          deadtime = 0, digits = 0, elevationgrid = 0, enorm = 0, exportgrid = 0, gridlimit = 0,
          historylimit = 0, initgridlimit = 0, iterate = 0, eigiterate = 0, loglimit = 0,
          ngrid = 0, ngridx = 0, ngridy = 0, ngridz = 0, order = 0, penwidth = 0, relax2 = 0,
          relax3 = 0, resolvetype = 0, scaling = 0, status_window = 0, surfacegrid = 0,
          torder = 0, tpower = 0, vectorgrid = 0, directlimit = 0, direct_blimit = 0, newton = 0,
          linupdate = 0, regrid = 0;
  int32_t trackcell = 0, job_threads = 0;  // TRACKCELL; THREADS of the job
  // EQITERATE: cycles of an iterated equation-set list a steady solve makes
  // before it ends with "EQUATION ITERATION LIMIT" (0 or less: no limit).
  int32_t eqiterate = 0;
  // MINTHREAD: this problem's column-solver threshold, handed to each
  // DColMatrix its solves set up (never a process-wide value, which another
  // job's selection would change under a running solve).
  int32_t minthread = kMinThreadDefault;
  int32_t font_style = 0;     // BOLD bit 2, ITALIC bit 1
  int32_t color_mode = 0;     // 0 colour, 1 MONO/GRAY, 2 BLACK
  int32_t error_kind = 0;     // LINEAR_ERROR 1, CURVATURE_ERROR 2
  int32_t default_order = 0;  // the default variable order
  int32_t solution_strategy = 0;  // PREFER_SPEED 1, PREFER_STABILITY 3
  int32_t precondition = 0;   // preconditioner setting
  int32_t cg_start = 0;       // CG_COPY 0, CG_RANDOM 1, CG_ONE 2
  int32_t cg_method = 0;      // ORTHOMIN 0 .. FGMRES 6
  uint16_t featureplot = 0;   // 255: no feature plot
  // Plots: the least cells a zoomed 3-D cut or surface keeps before its
  // keep box grows.
  int32_t min_zoom_cells = 20;
  // Real selectors.
  double reconnect_passes = 0, activedt = 0, arcbreak = 0, areaweight = 0, aspect = 0,
         bend_fraction = 0, bulgemin = 0, bulgescale = 0, cellscale = 0, control2 = 0, cutdt = 0,
         deadshare = 0, degradecg = 0, dtcutlimit = 0, endtime = 0, error_weight = 0,
         error_threshold = 0, gridarc = 0, grow2d = 0, grow3d = 0, growdt = 0, history_window = 0,
         inserttrigger = 0, mergerr = 0, min_feature = 0, opterrlim = 0, overshoot = 0,
         oversplit = 0, purgetrigger = 0, swaptrigger = 0, splittrigger = 0, restart_dtcut = 0,
         smoothdist = 0, starttime = 0, splitbulge = 0, sidefactor = 0, spcutoff = 0, tgrowth = 0,
         upfactor = 0, zcurvature = 0, volchange = 0, skewchange = 0, changeclamp = 0,
         changelim = 0, nrminstep = 0, nrslope = 0, errlim = 0, xerrlim = 0, terrlim = 0;
  double fourth_errlim = 0;   // the fourth error limit
  // Flag selectors (1 on, 0 off).
  uint8_t nonlinear = 0, nonsymmetric = 0, nrupfit = 0, rematrix = 0, renormalize = 0, upwind = 0,
          symmetrize = 0, direct = 0, mkl = 0, prefer_speed = 0, prefer_stability = 0,
          autohist = 0, automesh = 0, autostage = 0, autotransfer = 0, busymon = 0, cdfdouble = 0,
          cellmerge = 0, check_ss = 0, check_dup_regions = 0, check_steperror = 0,
          check_tables = 0, cse = 0, curvegrid = 0, curveall = 0, dbmerge = 0, dofullborder = 0,
          doplotthreads = 0, dontsimplify = 0, dodivdiv = 0, domulmul = 0, extrapolate = 0,
          firstparts = 0, fixdt = 0, force_rgg = 0, fullbmatrix = 0, fulltrees = 0,
          ghost_boundaries = 0, groupload = 0, hardmonitor = 0, individual_didcell = 0,
          matrixlabels = 0, mergecontours = 0, movejac = 0, moving = 0, notify_done = 0,
          notags = 0, notips = 0, oneinit = 0, painted = 0, paintgrid = 0, paintregions = 0,
          pauseplots = 0, plotintegrate = 0, pointeqs = 0, preplot = 0, printmerge = 0,
          proximity = 0, reborder = 0, refineobj = 0, regular_mesh = 0, reinitialize = 0,
          reject_facelink = 0, report_discontinuities = 0, scalerange = 0, sheetlinks = 0,
          smoothinit = 0, stagegrid = 0, stagger = 0, startupregrid = 0, surftags = 0,
          thermal_colors = 0, triginit = 0, tmovej = 0, tunnelobj = 0, vtk_vectors = 0,
          equilibrate = 0, nominmax = 0, keepdb = 0;
  uint8_t relax2_flag = 0, relax3_flag = 0;  // apart from the numeric RELAX2/RELAX3
  uint8_t cellscale_given = 0;  // CELLSCALE was given
  uint8_t print_matrix = 0, print_grid = 0, print_domain = 0;  // PRINT(...)
  int32_t matrix_print_format = 0;
  // Symbol ids of the selectors that may change per stage.
  int32_t errlim_id = 0, xerrlim_id = 0, terrlim_id = 0, order_id = 0, regrid_id = 0,
          cell_limit_id = 0;
  uint8_t eigenvalue_problem = 0;  // MODES > 0
  // DELTAT (SELECT DELTAT, FIXDT=, TIME ... BY): the first time step. Apart
  // from `deltat`, the step being taken.
  double first_deltat = 0;
  double delay = 0;                // DELAY

  // Override lists: general, SELECT, INITIAL SELECT.
  LoadVector overrides[3];

  // ---- 5. Problem description (filled by the script parser) ----
  symtab scopes;                   // scope 1 = the script's global names
  BStringVector coordinate_names;  // 1-3 space, 4 R, 5 PHI, 6 time; slots 1-9
  BStringVector default_coordinate_names;  // 10 entries: X, Y, Z in 1-3, T in 6
  BStringVector variable_names;    // constraint names "Cx<n>" appended
  VariableList* variables = nullptr;  // owned variable records
  BVector vorder;                  // per variable
  BVector vbasisid;
  BVector vcofnum;
  NVector movevar;                 // three entries: variable moving each coordinate
  Metric* metric = nullptr;        // owned coordinate system
  uint8_t metric_installed = 0;
  TextLoc coordinates_location;
  char axis_letter = 0;            // 'x' (code 7), 'y' (code 8), else 0
  BString title;
  TextLoc end_location;
  int32_t last_variable = 0;
  int32_t nglobals = 0;
  BVector gvaractive;
  BMatrix varactive;               // variable x region activity, filled by the domain build
  TreeVector* gexpliciteq = nullptr;  // owned
  int32_t nequations = 0;
  int32_t nregions = 0;
  int32_t nlayers = 0;
  uint8_t moving_mesh = 0;
  uint8_t motion_lagrangian = 0;   // 1 Lagrangian, 0 Eulerian
  uint8_t time_dependent = 0;
  uint8_t staged_time_dependence = 0;
  uint8_t staged_geometry = 0;
  uint8_t complex_eigenvalues = 0;
  uint8_t integral_expansion = 0;
  uint8_t embedded_surface = 0;
  uint8_t contact_conditions = 0;
  uint8_t explicit_equations = 0;
  uint8_t inactive_variables = 0;
  uint8_t spatial_error_used = 0;
  uint8_t staged_include = 0;      // an include name used a staged value
  uint8_t time_range_given = 0;
  uint8_t obj_imported = 0;
  uint8_t mesh_imported = 0;       // the grid stage imported the mesh
  // Set by a mesh generator that could not finish the mesh (a 3-D front
  // left holes): the grid stage must not go on with that mesh. 0 = none.
  int32_t grid_failure = 0;
  uint8_t mixed_order = 0;         // some variable runs below the effective order
  uint8_t regrid_allowed = 0;      // the stage may regrid (REGRID, staged)
  int32_t geometric_order = 1;     // of the cells: 1 straight, 2 curved
  uint8_t reconnect_given = 0;
  int32_t current_order = 0;
  int32_t staged_values = 0;       // smallest count of values of a staged definition
  int32_t rotation_close_surface = 0;
  double halt_value = 0;
  // TIME section: HALT condition (halttree) with its fit records, HALT
  // threshold on the step (haltdt, 0 none), LIMIT on the step (maxdt, 0
  // none), and the ascending break times steps must land on (checktimes),
  // consumed as they are passed.
  Tree* halt_tree = nullptr;       // owned
  FitList* halt_fits = nullptr;    // owned
  double limit_value = 0;
  DVector critical_times;
  double latest_plot_time = 0;
  // Reconnection switches (insert, purge, split, swap, recenter) and codes.
  uint8_t reconnect_insert = 0, reconnect_purge = 0, reconnect_split = 0,
          reconnect_swap = 0, reconnect_recenter = 0;
  NVector reconnect_codes;
  // Per region (1-based), non-zero when any reconnection kind is switched
  // on there; the refinement pass merges no cell of such a region. Empty
  // until the run builds it.
  BVector anyreconnect{"anyreconnect"};
  // Per region (1-based), non-zero where that reconnection kind is
  // allowed; built with anyreconnect at the run start.
  BVector swaplegs{"swaplegs"}, splitlegs{"splitlegs"}, insertnodes{"insertnodes"},
      purgenodes{"purgenodes"}, recenternodes{"recenternodes"};
  // Equation group lists and constraint list (group numbers, equation indices).
  NVector field_groups;
  NVector initial_groups;
  NVector iterated_groups;
  int32_t nconstraints = 0;
  NVector constraints;
  // Equation analysis: the table of common subexpressions every formula
  // shares (its targets, owned by their formulas), the integral-list record
  // numbers the analysed formulas use (main, boundary conditions, initial
  // values and rates), the count of field equations with time terms and
  // of equations kept as point equations, and the mark of an EQUATIONS
  // header that turns mesh advection off.
  PVector subexpressions;
  NVector main_fits{"fitlist"};
  NVector bc_fits{"bcfitlist"};
  NVector initial_value_fits{"initfitlist"};
  NVector initial_rate_fits{"ratefitlist"};
  NVector halt_fit_records{"haltfitlist"};  // the records the HALT condition uses
  int32_t time_equations = 0;
  int32_t point_equations = 0;
  uint8_t lagrangian_off = 0;
  // Record-number lists of the integral list.
  NVector resolve_list;
  NVector front_list;
  NVector jacobian_elements;
  NVector time_extrema;
  NVector time_integrals;
  NVector undefined_parameters;    // declared without a default definition
  // User functions: names, argument names, parameter indices.
  BStringVector function_names;
  BStringVector2 function_arguments;
  NVector function_parameters;
  BStringVector sum_names;         // SUM variables in SUM-number order
  // Mesh controls.
  TreeVector* mesh_control_trees = nullptr;  // owned
  DVector mesh_control_values;
  NVector mesh_control_regions;
  NVector mesh_control_loops;
  NVector mesh_control_layers;
  NVector mesh_control_surfaces;
  // Transfer inputs and the two mesh-transfer slots.
  TransferList* transfers = nullptr;  // owned
  Transfer* mesh_transfer = nullptr;  // not owned: entries of transfers
  Transfer* mesh_import = nullptr;
  uint8_t mesh_import_restart = 0;
  // The initial values were taken at the mesh file's time (RESTART, or
  // TRANSFERMESHTIME): a time-dependent run goes on from there.
  uint8_t starts_at_file_time = 0;
  BString file_stem;

  // ---- 6. Boundary-condition maps ----
  LVector vbcsides{"vbcsides"};
  LVector nbcsides{"nbcsides"};
  LVector pbcsides{"pbcsides"};
  LVector xbcsides{"xbcsides"};
  LVector2 vbcsidemap{"vbcsidemap"};
  LVector2 nbcsidemap{"nbcsidemap"};
  LVector2 xbcsidemap{"xbcsidemap"};
  LVector vbclegs{"vbclegs"};
  LVector nbclegs{"nbclegs"};
  LVector2 vbclegmap{"vbclegmap"};
  LVector2 nbclegmap{"nbclegmap"};
  LVector pointbcnodes{"pointbcnodes"};
  LVector2 pointbcmap;
  // Tables of the boundary-condition tabulation and the coefficient maps
  // of the master mapping (solvers/residual.h). The three variable sets
  // are owned, made by the tabulation; the trees of explicit_eq are views
  // of region and condition trees, never freed here.
  NVector2 cofvbc{"cofvbc"};          // per variable: value condition fixing each coefficient
  VariableSetList* vbccofs = nullptr;      // coefficients with a value-type condition
  VariableSetList* nonjumpcofs = nullptr;  // jump-side coefficients: variables without a jump
  LVector nonjumpimages{"nonjumpimages"};  // per nonjumpcofs row: the far coefficient
  DVector2 nonjumpwate{"nonjumpwate"};     // per nonjumpcofs row and variable: the tie weight
  VariableSetList* rigidcofs = nullptr;    // coefficients holding rigid variables
  uint8_t bcs_tabulated = 0;               // tables-built flag
  uint8_t maps_built = 0;                  // the three coefficient maps are current
  uint8_t all_active = 0;                  // every coefficient is active for every variable
  uint8_t rigid_coefficients = 0;          // some variable is held rigid somewhere
  BitVector2 active_coefficients{"active_coefficients"};
  BitVector2 inactive_coefficients{"inactive_coefficients"};
  BitVector2 explicit_coefficients{"explicit_coefficients"};
  BitVector explicit_cell;
  TreeVector2 explicit_eq;
  LVector cofcount{"cofcount"};            // per variable: its active coefficients
  DVector bige{"bige"};                    // per variable: the equation scale of the assembly
  int32_t progress_mask = 31;              // 2^k - 1: cells between progress steps
  // The failing-tree record: the expression (and its context) that a
  // solver loop was evaluating when it failed; views, not owned.
  const Tree* failing_tree = nullptr;
  const Tree* failing_context = nullptr;

  // ---- 7. Numerical state (owned; made by the solver subsystems) ----
  VariableSetList* variable_sets[3] = {nullptr, nullptr, nullptr};
  // "uset" (the current solution; the level being solved), "usetn",
  // "usetm", "usetl" (accepted time levels, newest first), and the copy
  // kept for the iteration comparison.
  SolutionSet* solutions[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  SolutionSetList* eigenmodes = nullptr;  // "eigu": one set per subspace vector
  DVector eigenvalues_real;
  DVector eigenvalues_imag;
  EquationGroupList* equation_groups = nullptr;
  NVector active_vars;
  NVector active_var_indices;
  int32_t nactive = 0;
  BMatrix bmatrix;
  // The solver settings; the first holds the script's solver selections
  // once the solver stage has taken them over.
  SparseCGStrategy* strategies[2] = {nullptr, nullptr};
  QuadRule* quadratures[3] = {nullptr, nullptr, nullptr};
  MasterMatrix* master = nullptr;
  FSparseMatrix* fsparse = nullptr;
  SparseCG* sparse_cg = nullptr;
  DVectorPool dvector_pool;  // work vectors of the solvers, each pool with its lock
  LVectorPool lvector_pool;
  Evaluator* evaluator = nullptr;

  // Time-stepping state: the level being solved ("uset", solutions[0]) is
  // at time0, the accepted levels "usetn", "usetm", "usetl" (solutions[1..3])
  // at time1..time3, newest first. The cycle counter and the spatial error
  // measures (rms_error, max_error), the largest-error records and the
  // matrix flags are members of groups 3, 8 and 13; the TIME section's halt
  // condition, step limits and break times are in group 5.
  double time0 = 0, time1 = 0, time2 = 0, time3 = 0;
  // The step being taken, time0 - time1 (the expression operator "deltat"
  // reads it at index 0); not the DELTAT selector (first_deltat).
  double deltat = 0;
  // The weight that the derivative of a time derivative with respect to its
  // unknown carries at this step (the expression operator "dotwate").
  double time_derivative_weight = 0;
  // The eigenmode being solved or measured, 1-based; 0 outside.
  int32_t current_mode = 0;
  double lastdt = 0;   // the last accepted step; zero is refused by the weights
  double nextdt = 0;   // proposed for the next cycle
  double firstdt = 0;  // the run's first step: base of the minimum-step floor
  int32_t nsteps = 0;  // accepted steps since the start; limits the BDF order
  double rmsterr = 0;  // the last temporal error norm ("RMS Terr")
  double maxterr = 0;  // its largest value ("Max Terr")
  uint8_t cgfailed = 0;  // a linear solve of the step failed ...
  int32_t cgstatus = 0;  // ... with this status
  // Solve faults reported for this problem object (report_solve_fault).
  int32_t solve_faults = 0;
  // Set by the steady and eigenvalue set solves when the set did not reach
  // its answer: the grid passes then end without a regrid.
  uint8_t set_failed = 0;
  int32_t pdeset = 0;    // the equation set being solved ("PDE set"), 0 none
  uint8_t timeResidual = 0;  // residual assembly modes
  uint8_t fullResidual = 0;
  // The message of the failing-tree record (group 6): the first failed
  // evaluation of an assembly keeps tree, context and message together,
  // written under failing_lock from any thread (solvers/residual_support.h)
  // and read by the job thread once the workers are done.
  BString failing_message;
  BMutex failing_lock;

  // ---- 8. Largest-error records ----
  MaxErr xmaxerr;
  MaxErr tmaxerr;

  // ---- 9. TABLE range error ----
  int32_t table_error_pending = 0;
  Table* table_error_table = nullptr;  // not owned
  Tree* table_error_node = nullptr;    // not owned
  double table_error_point[3] = {0, 0, 0};

  // ---- 9a. Evaluation notices (once per run; plain stores from any thread) ----
  std::atomic<uint8_t> discontinuity_warned{0};
  std::atomic<uint8_t> substitutes_logged{0};  // one bit per kind of substitute value

  // ---- 10. Owned sub-objects ----
  DomainSpec* domain_spec = nullptr;   // owner
  Domain* domain = nullptr;            // the domain the engine uses
  Domain* domain3d = nullptr;          // separate 3-D domain of a 3-D run, owned
  CompMesh* mesh = nullptr;
  OBJData* obj_import = nullptr;
  Formulas* formulas = nullptr;
  PDEParserData* parser_data = nullptr;
  PDEParser* parser = nullptr;
  FDrawing* status_drawing = nullptr;
  // The debug mesh view of the job's plot panel (not owned; the panel
  // sets it, the batch program never does). Meshes made for this problem
  // take it at construction.
  DebugMesh* debug_mesh = nullptr;
  Tree* tree_slots[3] = {nullptr, nullptr, nullptr};
  Tree* prebuilt[7] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

  // ---- 11. Plots ----
  PlotList plots;
  Plot* eigenvalue_plot = nullptr;     // an entry of plots (not owned)
  Plot* summary_plot = nullptr;        // an entry of plots (not owned)
  // The eigenvalue page drawn when the script gives no summary page: made
  // by the plot driver on first use, owned.
  Plot* eigen_page = nullptr;
  PlotBaseList plot_bases;
  NVector monitor_list;
  NVector plot_numbers;
  NVector history_list;
  NVector stage_history_list;
  NVector export_list;
  NVector monitor_panes;
  NVector plot_panes;
  DVector plot_dvector1;
  DVector plot_dvector2;
  PlotTimeList plot_times;
  ViewPoint* default_view = nullptr;   // owned
  ViewPoint* status_view = nullptr;    // owned
  int32_t pane_count = 0;
  BFile* graphics_file = nullptr;      // the job thread's stream (not owned)
  BMutex plotlock;
  // The plot driver's pass state: the end of the last monitor pass
  // (GlobalData::elapsed_ms stamp), and which group of panes is up.
  uint32_t last_monitor_ms = 0;
  uint8_t monitors_shown = 0, plots_shown = 0;
  // The times of the time samples of the histories; those without an
  // abscissa of their own are drawn against it.
  DVector history_times{"historytimes"};
  // The last status view (plots/plot_status_view.cpp), redrawn after a
  // rotation or a regrid: its kind (2 a 2-D drawing, 3 a 3-D face view),
  // whether it showed the domain, what it showed and how. Copies of the
  // caption and the marker, so the caller's texts need not outlive it.
  int32_t status_mode = 0;
  uint8_t status_is_domain = 0, status_has_caption = 0, status_has_marker = 0, status_draw_flag = 0;
  CoreMesh* status_mesh = nullptr;  // not owned
  Domain* status_domain = nullptr;  // not owned
  BString status_caption;
  int32_t status_values[2] = {0, 0};
  int32_t status_colours = 0, status_fixed_colour = 0;
  DPoint3 status_marker = {0, 0, 0};

  // ---- 12. DEBUG flags ----
  BStringVector debug_names;
  int32_t debug_count = 0;
  LVector debug_restrictions;          // cycle of each entry (0 = all)
  LVector debug_values;

  // ---- 13. Status rows and matrix flags ----
  // Read by every worker's interrupt check, written by the first report.
  std::atomic<int32_t> elapsed_row{0};
  uint8_t new_matrix = 0;
  uint8_t forward_matrix = 0;

  // ---- 13a. Assembly state (written by build_matrix, solvers/coupling.h) ----
  // Per variable number: how many cells gave a positive, respectively a
  // non-positive, dominant eigenvalue of its diagonal element block (the
  // sign of "bige").
  LVector pose{"pose"};
  LVector nege{"nege"};
  // The current equation set counts as time dependent (the motion terms of
  // a moving mesh set it from the workers).
  std::atomic<uint8_t> time_dependent_set{0};

  // ---- 14. Locks ----
  BMutex table_error_lock;

  // ---- Run state the job thread keeps in the problem ----
  uint8_t domain_review = 0;    // review the domain only
  std::atomic<uint8_t> busy{0}; // kept through parsing, gridding and analysis
  uint8_t restart_request = 0;  // write "_restart.xfr" at the end of the run
  // Raised while the initial equations of a time-dependent run are solved.
  uint8_t initial_solve = 0;

  // Own slot, used as the handle when the problem has no job thread.
  PDEData* own_slot = nullptr;

  // ---- Control: run presets, parse stage and plot set-up ----
  // Defined in control/ (control_presets.cpp, control_plots.cpp,
  // control_parse.cpp); callable from subsystem 6 and above. Job thread.
  //
  // Resets every run selector to its default (the preferences give ORDER
  // and the worker count), then applies a BATCH list's settings to its
  // members. Raises an internal error when no preferences record exists.
  void preset();
  // The part of preset that belongs to the problem alone: counters,
  // selectors, domain limits, symbol table, the registered resets of the
  // other subsystems (clear_debug: also their DEBUG switches).
  void preset_selectors(bool clear_debug);
  // Copies the settings a BATCH list passes on to its members.
  void batch_presets(const PDEData& source);
  // run_header := problem name + ".pde" + two blanks + time stamp;
  // time_text := the time stamp.
  void build_header();
  // Empty axis labels take the coordinate names 1, 2, 3 and 6.
  void aliases();
  // The 16-bit id of a built-in name in the first scope of the symbol
  // table, 0 when absent. Never throws.
  uint16_t find_magic(const char* name);
  // The solver-options line of the run log and the debug file.
  void log_options();
  // Numbers the monitors and plots, gives each a pane, creates the status
  // drawings and, in stage 1, writes the graphics-file header.
  void initialize_plots();
  // The body of initialize_plots, inside its signal guard.
  void set_up_plots();
  // The graphics-file header (version text, run header, plot count, modes,
  // time dependence, stages, extra words) with the given plot count.
  void write_graphics_header(BFile& file, int32_t plot_count) const;
  // The header of a group of n plot records in the graphics file.
  void put_group(int32_t n);
  // The eigenvalue list: "<problem>_eigen.txt" (stage below 1) or
  // "<problem>_eigen_<stage>.txt", in the script folder followed by the
  // job's output folder (empty when output is not consolidated). Raises
  // "Can't open Eigenvalue File" (category 1) when it cannot be created.
  void eig_write(int32_t for_stage, const BString& output_folder);
  // The same in the job's output folder (none without a job thread).
  void eig_write(int32_t for_stage);
  // The caption of an eigenmode pane: the title, or "%s #%d" for mode 1 up.
  void eig_caption(int32_t mode, int32_t pane, const char* title);
  // The initial mesh as a transfer file without items, named after the
  // problem with GlobalData::initial_mesh_suffix (in the script folder, or
  // the output folder when output is consolidated), written through the
  // registered transfer writer with the problem's evaluator; "Mesh dump
  // written to %s\n" goes to the run log once the file is whole. Defined
  // in kx_control (control_mesh_dump.cpp): callable from the run stages.
  void mesh_dump();
  // The worker count a run uses: the preference or SELECT value, at least
  // 1 and at most GlobalData::max_threads.
  static int32_t usable_workers(int32_t requested);
  // The polynomial order a preference value stands for: values outside
  // 1..3 give 3.
  static int32_t usable_order(int32_t requested);
  // A polynomial order a script gives (SELECT ORDER, a variable's ORDER, a
  // staged ORDER): outside 1..3 raises the script error "Illegal
  // Polynomial Order" at where.
  static void check_order(int32_t value, const TextLoc& where);
  // The same for an order the script computed: any real outside 1..3
  // (beyond the integers included) raises; inside, its integer part counts.
  static void check_order(double value, const TextLoc& where);
  // The parse stage: run header, the "START" line of the run log, presets,
  // the parse, the stage-selector ids, then aliases and plot set-up after
  // a good parse. Returns the next job state: PDEParsed, PDEDone with the
  // parse-only switch, PDEClose when the script cannot be opened,
  // PDEBatchrun for a BATCH list.
  int32_t do_parse();
  // The end of the parse stage after parse_file gave state: the next job
  // state, with aliases, plot set-up and the worker cap after a good parse.
  int32_t finish_parse(int32_t state);
  // Creates the parser on the first call, opens the script (a failure
  // shows "Can't Open File: " with the path, titled "ERROR", unless the job
  // is a BATCH member or the run is silent, and returns PDEClose), runs the
  // presets and parses. Returns PDEParsed; script errors are category-100
  // exceptions.
  int32_t parse_file();
  // The job thread's worker count (1 without a job thread).
  int32_t job_workers() const;
  // The job's page item (null without a job thread).
  JobRecord* job_item() const;
  // The job thread's elapsed wall time of the run in ms, as last shown
  // (0 without a job thread).
  int64_t job_elapsed_ms() const;
  // Node and cell counts of the computational mesh (0 without one).
  int32_t mesh_nodes() const;
  int32_t mesh_cells() const;

  // ---- Control: the unknown links of the computational mesh ----
  // Defined in mesh/model/ (unknown_links.cpp), which sees both the mesh
  // and the solution sets; callable from subsystem 8 and above. Job thread.
  //
  // Fills the mesh's unknown-slot tables (ucoflist, ucofid, ucofnum,
  // firstu, varno; uav too for a time-dependent problem) from the field
  // variables: six slots per variable named with ".P", ".N", ".M", ".L"
  // (values of the four time levels), ".T", ".TN" (derivatives of the first
  // two) for a time-dependent problem; one slot per eigenmode set and
  // variable named "<name>#<mode>", modes outer, for an eigenvalue problem
  // (MODES > 0); otherwise one slot per variable on the current solution.
  // The grid stage calls it after the run has sized the solution sets and
  // before the coefficients are built. A missing mesh or solution set, or a
  // set sized for fewer variables, is an internal error (nothing is
  // linked).
  void ulinks();

  // ---- Control: the grid stage and the run set-up ----
  // Defined in control/grid_stage.cpp (kx_control_stages), above mesh
  // generation and the transfer reader. Job thread.
  //
  // PDEParsed: domain, initial mesh (generated or imported), coefficient
  // lists and cell finder; writes the initial-mesh transfer file when no
  // transfer input supplied the mesh. Returns PDEGridded.
  int32_t do_gridgen();
  // PDEAnalyzed: materials, orders, quadratures; then the initial values
  // and the driver of the problem's kind.
  int32_t do_runjob();
  // The per-region reconnection tables and anyreconnect from the regions'
  // switches, the kind switches from the tables, and the mesh's records
  // switch from RECONNECT (control/reconnect_tables.cpp).
  void build_reconnect_tables();
  // The staged selectors ERRLIM, XERRLIM, TERRLIM, ORDER, REGRID and
  // CELL_LIMIT for the current stage.
  int32_t check_select_override();
  // Per-variable orders, coefficient counts and basis ids; returns the
  // largest order requested (the effective order without variables).
  int32_t order_selection();
  // The cell, side and (3-D) edge quadrature rules for the effective order.
  void set_quadratures();
  // Dimension-dependent defaults, basis, counts and the solution sets.
  bool sizes();

  // ---- Control: the end of a stage and of the run, optimisation ----
  // Defined in control/ (run_end.cpp, optimize_stage.cpp; target
  // kx_control_stages). Job thread.
  //
  // PDESolved: the stage-history point, then the final plots and exports
  // (none for an optimising or time-dependent run). Returns PDEEndStage.
  int32_t do_finalplots();
  // PDEEndStage: "END STAGE %d" (or the optimisation step line), then the
  // next stage (PDEGridded, or PDEDefined with STAGEGRID or staged time
  // dependence) or the end of the run with "--DONE--" (PDEDone).
  int32_t do_nextstage();
  // PDEStop: "--STOP--" and PDEEndStage; PDEDone at once with -P or when
  // the state given is PDEDone.
  int32_t do_stop(int32_t state);
  // PDEClose: "END %s %s" and the graphics file closed. Returns PDEIdle.
  int32_t do_close();
  // The job optimises (MINIMIZE or MAXIMIZE).
  bool optimizing() const;
  // Starts the simplex search and hands its first trial point to the
  // parameters. Returns PDEGridded.
  int32_t do_optimize();
  // The objective value of the stage just solved goes to the search; false
  // when the search has ended (the best point is then the current point).
  bool do_nextoptimize();
  // The next trial point to the parameters, or (final) the best vertex as
  // the current point.
  void get_optvars(bool final);
  // The solve of the run stage after the initial values: the driver of
  // the problem's kind (run_end.cpp). Returns its next state.
  int32_t run_driver();

  // ---- Coupling: the assembly of the master matrix ----
  // Defined in solvers/ (kx_solvers_coupling; solvers/coupling.h describes
  // the order of calls); callable from subsystem 12 and above. Job thread,
  // except the four the worker pool runs (marked).
  //
  // Assembles, reduces and scales the master matrix for the solution set at
  // the time.
  void build_matrix(SolutionSet* set, double at_time);
  // Workers: the cells first..last of one chunk.
  void partial_matrix(CouplingShared& shared, int32_t first, int32_t last, int worker, int slot);
  // Workers: the element Jacobian of the field equation e of variable v in
  // the loaded cell, with the motion blocks of a moving mesh.
  void field_matrix(int32_t cell, int32_t v, int32_t e, Evaluator& ev, CouplingWork& work);
  // Workers: the cell's coupling of global variable g (equation e) with the
  // field variables ("GM", "IG").
  void global_matrix(int32_t cell, int32_t g, int32_t e, Evaluator& ev, CouplingWork& work);
  // Workers: the constraint rows ("KM") of a CONST cell.
  void constraint_matrix(int32_t cell, Evaluator& ev, CouplingWork& work);
  void global_global(Evaluator& ev);
  void point_matrix(Evaluator& ev);
  void sideNBC_matrix(Evaluator& first, Evaluator& second);
  void sideVBC_matrix(Evaluator& ev);
  void legNBC_matrix(Evaluator& ev);
  void legVBC_matrix(Evaluator& ev);
  void pointBC_matrix(Evaluator& first, Evaluator& second);
  void periodicBC_matrix();
  void clear_rigid_coefs();
  void link_noncontacts();
  // Every fit record whose two selectors are (a, b) gets "fitcof", sized to
  // the mesh's nodes, holding the diagonal of the matrix.
  void get_jdiag(const SparseMatrix& matrix, int32_t a, int32_t b);

  // ---- TimeSolve: the time levels ----
  // Defined in solvers/ (time_levels.cpp); callable from subsystem 12 and
  // above. Job thread.
  //
  // Sizes the four time levels for the current mesh: the values of all
  // four and the derivatives of the level being solved get one vector per
  // variable of the mesh's coefficient count (capacity at least the mesh's
  // coefficient capacity); their global values and the global derivatives
  // of the level being solved get the global count. Internal error without
  // a mesh or a level.
  void size_time();

  // ---- TimeSolve: steps, step control and the time driver ----
  // Defined in solvers/ (time_step.cpp, time_solve.cpp; target
  // kx_solvers_drivers). Job thread; assembly and solves use the pool.
  //
  // BDF weights of order k (1-3) from the level times; wt0 is also the
  // "dotwate" weight of the time Jacobian.
  void time_weights(int32_t k);
  // The weights of order k, then the time derivatives of "uset".
  void set_udot(int32_t k);
  bool singlestep(int32_t k, Evaluator& ev);
  // The Newton iteration of one step over the equation sets: false when a
  // linear solve failed or the large-error escape fired.
  bool gearstep(Evaluator& ev);
  int32_t tsolve(int32_t set_number);
  // Levels back by one; "uset" starts as a copy of "usetn".
  void timeshift();
  void guess_u(int32_t k);
  // TimeSolve::extrapolate (EXTRAPOLATE names the selector): Lagrange
  // extrapolation of order k to time0 through u1 (time1), u2
  // (time2), u3 (time3); the derivative too when asked.
  void extrapolate_level(int32_t k, const DVector& u3, const DVector& u2, const DVector& u1, DVector& u0,
                   DVector* du0) const;
  // c3 u[usetl] + c2 u[usetm] + c1 u[usetn] + c0 u, or u[usetl] - u; the
  // caller frees the tree.
  static Tree* build_error_tree(int32_t v, double c3, double c2, double c1, double c0);
  static Tree* build_error_tree(int32_t v);
  // The temporal error norm of the new level (out E) and the step that
  // would meet TERRLIM.
  double check_dt(double& error, Evaluator& ev);
  void tr_status();
  void tr_update(int32_t cycle_number);
  void tmeasure(Evaluator& ev);
  void log_step();
  void log_retry(double old_dt, double new_dt);
  double next_plot_time(double t);
  void show_timeplots(int32_t cycle_number, bool monitors_only, double t, double dt);
  void forceplots();
  // A run going on from a file's time t: passes the plot times up to t;
  // a resumed run (RESTART) also counts their productions, so that its
  // numbered files go on after the ones the first run wrote.
  void resume_plot_times(double t, bool count_productions);
  void check_halt();
  void reset_dtinit(DVector2& target, DVector& gtarget, const DVector2& source,
                    const DVector& gsource);
  double controlstep(double& smoothed, bool& landed, Evaluator& ev, double q0);
  // The next step after an accepted one of size h proposed as q0, with the
  // suggestion d folded into the smoothed step (not after a landing or a
  // retry, which propose h again).
  double accepted_step(double q0, double h, double d, double& smoothed, bool landed) const;
  void startup(Evaluator& ev);
  int32_t evolve();
  // BDF weights of the new level and levels 1 to 3; the Newton iterations
  // per step (raised for mesh-moving sets); the weight of steady variables
  // in the time errors; the last solved set was nonlinear.
  double wt0 = 0, wt1 = 0, wt2 = 0, wt3 = 0;
  int32_t newtonsteps = 1;
  double ssweight = 0.5;
  uint8_t last_set_nonlinear = 0;
  // ---- TimeSolve: moving meshes and explicit definitions ----
  // Defined in solvers/time_motion.cpp (kx_solvers_drivers). Job thread.
  // move_nodes: node positions and velocities from the mesh-position
  // variables' values and derivatives at the nodes' coefficients, curved
  // side (3-D: leg) bulges from their values; move_mesh_to does it for a
  // set and refreshes the bounds, the point finder and the plot meshes.
  // positions_of: the node positions a set holds. turned_cell: the first
  // live cell whose orientation differs between two position lists, else
  // 0. vol_change: the geometric change of the step deltat from positions
  // with velocities, as a temporal error (its cell; kind 'x' volume, 's'
  // shape). explicit_extrapolation: the explicitly defined coefficients
  // and globals of set evaluated at time0.
  void move_nodes(const DVector2& values, const DVector2& derivatives);
  void move_mesh_to(const SolutionSet& set);
  void positions_of(const SolutionSet& set, DPoint3Vector& out) const;
  int32_t turned_cell(const DPoint3Vector& before, const DPoint3Vector& after) const;
  double vol_change(const DPoint3Vector& positions, const DPoint3Vector& velocities,
                    int32_t& cell, char& kind);
  void dberrvol3(int32_t cell);
  // The geometric change of the mesh's positions and velocities, recorded
  // in tmaxerr and the debug file; the line of a geometry cell in the
  // time-error report (tmaxerr of kind 'x' or 's').
  double geometric_change(Evaluator& ev);
  void geometry_report(FILE* f, Evaluator& ev);
  // After a step of a moving mesh: 0 when no live cell turned over since
  // the positions of level, else the first such cell (logged; with a fixed
  // step the run ends instead, category 1). reconnect_moving_mesh runs the
  // registered reconnection of the mesh (none: nothing) and, when it
  // changed the mesh, resizes the levels and drops every map and cache of
  // the old one; true then.
  int32_t turned_by_step(const SolutionSet& level, bool fixed_step);
  bool reconnect_moving_mesh(Evaluator& ev);
  void explicit_extrapolation(SolutionSet& set);

  // ---- Residual and Loading: boundary-condition tables, master map, residual ----
  // Defined in solvers/ (kx_solvers_residual; solvers/residual.h documents
  // them); callable from subsystem 12 and above. Job thread unless stated.
  void tabulate_bcs(bool value_map);
  void tabulate_periodic_bcs();
  void tabulate_rigid_coefs();
  int map_active_coefficients();
  void map_master();
  void build_pattern(SparseMatrix& matrix, LVector& list, LVector& map, int32_t selection);
  void equation_signs(Evaluator& ev);
  void sideNBC_residual(Evaluator& first, Evaluator& second);
  void sideVBC_residual(Evaluator& ev);
  void legNBC_residual(Evaluator& ev);
  void legVBC_residual(Evaluator& ev);
  void node_residual(Evaluator& ev);
  void pointBC_residual(Evaluator& first, Evaluator& second);
  void periodicBC_residual();
  void clear_rigid();
  void noncontact_rhs();
  void build_residual(SolutionSet* set, bool reduce, bool scale, double at_time);
  // Worker threads: the cells first..last of one chunk.
  // worker: the pool worker, whose list of the context takes the rows (0:
  // loaded straight into the right-hand side).
  void partial_residual(ResidualContext& context, int32_t first, int32_t last, int thread,
                        int worker = 0);

  // ---- CGSolve and Eigensol: the steady-state and eigenvalue drivers ----
  // Defined in solvers/ (cg_solve.cpp, eigen_solve.cpp; target
  // kx_solvers_drivers, above the assembly); callable from subsystem 12 and
  // above. Job thread; assembly, residuals and solves use the worker pool.
  //
  // The whole steady solve of the listed equation groups: grid passes of
  // set solves, error measure and regrid; then the final group. PDESolved.
  int32_t ss_shell(const NVector& sets, bool show_plots);
  // One set by repeated linear updates, or by damped Newton iteration.
  void do_linear(bool first_pass, Evaluator& ev, int32_t set_number);
  void do_nonlinear(Evaluator& ev, int32_t set_number);
  // The line search along the last correction: the accepted fraction; its
  // mean squared relative change is added to accumulated.
  double nlupdate(double& accumulated, Evaluator& ev, double min_step);
  // The residual merit at u0 + clamped lambda du (stored into set).
  double res_test(double lambda, double clamp, SolutionSet& set, const DVector& u0,
                  const DVector& du, Evaluator& ev, double& change);
  double res_norm();
  double convergence();
  void analyze_iterations();
  void save_iterations();
  double compare_iterations();
  // Refines when cells exceed XERRLIM (the refinement's count, or the
  // cells over the limit when the grid limit stops it; 0 or less: none).
  int32_t split_check(Evaluator& ev);
  bool warngrid(double max_err, int32_t cells, int32_t limit);
  void ss_status();
  // The eigenvalue drivers (real QZ or complex projected problems). PDESolved.
  int32_t real_eigen();
  int32_t complex_eigen();
  void eig_status();
  // Driver helpers: the scale of map row v (variable, or nvar + global),
  // all of them, whether they moved, the rescaling from them, and the
  // variables and equations of the set being solved.
  double driver_range(int32_t row) const;
  void range_vector(DVector& out) const;
  static bool ranges_moved(const DVector& before, const DVector& after);
  void rescale_with_ranges(MasterMatrix& m);
  void select_variables(const NVector& vars, const NVector& eqs);
  // The verdict on a linear solve just made (code from MasterMatrix::solve,
  // the norms of its right side and of the residual it leaves, both of the
  // scaled system): failed (a singular factor, a failed solve, a value that
  // is not finite), capped (the iteration limit, or a residual that is off
  // after the solver reports done) or ok. Reports what went wrong.
  enum class SolveVerdict { ok, capped, failed };
  // A failed verdict marks the run not converged when failure_final is set
  // (a driver without a fallback).
  SolveVerdict judge_solve(MasterMatrix& m, int code, double rhs_norm, double residual_norm,
                           bool failure_final = true);
  // The name of map row v (a variable, a global or a constraint), or "".
  const char* row_name(int32_t row) const;
  // Driver state: the effective grid limit, the residual merit, the FRONT
  // and RESOLVE errors, the two monitor intervals (ms), the variables of
  // an iterated set cycle, the solver iteration counts of an eigenvalue
  // pass and the method and preconditioner the last solve used.
  int32_t grid_limit_now = 0;
  double residual_merit = 0;
  double front_error = 0;
  double resolve_error = 0;
  int64_t monitor_interval[2] = {0, 0};
  NVector iteration_vars{"itvars"};
  LVector2 cg_counts{"cgcounts"};
  int32_t last_method = 0;
  int32_t last_precon = 0;

  // ---- InitialVal and Measure: initial values and the spatial error ----
  // Defined in control/ (initial_values.cpp, error_measure.cpp; target
  // kx_control_solve, above the equations and the solvers' records);
  // callable from subsystem 12 and above. Job thread; the per-cell errors
  // run on the job's worker pool.
  //
  // Sets every initial value of the stage at time t (STARTTIME): from a
  // TRANSFER input marked for import, else (stage 1, STAGEGRID, staged time
  // dependence, REINITIALIZE) from the INITIAL VALUES and the boundary
  // values, else the previous stage's solution stays. Brings the fits up to
  // date afterwards. With DEBUG INIT above 2 the values are listed and the
  // run ends ("DBINIT>2 ENDS RUN").
  void initial_val(double t);
  // Globals and nodal coefficients of the field variables; for a
  // time-dependent problem also the initial refinement and smoothing.
  void init_ss(Evaluator& ev);
  // Initial time derivatives (time-dependent problems).
  void init_dt(Evaluator& ev);
  // Start vectors of the eigenmodes and their start eigenvalues.
  void init_eigen(Evaluator& ev);
  // Each field variable replaced by its smoothed least-squares fit.
  void initialval_smoothinit(Evaluator& ev);
  // Values of the variables of a transfer input (names checked).
  void importvars(Transfer& input);
  // Ranges, means and scales of every variable and global of a set. A
  // variable with an equation whose values are all zero stops the run:
  // every such variable (all; those solved by the final set only once it
  // runs), those of the set just solved (solved_set: the later sets have
  // not run yet), or none (inside an iterated cycle, where a set may wait
  // for a later one to drive it).
  enum class RangeCheck { all, solved_set, none };
  void get_range(SolutionSet& set, RangeCheck check = RangeCheck::all);
  void get_urange(const DVector2& coefficients, RangeCheck check = RangeCheck::all);
  void get_grange(const DVector& globals);
  // The cell errors of set into the mesh's measure (add: combined with
  // those there) for the variables of equation group `group` (0: all);
  // the 2^ENORM norm of the cell errors. weight has no effect.
  double measure_ss(SolutionSet& set, bool add, int32_t group, double weight);
  // Volumes and the error table on the worker pool; the mean cell volume.
  double build_measure(SolutionSet& set, DVector& volumes, DVector2& errors, int32_t group);
  // FRONT items: adds the front errors to the crossed cells; their RMS.
  double map_fronts(Evaluator& ev);
  // RESOLVE items: raises the cell errors to the fit errors; the largest.
  double resolve(Evaluator& ev);
  // Largest error of the live cells of mesh (0 for none).
  double max_measure(const CompMesh& m) const;
  // Called by the fit module; nothing to do.
  void fit_error() {}

  // Scales and means for the solvers: field variables, then globals.
  DVector variable_scales{"vscale"};
  DVector variable_means{"vmean"};
  DVector global_scales{"gscale"};
  DVector global_means{"gmean"};
  // Per variable: 0 not measured, 1 gradient jumps, 2 top-level terms.
  BVector vmethod{"vmethod"};
  DVector2 error_table{"errtable"};  // [variable][cell]
  double rms_cell_size = 0;          // of the last measure
  // The pool the per-cell errors run on; null: the job's.
  ServiceThreadVector* measure_pool = nullptr;
  // The pool mesh generation runs on; null: the job's.
  ServiceThreadVector* mesh_pool = nullptr;
  // The pool the volume sums of the integral records run on; null: the job's.
  ServiceThreadVector* fit_pool = nullptr;

 private:
  void release_owned() noexcept;
  void free_prebuilt() noexcept;
};
