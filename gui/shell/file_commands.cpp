// The notebook's file commands (New, Open, View, Import, the three saves),
// the files dropped on the main window and the tabs' context menu. A file
// opens by its extension whichever command or filter chose it.
#include <strings.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/menu.h>

#include <cstdio>
#include <memory>

#include "base/bstring.h"
#include "base/log.h"
#include "base/signal_guard.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/config.h"
#include "control/global_data.h"
#include "datafiles/dxf_converter.h"
#include "datafiles/obj_import.h"
#include "gui/editor/dialog.h"
#include "gui/editor/edit_page.h"
#include "gui/shell/gui_text.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_box.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"

namespace {

constexpr int kCloseTabCommand = 1203;

// The dialogs' filter lists by file kind; the last serves Save As and Save
// Copy As of anything but a script.
const char* const kFileFilters[5] = {
    "Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|DXF(*.dxf)|*.dxf|OBJ(*.obj)|*.obj|All Files(*)|*.*",
    "Graphics(*.pg8)|*.pg8|Scripts(*.pde)|*.pde|DXF(*.dxf)|*.dxf|OBJ(*.obj)|*.obj|All Files(*)|*.*",
    "DXF(*.dxf)|*.dxf|Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|OBJ(*.obj)|*.obj|All Files(*)|*.*",
    "OBJ(*.obj)|*.obj|Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|DXF(*.dxf)|*.dxf|All Files(*)|*.*",
    "All Files(*)|*.*|Scripts(*.pde)|*.pde|Graphics(*.pg8)|*.pg8|DXF(*.dxf)|*.dxf",
};

const char* const kTemplate[] = {
    "{ Fill in the following sections (removing comment marks ! if necessary),",
    "  and delete those that are unused.}",
    "TITLE 'New Problem'     { the problem identification }",
    "COORDINATES cartesian2  { coordinate system, 1D,2D,3D, etc }",
    "VARIABLES        { system variables }",
    "  u              { choose your own names }",
    "! SELECT         { method controls }",
    "! DEFINITIONS    { parameter definitions }",
    "! INITIAL VALUES",
    "EQUATIONS        { PDE's, one for each variable }",
    "  div(grad(u))=0 { one possibility }",
    "! CONSTRAINTS    { Integral constraints }",
    "BOUNDARIES       { The domain definition }",
    "  REGION 1       { For each material region }",
    "    START(0,0)   { Walk the domain boundary }",
    "    LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE",
    "! TIME 0 TO 1    { if time dependent }",
    "MONITORS         { show progress }",
    "PLOTS            { save result displays }",
    "  CONTOUR(u)",
    "END",
};

// What opening a file leads to. Script, View and Text go straight to GUIcreatejob as kinds 1, 2
// and 3; Dxf and Obj are first turned into a script, which then opens as kind 1.
enum class FileClass { Script, View, Dxf, Obj, Text };

// By the extension's start, case aside: ".pg5" to ".pg8" and anything else
// beginning ".pg" are graphics files.
FileClass classify(const BString& extension) {
  // Each compare stops after its own prefix, so the tail is ignored: ".pg5" matches ".PG" in three
  // characters and ".objx" still counts as Obj. The dot is part of the extension here. An empty
  // extension matches no prefix and falls to Text.
  const char* ext = extension.c_str();
  if (strncasecmp(ext, ".PDE", 4) == 0) return FileClass::Script;
  if (strncasecmp(ext, ".PG", 3) == 0) return FileClass::View;
  if (strncasecmp(ext, ".DXF", 4) == 0) return FileClass::Dxf;
  if (strncasecmp(ext, ".OBJ", 4) == 0) return FileClass::Obj;
  return FileClass::Text;
}

BString upper(const BString& text) {
  BString out(text);
  out.upper();
  return out;
}

// A folder is not a file to wxFileExists, and a path that to_wx cannot convert becomes empty, so
// both give false.
bool is_file(const BString& path) {
  return !path.empty() && wxFileExists(to_wx(path.c_str()));
}

void remember_folder(const BString& directory) {
  if (Config* prefs = global_data().preferences) prefs->folder.assign(directory);
}

void ask_ok(const char* text) {
  Dialog::askok(main_window, nullptr, text, 1, true);
}

bool ask_overwrite(const char* text) {
  return Dialog::askyesno(main_window, nullptr, text, true, 3, true);
}

// The dialog's answer as a byte string. A dialog that was answered without
// being shown (the modal hook) knows only its folder and name.
BString chosen_path(const wxFileDialog& dialog) {
  // Example: with an empty GetPath(), folder "/work" and name "a.pde" give "/work/a.pde"; the
  // slash is added only when the folder lacks one, and an empty folder leaves the bare name. With
  // neither path nor name the result is empty, as it is when from_wx cannot convert it, so callers
  // must test for that.
  wxString path = dialog.GetPath();
  if (path.empty() && !dialog.GetFilename().empty()) {
    path = dialog.GetDirectory();
    if (!path.empty() && !path.EndsWith("/")) path += "/";
    path += dialog.GetFilename();
  }
  return BString(from_wx(path).c_str());
}

// A converter for one drawing that asks the user for its merge distance.
std::unique_ptr<DXFConverter> make_converter(const BString& name, const BString& directory,
                                             const BString& extension) {
  // Large fixed tables: on the heap, for this one import.
  auto converter = std::make_unique<DXFConverter>();
  // The names go in before the converter is handed out, because both callers ask for output_path()
  // at once, ahead of convert().
  converter->set_file_names(name, directory, global_data().script_ext, extension.c_str());
  // The callback captures nothing, so it stays valid in the converter after this function has
  // returned. The answer goes into distance by reference.
  converter->ask_merge_distance = [](double& distance) {
    return Get_Double(main_window, &distance, "Input",
                      "Enter a minimum separation for merging points:");
  };
  return converter;
}

void error_box(const char* text, const char* caption) {
  message_box(text, caption, wxOK | wxCENTRE);
}

}  // namespace

