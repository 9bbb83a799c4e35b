/*
 * Keeps drawn pages in a list ordered by last use, searched from the front, with a running byte
 * total that must match the entries held. Images are shared, so a dropped page lives on while a
 * caller holds it.
 */
#include "page_cache.h"

#include <utility>

namespace torvane::viewer {

PageCache::PageCache(size_t budget_bytes, size_t most_pages)
    : budget_bytes_(budget_bytes), most_pages_(most_pages < 1 ? 1 : most_pages) {}

std::shared_ptr<const PageImage> PageCache::find(uint64_t document, int page) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->document == document && entry->page == page) {
      entries_.splice(entries_.begin(), entries_, entry);
      return entries_.front().image;
    }
  }
  return nullptr;
}

void PageCache::put(uint64_t document, int page, std::shared_ptr<const PageImage> image) {
  if (!image) return;
  // The older entry leaves with its bytes, or the page would count twice.
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->document == document && entry->page == page) {
      bytes_ -= entry->image->bytes();
      entries_.erase(entry);
      break;
    }
  }
  bytes_ += image->bytes();
  entries_.push_front(Entry{document, page, std::move(image)});
  trim();
}

void PageCache::forget(uint64_t document) {
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->document == document) {
      bytes_ -= entry->image->bytes();
      entry = entries_.erase(entry);
    } else {
      ++entry;
    }
  }
}

void PageCache::trim() {
  // With a budget of 100 bytes and entries of 60, 50 and 30, newest first, 140 drops the 30 and
  // 110 the 50.
  while (entries_.size() > 1 && (bytes_ > budget_bytes_ || entries_.size() > most_pages_)) {
    bytes_ -= entries_.back().image->bytes();
    entries_.pop_back();
  }
}

}  // namespace torvane::viewer
