// Converting: a KORU picture's .DAT, written through the caller's writer.

#include <algorithm>
#include <cerrno>

#include "common/target_writer.h"
#include "convert/conversion.h"
#include "picture.h"

namespace torvane::api {
namespace {

// Converting reads in large slices: a caller's read costs far more than
// the conversion of the bytes it gives. The first reads are smaller, each
// twice the one before (SourceReader::begin_reads_at): where the bytes
// arrive as they are read, as a browser hands over a File, the conversion
// then begins on the first ones as they come, not once a whole buffer has
// come. 4 MiB, not 16: the Node package converted as fast, and the web
// page's slices (src/web/slices.js) are asked for ahead of the reads.
constexpr size_t kConversionReadBuffer = size_t{4} << 20;
constexpr size_t kConversionFirstRead = size_t{256} << 10;

// The .DAT's bytes, handed to the caller's writer.
class CallbackTarget : public TargetFile {
 public:
  explicit CallbackTarget(const torvane_writer& writer) : writer_(writer) {}
  IoResult write(const uint8_t* bytes, size_t size) override {
    return size == 0 ? IoResult::success() : result(writer_.write(writer_.user, bytes, size));
  }
  IoResult skip_zeros(uint64_t size) override {
    if (writer_.skip_zeros == nullptr) return TargetFile::skip_zeros(size);
    return result(writer_.skip_zeros(writer_.user, size));
  }
  IoResult expect_size(uint64_t size) override {
    total_size_ = size;
    return IoResult::success();
  }
  IoResult preallocate(uint64_t size) override {
    if (writer_.begin == nullptr) return IoResult::success();
    begin_error_ = writer_.begin(writer_.user, total_size_, size);
    return result(begin_error_);
  }
  // The conversion tells only that begin() refused; its errno is kept here.
  int begin_error() const { return begin_error_; }
  IoResult commit() override { return IoResult::success(); }

 private:
  static IoResult result(int error) {
    return error == 0 ? IoResult::success() : IoResult::failure(error);
  }
  const torvane_writer& writer_;
  uint64_t total_size_ = 0;
  int begin_error_ = 0;
};

}  // namespace
}  // namespace torvane::api

using namespace torvane;
using namespace torvane::api;

extern "C" {

torvane_status torvane_convert(torvane_picture* picture, const torvane_writer* writer) {
  if (picture == nullptr || writer == nullptr || writer->write == nullptr)
    return TORVANE_ERR_INVALID_ARGUMENT;
  if (picture->incremental) return TORVANE_ERR_BAD_STATE;
  if (picture->read_failed) return TORVANE_ERR_READ;
  return guarded(picture, [&] {
    picture->drawing.reset();
    CallbackTarget target_file(*writer);
    // A source in memory lends its bytes where they lie; another is read
    // in large slices.
    const bool lends = picture->source->lend(0, 0).bytes != nullptr;
    const size_t buffer = lends ? kDrawingReadBuffer
                                : static_cast<size_t>(std::clamp<uint64_t>(picture->file_size, 1,
                                                                           kConversionReadBuffer));
    SourceReader source(*picture->source, ByteBuffer(buffer), SourceReader::kLentBlockSize);
    if (!lends) source.begin_reads_at(kConversionFirstRead);
    TargetWriter target(target_file);
    Status status =
        convert_picture(source, picture->file_size, target, [writer](int32_t page, int32_t pages) {
          return writer->progress == nullptr || writer->progress(writer->user, page, pages) == 0;
        });
    if (status == Status::kOk && !target.finish().ok()) status = Status::kWriteFailed;
    if (status == Status::kReadFailed) {
      // The file failed: every later call says so again, as for drawing.
      picture->read_failed = true;
      picture->error_number = source.error() != 0 ? source.error() : EIO;
    } else if (status == Status::kWriteFailed) {
      picture->error_number = target.error() != 0              ? target.error()
                              : target_file.begin_error() != 0 ? target_file.begin_error()
                                                               : EIO;
    }
    return status;
  });
}

}  // extern "C"
