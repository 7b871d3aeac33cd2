// PDEParser: the descriptor-script parser, the LALR(1) engine Parser with
// the grammar tables of pde.grammar, the builder's value stack, the scanner
// as token source, the syntax-error report and the dispatcher that maps each
// reduction to one semantic action.
//
// One PDEParser exists per PDEParserData: the constructor links the two.
// Run Parser::parse() after PDEParserData::initialize opened the script.
// Every syntax, scanner and action error is raised as a parse error
// (RTException category 100); an action whose routine is not part of this
// build raises an internal error naming its code.
//
// The semantic actions are members named under PDEParserActions (their
// trace names); they receive the right side's values by position, $1 first,
// and leave their result in $1. Used by the parsing thread only.
#ifndef KX_SCRIPT_PDE_PARSER_H
#define KX_SCRIPT_PDE_PARSER_H

#include <cstdint>
#include <vector>

#include "base/parser.h"

// Declarations are enough here because the members use these types only through pointers and
// references. A source file that reads a value's fields or builds a Tree needs the full
// definitions.
class BString;
class PDEParserData;
class PDEParserValue;
class TextLoc;
class Tree;

// The base class drives the parse and calls the protected overrides below, while the value entries
// sit in the linked PDEParserData. The factory in register_script_parts takes the problem's
// parser_data when it creates this object and returns null while that is missing, so the data part
// has to exist first.
class PDEParser : public Parser {
 public:
  // Installs the tables and links data->parser to this parser.
  explicit PDEParser(PDEParserData* data);
  // The link runs both ways, and ~PDEParserData reads parser->data through its own pointer. If the
  // parser is destroyed first, that pointer must no longer name it by the time the data object
  // goes.
  ~PDEParser() override;

  // The highest action code of the grammar.
  static constexpr int kLastAction = 485;
  // Stack growth, in entries.
  static constexpr int kStackIncrement = 200;

  // An action routine: $1 is args[0], $2 args[1], ...
  using ActionRoutine = void (PDEParser::*)(PDEParserValue* args);
  // The routine serving an action code in this build; null when its
  // routine is not built (code 0 and codes beyond the grammar as well).
  static ActionRoutine action_routine(int action);

  // Becomes null when the data object is destroyed first: its destructor clears this pointer if it
  // still leads to that object. The data has its own registered deleter, so it is not this class's
  // to free, and code that may run during teardown has to test for null before following the
  // pointer.
  PDEParserData* data;
  uint8_t debug = 0;  // set by the DEBUG item PARSER; not read by the driver

  // ---- REPEAT, SUM, BATCH, IMPORT, MINIMIZE/MAXIMIZE, ASK USER ----
  // (pde_repeat.cpp, pde_batch_list.cpp, pde_optimize.cpp)
  void repeat_to(PDEParserValue* args);
  // Values arrive by position, so two clause orders need two routines: swapping BY and TO puts the
  // same two values at other args indices. A change to one routine usually has to be made in the
  // other with the indices exchanged.
  void repeat_by_to(PDEParserValue* args);
  void repeat_to_by(PDEParserValue* args);
  // The nesting depth has to be back at zero by the end of the script. PDEParserData::endup raises
  // "Unclosed REPEAT loop" for any depth above zero and places the error at the innermost open
  // REPEAT, not at END.
  void endrepeat(PDEParserValue* args);
  void sum_header(PDEParserValue* args);
  void sum_end(PDEParserValue* args);
  void batch_begin(PDEParserValue* args);
  void batch_name(PDEParserValue* args);
  void batch_file(PDEParserValue* args);
  void batch_file_sep(PDEParserValue* args);
  void batch_delay(PDEParserValue* args);
  void batch_end(PDEParserValue* args);
  void import_obj(PDEParserValue* args);
  void import_file(PDEParserValue* args);
  void optexpr(PDEParserValue* args);
  void optvar(PDEParserValue* args);
  void optvar_bounded(PDEParserValue* args);
  void askuser(PDEParserValue* args);

