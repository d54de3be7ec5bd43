#pragma once

#include <memory>
#include <utility>

#include "link/serial_backend.h"

namespace serial {

// A backend that passes every call to another one. Wrappers that change one or two calls
// (a front end that must not list ports, a test that watches the reads) derive from it, so a
// call added to SerialBackend reaches the real backend through all of them.
class ForwardingBackend : public SerialBackend {
 public:
  explicit ForwardingBackend(std::unique_ptr<SerialBackend> inner) : inner_(std::move(inner)) {}

  std::vector<std::string> listFreePorts() override { return inner_->listFreePorts(); }
  bool open(const std::string& name, std::function<void()> notification) override {
    return inner_->open(name, std::move(notification));
  }
  void close() override { inner_->close(); }
  std::optional<std::size_t> write(std::string_view bytes) override { return inner_->write(bytes); }
  bool drain() override { return inner_->drain(); }
  void setReception(Reception reception) override { inner_->setReception(reception); }
  void discardInput() override { inner_->discardInput(); }
  void abortTransfers() override { inner_->abortTransfers(); }
  std::size_t bytesWaiting() override { return inner_->bytesWaiting(); }
  std::optional<std::string> read(std::size_t count) override { return inner_->read(count); }
  PortRefusal lastOpenError() const override { return inner_->lastOpenError(); }
  std::string deviceNode() const override { return inner_->deviceNode(); }
  bool lineGone() const override { return inner_->lineGone(); }
  bool replyCut() const override { return inner_->replyCut(); }

 private:
  std::unique_ptr<SerialBackend> inner_;
};

}  // namespace serial
