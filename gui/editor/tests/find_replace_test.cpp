// Find and replace on a real editor control: searching in both directions
// with the options, Replace only on the match just found, Replace All
// (which must end, and count what was there before it began), the dialog's
// remembered texts and options, and the match drawn on the screen.
#include "gui/editor/find_replace.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/fdrepdlg.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "control/config.h"
#include "control/global_data.h"
#include "gui/editor/edit_page.h"
#include "gui/shell/message_box.h"
#include "gui/testing/gui_test_support.h"

namespace {

// Drives an EditPage inside a real frame through find, findnext, replace, findreplace and
// OnReplaceAll, and through the dialog the page opens. The fixture installs a Config and a message
// box hook that answers OK and records the request, so reports are read from boxes and never wait
// for a click. Two tables cover single searches and Replace All. The other tests run sequences of
// calls, because replace takes no find text and depends on what the last search left behind. The
// last test copies the page from the screen and counts pixels in the selection colour.
constexpr int kDown = wxFR_DOWN;
// Backward has no flag bit of its own: it is the absence of wxFR_DOWN, so kUp | kCase is the same
// value as kCase.
constexpr int kUp = 0;
constexpr int kWord = wxFR_WHOLEWORD;
constexpr int kCase = wxFR_MATCHCASE;

class FindReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    global_data().silent = 0;
    global_data().tab_width = 0;
    prefs = std::make_unique<Config>();
    // The global holds a plain pointer while prefs keeps ownership, so TearDown clears it before
    // the fixture's members go.
    global_data().preferences = prefs.get();
    // The lambda captures this, so the hook must be removed before the fixture is destroyed.
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return wxOK;
    });
    frame = new wxFrame(nullptr, wxID_ANY, "find test", wxPoint(20, 20), wxSize(600, 400));
    page = new EditPage(frame);
    frame->Show();
    pump_gui_for(50);
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    global_data().preferences = nullptr;
    // frame is null when a test has already destroyed its window. Destroy() only schedules the
    // deletion of a top-level window, and the pumping after it lets that happen while prefs is
    // still alive.
    if (frame) frame->Destroy();
    pump_gui_for(20);
  }
  std::string text() const { return std::string(page->GetTextRaw().data()); }
  std::pair<int, int> selection() const {
    return {page->GetSelectionStart(), page->GetSelectionEnd()};
  }
  // Sends the page the menu command for Find. The command toggles: a second call closes the open
  // dialog.
  void open_dialog() {
    wxCommandEvent command(wxEVT_MENU, 1015);
    page->ProcessWindowEvent(command);
  }

  std::unique_ptr<Config> prefs;
  wxFrame* frame = nullptr;
  EditPage* page = nullptr;
  std::vector<MessageBoxRequest> boxes;
};

struct FindCase {
  const char* name;
  const char* text;
  int from, to;  // the selection before the search
  const char* find;
  int flags;
  int found_from, found_to;  // -1: no match, the selection unchanged
};

}  // namespace

TEST_F(FindReplace, FindFromTheSelection) {
  const FindCase cases[] = {
      {"forward from the start", "abc def abc", 0, 0, "abc", kDown, 0, 3},
      {"forward from a selected match", "abc def abc", 0, 3, "abc", kDown, 8, 11},
      {"a match at the very end", "x foo", 0, 0, "foo", kDown, 2, 5},
      {"nothing after the last match", "x foo", 2, 5, "foo", kDown, -1, -1},
      {"backward gives the previous match", "abc abc abc", 8, 11, "abc", kUp, 4, 7},
      {"backward never the selected match", "abc abc", 0, 3, "abc", kUp, -1, -1},
      {"backward from the caret just after a word", "x foo", 5, 5, "foo", kUp, 2, 5},
      {"backward over a longer selection", "ab abcd", 3, 7, "ab", kUp, 0, 2},
      {"whole words skip longer words", "foobar foo", 0, 0, "foo", kDown | kWord, 7, 10},
      {"without whole words inside a word", "foobar foo", 0, 0, "foo", kDown, 0, 3},
      {"case ignored", "ABC abc", 0, 0, "abc", kDown, 0, 3},
      {"case sensitive", "ABC abc", 0, 0, "abc", kDown | kCase, 4, 7},
      {"case sensitive backward", "abc ABC abc", 11, 11, "ABC", kUp | kCase, 4, 7},
      {"an empty text never matches", "abc", 0, 0, "", kDown, -1, -1},
      // Positions are bytes: "\xc3\xa9" is one letter of two bytes.
      {"letters of two bytes", "\xc3\xa9 foo \xc3\xa9", 0, 2, "\xc3\xa9", kDown, 7, 9},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit UTF-8 conversion keeps the expected offsets valid in any locale: the first
    // letter takes bytes 0..2, " foo " takes 2..7 and the last letter 7..9.
    page->SetText(wxString::FromUTF8(c.text));
    page->SetSelection(c.from, c.to);
    const bool found = page->find(wxString::FromUTF8(c.find), c.flags);
    EXPECT_EQ(found, c.found_from >= 0);
    if (c.found_from >= 0) {
      EXPECT_EQ(selection(), std::make_pair(c.found_from, c.found_to));
      // The caret stands at the end of the match in both directions, also after a backward search.
      EXPECT_EQ(page->GetCurrentPos(), c.found_to);
    } else {
      EXPECT_EQ(selection(), std::make_pair(c.from, c.to));
    }
  }
}

