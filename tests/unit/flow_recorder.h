#pragma once

#include <string>
#include <variant>
#include <vector>

#include "flow/flow_events.h"
#include "run/refusal_words.h"

namespace testing_support {

// Writes every event of the main flow down as one line, in order, so that a test can compare
// a run's events with a list. Accepted blocks are counted rather than written, except the last.
class FlowRecorder : public app::FlowObserver {
 public:
  std::vector<std::string> events;
  int accepted = 0;     // how many block-accepted events came
  int lastBlock = 0;    // the n of the last one
  bool inOrder = true;  // each n one more than the one before

  void portOpened(const app::PortOpened& e) override {
    events.push_back("opened " + e.port + " " + e.node);
  }
  void deviceIdentified(const app::DeviceIdentified& e) override {
    events.push_back("identified " + e.designation + " " + e.version);
  }
  void deviceNotIdentified(const app::DeviceNotIdentified& e) override {
    events.push_back("not identified: " + e.reply);
  }
  void blockAccepted(const app::BlockAccepted& e) override {
    inOrder = inOrder && e.n == lastBlock + 1;
    ++accepted;
    lastBlock = e.n;
    if (e.n == e.of)
      events.push_back("accepted " + std::to_string(e.n) + " of " + std::to_string(e.of));
  }
  void failed(const app::Failure& failure) override { events.push_back(describe(failure)); }
  void succeeded(const app::TransferSucceeded& e) override {
    events.push_back("succeeded " + std::to_string(e.blocks) + " " + e.finalReplyHex);
  }

  static std::string describe(const app::Failure& failure) {
    if (const auto* f = std::get_if<app::PortNotOpened>(&failure)) {
      return "not opened " + f->port + " " + f->node + ": " + run::refusalText(f->refusal);
    }
    if (const auto* f = std::get_if<app::WrongReply>(&failure)) {
      return "wrong reply " + std::to_string(f->block) + " expected " + f->expectedHex + " got " +
             f->receivedHex;
    }
    if (const auto* f = std::get_if<app::Silence>(&failure)) {
      return "silence " + std::to_string(f->block) + (f->finalMarkMissing ? " without FZ" : "");
    }
    if (const auto* f = std::get_if<app::WriteRefused>(&failure)) {
      return "write refused " + std::to_string(f->block);
    }
    if (const auto* f = std::get_if<app::ClosingUnconfirmed>(&failure)) {
      return "closing unconfirmed " + std::to_string(f->block);
    }
    return "line gone " + std::to_string(std::get<app::LineGone>(failure).block);
  }
};

}  // namespace testing_support
