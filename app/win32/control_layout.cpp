#include "app/win32/control_layout.h"

#include <commctrl.h>

#include "app/win32/cp1251_text.h"
#include "app/win32/display_scale.h"

namespace app::win32 {
namespace {

// The drop-down list's room below the combo box's closed height, at 96 DPI.
constexpr int kDroppedListHeight = 160;

using window::Place;

class Builder {
 public:
  Builder(HWND window, HINSTANCE instance) : window_(window), instance_(instance) {}

  // The control is placed and given its font by the layout afterwards.
  HWND add(const wchar_t* kind, const std::wstring& text, DWORD style, DWORD exStyle,
           int id) const {
    HWND control = CreateWindowExW(
        exStyle, kind, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    // New children go to the bottom of their siblings; later controls must lie on top.
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return control;
  }

 private:
  HWND window_;
  HINSTANCE instance_;
};

SIZE textSize(HFONT font, const std::wstring& text, UINT format, int width) {
  HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  RECT box{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_CALCRECT);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

// A label that sizes itself to its one-line text.
Place fittedToText(int left, int top, HFONT font, const std::wstring& text) {
  const SIZE size = textSize(font, text, DT_SINGLELINE | DT_NOPREFIX, 0);
  return Place{left, top, size.cx, size.cy};
}

// A label docked to the top edge: full client width, the height of its text.
Place dockedTop(HWND window, int top, HFONT font, const std::wstring& text) {
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left;
  const SIZE size = textSize(font, text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX, width);
  return Place{0, top, width, size.cy};
}

// Makes the closed combo box exactly `height` pixels high, whatever its font: the selection
// field's height is corrected by the difference until it fits, since systems differ in
// what they add around the value set.
void setClosedHeight(HWND combo, int height) {
  auto field = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  for (int pass = 0; pass < 4; ++pass) {
    RECT box{};
    GetWindowRect(combo, &box);
    const int closed = box.bottom - box.top;
    if (closed == height) return;
    field += height - closed;
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

// The progress bar trades a client edge for a static one when it is created; the sunken
// client edge is put back.
void keepClientEdge(HWND control) {
  const LONG_PTR exStyle = GetWindowLongPtrW(control, GWL_EXSTYLE);
  SetWindowLongPtrW(control, GWL_EXSTYLE, (exStyle & ~WS_EX_STATICEDGE) | WS_EX_CLIENTEDGE);
  SetWindowPos(control, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The window class and styles of a control's kind.
struct Made {
  const wchar_t* windowClass;
  DWORD style;
};

Made madeOf(const window::ControlDescription& d) {
  const bool centred = d.align == window::Align::Centre;
  switch (d.kind) {
    case window::Kind::Button:
      return {WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON};
    case window::Kind::Edit:
      return {WC_EDITW, static_cast<DWORD>((centred ? ES_CENTER : ES_LEFT) | ES_AUTOHSCROLL |
                                           (d.readOnly ? ES_READONLY : 0))};
    case window::Kind::PortList:
      return {WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL};
    case window::Kind::Progress:
      return {PROGRESS_CLASSW, PBS_SMOOTH};
    case window::Kind::Label:
      return {WC_STATICW, static_cast<DWORD>((centred ? SS_CENTER : SS_LEFT) | SS_NOPREFIX)};
    case window::Kind::Picture:
      return {WC_STATICW, SS_OWNERDRAW};
  }
  return {WC_STATICW, 0};
}

HWND& slot(ControlHandles& c, window::ControlId id) {
  using enum window::ControlId;
  switch (id) {
    case WriteButton:
      return c.writeButton;
    case StatusEdit:
      return c.statusEdit;
    case PortList:
      return c.portList;
    case UploadProgress:
      return c.uploadProgress;
    case EditionLabel:
      return c.editionLabel;
    case CrcEdit:
      return c.crcEdit;
    case CrcReceivedLabel:
      return c.crcReceivedLabel;
    case CrcLabel:
      return c.crcLabel;
    case OkButton:
      return c.okButton;
    case SuccessLabel:
      return c.successLabel;
    case ErrorLabel:
      return c.errorLabel;
    case ErrorImage:
      return c.errorImage;
    case RetryHintLabel:
      return c.retryHintLabel;
  }
  return c.writeButton;
}

}  // namespace

const window::ControlDescription* describedBy(int id) {
  const int index = id - kFirstCommandId;
  if (index < 0 || index >= static_cast<int>(window::kControlCount)) return nullptr;
  return &window::controls()[static_cast<std::size_t>(index)];
}

int systemColour(window::Colour role) {
  switch (role) {
    case window::Colour::ButtonFace:
      return COLOR_BTNFACE;
    case window::Colour::ButtonShadow:
      return COLOR_BTNSHADOW;
    case window::Colour::Window:
      return COLOR_WINDOW;
    case window::Colour::Light3d:
      return COLOR_3DLIGHT;
  }
  return COLOR_BTNFACE;
}

ControlHandles createControls(HWND window, ControlFonts& fonts, const std::wstring& editionLabel) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  const Builder b(window, instance);
  ControlHandles c;
  for (const window::ControlDescription& d : window::controls()) {
    const std::wstring text = d.showsEdition ? editionLabel : fromCp1251(d.text);
    const Made made = madeOf(d);
    const DWORD state = (d.visible ? WS_VISIBLE : 0u) | (d.enabled ? 0u : WS_DISABLED);
    HWND control = b.add(made.windowClass, text, made.style | state,
                         d.sunkenEdge ? WS_EX_CLIENTEDGE : 0u, commandId(d.id));
    if (d.kind == window::Kind::Progress) {
      keepClientEdge(control);
      SendMessageW(control, PBM_SETRANGE32, 0, d.maximum);
      SendMessageW(control, PBM_SETPOS, 0, 0);
      SendMessageW(control, PBM_SETBARCOLOR, 0,
                   static_cast<LPARAM>(GetSysColor(systemColour(d.bar))));
      SendMessageW(control, PBM_SETBKCOLOR, 0,
                   static_cast<LPARAM>(GetSysColor(systemColour(d.background))));
    }
    slot(c, d.id) = control;
  }
  layOutControls(window, c, fonts, editionLabel);
  return c;
}

void layOutControls(HWND window, ControlHandles& c, ControlFonts& fonts,
                    const std::wstring& editionLabel) {
  const UINT dpi = fonts.dpi();
  int docked = 0;  // where the next control docked to the top goes
  for (const window::ControlDescription& d : window::controls()) {
    // Sized by the texts they were made with; the texts that change later (the status line)
    // live in controls of a given size.
    const std::wstring text = d.showsEdition ? editionLabel : fromCp1251(d.text);
    const HFONT font = fonts.get(d.points, d.bold);
    Place place = scaled(d.place, dpi);
    switch (d.sizing) {
      case window::Sizing::Given:
        break;
      case window::Sizing::FitsText:
        place = fittedToText(place.left, place.top, font, text);
        break;
      case window::Sizing::DockedTop:
        place = dockedTop(window, docked, font, text);
        docked = place.top + place.height;
        break;
    }
    // The list drops down below the closed box, within the control's own height.
    if (d.kind == window::Kind::PortList) place.height += scaled(kDroppedListHeight, dpi);

    HWND control = slot(c, d.id);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(control, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (d.kind == window::Kind::PortList) setClosedHeight(control, scaled(d.place.height, dpi));
    InvalidateRect(control, nullptr, TRUE);
  }
}

}  // namespace app::win32
