#include "app/win32/updater_window.h"

#include <windowsx.h>

#include <algorithm>

#include "app/win32/control_font.h"
#include "app/win32/cp1251_text.h"
#include "app/win32/display_scale.h"
#include "app/win32/fitted_picture.h"

namespace app::win32 {
namespace {

// The chip icon at the size the system shows it at `dpi`; the icon holds an image drawn for
// each size from 100 to 200 %.
IconHandle loadIcon(HINSTANCE instance, int widthMetric, int heightMetric, UINT dpi) {
  return IconHandle(
      static_cast<HICON>(LoadImageW(instance, L"ASMA", IMAGE_ICON, systemMetric(widthMetric, dpi),
                                    systemMetric(heightMetric, dpi), 0)));
}

void registerClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hbrBackground =
      reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(systemColour(window::kFrame.background) + 1));
  cls.lpszClassName = UpdaterWindow::kClassName;
  // A second window in the same process finds the class already there.
  RegisterClassExW(&cls);
}

}  // namespace

UpdaterWindow::UpdaterWindow(HINSTANCE instance, const std::wstring& editionLabel)
    : instance_(instance), editionText_(editionLabel), errorPictures_(instance) {
  registerClass(instance, &UpdaterWindow::procedure);
  const window::Frame& frame = window::kFrame;
  // Made as designed, then scaled once its monitor, and so its DPI, is known.
  window_ = CreateWindowExW(0, kClassName, fromCp1251(frame.caption).c_str(), kWindowStyle,
                            frame.left, frame.top, frame.outerWidth, frame.outerHeight, nullptr,
                            nullptr, instance, this);
  if (window_ == nullptr) return;
  const UINT dpi = dpiOf(window_);
  if (dpi != kDesignDpi) placeFrame(dpi, scaled(frame.left, dpi), scaled(frame.top, dpi));
  setIcons(dpi);
  fonts_ = ControlFonts(dpi);
  handles_ = createControls(window_, fonts_, editionLabel);
  tasks_ = std::make_unique<WindowTaskQueue>(window_);
  ticks_ = std::make_unique<MmTickSource>(window_, [this] {
    if (scheme_ != nullptr) scheme_->tick();
  });

  mainWindow_ = HwndWindow(window_);
  writeButton_ = HwndControl(handles_.writeButton);
  statusEdit_ = HwndText(handles_.statusEdit);
  portList_ = HwndPortList(handles_.portList);
  uploadProgress_ = HwndProgress(handles_.uploadProgress);
  editionLabel_ = HwndControl(handles_.editionLabel);
  crcEdit_ = HwndText(handles_.crcEdit);
  okButton_ = HwndControl(handles_.okButton);
  successLabel_ = HwndControl(handles_.successLabel);
  errorLabel_ = HwndControl(handles_.errorLabel);
  errorImage_ = HwndControl(handles_.errorImage);
  retryHintLabel_ = HwndControl(handles_.retryHintLabel);
}

UpdaterWindow::~UpdaterWindow() {
  scheme_ = nullptr;
  ticks_.reset();
  if (window_ != nullptr) DestroyWindow(window_);
  tasks_.reset();
}

WindowControls UpdaterWindow::controls() {
  return WindowControls{mainWindow_,     writeButton_,  statusEdit_, portList_,
                        uploadProgress_, editionLabel_, crcEdit_,    okButton_,
                        successLabel_,   errorLabel_,   errorImage_, retryHintLabel_};
}

void UpdaterWindow::show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

