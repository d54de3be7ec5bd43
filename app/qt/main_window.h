#pragma once

#include <QWidget>
#include <optional>

#include "flow/window_description.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace app::qt {

class ErrorImage;
class PortListBox;

// The main window with all its controls as the window's description gives them, created in
// its order so that a later control lies on top of an earlier one. It knows nothing of
// the flow: the wiring turns its events into the main scheme's inputs.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // The client area. Its height keeps the controls at top 145 and 150 out of sight.
  static constexpr int kClientWidth = window::kFrame.clientWidth;
  static constexpr int kClientHeight = window::kFrame.clientHeight;

  struct Controls {
    QPushButton* writeButton;
    QLineEdit* statusEdit;
    PortListBox* portList;
    QProgressBar* uploadProgress;
    QLabel* editionLabel;
    QLineEdit* crcEdit;
    QLabel* crcReceivedLabel;
    QLabel* crcLabel;
    QPushButton* okButton;
    QLabel* successLabel;
    QLabel* errorLabel;
    ErrorImage* errorImage;
    QLabel* retryHintLabel;
  };

  explicit MainWindow(const QString& editionLabel);

  const Controls& controls() const { return c_; }

  // A close the system asks for (a signal, the session ending). Unlike the operator's, it
  // runs the closing sequence even while the window takes no input.
  void closeBySystem();

 signals:
  // Once, when the window is about to close.
  void closing();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Pressing the left button on the client area drags the window.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Controls c_{};
  bool closingFired_ = false;
  bool closeBySystem_ = false;
  // Where the press was, relative to the window, while dragging without the system's help.
  std::optional<QPoint> dragOffset_;
};

}  // namespace app::qt
