/*
 * Turns window messages into calls on controller_ and draws what it answers. A message enters at
 * procedure(), goes to the object kept in the window's user data and, where it changes what is
 * shown, ends in refresh(), which rewrites title, status bar and message and asks start_draw() for
 * the next draw. Opens, draws and saves run on jobs_ as two closures: the first works on the
 * worker, the second gives its result to the controller on the window's thread and calls refresh()
 * again. Layout, scrolling and painting share area_ and the two scroll offsets, which
 * update_scroll_bars() keeps in range.
 */
#include "viewer_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <tuple>

#include "files/windows_file_system.h"
#include "files/windows_names.h"
#include "png/png_writer.h"
#include "viewer/saving.h"
#include "viewer/texts.h"

namespace torvane::viewer {

namespace {

constexpr wchar_t kClassName[] = L"torvane-view";
constexpr COLORREF kBackground = RGB(0x40, 0x40, 0x40);
constexpr int kMessageId = 1;
constexpr int kScrollLinePixels = 32;  // what one step of a scroll bar's arrow scrolls
constexpr int kStatusId = 2;
// The file names that the Open and Save dialogs hold, past MAX_PATH.
constexpr size_t kDialogNameChars = 32768;

// The files of every window: a document keeps a reference to them, and
// may outlive its window on the worker.
FileSystem& files() {
  // Built by the first caller, which may be the worker; the language constructs a local static
  // once even where two threads arrive together.
  static WindowsFileSystem real;
  return real;
}

// A dialog's filter: pairs of a name and its patterns, each ended by a
// zero, and a zero after the last.
std::wstring filter_of(const std::vector<std::pair<std::string, std::wstring>>& kinds) {
  std::wstring filter;
  for (const auto& [name, patterns] : kinds) {
    // The zeros are appended as characters, since a literal holding one would be cut there.
    // {"PNG", L"*.png"} gives PNG, zero, *.png, zero, and the return adds the closing zero.
    filter += widen(name) + L'\0' + patterns + L'\0';
  }
  return filter + L'\0';
}

// Null until WM_NCCREATE has stored the object and again once WM_NCDESTROY has cleared it, so
// procedure() checks the answer before using it.
ViewerWindow* window_object(HWND window) {
  return reinterpret_cast<ViewerWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

// jobs_ is declared after controller_ and so destroyed before it: its destructor has joined the
// worker by the time the controller goes.
ViewerWindow::ViewerWindow(HWND window, Zoom zoom)
    : window_(window), controller_(zoom), jobs_(window) {}

// Registers the class, so it can succeed only once in a process: a second registration of the same
// name fails and gives false. The window comes first because both children need it as parent, and
// the files come after the children because add_files() ends in refresh(), which writes to them.
bool ViewerWindow::create(HINSTANCE instance, const ViewOptions& options, int show) {
  // Registers the common-control class that the status bar below is created from.
  const INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  // The background brush stays null: WM_ERASEBKGND is answered without erasing, and paint() fills
  // the area itself.
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kClassName;
  if (!RegisterClassExW(&window_class)) return false;
  // The zoom reaches the window's object through CreateWindowExW's last word.
  Zoom zoom = options.zoom;
  // &zoom points at a local, which is enough: WM_NCCREATE is handled before CreateWindowExW
  // returns, and procedure() passes the value on by copy.
  HWND window =
      CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, L"torvane-view",
                      WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_HSCROLL | WS_VSCROLL,
                      CW_USEDEFAULT, CW_USEDEFAULT, 960, 720, nullptr, nullptr, instance, &zoom);
  if (!window) return false;
  ViewerWindow* self = window_object(window);
  // Made hidden and without a size: lay_out() places it and refresh() decides when it shows.
  // SS_NOPREFIX keeps an & in a file's name from becoming an underline.
  self->message_ =
      CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX, 0, 0, 0, 0, window,
                      reinterpret_cast<HMENU>(kMessageId), instance, nullptr);
  self->status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                  window, reinterpret_cast<HMENU>(kStatusId), instance, nullptr);
  const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageW(self->message_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  self->add_files(options.files, options.first_page);
  ShowWindow(window, show);
  UpdateWindow(window);
  return true;
}

// Finds the window's object and hands it the message. It creates the object at WM_NCCREATE and
// deletes it at WM_NCDESTROY, so handle() runs only while the object exists.
LRESULT CALLBACK ViewerWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    // The window's object lives as long as the window.
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(l);
    // With nothrow a failed allocation gives null instead of an exception; the FALSE below then
    // makes CreateWindowExW return null, and create() gives false.
    auto* self = new (std::nothrow)
        ViewerWindow(window, *static_cast<const Zoom*>(creation->lpCreateParams));
    if (!self) return FALSE;
    // No return follows: WM_NCCREATE goes on through handle() to DefWindowProcW, whose answer lets
    // the creation continue.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  ViewerWindow* self = window_object(window);
  // Windows sends some messages, WM_GETMINMAXINFO among them, before WM_NCCREATE; they get the
  // default handling.
  if (!self) return DefWindowProcW(window, message, w, l);
  if (message == WM_NCDESTROY) {
    // Cleared before the delete, so that no later message finds a dead object. The delete joins
    // the worker and may wait there for the job under way.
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
      return 1;  // paint() fills what the page leaves
    case WM_CTLCOLORSTATIC: {
      // The message in the page's place, light on the page's background.
      HDC dc = reinterpret_cast<HDC>(w);
      SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
      SetBkColor(dc, kBackground);
      // Made once and kept for the whole process: Windows does not free a brush returned from this
      // message, so a new one at each call would leak.
      static HBRUSH background = CreateSolidBrush(kBackground);
      return reinterpret_cast<LRESULT>(background);
    }
    case WM_SIZE:
      lay_out();
      return 0;
    case WM_DPICHANGED: {
      // Per-monitor DPI: take the size that Windows suggests for the new DPI.
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      // The new size brings a WM_SIZE, so lay_out() runs without being called here.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_KEYDOWN:
      if (key(w)) return 0;
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Only the code in the low word is used. The thumb's position in the high word has 16 bits,
      // too few for a tall page, so scroll() asks for the full one.
      scroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(w));
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // A notch (WHEEL_DELTA) scrolls three lines; with Shift, across.
      const int notches = GET_WHEEL_DELTA_WPARAM(w);
      const bool across = message == WM_MOUSEHWHEEL || (GET_KEYSTATE_WPARAM(w) & MK_SHIFT);
      // One notch of 120 gives 3 * 32 = 96 pixels, and a fine wheel's 30 gives 24. Turning the
      // wheel up is positive but moves towards the top, so its sign is turned round below; tilting
      // right is positive and stays so.
      const int pixels = MulDiv(notches, 3 * kScrollLinePixels, WHEEL_DELTA);
      scroll_by(across ? SB_HORZ : SB_VERT, message == WM_MOUSEHWHEEL ? pixels : -pixels);
      return 0;
    }
    case WM_DROPFILES: {
      HDROP drop = reinterpret_cast<HDROP>(w);
      // The index 0xFFFFFFFF asks for the number of files instead of a name.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      std::vector<std::string> paths;
      for (UINT i = 0; i < count; ++i) {
        // The first call gives the length without the closing zero, hence the + 1; the second
        // gives the length copied, and the resize drops the zero again. A name of 5 characters
        // takes a buffer of 6 and ends as 5.
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        paths.push_back(narrow(name));
      }
      // Frees the memory behind the handle, so every name has to be copied out before it.
      DragFinish(drop);
      add_files(paths);
      return 0;
    }
    case kJobDoneMessage:
      // l is the Job that the worker released to this message; finish() takes it over and deletes
      // it.
      WindowJobs::finish(l);
      return 0;
    case WM_DESTROY:
      // Ends the message loop only. The object lives on until WM_NCDESTROY, which comes after this
      // message.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, w, l);
}

