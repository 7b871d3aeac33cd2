// The plot driver of a problem: monitor passes (throttled), plot passes
// with their graphics-file group, export passes (per mode for eigenvalue
// problems), and the preparation of the plot meshes a list needs.
// Installed into the run drivers' table by install_plot_driver at start-up.
#pragma once

#include <cstdint>

class Evaluator;
class NVector;
#include "containers/nested_vectors.h"
class PDEData;

namespace plot_driver {
// The distinct plot domains of the list still to build; with PREPLOT they
// are built now (otherwise each plot builds its own).
void get_mesh_list(PDEData& problem, const NVector& list, const char* caption, Evaluator& ev);
// A monitor pass unless the last one ended less than throttle ms ago
// (BUSYMONITOR ignores the throttle); its duration in ms, 0 when nothing ran.
int64_t show_monitors(PDEData& problem, const NVector& list, int64_t throttle);
void show_plots(PDEData& problem, const NVector& list);
// The same; with PAUSEPLOTS the pause question carries this title (null:
// the program's name).
void show_plots(PDEData& problem, const NVector& list, const char* pause_title);
void do_exports(PDEData& problem, const NVector& list);
// Appends a sample to every HISTORY plot of sampling kind 'T' (value: the
// time, also appended to the problem's history times) or 'S' (value: the
// stage number, the abscissa of stage histories). Defined in
// plot_history.cpp.
void history_point(PDEData& problem, char kind, double value);
// A worker's share of the domain builds: entries first..last.
void plotbasethread(PDEData& problem, const NVector& domains, const NVector& kinds,
                    const NVector2& users, int32_t first, int32_t last, int slot);
}  // namespace plot_driver

void install_plot_driver();
