#include "viewer_window.h"

#include <commdlg.h>
#include <shellapi.h>

#include <cmath>

#include "files/windows_names.h"
#include "page_png.h"
#include "saving.h"

namespace torvane::viewer {

namespace {

constexpr wchar_t kClassName[] = L"torvane-view";
constexpr COLORREF kBackground = RGB(0x40, 0x40, 0x40);
constexpr int kStatusPoints = 9;  // the status line's font, in points

// What the Open dialog offers.
constexpr wchar_t kPictureFilter[] =
    L"KORU pictures and .DAT files\0*.KRU;*.DAT\0All files\0*.*\0";

}  // namespace

bool ViewerWindow::create(HINSTANCE instance, const ViewOptions& options, int show) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = nullptr;
  window_class.lpszClassName = kClassName;
  if (!RegisterClassExW(&window_class)) return false;
  HWND window = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, L"torvane-view",
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return false;
  auto* self = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  self->state_.set_zoom(options.zoom);
  for (const std::string& file : options.files) self->open(file);
  // The first file named is shown first, at the page asked for.
  self->state_.first_picture();
  self->state_.go_to_page(options.first_page);
  self->show_page();
  ShowWindow(window, show);
  UpdateWindow(window);
  return true;
}

LRESULT CALLBACK ViewerWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    // The window's object lives as long as the window.
    auto* self = new (std::nothrow) ViewerWindow(window);
    if (!self) return FALSE;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(window, message, w, l);
  }
  return self->handle(message, w, l);
}

LRESULT ViewerWindow::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_DPICHANGED: {
      // Per-monitor DPI: take the size that Windows suggests for the new DPI.
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_KEYDOWN:
      if (key(w)) return 0;
      break;
    case WM_DROPFILES: {
      HDROP drop = reinterpret_cast<HDROP>(w);
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        open(narrow(name));
      }
      DragFinish(drop);
      show_page();
      return 0;
    }
    case kPageDrawnMessage:
      take_drawn(w, reinterpret_cast<DrawnPage*>(l));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, w, l);
}

void ViewerWindow::open(const std::string& path) {
  state_.add(PictureDocument::open(files_, path));
}

void ViewerWindow::show_page() {
  image_.reset();
  page_problem_.clear();
  PictureDocument* document = state_.current();
  drawing_ = document && document->showable();
  if (drawing_) wanted_ = drawer_.request(state_.current_shared(), state_.page());
  update_texts();
  InvalidateRect(window_, nullptr, FALSE);
}

void ViewerWindow::take_drawn(WPARAM number, DrawnPage* drawn) {
  std::unique_ptr<DrawnPage> owned(drawn);
  if (number != wanted_) return;  // a page no longer wanted
  drawing_ = false;
  image_ = owned->image;
  page_problem_ = owned->problem;
  update_texts();
  InvalidateRect(window_, nullptr, FALSE);
}

void ViewerWindow::update_texts() { SetWindowTextW(window_, widen(state_.title(page_problem_)).c_str()); }

int ViewerWindow::status_height() const {
  const UINT dpi = GetDpiForWindow(window_);
  return MulDiv(kStatusPoints * 2, static_cast<int>(dpi ? dpi : 96), 72);
}

