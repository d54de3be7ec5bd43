// The window as it stands after the start: frame, controls, texts, fonts and colours.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <vector>

#include "updater_fixture.h"

namespace {

using namespace windows_tests;

TEST(UpdaterWindow, FixedFrameAt200x200WithCaptionAndIcons) {
  Updater u;
  HWND w = u.window.handle();
  RECT frame{};
  GetWindowRect(w, &frame);
  EXPECT_EQ(frame.left, 200);
  EXPECT_EQ(frame.top, 200);
  // The outer size of the 96 DPI design. The window scales with its monitor, so these figures hold
  // at that DPI only.
  EXPECT_EQ(frame.right - frame.left, 503);
  EXPECT_EQ(frame.bottom - frame.top, 162);
  EXPECT_TRUE(hasStyle(w, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_FALSE(hasStyle(w, WS_MAXIMIZEBOX));
  EXPECT_FALSE(hasStyle(w, WS_THICKFRAME));
  EXPECT_EQ(textOf(w), L"Quorvandell bootloader");
  EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_SMALL, 0), 0);
  // A window class may name a system colour in place of a brush, as the colour's index plus one;
  // the one keeps index 0 apart from a null brush.
  EXPECT_EQ(GetClassLongPtrW(w, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  RECT client{};
  GetClientRect(w, &client);
  // The CRC field starts at y = 145 and its labels at 150, so a client area lower than 145 clips
  // them away even where their own style says visible.
  EXPECT_LT(client.bottom, 145) << "the CRC holder and its labels stay below the client area";
}

TEST(UpdaterWindow, ControlsInTheirPlacesTextsAndStartingStates) {
  Updater u;
  RECT client{};
  GetClientRect(u.window.handle(), &client);
  // The rows stand in the order the controls are created, which the check of the sibling order at
  // the end depends on. A new control has to be entered at its place in that order.
  const struct Expected {
    const char* name;
    HWND control;
    const wchar_t* kind;
    RECT place;  // right and bottom of -1: sized to the text, checked elsewhere
    const wchar_t* text;
    bool visible, enabled, clientEdge;
  } controls[] = {
      {"WriteButton", u.c.writeButton, L"Button", {5, 50, 90, 80}, L"Записать", true, false, false},
      {"StatusEdit",
       u.c.statusEdit,
       L"Edit",
       {110, 10, 430, 35},
       L"Выберите порт с подключённым устройством.",
       true,
       true,
       true},
      {"PortList", u.c.portList, L"ComboBox", {10, 10, 95, 34}, L"", true, true, false},
      {"UploadProgress",
       u.c.uploadProgress,
       L"msctls_progress32",
       {5, 90, 490, 120},
       L"",
       true,
       true,
       true},
      {"EditionLabel",
       u.c.editionLabel,
       L"Static",
       {110, 55, -1, -1},
       kLabel.c_str(),
       true,
       true,
       false},
      {"CrcEdit", u.c.crcEdit, L"Edit", {45, 145, 130, 170}, L"FFFF", false, true, true},
      {"CrcReceivedLabel",
       u.c.crcReceivedLabel,
       L"Static",
       {140, 150, -1, -1},
       L"CRC принятый:",
       true,
       true,
       false},
      {"CrcLabel", u.c.crcLabel, L"Static", {10, 150, -1, -1}, L"CRC:", true, true, false},
      {"OkButton", u.c.okButton, L"Button", {190, 60, 305, 90}, L"OK", false, true, false},
      {"SuccessLabel",
       u.c.successLabel,
       L"Static",
       {5, 0, 497, 54},
       L"     ПО успешно обновлено!\r\nСбросте настройки по умолчанию!",
       false,
       true,
       false},
      {"ErrorLabel",
       u.c.errorLabel,
       L"Static",
       {0, 0, client.right, -1},
       L"Ошибка при передаче данных!",
       false,
       true,
       false},
      {"ErrorImage", u.c.errorImage, L"Static", {80, 3, 95, 17}, L"", false, true, false},
      {"RetryHintLabel",
       u.c.retryHintLabel,
       L"Static",
       {0, -1, client.right, -1},
       L"Проверьте все соединения и попробуйте ещё раз.",
       false,
       true,
       false},
  };
  for (const Expected& e : controls) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.control, nullptr);
    EXPECT_EQ(classOf(e.control), e.kind);
    const RECT place = clientPlace(e.control);
    EXPECT_EQ(place.left, e.place.left);
    // No control is placed at a negative coordinate, so -1 can mark an edge that depends on a
    // font. The retry hint has such a top too, since it starts where the error text ends.
    if (e.place.top >= 0) {
      EXPECT_EQ(place.top, e.place.top);
    }
    if (e.place.right >= 0) {
      EXPECT_EQ(place.right, e.place.right);
    }
    if (e.place.bottom >= 0) {
      EXPECT_EQ(place.bottom, e.place.bottom);
    }
    EXPECT_EQ(textOf(e.control), e.text);
    // Both states are the control's own: the fixture never shows the window, and a test of
    // visibility that asked the parents as well would call every control hidden.
    EXPECT_EQ(shown(e.control) != FALSE, e.visible);
    EXPECT_EQ(IsWindowEnabled(e.control) != FALSE, e.enabled);
    EXPECT_EQ(hasExStyle(e.control, WS_EX_CLIENTEDGE), e.clientEdge);
  }

  // Later controls lie on top: the top of the sibling order is the last one created.
  std::vector<HWND> topDown;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it. Only direct children are
  // walked, so the edit field inside the combo box does not appear.
  for (HWND child = GetWindow(u.window.handle(), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    topDown.push_back(child);
  }
  std::vector<HWND> created;
  // Inserting at the front reverses the table: the retry hint comes first and the write button
  // last. Comparing whole lists also catches a child window that the table does not know.
  for (const Expected& e : controls) created.insert(created.begin(), e.control);
  EXPECT_EQ(topDown, created);
}

TEST(UpdaterWindow, LabelsSizeToTheirTextsAndTheResultLabelsDockAtTheTop) {
  Updater u;
  for (HWND label : {u.c.editionLabel, u.c.crcReceivedLabel, u.c.crcLabel}) {
    const std::wstring text = textOf(label);
    // A fresh DC holds the system font, so the label's own font must be selected before measuring,
    // and the old one put back before the DC is released.
    HDC dc = GetDC(label);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    const RECT place = clientPlace(label);
    // Equality, not just room enough: the label has no margin around its text, and a changed text
    // or font must change its size.
    EXPECT_EQ(place.right - place.left, size.cx);
    EXPECT_EQ(place.bottom - place.top, size.cy);
  }
  const RECT error = clientPlace(u.c.errorLabel);
  const RECT hint = clientPlace(u.c.retryHintLabel);
  EXPECT_EQ(hint.top, error.bottom) << "the hint docks right below the error text";
  EXPECT_GT(error.bottom, error.top);
  EXPECT_TRUE(hasStyle(u.c.successLabel, SS_CENTER));
  EXPECT_TRUE(hasStyle(u.c.errorLabel, SS_CENTER));
  EXPECT_TRUE(hasStyle(u.c.retryHintLabel, SS_CENTER));
}

TEST(UpdaterWindow, FontsAreMsSansSerifOf8PointsAnd10PointResults) {
  Updater u;
  const struct {
    const char* name;
    HWND control;
    int points;
    bool bold;
  } cases[] = {
      {"WriteButton", u.c.writeButton, 8, false}, {"StatusEdit", u.c.statusEdit, 8, false},
      {"PortList", u.c.portList, 8, false},       {"EditionLabel", u.c.editionLabel, 8, false},
      {"OkButton", u.c.okButton, 8, false},       {"SuccessLabel", u.c.successLabel, 10, true},
      {"ErrorLabel", u.c.errorLabel, 10, false},  {"RetryHintLabel", u.c.retryHintLabel, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LOGFONTW font{};
    // GetObjectW returns 0 for a null font, which is what WM_GETFONT answers for a control that
    // was never given one, so such a control stops the test here.
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(c.control, WM_GETFONT, 0, 0)),
                         sizeof font, &font),
              0);
    // A negative height asks for the height of the characters without the internal leading. At 96
    // DPI, 8 points give 8 * 96 / 72 = 10.67, rounded to -11, and 10 points give -13.
    EXPECT_EQ(font.lfHeight, -pointsToPixels(c.points));
    EXPECT_EQ(font.lfWeight, c.bold ? FW_BOLD : FW_NORMAL);
    // This is only the name that was asked for; the system may draw with a substitute, which the
    // next test looks into.
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
  }
}

