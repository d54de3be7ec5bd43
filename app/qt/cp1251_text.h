#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace app::qt {

// The flow's texts are code page 1251; the widgets speak Unicode. Every crossing between the
// two in this window goes through here.
QString fromCp1251(std::string_view text);
std::string toCp1251(const QString& text);

}  // namespace app::qt