  // ---- semantic actions built so far ----
  // 1, 2: <paragraphs> END [junk]: the end-of-script checks.
  void descriptor_end(PDEParserValue* args);
  // 3: <paragraphs> <eof>: "Unexpected End of File" while eof_check is set.
  void descriptor_eof(PDEParserValue* args);
  // 5: END; 6: END <integer>: the problem records where END is.
  void end_key(PDEParserValue* args);
  // The location of END matters beyond this reduction, because PDEParserData::endup uses its
  // argument's where to place the errors for a missing time range and for missing BOUNDARIES.
  void end_key_number(PDEParserValue* args);

  // Sections: TITLE, VARIABLES, INITIAL VALUES, EQUATIONS, CONSTRAINTS,
  // COORDINATES and TIME.
  void paragraphs(PDEParserValue* args);
  void title(PDEParserValue* args);
  void variables_paragraph(PDEParserValue* args);
  void variables(PDEParserValue* args);
  void global_variables(PDEParserValue* args);
  // A name nobody has declared arrives with a Nullid record in the value's id, marked loose,
  // meaning that no table holds it. Code that enters such a record in a symbol table must clear
  // the mark; otherwise PDEParserData::discard_record_of would later put a record still in use on
  // the spare list, which debug builds trap.
  void declare_variable(PDEParserValue* args);
  void threshold_literal(PDEParserValue* args);
  void qualifier_name(PDEParserValue* args);
  void qualifier_value(PDEParserValue* args);
  void move_keyword(PDEParserValue* args);
  void move_variable(PDEParserValue* args);
  void complex_variable(PDEParserValue* args);
  void vector_variable1(PDEParserValue* args);
  void vector_variable2(PDEParserValue* args);
  void vector_variable3(PDEParserValue* args);
  void variable_array(PDEParserValue* args);
  void initial_values(PDEParserValue* args);
  void initial_value(PDEParserValue* args);
  void initial_lambda(PDEParserValue* args);
  void initial_indexed(PDEParserValue* args);
  void initial_derivative(PDEParserValue* args);
  void equations(PDEParserValue* args);
  void lagrangian_equations(PDEParserValue* args);
  void eulerian_equations(PDEParserValue* args);
  void initial_equations(PDEParserValue* args);
  void then_equations(PDEParserValue* args);
  void finally_equations(PDEParserValue* args);
  void second_equal(PDEParserValue* args);
  void start_iteration(PDEParserValue* args);
  void end_iteration(PDEParserValue* args);
  void untagged_equation(PDEParserValue* args);
  void tagged_equation(PDEParserValue* args);
  void equation_tag(PDEParserValue* args);
  void indexed_equation_tag(PDEParserValue* args);
  void equations_paragraph(PDEParserValue* args);
  void constraints(PDEParserValue* args);
  void constraint(PDEParserValue* args);
  void resolve(PDEParserValue* args);
  void resolve_weighted(PDEParserValue* args);
  void resolve_on(PDEParserValue* args);
  void front(PDEParserValue* args);
  void coordinates(PDEParserValue* args);
  void coordinates_named(PDEParserValue* args);
  void coordinate_definition(PDEParserValue* args);
  void time_coordinate(PDEParserValue* args);
  // PDEParserData::tcheck raises "No Time Range Has been Specified" if the problem is time
  // dependent and time_range_seen is still 0, so the TIME section has to be reduced before that
  // check runs. A steady problem passes without one.
  void time_from(PDEParserValue* args);
  void time_to(PDEParserValue* args);
  void time_by(PDEParserValue* args);
  void time_halt(PDEParserValue* args);
  void time_halt_when(PDEParserValue* args);
  void time_limit(PDEParserValue* args);
  void time_critical(PDEParserValue* args);
  // Expressions.
  void take_string(PDEParserValue* args);
  // A result that comes from $2 must be brought down from args[1] to args[0], since only $1
  // survives the reduction. If the id is copied on the way, one record sits in two slots for a
  // while; PDEParserData::discard_stack_unknowns allows for this by remembering the records it has
  // seen.
  void take_second(PDEParserValue* args);
  // In a right side written a + b the operator itself is $2, so the operands are args[0] and
  // args[2]. The result overwrites the left operand's slot, so whatever is needed from that
  // operand must be read before the result is stored.
  void add_op(PDEParserValue* args);
  void sub_op(PDEParserValue* args);
  void mul_op(PDEParserValue* args);
  void div_op(PDEParserValue* args);
  void dot_op(PDEParserValue* args);
  void matmul_op(PDEParserValue* args);
  void matdiv_op(PDEParserValue* args);
  void power_op(PDEParserValue* args);
  // A prefix operator occupies $1 itself, so its operand is args[1], and the result replaces the
  // operator's own entry in args[0].
  void negate_op(PDEParserValue* args);
  void relation(PDEParserValue* args);
  void and_op(PDEParserValue* args);
  void or_op(PDEParserValue* args);
  void not_op(PDEParserValue* args);
  void if_expr(PDEParserValue* args);
  void if_no_else(PDEParserValue* args);
  void if_else(PDEParserValue* args);
  void if_else_strings(PDEParserValue* args);
  void vector1(PDEParserValue* args);
  void vector2(PDEParserValue* args);
  void vector3(PDEParserValue* args);
  void tensor_points2(PDEParserValue* args);
  void tensor_points3(PDEParserValue* args);
  void tensor_vectors2(PDEParserValue* args);
  void tensor_vectors3(PDEParserValue* args);
  void unormal(PDEParserValue* args);
  void complex_pair(PDEParserValue* args);
  void integer_literal(PDEParserValue* args);
  void float_literal(PDEParserValue* args);
  void literal_value(PDEParserValue* args);
  // An undeclared name can be refused through PDEParserData::undefined_name, which places the
  // error at the where of the value. Whether a name is known shows in the kind of its record, not
  // in a null id, because the scanner makes a Nullid record for it.
  void identifier_value(PDEParserValue* args);
  void old_value(PDEParserValue* args);
  void power_component(PDEParserValue* args);
  void lambda(PDEParserValue* args);
  void special_value(PDEParserValue* args);
  void deltat_index(PDEParserValue* args);
  void jump(PDEParserValue* args);
  void const_value(PDEParserValue* args);
  void string_concat(PDEParserValue* args);
  void current_directory(PDEParserValue* args);
  void string_parameter(PDEParserValue* args);
  void dollar(PDEParserValue* args);
  void dollar_width(PDEParserValue* args);
  void dollar_format(PDEParserValue* args);
  // SELECT, DEBUG, PRINT and RECONNECT.
  void select_begin(PDEParserValue* args);
  void initial_select_begin(PDEParserValue* args);
  void select_flag(PDEParserValue* args);
  void select_onoff(PDEParserValue* args);
  void select_value(PDEParserValue* args);
  void select_literal(PDEParserValue* args);
  void select_string(PDEParserValue* args);
  void select_deltat(PDEParserValue* args);
  void select_alias(PDEParserValue* args);
  void select_align_mesh(PDEParserValue* args);
  void debug_name(PDEParserValue* args);
  void debug_flag(PDEParserValue* args);
  void debug_level(PDEParserValue* args);
  void debug_cycles(PDEParserValue* args);
  void print_item(PDEParserValue* args);
  void reconnect_begin(PDEParserValue* args);
  void reconnect_name(PDEParserValue* args);
  void reconnect_onoff(PDEParserValue* args);
  void onoff_on(PDEParserValue* args);
  void onoff_off(PDEParserValue* args);
  void onoff_tree(PDEParserValue* args);
  // Points, angles, DISTANCE and the lookups at a point.
  void point_made(PDEParserValue* args, int count);
  // The count parameter of point_made keeps it from converting to ActionRoutine, so no action code
  // can reach it directly. The numbered forms here have the plain signature that a reduction
  // needs.
  void point1(PDEParserValue* args);
  void point2(PDEParserValue* args);
  void point3(PDEParserValue* args);
  void point_name(PDEParserValue* args);
  void const_point(PDEParserValue* args);
  void center(PDEParserValue* args);
  void center_name(PDEParserValue* args);
  void radius(PDEParserValue* args);
  void mark_degrees(PDEParserValue* args);
  void mark_radians(PDEParserValue* args);
  void toradians(PDEParserValue* args);
  void todegrees(PDEParserValue* args);
  void distance(PDEParserValue* args);
  void point_component(PDEParserValue* args);
  void val_at_point(PDEParserValue* args);
  void val_at_named_point(PDEParserValue* args);
  // BOUNDARIES: regions, loops, segments, labels and periodic pairings.
  void boundaries(PDEParserValue* args);
  // Even a routine declared with an unnamed parameter must take the pointer, because the type has
  // to match ActionRoutine exactly before its address can be returned by action_routine.
  void boundary_defaults(PDEParserValue*);
  void end_region(PDEParserValue* args);
  void region_tag(PDEParserValue* args);
  void limited_region_tag(PDEParserValue* args);
  void region_number(PDEParserValue* args);
  void region_name(PDEParserValue* args);
  void loop_start(PDEParserValue* args);
  void node_point(PDEParserValue* args);
  void fixed_point(PDEParserValue* args);
  void node_point_bcs(PDEParserValue* args);
  void end_loop(PDEParserValue*);
  void segment_done(PDEParserValue*);
  void label(PDEParserValue* args);
  void endlabel(PDEParserValue* args);
  void segment_keyword(PDEParserValue* args);
  void to_point(PDEParserValue* args);
  void to_close(PDEParserValue* args);
  // Not an ActionRoutine, so it can only be called from other members. The target is const: the
  // helper cannot leave a result in it, and the calling action remains responsible for what ends
  // up in $1.
  void line_segment(const PDEParserValue& target, bool first);
  void line_to(PDEParserValue* args);
  void line_more(PDEParserValue* args);
  void line_done(PDEParserValue*);
  void line_list2(PDEParserValue* args);
  void line_list1(PDEParserValue* args);
  void arc_radius(PDEParserValue* args);
  void arc_center(PDEParserValue* args);
  // The bound in center[2] is not checked by the compiler, since the parameter is a plain pointer
  // to const double; the caller has to supply storage for both coordinates. The location is passed
  // separately, so the helper needs no access to the value stack to place an error.
  int arc_edge(int to, int third, int mode, const double center[2], double radius,
                        double angle, const TextLoc& where);
  void arc_to(PDEParserValue* args);
  void arc_radius_to(PDEParserValue* args);
  // The arc is a mutable reference and can be updated in its stack slot from one target to the
  // next, while the target is only read. Neither reference may be kept after the action returns,
  // because the slots are reused by later tokens.
  void arc_continue(PDEParserValue& arc, const PDEParserValue& target);
  void arc_more(PDEParserValue* args);
  void arc_three_points(PDEParserValue* args);
  void arc_angle(PDEParserValue* args);
  void curve(PDEParserValue* args);
  void adapt_curve(PDEParserValue* args);
  // A reduction passes only the values, so the flag has to be supplied by a calling member. The
  // routines by_plus and by_minus have the plain signature and can be dispatched.
  void by_direction(PDEParserValue* args, bool plus);
  void by_plus(PDEParserValue* args);
  void by_minus(PDEParserValue* args);
  void by_clause(PDEParserValue* args);
  void curve_segment(PDEParserValue& curve, const PDEParserValue& target);
  void curve_to(PDEParserValue* args);
  void curve_more(PDEParserValue* args);
  void fillet(PDEParserValue* args);
  // PDEParserData::endup raises "No BOUNDARIES Specified" while boundaries_seen is 0, so a script
  // without this section fails at its end even if every other section was accepted.
  void boundaries_done(PDEParserValue*);
  void periodic_sign(PDEParserValue* args);
  void periodic_map(PDEParserValue* args);
  void periodic_variable(PDEParserValue* args);
  void map_source_name(PDEParserValue* args);
  void map_source_literal(PDEParserValue*);
  void map_source_negate(PDEParserValue*);
  void point_periodic(PDEParserValue* args);
  void loop_merge(PDEParserValue*);
  // Boundary conditions, groups, materials, region blocks and mesh controls.
  void section_reset(PDEParserValue* args);
  // What remains in PDEParserData's material_defs and bc_block_trees is released by its
  // destructor. Anything stored there must therefore have no second owner, or it would be freed
  // twice.
  void material(PDEParserValue* args);
  void bc_group(PDEParserValue* args);
  void use_material(PDEParserValue* args);
  void use_bc(PDEParserValue* args);
  // The kind comes from the caller, not from the right side, so a new condition of this family
  // needs its own one-argument routine before the grammar can name it.
  void bc_kind(PDEParserValue* args, int kind);
  void bc_natural(PDEParserValue* args);
  void bc_value(PDEParserValue* args);
  void bc_contact(PDEParserValue* args);
  void bc_velocity(PDEParserValue* args);
  void bc_time_derivative(PDEParserValue* args);
  void bc_explicit(PDEParserValue* args);
  void bc(PDEParserValue* args);
  void nobc(PDEParserValue* args);
  void freeze(PDEParserValue* args);
  void bc_equation(PDEParserValue* args);
  void var_element(PDEParserValue* args);
  void point_bc(PDEParserValue* args, int kind);
  void point_value_bc(PDEParserValue* args);
  void point_load_bc(PDEParserValue* args);
  void point_velocity_bc(PDEParserValue* args);
  void point_contact_bc(PDEParserValue* args);
  void mesh_control(PDEParserValue* args, bool density);
  void mesh_spacing(PDEParserValue* args);
  void mesh_density(PDEParserValue* args);
  void region_explicit(PDEParserValue* args);
  void global_explicit(PDEParserValue* args);
  void inactive(PDEParserValue* args);
  // The number is a separate argument, so a numbered and a named form can share the helper once
  // each has worked out its n. The value stays mutable for the caller's result.
  void layer_at(PDEParserValue& where, int n);
  void surface_at(PDEParserValue& where, int n);
  void layer_tag(PDEParserValue* args);
  void layer_tag_name(PDEParserValue* args);
  void surface_tag(PDEParserValue* args);
  void surface_tag_name(PDEParserValue* args);
  void layer_void(PDEParserValue*);
  void layer_merge(PDEParserValue*);
  void align_mesh(PDEParserValue* args);
  // EXTRUSION, surfaces and surface functions.
  void extrusion_tag(PDEParserValue* args);
  void extrusion_keyword(PDEParserValue* args);
  void rotation_keyword(PDEParserValue* args);
  void extrusion_begin(PDEParserValue*);
  void extrusion_first(PDEParserValue* args);
  void extrusion_next(PDEParserValue* args);
  void extrusion_named(PDEParserValue* args);
  void surface(PDEParserValue* args);
  void surface_named(PDEParserValue* args);
  void layer(PDEParserValue* args);
  void surface_section(PDEParserValue*);
  void extrusion_done(PDEParserValue*);
  void plane(PDEParserValue* args);
  void sphere(PDEParserValue* args);
  void cylinder(PDEParserValue* args);
  // DEFINITIONS.
  void definitions(PDEParserValue* args);
  void declaration(PDEParserValue* args);
  void define_param(PDEParserValue* args);
  void define_onoff(PDEParserValue* args);
  void redefine_flag(PDEParserValue* args);
  void define_string(PDEParserValue* args);
  void redefine_string(PDEParserValue* args);
  void define_string_expr(PDEParserValue* args);
  void define_current_directory(PDEParserValue* args);
  void define_point(PDEParserValue* args);
  void define_movable_point(PDEParserValue* args);
  void define_cascade(PDEParserValue* args);
  void redefine_builtin(PDEParserValue* args);
  void func_name(PDEParserValue* args);
  void func_first_arg(PDEParserValue* args);
  void func_next_arg(PDEParserValue* args);
  // In a bottom-up parse a header is reduced before the body that follows it, so names the header
  // introduces can be known while the body is read. One token past the header may already have
  // been scanned by then.
  void func_header(PDEParserValue* args);
  void define_function(PDEParserValue* args);
  void stagedef_first(PDEParserValue* args);
  void stagedef_next(PDEParserValue* args);
  void stagedef_range(PDEParserValue* args);
  void end_stagedef(PDEParserValue* args);
  void select_stagedef(PDEParserValue* args);
  // When PDEParserData discards a Nullid record, it frees the record's data tree as well. A tree
  // stored in a record must therefore not also stay owned by a value or a list.
  void define_numeric(PDEParserValue& name, Tree* tree);
  // Text and location are passed apart from the name, so the caller can hand over a computed
  // string that has no value entry of its own and still have errors placed where it was written.
  void define_string_value(PDEParserValue& name, const BString& text, const TextLoc& where);
  void define_point_value(PDEParserValue& name, PDEParserValue& point, bool movable);
  // The closing location is separate from the definition's own where, so an error found on closing
  // can be placed at the end of the definition and not at its start.
  void close_stagedef(PDEParserValue& def, const TextLoc& close);
  // ARRAY and MATRIX.
  void array_decl(PDEParserValue* args);
  void const_array_decl(PDEParserValue* args);
  void func_array_decl(PDEParserValue* args);
  void matrix_decl(PDEParserValue* args);
  void const_matrix_decl(PDEParserValue* args);
  void array_size(PDEParserValue* args);
  void matrix_size(PDEParserValue* args);
  void list_first(PDEParserValue* args);
  // In a left-recursive rule such as list , item the list built so far comes back as args[0] and
  // the new item is args[2]. Leaving the extended list in args[0] is what carries it to the next
  // reduction.
  void list_next(PDEParserValue* args);
  void list_by_to(PDEParserValue* args);
  void array_list(PDEParserValue* args);
  void grid_first_row(PDEParserValue* args);
  void grid_next_row(PDEParserValue* args);
  void matrix_grid(PDEParserValue* args);
  void range_versus(PDEParserValue* args);
  void array_range(PDEParserValue* args);
  void matrix_range(PDEParserValue* args);
  void array_range_def(PDEParserValue* args);
  void matrix_range_def(PDEParserValue* args);
  void define_array_element(PDEParserValue* args);
  void define_matrix_element(PDEParserValue* args);
  void array_element(PDEParserValue* args);
  void matrix_element(PDEParserValue* args);
  void matrix_column(PDEParserValue* args);
  void matrix_row(PDEParserValue* args);
  void sizeof_value(PDEParserValue* args);
  // Holds what the declaring actions have in common; kind and constant are not values of the right
  // side, so each calling action has to fix them itself.
  void array_declare(PDEParserValue* args, int kind, bool constant);
  // Function calls.
  void fcall0(PDEParserValue* args);
  void fcall1(PDEParserValue* args);
  void fcall1s(PDEParserValue* args);
  void fcall2(PDEParserValue* args);
  void fcall2s(PDEParserValue* args);
  void fcall2p(PDEParserValue* args);
  void fcall3(PDEParserValue* args);
  void fcall3ss(PDEParserValue* args);
  void fcall3si(PDEParserValue* args);
  void fcall3is(PDEParserValue* args);
  void fcall3p(PDEParserValue* args);
  void fcall4(PDEParserValue* args);
  void fcall4sss(PDEParserValue* args);
  void fcall4ss(PDEParserValue* args);
  void ucall_first(PDEParserValue* args);
  // Calls can nest: in f(g(x), y) the call of g is reduced completely before y is added to f.
  // Arguments gathered so far must therefore be kept per call, as in the call's own $1, and not in
  // one list for the whole parser.
  void ucall_next(PDEParserValue* args);
  void ucall_end(PDEParserValue* args);

