#pragma once

#include <chrono>
#include <string>

#include "app/cli/outcome.h"

namespace cli {

// What every record of this program's runs shares: who wrote it and with which image.
struct RecordSource {
  std::string host;
  std::string program;
  std::string programVersion;
  std::string editionLabel;  // UTF-8
  std::string imageSha256;
};

// The USB adapter behind a port's device node, when it is on USB ("0403:6001" and its serial
// number); empty fields otherwise.
struct UsbAdapter {
  std::string vendorProduct;
  std::string serial;
};

// Whether a run met a device: it updated, failed, was interrupted or lost its line after the
// device named itself, or something answered without naming a device of ours. A port that did
// not open or stayed silent met nothing and leaves no record.
bool metDevice(const Outcome& o);

// "2026-12-16T14:39:49.123Z"
std::string utcTimestamp(std::chrono::system_clock::time_point at);

// One record of a run, as one JSON object on one line (no newline): the time, the source, the
// adapter, then the same fields as --json prints, the reason in the same form.
std::string runRecord(const RecordSource& source, const UsbAdapter& adapter, const Outcome& o,
                      std::chrono::system_clock::time_point at);

}  // namespace cli
