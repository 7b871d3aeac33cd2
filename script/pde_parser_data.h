// PDEParserData: the problem-description builder of one problem object.
//
// It stands behind the script parser (PDEParser): it owns what a parse needs
// while it runs (the scanner with its script and include files, the value
// stack, the built-in names, the position state of the script) and writes
// the problem description into the problem object it is bound to.
//
// Order of calls: construct once per problem object (its PDEParser is built
// for it next); before every parse initialize(script, listing), which opens
// the script; set eof_check to 1; run Parser::parse. The semantic actions
// call the build methods; a parse ends at endup() (END) or at the first
// parse error, and nothing is rolled back. The builder stays attached to the
// problem until the problem is destroyed.
//
// Only the job thread that parses touches it; no locks.
#ifndef KX_SCRIPT_PDE_PARSER_DATA_H
#define KX_SCRIPT_PDE_PARSER_DATA_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/bstring.h"
#include "base/bstring_vector.h"
#include "base/text_file_group.h"
#include "base/text_loc.h"
#include "containers/ivector.h"
#include "containers/nested_vectors.h"
#include "expr/tree_vector.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"
#include "script/pde_token.h"

class Modifier;
class PDEData;
class PDEParser;
class DataExport;
class HistoryPlot;
class Plot;
class PlotBase;
struct PlotTime;
class Table;
class TableReader;
class Transfer;
class EquationGroup;
class Formulas;
class Parameter;
class VariableList;
class VariableRecord;
class symtab;
class DomainSpec;

class PDEParserData {
 public:
  // Longest name a symbol record or an include name may carry: a BString
  // holds at most this many characters, and a longer one would be cut and
  // could then stand for another name.
  static constexpr int kMaxNameLength = BString::kMaxLength;

  // Bound to the problem slot (the job's PDEData pointer); every member
  // empty, flags and positions 0, degrees 1, the built-in names installed.
  explicit PDEParserData(PDEData* const* problem_slot);
  ~PDEParserData();
  PDEParserData(const PDEParserData&) = delete;
  PDEParserData& operator=(const PDEParserData&) = delete;

  // The problem the slot holds now.
  PDEData* problem() const { return *problem_slot; }

  // ---- scanner ----
  // Prepares a parse of script_name: keyword hashes, no pushback, include
  // files of an earlier parse discarded, the script opened as the first
  // file. Lines are echoed to listing, or to the job thread's debug file
  // when listing is null. False when the script cannot be opened.
  bool initialize(const BString& script_name, FILE* listing);
  // Fills the value at stack position `position` with the next token (or,
  // with reread, classifies its identifier again) and returns its terminal.
  int readsymbol(int position, bool reread);
  // Reads the file name of an INCLUDE directive (parts joined by "+");
  // true when it is not empty.
  bool get_include_name(BString& name);
  // Appends the "$" part of a Parameter or StagedParameter to an include
  // name: its current value (the current stage's for a staged one) as an
  // integer, or its text when it is a string. A staged name marks the
  // problem's include name as depending on the stage.
  void include_parameter_part(IDRecord* symbol, const TextLoc& where, BString& part);

  // Called with each path just before the scanner opens it as an include
  // file, so that an editor holding a modified copy saves it first. The
  // interactive program registers it at start-up; the batch program has no
  // editor and leaves it null.
  using EditorSaveHook = void (*)(const BString& path);
  // The problem control's fold of the XERRLIM and TERRLIM overrides, read
  // before those names are given their values; registered at start-up.
  using SelectOverrideHook = void (*)(PDEData* problem);
  static SelectOverrideHook select_override_hook;
  static void set_editor_save_hook(EditorSaveHook hook);
  static EditorSaveHook editor_save_hook();

