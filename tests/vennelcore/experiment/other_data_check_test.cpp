// Validation and test values checked against the training data before the
// search: what passes and what is refused, naming set, origin, column, value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/other_data_check.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;

// Checks validation and test data against the training data and reads the outcome as text. Most
// tests walk a table of small frames: texts() builds a one-column frame, the check runs on it, and
// refusal() turns the InvalidDataError into its message. The message must start with the expected
// text, and an empty expectation means the data must pass. Rows in the messages count from 1. The
// last two tests cover the list that maps kept rows back to the rows as given, and the vote on
// whether a date column follows the training format.
Frame texts(const std::string& name, const std::vector<std::optional<std::string>>& values) {
  return Frame({Column::from_strings(values)}, {name});
}

// The message of the refusal; "" when the check passes.
template <class Check>
std::string refusal(Check check) {
  // Only InvalidDataError becomes text. Another exception type leaves this helper and fails the
  // test, so a crash inside a check cannot be mistaken for a refusal or a pass.
  try {
    check();
  } catch (const InvalidDataError& e) {
    return e.message();
  }
  return "";
}

TEST(OtherDataCheck, TextInANumericColumnIsNamedAndTheRestPasses) {
  // One column of each kind: reals, integers, text and the target. 'y' holds numbers too, so the
  // text "yes" in it passes only because the call below names 'y' among the columns to leave out.
  const Frame train({Column::from_vector(std::vector<double>{1.5, 2.5}),
                     Column::from_vector(std::vector<std::int64_t>{1, 2}), Column::from_strings({"p", "q"}),
                     Column::from_vector(std::vector<double>{0, 1})},
                    {"x", "n", "s", "y"});
  // The expected message is only a beginning, so advice that follows it can change without
  // touching the table. The row is part of it: in {"1", "n/a?"} the first value reads as a number
  // and the second does not, which gives row 2.
  const struct {
    const char* what;
    Frame other;
    std::string message;
  } cases[] = {
      {"numbers written as text, blanks, missing values and infinities pass",
       texts("x", {" 1.5", "-2e3", "", std::nullopt, "inf", "NaN"}), ""},
      {"a text in a column of reals", texts("x", {"1", "n/a?"}),
       "The test data (te.csv) hold 'n/a?' in column 'x', row 2, where the training data hold numbers"},
      {"a text in a column of integers", texts("n", {"3", "three"}),
       "The test data (te.csv) hold 'three' in column 'n', row 2, where the training data hold numbers"},
      {"a text column of the training data takes any text", texts("s", {"1", "anything"}), ""},
      {"the target is left out", texts("y", {"yes"}), ""},
  };
  for (const auto& c : cases) {
    const std::string m = refusal([&] { check_other_numbers(train, {c.other, "test", "te.csv"}, {"y"}); });
    // Passing needs its own comparison: rfind with an empty text at position 0 matches whatever
    // the message is, so the prefix test below would accept a refusal where none is expected. With
    // a non-empty text, rfind(text, 0) looks at position 0 alone, which makes it a test of the
    // beginning.
    if (c.message.empty())
      EXPECT_EQ(m, "") << c.what;
    else
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << ": " << m;
  }
}

