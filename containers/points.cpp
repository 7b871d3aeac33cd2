/*
 * Writes points as a caption and bracketed coordinates, plus a tail for the floating types. The
 * floating prints copy their members into a local double array for print_coordinates, which
 * formats one value at a time through a single Num. The integer prints go straight to fprintf with
 * a field width.
 */
#include "containers/points.h"

#include "base/bstring.h"

namespace {

// The coordinate text: BString::format_double with the digits and no
// options; "" when it yields none.
struct Num {
  // Holds the text behind the pointer operator() returns, so each result must be used before the
  // next call formats over it.
  BString s;
  const char* operator()(double x, int digits) {
    s.format_double(x, digits, false, false);
    const char* t = s.c_str();
    return t ? t : "";
  }
};

}  // namespace

void print_coordinates(FILE* f, const double* coords, int count, int digits) {
  Num n;
  for (int i = 0; i < count; ++i) std::fprintf(f, i == 0 ? "%s" : ",%s", n(coords[i], digits));
}

namespace {

// caption "(" coordinates ") " tail: the layout of every floating record
// print but the 3-D double one.
void print_record(FILE* f, const char* caption, const char* tail, const double* coords, int count,
                  int digits) {
  std::fprintf(f, "%s(", caption);
  print_coordinates(f, coords, count, digits);
  std::fputs(") ", f);
  std::fputs(tail, f);
}

}  // namespace

void DPoint2::print(const DPoint2& p, FILE* f, const char* caption, const char* tail, int digits) {
  const double c[] = {p.x, p.y};
  print_record(f, caption, tail, c, 2, digits);
}

void DPoint3::print(const DPoint3& p, FILE* f, const char* caption, const char* tail, int digits, int count) {
  const double c[] = {p.x, p.y, p.z};
  std::fprintf(f, "%s(", caption);
  // Clamps count to 1..3, so c is never read past its end: 0 prints x alone, 7 prints all three.
  print_coordinates(f, c, count > 2 ? 3 : count > 1 ? 2 : 1, digits);
  // The tail follows the bracket directly, without the space print_record puts there.
  std::fprintf(f, ")%s", tail);
}

void DPoint4::print(const DPoint4& p, FILE* f, const char* caption, const char* tail, int digits) {
  const double c[] = {p.x, p.y, p.z, p.w};
  print_record(f, caption, tail, c, 4, digits);
}

void SPoint::print(const SPoint& p, FILE* f, const char* caption, const char* tail, int digits) {
  const double c[] = {p.x, p.y};
  print_record(f, caption, tail, c, 2, digits);
}

void SPoint3::print(const SPoint3& p, FILE* f, const char* caption, const char* tail, int digits) {
  const double c[] = {p.x, p.y, p.z};
  print_record(f, caption, tail, c, 3, digits);
}

void SPoint4::print(const SPoint4& p, FILE* f, const char* caption, const char* tail, int digits) {
  const double c[] = {p.x, p.y, p.z, p.w};
  print_record(f, caption, tail, c, 4, digits);
}

void LPoint::print(const LPoint& p, FILE* f, const char* caption, int width) {
  // Each * takes width as a minimum: width 5 pads 42 with three leading spaces, while longer
  // numbers print in full.
  std::fprintf(f, "%s(%*d,%*d)", caption, width, p.x, width, p.y);
}

void LPoint3::print(const LPoint3& p, FILE* f, const char* caption, int width) {
  std::fprintf(f, "%s(%*d,%*d,%*d)", caption, width, p.x, width, p.y, width, p.z);
}

void LPoint4::print(const LPoint4& p, FILE* f, const char* caption, int width) {
  std::fprintf(f, "%s(%*d,%*d,%*d,%*d)", caption, width, p.x, width, p.y, width, p.z, width, p.w);
}