// The refresh() shows the new list at once, before the worker has opened anything; each picture's
// own result comes later through open_pictures().
void ViewerWindow::add_files(const std::vector<std::string>& paths, int first_page) {
  open_pictures(controller_.add_pictures(paths, first_page));
  refresh();
}

void ViewerWindow::open_pictures(const std::vector<OpenRequest>& requests) {
  for (const OpenRequest& request : requests) {
    // One slot shared by both closures: the worker fills it and the window's thread reads it after
    // the job has been posted back. The request is captured by value, because the caller's list
    // may be gone when the worker gets to it.
    auto opened = std::make_shared<std::shared_ptr<PictureDocument>>();
    jobs_.run([request,
               opened] { *opened = PictureDocument::open(files(), request.path, request.shape); },
              [this, request, opened] {
                controller_.opened(request, *opened);
                refresh();
              });
  }
}

// Starts the draw that the controller wants next, if any. Its second closure calls refresh(),
// which comes back here, so one draw leads to the next until next_draw() gives none.
void ViewerWindow::start_draw() {
  const std::optional<DrawRequest> request = controller_.next_draw();
  if (!request) return;
  auto drawn = std::make_shared<DrawnPage>();
  jobs_.run(
      [request, drawn] {
        *drawn = request->document->draw_page(request->page, request->longest_side);
      },
      [this, request, drawn] {
        controller_.drawn(*request, std::move(*drawn));
        refresh();
      });
}

