// PageItem: one job of the batch program, a plain record that owns its job
// thread. The records form one doubly linked chain (first_page_item() is
// its head), appended at the end; only the main thread creates, links,
// unlinks and destroys them, so the chain has no lock.
#pragma once

#include <cstdint>

#include "base/bstring.h"
#include "control/job_record.h"

class PageItem : public JobRecord {
 public:
  // Copies and splits the path at '/' and appends the record to the chain.
  explicit PageItem(const char* path);
  // Unlinks the record and deletes its job thread (which must have ended).
  ~PageItem() override;

  // Unlinks the record from the chain; null (and "Exception in PageItem
  // remove \n" in the console log) when the links are broken, which leaves
  // the chain as it was found.
  PageItem* remove();

  int16_t creator_slot = 0;
  BString path;
  BString directory;  // ends in "/" (empty when the path has none)
  BString name;       // without the extension
  BString extension;  // with its dot
  PageItem* next = nullptr;
  PageItem* prior = nullptr;
};

// The head of the chain; null when no job is left.
PageItem* first_page_item();
