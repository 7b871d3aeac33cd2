// For the length of a test: the problem's own coordinate names in domain
// prints and messages, and the given window services (a recorder of the
// pauses) in place of the program's. Both are put back at the end.
#pragma once

#include "base/window_services.h"
#include "control/pde_data.h"
#include "expr/tree.h"

class TestServices {
 public:
  explicit TestServices(WindowServices& services) : saved_hook_(coord_name_hook()) {
    set_window_services(&services);
    set_coord_name_hook([](PDEData* p, int n) { return p ? p->coordinate_name(n) : nullptr; });
  }
  ~TestServices() {
    set_coord_name_hook(saved_hook_);
    set_window_services(nullptr);
  }
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

 private:
  CoordNameHook saved_hook_;
};
