#include "simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "atomic_file.h"
#include "report.h"
#include "signal_fd.h"

namespace devsim {
namespace {

// With the slave held open a hang-up should not happen; if it does, wait this long before
// looking at the master again instead of spinning on it.
constexpr auto kHangupBackoff = std::chrono::milliseconds(100);

// Closing the master discards whatever the host has not read yet, so a planned hang-up waits
// until the host shows it has read the answer by sending again; this bounds the wait for a host
// that never does.
constexpr auto kHangupLinger = std::chrono::seconds(1);

LineTiming TimingFrom(const Options& o) {
  return {.char_time = CharTime(o.bit_rate),
          .paced = o.paced,
          .byte_paced = o.byte_paced,
          .split_pause = std::chrono::milliseconds(o.split_pause_ms),
          .answer_delay = std::chrono::milliseconds(o.slow_ms),
          .jitter_max = std::chrono::milliseconds(o.jitter_ms.value_or(0)),
          .jitter_seed = o.seed,
          .adapter_tick = std::chrono::milliseconds(o.adapter_timer_ms.value_or(0))};
}

UniqueFd OpenTimer() {
  UniqueFd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "timerfd_create");
  return fd;
}

void Warn(const char* what) {
  std::fprintf(stderr, "device-sim: %s: %s\n", what, std::strerror(errno));
}

}  // namespace

Simulator::Simulator(Options options)
    : options_(std::move(options)),
      signals_(OpenSignalFd({SIGTERM, SIGINT, SIGHUP})),
      timer_(OpenTimer()),
      port_(options_.terminal.empty() ? PtyPort::Open() : PtyPort::Attach(options_.terminal)),
      gadget_(options_.gadget.empty() ? std::nullopt : std::optional<UsbGadget>(options_.gadget)),
      start_(MonoClock::now()),
      rx_(CharTime(options_.bit_rate)),
      tx_(TimingFrom(options_), start_),
      control_open_(options_.control) {
  ::signal(SIGPIPE, SIG_IGN);
  // Answers are due to within a character time (260 us); the default 50 us of timer slack
  // would be a needless part of that.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // A gadget not yet on the bus is plugged in now that its terminal is ready, raw and empty:
  // nothing the host sends can reach a terminal not yet set up, or be flushed away with it.
  if (gadget_ && !gadget_->bound() && !gadget_->Plug()) {
    throw std::system_error(errno, std::generic_category(),
                            "binding the gadget to " + gadget_->controller());
  }
}

int Simulator::Run() {
  AnnouncePort();
  if (!options_.absent) Connect(options_.device);

  bool stop = false;
  int exit_code = 0;
  while (!stop && !hung_up_) {
    ServeTimers(MonoClock::now());
    SendDue();
    if (hung_up_) break;
    ArmTimer();

    pollfd fds[4] = {{signals_.Get(), POLLIN, 0},
                     {timer_.Get(), POLLIN, 0},
                     {-1, 0, 0},
                     {control_open_ ? STDIN_FILENO : -1, POLLIN, 0}};
    int timeout_ms = -1;
    const TimePoint now = MonoClock::now();
    if (backoff_until_ && now >= *backoff_until_) backoff_until_.reset();
    if (backoff_until_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*backoff_until_ - now);
      timeout_ms = static_cast<int>(left.count());
    } else if (port_.is_open() && (!stalled_ || !unsent_.empty())) {
      // A stalled device leaves the host's bytes where they are.
      fds[2].fd = port_.master();
      fds[2].events = static_cast<short>((stalled_ ? 0 : POLLIN) | (unsent_.empty() ? 0 : POLLOUT));
    }

    if (::poll(fds, 4, timeout_ms) < 0) {
      if (errno == EINTR) continue;
      Warn("poll");
      exit_code = 1;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0 && ReadSignal(signals_.Get()) != 0) stop = true;
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = ::read(timer_.Get(), &expirations, sizeof expirations);
    }
    const short master = fds[2].revents;
    if ((master & POLLIN) != 0) {
      ReadHost(MonoClock::now());
    } else if ((master & (POLLHUP | POLLERR)) != 0) {
      backoff_until_ = MonoClock::now() + kHangupBackoff;
    }
    if ((master & POLLOUT) != 0 && !unsent_.empty()) {
      const WriteResult result = Write(unsent_);
      if (result != WriteResult::kPending && unsent_completes_) {
        Finish(*std::exchange(unsent_completes_, std::nullopt), result == WriteResult::kDone);
      }
    }
    if (const auto due = RestartDue(); due && *due <= MonoClock::now()) Restart();
    // Last, so that what the host sent before the command reached the device it was meant for.
    if ((fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadControl();
  }

  // Pick up what the host wrote just before the stop signal, e.g. a final "PUSK".
  if (!hung_up_ && !backoff_until_ && !stalled_ && port_.is_open()) ReadHost(MonoClock::now());
  for (const Session& s : sessions_) SaveDevice(s);
  SaveOutputs();
  return exit_code;
}

