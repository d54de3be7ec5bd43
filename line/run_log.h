#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace line {

// Why the log could not be opened or written, as the system said it: its words as the terminal
// has always shown them ("No space left on device"; on Windows "error 112 (...)"), and what
// they come to, for a front end that says it in a language of its own.
struct LogError {
  enum class Kind {
    Other,
    DiskFull,      // no room left on the disk (or in the account's quota)
    NotPermitted,  // this account may not write there
    ReadOnly,      // the disk takes no writes at all
    NoFolder,      // the folder the path names is not there
    InUse,         // another program has the file and lets nobody write it
  };
  Kind kind = Kind::Other;
  long code = 0;
  // The system's own text for `code`, in the system's language.
  std::string systemText;
  // As the terminal shows it.
  std::string text;
};

// The production log: a file that records are appended to, one line each, every line on the
// disk before append() returns, so that a reader can trust every line that ends in a newline.
//
// Each record goes to the file the path names when it is written: a log renamed away (rotated)
// keeps the records it has and the next one starts the file anew at the path; a deleted log is
// created again. Whenever the file is opened (at the start, and whenever the path names
// another file), a torn last line (a power cut in the middle of a write) is cut off and the
// repair is recorded before anything else; a created file's folder is synced so that the file
// itself survives a power cut. A line that could not be written whole is cut off again.
class RunLog {
 public:
  // The record that says a torn last line of `bytesDropped` bytes was cut off, as one line.
  using RepairRecord = std::function<std::string(std::uint64_t bytesDropped)>;

  // Opens (creates) the file and repairs it; null with `why` set when it cannot.
  static std::unique_ptr<RunLog> open(const std::string& path, RepairRecord repairRecord,
                                      LogError& why);
  virtual ~RunLog() = default;
  // Appends the line and a newline to the file at the path and waits until the disk has them;
  // false with `why` set when that did not happen.
  virtual bool append(const std::string& line, LogError& why) = 0;
};

}  // namespace line
