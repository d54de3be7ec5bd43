// The control channel: a test changes what is at the far end of the line while the line itself
// stays as it is, or makes the line itself go away and come back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "simulator.h"

namespace devsim {
namespace {

void Warn(const char* what) {
  std::fprintf(stderr, "device-sim: %s: %s\n", what, std::strerror(errno));
}

}  // namespace

void Simulator::ReadControl() {
  char buf[4096];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // Nobody will send more commands; the line goes on as it is.
    control_open_ = false;
    return;
  }
  control_pending_.append(buf, static_cast<std::size_t>(n));
  for (auto newline = control_pending_.find('\n'); newline != std::string::npos;
       newline = control_pending_.find('\n')) {
    const std::string line = control_pending_.substr(0, newline);
    control_pending_.erase(0, newline + 1);
    Execute(line);
  }
}

// Every command is answered on stdout once it has taken effect: "OK <command>", or
// "ERR <command>: <reason>", so that a test can wait for it.
void Simulator::Execute(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return;
  const ParsedCommand parsed = ParseCommand(line, options_);
  const std::string error = parsed.command ? Apply(*parsed.command) : parsed.error;
  const std::string text(line);
  if (error.empty()) {
    std::printf("OK %s\n", text.c_str());
  } else {
    std::printf("ERR %s: %s\n", text.c_str(), error.c_str());
  }
  std::fflush(stdout);
}

std::string Simulator::Apply(const Command& command) {
  switch (command.kind) {
    case CommandKind::kDevice:
      Connect(command.device);
      return {};
    case CommandKind::kAbsent:
      Remove();
      return {};
    case CommandKind::kNul:
      SendUnasked({0});
      return {};
    case CommandKind::kBanner:
      SendUnasked(BannerText(command.count));
      return {};
    case CommandKind::kHangup:
      if (!CanVanish()) return "the terminal's owner holds the line";
      if (!port_.is_open()) return "the port is already gone";
      Vanish(std::chrono::milliseconds(command.count));
      return {};
    case CommandKind::kBlink:
      if (!CanVanish()) return "the terminal's owner holds the line";
      blink_ = Blink{.on = std::chrono::milliseconds(command.count),
                     .off = std::chrono::milliseconds(command.off_ms)};
      if (port_.is_open()) vanish_at_ = MonoClock::now() + blink_->on;
      return {};
    case CommandKind::kSteady:
      blink_.reset();
      vanish_at_.reset();
      return {};
  }
  return "unknown command";
}

void Simulator::Connect(const DeviceOptions& device) {
  if (present()) {
    Remove();
  } else if (!sessions_.empty()) {
    // What the empty line got after the last device is complete now.
    SaveDevice(session());
  }
  const TimePoint now = MonoClock::now();
  const auto number = static_cast<std::uint32_t>(sessions_.size() + 1);
  sessions_.emplace_back(number, device, options_.blocks, start_, now);
  if (device.noise_every_ms) {
    // Each device on the line has noise of its own, and a seed repeats all of it.
    noise_.emplace(std::chrono::milliseconds(*device.noise_every_ms),
                   options_.seed ^ (number * 0x9E3779B97F4A7C15ULL));
    noise_due_ = now + noise_->NextPause();
  }
  // No files yet: a test may take the report's appearing for the device's "PUSK".
  SendUnasked(device.on_connect);
}

void Simulator::Remove() {
  if (!present()) return;
  session().Remove(MonoClock::now());
  ClearOutbound();
  boot_due_.reset();
  noise_.reset();
  noise_due_.reset();
  hangup_at_.reset();
  last_host_byte_.reset();
  // The next device's line is not held by this one's flow control.
  if (stalled_ && port_.is_open() && !port_.ResumeHostOutput()) {
    std::perror("device-sim: resuming the host's output");
  }
  stalled_ = false;
  SaveOutputs();
}

void Simulator::SendUnasked(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || !port_.is_open()) return;
  for (PlannedWrite& write : tx_.Plan(bytes, 0, MonoClock::now())) {
    outbound_.push_back({.write = std::move(write)});
  }
}

void Simulator::SendNoise() {
  const std::uint8_t byte = noise_->NextByte();
  // A port nobody has set up loses the byte as a closed port would; a device that takes an
  // image speaks only in answers.
  if (!present() || !port_.is_open() || port_.EchoesInput()) return;
  if (session().device().taking_image()) return;
  SendUnasked({byte});
  session().record().NoiseSent();
}

void Simulator::Vanish(Nanos gone_for) {
  vanish_at_.reset();
  // Off the bus first: the host sees its port go the moment the device leaves, and the
  // gadget's terminal, hung up by the unbind, is closed after it.
  if (gadget_ && gadget_->bound() && !gadget_->Unplug()) Warn("unbinding the gadget");
  link_.Remove();
  port_.Close();
  ClearOutbound();
  hangup_at_.reset();
  backoff_until_.reset();
  stalled_ = false;
  ++port_hangups_;
  reappear_at_ = MonoClock::now() + gone_for;
  std::printf("GONE %s\n", options_.name.c_str());
  std::fflush(stdout);
}

void Simulator::Reappear() {
  reappear_at_.reset();
  if (gadget_) {
    // The terminal is ready, raw and empty, before the host can send a byte to it.
    port_ = PtyPort::Attach(options_.terminal);
    if (!gadget_->Plug()) Warn("binding the gadget");
  } else {
    port_ = PtyPort::Open();
  }
  AnnouncePort();
  if (blink_) vanish_at_ = MonoClock::now() + blink_->on;
}

void Simulator::AnnouncePort() {
  if (!options_.ports_dir.empty()) {
    link_ = PublishedLink(options_.ports_dir, options_.name, port_.slave_path());
  }
  std::printf("READY %s %s\n", options_.name.c_str(), port_.slave_path().c_str());
  std::fflush(stdout);
}

}  // namespace devsim
