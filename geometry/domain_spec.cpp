/*
 * Ties a DomainSpec to its problem and, at destruction, releases its surface meshes through
 * destroy_owned_part before clearing the domain lists.
 */
#include "geometry/domain_spec.h"

#include "control/owned_part.h"

DomainSpec::DomainSpec(ProblemHandle problem) : Domain(problem, nullptr) {}

DomainSpec::~DomainSpec() {
  if (sheetmeshes)
    for (int32_t i = 1; i <= nsheetmeshes; ++i) destroy_owned_part(sheetmeshes[i]);
  delete[] sheetmeshes;
  sheetdomains.clear();
  layerdomains.clear();
}
