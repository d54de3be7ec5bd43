#pragma once

#include <string>

#include "line/port_machine.h"
#include "line/run_log.h"
#include "link/port_refusal.h"

namespace app::line_window {

// The line window's own lines (UTF-8), the same in every toolkit.
std::string windowTitle(const std::string& editionLabel);
// "Обновлено: 3    Ошибок: 1    Не наших: 0"
std::string countsText(int updated, int failed, int notOurs);
// The edition, the first 12 hex digits of its image's SHA-256, and the log.
std::string aboutText(const std::string& editionLabel, const std::string& imageSha256,
                      const std::string& logPath);
// Across the top once the log at `logPath` could not be written: the station touches no
// further device.
std::string logWarningText(const std::string& logPath, const line::LogError& why);
// On every tile once the line has stopped: the log at `logPath` and why it cannot be written.
std::string lineStoppedText(const std::string& logPath, const line::LogError& why);
// Why the line did not start: the log at `logPath` could not be opened.
std::string logNotOpenedText(const std::string& logPath, const line::LogError& why);
// In the empty field before any port has appeared (no port named at the start): what the
// window watches, and what to do to make a tile appear.
std::string emptyLineText();
// Asked before a close that would interrupt a transfer.
std::string closeQuestionText();
std::string soundSwitchText();
// Why a port stopped sending and waits for the operator.
std::string haltText(line::PortMachine::Halt halt);
// Why a port cannot be had: who holds it and by which program, what access is missing and
// how to get it, what stands there instead of a serial port, that its adapter is unplugged.
// Names the system gave (nodes, programs, groups) and the system's own texts stay as they are.
std::string refusalText(const serial::PortRefusal& refusal);
// What the operator can do about a port that cannot be used.
std::string refusalAdvice(const serial::PortRefusal& refusal);

}  // namespace app::line_window
