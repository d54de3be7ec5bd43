#pragma once

#include <QFrame>
#include <QString>

#include "app/line_window/tile_view.h"

class QLabel;

namespace app::qt {

class TransferBar;

// One watched port on the line window: its name and adapter, the state in large type on a
// background that says it at a glance, the device and its versions, the transfer's bar. The
// same words reach the accessibility tree: the name holds the port and the headline, the
// description everything else.
class PortTile : public QFrame {
  Q_OBJECT

 public:
  explicit PortTile(QWidget* parent = nullptr);

  // Changes only what differs from what is shown: a changed text repaints its own part, and
  // since the parts' places follow the tile's size and never their words, nothing is laid out
  // anew.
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
  void arrange();

  QLabel* title_;
  QLabel* headline_;
  QLabel* activity_;
  QLabel* device_;
  TransferBar* bar_;
  QLabel* timeLeft_;
  QLabel* detail_;
  QString shownTitle_;
  line_window::TileView view_;
  bool shownOnce_ = false;
};

}  // namespace app::qt
