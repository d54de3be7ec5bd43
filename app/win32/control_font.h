#pragma once

#include <windows.h>

#include "app/win32/gdi_handles.h"

namespace app::win32 {

inline constexpr const wchar_t* kControlFontFace = L"MS Sans Serif";

// The controls' font at `points` on this screen, with Cyrillic letters. Where "MS Sans
// Serif" is missing (or has no Cyrillic letters) the font mapper gives the nearest
// sans-serif face of that size.
GdiObject<HFONT> makeControlFont(int points, bool bold);

}  // namespace app::win32
