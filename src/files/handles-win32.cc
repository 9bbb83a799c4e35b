/*
 * Moves bytes through Windows handles and reports failures as errno values. A stream is read whole
 * into a BytesSource and its handle stays open for the caller, while a disk file is read on demand
 * through a WindowsSource, which owns its handle and closes it when destroyed.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/bounds.h"
#include "windows_handles.h"

namespace torvane {

IoResult write_handle(HANDLE handle, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    // WriteFile counts in a DWORD, so a larger size would be cut by the cast; a 3 GiB buffer goes
    // out in three calls of 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes, chunk, &written, nullptr)) return IoResult::failure(last_errno());
    // A call that succeeds but writes nothing would otherwise repeat for ever.
    if (written == 0) return IoResult::failure(EIO);
    bytes += written;
    size -= written;
  }
  return IoResult::success();
}

OpenedSource read_whole(HANDLE handle) {
  OpenedSource opened;
  std::vector<uint8_t> contents;
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      // The writer's end of a pipe closed: the end of the input.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      opened.error = last_errno();
      return opened;
    }
    if (got == 0) break;
    // Checked before the chunk is appended, so the contents never outgrow the limit; exactly
    // kHeldSourceLimit bytes still pass.
    if (contents.size() + got > kHeldSourceLimit) {
      opened.error = EFBIG;
      return opened;
    }
    contents.insert(contents.end(), chunk.data(), chunk.data() + got);
  }
  opened.source = std::make_unique<BytesSource>(std::move(contents));
  return opened;
}

namespace {

// A file on a disk, read at offsets as the `size` bytes it had when opened.
class WindowsSource : public ByteSource {
 public:
  WindowsSource(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
  ~WindowsSource() override { CloseHandle(handle_); }

  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    // Returning here also keeps the subtraction below from wrapping. With size_ 100, a read of 64
    // bytes at offset 90 is cut to 10.
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t delivered = 0;
    while (delivered < size) {
      OVERLAPPED at{};
      const uint64_t position = offset + delivered;
      // The position travels with each call in two halves, so reads need no seek: 5 GiB is
      // OffsetHigh 1 and Offset 0x40000000.
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - delivered, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, into + delivered, chunk, &got, &at)) {
        // A file cut short since it was opened gives a short count, not an error.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -last_errno();
      }
      if (got == 0) break;
      delivered += got;
    }
    return static_cast<int64_t>(delivered);
  }
  int64_t size() override { return static_cast<int64_t>(size_); }
  // The volume and the file's index stand for the device and the inode.
  IoResult stamp(SourceStamp& stamp) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle_, &information)) return IoResult::failure(last_errno());
    stamp.device = information.dwVolumeSerialNumber;
    stamp.inode = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    stamp.size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                      information.nFileSizeLow);
    // A FILETIME counts tenths of a microsecond.
    const uint64_t ticks = (uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                           information.ftLastWriteTime.dwLowDateTime;
    // For example, 25,000,003 ticks become 2 seconds and 500,000,300 nanoseconds.
    stamp.modified_seconds = static_cast<int64_t>(ticks / 10'000'000);
    stamp.modified_nanoseconds = static_cast<int64_t>(ticks % 10'000'000 * 100);
    return IoResult::success();
  }

 private:
  HANDLE handle_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> disk_file_source(HANDLE handle, uint64_t size) {
  return std::make_unique<WindowsSource>(handle, size);
}

}  // namespace torvane
