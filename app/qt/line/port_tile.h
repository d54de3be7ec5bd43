#pragma once

#include <QFrame>
#include <QString>

#include "app/line_window/tile_view.h"

class QLabel;
class QProgressBar;

namespace app::qt {

// One watched port on the line window: its name and adapter, the state in large type on a
// background that says it at a glance, the device and its versions, the transfer's bar. The
// same words reach the accessibility tree: the name holds the port and the headline, the
// description everything else.
class PortTile : public QFrame {
  Q_OBJECT

 public:
  explicit PortTile(QWidget* parent = nullptr);

  // Changes only what differs from what is shown, so that a tile repaints once per step of
  // its own transfer and not at every look at the station.
  void display(const QString& title, const line_window::TileView& view);
  const line_window::TileView& view() const { return view_; }

 signals:
  // The operator clicked a tile whose port waits for them.
  void goOnAsked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void fitFonts();

  QLabel* title_;
  QLabel* headline_;
  QLabel* activity_;
  QLabel* device_;
  QProgressBar* bar_;
  QLabel* timeLeft_;
  QLabel* detail_;
  QString shownTitle_;
  line_window::TileView view_;
  bool shownOnce_ = false;
};

}  // namespace app::qt
