// libFuzzer harness: the input bytes are a source file, converted by the
// whole run sequence into a target in memory. Beyond finding crashes and
// the sanitizers' reports, it checks what can be told from outside:
//
//   - not a KORU file (under 48 bytes, or no magic): status 2, the
//     wrong-format message, and no target;
//   - a KORU file: status 0 and a target of 8 + table + pages x rows x
//     row_bytes bytes, whose header holds the fields' low bytes and n, and whose
//     table, found here by a walk of the records of its own, ends in FF FF;
//     its zeros past the source's end are holes, which lie after the table.
//
// No input is skipped for what it declares: the target keeps its holes
// apart, so that terabytes of declared zeros cost nothing, and the work
// left is what the input's bytes make. An input that is slow all the same
// is a finding (fuzz/run.sh sets libFuzzer's -timeout).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "torvane/console.h"
#include "torvane/run.h"

namespace torvane {

namespace {

// The number of table entries: the records from table_start up to and with
// the first whose key is negative or that the input cuts short.
int64_t table_entries(const uint8_t* data, size_t size) {
  const int table_start = le16(data, size, 36);
  // A seek to a negative offset is ignored: reading goes on after the header.
  int64_t position = table_start >= 0 ? table_start : 48;
  int64_t entries = 0;
  for (;;) {
    ++entries;
    if (position + 4 > static_cast<int64_t>(size) || le16(data, size, position) < 0) return entries;
    position += 4;
  }
}

}  // namespace

}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool koru = size >= 48 && std::memcmp(data + 2, "KORU", 4) == 0;
  const int row_bytes = le16(data, size, 14), rows = le16(data, size, 16);
  const int pages = le16(data, size, 22);
  const uint64_t page_bytes = row_bytes > 0 && rows > 0 && pages > 0
                                  ? uint64_t{static_cast<uint32_t>(row_bytes)} *
                                        static_cast<uint32_t>(rows) * static_cast<uint32_t>(pages)
                                  : 0;
  FakeFileSystem files = input_file_system("PIC.KRU", data, size);
  files.sparse = true;
  // Read, or lent as a mapped file lends its bytes, whole or in blocks that
  // rows straddle: which, the input's size picks.
  files.source_lending.lends = size % 3 != 0;
  BufferSizes sizes;
  if (size % 3 == 2) sizes.lent = 64;
  RecordingSink output;
  Console console(output, MessageTexts::for_codeset("UTF-8"), /*immediate=*/false);
  const int status = run_torvane({"PIC"}, files, console, sizes);
  console.flush();

  if (!koru) {
    if (status != kExitFileError) fail("a non-KORU input ends with status 2");
    if (!files.committed.empty()) fail("a non-KORU input leaves no target");
    if (output.all().find("KORUフォーマットでは有りません") == std::string::npos)
      fail("a non-KORU input gets the wrong-format message");
    return 0;
  }
  if (status != kExitSuccess) fail("a KORU input converts");
  if (files.committed != std::vector<std::string>{"PIC.DAT"}) fail("a KORU input leaves PIC.DAT");
  const auto target = files.files.find("PIC.DAT");
  const Bytes& dat = target->second;
  const int64_t entries = table_entries(data, size);
  const uint64_t table_end = 8 + 2 * static_cast<uint64_t>(entries);
  uint64_t hole_bytes = 0;
  for (const auto& [offset, length] : files.holes["PIC.DAT"]) {
    if (offset < table_end) fail("the holes lie after the table");
    hole_bytes += length;
  }
  if (dat.size() + hole_bytes != table_end + page_bytes)
    fail("size is 8 + table + pages x rows x row_bytes");
  if (dat[0] != data[14] || dat[1] != data[16] || dat[2] != data[22])
    fail("the header holds the low bytes of row_bytes, rows and pages");
  const int n = static_cast<int16_t>(le16(data, size, 38) - le16(data, size, 36)) / 2;
  if (dat[3] != (n & 0xFF) || dat[4] != (n / 256 & 0xFF))
    fail("header bytes 3 and 4 are the low bytes of n and n / 256");
  if (dat[5] != 0 || dat[6] != 0 || dat[7] != 0) fail("header bytes 5 to 7 are zero");
  const size_t terminator = 8 + 2 * static_cast<size_t>(entries) - 2;
  if (dat[terminator] != 0xFF || dat[terminator + 1] != 0xFF) fail("the table ends in FF FF");
  return 0;
}
