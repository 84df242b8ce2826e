// The text-keyed numeric-by-category encoder, alone and as the variant that
// CVCatNumEncodeDT runs for `use_pandas`.
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "cat_num_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/categorical/cat_num_encode.h"
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace cat_num_encode_f_test {

using namespace testing;
using CatNumFTest = CatNumF64Test;

TEST_F(CatNumFTest, NamesNumberEveryStatisticAndSkipPlainTexts) {
  EXPECT_EQ(CVCatNumEncodeF::get_col_name({"city"}, {"amount"}), "CVCatNumEnc:city:amount");
  EXPECT_EQ(CVCatNumEncodeF::get_col_name({"city", "channel"}, {"amount"}, {"std.0"}),
            "CVCatNumEnc:city:channel:amount.std.0");
  EXPECT_EQ(CVCatNumEncodeF::get_col_name({"city"}, {"amount", "price"}, {"mean", "1"}),
            "CVCatNumEnc:city:amount:price.mean.1");
  EXPECT_EQ(CVCatNumEncodeF::get_col_name({"city"}, {"amount"}, {}, "P_"), "P_city:amount");
  // The text "sd" is skipped; the text "mean" and a function named mean
  // share one numbering.
  CVCatNumEncodeF enc({"b", "a"}, {"x"},
                      {{"mean"}, {"sd"}, {"std", true}, {"mean", true}, {"median", true}, {"mean"}}, 2);
  const Frame X{{"a", texts({"p", "p", "q", "q"})}, {"b", ints({1, 1, 1, 2})}, {"x", reals({1, 2, 3, 4})}};
  const Frame out = enc.fit_transform(X);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"CVCatNumEnc:a:b:x.mean.0", "CVCatNumEnc:a:b:x.std.0",
                                                   "CVCatNumEnc:a:b:x.mean.1", "CVCatNumEnc:a:b:x.median.0",
                                                   "CVCatNumEnc:a:b:x.mean.2"}));
  // One description per numeric column, with the first statistic's name.
  EXPECT_EQ(enc.descriptions(), (std::vector<std::string>{"Out-of-fold mean.0 of 'x' grouped by: ['a', 'b'] using 2 folds"}));
  CVCatNumEncodeF one({"a"}, {"x"}, {{"max", true}}, 2, 1234, "KFold", 10.0);
  one.fit_transform(X);
  EXPECT_EQ(one.feature_desc(), (std::vector<std::string>{
                                    "Out-of-fold max.0 of 'x' grouped by: ['a'] using 2 folds [internal:('max', 10)]"}));
  // Nothing kept, or a function the table lacks, fails before any state.
  CVCatNumEncodeF none({"a"}, {"x"}, {{"sd"}}, 2);
  EXPECT_THROW(none.fit_transform(X), IndexError);
  EXPECT_THROW(CVCatNumEncodeF({"a"}, {"x"}, {{"sum", true}}, 2).fit_transform(X), KeyError);
  EXPECT_THROW(none.transform(X), AttributeError);
  EXPECT_THROW(CVCatNumEncodeF({"a"}, {"x"}, {}), IndexError);
}

TEST_F(CatNumFTest, OutOfFoldMeanWorkedExample) {
  // a: 1, 3 in fold 0 and 5 in fold 1; b: 10 in fold 0 only, so its fold-0
  // rows take the mean of the fold's training rows (all of fold 1: 5).
  const Frame X{{"c", texts({"a", "a", "a", "b"})}, {"v", reals({1, 3, 5, 10})}};
  const utils::FoldSet folds{{.train = {2}, .test = {0, 1, 3}}, {.train = {0, 1, 3}, .test = {2}}};
  for (const bool function : {false, true}) {
    SCOPED_TRACE(function ? "a function named mean" : "the text mean");
    CVCatNumEncodeF enc({"c"}, {"v"}, {{"mean", function}});
    EXPECT_EQ(doubles(enc.fit_transform_folds(X, folds), 0), (std::vector<double>{5, 5, 2, 5}));
    EXPECT_EQ(enc.global_mean(), (std::vector<double>{4.75}));
    EXPECT_EQ(doubles(enc.table(), 1), (std::vector<double>{3, 10}));
    // New rows: seen groups, an unseen one and a missing one (no training
    // row was missing) take the global mean.
    const Frame T{{"c", opt_texts({"b", "zz", std::nullopt, "a"})}, {"v", reals({0, 0, 0, 0})}};
    EXPECT_EQ(doubles(enc.transform(T), 0), (std::vector<double>{10, 4.75, 4.75, 3}));
  }
}

