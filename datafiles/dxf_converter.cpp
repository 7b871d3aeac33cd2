/*
 * Turns a DXF drawing into a script with a header, one region per layer that is written, and a
 * trailer. convert() drives it: the section readers pull groups through read_group(), which can
 * give one group back, and fill the shared lists of layers, labels and segments. Segments refer to
 * each other by index through pred and succ, with 0 for none. After reading, labels are attached
 * to segments, loose ends are joined into chains, and the writers follow those chains. The error
 * flag is sticky and ends each reading loop; the drawing box grows with the points and sets the
 * merge distance.
 */
#include "datafiles/dxf_converter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "base/rt_exception.h"
#include "base/window_services.h"
#include "datafiles/export_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Code and value lines longer than this keep their head; texts keep 256.
constexpr size_t kLineRoom = 4096;
constexpr size_t kTextRoom = 256;

bool in_list(int32_t code, std::initializer_list<int32_t> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Groups no reader but the VERTEX one uses: extrusion and owner.
bool common_skip(int32_t code) {
  return in_list(code, {210, 220, 230, 330});
}

// The cast to unsigned char is needed because std::isspace is undefined for negative char values,
// which bytes above 127 can be. A string of blanks comes back empty.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

double dist2(const double* a, const double* b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// Says how the value line is parsed and which field of the group receives it: kReal fills real,
// kInteger and kIntegerAsReal fill integer, kText fills text. The other number fields keep what an
// earlier group left there, so a caller must check the code before reading one.
enum class Value { kReal, kInteger, kIntegerAsReal, kText };

// Maps a group code to its value kind by range: 10 is a real, 70 an integer, 280 an integer parsed
// as a real. A code outside the ranges, such as 0, 2 or 8, is text and therefore can't fail to
// parse.
Value value_kind(int32_t code) {
  auto within = [code](int32_t a, int32_t b) { return code >= a && code <= b; };
  if (within(10, 59) || within(140, 149) || within(210, 239) || within(1010, 1059))
    return Value::kReal;
  if (within(60, 79) || within(90, 99) || within(170, 179) || within(1060, 1079))
    return Value::kInteger;
  if (within(280, 289) || within(370, 389) || within(400, 409)) return Value::kIntegerAsReal;
  return Value::kText;
}

// The whole trimmed text must be a number: "1.5" passes, "1.5x" and an empty line do not. Overflow
// yields infinity, which the isfinite test refuses along with NaN. On failure out keeps its old
// value.
bool parse_real(const std::string& s, double& out) {
  const std::string t = trimmed(s);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != 0 || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Parsed as long long first, so that a value beyond 32 bits is detected and refused instead of
// wrapping. On failure out is left untouched.
bool parse_int(const std::string& s, int32_t& out) {
  const std::string t = trimmed(s);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (end == t.c_str() || *end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Layer and region names go between single quotes in the script.
std::string quotable(const std::string& name) {
  std::string s = name;
  // A quote or control character would end the quoted name early or break the line, so each
  // becomes an underscore: A'1 is written as A_1.
  for (char& c : s)
    if (c == '\'' || c == '"' || static_cast<unsigned char>(c) < 32) c = '_';
  return s;
}

}  // namespace

void DXFConverter::set_file_names(const BString& name, const BString& folder,
                                  const BString& extension, const char* input_extension) {
  // Folder and name are joined as they stand, so the folder has to bring its own trailing
  // separator.
  input_path_ = std::string(folder.c_str()) + name.c_str() + input_extension;
  output_path_ = std::string(folder.c_str()) + name.c_str();
  if (extension.find_cstr(".") == 0) output_path_ += ".";
  output_path_ += extension.c_str();
}

// ---- reading ----

bool DXFConverter::read_line(std::string& line) {
  // False means the file ended before the first character; a last line without a newline still
  // counts, and so does an empty line. The rest of an overlong line is read and dropped, so the
  // pairing of code and value lines stays in step.
  line.clear();
  int c = std::getc(in_);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    // A NUL would end the script text where it is written.
    if (c != 0 && line.size() < kLineRoom) line.push_back(static_cast<char>(c));
    c = std::getc(in_);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++line_;
  return true;
}

// Gets the next pair of code line and value line into group_. A group given back is still held in
// group_, so clearing the flag is enough to deliver it again; there is room for just one. False
// stands for end of file as well as for an error, and callers test error_ where the difference
// matters.
bool DXFConverter::read_group() {
  if (error_) return false;
  if (pushed_) {
    pushed_ = false;
    return true;
  }
  std::string code, value;
  if (!read_line(code) || !read_line(value)) return false;
  int32_t c = 0;
  if (!parse_int(code, c)) {
    dxf_error("Invalid Group Code");
    return false;
  }
  group_.code = c;
  group_.text.clear();
  switch (value_kind(c)) {
    case Value::kReal:
      if (!parse_real(value, group_.real)) {
        dxf_error("Invalid Group Value");
        return false;
      }
      break;
    case Value::kInteger:
      if (!parse_int(value, group_.integer)) {
        dxf_error("Invalid Group Value");
        return false;
      }
      break;
    case Value::kIntegerAsReal: {
      double v = 0;
      // The range test comes before the cast because converting a double outside the int32_t range
      // is undefined. The cast drops the fraction: "1.7" becomes 1.
      if (!parse_real(value, v) || !(std::fabs(v) < 2147483647.0)) {
        dxf_error("Invalid Group Value");
        return false;
      }
      group_.integer = static_cast<int32_t>(v);
      break;
    }
    case Value::kText:
      // Texts keep their leading blanks; names are compared trimmed.
      group_.text = value;
      if (group_.text.size() > kTextRoom) group_.text.resize(kTextRoom);
      break;
  }
  return true;
}

// Works for code 0 because value_kind makes that code text. The comparison is case-sensitive.
bool DXFConverter::is_zero(const char* name) const {
  return group_.code == 0 && trimmed(group_.text) == name;
}

bool DXFConverter::read_point(double* p) {
  // Must be called while the X group is current. Y has to follow with code + 10, and Z may follow
  // with code + 20: 10, 20, 30 for a first point and 11, 21, 31 for a second. Any other group in
  // the place of Z is given back and z stays 0. If the file ends before Y, the result is false
  // without an error being set.
  const int32_t code = group_.code;
  p[0] = group_.real;
  p[2] = 0;
  if (!read_group()) return false;
  if (group_.code != code + 10) {
    dxf_error("Invalid Y-coord code");
    return false;
  }
  p[1] = group_.real;
  // Every point widens the box, with a z group or without.
  grow_extent(p[0], p[1]);
  if (read_group()) {
    if (group_.code == code + 20)
      p[2] = group_.real;
    else
      push_back();
  }
  return !error_;
}

void DXFConverter::grow_extent(double x, double y) {
  // convert() starts with an inverted box, so the first point sets all four limits. The merge
  // distance is a ten-thousandth of the longer side: a drawing of 200 by 50 gets 0.02. While
  // reading, link_earlier() works with the value reached so far; merge_points() sees the final
  // one.
  minx_ = std::min(minx_, x);
  maxx_ = std::max(maxx_, x);
  miny_ = std::min(miny_, y);
  maxy_ = std::max(maxy_, y);
  width_ = maxx_ - minx_;
  height_ = maxy_ - miny_;
  extent_ = std::max(width_, height_);
  merge_dist_ = extent_ * 1e-4;
}

// Stops on the SECTION group itself; the section's name is the next group and is left for
// convert() to read.
bool DXFConverter::find_section() {
  while (read_group()) {
    if (is_zero("SECTION")) return true;
    if (is_zero("EOF")) return false;
  }
  return false;
}

void DXFConverter::skip_section() {
  while (read_group())
    if (is_zero("ENDSEC")) return;
}

// ---- TABLES ----

void DXFConverter::read_tables() {
  while (read_group()) {
    if (is_zero("ENDSEC")) return;
    if (!is_zero("TABLE")) continue;
    // The table's name is expected directly after the TABLE group. A table with another name, or
    // with another group in that place, is passed over up to its ENDTAB.
    if (!read_group()) return;
    if (group_.code == 2 && trimmed(group_.text) == "LAYER") {
      read_layer_table();
    } else {
      while (read_group())
        if (is_zero("ENDTAB")) break;
    }
  }
}

void DXFConverter::read_layer_table() {
  bool in_record = false;
  while (read_group()) {
    if (is_zero("ENDTAB")) break;
    if (group_.code == 0) {
      // Group 2 also carries the name of the table and of other records, so it counts as a layer
      // name only after a LAYER record has begun.
      in_record = trimmed(group_.text) == "LAYER";
      continue;
    }
    // The announced count (group 70 of the table) only sizes the list; a
    // table with more records grows it.
    if (in_record && group_.code == 2) add_layer(trimmed(group_.text));
  }
  // Layer 0 always heads the list, so that the other layers number from 1.
  if (std::find(layers_.begin(), layers_.end(), "0") == layers_.end())
    layers_.insert(layers_.begin(), "0");
}

void DXFConverter::add_layer(const std::string& name) {
  // Layers whose name begins with "0_" are left out. Entities on them get index -1 from
  // layer_index(), which matches no region, so nothing of them is written.
  if (name.compare(0, 2, "0_") == 0) return;
  if (std::find(layers_.begin(), layers_.end(), name) != layers_.end()) return;
  // Putting "0" in front moves the other layers up by one. Labels and segments store these
  // indices, so the list has to be complete before the entities are read.
  if (name == "0")
    layers_.insert(layers_.begin(), name);
  else
    layers_.push_back(name);
}

// Layer "0" has index 0 even when the list is still empty; an unknown name gives -1.
int32_t DXFConverter::layer_index(const std::string& name) const {
  if (name == "0") return 0;
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// ---- ENTITIES ----

void DXFConverter::read_entities() {
  while (read_group()) {
    // An entity reader stops at the first group it doesn't know and gives it back. Whatever is
    // left of that entity is passed over here until the next group 0.
    if (group_.code != 0) continue;
    const std::string e = trimmed(group_.text);
    if (e == "ENDSEC") return;
    if (e == "TEXT")
      read_text(false);
    else if (e == "MTEXT")
      read_text(true);
    else if (e == "LINE")
      read_line_entity();
    else if (e == "POLYLINE")
      read_polyline();
    else if (e == "LWPOLYLINE")
      read_lwpolyline();
    else if (e == "ARC" || e == "CIRCLE")
      read_arc();
    else if (e == "ELLIPSE")
      read_ellipse();
    else
      skip_entity();
  }
}

void DXFConverter::skip_entity() {
  while (read_group()) {
    if (group_.code == 0) {
      // The group 0 already names the next entity, so it goes back for read_entities() to
      // dispatch.
      push_back();
      return;
    }
  }
}

void DXFConverter::read_text(bool mtext) {
  std::string text;
  double p[3] = {0, 0, 0};
  double h = 0;
  int32_t layer = 0;
  while (read_group()) {
    const int32_t c = group_.code;
    if (c == 1) {
      // Long MTEXT comes in several groups, the pieces in group 3 and the last in group 1;
      // appending in file order restores the text.
      text += group_.text;
    } else if (c == 3 && mtext) {
      text += group_.text;
    } else if (c == 8) {
      layer = layer_index(trimmed(group_.text));
    } else if (c == 10) {
      if (!read_point(p)) break;
    } else if (c == 40) {
      h = group_.real;
    } else if (c == 0 || !(in_list(c, {5, 6, 7, 11, 21, 31, 41, 50, 51, 60, 62, 67, 71, 72, 100}) ||
                           common_skip(c))) {
      push_back();
      break;
    }
  }
  if (error_) return;
  if (!mtext) {
    add_label(text, p[0], p[1], p[2], h, layer);
    return;
  }
  // Paragraphs at "\P"; a backslash keeps the character after it.
  std::vector<std::string> paragraphs(1);
  // For example "A\PB" gives the two paragraphs "A" and "B", and a doubled backslash gives a
  // single one. A backslash at the very end has nothing after it and is kept as it is.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      if (text[i] == 'P')
        paragraphs.emplace_back();
      else
        paragraphs.back().push_back(text[i]);
    } else {
      paragraphs.back().push_back(text[i]);
    }
  }
  double y = p[1];
  for (const std::string& para : paragraphs) {
    add_label(para, p[0], y, p[2], h, layer);
    // Labels are sorted by decreasing y, so a tiny step down keeps the paragraphs in reading order
    // without noticeably changing their distance to a segment. With a height of 0 the order still
    // holds, because add_label() puts equal y values behind one another.
    y -= 1e-6 * height_;
  }
}

void DXFConverter::read_line_entity() {
  double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
  int32_t layer = 0;
  while (read_group()) {
    const int32_t c = group_.code;
    if (c == 8) {
      layer = layer_index(trimmed(group_.text));
    } else if (c == 10) {
      if (!read_point(a)) break;
    } else if (c == 11) {
      if (!read_point(b)) break;
    } else if (c == 0 || !(in_list(c, {5, 6, 7, 38, 39, 40, 41, 60, 62, 67, 71, 72, 100}) ||
                           common_skip(c))) {
      push_back();
      break;
    }
  }
  // Only an error drops the entity. If the file merely ends inside it, what was read up to there
  // is still added.
  if (error_) return;
  add_line(a, b, layer);
}

void DXFConverter::read_polyline() {
  int32_t layer = 0, flags = 0;
  std::vector<double> pts, bulges;
  bool header = true;
  while (read_group()) {
    const int32_t c = group_.code;
    // The header's own 10, 20 and 30 groups are skipped without read_point(), so that point
    // becomes no vertex and doesn't widen the box. The layer and the closed flag come from the
    // header alone; group 8 of a vertex is ignored.
    if (header) {
      if (c == 8) {
        layer = layer_index(trimmed(group_.text));
      } else if (c == 70) {
        flags = group_.integer;
      } else if (is_zero("VERTEX")) {
        header = false;
      } else if (c == 0 || !(in_list(c, {5,  6,  7,  10, 11, 20, 21, 30, 31, 38,
                                         39, 40, 41, 60, 62, 66, 67, 71, 72, 100}) ||
                             common_skip(c))) {
        push_back();
        break;
      }
      continue;
    }
    // Inside a VERTEX record.
    if (c == 10) {
      double p[3];
      if (!read_point(p)) break;
      pts.push_back(p[0]);
      pts.push_back(p[1]);
      pts.push_back(p[2]);
      bulges.push_back(0);
    } else if (c == 42) {
      // The bulge belongs to the segment that leaves the point read last, so a group 42 before the
      // first point has nothing to apply to.
      if (!bulges.empty()) bulges.back() = group_.real;
    } else if (is_zero("VERTEX")) {
      continue;
    } else if (is_zero("SEQEND")) {
      break;
    } else if (!in_list(c, {5, 6, 8, 40, 41, 50, 62, 70})) {
      // A group the vertex reader does not know ends the vertex list.
      push_back();
      break;
    }
  }
  if (error_) return;
  // Bit 1 of the flags marks a closed polyline.
  chain_polyline(pts, bulges, (flags & 1) != 0, layer, false);
}

void DXFConverter::read_lwpolyline() {
  int32_t layer = 0, flags = 0;
  std::vector<double> pts, bulges;
  while (read_group()) {
    const int32_t c = group_.code;
    if (c == 8) {
      layer = layer_index(trimmed(group_.text));
    } else if (c == 90) {
      // The announced count is not trusted: the segments follow the points read.
    } else if (c == 10) {
      double p[3];
      if (!read_point(p)) break;
      pts.push_back(p[0]);
      pts.push_back(p[1]);
      pts.push_back(p[2]);
      // Adding a zero bulge with each point keeps both lists in step: three coordinates per bulge,
      // which chain_polyline() relies on.
      bulges.push_back(0);
    } else if (c == 42) {
      if (!bulges.empty()) bulges.back() = group_.real;
    } else if (c == 70) {
      flags = group_.integer;
    } else if (c == 0 || !(in_list(c, {5, 6, 7, 11, 21, 31, 38, 39, 43, 60, 62, 67, 71, 72, 100}) ||
                           common_skip(c))) {
      push_back();
      break;
    }
  }
  if (error_) return;
  chain_polyline(pts, bulges, (flags & 1) != 0, layer, true);
}

void DXFConverter::read_arc() {
  double cen[3] = {0, 0, 0};
  // The defaults describe a full turn, so a CIRCLE, which has no angle groups, needs no case of
  // its own.
  double r = 0, a1 = 0, a2 = 360;
  int32_t layer = 0;
  while (read_group()) {
    const int32_t c = group_.code;
    if (c == 8) {
      layer = layer_index(trimmed(group_.text));
    } else if (c == 10) {
      if (!read_point(cen)) break;
    } else if (c == 40) {
      r = group_.real;
    } else if (c == 50) {
      a1 = group_.real;
    } else if (c == 51) {
      a2 = group_.real;
    } else if (c == 0 || !(in_list(c, {5, 6, 7, 11, 21, 31, 38, 39, 60, 62, 67, 71, 72, 100}) ||
                           common_skip(c))) {
      push_back();
      break;
    }
  }
  if (error_) return;
  const int32_t n = new_segment(layer);
  if (!n) return;
  Segment& s = segs_[n];
  s.kind = kArc;
  std::copy(cen, cen + 3, s.centre);
  const double t1 = a1 * kPi / 180, t2 = a2 * kPi / 180;
  s.start[0] = cen[0] + r * std::cos(t1);
  s.start[1] = cen[1] + r * std::sin(t1);
  s.end[0] = cen[0] + r * std::cos(t2);
  s.end[1] = cen[1] + r * std::sin(t2);
  s.start[2] = s.end[2] = cen[2];
  s.arc1 = r;
  // The sweep in degrees, counterclockwise from start to end. An arc from 350 to 10 gives -340
  // and, after adding 360, a sweep of 20.
  s.arc2 = a2 - a1 < 0 ? a2 - a1 + 360 : a2 - a1;
  grow_extent(s.start[0], s.start[1]);
  grow_extent(s.end[0], s.end[1]);
}

void DXFConverter::read_ellipse() {
  double cen[3] = {0, 0, 0}, axis[3] = {0, 0, 0};
  double ratio = 1, p1 = 0, p2 = 2 * kPi;
  int32_t layer = 0;
  while (read_group()) {
    const int32_t c = group_.code;
    if (c == 8) {
      layer = layer_index(trimmed(group_.text));
    } else if (c == 10) {
      if (!read_point(cen)) break;
    } else if (c == 11) {
      // Relative to the centre: no point of the drawing, so the box keeps
      // its size.
      const double mx = minx_, my = miny_, Mx = maxx_, My = maxy_;
      const double w = width_, h = height_, e = extent_, m = merge_dist_;
      if (!read_point(axis)) break;
      minx_ = mx, miny_ = my, maxx_ = Mx, maxy_ = My;
      width_ = w, height_ = h, extent_ = e, merge_dist_ = m;
    } else if (c == 40) {
      ratio = group_.real;
    } else if (c == 41) {
      p1 = group_.real;
    } else if (c == 42) {
      p2 = group_.real;
    } else if (c == 0 ||
               !(in_list(c, {5, 6, 7, 38, 39, 60, 62, 67, 71, 72, 100}) || common_skip(c))) {
      push_back();
      break;
    }
  }
  if (error_) return;
  // An ellipse may run through parameter 0 (end below start).
  if (!(p2 > p1)) p2 += 2 * kPi;
  // After the added turn, equal parameters mean a full ellipse, and 5 to 1 has become 5 to about
  // 7.28. An end more than a full turn below the start is still not above it, and the ellipse is
  // dropped.
  if (!(p2 > p1)) return;
  const double A = std::hypot(axis[0], axis[1]);
  const double angle = std::atan2(axis[1], axis[0]);
  const double ca = std::cos(angle), sa = std::sin(angle);
  // Cuts the curve into pieces of about a quarter turn at most. A full ellipse gives 4.9999, hence
  // 4 pieces; 1.1 quarters give 2.0999, hence 2. Using 0.9999 instead of 1 keeps rounding noise
  // from adding a piece. The limit is tested before the cast, so a huge value never reaches the
  // conversion to int.
  const double pieces = (0.9999 * kPi / 2 + (p2 - p1)) / (kPi / 2);
  const int n = pieces < kMaxSegments ? std::max(1, static_cast<int>(pieces)) : kMaxSegments;
  const double span = (p2 - p1) / n;
  // Point at parameter t: scaled along both axes, turned by the angle of the major axis, then
  // moved to the centre. With axis (0,2) and ratio 0.5, t = 0 lies at (0,2) and t = pi/2 at (-1,0)
  // from the centre.
  auto at = [&](double t, double* q) {
    const double u = A * std::cos(t), v = A * ratio * std::sin(t);
    q[0] = cen[0] + ca * u - sa * v;
    q[1] = cen[1] + sa * u + ca * v;
    q[2] = cen[2];
  };
  int32_t first = 0, prev = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t k = new_segment(layer);
    if (!k) return;
    Segment& s = segs_[k];
    s.kind = kEllipse;
    std::copy(cen, cen + 3, s.centre);
    at(p1 + i * span, s.start);
    at(p1 + (i + 1) * span, s.end);
    // For an ellipse arc1 is the major half axis and arc2 its rotation in degrees, whereas for an
    // arc they are radius and sweep. Code that reads them has to check the kind first.
    s.arc1 = A;
    s.arc2 = angle * 180 / kPi;
    s.ratio = ratio;
    if (!first) first = k;
    // Each piece knows the first one, so that a label near any piece can be attached to the head
    // of the ellipse.
    s.ellipse = first;
    if (prev) {
      segs_[prev].succ = k;
      s.pred = prev;
    }
    prev = k;
    grow_extent(s.start[0], s.start[1]);
    grow_extent(s.end[0], s.end[1]);
  }
  link_earlier(first, layer, false);
}

// ---- labels and segments ----

void DXFConverter::add_label(const std::string& text, double x, double y, double z, double height,
                             int32_t layer) {
  // Entry 0 is a placeholder, so the number of labels is the size less one. Too many labels throw,
  // while too many segments are reported through dxf_error().
  if (static_cast<int>(labels_.size()) - 1 >= kMaxLabels)
    throw RTException(RTException::stop_exec, "DXF conversion buffer overflow",
                      "DXFConverter::add_label");
  Label l;
  l.x = x, l.y = y, l.z = z;
  l.height = height;
  l.text = text;
  l.layer = layer;
  // The first word, up to a blank or an opening parenthesis and in any case, decides the role:
  // "value(u)=0" is a condition, "Point value(u)=0" a point label. Labels of both sorts are
  // written beside a segment, the others as plain lines of the script.
  size_t a = 0;
  while (a < text.size() && text[a] == ' ') ++a;
  size_t b = a;
  while (b < text.size() && text[b] != ' ' && text[b] != '(') ++b;
  const std::string key = upper(text.substr(a, b - a));
  l.condition = key == "VALUE" || key == "NATURAL" || key == "LOAD";
  l.point = key == "POINT";
  // Decreasing y; a new label goes after those with equal or greater y.
  size_t at = 1;
  while (at < labels_.size() && labels_[at].y >= y) ++at;
  labels_.insert(labels_.begin() + static_cast<std::ptrdiff_t>(at), l);
}

// Returns the index of the new segment, or 0 when the limit is reached, which works because entry
// 0 is a placeholder. Links are kept as indices and so stay valid while the list grows. The count
// for layer 0 decides later whether that layer gets a region.
int32_t DXFConverter::new_segment(int32_t layer) {
  if (static_cast<int>(segs_.size()) - 1 >= kMaxSegments) {
    dxf_error("DXF Line buffer overflow!");
    return 0;
  }
  segs_.emplace_back();
  segs_.back().layer = layer;
  if (layer == 0) ++layer0_segments_;
  return static_cast<int32_t>(segs_.size()) - 1;
}

int32_t DXFConverter::add_line(const double* a, const double* b, int32_t layer) {
  const int32_t n = new_segment(layer);
  if (!n) return 0;
  Segment& s = segs_[n];
  std::copy(a, a + 3, s.start);
  std::copy(b, b + 3, s.end);
  grow_extent(a[0], a[1]);
  grow_extent(b[0], b[1]);
  return n;
}

int32_t DXFConverter::add_bulge_segment(const double* a, const double* b, double bulge,
                                        int32_t layer) {
  if (bulge == 0) return add_line(a, b, layer);
  const int32_t n = add_line(a, b, layer);
  if (!n) return 0;
  Segment& s = segs_[n];
  // The bulge is the tangent of a quarter of the arc's angle. From (1,0) to (0,1) with bulge
  // 0.41421, a quarter turn, f is 0.5 and the centre comes out at (0,0) with radius 1. With bulge
  // 1, a half turn, f is 0 and the centre is the midpoint.
  const double f = (1 - bulge * bulge) / (4 * bulge);
  s.kind = kArc;
  s.centre[0] = (a[0] + b[0]) / 2 + (a[1] - b[1]) * f;
  s.centre[1] = (a[1] + b[1]) / 2 + (b[0] - a[0]) * f;
  s.centre[2] = a[2];
  s.arc1 = dist2(a, s.centre);
  // No sweep is stored for a bulge; the 0 makes write_path() give the end point instead of an
  // angle.
  s.arc2 = 0;
  return n;
}

void DXFConverter::chain_polyline(const std::vector<double>& pts, const std::vector<double>& bulges,
                                  bool closed, int32_t layer, bool lw) {
  // Makes one segment per pair of neighbouring points and, when closed, one more from the last
  // point back to the first using the last bulge: 4 points give 3 segments, or 4 if closed. The
  // closing segment is marked but not linked to the first. Fewer than two points give nothing.
  const size_t n = bulges.size();
  if (n < 2) return;
  int32_t first = 0, prev = 0;
  auto link = [&](int32_t k) {
    if (!first) first = k;
    if (prev) {
      segs_[prev].succ = k;
      segs_[k].pred = prev;
    }
    prev = k;
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    const int32_t k = add_bulge_segment(&pts[3 * i], &pts[3 * i + 3], bulges[i], layer);
    if (!k) return;
    link(k);
  }
  if (closed) {
    const int32_t k = add_bulge_segment(&pts[3 * (n - 1)], &pts[0], bulges[n - 1], layer);
    if (!k) return;
    segs_[k].closing = 1;
    link(k);
  }
  link_earlier(first, layer, lw);
}

void DXFConverter::link_earlier(int32_t first, int32_t layer, bool clear_closing) {
  if (!first) return;
  // Hangs the new chain behind the first earlier segment of the same layer that has no successor
  // and ends within the merge distance of the chain's start. Only segments before the chain are
  // tried, so it can't be linked to itself, and no segment is turned round here.
  for (int32_t s = 1; s < first && !segs_[first].pred; ++s) {
    Segment& e = segs_[s];
    if (e.layer != layer || e.succ) continue;
    if (dist2(e.end, segs_[first].start) < merge_dist_) {
      e.succ = first;
      segs_[first].pred = s;
      if (clear_closing) e.closing = 0;
    }
  }
}

// ---- label placement ----

double DXFConverter::segment_distance(const Segment& s, double x, double y) const {
  const double p[2] = {x, y};
  if (s.kind == kLine) {
    const double dx = s.end[0] - s.start[0], dy = s.end[1] - s.start[1];
    const double len2 = dx * dx + dy * dy;
    // Position of the nearest point along the line, clamped so that beyond an end the distance to
    // that end counts. A line of zero length is treated as its start point.
    double t = len2 > 0 ? ((x - s.start[0]) * dx + (y - s.start[1]) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (s.start[0] + t * dx), y - (s.start[1] + t * dy));
  }
  const double ends = std::min(dist2(p, s.start), dist2(p, s.end));
  const double a0 = std::atan2(s.start[1] - s.centre[1], s.start[0] - s.centre[0]);
  const double a1 = std::atan2(s.end[1] - s.centre[1], s.end[0] - s.centre[0]);
  const double ap = std::atan2(y - s.centre[1], x - s.centre[0]);
  auto ccw = [](double from, double to) {
    double d = std::fmod(to - from, 2 * kPi);
    if (d < 0) d += 2 * kPi;
    return d;
  };
  double sweep = ccw(a0, a1);
  // Coinciding start and end give a sweep of 0, although the curve is a full turn; without this
  // correction almost every direction would count as outside it.
  if (sweep == 0 && s.kind == kArc && s.arc2 >= 360) sweep = 2 * kPi;
  if (sweep == 0 && s.kind == kEllipse) sweep = 2 * kPi;
  // In a direction the curve doesn't cover, the nearer end point gives the distance.
  if (ccw(a0, ap) > sweep) return ends;
  const double rot = s.kind == kEllipse ? s.arc2 * kPi / 180 : 0;
  const double rx = x - s.centre[0], ry = y - s.centre[1];
  const double t = std::cos(rot) * rx + std::sin(rot) * ry;
  const double u = -std::sin(rot) * rx + std::cos(rot) * ry;
  const double A = s.arc1, B = s.arc1 * (s.kind == kEllipse ? s.ratio : 1);
  // The distance is measured along the ray from the centre, which meets the curve at the fraction
  // A*B/den of the point's own distance. With A = 2, B = 1 and the point at (4,0), den is 4, the
  // fraction 0.5 and the result 2. For a circle this is the difference between distance and
  // radius. At the centre itself den is 0 and the nearer end is used.
  const double den = std::sqrt(B * B * t * t + A * A * u * u);
  if (!(den > 0)) return ends;
  return std::fabs(1 - A * B / den) * std::hypot(t, u);
}

void DXFConverter::place_labels() {
  const int32_t nseg = static_cast<int32_t>(segs_.size()) - 1;
  // The search radius grows in steps of the label's height, and the first segment of the label's
  // layer inside it wins. With height 0.5, a segment 1.7 away is found at f = 4. A label without a
  // segment after 100 steps stays unattached, and write_path() won't write it.
  for (int f = 1; f <= 100; ++f) {
    bool open = false;
    for (size_t i = 1; i < labels_.size(); ++i) {
      Label& l = labels_[i];
      if (!(l.condition || l.point) || l.segment) continue;
      for (int32_t s = 1; s <= nseg; ++s) {
        const Segment& g = segs_[s];
        if (g.layer != l.layer) continue;
        if (segment_distance(g, l.x, l.y) < f * l.height) {
          l.segment = g.kind == kEllipse && g.ellipse ? g.ellipse : s;
          break;
        }
      }
      if (!l.segment) open = true;
    }
    if (!open) return;
  }
}

// ---- merging ----

void DXFConverter::merge_points() {
  if (ask_merge_distance) {
    double d = merge_dist_;
    // The caller may replace the distance, within a millionth and a hundredth of the drawing's
    // extent: 0.0002 to 2 for an extent of 200. A refusal or a value that isn't finite keeps the
    // computed distance.
    if (ask_merge_distance(d) && std::isfinite(d))
      merge_dist_ = std::clamp(d, extent_ * 1e-6, extent_ * 0.01);
  }
  const int32_t nseg = static_cast<int32_t>(segs_.size()) - 1;
  for (int32_t s = 1; s <= nseg; ++s) {
    int32_t cur = s;
    // Extends the chain from its open end until nothing fits. Each step gives a predecessor to a
    // segment that had none, so the loop must end. The chain's own head may be found too; that
    // closes the ring, and the loop stops because the head already has a successor.
    while (!segs_[cur].succ) {
      int32_t found = 0;
      for (int32_t c = 1; c <= nseg && !found; ++c) {
        Segment& g = segs_[c];
        if (c == cur || g.layer != segs_[cur].layer || g.pred) continue;
        if (dist2(g.start, segs_[cur].end) < merge_dist_) {
          found = c;
        } else if (!g.succ && dist2(g.end, segs_[cur].end) < merge_dist_) {
          // Only a lone segment turns round: the head of a longer chain
          // would break away from its successor.
          std::swap_ranges(g.start, g.start + 3, g.end);
          // Run backwards, the arc turns the other way, so a sweep of 90 becomes -90. An ellipse
          // keeps arc2, which is its rotation.
          if (g.kind == kArc) g.arc2 = -g.arc2;
          found = c;
        }
      }
      if (!found) break;
      segs_[cur].succ = found;
      segs_[found].pred = cur;
      cur = found;
    }
  }
}

// ---- writing ----

std::string DXFConverter::number(double v) const {
  BString s;
  s.format_double(v, 8, true, true);
  return trimmed(s.c_str());
}

void DXFConverter::write_header(std::string& out) {
  stop_label_ = 0;
  for (size_t i = 1; i < labels_.size(); ++i) {
    const Label& l = labels_[i];
    // Plain labels of layer 0 go out from top to bottom until one whose whole text is one of the
    // four section words. That label and those below it wait for write_trailer(), which needs the
    // index stored here; 0 means there is none.
    if (l.layer != 0 || l.condition || l.point) continue;
    const std::string word = upper(l.text);
    if (word == "TIME" || word == "MONITORS" || word == "PLOTS" || word == "HISTORIES") {
      stop_label_ = static_cast<int32_t>(i);
      break;
    }
    out += l.text + "\n";
  }
  char line[64];
  std::snprintf(line, sizeof line, "SELECT MERGEDIST=%g\n", merge_dist_);
  out += line;
}

void DXFConverter::write_regions(std::string& out) {
  const int32_t nseg = static_cast<int32_t>(segs_.size()) - 1;
  int region = 0;
  for (size_t k = 0; k < layers_.size(); ++k) {
    // Skipped before the region number is raised, so the numbers stay consecutive from 1.
    if (k == 0 && layer0_segments_ == 0) continue;
    char line[64];
    std::snprintf(line, sizeof line, "  REGION %d ", ++region);
    out += line;
    out += "'" + quotable(layers_[k]) + "'\n";
    // Plain labels of layer 0 already belong to the header or trailer and must not appear a second
    // time in its region.
    if (k > 0)
      for (size_t i = 1; i < labels_.size(); ++i) {
        const Label& l = labels_[i];
        if (l.layer == static_cast<int32_t>(k) && !l.condition && !l.point)
          out += "    " + l.text + "\n";
      }
    for (int32_t s = 1; s <= nseg; ++s) {
      if (segs_[s].layer != static_cast<int32_t>(k) || segs_[s].written) continue;
      int32_t first = s;
      // Walks back to the head, so that a path is written whole from its beginning whichever of
      // its segments comes up first. The step count bounds the walk in case the links form a ring
      // that doesn't contain s.
      for (int32_t steps = 0; segs_[first].pred && steps <= nseg; ++steps) {
        if (segs_[first].pred == s) {
          first = s;  // a closed loop starts at the segment itself
          break;
        }
        first = segs_[first].pred;
      }
      write_path(out, first);
    }
  }
}

void DXFConverter::write_path(std::string& out, int32_t first) {
  const Segment& f = segs_[first];
  out += "    start(" + number(f.start[0]) + "," + number(f.start[1]) + ")\n";
  auto point = [this](const double* p) { return "(" + number(p[0]) + "," + number(p[1]) + ")"; };
  int32_t cur = first;
  while (cur && !segs_[cur].written) {
    Segment& s = segs_[cur];
    const Label* after = nullptr;
    for (size_t i = 1; i < labels_.size(); ++i) {
      const Label& l = labels_[i];
      if (l.segment != cur) continue;
      const double p[2] = {l.x, l.y};
      // Conditions go before the segment they apply to. A point label goes before it when nearer
      // to the start, and otherwise waits until the segment has been written. The ends are
      // compared after merging, so they follow the direction in which the path is written.
      if (l.condition || (l.point && dist2(p, s.start) < dist2(p, s.end)))
        out += "    " + l.text + "\n";
      else if (l.point)
        after = &l;
    }
    const int32_t next = s.succ == first ? 0 : s.succ;
    if (s.kind == kLine) {
      // "to close" only where the path really ends back at its start.
      const bool closes = s.closing && (next == 0 || segs_[next].written) &&
                          dist2(s.end, f.start) <= std::max(merge_dist_, 0.0);
      out += closes ? "    line to close\n" : "    line to " + point(s.end) + "\n";
    } else if (s.kind == kArc) {
      out += "    arc(center=" + number(s.centre[0]) + "," + number(s.centre[1]) + ") ";
      // A known sweep is written as an angle, which also describes a full circle, where the end
      // point would equal the start. A bulge arc has sweep 0 and names its end point.
      out += s.arc2 != 0 ? "angle=" + number(s.arc2) + "\n" : "to " + point(s.end) + "\n";
    } else {
      out += "    arc(center=" + number(s.centre[0]) + "," + number(s.centre[1]);
      if (s.arc2 != 0) out += " rotate=" + number(s.arc2);
      out += ") to " + point(s.end) + "\n";
    }
    // Marks the segment as done, so that write_regions() starts no second path from it and a ring
    // ends here.
    s.written = 1;
    if (after) out += "    " + after->text + "\n";
    cur = next;
  }
}

void DXFConverter::write_trailer(std::string& out) {
  if (stop_label_)
    for (size_t i = static_cast<size_t>(stop_label_); i < labels_.size(); ++i) {
      const Label& l = labels_[i];
      if (l.layer == 0 && !l.condition && !l.point) out += l.text + "\n";
    }
  out += "END\n";
}

void DXFConverter::dxf_error(const char* message) {
  // Only the first error is shown. From then on read_group() returns false, so all readers unwind
  // without further messages. The line reported is the last one read, normally the value line of
  // the group.
  if (error_) return;
  error_ = 1;
  char text[256];
  std::snprintf(text, sizeof text, "%s\nat line %d", message, line_);
  window_services().askok(nullptr, "DXF ERROR", text, 2);
}

// ---- the conversion ----

int DXFConverter::convert() {
  // An inverted box: any real point lies below the minimum and above the maximum, so the first one
  // sets both.
  minx_ = miny_ = static_cast<double>(1e37f);
  maxx_ = maxy_ = static_cast<double>(-1e37f);
  width_ = height_ = extent_ = merge_dist_ = 0;
  line_ = 0;
  error_ = 0;
  written_ = false;
  pushed_ = false;
  layers_.clear();
  // Both lists start with a placeholder at index 0, which leaves 0 free to mean "none" in links
  // and return values.
  labels_.assign(1, Label{});
  segs_.assign(1, Segment{});
  layer0_segments_ = 0;

  struct stat st;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(nullptr, std::fclose);
  // Only a regular file is opened; a folder or a device is reported like a missing file. The smart
  // pointer closes the input on each way out.
  if (stat(input_path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    in.reset(std::fopen(input_path_.c_str(), "rb"));
  if (!in) {
    window_services().askok(nullptr, "Can't open file", input_path_.c_str(), 2);
    return 1;
  }
  in_ = in.get();
  export_support::OutputFile out;
  if (!export_support::replaceable(output_path_) || !out.open(output_path_.c_str(), false)) {
    window_services().askok(nullptr, "Can't Open PDE Output File", output_path_.c_str(), 2);
    return 1;
  }
  while (!error_ && find_section()) {
    if (!read_group()) break;
    if (group_.code != 2) {
      dxf_error("Illegal Group ID");
      break;
    }
    const std::string name = trimmed(group_.text);
    if (name == "TABLES")
      read_tables();
    else if (name == "ENTITIES")
      read_entities();
    else
      skip_section();
  }
  in_ = nullptr;
  in.reset();

  // Labels must be placed before merging: merging may swap the ends of an arc, and
  // segment_distance() takes the curve to run counterclockwise from start to end. Both steps need
  // the final box and so follow the reading. After a DXF error they still run, and what was read
  // is written.
  place_labels();
  merge_points();
  std::string text;
  write_header(text);
  text += "BOUNDARIES\n";
  write_regions(text);
  write_trailer(text);
  // The script is complete in memory before anything is written, and commit() is reached only if
  // every byte was accepted. On failure written_ stays false and the result is 1.
  if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size() || !out.commit()) {
    std::string why = output_path_ + "\n" + out.reason();
    window_services().askok(nullptr, "Can't Open PDE Output File", why.c_str(), 2);
    return 1;
  }
  written_ = true;
  // Gives 1 after a DXF error even though the output has been written; written_ tells that case
  // from a failure to open or write a file.
  return error_;
}
