#include "line/run_record.h"

#include <cstdio>

namespace line {

using run::jsonString;

void keepAdapterReadAtStart(run::Outcome& o, const serial::PortAdapter& atStart) {
  if (o.node == atStart.node) o.adapter = atStart.adapter;
}

std::string utcTimestamp(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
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

namespace {

// The fields every record begins with, up to and without the closing brace.
std::string head(const RecordSource& source, std::chrono::system_clock::time_point at) {
  return "{\"time\":" + jsonString(utcTimestamp(at)) + ",\"host\":" + jsonString(source.host) +
         ",\"program\":" + jsonString(source.program) +
         ",\"program_version\":" + jsonString(source.programVersion) +
         ",\"edition_label\":" + jsonString(source.editionLabel) +
         ",\"image_sha256\":" + jsonString(source.imageSha256);
}

}  // namespace

std::string runRecord(const RecordSource& source, const serial::UsbAdapter& adapter,
                      const run::Outcome& o, std::chrono::system_clock::time_point at) {
  auto optional = [](const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
  };
  // The outcome's own JSON, so that the record and --json never word a verdict differently.
  const std::string outcome = run::toJson(o);
  // The timer read once the run's port was open counts over one read before.
  const std::optional<int> latency = o.adapterLatencyMs ? o.adapterLatencyMs : adapter.latencyMs;
  return head(source, at) + ",\"usb_id\":" + optional(adapter.vendorProduct) +
         ",\"usb_serial\":" + optional(adapter.serial) +
         ",\"adapter_latency_ms\":" + (latency ? std::to_string(*latency) : std::string("null")) +
         "," + outcome.substr(1);
}

std::string repairRecord(const RecordSource& source, std::uint64_t bytesDropped,
                         std::chrono::system_clock::time_point at) {
  return head(source, at) +
         ",\"event\":\"log-repaired\",\"bytes_dropped\":" + std::to_string(bytesDropped) + "}";
}

}  // namespace line
