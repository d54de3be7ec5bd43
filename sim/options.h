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

// What makes one device what it is, as opposed to the line it sits on: a "device" command on
// the control channel replaces all of it, and leaves the line alone.
struct DeviceOptions {
  std::vector<std::uint8_t> id_reply{kDefaultId.begin(), kDefaultId.end()};
  // Follows the identification in the same answer (--id-then-banner).
  std::vector<std::uint8_t> id_trailer;
  std::vector<std::uint8_t> after_pusk_id;
  // Follows every identification in the same write (--stray-after-id).
  std::vector<std::uint8_t> id_stray;
  // Takes every byte after the "VERS" it answers as image data.
  bool strict = false;
  // Stray bytes unasked, at random pauses of this mean, whenever the device is not taking an
  // image; drawn from the line's --seed.
  std::optional<std::uint32_t> noise_every_ms;
  Faults faults;
  // With faults.stall_after: only stop reading, and leave the host free to fill the pty.
  bool soft_stall = false;
  // How much later than due an answer named by faults.late_at goes out.
  std::uint32_t late_ms = 4500;
  std::uint32_t id_delay_ms = 0;
  // After "PUSK" the new firmware answers nothing for this long.
  std::uint32_t boot_ms = 0;
  // After "PUSK" the port goes away at once and comes back as a new pty this much later.
  std::optional<std::uint32_t> reenumerate_after_pusk_ms;
  // With it: how long the device takes to reset after "PUSK" before its port goes away, during
  // which it does nothing else.
  std::uint32_t reset_ms = 0;
  // Sent unasked when the device is connected.
  std::vector<std::uint8_t> on_connect;
};

struct Options {
  std::string ports_dir;  // empty: publish no link, only announce the pty
  // An existing terminal to serve instead of a pty of our own: the host end of a line that
  // another program made, such as an emulator's serial port.
  std::string terminal;
  // With `terminal`: the configfs folder of the USB gadget whose serial function that terminal
  // is. The device then leaves the bus and comes back by unbinding and binding the gadget.
  std::string gadget;
  std::string name = "SIM";
  // The image the host sends is the same for every device on the line.
  std::uint32_t blocks = kDefaultBlocks;
  std::string image_out;
  std::string report;
  bool paced = false;
  bool byte_paced = false;
  std::uint32_t bit_rate = kDefaultBitRate;
  std::uint32_t split_pause_ms = 50;
  std::uint32_t slow_ms = 0;
  std::optional<std::uint32_t> jitter_ms;
  std::uint64_t seed = kDefaultJitterSeed;
  std::optional<std::uint32_t> adapter_timer_ms;
  // A device in the middle of an image that hears nothing for this long starts over.
  std::optional<std::uint32_t> restart_after_idle_ms;
  // Commands come line by line on standard input.
  bool control = false;
  // The line starts with no device at its far end.
  bool absent = false;
  DeviceOptions device;
};

struct ParsedArgs {
  std::optional<Options> options;  // set when the simulator should run
  bool help = false;
  std::string error;
};

// `args` excludes the program name.
ParsedArgs ParseArgs(std::span<const std::string_view> args);

// The options of a device that replaces the one on `line`: only device options are taken, and
// every one not given has its default, whatever the command line said.
ParsedArgs ParseDeviceArgs(std::span<const std::string_view> args, const Options& line);

// A boot banner of `length` bytes in numbered lines, none of which names a device.
std::vector<std::uint8_t> BannerText(std::uint32_t length);

}  // namespace devsim
