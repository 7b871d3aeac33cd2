// BOUNDARIES actions: regions, loops, nodes, line, spline, arc and implicit
// segments, fillets and bevels, labels and periodic pairings.
#include <cmath>
#include <cstdio>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "expr/coordinate_leaf.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain_fillet.h"
#include "geometry/domain_spec.h"
#include "geometry/edge.h"
#include "geometry/loop.h"
#include "geometry/rk_trace.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"
#include "solvers/periodic.h"

namespace {

void drop(Tree* t) { Free_Tree(t); }

constexpr double kPi = 3.14159265358979323846;

// The most pieces an ARC ANGLE is cut into (at the default ARCBREAK a full
// turn takes four).
constexpr int kMaxArcPieces = 1000;

// Moves the tree out of the value: the caller becomes its owner and the value is left with null,
// so the same tree can't be released a second time through the value.
Tree* take(PDEParserValue& v) {
  Tree* t = v.tree;
  v.tree = nullptr;
  return t;
}

// The joint at a folded point (after the radius check); its location.
int place_joint(PDEParserData* data, PDEParserValue& p) {
  DomainSpec& d = data->domain_spec();
  // Only the folded numbers are needed for the joint, so the expression tree is dropped below once
  // the joint exists. The joint number goes back both as the result and in p.ival.
  double at[3] = {p.x, p.y, p.z};
  data->check_joint(at, p.where);
  int j = d.joints.find_or_add_joint(at, d.limits, data->axis);
  // The location is written whether the joint was found or added, so a joint used by several
  // points carries the location of the latest one.
  d.joints[j]->location = p.where;
  drop(take(p));
  p.ival = j;
  return j;
}

// Edge numbers are signed: the size is the index into d.edges, the sign the direction of travel.
// Edge -7 is edge 7 run backwards.
int abs_edge(int e) { return e < 0 ? -e : e; }

// The joint an edge reaches when traversed by its sign.
int end_joint(const DomainSpec& d, int e) {
  // For an edge 7 from joint 3 to joint 5, +7 arrives at 5 and -7 arrives at 3.
  const Edge* edge = d.edges[abs_edge(e)];
  return e < 0 ? edge->joint1 : edge->joint2;
}

// Opens a region and leaves its number in the value. For the limited form, the region's entries in
// the layer map and the sheet map are emptied after nextregion, whatever that call put there.
void region_start(PDEParserData* data, PDEParserValue& v, int kind, bool limited) {
  int r = data->nextregion(kind, v);
  v.ival = r;
  if (!limited) return;
  DomainSpec& d = data->domain_spec();
  d.layermap[r].clear_all();
  d.sheetmap[r].clear_all();
}

}  // namespace

void PDEParser::boundaries(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::boundaries", data->thread);
  data->boundstart(args[0]);
}

// Copies the current boundary-condition ids of each surface and variable into the general table.
// Both indexes count from 1, up to surface_count and last_variable.
void PDEParser::boundary_defaults(PDEParserValue*) {
  int n = data->problem()->last_variable;
  for (int k = 1; k <= data->surface_count; ++k)
    for (int v = 1; v <= n; ++v) data->gsurfbcid[k][v] = data->curdurfbcid[k][v];
}

void PDEParser::end_region(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::end_region", data->thread);
  data->endregion(args[1]);
}

void PDEParser::region_tag(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::region_tag", data->thread);
  int p = current_production();
  // The order of this table must match the order of the three grammar productions from 341 on:
  // production 342 gives index 1, a feature region.
  static const int kinds[3] = {includereg, featurereg, excludereg};
  region_start(data, args[0], kinds[(p - 341) % 3], false);
}

void PDEParser::limited_region_tag(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::limited_region_tag", data->thread);
  int p = current_production();
  // Same order as in region_tag, but the productions start at 344, so 345 is the limited feature
  // region.
  static const int kinds[3] = {includereg, featurereg, excludereg};
  region_start(data, args[0], kinds[(p - 344) % 3], true);
}

