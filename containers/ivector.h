// The integer, byte and truth-value vectors: BVector (unsigned 8-bit),
// BoolVector (0 or 1), IVector (signed 16-bit), NVector (unsigned 16-bit),
// LVector (signed 32-bit, the permutation vector of nearly every index
// sort), UVector (unsigned 32-bit) and L64Vector (signed 64-bit).
// All are 1-based, growable, owned unless a view; none locks or threads.
// Storage protocol: containers/container_header.h; operation set:
// containers/vector_ops.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "containers/vector_ops.h"

// ---- element hooks shared by the integer families ----

struct IntPrintD {
  template <class T>
  static void print_value(FILE* file, int width, T value) {
    std::fprintf(file, "%*d", width, static_cast<int>(value));
  }
};

class LVector : public VectorOps<LVector, int32_t, LVector>, public IntPrintD {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(LVector);
  using VectorOps::VectorOps;
  static uint32_t hex_value(int32_t v) { return static_cast<uint32_t>(v); }
  static int64_t abs_key(int32_t v) { return std::llabs(int64_t(v)); }
  int equals(const LVector& x) const { return equal_elements(x); }
};

class UVector : public VectorOps<UVector, uint32_t, UVector>, public IntPrintD {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(UVector);
  using VectorOps::VectorOps;
  static uint32_t hex_value(uint32_t v) { return v; }
  // Values are read as signed 32-bit before the absolute value.
  static int64_t abs_key(uint32_t v) { return std::llabs(int64_t(static_cast<int32_t>(v))); }
};

class L64Vector : public VectorOps<L64Vector, int64_t, L64Vector> {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(L64Vector);
  using VectorOps::VectorOps;
  static void print_value(FILE* file, int width, int64_t value) {
    std::fprintf(file, "%*lld", width, static_cast<long long>(value));
  }
  static uint32_t hex_value(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }
  static int64_t abs_key(int64_t v) {
    return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
  }
};

class IVector : public VectorOps<IVector, int16_t, LVector>, public IntPrintD {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(IVector);
  using VectorOps::VectorOps;
  static uint32_t hex_value(int16_t v) { return static_cast<uint32_t>(int32_t(v)); }
  static int64_t abs_key(int16_t v) { return std::llabs(int64_t(v)); }
  int equals(const IVector& x) const { return equal_elements(x); }

  // The layout of print_table, each element written as a packed
  // degree-of-freedom code by the registered printer (width unused). With
  // no printer registered it raises an internal error and writes nothing.
  void print_packed(FILE* file, const char* caption, int width, int per_row) const;
};

class NVector : public VectorOps<NVector, uint16_t, LVector>, public IntPrintD {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(NVector);
  using VectorOps::VectorOps;
  static uint32_t hex_value(uint16_t v) { return v; }
  static int64_t abs_key(uint16_t v) { return v; }
  // 1 when x has v's length and every element of x occurs in v;
  // multiplicities are not compared.
  int same_elements(const NVector& x) const;
};

class BVector : public VectorOps<BVector, uint8_t, LVector>, public IntPrintD {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(BVector);
  using VectorOps::VectorOps;
  static uint32_t hex_value(uint8_t v) { return v; }
  static int64_t abs_key(uint8_t v) { return v; }
  void and_mask(uint8_t m);
  // Clears the bits of m.
  void clear_mask(uint8_t m);
  // The caption line, then each element as one character, then a newline.
  void print_chars(FILE* file, const char* caption) const;
};

class BoolVector : public VectorBasic<BoolVector, bool>, public IntPrintD {
 public:
  static constexpr VectorTexts texts = KX_VECTOR_TEXTS(BoolVector);
  using VectorBasic::VectorBasic;
  static uint32_t hex_value(bool v) { return v ? 1u : 0u; }
};

// ---- the degree-of-freedom printer hook ----

// Writes a packed degree-of-freedom code (a 16-bit code widened to int):
// "(%c%d,s%d,o%d)A" or "(%c%d,s%d,o%d) ". The equation analysis registers
// its printer at start-up; IVector::print_packed calls it per element.
using DofPrinter = void (*)(FILE* file, int code);
void set_dof_printer(DofPrinter printer);
DofPrinter dof_printer();

// ---- the face list's static work vectors ----

// Two NVectors and two LVectors of the face list (drawing subsystem), built
// empty during static initialisation (the NVectors first) and kept here so
// that their exit-time release has one owner.
extern NVector face_list_nvectors[2];
extern LVector face_list_lvectors[2];

// Releases them in the reverse order of construction, the LVectors first.
// Runs by itself at program exit; calling it earlier is harmless.
void static_vectors_cleanup();
