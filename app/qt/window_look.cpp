/*
 * Supplies the window's colours and font: palette roles are mapped to named system colours, and
 * one font family serves every size and weight.
 */
#include "app/qt/window_look.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace app::qt {

// The values fill the fields in declaration order, so reordering the struct's fields would
// silently swap colours.
SystemColours SystemColours::of(const QPalette& system) {
  // The toolkit's palette roles that stand for these system colours.
  return {system.color(QPalette::Active, QPalette::Button),
          system.color(QPalette::Active, QPalette::Dark),
          system.color(QPalette::Active, QPalette::Base),
          system.color(QPalette::Active, QPalette::Midlight)};
}

QColor SystemColours::operator[](window::Colour role) const {
  switch (role) {
    case window::Colour::ButtonFace:
      return buttonFace;
    case window::Colour::ButtonShadow:
      return buttonShadow;
    case window::Colour::Window:
      return window;
    case window::Colour::Light3d:
      return light3d;
  }
  return buttonFace;
}

QString windowFontFamily() {
  // Looked up on the first call only, which needs the application object to exist; later calls
  // reuse the result.
  static const QString family = [] {
    const QString wanted = QStringLiteral("MS Sans Serif");
    if (QFontDatabase::hasFamily(wanted)) return wanted;
    QFont probe(QStringLiteral("sans-serif"));
    probe.setStyleHint(QFont::SansSerif);
    // QFontInfo gives the family actually matched, not the generic name requested.
    return QFontInfo(probe).family();
  }();
  return family;
}

QFont windowFont(int pointSize, bool bold) {
  QFont font(windowFontFamily());
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace app::qt
