#pragma once

namespace app::qt {

// The information box of the "/ih" switch: its text, its caption, one OK button, no owner.
// Returns once it has been dismissed.
void showInfoBox();

}  // namespace app::qt
