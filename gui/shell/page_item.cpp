#include "gui/shell/page_item.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/locks.h"
#include "base/log.h"
#include "base/rt_exception.h"
#include "base/text_file.h"
#include "base/text_loc.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/global_data.h"
#include "control/pde_thread.h"
#include "gui/shell/gui_text.h"
#include "gui/editor/dialog.h"
#include "gui/shell/button_state.h"
#include "gui/shell/page_stack.h"

namespace {

BMutex& page_chain_lock() {
  static BMutex lock;
  return lock;
}

PageItem* g_chain_head = nullptr;

}  // namespace

PageItem* first_page_item() {
  return g_chain_head;
}

// ---- EditPage ----

EditPage::EditPage(wxWindow* parent, PageItem* owner)
    : wxStyledTextCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxBORDER_SUNKEN, "EditPage"),
      tab(owner) {}

bool EditPage::loadfile(const BString& file) {
  FILE* in = fopen(file.c_str(), "rb");
  if (!in) return false;
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  const bool failed = ferror(in) != 0;
  fclose(in);
  if (failed) return false;
  SetText(text_from_file_bytes(bytes));
  EmptyUndoBuffer();
  SetSavePoint();
  return true;
}

bool EditPage::save() {
  if (!tab) return false;
  const std::string bytes = file_bytes_from_text(GetText());
  std::string temp = std::string(tab->path.c_str()) + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0)
      ok = false;
    else
      done += static_cast<size_t>(w);
  }
  if (fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), tab->path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(name.data());
    return false;
  }
  SetSavePoint();
  return true;
}

int EditPage::check_save() {
  if (!GetModify()) return 1;
  char text[ThreadContext::kMessageCapacity];
  snprintf(text, sizeof text, "%s has been modified.\nDo you want to save the changes?",
           tab ? tab->path.c_str() : "");
  const int answer =
      Dialog::yesnodlg(this, global_data().product_name.c_str(), text, "Yes", "No", "Cancel", true);
  if (answer == 3) return 0;
  if (answer == 1) return save() ? 1 : 0;
  return 1;
}

// ---- PDEPage ----

PDEPage::PDEPage(PageItem* owner, const wxPoint& position, const wxSize& size)
    : wxPanel(owner, wxID_ANY, position, size, wxTAB_TRAVERSAL | wxBORDER_NONE, "PDEPage"),
      tab(owner) {
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  Show(true);
}

PDEPage::~PDEPage() {
  check_gui_thread("PDEPage::destruct");
}

void PDEPage::runjob(bool review) {
  KX_TRACE("PDEPage::runjob");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) return;
  job->domain_review = review ? 1 : 0;
  job->state.store(PDENamed);
  job->control.store(kControlRun);
  job->idle_sem.post("PDEPage::runjob");
}

bool PDEPage::check_save() {
  KX_TRACE("PDEPage::check_save");
  if (!editor || !editor->is_modified()) return true;
  char* text = current_thread_context(-1)->message_buffer;
  snprintf(text, ThreadContext::kMessageCapacity,
           "%s has been modified.\nDo you want to save the changes?", tab->name.c_str());
  const int answer =
      Dialog::yesnodlg(tab, global_data().product_name.c_str(), text, "Yes", "No", "Cancel", true);
  if (answer == 3) return false;
  if (answer == 1) return editor->save();
  return true;
}

bool PDEPage::oktoclose() {
  KX_TRACE("PDEPage::oktoclose");
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) return true;
  const int32_t state = job->state.load();
  char text[ThreadContext::kMessageCapacity];
  switch (state) {
    case PDEStart:
    case PDEIdle:
    case PDEDone:
    case PDEClose:
    case PDEExit:
      return check_save();
    case PDEBatchrun:
      snprintf(text, sizeof text, "Do you want to terminate BATCH run\n %s?", tab->name.c_str());
      break;
    default:
      snprintf(text, sizeof text, "Do you want to interrupt\n %s?", tab->name.c_str());
      break;
  }
  return Dialog::askyesno(tab, global_data().product_name.c_str(), text, true, 3, true);
}

