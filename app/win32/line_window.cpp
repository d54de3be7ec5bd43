#include "app/win32/line_window.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/line_window/line_words.h"
#include "app/line_window/tile_grid.h"
#include "app/line_window/tile_look.h"
#include "app/line_window/tile_view.h"
#include "app/win32/text_convert.h"

namespace app::win32 {

namespace lw = app::line_window;

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr int kSoundSwitchId = 101;
constexpr const wchar_t* kFace = L"Tahoma";
constexpr int kPad = 8;
constexpr int kCountsPixels = 28;
constexpr int kAboutPixels = 15;
constexpr int kWarningPixels = 18;
// A session that ends gives the transfers this long to stop before the window goes anyway.
constexpr std::chrono::milliseconds kEndSessionWait(5000);

GdiObject<HFONT> makeFont(int pixels, bool bold) {
  return GdiObject<HFONT>(CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, kFace));
}

void registerClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.hIcon = LoadIconW(instance, L"ASMA");
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  cls.lpszClassName = LineWindow::kClassName;
  RegisterClassExW(&cls);
}

HWND makeChild(HWND parent, HINSTANCE instance, const wchar_t* cls, DWORD style, HFONT font,
               const std::string& text, int id = 0) {
  HWND child =
      CreateWindowExW(0, cls, fromUtf8(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

}  // namespace

LineWindow::LineWindow(Setup setup)
    : s_(std::move(setup)),
      countsFont_(makeFont(kCountsPixels, true)),
      aboutFont_(makeFont(kAboutPixels, false)),
      warningFont_(makeFont(kWarningPixels, true)),
      warningBrush_(CreateSolidBrush([] {
        const lw::Rgb c = lw::tileColours(lw::TileLook::Attention).background;
        return RGB(c.r, c.g, c.b);
      }())),
      soundOn_(s_.soundSetting.on()) {
  registerClass(s_.instance, &LineWindow::procedure);
  window_ = CreateWindowExW(0, kClassName, fromUtf8(lw::windowTitle(s_.editionLabel)).c_str(),
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                            960, 640, nullptr, nullptr, s_.instance, this);
  if (window_ == nullptr) return;
  const HINSTANCE i = s_.instance;
  logWarning_ = makeChild(window_, i, L"STATIC", SS_LEFT | SS_NOPREFIX, warningFont_.get(), "");
  counts_ = makeChild(window_, i, L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, countsFont_.get(),
                      lw::countsText(0, 0, 0));
  about_ = makeChild(window_, i, L"STATIC", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
                     aboutFont_.get(), lw::aboutText(s_.editionLabel, s_.imageSha256, s_.logPath));
  soundSwitch_ = makeChild(window_, i, L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                           warningFont_.get(), lw::soundSwitchText(), kSoundSwitchId);
  SendMessageW(soundSwitch_, BM_SETCHECK, soundOn_ ? BST_CHECKED : BST_UNCHECKED, 0);
  refresh();
  layout();
  SetTimer(window_, kRefreshTimer, kRefreshMilliseconds, nullptr);
}

LineWindow::~LineWindow() {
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
  const std::shared_ptr<const line::StationSnapshot> snapshot = s_.station.snapshot();
  const line::StationSnapshot& s = *snapshot;
  if (tiles_.size() < s.ports.size()) {
    while (tiles_.size() < s.ports.size()) {
      tiles_.push_back(std::make_unique<LineTile>(s_.instance, window_));
    }
    layout();
  }
  for (const run::Outcome& o : newVerdicts_.in(s)) {
    if (soundOn_) s_.sounds.play(lw::soundFor(o));
  }
  const double now = s_.now();
  for (std::size_t i = 0; i < s.ports.size(); ++i) {
    const line::PortSnapshot& p = s.ports[i];
    tiles_[i]->show(lw::tileTitle(p.machine.port(), p.adapter),
                    lw::tileView(p.machine, p.progress, now));
  }
  const std::string counts = lw::countsText(s.updated, s.failed, s.notOurs);
  if (counts != countsShown_) {
    countsShown_ = counts;
    SetWindowTextW(counts_, fromUtf8(counts).c_str());
  }
  const std::string& why = s.logFailure;
  if (!why.empty() && !IsWindowVisible(logWarning_)) {
    SetWindowTextW(logWarning_, fromUtf8(lw::logWarningText(why)).c_str());
    ShowWindow(logWarning_, SW_SHOWNA);
    layout();
  }
  // Every port let go after the close: the window may go.
  if (closing_ && s.interrupted && s.stopped) {
    destroying_ = true;
    DestroyWindow(window_);
  }
}

void LineWindow::layout() {
  RECT client{};
  GetClientRect(window_, &client);
  const int w = client.right, h = client.bottom;
  int y = kPad;
  if (IsWindowVisible(logWarning_)) {
    const int height = kWarningPixels * 3;  // two lines, for a long reason
    MoveWindow(logWarning_, kPad, y, w - 2 * kPad, height, TRUE);
    y += height + kPad;
  }
  const int switchWidth = kWarningPixels * 6;
  const int countsHeight = kCountsPixels * 3 / 2;
  MoveWindow(counts_, kPad, y, w - 3 * kPad - switchWidth, countsHeight, TRUE);
  MoveWindow(soundSwitch_, w - kPad - switchWidth, y, switchWidth, countsHeight, TRUE);
  y += countsHeight;
  const int aboutHeight = kAboutPixels * 3 / 2;
  MoveWindow(about_, kPad, y, w - 2 * kPad, aboutHeight, TRUE);
  y += aboutHeight + kPad;

  const int count = static_cast<int>(tiles_.size());
  if (count == 0) return;
  const int fieldWidth = std::max(0, w - kPad);
  const int fieldHeight = std::max(0, h - y);
  columns_ = lw::gridColumns(count, fieldWidth, fieldHeight);
  const int rows = (count + columns_ - 1) / columns_;
  const int cellWidth = fieldWidth / columns_;
  const int cellHeight = fieldHeight / rows;
  for (int i = 0; i < count; ++i) {
    const int left = kPad + (i % columns_) * cellWidth;
    const int top = y + (i / columns_) * cellHeight;
    tiles_[static_cast<std::size_t>(i)]->place(
        RECT{left, top, left + cellWidth - kPad, top + cellHeight - kPad});
  }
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
  return MessageBoxW(owner, fromUtf8(lw::closeQuestionText()).c_str(), title,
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
  s_.station.waitUntilStopped(kEndSessionWait);
}

LRESULT CALLBACK LineWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
      if (window_ != nullptr) layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = POINT{480, 320};
      return 0;
    }
    case LineTile::kGoOnMessage: {
      for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i]->handle() == reinterpret_cast<HWND>(lParam)) s_.station.goOn(i);
      }
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kSoundSwitchId && HIWORD(wParam) == BN_CLICKED) {
        soundOn_ = SendMessageW(soundSwitch_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        s_.soundSetting.remember(soundOn_);
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == logWarning_) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const lw::TileColours c = lw::tileColours(lw::TileLook::Attention);
        SetTextColor(dc, RGB(c.text.r, c.text.g, c.text.b));
        SetBkColor(dc, RGB(c.background.r, c.background.g, c.background.b));
        return reinterpret_cast<LRESULT>(warningBrush_.get());
      }
      break;
    case WM_CLOSE:
      requestClose();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != 0) endSession();
      return 0;
    case WM_DESTROY:
      KillTimer(window, kRefreshTimer);
      // The tiles are the window's children and go with it.
      tiles_.clear();
      if (!quietly_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      window_ = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace app::win32
