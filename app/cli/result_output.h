#pragma once

#include <string>

namespace cli {

// The result of a run could not be written to standard output (a full disk, a reader that went
// away): the update itself is over and its ports are released, but whoever waits for the result
// does not have it.
inline constexpr int kOutputFailedExit = 74;
// The run was ended by SIGHUP (its terminal went away), with the ports released.
inline constexpr int kHangUpExit = 129;

// Writes the text to standard output and flushes it. False when it did not get there whole;
// `why` then holds the system's reason.
bool writeResult(const std::string& text, std::string& why);

// Tells on standard error that the result could not be written, with the result itself so
// that a log of standard error still has it. Returns kOutputFailedExit.
int resultNotWritten(const std::string& program, const std::string& why, const std::string& text);

}  // namespace cli
