/*
 * Shows a station's snapshots in a top-level window and hands the operator's commands back to the
 * station. A timer message calls refresh(), which takes one snapshot and brings tiles, sounds,
 * counts and warning in line with it; layout() places the children anew when the size, the DPI,
 * the tile count or the warning changes. Messages reach handle() through the object pointer kept
 * in the window's user data. Closing takes two steps: the station is told to interrupt, and a
 * later refresh() destroys the window once the snapshot says it has stopped.
 */
#include "app/win32/line_window.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/line_window/line_words.h"
#include "app/line_window/tile_grid.h"
#include "app/line_window/tile_look.h"
#include "app/line_window/tile_pacing.h"
#include "app/line_window/tile_view.h"
#include "app/line_window/verdict_sounds.h"
#include "link/win32/wide_text.h"

namespace app::win32 {

using serial::win32::wideOf;

namespace lw = app::line_window;

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr int kSoundSwitchId = 101;
constexpr const wchar_t* kFace = L"Tahoma";
constexpr int kPad = 8;
// A session that ends gives the transfers this long to stop before the window goes anyway.
constexpr std::chrono::milliseconds kEndSessionWait(5000);

// The height is negative because CreateFontW then takes it as the height of the characters, not of
// the whole cell with its leading.
GdiObject<HFONT> makeFont(int designPixels, bool bold, UINT dpi) {
  return GdiObject<HFONT>(CreateFontW(-scaled(designPixels, dpi), 0, 0, 0,
                                      bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, kFace));
}

void registerClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A class background given as a system colour is its index plus one, so that index 0 is not
  // taken for no brush.
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  cls.lpszClassName = LineWindow::kClassName;
  RegisterClassExW(&cls);
}