TEST(OtherDataCheck, DatesMustReadInTheTrainingFormatAndTheEnginesRange) {
  // Pairs of column name and training format. 'u' and 'e' carry the two entries that are no
  // strftime format, "N/A" and the empty text; their columns must pass even with values such as
  // "x" that are no dates.
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"d", "%Y-%m-%d"}, {"u", "N/A"}, {"e", ""}};
  // The two refusals of a well-meant date differ: '01/31/2019' fails to read in the format, while
  // '2300-01-01' reads well but lies past the last date the engine can hold, 2262-04-11. Each
  // needs its own message, since rewriting the second in another format would not help.
  const struct {
    const char* what;
    Frame other;
    std::string message;
  } cases[] = {
      {"dates of the format, missing values, \"\" and \"None\" pass",
       texts("d", {"2019-01-31", std::nullopt, "", "None"}), ""},
      {"a date in another format", texts("d", {"2019-01-31", "01/31/2019"}),
       "The validation data (given as a frame) hold '01/31/2019' in column 'd', row 2, which does not read as a date "
       "in the training data's format '%Y-%m-%d'"},
      {"a date the engine cannot represent", texts("d", {"2300-01-01"}),
       "The validation data (given as a frame) hold '2300-01-01' in column 'd', row 1, a date outside the range the "
       "engine represents"},
      {"columns without a strftime format are not checked",
       Frame({Column::from_strings({"x"}), Column::from_strings({"y"})}, {"u", "e"}), ""},
  };
  for (const auto& c : cases) {
    // No time column is named in this call, which is why a missing cell, "" and "None" pass here.
    // The time column test further down gives the same kinds of values and expects refusals.
    const std::string m = refusal([&] {
      check_other_dates({c.other, "validation", "given as a frame"}, formats);
    });
    if (c.message.empty())
      EXPECT_EQ(m, "") << c.what;
    else
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << ": " << m;
  }
}

// A training column read as True/False holds numbers by the time the other
// data are checked: its True/False texts pass, and a stray text is named
// with what the training data hold there.
TEST(OtherDataCheck, ATrueFalseColumnTakesItsTextsAndNamesTheStrayOne) {
  // The training values are plain 1 and 0 in a column of reals, so the frame alone does not show
  // that they stood for True and False. The check learns it from the column names in its last
  // argument.
  const Frame train({Column::from_vector(std::vector<double>{1, 0})}, {"flag"});
  // Five values that must pass come before the stray one: both words in different case, an empty
  // text, a missing value and a digit. Refusing one of them would name an earlier row than 6.
  const Frame other = texts("flag", {"True", "false", "", std::nullopt, "1", "maybe"});
  EXPECT_EQ(refusal([&] { check_other_numbers(train, {other, "validation", "va.csv"}, {}, {"flag"}); })
                .rfind("The validation data (va.csv) hold 'maybe' in column 'flag', row 6, where the training data "
                       "hold True/False",
                       0),
            0u);
  // Without the reader's type the same column is one of numbers, and its first text is refused.
  EXPECT_EQ(refusal([&] { check_other_numbers(train, {other, "validation", "va.csv"}, {}); })
                .rfind("The validation data (va.csv) hold 'True' in column 'flag', row 1, where the training data "
                       "hold numbers",
                       0),
            0u);
}

// A float32 training column cannot hold a finite number beyond float32's
// range: it would become an infinity, and so a missing value.
TEST(OtherDataCheck, NumbersBeyondFloat32AreNamedInAFloat32Column) {
  // The same value in two widths, so that only the column's type decides: 1e39 is refused for 'x',
  // held as float32, and passes for 'w', held as float64.
  const Frame train({Column::from_vector(std::vector<float>{1.5f}), Column::from_vector(std::vector<double>{1.5})},
                    {"x", "w"});
  // The largest float32 is about 3.4028235e38, so 1e39 is out and 3.4028234e38 is in. Infinities
  // pass because float32 has its own. In the text case 'abc' in row 2 is skipped and row 3 is
  // named: text that is no number is the business of check_other_numbers, not of the range check.
  const struct {
    const char* what;
    Frame other;
    std::string message;
  } cases[] = {
      {"a number", Frame({Column::from_vector(std::vector<double>{1, -1e39})}, {"x"}),
       "The test data (te.csv) hold '-1e+39' in column 'x', row 2, a number beyond the range of float32"},
      {"a text", texts("x", {"1", "abc", " 1e39"}),
       "The test data (te.csv) hold ' 1e39' in column 'x', row 3, a number beyond the range of float32"},
      {"infinities and the largest float32 pass",
       Frame({Column::from_vector(std::vector<double>{INFINITY, -INFINITY, 3.4028234e38})}, {"x"}), ""},
      {"a float64 training column takes it", Frame({Column::from_vector(std::vector<double>{1e39})}, {"w"}), ""},
  };
  for (const auto& c : cases) {
    const std::string m = refusal([&] { check_other_float32_range(train, {c.other, "test", "te.csv"}, {}); });
    if (c.message.empty())
      EXPECT_EQ(m, "") << c.what;
    else
      EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << ": " << m;
  }
}

