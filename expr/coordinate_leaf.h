// The coordinate leaf of a problem's coordinate, for every builder of
// coordinate expressions (surfaces, periodic maps, derivatives in curved
// coordinates).
#pragma once

class PDEData;
class Tree;
class TextLoc;

// A new coordop leaf of coordinate n (1-9) naming the problem's name for
// it; the caller owns it. A script that reaches a coordinate expression
// before its coordinates exist (no names yet, or none at n) gets the script
// error "Coordinates are not defined yet: COORDINATES must come first" at
// where. Callers that build around the leaf ask for it first, so that an
// error leaves nothing half made.
Tree* coordinate_leaf(const PDEData* problem, int n, const TextLoc& where);

// Whether t is such a leaf of coordinate n with no derivative on it, whose
// value at any point is that coordinate of the point.
bool plain_coordinate_leaf(const Tree* t, int n);
