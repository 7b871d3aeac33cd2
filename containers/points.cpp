#include "containers/points.h"

#include "base/bstring.h"

namespace {

// The coordinate text: BString::format_double with the digits and no
// options; "" when it yields none.
struct Num {
  BString s;
  const char* operator()(double x, int digits) {
    s.format_double(x, digits, false, false);
    const char* t = s.c_str();
    return t ? t : "";
  }
};

}  // namespace

void DPoint2::print(const DPoint2& p, FILE* f, const char* caption, const char* tail, int digits) {
  Num n;
  std::fprintf(f, "%s(", caption);
  std::fprintf(f, "%s,", n(p.x, digits));
  std::fprintf(f, "%s) ", n(p.y, digits));
  std::fputs(tail, f);
}

void DPoint3::print(const DPoint3& p, FILE* f, const char* caption, const char* tail, int digits, int count) {
  Num n;
  std::fprintf(f, "%s(", caption);
  std::fputs(n(p.x, digits), f);
  if (count > 1) std::fprintf(f, ",%s", n(p.y, digits));
  if (count > 2) std::fprintf(f, ",%s", n(p.z, digits));
  std::fprintf(f, ")%s", tail);
}

void DPoint4::print(const DPoint4& p, FILE* f, const char* caption, const char* tail, int digits) {
  Num n;
  std::fprintf(f, "%s(", caption);
  std::fputs(n(p.x, digits), f);
  std::fprintf(f, ",%s", n(p.y, digits));
  std::fprintf(f, ",%s", n(p.z, digits));
  std::fprintf(f, ",%s) ", n(p.w, digits));
  std::fputs(tail, f);
}

void SPoint::print(const SPoint& p, FILE* f, const char* caption, const char* tail, int digits) {
  Num n;
  std::fprintf(f, "%s(", caption);
  std::fprintf(f, "%s,", n(p.x, digits));
  std::fprintf(f, "%s) ", n(p.y, digits));
  std::fputs(tail, f);
}

void SPoint3::print(const SPoint3& p, FILE* f, const char* caption, const char* tail, int digits) {
  Num n;
  std::fprintf(f, "%s(", caption);
  std::fprintf(f, "%s,", n(p.x, digits));
  std::fprintf(f, "%s,", n(p.y, digits));
  std::fprintf(f, "%s) ", n(p.z, digits));
  std::fputs(tail, f);
}

void SPoint4::print(const SPoint4& p, FILE* f, const char* caption, const char* tail, int digits) {
  Num n;
  std::fprintf(f, "%s(", caption);
  std::fprintf(f, "%s,", n(p.x, digits));
  std::fprintf(f, "%s,", n(p.y, digits));
  std::fprintf(f, "%s,", n(p.z, digits));
  std::fprintf(f, "%s) ", n(p.w, digits));
  std::fputs(tail, f);
}

void LPoint::print(const LPoint& p, FILE* f, const char* caption, int width) {
  std::fprintf(f, "%s(%*d,%*d)", caption, width, p.x, width, p.y);
}

void LPoint3::print(const LPoint3& p, FILE* f, const char* caption, int width) {
  std::fprintf(f, "%s(%*d,%*d,%*d)", caption, width, p.x, width, p.y, width, p.z);
}

void LPoint4::print(const LPoint4& p, FILE* f, const char* caption, int width) {
  std::fprintf(f, "%s(%*d,%*d,%*d,%*d)", caption, width, p.x, width, p.y, width, p.z, width, p.w);
}