// The text "mean" takes the one-pass out-of-fold mean, a function named mean
// the fold-by-fold one: they agree, with missing values, a group of missing
// values only, a group in one fold only and infinite values (+inf alone in a
// row's own fold leaves the others' mean; +inf and -inf together make none).
TEST_F(CatNumFTest, TheOnePassMeanAgreesWithTheFoldByFoldMean) {
  std::vector<std::string> k;
  std::vector<double> x;
  for (int i = 0; i < 41; ++i) {
    k.push_back(i == 40 ? "solo" : std::string(1, char('a' + i % 5)));
    x.push_back(i % 5 == 4 || i % 7 == 0 ? kNaN : i == 3 ? kInf : i == 8 ? -kInf : i == 11 ? kInf : i * 0.7);
  }
  const Frame X{{"k", Column::from_strings(k)}, {"x", Column::from_vector(x)}};
  CVCatNumEncodeF enc({"k"}, {"x"}, {{"mean"}, {"mean", true}}, 4, 7);
  const Frame out = enc.fit_transform(X);
  const std::vector<double> one_pass = doubles(out, 0), by_fold = doubles(out, 1);
  size_t infinite = 0, missing = 0;
  for (size_t i = 0; i < X.nrows(); ++i) {
    SCOPED_TRACE(i);
    if (std::isnan(by_fold[i])) {
      EXPECT_TRUE(std::isnan(one_pass[i]));
      ++missing;
    } else if (std::isinf(by_fold[i])) {
      EXPECT_EQ(one_pass[i], by_fold[i]);
      ++infinite;
    } else {
      EXPECT_NEAR(one_pass[i], by_fold[i], 1e-9);
    }
  }
  // The fixture reaches the infinite and the missing cases.
  EXPECT_GT(infinite, 0u);
  EXPECT_GT(missing, 0u);
}

TEST_F(CatNumFTest, CategoriesAreTextsWithMissingAndRareOnesOfTheirOwn) {
  // A real key: 1.0 in training reads "1.0", so an integer 1 later is
  // another category; a missing key is the category "___NA___".
  const Frame X{{"k", reals({1, 1, 2, kNaN, kNaN, 3})}, {"x", reals({10, 20, 30, 40, 60, 35})}};
  const utils::FoldSet folds{{.train = {0, 2, 4}, .test = {1, 3, 5}}, {.train = {1, 3, 5}, .test = {0, 2, 4}}};
  CVCatNumEncodeF enc({"k"}, {"x"}, {{"max", true}}, 2, 1234, "KFold", 2.0);
  enc.fit_transform_folds(X, folds);
  // 1.0 and missing keep their groups; 2 and 3 are rare and share one.
  std::vector<std::string> keys;
  for (const Scalar& k : values(enc.table(), "k")) keys.push_back(k.as_string());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"1.0", "___NA___", "____UNFREQ-CAT___"}));
  // Seen, missing, rare and unseen keys; the global maximum is 60.
  const Frame T{{"k", reals({1, kNaN, 2, 9})}, {"x", reals({0, 0, 0, 0})}};
  EXPECT_EQ(doubles(enc.transform(T), 0), (std::vector<double>{20, 60, 35, 60}));
  const Frame Tint{{"k", ints({1, 2})}, {"x", reals({0, 0})}};
  EXPECT_EQ(doubles(enc.transform(Tint), 0), (std::vector<double>{60, 60}));
  // The numeric column must be present, although its values are not read;
  // no rows give no rows with every output column.
  EXPECT_THROW(enc.transform(Frame{{"k", reals({1})}}), framekit::KeyError);
  const Frame none = enc.transform(T.rows(std::vector<int64_t>{}));
  EXPECT_EQ(none.nrows(), 0u);
  EXPECT_EQ(none.names(), enc.output_feature_names());
}