  // ---- builder services ----
  // Pushes text back into the token stream, read before the rest.
  void text_prelude(const BString& text);
  // "Undefined Name: %s\n" with the value's text at its location.
  [[noreturn]] void undefined_name(const PDEParserValue& value);
  // The same with the symbol's name at where.
  [[noreturn]] void undefined_name(const IDRecord* symbol, const TextLoc& where);
  // Deletes, with its data tree, the record the scanner made for an
  // undeclared name when no table holds it (a name nobody declared that is
  // dropped); other records are left alone. v.id becomes null either way.
  // Inline: every reduction calls it for each value it drops.
  void discard_unknown(PDEParserValue& v) {
    if (v.id) discard_record_of(v);
  }
  // Frees the unknown-name records still held by the value stack (after a
  // parse that an error ended); called by initialize and the destructor.
  void discard_stack_unknowns();
  // The end-of-script checks at END: time range, BOUNDARIES, open REPEATs.
  void endup(const PDEParserValue& end_value);
  // "No Time Range Has been Specified" at where when the problem is time
  // dependent and no time range was given.
  void tcheck(const TextLoc& where);

  // ---- names, variables and equations ----
  // Declares the value's symbol as variable n (a global one in GLOBAL
  // VARIABLES); returns n.
  int newvar(PDEParserValue& value, const TextLoc& where);
  // Turns the variable just declared into a complex pair; re and im may be
  // null (names formed from the variable's name).
  void complexvars(PDEParserValue& value, PDEParserValue* re, PDEParserValue* im);
  // Turns the variable just declared into a vector with up to three
  // component variables (null or a number: no component).
  void vectorvar(PDEParserValue& value, PDEParserValue* c1, PDEParserValue* c2,
                 PDEParserValue* c3);
  // The element symbol of an array of variables named by value with index;
  // null when value does not name such an array.
  IDRecord* indexed_var(PDEParserValue& value, PDEParserValue& index);
  // The variable number the value names; a parse error when it names none.
  int forcevar(const PDEParserValue& value);
  // Marks the problem time dependent (time names entered once).
  void set_timedep(const TextLoc& where);
  // Adds equation left - right for variable v to the current set.
  void nexteq(int v, PDEParserValue& left, PDEParserValue& right, const TextLoc& where,
              int wrap_op, bool copy, bool vector);
  void defeq(Tree* tree, int v, int equation);
  void move_variable_gradient(int v, int equation, Tree*& tree);
  void enable_name(const BString& name);
  void disable_name(const BString& name);
  void equalst(PDEParserValue& target, PDEParserValue& source);
  [[noreturn]] void raise_at(const TextLoc& where, const char* message);
  // Reads the transfer file path (resolved) into a new input of the
  // problem, located at v; stores the input's number in v.ival. With a
  // slot the input supplies the mesh (a slot already filled is "Conflicting
  // Mesh Transfers") and takes the time mark. False when the file cannot be
  // read, or, with tolerant, when it is damaged (noted in the debug file);
  // a damaged file is otherwise a parse error at the point of the damage.
  bool transferer(PDEParserValue& v, const BString& path, Transfer** slot, int time_mark, bool tolerant);
  [[noreturn]] void wrong_argument_count(const TextLoc& where);
  [[noreturn]] void section_out_of_order(const TextLoc& where);

  // The five reconnection switches by RECONNECT keyword; ALL and ON all
  // of them that the dimension allows.
  void reconnect(const BString& keyword, const TextLoc& where);
  void reconnect_all();

  // ---- coordinates and default names ----
  // The COORDINATES section: system and names (each of the given strings).
  void dometric(PDEParserValue& system, const BStringVector& names);
  // Installs the coordinate names once per problem.
  void build_coords();
  // Gives an undefined name its predefined meaning into out; false when it
  // has none.
  bool default_names(PDEParserValue& out, IDRecord* symbol, const TextLoc& where);