void PDEPage::force_close() {
  KX_TRACE("PDEPage::force_close");
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) {
    // No thread to end the tab: it goes at once.
    if (tab && global_data().notebook) global_data().notebook->GUIclosejob(tab);
    return;
  }
  job->control.store(kControlClose);
  const int32_t state = job->state.load();
  if (state == PDEStart || state == PDEIdle) job->idle_sem.post("PDEPage::force_close");
}

void PDEPage::GUIcatch_parserror(const TextLoc* where, const char* message) {
  KX_TRACE("PDEPage::GUIcatch_parserror");
  PDEThread* job = tab ? tab->job_thread : nullptr;
  if (!job) return;
  const int line_number = where ? where->start_line : 0;
  char text[ThreadContext::kMessageCapacity];
  snprintf(text, sizeof text, "***** Line %d ERROR: %s", line_number, message ? message : "");
  job->log_line(text);
  GlobalData& g = global_data();
  if (job->batch_member || g.silent) {
    job->control.store(kControlClose);
    return;
  }
  const int line = line_number - 1;
  const int first = where ? where->start_column - 1 : -1;
  const int last = where ? where->end_column : -1;
  job->state.store(PDEIdle);
  PageStack* pages = g.notebook;
  if (pages) pages->GUIeditmode(tab, kModeEdit);
  EditPage* marked = editor;
  if (where && where->file && where->file->name().compare(tab->path) != 0 && pages) {
    const BString& file = where->file->name();
    if (PageItem* other = pages->findtab(file)) {
      const int idx = pages->tabindex(other);
      if (idx >= 0) pages->ChangeSelection(static_cast<size_t>(idx));
      marked = other->editor;
    } else if (PageItem* opened = pages->GUIcreatejob(file, 3, false, false)) {
      marked = opened->editor;
    }
  }
  if (!marked) return;
  if (!g.silent) marked->SetFocus();
  auto position = [&](int column) -> long {
    if (line < 0 || line >= marked->GetLineCount() || column < 0 ||
        column > marked->GetLineLength(line)) {
      return -1;
    }
    return marked->PositionFromLine(line) + column;
  };
  const long start = position(first);
  const long end = position(last);
  marked->SetCurrentPos(end < 0 ? 0 : end);
  marked->SetSelBackground(true, *wxRED);
  if (start < 0 && end < 0) {
    marked->SelectAll();
  } else {
    marked->SetSelectionStart(start);
    marked->SetSelectionEnd(end);
  }
  marked->EnsureCaretVisible();
  snprintf(text, sizeof text, "%s\n\n(see highlighted item)", message ? message : "");
  Dialog::warndlg(marked, "Error", text);
}

// ---- PageItem ----

PageItem::PageItem(wxWindow* notebook, const BString& file_path)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "PageItem") {
  KX_TRACE("PageItem::PageItem");
  thread_slot = static_cast<int16_t>(current_thread_index(-1));
  Locker locker(page_chain_lock(), "PageItem", thread_slot);
  SetName("PageItem");
  path.assign(file_path);
  split_path(path, directory, name, extension, '/');
  SetLabel(to_wx(name.c_str()));
  if (!g_chain_head) {
    g_chain_head = this;
  } else {
    PageItem* last = g_chain_head;
    while (last->next) last = last->next;
    last->next = this;
    prior = last;
  }
  Show(true);
}

PageItem::~PageItem() {
  remove();
  // The notebook destroys the page's child windows with it; the job
  // thread has ended before its tab is deleted.
  delete job_thread;
  job_thread = nullptr;
}

PageItem* PageItem::remove() {
  KX_TRACE("PageItem::remove");
  Locker locker(page_chain_lock(), "PageItem::remove", thread_slot);
  try {
    check_gui_thread("PageItem::remove");
    if (prior) {
      if (prior->next != this) Exec_Error("PageItem link error prior->next != this\n");
      prior->next = next;
    } else if (g_chain_head == this) {
      g_chain_head = next;
    }
    if (next) {
      if (next->prior != this) Exec_Error("PageItem link error next->prior != this\n");
      next->prior = prior;
    }
    next = prior = nullptr;
  } catch (...) {
    write_log("Exception in PageItem remove \n");
    return nullptr;
  }
  return this;
}
