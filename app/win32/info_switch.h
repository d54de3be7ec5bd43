#pragma once

namespace app::win32 {

// True when the first argument of `commandLine` is exactly "/ih" (letter case counts).
bool infoSwitchGiven(const wchar_t* commandLine);

// The information box of that switch: no owner, one OK button.
void showInfoBox();

}  // namespace app::win32
