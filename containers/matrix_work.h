// MatrixWork: each thread's set of scratch vectors and matrices for the
// dense routines (DMatrix::invert, eigen_symmetric, inverse_root,
// power_iteration) and a few engine routines.
//
// Created empty on first use by ThreadContext::matrix_work (or
// current_matrix_work) and held by the thread's context; released when the
// job closes (ThreadContext::release_matrix_work). A routine must use the
// workspace of the thread it runs on; no lock is needed or taken.
#pragma once

#include "containers/dmatrix.h"
#include "containers/dvector.h"
#include "containers/ivector.h"

class ThreadContext;

class MatrixWork {
 public:
  // Members in construction order; all start empty with thread index -1.
  DVector dv1;  // power_iteration: iterate
  DVector dv2;  // power_iteration: product
  LVector lv1;  // invert: pivot marks
  LVector lv2;  // invert: pivot rows
  LVector lv3;  // invert: pivot columns
  DVector dv3;  // eigen_symmetric: running diagonal
  DVector dv4;  // eigen_symmetric: accumulated updates
  DVector dv5;  // inverse_root: eigenvalues
  DMatrix dm1;  // not used by the dense routines
  DMatrix dm2;  // inverse_root: eigenvectors
  DMatrix dm3;  // inverse_root: working copy

  // Releases the three matrices, then the eight vectors, in the reverse
  // order of construction.
  void release_all();
};

// The context's MatrixWork, created (all members empty) on first use and
// stored in the context.
MatrixWork& matrix_work_of(ThreadContext& context);
// Releases every member, frees the MatrixWork and clears the context's
// pointer; nothing when none exists. Call on the owning thread, or while it
// is idle (the pool shutdown).
void release_matrix_work_of(ThreadContext& context);

// The same for the calling thread's context.
MatrixWork& current_matrix_work();
void release_current_matrix_work();
