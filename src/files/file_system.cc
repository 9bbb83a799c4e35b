/*
 * Supplies a target whose operations all fail with EEXIST, and an open that searches the directory
 * for another spelling when the exact name is missing.
 */
#include "file_system.h"

#include "names/paths.h"

namespace torvane {

namespace {

class RefusedTarget : public TargetFile {
 public:
  IoResult write(const uint8_t*, size_t) override { return IoResult::failure(kRefusal); }
  IoResult skip_zeros(uint64_t) override { return IoResult::failure(kRefusal); }
  IoResult expect_size(uint64_t) override { return IoResult::failure(kRefusal); }
  IoResult preallocate(uint64_t) override { return IoResult::failure(kRefusal); }
  IoResult commit() override { return IoResult::failure(kRefusal); }

 private:
  static constexpr int kRefusal = EEXIST;
};

}  // namespace

std::unique_ptr<TargetFile> refused_target() { return std::make_unique<RefusedTarget>(); }

OpenedSource open_source_any_case(FileSystem& files, const std::string& name) {
  OpenedSource opened = files.open_source(name);
  // Only ENOENT leads to the search: a file that exists but fails to open keeps its own error.
  if (opened.source || !opened.not_found()) return opened;
  const std::optional<std::string> variant =
      pick_case_variant(last_component(name), files.list_directory(directory_to_list(name)));
  // Without a variant the first open's ENOENT is what the caller gets.
  if (!variant) return opened;
  return files.open_source(sibling_path(name, *variant));
}

}  // namespace torvane
