#pragma once

#include <QIcon>
#include <QString>

namespace app::qt {

// An icon file with its transparency. The toolkit's reader drops the transparency mask of
// 24-bit icon images, so those are decoded here; any other image is left to the toolkit.
QIcon loadIconFile(const QString& path);

}  // namespace app::qt
