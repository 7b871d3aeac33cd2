// A band-reducing numbering of a sparse matrix's rows and columns (reverse
// Cuthill-McKee), for the solver's packed copy: the meshes number their
// nodes so that a row's columns lie far apart, and a product gathering
// them then misses the cache on most entries.
#pragma once

#include <cstdint>
#include <vector>

class ServiceThreadVector;
class SparseMatrix;

// order[k] = the row of A placed at k (k = 1..N, order[0] = 0): a
// permutation of 1..N. The graph is A's pattern (columns outside 1..N and
// the diagonal are left out); each connected part starts from the far end
// of a walk through it (a node of least degree among the farthest ones),
// neighbours are taken in ascending degree, and the whole sequence is
// reversed. The same pattern
// always gives the same numbering.
void band_order(const SparseMatrix& A, std::vector<int32_t>& order);

// The same for a pattern in packed rows: row i holds the columns
// col[start[i] + 1 .. start[i + 1]]. A pool of two or more workers finds
// the degrees; the numbering is the same.
void band_order(int32_t n, const int64_t* start, const int32_t* col, std::vector<int32_t>& order,
                ServiceThreadVector* pool = nullptr);
