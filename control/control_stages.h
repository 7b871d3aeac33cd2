// The run stages of problem control that this build serves, put into the
// job thread's stage table (control/job_stages.h): the parse stage
// (Control::do_parse) and the CONSOLIDATE_OUTPUT and AUTOTRANSFER
// preference reads. Each program calls it once at start-up, after
// register_engine_parts and after the preferences record exists, on the
// main thread before any job runs.
#pragma once

void install_control_stages();