// The starting folder of a file dialog: the selected tab's, else the last one remembered, else an
// empty string, which leaves the choice to the toolkit.
wxString PageStack::default_folder() const {
  if (PageItem* tab = selected_item()) return to_wx(tab->directory.c_str());
  const Config* prefs = global_data().preferences;
  return prefs ? to_wx(prefs->folder.c_str()) : wxString();
}

// True means that the file has a tab, so the caller must not open it again, even if tabindex gives
// a negative number and the selection stays where it is. ChangeSelection, unlike SetSelection,
// sends no page-change events.
bool PageStack::select_open_tab(const BString& path) {
  PageItem* open = findtab(path);
  if (!open) return false;
  const int idx = tabindex(open);
  if (idx >= 0) ChangeSelection(static_cast<size_t>(idx));
  return true;
}

void PageStack::newfile() {
  KX_TRACE("PageStack::newfile");
  hide_about_box();
  wxFileDialog dialog(this, "Create New File", default_folder(), wxEmptyString,
                      "Scripts(*.pde)|*.pde", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return;
  const BString path(chosen_path(dialog));
  if (path.empty()) return;
  BString directory, name, extension;
  split_path(path, directory, name, extension, '/');
  remember_folder(directory);
  FILE* out = std::fopen(path.c_str(), "wb");
  bool written = out != nullptr;
  if (out) {
    for (const char* line : kTemplate) {
      if (std::fputs(line, out) < 0 || std::fputc('\n', out) == EOF) written = false;
    }
    // The stream buffers its output, so a full disk may show only when fclose flushes it; without
    // this test a cut file would pass as written. fclose also runs after a failed fputs, which
    // releases the handle.
    if (std::fclose(out) != 0) written = false;
  }
  // A template cut short is no script to open.
  if (!written) {
    error_box("Error", "File Creation Failed.");
    return;
  }
  GUIcreatejob(path, 1, false, false);
}

// kind only picks the filter list the dialog offers: 0 to 3 are allowed, and 7 or -1 become 0, the
// list that starts with scripts. Index 4 is left to the save dialogs.
void PageStack::openfile(int kind) {
  KX_TRACE("PageStack::openfile");
  // A task record may carry any number.
  if (kind < 0 || kind > 3) kind = 0;
  signal_guard("PageStack::openfile", [&] {
    hide_about_box();
    wxFileDialog dialog(this, "Choose a file", default_folder(), wxEmptyString, kFileFilters[kind],
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK) return;
    const BString path(chosen_path(dialog));
    if (path.empty()) return;
    if (select_open_tab(path)) return;
    opened_file(path);
  });
}

void PageStack::opened_file(const BString& path) {
  BString directory, name, extension;
  split_path(path, directory, name, extension, '/');
  remember_folder(directory);
  switch (classify(extension)) {
    case FileClass::Script:
      GUIcreatejob(path, 1, false, false);
      break;
    case FileClass::View:
      GUIcreatejob(path, 2, false, false);
      break;
    case FileClass::Dxf:
      write_log_thread(thread_slot, "DXF File %s", path.c_str());
      write_log_thread(thread_slot, "PATH=<%s> PDENAME=<%s> EXT=<%s>", directory.c_str(),
                       name.c_str(), upper(extension).c_str());
      import_dxf(extension, directory, name);
      break;
    case FileClass::Obj:
      write_log_thread(thread_slot, "OBJ File %s", path.c_str());
      write_log_thread(thread_slot, "PATH=<%s> PDENAME=<%s> EXT=<%s>", directory.c_str(),
                       name.c_str(), upper(extension).c_str());
      import_obj(path, directory, name);
      break;
    case FileClass::Text:
      GUIcreatejob(path, 3, false, false);
      break;
  }
}

void PageStack::import_dxf(const BString& extension, const BString& directory,
                           const BString& name) {
  auto converter = make_converter(name, directory, extension);
  // The target is known before the conversion starts, so the overwrite question comes first and a
  // No leaves the old script as it was.
  const BString script(converter->output_path().c_str());
  if (is_file(script) && !ask_overwrite("Target PDE file exists.  Overwrite?")) return;
  const int errors = converter->convert();
  if (errors > 0) ask_ok("DXF Conversion Failed!");
  // A drawing with errors still gave its script; an unreadable drawing or
  // an unwritable script gave none, and what lies there is not its result.
  if (converter->script_written()) GUIcreatejob(script, 1, false, false);
}

void PageStack::import_obj(const BString& path, const BString& directory, const BString& name) {
  BStringVector objects, groups;
  // The scan comes first: it collects the object and group names that write_script needs, and an
  // unreadable file ends the import before the user is asked about overwriting. Both calls give 0
  // on success.
  if (ReadOBJ::scan_names(path, objects, groups) != 0) {
    ask_ok("Open file failed!");
    return;
  }
  BString script;
  script.join(directory.c_str(), name.c_str(), global_data().script_ext.c_str());
  if (is_file(script) && !ask_overwrite("Target PDE file exists.  Overwrite?")) return;
  if (ReadOBJ::write_script(script, name, objects, groups) != 0) {
    ask_ok("Automatic OBJ script generator failed!");
    return;
  }
  GUIcreatejob(script, 1, false, false);
}

void PageStack::savefile(PageItem* tab) {
  write_log_thread(thread_slot, "SaveFile\n");
  hide_about_box();
  if (!tab || !tab->editor) return;
  if (!tab->editor->save()) error_box("Kestrix was unable to write the script file.", "Error");
}

// Writes the text under a new name, opens that file in a tab of the same kind and then closes the
// old tab. Each step needs the one before it: a failed write or a refused tab returns early with
// the old tab still open.
void PageStack::saveasfile(PageItem* tab) {
  write_log_thread(thread_slot, "entering saveasfile\n");
  hide_about_box();
  if (!tab || !tab->editor) return;
  BString directory, name, extension;
  split_path(tab->editor->file_path(), directory, name, extension, '/');
  wxFileDialog dialog(this, "Save to what File?", to_wx(directory.c_str()), to_wx(name.c_str()),
                      kFileFilters[tab->kind == 1 ? 0 : 4], wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return;
  const BString path(chosen_path(dialog));
  // After an OK, an empty path is reported as a failed write, while newfile and openfile leave
  // quietly in that case. The || keeps savefile from being called without a name.
  if (path.empty() || !tab->editor->savefile(path)) {
    error_box("Kestrix was unable to write the script file.", "Error");
    return;
  }
  BString new_directory, new_name, new_extension;
  split_path(path, new_directory, new_name, new_extension, '/');
  remember_folder(new_directory);
  const int kind = tab->kind;
  // Without the new tab the old one stays: it is the only view of the text.
  if (!GUIcreatejob(path, kind, false, false)) return;
  // Only a tab with a script page closes, and only if oktoclose() agrees; otherwise the old tab
  // stays beside the new one. The question is asked here, so closefile gets true; drop_dxf passes
  // false to leave the asking to closefile.
  if (tab->script_page && tab->script_page->oktoclose()) closefile(tab, true);
}

// Unlike saveasfile this leaves the tabs and the remembered folder alone: the copy is written with
// writecopy, no job is made for it, and the old tab is not closed.
void PageStack::savecopyas(PageItem* tab) {
  write_log_thread(thread_slot, "entering savecopyas\n");
  hide_about_box();
  if (!tab || !tab->editor) return;
  BString directory, name, extension;
  split_path(tab->editor->file_path(), directory, name, extension, '/');
  wxFileDialog dialog(this, "Save to what File?", to_wx(directory.c_str()), to_wx(name.c_str()),
                      kFileFilters[tab->kind == 1 ? 0 : 4], wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK) return;
  const BString path(chosen_path(dialog));
  // The tab's own file did not get the text: it stays as modified as it was.
  if (path.empty() || !tab->editor->writecopy(path)) {
    error_box("Kestrix was unable to write the file.", "Error");
  }
}

// Opens the dropped files in turn; OnInit also calls this for a drawing named on the command line.
// The coordinates are not used. One failed or declined drawing makes the result false, but the
// loop goes on to the names after it. An empty list gives true.
bool PageStack::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
  KX_TRACE("PageStack::OnDropFiles");
  if (main_window) main_window->Raise();
  bool result = true;
  for (const wxString& entry : names) {
    const BString path(from_wx(entry).c_str());
    if (!is_file(path)) continue;
    if (select_open_tab(path)) continue;
    BString directory, name, extension;
    split_path(path, directory, name, extension, '/');
    switch (classify(extension)) {
      case FileClass::Script:
        GUIcreatejob(path, 1, false, false);
        break;
      case FileClass::View:
        GUIcreatejob(path, 2, false, false);
        break;
      case FileClass::Dxf:
        if (!drop_dxf(path, directory, name, extension)) result = false;
        break;
      case FileClass::Obj:
        if (!drop_obj(path, directory, name)) result = false;
        break;
      case FileClass::Text:
        GUIcreatejob(path, 3, false, false);
        break;
    }
  }
  return result;
}

bool PageStack::drop_dxf(const BString& path, const BString& directory, const BString& name,
                         const BString& extension) {
  char text[ThreadContext::kMessageCapacity];
  auto converter = make_converter(name, directory, extension);
  const BString script(converter->output_path().c_str());
  if (is_file(script)) {
    snprintf(text, sizeof text, "Target PDE file exists :\n%s\nOverwrite?", script.c_str());
    if (!ask_overwrite(text)) return false;
    // The tab on the old script closes with its own questions: a running
    // job or unsaved edits are not thrown away unasked.
    if (PageItem* shown = findtab(script)) {
      // Runs before convert() writes the script. If the tab stays open the drop ends here, with
      // the file on disk not yet overwritten.
      if (!closefile(shown, false)) return false;
    }
  }
  // Stricter than import_dxf: one reported error is enough to open no tab, even if a script was
  // written.
  if (converter->convert() > 0) {
    snprintf(text, sizeof text, "DXF conversion failed :\n%s", path.c_str());
    ask_ok(text);
    return false;
  }
  GUIcreatejob(script, 1, false, false);
  return true;
}

// The steps follow import_obj, but the first two messages name the file, since several may be
// dropped at once, and the result tells OnDropFiles whether a script was written.
bool PageStack::drop_obj(const BString& path, const BString& directory, const BString& name) {
  char text[ThreadContext::kMessageCapacity];
  BStringVector objects, groups;
  if (ReadOBJ::scan_names(path, objects, groups) != 0) {
    snprintf(text, sizeof text, "Open file failed :\n%s", path.c_str());
    ask_ok(text);
    return false;
  }
  BString script;
  script.join(directory.c_str(), name.c_str(), global_data().script_ext.c_str());
  if (is_file(script)) {
    snprintf(text, sizeof text, "Target PDE file exists :\n%s\nOverwrite?", script.c_str());
    if (!ask_overwrite(text)) return false;
  }
  if (ReadOBJ::write_script(script, name, objects, groups) != 0) {
    ask_ok("Automatic OBJ script generator failed!");
    return false;
  }
  GUIcreatejob(script, 1, false, false);
  return true;
}

// Finds the tab under a point given in screen coordinates; HitTest wants client ones. A hit counts
// only on a tab's icon or label, so the page area and the empty part of the tab row give null, as
// does a page that is not a PageItem.
PageItem* PageStack::tab_at(const wxPoint& screen) const {
  long flags = 0;
  const int page = HitTest(ScreenToClient(screen), &flags);
  if (page == wxNOT_FOUND || (flags & (wxBK_HITTEST_ONICON | wxBK_HITTEST_ONLABEL)) == 0) {
    return nullptr;
  }
  return dynamic_cast<PageItem*>(GetPage(static_cast<size_t>(page)));
}

void PageStack::contextmenu(wxContextMenuEvent& event) {
  PageItem* tab = tab_at(event.GetPosition());
  if (!tab) return;
  // Must be set before PopupMenu, which returns only after the menu has closed: the command
  // carries just its id, so the tab has to be stored by then. The blocking call also lets the menu
  // live on the stack.
  contextpage = tab;
  wxMenu menu;
  menu.Append(kCloseTabCommand, "Close", wxEmptyString);
  PopupMenu(&menu, ScreenToClient(event.GetPosition()));
}
