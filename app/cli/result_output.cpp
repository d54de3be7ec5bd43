#include "app/cli/result_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/cli/console_output.h"

namespace cli {

bool writeResult(const std::string& text, std::string& why) {
  // Written whole, not as "%s": a result never holds a NUL, but a short line would be worse
  // than none.
  errno = 0;
  const bool written = writeText(stdout, text.data(), text.size());
  const bool flushed = std::fflush(stdout) == 0;
  if (written && flushed && std::ferror(stdout) == 0) return true;
  why = errno != 0 ? std::strerror(errno) : "write error";
  return false;
}

int resultNotWritten(const std::string& program, const std::string& why, const std::string& text) {
  cli::printText(stderr, "%s: the result could not be written to standard output (%s); it was:\n%s",
                 program.c_str(), why.c_str(), text.c_str());
  std::fflush(stderr);
  return kOutputFailedExit;
}

}  // namespace cli
