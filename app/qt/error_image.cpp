#include "app/qt/error_image.h"

#include <QPainter>

namespace app::qt {

QRect fittedRect(QSize picture, QSize box) {
  if (picture.isEmpty() || box.isEmpty()) return {};
  const QSize size = picture.scaled(box, Qt::KeepAspectRatio);
  return {(box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
          size.height()};
}

ErrorImage::ErrorImage(QWidget* parent, QImage picture)
    : QWidget(parent), picture_(std::move(picture)) {
  setAutoFillBackground(true);
  rescale();
}

QRect ErrorImage::pictureRect() const { return fittedRect(picture_.size(), size()); }

void ErrorImage::rescale() {
  const QRect r = pictureRect();
  // Reduced once, by area averaging: the whole sign in a few pixels, not a cut-out of it.
  scaled_ = r.isEmpty() ? QImage()
                        : picture_.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ErrorImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rescale();
}

void ErrorImage::paintEvent(QPaintEvent*) {
  if (scaled_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(pictureRect().topLeft(), scaled_);
}

}  // namespace app::qt
