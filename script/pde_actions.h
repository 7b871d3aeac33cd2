// The action families of the script parser: each fills its entries of the
// dispatcher's table (action code -> routine). Internal to script/.
#pragma once

#include "script/pde_parser.h"

void add_section_actions(PDEParser::ActionRoutine* routines);
void add_expression_actions(PDEParser::ActionRoutine* routines);
void add_call_actions(PDEParser::ActionRoutine* routines);
void add_definition_actions(PDEParser::ActionRoutine* routines);
void add_select_actions(PDEParser::ActionRoutine* routines);
void add_array_actions(PDEParser::ActionRoutine* routines);
void add_plot_actions(PDEParser::ActionRoutine* routines);
void add_point_actions(PDEParser::ActionRoutine* routines);
void add_boundary_actions(PDEParser::ActionRoutine* routines);
void add_condition_actions(PDEParser::ActionRoutine* routines);
void add_extrusion_actions(PDEParser::ActionRoutine* routines);
void add_table_actions(PDEParser::ActionRoutine* routines);
void add_transfer_actions(PDEParser::ActionRoutine* routines);
