#include "app/qt/line/port_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/line_window/tile_look.h"

namespace app::qt {

namespace {

QColor qColour(line_window::Rgb c) {
  return QColor(c.r, c.g, c.b);
}

QLabel* textLabel(QWidget* parent, bool wrap) {
  auto* label = new QLabel(parent);
  // Whatever a device names itself must not be taken for markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  // The grid decides a tile's size; long texts wrap or are cut rather than push it.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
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
      title_(textLabel(this, false)),
      headline_(textLabel(this, true)),
      activity_(textLabel(this, true)),
      device_(textLabel(this, false)),
      bar_(new QProgressBar(this)),
      timeLeft_(textLabel(this, false)),
      detail_(textLabel(this, true)) {
  setObjectName(QStringLiteral("PortTile"));
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  setAutoFillBackground(true);
  setMinimumSize(160, 120);
  headline_->setAlignment(Qt::AlignCenter);
  // Beside the bar, as wide as its words.
  timeLeft_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setVisible(false);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(bar_, 1);
  progressRow->addWidget(timeLeft_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(headline_, 2);
  layout->addWidget(activity_);
  layout->addWidget(device_);
  layout->addLayout(progressRow);
  layout->addWidget(detail_, 1, Qt::AlignTop);
  fitFonts();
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
  device_->setVisible(!view.device.empty());
  timeLeft_->setText(QString::fromStdString(view.timeLeft));
  detail_->setText(QString::fromStdString(view.detail));
  bar_->setVisible(view.percent >= 0);
  bar_->setValue(std::max(view.percent, 0));
  setAccessibleName(title + QStringLiteral(": ") + QString::fromStdString(view.headline));
  setAccessibleDescription(joined({&view.activity, &view.device, &view.timeLeft, &view.detail}));
}

void PortTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && view_.goOnByClick) emit goOnAsked();
}

void PortTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fitFonts();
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
  bar_->setFixedHeight(std::max(12, text));
}

}  // namespace app::qt
