// DPoint2Matrix, DPoint3Matrix, DPoint4Matrix: dense matrices of double
// points. Record, storage order, shape operations and prints are those of
// the dense double matrix (matrix_store.h), with the point vectors for row
// and column copies; there is no arithmetic. New storage holds zero points.
//
// Prints: the column numbers in arg+1 characters, each element through the
// point print with 12 digits, an empty caption and a newline after it, so
// every point ends its own line. Fill values are points.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/matrix_store.h"
#include "containers/points.h"

class DPoint2Vector;
class DPoint3Vector;
class DPoint4Vector;

class DPoint2Matrix : public MatrixStore<DPoint2Matrix, DPoint2, DPoint2Vector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(DPoint2Matrix);
  using MatrixStore::MatrixStore;
  static int header_width(int arg) { return arg + 1; }
  static void print_element(FILE* f, const DPoint2& p, int) { DPoint2::print(p, f, "", "\n", 12); }
};

class DPoint3Matrix : public MatrixStore<DPoint3Matrix, DPoint3, DPoint3Vector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(DPoint3Matrix);
  using MatrixStore::MatrixStore;
  static int header_width(int arg) { return arg + 1; }
  static void print_element(FILE* f, const DPoint3& p, int) { DPoint3::print(p, f, "", "\n", 12, 3); }
};

class DPoint4Matrix : public MatrixStore<DPoint4Matrix, DPoint4, DPoint4Vector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(DPoint4Matrix);
  using MatrixStore::MatrixStore;
  static int header_width(int arg) { return arg + 1; }
  static void print_element(FILE* f, const DPoint4& p, int) { DPoint4::print(p, f, "", "\n", 12); }
};