void PDEParser::region_number(PDEParserValue* args) {
  Region* r = data->domain_spec().regions[data->cur_region];
  r->tag = args[1].ival;
}

void PDEParser::region_name(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::region_name", data->thread);
  // The uniqueness check comes before either copy of the name is stored.
  data->uniquename(args[1].text, args[1].where);
  DomainSpec& d = data->domain_spec();
  int r = data->cur_region;
  // The list of names grows on demand up to the current region's number; regions count from 1.
  if (d.regionnames.length() < r) d.regionnames.resize(r, r);
  d.regionnames[r].assign(args[1].text);
  d.regions[r]->name.assign(args[1].text);
}

// Starts a loop at its first point: creates the loop, places the joint, resets the state that the
// segment actions read, and settles the name that new edges receive through path_name.
void PDEParser::loop_start(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::loop_start", data->thread);
  // The named form, production 390, has the name in args[1], which moves the start point to
  // args[2].
  bool named = current_production() == 390;
  PDEParserValue& p = args[named ? 2 : 1];
  if (p.z != 0) data->raise_at(p.where, "Region definitions must be 2d!\n(in projection plane)");
  DomainSpec& d = data->domain_spec();
  int loop = d.loops.new_loop();
  data->cur_loop = loop;
  int j = place_joint(data, p);
  // cur_joint advances with each segment, while start_joint keeps the first joint for to_close.
  data->cur_joint = data->start_joint = j;
  args[0].ival = j;
  data->cur_layer = data->cur_surface = 0;
  data->bc_place = 0;
  data->path_name.assign_cstr("");
  // A loop in a feature region inherits the region's name. This has to come before the named case
  // below, so that a name given to the loop itself wins.
  if (data->feature_region) {
    const Region* r = d.regions[data->cur_region];
    data->path_name.assign(r->name);
    d.loops[loop]->name.assign(r->name);
  }
  for (int v = 1; v <= data->problem()->last_variable; ++v) data->setbc(v, 0, p.where);
  if (named) {
    data->uniquename(args[1].text, args[1].where);
    data->path_name.assign(args[1].text);
    d.loops[loop]->name.assign(args[1].text);
  }
}

// Places a single joint outside any loop. Its number travels in args[0].ival to node_point_bcs,
// which applies the point conditions there; cur_joint is not touched.
void PDEParser::node_point(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::node_point", data->thread);
  PDEParserValue& p = args[2];
  // The coordinate count is read before place_joint consumes the point. A point with three
  // coordinates gets flag 8, any other gets flag 4.
  int count = p.count;
  int j = place_joint(data, p);
  data->domain_spec().joints[j]->flags |= count == 3 ? 8 : 4;
  data->start_joint = j;
  // With cur_loop at 0, the test in end_loop finds no loop to attach to the region.
  data->cur_loop = 0;
  args[0].ival = j;
}

void PDEParser::fixed_point(PDEParserValue* args) {
  data->raise_at(args[0].where, "FIXED POINT has been renamed NODE POINT");
}

void PDEParser::node_point_bcs(PDEParserValue* args) { data->apply_pointbcs(args[0].ival); }

void PDEParser::end_loop(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::end_loop", data->thread);
  DomainSpec& d = data->domain_spec();
  // Both numbers must be positive, as 0 stands for none. push_unique keeps a loop from being
  // listed twice in its region.
  if (data->cur_loop > 0 && data->cur_region > 0)
    d.regions[data->cur_region]->loops.push_unique(data->cur_loop);
  // Point conditions are applied when the path leaves a joint; the last joint has no following
  // segment keyword, so it is served here.
  data->apply_pointbcs(data->cur_joint);
  // Labels still open are closed with the loop, so none runs on into the next one.
  for (int i = 1; i <= data->loop_labels.length(); ++i)
    if (data->label_open[i]) data->end_loopalias(i);
}

