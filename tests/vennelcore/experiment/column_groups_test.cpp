/*
 * Sorts detected columns into named groups and checks the three results: the JSON file written to
 * a directory, the effective counts, and the lines in the log. A table of cases covers how the
 * groups affect one another, such as numeric columns that are also categorical, and time group
 * columns that are dropped unless a setting allows them. Two settings steer the outcome, so they
 * are set before each call that depends on them. The last test expects a refusal when no feature
 * remains.
 */
#include "vennelcore/experiment/prep/column_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {
namespace {

class ColumnGroupsTest : public testing::EngineTest {
 protected:
  // The id and the directory set here determine the file that log() reads, so the three must be
  // changed together.
  std::shared_ptr<logging::Logger> logger() {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = "cg";
    o.tmp_dir = dir_;
    return logging::make_experiment_logger(o);
  }
  std::string file() const { return storage::read_file_bytes((dir_ / "experiment_column_types.json").string()); }
  std::string log() const { return storage::read_file_bytes((dir_ / "vennel_experiment_cg.log").string()); }
};

// What lands in "experiment_column_types.json" for each mix of detected
// kinds, and the counts the column limits read.
TEST_F(ColumnGroupsTest, GroupsByKindInTheirOrder) {
  // Designated initializers must follow the order in which members are declared, so moving a field
  // here or in DetectedColumns breaks the table below. Members left out of a case keep their
  // defaults.
  struct Case {
    const char* name;
    DetectedColumns in;
    std::int64_t max_nonnumeric;
    bool allow_tgc;
    const char* json;
    std::int64_t nonnum, num;
    bool num_as_cat;
  };
  // In the first case column d counts twice, as a date and as the time column: six non-numeric
  // entries from five columns. With 2 numerics and a limit of 2 the limit is not exceeded, so a
  // leaves both categorical groups, yet the count stays 3 because it is taken before that removal.
  // With a limit of 1 it is exceeded and a stays in both lists. Time groups are dropped before
  // counting, so the case with g as its only categorical column gives 0.
  const std::vector<Case> cases = {
      {.name = "every kind, in the groups' order",
       .in = {.datetime_cols = {"dt"},
              .date_cols = {"d"},
              .categorical_cols = {"c"},
              .ohe_categorical_cols = {"o"},
              .numeric_cols = {"n"},
              .text_cols = {"t"},
              .time_column = "d",
              .tgc = std::vector<std::string>{"g"}},
       .max_nonnumeric = 300,
       .allow_tgc = false,
       .json = R"({"datetime": ["dt"], "date": ["d"], "categorical": ["c"], "ohe_categorical": ["o"], )"
               R"("numeric": ["n"], "text": ["t"], "time_column": ["d"]})",
       .nonnum = 6,
       .num = 1,
       .num_as_cat = true},
      {.name = "no numeric columns",
       .in = {.categorical_cols = {"c"}},
       .max_nonnumeric = 300,
       .allow_tgc = false,
       .json = R"({"categorical": ["c"], "numeric": []})",
       .nonnum = 1,
       .num = 0,
       .num_as_cat = true},
      {.name = "few numerics: a numeric column is not also categorical",
       .in = {.categorical_cols = {"a", "c"}, .ohe_categorical_cols = {"a"}, .numeric_cols = {"a", "b"}},
       .max_nonnumeric = 2,
       .allow_tgc = false,
       .json = R"({"categorical": ["c"], "ohe_categorical": [], "numeric": ["a", "b"]})",
       .nonnum = 3,
       .num = 2,
       .num_as_cat = true},
      {.name = "more numerics than allowed: listed under both",
       .in = {.categorical_cols = {"a", "c"}, .numeric_cols = {"a", "b"}},
       .max_nonnumeric = 1,
       .allow_tgc = false,
       .json = R"({"categorical": ["a", "c"], "numeric": ["a", "b"]})",
       .nonnum = 2,
       .num = 2,
       .num_as_cat = false},
      {.name = "the only categorical column is a time group",
       .in = {.categorical_cols = {"g"}, .numeric_cols = {"n", "g2"}, .tgc = std::vector<std::string>{"g", "g2"}},
       .max_nonnumeric = 300,
       .allow_tgc = false,
       .json = R"({"categorical": [], "numeric": ["n"]})",
       .nonnum = 0,
       .num = 1,
       .num_as_cat = true},
      {.name = "time groups allowed",
       .in = {.categorical_cols = {"g"}, .numeric_cols = {"n"}, .tgc = std::vector<std::string>{"g"}},
       .max_nonnumeric = 300,
       .allow_tgc = true,
       .json = R"({"categorical": ["g"], "numeric": ["n"]})",
       .nonnum = 1,
       .num = 1,
       .num_as_cat = true},
      {.name = "time column by row order, or without time groups",
       .in = {.numeric_cols = {"n"}, .time_column = "___internal_row_order___", .tgc = std::vector<std::string>{}},
       .max_nonnumeric = 300,
       .allow_tgc = false,
       .json = R"({"numeric": ["n"]})",
       .nonnum = 0,
       .num = 1,
       .num_as_cat = true},
      {.name = "names outside ASCII are escaped",
       .in = {.numeric_cols = {"caf\xc3\xa9"}, .time_column = "t"},
       .max_nonnumeric = 300,
       .allow_tgc = false,
       .json = R"({"numeric": ["caf\u00e9"]})",
       .nonnum = 0,
       .num = 1,
       .num_as_cat = true},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    set("max_orig_nonnumeric_cols_selected", Value(c.max_nonnumeric));
    set("allow_tgc_memorization", Value(c.allow_tgc));
    const ColumnGroups g = make_column_groups(c.in, nullptr, dir_.string());
    // Every case overwrites the same file. A group that was empty on input is left out, except
    // numeric, which appears even as []. A group emptied by the rules stays as [], as
    // ohe_categorical does in the third case. The time column appears only when time groups are
    // given and it is not the internal row order.
    EXPECT_EQ(file(), c.json);
    EXPECT_EQ(g.ncol_nonnum_effective, c.nonnum);
    EXPECT_EQ(g.ncol_num_effective, c.num);
    EXPECT_EQ(g.num_as_cat_allowed, c.num_as_cat);
  }
}

TEST_F(ColumnGroupsTest, LogsTheGroupsAndTheRule) {
  set("max_orig_nonnumeric_cols_selected", Value(1));
  // No directory is given, so the log is what this test looks at. Two numerics exceed the limit of
  // 1, so a stays categorical; the second call, with a limit of 300, logs an empty categorical
  // group instead. Both calls write to the same log file, so the lines of both are found in one
  // text.
  make_column_groups({.categorical_cols = {"a"}, .numeric_cols = {"a", "b"}}, logger(), std::nullopt);
  set("max_orig_nonnumeric_cols_selected", Value(300));
  make_column_groups({.categorical_cols = {"a"}, .numeric_cols = {"a", "b"}}, logger(), std::nullopt);
  const std::string l = log();
  EXPECT_NE(l.find("Numerical as Categorical not allowed due to number of numerics=2 > "
                   "max_orig_nonnumeric_cols_selected=1"),
            std::string::npos);
  EXPECT_NE(l.find("Numerical as Categorical allowed"), std::string::npos);
  EXPECT_NE(l.find("Final column types"), std::string::npos);
  EXPECT_NE(l.find("col type categorical: ['a']"), std::string::npos) << l;
  EXPECT_NE(l.find("col type categorical: []"), std::string::npos);
  EXPECT_NE(l.find("col type numeric: ['a', 'b']"), std::string::npos);
}

// Nothing left to learn from: every group empty, or only time groups.
TEST_F(ColumnGroupsTest, NoFeaturesLeftIsRefused) {
  for (const DetectedColumns& in :
       {DetectedColumns{}, DetectedColumns{.numeric_cols = {"g"}, .tgc = std::vector<std::string>{"g"}}}) {
    try {
      make_column_groups(in, nullptr, dir_.string());
      // ADD_FAILURE records the failure without leaving the test, so the second input is still
      // tried.
      ADD_FAILURE() << "no error";
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(e.message(), "After dropped columns and ID columns, no remaining features in train or test.");
    }
  }
}

}  // namespace
}  // namespace vennelcore::experiment
