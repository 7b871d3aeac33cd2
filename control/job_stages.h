// The stage table: how the job thread reaches the run stages and the few
// services of later subsystems it calls. One table per program, filled at
// start-up before any job runs; tests put scripted stages in its place.
//
// Installing a stage: fill a JobStages (start from job_stages() to keep the
// other entries) and pass it to install_job_stages, or set one entry:
//
//   JobStages s = job_stages();
//   s.do_parse = my_parse;   // int my_parse(PDEData& problem) -> next state
//   install_job_stages(s);
//
// Each stage returns the number of the next job state. An entry left null
// raises the category-1 error "Run stage <name> is not available in this
// build", which ends the run with its message, never silently.
#pragma once

#include <cstdint>

class EvalWorkspaceHead;
class PDEData;
class PDEThread;

struct JobStages {
  // Control::do_parse (state PDEDefined): parses the script into the problem.
  int (*do_parse)(PDEData& problem) = nullptr;
  // Control::do_gridgen (PDEParsed): builds the domain and the mesh.
  int (*do_gridgen)(PDEData& problem) = nullptr;
  // Control::do_optimize (PDEGridded, first pass of an optimising run).
  int (*do_optimize)(PDEData& problem) = nullptr;
  // Control::do_analyze (PDEGridded): analyses the equations.
  int (*do_analyze)(PDEData& problem) = nullptr;
  // Control::do_runjob (PDEAnalyzed): initial values and the solve.
  int (*do_runjob)(PDEData& problem) = nullptr;
  // Control::do_finalplots (PDESolved).
  int (*do_finalplots)(PDEData& problem) = nullptr;
  // Control::do_nextstage (PDEEndStage): the next stage or the end.
  int (*do_nextstage)(PDEData& problem) = nullptr;
  // Control::do_stop (PDEStop), with the job's state word.
  int (*do_stop)(PDEData& problem, int32_t state) = nullptr;
  // Control::do_close (PDEClose): the problem's part of closing the job.
  // Null: the problem's graphics-file stream is closed.
  int (*do_close)(PDEData& problem) = nullptr;
  // Writes the restart transfer file of the problem (PDEDone with a restart
  // request and AUTOTRANSFER on) into the named file.
  void (*write_restart)(PDEData& problem, const char* file_name) = nullptr;
  // The CONSOLIDATE_OUTPUT and AUTOTRANSFER preferences. Null: off (no
  // preferences are loaded).
  bool (*consolidate_output)() = nullptr;
  bool (*auto_transfer)() = nullptr;
  // A new evaluation workspace for a job or worker thread. Null: the bare
  // workspace head (it carries the problem handle only).
  EvalWorkspaceHead* (*make_workspace)() = nullptr;
};

// The program's table (a copy is installed; read by every job thread).
const JobStages& job_stages();
// Installs a new table. Call on the main thread while no job runs a stage.
void install_job_stages(const JobStages& stages);
// Puts the empty table back.
void reset_job_stages();
