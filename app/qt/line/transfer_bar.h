#pragma once

#include <QWidget>

namespace app::qt {

// How much of the image a port's device has taken: a plain bar of two colours. The style's own
// progress bar draws gradients, rounded frames and stripes at every change of its value, and
// sixteen of them on a line cost more than all the words on the tiles.
class TransferBar : public QWidget {
  Q_OBJECT

 public:
  explicit TransferBar(QWidget* parent = nullptr);

  // 0 to 100; repainted with the rest of the window's changes.
  void setPercent(int percent);
  int percent() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_ = 0;
};

}  // namespace app::qt