  // ---- what the actions share ----
  // The problem's parts the actions fill.
  // ---- regions, boundary paths and their conditions ----
  void boundstart(const PDEParserValue& value);
  int nextregion(int kind, const PDEParserValue& value);
  void endregion(const PDEParserValue& value);
  void log_seg(int edge, const TextLoc& where);
  void start_loopalias(const BString& name);
  void end_loopalias(const BString& name);
  void end_loopalias(int label);
  void bdryarray(PDEParserValue& x, PDEParserValue& y, bool spline);
  void bdrymatrix(PDEParserValue& matrix, bool spline);
  void check_joint(const double point[3], const TextLoc& where);
  void bevlet(uint32_t bits, const TextLoc& where, double radius);
  int new_periodic(Tree* x, Tree* y, Tree* z, const TextLoc& where, double sign);
  bool uniquename(const BString& name, const TextLoc& where);
  void applybc(int kind, IDRecord* symbol, Tree* tree, const TextLoc& where);
  void setbc(int variable, int index, const TextLoc& where);
  void clear_bc(int rows);
  void pointbc(int kind, IDRecord* symbol, Tree* tree, const TextLoc& where);
  void apply_pointbcs(int joint);
  // The problem's domain description (created with the problem).
  DomainSpec& domain_spec() const;
  // The set of row merged into the set already at *tag (conflicts raised at
  // where); the new tag is stored.
  void merge_into(int32_t& tag, const NVector& row, const TextLoc& where);

  // ---- layers, surfaces and extrusion ----
  void extrux(int periodicity, const PDEParserValue& value);
  void addlayer(const BString& name);
  int addsheet(Tree* tree, const BString& name, const TextLoc& where);
  int axial_sheet(Tree* tree, Tree* angle, const BString& name, const TextLoc& where);
  void valued_sheet(const BString& name, PDEParserValue& value);
  void convert_angle(PDEParserValue& value, int wanted, int fallback);

  Formulas* formulas() const;
  Parameter* parameters() const;
  VariableList* variables();
  VariableRecord* variable(int n);
  // Enters the value's symbol into the innermost scope (global: scope 1)
  // unless a table holds it already; a record the scanner made for the
  // name hands its placeholder tree to the builder. Returns the symbol.
  IDRecord* enter_symbol(PDEParserValue& value, bool global);
  // A new symbol of that name in the global scope, or null when the name
  // is there already.
  IDRecord* new_global_symbol(const char* name);
  // The symbol of that name in the global scope, or null.
  IDRecord* global_symbol(const char* name) const;
  // A lasting copy of a symbol record whose table goes away (function
  // arguments) for the trees that name it.
  IDRecord* keep_symbol(const IDRecord* symbol);
  // Keeps a tree that a symbol refers to for the builder's lifetime.
  Tree* keep_symbol_tree(Tree* tree);
  // A copy of the text that lives as long as the problem's trees.
  const BString* keep_string(const BString& text);
  // The value's tree, cleared in the value (the caller owns it now).
  static Tree* take_tree(PDEParserValue& value);
  // Frees the trees pending on the value stack after a parse an error
  // ended (each action clears the trees it hands on).
  void free_pending_trees();

  // ---- constant folding (pde_folding.cpp) ----
  // The number a constant tree stands for, evaluated by the problem's own
  // evaluator in cur_region: simplified, classified, its parameters marked
  // as used. "A Constant value is required" at where when the tree depends
  // on anything but constants. Unless keep is set the tree is freed and the
  // caller must not use it again (with keep it is freed too when
  // simplification replaced it: use the value's tree afterwards only
  // through the value form).
  double constize(Tree* tree, const TextLoc& where, bool keep);
  // The same on a value's tree at the value's location; with keep the
  // value holds the simplified tree.
  double constize(PDEParserValue& value, bool keep);
  // Folds a copy of tree when it is constant (true, value in out); false
  // and nothing raised otherwise. A null tree answers true, out untouched.
  bool if_constant(const Tree* tree, double& out);
  // Folds a geometric constant, marking the problem's geometry as staged
  // when the tree depends on the stage or on an optimised parameter. The
  // tree is freed.
  double stageize(Tree* tree, const TextLoc& where);
  double stageize(PDEParserValue& value);
  double stageize(Tree* tree);
  // Whether tree refers to the stage or to an optimised parameter, directly
  // or through parameter definitions.
  bool stage_dependent(const Tree* tree);
  // A regional name without an outer definition: folds the value's tree
  // (freed) and answers false.
  bool regional_select(PDEParserValue& value, IDRecord* symbol, Tree* tree);
  // True for an integral leaf (AREA, VOL, SURF, BOUNDARY integral) or a sum
  // or difference chain of them.
  static bool integrals_only(const Tree* tree);
  // The leaf of an integral, extremum or other integral-list operator op
  // over the integrand value's tree, selected by a qualifier (the axis 1-3
  // of the _X, _Y, _Z forms, else 0) and a name (empty: none), or by two or
  // three names: finds or adds the record (which keeps its own copy of the
  // simplified integrand; the integrand value keeps the simplified tree),
  // stores result's location in it, and makes result's tree the leaf (op,
  // index = the record number, at the integrand's location). Returns the
  // record number.
  int make_integral_is(PDEParserValue& result, PDEParserValue& integrand, int qualifier,
                       const BString& name, int op);
  int make_integral_ss(PDEParserValue& result, PDEParserValue& integrand, const BString& name1,
                       const BString& name2, int op);
  int make_integral_sss(PDEParserValue& result, PDEParserValue& integrand, const BString& name1,
                        const BString& name2, const BString& name3, int op);
  // A boundary-position leaf op named by the name value's text: the record
  // (op, no integrand, that one name), the leaf at the name's location with
  // result's symbol as its name and argument as its first leaf (taken);
  // the name value's text is released.
  void make_posop(PDEParserValue& result, PDEParserValue& name, class Formulas* formulas,
                  Tree* argument, int op);

