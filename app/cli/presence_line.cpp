#include "app/cli/presence_line.h"

#include <chrono>
#include <optional>
#include <utility>

#include "link/chain_loop.h"
#include "link/serial_port.h"
#include "probe/device_probe.h"

namespace cli {

using elements::Value;

PresenceLine::PresenceLine(std::string port, serial::BackendFactory makeBackend)
    : port_(std::move(port)), makeBackend_(std::move(makeBackend)) {
  thread_ = std::thread([this] { run(); });
}

PresenceLine::~PresenceLine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A write to a line that stopped taking bytes gives up now rather than in a second.
    if (abortTransfers_) abortTransfers_();
    if (post_) post_([] {});
  }
  thread_.join();
}

void PresenceLine::ask() {
  std::lock_guard lock(mutex_);
  asked_ = true;
  if (post_) post_([] {});
}

std::vector<PresenceLine::Heard> PresenceLine::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(heard_, {});
}

void PresenceLine::report(Heard heard) {
  std::lock_guard lock(mutex_);
  heard_.push_back(std::move(heard));
}

void PresenceLine::run() {
  serial::ChainLoop loop;
  serial::SerialPort line(makeBackend_(loop.poster()));
  line.PortName.link([this] { return Value::string(port_); });
  std::optional<std::int32_t> sent;
  line.onSent.link([&sent](const Value& v) { sent = v.toInteger(); });
  line.onBytesWaiting.link([&line](const Value& v) { line.doRead(v); });
  line.onRead.link([this, &line](const Value& v) {
    // Any byte at all says something is connected; the watch judges what it says.
    report({Heard::Kind::Reply, v.text(), line.replyCut()});
  });
  bool over = false;
  line.onLineGone.link([&](const Value& v) {
    line.doClosePort(v);
    report({Heard::Kind::Gone, {}});
    over = true;
  });

  line.doOpenPort(Value());
  if (!line.isOpen()) {
    report({Heard::Kind::NotOpened, line.deviceNode()});
    return;
  }
  report({Heard::Kind::Opened, line.deviceNode()});
  {
    std::lock_guard lock(mutex_);
    post_ = loop.poster();
    abortTransfers_ = [&line] { line.abortTransfers(); };
  }
  const auto askOrStop = [this, &over] {
    std::lock_guard lock(mutex_);
    return stopping_ || over || asked_;
  };
  for (;;) {
    loop.runUntil(askOrStop, std::chrono::hours(1));
    bool ask = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || over) break;
      ask = std::exchange(asked_, false);
    }
    if (!ask) continue;
    sent.reset();
    line.doSend(Value::string(std::string(probe::kQuery)));
    if (sent != static_cast<std::int32_t>(probe::kQuery.size())) {
      // A line that no longer takes bytes (an adapter pulled out where the system does not
      // say so at once) is as good as gone: the port table says whether it is still there.
      line.doClosePort(Value());
      report({Heard::Kind::Gone, {}});
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    post_ = nullptr;
    abortTransfers_ = nullptr;
  }
  // The line closes here, before the loop goes: no receive thread outlives what it feeds.
}

}  // namespace cli
