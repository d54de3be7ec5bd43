#pragma once

#include <windows.h>

#include <vector>

#include "app/win32/gdi_handles.h"

namespace app::win32 {

inline constexpr const wchar_t* kControlFontFace = L"MS Sans Serif";

// The controls' font at `points` on a screen of `dpi`, with Cyrillic letters. Where "MS Sans
// Serif" is missing (or has no Cyrillic letters) the font mapper gives the nearest
// sans-serif face of that size.
GdiObject<HFONT> makeControlFont(int points, bool bold, UINT dpi);

// The window's fonts at one DPI, each made the first time a control asks for it and kept
// while the controls show it, since a control only borrows the font it is given.
class ControlFonts {
 public:
  explicit ControlFonts(UINT dpi) : dpi_(dpi) {}
  ControlFonts(ControlFonts&&) = default;
  ControlFonts& operator=(ControlFonts&&) = default;

  HFONT get(int points, bool bold);
  UINT dpi() const { return dpi_; }

 private:
  UINT dpi_;
  struct Made {
    int points;
    bool bold;
    GdiObject<HFONT> font;
  };
  std::vector<Made> made_;
};

}  // namespace app::win32
