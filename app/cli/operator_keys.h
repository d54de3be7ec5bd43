#pragma once

namespace cli {

// The operator's Enter on the watch's standard input: a port that stopped and waits for the
// operator goes on. Looked at between the watch's steps, never waited for.
class OperatorKeys {
 public:
  // Whether Enter came since the last call (any line on a pipe counts, as a test types it).
  bool enterPressed();

 private:
  bool closed_ = false;  // end of input: nothing more will come
};

}  // namespace cli
