// The coordinate systems a COORDINATES section may name, and the numbers of
// the coordinate-name slots. The metric record picks its system from this
// table; the symbol table enters coordinates under these slot numbers.
#pragma once

// Slots of the problem's coordinate-name list; the same numbers are the
// derivative codes of deriv nodes and symbol records.
struct CoordSlot {
  static constexpr int First = 1;   // 1-3: the coordinates of the system
  static constexpr int Radius = 4;  // R of a 3-D cylindrical system
  static constexpr int Angle = 5;   // PHI of a 3-D cylindrical system
  static constexpr int Time = 6;
  static constexpr int Length = 7;  // the code of the "@DL" and "@DLL" operators
};

// One system: its script name, dimension, family (1 Cartesian,
// 2 cylindrical, 3 spherical), system code 1-11, axis (1 X, 2 Y; 0 where
// none) and the default names of coordinates 1-3.
struct CoordinateSystem {
  const char* name;
  int dimension;
  int family;
  int code;
  int axis;
  const char* names[3];
};

// The 15 script names (several name one system).
extern const CoordinateSystem coordinate_systems[];
extern const int coordinate_system_count;

// The system whose script name equals name exactly (names are upper case),
// or null.
const CoordinateSystem* find_coordinate_system(const char* name);