void PDEParser::segment_done(PDEParserValue* args) {
  // An implicit curve keeps its equation in the segment's value for its
  // further TO points; the segment is complete now.
  drop(take(args[1]));
  // Layer, surface and periodic map hold for one segment statement. Without this reset, the next
  // statement would start with cur_periodic still naming the old map.
  data->cur_layer = data->cur_surface = data->cur_periodic = 0;
  data->bc_place = 0;
}

void PDEParser::label(PDEParserValue* args) { data->start_loopalias(args[2].text); }

void PDEParser::endlabel(PDEParserValue* args) { data->end_loopalias(args[2].text); }

void PDEParser::segment_keyword(PDEParserValue* args) {
  // Conditions written after a point belong to that point, so they must be applied before the new
  // segment moves cur_joint on.
  data->apply_pointbcs(data->cur_joint);
  // in_spline steers line_segment, line_done and the two list actions until one of the latter
  // three clears it.
  data->in_spline = args[0].text.compare_cstr("SPLINE") == 0 ? 1 : 0;
}

void PDEParser::to_point(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::to_point", data->thread);
  // The target's location is kept with the joint number, so that the segment actions can report
  // errors at the TO point.
  args[0].where = args[1].where;
  int j = place_joint(data, args[1]);
  args[0].ival = j;
}

void PDEParser::to_close(PDEParserValue* args) {
  if (data->problem()->dimensions == 1)
    data->raise_at(args[0].where, "1D Layout should not retrace to start.");
  // The stored joint number is reused instead of comparing coordinates, so the loop closes exactly
  // on its first joint.
  args[0].ival = data->start_joint;
}

// Adds one straight or spline piece from cur_joint to the target. A LINE edge is complete at once;
// spline edges are only created and collected here, and line_done shapes them together when all
// points are known.
void PDEParser::line_segment(const PDEParserValue& target, bool first) {
  DomainSpec& d = data->domain_spec();
  int j = target.ival;
  // A target equal to the current joint would give a piece of no length, so it adds nothing.
  if (j == data->cur_joint) return;
  int e;
  if (data->in_spline) {
    if (first) {
      data->spline_joints.resize(0, 0);
      data->spline_edges.resize(0, 0);
      // The starting joint goes in first, so the list of joints is one longer than the list of
      // edges: three distinct steps give four joints and three edges.
      data->spline_joints.push(data->cur_joint);
    }
    e = d.edges.new_edge(data->cur_joint, j, data->path_name.c_str());
    data->spline_joints.push(j);
    data->spline_edges.push(e);
    d.changed = 1;
  } else {
    e = d.edges.make_line_edge(data->cur_joint, j, d.limits, data->path_name.c_str());
  }
  // The edge is logged while cur_joint is still its start; only then does the path move on.
  data->log_seg(e, target.where);
  data->cur_joint = j;
}

void PDEParser::line_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::line_to", data->thread);
  line_segment(args[1], true);
}

void PDEParser::line_more(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::line_more", data->thread);
  // If the first target was skipped because it equalled the current joint, the list is still empty
  // and this point opens the spline instead.
  line_segment(args[1], data->spline_joints.size() == 0);
}

void PDEParser::line_done(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::line_done", data->thread);
  if (!data->in_spline) return;
  // No edges were collected if each target repeated the current joint; then there is nothing to
  // shape.
  if (data->spline_edges.size() > 0)
    DomainScriptHooks::make_spline_edges(data->domain_spec(), data->spline_joints,
                                         data->spline_edges);
  data->in_spline = 0;
  // Both lists must end up empty, because line_more takes an empty joint list as the sign of a new
  // spline.
  data->spline_joints.resize(0, 0);
  data->spline_edges.resize(0, 0);
}

