#include "app/qt/line/port_tile.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>

#include "app/line_window/tile_look.h"
#include "app/qt/line/transfer_bar.h"

namespace app::qt {

namespace {

QColor qColour(line_window::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

QLabel* textLabel(QWidget* parent, bool wrap, Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  // Whatever a device names itself must not be taken for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setAlignment(alignment);
  // Painted whole in the tile's colour: a changed text repaints the label alone, not the tile
  // and its frame behind it.
  label->setAutoFillBackground(true);
  return label;
}

// A part's place and size, fixed: a widget whose smallest and largest sizes are one asks no
// layout to be redone when its text changes.
void place(QWidget* part, int left, int top, int width, int height) {
  part->setFixedSize(std::max(width, 0), std::max(height, 0));
  part->move(left, top);
}

int linesHigh(const QLabel* label, int lines) {
  const QFontMetrics metrics(label->font());
  return metrics.height() + (lines - 1) * metrics.lineSpacing();
}

void setPixelSize(QLabel* label, int pixels, bool bold) {
  QFont font = label->font();
  if (font.pixelSize() == pixels && font.bold() == bold) return;
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
}

QString joined(std::initializer_list<const std::string*> parts) {
  QStringList lines;
  for (const std::string* p : parts) {
    if (!p->empty()) lines << QString::fromStdString(*p);
  }
  return lines.join(QStringLiteral("\n"));
}

}  // namespace

PortTile::PortTile(QWidget* parent)
    : QFrame(parent),
      title_(textLabel(this, false, Qt::AlignLeft | Qt::AlignVCenter)),
      headline_(textLabel(this, true, Qt::AlignCenter)),
      activity_(textLabel(this, true, Qt::AlignLeft | Qt::AlignTop)),
      device_(textLabel(this, false, Qt::AlignLeft | Qt::AlignVCenter)),
      bar_(new TransferBar(this)),
      timeLeft_(textLabel(this, false, Qt::AlignRight | Qt::AlignVCenter)),
      detail_(textLabel(this, true, Qt::AlignLeft | Qt::AlignTop)) {
  setObjectName(QStringLiteral("PortTile"));
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  setAutoFillBackground(true);
  setMinimumSize(160, 120);
  bar_->setVisible(false);
  arrange();
}

void PortTile::display(const QString& title, const line_window::TileView& view) {
  if (shownOnce_ && title == shownTitle_ && view == view_) return;
  const bool lookChanged = !shownOnce_ || view.look != view_.look;
  shownOnce_ = true;
  shownTitle_ = title;
  view_ = view;
  if (lookChanged) {
    const line_window::TileColours colours = line_window::tileColours(view.look);
    QPalette p = palette();
    p.setColor(QPalette::Window, qColour(colours.background));
    p.setColor(QPalette::WindowText, qColour(colours.text));
    setPalette(p);
  }
  title_->setText(title);
  headline_->setText(QString::fromStdString(view.headline));
  activity_->setText(QString::fromStdString(view.activity));
  device_->setText(QString::fromStdString(view.device));
  timeLeft_->setText(QString::fromStdString(view.timeLeft));
  detail_->setText(QString::fromStdString(view.detail));
  bar_->setVisible(view.percent >= 0);
  bar_->setPercent(std::max(view.percent, 0));
  setAccessibleName(title + QStringLiteral(": ") + QString::fromStdString(view.headline));
  setAccessibleDescription(joined({&view.activity, &view.device, &view.timeLeft, &view.detail}));
}

void PortTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && view_.goOnByClick) emit goOnAsked();
}

void PortTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  arrange();
}

// The headline as large as the tile allows, to be read from across the room; the rest in
// proportion.
void PortTile::fitFonts() {
  const int w = width();
  const int h = height();
  const int headline = std::clamp(std::min(h / 6, w / 10), 14, 120);
  const int text = std::clamp(std::min(h / 16, w / 26), 11, 32);
  setPixelSize(headline_, headline, true);
  setPixelSize(title_, text + text / 4, true);
  setPixelSize(activity_, text, false);
  setPixelSize(device_, text, false);
  setPixelSize(timeLeft_, text, false);
  setPixelSize(detail_, std::max(11, text * 4 / 5), false);
}

// Every part has its row, sized from the tile and the fonts alone and never from the words:
// the words change several times a second while a device is written, and each change then
// repaints its own part and lays out nothing. The headline takes two thirds of what the fixed
// rows leave, at least a line of it, the reason below the rest.
void PortTile::arrange() {
  fitFonts();
  const QRect area = contentsRect();
  const int margin = std::clamp(area.height() / 30, 3, 9);
  const int gap = std::clamp(area.height() / 40, 2, 6);
  const QRect inner = area.adjusted(margin, margin, -margin, -margin);
  const int left = inner.left();
  const int width = inner.width();
  const int titleHeight = linesHigh(title_, 1);
  const int activityHeight = linesHigh(activity_, 2);
  const int deviceHeight = linesHigh(device_, 1);
  const int barHeight = std::max(12, timeLeft_->font().pixelSize());
  const int progressHeight = std::max(barHeight, linesHigh(timeLeft_, 1));
  const int rest = std::max(
      0, inner.height() - titleHeight - activityHeight - deviceHeight - progressHeight - 5 * gap);
  const int headlineHeight = std::max(rest * 2 / 3, std::min(rest, linesHigh(headline_, 1)));
  int y = inner.top();
  place(title_, left, y, width, titleHeight);
  y += titleHeight + gap;
  place(headline_, left, y, width, headlineHeight);
  y += headlineHeight + gap;
  place(activity_, left, y, width, activityHeight);
  y += activityHeight + gap;
  place(device_, left, y, width, deviceHeight);
  y += deviceHeight + gap;
  // "нет ответа 12 с" whole beside the bar.
  const int timeWidth = width * 2 / 5;
  place(bar_, left, y + (progressHeight - barHeight) / 2, width - timeWidth - gap, barHeight);
  place(timeLeft_, left + width - timeWidth, y, timeWidth, progressHeight);
  y += progressHeight + gap;
  place(detail_, left, y, width, rest - headlineHeight);
}

}  // namespace app::qt
