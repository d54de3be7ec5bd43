/*
 * Turns a Value into a truth, a text or a 32-bit integer according to the kind it holds; strings
 * become numbers through decimalOrZero, and whatever has no integer form comes out as 0.
 */
#include "elements/value.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace elements {

bool Value::isTrue() const {
  return !(isInteger() && asInteger() == 0);
}

std::string Value::text() const {
  switch (kind()) {
    case Kind::Integer:
      return std::to_string(asInteger());
    case Kind::String:
      return asString();
    case Kind::Real: {
      char buf[64];
      // With no precision given, to_chars writes the shortest digits that read back as the same
      // double, with '.' in any locale: 0.1 gives "0.1".
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::get<double>(data_));
      return ec == std::errc() ? std::string(buf, end) : std::string();
    }
    case Kind::Empty:
      break;
  }
  return {};
}

std::int32_t Value::toInteger() const {
  switch (kind()) {
    case Kind::Integer:
      return asInteger();
    case Kind::String:
      return decimalOrZero(asString());
    case Kind::Real: {
      const double r = std::round(std::get<double>(data_));  // halves away from zero
      // NaN fails both comparisons, so the negated test catches it too; casting an out-of-range
      // double would be undefined.
      if (!(r >= std::numeric_limits<std::int32_t>::min() &&
            r <= std::numeric_limits<std::int32_t>::max())) {
        return 0;  // NaN or beyond 32 bits has no integer form
      }
      return static_cast<std::int32_t>(r);
    }
    case Kind::Empty:
      break;
  }
  return 0;
}

std::int32_t decimalOrZero(const std::string& text) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  if (begin < end && text[begin] == '+') {
    ++begin;  // from_chars takes '-' but not '+'
    // With the '+' skipped, from_chars would otherwise accept "+-5" as -5.
    if (begin < end && text[begin] == '-') return 0;
  }
  std::int32_t value = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // "12a" parses as 12 but leaves ptr before last; "2147483648" sets ec. Both give 0.
  if (ec != std::errc() || ptr != last || first == last) return 0;
  return value;
}

}  // namespace elements
