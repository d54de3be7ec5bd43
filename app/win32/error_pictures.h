#pragma once

#include <windows.h>

#include <vector>

#include "app/win32/gdi_handles.h"

namespace app::win32 {

// The error sign as the program carries it: drawn at the sizes the window shows it at 100 to
// 200 % scaling, and once large. A picture shown at the size it was drawn at stays sharp; any
// other size is stretched down from the nearest larger one.
class ErrorPictures {
 public:
  explicit ErrorPictures(HINSTANCE instance);
  // The picture to draw into a square of `side` pixels: the one drawn at that size, otherwise
  // the smallest larger one, otherwise the largest; null when there is none.
  HBITMAP forSide(int side) const;

  // Of pictures `sides` pixels square, the index of the one for a square of `side`; -1 for
  // none.
  static int pick(const std::vector<int>& sides, int side);

 private:
  struct Picture {
    int side;
    GdiObject<HBITMAP> bitmap;
  };
  std::vector<Picture> pictures_;
};

}  // namespace app::win32