// findnext adds the report to the search. The first two calls select 0..3 and 8..11 without a box;
// the third finds nothing after 11, does not wrap round to the start, and keeps the last match
// selected.
TEST_F(FindReplace, FindNextToTheEndThenNoMoreMatches) {
  page->SetText("foo bar foo");
  page->SetSelection(0, 0);
  page->findnext("foo", kDown);
  page->findnext("foo", kDown);
  EXPECT_EQ(selection(), std::make_pair(8, 11));
  EXPECT_TRUE(boxes.empty());
  page->findnext("foo", kDown);
  // ASSERT stops the test here, since the next lines index boxes[0].
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "No More Matches.");
  EXPECT_EQ(boxes[0].caption, "Message");
  EXPECT_EQ(boxes[0].style, wxOK | wxCENTRE);
  EXPECT_EQ(selection(), std::make_pair(8, 11));
  // An empty find text reports the same.
  page->findnext("", kDown);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].message, "No More Matches.");
}

// Each block spoils one condition replace depends on: a search was made, the selection is still
// the match, and the text there is still what was found. The text must stay as it was each time,
// until a fresh search makes the replacement valid.
TEST_F(FindReplace, ReplaceOnlyTheMatchJustFound) {
  page->SetText("foo foo");
  // No search yet: nothing to replace.
  page->SetSelection(0, 3);
  page->replace("bar");
  EXPECT_EQ(text(), "foo foo");

  page->SetSelection(0, 0);
  page->findnext("foo", kDown);
  // A selection made by hand after the search is not the match.
  page->SetSelection(4, 7);
  page->replace("bar");
  EXPECT_EQ(text(), "foo foo");
  // Neither is the match itself once the hand selection was seen.
  page->SetSelection(0, 3);
  page->replace("bar");
  EXPECT_EQ(text(), "foo foo");

  // Nor is the match's place once other text was put there.
  page->SetSelection(0, 0);
  page->findnext("foo", kDown);
  // The target range changes text without going through the selection. "zap" is as long as "foo",
  // so the range 0..3 still fits and comparing positions alone would not notice the change.
  page->SetTargetRange(0, 3);
  page->ReplaceTarget("zap");
  page->SetSelection(0, 3);
  page->replace("bar");
  EXPECT_EQ(text(), "zap foo");
  page->SetText("foo foo");

  page->SetSelection(0, 0);
  page->findnext("foo", kDown);
  page->replace("quux");
  EXPECT_EQ(text(), "quux foo");
  // The inserted text stays selected, here the four bytes of "quux", so a following forward search
  // starts behind it.
  EXPECT_EQ(selection(), std::make_pair(0, 4));
  // Once replaced, the inserted text is not a match to replace again.
  page->replace("zz");
  EXPECT_EQ(text(), "quux foo");

  // Searches first and replaces what it finds: from the selection 0..4 it reaches "foo" at 5..8.
  // The second call starts at 8, finds nothing and must leave the "bar" just inserted alone.
  page->findreplace("foo", "bar", kDown);
  EXPECT_EQ(text(), "quux bar");
  EXPECT_EQ(selection(), std::make_pair(5, 8));
  // Find->Replace without a further match reports and changes nothing.
  page->findreplace("foo", "bar", kDown);
  EXPECT_EQ(text(), "quux bar");
  EXPECT_EQ(boxes.back().message, "No More Matches.");
}

struct ReplaceAllCase {
  const char* name;
  const char* text;
  int caret;
  bool search_first;  // Find Next before Replace All, so a match is selected
  const char* find;
  const char* replacement;
  int flags;
  const char* result;
  // Expected both as the return value and as the number in the message.
  int count;
};

