/*
 * Turns the text of an OBJ file into groups of triangles with object and group names, and writes a
 * starter script from those names. One line parser serves three passes: a scan that gathers names
 * for the script, a pass that stores vertices, and a pass that stores faces, which needs the
 * finished vertex list for its range checks and quad centres. The script's reader fills a
 * temporary record and swaps it into the problem's own record once reading has succeeded.
 * Vertices, face groups and names are numbered from 1, with entry 0 as a placeholder.
 */
#include "datafiles/obj_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/thread_context.h"
#include "base/rt_exception.h"
#include "base/window_services.h"
#include "control/owned_part.h"
#include "control/pde_data.h"
#include "control/pde_thread.h"
#include "datafiles/export_support.h"
#include "mesh/generation/front_mesh.h"
#include "script/pde_loop_actions.h"

OBJData::OBJData(PDEData* problem_)
    : problem(problem_), thread(static_cast<int16_t>(current_thread_index(-1))) {}

OBJData::~OBJData() {
  clear_fronts();
}

// Deletes the owned fronts and returns the mesh generation lists to their starting state. A second
// call does no harm, because entry 0 is null and deleting null does nothing. The imported data,
// such as vertices and names, is left alone.
void OBJData::clear_fronts() {
  for (FrontMesh*& f : fronts) {
    delete f;
    f = nullptr;
  }
  fronts.assign(1, nullptr);
  cellfaces.assign(1, {});
  nodefaces.assign(1, {});
  largest_scale.assign(1, 0);
  meshfaces.assign(1, {});
  matches.clear();
}

namespace {

// The whole file; false when it cannot be opened or is no regular file.
bool load(const char* path, std::string& text) {
  struct stat st;
  // The file type is tested first because on some systems a directory can be opened as a stream
  // and would then look like an empty file.
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  // Inserting an empty buffer sets the fail bit of s, not of f, so an empty file still loads as
  // empty text.
  s << f.rdbuf();
  text = s.str();
  return !f.bad();
}

// The newline is absent because parse cuts at it. A '\r' counts as a blank, so lines ending in CR
// LF give the same words as lines ending in LF.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

void split_words(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !blank(line[j])) ++j;
    if (j > i) words.emplace_back(line, i, j - i);
    i = j;
  }
}

// Identifier characters only; true when something changed.
bool sanitise(std::string& name) {
  bool changed = false;
  // The cast is needed because isalnum is undefined for negative values, which a char above 127
  // can have. The length stays the same: "a-b.c" becomes "a_b_c".
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      c = '_';
      changed = true;
    }
  return changed;
}

// The leading integer of a face word ("3/5/7" gives 3); false without one.
bool leading_int(const std::string& word, long long& out) {
  const char* s = word.c_str();
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s) return false;
  // A number too large for the type is pinned to the limit rather than refused here, so the index
  // check in parse finds it out of range.
  out = errno == ERANGE ? (v < 0 ? LLONG_MIN : LLONG_MAX) : v;
  return true;
}

// The text in what is used as a printf format and must hold exactly one %d for the line number.
[[noreturn]] void fail_line(const char* what, int line) {
  char text[160];
  std::snprintf(text, sizeof text, what, line);
  Fatal_Error(text);
}

// The passes differ in what they store, but all three count faces and close groups alike, so a
// group gets the same number and name in each.
enum class Pass { kScan, kVertices, kFaces };

FILE* debug_file() {
  ThreadContext* context = current_thread_context(-1);
  return context != nullptr ? context->debug_file : nullptr;
}

