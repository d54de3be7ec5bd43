/*
 * Joins an outcome, the adapter looked up for its port and the stored source into one line, whose
 * append decides success.
 */
#include "app/cli/run_recorder.h"

#include <chrono>

#include "app/cli/cli_platform.h"
#include "app/cli/usb_adapter.h"
#include "firmware/firmware_image.h"
#include "updater_version.h"

namespace cli {

bool RunRecorder::record(const Outcome& o, std::string& why) {
  // Nothing is appended here, and `why` keeps its old value.
  if (!metDevice(o)) return true;
  const std::string line =
      runRecord(source_, usbAdapterOf(o.port, o.node), o, std::chrono::system_clock::now());
  return log_->append(line, why);
}

RecordSource recordSource(const std::string& program) {
  return {hostName(), program, UPDATER_VERSION, firmware::editionLabel(),
          firmware::imageSha256()};
}

}  // namespace cli
