// Boundary conditions, MATERIALS and BOUNDARY CONDITIONS groups, region
// EXPLICIT and INACTIVE, mesh controls, and LAYER and SURFACE tags.
#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "equations/bc_table.h"
#include "expr/parameter.h"
#include "expr/tree.h"
#include "geometry/domain_spec.h"
#include "script/pde_actions.h"
#include "script/pde_parser_data.h"
#include "script/pde_parser_value.h"
#include "script/pde_sym_table.h"
#include "solvers/variable_list.h"

namespace {

// Moves the tree out of the parser value: the caller now owns it and must store or free it. A
// value without a tree gives null.
Tree* take(PDEParserValue& v) {
  Tree* t = v.tree;
  v.tree = nullptr;
  return t;
}

// The named variable must move the mesh; its record.
VariableRecord* require_mover(PDEParserData* data, const PDEParserValue& v) {
  int n = data->forcevar(v);
  VariableRecord* r = data->variable(n);
  if (r == nullptr || r->move_coordinate == 0)
    data->raise_at(v.where, "Variable is not a Mesh Mover");
  return r;
}

// Positions count from 1, which leaves 0 to mean that the name is not there.
int find_exact(const BStringVector& names, const BString& name) {
  for (int i = 1; i <= names.length(); ++i)
    if (names[i].compare(name) == 0) return i;
  return 0;
}

int find_nocase(const BStringVector& names, const BString& name) {
  for (int i = 1; i <= names.length(); ++i)
    if (names[i].compare_nocase(name) == 0) return i;
  return 0;
}

// The domain's number list at [row][column], grown to reach it.
NVector& entry(NVector3& table, int row, int column) {
  // Rows grow independently: asking for [2][5] makes the table at least two rows long and widens
  // row 2 alone.
  if (table.size() < row) table.Resize(row, row);
  if (table[row].size() < column) table[row].Resize(column, column);
  return table[row][column];
}

NVector& entry(NVector2& table, int row) {
  if (table.size() < row) table.Resize(row, row);
  return table[row];
}

LVector& entry(LVector2& table, int row) {
  if (table.size() < row) table.Resize(row, row);
  return table[row];
}

// Deactivates variable n in the current region (or its current layer).
void deactivate(PDEParserData* data, int n) {
  DomainSpec& d = data->domain_spec();
  int r = data->cur_region;
  // Within a layer the number is recorded for that layer and region alone. The varactive flag is
  // left as it was, because it covers the whole region.
  if (data->cur_layer > 0) {
    entry(d.layerreginactive, data->cur_layer, r).push(static_cast<uint16_t>(n));
    return;
  }
  Region* region = d.regions[r];
  // varactive may be shorter than the variable list; a number beyond its end has no flag to clear
  // but is still recorded in reginactive.
  if (region && n <= region->varactive.size()) region->varactive[n] = 0;
  entry(d.reginactive, r).push(static_cast<uint16_t>(n));
}

}  // namespace

void PDEParser::section_reset(PDEParserValue* args) {
  paragraphs(args);
  // Once the block flags are cleared, bc and nobc apply conditions directly again instead of
  // filing them under the last group.
  data->in_material = 0;
  data->in_bc_block = 0;
}

void PDEParser::material(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::material", data->thread);
  const BString& name = args[0].text;
  // DEFAULT, in any letter case, gets no entry in material_names, and cur_material keeps its
  // earlier value.
  if (name.compare_nocase_cstr("DEFAULT") == 0) {
    data->in_material = 0;
    data->in_default_material = 1;
    data->default_material_seen = 1;
    return;
  }
  data->in_material = 1;
  data->in_default_material = 0;
  // A known name selects its entry again. A new one is appended, and the parameter and definition
  // lists grow with the names, so that m means the same material in all three.
  int m = find_exact(data->material_names, name);
  if (m == 0) {
    data->material_names.push(name);
    m = data->material_names.length();
    data->material_params.Resize(m, m);
    data->material_defs.resize(m, m);
  }
  data->cur_material = m;
}

void PDEParser::bc_group(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::bc_group", data->thread);
  data->in_bc_block = 1;
  // A known name selects its group again, so further conditions are appended to it. Kinds,
  // variables and trees are parallel lists with one entry per condition.
  int b = find_exact(data->bc_block_names, args[0].text);
  if (b == 0) {
    data->bc_block_names.push(args[0].text);
    b = data->bc_block_names.length();
    data->bc_block_kinds.Resize(b, b);
    data->bc_block_vars.Resize(b, b);
    data->bc_block_trees.resize(b, b);
  }
  data->cur_bc_block = b;
}

