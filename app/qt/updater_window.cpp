#include "app/qt/updater_window.h"

#include <QPushButton>

#include "app/qt/cp1251_text.h"
#include "app/qt/port_list_box.h"

namespace app::qt {

UpdaterWindow::UpdaterWindow(const Edition& edition, const serial::BackendFactory& makeBackend)
    : window_(edition.label), adapters_(window_) {
  serial::PostToChainThread post = [context = &chainContext_](std::function<void()> task) {
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
  };
  scheme_ = std::make_unique<MainScheme>(adapters_.controls(), makeBackend(std::move(post)),
                                         edition.image, ticks_);
  ticks_.setHandler([this] {
    if (scheme_) scheme_->tick();  // nothing to tick once the flow is gone
  });

  const MainWindow::Controls& c = window_.controls();
  QObject::connect(c.portList, &PortListBox::entryChosen, &chainContext_,
                   [this](const QString& text) { scheme_->portEntryChosen(toCp1251(text)); });
  QObject::connect(c.writeButton, &QPushButton::clicked, &chainContext_,
                   [this] { scheme_->writeClicked(); });
  QObject::connect(c.okButton, &QPushButton::clicked, &chainContext_,
                   [this] { scheme_->okClicked(); });
  QObject::connect(&window_, &MainWindow::closing, &chainContext_, [this] {
    scheme_->windowClosing();
    ticks_.stop();
  });
}

// The scheme goes first: it closes the port and ends the receive thread while everything it
// drives is still there.
UpdaterWindow::~UpdaterWindow() {
  ticks_.stop();
  scheme_.reset();
}

void UpdaterWindow::start() {
  scheme_->start();
  window_.show();
}

}  // namespace app::qt