  // Plots: sections, plot and export commands, qualifiers, histories,
  // report lines and plot times (pde_plot_actions.cpp,
  // pde_plot_qualifiers.cpp, pde_plot_histories.cpp).
  void plots(PDEParserValue* args);
  void monitors(PDEParserValue* args);
  void histories(PDEParserValue* args);
  void plot_done(PDEParserValue* args);
  void contour(PDEParserValue* args);
  void contour_fieldmap(PDEParserValue* args);
  void fieldmap(PDEParserValue* args);
  void contour2(PDEParserValue* args);
  void surface_plot(PDEParserValue* args);
  void glsurface(PDEParserValue* args);
  void glcontour(PDEParserValue* args);
  void grid1(PDEParserValue* args);
  void grid2(PDEParserValue* args);
  void grid3(PDEParserValue* args);
  void glgrid(PDEParserValue* args);
  void vector_plot2(PDEParserValue* args);
  void vector_plot1(PDEParserValue* args);
  void summary(PDEParserValue* args);
  void summary_titled(PDEParserValue* args);
  void modal_summary(PDEParserValue* args);
  void modal_summary_titled(PDEParserValue* args);
  void elevation(PDEParserValue* args);
  void elevation_arg1(PDEParserValue* args);
  // An error can end the parse between a plot's arguments and its completion. Entries still in
  // PDEParserData::plot_args at that point are released by its destructor, so an action that hands
  // them on must also take them out of the list.
  void plot_arg(PDEParserValue* args);
  void elevation_done(PDEParserValue* args);
  void elevation_path(PDEParserValue* args);
  void plot_versus(PDEParserValue* args);
  void export_plot(PDEParserValue* args);
  void export_transfer_empty(PDEParserValue* args);
  void export_restart(PDEParserValue* args);
  void export_only(PDEParserValue* args);
  void export_file(PDEParserValue* args);
  void export_format(PDEParserValue* args);
  void export_merge(PDEParserValue* args);
  void plot_title(PDEParserValue* args);
  void export_flag(PDEParserValue* args);
  void export_size1(PDEParserValue* args);
  void export_size2(PDEParserValue* args);
  void printonly(PDEParserValue* args);
  void plot_flag(PDEParserValue* args);
  void plot_setting1(PDEParserValue* args);
  void plot_setting2(PDEParserValue* args);
  void plot_assign(PDEParserValue* args);
  void plot_switch(PDEParserValue* args);
  void zoom_auto(PDEParserValue* args);
  void zoom3(PDEParserValue* args);
  void zoom4(PDEParserValue* args);
  void zoom6(PDEParserValue* args);
  void frame4(PDEParserValue* args);
  void frame6(PDEParserValue* args);
  void viewpoint(PDEParserValue* args);
  void viewangle2(PDEParserValue* args);
  void viewangle3(PDEParserValue* args);
  void select_viewpoint(PDEParserValue* args);
  void select_viewangle2(PDEParserValue* args);
  void select_viewangle3(PDEParserValue* args);
  void on_head(PDEParserValue* args);
  void on_region_number(PDEParserValue* args);
  void on_region_name(PDEParserValue* args);
  void on_layer_number(PDEParserValue* args);
  void on_layer_name(PDEParserValue* args);
  void on_surface_number(PDEParserValue* args);
  void on_surface_name(PDEParserValue* args);
  void on_cut(PDEParserValue* args);
  void on_name(PDEParserValue* args);
  void on_grid2(PDEParserValue* args);
  void on_grid3(PDEParserValue* args);
  void levels(PDEParserValue* args);
  void points1(PDEParserValue* args);
  void points2(PDEParserValue* args);
  void points3(PDEParserValue* args);
  void range(PDEParserValue* args);
  void fixed_range(PDEParserValue* args);
  void history_head(PDEParserValue* args);
  void time_history_head(PDEParserValue* args);
  void stage_history_head(PDEParserValue* args);
  void history_first(PDEParserValue* args);
  void history_next(PDEParserValue* args);
  void history_at(PDEParserValue* args);
  void history_versus(PDEParserValue* args);
  void history_window(PDEParserValue* args);
  void history_window_range(PDEParserValue* args);
  void history_start(PDEParserValue* args);
  void history_done(PDEParserValue* args);
  void report(PDEParserValue* args);
  void report_as(PDEParserValue* args);
  void report_text(PDEParserValue* args);
  void report_text_paren(PDEParserValue* args);
  void report_multi(PDEParserValue* args);
  void report_multi_next(PDEParserValue* args);
  void report_multi_as(PDEParserValue* args);
  void plot_for(PDEParserValue* args);
  void plot_for_time(PDEParserValue* args);
  void plot_time_more(PDEParserValue* args);
  void plot_time_by(PDEParserValue* args);
  // ---- TRANSFER, TRANSFERMESH, TRANSFERMESHTIME, RESTART ----
  // (pde_transfer_actions.cpp)
  void transfer(PDEParserValue* args);
  void transfer_mesh(PDEParserValue* args);
  void transfer_mesh_time(PDEParserValue* args);
  void transfer_name(PDEParserValue* args);
  void transfer_done(PDEParserValue* args);
  void restart(PDEParserValue* args);
  void restart_file(PDEParserValue* args);

