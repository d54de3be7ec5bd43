#include "app/win32/control_layout.h"

#include <commctrl.h>

namespace app::win32 {
namespace {

// The drop-down list's room below the combo box's own 24 pixels.
constexpr int kDroppedListHeight = 160;
constexpr int kPortListHeight = 24;

struct Place {
  int left, top, width, height;
};

class Builder {
 public:
  Builder(HWND window, HINSTANCE instance) : window_(window), instance_(instance) {}

  HWND add(const wchar_t* kind, const std::wstring& text, DWORD style, DWORD exStyle, Place place,
           ControlId id, HFONT font) const {
    HWND control =
        CreateWindowExW(exStyle, kind, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | style, place.left,
                        place.top, place.width, place.height, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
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

}  // namespace

ControlHandles createControls(HWND window, const ControlFonts& fonts,
                              const std::wstring& editionLabel) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  const Builder b(window, instance);
  const std::wstring crcReceived = L"CRC принятый:";
  const std::wstring crc = L"CRC:";
  const std::wstring errorText = L"Ошибка при передаче данных!";
  const std::wstring retryText = L"Проверьте все соединения и попробуйте ещё раз.";
  ControlHandles c;

  c.writeButton =
      b.add(WC_BUTTONW, L"Записать", WS_VISIBLE | WS_DISABLED | WS_TABSTOP | BS_PUSHBUTTON, 0,
            {5, 50, 85, 30}, kWriteButtonId, fonts.normal);
  c.statusEdit = b.add(WC_EDITW, L"Выберите порт с подключённым устройством.",
                       WS_VISIBLE | ES_LEFT | ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                       {110, 10, 320, 25}, kStatusEditId, fonts.normal);
  c.portList = b.add(WC_COMBOBOXW, L"",
                     WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0,
                     {10, 10, 85, kPortListHeight + kDroppedListHeight}, kPortListId, fonts.normal);
  setClosedHeight(c.portList, kPortListHeight);
  c.uploadProgress = b.add(PROGRESS_CLASSW, L"", WS_VISIBLE | PBS_SMOOTH, WS_EX_CLIENTEDGE,
                           {5, 90, 485, 30}, kUploadProgressId, fonts.normal);
  keepClientEdge(c.uploadProgress);
  SendMessageW(c.uploadProgress, PBM_SETRANGE32, 0, kProgressMaximum);
  SendMessageW(c.uploadProgress, PBM_SETPOS, 0, 0);
  SendMessageW(c.uploadProgress, PBM_SETBARCOLOR, 0,
               static_cast<LPARAM>(GetSysColor(COLOR_BTNSHADOW)));
  SendMessageW(c.uploadProgress, PBM_SETBKCOLOR, 0,
               static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  c.editionLabel =
      b.add(WC_STATICW, editionLabel, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
            fittedToText(110, 55, fonts.normal, editionLabel), kEditionLabelId, fonts.normal);
  c.crcEdit = b.add(WC_EDITW, L"FFFF", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                    {45, 145, 85, 25}, kCrcEditId, fonts.normal);
  c.crcReceivedLabel =
      b.add(WC_STATICW, crcReceived, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
            fittedToText(140, 150, fonts.normal, crcReceived), kCrcReceivedLabelId, fonts.normal);
  c.crcLabel = b.add(WC_STATICW, crc, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                     fittedToText(10, 150, fonts.normal, crc), kCrcLabelId, fonts.normal);
  c.okButton = b.add(WC_BUTTONW, L"OK", WS_TABSTOP | BS_PUSHBUTTON, 0, {190, 60, 115, 30},
                     kOkButtonId, fonts.normal);
  c.successLabel =
      b.add(WC_STATICW, L"     ПО успешно обновлено!\r\nСбросте настройки по умолчанию!",
            SS_CENTER | SS_NOPREFIX, 0, {5, 0, 492, 54}, kSuccessLabelId, fonts.resultBold);
  const Place errorPlace = dockedTop(window, 0, fonts.result, errorText);
  c.errorLabel = b.add(WC_STATICW, errorText, SS_CENTER | SS_NOPREFIX, 0, errorPlace, kErrorLabelId,
                       fonts.result);
  c.errorImage =
      b.add(WC_STATICW, L"", SS_OWNERDRAW, 0, {80, 3, 15, 14}, kErrorImageId, fonts.normal);
  c.retryHintLabel =
      b.add(WC_STATICW, retryText, SS_CENTER | SS_NOPREFIX, 0,
            dockedTop(window, errorPlace.top + errorPlace.height, fonts.result, retryText),
            kRetryHintLabelId, fonts.result);
  return c;
}

}  // namespace app::win32
