// Point records: 2-, 3- and 4-D points with double, float or 32-bit integer
// coordinates, plain values copied whole, and their prints.
//
// The double and float prints format each coordinate with
// BString::format_double (the given significant digits, option flags clear;
// an empty text when it yields none). The integer prints use a field width.
#pragma once

#include <cstdint>
#include <cstdio>

struct DPoint2 {
  double x, y;
  static void print(const DPoint2& p, FILE* f, const char* caption, const char* tail, int digits);
};

struct DPoint3 {
  double x, y, z;
  // count 1: x only; 2: x and y; 3 or more: all three.
  static void print(const DPoint3& p, FILE* f, const char* caption, const char* tail, int digits, int count);
};

struct DPoint4 {
  double x, y, z, w;
  static void print(const DPoint4& p, FILE* f, const char* caption, const char* tail, int digits);
};

struct SPoint {
  float x, y;
  static void print(const SPoint& p, FILE* f, const char* caption, const char* tail, int digits);
};

struct SPoint3 {
  float x, y, z;
  static void print(const SPoint3& p, FILE* f, const char* caption, const char* tail, int digits);
};

struct SPoint4 {
  float x, y, z, w;
  static void print(const SPoint4& p, FILE* f, const char* caption, const char* tail, int digits);
};

struct LPoint {
  int32_t x, y;
  static void print(const LPoint& p, FILE* f, const char* caption, int width);
};

struct LPoint3 {
  int32_t x, y, z;
  static void print(const LPoint3& p, FILE* f, const char* caption, int width);
};

struct LPoint4 {
  int32_t x, y, z, w;
  static void print(const LPoint4& p, FILE* f, const char* caption, int width);
};

// The coordinates as "c1,c2,...", each as the record prints write it; the
// point vectors' table lines use the same text.
void print_coordinates(FILE* f, const double* coords, int count, int digits);

static_assert(sizeof(DPoint2) == 16 && sizeof(DPoint3) == 24 && sizeof(DPoint4) == 32,
              "point records are packed doubles");
