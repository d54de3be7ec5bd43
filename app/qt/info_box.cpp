#include "app/qt/info_box.h"

#include <QMessageBox>

namespace app::qt {

void showInfoBox() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("HiAsm Info"),
                  QString::fromUtf8("Сделано в HiAsm."), QMessageBox::Ok, nullptr);
  box.exec();
}

}  // namespace app::qt