// Children start with no size and get their place from layout(). Visibility is the caller's choice
// in `style`: the warning and the empty hint start hidden. For a child window the menu argument
// carries the control's id.
HWND makeChild(HWND parent, HINSTANCE instance, const wchar_t* cls, DWORD style,
               const std::string& text, int id = 0) {
  return CreateWindowExW(0, cls, wideOf(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void setFont(HWND control, HFONT font) {
  // The control only borrows the font, so the handle must outlive its use there.
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The chip icon at the size the system shows it at `dpi`.
IconHandle loadIcon(HINSTANCE instance, int widthMetric, int heightMetric, UINT dpi) {
  // Without LR_SHARED each call loads an icon of its own, which the returned handle owns.
  return IconHandle(
      static_cast<HICON>(LoadImageW(instance, L"ASMA", IMAGE_ICON, systemMetric(widthMetric, dpi),
                                    systemMetric(heightMetric, dpi), 0)));
}

}  // namespace

// `setup` is moved from first, so what follows reads s_, which is declared before the other
// members and therefore ready for them.
LineWindow::LineWindow(Setup setup)
    : s_(std::move(setup)),
      warningBrush_(CreateSolidBrush([] {
        const lw::Rgb c = lw::logWarningColours().background;
        return RGB(c.r, c.g, c.b);
      }())),
      soundOn_(s_.soundSetting.on()) {
  registerClass(s_.instance, &LineWindow::procedure);
  // Made as designed, then scaled once its monitor, and so its DPI, is known.
  window_ = CreateWindowExW(0, kClassName, wideOf(lw::windowTitle(s_.editionLabel)).c_str(), kStyle,
                            CW_USEDEFAULT, CW_USEDEFAULT, kDesignFrame.cx, kDesignFrame.cy, nullptr,
                            nullptr, s_.instance, this);
  // handle() then stays null, refresh() does nothing and the destructor has nothing to destroy.
  if (window_ == nullptr) return;
  dpi_ = dpiOf(window_);
  placeFrame();
  setIcons(dpi_);
  const HINSTANCE i = s_.instance;
  logWarning_ = makeChild(window_, i, L"STATIC", SS_LEFT | SS_NOPREFIX, "");
  counts_ =
      makeChild(window_, i, L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, lw::countsText(0, 0, 0));
  about_ = makeChild(window_, i, L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                     lw::aboutText(s_.editionLabel, s_.imageSha256, s_.logPath));
  soundSwitch_ = makeChild(window_, i, L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                           lw::soundSwitchText(), kSoundSwitchId);
  emptyHint_ = makeChild(window_, i, L"STATIC", SS_CENTER | SS_NOPREFIX, lw::emptyLineText());
  setFonts(dpi_);
  SendMessageW(soundSwitch_, BM_SETCHECK, soundOn_ ? BST_CHECKED : BST_UNCHECKED, 0);
  // Makes tiles for ports already in the snapshot. layout() follows in any case, since with no
  // port refresh() lays nothing out and the hint would stay hidden.
  refresh();
  layout();
  SetTimer(window_, kRefreshTimer, kRefreshMilliseconds, nullptr);
}

LineWindow::~LineWindow() {
  // Null when the window has already closed. Otherwise DestroyWindow sends its last messages
  // before it returns, while the members handle() uses are still alive; both flags must be set
  // before it.
  if (window_ != nullptr) {
    destroying_ = true;
    quietly_ = true;
    DestroyWindow(window_);
  }
}

void LineWindow::show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

void LineWindow::refresh() {
  if (window_ == nullptr || destroying_) return;
  // Holding the pointer keeps this one snapshot for the whole refresh, so tiles, sounds and counts
  // agree even if the station publishes a newer one meanwhile.
  const std::shared_ptr<const line::StationSnapshot> snapshot = s_.station.snapshot();
  const line::StationSnapshot& s = *snapshot;
  // Tiles are added but not removed while the window lives. Tile i stands for port i of the
  // snapshot, and the click message relies on that index.
  if (tiles_.size() < s.ports.size()) {
    while (tiles_.size() < s.ports.size()) {
      tiles_.push_back(std::make_unique<LineTile>(s_.instance, window_));
    }
    layout();
  }
  // newVerdicts_ is given the snapshot with the sound off too; the switch decides only whether a
  // sound is played.
  for (const run::Outcome& o : newVerdicts_.in(s)) {
    if (soundOn_) s_.sounds.play(lw::soundFor(o));
  }
  const std::vector<lw::TileView> views = lw::tileViews(s, s_.logPath, s_.now());
  // Stepped once per refresh, not per tile, so all tiles move their progress in the same frame. In
  // between, a tile whose view differs only in progress is skipped; another change is shown at
  // once.
  const bool progressFrame = frames_.step();
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (!progressFrame && lw::progressOnly(tiles_[i]->view(), views[i])) continue;
    const line::PortSnapshot& p = s.ports[i];
    tiles_[i]->show(lw::tileTitle(p.machine.port(), p.adapter), views[i]);
  }
  const bool stopped = !s.logFailure.empty();
  const std::string counts = lw::countsText(s.updated, s.failed, s.notOurs);
  // Setting the text repaints the control, so it is done only when the words differ.
  if (counts != countsShown_) {
    countsShown_ = counts;
    SetWindowTextW(counts_, wideOf(counts).c_str());
  }
  if (stopped && !IsWindowVisible(logWarning_)) {
    SetWindowTextW(logWarning_, wideOf(lw::logWarningText(s_.logPath, s.logError)).c_str());
    ShowWindow(logWarning_, SW_SHOWNA);
    layout();
  }
  // Every port let go after the close: the window may go.
  if (closing_ && s.interrupted && s.stopped) {
    // Set first, so that a refresh() during the destruction returns at once. Nothing may use the
    // tiles after DestroyWindow, as WM_DESTROY clears them.
    destroying_ = true;
    DestroyWindow(window_);
  }
}

void LineWindow::layout() {
  RECT client{};
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  const int pad = px(kPad);
  // `y` is the top of the space still free; each row placed moves it down.
  int y = pad;
  if (IsWindowVisible(logWarning_)) {
    const int height = px(kWarningPixels) * 3;  // two lines, for a long reason
    MoveWindow(logWarning_, pad, y, w - 2 * pad, height, TRUE);
    y += height + pad;
  }
  const int switchWidth = px(kWarningPixels * 6);
  const int countsHeight = px(kCountsPixels) * 3 / 2;
  // Three pads: left, right and between the two. At 96 DPI with w = 944 the switch is 108 wide,
  // the counts run from 8 to 820 and the switch from 828 to 936.
  MoveWindow(counts_, pad, y, w - 3 * pad - switchWidth, countsHeight, TRUE);
  MoveWindow(soundSwitch_, w - pad - switchWidth, y, switchWidth, countsHeight, TRUE);
  y += countsHeight;
  const int aboutHeight = px(kAboutPixels) * 3 / 2;
  MoveWindow(about_, pad, y, w - 2 * pad, aboutHeight, TRUE);
  y += aboutHeight + pad;

  const int count = static_cast<int>(tiles_.size());
  ShowWindow(emptyHint_, count == 0 ? SW_SHOWNA : SW_HIDE);
  if (count == 0) {
    MoveWindow(emptyHint_, pad * 3, y + pad * 2, std::max(0, w - 6 * pad),
               std::max(0, h - y - 4 * pad), TRUE);
    return;
  }
  // Each cell holds a tile and the pad to its right and below, so only the left pad comes off
  // here. With w = 944, a pad of 8 and 3 columns, cells are 312 wide and tiles 304, the last
  // ending at 936.
  const int fieldWidth = std::max(0, w - pad);
  const int fieldHeight = std::max(0, h - y);
  columns_ = lw::gridColumns(count, fieldWidth, fieldHeight);
  // Rounded up: 7 tiles in 3 columns need (7 + 2) / 3 = 3 rows. The column count must be at least
  // 1.
  const int rows = (count + columns_ - 1) / columns_;
  const int cellWidth = fieldWidth / columns_;
  const int cellHeight = fieldHeight / rows;
  for (int i = 0; i < count; ++i) {
    const int left = pad + (i % columns_) * cellWidth;
    const int top = y + (i / columns_) * cellHeight;
    tiles_[static_cast<std::size_t>(i)]->place(
        RECT{left, top, left + cellWidth - pad, top + cellHeight - pad}, dpi_);
  }
}

int LineWindow::px(int designPixels) const {
  return scaled(designPixels, dpi_);
}

void LineWindow::setFonts(UINT dpi) {
  // Kept in locals until the controls have them: assigning to the members now would delete fonts
  // still in use.
  GdiObject<HFONT> counts = makeFont(kCountsPixels, true, dpi);
  GdiObject<HFONT> about = makeFont(kAboutPixels, false, dpi);
  GdiObject<HFONT> warning = makeFont(kWarningPixels, true, dpi);
  setFont(counts_, counts.get());
  setFont(about_, about.get());
  setFont(emptyHint_, warning.get());
  setFont(logWarning_, warning.get());
  setFont(soundSwitch_, warning.get());
  // The controls have let go of the old fonts now.
  countsFont_ = std::move(counts);
  aboutFont_ = std::move(about);
  warningFont_ = std::move(warning);
}

void LineWindow::setIcons(UINT dpi) {
  IconHandle big = loadIcon(s_.instance, SM_CXICON, SM_CYICON, dpi);
  IconHandle small = loadIcon(s_.instance, SM_CXSMICON, SM_CYSMICON, dpi);
  // The window does not own its icons, so the old ones are replaced only after it has the new.
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  bigIcon_ = std::move(big);
  smallIcon_ = std::move(small);
}

void LineWindow::placeFrame() {
  // Where the system put it; on a small screen at a large scaling the designed frame may not
  // fit, and the window is then no larger than the work area and moved into it.
  RECT frame{};
  GetWindowRect(window_, &frame);
  SIZE outer = scaledOuterSize(kDesignFrame, kStyle, dpi_);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    // The size is cut before the position is clamped, or the upper bound could fall below the
    // lower, which std::clamp does not allow. A frame 1440 wide on a work area from 0 to 1366
    // becomes 1366 wide with its left at 0.
    outer.cx = std::min<LONG>(outer.cx, work.right - work.left);
    outer.cy = std::min<LONG>(outer.cy, work.bottom - work.top);
    frame.left = std::clamp<LONG>(frame.left, work.left, work.right - outer.cx);
    frame.top = std::clamp<LONG>(frame.top, work.top, work.bottom - outer.cy);
  }
  SetWindowPos(window_, nullptr, frame.left, frame.top, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void LineWindow::applyDpi(UINT dpi, const RECT& suggested) {
  // The operator may have sized the window: the system's suggestion keeps that size in the
  // new scaling, and where the window goes on the other monitor.
  dpi_ = dpi;
  // dpi_ is already the new one here, because SetWindowPos below can send WM_SIZE, and layout()
  // measures with it.
  setFonts(dpi);
  setIcons(dpi);
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Laid out even where the size stayed (and no WM_SIZE came).
  layout();
  InvalidateRect(window_, nullptr, TRUE);
}

bool LineWindow::writing() const {
  const auto& ports = s_.station.snapshot()->ports;
  return std::any_of(ports.begin(), ports.end(), [](const line::PortSnapshot& p) {
    return p.machine.stage() == line::PortMachine::Stage::Updating;
  });
}

bool LineWindow::askOperator(HWND owner) {
  wchar_t title[256] = {};
  GetWindowTextW(owner, title, 256);
  // The second button, No, is the default, so a stray Enter does not stop a transfer. A box that
  // could not be shown returns 0 and counts as No too.
  return MessageBoxW(owner, wideOf(lw::closeQuestionText()).c_str(), title,
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// The station goes on while the question is open: a transfer may end meanwhile, and is then
// recorded as it ended.
void LineWindow::requestClose() {
  if (closing_) return;
  if (writing()) {
    const auto& confirm = s_.confirmStop ? s_.confirmStop : &LineWindow::askOperator;
    if (!confirm(window_)) return;
  }
  // Asked again because the box runs a message loop of its own: the session may have ended
  // meanwhile and set closing_.
  if (!closing_) stop();
}

// As Ctrl+C ends the watch: a transfer under way ends as interrupted, a device awaiting its
// restart is recorded without it, every port is let go; the window closes once that is done.
void LineWindow::stop() {
  closing_ = true;
  s_.station.interrupt();
}

// Windows is logging off or shutting down and will not wait for a question: the process ends
// when this returns, so here the window does wait for the ports to be let go.
void LineWindow::endSession() {
  if (!closing_) {
    closing_ = true;
    s_.station.interrupt();
  }
  // Waits even when a close was already under way, since the station may not have stopped yet.
  s_.station.waitUntilStopped(kEndSessionWait);
}

LRESULT CALLBACK LineWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stores the `this` given to CreateWindowExW. Messages that come before it, such as the first
  // WM_GETMINMAXINFO, find no object and get the default handling.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<LineWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle(window, message, wParam, lParam);
}

LRESULT LineWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kRefreshTimer) refresh();
      return 0;
    case WM_SIZE:
      // WM_SIZE can come while CreateWindowExW still runs, before window_ and the controls exist.
      if (window_ != nullptr) layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      const SIZE smallest = scaledOuterSize(kDesignSmallest, kStyle, dpi_);
      limits->ptMinTrackSize = POINT{smallest.cx, smallest.cy};
      return 0;
    }
    case WM_DPICHANGED:
      applyDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case LineTile::kGoOnMessage: {
      for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i]->handle() == reinterpret_cast<HWND>(lParam)) s_.station.goOn(i);
      }
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kSoundSwitchId && HIWORD(wParam) == BN_CLICKED) {
        // The automatic check box has already changed its own state, so it is read back, not
        // toggled.
        soundOn_ = SendMessageW(soundSwitch_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        s_.soundSetting.remember(soundOn_);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == logWarning_) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const lw::TileColours c = lw::logWarningColours();
        SetTextColor(dc, RGB(c.text.r, c.text.g, c.text.b));
        SetBkColor(dc, RGB(c.background.r, c.background.g, c.background.b));
        // The brush fills the control and SetBkColor the ground behind the letters, so both use
        // the same colour. The brush stays the window's own.
        return reinterpret_cast<LRESULT>(warningBrush_.get());
      }
      break;
    case WM_CLOSE:
      requestClose();
      // Not passed on: the default handling of WM_CLOSE would destroy the window at once.
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // Zero means the session goes on after all, so nothing is interrupted before this message.
      if (wParam != 0) endSession();
      return 0;
    case WM_DESTROY:
      // WM_DESTROY reaches the parent before its children are destroyed, so the tiles are deleted
      // while their windows still exist.
      KillTimer(window, kRefreshTimer);
      // The tiles are the window's children and go with it.
      tiles_.clear();
      if (!quietly_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // The last message: the null tells handle()'s callers and the destructor that the window is
      // gone.
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace app::win32
