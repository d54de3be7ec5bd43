/*
 * Turns the events of one update flow into an Outcome, with no user at the window. begin() starts
 * the flow and chooses the port; the identification queues the write click, and success, failure,
 * timeout or interruption reaches finish(), which fills in the verdict, reports it and queues
 * «OK». That click comes back through the window's close request to close(), which shuts the flow
 * down. The first ending wins: those who call finish() check finished_ first, so later events
 * can't change the verdict. Except for abortTransfers(), everything runs on the chain thread and
 * needs no lock.
 */
#include "run/port_run.h"

#include "elements/cp1251.h"
#include "run/questions_as_image.h"
#include "run/unlisted_backend.h"

namespace run {

namespace {
// Gathers the lambdas' call operators into one overload set for std::visit; a failure alternative
// that no lambda accepts does not compile.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;
}  // namespace

PortRun::PortRun(Settings settings, std::unique_ptr<serial::SerialBackend> backend,
                 writer::TickSource& tickSource, std::span<const std::uint8_t> image,
                 std::function<void(std::function<void()>)> post, std::function<double()> now)
    : settings_(std::move(settings)),
      image_(image),
      scheme_(window_.controls(), std::make_unique<UnlistedBackend>(std::move(backend)), image,
              tickSource),
      post_([post = std::move(post),
             alive = std::weak_ptr<bool>(alive_)](std::function<void()> task) {
        // The loop may outlive the run (a held line goes on after its update): a task left
        // behind must not reach a run that is gone.
        post([alive, task = std::move(task)] {
          // The lock only tests that the run still exists and is released before the task starts,
          // so the run must be destroyed on the thread that runs the tasks.
          if (alive.lock()) task();
        });
      }),
      now_(std::move(now)) {
  outcome_.port = settings_.port;
  scheme_.setObserver(this);
  // The flow's «OK» closes the window: here, the port's run.
  window_.closeRequested = [this] { close(); };
}

PortRun::~PortRun() {
  close();
}

void PortRun::begin() {
  // Taken before the port is opened, so the reported seconds include opening and identification,
  // not just the transfer.
  started_ = now_();
  // The start step lists nothing here (see UnlistedBackend): only the named port is touched.
  scheme_.start();
  scheme_.portEntryChosen(settings_.port);
}

void PortRun::identifyTimedOut() {
  // Once the device has named itself, a late timeout must not end a transfer in progress.
  // Otherwise the reply stays empty, which the outcome reads as a silent device.
  if (finished_ || identified_) return;
  finish(Outcome::Kind::NotIdentified, Outcome::Reason::NotIdentified);
}

void PortRun::abortTransfers() {
  // Set before the write is aborted: in the other order the chain thread could handle the failed
  // write first and report WriteFailed instead of Interrupted.
  interrupting_ = true;
  scheme_.abortTransfers();
}

void PortRun::interrupt() {
  // A run that has already ended keeps its verdict, so driveRun() can call this after a success
  // merely to release the port.
  if (!finished_) finish(Outcome::Kind::Interrupted, Outcome::Reason::Interrupted);
  close();
}

void PortRun::portOpened(const app::PortOpened& e) {
  outcome_.node = e.node;
  if (settings_.adapterLatency) {
    outcome_.adapterLatencyMs = settings_.adapterLatency(outcome_.port, e.node);
    // None of the states that `changed` is documented for has moved here, but
    // PortWorker::publish() also copies the latency to the progress.
    report();
  }
}

void PortRun::deviceIdentified(const app::DeviceIdentified& e) {
  // A repeated identification would queue a second write click.
  if (identified_ || finished_) return;
  identified_ = true;
  outcome_.device = elements::cp1251::toUtf8(e.designation);
  outcome_.version = elements::cp1251::toUtf8(e.version);
  report();
  if (settings_.identifyOnly) {
    finish(Outcome::Kind::Identified, Outcome::Reason::None);
    return;
  }
  // Pressed behind the identification's chain, as an operator's click would come.
  post_([this] {
    // Checked again because the run may have been interrupted between queueing and running this
    // task.
    if (!finished_) scheme_.writeClicked();
  });
}

void PortRun::deviceNotIdentified(const app::DeviceNotIdentified& e) {
  if (finished_) return;
  // A reply of 1000 bytes is kept as its first 256, while replyLength still says 1000.
  outcome_.reply = e.reply.substr(0, kReplyShown);
  outcome_.replyLength = e.reply.size();
  outcome_.replyNeverQuiet = e.neverQuiet;
  finish(Outcome::Kind::NotIdentified, Outcome::Reason::NotIdentified);
}

void PortRun::blockAccepted(const app::BlockAccepted& e) {
  blocks_ = e.n;
  report();
}

void PortRun::failed(const app::Failure& failure) {
  if (finished_) return;
  // A write given up for Ctrl+C is the operator's doing, not the line's.
  const bool interrupted = interrupting_;
  // Records the block in either case, but lets an interruption replace the reason. PortNotOpened
  // and LineGone bypass this and keep their own kind even after an abort.
  const auto transferFailed = [&](int block, Outcome::Reason reason) {
    outcome_.block = block;
    if (interrupted) {
      finish(Outcome::Kind::Interrupted, Outcome::Reason::Interrupted);
    } else {
      finish(Outcome::Kind::TransferFailed, reason);
    }
  };
  std::visit(Overloaded{
                 [&](const app::PortNotOpened& f) {
                   outcome_.node = f.node;
                   outcome_.refusal = f.refusal;
                   finish(Outcome::Kind::NotOpened, Outcome::Reason::NotOpened);
                 },
                 [&](const app::WrongReply& f) {
                   outcome_.expectedHex = f.expectedHex;
                   outcome_.receivedHex = f.receivedHex;
                   // Only block 0 directly follows the questions, so only its CRC can show them.
                   if (f.block == 0) {
                     outcome_.questionsAsImage = questionsTakenAsImage(image_, f.receivedHex);
                   }
                   transferFailed(f.block, Outcome::Reason::WrongReply);
                 },
                 [&](const app::Silence& f) {
                   transferFailed(f.block, f.finalMarkMissing ? Outcome::Reason::FinalMarkMissing
                                                              : Outcome::Reason::Silence);
                 },
                 [&](const app::WriteRefused& f) {
                   transferFailed(f.block, Outcome::Reason::WriteFailed);
                 },
                 [&](const app::LineGone& f) {
                   outcome_.block = f.block;
                   finish(Outcome::Kind::LineGone, Outcome::Reason::LineGone);
                 },
                 [&](const app::ClosingUnconfirmed& f) {
                   transferFailed(f.block, Outcome::Reason::ClosingUnconfirmed);
                 },
             },
             failure);
}

void PortRun::succeeded(const app::TransferSucceeded& e) {
  if (finished_) return;
  blocks_ = e.blocks;
  finish(Outcome::Kind::Updated, Outcome::Reason::None);
}

void PortRun::finish(Outcome::Kind kind, Outcome::Reason reason) {
  // Set before report(), so that whoever `changed` calls already sees the run as finished; the
  // outcome is complete by then too.
  finished_ = true;
  outcome_.kind = kind;
  outcome_.reason = reason;
  outcome_.seconds = now_() - started_;
  outcome_.blocksAcknowledged = blocks_;
  report();
  // «OK» behind the current chain, so that the flow finishes what it is doing first.
  post_([this] { scheme_.okClicked(); });
}

void PortRun::close() {
  if (closed_) return;
  // Set before the flow is told, so a close request raised while it closes returns at once.
  closed_ = true;
  scheme_.windowClosing();
}

}  // namespace run
