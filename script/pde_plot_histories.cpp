// History, report-line and plot-time actions.
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "drawing/plot_style.h"
#include "expr/tree.h"
#include "plots/plot.h"
#include "plots/plot_base.h"
#include "plots/plot_kinds.h"
#include "plots/plot_list.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

namespace {

// Moves the tree out of the parser value and leaves null behind, so the tree has one holder after
// the hand-over. A second take of the same value gives null.
Tree* take(PDEParserValue& v) {
  Tree* t = v.tree;
  v.tree = nullptr;
  return t;
}

BString text_of(PDEParserValue& v) {
  BString out;
  v.get_location(out);
  return out;
}

// Either property is enough: a steady problem with stages passes, and so does a time dependent one
// without stages.
void require_history_problem(PDEParserData& d, const TextLoc& where) {
  PDEData* pd = d.problem();
  if (pd->stages == 0 && !pd->time_dependent)
    Parse_Error(where, "Problem is neither time dependent nor staged.", nullptr, nullptr);
}

// The cast is unchecked, so it holds only while the current plot is a HistoryPlot. history_first
// puts one there, and the qualifier actions below must run after it.
HistoryPlot* cur_history(PDEParserData& d) { return static_cast<HistoryPlot*>(d.cur_plot); }

}  // namespace

// The three heads leave a one-letter code in args[0].ch, which history_first reads from the same
// slot. 'X' means that the script did not say whether to sample by time or by stage.
void PDEParser::history_head(PDEParserValue* args) { args[0].ch = 'X'; }
void PDEParser::time_history_head(PDEParserValue* args) { args[0].ch = 'T'; }
void PDEParser::stage_history_head(PDEParserValue* args) { args[0].ch = 'S'; }

void PDEParser::history_first(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::history_first", data->thread);
  PDEData* pd = data->problem();
  require_history_problem(*data, args[0].where);
  auto* h = new HistoryPlot(10, data->problem_slot);
  data->cur_plot = h;
  char type = args[0].ch;
  // An undecided history follows time whenever the problem is time dependent, even if it is staged
  // as well. Otherwise it follows stages, which the check above has shown to exist.
  if (type == 'X') type = pd->time_dependent ? 'T' : 'S';
  h->sampling = static_cast<uint8_t>(type);
  data->list_history(h, args[0].where);
  h->style->set_curve_kind(5);
  h->axistitle = BString(type == 'T' ? "Time" : "Stage");
  h->plotbase = data->new_plotbase(0, args[0].where, 0);
  // The text is copied before the tree is taken. It serves twice, as the first plot name and as
  // the label of the first expression; history_next hands its labels to list_plot_arg only.
  data->arg_text = text_of(args[2]);
  h->names.push(data->arg_text);
  // The problem's window is just the starting value; history_window can replace it for this one
  // plot.
  h->window = pd->history_window;
  data->list_plot_arg(take(args[2]), data->arg_text);
}

void PDEParser::history_next(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::history_next", data->thread);
  require_history_problem(*data, args[1].where);
  BString label = text_of(args[2]);
  data->list_plot_arg(take(args[2]), label);
}

// The comma carries no tree, so a tree in slot 1 means the point is there, and otherwise it is in
// slot 2.
void PDEParser::history_at(PDEParserValue* args) {
  // <at.list> <point> and <at.list> <,> <point>.
  PDEParserValue& point = args[1].tree ? args[1] : args[2];
  data->nextat(point);
}

// The script text of the expression replaces the "Time" or "Stage" axis title set by
// history_first. A tree from an earlier use is freed before the new one takes its field.
void PDEParser::history_versus(PDEParserValue* args) {
  HistoryPlot* h = cur_history(*data);
  Free_Tree(h->extratree);
  h->axistitle = text_of(args[2]);
  h->extratree = take(args[2]);
  h->versus = 1;
}

void PDEParser::history_window(PDEParserValue* args) {
  cur_history(*data)->window = data->constize(args[2], false);
}

void PDEParser::history_window_range(PDEParserValue* args) {
  HistoryPlot* h = cur_history(*data);
  h->interval[0] = data->constize(args[3], false);
  h->interval[1] = data->constize(args[4], false);
}

void PDEParser::history_start(PDEParserValue* args) {
  cur_history(*data)->rangestart = data->constize(args[2], false);
}

