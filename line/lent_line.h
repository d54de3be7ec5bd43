#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/serial_backend.h"
#include "link/system_backend.h"

namespace line {

// A held line: one open of the system's port, lent in turn to whoever speaks on it (the
// watch's questions, then the update), so that the port is not opened again between finding a
// device and writing it. Chain thread only.
class LineLender {
 public:
  explicit LineLender(serial::SerialBackend& line) : line_(line) {}

  // The receive notification of the real open: passed to the current borrower.
  void notify() {
    if (current_) current_();
  }
  serial::SerialBackend& line() { return line_; }
  void lend(std::function<void()> notification) { current_ = std::move(notification); }
  void takeBack() { current_ = nullptr; }
  // Whether any borrower saw the line hang up.
  bool goneSeen() const { return goneSeen_; }
  void sawGone() { goneSeen_ = true; }

 private:
  serial::SerialBackend& line_;
  std::function<void()> current_;
  bool goneSeen_ = false;
};

// The backend a borrower sees: open lends the held line, close gives it back; nothing is
// opened or closed on the system. `answer`, when given, is the reply the device named itself
// with on this line moments ago: the borrower's own "VERS" is answered with it instead of
// reaching the device, since a bootloader may take every byte after its answer as image data.
class LentBackend : public serial::SerialBackend {
 public:
  LentBackend(LineLender& lender, serial::PostToChainThread post, std::string answer = {});
  ~LentBackend() override { close(); }

  std::vector<std::string> listFreePorts() override { return {}; }
  bool open(const std::string& name, std::function<void()> notification) override;
  void close() override;
  std::optional<std::size_t> write(std::string_view bytes) override;
  bool drain() override { return lender_.line().drain(); }
  void setReception(serial::Reception reception) override;
  void discardInput() override;
  void abortTransfers() override { lender_.line().abortTransfers(); }
  std::size_t bytesWaiting() override;
  std::optional<std::string> read(std::size_t count) override;
  serial::PortRefusal lastOpenError() const override { return lender_.line().lastOpenError(); }
  std::string deviceNode() const override { return lender_.line().deviceNode(); }
  bool lineGone() const override;
  bool replyCut() const override;

 private:
  LineLender& lender_;
  serial::PostToChainThread post_;
  std::string answer_;
  std::string answering_;  // the answer, until the borrower has read it
  bool open_ = false;
};

}  // namespace line