// Inserted text must not be searched again, or replacing "a" by "aa" would never end. For "xab
// xab" going backward from 7, the match 5..7 becomes "abab" and the search goes on before 5, where
// it finds 1..3: two replacements, although the new text holds more places that match.
TEST_F(FindReplace, ReplaceAll) {
  const ReplaceAllCase cases[] = {
      {"forward, the replacement holds the find text", "a a a", 0, false, "a", "aa", kDown,
       "aa aa aa", 3},
      {"backward, the replacement holds the find text", "a a a", 5, false, "a", "aa", kUp,
       "aa aa aa", 3},
      {"backward, a match would form inside the insert", "ab ab", 5, false, "b", "bb", kUp,
       "abb abb", 2},
      {"backward, longer replacement ending in the text", "xab xab", 7, false, "ab", "abab", kUp,
       "xabab xabab", 2},
      {"forward from the selected match", "x a a", 0, true, "a", "b", kDown, "x b b", 2},
      {"backward from the selected match", "a a a", 5, true, "a", "b", kUp, "b b b", 3},
      {"forward only after the caret", "a a a", 1, false, "a", "b", kDown, "a b b", 2},
      {"backward only before the caret", "a a a", 3, false, "a", "b", kUp, "b b a", 2},
      {"shorter replacement", "abc abc abc", 0, false, "abc", "x", kDown, "x x x", 3},
      {"empty replacement", "abc abc", 0, false, "abc", "", kDown, " ", 2},
      {"whole words only", "foo food foo", 0, false, "foo", "x", kDown | kWord, "x food x", 2},
      {"case sensitive", "Foo foo", 0, false, "foo", "x", kDown | kCase, "Foo x", 1},
      {"no match", "abc", 0, false, "zz", "x", kDown, "abc", 0},
      {"empty find text", "abc", 0, false, "", "x", kDown, "abc", 0},
  };
  for (const ReplaceAllCase& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    page->SetText(c.text);
    // Only the text on the searched side of the caret is changed, with no wrapping. In "a a a",
    // forward from 1 leaves the first letter and backward from 3 leaves the last.
    page->SetSelection(c.caret, c.caret);
    // A match already selected is replaced too, unlike in a plain search, which steps past it. In
    // "x a a" the search selects 2..3 and Replace All still counts 2.
    if (c.search_first) page->findnext(c.find, c.flags);
    // Drops any report of the search, so that the single box expected below can only come from
    // OnReplaceAll.
    boxes.clear();
    EXPECT_EQ(page->OnReplaceAll(c.find, c.replacement, c.flags), c.count);
    EXPECT_EQ(text(), c.result);
    ASSERT_EQ(boxes.size(), 1u);
    // The box appears for a count of zero as well, and for an empty find text.
    EXPECT_EQ(boxes[0].message, wxString::Format("%d Matches replaced.", c.count));
    EXPECT_EQ(boxes[0].caption, "Message");
  }
}

TEST_F(FindReplace, ReadOnlyTextReplacesNothing) {
  page->SetText("foo foo");
  page->SetSelection(0, 0);
  // Leaves a valid match selected, so the read-only state is the only thing that can stop replace.
  page->findnext("foo", kDown);
  page->SetReadOnly(true);
  page->replace("bar");
  // Counting matches found instead of replacements made would give 2 here.
  EXPECT_EQ(page->OnReplaceAll("foo", "bar", kDown), 0);
  page->SetReadOnly(false);
  EXPECT_EQ(text(), "foo foo");
  EXPECT_EQ(boxes.back().message, "0 Matches replaced.");
}

TEST_F(FindReplace, ReplaceAllLeavesTheCaretAfterTheLastReplacement) {
  page->SetText("a-a-a end");
  page->SetSelection(0, 0);
  page->OnReplaceAll("a", "bbb", kDown);
  EXPECT_EQ(text(), "bbb-bbb-bbb end");
  // Three replacements of three bytes and two hyphens end at 11. The collapsed selection shows
  // that the last insert is not left selected.
  EXPECT_EQ(selection(), std::make_pair(11, 11));
  page->SetSelection(15, 15);
  page->OnReplaceAll("bbb", "c", kUp);
  EXPECT_EQ(text(), "c-c-c end");
  // Going backward from 15, the last replacement is the first word, now "c" at 0..1. The caret
  // goes behind the inserted text in this direction too, to 1 and not 0.
  EXPECT_EQ(selection(), std::make_pair(1, 1));
}

