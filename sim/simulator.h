#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_command.h"
#include "device.h"
#include "line_noise.h"
#include "line_timing.h"
#include "mono_clock.h"
#include "options.h"
#include "pty_port.h"
#include "published_link.h"
#include "query_counter.h"
#include "session.h"
#include "unique_fd.h"
#include "usb_gadget.h"

namespace devsim {

// The I/O shell around the devices on the line: a pty, a signalfd, a timerfd and, with
// --control, standard input in one poll loop. Host bytes are decoded as soon as they are read;
// the line model only decides when answers go out.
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

  bool present() const { return !sessions_.empty() && sessions_.back().present(); }
  Session& session() { return sessions_.back(); }

  void ReadHost(TimePoint now);
  void Handle(const Outcome& outcome, TimePoint read_at, TimePoint arrived);
  void AfterPusk(TimePoint arrived);
  // A device that re-enumerates at "PUSK": its reset, and a gadget's leaving the bus.
  void Reset();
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
  // Boots a slow new firmware, makes a blinking port go and brings a vanished one back, when
  // their time has come.
  void ServeTimers(TimePoint now);
  // Drops every answer not yet given: whoever was to give it is gone.
  void ClearOutbound();

  // The control channel (simulator_control.cpp).
  void ReadControl();
  void Execute(std::string_view line);
  // An error message, or empty when done.
  std::string Apply(const Command& command);
  void Connect(const DeviceOptions& device);
  void Remove();
  void SendUnasked(const std::vector<std::uint8_t>& bytes);
  // A stray byte, when the device is there to send it and a host to hear it.
  void SendNoise();
  // The port goes away now and comes back as a new pty under the same name later; a gadget's
  // terminal goes with its gadget off the bus, and comes back when it is on it again.
  void Vanish(Nanos gone_for);
  // Whether the port can go away and come back: a pty of our own, or a gadget's terminal.
  bool CanVanish() const { return options_.terminal.empty() || gadget_.has_value(); }
  void Reappear();
  void AnnouncePort();

  // The line's files (the current device) and the current device's own.
  void SaveOutputs();
  void SaveDevice(const Session& session);
  // `s` is null before any device was connected.
  Report ReportOf(const Session* s, const std::optional<std::string>& image_file) const;

  Options options_;
  UniqueFd signals_;
  UniqueFd timer_;
  PtyPort port_;
  // The gadget whose terminal port_ is, with --gadget: how the port leaves the bus.
  std::optional<UsbGadget> gadget_;
  PublishedLink link_;
  // Before tx_: the adapter's timer counts from here.
  TimePoint start_;
  RxLine rx_;
  TxPlanner tx_;
  // Every device that has been on the line, the current or last one at the back.
  std::deque<Session> sessions_;
  QueryCounter absent_;
  std::uint32_t port_hangups_ = 0;
  std::deque<Outbound> outbound_;
  // What a short write left over; nothing else goes out before it.
  std::vector<std::uint8_t> unsent_;
  std::optional<Reply> unsent_completes_;
  std::optional<TimePoint> backoff_until_;
  // Set once the answer before a planned hang-up has gone out.
  std::optional<TimePoint> hangup_at_;
  // When the last host byte was read, for --restart-after-idle-ms.
  std::optional<TimePoint> last_host_byte_;
  std::optional<TimePoint> boot_due_;
  // The current device's stray bytes (--noise-every-ms).
  std::optional<LineNoise> noise_;
  std::optional<TimePoint> noise_due_;
  std::optional<TimePoint> reappear_at_;
  // A loose contact: the port is there for `on`, then gone for `off`, over and over.
  struct Blink {
    Nanos on;
    Nanos off;
  };
  std::optional<Blink> blink_;
  std::optional<TimePoint> vanish_at_;
  bool control_open_ = false;
  std::string control_pending_;
  bool hung_up_ = false;
  bool stalled_ = false;
};

}  // namespace devsim
