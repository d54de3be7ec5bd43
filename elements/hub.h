#pragma once

#include <vector>

#include "elements/points.h"

namespace elements {

// THIHub: any input fires outputs 0, 1, 2, ... in index order, each with its own copy.
class THIHub {
 public:
  explicit THIHub(int outputs) : outputs_(outputs) {}
  Output& out(int index) { return outputs_.at(index); }
  void doEvent(const Value& v) const {
    // Taken at entry: `v` may refer to state that an earlier receiver's chain changes.
    const Value fired = v;
    for (const Output& o : outputs_) {
      const Value copy = fired;
      o(copy);
    }
  }
  Input input() const {
    return [this](const Value& v) { doEvent(v); };
  }

 private:
  std::vector<Output> outputs_;
};

// THIDoData: any input emits the data point's value where it is linked, else the set
// value; the incoming value is discarded.
class THIDoData {
 public:
  explicit THIDoData(Value data = {}) : data_(std::move(data)) {}
  Output onEventData;
  DataPoint Data;
  void doData(const Value&) const { onEventData(Data.isLinked() ? Data.read() : data_); }
  Input input() const {
    return [this](const Value& v) { doData(v); };
  }

 private:
  Value data_;
};

// THIEventFromData used as a store: keeps the last value given, reads back as it
// (empty until something was stored).
class THIEventFromData {
 public:
  void doStore(const Value& v) { stored_ = v; }
  const Value& value() const { return stored_; }
  Input input() {
    return [this](const Value& v) { doStore(v); };
  }
  DataSource source() const {
    return [this]() { return stored_; };
  }

 private:
  Value stored_;
};

// THICommutator: forwards its input unchanged to the output whose number the target data
// point reads at the moment the input arrives.
class THICommutator {
 public:
  explicit THICommutator(int outputs) : outputs_(outputs) {}
  Output& out(int index) { return outputs_.at(index); }
  DataPoint Target;
  void doWork(const Value& v) const {
    const int index = Target.read().toInteger();
    if (index >= 0 && index < static_cast<int>(outputs_.size())) outputs_[index](v);
  }
  Input input() const {
    return [this](const Value& v) { doWork(v); };
  }

 private:
  std::vector<Output> outputs_;
};

}  // namespace elements