void PDEParser::use_material(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::use_material", data->thread);
  int m = find_nocase(data->material_names, args[2].text);
  if (m == 0) data->raise_at(args[2].where, "Undefined Material Name");
  // Entry i of the parameters pairs with entry i of the definitions. The trees are copied because
  // the material keeps its own for use in other regions.
  const LVector& params = data->material_params[m];
  for (int i = 1; i <= params.size(); ++i)
    data->parameters()->set_definition(params[i], data->cur_region, data->cur_layer,
                                       copy_tree(data->material_defs[m][i]));
}

void PDEParser::use_bc(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::use_bc", data->thread);
  int b = find_nocase(data->bc_block_names, args[2].text);
  if (b == 0) data->raise_at(args[2].where, "Undefined BC Group Name");
  // Replays the recorded conditions in the order written. Trees are copied so that the group can
  // be used again, and an entry made by nobc is passed on as kind 0 with a null tree. The location
  // handed over is that of the use, not of the group's definition.
  for (int i = 1; i <= data->bc_block_kinds[b].size(); ++i) {
    const Tree* t = data->bc_block_trees[b].size() >= i ? data->bc_block_trees[b][i] : nullptr;
    data->applybc(data->bc_block_kinds[b][i], static_cast<IDRecord*>(data->bc_block_vars[b][i]),
                  t ? copy_tree(t) : nullptr, args[2].where);
  }
}

// First half of a condition: the kind and the variable's symbol are left in args[0], where bc
// finds them together with the right-hand side in args[2].
void PDEParser::bc_kind(PDEParserValue* args, int kind) {
  data->forcevar(args[2]);
  args[0].ival = kind;
  args[0].id = args[2].id;
}

void PDEParser::bc_natural(PDEParserValue* args) { bc_kind(args, bc_nat); }

void PDEParser::bc_value(PDEParserValue* args) { bc_kind(args, bc_val); }

void PDEParser::bc_contact(PDEParserValue* args) {
  bc_kind(args, bc_jmp);
  // The flag belongs to the problem as a whole, so a single contact condition turns it on.
  data->problem()->contact_conditions = 1;
}

void PDEParser::bc_velocity(PDEParserValue* args) {
  // Only a mesh-moving variable has a velocity condition; anything else
  // would leave the condition without a kind.
  VariableRecord* r = require_mover(data, args[2]);
  bc_kind(args, bc_vel);
  r->velocity_condition = 1;
}

void PDEParser::bc_time_derivative(PDEParserValue* args) {
  const IDRecord* f = args[0].id;
  // The leading symbol must be a differential operator with dc1 equal to 6. From there on it is
  // treated as a velocity condition, mesh-mover check included.
  if (f == nullptr || f->kind != SymKind::DifferentialOp || f->dc1 != 6)
    data->raise_at(args[0].where, "Illegal Symbol");
  bc_velocity(args);
}

void PDEParser::bc_explicit(PDEParserValue* args) {
  bc_kind(args, bc_expl);
  data->problem()->explicit_equations = 1;
}

void PDEParser::bc(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::bc", data->thread);
  // Tested ahead of the group branch, so a 1D script is refused inside a group as well. Point
  // conditions go through point_bc and do not meet this test.
  if (data->problem()->dimensions == 1)
    data->raise_at(args[0].where,
                   "1D scripts support only POINT boundary conditions.\nDid you omit the POINT "
                   "qualifier?");
  Tree* t = take(args[2]);
  if (data->in_bc_block) {
    // Inside a group nothing is applied yet: kind, symbol and tree are filed at the same position
    // of three lists, and the group owns the tree until use_bc copies it.
    int b = data->cur_bc_block;
    data->bc_block_kinds[b].push(args[0].ival);
    data->bc_block_vars[b].push(args[0].id);
    data->bc_block_trees[b].push(t);
    return;
  }
  data->applybc(args[0].ival, args[0].id, t, args[0].where);
}

void PDEParser::nobc(PDEParserValue* args) {
  int n = data->forcevar(args[2]);
  if (data->in_bc_block) {
    int b = data->cur_bc_block;
    // Kind 0 and a null tree stand for no condition and keep the three lists in step.
    data->bc_block_kinds[b].push(0);
    data->bc_block_vars[b].push(args[2].id);
    data->bc_block_trees[b].push(nullptr);
    return;
  }
  data->setbc(n, 0, args[2].where);
}

