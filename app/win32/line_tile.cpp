/*
 * Draws one tile of the line window as a child window that paints all its fields itself. show()
 * takes a new view, refits the headline and repaints either everything (new look) or just the area
 * of the changed fields; place() and WM_SIZE lead to arrange(), which computes the field boxes and
 * fonts that painting relies on. WM_PAINT and show() share paint(), so both draw the same picture.
 * The tile must be given a size before its text can be seen, since fonts and boxes come from
 * arrange(). The window finds its object through GWLP_USERDATA, set while it is created.
 */
#include "app/win32/line_tile.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/win32/display_scale.h"
#include "link/win32/wide_text.h"

namespace app::win32 {

using serial::win32::wideOf;

using line_window::TileSymbol;

namespace {

constexpr const wchar_t* kFace = L"Tahoma";

COLORREF colourOf(line_window::Rgb c) {
  return RGB(c.r, c.g, c.b);
}

void registerClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.lpfnWndProc = procedure;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.lpszClassName = LineTile::kClassName;
  // Every tile after the first finds the class already there.
  RegisterClassExW(&cls);
}

// The negative height asks for the character height without internal leading, so `pixels` is the
// size of the letters rather than of the whole cell.
GdiObject<HFONT> makeFont(int pixels, bool bold) {
  return GdiObject<HFONT>(CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, kFace));
}

// The headline without the symbol in front, which is drawn as shapes.
std::string headlineWords(const line_window::TileView& v) {
  const std::string symbol = line_window::symbolText(line_window::tileSymbol(v.look));
  // Cut only when the symbol and a space really come first; any other headline stays whole.
  if (!symbol.empty() && v.headline.rfind(symbol + " ", 0) == 0) {
    return v.headline.substr(symbol.size() + 1);
  }
  return v.headline;
}

// The symbol in a square of `size` at (left, top), in the text's colour.
void drawSymbol(HDC dc, TileSymbol symbol, int left, int top, int size, COLORREF colour) {
  // Maps fractions of the square to pixels: with left 10 and size 28, x = 0.5 gives 24.
  const auto at = [&](double x, double y) {
    return POINT{left + static_cast<LONG>(x * size), top + static_cast<LONG>(y * size)};
  };
  LOGBRUSH stroke{BS_SOLID, colour, 0};
  // A seventh of the size, but at least 2 pixels: size 70 gives 10, size 10 would give 1 and is
  // raised to 2.
  const DWORD width = static_cast<DWORD>(std::max(2, size / 7));
  GdiObject<HPEN> pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, width,
                                   &stroke, 0, nullptr));
  GdiObject<HBRUSH> fill(CreateSolidBrush(colour));
  const HGDIOBJ oldPen = SelectObject(dc, pen.get());
  // Shapes are outlines unless a case selects the fill; the null brush keeps their insides as
  // background.
  const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  switch (symbol) {
    case TileSymbol::Check: {
      const std::array<POINT, 3> p{at(0.12, 0.55), at(0.4, 0.82), at(0.88, 0.18)};
      Polyline(dc, p.data(), static_cast<int>(p.size()));
      break;
    }
    case TileSymbol::Cross: {
      const std::array<POINT, 2> a{at(0.18, 0.18), at(0.82, 0.82)};
      const std::array<POINT, 2> b{at(0.82, 0.18), at(0.18, 0.82)};
      Polyline(dc, a.data(), 2);
      Polyline(dc, b.data(), 2);
      break;
    }
    case TileSymbol::Warning: {
      // Polyline does not close a figure, so the first corner is repeated at the end.
      const std::array<POINT, 4> t{at(0.5, 0.08), at(0.94, 0.9), at(0.06, 0.9), at(0.5, 0.08)};
      Polyline(dc, t.data(), static_cast<int>(t.size()));
      const std::array<POINT, 2> bar{at(0.5, 0.38), at(0.5, 0.6)};
      Polyline(dc, bar.data(), 2);
      // A stroke of almost no length: the pen's round ends make it a dot.
      const std::array<POINT, 2> dot{at(0.5, 0.75), at(0.5, 0.76)};
      Polyline(dc, dot.data(), 2);
      break;
    }
    case TileSymbol::Square: {
      SelectObject(dc, fill.get());
      const POINT a = at(0.18, 0.18), b = at(0.82, 0.82);
      Rectangle(dc, a.x, a.y, b.x, b.y);
      break;
    }
    case TileSymbol::Question: {
      RECT box{left, top, left + size, top + size};
      // Drawn in whatever font the DC holds, which is the headline's when drawHeadline() calls.
      SetTextColor(dc, colour);
      DrawTextW(dc, L"?", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      break;
    }
    case TileSymbol::None:
      break;
  }
  // The old objects go back before `pen` and `fill` are destroyed, as GDI does not delete a pen or
  // brush that is still selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// All the tile says, field by field: the tile's own text.
std::string wholeText(const std::string& title, const line_window::TileView& v) {
  std::string out = title;
  // Empty fields are skipped, so they leave no blank lines.
  for (const std::string* field : {&v.headline, &v.activity, &v.device, &v.timeLeft, &v.detail}) {
    if (!field->empty()) out += "\n" + *field;
  }
  return out;
}

}  // namespace