void Simulator::ServeTimers(TimePoint now) {
  if (reappear_at_ && *reappear_at_ <= now) Reappear();
  if (vanish_at_ && *vanish_at_ <= now && blink_) Vanish(blink_->off);
  if (boot_due_ && *boot_due_ <= now) {
    boot_due_.reset();
    if (present()) session().device().Booted();
  }
  // Due times follow one another by the drawn pauses, not by when they were served, so a busy
  // moment does not thin the noise out.
  while (noise_ && noise_due_ && *noise_due_ <= now) {
    SendNoise();
    *noise_due_ += noise_->NextPause();
  }
}

void Simulator::ReadHost(TimePoint now) {
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t n = ::read(port_.master(), buf, sizeof buf);
    if (n > 0 && hangup_at_) {
      // The device is gone before these bytes reach it.
      HangUp();
      return;
    }
    if (n > 0) {
      last_host_byte_ = now;
      for (ssize_t i = 0; i < n; ++i) {
        const TimePoint arrived = options_.paced ? rx_.Arrive(now) : now;
        if (!present()) {
          absent_.Feed(buf[i]);
          if (!sessions_.empty()) session().AbsentByte(buf[i]);
          continue;
        }
        Handle(session().device().Consume(buf[i]), now, arrived);
        // What a host sent without waiting for the answer is lost with the rest of the buffer;
        // the device never took it. A port that went away takes its buffer along.
        if (stalled_ || !port_.is_open()) return;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // EIO: no slave side is open any more; see kHangupBackoff.
    backoff_until_ = now + kHangupBackoff;
    return;
  }
}

void Simulator::Handle(const Outcome& outcome, TimePoint read_at, TimePoint arrived) {
  switch (outcome.note) {
    case Note::kNone:
      break;
    case Note::kImageStarted:
      session().record().ImageStarted(arrived);
      break;
    case Note::kBlockStarted:
      session().record().BlockStarted(outcome.block, read_at);
      break;
    case Note::kPuskSeen:
      session().record().PuskSeen(arrived);
      if (session().options().reenumerate_after_pusk_ms) Reset();
      SaveOutputs();
      // Lets a test wait for the files on stdout instead of polling for them.
      std::printf("PUSK\n");
      std::fflush(stdout);
      AfterPusk(arrived);
      break;
  }
  if (!outcome.reply) return;
  // Stopping the line before the answer goes out means the host's very next write already
  // finds it stopped; there is no moment in which a block could slip through.
  if (outcome.reply->stall_after) Stall();
  const TimePoint ready = arrived + std::chrono::milliseconds(outcome.reply->delay_ms);
  std::vector<PlannedWrite> writes =
      tx_.Plan(outcome.reply->bytes, outcome.reply->split_after, ready);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    Outbound out{.write = std::move(writes[i])};
    if (i + 1 == writes.size()) out.completes = outcome.reply;
    outbound_.push_back(std::move(out));
  }
}

// The device resets into its new firmware: it may take a while to answer, and a native USB
// device leaves the bus and comes back as a new port.
void Simulator::AfterPusk(TimePoint arrived) {
  const DeviceOptions& d = session().options();
  if (d.boot_ms > 0) boot_due_ = arrived + std::chrono::milliseconds(d.boot_ms);
  if (d.reenumerate_after_pusk_ms) Vanish(std::chrono::milliseconds(*d.reenumerate_after_pusk_ms));
}

// The device resets on the command it has just taken, and takes --reset-ms to do it. A native
// board on a gadget leaves the bus when that is over, before it does anything else, so that
// the host's port may hang up while the host still waits for "PUSK" to drain.
void Simulator::Reset() {
  const std::uint32_t reset_ms = session().options().reset_ms;
  if (reset_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reset_ms));
  if (gadget_ && !gadget_->Unplug()) Warn("unbinding the gadget");
}

void Simulator::SendDue() {
  if (hangup_at_ && *hangup_at_ <= MonoClock::now()) HangUp();
  while (!hung_up_ && port_.is_open() && unsent_.empty() && !outbound_.empty() &&
         outbound_.front().write.due <= MonoClock::now()) {
    Outbound out = std::move(outbound_.front());
    outbound_.pop_front();
    std::vector<std::uint8_t>& bytes = out.write.bytes;
    const WriteResult result = bytes.empty() ? WriteResult::kDone : Write(bytes);
    if (result == WriteResult::kPending) {
      unsent_ = std::move(bytes);
      unsent_completes_ = std::move(out.completes);
      return;
    }
    if (out.completes) Finish(*out.completes, result == WriteResult::kDone);
  }
}

