#pragma once

#include <memory>
#include <string>

#include "line/run_log.h"
#include "line/run_record.h"

namespace line {

// --log: every run that met a device becomes one record in the log, with the time it ended
// and the USB adapter behind its port.
class RunRecorder {
 public:
  // Opens the log at `path`; a torn last line found there is cut off and recorded at once,
  // before any port is touched. Null with `why` set when the log cannot be opened or mended.
  static std::unique_ptr<RunRecorder> open(const std::string& path, RecordSource source,
                                           LogError& why);

  // True when the run needs no record or its record is on the disk; false with `why` set.
  // The adapter is the outcome's when it was read at the run's start, otherwise read now.
  bool record(const run::Outcome& o, LogError& why);

 private:
  explicit RunRecorder(RecordSource source) : source_(std::move(source)) {}

  RecordSource source_;
  std::unique_ptr<RunLog> log_;
};

}  // namespace line
