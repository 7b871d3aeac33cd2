// The builder's plot bookkeeping: numbering and listing of plots, exports
// and histories, plot domains, plot-time records, plot arguments expanded
// by value class, AT points, report lines and picture-export sizes.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "base/window_services.h"
#include "control/pde_data.h"
#include "datafiles/data_export.h"
#include "equations/fit_list.h"
#include "equations/formulas.h"
#include "expr/modifier.h"
#include "expr/tree.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "solvers/variable_list.h"

#include <cstdio>

// Returns Unknown for a null tree. Without an analyzer the answer is the class stored in the node
// itself, so code that rewrites a tree has to keep valclass from going stale.
int PDEParserData::plot_value_class(Tree* tree) {
  if (!tree) return ValClass::Unknown;
  return analyzer ? analyzer->classify_value(tree, 0) : tree->valclass;
}

// The new base is pushed on the problem's list before pbinit runs, and it stays cur_plotbase until
// the next call. Later steps such as flatplot and list_plot_arg change whichever base was made
// last.
PlotBase* PDEParserData::new_plotbase(int32_t npoints, const TextLoc& where, uint8_t flag) {
  PDEData* pd = problem();
  auto* base = new PlotBase(problem_slot);
  pd->plot_bases.push(base);
  base->pbinit(npoints, flag, where);
  cur_plotbase = base;
  return base;
}

namespace {

// The largest value an int16_t holds, since plotindex and listindex are stored in that type.
constexpr int32_t kMaxPlots = 32767;

// Resets what was gathered for one plot so that it does not leak into the next. vs_count matters
// most: list_plot_arg rejects an array argument once it exceeds 1.
void clear_plot_collections(PDEParserData& d) {
  d.vs_count = 0;
  d.plot_args.resize(0, d.plot_args.size());
  d.plot_labels.resize(0, d.plot_labels.length());
}

// Callers dereference cur_plottime straight after this check, so they rely on Parse_Error not
// returning.
void require_plot_time(PDEParserData& d, const TextLoc& where) {
  if (!d.cur_plottime) Parse_Error(where, "No Plot Time Specified", nullptr, nullptr);
}

// Enters the record in the problem's plot list, located at where: its number.
int32_t enter_plot(PDEParserData& d, Plot* plot, const TextLoc& where) {
  // Plots, histories and exports all draw their numbers from this one list, so the limit applies
  // to their sum.
  const int32_t n = d.problem()->plots.push(plot);
  // Plot numbers are kept in 16 bits; the record is the list's already.
  if (n > kMaxPlots) {
    char message[120];
    std::snprintf(message, sizeof message,
                  "Too many plots, histories and exports (at most %d in one script)", kMaxPlots);
    Parse_Error(where, message, nullptr, nullptr);
  }
  // The narrowing cast is exact only because the limit was checked first.
  plot->plotindex = static_cast<int16_t>(n);
  plot->location = where;
  clear_plot_collections(d);
  return n;
}

// A plot shown in a pane goes on the monitor list inside MONITORS, else on
// the plot list.
void list_in_panes(PDEParserData& d, Plot* plot, int32_t n) {
  // The pane list stores the plot's number n, while listindex stores the plot's position within
  // that pane list. The two differ as soon as exports or monitors are mixed in.
  PDEData* pd = d.problem();
  if (d.plot_list_kind == 1) {
    plot->monitor = 1;
    plot->listindex = static_cast<int16_t>(pd->monitor_list.push(n));
  } else {
    plot->listindex = static_cast<int16_t>(pd->plot_numbers.push(n));
  }
}

}  // namespace

// The plot is numbered first, then placed in a pane list, then attached to the current plot time
// if the problem is time dependent. The pane limit is tested against n, which also counts exports
// and histories: 1999 passes, 2000 is refused outside batch mode.
int32_t PDEParserData::list_plot(Plot* plot, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::list_plot", thread);
  PDEData* pd = problem();
  const int32_t n = enter_plot(*this, plot, where);
  list_in_panes(*this, plot, n);
  if (pd->time_dependent) {
    require_plot_time(*this, where);
    cur_plottime->plots.push(n);
  }
  // The panes of the interactive program are numbered to 1999; the batch
  // program makes no panes and takes any number of plots.
  if (n > 1999 && !(have_window_services() && window_services().is_batch()))
    Parse_Error(where, "Too many plot panes.\nTry using non-GUI version Kestrix8n.", nullptr,
                nullptr);
  return n;
}