// One pass over the text. The scan keeps names only; an o line without a
// name stops it (stopped set). False: the file is unreadable (a line
// without a word, fewer numbers than needed, an o or g line without a name;
// in the scan an overlong line or name too). In the reading passes an
// overlong line or name and an illegal face number end the run.
bool parse(const std::string& text, Pass pass, OBJData& d, int& lines, bool& stopped,
           JobRecord* progress) {
  std::vector<std::string> words;
  std::string object, group;
  std::vector<LPoint3> current;
  // Faces met since the last closed group. They are counted in every pass, since current stays
  // empty outside the face pass and cannot show whether a group has content.
  size_t collected = 0;
  int unnamed = 0;
  // Taken before quad centres are appended, so a face cannot name a centre as its corner. With 8 v
  // lines nvertices is 8; the first centre becomes vertex 9, and a 9 in an f line is still
  // illegal.
  const int32_t nvertices = static_cast<int32_t>(d.vertices.size()) - 1;
  const bool show =
      progress && pass == Pass::kFaces && have_window_services() && !window_services().is_batch();
  // At this point lines still holds the total counted by the vertex pass.
  if (show) window_services().progress_start(progress, "Read OBJ", lines);
  // Without faces since the last close the names stay, so "o part" followed by "g wall" names one
  // group. Once faces were collected both names are cleared, and a later "g lid" without a new o
  // line has an empty object name. Unnamed groups are numbered from 1 in each pass, which gives
  // the starter script and the run the same names.
  auto close_group = [&]() {
    if (collected == 0) return;
    if (group.empty()) group = "Unnamed_Group_" + std::to_string(++unnamed);
    d.objnames.push_back(object);
    d.groupnames.push_back(group);
    d.facelists.emplace_back();
    d.facelists.back().swap(current);
    object.clear();
    group.clear();
    collected = 0;
  };
  // A changed name is noted once under its original spelling, however many lines use it.
  auto keep_name = [&](std::string name) {
    const std::string original = name;
    if (sanitise(name)) {
      bool known = false;
      for (const auto& r : d.renamed) known = known || r.first == original;
      if (!known) d.renamed.emplace_back(original, name);
    }
    return name;
  };
  int n = 0;
  size_t at = 0;
  while (at < text.size()) {
    // The last line may lack a newline. A file that ends in one yields no extra empty line,
    // because at then equals the text size.
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    ++n;
    if (end - at > static_cast<size_t>(ReadOBJ::kMaxLine)) {
      if (pass == Pass::kScan) return false;
      fail_line("OBJ file line %d is longer than 1024 characters\n", n);
    }
    const std::string line(text, at, end - at);
    at = end + 1;
    // Progress goes out in steps of 1024 lines, with the rest after the loop: 2500 lines give
    // 1024, 1024 and 452.
    if (show && (n & 1023) == 0) window_services().progress_increment(progress, 1024);
    split_words(line, words);
    if (words.empty()) return false;
    const std::string& key = words[0];
    if (key == "v") {
      if (pass != Pass::kVertices) continue;
      double c[3];
      if (words.size() < 4) return false;
      for (int i = 0; i < 3; ++i) {
        char* e = nullptr;
        // strtod also accepts words such as nan and inf; the finite test below turns them away.
        c[i] = std::strtod(words[i + 1].c_str(), &e);
        if (e == words[i + 1].c_str() || !std::isfinite(c[i])) return false;
      }
      d.vertices.push_back(DPoint3{c[0], c[1], c[2]});
    } else if (key == "f") {
      long long v[4] = {0, 0, 0, 0};
      int count = 0;
      // Stops at the first word without a leading number, so "f 1/1 2/2 3/3 # lid" gives a count
      // of 3.
      while (count < 4 && count + 1 < static_cast<int>(words.size()) &&
             leading_int(words[count + 1], v[count]))
        ++count;
      if (count < 3) return false;
      ++collected;
      if (pass != Pass::kFaces) continue;
      // Vertex numbers start at 1, so a fourth number of 0 leaves a triangle.
      const bool quad = count == 4 && v[3] != 0;
      for (int i = 0; i < (quad ? 4 : 3); ++i)
        if (v[i] < 1 || v[i] > nvertices)
          Fatal_Error("OBJ face definition uses illegal vertex index\n");
      // After the range check the 64-bit numbers fit into 32 bits, because nvertices is itself a
      // 32-bit count.
      const int32_t a = static_cast<int32_t>(v[0]), b = static_cast<int32_t>(v[1]),
                    c = static_cast<int32_t>(v[2]);
      if (!quad) {
        current.push_back(LPoint3{a, b, c});
        continue;
      }
      const int32_t e = static_cast<int32_t>(v[3]);
      // A quad becomes four triangles around its centre. Dividing before summing keeps large
      // coordinates from overflowing: x values 0, 2, 2 and 0 give 0 + 0.5 + 0.5 + 0 = 1.
      DPoint3 m{0, 0, 0};
      for (int32_t k : {a, b, c, e}) {
        m.x += d.vertices[k].x / 4;
        m.y += d.vertices[k].y / 4;
        m.z += d.vertices[k].z / 4;
      }
      d.vertices.push_back(m);
      const int32_t mid = static_cast<int32_t>(d.vertices.size()) - 1;
      // The legs are taken in the order of the f line, which keeps its winding: corners 1 2 3 4
      // with centre 9 give 1 2 9, 2 3 9, 3 4 9 and 4 1 9.
      current.push_back(LPoint3{a, b, mid});
      current.push_back(LPoint3{b, c, mid});
      current.push_back(LPoint3{c, e, mid});
      current.push_back(LPoint3{e, a, mid});
    } else if (key == "o" || key == "g") {
      if (words.size() < 2) {
        if (pass == Pass::kScan && key == "o") {
          stopped = true;
          return true;
        }
        return false;
      }
      std::string name;
      if (key == "o")
        for (size_t i = 1; i < words.size(); ++i) name += words[i];
      else
        name = words[1];
      if (name.size() > static_cast<size_t>(ReadOBJ::kMaxName)) {
        if (pass == Pass::kScan) return false;
        fail_line("OBJ name on line %d is longer than 127 characters\n", n);
      }
      // The faces so far belong to the names before this line, so the group is closed before the
      // new name is stored.
      close_group();
      (key == "o" ? object : group) = keep_name(name);
    }
  }
  close_group();
  if (show) window_services().progress_increment(progress, n & 1023);
  lines = n;
  return true;
}