TEST(OtherDataCheck, ARegressionTargetMustReadAsNumbers) {
  // The flag stands last with a default, so only the rows about infinities spell it out. '1e309'
  // belongs to them although it is written as a finite number: it exceeds float64 and counts as an
  // infinity. -1e39 still fits float64, so it is a finite number out of float32's range and is
  // refused under both settings.
  const struct {
    const char* what;
    Frame other;
    std::string message;
    // Refused only where infinities are (in test data); else it passes.
    bool infinite = false;
  } cases[] = {
      {"numbers, blanks and empty cells pass", texts("y", {"1.5", " 2 ", "", std::nullopt, "-2e3"}), ""},
      {"a text is named", texts("y", {"1.5", "about 3"}),
       "The test data (te.csv) hold 'about 3' in column 'y', row 2, where the target of this regression is a number"},
      {"data without the target pass", texts("x", {"anything"}), ""},
      {"a number float32 cannot hold", Frame({Column::from_vector(std::vector<double>{1, -1e39})}, {"y"}),
       "The test data (te.csv) hold '-1e+39' in column 'y', row 2, a number beyond the range of float32, in which "
       "the models learn the target"},
      {"the same written as text", texts("y", {"1", " 1e39 "}),
       "The test data (te.csv) hold ' 1e39 ' in column 'y', row 2, a number beyond the range of float32"},
      {"the largest float32 passes", Frame({Column::from_vector(std::vector<double>{-3.4028234e38})}, {"y"}), ""},
      // An infinite test target would leave the test score a missing value.
      {"an infinity", Frame({Column::from_vector(std::vector<double>{1, 2, -INFINITY})}, {"y"}),
       "The test data (te.csv) hold '-inf' in column 'y', row 3, a number beyond the range of float32, in which "
       "the models learn the target",
       true},
      {"an infinity written as text", texts("y", {"1", "INF"}),
       "The test data (te.csv) hold 'INF' in column 'y', row 2, a number beyond the range of float32", true},
      {"a number beyond float64 written as text", texts("y", {"1e309", "1"}),
       "The test data (te.csv) hold '1e309' in column 'y', row 1, a number beyond the range of float32", true},
  };
  // The whole table runs under both settings, so the cases without the flag also show that their
  // outcome does not depend on it.
  for (const bool infinities : {true, false}) {
    for (const auto& c : cases) {
      const std::string m =
          refusal([&] { check_other_regression_target({c.other, "test", "te.csv"}, "y", infinities); });
      // A flagged case expects its message only when infinities are refused. With the setting off,
      // '-inf', 'INF' and '1e309' must give no message at all.
      if (c.message.empty() || (c.infinite && !infinities))
        EXPECT_EQ(m, "") << c.what << " " << infinities;
      else
        EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << " " << infinities << ": " << m;
    }
  }
}

// The time column takes no missing value, so its refusals never advise leaving a cell empty.
TEST(OtherDataCheck, TheTimeColumnNeedsADateInEveryRow) {
  const std::vector<std::pair<std::string, std::string>> formats = {{"d", "%Y-%m-%d"}};
  // Every case here is a refusal, so the loop below needs no branch for an empty expectation.
  const struct {
    const char* what;
    Frame other;
    std::string message;
  } cases[] = {
      {"an empty cell", texts("d", {"2019-01-31", std::nullopt}),
       "The test data (te.csv) hold '' in column 'd', row 2, where the time column needs a date: missing values "
       "are not supported in the time column"},
      {"\"None\"", texts("d", {"None"}), "The test data (te.csv) hold 'None' in column 'd', row 1, where the time"},
      {"a date in another format", texts("d", {"01/31/2019"}),
       "The test data (te.csv) hold '01/31/2019' in column 'd', row 1, which does not read as a date in the "
       "training data's format '%Y-%m-%d': the time column needs a date in every row, written so"},
      {"a date the engine cannot represent", texts("d", {"2300-01-01"}),
       "The test data (te.csv) hold '2300-01-01' in column 'd', row 1, a date outside the range the engine "
       "represents (1677-09-21 to 2262-04-11): the time column needs a date inside that range in every row"},
  };
  for (const auto& c : cases) {
    // The last argument names 'd' as the time column. It alone turns the missing cell and "None",
    // which pass in an ordinary date column, into refusals.
    const std::string m = refusal([&] { check_other_dates({c.other, "test", "te.csv"}, formats, "d"); });
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << ": " << m;
    EXPECT_EQ(m.find("leave the cell empty"), std::string::npos) << c.what;
  }
}

