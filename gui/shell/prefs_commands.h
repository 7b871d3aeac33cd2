// The main window's Preferences, Font and About commands, the About box
// made at start-up as the splash, and the hook-up of the pane export.
#pragma once

class MainWindow;

// Binds the three commands on the frame and lets Apply of the preferences
// reach the notebook's editors.
void install_preference_commands(MainWindow* frame);

// The splash: the About box over the frame, shown and raised, or hidden at
// once when the frame starts iconized. Kept in GlobalData::about_box.
void create_about_box(MainWindow* frame, bool iconized);

// The pane export and printing: task 25, the pane menu's Export, Print and
// Preview (over the program's print data), the engine's picture requests,
// and the job folder and name of a pane's tab.
void install_pane_export();