  // ---- parser plumbing ----
  int16_t thread = 0;
  PDEParserValueStack values;
  PDEToken token;
  PDEParser* parser = nullptr;  // set by the PDEParser built for this object
  PDEData* const* problem_slot;
  // The expression analyser used for folding; created by the expression
  // subsystem's factory when it is registered (null until then).
  Modifier* analyzer = nullptr;
  TableReader* table_reader = nullptr;
  Table* cur_table = nullptr;
  TextFileGroup text;
  symtab* scopes = nullptr;  // the problem's scope stack
  // Outermost scope the scanner searches (1 normally; raised while the
  // argument list of a user function is read).
  int search_outermost = 1;
  int32_t pushed = 0;
  int32_t pushed_terminal = 0;
  TextLoc pushed_where;
  int32_t keyword_base = 0;
  UVector keyword_hashes;
  // Open-addressed index over keyword_hashes (keyword numbers 1..count, 0
  // for an empty slot), so that a name is matched against the keywords of
  // its hash only.
  std::vector<uint16_t> keyword_slots;
  PDESymTable symbols;
  int32_t component_ops[4] = {0, 0, 0, 0};  // 1-based: x, y, z component

  // ---- flags of the script as a whole ----
  int32_t eof_check = 0;
  int32_t boundaries_seen = 0;
  int32_t batch_status_line = 0;
  int32_t time_range_seen = 0;
  int32_t degrees = 1;
  char axis = 0;
  int32_t reconnect_all_pending = 0;  // RECONNECT ALL or ON before the dimension was known

  // ---- section state ----
  int32_t section = 0;
  int32_t stage_count = 0;
  int32_t array_rows = 0;
  int32_t array_cols = 0;
  int32_t local_count = 0;
  int32_t sum_count = 0;
  int32_t coord_count = 0;

  // ---- equations ----
  EquationGroup* cur_group = nullptr;
  int32_t cur_group_index = 0;
  BVector has_equation;
  int32_t iterating = 0;
  int32_t eq_time_dependent = 0;

  // ---- regions and boundary paths ----
  int32_t cur_region = 0;
  int32_t cur_layer = 0;
  int32_t cur_surface = 0;
  int32_t surface_count = 0;
  int32_t cur_loop = 0;
  int32_t start_joint = 0;
  int32_t cur_joint = 0;
  int32_t cur_periodic = 0;
  int32_t map_target = 0;
  BString path_name;
  int32_t feature_region = 0;
  int32_t in_spline = 0;
  LVector spline_joints;
  LVector spline_edges;
  BStringVector loop_labels;
  NVector label_loops;
  BoolVector label_open;
  int32_t path_spacing = 0;
  NVector layerspace;
  NVector sheetspace;
  NVector merge_layers;

