/*
 * Joins the real serial backend, a chain loop with its clock and a fake window into one updater
 * that a test drives. Chunks pass from PosixBackend through ObservedBackend to the window, ticks
 * go from clock_ to the scheme, and both leave their counts in seen_, which describe() prints.
 */
#include "support/updater_rig.h"

#include <time.h>

#include "link/forwarding_backend.h"
#include "link/posix/posix_backend.h"

namespace integration {

namespace {

// Passes everything to the real backend and notes each chunk read, for tests that count the
// ticks after the last chunk or look at the CPU time spent while the line is silent.
class ObservedBackend : public serial::ForwardingBackend {
 public:
  ObservedBackend(std::unique_ptr<serial::SerialBackend> inner, LinkObservation& seen)
      : ForwardingBackend(std::move(inner)), seen_(seen) {}
  std::optional<std::string> read(std::size_t count) override {
    auto chunk = ForwardingBackend::read(count);
    // A read that returns nullopt is counted as well, and shows as "[]" in the text.
    ++seen_.chunks;
    seen_.ticksAtLastChunk = seen_.ticks;
    seen_.cpuAtLastChunk = processCpuSeconds();
    seen_.lastChunkAt = std::chrono::steady_clock::now();
    seen_.lastChunks += " [";
    // Unsigned, so that c >> 4 stays within 0 to 15: byte 0xA8 gives 10 and 8, written "A8".
    for (unsigned char c : chunk.value_or("")) {
      seen_.lastChunks += "0123456789ABCDEF"[c >> 4];
      seen_.lastChunks += "0123456789ABCDEF"[c & 15];
    }
    seen_.lastChunks += "]";
    // Only the newest 80 characters stay, so the oldest chunk shown may be cut in the middle.
    if (seen_.lastChunks.size() > 80) seen_.lastChunks.erase(0, seen_.lastChunks.size() - 80);
    return chunk;
  }

 private:
  LinkObservation& seen_;
};

}  // namespace

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

UpdaterRig::UpdaterRig(serial::PortTable table, std::span<const std::uint8_t> image)
    : clock_(loop_.poster(), [this] {
        ++seen_.ticks;
        // clock_ is built before window_ and outlives it, so the pointer is checked first.
        if (window_) window_->scheme->tick();
      }) {
  auto backend = std::make_unique<serial::PosixBackend>(std::move(table), loop_.poster());
  auto observed = std::make_unique<ObservedBackend>(std::move(backend), seen_);
  // Taken before the move below empties `observed`; abortTransfers() goes through this pointer.
  backend_ = observed.get();
  window_ = std::make_unique<testing_support::FakeWindow>(image, std::move(observed), clock_);
}

UpdaterRig::~UpdaterRig() {
  closeWindow();
  window_.reset();
}

bool UpdaterRig::chooseAndIdentify(const std::string& port, std::chrono::milliseconds deadline) {
  scheme().start();
  // Noted after start() and before the port is chosen, so a change made by start() is not taken
  // for the verdict.
  const std::string before = window_->statusEdit.value;
  scheme().portEntryChosen(port);
  // The probe's verdict on the first chunk changes the status line either way.
  runUntil([&] { return window_->statusEdit.value != before; }, deadline);
  return window_->writeButton.enabled;
}

std::string UpdaterRig::describe() const {
  const auto sinceChunk = std::chrono::steady_clock::now() - seen_.lastChunkAt;
  return "progress " + std::to_string(window_->uploadProgress.position) +
         (succeeded() ? ", succeeded" : "") + (failed() ? ", failed" : "") + ", " +
         std::to_string(seen_.chunks) + " chunks, " + std::to_string(seen_.ticks) + " ticks (" +
         std::to_string(seen_.ticks - seen_.ticksAtLastChunk) + " since the last chunk, " +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(sinceChunk).count()) +
         " ms ago); last chunks" + seen_.lastChunks;
}

void UpdaterRig::closeWindow() {
  // A test may close the window itself before the destructor does; the closing event is still sent
  // once.
  if (closed_) return;
  closed_ = true;
  window_->closeWindow();
}

}  // namespace integration
