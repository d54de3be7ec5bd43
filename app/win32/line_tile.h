#pragma once

#include <windows.h>

#include <string>

#include "app/line_window/tile_view.h"
#include "app/win32/gdi_handles.h"

namespace app::win32 {

// One watched port on the line window: a child window in the look's colour that draws its
// fields itself. Its own text is all of them, line by line, which screen readers and tests
// read. One window and not a control per field: a transfer changes three fields five times a
// second on every tile, and each control would repaint itself apart, a round trip to the
// system each; the tile repaints the fields that changed in one paint. The headline's symbol
// is drawn as shapes, since the screen's fonts may have no such character.
class LineTile {
 public:
  static constexpr const wchar_t* kClassName = L"QuorvandellLineTile";
  // Posted to the parent, with the tile's handle as lParam, when the operator clicks a tile
  // whose port waits for them.
  static constexpr UINT kGoOnMessage = WM_APP + 4;

  enum class Field { Title, Headline, Activity, Device, Progress, TimeLeft, Detail };
  static constexpr int kFields = 7;

  // Where a field is drawn in the tile's client area, in which font, and whether its words
  // wrap onto more lines.
  struct Place {
    RECT box{};
    HFONT font = nullptr;
    bool wraps = false;
  };

  LineTile(HINSTANCE instance, HWND parent);
  ~LineTile();
  LineTile(const LineTile&) = delete;
  LineTile& operator=(const LineTile&) = delete;

  HWND handle() const { return tile_; }
  const line_window::TileView& view() const { return view_; }
  const std::string& title() const { return title_; }
  Place fieldPlace(Field field) const;
  // The words `field` shows now ("" for the bar).
  std::string text(Field field) const;

  // Only what changed is drawn again: the tile is shown anew ten times a second.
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
  void paint(HDC dc, const RECT& dirty);
  void drawHeadline(HDC dc, const RECT& box);
  void drawBar(HDC dc, const RECT& box);
  RECT& boxOf(Field field) { return boxes_[static_cast<int>(field)]; }
  const RECT& boxOf(Field field) const { return boxes_[static_cast<int>(field)]; }

  HWND tile_ = nullptr;
  std::string title_;
  line_window::TileView view_;
  bool shown_ = false;
  RECT boxes_[kFields] = {};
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
