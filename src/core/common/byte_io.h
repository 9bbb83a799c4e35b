#pragma once

// The byte source and the byte sink that the formats are read from and
// written to. The core knows files only through these: the POSIX files, the
// in-memory fakes of the tests, a web page's dropped files and an image
// viewer's buffers all implement them. Every failure carries the errno value
// that caused it, so that a message can name the cause.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace torvane {

// How a file operation ended: ok, or failed with the errno value `error`.
struct [[nodiscard]] IoResult {
  int error = 0;

  bool ok() const { return error == 0; }
  static IoResult success() { return IoResult{}; }
  // A failure whose cause went unrecorded still counts as an I/O error.
  static IoResult failure(int error) { return IoResult{error != 0 ? error : EIO}; }
};

// What tells one state of a file's content from another: a file rewritten
// in place, grown or cut short has another size or modification time, and
// another file another inode. The change time is left out on purpose: it
// moves when the file is renamed over, linked, unlinked or chmod'ed, none
// of which changes a byte of it.
struct SourceStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_seconds = 0, modified_nanoseconds = 0;

  bool operator==(const SourceStamp&) const = default;
};

// Bytes that a source lends in place rather than copying them out.
struct LentBytes {
  const uint8_t* bytes = nullptr;  // null where the source lends nothing
  size_t size = 0;                 // fewer than asked for only where the source ends
  // With null bytes: these are cheaper read than lent, but the next block
  // may not be, so ask again there.
  bool read_this_block = false;
};

// A source opened for reading.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes from `offset` into `into`. Returns the number of
  // bytes delivered, which is less than `size` only where the source ends
  // (0 at or past its end), or minus the errno value when the read failed.
  virtual int64_t read_at(uint64_t offset, uint8_t* into, size_t size) = 0;
  // The source's size in bytes, or minus the errno value when it cannot be told.
  virtual int64_t size() = 0;
  // Lends up to `size` bytes from `offset` where they lie, without copying
  // them: a file mapped into memory lends its pages. They stay valid until
  // the next lend() or the source's end. A source that lends nothing, or no
  // longer (its mapping failed), returns null bytes and is read with
  // read_at() instead; one that says read_this_block is read so to the end
  // of this block and asked again for the next.
  virtual LentBytes lend(uint64_t offset, size_t size) {
    static_cast<void>(offset);
    static_cast<void>(size);
    return LentBytes{};
  }
  // 0 while every byte lent was the source's own, else the errno value for
  // the first that was not: where a mapped file is cut short by another
  // program, or its disk fails, zeros take the place of the bytes that
  // cannot be had, and this says so from then on.
  virtual int lent_error() const { return 0; }
  // Tells the source's state as the file system has it now. A source that
  // cannot change, such as one in memory, has always the same.
  virtual IoResult stamp(SourceStamp& stamp) {
    stamp = SourceStamp{};
    return IoResult::success();
  }
};

// A source held in memory: standard input, read whole, or a file handed over as bytes.
class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::vector<uint8_t> contents) : contents_(std::move(contents)) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override;
  int64_t size() override { return static_cast<int64_t>(contents_.size()); }
  LentBytes lend(uint64_t offset, size_t size) override;

 private:
  std::vector<uint8_t> contents_;
};

// A target under construction. Nothing appears under the target's name until
// commit() succeeds; destroying an uncommitted target discards what it wrote
// and leaves any existing file of that name exactly as it was.
class TargetFile {
 public:
  virtual ~TargetFile() = default;
  // Writes all `size` bytes or reports failure.
  virtual IoResult write(const uint8_t* bytes, size_t size) = 0;
  // Appends `size` zero bytes. Where the file system has holes they are
  // left as one and take no room; elsewhere, and by default, the zeros are
  // written.
  virtual IoResult skip_zeros(uint64_t size);
  // Reserves the room for `size` bytes of data, those that write() will be
  // given, so that data that cannot fit fails at once (ENOSPC, EFBIG), not
  // when the disk is full. Where the file system cannot reserve, nothing
  // happens and the writes decide.
  virtual IoResult preallocate(uint64_t size) {
    static_cast<void>(size);
    return IoResult::success();
  }
  // Called once, before the pages are written, with the size that the whole
  // target will have, holes included. A target that holds its bytes in
  // memory can then refuse a size it cannot hold before any work is done,
  // and show progress against it.
  virtual IoResult expect_size(uint64_t size) {
    static_cast<void>(size);
    return IoResult::success();
  }
  // Whether this target can have the system back a write buffer with
  // large pages (back_with_large_pages); by default it cannot, and the
  // writer keeps the buffer it has.
  virtual bool backs_buffers_with_large_pages() const { return false; }
  // Told of the buffer of `size` bytes at `buffer`, starting at a large
  // page and not yet touched, that the writes to this target will come
  // from, filled whole again and again. A target may ask the system to
  // back it with large pages: filling 2 MiB in pages of 4 KiB takes 512
  // faults. By default nothing happens.
  virtual void back_with_large_pages(uint8_t* buffer, size_t size) {
    static_cast<void>(buffer);
    static_cast<void>(size);
  }
  // Makes the written bytes durable and puts them in place under the
  // target's name. On failure nothing has changed under that name.
  virtual IoResult commit() = 0;
};

}  // namespace torvane
