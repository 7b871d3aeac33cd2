// EvalWorkspaceHead: the part of the per-thread evaluation workspace that the
// base runtime sees. The evaluation subsystem's EvalWorkspace derives from it;
// the thread context owns one and deletes it through the virtual destructor,
// and thread_dbflag reads the job's problem through the problem slot.
#pragma once

class PDEData;

class EvalWorkspaceHead {
 public:
  EvalWorkspaceHead() = default;
  EvalWorkspaceHead(const EvalWorkspaceHead&) = delete;
  EvalWorkspaceHead& operator=(const EvalWorkspaceHead&) = delete;
  virtual ~EvalWorkspaceHead() = default;

  // Ties the workspace to a job's problem slot; the evaluation subsystem's
  // workspace also binds its evaluators to it.
  virtual void bind(PDEData* const* problem_slot) { problem = problem_slot; }

  // The address of the job's problem pointer (the job thread's slot); null
  // until the workspace is bound to a job.
  PDEData* const* problem = nullptr;
};