// A short write leaves the rest in `bytes`. Dropped bytes are lost as a real device's are when
// nobody listens.
Simulator::WriteResult Simulator::Write(std::vector<std::uint8_t>& bytes) {
  // Echo on means no updater has the port set up: it is not open yet, or was closed with its
  // old settings restored. The pty would then echo the answer back as host bytes, which a real
  // line never does; a real port that is closed just loses the answer.
  if (port_.EchoesInput()) {
    std::fprintf(stderr,
                 "device-sim: port echoes input (no updater has it in raw mode); "
                 "%zu answer bytes dropped\n",
                 bytes.size());
    return Drop(bytes);
  }
  for (;;) {
    const ssize_t n = ::write(port_.master(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.erase(bytes.begin(), bytes.begin() + n);
      return bytes.empty() ? WriteResult::kDone : WriteResult::kPending;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return WriteResult::kPending;
    Warn("write to pty");
    return Drop(bytes);
  }
}

Simulator::WriteResult Simulator::Drop(std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (!sessions_.empty()) session().record().WriteDropped();
  return WriteResult::kDropped;
}

void Simulator::Finish(const Reply& reply, bool delivered) {
  if (delivered) session().record().ReplyDelivered(reply, MonoClock::now());
  if (reply.hang_up_after) hangup_at_ = MonoClock::now() + kHangupLinger;
}

void Simulator::HangUp() {
  link_.Remove();
  port_.Close();
  session().record().HungUp();
  ClearOutbound();
  hung_up_ = true;
}

void Simulator::Stall() {
  stalled_ = true;
  session().record().Stalled();
  if (!session().options().soft_stall && !port_.StopHostOutput()) {
    Warn("stopping the host's output");
  }
}

// An all-zero it_value disarms the timer; CLOCK_MONOTONIC never reads zero, so a due time never
// collides with that.
void Simulator::ArmTimer() {
  itimerspec setting{};
  std::optional<TimePoint> next;
  const auto consider = [&next](const std::optional<TimePoint>& t) {
    if (t && (!next || *t < *next)) next = t;
  };
  consider(hangup_at_);
  if (unsent_.empty() && !outbound_.empty()) consider(outbound_.front().write.due);
  consider(RestartDue());
  consider(boot_due_);
  consider(noise_due_);
  consider(reappear_at_);
  consider(vanish_at_);
  if (next) setting.it_value = ToTimespec(*next);
  if (::timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
    Warn("timerfd_settime");
  }
}

std::optional<TimePoint> Simulator::RestartDue() const {
  if (!options_.restart_after_idle_ms || !last_host_byte_ || !present()) return std::nullopt;
  const Phase phase = sessions_.back().device().phase();
  if (phase != Phase::kImage && phase != Phase::kAwaitPusk) return std::nullopt;
  return *last_host_byte_ + std::chrono::milliseconds(*options_.restart_after_idle_ms);
}

void Simulator::Restart() {
  session().Restart();
  ClearOutbound();
  last_host_byte_.reset();
  std::printf("RESTART\n");
  std::fflush(stdout);
}

void Simulator::ClearOutbound() {
  outbound_.clear();
  unsent_.clear();
  unsent_completes_.reset();
}

void Simulator::SaveOutputs() {
  const Session* current = sessions_.empty() ? nullptr : &sessions_.back();
  if (current) SaveDevice(*current);
  // The image goes first so that a test that waits for the report finds the image complete.
  try {
    if (!options_.image_out.empty()) {
      static const std::vector<std::uint8_t> kNothing;
      WriteFileAtomically(options_.image_out, current ? current->device().image() : kNothing);
    }
    if (!options_.report.empty()) {
      std::optional<std::string> image_file;
      if (!options_.image_out.empty()) image_file = options_.image_out;
      WriteFileAtomically(options_.report, ToJson(ReportOf(current, image_file)));
    }
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "device-sim: %s\n", e.what());
  }
}

void Simulator::SaveDevice(const Session& s) {
  try {
    std::optional<std::string> image_file;
    if (!options_.image_out.empty()) {
      image_file = PerDevicePath(options_.image_out, s.number());
      WriteFileAtomically(*image_file, s.device().image());
    }
    if (!options_.report.empty()) {
      WriteFileAtomically(PerDevicePath(options_.report, s.number()),
                          ToJson(ReportOf(&s, image_file)));
    }
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "device-sim: %s\n", e.what());
  }
}

Report Simulator::ReportOf(const Session* s, const std::optional<std::string>& image_file) const {
  Report r = s ? s->Build(image_file) : Report{};
  r.devices = static_cast<std::uint32_t>(sessions_.size());
  r.absent_bytes = absent_.bytes();
  r.absent_queries = absent_.queries();
  r.port_hangups = port_hangups_;
  return r;
}

}  // namespace devsim
