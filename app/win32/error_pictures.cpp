#include "app/win32/error_pictures.h"

#include <string>

namespace app::win32 {
namespace {

// The sizes pictures.rc.in names ERRORSIGN<side>; BITMAP0 is the large one.
constexpr int kDrawnSides[] = {14, 17, 21, 25, 28};

HBITMAP loadBitmap(HINSTANCE instance, const wchar_t* name) {
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

}  // namespace

ErrorPictures::ErrorPictures(HINSTANCE instance) {
  for (const int side : kDrawnSides) {
    const std::wstring name = L"ERRORSIGN" + std::to_wstring(side);
    if (HBITMAP b = loadBitmap(instance, name.c_str())) pictures_.push_back({side, GdiObject(b)});
  }
  if (HBITMAP large = loadBitmap(instance, L"BITMAP0")) {
    BITMAP info{};
    GetObjectW(large, sizeof info, &info);
    pictures_.push_back({info.bmWidth, GdiObject(large)});
  }
}

HBITMAP ErrorPictures::forSide(int side) const {
  std::vector<int> sides;
  for (const Picture& p : pictures_) sides.push_back(p.side);
  const int at = pick(sides, side);
  return at < 0 ? nullptr : pictures_[static_cast<std::size_t>(at)].bitmap.get();
}

int ErrorPictures::pick(const std::vector<int>& sides, int side) {
  int best = -1;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const int s = sides[i];
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const int b = sides[static_cast<std::size_t>(best)];
    // Larger than needed beats smaller (shrinking loses less than enlarging); among the
    // larger ones the nearest, among the smaller ones the largest.
    const bool better = (s >= side && (b < side || s < b)) || (s < side && b < side && s > b);
    if (better) best = static_cast<int>(i);
  }
  return best;
}

}  // namespace app::win32
