#pragma once

#include <windows.h>

#include "flow/window_description.h"

namespace app::win32 {

// The window is designed in pixels of a 96 DPI screen (100 % scaling). The programs declare
// per-monitor DPI awareness, so the system no longer stretches the window as a bitmap: the
// window scales every place, font and picture itself by its monitor's DPI, and again when it
// is moved to a monitor of another scaling.
inline constexpr UINT kDesignDpi = USER_DEFAULT_SCREEN_DPI;

// The DPI the window is shown at now. Systems older than Windows 10 (1607) have one DPI for
// every monitor, the screen's.
UINT dpiOf(HWND window);

// A length of the design scaled to `dpi`, rounded to the nearest pixel.
inline int scaled(int designPixels, UINT dpi) {
  return MulDiv(designPixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}
// A place of the design at `dpi`: its edges are scaled, so that controls that meet at 96 DPI
// meet at any scaling.
window::Place scaled(const window::Place& place, UINT dpi);

// A system metric (SM_CXICON, ...) as the system gives it to a window at `dpi`.
int systemMetric(int index, UINT dpi);

// The outer size of a top-level window of `style` around a client area of `client`, with the
// frame and title bar the system draws at `dpi`.
SIZE outerSize(SIZE client, DWORD style, UINT dpi);

// The outer size at `dpi` of a top-level window of `style` whose outer size at 96 DPI is
// `design`: the client area scaled, the frame and title bar as the system draws them at `dpi`.
// At 96 DPI it is `design`.
SIZE scaledOuterSize(SIZE design, DWORD style, UINT dpi);

}  // namespace app::win32
