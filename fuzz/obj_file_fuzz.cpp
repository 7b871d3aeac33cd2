// The OBJ reader on arbitrary text: the starter-script scan and the read of
// IMPORT OBJ, then the connectivity check. A file may be unreadable (false,
// or 1 from the scan) or end the run with one of the reader's messages
// (category 1); what is read must be consistent: every triangle's corners
// among the vertices, one object and group name per face group.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/window_services.h"
#include "datafiles/obj_import.h"

namespace {

class QuietServices : public WindowServices {
 public:
  bool is_batch() const override { return true; }
  void askok(JobRecord*, const char*, const char*, int) override {}
};

bool allowed(const RTException& e) {
  if (e.category() != RTException::stop_exec || !e.message()) return false;
  const char* m = e.message();
  return std::strstr(m, "OBJ face definition uses illegal vertex index\n") ||
         std::strstr(m, "characters\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietServices services;
  static const std::string file = [] {
    set_log_file(nullptr, false);
    set_window_services(&services);
    char pattern[] = "/tmp/kx_obj_fuzz.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return std::string(pattern) + "/f.obj";
  }();
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const BString path(file.c_str());
  BStringVector objects, groups;
  const int scanned = ReadOBJ::scan_names(path, objects, groups);
  if (scanned != 0 && scanned != 1) std::abort();
  OBJData d(nullptr);
  try {
    if (!ReadOBJ::read(d, path, nullptr, TextLoc())) return 0;
  } catch (const RTException& e) {
    if (!allowed(e)) std::abort();
    return 0;
  }
  const size_t groups_read = d.facelists.size();
  if (d.objnames.size() != groups_read || d.groupnames.size() != groups_read) std::abort();
  const long long nv = static_cast<long long>(d.vertices.size()) - 1;
  for (size_t g = 1; g < groups_read; ++g)
    for (const LPoint3& t : d.facelists[g])
      if (t.x < 1 || t.y < 1 || t.z < 1 || t.x > nv || t.y > nv || t.z > nv) std::abort();
  for (size_t i = 1; i < d.groups.size(); ++i)
    for (char c : d.groups[i])
      if (c == '\'' || c == '"' || static_cast<unsigned char>(c) < 32) std::abort();
  ReadOBJ::validate_import(d);
  return 0;
}