void PDEParser::freeze(PDEParserValue* args) {
  require_mover(data, args[2]);
  // The condition is passed as kind bc_fix with a zero node as its tree.
  data->applybc(bc_fix, args[2].id, new Tree(TreeOp::realzero, args[2].where), args[2].where);
}

void PDEParser::bc_equation(PDEParserValue* args) {
  data->raise_at(args[0].where, "This function is not currently supported.");
}

void PDEParser::var_element(PDEParserValue* args) {
  IDRecord* s = data->indexed_var(args[0], args[2]);
  if (s == nullptr) data->raise_at(args[0].where, "Variable Array name required");
  // The element's own symbol replaces the array name, so actions that read this value afterwards
  // deal with a single variable.
  args[0].id = s;
}

void PDEParser::point_bc(PDEParserValue* args, int kind) {
  // Point forms carry the variable in args[3] and the value in args[6]. The value's own location
  // is preferred when there is a tree.
  data->forcevar(args[3]);
  Tree* t = take(args[6]);
  TextLoc at = t ? t->where : args[6].where;
  data->pointbc(kind, args[3].id, t, at);
}

void PDEParser::point_value_bc(PDEParserValue* args) { point_bc(args, bc_vpt); }

void PDEParser::point_load_bc(PDEParserValue* args) { point_bc(args, bc_lpt); }

void PDEParser::point_velocity_bc(PDEParserValue* args) { point_bc(args, bc_velpt); }

void PDEParser::point_contact_bc(PDEParserValue* args) {
  data->problem()->contact_conditions = 1;
  point_bc(args, bc_jmp);
}

void PDEParser::mesh_control(PDEParserValue* args, bool density) {
  KX_TRACE_THREAD("PDEParserActions::mesh_spacing", data->thread);
  PDEData* pd = data->problem();
  Tree* t = take(args[2]);
  // A density is stored as its reciprocal, so the lists below hold spacings throughout: a density
  // of 4 becomes a spacing of 1/4. The new node takes over t.
  if (density) {
    Tree* r = new Tree(TreeOp::recipop, t ? t->where : args[2].where);
    r->set_leaf(1, t);
    t = r;
  }
  double value = 0;
  // A spacing that is not constant is entered with value 0; its tree is kept in either case.
  if (!data->if_constant(t, value)) value = 0;
  if (pd->mesh_control_trees == nullptr) pd->mesh_control_trees = new TreeVector();
  pd->mesh_control_trees->push(t);
  // k is the common position in the six mesh_control lists, which must be pushed together or their
  // entries drift apart. The branches below store k, not the spacing itself.
  int k = pd->mesh_control_trees->size();
  pd->mesh_control_values.push(value);
  pd->mesh_control_regions.push(static_cast<uint16_t>(data->cur_region));
  pd->mesh_control_loops.push(static_cast<uint16_t>(data->cur_loop));
  pd->mesh_control_layers.push(static_cast<uint16_t>(data->cur_layer));
  pd->mesh_control_surfaces.push(static_cast<uint16_t>(data->cur_surface));
  DomainSpec& d = data->domain_spec();
  int r = data->cur_region, layer = data->cur_layer, surface = data->cur_surface;
  // The narrowest context wins: a path within a region, then the region, then a layer or surface,
  // then the whole domain. Region 2 and layer 3 with no current loop lands in
  // layerregspaces[3][2]. The path slots and the domain hold one number, so a later control
  // replaces it, while the region, layer and surface lists accumulate.
  if (r > 0 && data->cur_loop > 0) {
    if (layer >= 1)
      data->layerspace[layer] = static_cast<uint16_t>(k);
    else if (surface >= 1)
      data->sheetspace[surface] = static_cast<uint16_t>(k);
    else
      data->path_spacing = k;
  } else if (r > 0) {
    if (layer > 0) {
      entry(d.layerregspaces, layer, r).push(static_cast<uint16_t>(k));
    } else if (surface >= 1) {
      entry(d.sheetregspaces, surface, r).push(static_cast<uint16_t>(k));
    } else {
      entry(d.regspaces, r).push(static_cast<uint16_t>(k));
      d.regions[r]->spaces.push(static_cast<uint16_t>(k));
    }
  } else if (layer > 0) {
    entry(d.layerspaces, layer).push(static_cast<uint16_t>(k));
  } else if (surface > 0) {
    entry(d.sheetspaces, surface).push(static_cast<uint16_t>(k));
  } else {
    d.mesh_control = k;
  }
  args[0].ival = 3;
}