void PDEParser::line_list2(PDEParserValue* args) {
  data->bdryarray(args[3], args[5], data->in_spline != 0);
  // The flag is passed on first and then cleared, so a following line_done returns at once.
  data->in_spline = 0;
}

void PDEParser::line_list1(PDEParserValue* args) {
  data->bdrymatrix(args[3], data->in_spline != 0);
  // Cleared for the same reason as in line_list2.
  data->in_spline = 0;
}

void PDEParser::arc_radius(PDEParserValue* args) {
  // The arc's value carries its data to the later actions: after arc_radius, rval is the radius
  // and ival2 is 2; after arc_center, rval is the tilt angle and ival2 is 1.
  args[0].rval = args[2].rval;
  args[0].ival2 = 2;
  data->domain_spec().changed = 1;
}

void PDEParser::arc_center(PDEParserValue* args) {
  int p = current_production();
  PDEParserValue& c = args[2];
  // The tilt is the fourth value in production 463 and the fifth in 464; the remaining form has
  // none and gets 0.
  double tilt = p == 463 ? args[3].rval : p == 464 ? args[4].rval : 0;
  args[0].x = c.x;
  args[0].y = c.y;
  args[0].z = c.z;
  // The centre's coordinates have been copied, so its tree is no longer needed.
  drop(take(c));
  args[0].rval = tilt;
  args[0].ival2 = 1;
  data->domain_spec().changed = 1;
}

// One arc edge logged from the current joint; the edge.
int PDEParser::arc_edge(int to, int third, int mode, const double center[2], double radius,
                        double angle, const TextLoc& where) {
  // The callers use mode 0 for an arc through a third joint, 1 for a given centre, 2 for a given
  // radius, and 3 for a centre with a sweep angle, where no target joint is known and 0 is passed.
  DomainSpec& d = data->domain_spec();
  int e = d.edges.make_arc_edge(data->cur_joint, to, third, mode, center, radius, angle, d.limits,
                                where, data->path_name.c_str());
  if (e == 0) data->raise_at(where, "BAD ARC SPECIFICATION");
  data->log_seg(e, where);
  // The end is read from the edge, not from the argument: the edge may be negative, and in mode 3
  // the target joint comes from the new edge itself.
  data->cur_joint = end_joint(d, e);
  return e;
}

void PDEParser::arc_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::arc_to", data->thread);
  double c[2] = {args[0].x, args[0].y};
  args[0].ival = arc_edge(args[1].ival, 0, 1, c, 0, args[0].rval, args[1].where);
}

void PDEParser::arc_radius_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::arc_radius_to", data->thread);
  double c[2] = {0, 0};
  args[0].ival = arc_edge(args[1].ival, 0, 2, c, args[0].rval, 0, args[1].where);
  // arc_continue reads rval as the tilt angle. Without this reset, a radius of 5 would be taken as
  // a tilt of 5 by the next TO point.
  args[0].rval = 0;
}

// Continues an arc round the centre of the edge before it, which is looked up by the number kept
// in arc.ival. The new edge replaces that number, so further points chain on.
void PDEParser::arc_continue(PDEParserValue& arc, const PDEParserValue& target) {
  DomainSpec& d = data->domain_spec();
  const Edge* prev = d.edges[abs_edge(arc.ival)];
  double c[2] = {prev->arc.cx, prev->arc.cy};
  int e = arc_edge(target.ival, 0, 1, c, 0, arc.rval, target.where);
  // The ends of a half turn lie opposite each other and don't tell which way round the arc goes,
  // so the limit is just under pi: a sweep of 3.0 passes, one of 3.1416 is refused.
  if (std::fabs(d.edges[abs_edge(e)]->arc.sweep) > 3.14)
    data->raise_at(target.where, "BAD ARC SPECIFICATION");
  arc.ival = e;
}

void PDEParser::arc_more(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::arc_more", data->thread);
  arc_continue(args[0], args[1]);
}