// Sizes the sample storage from the finished expression and AT lists, so it has to run after every
// history_next and history_at of the plot. With no current plot, or one of another kind, it does
// nothing.
void PDEParser::history_done(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::history_done", data->thread);
  Plot* plot = data->cur_plot;
  if (!plot || plot->kind != 10) return;
  auto* h = static_cast<HistoryPlot*>(plot);
  PDEData* pd = data->problem();
  if (h->plotbase) {
    // The base may be exchanged for another record here, so cur_plotbase is set again to keep both
    // pointers on the same one.
    h->plotbase = PlotBase::assign_plotbase(pd->plot_bases);
    data->cur_plotbase = h->plotbase;
  }
  h->modelayout = 0;
  int32_t functions = h->expressions.size();
  int32_t points = h->atpoints.size();
  // Storage has two directions, curves and points, so modes must take the place of one. With AT
  // points there may be just one function and modes become the curves: 4 modes at 3 points give 4
  // curves of 3. Without points they fill the point direction: 2 functions and 4 modes give 2
  // curves of 4.
  if (pd->modes > 0) {
    if (points > 0) {
      if (functions != 1)
        Parse_Error(h->location,
                    "Plot is too complex.\nEither Modes, Functions and ATs must have one or zero "
                    "selections.",
                    nullptr, nullptr);
      functions = pd->modes;
      h->modelayout = 1;
    } else {
      points = pd->modes;
      h->modelayout = 2;
    }
  }
  // A history without AT points and modes still needs one series for each function, so zero counts
  // as one.
  const int32_t per_curve = points > 1 ? points : 1;
  // Histories that continue across stages are kept under keys with one
  // byte each for the curve and the point.
  if (pd->stages > 1 && (functions > 255 || per_curve > 255))
    Parse_Error(h->location,
                "Too many curves or AT points in a HISTORY of a staged problem (at most 255 each)",
                nullptr, nullptr);
  h->samples.Resize(functions, functions);
  h->curveintegrals.Resize(functions, functions);
  // These lists are indexed from 1, so the loop includes functions itself.
  for (int32_t c = 1; c <= functions; ++c) {
    h->samples[c].Resize(per_curve, per_curve);
    h->curveintegrals[c].resize(per_curve, per_curve);
  }
}

// ---- report lines ----

namespace {

// The script text of a REPORT item: from after the keyword to its end (a
// parenthesised item keeps its parentheses, for repstr to strip).
BString report_text_of(PDEParserValue& keyword, PDEParserValue& item) {
  // The span starts at the keyword, so the first six characters of its text are the word REPORT.
  PDEParserValue span;
  span.where = keyword.where;
  span.where.extend_to(item.where);
  BString all;
  span.get_location(all);
  const char* t = all.c_str();
  int skip = 6;  // REPORT
  // A text shorter than the keyword falls back to the item's own text, which keeps t + skip inside
  // the string. "REPORT (a+b)" skips six letters and one blank and yields "(a+b)".
  if (all.length() < skip) return text_of(item);
  while (t[skip] == ' ' || t[skip] == '\t') ++skip;
  BString out;
  out.append_cstr(t + skip);
  return out;
}

}  // namespace

// repstr files the name and returns the index of the entry; the expression tree goes into
// reportlists under that same index, which keeps names and values paired.
void PDEParser::report(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::report", data->thread);
  data->arg_text = report_text_of(args[0], args[1]);
  const int n = data->repstr(data->arg_text, true);
  data->cur_plot->reportlists[n].push(take(args[1]));
}

namespace {

// The label of an AS clause: the string, or a string-valued name's text.
const BString& as_label(PDEParserValue& v) { return v.text; }

}  // namespace

void PDEParser::report_as(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::report_as", data->thread);
  const int n = data->repstr(as_label(args[3]), false);
  data->cur_plot->reportlists[n].push(take(args[1]));
}

// A text line has no expression to store, so the index that repstr returns is not used.
void PDEParser::report_text(PDEParserValue* args) {
  data->repstr(args[1].text, false);
}

void PDEParser::report_text_paren(PDEParserValue* args) {
  data->repstr(args[2].text, false);
}

// Opens one entry shared by several expressions and leaves its index in args[0].ival, where
// report_multi_next and report_multi_as look for it. Items a and b end up as one name, "a, b",
// with two trees.
void PDEParser::report_multi(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::report_multi", data->thread);
  data->arg_text = text_of(args[2]);
  const int n = data->repstr(data->arg_text, true);
  data->cur_plot->reportlists[n].push(take(args[2]));
  args[0].ival = n;
}

