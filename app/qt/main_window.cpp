#include "app/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include "app/qt/error_image.h"
#include "app/qt/icon_file.h"
#include "app/qt/port_list_box.h"
#include "app/qt/window_look.h"

// Resources of a static library are registered by hand, and only from the global namespace.
static void registerPictures() {
  Q_INIT_RESOURCE(pictures);
}

namespace app::qt {

namespace {

QString text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The colours of these controls stay as they are while the whole window takes no input
// during a transfer: only the controls that are switched off on their own look switched off.
void keepLookWhileWindowDisabled(QWidget* w) {
  QPalette p = w->palette();
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    p.setColor(QPalette::Disabled, r, p.color(QPalette::Active, r));
  }
  w->setPalette(p);
}

void setColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

// Controls that show their own text are named by it; the others by what they are.
template <class W>
W* control(W* w, const char* name, int pointSize = 8, bool bold = false) {
  w->setObjectName(QString::fromLatin1(name));
  w->setFont(windowFont(pointSize, bold));
  return w;
}

QLabel* label(QWidget* parent, const QString& s, const char* name, int pointSize = 8,
              bool bold = false) {
  auto* l = control(new QLabel(s, parent), name, pointSize, bold);
  l->setAccessibleName(s);
  l->setAccessibleDescription(QString::fromLatin1(name));
  return l;
}

QPushButton* button(QWidget* parent, const QString& caption, const char* name) {
  auto* b = control(new QPushButton(caption, parent), name);
  b->setAccessibleName(caption);
  b->setAccessibleDescription(QString::fromLatin1(name));
  b->setAutoDefault(false);
  return b;
}

// A label that sizes itself to its text from its nominal place.
void autoSized(QLabel* l, int left, int top, int width, int height) {
  l->setGeometry(left, top, width, height);
  l->adjustSize();
}

// A label docked to the top edge below `above`: full client width, the height of its text.
void dockedTop(QLabel* l, int top) {
  l->setAlignment(Qt::AlignCenter);
  l->setGeometry(0, top, MainWindow::kClientWidth, l->sizeHint().height());
}

}  // namespace

MainWindow::MainWindow(const QString& editionLabel) {
  registerPictures();
  const SystemColours colours = SystemColours::of(QApplication::palette());

  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QStringLiteral("Quorvandell bootloader"));
  setAccessibleName(windowTitle());
  setWindowIcon(loadIconFile(QStringLiteral(":/pictures/chip.ico")));
  // A fixed single border: system menu, minimise and close boxes, no maximise box.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  move(200, 200);
  setFont(windowFont(8));
  setColour(this, QPalette::Window, colours.buttonFace);
  setAutoFillBackground(true);

  c_.writeButton = button(this, text("Записать"), "WriteButton");
  c_.writeButton->setGeometry(5, 50, 85, 30);
  c_.writeButton->setEnabled(false);

  c_.statusEdit = control(new QLineEdit(this), "StatusEdit");
  c_.statusEdit->setGeometry(110, 10, 320, 25);
  c_.statusEdit->setReadOnly(true);
  c_.statusEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  c_.statusEdit->setText(text("Выберите порт с подключённым устройством."));
  c_.statusEdit->setCursorPosition(0);
  c_.statusEdit->setAccessibleName(QStringLiteral("StatusEdit"));
  setColour(c_.statusEdit, QPalette::Base, colours.light3d);
  keepLookWhileWindowDisabled(c_.statusEdit);

  c_.portList = control(new PortListBox(this), "PortList");
  c_.portList->setGeometry(10, 10, 85, 24);
  c_.portList->setAccessibleName(QStringLiteral("PortList"));
  setColour(c_.portList, QPalette::Base, colours.window);

  c_.uploadProgress = control(new QProgressBar(this), "UploadProgress");
  c_.uploadProgress->setGeometry(5, 90, 485, 30);
  c_.uploadProgress->setOrientation(Qt::Horizontal);
  c_.uploadProgress->setRange(0, 507);
  c_.uploadProgress->setValue(0);
  c_.uploadProgress->setTextVisible(false);
  c_.uploadProgress->setAccessibleName(QStringLiteral("UploadProgress"));
  setColour(c_.uploadProgress, QPalette::Highlight, colours.buttonShadow);
  setColour(c_.uploadProgress, QPalette::Base, colours.buttonFace);
  setColour(c_.uploadProgress, QPalette::Window, colours.buttonFace);
  keepLookWhileWindowDisabled(c_.uploadProgress);

  c_.editionLabel = label(this, editionLabel, "EditionLabel");
  autoSized(c_.editionLabel, 110, 55, 272, 20);
  keepLookWhileWindowDisabled(c_.editionLabel);

  // The running checksum's store for the writer; below the client area, never seen.
  c_.crcEdit = control(new QLineEdit(QStringLiteral("FFFF"), this), "CrcEdit");
  c_.crcEdit->setGeometry(45, 145, 85, 25);
  c_.crcEdit->setAccessibleName(QStringLiteral("CrcEdit"));
  setColour(c_.crcEdit, QPalette::Base, colours.window);
  c_.crcEdit->hide();

  c_.crcReceivedLabel = label(this, text("CRC принятый:"), "CrcReceivedLabel");
  autoSized(c_.crcReceivedLabel, 140, 150, 101, 20);
  c_.crcLabel = label(this, QStringLiteral("CRC:"), "CrcLabel");
  autoSized(c_.crcLabel, 10, 150, 35, 20);

  c_.okButton = button(this, QStringLiteral("OK"), "OkButton");
  c_.okButton->setGeometry(190, 60, 115, 30);
  c_.okButton->hide();

  c_.successLabel =
      label(this, text("     ПО успешно обновлено!\r\nСбросте настройки по умолчанию!"),
            "SuccessLabel", 10, true);
  c_.successLabel->setGeometry(5, 0, 492, 54);
  c_.successLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  c_.successLabel->hide();

  c_.errorLabel = label(this, text("Ошибка при передаче данных!"), "ErrorLabel", 10);
  dockedTop(c_.errorLabel, 0);
  c_.errorLabel->hide();

  c_.errorImage = control(new ErrorImage(this, QImage(QStringLiteral(":/pictures/error-sign.bmp"))),
                          "ErrorImage");
  c_.errorImage->setGeometry(80, 3, 15, 14);
  c_.errorImage->setAccessibleName(QStringLiteral("ErrorImage"));
  setColour(c_.errorImage, QPalette::Window, colours.buttonFace);
  c_.errorImage->hide();

  c_.retryHintLabel =
      label(this, text("Проверьте все соединения и попробуйте ещё раз."), "RetryHintLabel", 10);
  dockedTop(c_.retryHintLabel, c_.errorLabel->height());
  c_.retryHintLabel->hide();
}

void MainWindow::closeBySystem() {
  closeBySystem_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A window that takes no input has a dead close box too; the system may still close it.
  if (event->spontaneous() && !isEnabled() && !closeBySystem_) {
    event->ignore();
    return;
  }
  if (!closingFired_) {
    closingFired_ = true;
    emit closing();
  }
  event->accept();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  dragOffset_.reset();
  if (QWindow* handle = windowHandle(); handle && handle->startSystemMove()) return;
  // No window manager to move us: follow the pointer ourselves.
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *dragOffset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragOffset_.reset();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace app::qt
