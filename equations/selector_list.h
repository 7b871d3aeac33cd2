// SelectorList: the region, layer, surface and path names a fit record's
// operator was given (VOL_INTEGRAL(f, 'outer'), SURF_INTEGRAL(f, 'top',
// 'core'), ...), resolved against the problem's domain into the record's
// region, face, edge and halving sets.
//
// The lookups scan the record's names that are not used yet, in order,
// mark the one they accept and return its number (0: none accepted). The
// builders run on the job thread during the analysis, once per run; the
// integrals then read only the sets.
//
// Mapping onto the domain records: a path is a named boundary loop, an
// edge's first and second regions are its left and right regions, a face's
// lower and upper regions are its left and right regions, a surface face's
// surface number is its position, a side face's paths are the loops that
// hold its base edge.
//
// Errors are script errors at the record's script location; an empty
// selection asks "Continue"/"Abort" (a batch run writes the question to
// the run log and stops with it as a script error at the record's
// expression).
#pragma once

#include <cstdint>

class Domain;
class FitRecord;

class SelectorList {
 public:
  SelectorList(FitRecord& record, const Domain& domain) : record_(record), domain_(domain) {}

  int32_t next_region();
  int32_t next_layer();
  int32_t next_path();
  int32_t next_boundary();
  int32_t next_surface();
  // 1 UPPER, -1 LOWER (a later UPPER wins), 0 neither.
  int side();

  // The selection builders; op names the operator in the messages.
  static void find_regions(FitRecord& record, const Domain& domain, int32_t op);
  static void find_faces(FitRecord& record, const Domain& domain, int32_t op);
  static void find_edges_2d(FitRecord& record, const Domain& domain, int32_t op);
  static void find_edges_3d(FitRecord& record, const Domain& domain, int32_t op);

  // "The Selector \"%s\" is Undefined" for the first name that is neither
  // empty nor used.
  static void check_all_used(const FitRecord& record);

 private:
  FitRecord& record_;
  const Domain& domain_;
};
