/*
 * Encodes a page through a chain of WIC objects into a stream in memory, then copies the stream's
 * bytes out. COM must already be initialised on the calling thread. The vector is touched only at
 * the last step, so a failure before it leaves the caller's bytes as they were.
 */
#include "page_png.h"

#include <windows.h>
#include <wincodec.h>

namespace torvane::viewer {

namespace {

template <typename T>
struct Released {
  // Null until a call fills it in, so an early return releases just the objects made so far.
  T* object = nullptr;
  ~Released() {
    if (object) object->Release();
  }
};

}  // namespace

bool encode_png(const PageImage& page, std::vector<uint8_t>& png) {
  if (page.width <= 0 || page.height <= 0) return false;
  // 0x00RRGGBB words are blue, green, red and a zero byte: WIC's 32bppBGR.
  Released<IWICImagingFactory> factory;
  Released<IStream> stream;
  Released<IWICBitmapEncoder> encoder;
  Released<IWICBitmapFrameEncode> frame;
  // SetPixelFormat both reads and writes this: it may put in another format that the encoder takes
  // instead, which decides below how the rows are written.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
  const UINT stride = static_cast<UINT>(page.width) * 4;
  // The chain stops at the first failure, so each call can rely on the objects made before it.
  // TRUE lets the stream free its memory when released.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory.object))) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream.object)) ||
      FAILED(factory.object->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.object)) ||
      FAILED(encoder.object->Initialize(stream.object, WICBitmapEncoderNoCache)) ||
      FAILED(encoder.object->CreateNewFrame(&frame.object, nullptr)) ||
      FAILED(frame.object->Initialize(nullptr)) ||
      FAILED(frame.object->SetSize(static_cast<UINT>(page.width), static_cast<UINT>(page.height))) ||
      FAILED(frame.object->SetPixelFormat(&format)))
    return false;
  // Wider formats than asked are converted to 24-bit BGR row by row.
  if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGR)) {
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) return false;
    std::vector<BYTE> row(size_t(page.width) * 3);
    for (int y = 0; y < page.height; ++y) {
      const uint32_t* from = &page.pixels[size_t(y) * page.width];
      for (int x = 0; x < page.width; ++x) {
        // The lowest byte goes first: 0x00112233 becomes 33, 22, 11, and the top byte is dropped.
        row[size_t(x) * 3] = BYTE(from[x]);
        row[size_t(x) * 3 + 1] = BYTE(from[x] >> 8);
        row[size_t(x) * 3 + 2] = BYTE(from[x] >> 16);
      }
      if (FAILED(frame.object->WritePixels(1, UINT(row.size()), UINT(row.size()), row.data())))
        return false;
    }
  } else if (FAILED(frame.object->WritePixels(
                 static_cast<UINT>(page.height), stride, stride * static_cast<UINT>(page.height),
                 reinterpret_cast<BYTE*>(const_cast<uint32_t*>(page.pixels.data()))))) {
    return false;
  }
  // The frame must be committed before the encoder that holds it; the file is complete only after
  // both.
  if (FAILED(frame.object->Commit()) || FAILED(encoder.object->Commit())) return false;
  HGLOBAL memory = nullptr;
  STATSTG about{};
  if (FAILED(GetHGlobalFromStream(stream.object, &memory)) ||
      FAILED(stream.object->Stat(&about, STATFLAG_NONAME)))
    return false;
  const void* bytes = GlobalLock(memory);
  if (!bytes) return false;
  const auto* first = static_cast<const uint8_t*>(bytes);
  // The length comes from the stream, as the memory block behind it can be larger than what was
  // written.
  png.assign(first, first + about.cbSize.QuadPart);
  GlobalUnlock(memory);
  return true;
}

}  // namespace torvane::viewer
