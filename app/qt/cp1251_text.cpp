/*
 * Converts both ways through UTF-8, passing lengths explicitly, so a zero byte inside a text does
 * not cut it short.
 */
#include "app/qt/cp1251_text.h"

#include <QByteArray>

#include "elements/cp1251.h"

namespace app::qt {

QString fromCp1251(std::string_view text) {
  const std::string utf8 = elements::cp1251::toUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toCp1251(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return elements::cp1251::fromUtf8(std::string_view(utf8.constData(), utf8.size()));
}

}  // namespace app::qt
