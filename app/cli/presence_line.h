#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/system_backend.h"

namespace cli {

// A watched port held open while the watch waits: the same claim and link as an update (the
// port table, the classifier, exclusive use), on a thread of its own with its own chain loop.
// It opens the port once when made and lets go of it when destroyed, so that "VERS" can be
// asked at the watch's pace without raising and dropping the modem lines at every ask.
class PresenceLine {
 public:
  struct Heard {
    enum class Kind {
      Opened,     // `bytes`: the device node
      NotOpened,  // `bytes`: the device node, when the system names one
      Reply,      // `bytes`: one reply, whole once the line went quiet
      Gone,       // the line hung up, or stopped taking bytes
    };
    Kind kind;
    std::string bytes;
    bool cut = false;  // Reply: the device was still talking when the link stopped waiting
  };

  PresenceLine(std::string port, serial::BackendFactory makeBackend);
  // Lets go of the port (its lines drop) and waits for the thread.
  ~PresenceLine();
  PresenceLine(const PresenceLine&) = delete;
  PresenceLine& operator=(const PresenceLine&) = delete;

  // Any thread: "VERS" goes out behind whatever the line is doing.
  void ask();
  // Any thread: what happened since the last call, in order.
  std::vector<Heard> take();

 private:
  void run();
  void report(Heard heard);

  std::string port_;
  serial::BackendFactory makeBackend_;
  std::mutex mutex_;
  std::vector<Heard> heard_;
  serial::PostToChainThread post_;
  std::function<void()> abortTransfers_;
  bool stopping_ = false;
  bool asked_ = false;  // an ask made before the loop was there goes out once it is
  std::thread thread_;
};

}  // namespace cli
