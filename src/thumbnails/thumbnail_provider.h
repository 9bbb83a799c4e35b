#pragma once

// The COM object that Explorer makes for each picture it wants a thumbnail
// of: IInitializeWithStream hands it the file as a stream, never a path,
// and IThumbnailProvider asks for the bitmap. It reads the stream only as
// far as page 1 needs, and every failure, of memory or of the picture,
// comes back as a failing HRESULT: the host, Explorer or its surrogate,
// never sees an exception.

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

namespace torvane {

// The objects and locks alive in this DLL, for DllCanUnloadNow.
extern LONG g_live_objects;

class ThumbnailProvider final : public IThumbnailProvider, public IInitializeWithStream {
 public:
  ThumbnailProvider();
  ThumbnailProvider(const ThumbnailProvider&) = delete;
  ThumbnailProvider& operator=(const ThumbnailProvider&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID interface_id, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IInitializeWithStream: once only, as the shell calls it.
  STDMETHODIMP Initialize(IStream* stream, DWORD mode) override;

  // IThumbnailProvider: page 1 with its longer side at most `longest_side`.
  STDMETHODIMP GetThumbnail(UINT longest_side, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override;

 private:
  ~ThumbnailProvider();

  LONG references_ = 1;
  IStream* stream_ = nullptr;
};

}  // namespace torvane
