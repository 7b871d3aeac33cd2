// EXTRUSION and ROTATION sections, SURFACE and LAYER statements, and the
// PLANE, SPHERE and CYLINDER surface functions.
#include <cmath>

#include "base/rt_exception.h"
#include "base/trace.h"
#include "containers/points.h"
#include "control/pde_data.h"
#include "expr/coordinate_leaf.h"
#include "expr/tree.h"
#include "geometry/domain_spec.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"

namespace {

// Takes the pointer by value, so that the result of take can be freed in one call.
void drop(Tree* t) { Free_Tree(t); }

Tree* take(PDEParserValue& v) {
  Tree* t = v.tree;
  v.tree = nullptr;
  return t;
}

// Surfaces are functions of the coordinates: a script that reaches one
// before its COORDINATES has no names to build them with. Checked before
// anything is built, so that nothing is left behind; the names come all at
// once, so coord cannot fail after it.
void require_coordinates(PDEParserData* data, const TextLoc& where) {
  // The leaf itself is not wanted: building it raises the error at a useful location if the names
  // do not exist yet.
  Tree* z = coordinate_leaf(data->problem(), 3, where);
  Free_Tree(z);
}

// The leaf has an empty location, so errors about missing names must be found earlier, by
// require_coordinates, which has the real one.
Tree* coord(PDEData* pd, int n) { return coordinate_leaf(pd, n, TextLoc()); }

// Takes ownership of both operands. The node gets no location; callers set it on the finished
// root.
Tree* binary(int op, Tree* a, Tree* b) {
  Tree* t = new Tree(op);
  t->set_leaf(1, a);
  t->set_leaf(2, b);
  return t;
}

Tree* unary(int op, Tree* a) {
  Tree* t = new Tree(op);
  t->set_leaf(1, a);
  return t;
}

// A surface from the height expression f, in the third coordinate.
void surface_from(PDEParserData* data, PDEParserValue& f, const BString& name,
                  const TextLoc& where) {
  require_coordinates(data, where);
  // Rotation heights are angles. They are converted before the copy is made, so that both trees
  // hold the converted expression; toradians makes the same conversion call.
  if (data->axis) data->convert_angle(f, Tree::RADIANS, Tree::DEGREES);
  Tree* e = take(f);
  // axial_sheet needs the height by itself as well as the difference, and e is about to become a
  // leaf of that difference, hence the second tree.
  Tree* copy = data->axis ? copy_tree(e) : nullptr;
  // The surface is stored as third coordinate minus height, which is zero on the surface: height 5
  // gives z - 5, zero at z = 5.
  Tree* tree = new Tree(TreeOp::subop, where);
  tree->set_leaf(1, coord(data->problem(), 3));
  tree->set_leaf(2, e);
  if (data->axis)
    data->axial_sheet(tree, copy, name, where);
  else
    data->addsheet(tree, name, where);
}

}  // namespace

void PDEParser::extrusion_tag(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::extrusion_tag", data->thread);
  // Several grammar rules share this action, so the production number tells them apart: 303 gives
  // 1, 304 gives -1 and the remaining one 0.
  int p = current_production();
  int periodicity = p == 303 ? 1 : p == 304 ? -1 : 0;
  data->extrux(periodicity, args[0]);
}

// Leaves data->axis at zero on success, which makes surface_from and extrusion_done take their
// plain path. The coordinates are built first because the surfaces that follow are functions of
// them.
void PDEParser::extrusion_keyword(PDEParserValue* args) {
  data->build_coords();
  data->axis = data->problem()->axis_letter;
  if (data->axis) data->raise_at(args[0].where, "XCYLINDER3 or YCYLINDER3 require ROTATION");
}

// The counterpart of extrusion_keyword: here a zero axis letter is the error, and the nonzero one
// switches the later surface actions to their axial path.
void PDEParser::rotation_keyword(PDEParserValue* args) {
  data->build_coords();
  data->axis = data->problem()->axis_letter;
  if (!data->axis)
    data->raise_at(args[0].where, "Rotation allowed only in XCYLINDER3 or YCYLINDER3");
}

void PDEParser::extrusion_begin(PDEParserValue*) { data->cur_periodic = 0; }

// An unnamed surface passes an empty name. The extrusion forms differ in where the expression
// sits: fourth value here, second in extrusion_next, third after the name in extrusion_named.
void PDEParser::extrusion_first(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::extrusion_first", data->thread);
  data->valued_sheet(BString(), args[3]);
}

