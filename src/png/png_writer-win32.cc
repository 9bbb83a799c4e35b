// The PNG writer on Windows, through Windows' own imaging component (WIC)
// rather than libpng: Debian builds no libpng or zlib for mingw-w64, and
// WIC is part of every Windows since Vista (and wine implements it, with a
// PNG encoder of its own), so torvane-png.exe carries no codec of its own.
// The bytes differ from those of the Linux writer; the pixels do not.
//
// Each image goes in a pixel format that holds it exactly:
//
//   ink      BlackWhite, its bits inverted (in WIC a set bit is white)
//   indexed  1, 2, 4 or 8 bits indexed, as the palette's size needs, with
//            black after the palette for an index past it
//   grey     8-bit grey
//   rgb      24-bit BGR, each pixel's red and blue swapped
//
// The encoder writes into a stream over the TargetWriter, so that the file
// goes through the same seam as on Linux: a temporary file moved into place.

#include <windows.h>
// windows.h first: wincodec.h needs its types.
#include <wincodec.h>

#include <algorithm>
#include <cstring>

#include "png_writer.h"

namespace torvane {

// The imaging factory, made at the first image and kept for the next ones.
// CoInitializeEx is the caller's, once for the process (wmain).
class PngWriter::Memory {
 public:
  ~Memory() {
    if (factory_ != nullptr) factory_->Release();
  }
  IWICImagingFactory* factory() {
    if (factory_ == nullptr &&
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory_))))
      factory_ = nullptr;
    return factory_;
  }

 private:
  IWICImagingFactory* factory_ = nullptr;
};

namespace {

// Releases a COM object however the writing ends.
template <typename T>
struct Held {
  T* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (object != nullptr) object->Release();
  }
  T* operator->() const { return object; }
  T** out() { return &object; }
};

// A write-only stream over a TargetWriter, on the stack for one image: the
// encoder writes its bytes in order, and asks at most where it is. Seeks
// that would move are refused; WIC's PNG encoder makes none.
class TargetStream final : public IStream {
 public:
  explicit TargetStream(TargetWriter& out) : out_(out) {}
  bool write_failed() const { return write_failed_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) ||
        IsEqualIID(id, IID_IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The stream outlives the encoder, which holds it no longer than its
  // Commit: the count is kept for the encoder's sake alone.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }

  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
    if (read != nullptr) *read = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG size, ULONG* written) override {
    if (written != nullptr) *written = 0;
    if (!out_.write(static_cast<const uint8_t*>(bytes), size)) {
      write_failed_ = true;
      return STG_E_MEDIUMFULL;
    }
    position_ += size;
    if (written != nullptr) *written = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* new_position) override {
    uint64_t target = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        target = static_cast<uint64_t>(move.QuadPart);
        break;
      case STREAM_SEEK_CUR:
      case STREAM_SEEK_END:
        target = position_ + static_cast<uint64_t>(move.QuadPart);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    if (target != position_) return STG_E_INVALIDFUNCTION;
    if (new_position != nullptr) new_position->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = position_;
    stat->grfMode = STGM_WRITE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (clone != nullptr) *clone = nullptr;
    return E_NOTIMPL;
  }

 private:
  TargetWriter& out_;
  uint64_t position_ = 0;
  ULONG references_ = 1;
  bool write_failed_ = false;
};

// How an image's rows go to WIC.
struct Plan {
  const GUID* format = &GUID_WICPixelFormat8bppGray;
  int depth = 8;                  // bits a pixel, for indexed images
  std::vector<WICColor> colours;  // the palette, for indexed images
  uint8_t black = 0;              // the code of an index past the palette
  size_t stride = 0;              // bytes a row in WIC's form
};

Plan plan_for(const PageImage& spec) {
  Plan plan;
  using Pixels = PageImage::Pixels;
  switch (spec.pixels) {
    case Pixels::kInk:
      plan.format = &GUID_WICPixelFormatBlackWhite;
      plan.stride = spec.row_size();
      break;
    case Pixels::kGrey:
      plan.format = &GUID_WICPixelFormat8bppGray;
      plan.stride = spec.width;
      break;
    case Pixels::kRgb:
      plan.format = &GUID_WICPixelFormat24bppBGR;
      plan.stride = size_t{spec.width} * 3;
      break;
    case Pixels::kIndexed: {
      for (size_t i = 0; i < spec.palette.size() && i < 256; ++i) {
        const Colour& colour = spec.palette[i];
        plan.colours.push_back(0xFF000000u | uint32_t{colour.red} << 16 |
                               uint32_t{colour.green} << 8 | colour.blue);
      }
      // An index past a short palette is drawn black, as on Linux.
      if (plan.colours.size() < 256) {
        plan.black = static_cast<uint8_t>(plan.colours.size());
        plan.colours.push_back(0xFF000000u);
      }
      const size_t count = plan.colours.size();
      plan.depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
      plan.format = plan.depth == 1   ? &GUID_WICPixelFormat1bppIndexed
                    : plan.depth == 2 ? &GUID_WICPixelFormat2bppIndexed
                    : plan.depth == 4 ? &GUID_WICPixelFormat4bppIndexed
                                      : &GUID_WICPixelFormat8bppIndexed;
      plan.stride = (size_t{spec.width} * plan.depth + 7) / 8;
      break;
    }
  }
  return plan;
}