LineTile::LineTile(HINSTANCE instance, HWND parent) {
  registerClass(instance, &LineTile::procedure);
  // `this` travels in the creation parameters to procedure(). Messages sent before this call
  // returns find tile_ still null and get the default handling.
  tile_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                          instance, this);
}

LineTile::~LineTile() {
  // tile_ is null here if the parent was destroyed first. Otherwise DestroyWindow sends
  // WM_NCDESTROY back to handle() while the members are still alive.
  if (tile_ != nullptr) DestroyWindow(tile_);
}

LineTile::Place LineTile::fieldPlace(Field field) const {
  Place p;
  p.box = boxOf(field);
  switch (field) {
    case Field::Title:
      p.font = titleFont_.get();
      break;
    case Field::Headline:
      p.font = headlineFont_.get();
      break;
    case Field::Activity:
    case Field::Detail:
      p.font = bodyFont_.get();
      // These two may run over several lines; the other text fields are cut to one.
      p.wraps = true;
      break;
    case Field::Device:
    case Field::TimeLeft:
      p.font = bodyFont_.get();
      break;
    case Field::Progress:
      break;
  }
  return p;
}

std::string LineTile::text(Field field) const {
  switch (field) {
    case Field::Title:
      return title_;
    case Field::Headline:
      return view_.headline;
    case Field::Activity:
      return view_.activity;
    case Field::Device:
      return view_.device;
    case Field::TimeLeft:
      return view_.timeLeft;
    case Field::Detail:
      return view_.detail;
    case Field::Progress:
      break;
  }
  return {};
}

