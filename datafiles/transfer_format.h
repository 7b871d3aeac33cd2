// The transfer file format as its writer and its reader share it: the
// header line, the block names and the number formats.
#pragma once

#include <cstdint>
#include <cstring>

namespace transfer_format {

// The product word of the header line; the version digit follows its "v".
inline constexpr const char* kProduct = "Kestrix";
// The 28-byte header lines (version 6 files carry the version 7 content
// and say so in their header).
inline constexpr const char* kHeader8 = " Kestrix v800 Transfer File\n";
inline constexpr const char* kHeader7 = " Kestrix v700 Transfer File\n";
inline constexpr const char* kHeader6 = " Kestrix v600 Transfer File\n";
// Versions the reader accepts and the one that carries shapes and borders.
inline constexpr int kOldestVersion = 5;
inline constexpr int kNewestVersion = 8;
inline constexpr int kBorderVersion = 8;

// Block and header names.
inline constexpr const char* kDimensions = "DIMENSIONS";
inline constexpr const char* kBasis = "BASIS";
inline constexpr const char* kCelldof = "CELLDOF";
inline constexpr const char* kXbasis = "XBASIS";
inline constexpr const char* kMaterials = "MATERIALS";
inline constexpr const char* kNgrid = "NGRID";
inline constexpr const char* kFlags = "FLAGS";
inline constexpr const char* kMeshdof = "MESHDOF";
inline constexpr const char* kTime = "TIME";
inline constexpr const char* kDeltat = "DELTAT";
inline constexpr const char* kVariables = "VARIABLES";
inline constexpr const char* kMeshcontrols = "MESHCONTROLS";
inline constexpr const char* kJoints = "JOINTS";
inline constexpr const char* kEdges = "EDGES";
inline constexpr const char* kFaces = "FACES";
inline constexpr const char* kRegions = "REGIONS";
inline constexpr const char* kNodes = "NODES";
inline constexpr const char* kSides = "SIDES";
inline constexpr const char* kLegs = "LEGS";
inline constexpr const char* kCells = "CELLS";
inline constexpr const char* kCoefficients = "COEFFICIENTS";
inline constexpr const char* kHistories = "HISTORIES";
inline constexpr const char* kHistory = "HISTORY";
inline constexpr const char* kBorders = "BORDERS";
inline constexpr const char* kBnodes = "BNODES";
inline constexpr const char* kBscale = "BSCALE";
inline constexpr const char* kEndfile = "ENDFILE";

// Mesh and coefficient reals: significant digits; border scales: digits.
inline constexpr int kValueDigits = 12;
inline constexpr int kScaleDigits = 7;
// GRID2D and GRID3D travel as integers of this many parts.
inline constexpr int kGridScale = 1024;
// Values per line of the time-point and versus rows, node numbers per
// line of a border.
inline constexpr int kRowValues = 10;
inline constexpr int kBorderNodesPerLine = 20;

// Flag words of the rows, from the mesh's flag bits (reader and writer
// use the same positions).
inline constexpr int kSideWarp = 1, kSidePeriodic = 2, kSideJump = 4;
inline constexpr int kLegWarp = 1;
inline constexpr int kCellBound = 1, kCellWarp = 2;
inline constexpr int kKindShift = 4;  // the kind of a side or leg row sits above its flag bits

namespace decimal_detail {
inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// Two digits of u < 100.
inline char* pair(char* p, uint32_t u) {
  std::memcpy(p, kPairs + 2 * u, 2);
  return p + 2;
}
// One or two digits of u < 100, without a leading zero.
inline char* lead(char* p, uint32_t u) {
  if (u < 10) {
    *p = static_cast<char>('0' + u);
    return p + 1;
  }
  return pair(p, u);
}
}  // namespace decimal_detail

// The text "%d" gives for v, written to out (room for 11 characters), and
// its length. The large blocks are rows of integers, and this is much
// cheaper than a formatted print per number: the leading one or two digits,
// then pairs of digits, split off by constant divisions.
[[gnu::always_inline]] inline int decimal_text(char* out, int32_t v) {
  using decimal_detail::lead;
  using decimal_detail::pair;
  char* p = out;
  if (v < 0) *p++ = '-';
  const uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  if (u < 100) {
    p = lead(p, u);
  } else if (u < 10000) {
    p = pair(lead(p, u / 100), u % 100);
  } else if (u < 1000000) {
    const uint32_t low = u % 10000;
    p = pair(pair(lead(p, u / 10000), low / 100), low % 100);
  } else if (u < 100000000) {
    const uint32_t low = u % 1000000, last = low % 10000;
    p = pair(pair(pair(lead(p, u / 1000000), low / 10000), last / 100), last % 100);
  } else {
    const uint32_t low = u % 100000000, high = low / 10000, last = low % 10000;
    p = lead(p, u / 100000000);
    p = pair(pair(pair(pair(p, high / 100), high % 100), last / 100), last % 100);
  }
  return static_cast<int>(p - out);
}

}  // namespace transfer_format
