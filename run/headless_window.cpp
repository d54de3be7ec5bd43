/*
 * Bundles the member controls for the flow and lets the main window's close request reach
 * closeRequested.
 */
#include "run/headless_window.h"

namespace run {

HeadlessWindow::HeadlessWindow() {
  // Needed before any close(), which follows owner unchecked.
  mainWindow_.owner = this;
}

app::WindowControls HeadlessWindow::controls() {
  return app::WindowControls{mainWindow_,     writeButton_,  statusEdit_, portList_,
                             uploadProgress_, editionLabel_, crcEdit_,    okButton_,
                             successLabel_,   errorLabel_,   errorImage_, retryHintLabel_};
}

}  // namespace run
