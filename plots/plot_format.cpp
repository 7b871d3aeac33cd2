// The FORMAT language of text exports: one line per point laid out by the
// user's "#" codes, and the column line that names what each code writes.
// The text is interpreted here, never handed to printf.
#include <cctype>
#include <cstdio>

#include "base/bstring.h"
#include "base/rt_exception.h"
#include "base/trace.h"
#include "control/pde_data.h"
#include "plots/plot.h"

namespace {

// What a code asks for; the walker hands each to the writer.
enum class Code { Comma, Value, Tab, Newline, PlotX, PlotY, PointX, PointY, PointZ, Distance, Time };

// Walks fmt: plain characters go to text(c), codes to code(kind, k) with k
// the value number of Value codes. A repeated group (R .. E) runs once per
// value up to `limit`; an unclosed group runs to the end of the text the
// same way. A code character that is none of the above asks for value 1
// (when `unknown_is_value`) and is then read again as text.
template <class Text, class Emit>
void walk_format(const BString& fmt, int limit, bool unknown_is_value, Text text, Emit code) {
  const char* s = fmt.c_str();
  const int n = fmt.length();
  int group = -1;  // index after the R of the open group
  int count = 0;   // repeat count of the open group
  int i = 0;
  for (;;) {
    if (i >= n) {
      if (group >= 0 && count > 0 && count < limit) {
        ++count;
        i = group;
        continue;
      }
      return;
    }
    const char c = s[i++];
    if (c != '#') {
      text(c);
      continue;
    }
    if (i >= n) {
      if (unknown_is_value) code(Code::Value, 1);
      continue;
    }
    const char d = s[i];
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
    if (d >= '1' && d <= '9') {
      int k = d - '0';
      ++i;
      if (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) k = 10 * k + (s[i++] - '0');
      code(Code::Value, k);
      continue;
    }
    ++i;
    switch (u) {
      case ',': code(Code::Comma, 0); break;
      case 'I': code(Code::Value, count); break;
      case 'R':
        group = i;
        count = 1;
        break;
      case 'E':
        if (count > 0 && count < limit) {
          ++count;
          i = group;
        }
        break;
      case 'B': code(Code::Tab, 0); break;
      case 'N': code(Code::Newline, 0); break;
      case 'P': code(Code::PlotX, 0); break;
      case 'Q': code(Code::PlotY, 0); break;
      case 'X': code(Code::PointX, 0); break;
      case 'Y': code(Code::PointY, 0); break;
      case 'Z': code(Code::PointZ, 0); break;
      case 'D': code(Code::Distance, 0); break;
      case 'T': code(Code::Time, 0); break;
      default:
        if (unknown_is_value) code(Code::Value, 1);
        --i;  // the character is text after all
        break;
    }
  }
}

[[noreturn]] void bad_index(const TextLoc& where) {
  Parse_Error(where, "Illegal Argument Index", nullptr, nullptr);
}

// A value as the FORMAT writes it: a blank, then 12 significant digits.
void put_value(FILE* file, BString& scratch, double v) {
  scratch.format_double(v, 12, true, false);
  const char* t = scratch.c_str();
  while (*t == ' ') ++t;
  std::fputc(' ', file);
  std::fputs(t, file);
}

}  // namespace

void Plot::print_point(FILE* file, const DPoint3& point, const DPoint3& point2, const DVector& values,
                       const BString& fmt, const TextLoc& where, double distance, double time,
                       bool exterior) {
  if (!file) return;
  const int nvalues = values.size();
  if (exterior) std::fputs("{ exterior: ", file);
  walk_format(
      fmt, nvalues, true, [&](char c) { std::fputc(c, file); },
      [&](Code code, int k) {
        switch (code) {
          case Code::Comma: std::fputc(',', file); break;
          case Code::Value:
            if (k < 1 || k > nvalues) bad_index(where);
            put_value(file, numbertext, values[k]);
            break;
          case Code::Tab: std::fputc('\t', file); break;
          case Code::Newline: std::fputc('\n', file); break;
          case Code::PlotX: fprint_double(file, 12, 15, point.x); break;
          case Code::PlotY: fprint_double(file, 12, 15, point.y); break;
          case Code::PointX: fprint_double(file, 12, 15, point2.x); break;
          case Code::PointY: fprint_double(file, 12, 15, point2.y); break;
          case Code::PointZ: fprint_double(file, 12, 15, point2.z); break;
          case Code::Distance: fprint_double(file, 12, 15, distance); break;
          case Code::Time: fprint_double(file, 12, 15, time); break;
        }
      });
  if (exterior) std::fputs(" }", file);
  std::fputc('\n', file);
}

void Plot::print_prototype(FILE* file, const BString& fmt, const TextLoc& where, int width) {
  if (!file) return;
  const int names_count = exprnames.length();
  const int at_count = atpoints.size() > 0 ? atpoints.size() : 1;
  const int columns = names_count * at_count * (width > 0 ? 2 : 1);
  const PDEData* pde = problem ? *problem : nullptr;
  const int dims = pde ? pde->dimensions : 3;
  walk_format(
      fmt, columns, false, [&](char c) { std::fputc(c, file); },
      [&](Code code, int k) {
        switch (code) {
          case Code::Comma: std::fputc(',', file); break;
          case Code::Value: {
            if (width > 0) k = (k - 1) / 2 + 1;
            if (k < 1 || names_count == 0) bad_index(where);
            const int name = (k - 1) % names_count + 1;
            const int at = (k - 1) / names_count + 1;
            if (at > at_count) bad_index(where);
            std::fprintf(file, "<%s", exprnames[name].c_str());
            if (atpoints.size() > 0 && at <= points.size()) {
              const DPoint3& p = points[at];
              std::fprintf(file, "(%g", p.x);
              if (dims >= 2) std::fprintf(file, ",%g", p.y);
              if (dims >= 3) std::fprintf(file, ",%g", p.z);
              std::fputc(')', file);
            }
            std::fputs("> ", file);
            break;
          }
          case Code::Tab: std::fputc('\t', file); break;
          case Code::Newline: std::fputc('\n', file); break;
          case Code::PlotX:
          case Code::PointX: std::fputs("<X> ", file); break;
          case Code::PlotY:
          case Code::PointY: std::fputs("<Y> ", file); break;
          case Code::PointZ: std::fputs("<Z> ", file); break;
          case Code::Distance: std::fputs("<Dist> ", file); break;
          case Code::Time: std::fputs("<Time> ", file); break;
        }
      });
  std::fputc('\n', file);
}