// Exports get a plot number but no pane, so listindex here is a position in export_list and the
// pane limit is not applied.
int32_t PDEParserData::list_plot(DataExport* plot, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::list_plot", thread);
  PDEData* pd = problem();
  const int32_t n = enter_plot(*this, plot, where);
  plot->listindex = static_cast<int16_t>(pd->export_list.push(n));
  if (pd->time_dependent) {
    require_plot_time(*this, where);
    cur_plottime->exports.push(n);
  }
  return n;
}

// A history is entered both in a pane list and in history_list. One with sampling 'S' goes on
// stage_history_list as well, under the same number.
int32_t PDEParserData::list_history(HistoryPlot* plot, const TextLoc& where) {
  KX_TRACE_THREAD("PDEParserData::list_history", thread);
  PDEData* pd = problem();
  const int32_t n = enter_plot(*this, plot, where);
  list_in_panes(*this, plot, n);
  pd->history_list.push(n);
  if (plot->sampling == 'S') pd->stage_history_list.push(n);
  if (pd->time_dependent) {
    require_plot_time(*this, where);
    cur_plottime->plots.push(n);
  }
  return n;
}

int32_t PDEParserData::new_plottime() {
  PDEData* pd = problem();
  const int32_t n = pd->plot_times.push();
  // The pointer refers to an element inside plot_times, so it is taken from the index after the
  // push.
  cur_plottime = &pd->plot_times[n];
  cur_plottime->nextcycle = 0;
  cur_plottime->nexttime = 0;
  cur_plottime->monitors = plot_list_kind == 1 ? 1 : 0;
  return n;
}

// The title replaces any earlier names, while the expression and its label are added to what the
// plot already holds.
void PDEParserData::start_plotlist(Tree* tree, const BString& title, const BString& label) {
  cur_plot->names.resize(0, cur_plot->names.length());
  cur_plot->names.push(title);
  cur_plot->expressions.push(tree);
  cur_plot->exprnames.push(label);
}

void PDEParserData::plot2d_spec(Tree* t1, Tree* t2, const BString& label, const TextLoc& where) {
  PDEData* pd = problem();
  // new_plotbase also sets cur_plotbase, so the plot and cur_plotbase share one base below. That
  // is why the matrix flags can be set through both pointers together.
  cur_plot->plotbase =
      new_plotbase(cur_plot->kind == 6 ? pd->contourgrid : pd->surfacegrid, where, 1);
  if (pd->plotintegrate) cur_plot->dointegrate = cur_plot->surfaceintegral = 1;
  start_plotlist(t1, label, label);
  const int c1 = plot_value_class(t1);
  if (t2) {
    // The second expression gets no entry in exprnames, so expressions can be one longer than
    // exprnames after this call. Pushing it before the class check means the plot already holds it
    // if the error is raised.
    cur_plot->expressions.push(t2);
    const int c2 = plot_value_class(t2);
    if (c1 == ValClass::Matrix) {
      if (c2 != ValClass::Matrix) Parse_Error(where, "Incompatible Plot functions", nullptr, nullptr);
      cur_plot->matrixplot = cur_plotbase->matrixgrid = 1;
    }
  } else if (c1 == ValClass::Matrix) {
    cur_plot->matrixplot = cur_plotbase->matrixgrid = 1;
  }
}

namespace {

Tree* unary(int op, Tree* child) {
  auto* t = new Tree(op, child->where);
  t->left = child;
  return t;
}

}  // namespace

// Reduces the argument to one or two expressions for plot2d_spec: a complex value becomes its real
// and imaginary parts, a vector its first two components, and anything else passes through whole.
void PDEParserData::start_2d_plot(PDEParserValue& keyword, PDEParserValue& arg) {
  arg.get_location(arg_text);
  Tree* tree = arg.tree;
  // The tree is taken out of the parser value, so from here this method must hand it on exactly
  // once. The two-part cases use a copy for one part and the original for the other.
  arg.tree = nullptr;
  const int c = plot_value_class(tree);
  if (c == ValClass::Complex) {
    plot2d_spec(unary(TreeOp::realpart, copy_tree(tree)), unary(TreeOp::imagpart, tree), arg_text,
                arg.where);
  } else if (c == ValClass::Vector) {
    if (tree->op == TreeOp::vector && tree->extra) {
      cur_plot->expressions.push(tree);  // owned by the plot from here on
      Parse_Error_at_tree(tree, "Scalar or two-component Vector Argument Required", nullptr,
                          nullptr);
    }
    plot2d_spec(unary(TreeOp::vxcomp, copy_tree(tree)), unary(TreeOp::vycomp, tree), arg_text,
                arg.where);
  } else {
    plot2d_spec(tree, nullptr, arg_text, keyword.where);
  }
}