// Reads one view and writes all of the window from it, so call it after each change to the
// controller. The order counts at the end: the scroll bars may change area_, so they come before
// the area is invalidated.
void ViewerWindow::refresh() {
  const ViewState view = controller_.view();
  SetWindowTextW(window_, widen(view.title).c_str());
  std::string status = view.page_label;
  if (!view.facts.empty()) status += "   " + view.facts;
  status += "   " + std::string(_("Zoom")) + " " +
            (view.zoom.fit ? std::string(_("Fit")) : zoom_text(view.zoom) + "×");
  // current counts from 0 and the words from 1: with three pictures, current 1 reads "picture 2 of
  // 3". A single picture gets no such words.
  if (view.pictures.size() > 1)
    status +=
        "   " + format_text(_("picture %lu of %lu"), static_cast<unsigned long>(view.current + 1),
                            static_cast<unsigned long>(view.pictures.size()));
  SetWindowTextW(status_, widen(status).c_str());
  // While a page is drawn, the one before stays in sight.
  const bool message = view.showing == Showing::kMessage || view.pictures.empty();
  // While a picture is opening, the message control is left as it was, shown or hidden, so nothing
  // flickers in between. With no pictures at all the invitation to open one is shown, whatever
  // view.showing says.
  if (view.showing != Showing::kOpening || view.pictures.empty()) {
    const std::string words =
        view.pictures.empty() ? _("Open a KORU picture or a .DAT file, or drop one here (Ctrl+O)")
                              : view.message;
    SetWindowTextW(message_, widen(words).c_str());
    ShowWindow(message_, message ? SW_SHOW : SW_HIDE);
  }
  update_scroll_bars();
  InvalidateRect(window_, &area_, FALSE);
  start_draw();
}

void ViewerWindow::lay_out() {
  SendMessageW(status_, WM_SIZE, 0, 0);  // the status bar takes its place at the bottom
  RECT client, status;
  GetClientRect(window_, &client);
  GetWindowRect(status_, &status);
  area_ = client;
  // Held at client.top, so that a window lower than its status bar gets an empty area and not a
  // negative height.
  area_.bottom = std::max(client.top, client.bottom - (status.bottom - status.top));
  // The message, a third of the way down the page's area.
  const int height = (area_.bottom - area_.top) / 3;
  // 16 pixels are left free on each side: an area 960 wide and 600 high puts the message at x 16,
  // 928 wide, from y 200 to 400.
  MoveWindow(message_, area_.left + 16, area_.top + height, std::max(0L, area_.right - 32L), height,
             TRUE);
  // refresh() updates the scroll bars itself; the other branch has to do it here, because their
  // range depends on the area too.
  if (controller_.set_area(area_.right - area_.left, area_.bottom - area_.top)) {
    refresh();
  } else {
    update_scroll_bars();
  }
  InvalidateRect(window_, &area_, FALSE);
}

