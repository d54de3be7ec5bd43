#pragma once

#include <functional>
#include <utility>

#include "elements/value.h"

namespace elements {

// An input: what a link calls. It runs its whole chain before it returns.
using Input = std::function<void(const Value&)>;
// A data source: asked for its current value at the moment of reading.
using DataSource = std::function<Value()>;

// An output point holds at most one link. Firing it runs the linked input to completion
// (depth-first) before the firing element goes on; an unlinked output does nothing.
class Output {
 public:
  void link(Input target) { target_ = std::move(target); }
  bool isLinked() const { return static_cast<bool>(target_); }
  void operator()(const Value& v) const {
    if (target_) target_(v);
  }

 private:
  Input target_;
};

// A data point pulls: reading it asks the linked source now. Unlinked, it reads empty.
class DataPoint {
 public:
  void link(DataSource source) { source_ = std::move(source); }
  bool isLinked() const { return static_cast<bool>(source_); }
  Value read() const { return source_ ? source_() : Value(); }

 private:
  DataSource source_;
};

}  // namespace elements