void LineTile::show(const std::string& title, const line_window::TileView& view) {
  // shown_ makes the first call go through even if the view equals a default one; without it the
  // colours and the brush would not be set.
  if (shown_ && title == title_ && view == view_) return;
  const line_window::TileView was = view_;
  const std::string titleWas = title_;
  const bool newLook = !shown_ || view.look != was.look;
  shown_ = true;
  title_ = title;
  view_ = view;
  if (newLook) {
    const line_window::TileColours c = line_window::tileColours(view.look);
    background_ = colourOf(c.background);
    text_ = colourOf(c.text);
    // The assignment swaps, so the previous brush is deleted with the temporary.
    brush_ = GdiObject<HBRUSH>(CreateSolidBrush(background_));
  }
  // The look matters as well as the words, because its symbol takes up width. This comes before
  // any painting so that the headline is drawn in the fitted font.
  if (newLook || view.headline != was.headline) fitHeadline();
  SetWindowTextW(tile_, wideOf(wholeText(title, view)).c_str());
  // A new look is painted whole at once, its words in its colours on its background.
  if (newLook) {
    RedrawWindow(tile_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return;
  }
  // Otherwise only the fields that changed, drawn at once over their own background. Left to a
  // paint (invalidate, WM_PAINT, BeginPaint and EndPaint), sixteen tiles changing five times a
  // second cost the window's thread twice as much under Wine, each step a round trip to the
  // system; what the system asks to have painted again still comes as WM_PAINT.
  RECT dirty{};
  // UnionRect ignores an empty rectangle, so the first change sets the area and later ones extend
  // it. The result is one bounding box: if the title and the detail change, the fields between
  // them are redrawn too.
  const auto changed = [&](bool differs, Field field) {
    if (differs) UnionRect(&dirty, &dirty, &boxOf(field));
  };
  changed(title != titleWas, Field::Title);
  changed(view.headline != was.headline, Field::Headline);
  changed(view.activity != was.activity, Field::Activity);
  changed(view.device != was.device, Field::Device);
  changed(view.percent != was.percent, Field::Progress);
  changed(view.timeLeft != was.timeLeft, Field::TimeLeft);
  changed(view.detail != was.detail, Field::Detail);
  if (IsRectEmpty(&dirty)) return;
  if (HDC dc = GetDC(tile_)) {
    // paint() draws whole every field it touches; the clip keeps that inside the area it has just
    // filled, so no smoothed text is drawn over itself outside it.
    IntersectClipRect(dc, dirty.left, dirty.top, dirty.right, dirty.bottom);
    paint(dc, dirty);
    ReleaseDC(tile_, dc);
  }
}

void LineTile::place(const RECT& box, UINT dpi) {
  // Set before the move, because a change of size sends WM_SIZE, and so arrange(), from within
  // MoveWindow.
  dpi_ = dpi;
  MoveWindow(tile_, box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
  // Needed even so: a move that keeps the size sends no WM_SIZE, though the DPI may have changed.
  arrange();
}

void LineTile::arrange() {
  RECT client{};
  GetClientRect(tile_, &client);
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return;
  // Sized for reading from a distance: the body by the tile's height, the headline as large
  // as its longest words allow in the tile's width; the bounds are the design's at 96 DPI.
  const auto px = [&](int designPixels) { return scaled(designPixels, dpi_); };
  const int body = std::clamp(std::min(h / 13, w / 22), px(11), px(26));
  const int headline = std::clamp(std::min(h * 2 / 9, w / 10), px(16), px(110));
  // The body fonts depend on this height alone, so they are kept while it stays the same.
  if (body != fontHeight_) {
    fontHeight_ = body;
    bodyFont_ = makeFont(body, false);
    titleFont_ = makeFont(body, true);
  }
  headlineHeight_ = headline;
  const int pad = std::max(px(4), h / 30);
  const int inner = w - 2 * pad;
  int y = pad;
  // Places a field at the current y without advancing it, which lets the bar and the time share a
  // row.
  const auto row = [&](Field field, int height, int left, int width) {
    boxOf(field) = RECT{left, y, left + width, y + height};
  };
  const int line = body * 4 / 3;
  row(Field::Title, line, pad, inner);
  y += line;
  const int headlineRow = headline * 5 / 4;
  row(Field::Headline, headlineRow, pad, inner);
  y += headlineRow;
  row(Field::Activity, line * 2, pad, inner);
  y += line * 2;
  row(Field::Device, line, pad, inner);
  y += line;
  // "нет ответа 12 с" whole beside the bar.
  const int timeWidth = inner * 2 / 5;
  row(Field::Progress, line, pad, inner - timeWidth - pad);
  row(Field::TimeLeft, line, pad + inner - timeWidth, timeWidth);
  y += line + pad / 2;
  // The detail takes what is left, but never less than a line, even if that runs past the bottom
  // of a very low tile.
  row(Field::Detail, std::max(line, h - pad - y), pad, inner);
  // Reads the headline's box and headlineHeight_, so both must be set by now.
  fitHeadline();
  InvalidateRect(tile_, nullptr, FALSE);
}

// Finds a font size at which the symbol and words fit the headline's box, starting from the full
// height each time so that a shorter headline grows back. Words still too wide at the smallest
// size are cut with an ellipsis when drawn.
void LineTile::fitHeadline() {
  const RECT& box = boxOf(Field::Headline);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  if (width <= 0 || headlineHeight_ <= 0) return;
  const std::wstring words = wideOf(headlineWords(view_));
  const bool symbol = line_window::tileSymbol(view_.look) != TileSymbol::None;
  // Measured apart from the screen: the headline changes with every percent of a transfer.
  HDC dc = measure_.get();
  // The width of the symbol and the words in `font`, as drawHeadline() puts them.
  const auto widthIn = [&](HFONT font) {
    const HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE extent{};
    GetTextExtentPoint32W(dc, words.c_str(), static_cast<int>(words.size()), &extent);
    SelectObject(dc, oldFont);
    // Must match drawHeadline(): the symbol is as high as the font's ascent, limited by the row,
    // plus a third as gap. An ascent of 30 adds 40 pixels.
    const int size = std::min<int>(metrics.tmAscent, height);
    return extent.cx + (symbol ? size + size / 3 : 0);
  };
  const int smallest = std::min(headlineHeight_, scaled(16, dpi_));
  int pixels = headlineHeight_;
  GdiObject<HFONT> made;
  HFONT font = headlineFont_.get();
  // The current font is reused for measuring when it already has the full height.
  if (pixels != headlinePixels_ || font == nullptr) {
    made = makeFont(pixels, true);
    font = made.get();
  }
  for (int need = widthIn(font); need > width && pixels > smallest; need = widthIn(font)) {
    // Shrinks in proportion, then measures again, since text width does not follow the height
    // exactly. At 44 pixels needing 600 of 424, the next try is 31. Each round loses at least a
    // pixel unless the lower limit is reached, so the loop ends.
    pixels = std::max(smallest, std::min(pixels - 1, pixels * width / need));
    made = makeFont(pixels, true);
    font = made.get();
  }
  // No new font means that the current one, at full height, still fits.
  if (made.get() == nullptr) return;
  // The swap leaves the old font in `made`, which deletes it on return; widthIn() has already
  // taken it out of the DC.
  headlineFont_ = std::move(made);
  headlinePixels_ = pixels;
  InvalidateRect(tile_, &box, FALSE);
}

void LineTile::paint(HDC dc, const RECT& dirty) {
  FillRect(dc, &dirty, brush_.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_);
  for (int i = 0; i < kFields; ++i) {
    const auto field = static_cast<Field>(i);
    RECT box = boxOf(field);
    RECT overlap{};
    // Fields outside the dirty area were not erased and must not be drawn again.
    if (!IntersectRect(&overlap, &box, &dirty)) continue;
    if (field == Field::Headline) {
      drawHeadline(dc, box);
      continue;
    }
    if (field == Field::Progress) {
      drawBar(dc, box);
      continue;
    }
    const Place p = fieldPlace(field);
    UINT format = DT_NOPREFIX | DT_END_ELLIPSIS;
    format |= p.wraps ? DT_WORDBREAK : DT_SINGLELINE;
    format |= field == Field::TimeLeft ? DT_RIGHT : DT_LEFT;
    const std::wstring words = wideOf(text(field));
    const HGDIOBJ oldFont = SelectObject(dc, p.font);
    DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &box, format);
    SelectObject(dc, oldFont);
  }
}

void LineTile::drawHeadline(HDC dc, const RECT& box) {
  const HGDIOBJ oldFont = SelectObject(dc, headlineFont_.get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int height = box.bottom - box.top;
  const int size = std::min<int>(metrics.tmAscent, height);
  RECT words = box;
  const TileSymbol symbol = line_window::tileSymbol(view_.look);
  if (symbol != TileSymbol::None) {
    drawSymbol(dc, symbol, words.left, words.top + (height - size) / 2, size, text_);
    // Moves the words past the symbol: size 41 shifts them by 41 + 13 = 54 pixels.
    words.left += size + size / 3;
  }
  SetTextColor(dc, text_);
  const std::wstring text = wideOf(headlineWords(view_));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &words,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, oldFont);
}

// The transfer's bar, plain: the part written and the part to come, no system style's
// gradients redrawn at every percent.
void LineTile::drawBar(HDC dc, const RECT& box) {
  // A negative percentage means no bar; the background already filled stays visible.
  if (view_.percent < 0) return;
  const line_window::BarColours bar = line_window::barColours();
  const GdiObject<HBRUSH> track(CreateSolidBrush(colourOf(bar.track)));
  const GdiObject<HBRUSH> done(CreateSolidBrush(colourOf(bar.done)));
  FillRect(dc, &box, track.get());
  RECT written = box;
  // Clamped so that the bar cannot leave its box: 40 percent of 247 pixels is 98.
  written.right = box.left + (box.right - box.left) * std::clamp(view_.percent, 0, 100) / 100;
  FillRect(dc, &written, done.get());
}

LRESULT CALLBACK LineTile::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // WM_NCCREATE carries the pointer given to CreateWindowExW; storing it here lets later
    // messages reach the object.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<LineTile*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // handle() works on tile_, so until the constructor has stored it, and after WM_NCDESTROY,
  // messages go to the default procedure with the window's own handle.
  if (self == nullptr || self->tile_ == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT LineTile::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint fills what it draws
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(tile_, &ps);
      if (dc != nullptr) paint(dc, ps.rcPaint);
      EndPaint(tile_, &ps);
      return 0;
    }
    case WM_SIZE:
      arrange();
      return 0;
    case WM_LBUTTONUP:
      if (view_.goOnByClick) {
        // Posted, not sent, so the parent acts only after this handler has returned; the tile's
        // handle tells it which tile was clicked.
        PostMessageW(GetParent(tile_), kGoOnMessage, 0, reinterpret_cast<LPARAM>(tile_));
      }
      return 0;
    case WM_NCDESTROY: {
      // The parent went first and took the tile with it: nothing is left to destroy.
      HWND tile = std::exchange(tile_, nullptr);
      // With the pointer cleared, a message that still arrives cannot reach the object.
      SetWindowLongPtrW(tile, GWLP_USERDATA, 0);
      return DefWindowProcW(tile, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(tile_, message, wParam, lParam);
}

}  // namespace app::win32
