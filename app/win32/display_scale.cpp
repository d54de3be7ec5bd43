#include "app/win32/display_scale.h"

namespace app::win32 {
namespace {

// The per-monitor functions came with Windows 10 1607; they are looked up, not imported, so
// that the programs still start on an older system, where one DPI serves every monitor.
template <class Function>
Function user32Function(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // Through the generic function type, which the compiler accepts any function pointer from.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

using DpiForWindow = UINT(WINAPI*)(HWND);
using SystemMetricsForDpi = int(WINAPI*)(int, UINT);
using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

UINT screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

}  // namespace

UINT dpiOf(HWND window) {
  static const auto forWindow = user32Function<DpiForWindow>("GetDpiForWindow");
  const UINT dpi = forWindow != nullptr && window != nullptr ? forWindow(window) : 0;
  return dpi != 0 ? dpi : screenDpi();
}

window::Place scaled(const window::Place& place, UINT dpi) {
  const int left = scaled(place.left, dpi);
  const int top = scaled(place.top, dpi);
  return window::Place{left, top, scaled(place.left + place.width, dpi) - left,
                       scaled(place.top + place.height, dpi) - top};
}

int systemMetric(int index, UINT dpi) {
  static const auto forDpi = user32Function<SystemMetricsForDpi>("GetSystemMetricsForDpi");
  if (forDpi != nullptr) return forDpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(screenDpi()));
}

SIZE outerSize(SIZE client, DWORD style, UINT dpi) {
  static const auto forDpi = user32Function<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT box{0, 0, client.cx, client.cy};
  if (forDpi == nullptr || !forDpi(&box, style, FALSE, 0, dpi)) {
    AdjustWindowRectEx(&box, style, FALSE, 0);
  }
  return SIZE{box.right - box.left, box.bottom - box.top};
}

SIZE scaledOuterSize(SIZE design, DWORD style, UINT dpi) {
  const SIZE frame = outerSize(SIZE{0, 0}, style, kDesignDpi);
  return outerSize(SIZE{scaled(design.cx - frame.cx, dpi), scaled(design.cy - frame.cy, dpi)},
                   style, dpi);
}

}  // namespace app::win32
