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
  const QImage& scaledPicture() const { return scaled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rescale();

  QImage picture_;
  QImage scaled_;
};

// The rectangle of a picture of size `picture` fitted into `box` keeping its aspect ratio
// and centred; a half-pixel margin rounds to none.
QRect fittedRect(QSize picture, QSize box);

}  // namespace app::qt
