/*
 * Builds the recorder before its log, because mending a torn log already needs the record source,
 * then appends one record per run that met a device.
 */
#include "line/run_recorder.h"

#include <chrono>

namespace line {

std::unique_ptr<RunRecorder> RunRecorder::open(const std::string& path, RecordSource source,
                                               LogError& why) {
  // The private constructor rules out std::make_unique; on the heap, source_ keeps its address
  // when the pointer is returned.
  std::unique_ptr<RunRecorder> recorder(new RunRecorder(std::move(source)));
  // The repair record reads the source through the recorder, which outlives the log.
  const RecordSource& from = recorder->source_;
  recorder->log_ = RunLog::open(
      path,
      [&from](std::uint64_t bytesDropped) {
        return repairRecord(from, bytesDropped, std::chrono::system_clock::now());
      },
      why);
  if (!recorder->log_) return nullptr;
  return recorder;
}

bool RunRecorder::record(const run::Outcome& o, LogError& why) {
  if (!run::metDevice(o)) return true;
  const serial::UsbAdapter adapter = o.adapter ? *o.adapter : serial::usbAdapterOf(o.port, o.node);
  // The time is taken here, not from the outcome, so a late call stamps a late end.
  return log_->append(runRecord(source_, adapter, o, std::chrono::system_clock::now()), why);
}

}  // namespace line
