/*
 * Reads an icon file whole, decodes each directory entry as a 24-bit image with its mask, and
 * collects them in one QIcon. A file that cannot be opened gives an empty icon; an unsuitable
 * header or entry hands the path to Qt's own reader.
 */
#include "app/qt/icon_file.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QtEndian>
#include <optional>

namespace app::qt {

namespace {

template <class T>
std::optional<T> readLE(const QByteArray& bytes, qsizetype at) {
  // A field reaching past the end gives nullopt, so a truncated file is refused instead of read
  // beyond its data.
  if (at < 0 || at + static_cast<qsizetype>(sizeof(T)) > bytes.size()) return std::nullopt;
  return qFromLittleEndian<T>(bytes.constData() + at);
}

// One 24-bit image of the file: bottom-up colour rows, then the bottom-up mask rows in
// which a set bit means "transparent". Null when the entry is anything else.
QImage decode24(const QByteArray& file, qsizetype offset) {
  const auto headerSize = readLE<quint32>(file, offset);
  const auto width = readLE<qint32>(file, offset + 4);
  const auto doubleHeight = readLE<qint32>(file, offset + 8);
  const auto bits = readLE<quint16>(file, offset + 14);
  const auto compression = readLE<quint32>(file, offset + 16);
  if (!headerSize || !width || !doubleHeight || !bits || !compression || *bits != 24 ||
      *compression != 0 || *width <= 0 || *width > 256 || *doubleHeight <= 0) {
    return {};
  }
  const int w = *width;
  // The header's height counts colour and mask rows together.
  const int h = *doubleHeight / 2;
  // Rows are padded to 4 bytes: at width 33, 99 colour bytes take 100, and 33 mask bits take 8
  // bytes.
  const qsizetype colourRow = (qsizetype(w) * 3 + 3) / 4 * 4;
  const qsizetype maskRow = (qsizetype(w) + 31) / 32 * 4;
  const qsizetype colours = offset + *headerSize;
  const qsizetype mask = colours + colourRow * h;
  if (mask + maskRow * h > file.size()) return {};

  QImage image(w, h, QImage::Format_ARGB32);
  const auto* data = reinterpret_cast<const uchar*>(file.constData());
  for (int y = 0; y < h; ++y) {
    const uchar* c = data + colours + colourRow * (h - 1 - y);
    const uchar* m = data + mask + maskRow * (h - 1 - y);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. Colour bytes are
      // stored blue, green, red.
      const bool transparent = (m[x / 8] >> (7 - x % 8)) & 1;
      line[x] = transparent ? qRgba(0, 0, 0, 0) : qRgb(c[3 * x + 2], c[3 * x + 1], c[3 * x]);
    }
  }
  return image;
}

}  // namespace

QIcon loadIconFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray file = f.readAll();
  const auto type = readLE<quint16>(file, 2);
  const auto count = readLE<quint16>(file, 4);
  if (!type || !count || *type != 1 || *count == 0) return QIcon(path);
  QIcon icon;
  for (int i = 0; i < *count; ++i) {
    // Entries of 16 bytes follow a 6-byte header, with the image offset 12 bytes in: entry 1 has
    // it at 34.
    const auto offset = readLE<quint32>(file, 6 + 16 * i + 12);
    const QImage image = offset ? decode24(file, static_cast<qsizetype>(*offset)) : QImage();
    // One undecodable image gives up the whole file, dropping those already added, so the icon
    // never mixes two readers.
    if (image.isNull()) return QIcon(path);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace app::qt
