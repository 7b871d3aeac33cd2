// BMatrix, LMatrix, NMatrix: dense matrices of bytes, 32-bit signed and
// 16-bit unsigned integers. Record, storage order, shape operations and
// prints are those of the dense double matrix (matrix_store.h), with the
// family's element and its vector family for row and column copies; there
// is no arithmetic. New storage is zero.
//
// Prints take a field width: elements " %*d" (LMatrix::print_table_hex:
// " %*x"), column numbers in width+1 characters.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/matrix_store.h"

class BVector;
class LVector;
class NVector;

class BMatrix : public MatrixStore<BMatrix, uint8_t, BVector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(BMatrix);
  using MatrixStore::MatrixStore;
  static int header_width(int width) { return width + 1; }
  static void print_element(FILE* f, const uint8_t& x, int width) { std::fprintf(f, " %*d", width, int(x)); }
};

class LMatrix : public MatrixStore<LMatrix, int32_t, LVector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(LMatrix);
  using MatrixStore::MatrixStore;
  static int header_width(int width) { return width + 1; }
  static void print_element(FILE* f, const int32_t& x, int width) { std::fprintf(f, " %*d", width, x); }
  // The table print with elements in hexadecimal.
  void print_table_hex(FILE* f, const char* caption, int width, int block) const;
};

class NMatrix : public MatrixStore<NMatrix, uint16_t, NVector> {
 public:
  static constexpr MatrixTexts texts = KX_MATRIX_TEXTS(NMatrix);
  using MatrixStore::MatrixStore;
  static int header_width(int width) { return width + 1; }
  static void print_element(FILE* f, const uint16_t& x, int width) { std::fprintf(f, " %*d", width, int(x)); }
};