// Sets the dialog's controls directly, presses its buttons and checks the effect on the page, so
// this covers the path from the controls through flags() to the editor's calls.
TEST_F(FindReplace, DialogButtonsSearchTheEditor) {
  page->SetText("alpha beta alpha");
  page->SetSelection(0, 0);
  open_dialog();
  FindReplaceDialog* dialog = page->find_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsShown());
  // A new editor's data: empty texts, forward.
  EXPECT_EQ(dialog->findtext->GetValue(), "");
  EXPECT_FALSE(dialog->backward->GetValue());
  EXPECT_EQ(dialog->flags(), wxFR_DOWN);

  dialog->findtext->SetValue("alpha");
  dialog->replacetext->SetValue("gamma");
  press_button(find_button(dialog, "Find Next"));
  EXPECT_EQ(selection(), std::make_pair(0, 5));
  press_button(find_button(dialog, "Replace"));
  EXPECT_EQ(text(), "gamma beta alpha");
  // Continues from the replacement selected at 0..5 and reaches the second "alpha" at 11..16.
  press_button(find_button(dialog, "Find->Replace"));
  EXPECT_EQ(text(), "gamma beta gamma");
  EXPECT_TRUE(boxes.empty());

  dialog->findtext->SetValue("GAMMA");
  dialog->replacetext->SetValue("d");
  dialog->matchcase->SetValue(true);
  dialog->backward->SetValue(true);
  EXPECT_EQ(dialog->flags(), wxFR_MATCHCASE);
  // A backward Replace All sees only what lies before the caret, so it has to stand at the end for
  // both words to be in reach.
  page->SetSelection(page->GetLength(), page->GetLength());
  press_button(find_button(dialog, "Replace All"));
  EXPECT_EQ(text(), "gamma beta gamma");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, "0 Matches replaced.");
  // The failed attempt left the caret at the end, so clearing this one box is enough for the next
  // press to reach both words.
  dialog->matchcase->SetValue(false);
  press_button(find_button(dialog, "Replace All"));
  EXPECT_EQ(text(), "d beta d");
  EXPECT_EQ(boxes.back().message, "2 Matches replaced.");
}

TEST_F(FindReplace, DialogTitleAndRememberedTexts) {
  const std::string file = test_home() + "/heat.flow.pde";
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("x\n", f);
    std::fclose(f);
  }
  ASSERT_TRUE(page->loadfile(BString(file.c_str())));
  open_dialog();
  FindReplaceDialog* dialog = page->find_dialog();
  ASSERT_NE(dialog, nullptr);
  // The title drops the directory and only the last extension: "heat.flow.pde" gives "heat.flow".
  EXPECT_EQ(dialog->GetTitle(), "Find and Replace <heat.flow>");
  for (const char* label : {"Find Next", "Replace", "Find->Replace", "Replace All", "Close"})
    EXPECT_NE(find_button(dialog, label), nullptr) << label;

  dialog->findtext->SetValue("one");
  dialog->replacetext->SetValue("two");
  dialog->wholeword->SetValue(true);
  dialog->backward->SetValue(true);
  // The Find command again closes the dialog and keeps what it held.
  open_dialog();
  // The page lets go of its dialog pointer at once, while the find data stays with the page and
  // fills the next dialog.
  EXPECT_EQ(page->find_dialog(), nullptr);
  ASSERT_NE(page->find_data(), nullptr);
  EXPECT_EQ(page->find_data()->GetFindString(), "one");
  EXPECT_EQ(page->find_data()->GetReplaceString(), "two");
  // The backward box shows up only as the missing wxFR_DOWN, which leaves the whole word flag
  // alone.
  EXPECT_EQ(page->find_data()->GetFlags(), wxFR_WHOLEWORD);

  open_dialog();
  // The earlier pointer belongs to the closed dialog, so it has to be fetched again.
  dialog = page->find_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findtext->GetValue(), "one");
  EXPECT_EQ(dialog->replacetext->GetValue(), "two");
  EXPECT_TRUE(dialog->wholeword->GetValue());
  EXPECT_FALSE(dialog->matchcase->GetValue());
  EXPECT_TRUE(dialog->backward->GetValue());

  // Its Close button keeps them just the same.
  dialog->findtext->SetValue("three");
  dialog->matchcase->SetValue(true);
  press_button(find_button(dialog, "Close"));
  EXPECT_EQ(page->find_dialog(), nullptr);
  // The page forgets the dialog immediately, but the window itself goes later from the event loop,
  // so the test waits for it by its title.
  pump_gui_until([] { return find_top_level("Find and Replace <heat.flow>") == nullptr; }, 3000);
  EXPECT_EQ(find_top_level("Find and Replace <heat.flow>"), nullptr);
  EXPECT_EQ(page->find_data()->GetFindString(), "three");
  EXPECT_EQ(page->find_data()->GetFlags(), wxFR_WHOLEWORD | wxFR_MATCHCASE);
  open_dialog();
  ASSERT_NE(page->find_dialog(), nullptr);
  EXPECT_EQ(page->find_dialog()->findtext->GetValue(), "three");
}

