#pragma once

#include <memory>
#include <string>

namespace cli {

// The production log: a file that records are appended to, one line each, every line on the
// disk before append() returns. A line that could not be written whole is cut off again, so
// a reader never finds a torn line that looks whole; a torn line left by a power cut is ended
// on opening, so that it cannot swallow the next record.
class RunLog {
 public:
  // Opens (creates) the file for appending; null with `why` set when it cannot.
  static std::unique_ptr<RunLog> open(const std::string& path, std::string& why);
  virtual ~RunLog() = default;
  // Appends the line and a newline and waits until the disk has them; false with `why` set
  // when that did not happen.
  virtual bool append(const std::string& line, std::string& why) = 0;
};

}  // namespace cli