void PDEParser::arc_three_points(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::arc_three_points", data->thread);
  double c[2] = {0, 0};
  // The arc to the first point lies on the circle through all three.
  int through = args[1].ival, to = args[2].ival;
  args[0].ival = arc_edge(through, to, 0, c, 0, 0, args[1].where);
  // No tilt applies here, and arc_continue reads this field.
  args[0].rval = 0;
  data->domain_spec().changed = 1;
  // The second arc starts at the middle point, where arc_edge left cur_joint, and uses the centre
  // found for the first.
  arc_continue(args[0], args[2]);
}

void PDEParser::arc_angle(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::arc_angle", data->thread);
  // The location is read before take empties the value.
  TextLoc at = args[2].tree ? args[2].tree->where : args[2].where;
  double a = data->stageize(take(args[2]), at);
  // An angle of zero adds no edge and leaves the current joint in place.
  if (a == 0) return;
  // From here on the angle is in radians: 90 degrees becomes 1.5708. The test below is written as
  // a negated comparison so that a NaN is refused as well, and its small margin lets a full turn
  // pass despite rounding.
  if (data->degrees) a *= kPi / 180.0;
  // A boundary goes round its centre at most once: more retraces the
  // circle, which no region can have as its border.
  if (!(std::fabs(a) <= 2 * kPi * (1 + 1e-12)))
    data->raise_at(at, "BAD ARC SPECIFICATION\nAn arc ANGLE sweeps at most one full turn");
  double arcbreak = data->problem()->arcbreak > 0 ? data->problem()->arcbreak : 1.0;
  int pieces = 1;
  // Cuts until no piece exceeds pi times arcbreak. With arcbreak 1, an angle of 270 degrees
  // (4.712) is too long as one piece, but two of 2.356 fit.
  while (std::fabs(a / pieces) > kPi * arcbreak) {
    if (++pieces > kMaxArcPieces) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "BAD ARC SPECIFICATION\nThe arc needs more than %d pieces: ARCBREAK is too small",
                    kMaxArcPieces);
      data->raise_at(at, text);
    }
  }
  double c[2] = {args[0].x, args[0].y};
  // Each call starts where the last one moved cur_joint, so the pieces join up. The sign of the
  // angle stays in each piece and keeps the direction.
  for (int i = 1; i <= pieces; ++i) args[0].ival = arc_edge(0, 0, 3, c, 0, a / pieces, at);
}

void PDEParser::curve(PDEParserValue* args) {
  // The equation left = right is stored as left minus right, which is zero on the curve.
  Tree* t = new Tree(TreeOp::subop, args[2].where);
  t->set_leaf(1, take(args[2]));
  t->set_leaf(2, take(args[3]));
  args[0].tree = t;
  // The marks 32 here and 16 in adapt_curve leave the four lowest bits free for the direction that
  // curve_to adds.
  args[0].ival = 32;
}

void PDEParser::adapt_curve(PDEParserValue* args) {
  args[0].tree = take(args[3]);
  args[0].ival = 16;
}

// Turns a coordinate name and a sign into one bit: 1 and 2 for plus and minus along the first
// coordinate, 4 and 8 along the second. Other names leave n at 0 and are refused.
void PDEParser::by_direction(PDEParserValue* args, bool plus) {
  const IDRecord* s = args[1].id;
  int n = s && s->kind == SymKind::Coordinate ? s->value : 0;
  if (n != 1 && n != 2) data->raise_at(args[1].where, "Coordinate name required");
  args[0].ival = n == 1 ? (plus ? 1 : 2) : (plus ? 4 : 8);
}

void PDEParser::by_plus(PDEParserValue* args) { by_direction(args, true); }

void PDEParser::by_minus(PDEParserValue* args) { by_direction(args, false); }

void PDEParser::by_clause(PDEParserValue* args) { args[0].ival = args[2].ival; }

