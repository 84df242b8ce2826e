/*
 * Checks the parser that turns a text such as "[1, 5]", "1-5:2" or "10" into a list of lag sizes,
 * and the log line it writes for malformed text. Valid texts are compared with their full list.
 * Malformed ones run with standard output captured, so that the error and the number of log lines
 * can be checked together.
 */
#include "vennelcore/evolution/search/lag_sizes.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"

namespace vennelcore::evolution {
namespace {

class LagSizesTest : public test_support::EngineTest {
 protected:
  LagSizesTest() : EngineTest("vz_lags_") {}
};

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  // Moves on by one character after a hit, so overlapping matches would count too.
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST_F(LagSizesTest, ReadsTheThreeForms) {
  using V = std::vector<std::int64_t>;
  // A bracketed list keeps its order and its duplicates. Ranges exclude their end: "1-5:2" gives 1
  // and 3, and a lone "10" means 1 to 9. That makes "1" an empty list, not an error, and a
  // negative step from 1 to 10 is empty as well.
  const std::pair<const char*, V> cases[] = {
      {"[1, 5, 3, 5]", V{1, 5, 3, 5}},
      {"[7]", V{7}},
      {"1 - 5", V{1, 2, 3, 4}},
      {"1-5:2", V{1, 3}},
      {"2-3", V{2}},
      {"1-10:-1", V{}},
      {"10", V{1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"10:3", V{1, 4, 7}},
      {"2", V{1}},
      {"1", V{}},
      {"+1-+4", V{1, 2, 3}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(get_lags_from_string(text), want);
  }
}

TEST_F(LagSizesTest, MalformedTextsFailAndLogAsOften) {
  struct Case {
    const char* text;
    std::string kind;
    std::string message;  // empty: any
    // Some texts are logged twice and some not at all, depending on where parsing fails, so the
    // exact count is part of the expectation.
    int lines;
  };
  // Wording matters: a zero in a range says "greater or equal", while in a list or alone it says
  // "greater than or equal".
  const Case cases[] = {
      {"[a]", "ValueError", "", 1},
      {"[]", "ValueError", "", 1},
      {"[0, 1]", "AssertionError", "lag-sizes must be greater than or equal to 1", 0},
      {"1-5:x", "ValueError", "", 1},
      {"1-2-3", "AssertionError", "Min-max form invalid", 0},
      {"5:-1", "AssertionError", "Min-max form invalid", 0},
      {"-3", "AssertionError", "Cannot give range with negative numbers or other characters", 1},
      {"3-", "AssertionError", "Cannot give range with negative numbers or other characters", 1},
      {"a-5", "ValueError", "", 2},
      {"5-1", "AssertionError", "Lag-ranges must be given in min-max form", 1},
      {"3-3", "AssertionError", "Lag-ranges must be given in min-max form", 1},
      {"0-5", "AssertionError", "lag-sizes must be greater or equal to 1", 1},
      {"abc", "ValueError", "", 2},
      {"1,2,3", "ValueError", "", 2},
      {"0", "AssertionError", "lag-sizes must be greater than or equal to 1", 1},
      {"5:0", "ValueError", "", 1},
      {"1-5:0", "ValueError", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ::testing::internal::CaptureStdout();
    std::string kind;
    std::string message;
    try {
      get_lags_from_string(c.text);
    } catch (const Error& e) {
      kind = e.kind();
      message = e.message();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Without an exception the kind stays empty, so a text that is wrongly accepted fails here.
    EXPECT_EQ(kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(count_of(out, std::string("Malformed lag_sizes entry: ") + c.text), c.lines) << out;
  }
  // The line shows the text as given, blanks included.
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(get_lags_from_string(" 0 - 5"), AssertionError);
  // The two blanks after the colon are the separator and the text's own leading blank.
  EXPECT_EQ(count_of(::testing::internal::GetCapturedStdout(), "Malformed lag_sizes entry:  0 - 5"), 1);
}

}  // namespace
}  // namespace vennelcore::evolution
