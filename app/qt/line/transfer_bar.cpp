/*
 * Paints a percentage as two flat rectangles: setPercent stores the clamped value and schedules a
 * repaint, and paintEvent turns it into a pixel width.
 */
#include "app/qt/line/transfer_bar.h"

#include <QPainter>
#include <algorithm>

#include "app/line_window/tile_look.h"

namespace app::qt {

namespace {

QColor qColour(line_window::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

}  // namespace

TransferBar::TransferBar(QWidget* parent) : QWidget(parent) {
  // Every pixel is the bar's: nothing behind it is painted first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TransferBar::setPercent(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == percent_) return;
  percent_ = percent;
  update();
}

void TransferBar::paintEvent(QPaintEvent*) {
  const line_window::BarColours colours = line_window::barColours();
  QPainter painter(this);
  const QRect all = rect();
  // Whole pixels, rounded down: 33 percent of a width of 150 gives 49. Both rectangles meet at
  // this offset, so together they cover the whole widget, as the opaque attribute demands.
  const int done = all.width() * percent_ / 100;
  painter.fillRect(all.adjusted(done, 0, 0, 0), qColour(colours.track));
  painter.fillRect(QRect(all.left(), all.top(), done, all.height()), qColour(colours.done));
}

}  // namespace app::qt