// Called once for each matching font, and not at all when there is none, so the flag behind found
// keeps its initial false in that case.
int CALLBACK noteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration, as one match is enough.
  return 0;
}

// Where the system has "MS Sans Serif" with Cyrillic letters (the test prefix does, as a
// Russian desktop has), that is the face the controls are drawn with.
TEST(UpdaterWindow, MsSansSerifWithCyrillicLettersIsTheFaceDrawnWherePresent) {
  Updater u;
  HDC dc = GetDC(u.c.writeButton);
  LOGFONTW wanted{};
  // The character set narrows the enumeration to fonts with Cyrillic letters; one of the same name
  // without them must not count as present.
  wanted.lfCharSet = RUSSIAN_CHARSET;
  wcscpy(wanted.lfFaceName, L"MS Sans Serif");
  bool present = false;
  EnumFontFamiliesExW(dc, &wanted, noteFace, reinterpret_cast<LPARAM>(&present), 0);
  if (!present) {
    // GTEST_SKIP returns from the test, so the DC has to be released before it.
    ReleaseDC(u.c.writeButton, dc);
    GTEST_SKIP() << "no Cyrillic \"MS Sans Serif\" on this system";
  }
  // With the font selected, the DC reports the face and character set the system really picked,
  // unlike the LOGFONTW, which only repeats the request.
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(u.c.writeButton, WM_GETFONT, 0, 0)));
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(u.c.writeButton, dc);
  EXPECT_STREQ(face, L"MS Sans Serif");
  EXPECT_EQ(metrics.tmCharSet, RUSSIAN_CHARSET);
}