LRESULT CALLBACK UpdaterWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<UpdaterWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT UpdaterWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WindowTaskQueue::kRunMessage:
      if (tasks_) tasks_->runNext();
      return 0;
    case MmTickSource::kTickMessage:
      if (ticks_) ticks_->deliver(wParam);
      return 0;
    case kEntryChosenMessage:
      entryChosen(wParam);
      return 0;
    case WM_COMMAND:
      command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      // The client area drags the window as the title bar would.
      ReleaseCapture();
      SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      return 0;
    case WM_CTLCOLORSTATIC:
      // The labels, the read-only status line and the switched-off port list; the port list's
      // own edit field (a child of the list) keeps its own look.
      if (GetParent(reinterpret_cast<HWND>(lParam)) == window_) {
        return controlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
      }
      break;
    case WM_DRAWITEM:
      if (wParam == commandId(window::ControlId::ErrorImage)) {
        drawErrorImage(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_DPICHANGED:
      applyDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_SYSCOMMAND:
      // A disabled window's close box does nothing, whoever asks for it.
      if ((wParam & 0xFFF0) == SC_CLOSE && !IsWindowEnabled(window_)) return 0;
      break;
    case WM_CLOSE:
      close();
      return 0;
    case WM_DESTROY:
      if (ticks_) ticks_->stop();
      if (tasks_) tasks_->close();
      window_ = nullptr;
      // Only the closing sequence ends the loop; a window destroyed with its owner does not.
      if (closing_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void UpdaterWindow::command(int id, int code) {
  if (scheme_ == nullptr) return;
  using window::ControlId;
  if (id == commandId(ControlId::PortList) && code == CBN_SELCHANGE) {
    // The combo box reports before it has finished the change; the flow hears of it after.
    const LRESULT index = SendMessageW(handles_.portList, CB_GETCURSEL, 0, 0);
    PostMessageW(window_, kEntryChosenMessage, static_cast<WPARAM>(index), 0);
  } else if (id == commandId(ControlId::WriteButton) && code == BN_CLICKED) {
    scheme_->writeClicked();
  } else if (id == commandId(ControlId::OkButton) && code == BN_CLICKED) {
    scheme_->okClicked();
  }
}

void UpdaterWindow::entryChosen(WPARAM index) {
  if (scheme_ == nullptr || static_cast<LRESULT>(index) == CB_ERR) return;
  const LRESULT length = SendMessageW(handles_.portList, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return;
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(handles_.portList, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
  scheme_->portEntryChosen(toCp1251(text));
}

void UpdaterWindow::close() {
  // The closing event fires once; then the window goes and the loop ends.
  if (closing_) return;
  closing_ = true;
  if (scheme_ != nullptr) scheme_->windowClosing();
  DestroyWindow(window_);
}

LRESULT UpdaterWindow::controlColour(HDC dc, HWND control) {
  // A control switched off on its own (the locked port list asks too) shows the window's
  // colour, as the system draws such controls; the others their own background.
  const window::ControlDescription* d = describedBy(GetDlgCtrlID(control));
  const bool own = d != nullptr && IsWindowEnabled(control) != FALSE;
  const int role = systemColour(own ? d->background : window::kFrame.background);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, GetSysColor(role));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(role));
}

void UpdaterWindow::drawErrorImage(const DRAWITEMSTRUCT& item) {
  const window::Colour background = window::control(window::ControlId::ErrorImage).background;
  // The sign is square; the box's shorter side is its size.
  const int side =
      std::min(item.rcItem.right - item.rcItem.left, item.rcItem.bottom - item.rcItem.top);
  drawFitted(item.hDC, item.rcItem, errorPictures_.forSide(side),
             GetSysColorBrush(systemColour(background)));
}

void UpdaterWindow::placeFrame(UINT dpi, int left, int top) {
  // The client area scales; the frame and title bar are what the system draws at that DPI.
  // At 96 DPI this is the designed outer size exactly.
  const window::Frame& frame = window::kFrame;
  const SIZE designFrame = outerSize(SIZE{0, 0}, kWindowStyle, kDesignDpi);
  const SIZE client{scaled(frame.outerWidth - designFrame.cx, dpi),
                    scaled(frame.outerHeight - designFrame.cy, dpi)};
  const SIZE outer = outerSize(client, kWindowStyle, dpi);
  SetWindowPos(window_, nullptr, left, top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void UpdaterWindow::setIcons(UINT dpi) {
  IconHandle big = loadIcon(instance_, SM_CXICON, SM_CYICON, dpi);
  IconHandle small = loadIcon(instance_, SM_CXSMICON, SM_CYSMICON, dpi);
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  // The icons the window showed until now go only once it shows the new ones.
  bigIcon_ = std::move(big);
  smallIcon_ = std::move(small);
}

void UpdaterWindow::applyDpi(UINT dpi, const RECT& suggested) {
  // The system suggests where the window goes; its size is ours, so that the client area
  // keeps the design's proportions exactly.
  placeFrame(dpi, suggested.left, suggested.top);
  ControlFonts next(dpi);
  layOutControls(window_, handles_, next, editionText_);
  // The controls have let go of the old fonts now.
  fonts_ = std::move(next);
  setIcons(dpi);
  InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace app::win32
