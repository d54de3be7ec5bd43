/*
 * Fits a picture into a box without distorting it. drawFitted() paints the background, asks
 * fitCentered() for the place relative to the box's corner and stretches the bitmap there through
 * a temporary memory DC.
 */
#include "app/win32/fitted_picture.h"

namespace app::win32 {

RECT fitCentered(SIZE picture, SIZE box) {
  if (picture.cx <= 0 || picture.cy <= 0 || box.cx <= 0 || box.cy <= 0) return RECT{0, 0, 0, 0};
  LONG width = box.cx;
  LONG height = box.cy;
  // Compare the aspects without rounding: the box is the taller one when this holds.
  if (static_cast<long long>(picture.cx) * box.cy < static_cast<long long>(picture.cy) * box.cx) {
    // The height limits here, otherwise the width does: a 200 x 100 picture in a 100 x 100 box
    // keeps width 100, gets height 50 and lands at (0, 25)-(100, 75).
    width = static_cast<LONG>(static_cast<long long>(picture.cx) * box.cy / picture.cy);
  } else {
    height = static_cast<LONG>(static_cast<long long>(picture.cy) * box.cx / picture.cx);
  }
  const LONG left = (box.cx - width) / 2;
  const LONG top = (box.cy - height) / 2;
  return RECT{left, top, left + width, top + height};
}

void drawFitted(HDC dc, const RECT& box, HBITMAP bitmap, HBRUSH background) {
  // Filled before the bitmap is looked at, so a null bitmap still leaves a clean box.
  FillRect(dc, &box, background);
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0) return;
  const RECT place = fitCentered(SIZE{info.bmWidth, info.bmHeight},
                                 SIZE{box.right - box.left, box.bottom - box.top});
  HDC source = CreateCompatibleDC(dc);
  if (source == nullptr) return;
  const HGDIOBJ previous = SelectObject(source, bitmap);
  if (SetStretchBltMode(dc, HALFTONE) != 0) {
    // Halftone stretching needs the brush origin set again afterwards.
    SetBrushOrgEx(dc, 0, 0, nullptr);
  } else {
    SetStretchBltMode(dc, COLORONCOLOR);
  }
  StretchBlt(dc, box.left + place.left, box.top + place.top, place.right - place.left,
             place.bottom - place.top, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  // The bitmap belongs to the caller and must be out of the DC before the DC goes.
  SelectObject(source, previous);
  DeleteDC(source);
}

}  // namespace app::win32
