#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "line_timing.h"

namespace devsim {

inline constexpr std::string_view kDefaultId = "QUORVANDELL A1 8.5";
inline constexpr std::string_view kForeignId = "OTHERDEVICE B2 1.0";

struct Options {
  std::string ports_dir;  // empty: publish no link, only announce the pty
  // An existing terminal to serve instead of a pty of our own: the host end of a line that
  // another program made, such as an emulator's serial port.
  std::string terminal;
  std::string name = "SIM";
  std::vector<std::uint8_t> id_reply{kDefaultId.begin(), kDefaultId.end()};
  std::vector<std::uint8_t> after_pusk_id;
  std::uint32_t blocks = kDefaultBlocks;
  std::string image_out;
  std::string report;
  bool paced = false;
  bool byte_paced = false;
  std::uint32_t bit_rate = kDefaultBitRate;
  std::uint32_t split_pause_ms = 50;
  std::uint32_t slow_ms = 0;
  // How much later than due an answer named by faults.late_at goes out.
  std::uint32_t late_ms = 4500;
  std::optional<std::uint32_t> jitter_ms;
  std::uint64_t seed = kDefaultJitterSeed;
  std::optional<std::uint32_t> adapter_timer_ms;
  Faults faults;
  // With faults.stall_after: only stop reading, and leave the host free to fill the pty.
  bool soft_stall = false;
  // A device in the middle of an image that hears nothing for this long starts over.
  std::optional<std::uint32_t> restart_after_idle_ms;
};

struct ParsedArgs {
  std::optional<Options> options;  // set when the simulator should run
  bool help = false;
  std::string error;
};

// `args` excludes the program name.
ParsedArgs ParseArgs(std::span<const std::string_view> args);

}  // namespace devsim
