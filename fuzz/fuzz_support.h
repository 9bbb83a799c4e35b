#pragma once

// What the fuzzers share: the file system they run on, with the input as
// the one source file and targets collected in memory, and the checks'
// helpers.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"

using Bytes = std::vector<uint8_t>;

// Console output, everything written kept in order.
class CollectedText : public ConsoleSink {
 public:
  bool write(const char* bytes, size_t size) override {
    text.append(bytes, size);
    return true;
  }
  std::string text;
};

// Ends the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* property) {
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// The signed 16-bit little-endian field at `at`, bytes past the input zero.
inline int le16(const uint8_t* data, size_t size, int64_t at) {
  auto byte = [&](int64_t i) -> int {
    return i >= 0 && static_cast<size_t>(i) < size ? data[i] : 0;
  };
  return static_cast<int16_t>(byte(at) | byte(at + 1) << 8);
}

class InputSource : public ByteSource {
 public:
  InputSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset >= size_) return 0;
    size_t count = std::min<size_t>(size, size_ - offset);
    std::memcpy(into, data_ + offset, count);
    return static_cast<int64_t>(count);
  }
  int64_t size() override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

class CollectedTarget : public TargetFile {
 public:
  explicit CollectedTarget(std::map<std::string, Bytes>& committed, std::string name)
      : committed_(committed), name_(std::move(name)) {}
  bool write(const uint8_t* bytes, size_t size) override {
    contents_.insert(contents_.end(), bytes, bytes + size);
    return true;
  }
  bool commit() override {
    committed_[name_] = std::move(contents_);
    return true;
  }

 private:
  std::map<std::string, Bytes>& committed_;
  std::string name_;
  Bytes contents_;
};

// One source, the fuzzer's input under `name`; targets land in `committed`
// when they are committed.
class InputFileSystem : public FileSystem {
 public:
  InputFileSystem(std::string name, const uint8_t* data, size_t size)
      : name_(std::move(name)), data_(data), size_(size) {}
  OpenedSource open_source(const std::string& name) override {
    OpenedSource opened;
    if (name == name_) {
      opened.source = std::make_unique<InputSource>(data_, size_);
    } else {
      opened.not_found = true;
    }
    return opened;
  }
  std::vector<std::string> list_directory(const std::string&) override { return {name_}; }
  std::unique_ptr<TargetFile> create_target(const std::string& name) override {
    return std::make_unique<CollectedTarget>(committed, name);
  }
  std::map<std::string, Bytes> committed;

 private:
  std::string name_;
  const uint8_t* data_;
  size_t size_;
};
