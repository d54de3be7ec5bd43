#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"

namespace devsim {

// What a test can do to the far end of the line while the simulator runs.
enum class CommandKind {
  kDevice,  // a new device is connected
  kAbsent,  // the device is taken away; nothing answers
  kNul,     // one 0x00 byte now, as a break reads when a board is plugged or powered
  kBanner,  // `count` bytes of a boot banner now
  kHangup,  // the port goes away and comes back as a new pty `count` ms later
  kBlink,   // a loose contact: the port is there for `count` ms, gone for `off_ms`, and again
  kSteady,  // the contact holds again ("blink off")
};

struct Command {
  CommandKind kind = CommandKind::kAbsent;
  std::uint32_t count = 0;
  std::uint32_t off_ms = 0;
  // For kDevice: the whole device, every option not named at its default.
  DeviceOptions device{};
};

struct ParsedCommand {
  std::optional<Command> command{};
  std::string error{};
};

// One control line, e.g. "device QUORVANDELL A2 8.3" or
// "device --id \"QUORVANDELL A2 8.3\" --boot-ms 3000". `line_options` are the simulator's own,
// which a device's options are checked against.
ParsedCommand ParseCommand(std::string_view text, const Options& line_options);

// Splits at blanks; double quotes keep blanks inside a word, and a backslash takes the next
// character as it is. nullopt for an unclosed quote or a trailing backslash.
std::optional<std::vector<std::string>> SplitWords(std::string_view text);

}  // namespace devsim