void ViewerWindow::update_scroll_bars() {
  // Showing or hiding a bar resizes the area, which comes back here.
  if (updating_scroll_bars_) return;
  updating_scroll_bars_ = true;
  const std::shared_ptr<const PageImage> image = controller_.page_shown();
  const double scale = scale_shown();
  // Rounded up so that a last, partly covered pixel can still be scrolled to: 101 page pixels at
  // scale 0.5 take 51.
  const int shown_width = image ? int(std::ceil(image->width() * scale)) : 0;
  const int shown_height = image ? int(std::ceil(image->height() * scale)) : 0;
  const int width = area_.right - area_.left, height = area_.bottom - area_.top;
  // A page 1280 wide in an area of 960 scrolls from 0 to 320. Where the page fits, the inner max
  // makes the upper bound 0, which resets the offset and keeps clamp's bounds in order.
  scroll_x_ = std::clamp(scroll_x_, 0, std::max(0, shown_width - width));
  scroll_y_ = std::clamp(scroll_y_, 0, std::max(0, shown_height - height));
  for (const auto& [bar, shown, room, at] :
       {std::tuple{SB_HORZ, shown_width, width, scroll_x_},
        std::tuple{SB_VERT, shown_height, height, scroll_y_}}) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // nMax is the last position, not the count. With 1280 shown and 960 of room it is 1279, and
    // Windows stops the thumb at 1279 - 960 + 1 = 320, the clamp's own limit. Where the room
    // covers the whole range, Windows hides the bar.
    info.nMax = std::max(0, shown - 1);
    info.nPage = UINT(std::max(0, room));
    info.nPos = at;
    SetScrollInfo(window_, bar, &info, TRUE);
  }
  updating_scroll_bars_ = false;
}

// Works out the position that a scroll bar's code asks for and passes the difference to
// scroll_by(). A position out of range is allowed here, since the clamp comes later.
void ViewerWindow::scroll(int bar, int code) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  GetScrollInfo(window_, bar, &info);
  const int page = int(info.nPage);
  int to = info.nPos;
  switch (code) {
    case SB_LINEUP:
      to -= kScrollLinePixels;
      break;
    case SB_LINEDOWN:
      to += kScrollLinePixels;
      break;
    case SB_PAGEUP:
      to -= page;
      break;
    case SB_PAGEDOWN:
      to += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      to = info.nTrackPos;
      break;
    case SB_TOP:
      to = 0;
      break;
    case SB_BOTTOM:
      // Past the last valid position on purpose: 1279 in the example of update_scroll_bars(),
      // which clamps it to 320.
      to = info.nMax;
      break;
    default:
      // Codes that move nothing, such as SB_ENDSCROLL, end here without a repaint.
      return;
  }
  scroll_by(bar, to - info.nPos);
}

void ViewerWindow::scroll_by(int bar, int pixels) {
  int& at = bar == SB_HORZ ? scroll_x_ : scroll_y_;
  at += pixels;
  update_scroll_bars();  // clamps it to the page
  InvalidateRect(window_, &area_, FALSE);
}

// The factor in use on the screen, also when the zoom is to fit; 1 where there is no page or an
// empty one, so that callers have a usable number.
double ViewerWindow::scale_shown() {
  const std::shared_ptr<const PageImage> image = controller_.page_shown();
  if (!image || image->width() <= 0 || image->height() <= 0) return 1;
  return shown_scale(controller_.zoom(), image->width(), image->height(), area_.right - area_.left,
                     area_.bottom - area_.top);
}

// Paints the page's visible part first, then the background round it. BeginPaint and EndPaint must
// both run even with no page, or Windows would go on sending WM_PAINT.
void ViewerWindow::paint() {
  PAINTSTRUCT paint_info;
  HDC dc = BeginPaint(window_, &paint_info);
  const int width = area_.right - area_.left, height = area_.bottom - area_.top;
  const std::shared_ptr<const PageImage> image = controller_.page_shown();
  AreaRect part;
  if (image && image->width() > 0 && image->height() > 0 && !IsWindowVisible(message_)) {
    // A page 640 wide at scale 1 in an area of 960 starts at (960 - 640) / 2 = 160. At scale 2 it
    // is 1280 wide, the half difference is -160, the max makes it 0, and only the scroll offset
    // moves it left.
    const double scale =
        shown_scale(controller_.zoom(), image->width(), image->height(), width, height);
    // Whole screen pixels from the corner, so that at a whole zoom every
    // page pixel lands on whole screen pixels.
    // A page larger than the area starts where it is scrolled to.
    const double left = std::max(0.0, std::floor((width - image->width() * scale) / 2)) - scroll_x_;
    const double top =
        std::max(0.0, std::floor((height - image->height() * scale) / 2)) - scroll_y_;
    // Only the part on the screen is painted: a redraw costs the screen's
    // pixels, however large the page.
    part = page_part_shown(*image, scale, left, top, AreaRect{0, 0, width, height});
    if (!part.empty()) {
      // The buffer keeps its capacity from one paint to the next. Its rows follow each other
      // without padding, which 32-bit pixels do not need in a DIB.
      painted_.resize(size_t(part.width) * size_t(part.height));
      paint_page(*image, scale, left, top, part, painted_.data(), size_t(part.width));
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(info.bmiHeader);
      info.bmiHeader.biWidth = part.width;
      info.bmiHeader.biHeight = -part.height;  // the top row first
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB words: blue, green, red, 0
      info.bmiHeader.biCompression = BI_RGB;
      // One to one: each screen pixel is the page pixel that paint_page
      // chose, never smoothed.
      SetDIBitsToDevice(dc, part.x, part.y, DWORD(part.width), DWORD(part.height), 0, 0, 0,
                        UINT(part.height), painted_.data(), &info, DIB_RGB_COLORS);
      // Takes the page out of the clip region, so the fill below covers only what is left; filling
      // first would make the page flicker.
      ExcludeClipRect(dc, part.x, part.y, part.x + part.width, part.y + part.height);
    }
  }
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &area_, background);
  DeleteObject(background);
  EndPaint(window_, &paint_info);
}

