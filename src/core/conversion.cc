#include "conversion.h"

#include "koru_format.h"
#include "table.h"

namespace torvane {

namespace {

Conversion conversion_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return Conversion::kDone;
    case Outcome::kReadFailed:
      return Conversion::kReadFailed;
    case Outcome::kWriteFailed:
      return Conversion::kWriteFailed;
  }
  return Conversion::kWriteFailed;
}

}  // namespace

Conversion convert_picture(SourceReader& source, uint64_t source_size, TargetWriter& target,
                           const PageProgress& progress) {
  const KoruHeaderRead read = read_koru_header(source);
  switch (read.status) {
    case KoruHeaderRead::Status::kOk:
      break;
    case KoruHeaderRead::Status::kReadFailed:
      return Conversion::kReadFailed;
    case KoruHeaderRead::Status::kCutShort:
    case KoruHeaderRead::Status::kNoMagic:
      return Conversion::kNotKoru;
  }
  const SourceHeader& header = read.header;

  Outcome outcome = convert_table(header, source, target);
  // What the target's data will be is known now: data that cannot fit
  // fails at once, not once the disk is full. The rows past the source's
  // end are zeros, left as holes where the file system has them, and need
  // no room.
  if (outcome == Outcome::kDone &&
      !target.expect_size(target.bytes_taken() + page_bytes(header)).ok())
    outcome = Outcome::kWriteFailed;
  if (outcome == Outcome::kDone &&
      !target
           .preallocate(target.bytes_taken() +
                        backed_page_bytes(header, source.position(), source_size))
           .ok())
    outcome = Outcome::kWriteFailed;
  if (outcome == Outcome::kDone) outcome = convert_pages(header, source, target, progress);
  return conversion_of(outcome);
}

}  // namespace torvane