void PDEParser::extrusion_next(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::extrusion_next", data->thread);
  data->valued_sheet(BString(), args[1]);
}

void PDEParser::extrusion_named(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::extrusion_named", data->thread);
  data->valued_sheet(args[1].text, args[2]);
}

void PDEParser::surface(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::surface", data->thread);
  surface_from(data, args[3], BString(), args[0].where);
}

void PDEParser::surface_named(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::surface_named", data->thread);
  // When uniquename returns false no surface is added, and the expression stays in args[4].
  if (!data->uniquename(args[1].text, args[1].where)) return;
  surface_from(data, args[4], args[1].text, args[0].where);
}

void PDEParser::layer(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::layer", data->thread);
  // The name is checked first, so a name that uniquename rejects adds no layer.
  if (data->uniquename(args[1].text, args[1].where)) data->addlayer(args[1].text);
}

void PDEParser::surface_section(PDEParserValue*) {
  PDEData* pd = data->problem();
  pd->curvegrid = 1;
  pd->curveall = 1;
  pd->embedded_surface = 1;
}

// Sizes the per-layer arrays from the number of layer names, so it has to run after the last layer
// has been added. With four layers each array is resized to 4.
void PDEParser::extrusion_done(PDEParserValue*) {
  KX_TRACE_THREAD("PDEParserActions::extrusion_done", data->thread);
  DomainSpec& d = data->domain_spec();
  int layers = d.layernames.length();
  d.layervoid.Resize(layers, layers);
  d.layeralign.Resize(layers, layers);
  d.layermerge.Resize(layers, layers);
  d.axial = static_cast<uint8_t>(data->axis);
  if (data->axis) d.changed = 1;
}

void PDEParser::plane(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::plane", data->thread);
  // The points are read from x, y and z, the fields that fold_point fills, so their trees are no
  // longer needed and can be freed before any error is raised.
  const PDEParserValue* p[3] = {&args[2], &args[4], &args[6]};
  double a[3] = {p[0]->x, p[0]->y, p[0]->z};
  double b[3] = {p[1]->x, p[1]->y, p[1]->z};
  double c[3] = {p[2]->x, p[2]->y, p[2]->z};
  for (int i = 0; i < 3; ++i) drop(take(args[2 + 2 * i]));
  require_coordinates(data, args[0].where);
  double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  // The cross product of the two edge vectors from the first point is normal to the plane.
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The length of the cross product is this product times the sine of the angle between the edges,
  // so comparing with it tests for co-linear points independently of the model's size.
  double scale = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) *
                 std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // The tests run from left to right, so n[2] is divided by len only once len is known to be
  // nonzero. A tiny n[2] means a vertical plane, which has no height function, and the divisions
  // below would blow up.
  if (len <= 1e-12 * scale || len == 0 || std::fabs(n[2] / len) <= 1e-12)
    data->raise_at(args[0].where,
                   "PLANE Declaration is Invalid.\nPlane is vertical or points are co-linear.");
  for (double& k : n) k /= len;
  double dist = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
  // Solves the plane equation for z. Points (0,0,1), (1,0,1) and (0,1,2) give a normal along
  // (0,-1,1), so c0 = 1, c1 = 0 and c2 = 1: z = 1 + y.
  double c0 = dist / n[2], c1 = -n[0] / n[2], c2 = -n[1] / n[2];
  PDEData* pd = data->problem();
  // Builds (c0 + x * c1) + y * c2 as an ordinary expression, usable wherever a surface height is
  // expected.
  Tree* t = binary(TreeOp::addop,
                   binary(TreeOp::addop, new Tree(c0),
                          binary(TreeOp::mulop, coord(pd, 1), new Tree(c1))),
                   binary(TreeOp::mulop, coord(pd, 2), new Tree(c2)));
  t->where = args[0].where;
  args[0].tree = t;
}

