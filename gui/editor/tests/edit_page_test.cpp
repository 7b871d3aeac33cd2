// The script editor in a real editor control: the colouring of sample
// texts, the Tab and Enter keys and the error selection through simulated
// input, the save question, backups and tab expansion on disk.
#include "gui/editor/edit_page.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/btoken.h"
#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/dialog.h"
#include "gui/editor/edit_token.h"
#include "gui/testing/gui_test_support.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care whether a file exists ask fs::exists as well. Binary mode keeps the line ends exactly as
// stored.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the text is on disk before the
// next call reads it.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Caps the size of files this process may write; a write past the cap
// fails as on a full disk.
struct FileSizeLimit {
  rlimit saved{};
  void (*handler)(int) = nullptr;
  // Only the soft limit is lowered. The hard limit stays as it was, which is what lets the
  // destructor raise the soft one again without privileges.
  explicit FileSizeLimit(rlim_t size) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it leaves the write to fail with an error the
    // tested code can handle, so this has to come before the limit is set.
    handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = size;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undone in reverse order: the old limit is back before the signal regains its old handling, so
  // no write in between can end the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
  }
};

// A shown frame holding one editor, with the preferences of a fresh start.
class Editor : public ::testing::Test {
 protected:
  // The shared global state is set before the editor is constructed, so each test starts with a
  // fresh Config, no tab expansion and boxes allowed, whatever the test before it left behind.
  void SetUp() override {
    global_data().silent = 0;
    global_data().tab_width = 0;
    prefs = std::make_unique<Config>();
    global_data().preferences = prefs.get();
    frame = new wxFrame(nullptr, wxID_ANY, "editor test", wxPoint(20, 20), wxSize(600, 400));
    page = new EditPage(frame);
    frame->Show();
    pump_gui_for(50);
    // The folder carries the running test's name, so tests do not see each other's files. Two
    // tests rely on this when they count the folder's entries.
    dir = fs::path(test_home()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  // The global pointer is cleared first because prefs is freed with the fixture soon after.
  // Destroying the frame takes the editor with it, and since a top-level window is deleted from
  // the event loop, the queue is run briefly to let that happen here.
  void TearDown() override {
    global_data().preferences = nullptr;
    global_data().tab_width = 0;
    frame->Destroy();
    pump_gui_for(20);
  }
  // The styles of the text as the restyle leaves them, one digit a byte.
  std::string styles_of(const std::string& text) {
    // The control stores UTF-8 and counts in bytes, so the loop below gives one digit for each
    // byte, not for each character.
    page->SetText(wxString::FromUTF8(text.c_str()));
    page->restyle();
    std::string out;
    for (int i = 0; i < page->GetLength(); ++i) out.push_back(static_cast<char>('0' + page->GetStyleAt(i)));
    return out;
  }
  // Keys go to the editor as the user types them.
  void focus() {
    // Simulated keys go to whichever window has the focus, so tests call this before typing. The
    // wait gives up after three seconds without failing; a focus that never came shows up in the
    // caller's own checks.
    frame->Raise();
    page->SetFocus();
    pump_gui_until([&] { return wxWindow::FindFocus() == page; }, 3000);
  }
  std::string file(const char* name) { return (dir / name).string(); }

  std::unique_ptr<Config> prefs;
  wxFrame* frame = nullptr;
  EditPage* page = nullptr;
  fs::path dir;
};

// Answers the next box that shows with the button of that label.
void answer_next_box(const wxString& label) {
  // Must be called before the code that opens the box, as that code does not return until the box
  // is answered. The queued function then runs from inside the box's own loop; as long as no box
  // is showing it queues itself again.
  wxTheApp->CallAfter([label] {
    for (wxWindow* w : top_level_windows()) {
      auto* box = dynamic_cast<innerDialog*>(w);
      if (box && box->IsShown() && !box->IsBeingDeleted()) {
        if (wxButton* b = find_button(box, label)) press_button(b);
        return;
      }
    }
    answer_next_box(label);
  });
}

// Both strings must have the same length in bytes, since the styles are compared as a whole.
struct StyleCase {
  const char* text;
  // One digit a byte: 0 text, 1 string, 3 keyword, 4 comment.
  const char* styles;
};

}  // namespace

TEST_F(Editor, ColoursTokensByKind) {
  const StyleCase cases[] = {
      {"ACUMESH acumesh AcuMeSh", "33333330333333303333333"},
      {"ACUMESHX acumeshy", "00000000000000000"},
      {"x_1 ACUMESH_1 1.5e3 ACUMESH", "000000000000000000003333333"},
      {"{ a { b } c } ACUMESH", "444444444444403333333"},
      {"/* a /* b */ c */ ACUMESH", "4444444444444444403333333"},
      {"{ /* } */ } ACUMESH", "4444444444403333333"},
      {"ACUMESH ! ACUMESH 'x'\nACUMESH", "33333330444444444444443333333"},
      {"'text' \"text\" ACUMESH", "111111011111103333333"},
      {"'abc\nACUMESH 'x\"", "1111133333330111"},
      {"ACUMESH { open\nACUMESH\n", "33333330444444444444444"},
      // Positions are bytes: a two-byte letter shifts what follows by two.
      {"\xc3\xa9 ACUMESH", "0003333333"},
  };
  for (const StyleCase& c : cases) EXPECT_EQ(styles_of(c.text), c.styles) << c.text;
}

// last is the position of the token's final byte, not the one after it: x_1 covers 0 to 2, the
// blank is at 3, and 1.5e3 covers 4 to 8.
TEST_F(Editor, NamesAndNumbersAreSingleTokens) {
  EditToken t;
  t.set_script_forms();
  const std::string text = "x_1 1.5e3";
  t.reset(text.data(), static_cast<int32_t>(text.size()), 0, static_cast<int32_t>(text.size()));
  ASSERT_EQ(t.next_token(), BToken::kName);
  EXPECT_STREQ(t.name().c_str(), "x_1");
  EXPECT_EQ(t.start, 0);
  EXPECT_EQ(t.last, 2);
  ASSERT_EQ(t.next_token(), BToken::kReal);
  EXPECT_DOUBLE_EQ(t.real(), 1500.0);
  EXPECT_EQ(t.start, 4);
  EXPECT_EQ(t.last, 8);
}

// A NUL byte reads as the tokenizer's end mark: what follows it is still
// coloured, and an open comment ends there.
TEST_F(Editor, TextAfterANulIsStyled) {
  // The length is given because a string built from the literal alone would stop at the NUL. The
  // 12 bytes are three of comment, the NUL, a blank and the seven letters of the keyword.
  const std::string text("{ a\0 ACUMESH", 12);
  EditToken t;
  t.set_script_forms();
  std::vector<char> styles;
  style_script_text(text.data(), static_cast<int32_t>(text.size()), t, edit_keywords(), styles);
  std::string got;
  for (char c : styles) got.push_back(static_cast<char>('0' + c));
  EXPECT_EQ(got, "444003333333");
}

TEST_F(Editor, KeywordsAreTheGrammarsNames) {
  const EditKeywords& k = edit_keywords();
  EXPECT_STREQ(k.first(), "ACUMESH");
  // Letter case does not matter, but the whole name must match: ACUMES, one letter short of a
  // keyword, is refused below, as is an empty name.
  for (const char* name : {"todegrees", "Acumesh", "Title"}) EXPECT_TRUE(k.iskeyword(name, static_cast<int>(std::strlen(name)))) << name;
  for (const char* name : {"<identifier>", "descriptor", "ACUMES", ""}) EXPECT_FALSE(k.iskeyword(name, static_cast<int>(std::strlen(name)))) << name;
}

TEST_F(Editor, EmptyDocumentStylesNothing) {
  page->SetText("");
  page->restyle();
  EXPECT_EQ(page->GetEndStyled(), 0);
}

TEST_F(Editor, StylesWhenTheControlAsksAndUsesTheColours) {
  page->SetText("TITLE 'heat' { note }\n");
  // Nothing here calls restyle(): the styles must come from the control's own request while the
  // events run. In this text the string starts at byte 6 and the comment at 13.
  pump_gui_until([&] { return page->GetEndStyled() >= page->GetLength(); }, 3000);
  EXPECT_EQ(page->GetStyleAt(0), kStyleKeyword);
  EXPECT_EQ(page->GetStyleAt(6), kStyleString);
  EXPECT_EQ(page->GetStyleAt(13), kStyleComment);
  EXPECT_EQ(page->StyleGetForeground(kStyleKeyword), wxColour(205, 0, 0));
  EXPECT_EQ(page->StyleGetForeground(kStyleString), wxColour(0, 0, 205));
  EXPECT_EQ(page->StyleGetForeground(kStyleComment), wxColour(0, 100, 0));
  EXPECT_EQ(page->StyleGetForeground(kStyleDefault), wxColour(0, 0, 0));
  EXPECT_EQ(page->StyleGetBackground(kStyleDefault), *wxWHITE);
}

TEST_F(Editor, TabReplacesTheSelectionByOneTab) {
  page->SetText("abcdef");
  focus();
  // The selection covers bcd, so one tab takes the place of three letters and the caret ends at 2,
  // just behind it.
  page->SetSelection(1, 4);
  wxUIActionSimulator sim;
  sim.Char(WXK_TAB);
  pump_gui_until([&] { return page->GetText() != "abcdef"; }, 3000);
  EXPECT_EQ(page->GetText(), "a\tef");
  EXPECT_EQ(page->GetSelectionStart(), 2);
  EXPECT_EQ(page->GetSelectionEnd(), 2);
}

TEST_F(Editor, EnterKeepsTheIndentation) {
  const struct {
    const char* line;
    const char* after;
  } cases[] = {{"      x", "      x\n      "}, {"x", "x\n"}};
  focus();
  for (const auto& c : cases) {
    page->SetText(c.line);
    page->GotoPos(page->GetLength());
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    // The second line exists as soon as the newline is in, which can be before its indentation is.
    // The short extra run of the queue lets the key's handling finish before the text is compared.
    pump_gui_until([&] { return page->GetLineCount() == 2; }, 3000);
    pump_gui_for(20);
    EXPECT_EQ(page->GetText(), c.after) << c.line;
    EXPECT_EQ(page->GetCurrentPos(), page->GetLength()) << c.line;
  }
}

TEST_F(Editor, KeyOrClickEndsTheErrorMarking) {
  page->SetText("TITLE 'x'\nbad line\n");
  focus();
  wxUIActionSimulator sim;
  // The first line takes 10 bytes with its newline, so 10 to 13 marks the word bad on the second
  // line.
  page->mark_error_selection(10, 13);
  EXPECT_EQ(page->selection_colour(), errorcolour);
  sim.Char(WXK_RIGHT);
  pump_gui_until([&] { return page->selection_colour() != errorcolour; }, 3000);
  EXPECT_EQ(page->selection_colour(), page->selectcolour);

  // Marked again, because the key has already ended the first marking. The click goes to the first
  // line, outside the marked word, a few pixels in from the corner of the character at position 2.
  page->mark_error_selection(10, 13);
  const wxPoint at = page->ClientToScreen(page->PointFromPosition(2));
  sim.MouseMove(at + wxPoint(2, 4));
  sim.MouseClick();
  pump_gui_until([&] { return page->selection_colour() != errorcolour; }, 3000);
  EXPECT_EQ(page->selection_colour(), page->selectcolour);
}

TEST_F(Editor, CheckSaveAsksOnlyWhenModified) {
  const std::string script = file("s.pde");
  write_file(script, "TITLE 'a'\n");
  ASSERT_TRUE(page->loadfile(BString(script.c_str())));
  {
    // An unmodified text must give 1, meaning go on, without any box.
    NoModalDialogs none;
    EXPECT_EQ(page->check_save(), 1);
    EXPECT_TRUE(none.seen().empty());
  }
  const struct {
    const char* answer;
    bool writable;
    int result;
    bool saved;
  } cases[] = {
      {"Cancel", true, 0, false},
      {"No", true, 1, false},
      {"Yes", true, 1, true},
      {"Yes", false, 0, false},
  };
  for (const auto& c : cases) {
    // An unwritable file: its folder has gone since it was loaded.
    const fs::path folder = dir / (c.writable ? "kept" : "gone");
    fs::create_directories(folder);
    const std::string target = (folder / "s.pde").string();
    write_file(target, "TITLE 'a'\n");
    ASSERT_TRUE(page->loadfile(BString(target.c_str())));
    page->SetText("TITLE 'b'\n");
    // Removed only after the load, so the editor still has the file's name but nowhere to write
    // it. Unlike a permission bit, this also stops a user with root rights.
    if (!c.writable) fs::remove_all(folder);
    answer_next_box(c.answer);
    EXPECT_EQ(page->check_save(), c.result) << c.answer << " " << c.writable;
    if (c.writable) {
      EXPECT_EQ(read_file(target), c.saved ? "TITLE 'b'\n" : "TITLE 'a'\n") << c.answer;
    }
    EXPECT_EQ(page->ismodified(), !c.saved) << c.answer;
    pump_gui_for(20);
  }
}

// A silent run shows no box and closes without saving.
TEST_F(Editor, CheckSaveInASilentRun) {
  const std::string script = file("s.pde");
  write_file(script, "TITLE 'a'\n");
  ASSERT_TRUE(page->loadfile(BString(script.c_str())));
  page->SetText("TITLE 'b'\n");
  // Switched on only after the text was changed, so the answer of 1 is given for a modified
  // script, not for one with nothing to save.
  global_data().silent = 1;
  NoModalDialogs none;
  EXPECT_EQ(page->check_save(), 1);
  global_data().silent = 0;
  EXPECT_TRUE(none.seen().empty());
  EXPECT_EQ(read_file(script), "TITLE 'a'\n");
}

TEST_F(Editor, EditorFontRoundTrip) {
  const BString face(wxNORMAL_FONT->GetFaceName().utf8_str());
  const struct {
    int points, weight, italic;
  } cases[] = {{10, 400, 0}, {14, 700, 1}, {9, 400, 1}};
  for (const auto& c : cases) {
    set_editor_font(face, c.points, c.weight, c.italic);
    BString got_face;
    int points = 0, weight = 0, italic = 0;
    get_editor_font(got_face, points, weight, italic);
    EXPECT_EQ(points, c.points);
    EXPECT_EQ(weight, c.weight);
    EXPECT_EQ(italic, c.italic);
    EXPECT_STREQ(got_face.c_str(), face.c_str());
  }
  // The font is shared by the whole program, so the last case's font must not carry over into
  // later tests.
  editor_font = wxFont();
}

TEST_F(Editor, FailedSaveKeepsTheOldFile) {
  const std::string script = file("s.pde");
  const std::string old_text = "TITLE 'old'\n";
  write_file(script, old_text);
  ASSERT_TRUE(page->loadfile(BString(script.c_str())));
  page->SetText(wxString('x', 8192));
  {
    // The 8192 bytes pass the cap of 1024, so the write breaks off part way. The block ends the
    // cap before the second save, which has to succeed.
    FileSizeLimit cap(1024);
    EXPECT_FALSE(page->savefile(BString(script.c_str())));
  }
  EXPECT_EQ(read_file(script), old_text);
  EXPECT_TRUE(page->ismodified());
  // One entry means the failed save left no partial work file beside the script.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_TRUE(page->savefile(BString(script.c_str())));
  EXPECT_EQ(read_file(script), std::string(8192, 'x'));
  EXPECT_FALSE(page->ismodified());
}

TEST_F(Editor, BackupFollowsAutobackupAndNeverAFailedLoad) {
  const std::string script = file("job.pde");
  write_file(script, "TITLE 'a'\n");
  ASSERT_TRUE(page->loadfile(BString(script.c_str())));
  prefs->auto_backup = 0;
  EXPECT_FALSE(page->backup(BString(script.c_str())));
  EXPECT_FALSE(fs::exists(script + ".bak"));
  prefs->auto_backup = 1;
  EXPECT_TRUE(page->backup(BString(script.c_str())));
  EXPECT_EQ(read_file(script + ".bak"), "TITLE 'a'\n");

  // The script has gone: the load fails and the good backup stays.
  fs::remove(script);
  EXPECT_FALSE(page->loadfile(BString(script.c_str())));
  EXPECT_EQ(page->GetLength(), 0);
  // Automatic backup is still on here; the refusal comes from the failed load, which left the
  // editor empty. A backup made now could replace the only good copy.
  EXPECT_FALSE(page->backup(BString(script.c_str())));
  EXPECT_EQ(read_file(script + ".bak"), "TITLE 'a'\n");
}

TEST_F(Editor, TabExpansionOnLoad) {
  const struct {
    const char* switch_text;  // null: no -U
    const char* stored;
  } cases[] = {
      {"-U3", "a  bc d\n\n   x\n"},
      {"-U", "a   bc  d\n\n    x\n"},
      {nullptr, "a\tbc\td\n\n\tx"},
  };
  for (const auto& c : cases) {
    // The switch is parsed into a separate object and only the width is copied over, so the rest
    // of the shared state keeps the values from SetUp.
    GlobalData g;
    BString name;
    const char* argv[] = {"Kestrix8", c.switch_text};
    // Without a switch the count is 1, which keeps the null entry of argv out of the parsing.
    g.get_params(name, c.switch_text ? 2 : 1, argv);
    global_data().tab_width = g.tab_width;
    const std::string script = file("t.pde");
    write_file(script, "a\tbc\td\n\n\tx");
    // A file of the work file's old name is nobody's to overwrite.
    write_file(file("t.xtab"), "keep");
    ASSERT_TRUE(page->loadfile(BString(script.c_str())));
    EXPECT_EQ(read_file(script), c.stored) << (c.switch_text ? c.switch_text : "none");
    EXPECT_EQ(page->GetText().utf8_string(), c.stored);
    EXPECT_EQ(read_file(file("t.xtab")), "keep");
  }
  global_data().tab_width = 0;
}

TEST_F(Editor, TabExpansionFailureKeepsTheFile) {
  // A missing file is a failure and must not be created on the way, which the entry count at the
  // end relies on too.
  EXPECT_FALSE(expand_file_tabs(file("none.pde").c_str(), 4));
  EXPECT_FALSE(fs::exists(file("none.pde")));
  const std::string script = file("t.pde");
  // Expanded by 4, the 4000 tabs become 16000 blanks, far past the cap. The file is written before
  // the cap is set because its own 4002 bytes would already exceed it.
  const std::string text = std::string(4000, '\t') + "x\n";
  write_file(script, text);
  {
    FileSizeLimit cap(1024);
    EXPECT_FALSE(expand_file_tabs(script.c_str(), 4));
  }
  EXPECT_EQ(read_file(script), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// What reaches the screen: the keyword, string and comment colours are
// drawn as such, taken from a grab of the editor's area.
TEST_F(Editor, ScreenShowsTheColours) {
  // Large letters have strokes wide enough to hold pixels of the pure colour. Smoothed edges are
  // blends that the exact comparison below does not count, hence the modest thresholds of 10.
  editor_font = wxFont(wxFontInfo(20).Family(wxFONTFAMILY_TELETYPE));
  page->initialize();
  page->SetText("TITLE 'heat' { note }\nx = 1\n");
  frame->Raise();
  pump_gui_until([&] { return page->GetEndStyled() >= page->GetLength(); }, 3000);
  // Refresh only marks the area and Update paints it at once. The wait after them gives the
  // display time to show the result before the screen is copied.
  page->Refresh();
  page->Update();
  pump_gui_for(300);
  const wxRect area(page->GetScreenPosition(), page->GetClientSize());
  wxBitmap shot(area.width, area.height);
  {
    // The block ends the memory context, and with it the hold on the bitmap, before the bitmap is
    // converted to an image.
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
  }
  const wxImage image = shot.ConvertToImage();
  int keyword = 0, string = 0, comment = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const wxColour c(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
      keyword += c == wxColour(205, 0, 0);
      string += c == wxColour(0, 0, 205);
      comment += c == wxColour(0, 100, 0);
    }
  }
  editor_font = wxFont();
  EXPECT_GT(keyword, 10);
  EXPECT_GT(string, 10);
  EXPECT_GT(comment, 10);
}

namespace {

int g_menus_built = 0;
wxMenu* test_popup_menu() {
  ++g_menus_built;
  auto* menu = new wxMenu();
  menu->Append(wxID_SELECTALL, "Select All");
  return menu;
}

struct RecordingDrop : wxFileDropTarget {
  // Static, because a window deletes its drop target along with itself; the record must not depend
  // on that object's lifetime.
  static std::vector<std::string> dropped;
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    for (const wxString& n : names) dropped.push_back(n.ToStdString());
    return true;
  }
};
std::vector<std::string> RecordingDrop::dropped;
// A new object on each call, since a window owns the target it is given and two editors cannot
// share one.
wxDropTarget* test_drop_target() { return new RecordingDrop(); }

}  // namespace

// The program's popup menu comes up on a right click (made anew each
// time, gone after it) and the program's drop target takes the files
// dropped on an editor.
TEST_F(Editor, PopupMenuAndDropTargetAreTheProgramsOwn) {
  set_editor_popup_menu(test_popup_menu);
  set_editor_drop_target(test_drop_target);
  // A second editor is needed: the fixture's own was built in SetUp, before these two functions
  // were set.
  auto* other = new EditPage(frame);
  frame->Layout();
  pump_gui_for(50);
  auto* drop = dynamic_cast<RecordingDrop*>(other->GetDropTarget());
  ASSERT_NE(drop, nullptr);
  wxArrayString names;
  names.Add("/some/file.pde");
  EXPECT_TRUE(drop->OnDropFiles(5, 5, names));
  EXPECT_EQ(RecordingDrop::dropped, std::vector<std::string>{"/some/file.pde"});

  // The menu's own loop ends with Escape, as the user would end it.
  g_menus_built = 0;
  // A popup menu holds up its caller until it closes, so the key has to come from a timer that
  // fires inside the menu's loop. It repeats every 200 ms, so an Escape sent before the menu is up
  // does no harm: the next one closes it.
  wxTimer escape;
  escape.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    wxUIActionSimulator sim;
    sim.Char(WXK_ESCAPE);
  });
  escape.Start(200);
  wxContextMenuEvent menu_event(wxEVT_CONTEXT_MENU, other->GetId(), wxDefaultPosition);
  menu_event.SetEventObject(other);
  // Returns only once the menu has closed, so the timer can be stopped and the count read straight
  // after.
  other->ProcessWindowEvent(menu_event);
  escape.Stop();
  EXPECT_EQ(g_menus_built, 1);
  // Both settings outlive the test, so they are cleared to keep later editors from getting the
  // test's menu and drop target.
  set_editor_popup_menu(nullptr);
  set_editor_drop_target(nullptr);
  other->Destroy();
  pump_gui_for(20);
}
