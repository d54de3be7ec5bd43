#include <poll.h>
#include <unistd.h>

#include "app/cli/operator_keys.h"

namespace cli {

bool OperatorKeys::enterPressed() {
  bool enter = false;
  while (!closed_) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || (in.revents & (POLLIN | POLLHUP)) == 0) break;
    char bytes[256];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
      // End of input (a closed pipe, /dev/null): it stays readable for ever, so it is left.
      closed_ = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) enter = enter || bytes[i] == '\n' || bytes[i] == '\r';
  }
  return enter;
}

}  // namespace cli