void PDEParser::report_multi_next(PDEParserValue* args) {
  const int n = args[0].ival;
  Plot* p = data->cur_plot;
  p->reportnames[n].append_cstr(", ");
  p->reportnames[n].append(text_of(args[2]));
  p->reportlists[n].push(take(args[2]));
}

// Overwrites the joined name as a whole, so it belongs after the last item; a later
// report_multi_next would append to the label.
void PDEParser::report_multi_as(PDEParserValue* args) {
  data->cur_plot->reportnames[args[0].ival] = as_label(args[3]);
}

// ---- plot times ----

namespace {

// The most times one FOR ... BY ... TO list lays.
constexpr int32_t kMaxPlotTimes = 1000000;

[[noreturn]] void too_many_plot_times(const TextLoc& where) {
  char text[120];
  std::snprintf(text, sizeof text, "Too many plot times (at most %d in one list)", kMaxPlotTimes);
  Parse_Error(where, text, nullptr, nullptr);
}

// Besides storing the time, keeps latest_plot_time at the largest value seen over all the lists of
// the problem.
void add_time(PDEParserData& d, double t) {
  d.cur_plottime->times.push(t);
  PDEData* pd = d.problem();
  if (t > pd->latest_plot_time) pd->latest_plot_time = t;
}

}  // namespace

void PDEParser::plot_for(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_for", data->thread);
  // A word already resolved to an identifier is read through its id; otherwise the plain text is
  // used.
  const BString& name = args[1].id ? args[1].id->name : args[1].text;
  TextLoc where = args[1].where;
  const double t = data->constize(args[2], false);
  data->new_plottime();
  const BString* time_name = data->problem()->coordinate_name(6);
  if (name.compare_nocase_cstr("CYCLE") == 0) {
    // A cycle count goes into every instead of the times list, with its fraction dropped: 10.7
    // becomes 10. A positive every is what later marks the record as a cycle form.
    data->cur_plottime->every = static_cast<int32_t>(t);
  } else if (name.compare_nocase_cstr("TIME") == 0 ||
             (time_name && name.compare_nocase(*time_name) == 0)) {
    add_time(*data, t);
  } else {
    Parse_Error(where, "Illegal name ", name.c_str(), nullptr);
  }
}

void PDEParser::plot_for_time(PDEParserValue* args) {
  const double t = data->constize(args[2], false);
  data->new_plottime();
  add_time(*data, t);
}

void PDEParser::plot_time_more(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_time_more", data->thread);
  TextLoc where = args[1].where;
  const double t = data->constize(args[1], false);
  // A record counts either cycles or times, so a time cannot be added to one that holds a cycle
  // count.
  if (data->cur_plottime->every > 0)
    Parse_Error(where, "Mixed Plot Time Forms", nullptr, nullptr);
  add_time(*data, t);
}

void PDEParser::plot_time_by(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plot_time_by", data->thread);
  TextLoc dt_where = args[2].where;
  TextLoc t_where = args[4].where;
  const double dt = data->constize(args[2], false);
  const double t = data->constize(args[4], false);
  PlotTime& record = *data->cur_plottime;
  if (record.every > 0) Parse_Error(t_where, "Mixed Plot Time Forms", nullptr, nullptr);
  if (dt == 0) Parse_Error(dt_where, "ZERO time interval", nullptr, nullptr);
  // The list continues from the last time of the record, or from 0 if it has none.
  const double last = record.times.size() > 0 ? record.times[record.times.size()] : 0;
  // Plot times ascend; a negative step would never meet the stopping test
  // below.
  if (dt < 0) Parse_Error(dt_where, "NEGATIVE time interval", nullptr, nullptr);
  // Each time is a production of every plot of the list: a count beyond
  // the bound no run could use. The count is checked before any time is
  // laid, and again while laying, for a step lost in the times' rounding.
  const double count = (t - last) / dt;
  // The negated comparison also refuses a count that is not a number. From 0 by 0.25 to 1 the
  // count is 4.
  if (!(count <= kMaxPlotTimes)) too_many_plot_times(t_where);
  // Repeated addition, as the times have always been laid.
  int32_t laid = 0;
  // The margin of a tenth of a step stops the end time from being laid twice. Adding 0.1 up to 1
  // reaches 0.9999999999999999, which is not below 0.99, so the loop ends there.
  for (double running = last + dt; running < t - 0.1 * dt; running += dt) {
    if (++laid > kMaxPlotTimes) too_many_plot_times(t_where);
    record.times.push(running);
  }
  // The end is stored exactly as written. Times laid by the loop lie below it, so this one call is
  // enough to keep latest_plot_time right.
  add_time(*data, t);
}