TEST_F(CatNumFTest, ExportMatchesTransform) {
  std::vector<OptText> c1;
  std::vector<int64_t> c2;
  std::vector<double> price, unit;
  for (int i = 0; i < 60; ++i) {
    c1.push_back(i % 11 == 0 ? std::nullopt : OptText(std::string(1, char('a' + i % 4))));
    c2.push_back(i == 5 ? 9 : i % 3);
    price.push_back(i % 13 == 0 ? kNaN : i * 1.5);
    unit.push_back(i == 7 ? kInf : i % 5);
  }
  const Frame X{{"k", opt_texts(c1)}, {"j", Column::from_vector(c2)}, {"price", Column::from_vector(price)},
                {"unit", Column::from_vector(unit)}};
  const Frame S{{"price", reals({1, 2, 3, kNaN, 5, 6})},
                {"j", ints({0, 1, 9, 7, 2, 0})},
                {"unit", reals({1, 2, 3, 4, 5, 6})},
                {"k", opt_texts({"a", std::nullopt, "b", "q", "c", "d"})}};
  for (const auto& min_rows : {std::optional<double>(), std::optional<double>(3)}) {
    CVCatNumEncodeF enc({"k", "j"}, {"unit", "price"}, {{"mean"}, {"amin", true}, {"std", true}}, 3, 42, "KFold",
                        min_rows, {"1_CVCatNumEnc:j:k:price.amin.0"});
    enc.fit_transform(X);
    const Frame want = enc.transform(S);
    EXPECT_EQ(want.ncols(), 5u);
    EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(enc), S, want));
    EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(enc), X, enc.transform(X)));
  }
}

// Like a data frame, the text-keyed variants keep their rows when every
// output is dropped.
TEST_F(CatNumFTest, DroppingEveryOutputKeepsTheRows) {
  const Frame X{{"k", texts({"a", "a", "b", "b", "a", "b"})}, {"x", reals({1, 2, 3, 4, 5, 6})}};
  CVCatNumEncodeF f({"k"}, {"x"}, {{"mean"}}, 2, 1234, "KFold", std::nullopt, {"5_CVCatNumEnc:k:x.mean.0"});
  CVCatNumEncode pd({"k"}, {"x"}, {"mean"}, 2, 42, "KFold", std::nullopt, {"5_CVCatNumEnc:k:x.mean"});
  for (FrameTransformer* t : {static_cast<FrameTransformer*>(&f), static_cast<FrameTransformer*>(&pd)}) {
    SCOPED_TRACE(t->class_name());
    for (const Frame& out : {t->fit_transform(X), t->transform(X)}) {
      EXPECT_EQ(out.ncols(), 0u);
      EXPECT_EQ(out.nrows(), X.nrows());
    }
  }
}

// A statistic whose whole-data value is missing still gets its fill: one
// VqT_FillNa per output, beside the one per categorical column.
TEST_F(CatNumFTest, AMissingGlobalValueStillGetsItsFill) {
  const Frame X{{"k", texts({"a", "a", "b", "b", "a", "b"})},
                {"x", reals({kNaN, kNaN, kNaN, kNaN, kNaN, kNaN})}};
  CVCatNumEncodeF f({"k"}, {"x"}, {{"mean"}}, 2, 1234, "KFold", std::nullopt, {});
  CVCatNumEncode pd({"k"}, {"x"}, {"mean"}, 2, 42, "KFold", std::nullopt, {});
  f.fit_transform(X);
  pd.fit_transform(X);
  // Unseen categories take the whole-data value: missing here.
  const Frame unseen{{"k", texts({"q"})}, {"x", reals({1})}};
  EXPECT_TRUE(std::isnan(f.transform(unseen).column(0).get(0).as_double()));
  EXPECT_TRUE(std::isnan(pd.transform(unseen).column(0).get(0).as_double()));
  const vexo::VexoFrame in{vexo::VexoColumn("k", "str"), vexo::VexoColumn("x", "float64")};
  for (const vexo::VexoExporter* e :
       {static_cast<const vexo::VexoExporter*>(&f), static_cast<const vexo::VexoExporter*>(&pd)}) {
    vexo::VexoWriter w;
    EXPECT_EQ(e->write_to_vexo(w, in).size(), 1u);
    std::size_t fills = 0;
    for (const auto& op : w.ops()) fills += op->class_name() == "VqT_FillNa" ? 1 : 0;
    EXPECT_EQ(fills, 2u);
  }
}

