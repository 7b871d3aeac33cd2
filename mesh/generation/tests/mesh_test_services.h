// For the length of a mesh generation test: the coordinate names and the
// pause recorder of the geometry tests (TestServices), and the thread's
// debug file in a temporary file whose text the test can read. Also what
// the mesh road needs registered once per test program.
#pragma once

#include <cstdio>
#include <string>

#include "base/thread_context.h"
#include "equations/domain_evaluation.h"
#include "equations/element.h"
#include "geometry/tests/test_services.h"
#include "mesh/model/comp_mesh_parts.h"
#include "solvers/basis.h"

// As the program's start-up has them: the domain's evaluation, the basis
// and quadrature tables, and the mesh parts the layered domain and its
// faces free their meshes through.
inline void register_mesh_road_parts() {
  register_domain_evaluation_setup();
  build_basis_tables();
  build_quadrature_tables();
  register_comp_mesh_parts();
}

class DebugCapture {
 public:
  explicit DebugCapture(ThreadContext& context)
      : context_(context), file_(std::tmpfile()), saved_(context.debug_file) {
    context_.debug_file = file_;
  }
  ~DebugCapture() {
    context_.debug_file = saved_;
    if (file_) std::fclose(file_);
  }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::FILE* file() const { return file_; }
  std::string text() const {
    if (!file_) return "";
    std::fflush(file_);
    const long end = std::ftell(file_);
    std::string s(end > 0 ? static_cast<size_t>(end) : 0, '\0');
    std::rewind(file_);
    const size_t got = s.empty() ? 0 : std::fread(s.data(), 1, s.size(), file_);
    s.resize(got);
    return s;
  }

 private:
  ThreadContext& context_;
  std::FILE* file_;
  std::FILE* saved_;
};