void ViewerWindow::paint() {
  PAINTSTRUCT paint_info;
  HDC dc = BeginPaint(window_, &paint_info);
  RECT client;
  GetClientRect(window_, &client);
  const int status = status_height();
  const int area_width = client.right;
  const int area_height = client.bottom > status ? client.bottom - status : 0;
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &client, background);
  DeleteObject(background);
  if (image_ && image_->width > 0 && image_->height > 0) {
    const double scale =
        shown_scale(state_.zoom(), image_->width, image_->height, area_width, area_height);
    const int width = std::max(1, int(std::lround(image_->width * scale)));
    const int height = std::max(1, int(std::lround(image_->height * scale)));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image_->width;
    info.bmiHeader.biHeight = -image_->height;  // the top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB words: blue, green, red, 0
    info.bmiHeader.biCompression = BI_RGB;
    // Whole factors repeat each pixel (no smoothing); a page larger than
    // the window is averaged down.
    SetStretchBltMode(dc, scale >= 1.0 ? COLORONCOLOR : HALFTONE);
    StretchDIBits(dc, 0, 0, width, height, 0, 0, image_->width, image_->height,
                  image_->pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  }
  std::string text = state_.status(page_problem_);
  if (drawing_) text += "   drawing...";
  RECT line = {4, area_height, client.right - 4, client.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  HFONT font = CreateFontW(-status * 3 / 4, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Segoe UI");
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring wide = widen(text);
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &line,
            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
  EndPaint(window_, &paint_info);
}

bool ViewerWindow::key(WPARAM key) {
  const bool control = GetKeyState(VK_CONTROL) < 0;
  bool changed = false;
  switch (key) {
    case VK_RIGHT:
    case VK_NEXT:
      changed = control ? state_.next_picture() : state_.next_page();
      break;
    case VK_LEFT:
    case VK_PRIOR:
      changed = control ? state_.previous_picture() : state_.previous_page();
      break;
    case VK_HOME:
      changed = state_.first_page();
      break;
    case VK_END:
      changed = state_.last_page();
      break;
    case VK_TAB:
      changed = GetKeyState(VK_SHIFT) < 0 ? state_.previous_picture() : state_.next_picture();
      break;
    case 'O':
      if (!control) return false;
      open_dialog();
      return true;
    case 'S':
      if (!control) return false;
      if (GetKeyState(VK_SHIFT) < 0)
        save_png_dialog();
      else
        save_dat_dialog();
      return true;
    case 'F':
    case '0':
      state_.set_zoom(Zoom{true, 1});
      InvalidateRect(window_, nullptr, FALSE);
      return true;
    default:
      if (key >= '1' && key <= '0' + kMaxZoom) {
        state_.set_zoom(Zoom{false, int(key - '0')});
        InvalidateRect(window_, nullptr, FALSE);
        return true;
      }
      return false;
  }
  if (changed) show_page();
  return true;
}

void ViewerWindow::open_dialog() {
  std::vector<wchar_t> names(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = kPictureFilter;
  dialog.lpstrFile = names.data();
  dialog.nMaxFile = static_cast<DWORD>(names.size());
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return;
  // One name, or a folder followed by the names in it, each ended by a zero.
  const std::wstring first(names.data());
  const wchar_t* next = names.data() + first.size() + 1;
  if (*next == L'\0') {
    open(narrow(first));
  } else {
    for (; *next; next += std::wcslen(next) + 1) open(narrow(first + L"\\" + next));
  }
  show_page();
}

// The name that the Save dialog gives, starting from `name`; empty where
// the user cancelled.
std::wstring ViewerWindow::ask_save_name(const std::string& name, const wchar_t* filter,
                                         const wchar_t* extension) {
  const std::wstring wide = widen(name);
  std::vector<wchar_t> chosen(32768, L'\0');
  std::copy(wide.begin(), wide.end(), chosen.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter;
  dialog.lpstrDefExt = extension;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  return GetSaveFileNameW(&dialog) ? std::wstring(chosen.data()) : std::wstring();
}

void ViewerWindow::save_dat_dialog() {
  PictureDocument* document = state_.current();
  if (!document || !document->convertible()) {
    MessageBoxW(window_, L"Only a KORU picture has a .DAT to save.", L"torvane-view",
                MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::wstring chosen = ask_save_name(document->dat_name(), L".DAT files\0*.DAT\0", L"DAT");
  if (chosen.empty()) return;
  // The .DAT goes to a temporary file beside the target, which then
  // replaces it (ReplaceFileW, in the file seam's Windows side).
  const SavedFile saved = document->save_dat(files_, narrow(chosen));
  if (!saved.ok && !saved.cancelled)
    MessageBoxW(window_, widen(saved.problem).c_str(), L"torvane-view", MB_OK | MB_ICONERROR);
}

void ViewerWindow::save_png_dialog() {
  PictureDocument* document = state_.current();
  if (!document || !image_) return;
  const std::wstring chosen = ask_save_name(page_file_name("", document->name(), state_.page()),
                                            L"PNG images\0*.png\0", L"png");
  if (chosen.empty()) return;
  // The page as the model drew it: full size, or smaller where it is too
  // large for one image (PageImage::scaled_down).
  std::vector<uint8_t> png;
  if (!encode_png(*image_, png)) {
    MessageBoxW(window_, L"The page could not be encoded as PNG.", L"torvane-view",
                MB_OK | MB_ICONERROR);
    return;
  }
  const SavedFile saved = save_bytes(files_, narrow(chosen), png.data(), png.size());
  if (!saved.ok)
    MessageBoxW(window_, widen(saved.problem).c_str(), L"torvane-view", MB_OK | MB_ICONERROR);
}

}  // namespace torvane::viewer
