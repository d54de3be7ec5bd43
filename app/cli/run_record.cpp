/*
 * Decides whether a run's outcome deserves a record and writes that record as one JSON line. The
 * source, time and adapter fields come first, and the outcome's own JSON is spliced in behind
 * them.
 */
#include "app/cli/run_record.h"

#include <cstdio>

namespace cli {

bool metDevice(const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Updated:
    case Outcome::Kind::Identified:
    case Outcome::Kind::TransferFailed:
      return true;
    case Outcome::Kind::LineGone:
      // PortRun stores -1 here when the line went before writing began, so only a loss during the
      // transfer counts.
      return o.block >= 0;
    case Outcome::Kind::Interrupted:
      // The device had named itself, so the transfer had begun or was about to.
      return !o.device.empty() || !o.version.empty() || o.blocksAcknowledged > 0;
    case Outcome::Kind::NotIdentified:
      // An answer that named no device still shows that something was connected; silence leaves
      // the reply empty.
      return !o.reply.empty();
    case Outcome::Kind::NotOpened:
      return false;
  }
  return false;
}

std::string utcTimestamp(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // floor rounds to the earlier value even before 1970, so the time of day is never negative: -1
  // ms becomes 23:59:59.999 of the previous day.
  const auto ms = floor<milliseconds>(at);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return buf;
}

std::string runRecord(const RecordSource& source, const UsbAdapter& adapter, const Outcome& o,
                      std::chrono::system_clock::time_point at) {
  auto optional = [](const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
  };
  // The outcome's own JSON, so that the record and --json never word a verdict differently.
  const std::string outcome = toJson(o);
  // substr(1) drops the outcome's opening brace and keeps its closing one, so {"a":1} continues
  // this object as "a":1}.
  return "{\"time\":" + jsonString(utcTimestamp(at)) + ",\"host\":" + jsonString(source.host) +
         ",\"program\":" + jsonString(source.program) +
         ",\"program_version\":" + jsonString(source.programVersion) +
         ",\"edition_label\":" + jsonString(source.editionLabel) +
         ",\"image_sha256\":" + jsonString(source.imageSha256) +
         ",\"usb_id\":" + optional(adapter.vendorProduct) +
         ",\"usb_serial\":" + optional(adapter.serial) + "," + outcome.substr(1);
}

}  // namespace cli