namespace {

// A label followed by "." and coordinate name k.
BString member_label(PDEParserData& d, const BString& label, int k) {
  // With label "v" and k = 2 the result is "v.Y" when the problem has no name for that coordinate.
  BString out;
  const BString* name = d.problem()->coordinate_name(k);
  BString member = name ? *name : BString(k == 1 ? "X" : k == 2 ? "Y" : "Z");
  PDEParserData::join_member(out, label, member);
  return out;
}

}  // namespace

// Joins "v" and "3" into "v(3)". Since out is overwritten first, b must not be the same object as
// out; the same holds for join_member.
void PDEParserData::join_call(BString& out, const BString& a, const BString& b) {
  out = a;
  out.append_cstr("(");
  out.append(b);
  out.append_cstr(")");
}

void PDEParserData::join_member(BString& out, const BString& a, const BString& b) {
  out = a;
  out.append_cstr(".");
  out.append(b);
}

namespace {

// The first node of the tree with operator op, depth first, or null.
Tree* find_op(Tree* t, int op) {
  // A node is tested before its children, and the result points into the tree itself, so changing
  // it changes the tree.
  if (!t) return nullptr;
  if (t->op == op) return t;
  for (int k = 1; k <= t->nleaf && k <= 3; ++k)
    if (Tree* f = find_op(t->leaf(k), op)) return f;
  return nullptr;
}

}  // namespace

// Takes over the tree and adds one or more expressions to the current plot, each with its own
// label, so expressions and exprnames grow in step here. A complex "u" gives "Re(u)" and "Im(u)";
// a vector "v" in two dimensions gives one entry per component.
void PDEParserData::list_plot_arg(Tree* tree, const BString& label) {
  PDEData* pd = problem();
  const bool vtk_vectors = (cur_plot->kind == 17 || cur_plot->kind == 18) && pd->vtk_vectors;
  const int c = plot_value_class(tree);
  auto append = [&](Tree* t, const BString& l) {
    cur_plot->expressions.push(t);
    cur_plot->exprnames.push(l);
  };
  if (c == ValClass::Complex) {
    BString re("Re("), im("Im(");
    re.append(label);
    re.append_cstr(")");
    im.append(label);
    im.append_cstr(")");
    append(unary(TreeOp::realpart, copy_tree(tree)), re);
    append(unary(TreeOp::imagpart, tree), im);
    return;
  }
  if (c == ValClass::Vector) {
    const int dim = pd->dimensions;
    // Every component works on a copy, because the original is either appended whole for VTK
    // vectors or freed at the end.
    append(unary(TreeOp::vxcomp, copy_tree(tree)), member_label(*this, label, 1));
    if (dim >= 2) append(unary(TreeOp::vycomp, copy_tree(tree)), member_label(*this, label, 2));
    if (dim >= 3) append(unary(TreeOp::vzcomp, copy_tree(tree)), member_label(*this, label, 3));
    if (vtk_vectors)
      append(tree, label);
    else
      Free_Tree(tree);
    return;
  }
  Tree* element_ref = nullptr;
  if (c == ValClass::Array) {
    element_ref = find_op(tree, TreeOp::varrayref);
    if (!element_ref) element_ref = find_op(tree, TreeOp::garrayref);
  }
  if (element_ref) {
    // An array of variables or globals: one argument per element, each
    // referring to its element's own variable.
    const int op = element_ref->op == TreeOp::varrayref ? TreeOp::varble : TreeOp::globalvar;
    // For first = 5 and size = 3 the loop makes arguments for numbers 5, 6 and 7, labelled with
    // subscripts (1), (2) and (3).
    const int32_t first = element_ref->index;
    const int32_t size = element_ref->jdat;
    for (int32_t i = 1; i <= size; ++i) {
      // The original tree is used only for the last element. Rewriting it changes element_ref's
      // own operator, which the earlier passes still need for their search and copies.
      Tree* t = i < size ? copy_tree(tree) : tree;
      Tree* node = find_op(t, element_ref->op);
      const int32_t number = first + i - 1;
      node->left = nullptr;
      node->set_op_indexed(op, number);
      const VariableRecord* record =
          pd->variables && number >= 1 && number <= pd->variables->count() ? pd->variables->at(number)
                                                                          : nullptr;
      // When the number has no variable record, the node keeps the reference name it had.
      if (record) node->refname = record->symbol;
      // The stored class described the whole array, and plot_value_class falls back on this field
      // when there is no analyzer.
      t->valclass = 0;
      char index[16];
      std::snprintf(index, sizeof index, "%d", static_cast<int>(i));
      BString element;
      join_call(element, label, BString(index));
      append(t, element);
    }
    return;
  }
  if (c == ValClass::Array && find_op(tree, TreeOp::arrayref)) {
    cur_plot->versusarray = 1;
    if (cur_plotbase) cur_plotbase->arraygrid = 1;
    if (vs_count > 1) {
      // The plot receives the tree before the error is raised, so the tree already has an owner.
      cur_plot->expressions.push(tree);
      Parse_Error_at_tree(tree, "Too Many VS Clauses", nullptr, nullptr);
    }
    append(tree, label);
    return;
  }
  // An edge distance plotted along a path measures along the path last
  // named, unless its record already names one.
  if (Tree* edge = find_op(tree, TreeOp::Edgedistop)) {
    // Only the first edge distance node found is handled, and a missing formula list or record is
    // passed over.
    FitList* list = pd->formulas ? pd->formulas->fits : nullptr;
    FitRecord* record = list ? list->record(edge->index) : nullptr;
    if (record) {
      if (record->names.length() == 0) {
        // A blank name and its unused mark are pushed together so that both lists keep the same
        // length and names[1] exists.
        record->names.push(BString());
        record->names_used.push(0);
      }
      // A name already present wins, so the first path to fill the record keeps it for later plots
      // that use the same record.
      if (record->names[1].length() == 0) record->names[1] = path_name;
    }
  }
  append(tree, label);
}

