// The DXF converter on arbitrary text: the drawing is written to a scratch
// file and converted. A drawing may fail (a warning and a nonzero result)
// or overflow its texts (category 1, "DXF conversion buffer overflow");
// nothing else may be raised, and a conversion that succeeds leaves a
// script that ends with END.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/window_services.h"
#include "datafiles/dxf_converter.h"

namespace {

class QuietServices : public WindowServices {
 public:
  bool is_batch() const override { return true; }
  void askok(JobRecord*, const char*, const char*, int) override {}
};

std::string scratch_folder() {
  char pattern[] = "/tmp/kx_dxf_fuzz.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  return std::string(pattern) + "/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietServices services;
  static const std::string folder = [] {
    set_log_file(nullptr, false);
    set_window_services(&services);
    return scratch_folder();
  }();
  {
    std::ofstream f(folder + "d.dxf", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::remove((folder + "d.pde").c_str());
  DXFConverter c;
  c.set_file_names(BString("d"), BString(folder.c_str()), BString("pde"));
  int result = 1;
  try {
    result = c.convert();
  } catch (const RTException& e) {
    if (e.category() != RTException::stop_exec ||
        std::strcmp(e.message(), "DXF conversion buffer overflow") != 0)
      std::abort();
    return 0;
  }
  if (c.segments().size() > DXFConverter::kMaxSegments + 1u) std::abort();
  if (c.labels().size() > DXFConverter::kMaxLabels + 1u) std::abort();
  if (result == 0) {
    std::ifstream f(folder + "d.pde");
    std::stringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    if (text.size() < 4 || text.compare(text.size() - 4, 4, "END\n") != 0) std::abort();
  }
  return 0;
}