// The selection is still the match and the text is unchanged, so opening the dialog is the only
// reason for replace to do nothing.
TEST_F(FindReplace, OpeningTheDialogForgetsTheLastMatch) {
  page->SetText("foo foo");
  page->SetSelection(0, 0);
  page->findnext("foo", kDown);
  open_dialog();
  page->replace("bar");
  EXPECT_EQ(text(), "foo foo");
}

// The editor may go while its dialog is open, or closed and not yet gone:
// neither writes into the editor's freed data (the sanitizer build checks).
TEST_F(FindReplace, EditorGoesBeforeItsDialog) {
  open_dialog();
  ASSERT_NE(page->find_dialog(), nullptr);
  frame->Destroy();
  // Keeps TearDown from destroying the same frame twice.
  frame = nullptr;
  pump_gui_for(50);
  // No file was loaded, so the title has nothing between the brackets.
  EXPECT_EQ(find_top_level("Find and Replace <>"), nullptr);

  frame = new wxFrame(nullptr, wxID_ANY, "find test", wxPoint(20, 20), wxSize(600, 400));
  page = new EditPage(frame);
  frame->Show();
  open_dialog();
  ASSERT_NE(page->find_dialog(), nullptr);
  press_button(find_button(page->find_dialog(), "Close"));
  // Deletes the page at once, with no pumping after Close, so the closed dialog may still be
  // waiting for its own deletion when the editor goes.
  delete frame;
  frame = nullptr;
  pump_gui_for(50);
  EXPECT_EQ(find_top_level("Find and Replace <>"), nullptr);
}

// On the screen: the match found is drawn in the selection colour, in its
// place, and nowhere else.
TEST_F(FindReplace, ScreenShowsTheMatchSelected) {
  // This font is a global shared with other tests, so it is reset once the screen has been copied.
  editor_font = wxFont(wxFontInfo(20).Family(wxFONTFAMILY_TELETYPE));
  page->initialize();
  page->SetText("first line\nsome MATCH here\nlast line\n");
  page->SetSelection(0, 0);
  frame->Raise();
  page->SetFocus();
  pump_gui_until([&] { return wxWindow::FindFocus() == page; }, 3000);
  page->findnext("match", kDown);
  // "first line" and its newline take 11 bytes and "some " 5 more, so the word is at 16..21. The
  // lower-case search text finds it because kCase is not given.
  ASSERT_EQ(selection(), std::make_pair(16, 21));
  // Refresh() only marks the page for painting and Update() paints it now; the pumping then gives
  // the screen time to show the result before it is copied.
  page->Refresh();
  page->Update();
  pump_gui_for(300);

  const wxPoint start = page->PointFromPosition(16);
  const wxPoint end = page->PointFromPosition(21);
  const int line_height = page->TextHeight(1);
  // Measured from the page's own corner, as is the copied image, so the two can be compared
  // without an offset.
  const wxRect match(start.x, start.y, end.x - start.x, line_height);
  const wxRect area(page->GetScreenPosition(), page->GetClientSize());
  wxBitmap shot(area.width, area.height);
  {
    // The inner scope ends the memory DC, which frees the bitmap before it is converted to an
    // image.
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
  }
  editor_font = wxFont();
  const wxImage image = shot.ConvertToImage();
  const wxColour selected = page->selection_colour();
  // Blocks of 2 x 2 pixels, so that the grey edges of letters elsewhere
  // are not taken for the selection's background.
  auto is_selected = [&](int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) == selected;
  };
  int inside = 0, outside = 0;
  // The loops stop one pixel early so that each 2 x 2 block lies inside the image. Blocks overlap
  // and are counted by their top left pixel.
  for (int y = 0; y + 1 < image.GetHeight(); ++y) {
    for (int x = 0; x + 1 < image.GetWidth(); ++x) {
      if (!is_selected(x, y) || !is_selected(x + 1, y) || !is_selected(x, y + 1) ||
          !is_selected(x + 1, y + 1))
        continue;
      (match.Contains(x, y) ? inside : outside) += 1;
    }
  }
  // Most of the box is background between the letters' strokes.
  EXPECT_GT(inside, match.width * match.height / 3);
  // A single block of the colour elsewhere fails the test, such as a selection that runs on to the
  // end of the line.
  EXPECT_EQ(outside, 0);
}
