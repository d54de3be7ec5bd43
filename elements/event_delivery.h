#pragma once

#include "elements/points.h"

namespace elements {

// The switch of event delivery for one scheme. It is off while the scheme is built and
// from the window's closing event on, so that nothing fired then (a late chunk, a late
// tick) reaches any element. Each scheme owns its own switch: two schemes in one process
// never disturb each other.
class EventDelivery {
 public:
  void switchOn() { on_ = true; }
  void switchOff() { on_ = false; }
  bool isOn() const { return on_; }

  // Wraps a link target so that it has no effect while delivery is off.
  Input gate(Input target) const {
    return [this, target = std::move(target)](const Value& v) {
      if (on_) target(v);
    };
  }
  // Wraps a data source so that reading it yields nothing while delivery is off.
  DataSource gate(DataSource source) const {
    return [this, source = std::move(source)]() { return on_ ? source() : Value(); };
  }

 private:
  bool on_ = false;
};

}  // namespace elements
