/*
 * Splits a script path into its parts and keeps the job records in a doubly linked chain headed by
 * one file-level pointer. The constructor appends a record; the destructor unlinks it through
 * remove, then deletes its job thread.
 */
#include "batch/page_item.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "base/rt_exception.h"
#include "base/thread_context.h"
#include "base/trace.h"
#include "control/pde_thread.h"

namespace {

PageItem* g_first = nullptr;

}  // namespace

PageItem* first_page_item() { return g_first; }

PageItem::PageItem(const char* text) {
  KX_TRACE("PageItem::PageItem");
  creator_slot = static_cast<int16_t>(current_thread_index(-1));
  std::string whole = text ? text : "";
  path.assign_cstr(whole.c_str());
  // At '/' only: a ':' is an ordinary character of a folder name.
  size_t slash = whole.rfind('/');
  // "/a.b/model.v2.pde" gives "/a.b/", "model.v2" and ".pde"; a dot in a folder name starts no
  // extension.
  std::string folder = slash == std::string::npos ? "" : whole.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string ext = dot == std::string::npos ? "" : base.substr(dot);
  if (dot != std::string::npos) base.erase(dot);
  directory.assign_cstr(folder.c_str());
  name.assign_cstr(base.c_str());
  extension.assign_cstr(ext.c_str());

  if (!g_first) {
    g_first = this;
    return;
  }
  PageItem* last = g_first;
  while (last->next) last = last->next;
  last->next = this;
  prior = last;
}

PageItem* PageItem::remove() {
  KX_TRACE_THREAD("PageItem::remove", creator_slot);
  try {
    check_gui_thread("PageItem::~PageItem");
    // Both neighbours are checked before any link changes. After a successful call the links are
    // null, so the destructor's second call changes nothing.
    if (prior && prior->next != this) Exec_Error("PageItem link error prior->next != this\n");
    if (next && next->prior != this) Exec_Error("PageItem link error next->prior != this\n");
    if (prior) {
      prior->next = next;
    } else if (g_first == this) {
      g_first = next;
    }
    if (next) next->prior = prior;
    next = prior = nullptr;
    return this;
  } catch (...) {
    write_log("Exception in PageItem remove \n");
    return nullptr;
  }
}

PageItem::~PageItem() {
  KX_TRACE_DTOR("PageItem::~PageItem");
  remove();
  PDEThread* job = job_thread;
  // Cleared before the delete, so the record never points to a thread being destroyed.
  job_thread = nullptr;
  delete job;
}
