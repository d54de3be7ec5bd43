#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "device.h"
#include "line_timing.h"
#include "mono_clock.h"
#include "options.h"
#include "pty_port.h"
#include "published_link.h"
#include "run_record.h"
#include "unique_fd.h"

namespace devsim {

// The I/O shell around Device: a pty, a signalfd and a timerfd in one poll loop. Host bytes are
// decoded as soon as they are read; the line model only decides when answers go out.
class Simulator {
 public:
  // Sets everything up; throws std::system_error or std::filesystem::filesystem_error.
  explicit Simulator(Options options);

  // Prints the READY line and serves until a signal or a planned hang-up. Returns the exit code.
  int Run();

 private:
  struct Outbound {
    PlannedWrite write;
    // Set on the last write of an answer.
    std::optional<Reply> completes{};
  };

  void ReadHost(TimePoint now);
  void Handle(const Outcome& outcome, TimePoint read_at, TimePoint arrived);
  void SendDue();
  enum class WriteResult { kDone, kPending, kDropped };
  WriteResult Write(std::vector<std::uint8_t>& bytes);
  WriteResult Drop(std::vector<std::uint8_t>& bytes);
  // The last write of an answer is over, whether or not it reached the host.
  void Finish(const Reply& reply, bool delivered);
  void HangUp();
  // The device stops taking host bytes for good.
  void Stall();
  void ArmTimer();
  // When an idle device in the middle of an image starts over, if it will.
  std::optional<TimePoint> RestartDue() const;
  void Restart();
  void SaveOutputs();

  Options options_;
  UniqueFd signals_;
  UniqueFd timer_;
  PtyPort port_;
  PublishedLink link_;
  Device device_;
  // Before tx_: the adapter's timer counts from here.
  TimePoint start_;
  RxLine rx_;
  TxPlanner tx_;
  RunRecord record_;
  std::deque<Outbound> outbound_;
  // What a short write left over; nothing else goes out before it.
  std::vector<std::uint8_t> unsent_;
  std::optional<Reply> unsent_completes_;
  std::optional<TimePoint> backoff_until_;
  // Set once the answer before a planned hang-up has gone out.
  std::optional<TimePoint> hangup_at_;
  // When the last host byte was read, for --restart-after-idle-ms.
  std::optional<TimePoint> last_host_byte_;
  bool hung_up_ = false;
  bool stalled_ = false;
};

}  // namespace devsim