void PDEParser::sphere(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::sphere", data->thread);
  require_coordinates(data, args[0].where);
  double xc = args[2].x, yc = args[2].y, zc = args[2].z;
  drop(take(args[2]));
  // The location is saved before the tree is handed to stageize, because the zero radius error
  // still needs it.
  TextLoc at = args[3].tree ? args[3].tree->where : args[3].where;
  double r = data->stageize(take(args[3]), at);
  if (r == 0) data->raise_at(at, "SPHERE declaration is Invalid.\nRadius is zero.");
  PDEData* pd = data->problem();
  Tree* dx = unary(TreeOp::square, binary(TreeOp::subop, coord(pd, 1), new Tree(xc)));
  Tree* dy = unary(TreeOp::square, binary(TreeOp::subop, coord(pd, 2), new Tree(yc)));
  // Outside the circle this difference is negative, and the maximum with 0 below keeps the square
  // root defined. With centre (0,0,1) and radius 2 the height is 3 at the centre and 1 everywhere
  // beyond the rim.
  Tree* inside = binary(TreeOp::subop, new Tree(r * r), binary(TreeOp::addop, dx, dy));
  Tree* t = binary(TreeOp::addop, new Tree(zc),
                   unary(TreeOp::sqrt, binary(TreeOp::maxop, inside, new Tree(0.0))));
  t->where = args[0].where;
  args[0].tree = t;
  data->domain_spec().changed = 1;
}

// Packs the geometry into a cylspec node of constant points instead of writing out a height
// expression. No coordinate leaves are built, so require_coordinates is not called here.
void PDEParser::cylinder(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::cylinder", data->thread);
  double p1[3] = {args[2].x, args[2].y, args[2].z};
  double p2[3] = {args[4].x, args[4].y, args[4].z};
  TextLoc first = args[2].where;
  drop(take(args[2]));
  drop(take(args[4]));
  TextLoc at = args[5].tree ? args[5].tree->where : args[5].where;
  double r = data->stageize(take(args[5]), at);
  if (r == 0) data->raise_at(at, "CYLINDER declaration is Invalid.\nRadius is zero.");
  double dx = p2[0] - p1[0], dy = p2[1] - p1[1], dz = p2[2] - p1[2];
  double h = std::sqrt(dx * dx + dy * dy);
  // A vertical axis has no height function: slope and ratio would divide by zero.
  if (h == 0)
    data->raise_at(args[4].where, "CYLINDER declaration is Invalid.\nAxis is vertical.");
  double l = std::sqrt(dx * dx + dy * dy + dz * dz);
  // With the sign applied below, slope is the rise of the axis per unit of horizontal distance:
  // negative when the second point is lower.
  double slope = std::fabs(dz) / h;
  if (p1[2] > p2[2]) slope = -slope;
  // The ratio is the axis length over its horizontal length. For (0,0,0) to (3,4,5), h is 5 and l
  // about 7.07, so slope is 1 and ratio about 1.414.
  double ratio = l / h;
  // A negative radius is legal: r keeps its sign in the node and ratio becomes negative with it.
  if (r < 0) ratio = -ratio;
  Tree* t = new Tree(TreeOp::cylspec, first);
  // Leaf 1 is the first axis point, leaf 2 the horizontal unit direction, (0.6, 0.8, 0) in the
  // case above, and leaf 3 packs radius, slope and ratio. Whatever reads cylspec depends on this
  // layout.
  t->set_leaf(1, new Tree(DPoint3{p1[0], p1[1], p1[2]}, first));
  t->set_leaf(2, new Tree(DPoint3{dx / h, dy / h, 0}, first));
  t->set_leaf(3, new Tree(DPoint3{r, slope, ratio}, first));
  args[0].tree = t;
  data->domain_spec().changed = 1;
}

// The indexes are action codes, not production numbers: extrusion_tag is entered at 177 to 179 yet
// tests for productions 303 and 304.
void add_extrusion_actions(PDEParser::ActionRoutine* r) {
  r[17] = &PDEParser::extrusion_done;
  r[172] = &PDEParser::surface_section;
  r[173] = &PDEParser::extrusion_first;
  r[174] = &PDEParser::extrusion_next;
  r[175] = &PDEParser::extrusion_named;
  r[176] = &PDEParser::extrusion_begin;
  r[177] = r[178] = r[179] = &PDEParser::extrusion_tag;
  r[180] = &PDEParser::extrusion_keyword;
  r[181] = &PDEParser::rotation_keyword;
  r[182] = &PDEParser::layer;
  r[183] = &PDEParser::surface;
  r[184] = &PDEParser::surface_named;
  r[185] = &PDEParser::plane;
  r[186] = &PDEParser::sphere;
  r[187] = &PDEParser::cylinder;
}
