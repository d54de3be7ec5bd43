#include "app/win32/control_font.h"

namespace app::win32 {

// The character set is Cyrillic, not the system's default: every text is Russian. On the
// Russian desktops the default is Cyrillic anyway; elsewhere the default would pick a
// Western "MS Sans Serif" without these letters, and Cyrillic makes the mapper choose the
// nearest face that has them.
GdiObject<HFONT> makeControlFont(int points, bool bold, UINT dpi) {
  const int height = -MulDiv(points, static_cast<int>(dpi), 72);
  return GdiObject<HFONT>(CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                      FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      VARIABLE_PITCH | FF_SWISS, kControlFontFace));
}

HFONT ControlFonts::get(int points, bool bold) {
  for (const Made& m : made_) {
    if (m.points == points && m.bold == bold) return m.font.get();
  }
  made_.push_back(Made{points, bold, makeControlFont(points, bold, dpi_)});
  return made_.back().font.get();
}

}  // namespace app::win32
