// Throughput of the page conversion on data in memory, without system
// calls: the row kernels and the write buffer, with the source copied
// through the read buffer or borrowed in place, as a mapped file is.
// Reported as source bytes per second for each plane count and row width.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/target_writer.h"
#include "convert/pages.h"
#include "support/fakes.h"

namespace torvane {

namespace {

constexpr int kRowsWanted = 200;
constexpr int kMaxPageStride = 32767;
// Enough pages for about 8 MB of source at every width, so that the data
// does not sit in the processor's caches between iterations.
constexpr size_t kSourceBytesWanted = 8 << 20;

void BM_ConvertPages(benchmark::State& state) {
  const int planes = static_cast<int>(state.range(0));
  const int row_bytes = static_cast<int>(state.range(1));
  const bool lent = state.range(2) != 0;
  // A page stride is a 16-bit field, so wide rows make for short pages.
  const int rows = std::min(kRowsWanted, (kMaxPageStride - kPageLeadBytes) / (planes * row_bytes));
  const size_t page_bytes = static_cast<size_t>(rows) * planes * row_bytes;
  const int pages = static_cast<int>(std::clamp<size_t>(kSourceBytesWanted / page_bytes, 1, 32767));

  SourceHeader header;
  header.kind = planes == 4 ? kFourPlaneKind : 0x20;
  header.row_bytes = static_cast<int16_t>(row_bytes);
  header.rows = static_cast<int16_t>(rows);
  header.pages = static_cast<int16_t>(pages);
  header.page_stride = static_cast<int16_t>(kPageLeadBytes + page_bytes);
  header.table_start = static_cast<int16_t>(kSourceHeaderSize);
  header.table_end = static_cast<int16_t>(kSourceHeaderSize);

  const size_t file_size = static_cast<size_t>(page_offset(header, pages)) + page_bytes;
  std::vector<uint8_t> contents(file_size);
  uint32_t noise = 12345;
  for (uint8_t& byte : contents)
    byte = static_cast<uint8_t>((noise = noise * 1103515245 + 12345) >> 24);
  MemorySource source_file(std::move(contents), 0, nullptr, {}, SourceLending{.lends = lent});

  for (auto _ : state) {
    // Keeps nothing: the cost measured is the conversion's, not a copy's.
    MemoryTarget target_file(/*failing_write=*/0, /*keep_contents=*/false);
    SourceReader source(source_file, ByteBuffer(SourceReader::kDefaultBufferSize),
                        lent ? SourceReader::kLentBlockSize : 0);
    TargetWriter target(target_file);
    const Status status =
        convert_pages(header, source, target, [](int32_t, int32_t) { return true; });
    if (status != Status::kOk || !target.finish().ok()) state.SkipWithError("conversion failed");
    uint64_t written = target_file.written();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(pages * page_bytes));
}

}  // namespace

BENCHMARK(BM_ConvertPages)
    ->ArgNames({"planes", "row_bytes", "lent"})
    ->ArgsProduct({{3, 4}, {1, 8, 40, 255}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace torvane

BENCHMARK_MAIN();