// Gives true where the key was used; handle() passes the others to DefWindowProcW. Cases that
// break share the refresh() at the end, while those that open a dialog or destroy the window
// return by themselves.
bool ViewerWindow::key(WPARAM key) {
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const size_t current = controller_.view().current;
  switch (key) {
    case VK_RIGHT:
    case VK_NEXT:
      if (control && key == VK_NEXT) {
        controller_.go_to_picture(current + 1);
      } else {
        controller_.turn_pages(1);
      }
      break;
    case VK_LEFT:
    case VK_PRIOR:
      if (control && key == VK_PRIOR) {
        // current is unsigned: at 0, subtracting 1 would wrap to a huge index.
        if (current > 0) controller_.go_to_picture(current - 1);
      } else {
        controller_.turn_pages(-1);
      }
      break;
    case VK_HOME:
      controller_.go_to_page(1);
      break;
    case VK_END:
      controller_.go_to_page(INT32_MAX);
      break;
    case VK_TAB:
      // Round the pictures opened, as Windows' own viewers go.
      if (controller_.view().pictures.size() > 1) {
        const size_t count = controller_.view().pictures.size();
        // count is added before 1 is taken away to stay clear of the unsigned wrap: with three
        // pictures, backwards from 0 is (0 + 3 - 1) % 3 = 2, and forwards from 2 is 0.
        controller_.go_to_picture(shift ? (current + count - 1) % count : (current + 1) % count);
      }
      break;
    case 'O':
      if (!control) return false;
      open_dialog();
      return true;
    case 'S':
      if (!control) return false;
      if (shift) {
        save_page_dialog();
      } else {
        save_dat_dialog();
      }
      return true;
    case 'W':
      if (!control) return false;
      // Deletes this object before it returns, through WM_NCDESTROY, so no member may be touched
      // after it: return, not break.
      DestroyWindow(window_);
      return true;
    case 'F':
    case '0':
    case VK_NUMPAD0:
      controller_.set_zoom(Zoom{});
      break;
    case VK_OEM_PLUS:
    case VK_ADD:
      // Steps from the scale on the screen and not from the zoom's stored number, so a fitted page
      // grows from the size it is seen at.
      controller_.set_zoom(zoom_in(scale_shown()));
      break;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      controller_.set_zoom(zoom_out(scale_shown()));
      break;
    default:
      // A digit key's code is its character, so '3' - '0' gives zoom 3; the number pad's codes are
      // counted from VK_NUMPAD1, which is why 1 is added there.
      if (key >= '1' && key <= '0' + kMaxZoom) {
        controller_.set_zoom(Zoom{false, int(key - '0')});
      } else if (key >= VK_NUMPAD1 && key < VK_NUMPAD1 + kMaxZoom) {
        controller_.set_zoom(Zoom{false, int(key - VK_NUMPAD1) + 1});
      } else {
        return false;
      }
  }
  refresh();
  return true;
}

