// Small helpers the analysis files share (kx_equations_analysis only).
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/ivector.h"

class Domain;
class Modifier;
class PDEData;
class PVector;
class Region;
class Tree;

namespace analysis {

// The job's debug file (the calling thread's), or null.
FILE* debug_file();
// Whether the DEBUG section names FORMULAS; TIMING (or the -TM switch).
bool listing_on(const PDEData& problem);
bool timing_on(const PDEData& problem);
// "Timing: ..." lines, only with timing on.
void timing_line(const PDEData& problem, const char* format, ...);
// Milliseconds since start (a clock mark taken with clock_mark()).
uint32_t clock_mark();
uint32_t elapsed_since(uint32_t mark);

// The region count of the problem's domain, and region r when it takes
// formulas (ordinary kind, no void mark).
int32_t region_count(const PDEData& problem);
bool region_analysed(const PDEData& problem, int32_t region);
// All variables (field variables, then globals).
int32_t variable_count(const PDEData& problem);

// Simplifies t in place through the analyser.
void simplify(Modifier& m, Tree*& t);
// Whether t is the constant zero.
bool is_zero(const Tree* t);
// A new zero leaf located at where (may be null).
Tree* zero_at(const Tree* where);
// Marks and links t's common subexpressions into the problem's table when
// the CSE selector is on.
void link_common(PDEData& problem, Tree* t);
// Adds every entry of from to to, ascending, no repeats.
void add_all(NVector& to, const NVector& from);
// Appends v unless present.
void add_unique(NVector& set, int32_t v);

// A tree being built, freed when an analyser error leaves the scope.
struct Held {
  Tree* t = nullptr;
  explicit Held(Tree* tree) : t(tree) {}
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Tree* release() {
    Tree* r = t;
    t = nullptr;
    return r;
  }
};

// The progress phase of the job (no-op without window services).
void progress_start(PDEData& problem, const char* caption, int total);
void progress_step(PDEData& problem);

}  // namespace analysis
