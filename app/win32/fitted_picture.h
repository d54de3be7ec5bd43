#pragma once

#include <windows.h>

namespace app::win32 {

// Where a picture of `picture` size goes inside a `box`: as large as fits with its aspect
// kept, centred; a half-pixel margin rounds to none.
RECT fitCentered(SIZE picture, SIZE box);

// Draws `bitmap` fitted into `box` with smooth (halftone) stretching where the system
// offers it, plain colour-on-colour otherwise; the strips it leaves get `background`.
void drawFitted(HDC dc, const RECT& box, HBITMAP bitmap, HBRUSH background);

}  // namespace app::win32
