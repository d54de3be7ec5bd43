#pragma once

#include <memory>

#include "link/serial_backend.h"

namespace cli {

// The system's backend with listing left out. The command line names its ports, so the flow's
// start step (which lists the ports for the window's list) must not look at the others: on some
// systems looking means opening, and a sibling run may be claiming one of them at that moment.
class UnlistedBackend : public serial::SerialBackend {
 public:
  explicit UnlistedBackend(std::unique_ptr<serial::SerialBackend> inner)
      : inner_(std::move(inner)) {}

  std::vector<std::string> listFreePorts() override { return {}; }
  bool open(const std::string& name, std::function<void()> notification) override {
    return inner_->open(name, std::move(notification));
  }
  void close() override { inner_->close(); }
  std::optional<std::size_t> write(std::string_view bytes) override { return inner_->write(bytes); }
  void setReception(serial::Reception reception) override { inner_->setReception(reception); }
  void discardInput() override { inner_->discardInput(); }
  void abortTransfers() override { inner_->abortTransfers(); }
  std::size_t bytesWaiting() override { return inner_->bytesWaiting(); }
  std::optional<std::string> read(std::size_t count) override { return inner_->read(count); }
  std::string lastOpenError() const override { return inner_->lastOpenError(); }
  std::string deviceNode() const override { return inner_->deviceNode(); }
  bool lineGone() const override { return inner_->lineGone(); }

 private:
  std::unique_ptr<serial::SerialBackend> inner_;
};

}  // namespace cli
