// CompMesh: nodal coefficient values converted to power-basis coefficients
// of the elements, for the transfer files.
#include "base/trace.h"
#include "containers/bit_vector.h"
#include "mesh/model/comp_mesh.h"

namespace {

// Whether the coefficients of the cell's functions outside select, the
// ones earlier cells converted, are all zero in power.
bool known_terms_zero(const Element& e, const DVector& power, const LVector& select) {
  int32_t next = 1;
  for (int32_t k = 1; k <= e.NCOF; ++k) {
    // select lists the converted functions in rising order.
    if (next <= select.size() && select[next] == k) {
      ++next;
      continue;
    }
    const int32_t q = e.ecofix[k];
    if (q < 1 || q > power.size() || power[q] != 0) return false;
  }
  return true;
}

}  // namespace

void CompMesh::convert_to_power_basis(Element* element, DVector2& upower, const DVector2& values,
                                      int32_t material) {
  KX_TRACE("CompMesh::convert_to_power_basis");
  upower.resize_like(values);
  BitVector didnode, didside, didleg;
  didnode.create(nnodes, nnodes);
  didside.create(nsides, nsides);
  if (ndim == 3) didleg.create(nlegs, nlegs);
  DVector nslice{"nslice"};
  LVector select{"select"};
  const int nv = ndim + 1;
  const int ns = ndim >= 2 ? ndim + 1 : 0;
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!(cellflags[c] & CELL_LIVE)) continue;
    if (material > 0 && cellmat[c] != material) continue;
    load_element(element, c);
    // Each entity's functions are converted in the first cell holding it;
    // later cells see them as known terms of their slice.
    uint32_t mask = DOF_MASK_INTERIOR;
    for (int j = 1; j <= nv; ++j) {
      const int32_t n = nodix(c, j);
      if (n >= 1 && !didnode.test(n)) {
        mask |= 1u << (j - 1);
        didnode.set(n);
      }
    }
    for (int k = 1; k <= ns; ++k) {
      const int32_t s = sidix(c, k);
      if (s >= 1 && !didside.test(s)) {
        mask |= 1u << (k + 3);
        didside.set(s);
      }
    }
    if (ndim == 3) {
      for (int l = 1; l <= 6; ++l) {
        const int32_t g = legix(c, l);
        if (g >= 1 && !didleg.test(g)) {
          mask |= 1u << (l + 7);
          didleg.set(g);
        }
      }
    }
    select_dofs(select, mask, 3);
    const int32_t ncof = element->NCOF;
    nslice.resize(ncof, ncof);
    for (int32_t v = 1; v <= values.size(); ++v) {
      const DVector& vals = values[v];
      if (vals.size() < 2) continue;
      bool zero = true;
      for (int32_t k = 1; k <= ncof; ++k) {
        const int32_t q = element->ecofix[k];
        nslice[k] = q >= 1 && q <= vals.size() ? vals[q] : 0.0;
        zero = zero && nslice[k] == 0;
      }
      if (zero && known_terms_zero(*element, upower[v], select)) {
        // Zero values with zero known terms convert to zero coefficients:
        // the cell's conversion (its points and factorisation) is left out.
        for (int32_t i = 1; i <= select.size(); ++i) {
          const int32_t q = element->ecofix[select[i]];
          if (q >= 1 && q <= upower[v].size()) upower[v][q] = 0.0;
        }
        continue;
      }
      element->load_tslice(upower[v], ncof);
      element->power_basis_subset(nslice, select);
      element->store_tslice(upower[v], ncof);
    }
  }
}

void CompMesh::element_to_power_basis(Element* element, DVector2& upower, const DVector2& values,
                                      const LVector2& tables) {
  KX_TRACE("CompMesh::element_to_power_basis");
  upower.resize_like(values);
  DVector nslice{"nslice"};
  for (int32_t c = 1; c <= ncells; ++c) {
    if (!(cellflags[c] & CELL_LIVE)) continue;
    load_element(element, c);
    const int32_t ncof = element->NCOF;
    nslice.resize(ncof, ncof);
    for (int32_t v = 1; v <= values.size(); ++v) {
      const DVector& vals = values[v];
      if (vals.size() < 2) continue;
      for (int32_t k = 1; k <= ncof; ++k) {
        const int32_t q = k <= tables.size() && c <= tables[k].size() ? tables[k][c] : 0;
        nslice[k] = q >= 1 && q <= vals.size() ? vals[q] : 0.0;
      }
      const DVector& power = element->power_basis_slice(nslice);
      DVector& out = upower[v];
      for (int32_t k = 1; k <= ncof; ++k) {
        const int32_t q = element->ecofix[k];
        if (q >= 1 && q <= out.size()) out[q] = power[k];
      }
    }
  }
}
