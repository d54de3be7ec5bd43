/*
 * Paints a picture reduced to the widget's current size. Placement and scaling both start from
 * pictureRect(), so they agree after a resize.
 */
#include "app/qt/error_image.h"

#include <QPainter>

namespace app::qt {

QRect fittedRect(QSize picture, QSize box) {
  if (picture.isEmpty() || box.isEmpty()) return {};
  // A 100x50 picture in a 40x40 box becomes 40x20 and lies at (0, 10).
  const QSize size = picture.scaled(box, Qt::KeepAspectRatio);
  return {(box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
          size.height()};
}

ErrorImage::ErrorImage(QWidget* parent, QImage picture)
    : QWidget(parent), picture_(std::move(picture)) {
  setAutoFillBackground(true);
}

QRect ErrorImage::pictureRect() const {
  return fittedRect(picture_.size(), size());
}

QImage ErrorImage::scaledPicture() const {
  const QRect r = pictureRect();
  if (r.isEmpty()) return {};
  // Reduced by area averaging: the whole sign in a few pixels, not a cut-out of it.
  if (scaled_.size() != r.size()) {
    // Size alone can key the cache because picture_ never changes after construction; the ratio is
    // already settled in r.
    scaled_ = picture_.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return scaled_;
}

void ErrorImage::paintEvent(QPaintEvent*) {
  const QImage picture = scaledPicture();
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawImage(pictureRect().topLeft(), picture);
}

}  // namespace app::qt