  // ---- boundary-condition working arrays (row per surface) ----
  NVector2 curbcid;
  NVector2 curdurfbcid;
  NVector2 gsurfbcid;
  NVector2 cursheetbcid;
  NVector2 curpvalid;
  NVector mergbcid;
  int32_t pending_point_bcs = 0;
  int32_t bc_place = 0;
  NVector import_bcid;

  // ---- named groups (MATERIALS, BOUNDARY CONDITIONS) ----
  int32_t in_material = 0;
  int32_t in_default_material = 0;
  int32_t default_material_seen = 0;
  int32_t cur_material = 0;
  BStringVector material_names;
  LVector2 material_params;
  TreeVector2 material_defs;
  int32_t in_bc_block = 0;
  int32_t cur_bc_block = 0;
  BStringVector bc_block_names;
  LVector2 bc_block_kinds;
  PVector2 bc_block_vars;
  TreeVector2 bc_block_trees;

  // ---- plots ----
  Plot* cur_plot = nullptr;
  PlotBase* cur_plotbase = nullptr;
  PlotTime* cur_plottime = nullptr;
  int32_t plot_list_kind = 0;
  int32_t vs_count = 0;
  TreeVector plot_args;
  BStringVector plot_labels;
  BString arg_text;

  // ---- plot bookkeeping (script/pde_plot_builder.cpp) ----
  // A new plot domain of the problem, made cur_plotbase and initialised
  // with npoints, the splittable flag and the command's location.
  PlotBase* new_plotbase(int32_t npoints, const TextLoc& where, uint8_t flag);
  // Number a plot of PLOTS or MONITORS (a monitor inside MONITORS), list
  // it and enter it in the plot time in force; the problem owns it from
  // the first step. Returns its number.
  int32_t list_plot(Plot* plot, const TextLoc& where);
  // The same for an export request (export list, no pane limit).
  int32_t list_plot(DataExport* plot, const TextLoc& where);
  // The same for a HISTORY plot (also the history lists).
  int32_t list_history(HistoryPlot* plot, const TextLoc& where);
  // A new plot-time record, made cur_plottime; returns its number.
  int32_t new_plottime();
  // cur_plot gets exactly the title, the tree (owned) and its label.
  void start_plotlist(Tree* tree, const BString& title, const BString& label);
  // The domain of a 2-D plot and its one or two functions (owned).
  void plot2d_spec(Tree* t1, Tree* t2, const BString& label, const TextLoc& where);
  // The argument of CONTOUR, FIELDMAP and SURFACE plots, split by class.
  void start_2d_plot(PDEParserValue& keyword, PDEParserValue& arg);
  // Adds an argument (owned) to cur_plot, expanded by value class.
  void list_plot_arg(Tree* tree, const BString& label);
  // Adds the point value's tree (taken) as an AT point of cur_plot.
  void nextat(PDEParserValue& point);
  // A new report line of cur_plot (strip: "(text)" loses its
  // parentheses); returns its number.
  int repstr(const BString& text, bool strip);
  // The picture size of the named format; 1 when the name is none.
  int exportmods(const BString& name, PDEParserValue& size, int second);
  // cur_plotbase becomes the plane z = 0 seen along z.
  void flatplot();
  // The value class of a plot tree (the classifier's, in cur_region).
  int plot_value_class(Tree* tree);
  static void join_call(BString& out, const BString& a, const BString& b);
  static void join_member(BString& out, const BString& a, const BString& b);

  // ---- user functions ----
  int32_t in_function = 0;

  // ---- trees and texts symbols refer to ----
  TreeVector symbol_trees;
  std::vector<std::unique_ptr<BString>> strings;
  std::vector<std::unique_ptr<IDRecord>> kept_symbols;

  // ---- tables ----
  int32_t surrogate_table = 0;
  IDRecord* table_locals[11] = {};  // 1-based by local_count
  IDRecord* table_refs[11] = {};