// Rows that left the frame (validation rows without a target, say) still
// count: a refusal names the row as the data were given.
TEST(OtherDataCheck, TheRowNamedIsTheRowAsGiven) {
  std::vector<std::int64_t> rows;
  // An empty list stands for "no row has left yet", so dropping nothing must keep it empty rather
  // than fill it with 0 to 5.
  drop_source_rows(rows, 6, {});
  EXPECT_TRUE(rows.empty());
  // The first drop starts from positions 0 to 5 and leaves 0, 2, 4, 5. The second counts positions
  // in those four remaining rows, so its 0 removes the original row 0 and leaves 2, 4, 5. The size
  // passed is the row count before each drop.
  drop_source_rows(rows, 6, {1, 3});
  drop_source_rows(rows, 4, {0});
  EXPECT_EQ(rows, (std::vector<std::int64_t>{2, 4, 5}));
  const Frame train({Column::from_vector(std::vector<double>{1.5})}, {"x"});
  const Frame other = texts("x", {"1", "abc", "2"});
  // 'abc' is at position 1 of the shortened frame; rows[1] is 4, counted from 0, so the message
  // says row 5. Without the list it would say row 2.
  EXPECT_EQ(refusal([&] { check_other_numbers(train, {other, "validation", "v.csv", &rows}, {}); })
                .rfind("The validation data (v.csv) hold 'abc' in column 'x', row 5, where", 0),
            0u);
}

// One odd value is not the column's format: the column is in the training
// format when more than half of its dates read in it.
TEST(OtherDataCheck, ADateColumnIsInTheTrainingFormatWhenMostOfItReadsInIt) {
  // Missing cells have no vote: in the first case 2 of 3 dates read in the format, whereas
  // counting the missing one would make it 2 of 4, which is not more than half. Dates beyond the
  // engine's range do vote; without them the second case would have 1 of 3. With no date at all
  // nothing speaks against the format, so the answer is true.
  const struct {
    const char* what;
    std::vector<std::optional<std::string>> values;
    std::string format;
    bool in_format;
  } cases[] = {
      {"one date in another format", {"2017-03-15", "2017-03-16", "03/15/2017", std::nullopt}, "%Y-%m-%d", true},
      {"dates out of the engine's range are written in the format", {"1500-03-01", "9999-12-31", "2017-01-02"},
       "%Y-%m-%d", true},
      {"every date in another format", {"01/31/2019", "02/28/2019", "2019-03-01"}, "%Y-%m-%d", false},
      {"half of them is not most", {"2019-01-31", "01/31/2019"}, "%Y-%m-%d", false},
      {"no date at all", {std::nullopt, "", "None"}, "%Y-%m-%d", true},
      {"a training column without a strftime format", {"2019-01-31"}, "N/A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mostly_in_date_format(Column::from_strings(c.values), c.format), c.in_format) << c.what;
  // An entirely missing column can arrive as numbers instead of text. It has no date to vote, so
  // it must count as in the format like the empty text column above.
  const Column missing = Column::from_vector(std::vector<double>{std::nan(""), std::nan("")});
  EXPECT_TRUE(mostly_in_date_format(missing, "%Y-%m-%d"));
}

}  // namespace
}  // namespace vennelcore::experiment
