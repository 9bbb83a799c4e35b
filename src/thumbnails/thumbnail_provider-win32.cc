/*
 * Turns a picture, handed over as a COM stream, into a bitmap for the shell. Initialize must come
 * first, since GetThumbnail fails without a stream; GetThumbnail then takes the stream's size,
 * lets draw_thumbnail pull bytes through read_stream, and copies the pixels into a DIB section.
 * Library statuses and C++ exceptions both become HRESULTs on the way out. A count of live
 * providers, shared with the DLL's exports, keeps the code loaded while one exists.
 */
#include "thumbnail_provider.h"

#include <climits>
#include <cerrno>
#include <cstring>
#include <new>

#include <wincodec.h>

#include "thumbnail.h"

namespace torvane {

LONG g_live_objects = 0;

namespace {

// Reads the stream for the C library: a seek, then reads until the count
// is had or the stream ends. A stream that fails gives EIO.
int read_stream(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  IStream* stream = static_cast<IStream*>(user);
  *got = 0;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  // Seek takes a signed 64-bit offset, so one above INT64_MAX, which the cast would turn negative,
  // is refused before the seek is tried.
  if (offset > uint64_t(INT64_MAX) || FAILED(stream->Seek(position, STREAM_SEEK_SET, nullptr)))
    return EIO;
  auto* bytes = static_cast<uint8_t*>(into);
  while (*got < count) {
    const size_t left = count - *got;
    // Read counts in a 32-bit ULONG, while count may be larger, so each call asks for at most 1
    // GiB: a count of 2.5 GiB takes at least three.
    const ULONG asked = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
    ULONG read = 0;
    const HRESULT result = stream->Read(bytes + *got, asked, &read);
    if (FAILED(result)) return EIO;
    *got += read;
    // The stream's end is no error: the call returns 0 with *got below count.
    if (read == 0 || result == S_FALSE) break;
  }
  return 0;
}

HRESULT result_of(torvane_status status) {
  switch (status) {
    case TORVANE_OK:
      return S_OK;
    case TORVANE_ERR_NO_MEMORY:
    case TORVANE_ERR_OVER_PIXEL_LIMIT:
      return E_OUTOFMEMORY;
    case TORVANE_ERR_INVALID_ARGUMENT:
      return E_INVALIDARG;
    case TORVANE_ERR_READ:
      return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    default:
      // Not a picture, or one with nothing to draw on page 1.
      return WINCODEC_ERR_BADIMAGE;
  }
}

// A top-down 32-bit DIB section holding `thumbnail`.
HBITMAP bitmap_of(const Thumbnail& thumbnail) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = thumbnail.width;
  info.bmiHeader.biHeight = -thumbnail.height;  // negative: the top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The section owns the memory at bits, and deleting the bitmap frees it. On success the bitmap
  // passes to GetThumbnail's caller, who must delete it.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  // A 32-bit row needs no padding: the rows lie as the thumbnail's do.
  std::memcpy(bits, thumbnail.bgra.data(), thumbnail.bgra.size());
  return bitmap;
}

}  // namespace

ThumbnailProvider::ThumbnailProvider() { InterlockedIncrement(&g_live_objects); }

ThumbnailProvider::~ThumbnailProvider() {
  if (stream_) stream_->Release();
  InterlockedDecrement(&g_live_objects);
}

STDMETHODIMP ThumbnailProvider::QueryInterface(REFIID interface_id, void** object) {
  if (!object) return E_POINTER;
  // IUnknown is answered through the IThumbnailProvider base whichever interface the caller holds,
  // since COM compares IUnknown pointers to tell whether two interfaces belong to one object.
  if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, __uuidof(IThumbnailProvider))) {
    *object = static_cast<IThumbnailProvider*>(this);
  } else if (IsEqualIID(interface_id, __uuidof(IInitializeWithStream))) {
    *object = static_cast<IInitializeWithStream*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) ThumbnailProvider::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

STDMETHODIMP_(ULONG) ThumbnailProvider::Release() {
  // The count is kept in a local because references_ is gone after delete this.
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP ThumbnailProvider::Initialize(IStream* stream, DWORD) {
  if (!stream) return E_INVALIDARG;
  if (stream_) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  stream_ = stream;
  stream_->AddRef();
  return S_OK;
}

STDMETHODIMP ThumbnailProvider::GetThumbnail(UINT longest_side, HBITMAP* bitmap,
                                             WTS_ALPHATYPE* alpha) {
  if (!bitmap || !alpha) return E_POINTER;
  *bitmap = nullptr;
  *alpha = WTSAT_UNKNOWN;
  if (!stream_) return E_UNEXPECTED;
  if (longest_side == 0 || longest_side > INT_MAX) return E_INVALIDARG;
  STATSTG about{};
  // STATFLAG_NONAME leaves out the stream's name, which would otherwise be allocated for this code
  // to free.
  if (FAILED(stream_->Stat(&about, STATFLAG_NONAME))) return E_FAIL;
  try {
    Thumbnail thumbnail;
    const torvane_status status = draw_thumbnail(about.cbSize.QuadPart, read_stream, stream_,
                                                 static_cast<int>(longest_side), thumbnail);
    if (status != TORVANE_OK) return result_of(status);
    *bitmap = bitmap_of(thumbnail);
    if (!*bitmap) return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  // Every pixel is opaque; RGB tells Explorer to draw them so.
  *alpha = WTSAT_RGB;
  return S_OK;
}

}  // namespace torvane
