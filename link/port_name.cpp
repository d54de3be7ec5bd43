/*
 * Turns a COM port name into its number, checking length and prefix before it reads the digits.
 */
#include "link/port_name.h"

#include "elements/ascii.h"

namespace serial {

int portNumber(std::string_view name, PortNameRule rule) {
  if (name.size() < 3 || name.size() > 6) return 0;
  if (!elements::ascii::equalIgnoringCase(name.substr(0, 3), "COM")) return 0;
  const std::string_view tail = name.substr(3);
  std::size_t digits = 0;
  while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') ++digits;
  // "COM7x" gives 7 under Lenient; Strict refuses it, and "COM07" too.
  if (rule == PortNameRule::Strict && (digits != tail.size() || tail.starts_with('0'))) return 0;
  int number = 0;  // at most three digits
  for (std::size_t i = 0; i < digits; ++i) number = number * 10 + (tail[i] - '0');
  // "COM256" and a bare "COM" both give 0.
  return number >= 1 && number <= 255 ? number : 0;
}

}  // namespace serial
