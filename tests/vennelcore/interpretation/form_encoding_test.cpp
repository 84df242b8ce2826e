#include "vennelcore/interpretation/form_encoding.h"

#include <gtest/gtest.h>

#include "vennelcore/core/pytext.h"

namespace vennelcore::interpretation {
namespace {

TEST(FormEncoding, ValuesTravelAsTheirFixedTexts) {
  struct Case {
    Value value;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {.value = Value("a b"), .text = "a b"},
      {.value = Value(true), .text = "true"},
      {.value = Value(false), .text = "false"},
      {.value = Value(50), .text = "50"},
      {.value = Value(0.0001), .text = "0.0001"},
      {.value = Value(1e-6), .text = "1e-06"},
      {.value = Value(1.0), .text = "1.0"},
      {.value = Value::list({Value("x"), Value(1), Value()}), .text = R"(["x", 1, null])"},
      {.value = Value(), .text = std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(form_value_text(c.value), c.text) << core::py_str(c.value);
}

TEST(FormEncoding, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(percent_encode("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(percent_encode("x_1.y-z~"), "x_1.y-z%7E");
  EXPECT_EQ(percent_encode("\xC3\xA9=&+"), "%C3%A9%3D%26%2B");
  EXPECT_EQ(percent_decode("a%2Fb%20c+d%zz%4"), "a/b c d%zz%4");
}

TEST(FormEncoding, AFormRoundTripsAndLeavesNullsOut) {
  const Form form = {{"name", Value("a&b=c")}, {"gone", Value()}, {"cols", Value::list({Value("p q")})},
                     {"n", Value(3)}, {"", Value("")}};
  const std::string body = encode_form(form);
  EXPECT_EQ(body.find("gone"), std::string::npos);
  const DecodedForm back = decode_form(body);
  const DecodedForm want = {{"name", "a&b=c"}, {"cols", R"(["p q"])"}, {"n", "3"}, {"", ""}};
  EXPECT_EQ(back, want);
  EXPECT_EQ(form_field(back, "n"), "3");
  EXPECT_EQ(form_field(back, "gone"), std::nullopt);
}

}  // namespace
}  // namespace vennelcore::interpretation