  // ---- tables (script/pde_table_builder.cpp) ----
  // Reads the file of the open TABLE or TABLEDEF definition into its
  // tables and finishes each with the modifier value's kind (ival) and
  // trees (taken); the reader is closed, table_reader cleared.
  void read_tables(PDEParserValue& modifier, PDEParserValue& table);
  // Declares the coordinate value's name as the next local coordinate of
  // the open TABULATE (or ARRAY range) scope; in a TABULATE its outer
  // name's dependency code goes into the table's next free key.
  void tabulation_arg(PDEParserValue& coordinate);
  // Fill cur_table, the open TABULATE, by evaluating the expression at
  // every grid point, from a list of constants (1-D) or from rows of
  // constants (2-D); then close its scope and finish it with the modifier.
  void process_tabulate(PDEParserValue& modifier, PDEParserValue& table,
                        PDEParserValue& expression);
  void process_tabulatelist(PDEParserValue& modifier, PDEParserValue& table,
                            PDEParserValue& list);
  void process_tabulategrid(PDEParserValue& modifier, PDEParserValue& table,
                            PDEParserValue& grid);
  // The table key a name stands for: a space coordinate its number, the
  // time coordinate 4, variable v v + 4, parameter p p + 100; -1 for any
  // other name.
  static int dependency_code(const IDRecord* symbol);
  // True when name is the time coordinate's name; the time names are then
  // entered and the problem is time dependent.
  bool enter_time_name(const BString& name);
  // Deletes the open table reader, if any (table_reader cleared).
  void close_table_reader();
  // Closes the scope of the TABULATE's coordinates; their records are kept.
  void close_tabulate_scope();
  // Pops the innermost scope, which holds the locals table_locals[1 ..
  // local_count] (a function's arguments, a table's coordinates). Their
  // records outlive it: the parser's lookahead may already hold one.
  void pop_local_scope();
  // The text of a table file whose reading failed, kept because the
  // error's location points into it.
  std::vector<std::unique_ptr<TextFile>> failed_table_texts;

 private:
  // Name classification of readsymbol: keyword, built-in, problem name or
  // a new unknown record, for the upper-case name in v.text whose
  // BString::hash is hash.
  int classify_name(PDEParserValue& v, uint32_t hash);
  // The same for a name read again (v.id as the first reading left it).
  int reclassify_name(PDEParserValue& v);
  // Notes that no scope held record's name when the table insertion count
  // was insertions.
  void note_missed(const IDRecord* record, uint64_t insertions = SymTable::insertions()) {
    missed_record = record;
    missed_insertions = insertions;
    missed_outermost = search_outermost;
  }
  // The undeclared record whose name the scopes missed last, with the
  // insertion count and the outermost scope searched then.
  const IDRecord* missed_record = nullptr;
  uint64_t missed_insertions = 0;
  int missed_outermost = 0;
  // The terminal of a single-character token c (two-character operators
  // read their second character here).
  int single_character(PDEParserValue& v, int c);
  // "#" directives: INCLUDE or a pushed-back token.
  int directive(PDEParserValue& v, bool& again);
  // Opens an include file: the script folder first, then the name as
  // written; a refusal is a parse error at where.
  void open_include(const BString& name, const TextLoc& where);
  // True when the built-in table or any scope holds this very record.
  bool held_by_table(const IDRecord* record) const;
  // discard_unknown for a value that names a record.
  void discard_record_of(PDEParserValue& v);
  // A record for an undeclared name, with a realzero placeholder tree at
  // where: a dropped one re-used, or a new one; marked loose.
  IDRecord* unknown_record(const BString& name, uint32_t hash, const TextLoc& where);
  // Records of dropped undeclared names (with their placeholder trees),
  // kept for the next ones: a script names thousands of them.
  std::vector<IDRecord*> spare_records;
  // A parse error when name is too long to be held whole.
  static void check_name_length(const BString& name, const TextLoc& where);
  [[noreturn]] static void name_too_long(const TextLoc& where);
};

// Registers how a problem object creates and destroys its builder and its
// parser (the builder first: the parser is built for it). Call once at
// program start-up, before any job thread runs.
void register_script_parts();

#endif  // KX_SCRIPT_PDE_PARSER_DATA_H
