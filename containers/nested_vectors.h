// The nested vector families of the element vectors, to depth four:
// DVector2/3/4, SVector2/3, LVector2/3/4, NVector2/3, BVector2, PVector2,
// BitVector2, LDVector2 and LLVector2 (the pair-row families, whose header
// keeps the data pointer last). The protocol is containers/nested_vector.h; each
// family here names its inner family and the operation groups it has.
// The complex and point nested families live with their element families.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/bit_vector.h"
#include "containers/dvector.h"
#include "containers/ivector.h"
#include "containers/nested_vector.h"
#include "containers/pair_vectors.h"
#include "containers/pvector.h"
#include "containers/svector.h"

#define KX_NESTED_FAMILY(F, INNER, SCALAR, OPS)              \
  class F : public NestedVector<F, INNER, SCALAR> {          \
   public:                                                   \
    static constexpr NestedTexts texts = KX_NESTED_TEXTS(F); \
    static constexpr unsigned nested_ops = OPS;              \
    using NestedVector::NestedVector;                        \
    using NestedVector::operator=;                           \
  }

// Depth 2 of the doubles: everything, threaded group and square roots too.
inline constexpr unsigned kNestDouble2Ops = kNestFill | kNestClear | kNestTwosum | kNestSerial |
                                            kNestThreaded | kNestSqrt | kNestHeader |
                                            kNestPrinters | kNestColumns;
// Deeper real vectors: storage, fill, clear, twosum, serial group, prints.
inline constexpr unsigned kNestRealDeepOps =
    kNestFill | kNestClear | kNestTwosum | kNestSerial | kNestHeader | kNestPrinters;
// Integer vectors at every depth.
inline constexpr unsigned kNestIntegerOps =
    kNestFill | kNestClear | kNestSerial | kNestHeader | kNestPrinters;

KX_NESTED_FAMILY(DVector2, DVector, double, kNestDouble2Ops);
KX_NESTED_FAMILY(DVector3, DVector2, double, kNestRealDeepOps);
KX_NESTED_FAMILY(DVector4, DVector3, double, kNestRealDeepOps);

KX_NESTED_FAMILY(SVector2, SVector, float, kNestDouble2Ops & ~(kNestSqrt | kNestColumns));
KX_NESTED_FAMILY(SVector3, SVector2, float, kNestRealDeepOps);

KX_NESTED_FAMILY(LVector2, LVector, int32_t, kNestIntegerOps);
KX_NESTED_FAMILY(LVector3, LVector2, int32_t, kNestIntegerOps);
KX_NESTED_FAMILY(LVector4, LVector3, int32_t, kNestIntegerOps);

KX_NESTED_FAMILY(NVector2, NVector, uint16_t, kNestIntegerOps);
KX_NESTED_FAMILY(NVector3, NVector2, uint16_t, kNestIntegerOps);

KX_NESTED_FAMILY(BVector2, BVector, uint8_t, kNestIntegerOps);

// Pointers: storage, fill and clear_each only.
KX_NESTED_FAMILY(PVector2, PVector, void*, kNestFill | kNestClear);

#undef KX_NESTED_FAMILY

// Bit vectors: storage group, and its own fill and print_hex. Growth moves
// each slot by the bit-vector move; the moved vectors arrive without a name
// and with thread index -1.
class BitVector2 : public NestedVector<BitVector2, BitVector, uint32_t> {
 public:
  static constexpr NestedTexts texts = KX_NESTED_TEXTS(BitVector2);
  static constexpr unsigned nested_ops = kNestStorage;
  using NestedVector::NestedVector;
  using NestedVector::operator=;

  static void move_slot(BitVector& to, BitVector& from) {
    to.move_assign(from);
    to.name = nullptr;
    to.thread = -1;
  }

  // Every inner vector that owns storage gets the pattern in every word
  // (word 0 and the words beyond its length too).
  uint32_t fill(uint32_t pattern) {
    for (int32_t i = 1; i <= len; ++i)
      if (data[i].data != nullptr) data[i].fill(pattern);
    return pattern;
  }

  // No header line: each inner vector's hex print under "name[i]".
  void print_hex(FILE* file, const char* name_text) const {
    char label[40];
    for (int32_t i = 1; i <= len; ++i) {
      nested_label(label, sizeof label, name_text, i);
      data[i].print_hex(file, label);
    }
  }
};

// Pair rows: storage group and a table print without a header line.
template <class Derived, class Row>
class PairRowVector2 : public NestedVector<Derived, Row, int32_t, PairNestedFields<Row>> {
  using Base = NestedVector<Derived, Row, int32_t, PairNestedFields<Row>>;

 public:
  using Base::Base;
  using Base::operator=;

  // Each row's print_table(file, "name[i]", a, b).
  void print_table(FILE* file, const char* name_text, int a, int b) const {
    char label[40];
    for (int32_t i = 1; i <= this->len; ++i) {
      nested_label(label, sizeof label, name_text, i);
      this->data[i].print_table(file, label, a, b);
    }
  }
};

class LDVector2 : public PairRowVector2<LDVector2, LDVector> {
 public:
  static constexpr NestedTexts texts = KX_NESTED_TEXTS(LDVector2);
  static constexpr unsigned nested_ops = kNestStorage;
  using PairRowVector2::PairRowVector2;
  using PairRowVector2::operator=;
};

class LLVector2 : public PairRowVector2<LLVector2, LLVector> {
 public:
  static constexpr NestedTexts texts = KX_NESTED_TEXTS(LLVector2);
  static constexpr unsigned nested_ops = kNestStorage;
  using PairRowVector2::PairRowVector2;
  using PairRowVector2::operator=;
};
