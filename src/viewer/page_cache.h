#pragma once

// The pages drawn lately, so that paging back and forth draws each page
// once, within a fixed budget of memory: the least recently shown go
// first. The page shown last stays even where it alone is over the budget.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "page_image.h"

namespace torvane::viewer {

class PageCache {
 public:
  PageCache(size_t budget_bytes, size_t most_pages);

  // The page, or null; a page found counts as shown last.
  std::shared_ptr<const PageImage> find(uint64_t document, int page);
  void put(uint64_t document, int page, std::shared_ptr<const PageImage> image);
  // Every page of `document`, as when it is closed or shaped anew.
  void forget(uint64_t document);

  size_t bytes() const { return bytes_; }
  size_t pages() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t document;
    int page;
    std::shared_ptr<const PageImage> image;
  };
  void trim();

  size_t budget_bytes_;
  size_t most_pages_;
  size_t bytes_ = 0;
  std::list<Entry> entries_;  // the most recent first
};

}  // namespace torvane::viewer