// Traces an implicit curve from the current joint to the target, then cuts it into pieces if it
// turns too far, logging each piece in order of travel.
void PDEParser::curve_segment(PDEParserValue& curve, const PDEParserValue& target) {
  DomainSpec& d = data->domain_spec();
  int to = target.ival;
  if (to == data->cur_joint)
    data->raise_at(target.where, "Starting and ending a curve at the same point is ambiguous.");
  // The edge gets a copy, because curve.tree has to serve further TO points until segment_done
  // drops it.
  Tree* expression = data->keep_symbol_tree(copy_tree(curve.tree));
  int e = d.edges.make_implicit_edge(data->cur_joint, to, expression, curve.ival, d.limits,
                                     data->path_name.c_str());
  Edge* edge = d.edges[abs_edge(e)];
  const RKtrace* trace = edge->implicit.tracer;
  // The trace arrays count from 1, so the size is also the index of the last point. Without a
  // tracer the turning is 0 and the curve stays whole.
  int points = trace ? trace->turning.size() : 0;
  double turning = points > 0 ? std::fabs(trace->turning[points]) : 0;
  // Each piece is meant to turn by less than a quarter turn: a turning of 2.0 gives 2.27, cut to 2
  // pieces of about 1.0 each; a turning of pi gives 3.
  int pieces = static_cast<int>(2 * turning / kPi + 1);
  if (pieces > 1) {
    int from = data->cur_joint;
    int k = 1;
    for (int f = 1; f < pieces; ++f) {
      // The cut goes to the first traced point that reaches this share of the turning. The wanted
      // value grows with f, so k goes on from the last cut.
      double wanted = turning * f / pieces;
      while (k < points && std::fabs(trace->turning[k]) < wanted) ++k;
      double at[3] = {trace->points[k].x, trace->points[k].y, 0};
      int j = d.joints.add_joint(at, data->axis);
      int piece = d.edges.segment_implicit_edge(from, j, abs_edge(e));
      data->log_seg(piece, target.where);
      from = j;
    }
    // The remainder starts at the last cut.
    edge = d.edges[abs_edge(e)];
    edge->length = d.edges.remake_icurve(abs_edge(e), from, to);
    // The remainder's start must move to the last cut. On an edge run backwards, the start of
    // travel is joint2.
    if (e > 0)
      edge->joint1 = from;
    else
      edge->joint2 = from;
    // The edge now covers only the remainder, so its box is set again.
    edge->set_box();
    data->cur_joint = from;
  }
  data->log_seg(e, target.where);
  data->cur_joint = to;
  d.changed = 1;
}

void PDEParser::curve_to(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::curve_to", data->thread);
  // The direction bits stay in the curve's value, so curve_more uses them for later points too: 32
  // with direction 4 gives 36.
  args[0].ival |= args[1].ival;
  curve_segment(args[0], args[2]);
}

void PDEParser::curve_more(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::curve_more", data->thread);
  curve_segment(args[0], args[1]);
}

void PDEParser::fillet(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::fillet", data->thread);
  TextLoc at = args[1].tree ? args[1].tree->where : args[1].where;
  double r = data->stageize(take(args[1]), at);
  // Production 457 is the fillet; the other form sharing this action is the bevel.
  bool rounded = current_production() == 457;
  data->bevlet(rounded ? edge_fillet : edge_bevel, args[0].where, r);
  if (rounded) data->domain_spec().changed = 1;
}

void PDEParser::boundaries_done(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::boundaries_done", data->thread);
  // Runs as the closing action of the section, when the edges next to each fillet or bevel have
  // been made.
  filletize(data->domain_spec());
}

void PDEParser::periodic_sign(PDEParserValue* args) {
  // Production 455 gives plus, the other form minus. periodic_map passes this sign to
  // new_periodic, and point_periodic uses it as the weight of each variable.
  args[0].rval = current_production() == 455 ? 1.0 : -1.0;
}

