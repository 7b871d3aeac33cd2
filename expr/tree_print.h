// Switches of the tree printers and the problem they read.
//
// The printers themselves are Tree::dlabel, Tree::print_varlabel,
// Tree::print_with_name, Tree::dump, Tree::pretty_print and print_tree
// (declared with Tree in expr/tree.h). They take the names of coordinates,
// variables, user-function arguments and SUM variables from the problem
// bound to the calling thread (its evaluation workspace), and fall back to
// built-in texts when no problem is bound.
#pragma once

class PDEData;

// Program-wide printing switches. The SELECT item COORD_SUFFIX sets the
// first; the DEBUG items TREES and TREEADRESSES the other two. Shared by all
// jobs: the last value written holds for every later reader.
struct TreePrintSwitches {
  // Derivative labels and coordinate names carry "_%d" with the code.
  static void set_coord_suffix(bool on);
  static bool coord_suffix();
  // pretty_print writes coordinates as name_%d.
  static void set_debug_trees(bool on);
  static bool debug_trees();
  // The structural dump starts every node with its address.
  static void set_tree_addresses(bool on);
  static bool tree_addresses();
};

// The problem bound to the calling thread's evaluation workspace, or null.
PDEData* thread_problem();
