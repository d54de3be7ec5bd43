#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "flow/window_description.h"

namespace app::qt {

// The system colours the window's controls are painted in, by the role they play.
struct SystemColours {
  QColor buttonFace;    // window and button background
  QColor buttonShadow;  // the progress bar's chunk
  QColor window;        // background of editable fields
  QColor light3d;       // background of the read-only status line

  static SystemColours of(const QPalette& system);
  QColor operator[](window::Colour role) const;
};

// The window's font: "MS Sans Serif" where the system has it, otherwise the nearest
// sans-serif family, at the given point size.
QFont windowFont(int pointSize, bool bold = false);

// The family windowFont uses on this system.
QString windowFontFamily();

}  // namespace app::qt
