#include "app/win32/line_tile.h"

#include <commctrl.h>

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

HWND makeStatic(HWND parent, HINSTANCE instance, DWORD style) {
  return CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | style, 0, 0, 0, 0,
                         parent, nullptr, instance, nullptr);
}

GdiObject<HFONT> makeFont(int pixels, bool bold) {
  return GdiObject<HFONT>(CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                      CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, kFace));
}

void setText(HWND control, const std::string& utf8) {
  SetWindowTextW(control, wideOf(utf8).c_str());
}

// The headline without the symbol in front, which is drawn as shapes.
std::string headlineWords(const line_window::TileView& v) {
  const std::string symbol = line_window::symbolText(line_window::tileSymbol(v.look));
  if (!symbol.empty() && v.headline.rfind(symbol + " ", 0) == 0) {
    return v.headline.substr(symbol.size() + 1);
  }
  return v.headline;
}

// The symbol in a square of `size` at (left, top), in the text's colour.
void drawSymbol(HDC dc, TileSymbol symbol, int left, int top, int size, COLORREF colour) {
  const auto at = [&](double x, double y) {
    return POINT{left + static_cast<LONG>(x * size), top + static_cast<LONG>(y * size)};
  };
  LOGBRUSH stroke{BS_SOLID, colour, 0};
  const DWORD width = static_cast<DWORD>(std::max(2, size / 7));
  GdiObject<HPEN> pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, width,
                                   &stroke, 0, nullptr));
  GdiObject<HBRUSH> fill(CreateSolidBrush(colour));
  const HGDIOBJ oldPen = SelectObject(dc, pen.get());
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
      const std::array<POINT, 4> t{at(0.5, 0.08), at(0.94, 0.9), at(0.06, 0.9), at(0.5, 0.08)};
      Polyline(dc, t.data(), static_cast<int>(t.size()));
      const std::array<POINT, 2> bar{at(0.5, 0.38), at(0.5, 0.6)};
      Polyline(dc, bar.data(), 2);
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
      SetTextColor(dc, colour);
      DrawTextW(dc, L"?", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      break;
    }
    case TileSymbol::None:
      break;
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// All the tile says, field by field: the tile's own text.
std::string wholeText(const std::string& title, const line_window::TileView& v) {
  std::string out = title;
  for (const std::string* field : {&v.headline, &v.activity, &v.device, &v.timeLeft, &v.detail}) {
    if (!field->empty()) out += "\n" + *field;
  }
  return out;
}

}  // namespace

LineTile::LineTile(HINSTANCE instance, HWND parent) {
  registerClass(instance, &LineTile::procedure);
  tile_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                          parent, nullptr, instance, this);
  if (tile_ == nullptr) return;
  parts_.title = makeStatic(tile_, instance, SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
  parts_.headline = makeStatic(tile_, instance, SS_OWNERDRAW);
  parts_.activity = makeStatic(tile_, instance, SS_LEFT);
  parts_.device = makeStatic(tile_, instance, SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
  parts_.progress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0,
                                    tile_, nullptr, instance, nullptr);
  SendMessageW(parts_.progress, PBM_SETRANGE32, 0, 100);
  const line_window::BarColours bar = line_window::barColours();
  SendMessageW(parts_.progress, PBM_SETBARCOLOR, 0, colourOf(bar.done));
  SendMessageW(parts_.progress, PBM_SETBKCOLOR, 0, colourOf(bar.track));
  parts_.timeLeft = makeStatic(tile_, instance, SS_RIGHT);
  parts_.detail = makeStatic(tile_, instance, SS_LEFT);
}

LineTile::~LineTile() {
  if (tile_ != nullptr) DestroyWindow(tile_);
}

void LineTile::show(const std::string& title, const line_window::TileView& view) {
  if (shown_ && title == title_ && view == view_) return;
  const line_window::TileView was = view_;
  const bool first = !shown_;
  shown_ = true;
  if (first || title != title_) setText(parts_.title, title);
  title_ = title;
  view_ = view;
  if (first || view.look != was.look) {
    const line_window::TileColours c = line_window::tileColours(view.look);
    background_ = colourOf(c.background);
    text_ = colourOf(c.text);
    brush_ = GdiObject<HBRUSH>(CreateSolidBrush(background_));
  }
  const std::pair<HWND, const std::string*> fields[] = {{parts_.headline, &view.headline},
                                                        {parts_.activity, &view.activity},
                                                        {parts_.device, &view.device},
                                                        {parts_.timeLeft, &view.timeLeft},
                                                        {parts_.detail, &view.detail}};
  const std::string* before[] = {&was.headline, &was.activity, &was.device, &was.timeLeft,
                                 &was.detail};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (first || *fields[i].second != *before[i]) setText(fields[i].first, *fields[i].second);
  }
  if (first || view.headline != was.headline || view.look != was.look) fitHeadline();
  if (view.percent >= 0 && (first || view.percent != was.percent)) {
    SendMessageW(parts_.progress, PBM_SETPOS, view.percent, 0);
  }
  if (first || (view.percent >= 0) != (was.percent >= 0)) {
    ShowWindow(parts_.progress, view.percent >= 0 ? SW_SHOWNA : SW_HIDE);
  }
  SetWindowTextW(tile_, wideOf(wholeText(title, view)).c_str());
  // A new look is painted whole at once: its texts are already drawn in its colours, and a
  // background left for a later paint would show the look before around them meanwhile.
  if (first || view.look != was.look) {
    RedrawWindow(tile_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
  }
}