void add_distinct(std::vector<std::string>& list, const std::string& name) {
  // The search skips the empty placeholder in entry 0. Otherwise an empty object name would never
  // get an entry, and its faces would belong to no region later.
  if (std::find(list.begin() + 1, list.end(), name) == list.end()) list.push_back(name);
}

void report_renamed(const OBJData& d, JobRecord* parent) {
  if (d.renamed.empty() || !have_window_services()) return;
  std::string text = "Names in the OBJ file that are not identifiers are used as:";
  for (const auto& r : d.renamed) {
    std::string shown = r.first;
    // Control characters are masked in the displayed text alone; the stored pair keeps them.
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32) c = '?';
    text += "\n  " + shown + " -> " + r.second;
  }
  window_services().askok(parent, "Import OBJ", text.c_str(), 1);
}

// Names are written between quotes in the script, where a quote or line break inside a name would
// end it early.
bool script_name_ok(const BString& name) {
  for (int i = 1; i <= name.length(); ++i) {
    const char c = name.at(i);
    if (c == '\'' || c == '"' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

bool import_reader(PDEData* problem, const BString& path, const TextLoc& where) {
  OBJData* d = problem->obj_import;
  if (!d) return false;
  JobRecord* item = problem->job ? problem->job->page_item : nullptr;
  // Reading goes into a temporary record, so a failed read leaves the problem's record as it was.
  OBJData fresh(problem);
  if (!ReadOBJ::read(fresh, path, item, where)) return false;
  // The record stays the problem's; its contents are replaced.
  d->clear_fronts();
  // After the swaps fresh holds the old lists and frees them on return.
  d->vertices.swap(fresh.vertices);
  d->facelists.swap(fresh.facelists);
  d->objnames.swap(fresh.objnames);
  d->groupnames.swap(fresh.groupnames);
  d->groups.swap(fresh.groups);
  d->objects.swap(fresh.objects);
  d->renamed.swap(fresh.renamed);
  d->location = where;
  // Stays 0 until build_regions has created the regions.
  d->nregions = 0;
  report_renamed(*d, item);
  return true;
}

}  // namespace

namespace ReadOBJ {

int scan_names(const BString& path, BStringVector& objects, BStringVector& groups) {
  std::string text;
  if (!load(path.c_str(), text)) return 1;
  OBJData d(nullptr);
  int lines = 0;
  bool stopped = false;
  if (!parse(text, Pass::kScan, d, lines, stopped, nullptr)) return 1;
  if (stopped) return 0;
  for (size_t g = 1; g < d.groupnames.size(); ++g) {
    add_distinct(d.objects, d.objnames[g]);
    add_distinct(d.groups, d.groupnames[g]);
  }
  for (size_t i = 1; i < d.objects.size(); ++i) {
    const BString name(d.objects[i].c_str());
    if (objects.find(name) == 0) objects.push(name);
  }
  for (size_t i = 1; i < d.groups.size(); ++i) {
    const BString name(d.groups[i].c_str());
    if (groups.find(name) == 0) groups.push(name);
  }
  report_renamed(d, nullptr);
  return 0;
}

int write_script(const BString& script_path, const BString& base, const BStringVector& objects,
                 const BStringVector& groups) {
  if (!script_name_ok(base)) return 1;
  // Object and group names are checked before the output is opened, so a refused name leaves an
  // existing script untouched.
  for (int i = 1; i <= objects.length(); ++i)
    if (!script_name_ok(objects[i])) return 1;
  for (int i = 1; i <= groups.length(); ++i)
    if (!script_name_ok(groups[i])) return 1;
  export_support::OutputFile out;
  if (!export_support::replaceable(script_path.c_str())) return 1;
  FILE* f = out.open(script_path.c_str(), false);
  if (!f) return 1;
  std::fprintf(f, "Title \"Import OBJ mesh '%s.obj'\"\n\n", base.c_str());
  std::fprintf(f, "Coordinates Cartesian3\n\n");
  std::fprintf(f, "Variables U\n\n");
  std::fprintf(f, "Materials\n");
  for (int i = 1; i <= objects.length(); ++i)
    std::fprintf(f, "  '%s' : k = %d\n", objects[i].c_str(), i);
  std::fprintf(f, "  'Default' : k = 0.1\n\n");
  std::fprintf(f, "Boundary Conditions\n");
  // The value is the position in the whole list, unnamed groups included: inlet, Unnamed_Group_1
  // and outlet give value(u) = 1, nobc(u) and value(u) = 3.
  for (int i = 1; i <= groups.length(); ++i) {
    if (groups[i].find_cstr("Unnamed_Group_") != 0)
      std::fprintf(f, "  '%s' : nobc(u) ! this group was not named explicitly in the OBJ file\n",
                   groups[i].c_str());
    else
      std::fprintf(f, "  '%s' : value(u) = %d\n", groups[i].c_str(), i);
  }
  std::fprintf(f, "  'Default' : nobc(u)\n\n");
  std::fprintf(f, "Equations\n  u: div(k*grad(u))=0\n\n");
  std::fprintf(f, "Boundaries\n  Import OBJ '%s.obj'\n\n", base.c_str());
  std::fprintf(f, "Plots\n  grid(x,y,z)\n  contour(u) on x=0\n\n");
  std::fprintf(f, "End\n");
  return out.commit() ? 0 : 1;
}

bool read(OBJData& d, const BString& path, JobRecord* progress, const TextLoc& where) {
  std::string text;
  if (!load(path.c_str(), text)) return false;
  int lines = 0;
  bool stopped = false;
  // The vertices are read from the whole file first, so a face may refer to a vertex defined
  // further down.
  if (!parse(text, Pass::kVertices, d, lines, stopped, nullptr)) return false;
  // The second pass numbers the face groups again from the start.
  d.objnames.assign(1, "");
  d.groupnames.assign(1, "");
  d.facelists.assign(1, {});
  d.renamed.clear();
  if (!parse(text, Pass::kFaces, d, lines, stopped, progress)) return false;
  for (size_t g = 1; g < d.groupnames.size(); ++g) {
    add_distinct(d.objects, d.objnames[g]);
    add_distinct(d.groups, d.groupnames[g]);
  }
  d.location = where;
  return true;
}

bool validate_import(OBJData& d) {
  FILE* debug = debug_file();
  bool ok = true;
  static const char* const kLegs[3] = {"OBJ file error - XYcells found %d faces sharing a leg :\n",
                                       "OBJ file error - YZcells found %d faces sharing a leg :\n",
                                       "OBJ file error - ZXcells found %d faces sharing a leg :\n"};
  for (size_t g = 1; g < d.facelists.size(); ++g) {
    const std::vector<LPoint3>& list = d.facelists[g];
    // Triangles on each leg of the group, by its two ends.
    std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> legs;
    legs.reserve(list.size() * 3);
    // Ordering the two ends makes a leg equal in both directions: triangles 1 2 3 and 2 1 4 both
    // store (1, 2), which gives that leg an allowed count of 2.
    auto key = [](int32_t a, int32_t b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
    for (size_t t = 0; t < list.size(); ++t) {
      const LPoint3& c = list[t];
      const int32_t tri = static_cast<int32_t>(t);
      legs.push_back({key(c.x, c.y), tri});
      legs.push_back({key(c.y, c.z), tri});
      legs.push_back({key(c.z, c.x), tri});
    }
    std::sort(legs.begin(), legs.end());
    // The comparison looks at the two ends alone, so the INT32_MIN in the probe has no influence
    // on the range found.
    auto sharing = [&](int32_t a, int32_t b) {
      auto range = std::equal_range(legs.begin(), legs.end(), std::make_pair(key(a, b), INT32_MIN),
                                    [](const auto& p, const auto& q) { return p.first < q.first; });
      return range;
    };
    for (const LPoint3& c : list) {
      const int32_t ends[3][2] = {{c.x, c.y}, {c.y, c.z}, {c.z, c.x}};
      for (int l = 0; l < 3; ++l) {
        auto range = sharing(ends[l][0], ends[l][1]);
        const auto count = static_cast<int>(range.second - range.first);
        // The count includes the triangle itself. A leg on three triangles is written to the debug
        // file three times, once from each of them.
        if (count <= 2) continue;
        ok = false;
        if (!debug) continue;
        std::fprintf(debug, kLegs[l], count);
        for (auto it = range.first; it != range.second; ++it) {
          const LPoint3& s = list[static_cast<size_t>(it->second)];
          for (int32_t v : {s.x, s.y, s.z})
            std::fprintf(debug, "          v %d (%g,%g,%g)\n", v, d.vertices[v].x, d.vertices[v].y,
                         d.vertices[v].z);
        }
      }
    }
  }
  return ok;
}

}  // namespace ReadOBJ

// Both registrations belong together, because import_reader returns false when the problem has no
// OBJData record.
void register_obj_import_parts() {
  register_owned_part<OBJData>(
      "OBJData", [](ProblemHandle h) { return new OBJData(h ? *h : nullptr); },
      [](OBJData* d) { delete d; });
  set_obj_reader(import_reader);
}
