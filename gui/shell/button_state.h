// The button-state masks of the notebook's tabs: which commands of the main
// window apply to the selected tab. One bit per command group; the notebook
// computes a tab's mask and MainWindow::setbuttonstate applies it.
#pragma once

#include <cstdint>

enum ButtonBit : uint32_t {
  kButtonRun = 1u << 0,       // Run Script, Domain Review
  kButtonStop = 1u << 1,      // Stop menu and tool
  kButtonEditor = 1u << 2,    // Show Editor
  kButtonPlots = 1u << 3,     // Show Plots
  kButtonEditMenu = 1u << 4,  // the Edit menu
  kButtonViewer = 1u << 5,    // View menu frame items
  kButtonPrint = 1u << 6,     // print items
  kButtonSave = 1u << 7,      // save items
  kButtonClose = 1u << 8,     // Close
};

// The masks the notebook sets.
constexpr uint32_t kMaskTextTab = 464;          // a text tab when created
constexpr uint32_t kMaskViewJob = 288;          // a view job
constexpr uint32_t kMaskEditorShown = 472;      // editor, no script page
constexpr uint32_t kMaskScriptEditor = 473;     // script job, editor, idle
constexpr uint32_t kMaskScriptEditorRun = 474;  // script job, editor, running
constexpr uint32_t kMaskPlotsShown = 388;       // plots, no script page
constexpr uint32_t kMaskScriptPlots = 389;      // script job, plots, idle
constexpr uint32_t kMaskScriptPlotsRun = 390;   // script job, plots, running

// Tab mode bits.
enum TabMode : int32_t {
  kModeEdit = 1,
  kModePlot = 2,
  kModeRun = 4,
  kModeIdle = 8,
};

// The tab mode after a switch to `mode` from `current`: an EDIT/PLOT pair
// or RUN/IDLE pair the request leaves out keeps the current one.
inline int32_t merged_tab_mode(int32_t current, int32_t mode) {
  int32_t view = mode & (kModeEdit | kModePlot);
  int32_t run = mode & (kModeRun | kModeIdle);
  if (view == 0) view = current & (kModeEdit | kModePlot);
  if (run == 0) run = current & (kModeRun | kModeIdle);
  return view | run;
}

// The mask of a tab in `mode` (already merged); has_script_page: a script
// job's tab.
inline uint32_t mask_for_mode(int32_t mode, bool has_script_page) {
  const bool run = (mode & kModeRun) != 0;
  if (mode & kModeEdit) {
    if (!has_script_page) return kMaskEditorShown;
    return run ? kMaskScriptEditorRun : kMaskScriptEditor;
  }
  if (mode & kModePlot) {
    if (!has_script_page) return kMaskPlotsShown;
    return run ? kMaskScriptPlotsRun : kMaskScriptPlots;
  }
  return 0;
}

// The tab to select before the selected one closes: its left neighbour, or
// the tab to its right when it is the first. -1 when nothing is to be
// selected (the last tab, or the closing tab is not the selected one).
inline int neighbour_before_close(int pages, int selected, int closing) {
  if (pages <= 1 || selected != closing) return -1;
  return selected > 0 ? selected - 1 : 1;
}
