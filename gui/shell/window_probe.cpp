/*
 * Dumps the live window tree as indented text, one appended block per call. Control enters at
 * probe_windows, which hands each top-level window to write_window; that function recurses through
 * the child windows and passes a frame's menus to write_menu. The depth argument serves
 * indentation alone, two spaces a level. Without KX_UI_PROBE the entry point is an empty function,
 * so callers compile unchanged.
 */
#include "gui/shell/window_probe.h"

#ifdef KX_UI_PROBE

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/thread_context.h"
#include "gui/shell/gui_text.h"
#include "gui/shell/side_panel.h"

namespace {

// Quotes a label on one line: line breaks and tabs as \n and \t.
std::string quoted(const wxString& text) {
  std::string out = "\"";
  for (char c : from_wx(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

void write_menu(FILE* out, wxMenu* menu, int depth) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    // The empty string padded to depth * 2 makes the indent. The label keeps its accelerator after
    // a tab, which quoted() turns into \t.
    fprintf(out, "%*sitem %d %s enabled=%d\n", depth * 2, "", item->GetId(),
            quoted(item->GetItemLabel()).c_str(), item->IsEnabled() ? 1 : 0);
    if (wxMenu* sub = item->GetSubMenu()) write_menu(out, sub, depth + 1);
  }
}

void write_window(FILE* out, wxWindow* w, int depth) {
  const wxRect r = w->GetScreenRect();
  fprintf(out, "%*s%s %s %s enabled=%d shown=%d %d,%d %dx%d\n", depth * 2, "",
          from_wx(w->GetClassInfo()->GetClassName()).c_str(), quoted(w->GetName()).c_str(),
          quoted(w->GetLabel()).c_str(), w->IsEnabled() ? 1 : 0, w->IsShownOnScreen() ? 1 : 0, r.x,
          r.y, r.width, r.height);
  // Menu items and tools are not windows, so the walk over the children at the end would miss
  // them. For a frame at depth 0, menu titles get 2 spaces, their items 4 and submenu items 6.
  if (auto* frame = dynamic_cast<wxFrame*>(w)) {
    if (wxMenuBar* bar = frame->GetMenuBar()) {
      for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        fprintf(out, "%*smenu %zu %s enabled=%d\n", depth * 2 + 2, "", i,
                quoted(bar->GetMenuLabel(i)).c_str(), bar->IsEnabledTop(i) ? 1 : 0);
        write_menu(out, bar->GetMenu(i), depth + 2);
      }
    }
  }
  if (auto* tools = dynamic_cast<wxToolBar*>(w)) {
    for (size_t i = 0; i < tools->GetToolsCount(); ++i) {
      const wxToolBarToolBase* tool = tools->GetToolByPos(static_cast<int>(i));
      if (!tool || tool->IsSeparator()) continue;
      fprintf(out, "%*stool %d %s enabled=%d\n", depth * 2 + 2, "", tool->GetId(),
              quoted(tool->GetShortHelp()).c_str(), tool->IsEnabled() ? 1 : 0);
    }
  }
  if (auto* pad = dynamic_cast<StatusPad*>(w)) {
    // Held while the pad's lines are read, and released before the children are visited.
    Locker guard(pad->lock, "probe_windows", current_thread_index(-1));
    fprintf(out, "%*spad pitch=%d\n", depth * 2 + 2, "", pad->pitch());
    for (int i = 1; i <= pad->line_count(); ++i) {
      fprintf(out, "%*sline %d %s %s\n", depth * 2 + 2, "", i,
              quoted(wxString(pad->labels[i - 1])).c_str(),
              quoted(wxString(pad->values[i - 1])).c_str());
    }
  }
  for (wxWindow* child : w->GetChildren()) write_window(out, child, depth + 1);
}

}  // namespace

void probe_windows(const char* point) {
  const char* path = std::getenv("KX_UI_PROBE_FILE");
  if (!path || !*path) return;
  // Append mode keeps the blocks of earlier points. Closing the file after each block lets a
  // reader see it while the program still runs.
  FILE* out = std::fopen(path, "a");
  if (!out) return;
  fprintf(out, "== %s\n", point);
  for (wxWindow* top : wxTopLevelWindows) write_window(out, top, 0);
  std::fclose(out);
}

#else

void probe_windows(const char*) {}

#endif
