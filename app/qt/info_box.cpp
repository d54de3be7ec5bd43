/*
 * Shows the described box modally; exec() runs its own event loop, so a QApplication must exist
 * before the call.
 */
#include "app/qt/info_box.h"

#include <QMessageBox>

#include "app/qt/cp1251_text.h"
#include "flow/window_description.h"

namespace app::qt {

void showInfoBox() {
  const window::InfoBox& info = window::infoBox();
  QMessageBox box(QMessageBox::NoIcon, fromCp1251(info.caption), fromCp1251(info.text),
                  QMessageBox::Ok, nullptr);
  box.exec();
}

}  // namespace app::qt
