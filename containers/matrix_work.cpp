#include "containers/matrix_work.h"

#include "base/thread_context.h"

void MatrixWork::release_all() {
  dm3.Release();
  dm2.Release();
  dm1.Release();
  dv5.release();
  dv4.release();
  dv3.release();
  lv3.release();
  lv2.release();
  lv1.release();
  dv2.release();
  dv1.release();
}

MatrixWork& matrix_work_of(ThreadContext& context) {
  // Construction of the members allocates nothing; a failure while building
  // the record frees it (new's own guarantee).
  if (context.matrix_workspace == nullptr) context.matrix_workspace = new MatrixWork();
  return *context.matrix_workspace;
}

void release_matrix_work_of(ThreadContext& context) {
  MatrixWork* w = context.matrix_workspace;
  if (w == nullptr) return;
  w->release_all();
  delete w;
  context.matrix_workspace = nullptr;
}

MatrixWork* ThreadContext::matrix_work() {
  return &matrix_work_of(*this);
}

void ThreadContext::release_matrix_work() {
  release_matrix_work_of(*this);
}

MatrixWork& current_matrix_work() {
  return matrix_work_of(*current_thread_context(-1));
}

void release_current_matrix_work() {
  release_matrix_work_of(*current_thread_context(-1));
}
