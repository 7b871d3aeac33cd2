// The window tree of the program written to a file at fixed points (start-up
// done, each button-state change, each box shown, exit), so that tests from
// outside can check texts and states that X properties do not show. Built
// only with the CMake option KX_UI_PROBE; active only when the environment
// names the file (KX_UI_PROBE_FILE). One block per point:
//
//   == <point>
//   <indent><class> "<name>" "<label>" enabled=<0|1> shown=<0|1> <x>,<y> <w>x<h>
//   (shown: on screen, the window and all its parents shown)
//   menu <position> "<title>" enabled=<0|1>
//   item <id> "<label>" enabled=<0|1>
//   tool <id> "<short help>" enabled=<0|1>
//   pad pitch=<pixels>                 (a status pad, then its lines)
//   line <n> "<label>" "<value>"
//
// Points: start-up done, each button-state change, each re-layout of a
// status column, exit.
#pragma once

void probe_windows(const char* point);
