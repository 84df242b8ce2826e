// The parameter table of a stacked final model: rows by model then fold,
// whatever order the fits were recorded in; names sorted over two rows or
// more; cells a model lacks, none and NaN shown empty.
#include "vennelcore/report/model_description.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vennelcore::report {
namespace {

experiment::ReportBaseModel base(Value params) {
  experiment::ReportBaseModel b;
  b.params = std::move(params);
  return b;
}

TEST(StackedModelParams, RowsByModelThenFoldWithMissingCellsEmpty) {
  experiment::StackedReport s;
  s.base_models = {
      base(Value::dict(
          {{Value("max_depth"), Value(6)}, {Value("booster"), Value("gbtree")}, {Value("seed"), Value()}})),
      base(Value::dict({{Value("booster"), Value("gblinear")}, {Value("alpha"), Value(NAN)}}))};
  s.fits = {
      {.fold = 1, .model = 1}, {.fold = 1, .model = 0}, {.fold = 0, .model = 1}, {.fold = 0, .model = 0}};
  const Table t = stacked_model_params(s);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"index", "fold_id", "model_id", "alpha", "booster",
                                                 "max_depth", "seed"}));
  ASSERT_EQ(t.rows.size(), 4u);
  const std::int64_t fold[] = {0, 1, 0, 1}, model[] = {0, 0, 1, 1};
  for (std::size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(t.rows[r][0], Value(static_cast<std::int64_t>(r)));
    EXPECT_EQ(t.rows[r][1], Value(fold[r]));
    EXPECT_EQ(t.rows[r][2], Value(model[r]));
    EXPECT_EQ(t.rows[r][3], Value(""));  // NaN, or a name the model lacks
    EXPECT_EQ(t.rows[r][6], Value(""));  // none, or a name the model lacks
  }
  EXPECT_EQ(t.rows[0][5], Value(6));
  EXPECT_EQ(t.rows[2][5], Value(""));
  EXPECT_EQ(t.rows[3][4], Value("gblinear"));

  // One fit: the model's own order, no sorting.
  s.fits = {{.fold = 0, .model = 0}};
  EXPECT_EQ(stacked_model_params(s).columns,
            (std::vector<std::string>{"index", "fold_id", "model_id", "max_depth", "booster", "seed"}));
}

}  // namespace
}  // namespace vennelcore::report
