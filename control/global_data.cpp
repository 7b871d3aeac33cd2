#include "control/global_data.h"

#include "base/runtime_hooks.h"

GlobalData::GlobalData() {
  epsilon = machine_epsilon();
  build_text.join(" Linux64  ", __TIME__, "  ", __DATE__);
  short_title.join(product_name.c_str(), " ", "8.01");
  version.assign_cstr("8.01/L64");
  title.join(product_name.c_str(), " ", version.c_str());
  version_line.join("Version ", version.c_str(), "  ", __TIME__, " ", __DATE__);
  description.assign_cstr("Finite-element solution of partial differential equation systems");
}

int64_t GlobalData::clock_ms() { return ::clock_ms(); }

uint32_t GlobalData::elapsed_ms(uint32_t mark) {
  return static_cast<uint32_t>(static_cast<uint64_t>(clock_ms())) - mark;
}

double GlobalData::machine_epsilon() {
  volatile double e = 1.0;
  volatile double sum = 2.0;
  while (sum > 1.0) {
    e = e / 2;
    sum = 1.0 + e;
  }
  return e * 2;
}

GlobalData& global_data() {
  static GlobalData data;
  return data;
}