void LineTile::place(const RECT& box, UINT dpi) {
  dpi_ = dpi;
  MoveWindow(tile_, box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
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
  if (body != fontHeight_) {
    fontHeight_ = body;
    GdiObject<HFONT> bodyFont = makeFont(body, false);
    GdiObject<HFONT> titleFont = makeFont(body, true);
    for (HWND part : {parts_.activity, parts_.device, parts_.timeLeft, parts_.detail}) {
      SendMessageW(part, WM_SETFONT, reinterpret_cast<WPARAM>(bodyFont.get()), FALSE);
    }
    SendMessageW(parts_.title, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont.get()), FALSE);
    // The controls have let go of the old fonts now.
    bodyFont_ = std::move(bodyFont);
    titleFont_ = std::move(titleFont);
  }
  headlineHeight_ = headline;
  const int pad = std::max(px(4), h / 30);
  const int inner = w - 2 * pad;
  int y = pad;
  const auto row = [&](HWND part, int height, int left, int width) {
    MoveWindow(part, left, y, width, height, FALSE);
  };
  const int line = body * 4 / 3;
  row(parts_.title, line, pad, inner);
  y += line;
  const int headlineRow = headline * 5 / 4;
  row(parts_.headline, headlineRow, pad, inner);
  y += headlineRow;
  row(parts_.activity, line * 2, pad, inner);
  y += line * 2;
  row(parts_.device, line, pad, inner);
  y += line;
  // "нет ответа 12 с" whole beside the bar.
  const int timeWidth = inner * 2 / 5;
  row(parts_.progress, line, pad, inner - timeWidth - pad);
  row(parts_.timeLeft, line, pad + inner - timeWidth, timeWidth);
  y += line + pad / 2;
  row(parts_.detail, std::max(line, h - pad - y), pad, inner);
  fitHeadline();
  InvalidateRect(tile_, nullptr, TRUE);
}

void LineTile::fitHeadline() {
  RECT box{};
  GetClientRect(parts_.headline, &box);
  const int width = box.right;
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
    const int size = std::min<int>(metrics.tmAscent, box.bottom);
    return extent.cx + (symbol ? size + size / 3 : 0);
  };
  const int smallest = std::min(headlineHeight_, scaled(16, dpi_));
  int pixels = headlineHeight_;
  GdiObject<HFONT> made;
  HFONT font = headlineFont_.get();
  if (pixels != headlinePixels_ || font == nullptr) {
    made = makeFont(pixels, true);
    font = made.get();
  }
  for (int need = widthIn(font); need > width && pixels > smallest; need = widthIn(font)) {
    pixels = std::max(smallest, std::min(pixels - 1, pixels * width / need));
    made = makeFont(pixels, true);
    font = made.get();
  }
  if (made.get() == nullptr) return;
  // The headline draws itself in it; the control holds it too, for whoever asks.
  SendMessageW(parts_.headline, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), FALSE);
  headlineFont_ = std::move(made);
  headlinePixels_ = pixels;
  InvalidateRect(parts_.headline, nullptr, FALSE);
}

void LineTile::drawHeadline(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, brush_.get());
  const HGDIOBJ oldFont = SelectObject(dc, headlineFont_.get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int height = item.rcItem.bottom - item.rcItem.top;
  const int size = std::min<int>(metrics.tmAscent, height);
  RECT words = item.rcItem;
  const TileSymbol symbol = line_window::tileSymbol(view_.look);
  if (symbol != TileSymbol::None) {
    drawSymbol(dc, symbol, words.left, words.top + (height - size) / 2, size, text_);
    words.left += size + size / 3;
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text_);
  const std::wstring text = wideOf(headlineWords(view_));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &words,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK LineTile::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<LineTile*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->tile_ == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handle(message, wParam, lParam);
}

LRESULT LineTile::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(tile_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush_.get());
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, text_);
      SetBkColor(dc, background_);
      return reinterpret_cast<LRESULT>(brush_.get());
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->hwndItem != parts_.headline) break;
      drawHeadline(*item);
      return TRUE;
    }
    case WM_SIZE:
      arrange();
      return 0;
    case WM_LBUTTONUP:
      if (view_.goOnByClick) {
        PostMessageW(GetParent(tile_), kGoOnMessage, 0, reinterpret_cast<LPARAM>(tile_));
      }
      return 0;
    case WM_NCDESTROY: {
      // The parent went first and took the tile with it: nothing is left to destroy.
      HWND tile = std::exchange(tile_, nullptr);
      SetWindowLongPtrW(tile, GWLP_USERDATA, 0);
      return DefWindowProcW(tile, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(tile_, message, wParam, lParam);
}

}  // namespace app::win32
