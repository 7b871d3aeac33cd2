/*
 * Builds the program's main frame with its menus and tool bar, and turns their commands into calls
 * on the notebook of tabs. The notebook, the preferences and the about box are reached through
 * global_data(). A handler that acts on a document looks up the selected tab when the command
 * arrives, so no tab pointer is held between events. Which commands are available is set from one
 * bit mask in setbuttonstate, and the choice between two items that share a key reads that same
 * enabled state back. Leaving the program is only queued here as a task for the main thread. Size
 * and position go into the preferences as the window changes.
 */
#include "gui/shell/main_window.h"
#include "gui/shell/view_commands.h"

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/printdlg.h>
#include <wx/stc/stc.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <wx/display.h>

#include <algorithm>
#include <cstdio>

#include "base/bstring.h"
#include "base/log.h"
#include "base/platform.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/config.h"
#include "control/global_data.h"
#include "control/task_list.h"
#include "gui/editor/dialog.h"
#include "gui/editor/script_print.h"
#include "gui/shell/button_state.h"
#include "gui/shell/gui_text.h"
#include "gui/shell/kestrix_app.h"
#include "gui/shell/main_thread.h"
#include "gui/shell/page_item.h"
#include "gui/shell/page_stack.h"
#include "gui/shell/shell_art.h"
#include "gui/shell/window_probe.h"

// Set by the constructor and cleared by the destructor, so it is null before the frame exists and
// after it is gone.
MainWindow* main_window = nullptr;
// The mask last applied by setbuttonstate. It starts with all bits set so that the first ordinary
// mask differs from it and is really applied.
uint32_t last_button_state = 0xFFFFFFFFu;

namespace {

// Gives the toolkit call the BrowserLauncher signature, with the flags fixed at 0, so that
// g_browser can hold it.
bool toolkit_browser(const wxString& url) {
  return wxLaunchDefaultBrowser(url, 0);
}

// Is never null: set_browser_launcher puts toolkit_browser back when it is given null, so help
// calls it without a check.
BrowserLauncher g_browser = toolkit_browser;

// Dereferences without a check, so the preferences must exist before the frame is built. The size
// and move handlers test the pointer themselves instead of using this.
Config& preferences() {
  return *global_data().preferences;
}

// May be null; callers test it, or rely on a non-null selected_tab(), which can only have come
// from an existing notebook.
PageStack* notebook() {
  return global_data().notebook;
}

PageItem* selected_tab() {
  PageStack* pages = notebook();
  return pages ? pages->selected_item() : nullptr;
}

// Adds one tool with its coloured and grey pictures.
void add_tool(wxToolBar* bar, int id, const char* tip, ToolPicture picture, bool has_grey = true) {
  wxBitmap normal(tool_picture(picture, false));
  // The second argument asks for the grey picture. With has_grey false the disabled state shows
  // the coloured one as well, which suits Help, a tool that is never disabled here.
  wxBitmap grey(tool_picture(picture, has_grey));
  bar->AddTool(id, wxEmptyString, normal, grey, wxITEM_NORMAL, tip, wxEmptyString);
}

// For items that need a tab or a job: they start grey, because no tab exists while the menus are
// being built.
void append_off(wxMenu* menu, int id, const char* label) {
  menu->Append(id, label, wxEmptyString);
  menu->Enable(id, false);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MainWindow, wxFrame)
  EVT_MENU_RANGE(kCmdRecentFirst, kCmdRecentLast, MainWindow::openrecent)
  EVT_MENU(kCmdClose, MainWindow::closetab)
  EVT_MENU(wxID_PRINT_SETUP, MainWindow::printsetup)
  EVT_MENU(wxID_EXIT, MainWindow::exitmenu)
  EVT_CLOSE(MainWindow::exitbutton)
  EVT_MENU(kCmdRunScript, MainWindow::runscript)
  EVT_MENU(kCmdDomainReview, MainWindow::domainreview)
  EVT_MENU(kCmdShowEditor, MainWindow::showeditor)
  EVT_MENU(kCmdShowPlots, MainWindow::showplots)
  EVT_MENU(wxID_SELECTALL, MainWindow::editcommand)
  EVT_MENU(wxID_UNDO, MainWindow::editcommand)
  EVT_MENU(wxID_REDO, MainWindow::editcommand)
  EVT_MENU(wxID_CUT, MainWindow::editcommand)
  EVT_MENU(wxID_COPY, MainWindow::editcommand)
  EVT_MENU(wxID_PASTE, MainWindow::editcommand)
  EVT_MENU(kCmdFind, MainWindow::editcommand)
  EVT_MENU(kCmdPrintScript, MainWindow::printscript)
  EVT_MENU(wxID_PREVIEW, MainWindow::printpreview)
  EVT_MENU(kCmdHelp, MainWindow::help)
  EVT_MENU(kCmdNewScript, MainWindow::filecommand)
  EVT_MENU(kCmdOpenFile, MainWindow::filecommand)
  EVT_MENU(kCmdViewFile, MainWindow::filecommand)
  EVT_MENU(kCmdImportDxf, MainWindow::filecommand)
  EVT_MENU(kCmdImportObj, MainWindow::filecommand)
  EVT_MENU(kCmdSaveScript, MainWindow::filecommand)
  EVT_MENU(kCmdSaveAs, MainWindow::filecommand)
  EVT_MENU(kCmdSaveCopyAs, MainWindow::filecommand)
  EVT_SIZE(MainWindow::size_evt)
  EVT_MOVE(MainWindow::move_evt)
  EVT_CHAR_HOOK(MainWindow::charhook_evt)
wxEND_EVENT_TABLE()
    // clang-format on