void PDEParser::periodic_map(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::periodic_map", data->thread);
  PDEData* pd = data->problem();
  int p = current_production();
  // Number of images written in the script. The rest are filled with the plain coordinates, which
  // map to themselves: with two given, the third image is coordinate 3.
  int given = p == 446 ? 1 : p == 447 ? 2 : 3;
  // The coordinate images first: a missing coordinate leaves the given
  // images with their values.
  Tree* images[3] = {nullptr, nullptr, nullptr};
  try {
    for (int k = given; k < 3; ++k) images[k] = coordinate_leaf(pd, k + 1, args[0].where);
  } catch (...) {
    // Nothing else owns the leaves made so far, so they are freed before the exception goes on.
    for (Tree*& t : images) Free_Tree(t);
    throw;
  }
  for (int k = 0; k < given; ++k) images[k] = take(args[2 + k]);
  data->cur_periodic =
      data->new_periodic(images[0], images[1], images[2], args[0].where, args[0].rval);
}

// Selects the variable that the following map_source action describes, and marks it so that a
// second map for it is refused.
void PDEParser::periodic_variable(PDEParserValue* args) {
  int v = data->forcevar(args[2]);
  Periodic* p = data->domain_spec().periodics[data->cur_periodic];
  if (p->flags[v]) data->raise_at(args[2].where, "Duplicate Periodic Map");
  p->flags[v] = 1;
  data->map_target = v;
}

void PDEParser::map_source_name(PDEParserValue* args) {
  Periodic* p = data->domain_spec().periodics[data->cur_periodic];
  int v = data->map_target;
  const IDRecord* s = args[0].id;
  if (s && s->kind == SymKind::Parameter) {
    const ParameterRecord* r = data->parameters()->record(s->value);
    // A parameter as the source means the variable maps to itself, scaled by the parameter's
    // constant value. A copy is folded, as the definition belongs to the parameter's record.
    p->image_vars[v] = static_cast<uint16_t>(v);
    p->weights[v] = data->constize(copy_tree(r ? r->definition : nullptr), args[0].where, false);
    return;
  }
  // Another variable as the source: if variable 2 is mapped from variable 3, image_vars[2] is 3
  // with weight 1.
  int w = data->forcevar(args[0]);
  p->image_vars[v] = static_cast<uint16_t>(w);
  p->weights[v] = 1;
}

void PDEParser::map_source_literal(PDEParserValue*) {
  Periodic* p = data->domain_spec().periodics[data->cur_periodic];
  int v = data->map_target;
  p->image_vars[v] = static_cast<uint16_t>(v);
  p->weights[v] = 1;
}

void PDEParser::map_source_negate(PDEParserValue*) {
  Periodic* p = data->domain_spec().periodics[data->cur_periodic];
  // The weight must already be set, so this action has to follow the one for the source.
  p->weights[data->map_target] = -p->weights[data->map_target];
}