// The three lists grow together, so one index finds a point's tree, its ival2 and its source text.
// The tree moves from the parser value to the plot.
void PDEParserData::nextat(PDEParserValue& point) {
  cur_plot->atpoints.push(point.tree);
  point.tree = nullptr;
  cur_plot->atindex.push(point.ival2);
  point.get_location(arg_text);
  cur_plot->atnames.push(arg_text);
}

// Opens a new report list and adds its line of text, returning the line's number. With strip set,
// "(u+v)" is stored as "u+v"; text not enclosed this way is kept unchanged.
int PDEParserData::repstr(const BString& text, bool strip) {
  cur_plot->reportlists.push();
  BString line(text);
  if (strip && line.length() > 1 && line.c_str()[0] == '(' &&
      line.c_str()[line.length() - 1] == ')') {
    BString inner;
    inner.append_cstr(std::string(line.c_str() + 1, line.length() - 2).c_str());
    line = inner;
  }
  return cur_plot->reportnames.push(line);
}

// Returns 0 when the format is known and 1 when it is not, leaving the plot untouched in that
// case. The size is evaluated before the name is looked at. For "jpeg", 640.7 and 2, jpgsize
// becomes 640, as the fraction is cut off, and jpgpen becomes 2.
int PDEParserData::exportmods(const BString& name, PDEParserValue& size, int second) {
  const double value = constize(size, false);
  uint16_t* slot = nullptr;
  uint16_t* pen = nullptr;
  if (name.compare_nocase_cstr("PNG") == 0) {
    slot = &cur_plot->pngsize;
    pen = &cur_plot->pngpen;
  } else if (name.compare_nocase_cstr("SVG") == 0) {
    slot = &cur_plot->svgsize;
    pen = &cur_plot->svgpen;
  } else if (name.compare_nocase_cstr("JPG") == 0 || name.compare_nocase_cstr("JPEG") == 0) {
    slot = &cur_plot->jpgsize;
    pen = &cur_plot->jpgpen;
  } else if (name.compare_nocase_cstr("EMF") == 0) {
    slot = &cur_plot->emfsize;
    pen = &cur_plot->emfpen;
  } else if (name.compare_nocase_cstr("EPS") == 0) {
    slot = &cur_plot->epssize;
    pen = &cur_plot->epspen;
  } else {
    return 1;
  }
  *slot = static_cast<uint16_t>(static_cast<int>(value));
  *pen = static_cast<uint16_t>(second);
  return 0;
}

// Sets the current base to the plane through the origin with normal (0, 0, 1). cur_plotbase must
// be set beforehand, since it is used without a check.
void PDEParserData::flatplot() {
  PlotBase* b = cur_plotbase;
  b->cutplane.normal[0] = 0;
  b->cutplane.normal[1] = 0;
  b->cutplane.normal[2] = 1;
  b->cutplane.d0 = 0;
  // All seven entries are cleared first, so nothing from an earlier cut plane remains beside the
  // two ones set below.
  for (int i = 0; i < 7; ++i) b->pmatrix[i] = 0;
  b->pmatrix[1] = 1;
  b->pmatrix[5] = 1;
}
