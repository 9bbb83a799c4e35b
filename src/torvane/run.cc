#include "run.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "common/source_reader.h"
#include "common/target_writer.h"
#include "convert/conversion.h"
#include "names/names.h"

namespace torvane {

namespace {

// The conversion from the opened source on; `target_created` is set once
// the target exists, so that a failure to allocate is reported as what it
// stopped.
int convert(const FileNames& names, ByteSource& source_file, FileSystem& files, Console& console,
            const BufferSizes& buffer_sizes, bool& target_created) {
  // What the source is now, to tell at the end whether another program
  // changed it while it was read.
  SourceStamp stamp_at_open;
  if (!source_file.stamp(stamp_at_open).ok()) {
    console.print(Message::kReadError);
    return kExitFileError;
  }
  // Memory before files: where the buffers cannot be had, nothing is made.
  std::optional<ByteBuffer> read_buffer =
      ByteBuffer::allocate(std::max<size_t>(buffer_sizes.read, 1));
  std::optional<ByteBuffer> write_buffer =
      read_buffer ? ByteBuffer::allocate(std::max<size_t>(buffer_sizes.write, 1)) : std::nullopt;
  if (!write_buffer) {
    console.print(Message::kTargetFailed, {names.target});
    return kExitFileError;
  }
  // Until it is committed, the target is a temporary file that goes away
  // with this object on every return: an existing target stays untouched.
  std::unique_ptr<TargetFile> target_file = files.create_target(names.target).target;
  if (!target_file) {
    console.print(Message::kTargetFailed, {names.target});
    return kExitFileError;
  }
  target_created = true;

  // A file's bytes are converted where the page cache holds them, mapped a
  // block at a time, rather than copied out first: copying was most of the
  // time a large picture took.
  SourceReader source(source_file, std::move(*read_buffer), buffer_sizes.lent);
  TargetWriter target(*target_file, std::move(*write_buffer));
  const auto source_size = static_cast<uint64_t>(std::max<int64_t>(source_file.size(), 0));
  Status conversion =
      convert_picture(source, source_size, target, [&console](int32_t page, int32_t pages) {
        console.print(Message::kProgress, {std::to_string(page), std::to_string(pages)});
        return true;
      });
  // A source rewritten in place, grown or cut short while it was read gave
  // bytes of neither version.
  SourceStamp stamp_at_end;
  if (conversion == Status::kOk &&
      (!source_file.stamp(stamp_at_end).ok() || stamp_at_end != stamp_at_open))
    conversion = Status::kReadFailed;
  if (conversion == Status::kOk && !target.finish().ok()) conversion = Status::kWriteFailed;
  switch (conversion) {
    case Status::kOk:
      return kExitSuccess;
    case Status::kNotKoru:
      console.print(Message::kWrongFormat, {names.source});
      return kExitFileError;
    case Status::kReadFailed:
      console.print(Message::kReadError);
      return kExitFileError;
    default:
      console.print(Message::kWriteFailed, {names.target});
      return kExitFileError;
  }
}

}  // namespace

int run_torvane(const std::vector<std::string>& arguments, FileSystem& files, Console& console,
                const BufferSizes& buffer_sizes) {
  if (arguments.size() != 1) {
    console.print_banner();
    console.print(Message::kUsage);
    return kExitUsage;
  }
  const FileNames names = derive_names(arguments[0]);

  OpenedSource opened = open_source_any_case(files, names.source);
  std::unique_ptr<ByteSource>& source_file = opened.source;
  if (!source_file) {
    // A pipe or a device is read whole as it opens: one too large to hold
    // was found, and its reading failed.
    if (opened.error == EFBIG) {
      console.print(Message::kReadError);
    } else {
      console.print(Message::kSourceMissing, {names.source});
    }
    return kExitFileError;
  }
  bool target_created = false;
  try {
    return convert(names, *source_file, files, console, buffer_sizes, target_created);
  } catch (const std::bad_alloc&) {
    // Whatever was written is discarded as the stack unwinds.
    console.print(target_created ? Message::kWriteFailed : Message::kTargetFailed, {names.target});
    return kExitFileError;
  }
}

}  // namespace torvane
