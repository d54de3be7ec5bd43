#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "link/usb_adapter.h"
#include "run/outcome.h"

namespace line {

// What every record of this program's runs shares: who wrote it and with which image.
struct RecordSource {
  std::string host;
  std::string program;
  std::string programVersion;
  std::string editionLabel;  // UTF-8
  std::string imageSha256;
};

// The adapter read before a run opened its port (see serial::adapterBehindPort) becomes the
// run's when the run opened the very node it was read for; otherwise the outcome is left
// without one, and the recorder reads it when it writes the record.
void keepAdapterReadAtStart(run::Outcome& o, const serial::PortAdapter& atStart);

// "2026-12-16T14:39:49.123Z"
std::string utcTimestamp(std::chrono::system_clock::time_point at);

// One record of a run, as one JSON object on one line (no newline): the time, the source, the
// adapter, then the same fields as --json prints, the reason in the same form.
std::string runRecord(const RecordSource& source, const serial::UsbAdapter& adapter,
                      const run::Outcome& o, std::chrono::system_clock::time_point at);

// The record that tells a reader the log itself was mended: a torn last line (a power cut in
// the middle of a write) of `bytesDropped` bytes was cut off when the log was opened. It has
// the same head as a run's record, then "event" where a run has "outcome", so a reader that
// counts runs by their outcome passes it by.
std::string repairRecord(const RecordSource& source, std::uint64_t bytesDropped,
                         std::chrono::system_clock::time_point at);

}  // namespace line