TEST(UpdaterWindow, ProgressBarIsSmoothOverTheBlockRepliesInTheNamedColours) {
  Updater u;
  HWND bar = u.c.uploadProgress;
  EXPECT_TRUE(hasStyle(bar, PBS_SMOOTH));
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  // The fixture's image has three blocks, yet the range stays at 507: it does not follow the image
  // at hand.
  EXPECT_EQ(range.iHigh, 507);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBARCOLOR, 0, 0)),
            GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBKCOLOR, 0, 0)),
            GetSysColor(COLOR_BTNFACE));
}

TEST(UpdaterWindow, StatusLineIn3dLightAndLabelsOnButtonFace) {
  Updater u;
  // A memory DC takes the place of the one a control would paint with. The window's answer leaves
  // its colours in it, so they can be read back without drawing anything.
  HDC dc = CreateCompatibleDC(nullptr);
  // Windows sends WM_CTLCOLORSTATIC for read-only and disabled edit fields as well as for labels,
  // so the answer has to depend on the control's handle in lParam.
  const auto brushFor = [&](HWND control) {
    return reinterpret_cast<HBRUSH>(SendMessageW(u.window.handle(), WM_CTLCOLORSTATIC,
                                                 reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(control)));
  };
  // System colour brushes are shared handles owned by the system, so equal handles mean the same
  // colour and nothing here deletes them.
  EXPECT_EQ(brushFor(u.c.statusEdit), GetSysColorBrush(COLOR_3DLIGHT));
  // The DC keeps what the latest message set, so this must be read before the label is asked
  // about.
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(brushFor(u.c.editionLabel), GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  DeleteDC(dc);
}

}  // namespace
