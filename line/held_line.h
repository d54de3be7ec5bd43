#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "line/port_line.h"
#include "link/chain_handover.h"
#include "link/system_backend.h"
#include "run/outcome.h"
#include "run/progress.h"

namespace serial {
class ChainLoop;
}  // namespace serial

namespace line {

class LineLender;

// A watched port held open: the same claim and link as an update (the port table, the
// classifier, exclusive use), on a thread of its own with its own chain loop. It opens the port
// once when made, asks "VERS" when told, and writes the image on the same open when told, so
// that nothing raises or drops the modem lines between finding a device and writing it. It
// lets go of the port when destroyed, or when the line hangs up or stops taking bytes.
class HeldLine : public PortLine {
 public:
  using Report = LineReport;

  // `reported`: called on the line's thread once a report waits to be taken, so that whoever
  // drives the line can sleep until there is something to hear rather than look every round.
  HeldLine(std::string port, serial::BackendFactory makeBackend,
           std::span<const std::uint8_t> image, std::function<double()> now,
           std::function<void()> reported = nullptr);
  // Lets go of the port (an update under way ends as interrupted) and waits for the thread.
  ~HeldLine() override;
  HeldLine(const HeldLine&) = delete;
  HeldLine& operator=(const HeldLine&) = delete;

  // Any thread: "VERS" goes out behind whatever the line is doing.
  void ask() override;
  // Any thread: write the image to the device that named itself with `identification` on this
  // line; the update's own question is answered with it (see LentBackend).
  void update(std::string identification) override;
  // Any thread: an update under way ends as interrupted; the port is let go.
  void interrupt() override;
  // Any thread: what happened since the last call, in order.
  std::vector<Report> take() override;
  // Lets go of the port as the destructor does (an update under way ends as interrupted, and
  // reports so) and returns what was not taken yet.
  std::vector<Report> stop();
  run::Progress progress() const override;

 private:
  void run();
  void report(Report r);
  run::Outcome runUpdate(serial::ChainLoop& loop, LineLender& lender,
                         const std::string& identification);

  std::string port_;
  serial::BackendFactory makeBackend_;
  std::span<const std::uint8_t> image_;
  std::function<double()> now_;
  std::function<void()> reported_;

  mutable std::mutex mutex_;
  std::vector<Report> reports_;
  run::Progress progress_;
  serial::PostToChainThread post_;
  std::function<void()> abortTransfers_;
  std::function<void()> interruptUpdate_;
  bool stopping_ = false;
  bool askDue_ = false;
  std::optional<std::string> updateDue_;
  std::thread thread_;
};

}  // namespace line
