// The program's own pictures (XPM data): the window icon, the toolbar's
// tools (18x18, coloured and grey) and the notebook's four tab icons.
#pragma once

enum class ToolPicture {
  NewScript,
  OpenFolder,
  Floppy,
  Printer,
  WireBox,
  Bolt,
  StopDisc,
  PencilSheet,
  PlotScreen,
  HelpBadge,
};

// The coloured picture of a tool, or its grey disabled form.
const char* const* tool_picture(ToolPicture which, bool grey);
// Tab icon 0 script idle, 1 script running, 2 text, 3 view.
const char* const* tab_icon_picture(int index);
// The 32x32 window icon.
const char* const* window_icon_picture();
