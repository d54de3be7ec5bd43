#pragma once

#include <memory>
#include <string>

#include "app/cli/run_log.h"
#include "app/cli/run_record.h"

namespace cli {

// --log: every run that met a device becomes one record in the log, with the time it ended
// and the USB adapter behind its port.
class RunRecorder {
 public:
  RunRecorder(std::unique_ptr<RunLog> log, RecordSource source)
      : log_(std::move(log)), source_(std::move(source)) {}

  // True when the run needs no record or its record is on the disk; false with `why` set.
  bool record(const Outcome& o, std::string& why);

 private:
  std::unique_ptr<RunLog> log_;
  RecordSource source_;
};

// The source of this program's records: this computer, program, edition and image.
RecordSource recordSource(const std::string& program);

}  // namespace cli
