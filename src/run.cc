#include "run.h"

#include <string>

#include "koru_format.h"
#include "names.h"
#include "pages.h"
#include "paths.h"
#include "source_reader.h"
#include "table.h"
#include "target_writer.h"

namespace {

// Opens the source by the name as built or, where no such file exists, by
// the one entry of its directory that differs from it in ASCII case only:
// files copied from DOS media often have lower-case names.
std::unique_ptr<ByteSource> open_source_any_case(FileSystem& files, const std::string& name) {
  OpenedSource opened = files.open_source(name);
  if (opened.source || !opened.not_found()) return std::move(opened.source);
  std::optional<std::string> variant =
      pick_case_variant(last_component(name), files.list_directory(directory_to_list(name)));
  if (!variant) return nullptr;
  return files.open_source(sibling_path(name, *variant)).source;
}

}  // namespace

int run_torvane(const std::vector<std::string>& arguments, FileSystem& files, Console& console) {
  if (arguments.size() != 1) {
    console.print_banner();
    console.print(Message::kUsage);
    return kExitUsage;
  }
  const FileNames names = derive_names(arguments[0]);

  std::unique_ptr<ByteSource> source_file = open_source_any_case(files, names.source);
  if (!source_file) {
    console.print(Message::kSourceMissing, {names.source});
    return kExitFileError;
  }
  // Until it is committed, the target is a temporary file that goes away
  // with this object on every return: an existing target stays untouched.
  std::unique_ptr<TargetFile> target_file = files.create_target(names.target).target;
  if (!target_file) {
    console.print(Message::kTargetFailed, {names.target});
    return kExitFileError;
  }

  SourceReader source(*source_file);
  const KoruHeaderRead read = read_koru_header(source);
  switch (read.status) {
    case KoruHeaderRead::Status::kOk:
      break;
    case KoruHeaderRead::Status::kReadFailed:
      console.print(Message::kReadError);
      return kExitFileError;
    case KoruHeaderRead::Status::kCutShort:
    case KoruHeaderRead::Status::kNoMagic:
      console.print(Message::kWrongFormat, {names.source});
      return kExitFileError;
  }
  const SourceHeader& header = read.header;

  TargetWriter target(*target_file);
  Outcome outcome = convert_table(header, source, target);
  if (outcome == Outcome::kDone) {
    outcome = convert_pages(header, source, target, [&console](int32_t page, int32_t pages) {
      console.print(Message::kProgress, {std::to_string(page), std::to_string(pages)});
    });
  }
  if (outcome == Outcome::kDone && !target.finish().ok()) outcome = Outcome::kWriteFailed;
  switch (outcome) {
    case Outcome::kDone:
      return kExitSuccess;
    case Outcome::kReadFailed:
      console.print(Message::kReadError);
      return kExitFileError;
    case Outcome::kWriteFailed:
      console.print(Message::kWriteFailed, {names.target});
      return kExitFileError;
  }
  return kExitFileError;
}
