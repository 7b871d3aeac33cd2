// Small domains built through the real records for the geometry tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/rt_exception.h"
#include "geometry/domain.h"

inline int32_t joint_at(Domain& d, double x, double y, double z = 0) {
  const double p[3] = {x, y, z};
  return d.joints.add_joint(p, 0);
}

template <class F>
std::string capture(F&& write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  write(f);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

// The message and category of the RTException that f raises ("" when none).
template <class F>
std::string raised(F&& f, int* category = nullptr) {
  try {
    f();
  } catch (const RTException& e) {
    if (category) *category = e.category();
    return e.message();
  }
  return "";
}

// Whether f raises an RTException whose message contains text.
template <class F>
bool raises(F&& f, const char* text) {
  return raised(f).find(text) != std::string::npos;
}
