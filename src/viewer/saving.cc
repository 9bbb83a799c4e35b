/*
 * Plans and carries out a run that writes a picture's pages as PNG files. plan_every_page() writes
 * nothing: it works out the names and finds which of them exist, replace_question() puts those
 * into words, and save_every_page() then writes by the same plan, so the names asked about are the
 * names written. They stand in the plan in page order, page p at index p - 1, and the code that
 * turns pages back into names relies on that.
 */
#include "saving.h"

#include <algorithm>
#include <cstring>

#include "messages/messages.h"
#include "names/paths.h"
#include "png/page_names.h"
#include "texts.h"

namespace torvane::viewer {

std::string page_file_name(const std::string& folder, const std::string& picture, int page,
                           int pages) {
  std::string name = folder;
  // An empty folder gets no slash, as that would turn a relative name into one at the root;
  // "/out/" keeps the one it has.
  if (!name.empty() && name.back() != '/') name += '/';
  return name + page_png_name(last_component(picture), page, pages);
}

EveryPagePlan plan_every_page(FileSystem& files, std::shared_ptr<PictureDocument> document,
                              const std::string& folder) {
  EveryPagePlan plan{document, folder, {}, {}};
  for (int page = 1; page <= document->pages(); ++page) {
    plan.names.push_back(page_file_name(folder, document->path(), page, document->pages()));
    // Anything but kMissing counts as taken, so that the question covers it.
    if (files.kind_of(plan.names.back()) != FileKind::kMissing)
      plan.taken.push_back(plan.names.back());
  }
  return plan;
}

namespace {

// "A, B and 3 more", of the last components of `names`.
std::string listed(const std::vector<std::string>& names) {
  constexpr size_t kMostNamed = 5;
  std::string text;
  const size_t named = std::min(names.size(), kMostNamed);
  for (size_t i = 0; i < named; ++i) {
    // " and " comes before the last name only where no count follows: 3 names give "A, B and C", 7
    // give five names with commas, then " and 2 more".
    if (i > 0) text += i + 1 == named && named == names.size() ? _(" and ") : ", ";
    text += last_component(names[i]);
  }
  if (names.size() > named) {
    const auto more = static_cast<unsigned long>(names.size() - named);
    text += format_text(P_(" and %lu more", " and %lu more", more), more);
  }
  return text;
}

}  // namespace

std::string replace_question(const EveryPagePlan& plan) {
  const auto count = static_cast<unsigned long>(plan.taken.size());
  return format_text(P_("Replace %lu file in %s? %s", "Replace %lu files in %s? %s", count), count,
                     plan.folder.c_str(), listed(plan.taken).c_str());
}

namespace {

// The files of `pages` (sorted), exactly, their runs told as ranges:
// "PIC.KRU-1.png to PIC.KRU-3.png, PIC.KRU-7.png".
std::string files_of_pages(const EveryPagePlan& plan, const std::vector<int>& pages) {
  std::string text;
  for (size_t i = 0; i < pages.size();) {
    // For pages {1, 2, 3, 7}, `last` moves from index 0 to 2, and the next run starts at index 3.
    size_t last = i;
    while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += last_component(plan.names[static_cast<size_t>(pages[i]) - 1]);
    if (last > i) {
      text += format_text(_(" to %s"),
                          last_component(plan.names[static_cast<size_t>(pages[last]) - 1]).c_str());
    }
    i = last + 1;
  }
  return text;
}

}  // namespace

SavedFile save_every_page(FileSystem& files, const EveryPagePlan& plan, PngWriter& png,
                          const SaveProgress& progress) {
  const int pages = static_cast<int>(plan.names.size());
  std::vector<int> made;      // pages whose files did not exist before this run
  std::vector<int> replaced;  // pages whose files took an old one's place
  SavedFile outcome{true, false, {}};
  for (int page = 1; page <= pages; ++page) {
    // Asked before each page, so a cancel falls between two files and not within one.
    if (progress && !progress(page, pages)) {
      outcome = SavedFile{false, true, _("The save was cancelled")};
      break;
    }
    const std::string& name = plan.names[static_cast<size_t>(page) - 1];
    // Looked up before the write, since afterwards the file is there in either case. It is not
    // read from plan.taken: a file that appeared after the plan must count as replaced, or taking
    // back the run would delete it as one made anew.
    const bool replacing = files.kind_of(name) != FileKind::kMissing;
    const SavedFile saved = plan.document->save_page_png(files, name, page, png);
    if (!saved.ok) {
      outcome = saved;
      break;
    }
    (replacing ? replaced : made).push_back(page);
  }
  if (outcome.ok) return outcome;

  // Taken back: the files that this run made. Those it replaced cannot be
  // given back, so they are named, with any that could not be removed.
  std::vector<int> left = replaced;
  for (const int page : made) {
    if (files.remove_file(plan.names[static_cast<size_t>(page) - 1]) != 0) left.push_back(page);
  }
  // files_of_pages() finds runs only in ascending order: {2, 5, 3} becomes {2, 3, 5} and reads as
  // 2 to 3, then 5.
  std::sort(left.begin(), left.end());
  outcome.problem += " · ";
  if (left.empty()) {
    outcome.problem += _("no file of this save is left");
  } else {
    const auto count = static_cast<unsigned long>(left.size());
    outcome.problem += format_text(
        P_("%lu file of this save is left: %s", "%lu files of this save are left: %s", count),
        count, files_of_pages(plan, left).c_str());
  }
  return outcome;
}

}  // namespace torvane::viewer
