#pragma once

// The real Win32 window with the whole flow behind it, over a scripted line, and what the
// window tests ask of its controls. Needs a display (under Wine: an X server).

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/control_layout.h"
#include "app/win32/updater_window.h"
#include "chain_window.h"
#include "fake_serial.h"
#include "flow/main_scheme.h"
#include "sample_image.h"
#include "scripted_device.h"

namespace windows_tests {

using namespace std::chrono_literals;

inline const std::wstring kLabel = L"Версия ПО для обновления:8.5 (с защитой симисторов)";

inline std::wstring textOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

inline RECT clientPlace(HWND control) {
  RECT box{};
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&box), 2);
  return box;
}

inline bool hasStyle(HWND window, LONG_PTR style) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & style) == style;
}
// A control's own visibility, whether or not the window around it is shown.
inline bool shown(HWND control) {
  return hasStyle(control, WS_VISIBLE);
}
inline bool hasExStyle(HWND window, LONG_PTR style) {
  return (GetWindowLongPtrW(window, GWL_EXSTYLE) & style) == style;
}

inline int pointsToPixels(int points) {
  HDC screen = GetDC(nullptr);
  const int pixels = MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The updater's window and flow over a scripted device of three blocks on COM3 (COM1 is
// listed too); the transfer through the real controls runs in full in the other tests. The
// window stays hidden unless a test looks at its pixels: without a window manager, hiding
// a shown window costs Wine a long wait.
struct Updater {
  static constexpr int kBlocks = 3;
  std::vector<std::uint8_t> image = testing_support::sampleImage(kBlocks * 256);
  testing_support::FakeLine line;
  testing_support::ScriptedDevice device{line};
  app::win32::UpdaterWindow window{GetModuleHandleW(nullptr), kLabel};
  app::MainScheme scheme{window.controls(), std::make_unique<testing_support::FakeBackend>(line),
                         image, window.ticks()};
  const app::win32::ControlHandles& c = window.handles();

  Updater() {
    device.blocks = kBlocks;
    line.ports = {"COM3", "COM1"};
    line.openable = {"COM3"};
    window.connect(&scheme);
    scheme.start();
  }
  ~Updater() { window.connect(nullptr); }

  // As the operator does: the arrow key in the port list's edit field.
  void chooseNextPort() {
    HWND edit = GetWindow(c.portList, GW_CHILD);
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(edit, WM_KEYUP, VK_DOWN, 0);
  }
  void identify() {
    chooseNextPort();
    ASSERT_TRUE(windows_tests::pumpUntil([&] { return !line.log.empty(); }, 5s));
    device.answerAll(line);
  }
  void click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
  void repaint() {
    RedrawWindow(window.handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
};

}  // namespace windows_tests
