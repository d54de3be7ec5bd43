#include "app/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <array>

#include "app/qt/cp1251_text.h"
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

using window::ControlDescription;
using window::ControlId;
using window::Kind;

// The colours of these controls stay as they are while the whole window takes no input
// during a transfer: only the controls that are switched off on their own look switched off.
constexpr ControlId kKeepLookWhileWindowDisabled[] = {
    ControlId::StatusEdit, ControlId::UploadProgress, ControlId::EditionLabel};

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

// The widget of the control's kind with its content; place, font and state come after.
QWidget* widgetOf(QWidget* parent, const ControlDescription& d, const QString& text) {
  switch (d.kind) {
    case Kind::Button: {
      auto* b = new QPushButton(text, parent);
      b->setAutoDefault(false);
      return b;
    }
    case Kind::Edit: {
      auto* e = new QLineEdit(parent);
      e->setReadOnly(d.readOnly);
      e->setAlignment((d.align == window::Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft) |
                      Qt::AlignVCenter);
      e->setText(text);
      // A line the operator only reads shows a long text from its start; an editable one has
      // its caret after the text, as if typed.
      if (d.readOnly) e->setCursorPosition(0);
      return e;
    }
    case Kind::PortList:
      return new PortListBox(parent);
    case Kind::Progress: {
      auto* p = new QProgressBar(parent);
      p->setOrientation(Qt::Horizontal);
      p->setRange(0, d.maximum);
      p->setValue(0);
      p->setTextVisible(false);
      return p;
    }
    case Kind::Label: {
      auto* l = new QLabel(text, parent);
      // A centred text of fixed size keeps its lines at the top; a docked one centres them.
      if (d.align == window::Align::Centre) {
        l->setAlignment(d.sizing == window::Sizing::DockedTop ? Qt::AlignCenter
                                                              : Qt::AlignHCenter | Qt::AlignTop);
      }
      return l;
    }
    case Kind::Picture:
      return new ErrorImage(parent, QImage(QStringLiteral(":/pictures/error-sign.bmp")));
  }
  return nullptr;
}

// Controls that show their own text are named by it; the others by what they are.
void nameFor(QWidget* w, const ControlDescription& d, const QString& text) {
  w->setObjectName(QString::fromLatin1(d.name));
  if (d.kind == Kind::Button || d.kind == Kind::Label) {
    w->setAccessibleName(text);
    w->setAccessibleDescription(QString::fromLatin1(d.name));
  } else {
    w->setAccessibleName(QString::fromLatin1(d.name));
  }
}

// The place from the nominal one; `docked` is where the next control docked to the top goes.
void place(QWidget* w, const ControlDescription& d, int& docked) {
  const window::Place& p = d.place;
  switch (d.sizing) {
    case window::Sizing::Given:
      w->setGeometry(p.left, p.top, p.width, p.height);
      break;
    case window::Sizing::FitsText:
      w->setGeometry(p.left, p.top, p.width, p.height);
      w->adjustSize();
      break;
    case window::Sizing::DockedTop:
      w->setGeometry(0, docked, window::kFrame.clientWidth, w->sizeHint().height());
      docked += w->height();
      break;
  }
}

void paint(QWidget* w, const ControlDescription& d, const SystemColours& colours) {
  switch (d.kind) {
    case Kind::Edit:
    case Kind::PortList:
      setColour(w, QPalette::Base, colours[d.background]);
      break;
    case Kind::Progress:
      setColour(w, QPalette::Highlight, colours[d.bar]);
      setColour(w, QPalette::Base, colours[d.background]);
      setColour(w, QPalette::Window, colours[d.background]);
      break;
    case Kind::Picture:
      setColour(w, QPalette::Window, colours[d.background]);
      break;
    case Kind::Button:
    case Kind::Label:
      break;  // on the window's own colour
  }
  for (ControlId id : kKeepLookWhileWindowDisabled) {
    if (d.id == id) keepLookWhileWindowDisabled(w);
  }
}

template <class W>
W* as(const std::array<QWidget*, window::kControlCount>& made, ControlId id) {
  return qobject_cast<W*>(made[static_cast<std::size_t>(id)]);
}

}  // namespace

MainWindow::MainWindow(const QString& editionLabel) {
  registerPictures();
  const SystemColours colours = SystemColours::of(QApplication::palette());
  const window::Frame& frame = window::kFrame;

  setObjectName(QString::fromLatin1(frame.name));
  setWindowTitle(fromCp1251(frame.caption));
  setAccessibleName(windowTitle());
  setWindowIcon(loadIconFile(QStringLiteral(":/pictures/chip.ico")));
  // A fixed single border: system menu, minimise and close boxes, no maximise box.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(frame.clientWidth, frame.clientHeight);
  move(frame.left, frame.top);
  setFont(windowFont(frame.points));
  setColour(this, QPalette::Window, colours[frame.background]);
  setAutoFillBackground(true);

  // In creation order, so that a later control lies on top of an earlier one.
  std::array<QWidget*, window::kControlCount> made{};
  int docked = 0;
  for (const ControlDescription& d : window::controls()) {
    const QString text = d.showsEdition ? editionLabel : fromCp1251(d.text);
    QWidget* w = widgetOf(this, d, text);
    nameFor(w, d, text);
    w->setFont(windowFont(d.points, d.bold));
    place(w, d, docked);
    paint(w, d, colours);
    w->setEnabled(d.enabled);
    if (!d.visible) w->hide();  // the others show with the window
    made[static_cast<std::size_t>(d.id)] = w;
  }

  c_.writeButton = as<QPushButton>(made, ControlId::WriteButton);
  c_.statusEdit = as<QLineEdit>(made, ControlId::StatusEdit);
  c_.portList = as<PortListBox>(made, ControlId::PortList);
  c_.uploadProgress = as<QProgressBar>(made, ControlId::UploadProgress);
  c_.editionLabel = as<QLabel>(made, ControlId::EditionLabel);
  c_.crcEdit = as<QLineEdit>(made, ControlId::CrcEdit);
  c_.crcReceivedLabel = as<QLabel>(made, ControlId::CrcReceivedLabel);
  c_.crcLabel = as<QLabel>(made, ControlId::CrcLabel);
  c_.okButton = as<QPushButton>(made, ControlId::OkButton);
  c_.successLabel = as<QLabel>(made, ControlId::SuccessLabel);
  c_.errorLabel = as<QLabel>(made, ControlId::ErrorLabel);
  c_.errorImage = as<ErrorImage>(made, ControlId::ErrorImage);
  c_.retryHintLabel = as<QLabel>(made, ControlId::RetryHintLabel);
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