    wxRect window_rect(const Config& preferences, const wxRect& area) {
  // The saved rectangle counts only when the user wants it remembered and its width is above 100;
  // a width of 100 or less, such as an unset 0, falls through to the default.
  if (preferences.remember_window && preferences.window_width > 100) {
    return wxRect(preferences.window_x, preferences.window_y, preferences.window_width,
                  preferences.window_height);
  }
  // Leaves a margin of 30 at the left, top and right and 40 at the bottom: an area of 1920 x 1080
  // at (0,0) gives 1860 x 1010 at (30,30).
  return wxRect(area.x + 30, area.y + 30, area.width - 60, area.height - 70);
}

MainWindow::MainWindow(const wxRect& area, const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame") {
  KX_TRACE("MainWindow::MainWindow");
  // Comes first so that code called during the rest of the construction already finds the frame.
  main_window = this;
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  SetName("MainWindow");

  // A copy, taken before SetSize: size_evt and move_evt write the live geometry into the same
  // preferences this is computed from.
  const wxRect r = window_rect(preferences(), area);
  if (FILE* debug = debug_file()) {
    fprintf(debug, "Create MAINWIN %d x %d @(%d,%d) (debug=%s)\n", r.width, r.height, r.x, r.y,
            "Off");
    fflush(debug);
  }
  SetSize(r.x, r.y, r.width, r.height, wxSIZE_AUTO);
  SetIcon(wxIcon(window_icon_picture()));

  menu_bar = new wxMenuBar();
  SetMenuBar(menu_bar);

  file_menu = new wxMenu();
  file_menu->Append(kCmdNewScript, "&New Script\tCtrl+N", wxEmptyString);
  file_menu->Append(kCmdOpenFile, "&Open File\tCtrl+O", wxEmptyString);
  // Kept in a member because addrecentfile empties and refills this same menu while the program
  // runs.
  recent_menu = fillrecentmenu(new wxMenu());
  file_menu->AppendSubMenu(recent_menu, "Open &Recent", wxEmptyString);
  append_off(file_menu, kCmdSaveScript, "&Save Script\tCtrl+S");
  append_off(file_menu, kCmdSaveAs, "Save &As\tCtrl+Shift+S");
  append_off(file_menu, kCmdSaveCopyAs, "Save Cop&y As\tCtrl+Shift+Y");
  append_off(file_menu, kCmdClose, "&Close\tCtrl+W");
  file_menu->AppendSeparator();
  append_off(file_menu, kCmdPrintScript, "&Print Script...\tCtrl+P");
  append_off(file_menu, wxID_PREVIEW, "Print Pre&view\tCtrl+Shift+P");
  append_off(file_menu, wxID_PRINT_SETUP, "Print Set&up...");
  file_menu->AppendSeparator();
  import_menu = new wxMenu();
  import_menu->Append(kCmdImportDxf, "&DXF 2d", wxEmptyString);
  import_menu->Append(kCmdImportObj, "&OBJ 3d", wxEmptyString);
  file_menu->AppendSubMenu(import_menu, "&Import", wxEmptyString);
  file_menu->Append(kCmdViewFile, "&View\tCtrl+Shift+V", wxEmptyString);
  file_menu->AppendSeparator();
  file_menu->Append(wxID_EXIT, "E&xit", wxEmptyString);
  menu_bar->Append(file_menu, "&File");

  controls_menu = new wxMenu();
  append_off(controls_menu, kCmdDomainReview, "&Domain Review\tCtrl+D");
  append_off(controls_menu, kCmdRunScript, "&Run Script\tCtrl+R");
  append_off(controls_menu, kCmdShowEditor, "Show &Editor\tCtrl+E");
  append_off(controls_menu, kCmdShowPlots, "Show &Plots\tCtrl+L");
  append_off(controls_menu, kCmdStopBatch, "Stop &Batch\tCtrl+B");
  menu_bar->Append(controls_menu, "&Controls");

  view_menu = new wxMenu();
  // These items are switched as one block by setbuttonstate, which walks the ids from
  // kCmdNextFrame to kCmdStopMovie, so their ids must stay consecutive.
  append_off(view_menu, 1016, "&Next Frame\tCtrl+Shift+N");
  append_off(view_menu, 1017, "&Back\tCtrl+Shift+B");
  append_off(view_menu, 1018, "&Restart\tCtrl+Shift+R");
  append_off(view_menu, 1019, "&Last Frame\tCtrl+Shift+L");
  append_off(view_menu, 1020, "Select &Frame\tCtrl+Shift+F");
  view_menu->AppendSeparator();
  append_off(view_menu, 1021, "&Movie\tCtrl+Shift+M");
  append_off(view_menu, 1022, "&Export Movie\tCtrl+Shift+E");
  append_off(view_menu, 1023, "Frame &Delay\tCtrl+Shift+D");
  append_off(view_menu, kCmdStopMovie, "&Stop Movie\tCtrl+Shift+S");
  view_menu->AppendSeparator();
  view_menu->Append(kCmdViewFile, "&View File\tCtrl+Shift+V", wxEmptyString);
  menu_bar->Append(view_menu, "&View");

  stop_menu = buildstopmenu();
  menu_bar->Append(stop_menu, "&Stop");
  // EnableTop takes a position, not an id. It is looked up after the append; Help is added behind,
  // so both stored positions stay right. A menu inserted in front of Stop or Edit later would
  // shift them.
  stop_menu_pos = menu_bar->FindMenu("&Stop");
  edit_menu = buildeditmenu();
  menu_bar->Append(edit_menu, "&Edit");
  edit_menu_pos = menu_bar->FindMenu("&Edit");
  menu_bar->EnableTop(stop_menu_pos, false);
  menu_bar->EnableTop(edit_menu_pos, false);

  help_menu = new wxMenu();
  auto* help_item = new wxMenuItem(help_menu, kCmdHelp, "&Help\tCtrl+H", wxEmptyString);
  help_item->SetBitmap(wxBitmap(tool_picture(ToolPicture::HelpBadge, false)));
  help_menu->Append(help_item);
  help_menu->Append(kCmdPreferences, "&Preferences\tCtrl+Shift+P", wxEmptyString);
  help_menu->AppendSeparator();
  help_menu->Append(kCmdAbout, "&About Kestrix", wxEmptyString);
  menu_bar->Append(help_menu, "&Help");

  // A second copy of the Stop menu, since a menu attached to the menu bar cannot also be popped
  // up. No menu bar owns this one, so the destructor deletes it.
  popup_stop_menu = buildstopmenu();
  // The Stop and View menus' handlers (view_commands.h).
  install_view_commands(this);

  tool_bar = CreateToolBar(wxTB_FLAT | wxTB_VERTICAL, wxID_ANY, "toolbar");
  add_tool(tool_bar, kCmdNewScript, "New Script", ToolPicture::NewScript);
  add_tool(tool_bar, kCmdOpenFile, "Open Script", ToolPicture::OpenFolder);
  add_tool(tool_bar, kCmdSaveScript, "Save Script", ToolPicture::Floppy);
  add_tool(tool_bar, kCmdPrintScript, "Print Script", ToolPicture::Printer);
  tool_bar->AddSeparator();
  add_tool(tool_bar, kCmdDomainReview, "Domain Review", ToolPicture::WireBox);
  add_tool(tool_bar, kCmdRunScript, "Run Script", ToolPicture::Bolt);
  add_tool(tool_bar, kCmdStopTool, "Stop...", ToolPicture::StopDisc);
  tool_bar->AddSeparator();
  add_tool(tool_bar, kCmdShowEditor, "Show Editor", ToolPicture::PencilSheet);
  add_tool(tool_bar, kCmdShowPlots, "Show Plots", ToolPicture::PlotScreen);
  add_tool(tool_bar, kCmdHelp, "Help", ToolPicture::HelpBadge, false);
  // Matches the grey menu items, so that menu and tool bar agree before the first setbuttonstate
  // call. New, Open and Help stay usable without a tab.
  for (int id : {kCmdSaveScript, kCmdPrintScript, kCmdDomainReview, kCmdRunScript, kCmdStopTool,
                 kCmdShowEditor, kCmdShowPlots}) {
    tool_bar->EnableTool(id, false);
  }
  // The toolkit lays out the added tools only here, so it must follow the last add_tool.
  tool_bar->Realize();
}

MainWindow::~MainWindow() {
  // The other menus belong to the menu bar and go with it; deleting them here would free them
  // twice.
  delete popup_stop_menu;
  popup_stop_menu = nullptr;
  // Leaves the pointer alone if another frame has taken it over in the meantime.
  if (main_window == this) main_window = nullptr;
}

// Called twice, for the menu bar and for the popup, so that both offer the same commands under the
// same ids.
wxMenu* MainWindow::buildstopmenu() {
  auto* menu = new wxMenu();
  static const char* const labels[] = {"Stop Now!",        "Stop Solver", "Finish Modes",
                                       "Finish Iteration", "Finish Grid", "Finish Stage",
                                       "Finish Timestep",  "Pause"};
  // The position in labels decides the command: "Stop Now!" gets kCmdStopNow and "Pause" gets
  // kCmdStopNow + 7. Reordering the labels without the ids would attach them to the wrong
  // commands.
  for (int i = 0; i < 8; ++i) menu->Append(kCmdStopNow + i, labels[i], wxEmptyString);
  menu->Append(kCmdStopBatch, "Stop Batch", wxEmptyString);
  return menu;
}

wxMenu* MainWindow::buildeditmenu() {
  auto* menu = new wxMenu();
  menu->Append(wxID_SELECTALL, "Select &All\tCtrl+A", wxEmptyString);
  menu->Append(wxID_UNDO, "&Undo\tCtrl+Z", wxEmptyString);
  menu->Append(wxID_REDO, "&Redo\tCtrl+Shift+Z", wxEmptyString);
  menu->AppendSeparator();
  menu->Append(wxID_CUT, "Cu&t\tCtrl+X", wxEmptyString);
  menu->Append(wxID_COPY, "&Copy\tCtrl+C", wxEmptyString);
  menu->Append(wxID_PASTE, "&Paste\tCtrl+V", wxEmptyString);
  menu->AppendSeparator();
  menu->Append(kCmdFind, "&Find\tCtrl+F", wxEmptyString);
  menu->Append(kCmdFont, "F&ont", wxEmptyString);
  return menu;
}

// Applies the mask only when it differs from the last one, which spares the toolkit needless
// updates. An item enabled or disabled elsewhere is therefore not corrected until the mask
// changes.
void MainWindow::setbuttonstate(uint32_t mask) {
  if (mask != last_button_state) {
    auto both = [&](int id, bool on) {
      menu_bar->Enable(id, on);
      tool_bar->EnableTool(id, on);
    };
    const bool run = mask & kButtonRun;
    both(kCmdRunScript, run);
    both(kCmdDomainReview, run);
    // Stop and Edit are switched as whole menus; their items keep their own state.
    menu_bar->EnableTop(stop_menu_pos, (mask & kButtonStop) != 0);
    tool_bar->EnableTool(kCmdStopTool, (mask & kButtonStop) != 0);
    both(kCmdShowEditor, (mask & kButtonEditor) != 0);
    both(kCmdShowPlots, (mask & kButtonPlots) != 0);
    menu_bar->EnableTop(edit_menu_pos, (mask & kButtonEditMenu) != 0);
    for (int id = kCmdNextFrame; id <= kCmdStopMovie; ++id) {
      menu_bar->Enable(id, (mask & kButtonViewer) != 0);
    }
    const bool print = mask & kButtonPrint;
    both(kCmdPrintScript, print);
    menu_bar->Enable(wxID_PREVIEW, print);
    menu_bar->Enable(wxID_PRINT_SETUP, print);
    const bool save = mask & kButtonSave;
    menu_bar->Enable(kCmdSaveScript, save);
    menu_bar->Enable(kCmdSaveAs, save);
    menu_bar->Enable(kCmdSaveCopyAs, save);
    tool_bar->EnableTool(kCmdSaveScript, save);
    menu_bar->Enable(kCmdClose, (mask & kButtonClose) != 0);
    last_button_state = mask;
  }
  // Runs also when the mask is unchanged.
  menu_bar->Refresh(true, nullptr);
  probe_windows("setbuttonstate");
}

// The list counts from 1, so entry i gets the id kCmdRecentFirst - 1 + i and the first entry gets
// kCmdRecentFirst itself. openrecent reverses this sum.
wxMenu* MainWindow::fillrecentmenu(wxMenu* menu) {
  BStringList& recent = preferences().recent_files;
  for (int i = 1; i <= recent.length(); ++i) {
    menu->Append(kCmdRecentFirst - 1 + i, to_wx(recent.get(i).c_str()), wxEmptyString);
  }
  return menu;
}

void MainWindow::addrecentfile(const BString& path) {
  preferences().push_recent_file(path);
  // Counts the entries still in the menu from the last fill, not the list just changed. With 5
  // items, the ids kCmdRecentFirst to kCmdRecentFirst + 4 are removed.
  const int items = static_cast<int>(recent_menu->GetMenuItemCount());
  for (int id = kCmdRecentFirst; id <= kCmdRecentFirst - 1 + items; ++id) {
    if (recent_menu->FindItem(id)) recent_menu->Delete(id);
  }
  // Refilled from the whole list, because a pushed path can change the number of every other
  // entry.
  fillrecentmenu(recent_menu);
}

void MainWindow::openrecent(wxCommandEvent& event) {
  KX_TRACE_THREAD("MainWindow::openrecent", thread_slot);
  hide_about_box();
  BStringList& recent = preferences().recent_files;
  const int n = event.GetId() - (kCmdRecentFirst - 1);
  // The event table accepts the whole reserved id range, which can be longer than the list.
  if (n < 1 || n > recent.length()) return;
  const BString path(recent.get(n));
  bool writable = false, folder = false;
  int64_t size = 0;
  // A path that is gone or now names a folder ends in the warning below; the entry stays in the
  // list.
  if (Platform::file_info(path.c_str(), &writable, &folder, &size) && !folder) {
    BString directory, name, extension;
    split_path(path, directory, name, extension, '/');
    // Makes the file's folder the current one in the preferences before the file is opened.
    preferences().folder.assign(directory);
    wxArrayString names;
    names.Add(to_wx(path.c_str()));
    // Opens the file the way a dropped one is opened, with (10, 10) as a nominal drop point.
    if (notebook()) notebook()->OnDropFiles(10, 10, names);
    return;
  }
  char text[ThreadContext::kMessageCapacity];
  snprintf(text, sizeof text, "Cannot find file :\n\"%s\"", path.c_str());
  Dialog::warndlg(this, "File Error - ", text);
}

void MainWindow::closetab(wxCommandEvent&) {
  if (notebook()) notebook()->closefile(selected_tab(), false);
}

void MainWindow::printsetup(wxCommandEvent&) {
  // The dialog works on page_setup_data, so the shared printer settings are copied in first and
  // copied back afterwards, where script and plot printing both find them.
  if (!print_data || !page_setup_data) return;
  *page_setup_data = *print_data;
  // The paper id came with the copied settings; the size in the dialog data has to be derived from
  // it before the dialog shows it.
  page_setup_data->CalculatePaperSizeFromId();
  print_dialogs().page_setup(this, *page_setup_data);
  *print_data = page_setup_data->GetPrintData();
}

void MainWindow::printscript(wxCommandEvent&) {
  hide_about_box();
  PageItem* tab = selected_tab();
  // A tab without an editor has no script to print.
  if (!tab || !tab->editor || !print_data || !page_setup_data) return;
  print_script(this, tab->editor, *print_data, *page_setup_data);
}

void MainWindow::printpreview(wxCommandEvent&) {
  PageItem* tab = selected_tab();
  if (!tab || !tab->editor || !print_data || !page_setup_data) return;
  // Just below and right of the notebook, its size, on the first display.
  PageStack* pages = notebook();
  wxRect rect(pages->GetScreenPosition() + wxPoint(16, 16), pages->GetSize());
  const wxRect display = wxDisplay(0u).GetClientArea();
  // The size is limited first, because the position limits below depend on it.
  rect.width = std::min(rect.width, display.width);
  rect.height = std::min(rect.height, display.height);
  // GetRight() is the last column inside the display, hence the + 1. On a display 1920 wide
  // starting at 0, a window 800 wide wanted at x = 1500 moves to 1120. The outer max keeps the
  // left edge on the display.
  rect.x = std::max(display.x, std::min(rect.x, display.GetRight() + 1 - rect.width));
  rect.y = std::max(display.y, std::min(rect.y, display.GetBottom() + 1 - rect.height));
  preview_script(pages, tab->editor, *print_data, *page_setup_data, rect);
}

// The tab is fetched only for the save commands; the others need just the notebook.
void MainWindow::filecommand(wxCommandEvent& event) {
  PageStack* pages = notebook();
  if (!pages) return;
  switch (event.GetId()) {
    case kCmdNewScript:
      pages->newfile();
      break;
    case kCmdOpenFile:
      pages->openfile(0);
      break;
    case kCmdViewFile:
      pages->viewfile();
      break;
    case kCmdImportDxf:
      pages->importdxf();
      break;
    case kCmdImportObj:
      pages->importobj();
      break;
    case kCmdSaveScript:
      pages->savefile(selected_tab());
      break;
    case kCmdSaveAs:
      pages->saveasfile(selected_tab());
      break;
    case kCmdSaveCopyAs:
      pages->savecopyas(selected_tab());
      break;
    default:
      break;
  }
}

// Takes the same path as the window's close box by calling its handler directly with a made-up
// close event.
void MainWindow::exitmenu(wxCommandEvent&) {
  wxCloseEvent close(wxEVT_CLOSE_WINDOW, GetId());
  close.SetEventObject(this);
  close.SetCanVeto(true);
  exitbutton(close);
}

void MainWindow::exitbutton(wxCloseEvent&) {
  KX_TRACE_THREAD("MainWindow::exitbutton", thread_slot);
  hide_about_box();
  // Neither vetoed nor skipped: the frame stays until the exit task has
  // closed every job.
  main_thread_post(kTaskQuit);
}

void MainWindow::runscript(wxCommandEvent&) {
  PageItem* tab = selected_tab();
  if (!tab) return;
  hide_about_box();
  // Clears a stop request left from an earlier batch before the new run starts; done after runjob,
  // it could wipe out a stop meant for this run. A domain review leaves the flag as it is.
  global_data().stop_batch.store(0);
  notebook()->runjob(tab, false);
}

void MainWindow::domainreview(wxCommandEvent&) {
  PageItem* tab = selected_tab();
  if (!tab) return;
  hide_about_box();
  // The same call as for a run; the second argument, true here, marks it as a review.
  notebook()->runjob(tab, true);
}

void MainWindow::showeditor(wxCommandEvent&) {
  PageItem* tab = selected_tab();
  if (!tab) return;
  hide_about_box();
  notebook()->GUIeditmode(tab, kModeEdit);
}

void MainWindow::showplots(wxCommandEvent&) {
  PageItem* tab = selected_tab();
  if (!tab) return;
  hide_about_box();
  notebook()->GUIeditmode(tab, kModePlot);
}

void MainWindow::editcommand(wxCommandEvent& event) {
  PageItem* tab = selected_tab();
  if (!tab || !tab->editor) return;
  wxStyledTextCtrl* editor = tab->editor;
  switch (event.GetId()) {
    case wxID_SELECTALL:
      editor->SelectAll();
      break;
    case wxID_UNDO:
      editor->Undo();
      break;
    case wxID_REDO:
      editor->Redo();
      break;
    case wxID_CUT:
      editor->Cut();
      break;
    case wxID_COPY:
      editor->Copy();
      break;
    case wxID_PASTE:
      editor->Paste();
      break;
    // The event is handed to the editor's handler alone. Ordinary processing would let an
    // unhandled command climb to the parent windows, back to this frame's table and into this
    // method again.
    case kCmdFind:
      // The editor's own Find command opens or closes its dialog.
      editor->GetEventHandler()->ProcessEventLocally(event);
      break;
    default:
      break;
  }
}

void MainWindow::help(wxCommandEvent&) {
  hide_about_box();
  const wxString path = to_wx(global_data().install_folder.c_str()) + "Help/index.html";
  // A file URL, so that a folder with blanks in its name reaches the
  // browser whole.
  const wxString url = wxFileSystem::FileNameToURL(wxFileName(path));
  // A false result means that no browser was started, so the user is told which page to open by
  // hand.
  if (!g_browser(url)) {
    Dialog::warndlg(this, "Browser Error",
                    "Kestrix could not open your default browser.\nPlease direct your browser to "
                    "'Help/index.html'\n in the Kestrix installation directory.");
  }
}

void MainWindow::size_evt(wxSizeEvent& event) {
  // Position and size are stored together here and in move_evt, so the preferences hold a matching
  // rectangle whichever event comes last. window_rect reads it at the next start.
  if (Config* p = global_data().preferences) {
    const wxSize s = GetSize();
    const wxPoint at = GetPosition();
    p->window_width = s.x;
    p->window_height = s.y;
    p->window_x = at.x;
    p->window_y = at.y;
  }
  // Lets the frame's own handling run too, which fits the tool bar and the contents to the new
  // size.
  event.Skip();
}

void MainWindow::move_evt(wxMoveEvent& event) {
  hide_about_box();
  if (Config* p = global_data().preferences) {
    const wxSize s = GetSize();
    const wxPoint at = GetPosition();
    p->window_width = s.x;
    p->window_height = s.y;
    p->window_x = at.x;
    p->window_y = at.y;
  }
  event.Skip();
}

// Returns 0 when the key is not one of the shared ones or when neither item is enabled.
// Ctrl+Shift+S gives Save As while saving is enabled, otherwise Stop Movie if the viewer commands
// are on.
int MainWindow::shared_accelerator_target(int key_code, bool control, bool shift) const {
  if (!control || !shift || !menu_bar) return 0;
  int first = 0, second = 0;
  if (key_code == 'P') {
    first = wxID_PREVIEW;
    second = kCmdPreferences;
  } else if (key_code == 'S') {
    first = kCmdSaveAs;
    second = kCmdStopMovie;
  } else {
    return 0;
  }
  // The first item wins when both are enabled, so Ctrl+Shift+P means the preview while a script
  // can be printed and Preferences otherwise.
  if (menu_bar->IsEnabled(first)) return first;
  if (menu_bar->IsEnabled(second)) return second;
  return 0;
}

void MainWindow::charhook_evt(wxKeyEvent& event) {
  // Two menu items share each of these keys; the toolkit would pick one
  // by its own order. The key goes to the one that applies.
  const int target =
      shared_accelerator_target(event.GetKeyCode(), event.RawControlDown(), event.ShiftDown());
  // Skipping passes the key on to the editor and the ordinary accelerators; without it no typed
  // key would get past this hook.
  if (target == 0) {
    event.Skip();
    return;
  }
  // Sent as a menu event, so the command reaches the same handler as a click on the item. The key
  // event is not skipped, which keeps the toolkit from also choosing an item for it.
  wxCommandEvent command(wxEVT_MENU, target);
  command.SetEventObject(this);
  ProcessWindowEvent(command);
}

// Replaces the function help uses to open its page; null restores the toolkit's own.
void set_browser_launcher(BrowserLauncher launcher) {
  g_browser = launcher ? launcher : toolkit_browser;
}

void hide_about_box() {
  // Only hidden, not destroyed, so the stored pointer stays usable; does nothing while no box
  // exists.
  if (auto* about = static_cast<wxWindow*>(global_data().about_box)) about->Hide();
}