void PDEParser::mesh_spacing(PDEParserValue* args) { mesh_control(args, false); }

void PDEParser::mesh_density(PDEParserValue* args) { mesh_control(args, true); }

void PDEParser::region_explicit(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::region_explicit", data->thread);
  PDEData* pd = data->problem();
  int n = data->forcevar(args[2]);
  pd->explicit_equations = 1;
  if (args[2].id == nullptr || args[2].id->kind != SymKind::Variable)
    data->raise_at(args[2].where, "Illegal EXPLICIT variable");
  DomainSpec& d = data->domain_spec();
  int r = data->cur_region;
  // The tree is owned locally from here, so each way out has to free it or hand it over.
  Tree* e = take(args[5]);
  if (data->cur_layer > 0) {
    entry(d.layerregexplicit, data->cur_layer, r).push(static_cast<uint16_t>(n));
    Free_Tree(e);
    return;
  }
  Region* region = d.regions[r];
  int nv = pd->last_variable;
  // Both lists are brought up to last_variable before n indexes them. The flag 2 marks the
  // variable explicit, where deactivate writes 0.
  if (region->varactive.size() < nv) region->varactive.resize(nv, nv);
  region->varactive[n] = 2;
  if (region->explicit_trees == nullptr) region->explicit_trees = new TreeVector();
  if (region->explicit_trees->size() < nv) region->explicit_trees->resize(nv, nv);
  Free_Tree((*region->explicit_trees)[n]);
  (*region->explicit_trees)[n] = e;
  entry(d.regexplicit, r).push(static_cast<uint16_t>(n));
}

void PDEParser::global_explicit(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::global_explicit", data->thread);
  PDEData* pd = data->problem();
  const IDRecord* s = args[3].id;
  if (s == nullptr || s->kind != SymKind::Global)
    data->raise_at(args[3].where, "Illegal EXPLICIT variable");
  pd->explicit_equations = 1;
  int ng = pd->nglobals;
  if (pd->gvaractive.size() < ng) pd->gvaractive.resize(ng, ng);
  if (pd->gexpliciteq == nullptr) pd->gexpliciteq = new TreeVector();
  if (pd->gexpliciteq->size() < ng) pd->gexpliciteq->resize(ng, ng);
  // Globals hold the last ng variable numbers, while the lists here count them from 1. With
  // last_variable 10 and three globals the first is 8, so a symbol value of 9 gives g = 2.
  int first_global = pd->last_variable - ng + 1;
  int g = s->value - first_global + 1;
  Tree* e = take(args[6]);
  if (g < 1 || g > ng) {
    // The tree has already been taken from args[6], so it is freed before the error leaves the
    // routine.
    Free_Tree(e);
    data->raise_at(args[3].where, "Illegal EXPLICIT variable");
  }
  pd->gvaractive[g] = 2;
  Free_Tree((*pd->gexpliciteq)[g]);
  (*pd->gexpliciteq)[g] = e;
}

void PDEParser::inactive(PDEParserValue* args) {
  KX_TRACE_THREAD("PDEParserActions::inactive", data->thread);
  // The name stands in args[1] for production 373 and in args[2] otherwise, which lets one routine
  // serve both action codes.
  PDEParserValue& v = args[current_production() == 373 ? 1 : 2];
  int n = data->forcevar(v);
  data->problem()->inactive_variables = 1;
  const IDRecord* s = v.id;
  switch (s->kind) {
    case SymKind::Variable:
      deactivate(data, n);
      break;
    case SymKind::VariableArray:
      // Array elements have consecutive numbers: size 3 starting at 5 deactivates 5, 6 and 7.
      for (int i = 0; i < s->size; ++i) deactivate(data, n + i);
      break;
    case SymKind::ComplexVariable:
      deactivate(data, n);
      deactivate(data, n + 1);
      break;
    case SymKind::VectorVariable:
      for (int slot = 0; slot < 3; ++slot)
        if (s->comp[slot]) deactivate(data, s->comp[slot]);
      break;
    default:
      break;
  }
}

void PDEParser::layer_at(PDEParserValue& where, int n) {
  // Layers lie between surfaces, so there is one fewer: with 4 surfaces, layers 1 to 3 are
  // accepted and 4 is refused.
  if (n < 1 || n >= data->surface_count) data->raise_at(where.where, "Bad Layer Number");
  data->cur_layer = n;
  // A layer and a surface are not current together; surface_at clears the layer in the same way,
  // and mesh_control picks its list by which one is nonzero.
  data->cur_surface = 0;
  data->bc_place = bc_level_layer;
  if (data->cur_region > 0) data->domain_spec().layermap[data->cur_region].set(n);
}

