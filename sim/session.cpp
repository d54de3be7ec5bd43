/*
 * Joins a device, its run record and the count of what reached the empty line after it into one
 * report. Restart renews the protocol state from the stored options, while the number, connection
 * time and absent counts carry on.
 */
#include "session.h"

#include <utility>

namespace devsim {
namespace {

double MsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// slow_boot uses the same test, boot_ms > 0, by which the simulator schedules the Booted call, so
// the two must change together.
DeviceConfig ConfigFor(const DeviceOptions& o, std::uint32_t blocks) {
  return {.id_reply = o.id_reply,
          .id_trailer = o.id_trailer,
          .after_pusk_id = o.after_pusk_id,
          .id_stray = o.id_stray,
          .strict = o.strict,
          .blocks = blocks,
          .faults = o.faults,
          .id_delay_ms = o.id_delay_ms,
          .late_ms = o.late_ms,
          .slow_boot = o.boot_ms > 0};
}

std::string PerDevicePath(const std::string& file, std::uint32_t number) {
  return file + ".dev" + std::to_string(number);
}

// The options parameter is moved from, so device_ is built from options_ and blocks_, which must
// stay declared before it.
Session::Session(std::uint32_t number, DeviceOptions options, std::uint32_t blocks, TimePoint start,
                 TimePoint connected)
    : number_(number),
      options_(std::move(options)),
      blocks_(blocks),
      start_(start),
      connected_(connected),
      device_(ConfigFor(options_, blocks_)),
      record_(start, blocks) {}

void Session::Restart() {
  device_ = Device(ConfigFor(options_, blocks_));
  record_.Restarted();
}

Report Session::Build(const std::optional<std::string>& image_file) const {
  Report r = record_.Build(device_);
  r.device = number_;
  r.identification = options_.id_reply;
  // An empty value leaves the field unset, and the JSON shows null.
  if (!options_.after_pusk_id.empty()) r.after_pusk_identification = options_.after_pusk_id;
  r.present = present();
  r.connected_ms = MsBetween(start_, connected_);
  if (removed_) r.removed_ms = MsBetween(start_, *removed_);
  r.bytes_while_booting = device_.bytes_while_booting();
  r.bytes_while_absent = absent_.bytes();
  r.queries_while_absent = absent_.queries();
  r.image_file = image_file;
  return r;
}

}  // namespace devsim
