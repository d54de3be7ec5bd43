/*
 * Checks how an elements::Value of each kind reads as a truth, a text and an integer, using one
 * table of cases, and that a copied value keeps its own bytes. The table fixes the conversion
 * rules at their edges, and the test names come from its first column.
 */
#include <gtest/gtest.h>

#include <memory>

#include "elements/value.h"

namespace {

using elements::Value;

struct ValueCase {
  const char* name;
  Value value;
  bool truth;
  std::string text;
  std::int32_t integer;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
  // raw bytes.
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class ValueForms : public ::testing::TestWithParam<ValueCase> {};

// Only the integer 0 is false: an empty value, the string "0" and the real 0.0 are true.
TEST_P(ValueForms, TruthTextAndIntegerForms) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(c.value.isTrue(), c.truth);
  EXPECT_EQ(c.value.text(), c.text);
  // A string must be a number as a whole, though spaces around it are allowed: " 7 " gives 7 and
  // "12abc" gives 0. Out of range gives 0 too, as with "2147483648", one above the largest int32.
  // Reals round halves away from zero, so -2.5 gives -3.
  EXPECT_EQ(c.value.toInteger(), c.integer);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueForms,
    ::testing::Values(
        ValueCase{"empty", Value(), true, "", 0},
        ValueCase{"integer_zero", Value::integer(0), false, "0", 0},
        ValueCase{"integer_one", Value::integer(1), true, "1", 1},
        ValueCase{"integer_negative", Value::integer(-42), true, "-42", -42},
        ValueCase{"integer_min", Value::integer(INT32_MIN), true, "-2147483648", INT32_MIN},
        ValueCase{"string_number", Value::string("507"), true, "507", 507},
        ValueCase{"string_zero_is_true", Value::string("0"), true, "0", 0},
        ValueCase{"string_signed", Value::string("-12"), true, "-12", -12},
        ValueCase{"string_padded", Value::string(" 7 "), true, " 7 ", 7},
        ValueCase{"string_not_a_number", Value::string("COM7"), true, "COM7", 0},
        ValueCase{"string_trailing_text", Value::string("12abc"), true, "12abc", 0},
        ValueCase{"string_empty", Value::string(""), true, "", 0},
        ValueCase{"string_overflow", Value::string("2147483648"), true, "2147483648", 0},
        ValueCase{"string_double_sign", Value::string("+-3"), true, "+-3", 0},
        ValueCase{"string_raw_bytes", Value::string(std::string("\0\x11\x13", 3)), true,
                  std::string("\0\x11\x13", 3), 0},
        ValueCase{"real_rounds_down", Value::real(2.4), true, "2.4", 2},
        ValueCase{"real_half_away_from_zero", Value::real(2.5), true, "2.5", 3},
        ValueCase{"real_negative_half", Value::real(-2.5), true, "-2.5", -3},
        ValueCase{"real_zero_is_true", Value::real(0.0), true, "0", 0},
        ValueCase{"real_too_big", Value::real(1e12), true, "1e+12", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Value, ACopyOutlivesItsSource) {
  // Receivers keep chunks after the reader's buffer is gone; the bytes, NULs included, must
  // be the copy's own (the sanitizer runs would catch a shared buffer).
  const std::string bytes = std::string("\0\x11\x13", 3) + std::string(300, 'x');
  // The source lives on the heap so that reset() ends its life before the copy is read. The 300
  // extra bytes make the text too long for a string's inline storage.
  auto source = std::make_unique<Value>(Value::string(bytes));
  const Value copy = *source;
  source.reset();
  EXPECT_EQ(copy.text(), bytes);
}

}  // namespace
