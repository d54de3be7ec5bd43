#pragma once

#include <windows.h>

#include <string>

#include "app/line_window/tile_view.h"
#include "app/win32/gdi_handles.h"

namespace app::win32 {

// One watched port on the line window: a child window in the look's colour with a static
// control per field, so that each field's words are a control's text (read by screen readers
// and by tests alike); the tile's own text is all of them, line by line. The headline is drawn
// by the tile, its symbol as shapes, since the screen's fonts may have no such character.
class LineTile {
 public:
  static constexpr const wchar_t* kClassName = L"QuorvandellLineTile";
  // Posted to the parent, with the tile's handle as lParam, when the operator clicks a tile
  // whose port waits for them.
  static constexpr UINT kGoOnMessage = WM_APP + 4;

  struct Parts {
    HWND title = nullptr;
    HWND headline = nullptr;
    HWND activity = nullptr;
    HWND device = nullptr;
    HWND progress = nullptr;
    HWND timeLeft = nullptr;
    HWND detail = nullptr;
  };

  LineTile(HINSTANCE instance, HWND parent);
  ~LineTile();
  LineTile(const LineTile&) = delete;
  LineTile& operator=(const LineTile&) = delete;

  HWND handle() const { return tile_; }
  const Parts& parts() const { return parts_; }
  const line_window::TileView& view() const { return view_; }

  // Only what changed is set again: the tile is shown anew ten times a second.
  void show(const std::string& title, const line_window::TileView& view);
  // Places the tile in its parent, on a window shown at `dpi`; its fonts follow its size.
  void place(const RECT& box, UINT dpi);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void arrange();
  // The headline's words on one line: as large as the tile gives them, smaller where they would
  // not fit its width, cut short only below the smallest size.
  void fitHeadline();
  void drawHeadline(const DRAWITEMSTRUCT& item);

  HWND tile_ = nullptr;
  Parts parts_;
  std::string title_;
  line_window::TileView view_;
  bool shown_ = false;
  GdiObject<HBRUSH> brush_;
  COLORREF background_ = 0;
  COLORREF text_ = 0;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  int fontHeight_ = 0;      // of the body; the fonts are made anew when it changes
  int headlineHeight_ = 0;  // the most the tile gives the headline
  int headlinePixels_ = 0;  // the headline's font, fitted to its words
  GdiObject<HFONT> bodyFont_;
  GdiObject<HFONT> titleFont_;
  GdiObject<HFONT> headlineFont_;
  MemoryDc measure_;  // where the headline is measured
};

}  // namespace app::win32