void PDEParser::point_periodic(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::point_periodic", data->thread);
  PDEData* pd = data->problem();
  // The two identity images are made before the given one is taken or any periodic is added, so a
  // failure here leaves nothing half built.
  Tree* y = coordinate_leaf(pd, 2, args[1].where);
  Tree* z;
  try {
    z = coordinate_leaf(pd, 3, args[1].where);
  } catch (...) {
    Free_Tree(y);
    throw;
  }
  data->clear_bc(data->surface_count);
  DomainSpec& d = data->domain_spec();
  int n = d.periodics.one_more();
  Periodic* p = d.periodics[n];
  p->kind = 256;
  p->joint_pairs.add_pair(data->cur_joint, 0);
  // The joint also records the number of its map, so the two refer to each other.
  d.joints[data->cur_joint]->add_periodic_image(n);
  Tree* map = new Tree(TreeOp::vector, args[1].where);
  // Only the first image comes from the script; the other coordinates map to themselves.
  map->set_leaf(1, take(args[3]));
  map->set_leaf(2, y);
  map->set_leaf(3, z);
  // Images beyond the problem's dimension are not part of the map.
  for (int k = pd->dimensions + 1; k <= 3; ++k) {
    // The leaf is detached before it is freed, so the map never points to a released tree. In a 2D
    // problem this removes leaf 3, in 1D leaves 2 and 3.
    Tree* unused = map->leaf(k);
    map->set_leaf(k, nullptr);
    Free_Tree(unused);
  }
  map->nleaf = static_cast<uint8_t>(pd->dimensions);
  p->map = map;
  int nv = pd->last_variable;
  p->image_vars.resize(nv, nv);
  p->weights.resize(nv, nv);
  p->flags.resize(nv, nv);
  // Each variable is mapped from itself, with the sign from periodic_sign as its weight.
  for (int i = 1; i <= nv; ++i) {
    p->image_vars[i] = static_cast<uint16_t>(i);
    p->weights[i] = args[1].rval;
  }
}

void PDEParser::loop_merge(PDEParserValue*) {
  data->merge_layers.push(static_cast<uint16_t>(data->cur_layer));
}

// Fills the table through which the parser reaches these routines. Its indexes are not the
// production numbers: entries 194 to 196 share region_tag, which tells its forms apart by
// productions 341 to 343. A change in the grammar must be carried into both.
void add_boundary_actions(PDEParser::ActionRoutine* r) {
  r[18] = &PDEParser::boundaries_done;
  r[190] = &PDEParser::boundary_defaults;
  r[191] = &PDEParser::end_region;
  r[192] = &PDEParser::boundaries;
  r[193] = &PDEParser::end_loop;
  r[194] = r[195] = r[196] = &PDEParser::region_tag;
  r[197] = r[198] = r[199] = &PDEParser::limited_region_tag;
  r[200] = &PDEParser::region_number;
  r[201] = &PDEParser::region_name;
  r[213] = &PDEParser::segment_done;
  r[214] = &PDEParser::label;
  r[215] = &PDEParser::endlabel;
  r[216] = &PDEParser::node_point_bcs;
  r[217] = &PDEParser::node_point;
  r[218] = &PDEParser::fixed_point;
  r[219] = r[220] = &PDEParser::loop_start;
  r[236] = &PDEParser::point_periodic;
  r[240] = &PDEParser::loop_merge;
  r[241] = &PDEParser::line_done;
  r[242] = &PDEParser::line_to;
  r[243] = &PDEParser::line_more;
  r[244] = &PDEParser::line_list2;
  r[245] = &PDEParser::line_list1;
  r[246] = &PDEParser::arc_angle;
  r[247] = &PDEParser::arc_to;
  r[248] = &PDEParser::arc_radius_to;
  r[249] = &PDEParser::arc_three_points;
  r[250] = &PDEParser::arc_more;
  r[251] = &PDEParser::curve_to;
  r[252] = &PDEParser::curve_more;
  r[253] = &PDEParser::curve;
  r[254] = &PDEParser::adapt_curve;
  r[255] = &PDEParser::by_clause;
  r[256] = &PDEParser::by_plus;
  r[257] = &PDEParser::by_minus;
  r[258] = &PDEParser::segment_keyword;
  r[259] = r[260] = r[261] = &PDEParser::periodic_map;
  r[262] = &PDEParser::periodic_variable;
  r[263] = &PDEParser::map_source_name;
  r[264] = &PDEParser::map_source_literal;
  r[265] = &PDEParser::map_source_negate;
  r[266] = r[267] = &PDEParser::periodic_sign;
  r[268] = r[269] = &PDEParser::fillet;
  r[272] = &PDEParser::arc_radius;
  r[273] = r[274] = r[275] = &PDEParser::arc_center;
  r[289] = &PDEParser::to_point;
  r[290] = &PDEParser::to_close;
}
