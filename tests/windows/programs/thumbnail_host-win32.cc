// Asks torvane-thumbnails.dll for a thumbnail as Explorer does: loads the
// DLL, takes its class factory from DllGetClassObject, makes the provider,
// hands it the file as a stream over memory (SHCreateMemStream) through
// IInitializeWithStream, and asks IThumbnailProvider::GetThumbnail for the
// bitmap, which it writes as a PNG through Windows' imaging component.
//
//   thumbnail_host DLL PICTURE SIZE OUT.png
//
// Prints "WIDTH HEIGHT ALPHA MILLISECONDS" and exits 0 with a thumbnail,
// prints "failed 0xHRESULT MILLISECONDS" and exits 1 where the provider
// refused, and exits 2 where the host itself could not go on: a bitmap
// that is not a 32-bit DIB section, a pixel that is not opaque, or a DLL
// that would not unload once everything was released. The milliseconds are
// GetThumbnail's alone, without wine's start.

#include <windows.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wincodec.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// {F7C14B58-FA70-4851-B6EB-5E82FE551FBA}, written out again here: the
// host knows the class only as Explorer does, from the registry's text.
constexpr CLSID kProviderClass = {
    0xf7c14b58, 0xfa70, 0x4851, {0xb6, 0xeb, 0x5e, 0x82, 0xfe, 0x55, 0x1f, 0xba}};

int give_up(const char* what, HRESULT result = S_OK) {
  std::fprintf(stderr, "thumbnail_host: %s (0x%08lX)\n", what, static_cast<unsigned long>(result));
  return 2;
}

// The PNG holds blue, green and red alone, 3 bytes a pixel: every alpha was
// found to be 255, and a decoder that takes alpha off may round the rest.
bool write_png(const wchar_t* name, int width, int height, const BYTE* bgr) {
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))))
    return false;
  bool written = false;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  const UINT stride = static_cast<UINT>(width) * 3;
  if (SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromFilename(name, GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) &&
      SUCCEEDED(frame->SetPixelFormat(&format)) &&
      SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride, stride * height,
                                   const_cast<BYTE*>(bgr))) &&
      SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
    written = true;
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (stream) stream->Release();
  factory->Release();
  return written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return give_up("usage: thumbnail_host DLL PICTURE SIZE OUT.png");
  const UINT size = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 10));
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) return give_up("cannot read the picture");
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return give_up("no COM");

  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) return give_up("cannot load the DLL", HRESULT_FROM_WIN32(GetLastError()));
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  auto get_class_object =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  auto can_unload_now = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  if (!get_class_object || !can_unload_now) return give_up("the DLL lacks its exports");

  IClassFactory* factory = nullptr;
  HRESULT result = get_class_object(kProviderClass, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory));
  if (FAILED(result)) return give_up("DllGetClassObject", result);
  IInitializeWithStream* initialize = nullptr;
  result = factory->CreateInstance(nullptr, __uuidof(IInitializeWithStream),
                                   reinterpret_cast<void**>(&initialize));
  factory->Release();
  if (FAILED(result)) return give_up("CreateInstance", result);
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  if (!stream) return give_up("SHCreateMemStream");
  result = initialize->Initialize(stream, STGM_READ);
  stream->Release();
  if (FAILED(result)) return give_up("IInitializeWithStream::Initialize", result);
  IThumbnailProvider* provider = nullptr;
  result = initialize->QueryInterface(__uuidof(IThumbnailProvider),
                                      reinterpret_cast<void**>(&provider));
  initialize->Release();
  if (FAILED(result)) return give_up("no IThumbnailProvider", result);

  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  LARGE_INTEGER frequency, started, ended;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  result = provider->GetThumbnail(size, &bitmap, &alpha);
  QueryPerformanceCounter(&ended);
  provider->Release();
  const double milliseconds =
      1000.0 * double(ended.QuadPart - started.QuadPart) / double(frequency.QuadPart);
  if (FAILED(result)) {
    if (bitmap) return give_up("a bitmap with a failure");
    if (can_unload_now() != S_OK) return give_up("the DLL would not unload");
    std::printf("failed 0x%08lX %.1f\n", static_cast<unsigned long>(result), milliseconds);
    return 1;
  }

  DIBSECTION section{};
  if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) ||
      section.dsBm.bmBitsPixel != 32 || !section.dsBm.bmBits)
    return give_up("not a 32-bit DIB section");
  const int width = section.dsBm.bmWidth;
  const int height = section.dsBm.bmHeight;
  // The rows as GDI gives them to whoever draws the bitmap, top first,
  // whichever way the section holds them.
  BITMAPINFO wanted{};
  wanted.bmiHeader.biSize = sizeof(wanted.bmiHeader);
  wanted.bmiHeader.biWidth = width;
  wanted.bmiHeader.biHeight = -height;
  wanted.bmiHeader.biPlanes = 1;
  wanted.bmiHeader.biBitCount = 32;
  wanted.bmiHeader.biCompression = BI_RGB;
  std::vector<BYTE> pixels(size_t(width) * size_t(height) * 4);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &wanted,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return give_up("GetDIBits");
  std::vector<BYTE> bgr;
  bgr.reserve(pixels.size() / 4 * 3);
  for (size_t at = 0; at < pixels.size(); at += 4) {
    if (pixels[at + 3] != 0xFF) return give_up("a pixel that is not opaque");
    bgr.insert(bgr.end(), &pixels[at], &pixels[at + 3]);
  }
  DeleteObject(bitmap);
  if (can_unload_now() != S_OK) return give_up("the DLL would not unload");
  if (!write_png(argv[4], width, height, bgr.data())) return give_up("cannot write the PNG");
  std::printf("%d %d %s %.1f\n", width, height,
              alpha == WTSAT_RGB ? "rgb" : alpha == WTSAT_ARGB ? "argb" : "unknown", milliseconds);
  CoUninitialize();
  return 0;
}
