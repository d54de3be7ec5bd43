#pragma once

#include <string>

#include "line/port_machine.h"

namespace app::line_window {

// The line window's own lines (UTF-8), the same in every toolkit.
std::string windowTitle(const std::string& editionLabel);
// "Обновлено: 3    Ошибок: 1    Не наших: 0"
std::string countsText(int updated, int failed, int notOurs);
// The edition, the first 12 hex digits of its image's SHA-256, and the log.
std::string aboutText(const std::string& editionLabel, const std::string& imageSha256,
                      const std::string& logPath);
// Across the top once the log could not be written: the station touches no further device.
std::string logWarningText(const std::string& why);
// Asked before a close that would interrupt a transfer.
std::string closeQuestionText();
std::string soundSwitchText();
// Why a port stopped sending and waits for the operator.
std::string haltText(line::PortMachine::Halt halt);

}  // namespace app::line_window