void PDEParser::surface_at(PDEParserValue& where, int n) {
  if (n < 1 || n > data->surface_count) data->raise_at(where.where, "Bad Layer Number");
  data->cur_surface = n;
  data->cur_layer = 0;
  // Within a loop, conditions belong to the surface level; elsewhere the place is the same as
  // layer_at sets.
  data->bc_place = data->cur_loop > 0 ? bc_level_surface : bc_level_layer;
  if (data->cur_region > 0) data->domain_spec().sheetmap[data->cur_region].set(n);
}

void PDEParser::layer_tag(PDEParserValue* args) { layer_at(args[1], args[1].ival); }

void PDEParser::layer_tag_name(PDEParserValue* args) {
  int n = data->domain_spec().find_layer_name(args[1].text.c_str());
  // The lookup gives 0 for an unknown name. A number that is found still passes the range check in
  // layer_at.
  if (n == 0) data->raise_at(args[1].where, "Unknown Layer Name");
  layer_at(args[1], n);
}

void PDEParser::surface_tag(PDEParserValue* args) { surface_at(args[1], args[1].ival); }

void PDEParser::surface_tag_name(PDEParserValue* args) {
  int n = data->domain_spec().find_sheet_name(args[1].text.c_str());
  if (n == 0) data->raise_at(args[1].where, "Unknown Surface Name");
  surface_at(args[1], n);
}

void PDEParser::layer_void(PDEParserValue*) {
  int layer = data->cur_layer;
  // Without a current layer there is nothing to mark, and the tag is ignored without an error.
  if (layer <= 0) return;
  entry(data->domain_spec().layervoid, layer).push(data->cur_region);
}

void PDEParser::layer_merge(PDEParserValue*) {
  int layer = data->cur_layer;
  if (layer <= 0 || data->cur_region <= 0) return;
  DomainSpec& d = data->domain_spec();
  entry(d.layermerge, layer).push(data->cur_region);
  // A merged layer is entered as void too, so the region appears in both lists.
  entry(d.layervoid, layer).push(data->cur_region);
  d.has_merges = 1;
}

void PDEParser::align_mesh(PDEParserValue* args) {
  int layer = data->cur_layer;
  // Recorded just when a layer is current; args[0] gets its code either way.
  if (layer > 0) entry(data->domain_spec().layeralign, layer).push(data->cur_region);
  args[0].ival = 4;
}

// The table needs room up to index 239. Codes 211 and 212 share one routine, which tells its forms
// apart by production number.
void add_condition_actions(PDEParser::ActionRoutine* r) {
  r[13] = r[14] = &PDEParser::section_reset;
  r[92] = &PDEParser::align_mesh;
  r[141] = &PDEParser::material;
  r[142] = &PDEParser::bc_group;
  r[148] = &PDEParser::global_explicit;
  r[202] = &PDEParser::layer_void;
  r[203] = &PDEParser::layer_merge;
  r[204] = &PDEParser::layer_tag;
  r[205] = &PDEParser::layer_tag_name;
  r[206] = &PDEParser::surface_tag;
  r[207] = &PDEParser::surface_tag_name;
  r[209] = &PDEParser::use_material;
  r[210] = &PDEParser::region_explicit;
  r[211] = r[212] = &PDEParser::inactive;
  r[221] = &PDEParser::bc;
  r[222] = &PDEParser::nobc;
  r[223] = &PDEParser::freeze;
  r[224] = &PDEParser::use_bc;
  r[225] = &PDEParser::bc_equation;
  r[226] = &PDEParser::bc_natural;
  r[227] = &PDEParser::bc_value;
  r[228] = &PDEParser::bc_contact;
  r[229] = &PDEParser::bc_velocity;
  r[230] = &PDEParser::bc_time_derivative;
  r[231] = &PDEParser::bc_explicit;
  r[232] = &PDEParser::point_value_bc;
  r[233] = &PDEParser::point_load_bc;
  r[234] = &PDEParser::point_velocity_bc;
  r[235] = &PDEParser::point_contact_bc;
  r[237] = &PDEParser::var_element;
  r[238] = &PDEParser::mesh_spacing;
  r[239] = &PDEParser::mesh_density;
}