  // TABLE, TABLEDEF and TABULATE (pde_table_actions.cpp).
  void start_table(PDEParserValue* args);
  void table_override(PDEParserValue* args);
  void file_name_expected(PDEParserValue* args);
  // A table reader left open when an error interrupts the work is closed by ~PDEParserData, so the
  // actions do not need a cleanup path of their own for that case.
  void tableq(PDEParserValue* args);
  void table_with_modifier(PDEParserValue* args);
  void smoothmod(PDEParserValue* args);
  void smoothmod2(PDEParserValue* args);
  void blockmod(PDEParserValue* args);
  void blockmod_width(PDEParserValue* args);
  void splinemod(PDEParserValue* args);
  void tabledef1(PDEParserValue* args);
  void tabledef_names(PDEParserValue* args);
  void process_tabledef(PDEParserValue* args);
  void modtabledefx(PDEParserValue* args);
  void start_tabulate(PDEParserValue* args);
  void start_tabulate_vs(PDEParserValue* args);
  void coordrange_list(PDEParserValue* args);
  void coordrange_array_map(PDEParserValue* args);
  void coordrange_array(PDEParserValue* args);
  void assign_tabulate(PDEParserValue* args);
  void assign_modtabulate(PDEParserValue* args);
  void assign_tabulatelist(PDEParserValue* args);
  void assign_modtabulatelist(PDEParserValue* args);
  void assign_tabulategrid(PDEParserValue* args);
  void assign_modtabulategrid(PDEParserValue* args);

