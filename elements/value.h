#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace elements {

// The one value every link carries. Strings are raw bytes: code page 1251 for texts,
// anything at all for data from the port.
class Value {
 public:
  enum class Kind { Empty, Integer, Real, String };

  Value() = default;
  static Value integer(std::int32_t v) { return Value(Data(v)); }
  static Value real(double v) { return Value(Data(v)); }
  static Value string(std::string v) { return Value(Data(std::move(v))); }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isEmpty() const { return kind() == Kind::Empty; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isString() const { return kind() == Kind::String; }

  // Only Integer 0 is false: empty, any string and any other number switch things on.
  bool isTrue() const;
  // Integer as decimal digits, String as itself, Real in decimal, empty as "".
  std::string text() const;
  // Integer itself, String read as a decimal number (0 when it is none), Real rounded.
  std::int32_t toInteger() const;

  // Raw access for callers that already checked the kind.
  const std::string& asString() const { return std::get<std::string>(data_); }
  std::int32_t asInteger() const { return std::get<std::int32_t>(data_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  using Data = std::variant<std::monostate, std::int32_t, double, std::string>;
  explicit Value(Data d) : data_(std::move(d)) {}
  Data data_;
};

// Reads a decimal integer: optional blanks, optional sign, digits, optional blanks, nothing
// else. Anything else, or a number outside 32 bits, is not a number and gives 0.
std::int32_t decimalOrZero(const std::string& text);

}  // namespace elements
