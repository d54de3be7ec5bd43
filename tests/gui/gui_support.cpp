#include "gui_support.h"

#include <QAbstractItemView>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "app/qt/port_list_box.h"
#include "link/posix/port_table.h"
#include "link/posix/posix_backend.h"

namespace gui_support {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  // Sleeps between rounds of events (as the toolkit's own wait does) would cost every
  // block of a transfer a round of sleep; this waits for the next event instead.
  const QDeadlineTimer end(deadline);
  QTimer wake;  // also looks at conditions that no event announces
  wake.start(20);
  while (!done()) {
    if (end.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

app::qt::Edition guardEdition() {
  return {firmware::image(), QString::fromUtf8(firmware::editionLabel())};
}

serial::BackendFactory backendOver(const std::string& portsDir) {
  return [portsDir](serial::PostToChainThread post) {
    return std::make_unique<serial::PosixBackend>(serial::PortTable::fromFolder(portsDir),
                                                  std::move(post));
  };
}

QString Updater::status() {
  return updater.window().controls().statusEdit->text();
}

bool Updater::succeeded() {
  return !c().successLabel->isHidden();
}

bool Updater::failed() {
  return !c().errorLabel->isHidden();
}

bool choosePortWithMouse(app::qt::MainWindow& window, const QString& port) {
  app::qt::PortListBox* list = window.controls().portList;
  const int row = list->findText(port);
  if (row < 0) return false;
  // The arrow is at the right end of the box.
  QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(list->width() - 6, list->height() / 2));
  QAbstractItemView* view = list->view();
  if (!waitFor([&] { return view->isVisible(); }, std::chrono::seconds(5))) return false;
  // The list ignores a release that comes sooner than a double click could, so that the
  // click that opened it does not choose anything.
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  const QRect item = view->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
  return waitFor([&] { return !view->isVisible(); }, std::chrono::seconds(5));
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace gui_support