void ViewerWindow::open_dialog() {
  // All zeros: an empty first name proposes nothing in the dialog.
  std::vector<wchar_t> names(kDialogNameChars, L'\0');
  const std::wstring filter =
      filter_of({{_("KORU pictures and .DAT files"), L"*.KRU;*.DAT"}, {_("All files"), L"*.*"}});
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = names.data();
  dialog.nMaxFile = static_cast<DWORD>(names.size());
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  // Cancelled, or failed: the pictures stay as they are.
  if (!GetOpenFileNameW(&dialog)) return;
  // One name, or a folder followed by the names in it, each ended by a zero.
  const std::wstring first(names.data());
  // Points just past the first zero. With the folder "pics" and the names A.KRU and B.DAT, first
  // is "pics" and the loop gives pics\A.KRU and pics\B.DAT; with a single file, a second zero
  // stands here and first is the whole path.
  const wchar_t* next = names.data() + first.size() + 1;
  std::vector<std::string> paths;
  if (*next == L'\0') {
    paths.push_back(narrow(first));
  } else {
    for (; *next; next += std::wcslen(next) + 1) paths.push_back(narrow(first + L"\\" + next));
  }
  add_files(paths);
}

// Asks where to save, proposing `name`; an empty string means that the user cancelled or the
// dialog failed. `extension` is added by Windows where the name typed has none.
std::wstring ViewerWindow::ask_save_name(const std::string& name, const std::wstring& filter,
                                         const wchar_t* extension) {
  const std::wstring wide = widen(name);
  std::vector<wchar_t> chosen(kDialogNameChars, L'\0');
  // At most one less than the buffer is copied, so a closing zero remains however long the name
  // is.
  std::copy_n(wide.begin(), std::min(wide.size(), chosen.size() - 1), chosen.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrDefExt = extension;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  return GetSaveFileNameW(&dialog) ? std::wstring(chosen.data()) : std::wstring();
}

void ViewerWindow::tell_problem(const std::string& problem) {
  MessageBoxW(window_, widen(problem).c_str(), L"torvane-view", MB_OK | MB_ICONERROR);
}

void ViewerWindow::save_dat_dialog() {
  const std::shared_ptr<PictureDocument> document = controller_.document();
  // The key arrives whether or not saving is possible, so the view is asked here.
  if (!document || !controller_.view().can_save_dat) return;
  const std::wstring chosen =
      ask_save_name(document->dat_name(), filter_of({{".DAT", L"*.DAT"}}), L"DAT");
  if (chosen.empty()) return;
  // Written to a temporary file beside the target, which then replaces it
  // (ReplaceFileW, in the file seam's Windows side).
  controller_.set_saving(true);
  // Filled by the worker and read in the second closure. The document is captured as a shared
  // pointer, so it lives through the save even if another picture is shown or the window goes.
  auto saved = std::make_shared<SavedFile>();
  const std::string target = narrow(chosen);
  jobs_.run([document, target, saved] { *saved = document->save_dat(files(), target); },
            [this, saved] {
              controller_.set_saving(false);
              refresh();
              // Last, because the message box runs a message loop of its own: the controller and
              // the window are already up to date by then. A cancelled save is no problem to tell.
              if (!saved->ok && !saved->cancelled) tell_problem(saved->problem);
            });
}

void ViewerWindow::save_page_dialog() {
  const std::shared_ptr<PictureDocument> document = controller_.document();
  if (!document || !controller_.view().can_save_page) return;
  // Taken before the dialog, so that the name proposed and the page written belong together
  // whatever is shown later.
  const int page = controller_.current_page();
  const std::wstring chosen =
      ask_save_name(page_file_name("", document->name(), page, document->pages()),
                    filter_of({{"PNG", L"*.png"}}), L"png");
  if (chosen.empty()) return;
  // At full size, as torvane-png.exe writes it: the same PNG writer.
  controller_.set_saving(true);
  auto saved = std::make_shared<SavedFile>();
  const std::string target = narrow(chosen);
  jobs_.run(
      [document, target, page, saved] {
        // Made inside the job, on the worker, because that is the thread on which serve() has set
        // up COM.
        PngWriter png;
        *saved = document->save_page_png(files(), target, page, png);
      },
      [this, saved] {
        controller_.set_saving(false);
        refresh();
        if (!saved->ok && !saved->cancelled) tell_problem(saved->problem);
      });
}

}  // namespace torvane::viewer
