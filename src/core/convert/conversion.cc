#include "conversion.h"

#include "common/koru_format.h"
#include "table.h"

namespace torvane {

Status convert_picture(SourceReader& source, uint64_t source_size, TargetWriter& target,
                       const PageProgress& progress) {
  const KoruHeaderRead read = read_koru_header(source);
  if (read.status == Status::kKoruHeaderCut) return Status::kNotKoru;
  if (read.status != Status::kOk) return read.status;
  const SourceHeader& header = read.header;

  Status outcome = convert_table(header, source, target);
  // What the target's data will be is known now: data that cannot fit
  // fails at once, not once the disk is full. The rows past the source's
  // end are zeros, left as holes where the file system has them, and need
  // no room.
  if (outcome == Status::kOk && !target.expect_size(target.bytes_taken() + page_bytes(header)).ok())
    outcome = Status::kWriteFailed;
  if (outcome == Status::kOk &&
      !target
           .preallocate(target.bytes_taken() +
                        backed_page_bytes(header, source.position(), source_size))
           .ok())
    outcome = Status::kWriteFailed;
  if (outcome == Status::kOk) outcome = convert_pages(header, source, target, progress);
  return outcome;
}

}  // namespace torvane