// One row as it comes into `out` in WIC's form.
void convert_row(const PageImage& spec, const Plan& plan, const uint8_t* row, uint8_t* out) {
  using Pixels = PageImage::Pixels;
  switch (spec.pixels) {
    case Pixels::kInk:
      for (size_t i = 0; i < plan.stride; ++i) out[i] = static_cast<uint8_t>(~row[i]);
      return;
    case Pixels::kGrey:
      std::memcpy(out, row, plan.stride);
      return;
    case Pixels::kRgb:
      for (uint32_t x = 0; x < spec.width; ++x) {
        out[x * 3] = row[x * 3 + 2];
        out[x * 3 + 1] = row[x * 3 + 1];
        out[x * 3 + 2] = row[x * 3];
      }
      return;
    case Pixels::kIndexed: {
      // The codes packed, the first pixel in the top bits.
      std::memset(out, 0, plan.stride);
      const uint32_t per_byte = 8 / plan.depth;
      for (uint32_t x = 0; x < spec.width; ++x) {
        const uint8_t index = row[x];
        const unsigned code = index < spec.palette.size() ? index : plan.black;
        const unsigned shift = 8 - plan.depth * (x % per_byte + 1);
        out[x / per_byte] |= static_cast<uint8_t>(code << shift);
      }
      return;
    }
  }
}

// The most bytes of rows handed to WIC at once.
constexpr size_t kBatchBytes = 256 * 1024;

}  // namespace

// No image is held whole here: WIC takes the forms above without a count of
// colours, so the limit is kept for the interface alone.
PngWriter::PngWriter(size_t whole_image_limit)
    : whole_image_limit_(whole_image_limit), memory_(std::make_unique<Memory>()) {}
PngWriter::~PngWriter() = default;

ImageOutcome PngWriter::write(const ImageRows& image, TargetWriter& out) {
  const PageImage& spec = image.image;
  const Plan plan = plan_for(spec);
  IWICImagingFactory* factory = memory_->factory();
  if (factory == nullptr) return ImageOutcome::kLibraryFailed;

  TargetStream stream(out);
  // The stream's failure is the cause, whatever WIC makes of it.
  auto failed = [&stream] {
    return stream.write_failed() ? ImageOutcome::kWriteFailed : ImageOutcome::kLibraryFailed;
  };
  Held<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) ||
      FAILED(encoder->Initialize(&stream, WICBitmapEncoderNoCache)))
    return failed();
  Held<IWICBitmapFrameEncode> frame;
  Held<IPropertyBag2> properties;
  if (FAILED(encoder->CreateNewFrame(frame.out(), properties.out())) ||
      FAILED(frame->Initialize(properties.object)) ||
      FAILED(frame->SetSize(spec.width, spec.height)))
    return failed();
  // WIC answers with the nearest format it has; only the asked one is exact.
  WICPixelFormatGUID format = *plan.format;
  if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, *plan.format))
    return ImageOutcome::kLibraryFailed;
  if (!plan.colours.empty()) {
    Held<IWICPalette> palette;
    if (FAILED(factory->CreatePalette(palette.out())) ||
        FAILED(palette->InitializeCustom(const_cast<WICColor*>(plan.colours.data()),
                                         static_cast<UINT>(plan.colours.size()))) ||
        FAILED(frame->SetPalette(palette.object)))
      return failed();
  }

  const size_t row_size = spec.row_size();
  // At least one row a batch, however wide.
  const uint32_t batch_rows =
      static_cast<uint32_t>(std::max<size_t>(1, kBatchBytes / std::max<size_t>(plan.stride, 1)));
  row_.resize(std::max<size_t>(row_size, 1));
  codes_.resize(std::max<size_t>(plan.stride, 1));
  const size_t batch_size = plan.stride * std::min<uint32_t>(batch_rows, std::max(spec.height, 1u));
  if (pixels_.size() < batch_size && !pixels_.resize_discarding(batch_size))
    return ImageOutcome::kLibraryFailed;

  uint32_t alike = 0;  // rows still to come that are the row in `codes_`
  for (uint32_t y = 0; y < spec.height;) {
    const uint32_t rows = std::min(batch_rows, spec.height - y);
    for (uint32_t k = 0; k < rows; ++k) {
      if (alike == 0) {
        alike = image.next_rows(row_.data(), spec.height - y - k);
        if (alike == 0) return ImageOutcome::kReadFailed;
        convert_row(spec, plan, row_.data(), codes_.data());
      }
      --alike;
      std::memcpy(pixels_.data() + size_t{k} * plan.stride, codes_.data(), plan.stride);
    }
    if (FAILED(frame->WritePixels(rows, static_cast<UINT>(plan.stride),
                                  static_cast<UINT>(plan.stride * rows), pixels_.data())))
      return failed();
    y += rows;
  }
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return failed();
  return stream.write_failed() ? ImageOutcome::kWriteFailed : ImageOutcome::kDone;
}

}  // namespace torvane
