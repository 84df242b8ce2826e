/*
 * Compares the text tomlrepr gives for a table of values with the exact expected string, then
 * checks that bytes raise TypeError, both at the top level and inside a list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/tomlrepr.h"

namespace vennelcore::core {
namespace {

TEST(TomlRepr, RendersEachValueKind) {
  struct Row {
    Value v;
    const char* toml;
  };
  // Whole floats keep a mark that tells them from integers: 2.0 gives "2.0" while 0 gives "0". The
  // lowest int64 is written as a subtraction because 9223372036854775808 does not fit a long long
  // literal.
  const Row rows[] = {
      {Value("Clip"), "\"Clip\""},
      {Value(""), "\"\""},
      {Value("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\""},
      {Value("caf\xc3\xa9"), "\"caf\xc3\xa9\""},
      {Value(true), "true"},
      {Value(0), "0"},
      {Value(-9223372036854775807LL - 1), "-9223372036854775808"},
      {Value(2.0), "2.0"},
      {Value(0.1), "0.1"},
      {Value(1e-15), "1e-15"},
      {Value(1e16), "1e+16"},
      {Value(std::numeric_limits<double>::infinity()), "inf"},
      {Value(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value(std::nan("")), "nan"},
      {Value::list(), "[]"},
      {Value::list({"a", 1, 2.5}), "[\"a\", 1, 2.5]"},
      {Value::tuple({1}), "[1]"},
      {Value::list({Value::list({1, 2}), Value::list({})}), "[[1, 2], []]"},
      {Value::dict({{"a_1", 1}, {"b c", "x"}, {7, true}}), "{ a_1 = 1, \"b c\" = \"x\", 7 = true }"},
      {Value::dict(), "{}"},
      // A map with a missing key or value (NA in, NA out).
      {Value::list({Value::tuple({Value(), 1.5}), Value::tuple({"a", Value()})}), "[[{}, 1.5], [\"a\", {}]]"},
  };
  for (const auto& r : rows) EXPECT_EQ(tomlrepr(r.v), r.toml) << r.toml;
}

TEST(TomlRepr, RefusesWhatTomlCannotHold) {
  // The second value hides the bytes behind a valid 1, so the refusal has to come out of the
  // nested element too.
  for (const Value& v : {Value::bytes("x"), Value::list({1, Value::bytes("y")})}) {
    try {
      tomlrepr(v);
      ADD_FAILURE() << "rendered";
    } catch (const TypeError& e) {
      EXPECT_TRUE(std::string(e.what()).ends_with("has no TOML form")) << e.what();
    }
  }
}

}  // namespace
}  // namespace vennelcore::core
