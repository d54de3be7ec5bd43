#pragma once

#include <QImage>
#include <QWidget>

namespace app::qt {

// The error picture: a bitmap fitted into the control keeping its aspect ratio, centred,
// smoothly reduced, the strips it leaves filled with the control's background.
class ErrorImage : public QWidget {
  Q_OBJECT

 public:
  ErrorImage(QWidget* parent, QImage picture);

  // Where the picture lies inside the control, and the picture as drawn there.
  QRect pictureRect() const;
  QImage scaledPicture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  mutable QImage scaled_;  // the last reduction, kept while the size holds
};

// The rectangle of a picture of size `picture` fitted into `box` keeping its aspect ratio
// and centred; a half-pixel margin rounds to none.
QRect fittedRect(QSize picture, QSize box);

}  // namespace app::qt
