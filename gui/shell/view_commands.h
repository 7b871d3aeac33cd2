// The Stop menu and the View menu commands of the main window: the Stop
// menu's items follow the selected job while it is open (the job's close
// lock is held meanwhile, taken without waiting), its items send stop codes
// and pauses to the job; the View commands drive the selected view tab's
// viewer (frames, movie, movie export, frame delay).
//
// Main thread.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <vector>

class MainWindow;
class PageItem;
class PDEData;
class PDEThread;
class PlotPane;
class ViewThread;
class wxMenu;

// The stop code (an RTException category) of Stop items 1026..1032; 0 for
// other ids.
int stop_code_for(int id);

// Which Stop menu items apply to a job with this problem: (id, enabled)
// for 1026..1033 and 1041.
std::vector<std::pair<int, bool>> stop_item_states(const PDEData& problem, bool batch);

// The Frame Delay dialog's text as a delay: its leading decimal number, 0
// when it has none; negative and out-of-range numbers are bounded to
// 0 .. INT32_MAX.
int32_t parse_frame_delay(const wxString& text);

// The view thread of the selected tab when it is a view job (the About box
// is hidden first); null otherwise.
ViewThread* activeview();

// Shows the picture export dialog and asks for the movie's file name for
// the maximised pane; on OK fills the viewer's export format, size, pen
// width and base name and returns true. False when a dialog was cancelled
// (the viewer unchanged) or no export is available.
extern std::function<bool(ViewThread& view, PlotPane* pane)> movie_export_dialogs;

// Binds the Stop and View handlers to the frame (its constructor calls it).
void install_view_commands(MainWindow* frame);

// The Stop menu's opening and closing as the frame sees them (tests drive
// them directly).
void menu_opened(MainWindow* frame, wxMenu* menu);
void menu_closed(MainWindow* frame);
// The job thread whose close lock the open Stop menu holds (null: none).
PDEThread* held_control_lock();