// A refit that fails (a fold plan refused for too few rows or a target of
// another length, a missing input column) leaves the earlier fit serving:
// its names, replacer, tables and fills.
TEST_F(CatNumFTest, ARefitThatFailsLeavesTheEarlierFitServing) {
  const Frame X{{"k", texts({"a", "a", "b", "b", "a", "b"})}, {"x", reals({1, 2, 3, 4, 5, 7})}};
  const Frame T{{"k", texts({"b", "zz", "a"})}, {"x", reals({0, 0, 0})}};
  const Frame other{{"k", texts({"p", "p", "q", "q"})}, {"x", reals({9, 9, 9, 9})}};
  struct Refit {
    const char* what;
    Frame X;
    Target y;
  } refits[] = {
      {"fewer rows than folds", other.rows(framekit::Slice{0, 1}), std::nullopt},
      {"a target of another length", other, ints({0, 1, 0})},
      {"no numeric column", Frame{{"k", texts({"p", "q"})}}, std::nullopt},
  };
  CVCatNumEncodeF f({"k"}, {"x"}, {{"mean"}, {"max", true}}, 2, 1234, "KFold", 2.0);
  CVCatNumEncode pd({"k"}, {"x"}, {"mean", "max"}, 2, 42, "KFold", 2.0);
  for (FrameTransformer* t : {static_cast<FrameTransformer*>(&f), static_cast<FrameTransformer*>(&pd)}) {
    SCOPED_TRACE(t->class_name());
    t->fit_transform(X);
    const std::vector<std::string> names = t->output_feature_names();
    const Frame want = t->transform(T);
    ASSERT_EQ(want.ncols(), 2u);
    for (const Refit& r : refits) {
      SCOPED_TRACE(r.what);
      EXPECT_ANY_THROW(t->fit_transform(r.X, r.y));
      EXPECT_EQ(t->output_feature_names(), names);
      EXPECT_TRUE(t->transform(T).equals(want));
    }
  }
}

TEST_F(CatNumFTest, UsePandasRunsTheTextKeyedVariant) {
  const Frame X{{"c", texts({"a", "a", "a", "b", "b", "b"})}, {"x", reals({1, 2, 3, 4, 5, 6})}};
  const core::ValueMap pandas{{core::Value("use_pandas"), core::Value(true)}};
  auto enc = std::make_shared<CVCatNumEncodeDT>(std::vector<std::string>{"c"}, std::vector<std::string>{"x"});
  const Frame out = enc->fit_transform(X, std::nullopt, pandas);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"CVCatNumEnc:c:x.mean.0"}));
  EXPECT_EQ(enc->output_feature_names(), out.names());
  ASSERT_TRUE(enc->pandas_variant());
  const Frame T{{"c", texts({"b", "zz"})}, {"x", reals({0, 0})}};
  const Frame want = enc->transform(T, std::nullopt, pandas);
  EXPECT_EQ(doubles(want, 0), (std::vector<double>{5, 3.5}));
  // The encoder is fitted for the text-keyed variant only.
  EXPECT_THROW(enc->transform(T), AttributeError);
  EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(*enc), T, want));
  EXPECT_TRUE(round_trip(enc)->transform(T, std::nullopt, pandas).equals(want));
  // A plain fit replaces it.
  enc->fit_transform(X);
  EXPECT_FALSE(enc->pandas_variant());
  EXPECT_EQ(enc->output_feature_names(), (std::vector<std::string>{"CVCatNumEnc:c:x.mean"}));
  EXPECT_THROW(enc->transform(T, std::nullopt, pandas), AttributeError);
}

}  // namespace cat_num_encode_f_test

}  // namespace
}  // namespace vennelcore::transformers