 protected:
  // The characters queued by PDEParserData::text_prelude wait in the scanner's pushback. They must
  // be queued before the first token is fetched if they are to be read ahead of the script.
  int next_token(int i) override;
  // Reports the syntax error as a parse error at the last token; never
  // returns.
  void rpterror(int state, int symbol, const uint16_t* expected, int n,
                int terminals) override;
  // PDEParserData::discard_stack_unknowns walks the slots from 0 up to and including the capacity,
  // so a capacity of 200 means 201 slots. New slots must hold a null or valid id, because that
  // walk reads each of them.
  void grow_values(int new_capacity) override;
  // Records of undeclared names are reachable only through the slots, so they have to be discarded
  // before the storage goes. Once it is gone, discard_stack_unknowns finds nothing allocated and
  // returns at once.
  void free_values() override;
  // The destination comes first. An id left behind in the source slot refers to the same record as
  // the destination, so the two must not both be treated as its owner.
  void move_value(int to, int from) override;
  // For an undeclared name the slot's id may be the last pointer to a loose record; overwriting it
  // without discarding the record would leave that record unfreed.
  void reset_value(int slot) override;
  // Errors raised from an action are placed by the where of a value, so a nonterminal needs a
  // sensible location as much as a token does.
  void copy_location(int action, int first, int last) override;
  int stack_increment() override { return kStackIncrement; }
  // An LALR(1) parser may have scanned the next token before an action runs, so an action that
  // declares a name can leave the symbol already chosen for that lookahead out of date.
  int reread_symbol(int i) override;
  // A null result from action_routine must not be called through; missing_action is the exit for
  // that case and does not come back.
  void do_action(int action, int first, int extra) override;
  // Flags for set_silent_productions over the grammar's productions: those
  // for which quiet(action code, right-side length) holds. Made once per
  // predicate by the caller, who keeps them.
  static std::vector<uint8_t> production_flags(bool (*quiet)(int action, int length));

 private:
  [[noreturn]] void missing_action(int action);
};

#endif  // KX_SCRIPT_PDE_PARSER_H
